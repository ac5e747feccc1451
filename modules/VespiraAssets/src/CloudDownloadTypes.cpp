/*
 * Implements the pure helpers declared alongside the download types: status names, composite cloud
 * keys, hashed ids, lenient JSON readers, identity comparisons and a check of published locations.
 * Keys join trimmed parts with length prefixes, so part boundaries stay unambiguous, while ids
 * hash the joined text. The JSON readers accept a string or a number for the same member and fall
 * back to an empty or zero value. The only shared state is a constant name table indexed by status
 * value.
 */
#include "CloudDownloadTypes.h"

#include "VespiraIdentity.h"
#include "VespiraRegions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace ResourceCenterVespira {

namespace {

// Indexed by CloudDownloadStatus value, so the order must match the enum and the table must keep
// its ten entries for the bound in cloudDownloadStatusName.
const char* const kStatusNames[] = {"Idle",       "Resolving",  "Downloading", "Paused", "Verifying",
                                    "Committing", "Downloaded", "Failed",      "Canceled", "Discarding"};

QString lengthPrefixed(const QString& text)
{
    // The length counts UTF-16 units, e.g. "ab" gives "2:ab"; the prefix keeps "a"+"bc"
    // ("1:a2:bc") apart from "ab"+"c" ("2:ab1:c").
    return QString::number(text.size()) + QLatin1Char(':') + text;
}

QString sha256Prefix(const QString& text)
{
    // 32 hex digits are the first 16 bytes of the 32-byte digest.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

qint64 truncatedInt64(double value)
{
    // NaN and infinities become 0.
    if (!std::isfinite(value))
        return 0;
    // Values beyond the qint64 range are clamped, because casting them would be undefined.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    // The cast truncates toward zero, e.g. -2.7 gives -2.
    return static_cast<qint64>(value);
}

// The cleaned `path` relative to the cleaned `base`, "/"-separated; empty when either is not absolute.
QString cleanRelative(const QString& base, const QString& path)
{
    return QDir(QDir::cleanPath(base)).relativeFilePath(QDir::cleanPath(path));
}

bool isContainedRelative(const QString& relative)
{
    // Rejects an empty result, the base itself ("."), any path that climbs out through "..", and
    // an absolute result, which relativeFilePath returns when no relative path exists.
    return !relative.isEmpty() && relative != QLatin1String(".") && relative != QLatin1String("..")
           && !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative);
}

} // namespace

QString cloudDownloadStatusName(int status)
{
    // Negative or out-of-range values give an empty string rather than reading past the table.
    return status >= 0 && status <= 9 ? QString::fromLatin1(kStatusNames[status]) : QString();
}

int parseCloudDownloadStatus(const QString& name)
{
    const QString t = name.trimmed();
    // The match is exact and case-sensitive, so "downloading" gives Idle; starting at Resolving is
    // harmless because "Idle" falls through to Idle anyway.
    for (int status = Resolving; status <= Discarding; ++status) {
        if (t == QLatin1String(kStatusNames[status]))
            return status;
    }
    return Idle;
}

bool isFinalizingStatus(int status)
{
    return status == Verifying || status == Committing || status == Discarding;
}

bool isTransferringStatus(int status)
{
    return status == Resolving || status == Downloading;
}

bool CloudDownloadProgress::operator==(const CloudDownloadProgress& o) const
{
    // Every member takes part, so a field added to the struct needs a term here, or changes to it
    // go unnoticed by operator!=.
    return filled == o.filled && taskId == o.taskId && entryId == o.entryId && serviceRegion == o.serviceRegion
           && accountScopeId == o.accountScopeId && cloudResourceId == o.cloudResourceId
           && cloudVersion == o.cloudVersion && displayName == o.displayName && resultTypeId == o.resultTypeId
           && dataFormatName == o.dataFormatName && orgName == o.orgName && siteName == o.siteName
           && dataSetName == o.dataSetName && status == o.status && bytesReceived == o.bytesReceived
           && bytesTotal == o.bytesTotal && progressPercent == o.progressPercent
           && materialization == o.materialization && bytesPerSecond == o.bytesPerSecond
           && remainingSeconds == o.remainingSeconds && attemptStartedAtUtc == o.attemptStartedAtUtc
           && discardRequestId == o.discardRequestId && targetFilePath == o.targetFilePath
           && replacementDirectory == o.replacementDirectory && localPath == o.localPath && error == o.error;
}

