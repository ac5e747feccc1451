/*
 * Measures the total bytes of a resource's listed files and folders on worker threads, and
 * schedules, merges, caches and reports those measurements. requestDataSizeCollection either
 * reuses a live task for the same resource and version, answers at once from the cache, or queues
 * a new task. cancelOthers then cancels or drops the resource's other tasks, and startWaiting
 * submits waiting tasks up to kMaxRunning. Each worker runs measurePaths with its task's shared
 * cancel flag and posts finishTask through the ResultGate. finishTask finds the task by that flag,
 * caches Ready totals, refills free slots and emits the result. The worker lambda reads only its
 * copied request, flag and gate, never m_tasks or the cache.
 */
#include "DataSizeCollectionService.h"

#include "ErrorOut.h"
#include "ResultGate.h"

#include <QFile>
#include <QDir>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace {

// Produces text such as "<path>: <strerror text> (errno=N)", decoding both path and message from
// the local 8-bit encoding.
QString errnoText(const QByteArray& path, int err)
{
    return QStringLiteral("%1: %2 (errno=%3)").arg(QString::fromLocal8Bit(path),
                                                   QString::fromLocal8Bit(std::strerror(err)), QString::number(err));
}

// Checks before adding, so the sum never overflows. For example, a total of max-10 plus a size of
// 11 returns false and leaves the total unchanged. Negative sizes are refused as well.
bool add(qint64* total, qint64 size)
{
    if (size < 0 || *total > std::numeric_limits<qint64>::max() - size)
        return false;
    *total += size;
    return true;
}

// Adds the regular files below the open folder `fd` (taken over and closed here); links and other
// entries count nothing and are never entered.
bool walkFolder(int rootFd, const QByteArray& rootPath, const std::atomic_bool& cancel, qint64* total, QString* error)
{
    // An explicit stack of open directory streams replaces recursion, so the nesting depth is
    // limited by memory rather than by the call stack. The path is kept only for error messages
    // and child paths.
    struct Frame
    {
        DIR* dir;
        QByteArray path;
    };
    std::vector<Frame> stack;
    // The descriptor is owned from here on: if fdopendir fails it is closed here, and otherwise
    // closedir closes it.
    DIR* rootDir = fdopendir(rootFd);
    if (!rootDir) {
        const int err = errno;
        ::close(rootFd);
        return fail(error, errnoText(rootPath, err));
    }
    stack.push_back({rootDir, rootPath});
    bool ok = true;
    // Depth-first: each iteration reads one entry of the top directory. A pushed child is read to
    // its end and popped before its parent continues.
    while (ok && !stack.empty()) {
        Frame& top = stack.back();
        // Checked once per entry, so cancelling stops even a large folder after at most one more
        // entry.
        if (cancel.load(std::memory_order_relaxed)) {
            ok = fail(error, QStringLiteral("data size collection was canceled"));
            break;
        }
        // readdir returns null both at the end and on error. Only a nonzero errno, cleared here
        // beforehand, tells the two apart.
        errno = 0;
        const dirent* entry = readdir(top.dir);
        if (!entry) {
            if (errno != 0) {
                ok = fail(error, errnoText(top.path, errno));
                break;
            }
            closedir(top.dir);
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        // Skips "." and "..", which would otherwise make the walk loop over the same folders.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // When the file system reports DT_UNKNOWN instead, the non-following fstatat below still
        // sees a link. A link is neither a regular file nor a folder, so it adds nothing.
        if (entry->d_type == DT_LNK)
            continue;
        struct stat st;
        const int dirFd = dirfd(top.dir);
        // Looks the entry up relative to its directory's descriptor, so the path is never resolved
        // again from the root.
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = fail(error, errnoText(top.path + '/' + name, errno));
            break;
        }
        // Entries other than regular files and folders, such as devices or sockets, fall through
        // and add nothing.
        if (S_ISREG(st.st_mode)) {
            if (!add(total, qint64(st.st_size))) {
                ok = fail(error, QStringLiteral("data size total exceeds the 64-bit range"));
                break;
            }
        } else if (S_ISDIR(st.st_mode)) {
            const QByteArray childPath = top.path + '/' + name;
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat, instead
            // of walking where the link points.
            const int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                ok = fail(error, errnoText(childPath, errno));
                break;
            }
            DIR* child = fdopendir(childFd);
            if (!child) {
                const int err = errno;
                ::close(childFd);
                ok = fail(error, errnoText(childPath, err));
                break;
            }
            stack.push_back({child, childPath});
        }
    }
    // Streams are still open here only after a failure or cancel; a completed walk has already
    // emptied the stack.
    for (Frame& frame : stack)
        closedir(frame.dir);
    return ok;
}

