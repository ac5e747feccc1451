/*
 * Connects the settings, the status button, the flyout and a MonitorWorker on its own QThread. The
 * button shows the frame rate through FrameRateMonitor whenever the controller is active, while
 * the worker runs only while the flyout is requested and shown. Each worker start bumps
 * m_generation and tags its results, so results still queued from a stopped worker are dropped.
 * Settings signals go through a zero-interval single-shot timer, which merges a burst of changes
 * into one refresh that restarts the worker when needed. Flyout rows are addressed by the integer
 * roles 0 to 14, and metricVisibility, currentRequest and applyResult must agree on them.
 */
#include "SystemMonitorController.h"

#include "MonitorWorker.h"
#include "SystemMonitorTexts.h"
#include "SystemPerformanceFlyout.h"
#include "TarsilonPerformanceStatusButton.h"

#include <SystemMonitorSettingsManager.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

using namespace perfwatch;

namespace {
SystemMonitorSettingsManager* settings()
{
    return SystemMonitorSettingsManager::instance();
}
} // namespace

SystemMonitorController::SystemMonitorController(TarsilonPerformanceStatusButton* button,
                                                 SystemPerformanceFlyout* flyout, QObject* parent)
    : QObject(parent)
    , m_statusButton(button)
    , m_flyout(flyout)
    , m_refreshTimer(this)
{
    // The monitor starts disabled and stays so until activate. Pushing -1 before the signal is
    // connected puts the button straight into its reset state.
    m_frameRateMonitor = new FrameRateMonitor(this);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &SystemMonitorController::refreshFlyout);
    onFrameRateChanged(-1);
    applyMetricVisibility();
    bindSettings();
    connect(m_frameRateMonitor, &FrameRateMonitor::frameRateChanged, this, &SystemMonitorController::onFrameRateChanged);
    if (flyout)
        connect(flyout, &UxResultFlyout::finished, this, &SystemMonitorController::onFlyoutFinished);
    // The filter is attached again on every toggle, because the button's window can change after
    // it is placed in the status bar.
    attachWindowFilter();
}

SystemMonitorController::~SystemMonitorController()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    shutdown();
}

void SystemMonitorController::activate()
{
    // Repeated calls do nothing. Enabling is followed by a -1 push, which FrameRateMonitor always
    // passes on, so the button starts from a reset value.
    if (m_active)
        return;
    m_active = true;
    if (!m_frameRateMonitor->isEnabled()) {
        m_frameRateMonitor->setEnabled(true);
        m_frameRateMonitor->updateFrameRate(-1);
    }
}

void SystemMonitorController::shutdown()
{
    // This runs from PerfWatch::stop and again from this destructor. Each step either checks state
    // first or gives the same result when repeated.
    m_active = false;
    m_flyoutRequested = false;
    if (m_frameRateMonitor->isEnabled()) {
        m_frameRateMonitor->setEnabled(false);
        m_frameRateMonitor->updateFrameRate(-1);
    }
    m_refreshTimer.stop();
    stopWorker();
    if (m_flyout)
        m_flyout->hide();
}

void SystemMonitorController::onFrameRateChanged(double fps)
{
    if (m_statusButton) {
        m_statusButton->setFrameRate(fps);
        // setLevel is called only when the level really changes. Row 0 is refreshed here because
        // the frame rate never comes from the worker.
        const int level = frameRateLevel(fps);
        if (level != m_statusButton->level())
            m_statusButton->setLevel(level);
    }
    if (m_flyout && m_flyout->isVisible() && m_flyout->isMetricVisible(0))
        m_flyout->setMetricValue(0, frameRateText(fps), -2);
}

void SystemMonitorController::toggleFlyout()
{
    // A request still pending counts as open, for example while the flyout is hidden with a
    // minimized window, so a click then closes instead of opening a second time.
    if ((m_flyout && m_flyout->isVisible()) || m_flyoutRequested) {
        closeFlyout();
        return;
    }
    if (!m_statusButton || !m_flyout)
        return;
    m_flyoutRequested = true;
    attachWindowFilter();
    // The rows are updated before show, so the flyout opens already matching the current settings.
    applyMetricVisibility();
    m_statusButton->setChecked(true);
    m_flyout->show();
    startWorker();
}

