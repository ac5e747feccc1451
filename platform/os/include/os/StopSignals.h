#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal, a kill) into the program's own stop: the
// handler only notes the signal and writes its number into a pipe; the GUI thread reads it, logs it and
// asks for the stop, so that the program's stop sequence runs instead of the signal's default action.
// A signal that comes before the program's event loop runs is only remembered: the start-up asks
// shutdownRequested() at its steps and ends there, without opening anything. Once the stop sequence is
// done, endAsReceived() ends the process as the signal would have, so its parent sees the usual status.
// One instance at a time, created and destroyed on the GUI thread.

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace tarsilon::os {

class StopSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers at once, also before the application object exists: a signal from then on
    // waits in the pipe until it is read. `logTag` begins the log lines (e.g. "[Bootstrap]").
    explicit StopSignals(const QString& logTag, QObject* parent = nullptr);
    // Restores the previous dispositions; a signal received stays known (received()).
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Starts reading the pipe whenever the thread's events are processed; needs the application object.
    void listen();
    // False when the pipe or a handler could not be set up (logged); signals then keep their default action.
    bool isActive() const { return m_active; }
    // Reads what the pipe holds, then true once a signal or requestShutdown asked for the stop.
    bool shutdownRequested();
    // Called right before the program's event loop: false when a signal already asked for the end (the
    // loop must not run); otherwise a later signal ends the loop through sigShutdownRequested.
    bool beginEventLoop();
    // The same stop for another cause (a lost display): `reason` goes with sigShutdownRequested.
    void requestShutdown(const QString& reason);

    // The first of the three signals this process received since an instance was made, 0 for none. Any
    // thread, also before the pipe is read.
    static int received();
    // How many of the three signals arrived since an instance was made, and the last of them (0 for none).
    // Any thread.
    static int receivedCount();
    static int lastReceived();
    // When a signal was received: logs the stop's end on standard error, restores the default action of the
    // last signal received and raises it, so the process ends by it. Returns only when none was received.
    // Call at the very end of the stop sequence.
    static void endAsReceived();

    // A wait of the stop sequence (the run under way, a worker): `step(ms)` waits at most ms for what is awaited
    // and says whether it has come. The wait ends when it has, when `boundMs` have passed, or when a signal
    // insists: a second one after the one that began the stop, or any for a stop of another cause.
    enum class StopWait { Done, BoundPassed, SignalAgain };
    static StopWait waitInStop(const std::function<bool(int sliceMs)>& step, int boundMs);
    static constexpr int kStopWaitSliceMs = 50;

    // Test switch, inert unless TARSILON_TEST_SIGNAL_AT is set: "<stage>" or "<stage>:<signal number>" makes
    // the process send itself that signal (SIGINT when none is given) when it reaches `stage`.
    static void reachedTestStage(const char* stage);

signals:
    // Once, on the GUI thread, while the event loop runs (see beginEventLoop).
    void sigShutdownRequested(const QString& reason);

private:
    void readSignal();

    QString m_logTag;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
    bool m_loopRunning = false;
    bool m_shutdownRequested = false;
};

} // namespace tarsilon::os
