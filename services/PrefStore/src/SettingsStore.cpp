/*
 * Keeps one settings file, shared by several processes, in step with the four process-wide
 * settings managers. ensureInitialized() loads the managers once, from the user file or else from
 * the shipped template, records the values they would write, and saves. save() and
 * reloadFromDisk() later compare the file's bytes and that record with what the managers would
 * write now, which tells this process's changes from another process's. Writes run under a lock
 * file and go through QSaveFile, and a file judged damaged is moved aside before it is replaced.
 */
#include "SettingsStore.h"

#include "AppSettingsManager.h"
#include "AppearanceSettingsManager.h"
#include "DirAtlas.h"
#include "IniBlockWriter.h"
#include "ParsedIni.h"
#include "SettingsFileWatcher.h"
#include "SystemMonitorSettingsManager.h"
#include "ViewControlSettingsManager.h"
#include "os/FileMove.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using prefstore::ParsedIni;

// Pointers to one manager of each kind and owns none of them, so the same write, load and assign
// code serves both live and temporary managers.
struct SettingsStore::ManagerSet
{
    ViewControlSettingsManager* viewControl;
    SystemMonitorSettingsManager* systemMonitor;
    AppearanceSettingsManager* appearance;
    AppSettingsManager* application;
};

// Managers that hold another state than the process's own, e.g. the file merged with this process's
// changes; they have no save requester and nobody listens to them.
struct SettingsStore::TemporaryManagers
{
    ViewControlSettingsManager viewControl{nullptr};
    SystemMonitorSettingsManager systemMonitor{nullptr};
    AppearanceSettingsManager appearance{nullptr};
    AppSettingsManager application{nullptr};

    // The pointers lead into this object, so the set is valid only while it lives.
    ManagerSet set() { return {&viewControl, &systemMonitor, &appearance, &application}; }
};

namespace {

// Set once the first load is over; save() and reloadFromDisk() check it.
bool s_initialized = false;
// True only inside ensureInitialized(); each manager's instance() skips ensureInitialized() while
// it is set, which stops re-entry.
bool s_initializing = false;
// Returned by save() when it had to run ensureInitialized() first, because that call ends with its
// own save.
bool s_lastSaveResult = false;
// The values of the last load or save, to tell this process's changes from other processes'.
QMap<QString, QString> s_syncedValues;
// The file's bytes as this process last read or wrote them.
QByteArray s_knownFileBytes;

constexpr int kLockWaitMs = 5000;
// QLockFile takes over a lock file older than this many milliseconds as left behind.
constexpr int kStaleLockMs = 10000;
// Files above 4 MiB (4,194,304 bytes) are Damaged without being parsed.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// Damaged: the file was read whole and is not settings text. Unreadable: the system failed to open or
// read it (out of descriptors or memory, an I/O error), which says nothing about the file.
struct SettingsFile
{
    enum State { Missing, Usable, Damaged, Unreadable } state = Missing;
    QByteArray bytes;
    std::unique_ptr<ParsedIni> parsed;
    QString reason; // why it is Unreadable
};

bool isValidUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a multi-byte sequence cut off at the end, which invalidChars does not
    // count.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Classifies the path without changing it; the caller acts on the state.
SettingsFile readSettingsFile(const QString& path)
{
    SettingsFile result;
    const auto unreadable = [&](const QString& reason) {
        result.state = SettingsFile::Unreadable;
        result.reason = reason;
        result.bytes.clear();
        result.parsed.reset();
        return std::move(result);
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // stat follows links, so on failure lstat separates a missing path from a dangling link.
    if (::stat(native.constData(), &info) != 0) {
        const int error = errno;
        struct stat link {};
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(native.constData(), &link) != 0)
            return result;
        // Errors other than absence or a link loop, such as EACCES or EIO, say nothing about the
        // content, so the file is Unreadable, not Damaged.
        if (error != ENOENT && error != ENOTDIR && error != ELOOP)
            return unreadable(QString::fromLocal8Bit(std::strerror(error)));
    }
    // A dangling link or ELOOP also lands here with info still zeroed; S_ISREG then fails and the
    // path counts as Damaged.
    result.state = SettingsFile::Damaged; // a dangling link, a folder, an oversized file
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The file vanished between stat and open, so it is Missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return SettingsFile();
        return unreadable(file.errorString());
    }
    // One byte past the limit is read so that a file that grew after stat is still caught as
    // oversized.
    result.bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    if (result.bytes.size() > kMaxFileBytes || result.bytes.contains('\0') || !isValidUtf8(result.bytes))
        return result;
    result.parsed = std::make_unique<ParsedIni>();
    switch (result.parsed->parse(result.bytes, &result.reason)) {
    case ParsedIni::Parsed:
        result.state = SettingsFile::Usable;
        return result;
    case ParsedIni::Malformed:
        result.parsed.reset();
        return result;
    case ParsedIni::SystemFailure:
        break;
    }
    return unreadable(result.reason);
}