void SystemMonitorController::closeFlyout()
{
    m_flyoutRequested = false;
    if (m_statusButton)
        m_statusButton->setChecked(false);
    if (m_flyout)
        m_flyout->hide();
}

void SystemMonitorController::onFlyoutFinished(int)
{
    // If the flyout finished because its window was minimized, only the worker stops. The request
    // stays, so the event filter can show the flyout again on restore.
    if (m_flyoutRequested && m_watchedWindow && m_watchedWindow->isMinimized()) {
        stopWorker();
        return;
    }
    m_flyoutRequested = false;
    if (m_statusButton)
        m_statusButton->setChecked(false);
    stopWorker();
}

bool SystemMonitorController::eventFilter(QObject* watched, QEvent* event)
{
    // On restore with a request still standing, the flyout is shown again and a new worker is
    // started; on minimize, the flyout is hidden. The event is always passed on and never
    // consumed.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        if (m_flyoutRequested && !m_watchedWindow->isMinimized() && m_flyout) {
            if (!m_flyout->isVisible()) {
                applyMetricVisibility();
                m_flyout->show();
                startWorker();
            }
        } else if (m_flyoutRequested && m_watchedWindow->isMinimized() && m_flyout && m_flyout->isVisible()) {
            // The flyout goes with its window; the request stays so that it comes back on restore.
            m_flyout->hide();
        }
    }
    return QObject::eventFilter(watched, event);
}

