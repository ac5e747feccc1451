// The user skybox library of the appearance settings: folders, managed names, previews, the
// reconcile at load, removal, and the pending → staged → committed import.
//
// Several viewer processes share the library. Each stages its pending copies in a folder of its
// own (Pending/<pid>, held through a lock the kernel keeps for the life of the process); sweeps
// of the User and Preview folders and the commit's check-and-save run under one cross-process
// lock, and a sweep only deletes files older than the last save of the settings file, so that it
// never takes another window's freshly staged or just committed image.
#include "AppearanceSettingsManager.h"

#include "PixKit.h"
#include "IniBlockWriter.h"
#include "ParsedIni.h"
#include "SettingsForms.h"
#include "SettingsStore.h"

#include <os/TreeRemoval.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using prefstore::ParsedIni;

namespace {

// Accepted image suffixes, compared in lowercase; they drive both name validation and the
// stripping of a suffix from a base name.
const QStringList kImageSuffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                 QStringLiteral("webp")};
// Bounds the name search to base, base(1) through base(9999). When every candidate is taken, the
// generators return an empty name and their callers fail.
constexpr int kMaxNameCandidates = 10000;
// After this many milliseconds without the library lock, LibraryLock gives up. Callers then skip
// their sweep or proceed unlocked.
constexpr int kLibraryLockWaitMs = 3000;
// A preview is named after its image with this added, so "Sky.png" has the preview "Sky.png.jpg".
const QString kPreviewSuffix = QStringLiteral(".jpg");
const QString kOwnerLockName = QStringLiteral(".owner.lock");
const QSize kPreviewCheckBound(320, 160);

// A path that folderForm refuses becomes empty, which isPathInsideDirectory and joinInside then
// treat as failure.
QString storedForm(const QString& path)
{
    return prefstore::folderForm(path).value_or(QString());
}

QString skyboxRootPath()
{
    return QDir(SettingsStore::userDataRootPath()).filePath(QStringLiteral("Assets/Skybox"));
}
QString userFolderPath() { return storedForm(QDir(skyboxRootPath()).filePath(QStringLiteral("User"))); }
QString previewFolderPath() { return storedForm(QDir(skyboxRootPath()).filePath(QStringLiteral("Preview"))); }
QString pendingRootPath() { return storedForm(QDir(skyboxRootPath()).filePath(QStringLiteral("Pending"))); }
// Each process gets Pending/<pid>, for example Pending/4321.
QString ownPendingFolderPath()
{
    return storedForm(QDir(pendingRootPath()).filePath(QString::number(QCoreApplication::applicationPid())));
}

// Both paths are made absolute and stored-form. The prefix carries a trailing slash, so
// "/a/User2/x" is not inside "/a/User", and the folder itself does not count as inside it.
bool isPathInsideDirectory(const QString& path, const QString& directory)
{
    if (path.trimmed().isEmpty() || directory.trimmed().isEmpty())
        return false;
    const QString p = storedForm(QFileInfo(path).absoluteFilePath());
    const QString d = storedForm(QFileInfo(directory).absoluteFilePath());
    if (p.isEmpty() || d.isEmpty())
        return false;
    const QString prefix = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
    // Paths compare case-sensitively on this platform.
    return p.startsWith(prefix) && p.size() > prefix.size();
}

// Returns empty when the joined name would resolve outside the folder.
QString joinInside(const QString& folder, const QString& name)
{
    const QString path = storedForm(QDir(folder).filePath(name));
    return isPathInsideDirectory(path, folder) ? path : QString();
}

// Every set of names in the library is keyed by the case-folded form, so duplicate checks ignore
// case.
QString caseFolded(const QString& text)
{
    return text.toCaseFolded();
}

// Files listed the way the sweeps see them: plain, non-hidden files directly inside.
QFileInfoList plainFiles(const QString& folder)
{
    // Without QDir::Hidden, dot files such as .owner.lock and .library.lock are never listed, so
    // sweeps cannot delete them.
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
}

// Touches nothing and returns false for an empty path, a path outside the folder or anything that
// is not a regular file. *remains is set only when a removal failed and the file still exists.
bool removeFileIfInside(const QString& path, const QString& folder, bool* remains)
{
    if (remains)
        *remains = false;
    if (path.isEmpty() || !isPathInsideDirectory(path, folder) || !QFileInfo(path).isFile())
        return false;
    if (QFile::remove(path))
        return true;
    if (remains && QFileInfo::exists(path))
        *remains = true;
    return false;
}

