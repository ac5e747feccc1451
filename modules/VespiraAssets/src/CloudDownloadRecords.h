#pragma once

#include "VespiraHttp.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>

class QLockFile;

// Task and manifest records written through the download-storage port, the publication of a finished
// download folder under a free name, and the checks of an existing local copy. Free functions on the
// caller's thread; pointers may be null. Failures fill the code and message of the Error.
namespace CloudDownloadHistoryStore {

// A "download-manifest.json" path stores the folder's copy record (with "managedRootPath" set); any
// other path stores a "download" transaction under the metadata's "taskId".
bool writeRecord(const QString& path, const QJsonObject& metadata, ResourceCenterVespira::Error* error);

} // namespace CloudDownloadHistoryStore

namespace ResourceCenterVespira {

constexpr int PublicationLockTimeoutMsec = 30000;

// Moves `source` to `target`'s folder under the target's sanitized name, or "name (1)" … "name (9999)"
// when that is taken on disk or by another copy's record. The move never replaces anything; a record
// move that fails renames the folder back. *published receives the final path.
bool publishCompletedDirectoryWithFallback(const QString& source, const QString& target, QString* published,
                                           Error* error);
// "<parent>/.locks/publish-<first 32 hex digits of SHA-256 of '<canonical parent>/<name>'>.lock".
QString publishLockPath(const QString& parent, const QString& name);
QString lockFileErrorText(const QLockFile& lock);
// The same rule as VespiraMaterialization::resolveContainedPath.
bool resolveRelativePath(const QString& base, const QString& relative, QFileInfo* resolved = nullptr);
bool isValidLocalCopy(const QString& manifestPath, const QString& expectedDataPath, int region,
                      const QString& accountScopeId, const QString& cloudResourceId, const QString& cloudVersion,
                      const QString& fid, qint64 expectedSize);
QString openableFileOfCopy(const QString& manifestPath, const QJsonObject& manifest, qint64* size);
// Calls `visit` with every stored copy below the known roots (manifest path and record; copies inside
// ".deleting" left out), in listing order, until it answers true.
void forEachCompletedCopy(const std::function<bool(const QString& manifestPath, const QJsonObject& manifest)>& visit);
// Cloud file key → openable file of every finished download below the known roots (first copy wins).
QHash<QString, QString> completedOpenableFiles();
// Lower-case hex MD5 of the file read in 1 MiB blocks; empty with "FILE_READ_FAILED".
QByteArray fileMd5Hex(const QString& path, Error* error);

} // namespace ResourceCenterVespira
