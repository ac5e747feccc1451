#pragma once

#include "ResourceCenterDownloadDeletionJournal.h"

#include <QList>
#include <QString>

#include <functional>

// Replaces earlier local copies of a download by the new one in a crash-safe step: each eligible
// earlier copy is journaled and moved into its root's ".deleting" folder, then the new copy moves to
// the destination (or to the first replaced copy's place). Deleting the moved-away copies comes later,
// after the caller committed the new copy's records. Stateless; all effects go through `Operations`.
namespace VespiraDownloadReplacementTransaction {

using Entry = ResourceCenterDownloadDeletionJournal::Entry;

struct Operations
{
    std::function<bool(const Entry&, QString*)> writeJournalEntry;
    std::function<bool(const QString& source, const QString& target, QString*)> moveDirectory;
    std::function<bool(const Entry&, ResourceCenterDownloadDeletionJournal::Status, const QString&)> updateJournalStatus;
    std::function<bool(const Entry&, QString*)> removeJournalEntry;
    std::function<bool(const Entry&, QString*)> deleteBackup;
};

// Region name, account scope, resource id, cloud version, fid.
struct Identity
{
    QString serviceRegion;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString fid;
};
// Every part of `earlier` is non-blank and equals the trimmed part of `current`.
bool identityMatches(const Identity& earlier, const Identity& current);

struct Candidate
{
    QString rootPath;
    QString directoryPath;
    QString manifestPath;
    Identity identity;
    bool downloaded = false;
    bool openableResultReady = false;
    bool dataFileComplete = false;
};

struct Request
{
    QString destinationPath;
    QString publishedPath;
    QString openablePath;
    QString dataFilePath;
    QString displayName;
    QString entryId;
    Identity identity;
    QList<Candidate> candidates;
};

enum Stage : int {
    invalidPublishedCopy = 0,
    journalWrite = 1,
    candidateTakeover = 2,
    publishedPromotion = 3,
    destinationParentCreate = 4,
};
QString stageName(int stage);

struct Failure
{
    Stage stage = invalidPublishedCopy;
    QString path;
    QString message;
};

struct Result
{
    QString publishedPath;
    QString openablePath;
    QString dataFilePath;
    QList<Entry> takenOver;
    QList<Failure> failures;
};

// The deletion journal and the no-replace move.
Operations getDefaultOperations();
Result execute(const Request& request, const Operations& operations);
// Removes one taken-over copy: validate, delete the backup, mark Deleted, drop the entry.
bool deleteReplacedCopy(const Entry& entry, const Operations& operations);
bool deleteReplacedCopy(const Entry& entry);
// A rename that never replaces the target; the error carries both paths, their states, errno and
// the system's text.
bool moveDirectoryWithDiagnostics(const QString& source, const QString& target, QString* error);
// "<prefix>State=exists|missing|unknown <prefix>Attributes=0x<st_mode hex> <prefix>QueryError=<errno>".
QString describePath(const QString& prefix, const QString& path);

} // namespace VespiraDownloadReplacementTransaction