// A path below the folder in the form compared for repeats and overlaps: '\\' read as '/', cleaned.
QByteArray comparisonKey(const char* relative, int length)
{
    // Backslashes become '/' and cleanPath collapses repeated separators and "." parts, so
    // "a\\b//c" and "a/b/c" share one key. A name of "." keys the folder itself.
    QString key = QFile::decodeName(QByteArray(relative, length));
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFile::encodeName(QDir::cleanPath(key));
}

// Closes a descriptor when the scope ends.
struct DescriptorCloser
{
    // Used as a const local, so the folder descriptor is closed on every return from measurePaths.
    int fd;
    ~DescriptorCloser() { ::close(fd); }
};

} // namespace

DataSizeCollectionService::DataSizeCollectionService(QObject* parent)
    : QObject(parent)
    , m_pool(new QThreadPool)
    , m_gate(std::make_shared<ResultGate>(this))
{
    // Caps the pool at the same limit startWaiting counts against, so no submitted task waits
    // inside the pool.
    m_pool->setMaxThreadCount(kMaxRunning);
    // Registration lets these types travel through queued signal connections.
    qRegisterMetaType<DataSizeCollectionResult>("DataSizeCollectionResult");
    qRegisterMetaType<DataSizeState>("DataSizeState");
}

DataSizeCollectionService::~DataSizeCollectionService()
{
    // Calling shutdown again does nothing, because m_stopping is already set.
    shutdown();
}

