/*
 * Turns cloud names and settings into folders under the download root and checks those folders
 * before use. Names go through sanitizeFileName, which replaces forbidden characters, guards
 * device names and caps the UTF-8 length, and the destination builders join one sanitized name per
 * org, site, data set and file. Containment tests compare paths after resolvedCleanPath follows
 * links on the part that already exists, and managedRootFor picks the innermost known root. The
 * root check adds a fixed margin to the space needed, runs a folder check and turns its status
 * into an error code. The lock helpers create the locks folder on demand.
 */
#include "CloudDownloadPaths.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <os/FileIdentity.h>
#include <os/TreeRemoval.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <limits>

namespace ResourceCenterVespira {

namespace {

using TarsilonVespiraDownloadFolderHealth::Result;

// Compared against the upper-cased part of a name before its last dot, so "con.txt" matches "CON".
const char* const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
// Used when both the preferred and the fallback names are blank, or when sanitizing leaves
// nothing.
const QString kFallbackName = QStringLiteral("vespira-download");

// Prefix tests use the slash so that "/a/bc" does not count as inside "/a/b".
QString withSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Control characters below 32 and these nine punctuation marks each become '_' in
// sanitizeFileName.
bool isForbidden(QChar c)
{
    return c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c);
}

bool isDeviceName(const QString& upper)
{
    for (const char* name : kDeviceNames) {
        if (upper == QLatin1String(name))
            return true;
    }
    return false;
}

// The longest prefix of `text` whose UTF-8 form fits in `bytes`, cut between code points.
QString cutToUtf8Bytes(const QString& text, int bytes)
{
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        // A surrogate pair counts as one step so a cut never splits it; a lone high surrogate at
        // the end counts as one unit.
        const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int size = text.mid(i, width).toUtf8().size();
        // For "aé" with bytes 2, 'a' takes 1 byte and 'é' needs 2 more, so the result is "a".
        if (used + size > bytes)
            break;
        used += size;
        i += width;
    }
    return text.left(i);
}

QString shortenName(const QString& name)
{
    // Names within the byte cap come back unchanged; longer ones get "~" plus the first 8 hex
    // digits of their SHA-256.
    if (name.toUtf8().size() <= MaxNameComponentBytes)
        return name;
    const QString mark = QLatin1Char('~')
                         + QString::fromLatin1(
                             QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // Keep a short suffix so that a shortened data file still opens by its type.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 gives no suffix, and a suffix over 16 bytes is dropped, leaving the whole
    // name as the base.
    QString suffix = dot > 0 ? name.mid(dot) : QString();
    if (suffix.toUtf8().size() > 16)
        suffix.clear();
    const QString base = suffix.isEmpty() ? name : name.left(dot);
    // The mark is 9 ASCII bytes, so with suffix ".tif" the base keeps at most the cap minus 13
    // bytes.
    const int room = MaxNameComponentBytes - mark.size() - suffix.toUtf8().size();
    return cutToUtf8Bytes(base, room) + mark + suffix;
}

bool isLinkOrMount(const QString& path)
{
    if (QFileInfo(path).isSymLink())
        return true;
    // Reparse points count too, so junctions and mounts are refused like symlinks.
    return tarsilon::os::readFileIdentity(path).reparsePoint;
}

} // namespace
QString resolvedCleanPath(const QString& path)
{
    // Walks up to the deepest existing ancestor, canonicalizes it and re-appends the missing tail:
    // with /d/link pointing to /m/x, "/d/link/new/f" becomes "/m/x/new/f".
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (true) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // When no ancestor resolves, the plain absolute clean path is returned.
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest.prepend(existing.mid(slash));
        existing = existing.left(slash);
    }
}

QString resolveDownloadRoot()
{
    // The configured folder as it is: white space at its names' ends only makes a blank setting.
    const QString configured = AppSettingsManager::instance()->getVespiraDownloadRootDirectory();
    return configured.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath()
                                          : QDir::cleanPath(configured);
}

QStringList knownDownloadRoots()
{
    // The configured root comes first; removeDuplicates keeps the first copy, and the legacy
    // Downloads folder is added only when a legacy root is set.
    QStringList roots{resolveDownloadRoot(), DirAtlas::getDefaultVespiraDownloadRootDirPath(),
                      DirAtlas::getResourceCenterVespiraDownloadsDirPath()};
    const QString legacy = DirAtlas::getLegacyResourceCenterVespiraRootDirPath();
    if (!legacy.isEmpty())
        roots << QDir(legacy).filePath(QStringLiteral("Downloads"));
    roots.removeAll(QString());
    roots.removeDuplicates();
    return roots;
}

