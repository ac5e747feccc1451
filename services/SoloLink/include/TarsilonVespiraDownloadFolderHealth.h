#pragma once

// Checks that a download folder can be created, holds the download store's working folders,
// takes a real write and has room for what is coming. Header-only so that every library that
// needs the check compiles it in.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QString>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace TarsilonVespiraDownloadFolderHealth {

enum Status : qint32 {
    Ok = 0,
    EmptyPath = 1,
    NotAccessible = 2,
    CreateFolderFailed = 3,
    CreateStagingFailed = 4,
    CreateLocksFailed = 5,
    ProbeWriteFailed = 6,
    NotEnoughSpace = 7,
};

struct Result
{
    qint32 status = 0;
    QString path;
    QString detail;
    qint64 bytesAvailable = -1;
    qint64 requiredBytes = -1;
};

// The folder cleaned; white space at its names' ends belongs to them and only makes a blank path (empty).
inline QString normalizePath(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(path);
    return cleaned == QLatin1String(".") ? QString() : cleaned;
}

inline Result checkFreeSpace(const QString& path, qint64 requiredBytes)
{
    Result result;
    result.path = path;
    if (requiredBytes <= 0)
        return result;
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return result;
    result.bytesAvailable = storage.bytesAvailable();
    result.requiredBytes = requiredBytes;
    if (result.bytesAvailable >= 0 && result.bytesAvailable < requiredBytes)
        result.status = NotEnoughSpace;
    return result;
}

inline Result checkExistingFolder(const QString& path)
{
    Result result;
    result.path = normalizePath(path);
    if (result.path.isEmpty()) {
        result.status = EmptyPath;
        return result;
    }
    const QFileInfo info(result.path);
    if (!info.exists() || !info.isDir()) {
        result.status = NotAccessible;
        return result;
    }
    // Opening the folder itself proves that it can be read; the detail is the system error number.
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.status = NotAccessible;
        result.detail = QString::number(errno);
        return result;
    }
    ::close(fd);
    return result;
}

inline Result checkFolder(const QString& path, qint64 requiredBytes)
{
    Result result;
    const QString root = normalizePath(path);
    result.path = root;
    if (root.isEmpty()) {
        result.status = EmptyPath;
        return result;
    }
    const QDir dir(root);
    if (!QDir().mkpath(root)) {
        result.status = CreateFolderFailed;
        return result;
    }
    if (!QDir().mkpath(dir.filePath(QStringLiteral(".staging")))) {
        result.status = CreateStagingFailed;
        return result;
    }
    if (!QDir().mkpath(dir.filePath(QStringLiteral(".locks")))) {
        result.status = CreateLocksFailed;
        return result;
    }

    const QString probeName = QStringLiteral(".vespira-write-probe-%1-%2.tmp")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString probePath = dir.filePath(QStringLiteral(".staging/") + probeName);
    static const QByteArray probeBytes("Vespira download folder probe\n");
    QSaveFile probe(probePath);
    if (!probe.open(QIODevice::WriteOnly) || probe.write(probeBytes) != probeBytes.size() || !probe.commit()) {
        result.status = ProbeWriteFailed;
        result.detail = probe.errorString();
        probe.cancelWriting();
        return result;
    }
    QFile::remove(probePath);
    return checkFreeSpace(root, requiredBytes);
}

} // namespace TarsilonVespiraDownloadFolderHealth
