/*
 * Opens folders below a root one name at a time through descriptors, so that no link, non-folder
 * or mount point on the relative part is ever crossed. openFolder checks the relative path, opens
 * the root, then hands each component to stepInto and closes each parent as it goes. removeFile
 * and removeEmptyFolders reopen their parent folder through openFolder and act relative to that
 * descriptor. Failures carry the joined path, the errno and a text.
 */
#include "os/ConfinedPath.h"
#include "MountRoot.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

// stepInto and openFolder report a link as ELOOP and a mount point as EXDEV, so those two get
// words about the path instead of the system's generic text.
QString reasonFor(int error)
{
    switch (error) {
    case ELOOP: return QStringLiteral("a symbolic link is on the way");
    case EXDEV: return QStringLiteral("a mount point is on the way");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

ConfinedPath::Failure failureAt(const QString& path, int error)
{
    return {path, error, reasonFor(error)};
}

// Accepts only plain relative names: "a/b" gives [a, b]; a leading slash, an empty part ("a//b",
// "a/"), "." or ".." fail. An empty string succeeds and leaves `parts` empty, meaning the root
// itself.
bool splitRelative(const QString& relative, QStringList* parts)
{
    if (relative.isEmpty())
        return true;
    if (relative.startsWith(QLatin1Char('/')))
        return false;
    *parts = relative.split(QLatin1Char('/'));
    for (const QString& part : *parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Opens the folder `name` below `dirFd`, made first when missing and `create` is set; a link, a
// non-folder or a mount point in its place fails with ELOOP, ENOTDIR or EXDEV in `error`.
int stepInto(int dirFd, const char* name, bool create, int* error)
{
    struct stat parent {};
    struct stat st {};
    if (::fstat(dirFd, &parent) != 0) {
        *error = errno;
        return -1;
    }
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry with `create` set is made. EEXIST is accepted because another
        // process may make it between the look and mkdirat, and the entry is inspected again
        // either way.
        if (errno != ENOENT || !create || (::mkdirat(dirFd, name, 0755) != 0 && errno != EEXIST)
            || ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *error = errno;
            return -1;
        }
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        *error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return -1;
    }
    // A different device, or a yes from isMountRootAt, both count as a mount point.
    if (st.st_dev != parent.st_dev || detail::isMountRootAt(dirFd, name)) {
        *error = EXDEV;
        return -1;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat opened {};
    // The opened folder must be the device and inode that fstatat saw; O_NOFOLLOW stops a link
    // swapped in, and this catches a swapped folder.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        *error = EAGAIN; // replaced between the look and the open
        return -1;
    }
    return fd;
}

} // namespace

int ConfinedPath::openFolder(const QString& root, const QString& relative, bool create, Failure* failure)
{
    QString path = QDir::cleanPath(root);
    QStringList parts;
    if (!splitRelative(relative, &parts)) {
        *failure = failureAt(path + QLatin1Char('/') + relative, EINVAL);
        return -1;
    }
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link to a folder fails O_DIRECTORY | O_NOFOLLOW with ENOTDIR: it is told as the link it is.
        struct stat st {};
        const int error = errno;
        const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
        *failure = failureAt(path, link ? ELOOP : error);
        return -1;
    }
    // Each step closes the folder it came from, so the caller owns only the returned descriptor.
    // For root "/srv/x/" and "a/b", a failure names "/srv/x/a" or "/srv/x/a/b".
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        int error = 0;
        const int next = stepInto(fd, QFile::encodeName(part).constData(), create, &error);
        ::close(fd);
        if (next < 0) {
            *failure = failureAt(path, error);
            return -1;
        }
        fd = next;
    }
    *failure = Failure();
    return fd;
}

ConfinedPath::Failure ConfinedPath::removeFile(const QString& root, const QString& relative)
{
    const QString path = QDir::cleanPath(root) + QLatin1Char('/') + relative;
    QStringList parts;
    if (relative.isEmpty() || !splitRelative(relative, &parts))
        return failureAt(path, EINVAL);
    const QByteArray name = QFile::encodeName(parts.takeLast());
    Failure failure;
    const int folder = openFolder(root, parts.join(QLatin1Char('/')), false, &failure);
    // A missing folder on the way means the file is gone already, so ENOENT there is success.
    if (folder < 0)
        return failure.errorNumber == ENOENT ? Failure() : failure;
    struct stat st {};
    int error = 0;
    // A missing file, or one unlinked meanwhile, also counts as success; a folder is refused with
    // EISDIR.
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno == ENOENT ? 0 : errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
        error = errno;
    ::close(folder);
    return error ? failureAt(path, error) : Failure();
}

void ConfinedPath::removeEmptyFolders(const QString& root, const QString& relative)
{
    QStringList parts;
    if (!splitRelative(relative, &parts))
        return;
    // Works from the deepest name up: for "a/b/c" it removes c in a/b, then b in a, then a in the
    // root, and stops at the first folder that cannot go, such as one still holding something. The
    // root itself is never removed.
    while (!parts.isEmpty()) {
        const QByteArray name = QFile::encodeName(parts.takeLast());
        Failure failure;
        const int parent = openFolder(root, parts.join(QLatin1Char('/')), false, &failure);
        if (parent < 0)
            return;
        const bool removed = ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
        ::close(parent);
        if (!removed)
            return;
    }
}

} // namespace tarsilon::os
