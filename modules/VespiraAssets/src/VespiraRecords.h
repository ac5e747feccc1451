/*
 * Defines the plain value types shared across the plug-in. These are a data set's files and
 * packages, organizations, materialisation progress, browsable entries, and an entry listing's
 * query and result. Every type is a copyable struct, and all but Entry and EntryQueryResult
 * compare member by member with operator==. All are declared with Q_DECLARE_METATYPE so they can
 * be stored in QVariant. An EntryQueryResult carries back the EntryQuery it answers alongside its
 * entries, total and Error.
 */
#pragma once

#include "VespiraHttp.h"
#include "VespiraRegions.h"

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The cloud items and listing records that the gateway fills and the whole plug-in shares. Plain values.
namespace ResourceCenterVespira {

// There is no 0 value. EntryQueryResult starts as OperationFailed, so a result that is never
// filled reads as a failure.
enum OperationStatus : int {
    OperationRunning = 1,
    OperationSucceeded = 2,
    OperationFailed = 3,
};

struct DataFile
{
    QString dataSetId;
    QString packageId;
    QString fid;
    QString name;
    QString type;          // data format: "03" PLY, "0301" KSX
    QString fileType;      // file role: "01" the result file
    QString packageType;   // result type of the package: "210" splat result
    QString packageStatus; // "06" finished
    QString md5;
    QString status;
    // The byte size of the file, 0 by default.
    qint64 size = 0;

    bool operator==(const DataFile& o) const
    {
        return dataSetId == o.dataSetId && packageId == o.packageId && fid == o.fid && name == o.name && type == o.type
               && fileType == o.fileType && packageType == o.packageType && packageStatus == o.packageStatus
               && md5 == o.md5 && status == o.status && size == o.size;
    }
};

struct DataPackage
{
    QString dataSetId;
    QString packageId;
    QString type;
    QString status;
    // The package's byte size, kept apart from the sizes of its files.
    qint64 size = 0;
    QList<DataFile> files;

    bool operator==(const DataPackage& o) const
    {
        return dataSetId == o.dataSetId && packageId == o.packageId && type == o.type && status == o.status
               && size == o.size && files == o.files;
    }
};

struct Organization
{
    QString orgCode;
    QString orgName;
    QString roleCode;
    // Set from the reply's "currentFlag". chooseOrganization takes the first row with it when no
    // preferred code matches.
    bool currentFlag = false;
    bool defaultInitFlag = false;

    bool operator==(const Organization& o) const
    {
        return orgCode == o.orgCode && orgName == o.orgName && roleCode == o.roleCode && currentFlag == o.currentFlag
               && defaultInitFlag == o.defaultInitFlag;
    }
};

// Progress of a materialisation (extraction and publication of a downloaded result).
struct MaterializationProgress
{
    int phase = 0; // MaterializationPhase: 0 none, 1 verify, 2 prepare, 3 extract, 4 inspect, 5 publish, 6 recover, 7 cleanup
    qint64 elapsedMsec = 0;
    // Together with totalBytesToExtract, this gives the extraction percent. Values that are
    // negative or above the total make that percent unknown.
    qint64 extractedBytes = 0;
    quint64 files = 0;
    // -1 means unknown. No percent is derived while this is not positive.
    qint64 totalBytesToExtract = -1;
    // The percent reaches 100 only when this is set and every byte is extracted.
    bool extractionComplete = false;

    bool operator==(const MaterializationProgress& o) const
    {
        return phase == o.phase && elapsedMsec == o.elapsedMsec && extractedBytes == o.extractedBytes
               && files == o.files && totalBytesToExtract == o.totalBytesToExtract
               && extractionComplete == o.extractionComplete;
    }
};

// One browsable item: a site (kind 0), a data set (1) or a result (2).
struct Entry
{
    QString localCopyPath;
    QString entryId;
    QString parentEntryId;
    // A default entry is a data set.
    int kind = 1;
    int serviceRegion = None;
    QString accountScopeId;
    QString orgCode;
    QString orgName;
    QString siteId;
    QString siteName;
    QString dataSetId;
    QString dataSetName;
    QString name;
    QString description;
    QString status;
    QIcon icon;
    QString iconUrl;
    QImage thumbnail;
    bool thumbnailUnavailable = false;
    QDateTime updatedAt;
    QStringList resultTypes;
    QStringList packageStatuses;
    // -1 means unknown.
    qint64 size = -1;
    DataPackage dataPackage;
    DataFile dataFile;
    QList<DataFile> candidateFiles;
    // The file that filtering and the row action test for downloadability, for data sets as well
    // as results.
    DataFile downloadFile;
    int downloadState = 0; // 0 none, 1 not downloaded, 2 downloading, 3 paused, 4 failed, 5 downloaded
    qint64 bytesReceived = 0;
    // -1 means unknown. The byte ratio is used only when this is positive.
    qint64 bytesTotal = -1;
    // -1 means none. When set, this takes precedence over the byte ratio.
    int progressPercent = -1;
    MaterializationProgress materialization;
    qint64 bytesPerSecond = -1;
    // Without this, a running download offers no pause action.
    bool canPause = false;
    bool canStop = false;
    QString localPath;
};

struct EntryQuery
{
    QString operationId;
    int serviceRegion = None;
    QString accountScopeId;
    QString orgCode;
    QString orgName;
    QString parentEntryId;
    QString siteId;
    QString siteName;
    QString dataSetName;
    QStringList packageTypes;
    QString reserved;
    // The number of rows per page requested, 50 unless changed.
    int pageSize = 50;

    bool operator==(const EntryQuery& o) const
    {
        return operationId == o.operationId && serviceRegion == o.serviceRegion && accountScopeId == o.accountScopeId
               && orgCode == o.orgCode && orgName == o.orgName && parentEntryId == o.parentEntryId
               && siteId == o.siteId && siteName == o.siteName && dataSetName == o.dataSetName
               && packageTypes == o.packageTypes && reserved == o.reserved && pageSize == o.pageSize;
    }
};

struct EntryQueryResult
{
    QString operationId;
    int status = OperationFailed;
    EntryQuery query;
    QList<Entry> entries;
    QString reserved;
    // -1 means the total is unknown.
    qint64 total = -1;
    Error error;
};

} // namespace ResourceCenterVespira

// These declarations let each type be held in a QVariant.
Q_DECLARE_METATYPE(ResourceCenterVespira::DataFile)
Q_DECLARE_METATYPE(ResourceCenterVespira::DataPackage)
Q_DECLARE_METATYPE(ResourceCenterVespira::Organization)
Q_DECLARE_METATYPE(ResourceCenterVespira::MaterializationProgress)
Q_DECLARE_METATYPE(ResourceCenterVespira::Entry)
Q_DECLARE_METATYPE(ResourceCenterVespira::EntryQuery)
Q_DECLARE_METATYPE(ResourceCenterVespira::EntryQueryResult)
