// Loads the built canvas module in-process and drives its life cycle over the real event bus.
#include "TestSupport.h"

#include <DirAtlas.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <SceneBridge/LoggerConfig.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <TarsilonCanvasOpenRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Warning texts collected while captureWarnings is installed.
QStringList g_warnings;
// The handler that was active before; it is restored afterwards and also called from
// captureWarnings, so output still appears.
QtMessageHandler g_previousHandler = nullptr;

// Records only warning texts, and passes every message on to the previous handler when there is
// one.
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Records what the module announces, in arrival order.
struct BusRecorder : QObject {
    // Values in arrival order. The attach handler records 39, and the other handlers record their
    // event type as an int.
    QList<int> events;
    // QPointers read as null once the widget or window is deleted.
    QPointer<QWidget> widget;
    QPointer<QWindow> window;
    BusRecorder()
    {
        // The attach request is answered synchronously, inside the module's call, and takes the
        // canvas container from the first list element.
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::AttachCanvasWidget,
            [this](const QVariant& p) {
                events << 39;
                widget = p.toList().value(0).value<QWidget*>();
                return QVariant();
            },
            this);
        // These three are delivered on the GUI thread, so they arrive only while the event loop
        // runs.
        for (ZornaEventType type : {ZornaEventType::NavModeChanged, ZornaEventType::CanvasWidgetReady,
                                    ZornaEventType::CanvasWindowReady}) {
            ZornaEventManager::registerEvent(
                type,
                [this, type](const QVariant& p) {
                    events << int(type);
                    if (type == ZornaEventType::CanvasWindowReady)
                        window = p.toList().value(0).value<QWindow*>();
                },
                this, EventThreadType::GuiThread);
        }
    }
};

// Names of the render log files in folder, ignoring other files.
QStringList renderLogs(const QString& folder)
{
    return QDir(folder).entryList({"scenebridge_*.log"}, QDir::Files);
}

class ScenePaneModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    }
};

