#pragma once

#include "VespiraRecords.h"

#include <QList>
#include <QString>

// Identity strings that tie a local copy to the cloud file it came from, and the rules that pick the
// downloadable splat file of a package. Pure functions.
namespace ResourceCenterVespira {

struct CloudResourceIdentity
{
    ServiceRegion region = None;
    QString organizationCode;
    QString dataSetId;
    QString fid;
};

// "vespira-v2|region=%1|org=%2|dataset=%3|fid=%4" for a probe region and non-blank parts; else empty.
QString makeCloudResourceId(int region, const QString& organizationCode, const QString& dataSetId, const QString& fid);
// Accepts only canonical ids (as built by makeCloudResourceId). False (with `out` cleared) otherwise.
bool parseCloudResourceId(const QString& id, CloudResourceIdentity* out);
// "md5=%1|size=%2", else "fid=%1|size=%2", else empty (also for a negative size).
QString makeCloudVersion(const QString& fid, const QString& md5, qint64 size);
// "result:%1:%2" for two non-blank parts, else empty.
QString makeResultEntryId(const QString& first, const QString& second);

bool isProcessedFileStatus(const QString& status);
bool isDownloadableResultFile(const DataFile& file);
// "PLY" for "03", "KSX" for "0301", else empty.
QString dataFormatNameForFileType(const QString& type);
// The downloadable file to fetch: PLY before KSX, then the larger, then the earlier; empty when none.
DataFile selectPreferredDataFile(const QList<DataFile>& files);

} // namespace ResourceCenterVespira
