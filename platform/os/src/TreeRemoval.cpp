#include "os/TreeRemoval.h"
#include "MountRoot.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarsilon::os {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool permissionError(int error)
{
    return error == EACCES || error == EPERM;
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// `path` without "." components and repeated or trailing slashes, ".." taken back where it can be, as
// QDir::cleanPath does; the bytes of each name stay as they are.
QByteArray cleanNative(const QByteArray& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty() && parts.last() != "..") {
                parts.removeLast();
                continue;
            }
            if (absolute)
                continue;
        }
        parts.append(part);
    }
    const QByteArray joined = parts.join('/');
    if (absolute)
        return '/' + joined;
    return joined.isEmpty() ? QByteArray(".") : joined;
}

// The folder above the clean path `clean`; its last component is what follows.
QByteArray nativeParentOf(const QByteArray& clean)
{
    const int slash = clean.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : clean.left(slash);
}

// The folder part of the clean path `clean` as its entries' paths start: empty for a bare name.
QByteArray folderOf(const QByteArray& clean)
{
    const int slash = clean.lastIndexOf('/');
    return slash < 0 ? QByteArray() : slash == 0 ? QByteArray("/") : clean.left(slash);
}

QByteArray joined(const QByteArray& folder, const char* name)
{
    if (folder.isEmpty())
        return QByteArray(name);
    return folder == "/" ? '/' + QByteArray(name) : folder + '/' + name;
}

