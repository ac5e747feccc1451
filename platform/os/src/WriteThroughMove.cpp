/*
 * Moves a file or folder to a new name without ever replacing what is already there, then flushes
 * the parent folders so the move survives a crash. moveNoReplaceWriteThrough first tries renameat2
 * with RENAME_NOREPLACE. If the kernel or file system rejects that, it falls back to a hard link
 * followed by unlinking the source. A failed move is returned with its errno, its text and a
 * category from classifyMoveError. A successful move syncs the target's parent folder, then the
 * source's when it differs, and reports any sync error only through errorNumber.
 */
#include "os/WriteThroughMove.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Lets the raw renameat2 call build against system headers that do not define this flag.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tarsilon::os {

namespace {

// Returns 0 once the folder's entries are flushed, otherwise the errno of whichever of open or
// fsync failed.
int syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc == EINVAL ? 0 : rc; // file systems that cannot sync folders have nothing to flush
}

} // namespace

// Sorts an errno into the categories callers act on; any value not listed, such as EXDEV for a
// move across file systems, becomes Other.
MoveOutcome::Failure classifyMoveError(int e)
{
    switch (e) {
    case 0:
        return MoveOutcome::None;
    case EEXIST:
    case ENOTEMPTY:
        return MoveOutcome::TargetExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return MoveOutcome::AccessDenied;
    case EBUSY:
    case ETXTBSY:
        return MoveOutcome::Busy;
    case ENOENT:
    case ENOTDIR:
        return MoveOutcome::NotFound;
    default:
        return MoveOutcome::Other;
    }
}

MoveOutcome moveNoReplaceWriteThrough(const QString& from, const QString& to)
{
    MoveOutcome outcome;
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // Both paths are taken relative to the working folder through AT_FDCWD, the same way rename
    // would take them.
    int rc = static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE));
    // ENOSYS means the kernel has no renameat2, and EINVAL that the file system rejects the flag.
    // Only then is the link fallback used, since link also fails with EEXIST on an existing
    // target.
    if (rc != 0 && (errno == ENOSYS || errno == EINVAL)) {
        // File systems without renameat2 flags: a hard link refuses an existing target too (files only).
        rc = ::link(src.constData(), dst.constData());
        // The source name goes only after the link succeeded, so the file always keeps at least
        // one name.
        if (rc == 0)
            ::unlink(src.constData());
    }
    if (rc != 0) {
        // errno is read straight after the failing call, before strerror or anything else can
        // change it.
        outcome.errorNumber = errno;
        outcome.failure = classifyMoveError(outcome.errorNumber);
        outcome.errorText = QString::fromLocal8Bit(std::strerror(outcome.errorNumber));
        return outcome;
    }
    const QString fromParent = QFileInfo(from).absolutePath();
    const QString toParent = QFileInfo(to).absolutePath();
    // The target's folder is synced first because it holds the new name; the source folder is
    // synced only if that worked, so the first error is the one reported.
    int syncError = syncFolder(toParent);
    if (fromParent != toParent && syncError == 0)
        syncError = syncFolder(fromParent);
    outcome.errorNumber = syncError;
    return outcome;
}

} // namespace tarsilon::os
