/*
 * Provides the stateless wire format of the update service: the signed header set, the JSON
 * request bodies and the parsers for hosts, upgrade-check and feedback replies. CloudService calls
 * signedHeaders and a body builder for each request, then hands a status-200 body to the matching
 * parser. Parsers never throw; malformed input yields an empty string, an empty optional or an
 * answer of kind Nothing.
 */
#include "CloudServiceProtocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVariant>

#include <climits>

namespace mervik::updater {

namespace {

// ok is false for a parse error or a top-level value that is not an object, such as an array; the
// returned object is then empty.
QJsonObject objectOf(const QByteArray& body, bool* ok)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// Compact output has no whitespace, so the body bytes depend only on the keys and values.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Accepts only JSON numbers that are whole and fit in int: 42 gives 42, 3.5 or a string gives 0.
int integralOrZero(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<qint64>(d)) || d < INT_MIN || d > INT_MAX)
        return 0;
    return static_cast<int>(d);
}

} // namespace

// The parts are concatenated with no separator: secret "s", nonce 7 and time 100 hash the text
// "s7100".
QByteArray checkSum(const QString& appSecret, quint64 nonce, qint64 curTime)
{
    const QByteArray text = appSecret.toUtf8() + QByteArray::number(nonce) + QByteArray::number(curTime);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

std::vector<std::pair<std::string, std::string>> signedHeaders(const CloudServiceConfig& c, quint64 nonce,
                                                               qint64 curTime)
{
    return {
        {"User-Agent", c.userAgent.toStdString()},
        {"Content-Type", c.contentType.toStdString()},
        {"AppKey", c.appKey.toStdString()},
        {"Nonce", std::to_string(nonce)},
        {"CurTime", std::to_string(curTime)},
        {"CheckSum", checkSum(c.appSecret, nonce, curTime).toStdString()},
        {"Mark-Name", c.markName.toStdString()},
        {"Content-Language", c.language.toStdString()},
    };
}

// Only the first entry whose code is "public" decides; if its URL is not absolute https with a
// host, later entries are not considered.
QString parseServerUrl(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = objectOf(body, &ok);
    if (!ok || !root.value(QLatin1String("data")).isObject())
        return QString();
    const QJsonArray servers = root.value(QLatin1String("data")).toObject().value(QLatin1String("servers")).toArray();
    for (const QJsonValue& entry : servers) {
        const QJsonObject server = entry.toObject();
        if (server.value(QLatin1String("code")).toString() != QLatin1String("public"))
            continue;
        const QString url = server.value(QLatin1String("url")).toString().trimmed();
        const QUrl parsed(url, QUrl::StrictMode);
        if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty())
            return url;
        // Stops at this first public entry even though its URL was refused.
        return QString();
    }
    return QString();
}

UpgradeCheckAnswer parseUpgradeCheck(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = objectOf(body, &ok);
    UpgradeCheckAnswer answer;
    if (!ok)
        return answer;
    const QString code = root.value(QLatin1String("code")).toString();
    // This code is checked before SUCCESS and means no newer package; it needs no data object.
    if (code == QLatin1String("CP03007001")) {
        answer.kind = UpgradeCheckAnswer::LatestAlready;
        return answer;
    }
    // Any other code, or SUCCESS without a data object, gives kind Nothing.
    if (code != QLatin1String("SUCCESS") || !root.value(QLatin1String("data")).isObject())
        return answer;
    const QJsonObject d = root.value(QLatin1String("data")).toObject();
    auto text = [&](const char* key) { return d.value(QLatin1String(key)).toString(); };
    RemotePackageInfo& p = answer.package;
    p.uuid = text("uuid");
    p.softMark = text("softMark");
    p.version = text("version");
    p.fid = text("fid");
    p.fileUrl = text("fileUrl");
    // Going through QVariant accepts a number or a numeric string; anything else becomes 0.
    p.fileSize = d.value(QLatin1String("fileSize")).toVariant().toLongLong();
    p.fileName = text("fileName");
    p.fileMd5 = text("fileMd5");
    p.versionCode = integralOrZero(d.value(QLatin1String("versionCode")));
    p.remark = text("remark");
    p.allRemark = text("allRemark");
    // Marked Package even when some fields are missing; they stay empty or 0.
    answer.kind = UpgradeCheckAnswer::Package;
    return answer;
}

std::optional<QString> parseFeedbackUrl(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = objectOf(body, &ok);
    // The data key must be present; a non-string value still gives a present, empty string.
    if (!ok || root.value(QLatin1String("code")).toString() != QLatin1String("SUCCESS")
        || !root.contains(QLatin1String("data")))
        return std::nullopt;
    return root.value(QLatin1String("data")).toString();
}

// Example: ValidationFailed and InstallFailed both map to "04"; any status not listed maps to
// "02".
QString upgradeReplyCode(int status)
{
    switch (status) {
    case UpgradeStatus::InstallCompleted: return QStringLiteral("03");
    case UpgradeStatus::ValidationFailed:
    case UpgradeStatus::InstallFailed: return QStringLiteral("04");
    case UpgradeStatus::InstallCancelled: return QStringLiteral("05");
    default: return QStringLiteral("02");
    }
}

QByteArray upgradeCheckBody(const CloudServiceConfig& c)
{
    return compact({{QStringLiteral("sn"), c.deviceSn},
                    {QStringLiteral("softMark"), c.softMark},
                    {QStringLiteral("versionType"), c.versionType},
                    {QStringLiteral("version"), c.version}});
}

QByteArray upgradeReplyBody(const CloudServiceConfig& c, const QString& uuid, int status, const QString& message)
{
    return compact({{QStringLiteral("uuid"), uuid},
                    {QStringLiteral("sn"), c.deviceSn},
                    {QStringLiteral("softMark"), c.softMark},
                    {QStringLiteral("status"), upgradeReplyCode(status)},
                    {QStringLiteral("message"), message}});
}

QByteArray feedbackBody(const CloudServiceConfig& c)
{
    // The feedback request uses a fixed code and sends softMark inside a nested params object,
    // with isNative always false.
    return compact({{QStringLiteral("code"), QStringLiteral("CLOUD-FEEDBACK")},
                    {QStringLiteral("params"),
                     QJsonObject{{QStringLiteral("softMark"), c.softMark}, {QStringLiteral("isNative"), false}}}});
}

} // namespace mervik::updater
