#pragma once

#include <TarsilonDownloadStorage.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The plug-in's slot for the resource index's download-storage port. Any thread: the slot's mutex is
// held only while the port is copied or swapped, never during a call.
namespace TarsilonDownloadStorage {

// Replaces the slot's port; an empty port removes it.
void installPort(const Port& port);
// True while a port is installed.
bool hasPort();
// Runs `request` on the installed port; without one: ok false, "Download history storage is unavailable.".
Result invoke(const Request& request);

} // namespace TarsilonDownloadStorage

// The download records of result folders and tasks, kept in the resource index through the port, and
// the completed-download history built from them. Free functions; every error out-parameter may be
// null. Re-entrant; they block on the port and the file system.
namespace CloudDownloadHistoryStore {

// The record file of a result folder.
inline const QString kManifestName = QStringLiteral("download-manifest.json");

// The string member `key` of a record; empty when it is missing or not a string.
inline QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// The folder of a ".../download-manifest.json" path, else the cleaned absolute path itself.
QString recordDirectory(const QString& recordPath);
// True when `path` is `directory` or lies below it (lexically, case-sensitive).
bool isInsideDirectory(const QString& path, const QString& directory);

// What the file system says of one path: errno of a failed lstat (0 when it worked), whether it is a
// folder, whether that folder can be opened.
struct PathProbe
{
    int error = 0;
    bool isDirectory = false;
    bool readable = false;
};
using PathProber = std::function<PathProbe(const QString& path)>;
// Replaces the file-system probe of isMissingUnderReadableParent (tests); an empty one restores it.
void setPathProber(const PathProber& prober);
// True when `path` is simply gone: it is missing and its nearest existing ancestor is a readable
// folder. ENOENT and ENOTDIR count as missing; any other failure means "cannot be reached".
bool isMissingUnderReadableParent(const QString& path);

QJsonObject readRecord(const QString& recordPath, QString* error = nullptr);
bool writeCopy(const QString& recordPath, const QJsonObject& metadata, QString* error, bool createHistoryRecord);
QList<QJsonObject> listCopies(QString* error = nullptr);
// Manifest record paths of the stored copies inside `root`, staging copies excluded.
QStringList listCompletedCopies(const QString& root);
QStringList listManagedRoots();
// The longest stored copy folder that contains `path`; empty when none.
QString owningCopyDirectory(const QString& path);
// True only when the port moved a stored copy.
bool moveCopy(const QString& from, const QString& to, QString* error = nullptr);
bool retireStagingCopy(const QString& directory, const QStringList& completionIds, QString* error = nullptr);

// Settles interrupted publications, then lists every stored copy with "availability" and "entryPath".
// Empty with *error when the store cannot be read or a publication cannot be settled safely.
QList<QJsonObject> loadDownloadHistory(QString* error = nullptr);
// True when `directory` holds nothing but files recorded by its stored manifest or `newMetadata`
// (same identity); otherwise false with the reason followed by ": " and the folder.
bool verifyReplaceableDirectory(const QString& directory, const QJsonObject& newMetadata, QString* error = nullptr);

// Moves the bookkeeping files of older versions ("download-manifest.json" in result folders,
// "download-task.json" in task staging folders) into the store, once per database. Walks never follow
// links. True when nothing is left to migrate.
bool migrateLegacyDownloads(const QStringList& roots, QString* error = nullptr);

} // namespace CloudDownloadHistoryStore
