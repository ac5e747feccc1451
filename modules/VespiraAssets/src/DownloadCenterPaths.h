#pragma once

#include "CloudDownloadTypes.h"

#include <TarsilonResourceOpen.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The Download Center's rules for account visibility and for turning local paths of downloads into
// folders, roots and openable files. No relative path escapes its folder and a managed root is never
// removed. Report no errors: a miss gives an empty or negative result. Paths compare case-sensitively.
namespace ResourceCenterDownloadCenter {

struct FolderLookup
{
    int status = 1; // 0 found, 1 target missing, 2 folder missing
    QString folderPath;
};

bool isVisibleForAccount(bool completedRow, bool signedIn, int contextRegion, const QString& contextAccountScopeId,
                         int rowRegion, const QString& rowAccountScopeId);
QString canonicalCleanPath(const QString& path);
// After a result folder was deleted: removes its empty parents up to (never including) the root
// that contains it. The removed folders, innermost first.
QStringList removeEmptyParentFolders(const QString& removedPath, const QStringList& candidateRoots);
FolderLookup locateDownloadFolder(const QString& localPath);
TarsilonResourceOpen::OpenTarget makeCloudOpenTarget(const QStringList& paths, const QString& accountScopeId,
                                                     const QString& cloudResourceId, const QString& cloudVersion,
                                                     const QString& displayName);
// The cleaned canonical journal root (names keep their case).
QString caseFoldedRootKey(const ResourceCenterDownloadDeletionJournal::Entry& entry);
QStringList candidateDownloadRoots();
QString managedRootForPath(const QString& path);
bool resolveContainedPath(const QString& baseFolder, const QString& relativePath, QFileInfo* resolved = nullptr);
QString openableFileFromManifest(const QString& manifestPath, const QJsonObject& manifest);
// The nearest folder (at most 32 levels up) that has a stored record, else the path's own folder.
QString resultFolderForPath(const QString& path);

} // namespace ResourceCenterDownloadCenter