bool DataSizeCollectionService::measurePaths(const DataSizePathList& paths, const std::atomic_bool& cancel,
                                             qint64* total, QString* error)
{
    // `name` points into the storage of `paths`, so items must not outlive it. `key` drives the
    // repeat and overlap checks, while device and inode drive the de-duplication of files.
    struct Item
    {
        QByteArray key;
        const char* name; // below the folder, inside paths.names()
        int length;
        qint64 size;
        dev_t device; // the file's identity, for counting it once
        ino_t inode;
        bool folder;
    };
    const QByteArray& folder = paths.folder();
    const auto fullPath = [&folder](const char* name, int length) { return folder + QByteArray(name, length); };
    *total = 0;
    if (paths.isEmpty())
        return true;
    // A relative folder is refused before any disk access; the message names the first listed path
    // in full.
    if (!folder.startsWith('/')) {
        QString first;
        paths.forEachName([&](const char* name, int length) {
            if (first.isEmpty())
                first = QString::fromUtf8(fullPath(name, length));
        });
        return fail(error, QStringLiteral("data size path is not absolute: %1").arg(first));
    }
    // The folder is resolved once; each path below it costs its own steps only.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(error, errnoText(folder, errno));
    // Every lookup below is made relative to this descriptor.
    const DescriptorCloser closer{folderFd};

    std::vector<Item> items;
    items.reserve(size_t(paths.count()));
    bool ok = true;
    // The first pass only validates and stats each name, without walking. After a failure, `ok`
    // makes each remaining call return at once.
    paths.forEachName([&](const char* name, int length) {
        if (!ok)
            return;
        if (cancel.load(std::memory_order_relaxed)) {
            ok = fail(error, QStringLiteral("data size collection was canceled"));
            return;
        }
        // An empty name is refused before leading '/' are stripped. A name made only of '/' ends
        // up with an empty key and is refused below.
        if (length == 0) {
            ok = fail(error, QStringLiteral("data size path is empty"));
            return;
        }
        // Leading separators add nothing below a folder that ends in one.
        while (length > 0 && *name == '/')
            ++name, --length;
        const QByteArray key = comparisonKey(name, length);
        if (key.isEmpty()) {
            ok = fail(error, QStringLiteral("data size path has no comparison key: %1")
                                 .arg(QString::fromUtf8(fullPath(name, length))));
            return;
        }
        struct stat st;
        if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = fail(error, errnoText(fullPath(name, length), errno));
            return;
        }
        // A listed link is read as the file it names; a link to a folder is not walked.
        if (S_ISLNK(st.st_mode)) {
            // Follows the link (flag 0), so `st` now holds the target's size, device and inode. A
            // link to a folder is refused just below.
            if (fstatat(folderFd, name, &st, 0) != 0) {
                ok = fail(error, errnoText(fullPath(name, length), errno));
                return;
            }
            if (!S_ISREG(st.st_mode)) {
                ok = fail(error, QStringLiteral("data size path is a link to something other than a regular file: %1")
                                     .arg(QString::fromUtf8(fullPath(name, length))));
                return;
            }
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            ok = fail(error, QStringLiteral("data size path is neither a regular file nor a folder: %1")
                                 .arg(QString::fromUtf8(fullPath(name, length))));
            return;
        }
        items.push_back({key, name, length, qint64(st.st_size), st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
    });
    if (!ok)
        return false;
    // Sorting by key puts repeats side by side and allows the binary search for paths inside
    // folders.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    for (size_t i = 0; i < items.size(); ++i) {
        // For example, "a//b" and "a\\b" both key as "a/b" and are refused as repeats.
        if (i > 0 && items[i].key == items[i - 1].key)
            return fail(error, QStringLiteral("data size paths repeat: %1")
                                   .arg(QString::fromUtf8(fullPath(items[i].name, items[i].length))));
        if (!items[i].folder)
            continue;
        // The folder itself holds every other path; the paths below another folder sort together from
        // its key and a '/' on, not always next to it ("a", "a-b", "a/c").
        if (items[i].key == ".") {
            if (items.size() > 1) {
                const Item& other = items[i == 0 ? 1 : 0];
                return fail(error, QStringLiteral("data size paths overlap: %1")
                                       .arg(QString::fromUtf8(fullPath(other.name, other.length))));
            }
            continue;
        }
        // Keys starting "a/" sort at or after "a/", but "a-b" can sit between them because '-'
        // sorts before '/'. lower_bound searches past such keys instead of checking only the
        // neighbour.
        const QByteArray prefix = items[i].key + '/';
        const auto inside = std::lower_bound(items.begin() + i + 1, items.end(), prefix,
                                             [](const Item& item, const QByteArray& key) { return item.key < key; });
        if (inside != items.end() && inside->key.startsWith(prefix))
            return fail(error, QStringLiteral("data size paths overlap: %1")
                                   .arg(QString::fromUtf8(fullPath(inside->name, inside->length))));
    }

    // A file reached by several listed names (a link and the file it names) counts once.
    std::vector<const Item*> files;
    files.reserve(items.size());
    for (const Item& item : items) {
        if (!item.folder)
            files.push_back(&item);
    }
    // Sorting by device and then inode puts every name of one file next to the others.
    std::sort(files.begin(), files.end(), [](const Item* a, const Item* b) {
        return a->device != b->device ? a->device < b->device : a->inode < b->inode;
    });
    qint64 sum = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const Item& item = *files[i];
        if (cancel.load(std::memory_order_relaxed))
            return fail(error, QStringLiteral("data size collection was canceled"));
        // A listed link and its listed target share device and inode; only the first of them is
        // added.
        if (i > 0 && files[i - 1]->device == item.device && files[i - 1]->inode == item.inode)
            continue;
        // Listed files are summed before any folder is walked. A folder's own st_size is never
        // added.
        if (!add(&sum, item.size))
            return fail(error, QStringLiteral("data size of %1 cannot be added")
                                   .arg(QString::fromUtf8(fullPath(item.name, item.length))));
    }
    for (const Item& item : items) {
        if (!item.folder)
            continue;
        if (cancel.load(std::memory_order_relaxed))
            return fail(error, QStringLiteral("data size collection was canceled"));
        const QByteArray path = fullPath(item.name, item.length);
        // The descriptor opened here is handed to walkFolder, which closes it on every path.
        const int fd = openat(folderFd, item.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(error, errnoText(path, errno));
        if (!walkFolder(fd, path, cancel, &sum, error))
            return false;
    }
    *total = sum;
    // `*total` receives the sum only on success; every failure leaves the 0 written at the start.
    return true;
}