void SystemMonitorController::attachWindowFilter()
{
    // The watched window is the button's top-level window. Nothing changes when it is the same
    // one, and otherwise the filter moves from the old window to the new one.
    QWidget* window = m_statusButton ? m_statusButton->window() : nullptr;
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

MonitorRequest SystemMonitorController::currentRequest()
{
    const SystemMonitorSettingsManager* s = settings();
    const bool cpu = s->getMonitorCpuVisible();
    const bool memory = s->getMonitorMemoryVisible();
    const bool gpu = s->getMonitorGpuVisible();
    MonitorRequest r;
    r.cpuSystemUsage = cpu && s->getMonitorCpuSystemUsageVisible();
    r.cpuFrequency = cpu && s->getMonitorCpuFrequencyVisible();
    r.cpuProcessUsage = cpu && s->getEffectiveMonitorCpuProcessUsageVisible();
    r.cpuStaticDetails = cpu && s->getMonitorCpuStaticDetailsVisible();
    // The cpu and memory flags are true only if some sub-flag is on, but gpu follows its group
    // setting alone. So an enabled GPU group with no sub-flags still starts a worker, which fills
    // the adapter name row.
    r.cpu = r.cpuSystemUsage || r.cpuFrequency || r.cpuProcessUsage || r.cpuStaticDetails;
    r.memorySystemUsage = memory && s->getMonitorMemorySystemUsageVisible();
    r.memoryProcessUsage = memory && s->getEffectiveMonitorMemoryProcessUsageVisible();
    r.memory = r.memorySystemUsage || r.memoryProcessUsage;
    r.gpu = gpu;
    r.gpuUsage = gpu && s->getMonitorGpuSystemUsageVisible();
    r.gpuMemory = gpu && s->getMonitorGpuMemoryVisible();
    r.gpuProcessMemory = gpu && s->getEffectiveMonitorGpuProcessMemoryVisible();
    r.gpuDedicatedSharedMemory = gpu && s->getMonitorGpuDedicatedSharedMemoryVisible();
    return r;
}

void SystemMonitorController::startWorker()
{
    if (m_workerThread || m_worker)
        return;
    // The registration lets MonitorResult cross threads in the queued connection below. When
    // nothing is requested, no thread is created.
    qRegisterMetaType<MonitorResult>("MonitorResult");
    const MonitorRequest request = currentRequest();
    if (!request.cpu && !request.memory && !request.gpu)
        return;
    m_workerThread = new QThread(this);
    // The worker has no parent, so it can be moved to the new thread. It is deleted by deleteLater
    // once that thread finishes.
    m_worker = new MonitorWorker(request);
    m_worker->moveToThread(m_workerThread);
    // The lambda captures the generation value, not the member, so results from this worker stop
    // counting once stopWorker bumps m_generation.
    const int generation = ++m_generation;
    ++m_workersStarted;
    connect(m_workerThread, &QThread::started, m_worker, &MonitorWorker::start);
    connect(m_workerThread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &MonitorWorker::dataReady, this,
            [this, generation](const MonitorResult& result) { deliverResult(result, generation); },
            Qt::QueuedConnection);
    m_workerThread->start(QThread::InheritPriority);
}

void SystemMonitorController::stopWorker()
{
    m_refreshTimer.stop();
    ++m_generation;
    m_restartPending = false;
    // The blocking call runs stop on the worker's own thread and waits for it, so sampling has
    // ended before quit. Afterwards the thread is joined and deleted.
    if (m_worker && m_workerThread && m_workerThread->isRunning())
        QMetaObject::invokeMethod(m_worker, "stop", Qt::BlockingQueuedConnection);
    if (m_workerThread) {
        m_workerThread->quit();
        m_workerThread->wait();
        delete m_workerThread;
        m_workerThread = nullptr;
    }
    // The pointer is cleared without delete; the deleteLater connected to finished disposes of the
    // worker.
    m_worker = nullptr;
}

void SystemMonitorController::deliverResult(const MonitorResult& result, int generation)
{
    if (generation == m_generation)
        applyResult(result);
}

// Without a flyout there is nothing to refresh, so no settings are watched.
void SystemMonitorController::bindSettings()
{
    if (!m_flyout)
        return;
    SystemMonitorSettingsManager* s = settings();
    connect(s, &SystemMonitorSettingsManager::monitorFrameRateVisibleChanged, this, [this] {
        // A frame-rate visibility change only needs the rows updated, because the worker never
        // samples the frame rate.
        if (m_flyout && m_flyout->isVisible())
            m_refreshTimer.start();
    });
    const auto restart = [this] {
        // Every other setting changes what the worker samples, so it also marks a restart. Both
        // paths act only while the flyout is visible.
        if (m_flyout && m_flyout->isVisible()) {
            m_restartPending = true;
            m_refreshTimer.start();
        }
    };
    using S = SystemMonitorSettingsManager;
    for (auto signal : {&S::monitorCpuVisibleChanged, &S::monitorMemoryVisibleChanged, &S::monitorGpuVisibleChanged,
                        &S::monitorProcessMetricsEnabledChanged, &S::monitorCpuSystemUsageVisibleChanged,
                        &S::monitorCpuFrequencyVisibleChanged, &S::monitorCpuStaticDetailsVisibleChanged,
                        &S::monitorCpuProcessUsageVisibleChanged, &S::monitorMemorySystemUsageVisibleChanged,
                        &S::monitorMemoryProcessUsageVisibleChanged, &S::monitorGpuSystemUsageVisibleChanged,
                        &S::monitorGpuMemoryVisibleChanged, &S::monitorGpuDedicatedSharedMemoryVisibleChanged,
                        &S::monitorGpuProcessMemoryVisibleChanged})
        connect(s, signal, this, restart);
}

void SystemMonitorController::refreshFlyout()
{
    // A restart pending while the flyout is hidden is dropped. The next showing starts a fresh
    // worker from the current settings anyway.
    if (!m_flyout || !m_flyout->isVisible()) {
        m_restartPending = false;
        return;
    }
    const bool restart = m_restartPending;
    m_restartPending = false;
    applyMetricVisibility();
    if (restart) {
        stopWorker();
        startWorker();
    }
}

QMap<int, bool> SystemMonitorController::metricVisibility()
{
    const SystemMonitorSettingsManager* s = settings();
    const bool cpu = s->getMonitorCpuVisible();
    const bool cpuStatic = cpu && s->getMonitorCpuStaticDetailsVisible();
    const bool memory = s->getMonitorMemoryVisible();
    const bool gpu = s->getMonitorGpuVisible();
    const bool dedicatedShared = gpu && s->getMonitorGpuDedicatedSharedMemoryVisible();
    // Roles as filled by applyResult: 0 frame rate; 1 model, 2 base frequency and 3 cores, all CPU
    // static details; 4 system CPU; 5 current frequency; 6 process CPU; 7 and 8 system and process
    // memory; 9 to 14 the GPU name, usage, memory, dedicated, shared and process memory.
    return {
        {0, s->getMonitorFrameRateVisible()},
        {1, cpuStatic},
        {2, cpuStatic},
        {3, cpuStatic},
        {4, cpu && s->getMonitorCpuSystemUsageVisible()},
        {5, cpu && s->getMonitorCpuFrequencyVisible()},
        {6, cpu && s->getEffectiveMonitorCpuProcessUsageVisible()},
        {7, memory && s->getMonitorMemorySystemUsageVisible()},
        {8, memory && s->getEffectiveMonitorMemoryProcessUsageVisible()},
        {9, gpu},
        {10, gpu && s->getMonitorGpuSystemUsageVisible()},
        {11, gpu && s->getMonitorGpuMemoryVisible()},
        {12, dedicatedShared},
        {13, dedicatedShared},
        {14, gpu && s->getEffectiveMonitorGpuProcessMemoryVisible()},
    };
}

void SystemMonitorController::applyMetricVisibility()
{
    if (m_flyout)
        m_flyout->setMetricVisibility(metricVisibility());
}

void SystemMonitorController::applyResult(const MonitorResult& result)
{
    // Results that arrive while the flyout is hidden are ignored. The helper below writes only
    // rows that are currently visible.
    if (!m_statusButton || !m_flyout || !m_flyout->isVisible())
        return;
    SystemPerformanceFlyout* f = m_flyout;
    const auto set = [f](int role, const QString& text, double level) {
        if (f->isMetricVisible(role))
            f->setMetricValue(role, text, level);
    };
    const GpuAdapterSnapshot* adapter = nullptr;
    // The first adapter with a connected display is preferred, then the first in the list. With no
    // adapter at all, rows 9 to 14 read N/A.
    for (const GpuAdapterSnapshot& g : result.gpus) {
        if (g.active) {
            adapter = &g;
            break;
        }
    }
    if (!adapter && !result.gpus.empty())
        adapter = &result.gpus.front();

    const QString model = QString::fromStdString(result.cpuModel);
    set(1, model.isEmpty() ? QStringLiteral("N/A") : model, -2);
    set(4, percentText(result.systemCpu.percent), result.systemCpu.percent);
    set(5, gigahertzText(result.currentFrequencyGHz), -2);
    set(2, gigahertzText(result.baseFrequencyGHz), -2);
    set(3, coresText(result.physicalCores, result.logicalProcessors), -2);
    set(6, percentText(result.processCpu.percent), result.processCpu.percent);
    set(7, memoryText(result.systemMemory), result.systemMemory.percent);
    set(8, memoryText(result.processMemory), result.processMemory.percent);
    if (adapter) {
        QString name = QString::fromStdString(adapter->name);
        // The active adapter gets the translated "(Active)" mark after its name.
        if (adapter->active)
            name += QCoreApplication::translate("TarsilonSystemMonitorText", "(Active)");
        set(9, name, -2);
        set(10, percentText(adapter->usage.percent), adapter->usage.percent);
        set(11, memoryText(adapter->memory), adapter->memory.percent);
        set(12, memoryText(adapter->dedicated), adapter->dedicated.percent);
        set(13, memoryText(adapter->shared), adapter->shared.percent);
        set(14, memoryText(adapter->processMemory), adapter->processMemory.percent);
    } else {
        for (int role = 9; role <= 14; ++role)
            set(role, QStringLiteral("N/A"), -2);
    }
}

#include "moc_SystemMonitorController.cpp"