void logUnreadable(const QString& path, const SettingsFile& file)
{
    qWarning() << QStringLiteral("SettingsStore - 配置文件暂时无法读取，保留原文件不动，也不写入:") << path
               << file.reason;
}

// Moves a damaged settings file out of the way under a name that keeps it.
bool keepDamagedFileAside(const QString& path)
{
    QString error;
    const QString target = tarsilon::os::FileMove::keepDamagedAside(path, &error);
    if (!target.isEmpty()) {
        qWarning() << QStringLiteral("SettingsStore - 配置文件无法读取或格式错误，已另存为:") << target;
        return true;
    }
    qWarning() << QStringLiteral("SettingsStore - 配置文件无法读取或格式错误，且无法移走，保留原文件:") << path << error;
    return false;
}

QString lockFilePath(const QString& settingsPath)
{
    return settingsPath + QStringLiteral(".lock");
}

} // namespace

SettingsStore::ManagerSet SettingsStore::liveManagers()
{
    return {ViewControlSettingsManager::instance(), SystemMonitorSettingsManager::instance(),
            AppearanceSettingsManager::instance(), AppSettingsManager::instance()};
}

void SettingsStore::writeManagers(const ManagerSet& m, QTextStream* out, QMap<QString, QString>* capture)
{
    prefstore::IniBlockWriter w(out, capture);
    const QString separator = QStringLiteral("; ") + QString(60, QLatin1Char('='));
    w.comment(separator);
    w.comment(QStringLiteral("; Tarsilon V1.0 用户设置配置文件"));
    w.comment(separator);
    w.emptyLine();
    m.viewControl->writeBlock(w);
    w.emptyLine();
    w.section(QStringLiteral("Common"));
    w.emptyLine();
    m.systemMonitor->writeBlock(w);
    w.emptyLine();
    m.appearance->writeBlock(w);
    w.emptyLine();
    m.application->writeBlock(w);
}

void SettingsStore::loadManagers(const ManagerSet& m, QSettings& settings)
{
    m.viewControl->loadFromSettings(settings);
    m.systemMonitor->loadFromSettings(settings);
    m.appearance->readValues(settings);
    m.application->loadFromSettings(settings);
}

void SettingsStore::assignManagers(const ManagerSet& to, const ManagerSet& from)
{
    to.viewControl->assignFrom(*from.viewControl);
    to.systemMonitor->assignFrom(*from.systemMonitor);
    to.appearance->assignFrom(*from.appearance);
    to.application->assignFrom(*from.application);
}

void SettingsStore::ensureInitialized()
{
    if (s_initialized || s_initializing)
        return;
    s_initializing = true;

    const QString userPath = configFilePath();
    // Same file name as the user file, in the shipped default folder.
    const QString templatePath = QDir(defaultConfigDirPath()).filePath(QFileInfo(userPath).fileName());
    std::unique_ptr<ParsedIni> source;
    {
        QLockFile lock(lockFilePath(userPath));
        lock.setStaleLockTime(kStaleLockMs);
        if (ensureConfigDirectory(userPath))
            lock.tryLock(kLockWaitMs); // reading is safe without it; it keeps the damaged-file move single
        // Usable loads from the file and keeps its bytes; Damaged is moved aside and the template
        // is used; Missing goes straight to the template; Unreadable keeps defaults and
        // s_knownFileBytes stays empty.
        SettingsFile user = readSettingsFile(userPath);
        if (user.state == SettingsFile::Usable) {
            source = std::move(user.parsed);
            s_knownFileBytes = user.bytes;
        } else if (user.state == SettingsFile::Damaged) {
            keepDamagedFileAside(userPath);
        } else if (user.state == SettingsFile::Unreadable) {
            // Defaults in memory; a later save that reads the file takes its values (see save()).
            logUnreadable(userPath, user);
        }
    }
    if (!source) {
        SettingsFile shipped = readSettingsFile(templatePath);
        if (shipped.state == SettingsFile::Usable)
            source = std::move(shipped.parsed);
        else if (shipped.state != SettingsFile::Missing)
            qWarning() << QStringLiteral("SettingsStore::ensureInitialized() - 默认配置模板无法读取:") << templatePath;
    }
    if (source) {
        QSettings& settings = source->settings();
        ViewControlSettingsManager::instance()->loadFromSettings(settings);
        SystemMonitorSettingsManager::instance()->loadFromSettings(settings);
        AppearanceSettingsManager::instance()->loadFromSettings(settings);
        AppSettingsManager::instance()->loadFromSettings(settings);
    }
    s_initialized = true;
    s_initializing = false;

    // Recorded from the managers, not the file, so the values are in normalized form and match
    // what the save below would write.
    s_syncedValues.clear();
    writeManagers(liveManagers(), nullptr, &s_syncedValues);
    // The watcher is made only when an application object exists and this runs on its thread, and
    // the application owns it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (QThread::currentThread() == app->thread())
            new SettingsFileWatcher(userPath, app);
    }
    // After an Unreadable start s_knownFileBytes is empty, so a file readable now differs and
    // save() merges; since the record matches the managers, every value from the file wins.
    save();
}

