#include "TarsilonInstanceRegistry.h"

#include "TarsilonSoloLinkServer.h"
#include "os/FileMove.h"
#include "os/ProcessTable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

constexpr int RegistrySchemaVersion = 1;
// Slack between the kernel's process start time (boot time has whole-second precision) and
// the moment the entry was made.
constexpr qint64 StartTimeToleranceMs = 2000;

QString normalizeDir(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString shortSha1(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

QJsonObject entryToJson(const TarsilonInstanceInfo& info)
{
    QJsonObject object;
    object.insert(QStringLiteral("productKey"), info.productKey);
    object.insert(QStringLiteral("installDir"), info.installDir);
    object.insert(QStringLiteral("executablePath"), info.executablePath);
    object.insert(QStringLiteral("serverName"), info.serverName);
    object.insert(QStringLiteral("instanceId"), info.instanceId);
    object.insert(QStringLiteral("processId"), QString::number(qulonglong(info.processId)));
    object.insert(QStringLiteral("lastSeenUtc"),
                  info.lastSeenUtc.isValid() ? info.lastSeenUtc.toUTC().toString(Qt::ISODateWithMs) : QString());
    if (info.processStartTicks > 0 && !info.bootId.isEmpty()) {
        object.insert(QStringLiteral("processStartTicks"), QString::number(info.processStartTicks));
        object.insert(QStringLiteral("bootId"), info.bootId);
    }
    return object;
}

TarsilonInstanceInfo entryFromJson(const QJsonObject& object)
{
    TarsilonInstanceInfo info;
    info.productKey = object.value(QStringLiteral("productKey")).toString();
    info.installDir = object.value(QStringLiteral("installDir")).toString();
    info.executablePath = object.value(QStringLiteral("executablePath")).toString();
    info.serverName = object.value(QStringLiteral("serverName")).toString();
    info.instanceId = object.value(QStringLiteral("instanceId")).toString();
    info.processId = qint64(object.value(QStringLiteral("processId")).toString().toULongLong(nullptr, 10));
    info.lastSeenUtc = QDateTime::fromString(object.value(QStringLiteral("lastSeenUtc")).toString(), Qt::ISODateWithMs);
    info.processStartTicks = object.value(QStringLiteral("processStartTicks")).toString().toULongLong();
    info.bootId = object.value(QStringLiteral("bootId")).toString();
    return info;
}

// Every entry of the file, or none with the error text set when the file exists but cannot be used.
QList<TarsilonInstanceInfo> readRegistryFile(const QString& path, QString& errorText)
{
    errorText.clear();
    QList<TarsilonInstanceInfo> entries;
    if (!QFileInfo::exists(path))
        return entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorText = QStringLiteral("无法读取实例注册表：%1").arg(path);
        return entries;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) { // the system's failure: not a damaged file
        errorText = QStringLiteral("无法读取实例注册表：%1").arg(path);
        return entries;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        errorText = QStringLiteral("实例注册表格式错误：%1").arg(parseError.errorString());
        return entries;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("schemaVersion")).toInt(0) != RegistrySchemaVersion) {
        errorText = QStringLiteral("不支持的实例注册表版本。");
        return entries;
    }
    const QJsonArray instances = root.value(QStringLiteral("instances")).toArray();
    for (const QJsonValue& value : instances) {
        TarsilonInstanceInfo info = entryFromJson(value.toObject());
        if (!info.instanceId.isEmpty() && !info.serverName.isEmpty())
            entries.append(std::move(info));
    }
    return entries;
}

QList<TarsilonInstanceInfo> runningOnly(QList<TarsilonInstanceInfo> entries)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const TarsilonInstanceInfo& info) {
                                     return !TarsilonInstanceRegistry::isInstanceProcessRunning(info);
                                 }),
                  entries.end());
    return entries;
}

} // namespace

TarsilonInstanceRegistry::TarsilonInstanceRegistry(const QString& productFolderName)
    : m_productFolderName(productFolderName)
{
}

TarsilonInstanceInfo TarsilonInstanceRegistry::createCurrentInstanceInfo(const QString& installDir,
                                                                         const QString& executablePath) const
{
    TarsilonInstanceInfo info;
    info.productKey = m_productFolderName;
    info.installDir = normalizeDir(installDir);
    info.executablePath = normalizeDir(executablePath);
    info.processId = QCoreApplication::applicationPid();
    info.instanceId = QStringLiteral("%1-%2").arg(info.processId).arg(shortSha1(info.executablePath));
    info.serverName = QStringLiteral("%1.instance.%2.%3").arg(info.productKey, shortSha1(info.installDir)).arg(info.processId);
    info.lastSeenUtc = QDateTime::currentDateTimeUtc();
    info.processStartTicks = tarsilon::os::ProcessTable::startTicks(info.processId);
    info.bootId = currentBootId();
    return info;
}