CloudCopyIdentity CloudCopyIdentity::fromRecord(const QJsonObject& r)
{
    // A missing or non-string member reads as empty text, untrimmed; the braces follow the
    // struct's member order.
    auto text = [&](const char* key) { return r.value(QLatin1String(key)).toString(); };
    return {text("serviceRegion"), text("accountScopeId"), text("cloudResourceId"), text("cloudVersion"), text("fid")};
}

QString makeCloudVersionKey(int region, const QString& accountScopeId, const QString& cloudResourceId,
                            const QString& cloudVersion)
{
    // Any part that is empty after trimming makes the whole key empty; e.g. "acc", "r9", "v1" add
    // "3:acc2:r91:v1" after the region's prefixed name.
    const QString parts[] = {serviceRegionName(region), accountScopeId.trimmed(), cloudResourceId.trimmed(),
                             cloudVersion.trimmed()};
    QString key;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return QString();
        key += lengthPrefixed(part);
    }
    return key;
}

QString makeCloudFileKey(int region, const QString& accountScopeId, const QString& cloudResourceId,
                         const QString& cloudVersion, const QString& fid)
{
    const QString versionKey = makeCloudVersionKey(region, accountScopeId, cloudResourceId, cloudVersion);
    const QString f = fid.trimmed();
    // An empty version key or an empty trimmed fid gives an empty file key.
    return versionKey.isEmpty() || f.isEmpty() ? QString() : versionKey + lengthPrefixed(f);
}

QString makeCloudResourceKey(int region, const QString& accountScopeId, const QString& resourceId)
{
    const QString account = accountScopeId.trimmed(), resource = resourceId.trimmed();
    // The resource is last and so needs no length prefix; regions outside China..NorthAmerica give
    // an empty key.
    if (region < China || region > NorthAmerica || account.isEmpty() || resource.isEmpty())
        return QString();
    return lengthPrefixed(serviceRegionName(region)) + lengthPrefixed(account) + resource;
}

QString hashedName(const QString& prefix, const QString& text)
{
    return prefix + QLatin1Char('-') + sha256Prefix(text);
}

QString makeDownloadTaskId(int region, const QString& accountScopeId, const QString& orgCode,
                           const QString& dataSetId, const QString& fid, const QString& entryId)
{
    // Unlike the keys, empty parts are not rejected and still hash; the multi-argument arg fills
    // all six markers in one pass, so a "%" inside a value is not substituted again.
    const QString source = QStringLiteral("%1|%2|%3|%4|%5|%6")
                               .arg(serviceRegionName(region), accountScopeId.trimmed(), orgCode.trimmed(),
                                    dataSetId.trimmed(), fid.trimmed(), entryId.trimmed());
    return QStringLiteral("vespira-download-") + sha256Prefix(source);
}

bool sameCopyIdentity(const CloudCopyIdentity& a, const CloudCopyIdentity& b)
{
    const QString* left[] = {&a.serviceRegion, &a.accountScopeId, &a.cloudResourceId, &a.cloudVersion, &a.fid};
    const QString* right[] = {&b.serviceRegion, &b.accountScopeId, &b.cloudResourceId, &b.cloudVersion, &b.fid};
    // A part that is empty on the left fails, so identities with any blank part never match, not
    // even each other.
    for (int i = 0; i < 5; ++i) {
        const QString l = left[i]->trimmed();
        if (l.isEmpty() || l != right[i]->trimmed())
            return false;
    }
    return true;
}

bool sameRecordedIdentity(const QJsonObject& a, const QJsonObject& b)
{
    for (const char* key : {"serviceRegion", "accountScopeId", "cloudResourceId", "cloudVersion", "fid"}) {
        // QJsonValue equality includes the type, so the number 1 and the string "1" differ.
        if (a.value(QLatin1String(key)) != b.value(QLatin1String(key)))
            return false;
    }
    return true;
}

QString jsonText(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isString())
        return v.toString().trimmed();
    // A number becomes its truncated integer, e.g. 12.9 gives "12"; bools, null, arrays and
    // objects give "".
    if (v.isDouble())
        return QString::number(truncatedInt64(v.toDouble()));
    return QString();
}

QString jsonPath(const QJsonObject& object, const QString& key)
{
    const QString path = object.value(key).toString();
    return path.trimmed().isEmpty() ? QString() : path;
}

