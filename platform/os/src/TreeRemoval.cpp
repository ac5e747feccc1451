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
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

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

// The top folder of a walk, opened below its parent: the parent's descriptor removes it at the end, so the
// path is resolved once.
struct Top
{
    Fd parent{-1};
    Fd dir{-1};
    std::string name;
};

// Opens the top folder of a walk; false with `result` set when it is no real folder or cannot be opened,
// false with `result` clean when it is missing.
bool openTop(const QString& clean, Top* top, TreeRemoval::Result* result)
{
    const TreeRemoval::PathAttributes attributes = TreeRemoval::inspect(clean);
    if (attributes.errorNumber != 0) {
        *result = failure(TreeRemoval::Failure::Inspect, clean, attributes.errorNumber);
        return false;
    }
    if (!attributes.exists)
        return false;
    if (!attributes.isDirectory) {
        *result = failure(TreeRemoval::Failure::NotADirectory, clean, attributes.isReparsePoint() ? ELOOP : ENOTDIR);
        return false;
    }
    const QFileInfo info(clean);
    top->name = QFile::encodeName(info.fileName()).toStdString();
    // A path descriptor: the folder above needs search permission only.
    top->parent.reset(::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int fd = top->parent.get() < 0 || top->name.empty() ? -1 : openFolderAt(top->parent.get(), top->name.c_str());
    if (fd < 0) {
        *result = failure(errno == ELOOP || errno == ENOTDIR ? TreeRemoval::Failure::NotADirectory
                                                             : TreeRemoval::Failure::RemoveDirectory,
                          clean, top->name.empty() ? EINVAL : errno);
        return false;
    }
    top->dir.reset(fd);
    return true;
}

// Empties the opened top folder and removes it when nothing stayed.
TreeRemoval::Result removeOpenedTop(const Top& top, const QString& clean, TreeRemoval::Report* report)
{
    struct stat opened {};
    if (::fstat(top.dir.get(), &opened) != 0)
        return failure(TreeRemoval::Failure::RemoveDirectory, clean, errno);
    if (!(opened.st_mode & S_IWUSR) || !(opened.st_mode & S_IXUSR))
        ::fchmod(top.dir.get(), (opened.st_mode & 07777) | S_IRWXU);
    bool kept = false;
    TreeRemoval::Result inner = removeContents(top.dir.get(), clean, Walk{opened.st_dev, report}, &kept);
    if (!inner.ok() || kept)
        return inner;
    if (::unlinkat(top.parent.get(), top.name.c_str(), AT_REMOVEDIR) != 0)
        return failure(TreeRemoval::Failure::RemoveDirectory, clean, errno);
    return {};
}

// One cleanTree walk: its options, the device of its top folder, and the items it lists.
struct Clean
{
    const TreeRemoval::CleanOptions& options;
    QStringList preserved; // cleaned
    dev_t device = 0;
    TreeRemoval::CleanReport report;

    void add(TreeRemoval::CleanItem::Kind kind, const QString& path, int error = 0)
    {
        TreeRemoval::CleanItem item;
        item.kind = kind;
        item.path = path;
        item.errorNumber = error;
        if (error != 0)
            item.errorText = systemText(error);
        report.items.append(item);
    }

    // Runs `remove` (a call that sets errno) up to `attempts` times; an entry already gone counts as removed.
    template<typename Remove>
    bool retried(const QString& path, Remove remove)
    {
        for (int attempt = 1;; ++attempt) {
            if (remove() == 0 || errno == ENOENT)
                return true;
            const int error = errno;
            if (attempt >= options.attempts) {
                add(TreeRemoval::CleanItem::Kind::Remove, path, error);
                return false;
            }
            ::usleep(static_cast<useconds_t>(options.retryDelayMs) * 1000);
        }
    }

    // Empties the opened folder; false when something of it stays.
    bool contents(int dirFd, const QString& dirPath);
    // Removes the entry `name` of the folder `dirFd`, whose lstat is `st`; false when something of it stays.
    bool entry(int dirFd, const QString& path, const char* name, const struct stat& st);
};

bool Clean::contents(int dirFd, const QString& dirPath)
{
    std::vector<std::string> names;
    if (!listNames(dirFd, &names)) {
        add(TreeRemoval::CleanItem::Kind::Inspect, dirPath, errno);
        return false;
    }
    bool emptied = true;
    for (const std::string& name : names) {
        const QString childPath = dirPath + QLatin1Char('/') + QFile::decodeName(name.c_str());
        if (preserved.contains(childPath)) {
            emptied = false;
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                add(TreeRemoval::CleanItem::Kind::Inspect, childPath, errno);
                emptied = false;
            }
            continue;
        }
        if (!entry(dirFd, childPath, name.c_str(), st))
            emptied = false;
    }
    return emptied;
}