bool SettingsStore::save()
{
    if (!s_initialized && !s_initializing) {
        ensureInitialized();
        return s_lastSaveResult;
    }
    s_lastSaveResult = false;
    const QString path = configFilePath();
    if (!ensureConfigDirectory(path)) {
        qWarning() << QStringLiteral("SettingsStore::save() - 无法创建配置目录:") << path;
        return false;
    }
    // Held from reading the file until the new one is committed, so no other process writes in
    // between.
    QLockFile lock(lockFilePath(path));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
        qWarning() << QStringLiteral("SettingsStore::save() - 无法锁定配置文件:") << path;
        return false;
    }

    const ManagerSet live = liveManagers();
    QMap<QString, QString> mine;
    writeManagers(live, nullptr, &mine);

    SettingsFile disk = readSettingsFile(path);
    // An unreadable file is neither replaced nor moved, and the save fails.
    if (disk.state == SettingsFile::Unreadable) {
        logUnreadable(path, disk);
        return false;
    }
    if (disk.state == SettingsFile::Damaged && !keepDamagedFileAside(path))
        return false;

    // Another process wrote the file since this one last read or wrote it, or this process could not
    // read it at its start: start from that file and put this process's own changes over it.
    std::unique_ptr<TemporaryManagers> merged;
    if (disk.state == SettingsFile::Usable && disk.bytes != s_knownFileBytes) {
        QSettings& settings = disk.parsed->settings();
        // A key counts as this process's change when it is new or differs from the record; a
        // recorded true that is now false writes false over the file, while unchanged keys keep
        // the file's value.
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            const auto synced = s_syncedValues.constFind(it.key());
            if (synced == s_syncedValues.cend() || synced.value() != it.value())
                settings.setValue(it.key(), it.value());
        }
        for (auto it = s_syncedValues.cbegin(); it != s_syncedValues.cend(); ++it) {
            if (!mine.contains(it.key()))
                settings.remove(it.key());
        }
        merged = std::make_unique<TemporaryManagers>();
        // Loading the merged settings normalizes and clamps them as a start-up load does.
        loadManagers(merged->set(), settings);
    }
    const ManagerSet source = merged ? merged->set() : live;

    // Built in memory so that exactly these bytes become s_knownFileBytes.
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream.setCodec("UTF-8");
    QMap<QString, QString> written;
    writeManagers(source, &stream, &written);
    stream.flush();

    // QSaveFile replaces the old file only on commit, so a failed write leaves it in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << QStringLiteral("SettingsStore::save() - 无法打开配置文件:") << path;
        return false;
    }
    if (stream.status() != QTextStream::Ok || file.write(bytes) != bytes.size()) {
        qWarning() << QStringLiteral("SettingsStore::save() - 写入配置文件失败:") << path;
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning() << QStringLiteral("SettingsStore::save() - 原子替换配置文件失败:") << path;
        return false;
    }
    // Updated only after a successful commit, so a failed save leaves the record and the next save
    // still finds the same changes.
    s_syncedValues = written;
    s_knownFileBytes = bytes;
    // Released before change signals go out, so a save started by a listener is not kept waiting
    // on this one.
    lock.unlock();

    if (merged)
        assignManagers(live, merged->set()); // other processes' changes arrive as change signals
    s_lastSaveResult = true;
    return true;
}

void SettingsStore::reloadFromDisk()
{
    if (!s_initialized || s_initializing)
        return;
    SettingsFile disk = readSettingsFile(configFilePath());
    // Returns when the file is not usable or its bytes are the ones this process last read or
    // wrote.
    if (disk.state != SettingsFile::Usable || disk.bytes == s_knownFileBytes)
        return;
    const ManagerSet live = liveManagers();
    QMap<QString, QString> mine;
    writeManagers(live, nullptr, &mine);
    // A difference from the record means unsaved changes of this process; save() merges them over
    // the new file instead.
    if (mine != s_syncedValues) {
        save(); // unsaved changes of this process go over the new file
        return;
    }
    TemporaryManagers fromDisk;
    loadManagers(fromDisk.set(), disk.parsed->settings());
    s_syncedValues.clear();
    // Rebuilt from the loaded managers, so the record matches what the live managers will write
    // after assignment.
    writeManagers(fromDisk.set(), nullptr, &s_syncedValues);
    s_knownFileBytes = disk.bytes;
    assignManagers(live, fromDisk.set());
}

bool SettingsStore::isInitializing()
{
    return s_initializing;
}

QString SettingsStore::userDataRootPath()
{
    return DirAtlas::getUserDataRootPath();
}

QString SettingsStore::userConfigDirPath()
{
    return DirAtlas::getUserConfigDirPath();
}

QString SettingsStore::defaultConfigDirPath()
{
    return DirAtlas::getDefaultConfigDirPath();
}

QString SettingsStore::configFilePath()
{
    return DirAtlas::getSettingsFilePath();
}

bool SettingsStore::ensureConfigDirectory(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}
