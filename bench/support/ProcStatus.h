// Figures of the running process read from /proc/self/status, for benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>

// Anonymous resident memory (RssAnon) in KiB, -1 when it cannot be read.
inline qint64 rssAnonKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toLongLong();
    return -1;
}
