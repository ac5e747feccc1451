#pragma once

#include "VespiraRecords.h"

#include <QDateTime>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

// Readers that turn the service's JSON into the gateway's records. Pure (apart from navigation-log
// lines where noted) and callable from any thread; malformed members read as empty, never as errors.
// Numbers given as text are parsed independently of the locale.
namespace ResourceCenterVespira {

// A string trimmed; a number truncated toward zero to 64 bits, in decimal; anything else empty.
QString jsonText(const QJsonValue& value);
// The JSON text of the first key that is neither empty nor exactly "0"; empty when none is.
QString firstJsonId(const QJsonObject& object, std::initializer_list<QLatin1String> keys);
// A number truncated to 64 bits; a decimal string parsed as a signed 64-bit integer (0 when it does
// not parse); anything else 0.
qint64 jsonInteger(const QJsonValue& value);
// The records of a reply: "data" as an array, or its "records" or "list" array, or the object itself
// as one record (none when it is empty); anything else none.
QJsonArray replyRecords(const QJsonObject& root);
// "data"."total" as a number or a decimal string; -1 when absent or malformed.
qint64 replyTotal(const QJsonObject& root);
// ISO 8601 (local time without a zone) or "yyyy-MM-dd" (midnight UTC), in UTC; invalid otherwise.
QDateTime jsonDate(const QJsonValue& value);
// The icon named by "icon" when it is a Qt resource (":/..."); a local file path from the service is
// never opened, so anything else is a null icon.
QIcon localIcon(const QJsonObject& object);

// Files of a package (those without a fid are dropped).
QList<DataFile> parseDataFiles(const QJsonArray& array, const QString& defaultPackageType,
                               const QString& defaultPackageStatus);
// The packages of "dataPackages" of an object (those without a type are dropped).
QList<DataPackage> parsePackages(const QJsonObject& object);
// The packages of a data-set detail reply: the root's, else data's, else those of every record.
QList<DataPackage> parseDetailPackages(const QJsonObject& root);
// The files of a data-file reply grouped into packages by package id, type and status, in order of
// first appearance.
QList<DataPackage> groupFilesIntoPackages(const QJsonObject& root, const QString& packageType);

// Site entries of a "/sites" reply.
QList<Entry> parseSiteEntries(const QJsonObject& root, const EntryQuery& query);
// Data-set entries of a "/data-sets" reply: root mode (no site filter) or site mode (records of
// another site are skipped). Logs finished splat packages without a downloadable file.
QList<Entry> parseDataSetEntries(const QJsonArray& records, const EntryQuery& query, const QString& siteFilter,
                                 bool rootMode);

// a + b for sizes from outside, saturating at the 64-bit range instead of overflowing.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? std::numeric_limits<qint64>::max()
                                                       : std::numeric_limits<qint64>::min())
                                              : sum;
}

// The package rules of a splat result.
bool isDownloadableSplatPackage(const DataPackage& package);
QList<DataFile> collectDownloadableFiles(const QList<DataPackage>& packages);

} // namespace ResourceCenterVespira
