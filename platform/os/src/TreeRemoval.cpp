#include "os/TreeRemoval.h"
#include "MountRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarsilon::os {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

TreeRemoval::Result failure(TreeRemoval::Failure kind, const QString& path, int error)
{
    TreeRemoval::Result r;
    r.failure = kind;
    r.path = path;
    r.errorNumber = error;
    r.errorText = systemText(error);
    return r;
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool permissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// Names of a folder's entries, "." and ".." left out. False with errno set when it cannot be read.
bool listNames(int dirFd, std::vector<std::string>* names)
{
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int saved = errno;
        ::close(copy);
        errno = saved;
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->emplace_back(e->d_name);
        errno = 0;
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return saved == 0;
}

int openFolderAt(int parentFd, const char* name)
{
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One walk: the device of its top folder and, when it keeps mount points and goes on after a failure,
// the report that collects both; without one the first failure (a mount point included) ends the walk.
struct Walk
{
    dev_t device;
    TreeRemoval::Report* report = nullptr;
};

TreeRemoval::Result removeContents(int dirFd, const QString& dirPath, const Walk& walk, bool* kept);

// Removes the entry `name`; sets *kept when something of it stays without a failure of its own to return.
TreeRemoval::Result removeChild(int dirFd, const QString& dirPath, const char* name, const Walk& walk, bool* kept)
{
    const QString childPath = dirPath + QLatin1Char('/') + QFile::decodeName(name);
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return failure(TreeRemoval::Failure::Inspect, childPath, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        if (::unlinkat(dirFd, name, 0) != 0)
            return failure(TreeRemoval::Failure::RemoveLink, childPath, errno);
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        if (st.st_dev != walk.device || detail::isMountRootAt(dirFd, name)) {
            if (walk.report) {
                walk.report->keptMountPoints.append(childPath);
                *kept = true;
                return {};
            }
            // A mount point: removed as a link would be, never entered. An active mount refuses.
            if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                return failure(TreeRemoval::Failure::RemoveLink, childPath, errno);
            return {};
        }
        int fd = openFolderAt(dirFd, name);
        if (fd < 0 && permissionError(errno) && ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0)
            fd = openFolderAt(dirFd, name);
        if (fd < 0)
            return failure(TreeRemoval::Failure::RemoveDirectory, childPath, errno);
        Fd child(fd);
        struct stat opened {};
        if (::fstat(child.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return failure(TreeRemoval::Failure::RemoveDirectory, childPath, EAGAIN); // swapped meanwhile
        if (!(opened.st_mode & S_IWUSR) || !(opened.st_mode & S_IXUSR))
            ::fchmod(child.get(), (opened.st_mode & 07777) | S_IRWXU);
        bool innerKept = false;
        TreeRemoval::Result inner = removeContents(child.get(), childPath, walk, &innerKept);
        if (!inner.ok())
            return inner;
        if (innerKept) {
            *kept = true;
            return {};
        }
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
            return failure(TreeRemoval::Failure::RemoveDirectory, childPath, errno);
        return {};
    }
    if (::unlinkat(dirFd, name, 0) == 0)
        return {};
    int error = errno;
    if (permissionError(error)) {
        // A read-only entry: owner write permission once, then one more try.
        ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IWUSR, 0);
        if (::unlinkat(dirFd, name, 0) == 0)
            return {};
        error = errno;
    }
    return failure(TreeRemoval::Failure::RemoveFile, childPath, error);
}

TreeRemoval::Result removeContents(int dirFd, const QString& dirPath, const Walk& walk, bool* kept)
{
    std::vector<std::string> names;
    if (!listNames(dirFd, &names))
        return failure(TreeRemoval::Failure::RemoveDirectory, dirPath, errno);
    for (const std::string& name : names) {
        TreeRemoval::Result r = removeChild(dirFd, dirPath, name.c_str(), walk, kept);
        if (r.ok())
            continue;
        if (!walk.report)
            return r;
        walk.report->failures.append(r);
        *kept = true;
    }
    return {};
}

// Opens the top folder of a walk; -1 with `result` set when it is no real folder or cannot be opened.
int openTop(const QString& clean, TreeRemoval::Result* result)
{
    const TreeRemoval::PathAttributes top = TreeRemoval::inspect(clean);
    if (top.errorNumber != 0) {
        *result = failure(TreeRemoval::Failure::Inspect, clean, top.errorNumber);
        return -1;
    }
    if (!top.exists)
        return -1;
    if (!top.isDirectory) {
        *result = failure(TreeRemoval::Failure::NotADirectory, clean, top.isReparsePoint() ? ELOOP : ENOTDIR);
        return -1;
    }
    const int fd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        *result = failure(errno == ELOOP || errno == ENOTDIR ? TreeRemoval::Failure::NotADirectory
                                                             : TreeRemoval::Failure::RemoveDirectory,
                          clean, errno);
    return fd;
}

// Empties the opened top folder `dir` and removes it when nothing stayed.
TreeRemoval::Result removeOpenedTop(const Fd& dir, const QString& clean, TreeRemoval::Report* report)
{
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0)
        return failure(TreeRemoval::Failure::RemoveDirectory, clean, errno);
    if (!(opened.st_mode & S_IWUSR) || !(opened.st_mode & S_IXUSR))
        ::fchmod(dir.get(), (opened.st_mode & 07777) | S_IRWXU);
    bool kept = false;
    TreeRemoval::Result inner = removeContents(dir.get(), clean, Walk{opened.st_dev, report}, &kept);
    if (!inner.ok() || kept)
        return inner;
    if (::rmdir(QFile::encodeName(clean).constData()) != 0)
        return failure(TreeRemoval::Failure::RemoveDirectory, clean, errno);
    return {};
}

} // namespace

TreeRemoval::PathAttributes TreeRemoval::inspect(const QString& path)
{
    PathAttributes a;
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            a.errorNumber = errno;
            a.errorText = systemText(errno);
        }
        return a;
    }
    a.exists = true;
    a.mode = st.st_mode;
    a.isSymLink = S_ISLNK(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
        struct stat parent {};
        const QString parentPath = QFileInfo(clean).absolutePath();
        a.isMountPoint = clean != QLatin1String("/")
                         && ::lstat(QFile::encodeName(parentPath).constData(), &parent) == 0
                         && (parent.st_dev != st.st_dev
                             || detail::isMountRootAt(AT_FDCWD, QFile::encodeName(clean).constData()));
        a.isDirectory = !a.isMountPoint;
    }
    return a;
}

TreeRemoval::Result TreeRemoval::removeTree(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    Result result;
    const Fd dir(openTop(clean, &result));
    if (dir.get() < 0)
        return result;
    return removeOpenedTop(dir, clean, nullptr);
}

TreeRemoval::Report TreeRemoval::removeTreeKeepingMounts(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    Report report;
    if (inspect(clean).isMountPoint) {
        report.keptMountPoints.append(clean);
        return report;
    }
    Result result;
    const Fd dir(openTop(clean, &result));
    if (dir.get() >= 0)
        result = removeOpenedTop(dir, clean, &report);
    if (!result.ok())
        report.failures.append(result);
    return report;
}

} // namespace tarsilon::os
