/*
 * Renames files without replacing an existing target, and uses this to move a damaged file aside
 * under a name stamped with the UTC time. Companion files are the path plus a suffix.
 * keepDamagedSetAside finds a name that is free for the main file and for each companion present,
 * then moves the main file first and each companion after it. If a companion that still exists
 * cannot follow, everything moves back. The new main path is returned on success, and an empty
 * string on failure.
 */
#include "os/FileMove.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tarsilon::os {

bool FileMove::moveNoReplace(const QString& from, const QString& to, QString* error, int* errorNumber)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // Calling renameat2 through syscall means it does not depend on a C library wrapper.
    int rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(),
                                        RENAME_NOREPLACE));
    if (rc != 0 && (errno == ENOSYS || errno == EINVAL)) {
        // File systems without renameat2 flags: a hard link fails on an existing target too.
        rc = ::link(src.constData(), dst.constData());
        if (rc == 0)
            ::unlink(src.constData());
    }
    // When the fallback ran, errno comes from the link call.
    const int failure = rc != 0 ? errno : 0;
    if (errorNumber)
        *errorNumber = failure;
    if (failure != 0 && error)
        *error = QString::fromLocal8Bit(std::strerror(failure));
    return rc == 0;
}

namespace {

bool pathTaken(const QString& path)
{
    // exists follows links, so a dangling symbolic link counts as taken only through isSymLink.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

QString FileMove::keepDamagedAside(const QString& path, QString* error)
{
    return keepDamagedSetAside(path, QStringList(), error);
}

QString FileMove::keepDamagedSetAside(const QString& path, const QStringList& companionSuffixes, QString* error)
{
    QStringList present;
    // Companions are looked up once, before any move; one that appears later is left behind.
    for (const QString& suffix : companionSuffixes) {
        if (pathTaken(path + suffix))
            present << suffix;
    }
    const QString stamp =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    // Names are base, then base-1 through base-20: 21 tries in all.
    for (int attempt = 0; attempt <= 20; ++attempt) {
        const QString target = attempt == 0 ? base : base + QStringLiteral("-%1").arg(attempt);
        // A name counts as free only if the name and every present companion's name built on it
        // are free.
        bool free = !pathTaken(target);
        for (const QString& suffix : present)
            free = free && !pathTaken(target + suffix);
        if (!free)
            continue;
        if (!moveNoReplace(path, target, error)) {
            // A failed move onto a name that is now taken is a race, so the next name is tried;
            // any other failure ends here with moveNoReplace's error text.
            if (pathTaken(target))
                continue; // taken in the meantime: try the next name
            return QString();
        }
        QStringList moved;
        for (const QString& suffix : present) {
            if (moveNoReplace(path + suffix, target + suffix, error)) {
                moved << suffix;
                continue;
            }
            if (!pathTaken(path + suffix))
                continue; // the companion went away by itself
            // The rollback passes no error pointer and ignores its own failures, so the error text
            // stays that of the failed companion.
            for (const QString& back : moved)
                moveNoReplace(target + back, path + back);
            moveNoReplace(target, path);
            return QString();
        }
        return target;
    }
    if (error)
        *error = QStringLiteral("no free name for %1").arg(base);
    return QString();
}

} // namespace tarsilon::os
