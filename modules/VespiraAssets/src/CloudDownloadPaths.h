#pragma once

#include "VespiraHttp.h"

#include <TarsilonVespiraDownloadFolderHealth.h>

#include <QString>
#include <QStringList>

#include <functional>

class QLockFile;

// The download root and the names below it: which roots are managed, how a root is checked before a
// download, which staging folders may be removed, and how cloud names become safe folder and file
// names. Free functions without state, callable from any thread. Paths compare case-sensitively.
// An Error* may be null; nothing is reported then.
namespace ResourceCenterVespira {

constexpr qint64 DownloadRootMarginBytes = 536870912; // 512 MiB
constexpr int MaxNameComponentBytes = 200;            // longer service names are shortened

// The canonical, cleaned path; for a path that does not exist, its nearest existing ancestor's
// canonical path with the rest appended (a link on the way is resolved too).
QString resolvedCleanPath(const QString& path);

// The configured root (cleaned, its names as they are) or, when blank, the default "TarsilonDownload"
// folder.
QString resolveDownloadRoot();
// Configured, default, resource-centre downloads and legacy "Downloads" folders; no blanks or repeats.
QStringList knownDownloadRoots();
// True when `path` lies strictly below `directory` (canonical forms where they exist).
bool isStrictlyInsideDirectory(const QString& path, const QString& directory);
// The canonical path of the longest known root that strictly contains `path`; empty when none.
QString managedRootFor(const QString& path);

using DownloadFolderCheck = std::function<TarsilonVespiraDownloadFolderHealth::Result(const QString&, qint64)>;
// The space a download of `requiredBytes` needs: -1 for none, else the bytes plus the margin, capped.
qint64 downloadRootSpaceNeeded(qint64 requiredBytes);
// Creates and probes the root (the resolved one when `root` is empty). False with a
// "DOWNLOAD_FOLDER_*" error. `check` replaces the folder check (tests).
bool checkDownloadRoot(qint64 requiredBytes, Error* error, const QString& root = QString(),
                       const DownloadFolderCheck& check = DownloadFolderCheck());
// Status 1 (empty), 2 (missing, not a folder, or cannot be opened: detail = errno) or 0.
TarsilonVespiraDownloadFolderHealth::Result checkFolderAccess(const QString& path);
QString downloadFolderErrorCode(int status);

// True only for <managed root>/.staging/<taskId> with neither level a link or mount point.
bool isSafeStagingDirectory(const QString& root, const QString& taskId, const QString& directory);

bool ensureDirectory(const QString& path, Error* error);
// Working folders are hidden by their leading "." on Linux: the same as ensureDirectory.
bool ensureHiddenDirectory(const QString& path, Error* error);
// Removes a folder tree without following links (a link given as `path` is refused); true when gone.
bool removeDirectoryIfExists(const QString& path);

// A safe file or folder name from a cloud name: forbidden characters become "_", trailing dots and
// blanks go, a reserved device name or a leading "." gets "_" in front, and a name longer than
// MaxNameComponentBytes of UTF-8 is cut at a character boundary and marked with "~" and 8 hex digits
// of its SHA-256 (before its suffix, which is kept when short). Never empty.
QString sanitizeFileName(const QString& preferred, const QString& fallback);
QString destinationParentDirectory(const QString& orgName, const QString& orgCode, const QString& siteName,
                                   const QString& siteId, const QString& dataSetName, const QString& dataSetId,
                                   const QString& root);
// The result folder of a task; empty when it would not lie strictly inside `root`.
QString destinationDirectory(const QString& orgName, const QString& orgCode, const QString& siteName,
                             const QString& siteId, const QString& dataSetName, const QString& dataSetId,
                             const QString& fileName, const QString& fid, const QString& root);

// Takes `lock` (a QLockFile on a path inside a ".locks" folder), creating that folder and, when it
// vanished between creation and locking (another process removed it empty), creating it once more.
// Every download lock goes through here.
bool lockInLocksFolder(QLockFile& lock, const QString& lockPath, int timeoutMs);
// Removes `folder` (a ".locks" folder) when it is empty.
void removeLocksFolderIfEmpty(const QString& folder);

} // namespace ResourceCenterVespira
