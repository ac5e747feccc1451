#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

class FrameRateMonitor;
class MonitorWorker;
class QThread;
class SystemPerformanceFlyout;
class TarsilonPerformanceStatusButton;
struct MonitorResult;
struct MonitorRequest;

// Wires the frame-rate capsule, the performance flyout, the frame-rate monitor, the monitor settings and
// the sampling worker: the capsule follows the canvas frame rate; while the flyout is open (and the window
// not minimised) a worker samples once a second and its results become row texts. GUI thread only; the
// button and flyout are not owned and may die first.
class SystemMonitorController : public QObject
{
    Q_OBJECT
public:
    SystemMonitorController(TarsilonPerformanceStatusButton* button, SystemPerformanceFlyout* flyout,
                            QObject* parent = nullptr);
    ~SystemMonitorController() override;

    void activate();
    void shutdown();
    void toggleFlyout();
    void closeFlyout();

    FrameRateMonitor* frameRateMonitor() const { return m_frameRateMonitor; }
    // For tests: the running worker's thread (null while not sampling), and how many workers were started.
    QThread* workerThread() const { return m_workerThread; }
    int workersStarted() const { return m_workersStarted; }
    bool isFlyoutRequested() const { return m_flyoutRequested; }
    // Applies a result as if the current worker had sent it; results of older generations are dropped.
    void deliverResult(const MonitorResult& result, int generation);
    int generation() const { return m_generation; }

    // The visibility of each row by the current settings.
    static QMap<int, bool> metricVisibility();
    static MonitorRequest currentRequest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFrameRateChanged(double fps);
    void onFlyoutFinished(int result);
    void attachWindowFilter();
    void startWorker();
    void stopWorker();
    void bindSettings();
    void refreshFlyout();
    void applyMetricVisibility();
    void applyResult(const MonitorResult& result);

    QPointer<TarsilonPerformanceStatusButton> m_statusButton;
    QPointer<SystemPerformanceFlyout> m_flyout;
    QPointer<QWidget> m_watchedWindow;
    FrameRateMonitor* m_frameRateMonitor = nullptr;
    QThread* m_workerThread = nullptr;
    MonitorWorker* m_worker = nullptr;
    QTimer m_refreshTimer;
    bool m_active = false;
    bool m_flyoutRequested = false;
    bool m_restartPending = false;
    int m_generation = 0;
    int m_workersStarted = 0;
};
