/*
 * Turns the service's JSON replies into the gateway's records. Lenient scalar readers (jsonText,
 * firstJsonId, jsonInteger, jsonDate) feed the file, package and entry parsers, which never fail;
 * they drop only records that lack their key id. replyRecords finds the record array in the
 * several envelope shapes a reply can take. The package parsers build on each other:
 * parseDataFiles sits under parsePackages, and both sit under parseDetailPackages and
 * groupFilesIntoPackages. The entry parsers stamp each entry with the query's region, scope and
 * organisation, and prefix its id with "site:" or "dataset:". The only side effect is a
 * navigation-log line written while parsing data sets.
 */
#include "VespiraGatewayJson.h"

#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"

#include <QDate>
#include <QSet>

#include <cmath>
#include <limits>

namespace ResourceCenterVespira {

namespace {

// Truncation toward zero, saturating at the 64-bit range (a cast of an out-of-range double is undefined).
qint64 truncated(double value)
{
    // NaN and infinities read as 0; otherwise 3.9 gives 3, -3.9 gives -3 and 1e19 gives the
    // maximum.
    if (!std::isfinite(value))
        return 0;
    // The literal is exactly 2^63, one past the largest qint64, so >= also catches that value,
    // which the cast could not represent.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself is representable, so returning min for it matches what the cast would give.
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// Base-10 parse of the trimmed text, independent of locale; "12.5", "x" or a value beyond 64 bits
// fails, and *out is written only on success.
bool parseDecimal(const QString& text, qint64* out)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        *out = n;
    return ok;
}

QString textOf(const QJsonObject& object, QLatin1String key)
{
    return jsonText(object.value(key));
}

// Uses the fallback key only when the first key is absent, blank or not a string or number.
QString textOr(const QJsonObject& object, QLatin1String key, QLatin1String fallbackKey)
{
    const QString text = textOf(object, key);
    return text.isEmpty() ? textOf(object, fallbackKey) : text;
}

// Keeps first-seen order and skips empties, so the status and type lists hold each value once.
void appendUnique(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().trimmed();
    if (value.isDouble())
        return QString::number(truncated(value.toDouble()));
    return QString();
}

// "0" is skipped like empty text, so a numeric 0 id, which jsonText turns into "0", lets a later
// key win: {"dataSetId": 0, "id": "ab"} gives "ab". "00" is not skipped.
QString firstJsonId(const QJsonObject& object, std::initializer_list<QLatin1String> keys)
{
    for (const QLatin1String key : keys) {
        const QString text = textOf(object, key);
        if (!text.isEmpty() && text != QLatin1String("0"))
            return text;
    }
    return QString();
}

// A string such as "12.5" or "x" fails the decimal parse and reads as 0, the same as a missing
// member.
qint64 jsonInteger(const QJsonValue& value)
{
    if (value.isDouble())
        return truncated(value.toDouble());
    qint64 n = 0;
    if (value.isString() && parseDecimal(value.toString(), &n))
        return n;
    return 0;
}

// A "data" that is absent or not an object converts to an empty object and yields no records; a
// non-empty object without "records" or "list" becomes one record, so single-item replies go
// through the list parsers.
QJsonArray replyRecords(const QJsonObject& root)
{
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isArray())
        return data.toArray();
    const QJsonObject object = data.toObject();
    const QJsonValue records = object.value(QLatin1String("records"));
    if (records.isArray())
        return records.toArray();
    const QJsonValue list = object.value(QLatin1String("list"));
    if (list.isArray())
        return list.toArray();
    if (object.isEmpty())
        return QJsonArray();
    return QJsonArray{object};
}

// -1 keeps "no total" apart from an empty result; logPageTruncation writes its note only for a
// total of 0 or more.
qint64 replyTotal(const QJsonObject& root)
{
    const QJsonValue total = root.value(QLatin1String("data")).toObject().value(QLatin1String("total"));
    if (total.isDouble())
        return truncated(total.toDouble());
    qint64 n = 0;
    if (total.isString() && parseDecimal(total.toString(), &n))
        return n;
    return -1;
}

QDateTime jsonDate(const QJsonValue& value)
{
    const QString text = jsonText(value);
    if (text.isEmpty())
        return QDateTime();
    // A bare date would parse as local midnight; it means midnight UTC of that day.
    if (text.size() > 10) {
        // Only text longer than the ten characters of a bare date is tried as an ISO date-time,
        // and the result is converted to UTC.
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toUTC();
    }
    // Reached for a bare date, or for longer text that ISO rejected; that text fails this exact
    // format too and gives an invalid QDateTime.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
}

QIcon localIcon(const QJsonObject& object)
{
    const QString path = textOf(object, QLatin1String("icon"));
    if (path.startsWith(QLatin1String(":/")))
        return QIcon(path);
    return QIcon();
}

// A file's own dataPackageType and dataPackageStatus win; the caller's defaults fill them only
// when blank, so files inside a package inherit its type and status.
QList<DataFile> parseDataFiles(const QJsonArray& array, const QString& defaultPackageType,
                               const QString& defaultPackageStatus)
{
    QList<DataFile> files;
    files.reserve(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject o = element.toObject();
        DataFile f;
        f.fid = textOf(o, QLatin1String("fid"));
        if (f.fid.isEmpty())
            continue;
        f.dataSetId = firstJsonId(o, {QLatin1String("dataSetId"), QLatin1String("datasetId")});
        // "id" comes last, so the file's own id serves as the package id only when neither package
        // key is present.
        f.packageId = firstJsonId(o, {QLatin1String("dataPackageId"), QLatin1String("packageId"), QLatin1String("id")});
        f.name = textOr(o, QLatin1String("name"), QLatin1String("fileName"));
        f.type = textOf(o, QLatin1String("type"));
        f.fileType = textOf(o, QLatin1String("fileType"));
        f.packageType = textOf(o, QLatin1String("dataPackageType"));
        if (f.packageType.isEmpty())
            f.packageType = defaultPackageType;
        f.packageStatus = textOf(o, QLatin1String("dataPackageStatus"));
        if (f.packageStatus.isEmpty())
            f.packageStatus = defaultPackageStatus;
        f.md5 = textOf(o, QLatin1String("md5"));
        f.status = textOf(o, QLatin1String("status"));
        f.size = jsonInteger(o.value(QLatin1String("size")));
        files.append(std::move(f));
    }
    return files;
}

QList<DataPackage> parsePackages(const QJsonObject& object)
{
    QList<DataPackage> packages;
    const QJsonArray array = object.value(QLatin1String("dataPackages")).toArray();
    for (const QJsonValue& element : array) {
        const QJsonObject o = element.toObject();
        DataPackage p;
        p.type = textOr(o, QLatin1String("type"), QLatin1String("dataPackageType"));
        if (p.type.isEmpty())
            continue;
        p.dataSetId = firstJsonId(o, {QLatin1String("dataSetId"), QLatin1String("datasetId"), QLatin1String("id")});
        // Both key lists end with "id", so a package object carrying only "id" gets that value as
        // both data-set id and package id.
        p.packageId = firstJsonId(o, {QLatin1String("dataPackageId"), QLatin1String("packageId"), QLatin1String("id")});
        p.status = textOr(o, QLatin1String("status"), QLatin1String("dataPackageStatus"));
        p.size = jsonInteger(o.value(QLatin1String("size")));
        p.files = parseDataFiles(o.value(QLatin1String("dataFiles")).toArray(), p.type, p.status);
        // The single "dataFileVO" object is parsed after the "dataFiles" array and appended, so
        // both sources contribute files.
        const QJsonObject single = o.value(QLatin1String("dataFileVO")).toObject();
        if (!single.isEmpty())
            p.files += parseDataFiles(QJsonArray{single}, p.type, p.status);
        packages.append(std::move(p));
    }
    return packages;
}

// Stops at the first level that yields any package: the root, then "data", then every record of
// replyRecords, concatenated in record order.
QList<DataPackage> parseDetailPackages(const QJsonObject& root)
{
    QList<DataPackage> packages = parsePackages(root);
    if (!packages.isEmpty())
        return packages;
    packages = parsePackages(root.value(QLatin1String("data")).toObject());
    if (!packages.isEmpty())
        return packages;
    const QJsonArray records = replyRecords(root);
    for (const QJsonValue& record : records)
        packages += parsePackages(record.toObject());
    return packages;
}

QList<DataPackage> groupFilesIntoPackages(const QJsonObject& root, const QString& packageType)
{
    // Files get `packageType` as their default type and an empty default status.
    const QList<DataFile> files = parseDataFiles(replyRecords(root), packageType, QString());
    QList<DataPackage> packages;
    QHash<QString, int> indexOf;
    for (const DataFile& file : files) {
        // A file is dropped here only when both its own type and the `packageType` argument are
        // blank.
        if (file.packageType.isEmpty())
            continue;
        // Package id "p1", type "210" and an empty status give the key "p1|210|"; files sharing
        // all three parts join one package, which takes its ids from the first such file.
        const QString key = QStringLiteral("%1|%2|%3").arg(file.packageId, file.packageType, file.packageStatus);
        auto it = indexOf.find(key);
        if (it == indexOf.end()) {
            DataPackage p;
            p.dataSetId = file.dataSetId;
            p.packageId = file.packageId;
            p.type = file.packageType;
            p.status = file.packageStatus;
            // The stored index is taken before the append, so it is the new package's position in
            // `packages`.
            it = indexOf.insert(key, packages.size());
            packages.append(p);
        }
        DataPackage& p = packages[it.value()];
        p.files.append(file);
        // Sizes of 0 or less (missing or unparsable) are not added; positive ones add with
        // saturation, so files of 5 and -1 bytes add 5.
        if (file.size > 0)
            p.size = saturatingAdd(p.size, file.size);
    }
    return packages;
}

QList<Entry> parseSiteEntries(const QJsonObject& root, const EntryQuery& query)
{
    QList<Entry> entries;
    const QJsonArray records = replyRecords(root);
    entries.reserve(records.size());
    for (const QJsonValue& element : records) {
        const QJsonObject o = element.toObject();
        const QString siteId = firstJsonId(o, {QLatin1String("id"), QLatin1String("siteId"), QLatin1String("siteID")});
        if (siteId.isEmpty())
            continue;
        Entry e;
        // The prefixes give site 7 and data set 7 distinct ids, "site:7" and "dataset:7".
        e.entryId = QStringLiteral("site:") + siteId;
        e.parentEntryId = query.parentEntryId;
        e.kind = 0;
        e.serviceRegion = query.serviceRegion;
        e.accountScopeId = query.accountScopeId;
        e.orgCode = query.orgCode;
        e.orgName = query.orgName;
        e.siteId = siteId;
        e.name = textOr(o, QLatin1String("name"), QLatin1String("dataSetName"));
        e.description = textOf(o, QLatin1String("description"));
        e.updatedAt = jsonDate(o.value(QLatin1String("updatedDate")));
        // createdDate is used only when updatedDate is missing or does not parse.
        if (!e.updatedAt.isValid())
            e.updatedAt = jsonDate(o.value(QLatin1String("createdDate")));
        e.icon = localIcon(o);
        e.iconUrl = textOf(o, QLatin1String("iconUrl"));
        // The name falls back from "name" to "dataSetName" to the site id itself, so a kept site
        // never has an empty name or siteName.
        if (e.name.isEmpty())
            e.name = siteId;
        e.siteName = e.name;
        entries.append(std::move(e));
    }
    return entries;
}

QList<Entry> parseDataSetEntries(const QJsonArray& records, const EntryQuery& query, const QString& siteFilter,
                                 bool rootMode)
{
    QList<Entry> entries;
    entries.reserve(records.size());
    for (const QJsonValue& element : records) {
        const QJsonObject o = element.toObject();
        const QString dataSetId =
            firstJsonId(o, {QLatin1String("dataSetId"), QLatin1String("datasetId"), QLatin1String("id")});
        if (dataSetId.isEmpty())
            continue;
        const QString siteText = textOf(o, QLatin1String("siteId"));
        // Site mode keeps records that have no siteId or name the filter's site, and skips those
        // that name another site.
        if (!rootMode && !siteText.isEmpty() && siteText != siteFilter)
            continue;
        Entry e;
        e.entryId = QStringLiteral("dataset:") + dataSetId;
        e.kind = 1;
        e.serviceRegion = query.serviceRegion;
        e.accountScopeId = query.accountScopeId;
        e.orgCode = query.orgCode;
        e.orgName = query.orgName;
        e.dataSetId = dataSetId;
        e.siteName = query.siteName;
        // Root mode takes the site from the record and parents the entry under "site:<id>" unless
        // that id is empty or "0"; site mode always uses the filter's site and the query's parent.
        e.siteId = rootMode ? siteText : siteFilter;
        if (rootMode && !siteText.isEmpty() && siteText != QLatin1String("0"))
            e.parentEntryId = QStringLiteral("site:") + siteText;
        else
            e.parentEntryId = query.parentEntryId;
        e.name = textOf(o, QLatin1String("name"));
        e.description = textOf(o, QLatin1String("description"));
        e.status = textOf(o, QLatin1String("status"));
        e.updatedAt = jsonDate(o.value(QLatin1String("operationDate")));
        e.icon = localIcon(o);

        const QList<DataPackage> packages = parsePackages(o);
        for (const DataPackage& p : packages) {
            appendUnique(e.packageStatuses, p.status);
            appendUnique(e.resultTypes, p.type);
            // The status is trimmed before comparing. This branch only writes a log line; the
            // entry and its lists are built the same way either way.
            if (p.type == QLatin1String("210") && p.status.trimmed() == QLatin1String("06")
                && !isDownloadableSplatPackage(p))
                VespiraNavigationLog::append(
                    QStringLiteral("vespira-navigation.log"),
                    QStringLiteral("gateway.excludeDataSet3dgsWithoutDownloadableFile operationId=%1 dataSetId=%2 "
                                   "packageId=%3")
                        .arg(query.operationId, dataSetId, p.packageId));
        }
        // "calculateTypes" fills resultTypes only when no typed package was parsed; a non-string
        // element reads as empty and appendUnique skips it.
        if (packages.isEmpty()) {
            const QJsonArray types = o.value(QLatin1String("calculateTypes")).toArray();
            for (const QJsonValue& type : types)
                appendUnique(e.resultTypes, type.toString().trimmed());
        }
        e.size = jsonInteger(o.value(QLatin1String("size")));
        // A missing or non-positive size falls back to the sum over the raw "dataPackages" array,
        // including packages that parsePackages dropped for having no type: sizes 3 and 4 give 7,
        // and a sum of 0 or less gives -1.
        if (e.size < 1) {
            qint64 sum = 0;
            const QJsonArray raw = o.value(QLatin1String("dataPackages")).toArray();
            for (const QJsonValue& p : raw)
                sum = saturatingAdd(sum, jsonInteger(p.toObject().value(QLatin1String("size"))));
            e.size = sum > 0 ? sum : -1;
        }
        // Per the state table, 1 means not downloaded; a data set without a "210" result type gets
        // 0.
        e.downloadState = e.resultTypes.contains(QLatin1String("210")) ? 1 : 0;
        if (e.name.isEmpty())
            e.name = dataSetId;
        e.dataSetName = e.name;
        entries.append(std::move(e));
    }
    return entries;
}

bool isDownloadableSplatPackage(const DataPackage& package)
{
    if (package.type != QLatin1String("210") || !isProcessedFileStatus(package.status))
        return false;
    for (const DataFile& f : package.files) {
        if (isDownloadableResultFile(f))
            return true;
    }
    return false;
}

// Applies the same package test as isDownloadableSplatPackage, but gathers every qualifying file
// from every package, in package order and then file order.
QList<DataFile> collectDownloadableFiles(const QList<DataPackage>& packages)
{
    QList<DataFile> files;
    for (const DataPackage& p : packages) {
        if (p.type != QLatin1String("210") || !isProcessedFileStatus(p.status))
            continue;
        for (const DataFile& f : p.files) {
            if (isDownloadableResultFile(f))
                files.append(f);
        }
    }
    return files;
}

} // namespace ResourceCenterVespira
