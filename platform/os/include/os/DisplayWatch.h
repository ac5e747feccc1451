#pragma once
// Ends a program cleanly when its X server connection is lost (the server ended, a forwarded link
// dropped). Left alone, Qt's X11 platform ends the process with exit(1) from its event dispatch as
// soon as it sees the broken connection, and Xlib does the same from its I/O error handler: whatever
// still runs then tears down from static destructors, and the program's own stop never runs.
// The watch keeps Qt's dispatch from ending the process (it finds no events to read on the broken
// connection) and replaces Xlib's handler. Windows and GL surfaces cannot be torn down on a display that
// is gone (the GL library fails on the dead connection): with an immediate stop set, it runs on the GUI
// thread as soon as the loss is seen (what touches neither the display nor the windows), and the process
// ends with its result without returning into the display call that met it and without static
// destruction. Without one, the program hears of the loss through sigDisplayLost and stops itself.
// One instance, created on the GUI thread once the application object exists; kept until that object is
// gone. Programs linking it export the connection check below (see this library's CMake target).

#include <QObject>
#include <QString>

#include <functional>

namespace tarsilon::os {

class DisplayWatch : public QObject
{
    Q_OBJECT
public:
    // `logTag` begins the watch's log lines (e.g. "[Bootstrap]").
    explicit DisplayWatch(const QString& logTag, QObject* parent = nullptr);
    ~DisplayWatch() override;
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // False on a platform other than X11.
    bool isActive() const { return m_active; }
    // True from the moment any thread saw the connection broken.
    static bool displayLost();
    // What ends the program once the display is gone; returns the exit code. GUI thread. Until it is set,
    // the loss is reported through sigDisplayLost.
    void setImmediateStop(std::function<int()> stop);

    // Before a window is made: one round trip to the X server. Nothing that only writes to a dead
    // connection notices the loss, and making a window on it fails inside the GL library. When the server
    // does not answer, the loss is handled as any other (with an immediate stop set the process ends here)
    // and false is returned. True when it answers, or when no connection is watched. GUI thread.
    static bool confirmDisplay();

    // For the crash handler, on the faulting thread: a fault (SIGSEGV, SIGBUS) at an instruction in the
    // display's libraries (X, xcb, GL, Qt's X11 platform and its GL integration), on the GUI thread, once
    // libxcb reports the watched connection broken, is the display's loss and not a fault of the program:
    // the process ends through the immediate stop, without a dump. Returns in every other case.
    static void endIfFaultFollowsLoss(int signalNumber, const void* ucontext);

signals:
    // Once, on the GUI thread, after the connection broke before the immediate stop was set.
    void sigDisplayLost();

private:
    Q_INVOKABLE void reportLoss();

    bool m_active = false;
};

} // namespace tarsilon::os