qint64 jsonInt64(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isDouble())
        return truncatedInt64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        // Only base-10 integers parse, so "0x10" or "12.5" give 0, the same as a real 0.
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

bool jsonBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Only whole nonzero numbers count as true: 2 is true, 0.5 and 0 are false.
        return std::isfinite(d) && d != 0.0 && std::floor(d) == d;
    }
    // Strings are compared case-insensitively, so "YES" is true; absent or null members give an
    // empty string and therefore false.
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

QJsonObject dataObject(const QJsonObject& object)
{
    const QJsonValue data = object.value(QLatin1String("data"));
    // Falls back to the object itself when "data" is missing, not an object, or an empty object.
    return data.isObject() && !data.toObject().isEmpty() ? data.toObject() : object;
}

int recordServiceRegion(const QJsonObject& record)
{
    // The stored region name wins; only when it does not resolve is the region derived from
    // cloudResourceId.
    const ServiceRegion named = serviceRegionFromName(record.value(QLatin1String("serviceRegion")).toString(), None);
    if (named != None)
        return named;
    return serviceRegionFromIdentity(record.value(QLatin1String("cloudResourceId")).toString());
}

QString errorStage(const Error& error)
{
    // An explicit stage wins; otherwise the stage is inferred from the code, and an unknown code
    // gives "".
    if (!error.stage.isEmpty())
        return error.stage;
    if (error.code.startsWith(QLatin1String("VESPIRA_EXTRACT")) || error.code.startsWith(QLatin1String("VESPIRA_ARCHIVE")))
        return QStringLiteral("extract");
    if (error.code == QLatin1String("DOWNLOAD_SIZE_MISMATCH") || error.code == QLatin1String("DOWNLOAD_CHECKSUM_MISMATCH"))
        return QStringLiteral("verify");
    if (error.code == QLatin1String("NETWORK_ERROR"))
        return QStringLiteral("download");
    return QString();
}

void registerCloudDownloadMetaTypes()
{
    // The names match the Q_DECLARE_METATYPE declarations, which these types need before they can
    // cross queued connections.
    qRegisterMetaType<CloudDownloadStatus>("ResourceCenterVespira::CloudDownloadStatus");
    qRegisterMetaType<CloudDownloadProgress>("ResourceCenterVespira::CloudDownloadProgress");
}

bool isUnfinishedPublishedCopy(const QString& completionId, const QJsonObject& manifest, const CloudCopyIdentity& a,
                               const CloudCopyIdentity& b)
{
    // True only for a non-empty completion id that the manifest carries, matching non-blank
    // identities, and a manifest that is neither Deleted nor Ready.
    return !completionId.isEmpty()
           && manifest.value(QLatin1String("downloadCompletionId")).toString() == completionId
           && sameCopyIdentity(a, b) && manifest.value(QLatin1String("state")).toString() != QLatin1String("Deleted")
           && manifest.value(QLatin1String("materializationState")).toString() != QLatin1String("Ready");
}

bool isTaskTransactionOfAttempt(const QString& taskId, const QString& attemptToken, const QJsonObject& transaction)
{
    // An empty token never matches, even against a transaction that also stores an empty token.
    return !attemptToken.isEmpty() && transaction.value(QLatin1String("transactionId")).toString() == taskId
           && transaction.value(QLatin1String("attemptToken")).toString() == attemptToken;
}

bool isValidPublishedLocation(const QString& root, const QString& taskId, const QString& directory,
                              const QString& dataPath)
{
    if (!QDir::isAbsolutePath(root) || !QDir::isAbsolutePath(directory) || !QDir::isAbsolutePath(dataPath))
        return false;
    const QString relativeDirectory = cleanRelative(root, directory);
    // The directory must lie strictly inside the root and the data path strictly inside the
    // directory; "." is rejected, so neither may equal its base.
    if (!isContainedRelative(relativeDirectory) || !isContainedRelative(cleanRelative(directory, dataPath)))
        return false;
    const QString first = relativeDirectory.section(QLatin1Char('/'), 0, 0);
    if (first == QLatin1String(".staging"))
        return !taskId.isEmpty() && relativeDirectory == QStringLiteral(".staging/%1/complete").arg(taskId);
    // Any other top-level folder passes except .locks and .deleting.
    return first != QLatin1String(".locks") && first != QLatin1String(".deleting");
}

} // namespace ResourceCenterVespira