bool DataSizeCollectionService::requestDataSizeCollection(const DataSizeRequest& request)
{
    // A refused request produces no completion signal.
    if (QThread::currentThread() != thread()) {
        qCWarning(lcResourceCenter).noquote() << "[ResourceCenter] data size collection request arrived on a non-owning thread";
        return false;
    }
    // Ids are trimmed, so ids of only blanks are refused below.
    const QString requestId = request.requestId.trimmed();
    const QString resourceId = request.resourceId.trimmed();
    const QString contentVersion = request.contentVersion.trimmed();
    if (m_stopping || requestId.isEmpty() || resourceId.isEmpty() || contentVersion.isEmpty() || request.paths.isEmpty())
        return false;

    // A live task for the same resource and version adopts the new request id, which finishTask
    // later reports. Its paths are replaced only while it waits, because a running worker already
    // holds its own copy of the request.
    for (InternalTaskState& task : m_tasks) {
        if (task.resourceId != resourceId || task.contentVersion != contentVersion || task.cancel->load())
            continue;
        task.requestId = requestId;
        if (!task.running)
            task.paths = request.paths;
        // The flag is copied before the call because cancelOthers may erase other elements of
        // m_tasks, leaving `task` dangling.
        const std::shared_ptr<std::atomic_bool> keep = task.cancel;
        cancelOthers(resourceId, keep);
        startWaiting();
        return true;
    }

    // On a cache hit the result is emitted inside this call, before it returns true. Passing
    // nullptr cancels or drops every other task of the resource.
    const Pair pair(resourceId, contentVersion);
    const auto cached = m_cache.constFind(pair);
    if (cached != m_cache.constEnd()) {
        DataSizeCollectionResult result = *cached;
        result.requestId = requestId;
        cancelOthers(resourceId, nullptr);
        startWaiting();
        emit dataSizeCollectionCompleted(result);
        return true;
    }

    InternalTaskState fresh{requestId, resourceId, request.paths, contentVersion, 0,
                            std::make_shared<std::atomic_bool>(false)};
    // At most one waiting task exists per resource. A newer request overwrites it, and the
    // replaced request gets no result. Only a brand-new entry counts against kMaxTasks.
    auto waiting = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const InternalTaskState& task) {
        return task.resourceId == resourceId && !task.running;
    });
    if (waiting != m_tasks.end()) {
        *waiting = fresh;
    } else if (m_tasks.size() >= kMaxTasks) {
        qCWarning(lcResourceCenter).noquote() << "[ResourceCenter] data size collection queue is full";
        return false;
    } else {
        m_tasks.append(fresh);
    }
    cancelOthers(resourceId, fresh.cancel);
    startWaiting();
    return true;
}

// Touches only tasks of `resourceId` whose flag is not `keep`. Running ones are flagged, so they
// finish as Canceled; waiting ones are erased without any result.
void DataSizeCollectionService::cancelOthers(const QString& resourceId, const std::shared_ptr<std::atomic_bool>& keep)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->resourceId != resourceId || it->cancel == keep) {
            ++it;
        } else if (it->running) {
            it->cancel->store(true);
            ++it;
        } else {
            it = m_tasks.erase(it);
        }
    }
}

void DataSizeCollectionService::startWaiting()
{
    if (m_stopping)
        return;
    // Free slots are filled in list order, so earlier waiting tasks start first.
    int running = int(std::count_if(m_tasks.cbegin(), m_tasks.cend(), [](const InternalTaskState& t) { return t.running; }));
    for (InternalTaskState& task : m_tasks) {
        if (running >= kMaxRunning)
            break;
        if (task.running)
            continue;
        // Marked before submitting, so recounts and later calls see the slot as taken.
        task.running = 1;
        ++running;
        submitTask(task);
    }
}

