#pragma once

// The HudLayer module on a registered main window with a stand-in canvas: a focusable widget on the
// canvas page whose render window is a native child window, as the real canvas has. The module runs
// its life cycle phases on the real bus and places its overlays through the real layout orchestrator.
#include "HudLayer.h"
#include "HudTestSupport.h"

#include <TarsilonLayoutIds.h>
#include <TestSupport.h>
#include <ZornaLayoutPageBase.h>

#include <QVBoxLayout>
#include <QWindow>

#include <memory>

// A page whose roles each get a dock filling it.
class FilledPage : public ZornaLayoutPageBase
{
public:
    FilledPage(const QString& id, const QStringList& roles)
        : ZornaLayoutPageBase(id, roles)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        for (const QString& role : roles)
            registerLayout(role, layout, this);
    }
};

struct HudModuleStage
{
    QPointer<ZornaLayoutWindowBase> window;
    ZornaLayoutWindowController* controller = nullptr;
    QPointer<QWidget> canvas;
    QPointer<QWindow> canvasWindow;
    std::unique_ptr<HudLayer> module;

    // The main window is registered (and shown) only when `registerWindow` holds.
    explicit HudModuleStage(bool registerWindow = true)
    {
        module = std::make_unique<HudLayer>();
        module->preInitialize({});
        module->initialize();
        module->postInitialize();
        if (registerWindow)
            registerMainWindow();
    }

    ~HudModuleStage()
    {
        if (module) {
            module->preStop();
            module->stop();
        }
        delete window.data();
        QCoreApplication::processEvents();
    }

    void registerMainWindow()
    {
        window = new ZornaLayoutWindowBase;
        window->setGeometry(60, 40, 1000, 700);
        controller = ZornaLayoutOrchestrator::instance()->registerWindow(TarsilonLayoutIds::MainWindowId, window);
        controller->registerPageFactory(QStringLiteral("plain"), [](const QString& id, const QStringList& roles) {
            return new FilledPage(id, roles);
        });
        controller->addPage(TarsilonLayoutIds::CanvasPageId, QStringLiteral("plain"), {TarsilonLayoutIds::CanvasDock});
        controller->addPage(TarsilonLayoutIds::ResourceCenterPageId, QStringLiteral("plain"), {});
        controller->setCurrentPage(TarsilonLayoutIds::CanvasPageId);
        canvas = new QWidget;
        canvas->setObjectName(QStringLiteral("StandInCanvas"));
        canvas->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(canvas);
        layout->setContentsMargins(0, 0, 0, 0);
        canvasWindow = new QWindow;
        QWidget* container = QWidget::createWindowContainer(canvasWindow, canvas);
        container->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(container);
        controller->attachDock(TarsilonLayoutIds::CanvasPageId, TarsilonLayoutIds::CanvasDock, canvas);
        window->show();
        tarsilon::test::waitUntil([this] { return window->isVisible() && canvasWindow->isExposed(); }, 5000);
    }

    // What the canvas sends from its post-initialisation.
    void sendCanvasReady()
    {
        sendAndSettle(ZornaEventType::CanvasWidgetReady, static_cast<QWidget*>(canvas.data()));
        sendAndSettle(ZornaEventType::CanvasWindowReady, canvasWindow.data());
        tarsilon::test::spin(50);
    }

    // The widget's rectangle relative to the canvas.
    QRect onCanvas(const QWidget* widget) const
    {
        return QRect(widget->mapToGlobal(QPoint(0, 0)) - canvas->mapToGlobal(QPoint(0, 0)), widget->size());
    }
};