bool Clean::entry(int dirFd, const QString& path, const char* name, const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        add(TreeRemoval::CleanItem::Kind::LinkKept, path);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        return options.dryRun || retried(path, [&] { return ::unlinkat(dirFd, name, 0); });
    if (st.st_dev != device || detail::isMountRootAt(dirFd, name)) {
        add(TreeRemoval::CleanItem::Kind::MountPointKept, path);
        return false;
    }
    int fd = openFolderAt(dirFd, name);
    int error = errno;
    if (fd < 0 && permissionError(error) && !options.dryRun
        && ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0) {
        fd = openFolderAt(dirFd, name);
        error = errno;
    }
    if (fd < 0) {
        if (error == ENOENT)
            return true;
        // Made a link since it was looked at: listed, never followed.
        add(error == ELOOP ? TreeRemoval::CleanItem::Kind::LinkKept : TreeRemoval::CleanItem::Kind::Inspect, path,
            error == ELOOP ? 0 : error);
        return false;
    }
    const Fd child(fd);
    struct stat opened {};
    if (::fstat(child.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        add(TreeRemoval::CleanItem::Kind::Inspect, path, EAGAIN); // exchanged meanwhile
        return false;
    }
    if (!options.dryRun && (!(opened.st_mode & S_IWUSR) || !(opened.st_mode & S_IXUSR)))
        ::fchmod(child.get(), (opened.st_mode & 07777) | S_IRWXU);
    if (!contents(child.get(), path) || options.dryRun)
        return false;
    return retried(path, [&] { return ::unlinkat(dirFd, name, AT_REMOVEDIR); });
}

} // namespace

TreeRemoval::CleanReport TreeRemoval::cleanTree(const QString& path, const CleanOptions& options)
{
    Clean walk{options, {}, 0, {}};
    for (const QString& kept : options.preserved)
        walk.preserved.append(QDir::cleanPath(kept));
    const QString clean = QDir::cleanPath(path);
    const QStringList components = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!clean.startsWith(QLatin1Char('/')) || components.isEmpty() || walk.preserved.contains(clean)) {
        if (!clean.startsWith(QLatin1Char('/')) || components.isEmpty())
            walk.add(CleanItem::Kind::Inspect, clean, EINVAL);
        return walk.report;
    }
    // Down from "/", one folder at a time: a link on the way is never entered. Path descriptors: the folders
    // on the way need search permission only.
    Fd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QString reached;
    for (int i = 0; i + 1 < components.size() && parent.get() >= 0; ++i) {
        reached += QLatin1Char('/') + components.at(i);
        const QByteArray name = QFile::encodeName(components.at(i));
        const int next = ::openat(parent.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            parent.reset(next);
            continue;
        }
        const int error = errno;
        struct stat st {};
        const bool link = ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        if (link) {
            walk.add(CleanItem::Kind::LinkOnTheWay, clean);
            walk.report.items.last().link = reached;
        } else if (error != ENOENT && error != ENOTDIR) { // a file on the way: nothing there to remove
            walk.add(CleanItem::Kind::Inspect, clean, error);
        }
        return walk.report;
    }
    if (parent.get() < 0) {
        walk.add(CleanItem::Kind::Inspect, clean, errno);
        return walk.report;
    }
    const QByteArray name = QFile::encodeName(components.last());
    struct stat st {};
    struct stat above {};
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            walk.add(CleanItem::Kind::Inspect, clean, errno);
        return walk.report;
    }
    if (options.ownedOnly && (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())) {
        walk.report.passedOver = true;
        return walk.report;
    }
    if (::fstat(parent.get(), &above) != 0) {
        walk.add(CleanItem::Kind::Inspect, clean, errno);
        return walk.report;
    }
    walk.device = above.st_dev;
    (void)walk.entry(parent.get(), clean, name.constData(), st);
    return walk.report;
}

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
    Top top;
    if (!openTop(clean, &top, &result))
        return result;
    return removeOpenedTop(top, clean, nullptr);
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
    Top top;
    if (openTop(clean, &top, &result))
        result = removeOpenedTop(top, clean, &report);
    if (!result.ok())
        report.failures.append(result);
    return report;
}

} // namespace tarsilon::os
