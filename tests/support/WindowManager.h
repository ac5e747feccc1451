#pragma once

// The window manager (openbox) of a test's own X server, as a desktop drives it: minimise and activate
// through xdotool, and the window manager's record of each client window (WM_STATE) read with xprop.
// The entries registered WINDOW_MANAGER (cmake/Tarsilon.cmake) run under one.
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace tarsilon::test {

// The standard output of a short helper program; empty when it does not end within 30 s.
inline QString runHelper(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

inline bool windowManagerRunning()
{
    return runHelper(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QLatin1String("window id"));
}

// The window manager's record of a client window: "Normal", "Iconic", or empty while it manages none.
inline QString wmState(quint64 window)
{
    const QString text = runHelper(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    const int at = text.indexOf(QLatin1String("window state: "));
    return at < 0 ? QString() : text.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Where `window` lies on the screen (xwininfo); empty when it cannot be read.
inline QRect windowGeometry(quint64 window)
{
    const QString text = runHelper(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const auto field = [&](const char* name) {
        const int at = text.indexOf(QLatin1String(name));
        return at < 0 ? -1 : text.mid(at + int(qstrlen(name))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
    const int w = field("Width:"), h = field("Height:");
    return x < 0 || y < 0 || w <= 0 || h <= 0 ? QRect() : QRect(x, y, w, h);
}

// Minimises `window` as a taskbar or a window-manager key does.
inline void minimiseWindow(quint64 window)
{
    runHelper(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)});
}

// Activates `window` as a taskbar click does: the window manager restores it if minimised.
inline void activateWindow(quint64 window)
{
    runHelper(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
}

// Waits up to 30 s without handling the application's events, as a GUI thread busy with a frame does.
inline bool waitBusy(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace tarsilon::test
