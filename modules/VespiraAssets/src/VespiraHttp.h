#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace ResourceCenterVespira {

// The plug-in's one error record. A failure when code or message is non-empty or httpStatus is not 0;
// a default value means success. Messages are fixed English texts, cleaned of secrets and addresses
// (TarsilonRedaction) wherever they are filled from outside text.
struct Error
{
    QString code;
    QString message;
    int httpStatus = 0;
    QString stage;

    bool isFailure() const { return !code.isEmpty() || !message.isEmpty() || httpStatus != 0; }
    bool operator==(const Error& o) const
    {
        return code == o.code && message == o.message && httpStatus == o.httpStatus && stage == o.stage;
    }
};

// Builds an error whose message, when it carries outside text, has passed the redaction helper.
Error makeError(const QString& code, const QString& message, int httpStatus = 0);

// Fills the code and message of `error`, which may be null.
inline void setError(Error* error, const QString& code, const QString& message)
{
    if (error) {
        error->code = code;
        error->message = message;
    }
}

// setError, then false: for `return fail(error, ...);`.
inline bool fail(Error* error, const QString& code, const QString& message)
{
    setError(error, code, message);
    return false;
}

// Called exactly once: `root` is the whole reply object (empty when the body was not a JSON object).
using JsonReplyCallback = std::function<void(const QJsonObject& root, const Error& error, int httpStatus)>;
// Called exactly once: `bytes` is the body, empty when the fetch failed before one was read.
using ThumbnailCallback = std::function<void(const QByteArray& bytes, const Error& error, int httpStatus)>;

// Reply envelope (pure).
Error evaluateReplyEnvelope(const QJsonObject& root, int httpStatus);
QString normalizeErrorCode(const QString& code, int httpStatus);
bool isSuccessCode(const QString& code);
bool isAllZeroDigits(const QString& text);
Error errorFromNetworkReply(QNetworkReply::NetworkError error, const QString& errorString, int httpStatus);
Error errorFromJsonParse(const QJsonParseError& error, int httpStatus);
QString firstJsonText(const QJsonObject& object, const QStringList& keys);
QString envelopeCode(const QJsonObject& root);
QString envelopeMessage(const QJsonObject& root);
QJsonArray envelopeList(const QJsonObject& root);

// URL rules (pure).
int effectivePort(const QUrl& url);
bool isSameOrigin(const QUrl& a, const QUrl& b);
bool isHttpUrl(const QUrl& url);
bool isRedirectAllowed(const QUrl& from, const QUrl& to);

// The API base URL given by the environment variable TARSILON_VESPIRA_API_BASE_URL: accepted only as an
// https URL with a host (trailing slashes removed); anything else gives an empty text and a warning.
// An accepted override is logged once per process. Used by the session and the account settings page.
QString apiBaseUrlOverride();

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(ResourceCenterVespira::Error)
