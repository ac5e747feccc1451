#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into the normal close path: the handler only writes the
// signal number into a pipe; the GUI thread reads it, logs it and asks for an application
// shutdown as a window-manager close answered "quit" would, so the session end record, the
// instance entry, the IPC socket and the modules' pending files are all cleaned up.
// A signal that comes before the application's event loop runs is only remembered: the start-up
// asks shutdownRequested() at its steps and ends there, without opening anything.
// One instance at a time, created and destroyed on the GUI thread.

#include <QObject>

class QSocketNotifier;

class TarsilonSignalBridge : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers at once, also before the application object exists: a signal from then
    // on waits in the pipe until it is read.
    explicit TarsilonSignalBridge(QObject* parent = nullptr);
    // Restores the previous dispositions.
    ~TarsilonSignalBridge() override;
    TarsilonSignalBridge(const TarsilonSignalBridge&) = delete;
    TarsilonSignalBridge& operator=(const TarsilonSignalBridge&) = delete;

    // Starts reading the pipe whenever the thread's events are processed; needs the application
    // object.
    void listen();
    // False when the pipe or a handler could not be set up (logged); signals then keep their
    // default action.
    bool isActive() const { return m_active; }
    // Reads what the pipe holds, then true once a signal asked for the shutdown.
    bool shutdownRequested();
    // Called right before the application's event loop: false when a signal already asked for the
    // end (the loop must not run); otherwise a later signal closes the application through the loop.
    bool beginEventLoop();
    // The same end for another cause (a lost display): `reason` goes with the shutdown request.
    void requestShutdown(const QString& reason);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
    bool m_loopRunning = false;
    bool m_shutdownRequested = false;
};
