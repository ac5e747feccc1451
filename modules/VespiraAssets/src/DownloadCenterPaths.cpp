/*
 * Decides which Download Center rows an account may see, and maps the local paths of downloads
 * onto folders, managed roots and openable files. The functions keep no state.
 * candidateDownloadRoots gathers roots from the history store, the settings and the default
 * folders, and managedRootForPath picks among them. Folder cleanup climbs from a deleted path
 * toward the longest containing root. It stops at the first folder that is not empty, is a link or
 * cannot be removed. Prefix tests go through withSlash, so a root never matches a sibling that
 * only shares its leading characters.
 */
#include "DownloadCenterPaths.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "VespiraOpenableFiles.h"
#include "VespiraRegions.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>

#include <QDir>

namespace ResourceCenterDownloadCenter {

namespace {

// Appends one slash unless one is already there, so prefix tests match whole components: "/d/dl/"
// does not prefix "/d/dlx/a", while "/d/dl" would.
QString withSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

// Completed rows are always visible. An active row needs a signed-in context whose region lies
// between China and NorthAmerica in the region enum and equals the row's region. It also needs a
// non-blank trimmed scope equal to the row's trimmed scope. Example: context " a1 " and row "a1"
// match, while a blank context scope hides every active row.
bool isVisibleForAccount(bool completedRow, bool signedIn, int contextRegion, const QString& contextAccountScopeId,
                         int rowRegion, const QString& rowAccountScopeId)
{
    if (completedRow)
        return true;
    if (!signedIn || contextRegion < ResourceCenterVespira::China || contextRegion > ResourceCenterVespira::NorthAmerica
        || contextRegion != rowRegion)
        return false;
    const QString context = contextAccountScopeId.trimmed();
    return !context.isEmpty() && context == rowAccountScopeId.trimmed();
}

QString canonicalCleanPath(const QString& path)
{
    return ResourceCenterVespira::resolvedCleanPath(path);
}

QStringList removeEmptyParentFolders(const QString& removedPath, const QStringList& candidateRoots)
{
    // A blank path gives no target, and "." is rejected too, since cleaning an input such as
    // "a/.." produces it.
    const QString target = removedPath.trimmed().isEmpty() ? QString() : QDir::cleanPath(removedPath);
    // Only runs when the target is really gone: a path that still exists, or remains as a dangling
    // link, removes nothing.
    if (target.isEmpty() || target == QLatin1String(".") || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return {};
    const QString targetCanonical = canonicalCleanPath(target);
    QString root;
    // Keeps the longest existing candidate folder that strictly contains the target, so
    // /r/Downloads wins over /r.
    for (const QString& candidate : candidateRoots) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir())
            continue;
        const QString canonical = canonicalCleanPath(candidate);
        if (targetCanonical.startsWith(withSlash(canonical)) && canonical.size() > root.size())
            root = canonical;
    }
    if (root.isEmpty())
        return {};
    QStringList removed;
    // Starts at the target's parent, canonicalised like the root so the prefix test compares like
    // with like.
    QString folder = canonicalCleanPath(QFileInfo(target).absolutePath());
    // The root itself is never removed, because the loop needs root plus a slash as prefix.
    while (folder.startsWith(withSlash(root)) && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        QDir dir(folder);
        // Hidden and system entries count as content, so a folder holding only a dotfile stops the
        // climb.
        if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            break;
        const QString name = dir.dirName();
        // Steps up and removes the child by name; a failed cdUp or rmdir ends the climb with the
        // folders removed so far.
        if (!dir.cdUp() || !dir.rmdir(name))
            break;
        removed << folder;
        folder = QDir::cleanPath(dir.absolutePath());
    }
    return removed;
}

// A blank or absent path keeps the default status 1. A folder maps to itself and a file to its
// containing folder; status 2 means that folder does not exist or is not a folder.
FolderLookup locateDownloadFolder(const QString& localPath)
{
    FolderLookup lookup;
    const QFileInfo info(localPath);
    if (localPath.trimmed().isEmpty() || !info.exists())
        return lookup;
    const QFileInfo folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    if (folder.exists() && folder.isDir()) {
        lookup.status = 0;
        lookup.folderPath = folder.absoluteFilePath();
    } else {
        lookup.status = 2;
    }
    return lookup;
}

// Fills a cloud open target with fixed kind, origin, mode and source values plus the given paths,
// cloud identity and display name.
TarsilonResourceOpen::OpenTarget makeCloudOpenTarget(const QStringList& paths, const QString& accountScopeId,
                                                     const QString& cloudResourceId, const QString& cloudVersion,
                                                     const QString& displayName)
{
    TarsilonResourceOpen::OpenTarget target;
    target.kind = 0;
    target.origin = 1;
    target.openMode = 0;
    target.source = 4;
    target.paths = paths;
    target.cloudAccountScopeId = accountScopeId;
    target.cloudResourceId = cloudResourceId;
    target.cloudVersion = cloudVersion;
    target.displayName = displayName;
    return target;
}

QString caseFoldedRootKey(const ResourceCenterDownloadDeletionJournal::Entry& entry)
{
    // An empty journal root gives an empty key without calling the resolver.
    return entry.journalRootPath.isEmpty() ? QString() : canonicalCleanPath(entry.journalRootPath);
}

// Order: history-store roots, the configured root if not blank, the default and Resource Center
// download folders, then the legacy root and its Downloads subfolder. Empty entries and exact
// duplicates are dropped, but other spellings of one folder stay.
QStringList candidateDownloadRoots()
{
    QStringList roots = CloudDownloadHistoryStore::listManagedRoots();
    const QString configured = AppSettingsManager::instance()->getVespiraDownloadRootDirectory();
    if (!configured.trimmed().isEmpty())
        roots << QDir::cleanPath(configured);
    roots << DirAtlas::getDefaultVespiraDownloadRootDirPath() << DirAtlas::getResourceCenterVespiraDownloadsDirPath();
    const QString legacy = DirAtlas::getLegacyResourceCenterVespiraRootDirPath();
    if (!legacy.isEmpty())
        roots << legacy << QDir(legacy).filePath(QStringLiteral("Downloads"));
    roots.removeAll(QString());
    roots.removeDuplicates();
    return roots;
}

// Canonicalises both sides, so a path that does not exist gives an empty string. The result is the
// longest root strictly containing the path. Example: with roots /d and /d/Downloads,
// /d/Downloads/x/f gives /d/Downloads, while /d/Downloads itself gives /d.
QString managedRootForPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    QString best;
    for (const QString& root : candidateDownloadRoots()) {
        const QString rootCanonical = QFileInfo(root).canonicalFilePath();
        if (!rootCanonical.isEmpty() && rootCanonical.size() > best.size()
            && canonical.startsWith(withSlash(rootCanonical)))
            best = rootCanonical;
    }
    return best;
}

