/*
 * Turns the outcomes of HTTP requests into Error records and checks URLs for the client.
 * evaluateReplyEnvelope reads a reply's code and message from several possible keys, treats a
 * family of codes as success, and maps HTTP statuses and known code names onto a small set of
 * normalised codes. Network and JSON failures get codes of their own. Each error built here goes
 * through makeError, so text from the server is redacted and capped. The URL helpers compare
 * origins with default ports filled in and refuse some redirects, and apiBaseUrlOverride reads the
 * environment override.
 */
#include "VespiraHttp.h"

#include "VespiraLog.h"
#include "VespiraRegions.h"

#include <TarsilonOutsideText.h>
#include <TarsilonRedaction.h>

#include <QJsonValue>
#include <QMutex>

Q_LOGGING_CATEGORY(lcVespira, "tarsilon.vespira")

namespace ResourceCenterVespira {

Error makeError(const QString& code, const QString& message, int httpStatus)
{
    Error error;
    // Both may come from the server, of any length: capped before any view shows them.
    error.code = TarsilonOutsideText::capped(code);
    error.message = TarsilonOutsideText::capped(TarsilonRedaction::redactSecrets(message));
    error.httpStatus = httpStatus;
    return error;
}

// Empty text does not count as all zeros, so isSuccessCode's "C" form needs at least one digit
// after the letter; "000" is true.
bool isAllZeroDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

bool isSuccessCode(const QString& code)
{
    // The check works on trimmed uppercase text, so "ok", " 0 " and "c0000" all count as success.
    // A blank code also counts, which leaves the HTTP status to decide; "C" alone and "C01" do
    // not.
    const QString c = code.trimmed().toUpper();
    if (c.isEmpty() || c == QLatin1String("SUCCESS") || c == QLatin1String("OK") || c == QLatin1String("0")
        || c == QLatin1String("200") || isAllZeroDigits(c))
        return true;
    return c.size() > 1 && c.at(0) == QLatin1Char('C') && isAllZeroDigits(c.mid(1));
}

// Each line tests the HTTP status before the code, and the lines run in order, so a 401 reply with
// the code "NO_PERMISSION" still becomes "AUTH_EXPIRED". Names match case-insensitively, but an
// unknown code is returned trimmed in its own case: ("e42", 200) gives "e42", ("", 200) gives an
// empty code and ("", 500) gives "REQUEST_FAILED".
QString normalizeErrorCode(const QString& code, int httpStatus)
{
    const QString trimmed = code.trimmed();
    const QString c = trimmed.toUpper();
    auto in = [&c](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (c == QLatin1String(name))
                return true;
        }
        return false;
    };
    if (httpStatus == 401 || in({"401", "UNAUTHORIZED", "TOKEN_EXPIRED", "AUTH_EXPIRED"}))
        return QStringLiteral("AUTH_EXPIRED");
    if (httpStatus == 403 || in({"403", "FORBIDDEN", "NO_PERMISSION"}))
        return QStringLiteral("NO_PERMISSION");
    if (httpStatus == 404 || in({"404", "RESOURCE_DELETED", "NOT_FOUND"}))
        return QStringLiteral("RESOURCE_DELETED");
    if (httpStatus == 429 || in({"429", "TOO_MANY_REQUESTS", "RATE_LIMITED"}))
        return QStringLiteral("RATE_LIMITED");
    if (in({"C00000005", "ORGANIZATION_CONTEXT_REQUIRED"}))
        return QStringLiteral("ORGANIZATION_CONTEXT_REQUIRED");
    if (in({"ORG_MISMATCH", "ORGANIZATION_MISMATCH"}))
        return QStringLiteral("ORG_MISMATCH");
    if (!trimmed.isEmpty())
        return trimmed;
    if (httpStatus < 400)
        return QString();
    return QStringLiteral("REQUEST_FAILED");
}