bool isStrictlyInsideDirectory(const QString& path, const QString& directory)
{
    if (path.isEmpty() || directory.isEmpty())
        return false;
    // "Strictly" because the directory itself never matches: its own path lacks the trailing
    // slash.
    return resolvedCleanPath(path).startsWith(withSlash(resolvedCleanPath(directory)));
}

QString managedRootFor(const QString& path)
{
    QString best;
    for (const QString& root : knownDownloadRoots()) {
        const QString canonical = QFileInfo(root).canonicalFilePath();
        // Roots that do not exist are skipped, as are roots no longer than the current best, so
        // nested roots give the innermost one; the answer is empty when none contains the path.
        if (canonical.isEmpty() || canonical.size() <= best.size())
            continue;
        if (isStrictlyInsideDirectory(path, canonical))
            best = canonical;
    }
    return best;
}

qint64 downloadRootSpaceNeeded(qint64 requiredBytes)
{
    // A non-positive requirement gives -1 and no margin is added.
    if (requiredBytes <= 0)
        return -1;
    // Saturates at the qint64 maximum instead of overflowing when the margin is added.
    if (requiredBytes > std::numeric_limits<qint64>::max() - DownloadRootMarginBytes)
        return std::numeric_limits<qint64>::max();
    return requiredBytes + DownloadRootMarginBytes;
}

bool checkDownloadRoot(qint64 requiredBytes, Error* error, const QString& root, const DownloadFolderCheck& check)
{
    // An empty root means the configured root; an injected check replaces the folder health check.
    const QString folder = root.isEmpty() ? resolveDownloadRoot() : root;
    const qint64 needed = downloadRootSpaceNeeded(requiredBytes);
    const Result result = check ? check(folder, needed) : TarsilonVespiraDownloadFolderHealth::checkFolder(folder, needed);
    if (result.status == TarsilonVespiraDownloadFolderHealth::Ok)
        return true;
    setError(error, downloadFolderErrorCode(result.status),
             QStringLiteral("Download root check failed root=%1 availableBytes=%2 requiredBytes=%3 reason=%4")
                 .arg(result.path, QString::number(result.bytesAvailable), QString::number(result.requiredBytes),
                      result.detail));
    return false;
}

Result checkFolderAccess(const QString& path)
{
    Result result;
    result.path = TarsilonVespiraDownloadFolderHealth::normalizePath(path);
    // An empty normalized path is EmptyPath; a missing path or a file is NotAccessible.
    if (result.path.isEmpty()) {
        result.status = TarsilonVespiraDownloadFolderHealth::EmptyPath;
        return result;
    }
    const QFileInfo info(result.path);
    if (!info.exists() || !info.isDir()) {
        result.status = TarsilonVespiraDownloadFolderHealth::NotAccessible;
        return result;
    }
    // A nonzero OS access code also means NotAccessible and is kept as the detail text.
    if (const int e = tarsilon::os::checkFolderAccess(result.path)) {
        result.status = TarsilonVespiraDownloadFolderHealth::NotAccessible;
        result.detail = QString::number(e);
    }
    return result;
}

QString downloadFolderErrorCode(int status)
{
    // Any status not listed here, such as 6, maps to DOWNLOAD_FOLDER_NOT_WRITABLE.
    switch (status) {
    case 0: return QString();
    case 1: return QStringLiteral("DOWNLOAD_FOLDER_EMPTY");
    case 2: return QStringLiteral("DOWNLOAD_FOLDER_UNAVAILABLE");
    case 3: return QStringLiteral("DOWNLOAD_FOLDER_CREATE_FAILED");
    case 4: return QStringLiteral("DOWNLOAD_FOLDER_STAGING_CREATE_FAILED");
    case 5: return QStringLiteral("DOWNLOAD_FOLDER_LOCKS_CREATE_FAILED");
    case 7: return QStringLiteral("DOWNLOAD_FOLDER_INSUFFICIENT_SPACE");
    default: return QStringLiteral("DOWNLOAD_FOLDER_NOT_WRITABLE");
    }
}