QString TarsilonInstanceRegistry::currentBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

bool TarsilonInstanceRegistry::isInstanceProcessRunning(const TarsilonInstanceInfo& info)
{
    if (info.processId <= 0 || info.processId > INT_MAX)
        return false;
    if (::kill(pid_t(info.processId), 0) != 0 && errno != EPERM)
        return false;
    const QString executable = tarsilon::os::ProcessTable::executablePath(info.processId);
    if (executable.isEmpty())
        return false;
    // The entry's path may pass through symbolic links; the kernel reports the resolved one.
    const QString recorded = QFileInfo(info.executablePath).canonicalFilePath();
    if (executable != info.executablePath && executable != recorded)
        return false;
    if (info.processStartTicks > 0 && !info.bootId.isEmpty())
        return info.bootId == currentBootId()
            && tarsilon::os::ProcessTable::startTicks(info.processId) == info.processStartTicks;
    if (info.lastSeenUtc.isValid()) {
        const qint64 startMs = tarsilon::os::ProcessTable::startMsSinceEpoch(info.processId);
        if (startMs < 0 || startMs > info.lastSeenUtc.toMSecsSinceEpoch() + StartTimeToleranceMs)
            return false;
    }
    return true;
}

QString TarsilonInstanceRegistry::getRegistryDirPath() const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    return QDir(base).filePath(QStringLiteral("%1/SoloLink").arg(m_productFolderName));
}

QString TarsilonInstanceRegistry::getRegistryPath() const
{
    return QDir(getRegistryDirPath()).filePath(QStringLiteral("instances.json"));
}

