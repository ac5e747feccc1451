#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into the normal close path: the handler only writes the
// signal number into a pipe; the GUI thread reads it, logs it and asks for an application
// shutdown as a window-manager close answered "quit" would, so the session end record, the
// instance entry, the IPC socket and the modules' pending files are all cleaned up.
// One instance at a time, created and destroyed on the GUI thread.

#include <QObject>

class QSocketNotifier;

class TarsilonSignalBridge : public QObject
{
    Q_OBJECT
public:
    explicit TarsilonSignalBridge(QObject* parent = nullptr);
    // Restores the previous dispositions.
    ~TarsilonSignalBridge() override;
    TarsilonSignalBridge(const TarsilonSignalBridge&) = delete;
    TarsilonSignalBridge& operator=(const TarsilonSignalBridge&) = delete;

    // False when the pipe or a handler could not be set up (logged); signals then keep their
    // default action.
    bool isActive() const { return m_notifier != nullptr; }
    // True once a signal asked for the shutdown: a signal handled before the event loop runs
    // cannot end that loop, so the caller checks this before entering it.
    bool shutdownRequested() const { return m_shutdownSent; }

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_shutdownSent = false;
};
