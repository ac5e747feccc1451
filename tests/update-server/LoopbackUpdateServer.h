#pragma once

#include "LoopbackTlsServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarsilon::test {

// One upgrade reply as the update server received it.
struct UpgradeReplyRecord
{
    QString uuid;
    QString status; // "02", "03", "04", "05"
    QString message;
    QString sn;
    QString softMark;
};

// A stand-in for the update service on the loopback TLS scaffold. It checks the signed headers of every
// service request (AppKey, Nonce as an unsigned 64-bit decimal, CurTime within 300 s of now, CheckSum =
// SHA-1 of secret + Nonce + CurTime, and the fixed User-Agent, Content-Type, Mark-Name and
// Content-Language) and answers 401 on any failure; it answers the server-hosts lookup, the upgrade
// check, the upgrade reply and the feedback-page request with scripted answers, records every upgrade
// reply, and serves package files. All members are thread-safe.
class LoopbackUpdateServer
{
public:
    static constexpr const char* ServerHostsPath = "/cloud/public/config/open-api/v1/server-hosts";
    static constexpr const char* DynamicUrlsPath = "/cloud/public/config/open-api/v1/dynamic-urls";
    static constexpr const char* UpgradePath = "/cloud/public/iot/open-api/v1/ota/actions/proactive-upgrade";
    static constexpr const char* UpgradeReplyPath = "/cloud/public/iot/open-api/v1/ota/actions/proactive-upgrade-reply";

    struct Options
    {
        QString address = QStringLiteral("127.0.0.1");
        QString appKey = QStringLiteral("q7wz3m5pkx2d");
        QString appSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
        // Every service path is served below this prefix (e.g. "/gw").
        QByteArray pathPrefix;
    };

    enum class CheckAnswer {
        Offer,         // {"code":"SUCCESS","data":<offer>}
        LatestAlready, // {"code":"CP03007001"}
        OtherCode,     // {"code":"CP09999999"}
        NonObject,     // [1,2]
        MissingData,   // {"code":"SUCCESS"}
    };

    LoopbackUpdateServer();
    explicit LoopbackUpdateServer(const Options& options);
    ~LoopbackUpdateServer();

    bool start(QString* error = nullptr);
    void stop();

    LoopbackTlsServer& tls();
    // "https://<address>:<port>": the base URL to configure.
    QString baseUrl() const;
    // baseUrl() + the path prefix: the address this server offers as its own public server.
    QString serviceUrl() const;
    QString caFile() const;
    // The full request path of a service path (prefix + path).
    QByteArray pathOf(const char* servicePath) const;

    // The server-hosts answer: a "public" entry with `url` (empty: this server's serviceUrl()), or a raw
    // body. A status other than 200 is set with setStatus().
    void setPublicServerUrl(const QString& url);
    void setServerHostsBody(const QByteArray& body);
    void setCheckAnswer(CheckAnswer answer);
    void setOffer(const QJsonObject& data);
    void setFeedbackUrl(const QString& url);
    // Forces an HTTP status (0: none) on a service path, e.g. 404.
    void setStatus(const char* servicePath, int status);

    // Serves `filePath` at "/packages/<name>" and answers "/redirect/<name>" with a 302 to it; returns
    // the package URL.
    QString addPackage(const QString& name, const QString& filePath, const FileRoute& options = {});
    QString redirectUrl(const QString& name) const;
    // An offer for a package added before: uuid, softMark, version, fileUrl, fileSize, fileName,
    // fileMd5 (of the file, or a wrong one), versionCode and remarks.
    QJsonObject offerFor(const QString& name, const QString& version, const QString& uuid, bool wrongMd5 = false) const;

    QList<UpgradeReplyRecord> upgradeReplies() const;
    // Why requests were refused with 401, one line each.
    QStringList headerFailures() const;
    // Called on a server thread for every accepted upgrade reply.
    void onUpgradeReply(std::function<void(const UpgradeReplyRecord&)> callback);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarsilon::test