int openFolderAt(int parentFd, const char* name)
{
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

TreeRemoval::PathAttributes inspectNative(const QByteArray& clean)
{
    TreeRemoval::PathAttributes a;
    struct stat st {};
    if (::lstat(clean.constData(), &st) != 0) {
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
        a.isMountPoint = clean != "/" && ::lstat(nativeParentOf(clean).constData(), &parent) == 0
                         && (parent.st_dev != st.st_dev || detail::isMountRootAt(AT_FDCWD, clean.constData()));
        a.isDirectory = !a.isMountPoint;
    }
    return a;
}

// What a walk met that it did not remove.
enum class Met {
    Inspect,      // an entry could not be inspected
    OpenFolder,   // a folder could not be opened
    Swapped,      // a folder was exchanged between its inspection and its opening (EAGAIN)
    ListFolder,   // a folder could not be read
    RemoveLink,
    RemoveMount,  // a mount point could not be removed as a link
    RemoveFile,
    RemoveFolder,
    LinkKept,     // kept by the rules, no error
    MountKept,
};

struct WalkRules
{
    bool keepLinks = false;   // links are kept and listed, else unlinked
    bool keepMounts = false;  // mount points are kept and listed, else removed as links (an active mount refuses)
    bool stopAtFirst = false; // the first item ends the walk
    bool keepHeldEntries = false; // folders directly inside the top that another process holds stay
    bool dryRun = false;      // walk and check, change nothing
    int attempts = 1;         // tries per removal
    int retryDelayMs = 0;
    QList<QByteArray> preserved; // clean paths, kept silently with everything below them
};

// One walk below a folder the caller holds open, by descriptors alone. Its stack is explicit: a level holds
// the folder's name, identity, the names still to visit and perhaps a descriptor. At most kOpenFolders
// levels (fewer when the process runs out) keep their descriptors; a folder whose descriptor was closed
// is opened again through ".." of the one below it, or by name from the nearest open one above, and used
// only when it is the same folder (device and inode) as before.
class Walker
{
public:
    struct Item
    {
        Met what;
        QByteArray path;
        int error;
    };

    // `folder` is the path of the folder the walk starts in; `device` the file system it stays on.
    Walker(const WalkRules& rules, const QByteArray& folder, dev_t device)
        : m_rules(rules), m_path(folder.constData(), size_t(folder.size())), m_base(m_path.size()), m_device(device)
    {
    }
    ~Walker()
    {
        for (const Frame& frame : m_frames) {
            if (frame.fd >= 0)
                ::close(frame.fd);
        }
    }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Removes the entry `name` of the folder `parentFd`, whose lstat is `st`. With `openedFd` (taken over)
    // the entry is a folder already opened and checked. True when it is gone.
    bool run(int parentFd, const char* name, const struct stat& st, int openedFd = -1);

    std::vector<Item> items; // in the order met

private:
    struct Frame
    {
        std::string name; // in the folder above
        size_t pathEnd;   // of m_path with this name
        dev_t device;
        ino_t inode;
        int fd;
        std::vector<std::string> names; // entries to visit
        size_t next = 0;
        bool kept = false;            // something of it stays
        bool preservedBelow = false;  // a preserved path lies below it
    };
    enum class Outcome { Gone, Kept, Entered };

    Outcome entry(int dirFd, const char* name, const struct stat& st, int openedFd);
    Outcome enter(int fd, const char* name, const struct stat& opened);
    void leave();
    void visitNext();
    int reopen(size_t index, int childFd);
    bool spareDescriptor();
    int openChild(int dirFd, const char* name, int flags);
    bool listNames(int dirFd, std::vector<std::string>* names);
    void add(Met what, const QByteArray& path, int error);
    QByteArray pathOf(const char* name) const
    {
        return joined(QByteArray::fromRawData(m_path.data(), int(m_path.size())), name);
    }
    QByteArray currentPath() const { return QByteArray(m_path.data(), int(m_path.size())); }
    // Runs `remove` (a call that sets errno) up to `attempts` times; an entry already gone counts as removed.
    template<typename Remove>
    bool retried(Remove remove, int* error)
    {
        for (int attempt = 1;; ++attempt) {
            if (remove() == 0 || errno == ENOENT)
                return true;
            *error = errno;
            if (attempt >= m_rules.attempts)
                return false;
            ::usleep(static_cast<useconds_t>(m_rules.retryDelayMs) * 1000);
        }
    }

    static constexpr size_t kOpenFolders = 32;

    const WalkRules& m_rules;
    std::string m_path;   // of the deepest level, or the starting folder
    size_t m_base;        // length of the starting folder's path
    dev_t m_device;
    int m_topParent = -1;
    std::vector<Frame> m_frames;
    size_t m_firstOpen = 0; // levels from here down hold their descriptors
    bool m_stopped = false;
    bool m_topGone = false;
};

void Walker::add(Met what, const QByteArray& path, int error)
{
    items.push_back({what, path, error});
    if (m_rules.stopAtFirst)
        m_stopped = true;
}

// Closes the descriptor of the highest level that holds one, never the deepest; false when none can go.
bool Walker::spareDescriptor()
{
    if (m_frames.size() < 2 || m_firstOpen + 1 >= m_frames.size())
        return false;
    Frame& frame = m_frames[m_firstOpen++];
    if (frame.fd >= 0)
        ::close(frame.fd);
    frame.fd = -1;
    return true;
}

int Walker::openChild(int dirFd, const char* name, int flags)
{
    for (;;) {
        const int fd = ::openat(dirFd, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || !outOfDescriptors(errno) || !spareDescriptor())
            return fd;
    }
}

// Names of a folder's entries, "." and ".." left out. False with errno set when it cannot be read.
bool Walker::listNames(int dirFd, std::vector<std::string>* names)
{
    int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    while (copy < 0 && outOfDescriptors(errno) && spareDescriptor())
        copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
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

Walker::Outcome Walker::entry(int dirFd, const char* name, const struct stat& st, int openedFd)
{
    int error = 0;
    if (S_ISLNK(st.st_mode)) {
        if (m_rules.keepLinks) {
            add(Met::LinkKept, pathOf(name), 0);
            return Outcome::Kept;
        }
        if (m_rules.dryRun)
            return Outcome::Kept;
        if (retried([&] { return ::unlinkat(dirFd, name, 0); }, &error))
            return Outcome::Gone;
        add(Met::RemoveLink, pathOf(name), error);
        return Outcome::Kept;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (m_rules.dryRun)
            return Outcome::Kept;
        if (retried([&] { return ::unlinkat(dirFd, name, 0); }, &error))
            return Outcome::Gone;
        add(Met::RemoveFile, pathOf(name), error);
        return Outcome::Kept;
    }
    // A top the caller opened is a mount point too when its mount is not its parent's.
    const bool openedMount = openedFd >= 0 && detail::isMountRootOpen(dirFd, openedFd);
    if (openedFd >= 0 && !openedMount)
        return enter(openedFd, name, st);
    if (openedFd >= 0)
        ::close(openedFd);
    if (openedMount || st.st_dev != m_device || detail::isMountRootAt(dirFd, name)) {
        if (m_rules.keepMounts) {
            add(Met::MountKept, pathOf(name), 0);
            return Outcome::Kept;
        }
        if (m_rules.dryRun)
            return Outcome::Kept;
        // Removed as a link would be, never entered. An active mount refuses.
        if (retried([&] { return ::unlinkat(dirFd, name, AT_REMOVEDIR); }, &error))
            return Outcome::Gone;
        add(Met::RemoveMount, pathOf(name), error);
        return Outcome::Kept;
    }
    int fd = openChild(dirFd, name, O_RDONLY);
    error = errno;
    // A folder this account may not read: owner permissions once, on the entry itself, never through a link.
    if (fd < 0 && permissionError(error) && !m_rules.dryRun
        && ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
        fd = openChild(dirFd, name, O_RDONLY);
        error = errno;
    }
    if (fd < 0) {
        if (error == ENOENT)
            return Outcome::Gone;
        // Made a link since it was looked at: never followed.
        if (error == ELOOP && m_rules.keepLinks)
            add(Met::LinkKept, pathOf(name), 0);
        else
            add(Met::OpenFolder, pathOf(name), error);
        return Outcome::Kept;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        add(Met::Swapped, pathOf(name), EAGAIN);
        return Outcome::Kept;
    }
    // Held by another process: kept. Otherwise the walk holds it from here on.
    if (m_rules.keepHeldEntries && m_frames.size() == 1 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Outcome::Kept;
    }
    return enter(fd, name, opened);
}

// Takes over `fd`, the folder `name` of the deepest level (or the top), and makes it the deepest level.
Walker::Outcome Walker::enter(int fd, const char* name, const struct stat& opened)
{
    Fd folder(fd);
    if (!m_rules.dryRun && (!(opened.st_mode & S_IWUSR) || !(opened.st_mode & S_IXUSR)))
        ::fchmod(fd, (opened.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    if (!listNames(fd, &names)) {
        add(Met::ListFolder, pathOf(name), errno);
        return Outcome::Kept;
    }
    const bool preservedAbove = m_frames.empty() ? !m_rules.preserved.isEmpty() : m_frames.back().preservedBelow;
    if (!m_path.empty() && m_path != "/")
        m_path += '/';
    m_path += name;
    bool preservedBelow = false;
    if (preservedAbove) {
        const QByteArray below = currentPath() + '/';
        preservedBelow = std::any_of(m_rules.preserved.cbegin(), m_rules.preserved.cend(),
                                     [&](const QByteArray& kept) { return kept.startsWith(below); });
    }
    m_frames.push_back(
        {name, m_path.size(), opened.st_dev, opened.st_ino, folder.release(), std::move(names), 0, false, preservedBelow});
    while (m_frames.size() - m_firstOpen > kOpenFolders && spareDescriptor()) {
    }
    return Outcome::Entered;
}

void Walker::visitNext()
{
    const size_t index = m_frames.size() - 1;
    Frame& frame = m_frames.back();
    const std::string name = std::move(frame.names[frame.next++]);
    const int dirFd = frame.fd;
    if (frame.preservedBelow && m_rules.preserved.contains(pathOf(name.c_str()))) {
        frame.kept = true;
        return;
    }
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            add(Met::Inspect, pathOf(name.c_str()), errno);
            frame.kept = true;
        }
        return;
    }
    if (entry(dirFd, name.c_str(), st, -1) == Outcome::Kept)
        m_frames[index].kept = true;
}

// Opens the level `index` again, whose descriptor was closed: through ".." of `childFd` (the level below,
// or -1), else by name from the nearest level above that holds a descriptor. -1 with errno set when the
// folder reached is not the one that was listed.
int Walker::reopen(size_t index, int childFd)
{
    const auto same = [](int fd, const Frame& frame) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_dev == frame.device && st.st_ino == frame.inode;
    };
    if (childFd >= 0) {
        const int fd = openChild(childFd, "..", O_RDONLY);
        if (fd >= 0 && same(fd, m_frames[index]))
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    size_t start = index;
    while (start > 0 && m_frames[start - 1].fd < 0)
        --start;
    Fd current(-1);
    for (size_t i = start; i <= index; ++i) {
        const int above = current.get() >= 0 ? current.get() : i == 0 ? m_topParent : m_frames[i - 1].fd;
        const int fd = openChild(above, m_frames[i].name.c_str(), i == index ? O_RDONLY : O_PATH);
        if (fd < 0)
            return -1;
        current.reset(fd);
        if (!same(fd, m_frames[i])) {
            errno = EAGAIN;
            return -1;
        }
    }
    return current.release();
}

// The deepest level is done: its folder is removed unless something of it stays.
void Walker::leave()
{
    Frame done = std::move(m_frames.back());
    m_frames.pop_back();
    int parentFd = m_topParent;
    if (!m_frames.empty()) {
        Frame& parent = m_frames.back();
        if (parent.fd < 0) {
            parent.fd = reopen(m_frames.size() - 1, done.fd);
            if (parent.fd < 0) {
                // Moved away or exchanged meanwhile: passed over with what is left of it.
                add(Met::Swapped, QByteArray(m_path.data(), int(parent.pathEnd)), EAGAIN);
                parent.names.clear();
                parent.next = 0;
                parent.kept = true;
                m_firstOpen = m_frames.size();
            } else {
                m_firstOpen = std::min(m_firstOpen, m_frames.size() - 1);
            }
        }
        parentFd = parent.fd;
    }
    if (done.fd >= 0)
        ::close(done.fd);
    bool gone = false;
    int error = 0;
    if (!done.kept && !m_rules.dryRun && parentFd >= 0) {
        gone = retried([&] { return ::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR); }, &error);
        if (!gone)
            add(Met::RemoveFolder, currentPath(), error);
    }
    m_path.resize(m_frames.empty() ? m_base : m_frames.back().pathEnd);
    if (m_frames.empty())
        m_topGone = gone;
    else if (!gone)
        m_frames.back().kept = true;
}

bool Walker::run(int parentFd, const char* name, const struct stat& st, int openedFd)
{
    m_topParent = parentFd;
    const Outcome outcome = entry(parentFd, name, st, openedFd);
    if (outcome != Outcome::Entered)
        return outcome == Outcome::Gone;
    while (!m_frames.empty() && !m_stopped) {
        const Frame& deepest = m_frames.back();
        if (deepest.next < deepest.names.size())
            visitNext();
        else
            leave();
    }
    return m_topGone && !m_stopped;
}

TreeRemoval::Result resultOf(TreeRemoval::Failure kind, const QByteArray& path, int error)
{
    TreeRemoval::Result r;
    r.failure = kind;
    r.nativePath = path;
    r.path = QFile::decodeName(path);
    r.errorNumber = error;
    r.errorText = systemText(error);
    return r;
}

TreeRemoval::Result resultOf(const Walker::Item& item)
{
    using Failure = TreeRemoval::Failure;
    switch (item.what) {
    case Met::Inspect:
        return resultOf(Failure::Inspect, item.path, item.error);
    case Met::RemoveLink:
    case Met::RemoveMount:
    case Met::LinkKept:
    case Met::MountKept:
        return resultOf(Failure::RemoveLink, item.path, item.error);
    case Met::RemoveFile:
        return resultOf(Failure::RemoveFile, item.path, item.error);
    case Met::OpenFolder:
    case Met::Swapped:
    case Met::ListFolder:
    case Met::RemoveFolder:
        break;
    }
    return resultOf(Failure::RemoveDirectory, item.path, item.error);
}

// The top folder of a walk, opened below its parent: the parent's descriptor removes it at the end, so the
// path is resolved once.
struct Top
{
    Fd parent{-1};
    Fd dir{-1};
    QByteArray name;
};

// Opens the top folder of a walk; false with `result` set when it is no real folder or cannot be opened,
// false with `result` clean when it is missing.
bool openTop(const QByteArray& clean, Top* top, TreeRemoval::Result* result)
{
    const TreeRemoval::PathAttributes attributes = inspectNative(clean);
    if (attributes.errorNumber != 0) {
        *result = resultOf(TreeRemoval::Failure::Inspect, clean, attributes.errorNumber);
        return false;
    }
    if (!attributes.exists)
        return false;
    if (!attributes.isDirectory) {
        *result = resultOf(TreeRemoval::Failure::NotADirectory, clean, attributes.isReparsePoint() ? ELOOP : ENOTDIR);
        return false;
    }
    top->name = clean.mid(clean.lastIndexOf('/') + 1);
    const bool named = !top->name.isEmpty() && top->name != "." && top->name != "..";
    // A path descriptor: the folder above needs search permission only.
    top->parent.reset(named ? ::open(nativeParentOf(clean).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    const int fd = top->parent.get() < 0 ? -1 : openFolderAt(top->parent.get(), top->name.constData());
    if (fd < 0) {
        const int error = named ? errno : EINVAL;
        *result = resultOf(error == ELOOP || error == ENOTDIR ? TreeRemoval::Failure::NotADirectory
                                                              : TreeRemoval::Failure::RemoveDirectory,
                           clean, error);
        return false;
    }
    top->dir.reset(fd);
    return true;
}

// Opens the top folder `clean` and walks below it with `rules`: false with `result` set when the top is no real
// folder or cannot be opened, false with `result` clean when it is missing; else what the walk met goes to
// `items`.
bool walkTop(const QByteArray& clean, const WalkRules& rules, std::vector<Walker::Item>* items,
             TreeRemoval::Result* result)
{
    Top top;
    if (!openTop(clean, &top, result))
        return false;
    struct stat opened {};
    if (::fstat(top.dir.get(), &opened) != 0) {
        *result = resultOf(TreeRemoval::Failure::RemoveDirectory, clean, errno);
        return false;
    }
    Walker walker(rules, folderOf(clean), opened.st_dev);
    (void)walker.run(top.parent.get(), top.name.constData(), opened, top.dir.release());
    *items = std::move(walker.items);
    return true;
}

} // namespace

TreeRemoval::PathAttributes TreeRemoval::inspect(const QString& path)
{
    return inspectNative(QFile::encodeName(QDir::cleanPath(path)));
}

TreeRemoval::Result TreeRemoval::removeTree(const QString& path)
{
    return removeNativeTree(QFile::encodeName(QDir::cleanPath(path)));
}

TreeRemoval::Result TreeRemoval::removeNativeTree(const QByteArray& path)
{
    WalkRules rules;
    rules.stopAtFirst = true;
    Result result;
    std::vector<Walker::Item> items;
    if (!walkTop(cleanNative(path), rules, &items, &result) || items.empty())
        return result;
    return resultOf(items.front());
}

TreeRemoval::Result TreeRemoval::removeTreeAt(int parentFd, const QByteArray& name, int dirFd,
                                              const QByteArray& parentPath)
{
    Fd dir(dirFd);
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0)
        return resultOf(Failure::RemoveDirectory, joined(parentPath, name.constData()), errno);
    WalkRules rules;
    rules.stopAtFirst = true;
    Walker walker(rules, parentPath, opened.st_dev);
    (void)walker.run(parentFd, name.constData(), opened, dir.release());
    return walker.items.empty() ? Result() : resultOf(walker.items.front());
}

TreeRemoval::Report TreeRemoval::removeTreeKeepingMounts(const QString& path)
{
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(path));
    Report report;
    if (inspectNative(clean).isMountPoint) {
        report.keptMountPoints.append(QFile::decodeName(clean));
        return report;
    }
    WalkRules rules;
    rules.keepMounts = true;
    Result result;
    std::vector<Walker::Item> items;
    (void)walkTop(clean, rules, &items, &result);
    for (const Walker::Item& item : items) {
        if (item.what == Met::MountKept)
            report.keptMountPoints.append(QFile::decodeName(item.path));
        else
            report.failures.append(resultOf(item));
    }
    if (!result.ok())
        report.failures.append(result);
    return report;
}

