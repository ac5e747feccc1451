#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Limits for pruning one log folder.
struct RuntimeLogRetentionPolicy
{
    QString lockFileName;         // lock file inside the folder; one pruner at a time
    QStringList nameFilters;      // wildcard patterns of the files that take part (case ignored)
    qint64 maxTotalBytes = 0;     // <= 0: no size limit
    qint64 reservedBytes = 0;     // bytes the caller is about to add (negative counts as 0)
    qint32 maxFileCount = 0;      // <= 0: no count limit
    qint32 reservedFileCount = 0; // files the caller is about to add (negative counts as 0)
    qint32 maxAgeDays = 0;        // <= 0: no age limit
    qint32 staleLockTimeMs = 30000;
};

// Deletes the surplus files of a log folder shared by several processes: first files older than the
// age limit, then the oldest files until the count and size limits (with the reserve) are met. Files
// that a writer holds (os::FileDeletionLock) are never deleted and keep counting. When another process
// holds the folder's lock, nothing is done. Reports nothing.
class RuntimeLogRetention
{
public:
    static void prune(const QString& folderPath, const RuntimeLogRetentionPolicy& policy);
};
