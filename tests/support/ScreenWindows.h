#pragma once

// Windows that other programs (xmessage and the like) draw on the test's own X server.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

namespace tarsilon::test {

// The pid of a running process named `name` (its /proc stat name) whose parent is `parent`; 0 when none.
inline qint64 childProcessNamed(qint64 parent, const QByteArray& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const int close = stat.lastIndexOf(')');
        if (close < 0 || !stat.contains("(" + name + ")"))
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            return entry.toLongLong();
    }
    return 0;
}

// The primary screen grabbed into `screen`, and the bounds of what differs from the root window's colour
// (its top-left pixel), sampled every 2 pixels; empty when nothing is drawn.
inline QRect drawnArea(QImage* screen)
{
    *screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRgb root = screen->pixel(0, 0);
    QRect area;
    for (int y = 0; y < screen->height(); y += 2)
        for (int x = 0; x < screen->width(); x += 2)
            if (screen->pixel(x, y) != root)
                area |= QRect(x, y, 2, 2);
    return area;
}

} // namespace tarsilon::test