TreeRemoval::CleanReport TreeRemoval::cleanTree(const QString& path, const CleanOptions& options)
{
    return cleanNativeTree(QFile::encodeName(QDir::cleanPath(path)), options);
}

TreeRemoval::CleanReport TreeRemoval::cleanNativeTree(const QByteArray& path, const CleanOptions& options)
{
    CleanReport report;
    const auto add = [&report](CleanItem::Kind kind, const QByteArray& itemPath, int error) {
        CleanItem item;
        item.kind = kind;
        item.nativePath = itemPath;
        item.path = QFile::decodeName(itemPath);
        item.errorNumber = error;
        if (error != 0)
            item.errorText = systemText(error);
        report.items.append(item);
    };
    WalkRules rules;
    rules.keepLinks = true;
    rules.keepMounts = true;
    rules.dryRun = options.dryRun;
    rules.keepHeldEntries = options.keepHeldEntries;
    rules.attempts = std::max(1, options.attempts);
    rules.retryDelayMs = options.retryDelayMs;
    for (const QString& kept : options.preserved)
        rules.preserved.append(cleanNative(QFile::encodeName(kept)));
    for (const QByteArray& kept : options.nativePreserved)
        rules.preserved.append(cleanNative(kept));

    const QByteArray clean = cleanNative(path);
    if (!clean.startsWith('/') || clean == "/") {
        add(CleanItem::Kind::Inspect, clean, EINVAL);
        return report;
    }
    if (rules.preserved.contains(clean))
        return report;
    const QList<QByteArray> components = clean.mid(1).split('/');
    // Down from "/", one folder at a time: a link on the way is never entered. Path descriptors: the folders
    // on the way need search permission only.
    Fd parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArray reached;
    for (int i = 0; i + 1 < components.size() && parent.get() >= 0; ++i) {
        reached += '/' + components.at(i);
        const char* name = components.at(i).constData();
        const int next = ::openat(parent.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            parent.reset(next);
            continue;
        }
        const int error = errno;
        struct stat st {};
        const bool link = ::fstatat(parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        if (link) {
            add(CleanItem::Kind::LinkOnTheWay, clean, 0);
            report.items.last().nativeLink = reached;
            report.items.last().link = QFile::decodeName(reached);
        } else if (error != ENOENT && error != ENOTDIR) { // a file on the way: nothing there to remove
            add(CleanItem::Kind::Inspect, clean, error);
        }
        return report;
    }
    if (parent.get() < 0) {
        add(CleanItem::Kind::Inspect, clean, errno);
        return report;
    }
    const QByteArray& name = components.last();
    struct stat st {};
    struct stat above {};
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            add(CleanItem::Kind::Inspect, clean, errno);
        return report;
    }
    if (options.ownedOnly && (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())) {
        report.passedOver = true;
        return report;
    }
    if (::fstat(parent.get(), &above) != 0) {
        add(CleanItem::Kind::Inspect, clean, errno);
        return report;
    }
    Fd held(-1);
    if (options.waitUntilUnheld && !options.dryRun && S_ISDIR(st.st_mode)) {
        // Locked, then looked at again: a folder put in its place meanwhile is waited for in turn.
        for (;;) {
            held.reset(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            int locked = -1;
            while (held.get() >= 0 && (locked = ::flock(held.get(), LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat lockedSt {};
            if (held.get() < 0 || locked != 0 || ::fstat(held.get(), &lockedSt) != 0) {
                if (errno != ENOENT)
                    add(CleanItem::Kind::Inspect, clean, errno);
                return report;
            }
            if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    add(CleanItem::Kind::Inspect, clean, errno);
                return report;
            }
            if (st.st_dev == lockedSt.st_dev && st.st_ino == lockedSt.st_ino)
                break;
            if (!S_ISDIR(st.st_mode)) {
                held.reset(-1);
                break;
            }
        }
    }
    Walker walker(rules, folderOf(clean), above.st_dev);
    (void)walker.run(parent.get(), name.constData(), st);
    for (const Walker::Item& item : walker.items) {
        switch (item.what) {
        case Met::LinkKept:
            add(CleanItem::Kind::LinkKept, item.path, 0);
            break;
        case Met::MountKept:
            add(CleanItem::Kind::MountPointKept, item.path, 0);
            break;
        case Met::Inspect:
        case Met::OpenFolder:
        case Met::Swapped:
        case Met::ListFolder:
            add(CleanItem::Kind::Inspect, item.path, item.error);
            break;
        case Met::RemoveLink:
        case Met::RemoveMount:
        case Met::RemoveFile:
        case Met::RemoveFolder:
            add(CleanItem::Kind::Remove, item.path, item.error);
            break;
        }
    }
    return report;
}

} // namespace tarsilon::os
