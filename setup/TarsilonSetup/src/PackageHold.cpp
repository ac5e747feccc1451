#include "PackageHold.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPackageHoldVariable[] = "TARSILON_PACKAGE_HOLD_FD";

// True when `fd` is open on the folder this program's executable lies in (its path's bytes as they are).
bool namesOwnFolder(int fd)
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return false;
    const QByteArray executable(path, int(length));
    const int slash = executable.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : executable.left(slash);
    struct stat given {};
    struct stat own {};
    return ::fstat(fd, &given) == 0 && S_ISDIR(given.st_mode) && ::stat(folder.constData(), &own) == 0
           && own.st_dev == given.st_dev && own.st_ino == given.st_ino;
}

} // namespace

void takePackageHold()
{
    const QByteArray text = qgetenv(kPackageHoldVariable);
    if (text.isNull())
        return;
    qunsetenv(kPackageHoldVariable);
    bool ok = false;
    const int inherited = text.toInt(&ok);
    if (!ok || inherited <= STDERR_FILENO)
        return;
    // Never released: the hold ends with the process.
    const int own = namesOwnFolder(inherited) ? ::openat(inherited, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    int locked = -1;
    while (own >= 0 && (locked = ::flock(own, LOCK_SH)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        ::close(inherited);
        return;
    }
    // Otherwise the inherited descriptor stays as it is, kept from what this program starts.
    if (own >= 0)
        ::close(own);
    const int flags = ::fcntl(inherited, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(inherited, F_SETFD, flags | FD_CLOEXEC);
}