TEST_F(ScenePaneModule, LifeCycleOverTheBus)
{
    // 25 old render logs: pruning keeps room for the new one, at most 20 files in all.
    const QString logFolder = DirAtlas::getRenderLogDirPath();
    ASSERT_TRUE(QDir().mkpath(logFolder));
    // With the new log added, pruning must end with at most 20 files but at least two, as the
    // checks after preInitialize expect.
    for (int i = 0; i < 25; ++i) {
        QFile old(QDir(logFolder).filePath(QString("scenebridge_20260101_%1.log").arg(100 + i)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }

    // Loads the built library directly, so the metadata and interface checks cover the file the
    // host would load.
    QPluginLoader loader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/libScenePane.so"));
    auto* module = qobject_cast<IZornaModule*>(loader.instance());
    ASSERT_NE(module, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(loader.metaData().value("className").toString(), "ScenePane");
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.zorna.framework.IModule");
    EXPECT_EQ(module->getMetadata().moduleName, "ScenePane");
    EXPECT_EQ(module->getMetadata().moduleType, 0);

    // Subscribed before the life cycle starts, so no announcement is missed.
    BusRecorder bus;
    ASSERT_TRUE(module->preInitialize({}));
    // preInitialize sets up the render logger: enabled, warn level, temp-directory fallback, and
    // the render log folder as its directory.
    const auto config = mervik::SceneBridge::LoggerConfig::config();
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.level, mervik::SceneBridge::LogLevel::Warn);
    EXPECT_TRUE(config.fallbackToTempDirectory);
    EXPECT_EQ(QString::fromStdString(config.directory), logFolder);
    const QStringList logs = renderLogs(logFolder);
    EXPECT_LE(logs.size(), 20);
    EXPECT_GE(logs.size(), 2);

    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->postInitialize());
    // Only the synchronous attach has run when postInitialize returns.
    EXPECT_EQ(bus.events, QList<int>{39}) << "asynchronous announcements never run inside postInitialize";
    // waitUntil runs the event loop until the three queued announcements arrive, four entries in
    // all.
    ASSERT_TRUE(waitUntil([&] { return bus.events.size() == 4; }));
    // The attach comes first, then the three announcements as their type values, in this order.
    EXPECT_EQ(bus.events, (QList<int>{39, 53, 40, 59}));
    ASSERT_TRUE(bus.widget);
    ASSERT_TRUE(bus.window);
    EXPECT_EQ(bus.widget->focusPolicy(), Qt::StrongFocus);

    // The canvas draws once its container is shown.
    bus.widget->resize(240, 160);
    bus.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bus.window));
    // A valid viewer answer here, against the invalid one after stop, shows the viewer is offered
    // only while the module runs.
    EXPECT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::GetCanvasViewer).isValid());

    // preStop fails a pending capture (a node with nothing to draw keeps it waiting) and refuses
    // new ones; it hides the canvas both times it runs.
    const auto scene = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Scene>>(
        ZornaEventType::GetCanvasScene);
    ASSERT_TRUE(scene);
    // A new node has nothing to draw, so its capture stays pending until preStop fails it.
    const quint64 emptyNode = scene->createNode()->getId();
    QList<ViewerCanvasStableFrameCaptureResult> captures;
    QObject receiver;
    // Completion results are delivered on the GUI thread, so the list fills only while the event
    // loop runs.
    ZornaEventManager::registerEvent(
        ZornaEventType::StableFrameCaptureCompleted,
        [&](const QVariant& p) { captures << p.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>(); },
        &receiver, EventThreadType::GuiThread);
    ASSERT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RequestStableFrameCapture,
                                                            ViewerCanvasStableFrameCaptureRequest{"closing", emptyNode}));
    // Still empty right after the request, since completion is never reported synchronously here.
    EXPECT_TRUE(captures.isEmpty());
    EXPECT_TRUE(module->preStop());
    EXPECT_FALSE(bus.widget->isVisible());
    // The failure arrives through the event loop, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !captures.isEmpty(); }));
    EXPECT_EQ(captures.first().requestId, "closing");
    EXPECT_EQ(captures.first().sceneNodeId, emptyNode);
    EXPECT_EQ(captures.first().status, ViewerCanvasStableFrameCaptureStatus::Failed);
    // After preStop, requests are refused with false.
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RequestStableFrameCapture,
                                                             ViewerCanvasStableFrameCaptureRequest{"after", emptyNode}));
    // Shown again to check that a second preStop still hides the canvas.
    bus.widget->show();
    EXPECT_TRUE(module->preStop());
    EXPECT_FALSE(bus.widget->isVisible());

    // stop deletes controller, container and with it the canvas, in that order.
    QObject* controller = loader.instance()->findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(controller, nullptr);
    QStringList destroyed;
    QObject::connect(controller, &QObject::destroyed, [&] { destroyed << "controller"; });
    QObject::connect(bus.widget, &QObject::destroyed, [&] { destroyed << "container"; });
    QObject::connect(bus.window, &QObject::destroyed, [&] { destroyed << "canvas"; });
    // Deletion happens within stop, so the list is complete when it returns.
    EXPECT_TRUE(module->stop());
    // The container deletes its window while it is being destroyed, before its own destroyed signal.
    EXPECT_EQ(destroyed, (QStringList{"controller", "canvas", "container"}));
    // After stop, no viewer is answered.
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::GetCanvasViewer).isValid());
}

TEST_F(ScenePaneModule, UncreatableRenderLogFolderWarnsAndFallsBack)
{
    // Puts a plain file where the log folder belongs, so creating that folder must fail.
    const QString logFolder = DirAtlas::getRenderLogDirPath();
    QDir(logFolder).removeRecursively();
    // Creates the parent folder so the blocker file can be opened.
    QDir().mkpath(QFileInfo(logFolder).path());
    QFile blocker(logFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be

    QPluginLoader loader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/libScenePane.so"));
    auto* module = qobject_cast<IZornaModule*>(loader.instance());
    ASSERT_NE(module, nullptr);
    g_warnings.clear();
    // Installed only around preInitialize, so only its warnings are collected.
    g_previousHandler = qInstallMessageHandler(captureWarnings);
    EXPECT_TRUE(module->preInitialize({}));
    qInstallMessageHandler(g_previousHandler);
    EXPECT_TRUE(g_warnings.contains("[ScenePane] Failed to create render log directory: " + logFolder))
        << g_warnings.join('\n').toStdString();
    // Logging still keeps the temp-directory fallback when the folder cannot be made.
    EXPECT_TRUE(mervik::SceneBridge::LoggerConfig::config().fallbackToTempDirectory);
    // Removes the blocker so later tests can create the folder.
    QFile::remove(logFolder);
}

} // namespace
