#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tarsilon::test {

// A fresh, empty folder at `relative` below the run's temporary root; its canonical path.
inline QString freshDir(const QString& relative)
{
    const QString path = tempRoot() + QLatin1Char('/') + relative;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return QFileInfo(path).canonicalFilePath();
}

// Writes `content` to `path`, making its folder and replacing what was there; false when it cannot be written.
inline bool writeFile(const QString& path, const QByteArray& content = QByteArrayLiteral("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The bytes of `path`; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folder `top` and below it a chain of `depth` folders named `name`, the deepest holding a file
// "leaf", by descriptors: the chain goes deeper than any path the system takes. With `beside`, each folder
// of the chain also holds a file of that name. False on failure.
inline bool makeDeepTree(const QByteArray& top, int depth, const QByteArray& name = QByteArrayLiteral("d"),
                         const QByteArray& beside = QByteArray())
{
    if (::mkdir(top.constData(), 0755) != 0)
        return false;
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level <= depth; ++level) {
        const bool deepest = level == depth;
        const QByteArray file = deepest ? QByteArrayLiteral("leaf") : beside;
        if (!file.isEmpty()) {
            const int made = ::openat(fd, file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (made >= 0)
                ::close(made);
            if (made < 0 || deepest) {
                ::close(fd);
                return made >= 0;
            }
        }
        const int next = ::mkdirat(fd, name.constData(), 0755) == 0
                             ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
    }
    return false;
}

// A QTemporaryDir template in memory (/dev/shm) where the machine has one, else in the temporary folder:
// for trees of many thousand folders, whose removal on a busy disk would time the disk.
inline QString memoryTempTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return (shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath()) + QStringLiteral("/tarsilon-test-XXXXXX");
}

// True when an entry (a link included) is at the path given as bytes.
inline bool existsNative(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The names of a folder's entries, hidden ones too, space-separated, for an assertion's message.
inline std::string entriesOf(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .join(QLatin1Char(' '))
        .toStdString();
}

} // namespace tarsilon::test
