#pragma once
// Ends the viewer cleanly when its X server connection is lost (the server ended, a forwarded link
// dropped). Left alone, Qt's X11 platform ends the process with exit(1) from its event dispatch as
// soon as it sees the broken connection, and Xlib does the same from its I/O error handler: whatever
// still runs then tears down from static destructors, and no end record is written.
// The watch keeps Qt's dispatch from ending the process (it finds no events to read on the broken
// connection) and replaces Xlib's handler. The viewer's windows and GL surfaces cannot be torn down on
// a display that is gone (the GL library fails on the dead connection), so the modules are not stopped:
// on the GUI thread the immediate stop (what touches neither the display nor the modules: the instance
// entry, the end record) runs as soon as the loss is seen, and the process ends with its result without
// returning into the display call that met it and without static destruction.
// One instance, created on the GUI thread once the application object exists; kept until that object
// is gone.

#include <QObject>

#include <functional>

class TarsilonDisplayWatch : public QObject
{
    Q_OBJECT
public:
    explicit TarsilonDisplayWatch(QObject* parent = nullptr);
    ~TarsilonDisplayWatch() override;
    TarsilonDisplayWatch(const TarsilonDisplayWatch&) = delete;
    TarsilonDisplayWatch& operator=(const TarsilonDisplayWatch&) = delete;

    // False on a platform other than X11.
    bool isActive() const { return m_active; }
    // True from the moment any thread saw the connection broken.
    static bool displayLost();
    // What ends the viewer once the display is gone; returns the exit code. Until it is set, the loss is
    // reported through sigDisplayLost.
    void setImmediateStop(std::function<int()> stop);

signals:
    // Once, on the GUI thread, after the connection broke before the immediate stop was set.
    void sigDisplayLost();

private:
    Q_INVOKABLE void reportLoss();

    bool m_active = false;
};