// Keys are tried in list order and the first non-blank value wins; a number is written as an
// integer with any fraction dropped.
QString firstJsonText(const QJsonObject& object, const QStringList& keys)
{
    for (const QString& key : keys) {
        const QJsonValue value = object.value(key);
        QString text;
        if (value.isString())
            text = value.toString().trimmed();
        else if (value.isDouble())
            text = QString::number(qint64(value.toDouble()));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString envelopeCode(const QJsonObject& root)
{
    // Earlier keys take precedence, so a reply carrying both "code" and "error" reports "code".
    static const QStringList keys = {QStringLiteral("code"), QStringLiteral("errorCode"), QStringLiteral("errCode"),
                                     QStringLiteral("error_code"), QStringLiteral("error")};
    return firstJsonText(root, keys);
}

QString envelopeMessage(const QJsonObject& root)
{
    static const QStringList keys = {QStringLiteral("msg"), QStringLiteral("message"), QStringLiteral("errorMessage"),
                                     QStringLiteral("error_description")};
    const QString message = firstJsonText(root, keys);
    // The same keys are looked up inside a "data" object only when the root has no message.
    return message.isEmpty() ? firstJsonText(root.value(QLatin1String("data")).toObject(), keys) : message;
}

// Unlike replyRecords, a "data" object without "records" or "list" yields nothing, not itself as
// one record.
QJsonArray envelopeList(const QJsonObject& root)
{
    const QJsonValue data = root.value(QLatin1String("data"));
    if (data.isArray())
        return data.toArray();
    const QJsonObject object = data.toObject();
    if (object.value(QLatin1String("records")).isArray())
        return object.value(QLatin1String("records")).toArray();
    if (object.value(QLatin1String("list")).isArray())
        return object.value(QLatin1String("list")).toArray();
    return QJsonArray();
}

Error evaluateReplyEnvelope(const QJsonObject& root, int httpStatus)
{
    // An empty root is an error only for an HTTP status of 400 or more, and then it gets a generic
    // message.
    if (root.isEmpty()) {
        if (httpStatus >= 400)
            return makeError(normalizeErrorCode(QString(), httpStatus), QStringLiteral("HTTP request failed."),
                             httpStatus);
        return Error();
    }
    QString code = envelopeCode(root);
    // A success code does not hide an HTTP failure: {"code":"0"} with 404 gives
    // "RESOURCE_DELETED", derived from the status alone. A non-success code is an error even with
    // 200: {"code":"forbidden"} gives "NO_PERMISSION".
    if (isSuccessCode(code)) {
        if (httpStatus < 400)
            return Error();
        code = normalizeErrorCode(QString(), httpStatus);
    } else {
        code = normalizeErrorCode(code, httpStatus);
    }
    return makeError(code, envelopeMessage(root), httpStatus);
}

Error errorFromNetworkReply(QNetworkReply::NetworkError error, const QString& errorString, int httpStatus)
{
    if (error == QNetworkReply::NoError)
        return Error();
    // Cancellation and timeout get codes of their own; any other network error is "NETWORK_ERROR",
    // and the enum's number is appended to the message.
    QString code = QStringLiteral("NETWORK_ERROR");
    if (error == QNetworkReply::OperationCanceledError)
        code = QStringLiteral("REQUEST_CANCELED");
    else if (error == QNetworkReply::TimeoutError)
        code = QStringLiteral("REQUEST_TIMEOUT");
    return makeError(code, QStringLiteral("%1 (%2)").arg(errorString, QString::number(int(error))), httpStatus);
}

Error errorFromJsonParse(const QJsonParseError& error, int httpStatus)
{
    // When the parse succeeded, the only failure left is a root that is not an object.
    return makeError(QStringLiteral("RESPONSE_INVALID"),
                     error.error != QJsonParseError::NoError ? error.errorString()
                                                             : QStringLiteral("JSON root is not an object."),
                     httpStatus);
}

int effectivePort(const QUrl& url)
{
    // An explicit port wins; otherwise http and https get their default ports, and any other
    // scheme gets -1.
    if (url.port() != -1)
        return url.port();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return 443;
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return 80;
    return -1;
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host(QUrl::FullyDecoded).compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0
           && effectivePort(a) == effectivePort(b);
}

bool isHttpUrl(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
               || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

bool isRedirectAllowed(const QUrl& from, const QUrl& to)
{
    // Only the source's scheme matters: https may redirect only to https, http may go to either,
    // and a target that is not http(s) with a host is refused.
    if (!isHttpUrl(to))
        return false;
    const bool fromHttps = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return !fromHttps || to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString apiBaseUrlOverride()
{
    // Returns empty when the variable is unset, blank or rejected by acceptedHttpsBaseUrl.
    const QString raw = qEnvironmentVariable("TARSILON_VESPIRA_API_BASE_URL").trimmed();
    if (raw.isEmpty())
        return QString();
    const QString accepted = acceptedHttpsBaseUrl(raw);
    // These statics are shared by every call on every thread; the mutex serialises access to
    // `announced` and the messages.
    static QMutex mutex;
    static QString announced;
    QMutexLocker lock(&mutex);
    // A rejected value warns on every call, while an accepted one is announced once for each
    // distinct value, so repeated reads of the same override log nothing more.
    if (accepted.isEmpty()) {
        qCWarning(lcVespira).noquote()
            << "[VespiraAssets] TARSILON_VESPIRA_API_BASE_URL is not an https URL with a host; it is ignored.";
    } else if (announced != accepted) {
        announced = accepted;
        qCInfo(lcVespira).noquote() << "[VespiraAssets] The Vespira API base URL is overridden by"
                                       " TARSILON_VESPIRA_API_BASE_URL; region detection is off for it.";
    }
    return accepted;
}

} // namespace ResourceCenterVespira