bool resolveContainedPath(const QString& baseFolder, const QString& relativePath, QFileInfo* resolved)
{
    return VespiraMaterialization::resolveContainedPath(baseFolder, relativePath, resolved);
}

QString openableFileFromManifest(const QString& manifestPath, const QJsonObject& manifest)
{
    // Only a manifest whose trimmed materializationState is exactly "Ready" names a file. Its
    // relativeOpenablePath must resolve inside the manifest's folder and be an existing regular
    // file, else the result is empty.
    if (manifest.value(QLatin1String("materializationState")).toString().trimmed() != QLatin1String("Ready"))
        return QString();
    QFileInfo file;
    const QString folder = QFileInfo(manifestPath).absolutePath();
    if (!resolveContainedPath(folder, manifest.value(QLatin1String("relativeOpenablePath")).toString(), &file)
        || !file.exists() || !file.isFile())
        return QString();
    return file.absoluteFilePath();
}

QString resultFolderForPath(const QString& path)
{
    const QFileInfo info(path);
    QDir folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    // Climbs at most 32 levels looking for a folder with a stored record; cdUp fails at the
    // filesystem root and ends early.
    for (int level = 0; level < 32; ++level) {
        const QString absolute = folder.absolutePath();
        if (!absolute.isEmpty() && !CloudDownloadHistoryStore::readRecord(absolute).isEmpty())
            return absolute;
        if (!folder.cdUp())
            break;
    }
    // The fallback is QFileInfo::absolutePath of the input, the folder that contains it.
    return info.absolutePath();
}

} // namespace ResourceCenterDownloadCenter
