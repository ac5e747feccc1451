#include "TarsilonSoloLinkServer.h"

#include "SoloLinkWire.h"
#include "os/QtRuntimeFolder.h"
#include "os/TemporaryBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

struct ConnectionState
{
    QByteArray buffer;
    bool answered = false;
};

// A server that finds the socket folder locked by one that is removing it, or gone (its base too) between two
// steps, tries again this often; after a lock, this far apart.
constexpr int kTakeAttempts = 100;
constexpr auto kTakeRetry = std::chrono::milliseconds(10);

bool isPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The session's runtime folder when it is this user's private folder (never the one a program of ours gives
// Qt): sockets go there directly. Empty otherwise.
QByteArray privateRuntimeFolder()
{
    const QByteArray runtime = tarsilon::os::QtRuntimeFolder::userRuntimeFolder();
    struct stat st {};
    return !runtime.isEmpty() && ::lstat(runtime.constData(), &st) == 0 && isPrivateFolder(st) ? runtime : QByteArray();
}

// The account's socket folder below a temporary base.
QByteArray socketFolderName()
{
    return "tarsilon-" + QByteArray::number(::geteuid());
}

// The longest path a local socket may have: the address's room less its terminating zero.
constexpr int kLongestSocketPath = int(sizeof(sockaddr_un::sun_path)) - 1;

bool socketFits(const QString& folder, const QString& name)
{
    return QFile::encodeName(QDir(folder).filePath(name)).size() <= kLongestSocketPath;
}

// The base whose "tarsilon-<uid>" the socket `name` goes in: the first of TemporaryBase::sessionBase's order
// in which the socket's path fits; bases where it would not are passed over. `make` as sessionBase's.
tarsilon::os::TemporaryBase::Choice socketBase(const QString& name, bool make)
{
    using tarsilon::os::TemporaryBase;
    const QString folderName = QFile::decodeName(socketFolderName());
    QMap<QString, QString> tooLong;
    for (;;) {
        TemporaryBase::Choice base = TemporaryBase::sessionBase(make, tooLong);
        if (!base.ok() || socketFits(QDir(base.path).filePath(folderName), name))
            return base;
        if (!base.made.isEmpty())
            TemporaryBase::releaseMade(base.path, base.made.first());
        if (tooLong.contains(base.path))
            return {};
        tooLong.insert(base.path, QStringLiteral("a socket's path there would pass %1 bytes").arg(kLongestSocketPath));
    }
}

// The session's private runtime folder when the socket `name` fits in it: it goes there directly. Empty
// otherwise: it goes in "tarsilon-<uid>" below socketBase.
QString runtimeFolderFor(const QString& name)
{
    const QString runtime = QFile::decodeName(privateRuntimeFolder());
    return !runtime.isEmpty() && socketFits(runtime, name) ? runtime : QString();
}

// The folder the socket `name` is found in, as every program of the account finds it; nothing is made.
QString socketFolder(const QString& name)
{
    if (const QString runtime = runtimeFolderFor(name); !runtime.isEmpty())
        return runtime;
    const tarsilon::os::TemporaryBase::Choice base = socketBase(name, false);
    if (!base.ok())
        return QString();
    const QString folder = QDir(base.path).filePath(QFile::decodeName(socketFolderName()));
    // Missing (no server made it yet) or this user's private folder; anything else is neither believed nor
    // touched.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 ? !isPrivateFolder(st) : errno != ENOENT)
        return QString();
    return folder;
}

// The note in the socket folder of the outermost folder a server made to reach its base (the cache fallback):
// whichever server is the last to stop removes that with the socket folder.
const char kMadeNote[] = ".made";

bool writeMadeNote(int folderFd, const QString& outermost)
{
    const int fd = ::openat(folderFd, kMadeNote, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = QFile::encodeName(outermost);
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// What the note in the folder `folderFd` names, the note removed; empty without one.
QString takeMadeNote(int folderFd)
{
    const int fd = ::openat(folderFd, kMadeNote, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QByteArray bytes(PATH_MAX, '\0');
    struct stat st {};
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, bytes.data(), size_t(bytes.size())) : -1;
    ::close(fd);
    (void)::unlinkat(folderFd, kMadeNote, 0);
    return n > 0 ? QFile::decodeName(bytes.left(int(n))) : QString();
}

// The companion of a socket "<name>": "<name>.lock". Its server holds it (flock, exclusive) from before it binds
// the socket until it has removed it, or until its process ends: whether a socket is live is asked of that lock,
// whichever pid namespace its server runs in.
const char kCompanionSuffix[] = ".lock";

QByteArray companionOf(const QByteArray& name)
{
    return name + kCompanionSuffix;
}

// The companion of the socket `name` in the folder `dirFd`, opened (made when missing) and locked; -1 when another
// holds it (after `attempts` tries kTakeRetry apart), or it is not this user's file. `made` tells whether this
// call made it. An unlocked companion that is no longer the one under the name (its holder removed it) is left
// for the one there now.
int lockCompanion(int dirFd, const QByteArray& name, int attempts, bool* made = nullptr)
{
    const QByteArray lockName = companionOf(name);
    for (int attempt = 0; attempt < attempts;) {
        bool created = false;
        int fd = ::openat(dirFd, lockName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(dirFd, lockName.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            ::close(fd);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            if (error != EWOULDBLOCK || ++attempt >= attempts)
                return -1;
            std::this_thread::sleep_for(kTakeRetry);
            continue;
        }
        struct stat named {};
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0
            && ::fstatat(dirFd, lockName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)) {
            if (made)
                *made = created;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// Whether a server listens on the socket at `path` (a full backlog counts as one).
bool answers(const QByteArray& path)
{
    sockaddr_un address {};
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 || errno == EAGAIN;
    ::close(fd);
    return live;
}

// Removes the socket `name` in the folder `dirFd` (at `folder`) with its companion while holding that companion's
// lock, which no server then holds: what a server that ended without stopping left. A socket without a companion
// is a server's of an earlier version, which made none: it stays while it answers.
void removeUnheldSocket(int dirFd, const QByteArray& folder, const QByteArray& name)
{
    bool made = false;
    const int lock = lockCompanion(dirFd, name, 1, &made);
    if (lock < 0)
        return;
    struct stat st {};
    const bool socket = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode);
    if (!(made && socket && answers(folder + '/' + name)))
        (void)::unlinkat(dirFd, name.constData(), 0);
    (void)::unlinkat(dirFd, companionOf(name).constData(), 0);
    ::close(lock);
}

// Removes, in the folder `dirFd` (at `folder`), the sockets and companions that no server holds; with a `prefix`,
// those whose names start with it, and whatever else bears such a name.
void removeUnheldSocketsIn(int dirFd, const QByteArray& folder, const QByteArray& prefix = QByteArray())
{
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    QSet<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        QByteArray name(entry->d_name);
        if (name == "." || name == ".." || name == kMadeNote || !name.startsWith(prefix))
            continue;
        struct stat st {};
        if (name.endsWith(kCompanionSuffix))
            name.chop(int(sizeof(kCompanionSuffix)) - 1);
        else if (prefix.isEmpty() && (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)))
            continue;
        names.insert(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : qAsConst(names))
        removeUnheldSocket(dirFd, folder, name);
}

} // namespace

// The account's socket folder in a temporary base, shared by its servers: each holds a shared lock on it while
// it listens there.
class TarsilonSoloLinkServer::SocketFolder
{
public:
    SocketFolder() = default;
    ~SocketFolder() { release(); }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;

    // Makes or joins the folder the socket `serverName` goes in (socketBase), and locks it; false when none can
    // be had (nothing is left made then).
    bool take(const QString& serverName)
    {
        const QByteArray name = socketFolderName();
        for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
            if (m_baseFd < 0) {
                m_base = socketBase(serverName, true);
                if (!m_base.ok())
                    break;
                m_baseFd = ::open(QFile::encodeName(m_base.path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // The base itself went (a fallback the last server removed with the folder): it is chosen again.
            if (m_baseFd < 0 || (::mkdirat(m_baseFd, name.constData(), 0700) != 0 && errno != EEXIST)) {
                if (errno != ENOENT)
                    break;
                releaseBase();
                continue;
            }
            const int fd = ::openat(m_baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Removed by the last server since it was found: made again.
            if (fd < 0 && errno == ENOENT)
                continue;
            struct stat held {};
            // A link, a file or another account's folder in its place is left as it is.
            if (fd < 0 || ::fstat(fd, &held) != 0 || !S_ISDIR(held.st_mode) || held.st_uid != ::geteuid()
                || ((held.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            // The last server to stop holds it exclusively for a moment while it removes it; once removed (no
            // longer linked, or another folder under its name) it is made again.
            const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            struct stat named {};
            if (locked && ::fstat(fd, &held) == 0 && held.st_nlink > 0
                && ::fstatat(m_baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)) {
                m_fd = fd;
                // A fallback made for the folder goes with the last server, whichever that is.
                if (!m_base.made.isEmpty() && writeMadeNote(m_fd, m_base.made.first()))
                    m_base.made.clear();
                return true;
            }
            ::close(fd);
            if (!locked)
                std::this_thread::sleep_for(kTakeRetry);
        }
        release();
        return false;
    }

    // Lets the folder go. Whether another server still holds it is asked of the lock: when none does, the
    // sockets servers that ended without stopping left in it go (each while holding its companion's lock), then
    // the folder once it is empty, with the cache fallback a server made for it.
    void release()
    {
        if (m_fd >= 0) {
            const QByteArray name = socketFolderName();
            struct stat held {};
            struct stat named {};
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(m_fd, &held) == 0
                && ::fstatat(m_baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)) {
                const QString made = takeMadeNote(m_fd);
                removeUnheldSocketsIn(m_fd, QFile::encodeName(path()));
                if (::unlinkat(m_baseFd, name.constData(), AT_REMOVEDIR) == 0 && !made.isEmpty())
                    tarsilon::os::TemporaryBase::releaseMade(m_base.path, made);
            }
            ::close(m_fd);
            m_fd = -1;
        }
        releaseBase();
    }

    QString path() const { return QDir(m_base.path).filePath(QFile::decodeName(socketFolderName())); }

private:
    void releaseBase()
    {
        if (m_baseFd >= 0)
            ::close(m_baseFd);
        m_baseFd = -1;
        if (!m_base.made.isEmpty())
            tarsilon::os::TemporaryBase::releaseMade(m_base.path, m_base.made.first());
        m_base = {};
    }

    tarsilon::os::TemporaryBase::Choice m_base;
    int m_baseFd = -1;
    int m_fd = -1; // the folder, locked (shared) while held
};

// The companion lock of a server's socket, held from before the socket is bound until it has been removed.
class TarsilonSoloLinkServer::SocketLock
{
public:
    SocketLock() = default;
    ~SocketLock()
    {
        // Removed while held, if it is still the one under the name: a server starting under the same name
        // meanwhile waits on this one, then finds it gone and makes its own.
        struct stat held {};
        struct stat named {};
        if (m_fd >= 0 && ::fstat(m_fd, &held) == 0
            && ::fstatat(m_dirFd, companionOf(m_name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            (void)::unlinkat(m_dirFd, companionOf(m_name).constData(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;

    // Takes the companion of the socket at `path`, waiting a moment for a remover that holds it; false with the
    // reason when it cannot be had (another live server holds the name).
    bool take(const QString& path, QString& reason)
    {
        const QFileInfo socket(path);
        m_name = QFile::encodeName(socket.fileName());
        m_dirFd = ::open(QFile::encodeName(socket.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dirFd >= 0)
            m_fd = lockCompanion(m_dirFd, m_name, kTakeAttempts);
        if (m_fd >= 0)
            return true;
        reason = errno == EWOULDBLOCK ? QStringLiteral("another server holds %1").arg(path) : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

private:
    int m_dirFd = -1;
    int m_fd = -1;
    QByteArray m_name;
};

TarsilonSoloLinkServer::TarsilonSoloLinkServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &TarsilonSoloLinkServer::handleNewConnection);
}

TarsilonSoloLinkServer::~TarsilonSoloLinkServer()
{
    stop();
}

QString TarsilonSoloLinkServer::socketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    const QString folder = socketFolder(serverName);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(serverName);
}

void TarsilonSoloLinkServer::removeStaleSockets(const QString& productKey, const QString& serverName)
{
    const QString probe = socketPath(serverName);
    if (probe.isEmpty() || productKey.isEmpty())
        return;
    const QByteArray folder = QFile::encodeName(QFileInfo(probe).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    removeUnheldSocketsIn(fd, folder, QFile::encodeName(productKey + QStringLiteral(".instance.")));
    ::close(fd);
}

void TarsilonSoloLinkServer::removeStaleSocket(const QString& serverName)
{
    const QString path = socketPath(serverName);
    if (path.isEmpty())
        return;
    const QFileInfo socket(path);
    const QByteArray folder = QFile::encodeName(socket.path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    removeUnheldSocket(fd, folder, QFile::encodeName(socket.fileName()));
    ::close(fd);
}

bool TarsilonSoloLinkServer::start(const QString& serverName, QString& errorText)
{
    if (m_server->isListening())
        m_server->close();
    if (!m_serverName.isEmpty()) {
        QLocalServer::removeServer(m_serverName);
        m_serverName.clear();
    }
    m_lock.reset();
    m_folder.reset();
    QString path;
    if (QDir::isAbsolutePath(serverName)) {
        path = serverName;
    } else if (const QString runtime = runtimeFolderFor(serverName); !runtime.isEmpty()) {
        path = QDir(runtime).filePath(serverName);
    } else {
        auto folder = std::make_unique<SocketFolder>();
        if (folder->take(serverName)) {
            path = QDir(folder->path()).filePath(serverName);
            m_folder = std::move(folder);
        }
    }
    if (path.isEmpty()) {
        errorText = QStringLiteral("无法启动实例 IPC 服务：no private socket folder");
        return false;
    }
    // What is under the name once its lock is held is no live server's.
    auto lock = std::make_unique<SocketLock>();
    QString reason;
    if (!lock->take(path, reason)) {
        m_folder.reset();
        errorText = QStringLiteral("无法启动实例 IPC 服务：%1").arg(reason);
        return false;
    }
    m_lock = std::move(lock);
    m_serverName = path;
    QLocalServer::removeServer(path);
    // Only the owning user may reach the socket; the peer's uid is checked again per connection.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        errorText = QStringLiteral("无法启动实例 IPC 服务：%1").arg(m_server->errorString());
        return false;
    }
    errorText.clear();
    return true;
}

void TarsilonSoloLinkServer::stop()
{
    if (m_server->isListening())
        m_server->close();
    if (!m_serverName.isEmpty()) {
        QLocalServer::removeServer(m_serverName);
        m_serverName.clear();
    }
    m_lock.reset();
    m_folder.reset();
}

void TarsilonSoloLinkServer::handleNewConnection()
{
    while (m_server->hasPendingConnections()) {
        if (QLocalSocket* socket = m_server->nextPendingConnection())
            handleSocket(socket);
    }
}

void TarsilonSoloLinkServer::handleSocket(QLocalSocket* socket)
{
    if (!SoloLinkWire::peerIsThisAccount(socket->socketDescriptor())) {
        // Refused without an answer.
        socket->abort();
        socket->deleteLater();
        return;
    }

    auto state = std::make_shared<ConnectionState>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket, state]() {
        if (!state->answered)
            socket->abort();
    });
    timer->start(RequestTimeoutMs);

    connect(socket, &QLocalSocket::readyRead, this, [this, socket, state, timer]() {
        if (state->answered) {
            // One request per connection: whatever follows the first line is ignored.
            socket->readAll();
            return;
        }
        state->buffer.append(socket->readAll());
        const int newline = state->buffer.indexOf('\n');
        const bool tooLong = newline > SoloLinkWire::MaxLineBytes
            || (newline < 0 && state->buffer.size() > SoloLinkWire::MaxLineBytes);
        if (newline < 0 && !tooLong)
            return;

        state->answered = true;
        timer->stop();
        TarsilonSoloLinkResponse response;
        if (tooLong) {
            response.schemaVersion = SoloLinkWire::SchemaVersion;
            response.status = QStringLiteral("error");
            response.message = QStringLiteral("实例 IPC 请求格式错误。");
        } else {
            response = handleRequest(parseRequest(state->buffer.left(newline)));
        }
        state->buffer.clear();
        state->buffer.squeeze();
        socket->write(serializeResponse(response));
        socket->flush();
        socket->disconnectFromServer();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
}

TarsilonSoloLinkRequest TarsilonSoloLinkServer::parseRequest(const QByteArray& line) const
{
    return SoloLinkWire::parseRequest(line);
}

TarsilonSoloLinkResponse TarsilonSoloLinkServer::handleRequest(const TarsilonSoloLinkRequest& request)
{
    TarsilonSoloLinkResponse response;
    response.schemaVersion = SoloLinkWire::SchemaVersion;
    response.requestId = request.requestId;
    response.status = QStringLiteral("error");

    if (request.schemaVersion != SoloLinkWire::SchemaVersion || request.requestId.isEmpty() || request.command.isEmpty()) {
        response.message = QStringLiteral("实例 IPC 请求格式错误。");
        return response;
    }
    if (request.command == SoloLinkWire::CommandMaintenanceShutdown) {
        response.status = QStringLiteral("accepted");
        response.message = QStringLiteral("维护关闭请求已接受。");
        const QString reason = request.payload.value(QStringLiteral("reason")).toString();
        emit maintenanceShutdownRequested(reason, &response);
        return response;
    }
    response.status = QStringLiteral("rejected");
    response.message = QStringLiteral("不支持的实例 IPC 命令：%1").arg(request.command);
    return response;
}

QByteArray TarsilonSoloLinkServer::serializeResponse(const TarsilonSoloLinkResponse& response) const
{
    return SoloLinkWire::serializeResponse(response);
}

#include "moc_TarsilonSoloLinkServer.cpp"
