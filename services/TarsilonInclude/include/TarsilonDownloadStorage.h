#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// The records through which the cloud plug-in keeps its download bookkeeping in the resource index.
// The resource-centre home hands out the port (event GetDownloadStoragePort); each call runs one
// operation to completion on the index's worker thread and blocks the caller meanwhile.
namespace TarsilonDownloadStorage {

enum Operation : int
{
    ListCopies = 0,
    FindCopy = 1,
    StoreCopy = 2,
    RelocateCopy = 3,
    RemoveHistory = 4,
    RestoreHistory = 5,
    RetireCopy = 6,
    ListTransactions = 7,
    StoreTransaction = 8,
    RemoveTransaction = 9,
    ReadLegacyMigrationPending = 10,
    ClearLegacyMigrationPending = 11,
    MarkHistoryRead = 12,
};

struct Request
{
    int operation = ListCopies;
    QString directoryPath;       // 1 to 6: the copy's folder
    QString targetDirectoryPath; // 3: the folder it moved to
    QString kind;                // 7 to 9: transaction kind
    QString transactionId;       // 8, 9
    QString removalToken;        // 4, 5
    QString recordId;            // 12
    QString completionId;        // 12
    QJsonObject metadata;        // 2, 6, 8
    qint64 expectedRevision = -1; // 2, 3, 6; negative: no revision check
    bool recordHistory = false;  // 2

    bool operator==(const Request& other) const;
    bool operator!=(const Request& other) const { return !(*this == other); }
};

struct Result
{
    bool ok = false;      // the operation completed and its transaction committed
    bool changed = false; // the last write statement affected a row; false for reads and failures
    bool legacyMigrationPending = false; // operation 10 only
    QList<QJsonObject> records;          // operations 0, 1 and 7 only
    QString error;                       // empty on success

    bool operator==(const Result& other) const;
    bool operator!=(const Result& other) const { return !(*this == other); }
};

// A callable bound to the index that made it. Copies share that binding; a port stays safe to call
// after the index stopped or was destroyed and then answers "ResourceIndex download storage is
// unavailable.". A default port has an empty `invoke`.
struct Port
{
    std::function<Result(const Request&)> invoke;
};

// Registers Port with Qt's meta-type system under "TarsilonDownloadStorage::Port".
void registerMetaType();

} // namespace TarsilonDownloadStorage

Q_DECLARE_METATYPE(TarsilonDownloadStorage::Port)