// The library's cross-process lock, polled briefly (Qt's own wait backs off to long sleeps).
// Re-entrant within the process: a nested request while it is held here counts as held.
class LibraryLock
{
public:
    // A nested request only raises the depth and never touches the lock file. With a stale time of
    // 0, the lock file is not treated as stale because of its age.
    LibraryLock()
    {
        if (s_depth > 0) {
            ++s_depth;
            m_locked = true;
            return;
        }
        QDir().mkpath(skyboxRootPath());
        m_lock = std::make_unique<QLockFile>(QDir(skyboxRootPath()).filePath(QStringLiteral(".library.lock")));
        m_lock->setStaleLockTime(0);
        QDeadlineTimer deadline(kLibraryLockWaitMs);
        // Polls without blocking. Any error other than LockFailedError, or the deadline passing,
        // ends the loop with the lock not taken, so callers must check isLocked().
        for (;;) {
            if (m_lock->tryLock(0)) {
                m_locked = true;
                ++s_depth;
                return;
            }
            if (m_lock->error() != QLockFile::LockFailedError || deadline.hasExpired())
                return;
            // The random 5–14 ms pause staggers processes that poll at the same moment.
            QThread::msleep(5 + QRandomGenerator::global()->bounded(10));
        }
    }
    ~LibraryLock() { unlock(); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    bool isLocked() const { return m_locked; }
    // Unlocking twice does nothing, which lets the commit release the lock early and still leave
    // the destructor harmless. A nested instance has no QLockFile and only lowers the depth.
    void unlock()
    {
        if (!m_locked)
            return;
        m_locked = false;
        --s_depth;
        if (m_lock)
            m_lock->unlock();
    }

private:
    // The depth is counted per process and shared by all instances; only the outermost instance
    // owns the lock file.
    static inline int s_depth = 0;
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
};

// An exclusive flock on a folder's owner file. The kernel drops it when its process ends, so a
// free lock means the folder's process is gone, whatever became of its pid.
class OwnerLock
{
public:
    // Creates .owner.lock if it is missing and takes a non-blocking exclusive flock on it. If
    // another descriptor already holds the lock, the file is closed and isLocked() is false. The
    // lock lasts exactly as long as this object keeps the descriptor open.
    explicit OwnerLock(const QString& folder)
    {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(kOwnerLockName));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OwnerLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// This process's pending folder and the lock that marks it as in use.
struct PendingOwnership
{
    QString folder;
    std::unique_ptr<OwnerLock> lock;
};

// A function-local static, so the flock it holds lasts until the process exits unless
// releaseOwnPendingFolder resets it.
PendingOwnership& pendingOwnership()
{
    static PendingOwnership ownership;
    return ownership;
}

// Creates this process's pending folder and takes its lock, once per folder.
bool ensureOwnPendingFolder()
{
    PendingOwnership& own = pendingOwnership();
    const QString folder = ownPendingFolderPath();
    if (own.folder == folder && own.lock && QFileInfo(folder).isDir())
        return true;
    const LibraryLock library;
    if (!QDir().mkpath(folder))
        return false;
    own.lock = std::make_unique<OwnerLock>(folder);
    if (!own.lock->isLocked()) {
        own.lock.reset();
        qWarning() << QStringLiteral("AppearanceSettingsManager::ensureUserSkyboxDirectories() - 无法锁定 Pending 目录:")
                   << folder;
    }
    own.folder = folder;
    return true;
}

// Removes the pending folders of processes that have ended (their owner lock is free).
int removeAbandonedPendingFolders(QStringList* remaining)
{
    int removed = 0;
    const QString root = pendingRootPath();
    const QString own = ownPendingFolderPath();
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : folders) {
        const QString folder = storedForm(info.absoluteFilePath());
        if (folder == own || !isPathInsideDirectory(folder, root))
            continue;
        OwnerLock owner(folder);
        if (!owner.isLocked())
            continue; // its process still runs
        for (const QFileInfo& file : plainFiles(folder)) {
            if (QFile::remove(file.absoluteFilePath()))
                ++removed;
            else if (remaining && file.exists())
                remaining->append(file.fileName());
        }
        (void)tarsilon::os::TreeRemoval::removeTree(folder);
    }
    return removed;
}

// File names (case-folded) listed in the settings file as it is on disk now, of those `accept` takes.
QSet<QString> namesInSavedSettings(const std::function<bool(const QString&)>& accept)
{
    QSet<QString> names;
    QFile file(SettingsStore::configFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return names;
    ParsedIni copy;
    QString reason;
    if (copy.parse(file.readAll(), &reason) == ParsedIni::SystemFailure)
        return names;
    QSettings& settings = copy.settings();
    settings.beginGroup(QStringLiteral("Appearance/UserSkyboxes"));
    for (const QString& key : settings.childKeys()) {
        const QString name = prefstore::iniText(settings.value(key)).trimmed();
        if (!key.endsWith(QLatin1String(".DisplayName")) && accept(name))
            names.insert(caseFolded(name));
    }
    return names;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The [Appearance/UserSkyboxes] section

QList<CanvasBackgroundUserSkyboxItem> AppearanceSettingsManager::readUserSkyboxItems(QSettings& settings) const
{
    const QString where = QStringLiteral("AppearanceSettingsManager::loadFromSettings() - ");
    settings.beginGroup(QStringLiteral("Appearance/UserSkyboxes"));
    QList<int> indices;
    for (const QString& key : settings.childKeys()) {
        if (key.endsWith(QLatin1String(".DisplayName")))
            continue;
        int index = 0;
        if (parseListIndex(key, &index))
            indices << index;
        else
            qWarning() << where + QStringLiteral("忽略无效的用户天空盒配置键:") << key << settings.fileName();
    }
    std::sort(indices.begin(), indices.end());

    QList<CanvasBackgroundUserSkyboxItem> items;
    QSet<QString> accepted;
    for (int index : qAsConst(indices)) {
        const QString fileName = prefstore::iniText(settings.value(QString::number(index))).trimmed();
        if (!isUserSkyboxFileNameValid(fileName)) {
            qWarning() << where + QStringLiteral("忽略非法的用户天空盒文件名:") << fileName << settings.fileName();
            continue;
        }
        if (accepted.contains(caseFolded(fileName))) {
            qWarning() << where + QStringLiteral("忽略重复的用户天空盒文件名:") << fileName << settings.fileName();
            continue;
        }
        CanvasBackgroundUserSkyboxItem item = makeUserSkyboxItem(fileName);
        const QString displayKey = QStringLiteral("%1.DisplayName").arg(index);
        // A missing DisplayName key defaults to the file's base name, which is also the fallback
        // if the stored name cleans down to empty.
        item.displayName = normalizeDisplayName(prefstore::iniText(settings.value(displayKey, item.displayName)),
                                                item.displayName);
        if (!QFileInfo(item.imagePath).isFile()) {
            qWarning() << where + QStringLiteral("忽略原图缺失的用户天空盒:") << fileName << settings.fileName();
            continue;
        }
        accepted.insert(caseFolded(fileName));
        if (items.size() < MaxUserSkyboxItemCount)
            items.append(item);
    }
    settings.endGroup();
    return items;
}

// ---------------------------------------------------------------------------------------------
// Names and paths

bool AppearanceSettingsManager::isUserSkyboxFileNameValid(const QString& name) const
{
    if (name.isEmpty() || name != name.trimmed())
        return false;
    if (QDir::isAbsolutePath(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        if (QStringLiteral(":*?\"<>|").contains(c) || c.category() == QChar::Other_Control)
            return false;
    }
    const QFileInfo info(name);
    if (info.fileName() != name)
        return false;
    const QString base = info.completeBaseName();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")
        || base.endsWith(QLatin1Char('.')) || base.endsWith(QLatin1Char(' ')))
        return false;
    return kImageSuffixes.contains(info.suffix().toLower());
}

// Reserved characters become '_' and one trailing image suffix is stripped. "My: Sky.png" becomes
// "My_ Sky"; "notes.txt" keeps its ".txt".
QString AppearanceSettingsManager::normalizeUserSkyboxFileBaseName(const QString& name, const QString& fallback) const
{
    QString base = normalizeDisplayName(name, fallback);
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        base.replace(c, QLatin1Char('_'));
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && kImageSuffixes.contains(base.mid(dot + 1).toLower()))
        base.truncate(dot);
    while (base.endsWith(QLatin1Char('.')) || base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return base.isEmpty() ? QStringLiteral("Panorama") : base;
}

// usedDisplayNames must hold case-folded names. With "sky" and "sky(1)" taken, a wanted name of
// "Sky" gives "Sky(2)".
QString AppearanceSettingsManager::makeUniqueUserSkyboxDisplayName(const QString& name, const QString& fallback,
                                                                   const QSet<QString>& usedDisplayNames) const
{
    const QString base = normalizeUserSkyboxFileBaseName(name, fallback);
    for (int n = 0; n < kMaxNameCandidates; ++n) {
        const QString candidate = n == 0 ? base : QStringLiteral("%1(%2)").arg(base, QString::number(n));
        if (!usedDisplayNames.contains(caseFolded(candidate)))
            return candidate;
    }
    return {};
}

// A candidate must be free both as a display name and as a file name, so a new item's file base,
// from which makeUserSkyboxItem derives its display name, is unique too. The suffix is lowercased.
// An unsupported suffix such as "gif" fails validation for every candidate and yields an empty
// name.
QString AppearanceSettingsManager::makeUniqueUserSkyboxFileName(const QString& displayName, const QString& suffix,
                                                                const QSet<QString>& usedFileNames,
                                                                const QSet<QString>& usedDisplayNames) const
{
    const QString base = normalizeUserSkyboxFileBaseName(displayName, QStringLiteral("Panorama"));
    const QString extension = suffix.trimmed().toLower();
    if (extension.isEmpty())
        return {};
    for (int n = 0; n < kMaxNameCandidates; ++n) {
        const QString candidate = n == 0 ? base : QStringLiteral("%1(%2)").arg(base, QString::number(n));
        const QString fileName = candidate + QLatin1Char('.') + extension;
        if (!usedDisplayNames.contains(caseFolded(candidate)) && !usedFileNames.contains(caseFolded(fileName))
            && isUserSkyboxFileNameValid(fileName))
            return fileName;
    }
    return {};
}

// Builds "<display>_<key>.<ext>": display "Sky", key "abc" and suffix "PNG" give "Sky_abc.png".
// Empty when the suffix is empty or the result is not a valid name.
QString AppearanceSettingsManager::makePendingUserSkyboxFileName(const QString& displayName, const QString& suffix,
                                                                 const QString& pendingKey) const
{
    const QString extension = suffix.trimmed().toLower();
    if (extension.isEmpty())
        return {};
    const QString name = QStringLiteral("%1_%2.%3")
                             .arg(normalizeUserSkyboxFileBaseName(displayName, QStringLiteral("Panorama")),
                                  normalizeUserSkyboxFileBaseName(pendingKey, QStringLiteral("Pending")), extension);
    return isUserSkyboxFileNameValid(name) ? name : QString();
}

// Each path builder returns empty for an invalid name or for a path that would fall outside its
// folder.
QString AppearanceSettingsManager::makeUserSkyboxImagePath(const QString& fileName) const
{
    return isUserSkyboxFileNameValid(fileName) ? joinInside(userFolderPath(), fileName) : QString();
}

QString AppearanceSettingsManager::makeUserSkyboxPreviewPath(const QString& fileName) const
{
    return isUserSkyboxFileNameValid(fileName) ? joinInside(previewFolderPath(), fileName + kPreviewSuffix) : QString();
}

QString AppearanceSettingsManager::makePendingUserSkyboxImagePath(const QString& fileName) const
{
    return isUserSkyboxFileNameValid(fileName) ? joinInside(ownPendingFolderPath(), fileName) : QString();
}

// An invalid name yields an all-empty item. The commit relies on this when it checks that the
// fileName is non-empty.
CanvasBackgroundUserSkyboxItem AppearanceSettingsManager::makeUserSkyboxItem(const QString& fileName) const
{
    CanvasBackgroundUserSkyboxItem item;
    if (!isUserSkyboxFileNameValid(fileName))
        return item;
    item.fileName = fileName;
    item.displayName = QFileInfo(fileName).completeBaseName();
    item.imagePath = makeUserSkyboxImagePath(fileName);
    item.previewPath = makeUserSkyboxPreviewPath(fileName);
    return item;
}

bool AppearanceSettingsManager::getUserSkyboxItem(const QString& fileName, CanvasBackgroundUserSkyboxItem* item) const
{
    const int index = findUserSkyboxItemIndexByFileName(fileName);
    if (index < 0)
        return false;
    if (item)
        *item = m_userSkyboxItems.at(index);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Folders and files

bool AppearanceSettingsManager::ensureUserSkyboxDirectories(QString* errorText) const
{
    if (!QDir().mkpath(userFolderPath()) || !QDir().mkpath(previewFolderPath()) || !QDir().mkpath(pendingRootPath())
        || !ensureOwnPendingFolder()) {
        if (errorText)
            *errorText = QStringLiteral("Failed to create skybox asset folder.");
        return false;
    }
    return true;
}

// An existing preview is trusted only if it loads as a thumbnail within kPreviewCheckBound;
// otherwise it is regenerated from the image. Returns false when the image is missing or
// generation fails, and logs the latter.
bool AppearanceSettingsManager::ensureUserSkyboxPreview(const CanvasBackgroundUserSkyboxItem& item) const
{
    if (item.imagePath.isEmpty() || item.previewPath.isEmpty() || !QFileInfo(item.imagePath).isFile())
        return false;
    if (QFileInfo(item.previewPath).isFile() && !PixKit::loadThumbnail(item.previewPath, kPreviewCheckBound).isNull())
        return true;
    QString error;
    if (PixKit::saveThumbnail(item.imagePath, item.previewPath, &error))
        return true;
    qWarning() << QStringLiteral("AppearanceSettingsManager::ensureUserSkyboxPreview() - 无法生成用户天空盒预览图:")
               << item.fileName << error;
    return false;
}

bool AppearanceSettingsManager::removeUserSkyboxImageFile(const CanvasBackgroundUserSkyboxItem& item, bool* remains) const
{
    return removeFileIfInside(makeUserSkyboxImagePath(item.fileName), userFolderPath(), remains);
}

bool AppearanceSettingsManager::removeUserSkyboxPreviewFile(const CanvasBackgroundUserSkyboxItem& item, bool* remains) const
{
    return removeFileIfInside(makeUserSkyboxPreviewPath(item.fileName), previewFolderPath(), remains);
}

// Leftovers are reported by file name: the image name, and the image name plus ".jpg" for the
// preview.
void AppearanceSettingsManager::removeUserSkyboxAssetFiles(const CanvasBackgroundUserSkyboxItem& item,
                                                           QStringList* leftoverFiles) const
{
    bool imageRemains = false;
    bool previewRemains = false;
    removeUserSkyboxImageFile(item, &imageRemains);
    removeUserSkyboxPreviewFile(item, &previewRemains);
    if (leftoverFiles && imageRemains)
        leftoverFiles->append(item.fileName);
    if (leftoverFiles && previewRemains)
        leftoverFiles->append(item.fileName + kPreviewSuffix);
}

namespace {

// Deletes the plain files of `folder` that are not kept and that are older than `cutoff`.
void removeOrphanFilesUnderDirectory(const QString& folder, const QSet<QString>& keep, const QString& context,
                                     const QDateTime& cutoff)
{
    if (!QFileInfo(folder).isDir())
        return;
    for (const QFileInfo& file : plainFiles(folder)) {
        if (keep.contains(caseFolded(file.fileName())))
            continue;
        const QString path = file.absoluteFilePath();
        if (!isPathInsideDirectory(path, folder) || !file.isFile())
            continue;
        if (!cutoff.isValid() || file.lastModified() >= cutoff)
            continue; // may belong to a change another window has not saved yet
        if (!QFile::remove(path) && QFileInfo::exists(path))
            qWarning() << context + QStringLiteral(" - 无法删除孤儿资源:") << path;
    }
}

} // namespace

// Works in three steps. First it filters the in-memory list, dropping invalid names, missing
// images, case-insensitive duplicates and items over the limit, and fills in missing previews.
// Then, under the library lock, it sweeps unlisted files in User and Preview. Last it clears
// pending files.
void AppearanceSettingsManager::reconcileUserSkyboxAssets()
{
    const QString context = QStringLiteral("AppearanceSettingsManager::reconcileUserSkyboxAssets()");
    QString error;
    if (!ensureUserSkyboxDirectories(&error)) {
        qWarning() << context + QStringLiteral(" - 无法准备用户天空盒目录:") << error;
        return;
    }

    QList<CanvasBackgroundUserSkyboxItem> kept;
    QSet<QString> keptImages;
    QSet<QString> keptPreviews;
    for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(m_userSkyboxItems)) {
        const QString folded = caseFolded(item.fileName);
        if (!isUserSkyboxFileNameValid(item.fileName) || !QFileInfo(item.imagePath).isFile() || keptImages.contains(folded))
            continue;
        if (kept.size() >= MaxUserSkyboxItemCount) {
            qWarning() << context + QStringLiteral(" - 忽略超出上限的用户天空盒:") << item.fileName;
            continue;
        }
        ensureUserSkyboxPreview(item);
        kept.append(item);
        keptImages.insert(folded);
        // The preview key is built the same way as makeUserSkyboxPreviewPath names the file, so a
        // kept image also keeps its preview.
        keptPreviews.insert(caseFolded(item.fileName + kPreviewSuffix));
    }
    m_userSkyboxItems = kept;

    {
        const LibraryLock library;
        if (library.isLocked()) {
            // Images another process listed in a save since this one read the file are kept too.
            const auto isListedImage = [this](const QString& name) {
                return isUserSkyboxFileNameValid(name) && QFileInfo(makeUserSkyboxImagePath(name)).isFile();
            };
            for (const QString& name : namesInSavedSettings(isListedImage)) {
                keptImages.insert(name);
                keptPreviews.insert(name + kPreviewSuffix);
            }
            // The settings file's modification time is the cutoff: only orphans older than the
            // last save are deleted.
            const QDateTime lastSave = QFileInfo(SettingsStore::configFilePath()).lastModified();
            removeOrphanFilesUnderDirectory(userFolderPath(), keptImages, context, lastSave);
            removeOrphanFilesUnderDirectory(previewFolderPath(), keptPreviews, context, lastSave);
        } else {
            // Without the lock, the orphan sweep is skipped entirely rather than run unprotected.
            qWarning() << context + QStringLiteral(" - 用户天空盒目录被其他进程锁定，跳过孤儿清理");
        }
    }

    QStringList remaining;
    clearPendingUserSkyboxFiles(&remaining);
    if (!remaining.isEmpty())
        qWarning() << context + QStringLiteral(" - 无法清理 Pending 文件:")
                   << QStringLiteral("[%1]").arg(remaining.join(QStringLiteral(", ")));
}

// The removal is applied in memory and saved before any file is touched, so the saved settings
// never list a deleted image. If the save fails, the item goes back to its index, the background
// is restored and result.removed stays false. A background showing the removed item falls back to
// the built-in sky.
CanvasBackgroundUserSkyboxRemovalResult AppearanceSettingsManager::removeUserSkyboxItem(const QString& fileName)
{
    CanvasBackgroundUserSkyboxRemovalResult result;
    const int index = findUserSkyboxItemIndexByFileName(fileName);
    if (index < 0)
        return result;
    const CanvasBackgroundUserSkyboxItem item = m_userSkyboxItems.takeAt(index);
    const CanvasBackgroundSettings previousBackground = m_canvasBackground;
    bool backgroundChanged = false;
    if (m_canvasBackground.mode == CustomPanorama && m_canvasBackground.selectedUserSkyboxFileName == item.fileName) {
        m_canvasBackground.mode = DefaultSkyBox;
        m_canvasBackground.selectedUserSkyboxFileName.clear();
        m_canvasBackground.selectedUserSkyboxImagePath.clear();
        backgroundChanged = true;
    }
    if (!requestSave()) {
        m_userSkyboxItems.insert(index, item);
        m_canvasBackground = previousBackground;
        return result;
    }
    removeUserSkyboxAssetFiles(item, &result.leftoverFiles);
    result.removed = true;
    emit userSkyboxItemsChanged(m_userSkyboxItems);
    if (backgroundChanged)
        emit canvasBackgroundSettingsChanged(m_canvasBackground);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Import: pending, staged, committed

bool AppearanceSettingsManager::createPendingUserSkyboxItem(const QString& sourcePath, const QString& wantedDisplayName,
                                                            const QString& pendingKey,
                                                            const QList<CanvasBackgroundUserSkyboxItem>& currentItems,
                                                            CanvasBackgroundUserSkyboxItem* item,
                                                            QString* errorText) const
{
    const auto fail = [errorText](const char* text) {
        if (errorText)
            *errorText = QString::fromLatin1(text);
        return false;
    };
    if (!item)
        return fail("Pending skybox output item is null.");
    *item = CanvasBackgroundUserSkyboxItem();
    if (!ensureUserSkyboxDirectories(errorText))
        return false;
    const QFileInfo source(sourcePath);
    if (!source.isFile())
        return fail("Pending skybox source file does not exist.");

    QSet<QString> usedDisplayNames;
    for (const CanvasBackgroundUserSkyboxItem& current : currentItems)
        usedDisplayNames.insert(caseFolded(current.displayName));
    const QString displayName = makeUniqueUserSkyboxDisplayName(wantedDisplayName, source.completeBaseName(), usedDisplayNames);
    if (displayName.isEmpty())
        return fail("Failed to prepare unique skybox display name.");

    const QString pendingPath =
        makePendingUserSkyboxImagePath(makePendingUserSkyboxFileName(displayName, source.suffix(), pendingKey));
    if (pendingPath.isEmpty())
        return fail("Failed to prepare pending skybox asset path.");
    // QFile::copy does not overwrite an existing file, so a leftover copy with the same name is
    // removed first.
    if (QFileInfo::exists(pendingPath))
        QFile::remove(pendingPath);
    if (!QFile::copy(source.absoluteFilePath(), pendingPath))
        return fail("Failed to copy panorama file to pending folder.");

    item->fileName = pendingKey;
    item->displayName = displayName;
    item->imagePath = pendingPath;
    item->previewPath = pendingPath;
    return true;
}

// Only files inside this process's own pending folder can be removed this way.
bool AppearanceSettingsManager::discardPendingUserSkyboxFile(const QString& path) const
{
    return removeFileIfInside(path, ownPendingFolderPath(), nullptr);
}

// This process's own folder is cleared without the library lock. Loose files in the Pending root
// and the folders of processes that have ended are cleared only under the lock. Returns the total
// number of files removed.
int AppearanceSettingsManager::clearPendingUserSkyboxFiles(QStringList* remainingFiles) const
{
    const QString root = pendingRootPath();
    if (!QFileInfo(root).isDir())
        return 0;
    int removed = 0;
    const auto removeAll = [&](const QString& folder) {
        for (const QFileInfo& file : plainFiles(folder)) {
            const QString path = file.absoluteFilePath();
            if (!isPathInsideDirectory(path, folder))
                continue;
            if (QFile::remove(path))
                ++removed;
            else if (remainingFiles && QFileInfo::exists(path))
                remainingFiles->append(file.fileName());
        }
    };
    removeAll(ownPendingFolderPath());
    const LibraryLock library;
    if (library.isLocked()) {
        // Loose files of an older layout, and the folders of processes that have ended.
        removeAll(root);
        removed += removeAbandonedPendingFolders(remainingFiles);
    }
    return removed;
}

// Files are removed while the flock is still held, the owner file is deleted and the folder
// removed; then the flock is released. A symlinked folder is left untouched. rmdir fails while any
// file remains, and that case is logged. A later ensureOwnPendingFolder creates the folder afresh.
void AppearanceSettingsManager::releaseOwnPendingFolder()
{
    PendingOwnership& own = pendingOwnership();
    const QString folder = ownPendingFolderPath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        const LibraryLock library;
        QStringList remaining;
        for (const QFileInfo& file : plainFiles(folder)) {
            if (!QFile::remove(file.absoluteFilePath()))
                remaining << file.fileName();
        }
        // The owner file goes while the lock is still held, so no sweep takes the folder meanwhile.
        QFile::remove(QDir(folder).filePath(kOwnerLockName));
        if (!QDir().rmdir(folder))
            qWarning() << QStringLiteral("AppearanceSettingsManager::releaseOwnPendingFolder() - Pending folder kept:")
                       << folder << remaining;
    }
    own.lock.reset();
    own.folder.clear();
}

// Copies each request into User with a unique name and writes its preview before anything is
// saved. The limit counts held items minus those being removed plus the requests: 5 held, 1
// removed and 3 requested give 7. Removed items keep their file names reserved, because their
// files remain until the commit, but they free their display names.
bool AppearanceSettingsManager::stageUserSkyboxItems(const QList<CanvasBackgroundUserSkyboxImportRequest>& requests,
                                                     const QStringList& removedFileNames,
                                                     QList<CanvasBackgroundUserSkyboxItem>* stagedItems,
                                                     QString* errorText)
{
    if (stagedItems)
        stagedItems->clear();
    if (requests.isEmpty())
        return true;

    QSet<QString> removed;
    for (const QString& name : removedFileNames) {
        const int index = findUserSkyboxItemIndexByFileName(name);
        if (index >= 0)
            removed.insert(caseFolded(m_userSkyboxItems.at(index).fileName));
    }
    if (m_userSkyboxItems.size() - removed.size() + requests.size() > MaxUserSkyboxItemCount) {
        if (errorText)
            *errorText = QStringLiteral("Custom background limit reached.");
        return false;
    }
    if (!ensureUserSkyboxDirectories(errorText))
        return false;

    QSet<QString> usedFileNames;
    QSet<QString> usedDisplayNames;
    for (const CanvasBackgroundUserSkyboxItem& held : qAsConst(m_userSkyboxItems)) {
        usedFileNames.insert(caseFolded(held.fileName));
        if (!removed.contains(caseFolded(held.fileName)))
            usedDisplayNames.insert(caseFolded(held.displayName));
    }

    QList<CanvasBackgroundUserSkyboxItem> staged;
    const auto rollBack = [&](const QString& text) {
        for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(staged)) {
            removeUserSkyboxImageFile(item, nullptr);
            removeUserSkyboxPreviewFile(item, nullptr);
        }
        if (errorText)
            *errorText = text;
        return false;
    };
    for (const CanvasBackgroundUserSkyboxImportRequest& request : requests) {
        const QFileInfo source(request.sourcePath);
        const QString fileName =
            makeUniqueUserSkyboxFileName(request.displayName, source.suffix(), usedFileNames, usedDisplayNames);
        const QString imagePath = makeUserSkyboxImagePath(fileName);
        const QString previewPath = makeUserSkyboxPreviewPath(fileName);
        if (imagePath.isEmpty() || previewPath.isEmpty())
            return rollBack(QStringLiteral("Failed to prepare skybox asset path."));
        // The copy fails if a file with that name already exists in User, even when no held item
        // lists it.
        if (!QFile::copy(source.absoluteFilePath(), imagePath))
            return rollBack(QStringLiteral("Failed to copy panorama file to user data folder."));
        {
            // The copy is new: sweeps leave files younger than the last settings save alone.
            QFile copied(imagePath);
            if (copied.open(QIODevice::ReadWrite))
                copied.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        }
        const CanvasBackgroundUserSkyboxItem item = makeUserSkyboxItem(fileName);
        // The item is recorded before its thumbnail is made, so a failed preview also rolls back
        // this image copy.
        staged.append(item);
        QString previewError;
        if (!PixKit::saveThumbnail(imagePath, previewPath, &previewError))
            return rollBack(previewError);
        usedFileNames.insert(caseFolded(fileName));
        usedDisplayNames.insert(caseFolded(item.displayName));
    }
    if (stagedItems)
        *stagedItems = staged;
    return true;
}

// Removes staged copies and previews that will not be committed.
void AppearanceSettingsManager::discardStagedUserSkyboxItems(const QList<CanvasBackgroundUserSkyboxItem>& items) const
{
    for (const CanvasBackgroundUserSkyboxItem& item : items) {
        removeUserSkyboxImageFile(item, nullptr);
        removeUserSkyboxPreviewFile(item, nullptr);
    }
}

// Validates and applies an edited library in one step. Staged items must match the paths computed
// from their names, exist on disk and not collide with held items. orderedItems must name only
// available items, with no repeated file or display name. The new state is saved, and only then
// are signals sent and removed items' files deleted. Staged files left out of orderedItems stay on
// disk.
bool AppearanceSettingsManager::commitStagedUserSkyboxChanges(
    const QStringList& removedFileNames, const QList<CanvasBackgroundUserSkyboxItem>& stagedItems,
    const QList<CanvasBackgroundUserSkyboxItem>& orderedItems, const CanvasBackgroundSettings& canvasBackground,
    const QString& lastPanoramaImportDirectory, const QList<QColor>& customColors,
    CanvasBackgroundUserSkyboxCommitResult* result, QString* errorText)
{
    const auto fail = [errorText](const char* text) {
        if (errorText)
            *errorText = QString::fromLatin1(text);
        return false;
    };
    if (result)
        *result = CanvasBackgroundUserSkyboxCommitResult();

    // No other window sweeps the library between the checks below and the save.
    LibraryLock library;

    QList<CanvasBackgroundUserSkyboxItem> removedItems;
    QSet<QString> removed;
    for (const QString& name : removedFileNames) {
        const int index = findUserSkyboxItemIndexByFileName(name);
        if (index < 0)
            continue;
        const CanvasBackgroundUserSkyboxItem& held = m_userSkyboxItems.at(index);
        if (!removed.contains(caseFolded(held.fileName))) {
            removed.insert(caseFolded(held.fileName));
            removedItems.append(held);
        }
    }
    QHash<QString, CanvasBackgroundUserSkyboxItem> available;
    for (const CanvasBackgroundUserSkyboxItem& held : qAsConst(m_userSkyboxItems)) {
        if (!removed.contains(caseFolded(held.fileName)))
            available.insert(caseFolded(held.fileName), held);
    }
    for (const CanvasBackgroundUserSkyboxItem& staged : stagedItems) {
        const CanvasBackgroundUserSkyboxItem expected = makeUserSkyboxItem(staged.fileName);
        const QString key = caseFolded(staged.fileName);
        // Recomputing the expected item from the name limits staged paths to the User and Preview
        // folders.
        if (expected.fileName.isEmpty() || expected.imagePath != staged.imagePath || expected.previewPath != staged.previewPath
            || !QFileInfo(expected.imagePath).isFile() || !QFileInfo(expected.previewPath).isFile()
            || available.contains(key))
            return fail("Prepared skybox assets are invalid.");
        available.insert(key, expected);
    }
    if (orderedItems.size() > MaxUserSkyboxItemCount)
        return fail("Custom background limit reached.");

    QList<CanvasBackgroundUserSkyboxItem> newItems;
    QSet<QString> seenFiles;
    QSet<QString> seenDisplayNames;
    for (const CanvasBackgroundUserSkyboxItem& ordered : orderedItems) {
        const QString key = caseFolded(ordered.fileName);
        if (!available.contains(key) || seenFiles.contains(key))
            return fail("Prepared skybox assets are invalid.");
        seenFiles.insert(key);
        // An empty display name falls back to the file's base name. Two items whose names differ
        // only by case are rejected.
        const QString displayName = normalizeDisplayName(ordered.displayName, QFileInfo(ordered.fileName).completeBaseName());
        if (seenDisplayNames.contains(caseFolded(displayName)))
            return fail("Prepared skybox display names are invalid.");
        seenDisplayNames.insert(caseFolded(displayName));
        CanvasBackgroundUserSkyboxItem item = available.value(key);
        item.displayName = displayName;
        newItems.append(item);
    }

    CanvasBackgroundSettings background = canvasBackground;
    background.solidColorName = normalizeColorName(canvasBackground.solidColorName);
    background.selectedUserSkyboxFileName = canvasBackground.selectedUserSkyboxFileName.trimmed();
    background.selectedUserSkyboxImagePath.clear();
    // A refused directory keeps the current one instead of clearing it.
    const QString directory = normalizeStoredPath(lastPanoramaImportDirectory).value_or(m_lastPanoramaImportDirectory);
    const QList<QColor> colors = normalizeColorDialogCustomColors(customColors);

    const QList<CanvasBackgroundUserSkyboxItem> previousItems = m_userSkyboxItems;
    const CanvasBackgroundSettings previousBackground = m_canvasBackground;
    const QString previousDirectory = m_lastPanoramaImportDirectory;
    const QList<QColor> previousColors = m_colorDialogCustomColors;

    // The items must be in place before the background is normalised, which looks the selection up
    // in them. On the no-change return they already equal the previous list.
    m_userSkyboxItems = newItems;
    normalizeCanvasBackgroundSettings(background);
    const bool itemsChanged = newItems != previousItems;
    const bool backgroundChanged = background != previousBackground;
    const bool directoryChanged = directory != previousDirectory;
    const bool colorsChanged = colors != previousColors;
    if (!itemsChanged && !backgroundChanged && !directoryChanged && !colorsChanged)
        return true;

    m_canvasBackground = background;
    m_lastPanoramaImportDirectory = directory;
    m_colorDialogCustomColors = colors;
    const bool saved = requestSave();
    // The lock covers only the checks and the save; the signals and file deletion below run after
    // it is released.
    library.unlock();
    if (!saved) {
        m_userSkyboxItems = previousItems;
        m_canvasBackground = previousBackground;
        m_lastPanoramaImportDirectory = previousDirectory;
        m_colorDialogCustomColors = previousColors;
        return fail("Failed to save appearance settings.");
    }

    if (itemsChanged)
        emit userSkyboxItemsChanged(m_userSkyboxItems);
    if (backgroundChanged)
        emit canvasBackgroundSettingsChanged(m_canvasBackground);
    if (directoryChanged)
        emit lastPanoramaImportDirectoryChanged(m_lastPanoramaImportDirectory);
    if (colorsChanged)
        emit colorDialogCustomColorsChanged(m_colorDialogCustomColors);
    // Files of removed items are deleted last, only after a successful save; any that remain are
    // reported in result->leftoverFiles.
    for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(removedItems))
        removeUserSkyboxAssetFiles(item, result ? &result->leftoverFiles : nullptr);
    return true;
}