namespace {

// The registry's lock: an exclusive flock on "instances.json.lock". The kernel lets it go when its holder ends,
// in whichever pid namespace that runs, so nobody ever judges it by a pid. The holder removes the file before it
// lets go; a waiter whose file is no longer the one under the name tries the one there now.
class RegistryLock
{
public:
    explicit RegistryLock(const QString& path)
        : m_path(QFile::encodeName(path))
    {
    }
    ~RegistryLock()
    {
        if (m_fd < 0)
            return;
        struct stat held {};
        struct stat named {};
        if (::fstat(m_fd, &held) == 0 && ::lstat(m_path.constData(), &named) == 0 && sameFile(held, named))
            (void)::unlink(m_path.constData());
        ::close(m_fd);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // Polls briefly. The time limit is the longest one holder may keep the lock: while it changes hands (another
    // file under the name) the wait goes on. Every writer holds it for an fsync of the registry, which a busy
    // disk stretches to a few hundred milliseconds, so a queue of eight writers can take longer than the limit
    // without any of them being stuck. False when the limit passed or the file cannot be had.
    bool acquire(int timeoutMs)
    {
        Holder seen = holder();
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!locked && errno != EWOULDBLOCK) {
                ::close(fd);
                return false;
            }
            struct stat held {};
            struct stat named {};
            if (locked && ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(m_path.constData(), &named) == 0
                && sameFile(held, named)) {
                m_fd = fd;
                return true;
            }
            ::close(fd);
            const Holder now = holder();
            if (!(now == seen)) {
                seen = now;
                deadline.setRemainingTime(timeoutMs);
            } else if (deadline.hasExpired()) {
                return false;
            }
            if (!locked)
                QThread::msleep(qMin<qint64>(5 + QRandomGenerator::global()->bounded(10), qMax<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    // The file under the name: each holder's is a new one, so a change means the lock changed hands.
    struct Holder
    {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 changedNs = 0;
        bool operator==(const Holder& o) const
        {
            return present == o.present && device == o.device && inode == o.inode && changedNs == o.changedNs;
        }
    };
    Holder holder() const
    {
        Holder h;
        struct stat info {};
        if (::lstat(m_path.constData(), &info) != 0)
            return h;
        h.present = true;
        h.device = info.st_dev;
        h.inode = info.st_ino;
        h.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        return h;
    }
    static bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

    QByteArray m_path;
    int m_fd = -1; // locked while held
};

bool rewriteRegistry(const QString& dirPath, const QString& path, QString& errorText,
                     const std::function<QList<TarsilonInstanceInfo>(QList<TarsilonInstanceInfo>)>& change)
{
    QDir().mkpath(dirPath);
    RegistryLock lock(path + QStringLiteral(".lock"));
    if (!lock.acquire(TarsilonInstanceRegistry::LockTimeoutMs)) {
        errorText = QStringLiteral("无法锁定实例注册表。");
        return false;
    }

    QList<TarsilonInstanceInfo> entries = readRegistryFile(path, errorText);
    if (errorText.startsWith(QStringLiteral("实例注册表格式错误："))) {
        // A damaged file would block every viewer from registering: keep it aside and start afresh.
        // A file of another version is left alone for the program that wrote it.
        QString moveError;
        const QString kept = tarsilon::os::FileMove::keepDamagedAside(path, &moveError);
        if (kept.isEmpty())
            return false;
        qWarning().noquote() << "[SoloLink] Damaged instance registry kept aside as" << kept;
        entries.clear();
        errorText.clear();
    }
    if (!errorText.isEmpty())
        return false;
    // The sockets of pruned entries go with them, unless a server still holds one (a process this one cannot see,
    // in another pid namespace): their processes can no longer remove them. A socket under the name of an entry
    // that stays is a running instance's (its pid was used again): it stays too.
    const QList<TarsilonInstanceInfo> running = runningOnly(entries);
    const QList<TarsilonInstanceInfo> changed = change(running);
    for (const TarsilonInstanceInfo& entry : qAsConst(entries)) {
        const bool kept = std::any_of(running.begin(), running.end(),
                                      [&](const TarsilonInstanceInfo& r) { return r.instanceId == entry.instanceId; })
            || std::any_of(changed.begin(), changed.end(),
                           [&](const TarsilonInstanceInfo& c) { return c.serverName == entry.serverName; });
        const QString socket = kept ? QString() : TarsilonSoloLinkServer::socketPath(entry.serverName);
        if (!socket.isEmpty() && QFileInfo(socket).fileName().startsWith(entry.productKey + QStringLiteral(".instance.")))
            TarsilonSoloLinkServer::removeStaleSocket(entry.serverName);
    }
    entries = changed;

    QJsonArray instances;
    for (const TarsilonInstanceInfo& info : qAsConst(entries))
        instances.append(entryToJson(info));
    QJsonObject root;
    root.insert(QStringLiteral("schemaVersion"), RegistrySchemaVersion);
    root.insert(QStringLiteral("instances"), instances);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        errorText = QStringLiteral("无法写入实例注册表：%1").arg(path);
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        errorText = QStringLiteral("无法提交实例注册表：%1").arg(path);
        return false;
    }
    errorText.clear();
    return true;
}

} // namespace

bool TarsilonInstanceRegistry::upsertInstance(const TarsilonInstanceInfo& info, QString& errorText) const
{
    return rewriteRegistry(getRegistryDirPath(), getRegistryPath(), errorText, [&info](QList<TarsilonInstanceInfo> entries) {
        bool replaced = false;
        for (TarsilonInstanceInfo& entry : entries) {
            if (entry.instanceId == info.instanceId) {
                entry = info;
                replaced = true;
            }
        }
        if (!replaced)
            entries.append(info);
        return entries;
    });
}

bool TarsilonInstanceRegistry::removeInstance(const QString& instanceId, QString& errorText) const
{
    return rewriteRegistry(getRegistryDirPath(), getRegistryPath(), errorText, [&instanceId](QList<TarsilonInstanceInfo> entries) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const TarsilonInstanceInfo& entry) { return entry.instanceId == instanceId; }),
                      entries.end());
        return entries;
    });
}

QList<TarsilonInstanceInfo> TarsilonInstanceRegistry::readInstances(QString& errorText) const
{
    return runningOnly(readRegistryFile(getRegistryPath(), errorText));
}

QList<TarsilonInstanceInfo> TarsilonInstanceRegistry::readInstancesForInstallDir(const QString& installDir,
                                                                                  QString& errorText) const
{
    const QString wanted = normalizeDir(installDir);
    errorText.clear();
    const QList<TarsilonInstanceInfo> entries = readInstances(errorText);
    QList<TarsilonInstanceInfo> matching;
    if (!errorText.isEmpty())
        return matching;
    for (const TarsilonInstanceInfo& info : entries) {
        // Paths compare case-sensitively on this platform.
        if (normalizeDir(info.installDir) == wanted)
            matching.append(info);
    }
    return matching;
}
