/*
 * Builds and parses the text identities that tie a local copy to its cloud file, and picks which
 * file of a package to download. makeCloudResourceId defines the one canonical form;
 * parseCloudResourceId splits an id and checks its keys, then rebuilds it with makeCloudResourceId
 * and compares, so only text that round-trips exactly is accepted. isDownloadableResultFile
 * filters a package's files and selectPreferredDataFile ranks what passes. No state is kept
 * between calls.
 */
#include "VespiraIdentity.h"

#include <QSet>

namespace ResourceCenterVespira {

QString makeCloudResourceId(int region, const QString& organizationCode, const QString& dataSetId, const QString& fid)
{
    const QString org = organizationCode.trimmed();
    const QString dataSet = dataSetId.trimmed();
    const QString file = fid.trimmed();
    // The region must lie in the China..NorthAmerica range of ServiceRegion, and the parts are
    // trimmed first, so " a " is written as "a"; an empty result tells callers,
    // parseCloudResourceId included, that the input was unusable.
    if (region < China || region > NorthAmerica || org.isEmpty() || dataSet.isEmpty() || file.isEmpty())
        return QString();
    return QStringLiteral("vespira-v2|region=%1|org=%2|dataset=%3|fid=%4")
        .arg(serviceRegionName(region), org, dataSet, file);
}

bool parseCloudResourceId(const QString& id, CloudResourceIdentity* out)
{
    // A null `out` returns before anything else; past this point every false return leaves `out`
    // as a default identity.
    if (!out)
        return false;
    *out = CloudResourceIdentity();
    const QString trimmed = id.trimmed();
    // KeepEmptyParts keeps "a||b" at its real part count, so the empty part fails the '=' check
    // instead of vanishing; five parts means the prefix plus four key=value pairs.
    const QStringList parts = trimmed.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 5 || parts.first() != QLatin1String("vespira-v2"))
        return false;
    QHash<QString, QString> values;
    for (int i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const int eq = part.indexOf(QLatin1Char('='));
        // eq is -1 without '=' and 0 for an empty key; eq at the last index means an empty value,
        // as in "fid=" where eq is 3 and the size is 4.
        if (eq <= 0 || eq == part.size() - 1)
            return false;
        const QString key = part.left(eq);
        const QString value = part.mid(eq + 1).trimmed();
        if (value.isEmpty() || values.contains(key))
            return false;
        values.insert(key, value);
    }
    const QSet<QString> expected = {QStringLiteral("region"), QStringLiteral("org"), QStringLiteral("dataset"),
                                    QStringLiteral("fid")};
    // The key set must be exactly these four names; their order is enforced afterwards by the
    // round trip.
    if (QSet<QString>(values.keyBegin(), values.keyEnd()) != expected)
        return false;
    // An unknown region name falls back to None, which lies outside the accepted range.
    const ServiceRegion region = serviceRegionFromName(values.value(QStringLiteral("region")), None);
    if (region < China || region > NorthAmerica)
        return false;
    const QString org = values.value(QStringLiteral("org"));
    const QString dataSet = values.value(QStringLiteral("dataset"));
    const QString fid = values.value(QStringLiteral("fid"));
    // Rebuilding rejects any spelling the builder would not produce, such as reordered keys or
    // blanks around a value.
    if (makeCloudResourceId(region, org, dataSet, fid) != trimmed)
        return false;
    out->region = region;
    out->organizationCode = org;
    out->dataSetId = dataSet;
    out->fid = fid;
    return true;
}

QString makeCloudVersion(const QString& fid, const QString& md5, qint64 size)
{
    if (size < 0)
        return QString();
    // md5 wins over fid, and a size of 0 is accepted: md5 "abc" with size 10 gives
    // "md5=abc|size=10".
    if (!md5.trimmed().isEmpty())
        return QStringLiteral("md5=%1|size=%2").arg(md5.trimmed(), QString::number(size));
    if (!fid.trimmed().isEmpty())
        return QStringLiteral("fid=%1|size=%2").arg(fid.trimmed(), QString::number(size));
    return QString();
}

QString makeResultEntryId(const QString& first, const QString& second)
{
    const QString a = first.trimmed();
    const QString b = second.trimmed();
    // makeResultEntryId(" x ", "y") gives "result:x:y"; a blank part gives an empty id.
    return a.isEmpty() || b.isEmpty() ? QString() : QStringLiteral("result:%1:%2").arg(a, b);
}

bool isProcessedFileStatus(const QString& status)
{
    return status.trimmed() == QLatin1String("06");
}

bool isDownloadableResultFile(const DataFile& file)
{
    const QString type = file.type.trimmed();
    // A blank type passes as well as the two types that dataFormatNameForFileType names; status,
    // fid, fileType and packageType must all match as well.
    return (type.isEmpty() || type == QLatin1String("03") || type == QLatin1String("0301"))
           && isProcessedFileStatus(file.packageStatus) && !file.fid.trimmed().isEmpty()
           && file.fileType == QLatin1String("01") && file.packageType == QLatin1String("210");
}

QString dataFormatNameForFileType(const QString& type)
{
    const QString t = type.trimmed();
    if (t == QLatin1String("03"))
        return QStringLiteral("PLY");
    if (t == QLatin1String("0301"))
        return QStringLiteral("KSX");
    return QString();
}

DataFile selectPreferredDataFile(const QList<DataFile>& files)
{
    auto rank = [](const DataFile& f) {
        const QString t = f.type.trimmed();
        // A blank type ranks last (2), after "03" (0) and "0301" (1).
        return t == QLatin1String("03") ? 0 : t == QLatin1String("0301") ? 1 : 2;
    };
    const DataFile* best = nullptr;
    for (const DataFile& file : files) {
        if (!isDownloadableResultFile(file))
            continue;
        // Only a strictly larger size replaces an equal-rank file, so the earliest of equal files
        // wins; `best` points into `files` and is copied on return.
        if (!best || rank(file) < rank(*best) || (rank(file) == rank(*best) && file.size > best->size))
            best = &file;
    }
    return best ? *best : DataFile();
}

} // namespace ResourceCenterVespira
