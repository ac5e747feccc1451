/*
 * Drives the module's life cycle around three owned objects. preInitialize builds the status
 * button, a flyout tied to that button and the controller, then wraps the button in a
 * canvas-bottom contribution. initialize subscribes to canvas events, and postInitialize registers
 * the contribution and activates the controller. preStop withdraws the contribution and hides the
 * flyout, and stop shuts everything down and deletes it. Canvas frame rates pass through to the
 * controller's FrameRateMonitor.
 */
#include "PerfWatch.h"

#include "MonitorWorker.h"
#include "SystemMonitorController.h"
#include "SystemPerformanceFlyout.h"
#include "TarsilonPerformanceStatusButton.h"

#include <TarsilonCanvasBottomContribution.h>
#include <ZornaEvent/ZornaEventManager.h>

PerfWatch::PerfWatch() = default;

PerfWatch::~PerfWatch()
{
    // stop may already have run. A second run finds every QPointer null after deletion and the
    // unique_ptr empty, so it deletes nothing twice.
    stop();
}

ZornaModuleMetadata PerfWatch::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("PerfWatch"), 1};
}

bool PerfWatch::preInitialize(const QMap<QString, QVariant>&)
{
    m_statusButton = new TarsilonPerformanceStatusButton;
    m_flyout = new SystemPerformanceFlyout(m_statusButton, true, nullptr);
    m_controller = new SystemMonitorController(m_statusButton, m_flyout, this);
    // The controller is checked because the button can still emit after stop has deleted the
    // controller and the QPointer has gone null.
    connect(m_statusButton, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->toggleFlyout();
    });
    // The contribution only holds the raw button pointer here; it is placed in the status bar
    // later, in postInitialize.
    m_bottomItem = std::make_unique<TarsilonUiContribution::CanvasBottomItemContribution>(
        QStringLiteral("SystemMonitor.PerformanceStatus"), TarsilonUiContribution::CanvasBottomZone(1), 800, m_statusButton.data(),
        QStringLiteral("PerfWatch"));
    return true;
}

bool PerfWatch::initialize()
{
    ZornaEventManager::registerEvent(ZornaEventType::CanvasFrameRateChanged, this, &PerfWatch::onCanvasFrameRateChanged);
    ZornaEventManager::registerEvent(ZornaEventType::CanvasWidgetReady, this, &PerfWatch::onCanvasWidgetReady);
    return true;
}

bool PerfWatch::postInitialize()
{
    if (m_bottomItem)
        m_bottomItem->registerContribution();
    if (m_controller)
        m_controller->activate();
    return true;
}

bool PerfWatch::preStop()
{
    if (m_bottomItem)
        m_bottomItem->unregisterContribution();
    if (m_flyout)
        m_flyout->hide();
    return true;
}

bool PerfWatch::stop()
{
    // Shutdown comes first so the worker thread is stopped and joined before anything is deleted.
    // The contribution, which holds the raw button pointer, is reset before the button itself is
    // deleted.
    if (m_controller)
        m_controller->shutdown();
    delete m_controller.data();
    m_bottomItem.reset();
    delete m_flyout.data();
    delete m_statusButton.data();
    return true;
}

void PerfWatch::onCanvasFrameRateChanged(double fps)
{
    // Fires for every canvas event. FrameRateMonitor itself drops the value while it is disabled.
    if (m_controller && m_controller->frameRateMonitor())
        m_controller->frameRateMonitor()->updateFrameRate(fps);
}

void PerfWatch::onCanvasWidgetReady(QWidget* canvas)
{
    if (!canvas || !m_flyout)
        return;
    m_flyout->setBoundaryWidget(canvas);
    m_flyout->setBoundaryInset(16);
}

#include "moc_PerfWatch.cpp"
