#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarsilon::test {

// The processes that wait in flock(2) for an exclusive lock on `path` (a folder or a file), as each waiting
// process itself tells: the call it sleeps in (/proc/<pid>/syscall) and the open file its descriptor names.
// A listing of the locks is no help: it leaves out what it cannot name. Reading another process's call
// needs the right to trace it (root, or this account's own processes where the tracing policy allows).
inline QList<pid_t> exclusiveFlockWaiters(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    QList<pid_t> waiters;
    if (wanted.isEmpty())
        return waiters;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number)
            continue;
        QFile call(QStringLiteral("/proc/%1/syscall").arg(name));
        if (!call.open(QIODevice::ReadOnly))
            continue;
        // "<number> <argument 1> <argument 2> ...", the arguments in hexadecimal; "running" when not in a call.
        const QList<QByteArray> fields = call.readAll().trimmed().split(' ');
        bool ok = false;
        if (fields.size() < 3 || fields.at(0).toLong(&ok) != SYS_flock || !ok)
            continue;
        const qulonglong fd = fields.at(1).toULongLong(&ok, 16);
        const qulonglong operation = ok ? fields.at(2).toULongLong(&ok, 16) : 0;
        if (ok && (operation & LOCK_EX) && !(operation & LOCK_NB)
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(name).arg(fd)) == wanted)
            waiters.append(pid);
    }
    return waiters;
}

// Whether another open of `path` holds a flock on it: an exclusive lock cannot be had at once. Asked of the
// lock itself.
inline bool flockHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace tarsilon::test