bool isSafeStagingDirectory(const QString& root, const QString& taskId, const QString& directory)
{
    if (!QDir::isAbsolutePath(root) || taskId.isEmpty())
        return false;
    const QString cleanRoot = QDir::cleanPath(root);
    const QString name = QFileInfo(cleanRoot).fileName();
    const QString legacy = QDir::cleanPath(DirAtlas::getLegacyResourceCenterVespiraRootDirPath());
    // Only roots named like a managed download folder, or the legacy root and its Downloads
    // folder, may hold staging.
    const bool managed = name == DirAtlas::getVespiraUserDownloadFolderName()
                         || name == DirAtlas::getVespiraDownloadRootFolderName() || cleanRoot == legacy
                         || cleanRoot == legacy + QStringLiteral("/Downloads");
    if (!managed)
        return false;
    const QString staging = cleanRoot + QStringLiteral("/.staging");
    const QString expected = QDir::cleanPath(cleanRoot + QLatin1Char('/') + QStringLiteral(".staging/%1").arg(taskId));
    // The directory must be exactly root/.staging/<taskId>; a task id such as "../x" cleans to
    // root/x and fails the prefix test.
    if (QDir::cleanPath(directory) != expected || !expected.startsWith(staging + QLatin1Char('/')))
        return false;
    // Neither the staging folder nor the task folder may be a link or mount.
    return !isLinkOrMount(staging) && !isLinkOrMount(expected);
}

bool ensureDirectory(const QString& path, Error* error)
{
    // mkpath alone is not trusted: the path must then be a directory; an empty path fails with
    // DIRECTORY_CREATE_FAILED.
    if (!path.isEmpty() && QDir().mkpath(path) && QFileInfo(path).isDir())
        return true;
    setError(error, QStringLiteral("DIRECTORY_CREATE_FAILED"), QStringLiteral("Failed to create directory: %1").arg(path));
    return false;
}

bool ensureHiddenDirectory(const QString& path, Error* error)
{
    // Creates the folder the same way as ensureDirectory; no hidden attribute is set here.
    return ensureDirectory(path, error);
}

bool removeDirectoryIfExists(const QString& path)
{
    // True only when the tree removal reports ok.
    return tarsilon::os::TreeRemoval::removeTree(path).ok();
}

QString sanitizeFileName(const QString& preferred, const QString& fallback)
{
    QString name = preferred.trimmed();
    if (name.isEmpty())
        name = fallback.trimmed();
    if (name.isEmpty())
        name = kFallbackName;
    for (QChar& c : name) {
        if (isForbidden(c))
            c = QLatin1Char('_');
    }
    name = name.trimmed();
    // Trailing dots and spaces are stripped after replacement, so "a. . " becomes "a".
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty())
        return kFallbackName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    // "con.txt" becomes "_con.txt" and ".hidden" becomes "_.hidden".
    if (isDeviceName(base.toUpper()) || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    // Shortening comes last so the byte cap holds for the prefixed name.
    return shortenName(name);
}

QString destinationParentDirectory(const QString& orgName, const QString& orgCode, const QString& siteName,
                                   const QString& siteId, const QString& dataSetName, const QString& dataSetId,
                                   const QString& root)
{
    QString path = root + QLatin1Char('/') + sanitizeFileName(orgName, orgCode);
    // The site level appears only when a site name is set; a site id alone adds no folder, while
    // org and data set levels always exist.
    if (!siteName.trimmed().isEmpty())
        path += QLatin1Char('/') + sanitizeFileName(siteName, siteId);
    path += QLatin1Char('/') + sanitizeFileName(dataSetName, dataSetId);
    return QDir::cleanPath(path);
}

QString destinationDirectory(const QString& orgName, const QString& orgCode, const QString& siteName,
                             const QString& siteId, const QString& dataSetName, const QString& dataSetId,
                             const QString& fileName, const QString& fid, const QString& root)
{
    if (root.trimmed().isEmpty())
        return QString();
    const QString n = sanitizeFileName(fileName, fid);
    // The extension of the sanitized name is dropped: "scan.tar.gz" gives the folder "scan.tar";
    // if that leaves a blank base, the whole name is used.
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    QString base = dot >= 0 ? n.left(dot) : n;
    if (base.trimmed().isEmpty())
        base = n;
    const QString parent = destinationParentDirectory(orgName, orgCode, siteName, siteId, dataSetName, dataSetId, root);
    const QString result = QDir::cleanPath(parent + QLatin1Char('/') + sanitizeFileName(base, fid));
    // A result that is not under the cleaned root comes back empty, as does a blank root.
    return result.startsWith(withSlash(QDir::cleanPath(root))) ? result : QString();
}

bool lockInLocksFolder(QLockFile& lock, const QString& lockPath, int timeoutMs)
{
    const QString folder = QFileInfo(lockPath).absolutePath();
    // The mkpath result is not checked; a failure shows up as a failed lock.
    QDir().mkpath(folder);
    if (lock.tryLock(timeoutMs))
        return true;
    // Another process may have removed the empty folder between our mkpath and the lock.
    if (QFileInfo(folder).isDir())
        return false;
    QDir().mkpath(folder);
    return lock.tryLock(timeoutMs);
}

void removeLocksFolderIfEmpty(const QString& folder)
{
    QDir().rmdir(folder); // fails harmlessly while it holds anything
}

} // namespace ResourceCenterVespira
