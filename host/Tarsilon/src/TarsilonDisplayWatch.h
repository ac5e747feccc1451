#pragma once
// Turns a lost X server connection (the server ended, a forwarded link dropped) into the normal close
// path, as a signal is. Left alone, Qt's X11 platform ends the process with exit(1) from its event
// dispatch as soon as it sees the broken connection, and Xlib does the same from its I/O error
// handler: the stop sequence never runs and whatever still works tears down from static destructors.
// The watch keeps Qt's dispatch from ending the process (it finds no events to read on the broken
// connection) and reports the loss once on the GUI thread, where it ends the viewer as a signal does.
// An Xlib call that meets the broken connection first cannot go on with a failed reply (the GL library
// reads its replies unchecked): on the GUI thread the stop sequence then runs from that call and the
// process ends with its result, without returning into the call. Once the stop sequence has begun,
// display calls made while tearing down simply fail.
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
    // The stop sequence, for a loss met inside an Xlib call on the GUI thread; returns the exit code.
    void setImmediateStop(std::function<int()> stop);
    // The stop sequence has begun: from here on a display call on the broken connection just fails.
    static void beginStop();

signals:
    // Once, on the GUI thread, after the connection broke.
    void sigDisplayLost();

private:
    Q_INVOKABLE void reportLoss();

    bool m_active = false;
};
