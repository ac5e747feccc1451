/*
 * Hosts the scene canvas as a module. In preInitialize it prunes old render logs and configures
 * the scene bridge logger for that folder. initialize creates the canvas, its controller and an
 * application-wide input router, and embeds the canvas window in a native widget container.
 * postInitialize applies the effective render settings, then announces the widget, the navigation
 * mode and the window through the event manager. preStop begins canvas shutdown and hides the
 * widget before stop deletes the router, controller and container in that order.
 */
#include "ScenePane.h"

#include <ScenePaneCanvas/HexarCanvas.h>
#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneCanvas/ViewerCanvasInputRouter.h>

#include <DirAtlas.h>
#include <RuntimeLogRetention.h>
#include <SceneBridge/LoggerConfig.h>
#include <TarsilonNavMode.h>
#include <TarsilonRenderControlRecords.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QFile>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QWidget>

namespace {

RuntimeLogRetentionPolicy renderLogRetentionPolicy()
{
    RuntimeLogRetentionPolicy policy;
    policy.lockFileName = QStringLiteral(".render-log-retention.lock");
    policy.nameFilters = QStringList{QStringLiteral("scenebridge_*.log")};
    policy.maxTotalBytes = 52428800;
    policy.maxFileCount = 20;
    policy.reservedFileCount = 1; // the file the scene bridge is about to open
    policy.maxAgeDays = 30;
    return policy;
}

void configureRenderLogger()
{
    const QString folder = DirAtlas::getRenderLogDirPath();
    // Pruning runs only when the folder exists or could be made. On failure the code warns, but
    // the logger is still configured, with the temp-directory fallback enabled.
    if (QDir().mkpath(folder))
        RuntimeLogRetention::prune(folder, renderLogRetentionPolicy());
    else
        qWarning().noquote() << "[ScenePane] Failed to create render log directory:" << QDir::toNativeSeparators(folder);
    mervik::SceneBridge::SceneBridgeLoggerConfig config;
    config.enabled = true;
    // encodeName gives the path in the local 8-bit file-name encoding that std::string consumers
    // expect.
    config.directory = QFile::encodeName(QDir::toNativeSeparators(folder)).toStdString();
    config.level = mervik::SceneBridge::LogLevel::Warn;
    config.fallbackToTempDirectory = true;
    mervik::SceneBridge::LoggerConfig::configure(config);
}

} // namespace

ScenePane::ScenePane() = default;

ScenePane::~ScenePane() = default;

ZornaModuleMetadata ScenePane::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("ScenePane"), 0};
}

bool ScenePane::preInitialize(const QMap<QString, QVariant>&)
{
    configureRenderLogger();
    return true;
}

bool ScenePane::initialize()
{
    canvas = new HexarCanvas();
    controller = new ViewerCanvasController(canvas, this);
    createInputRouter();
    // The router needs both the container and the window, so setCanvas can only follow the
    // container's creation.
    QWidget* container = QWidget::createWindowContainer(canvas, nullptr, Qt::WindowFlags());
    container->setFocusPolicy(Qt::StrongFocus);
    container->setAttribute(Qt::WA_NativeWindow, true);
    canvasWidget = container;
    if (inputRouter)
        inputRouter->setCanvas(canvasWidget, canvas);
    return true;
}

void ScenePane::createInputRouter()
{
    auto* router = new ViewerCanvasInputRouter(this);
    // As an application-wide event filter the router sees events before their target objects do.
    // focusChanged is connected only when the application is a QApplication.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(router);
    if (auto* widgets = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(widgets, &QApplication::focusChanged, router, &ViewerCanvasInputRouter::onFocusChanged);
    inputRouter = router;
}

bool ScenePane::postInitialize()
{
    // Settings are applied only when the controller has a canvas window. AttachCanvasWidget is
    // sent synchronously, so attachment is handled before the ready events go out.
    if (controller && controller->canvasWindow()) {
        const auto effective =
            ZornaEventManager::sendSyncEventValue<RenderControlEffectiveSettings>(ZornaEventType::GetEffectiveRenderSettings);
        (void)controller->canvasWindow()->applyRenderControlSettings(effective.canvas);
    }
    ZornaEventManager::sendSyncEvent(ZornaEventType::AttachCanvasWidget, static_cast<QWidget*>(canvasWidget.data()));
    if (controller && controller->canvasWindow())
        ZornaEventManager::sendEvent(ZornaEventType::NavModeChanged,
                                     ViewerCanvasController::toNavMode(controller->canvasWindow()->manipulatorMode()));
    ZornaEventManager::sendEvent(ZornaEventType::CanvasWidgetReady, static_cast<QWidget*>(canvasWidget.data()));
    ZornaEventManager::sendEvent(ZornaEventType::CanvasWindowReady, static_cast<QWindow*>(canvas.data()));
    return true;
}

bool ScenePane::preStop()
{
    // The result of beginShutdown is ignored; hiding the container follows either way.
    if (canvas)
        (void)canvas->beginShutdown();
    if (canvasWidget)
        canvasWidget->hide();
    return true;
}

bool ScenePane::stop()
{
    // The canvas is not deleted here. createWindowContainer gave the container ownership of it, so
    // deleting the container deletes the canvas, and only the pointer is cleared afterwards.
    delete inputRouter.data();
    inputRouter = nullptr;
    delete controller.data();
    controller = nullptr;
    delete canvasWidget.data();
    canvasWidget = nullptr;
    canvas = nullptr;
    return true;
}

#include "moc_ScenePane.cpp"
