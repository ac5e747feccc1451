/*
 * Makes folders owned by the effective user with mode 0700 and claims them with flock.
 * makePrivateFolder makes or reuses a folder by path. openUnheldFolder opens a child by descriptor
 * only when it is this user's real folder and no one holds its lock. makeLockedFolder makes a
 * folder under a random temporary name, locks it, then renames it to its final name without
 * replacing, so the final name never shows an unlocked folder. randomNamePart supplies the random
 * parts of both names.
 */
#include "os/PrivateFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted so an existing folder can be reused, but only if lstat below shows a real
    // directory (not a symlink) owned by the effective user.
    if (native.isEmpty() || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other bit is cleared: an existing 0755 folder gives 0755 & 077 = 055, so chmod
    // sets 0700.
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

int openUnheldFolder(int parentFd, const QByteArray& name)
{
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid())
        return -1;
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    // The dev/ino match proves the opened folder is the one checked by fstatat. LOCK_NB fails at
    // once while another process holds the lock. On success the caller owns the descriptor, and
    // closing it drops the lock.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino
        || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray randomNamePart(int length)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray part(length, '\0');
    for (char& c : part)
        c = kCharacters[QRandomGenerator::system()->bounded(int(sizeof(kCharacters)) - 1)];
    return part;
}

QByteArray makeLockedFolder(int parentFd, const QByteArray& makingPrefix, const std::function<QByteArray(int)>& nameFor,
                            int lockMode, int* lock)
{
    *lock = -1;
    for (int round = 0; round < 10; ++round) {
        QByteArray making;
        for (int tries = 0; tries < 100 && making.isEmpty(); ++tries) {
            const QByteArray candidate = makingPrefix + randomNamePart();
            if (::mkdirat(parentFd, candidate.constData(), 0700) == 0)
                making = candidate;
            else if (errno != EEXIST)
                return QByteArray();
        }
        if (making.isEmpty())
            return QByteArray();
        const int fd = ::openat(parentFd, making.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // Taken by a sweep before the lock was held: no longer linked.
        if (fd >= 0 && ::flock(fd, lockMode) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0
            && st.st_uid == ::geteuid()) {
            for (int tries = 0; tries < 100; ++tries) {
                const QByteArray name = nameFor(tries);
                // RENAME_NOREPLACE fails with EEXIST on a taken name, and the next nameFor(tries)
                // is tried. Any other error gives up this round.
                if (::renameat2(parentFd, making.constData(), parentFd, name.constData(), RENAME_NOREPLACE) == 0) {
                    *lock = fd;
                    return name;
                }
                if (errno != EEXIST)
                    break;
            }
        }
        if (fd >= 0)
            ::close(fd);
        (void)::unlinkat(parentFd, making.constData(), AT_REMOVEDIR);
    }
    return QByteArray();
}

} // namespace tarsilon::os
