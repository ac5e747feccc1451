/*
 * Coordinates file deletion through advisory flock locks. A holder keeps a shared lock on an open
 * descriptor. A deleter removes the file only if it can take an exclusive lock at once. Both sides
 * compare the device and inode of the locked descriptor with those of the path, so a lock on a
 * file that has since been renamed or replaced does not count. canTakeExclusive checks the same
 * condition without deleting anything.
 */
#include "os/FileDeletionLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

// Two results name the same file only when both the device and the inode match; no other field is
// compared.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Retries only while a signal interrupts the call; any other failure is returned with errno as
// flock left it.
int retryFlock(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

bool FileDeletionLock::holdShared(int fd, const QString& path)
{
    // LOCK_NB makes the call fail at once, rather than block, when another descriptor holds an
    // exclusive lock.
    if (fd < 0 || retryFlock(fd, LOCK_SH | LOCK_NB) != 0)
        return false;
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    // If the path is gone or now names another file, the result is false, but the shared lock
    // taken on fd stays.
    return sameFile(open, named);
}

bool FileDeletionLock::deleteUnlessHeld(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link at the path fail the open, and O_NONBLOCK keeps the open
    // from waiting, for example on a FIFO.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat open {};
    struct stat named {};
    // lstat compares the path itself, so the unlink only runs when the lock was granted, the file
    // is regular and the path still names it.
    if (retryFlock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode)
        && ::lstat(native.constData(), &named) == 0 && sameFile(open, named)) {
        removed = ::unlink(native.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

bool FileDeletionLock::canTakeExclusive(const QString& path, int* errorNumber)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // errno is read before close, which could overwrite it.
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (retryFlock(fd, LOCK_EX | LOCK_NB) != 0)
            failure = errno;
        ::close(fd);
    }
    if (errorNumber)
        *errorNumber = failure;
    return failure == 0;
}

} // namespace tarsilon::os