void DataSizeCollectionService::submitTask(const InternalTaskState& task)
{
    // The worker receives copies of the gate, request and flag, so it never reads m_tasks, which
    // may change meanwhile.
    const std::shared_ptr<ResultGate> gate = m_gate;
    const DataSizeRequest request{task.requestId, task.resourceId, task.paths, task.contentVersion};
    const std::shared_ptr<std::atomic_bool> flag = task.cancel;
    m_pool->start(std::function<void()>([this, gate, request, flag] {
        DataSizeCollectionResult result;
        result.resourceId = request.resourceId;
        result.contentVersion = request.contentVersion;
        QString error;
        try {
            if (!flag) {
                error = QStringLiteral("data size collection received an invalid service context");
            } else if (flag->load()) {
                result.state = DataSizeState::Canceled;
                error = QStringLiteral("data size collection was canceled before execution");
            } else {
                qint64 total = 0;
                QString reason;
                const bool measured = measurePaths(request.paths, *flag, &total, &reason);
                // A cancel during the walk makes measurePaths fail; reading the flag afterwards
                // reports that as Canceled rather than as a failure.
                if (flag->load()) {
                    result.state = DataSizeState::Canceled;
                    error = QStringLiteral("data size collection was canceled");
                } else if (measured && total > 0) {
                    result.state = DataSizeState::Ready;
                    result.sizeBytes = total;
                } else {
                    error = QStringLiteral("data size collection produced no valid size greater than zero bytes");
                    if (!measured && !reason.isEmpty())
                        error += QStringLiteral(": ") + reason;
                }
            }
        } catch (const std::exception& e) {
            // Exceptions from the walk become Unavailable results instead of escaping the pool
            // thread.
            result.state = DataSizeState::Unavailable;
            result.sizeBytes = -1;
            error = QStringLiteral("data size collection threw an exception: %1").arg(QString::fromUtf8(e.what()));
        } catch (...) {
            result.state = DataSizeState::Unavailable;
            result.sizeBytes = -1;
            error = QStringLiteral("data size collection threw an unknown exception");
        }
        // The result and error are copied into the posted call, and finishTask runs wherever the
        // gate delivers it.
        gate->post([this, flag, result, error] { finishTask(flag, result, error); });
    }), 0);
}

void DataSizeCollectionService::finishTask(const std::shared_ptr<std::atomic_bool>& flag,
                                           DataSizeCollectionResult result, const QString& error)
{
    // The task is found by flag identity. It is missing only after shutdown has cleared the list,
    // and then the result is dropped.
    const auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                                 [&](const InternalTaskState& task) { return task.cancel == flag; });
    if (it == m_tasks.end())
        return;
    // The reported id comes from the task, so the latest merged request id is used.
    result.requestId = it->requestId;
    m_tasks.erase(it);
    if (m_stopping)
        return;
    // A cancel that arrives after the worker finished still turns the result into Canceled with
    // -1.
    if (flag->load()) {
        result.state = DataSizeState::Canceled;
        result.sizeBytes = -1;
    } else if (result.state == DataSizeState::Ready) {
        // m_cacheOrder gains a pair only when it is new. Eviction therefore drops the pair cached
        // earliest (the 257th new pair evicts the first), not the one read least recently.
        const Pair pair(result.resourceId, result.contentVersion);
        if (!m_cache.contains(pair))
            m_cacheOrder.append(pair);
        DataSizeCollectionResult cached = result;
        // The stored copy carries no request id; a cache hit fills in the current one.
        cached.requestId.clear();
        m_cache.insert(pair, cached);
        while (m_cacheOrder.size() > kMaxCachedPairs)
            m_cache.remove(m_cacheOrder.takeFirst());
    }
    // Only Unavailable outcomes with a message are logged; cancellations stay silent.
    if (result.state == DataSizeState::Unavailable && !error.trimmed().isEmpty())
        qCWarning(lcResourceCenter).noquote()
            << QStringLiteral("[ResourceCenter] data size collection did not succeed for resource %1: %2")
                   .arg(result.resourceId, error);
    // The freed slot is refilled before listeners receive the result.
    startWaiting();
    emit dataSizeCollectionCompleted(result);
}

void DataSizeCollectionService::shutdown()
{
    if (m_stopping)
        return;
    // Set first, so startWaiting and finishTask do nothing from here on.
    m_stopping = true;
    // Running tasks are flagged so their workers stop early; waiting ones are dropped without
    // results.
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->running) {
            it->cancel->store(true);
            ++it;
        } else {
            it = m_tasks.erase(it);
        }
    }
    // The gate and pool are handed over together with the wait bound. The clears that follow leave
    // finishTask no task to match for any result posted later.
    closeGateAndReleasePool(m_gate, m_pool, this, kPoolShutdownBoundMs, lcResourceCenter(),
                            "[ResourceCenter] data size service");
    m_tasks.clear();
    m_cache.clear();
    m_cacheOrder.clear();
}

#include "moc_DataSizeCollectionService.cpp"
