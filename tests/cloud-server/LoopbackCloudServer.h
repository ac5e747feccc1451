#pragma once

#include "LoopbackTlsServer.h"

#include <QJsonObject>
#include <QString>

namespace tarsilon::test {

// A stand-in for the cloud service on the loopback TLS scaffold. Below the API path it answers
// POST /login (checking the account), GET /user-infos and GET /organizations/actions/select (checking
// "Authorization: <type> <token>", 401 otherwise), HEAD/GET on the API path itself (404 by default, as a
// real API root), and thumbnails: "/thumbs/chain/<n>" redirects n times before the image,
// "/thumbs/image" answers a small PNG-like body, "/thumbs/sized/<bytes>" a body of that size. Any
// answer can be replaced with setReply (faults: 401 with HTML, 500 with "SUCCESS", 502 non-JSON, an
// array root, ...). All members are thread-safe.
class LoopbackCloudServer
{
public:
    static constexpr const char* ApiPath = "/cloud/dim/core/api/v1";

    enum class TokenShape {
        NestedToken,   // {"code":"SUCCESS","data":{"token":{"accessToken","tokenType","expiresIn"}}}
        FlatSnakeCase, // {"code":"0","data":{"access_token","token_type","expires_in"}}
        DataIsToken,   // {"code":"SUCCESS","data":"<token>"}
    };

    explicit LoopbackCloudServer(const QString& address = QStringLiteral("127.0.0.1"));
    ~LoopbackCloudServer();

    bool start(QString* error = nullptr);
    void stop();
    LoopbackTlsServer& tls() { return m_tls; }
    // "https://<address>:<port>/cloud/dim/core/api/v1"
    QString apiBaseUrl() const;
    QString origin() const { return m_tls.baseUrl(); }
    // The full request path of an API path ("/login" → "/cloud/dim/core/api/v1/login").
    static QByteArray pathOf(const QByteArray& apiPath);

    void setAccount(const QString& userName, const QString& password);
    // The token the login hands out, its type ("" leaves it out) and lifetime fields (raw JSON values,
    // left out when null).
    void setToken(const QString& accessToken, const QString& tokenType, TokenShape shape,
                  const QJsonValue& expiresIn = QJsonValue(7200), const QJsonValue& snakeExpiresIn = QJsonValue());
    QString accessToken() const;
    // Replaces every answer of `method` on the full `path` with `reply` until clearReply.
    void setReply(const QByteArray& method, const QByteArray& path, const Reply& reply);
    void clearReply(const QByteArray& method, const QByteArray& path);
    // Status of the API root's HEAD/GET (e.g. 404, 405, 503).
    void setProbeStatus(int status);
    // True when the request carries "Authorization: <type> <token>" of the current token.
    bool isAuthorised(const RecordedRequest& request) const;

    // Serves an organisation's listing routes from `fixture` (see CloudFixtureOrganization.h):
    // GET /sites, /data-sets (root pages, or one site's with siteId), /data-sets/<id> and /data-files.
    // Replaces an earlier fixture; its routes stay registered.
    void serveOrganization(const QJsonObject& fixture);
    // The most requests of one route group ("sites", "data-sets", "detail", "data-files") that were
    // being answered at the same time since the fixture was set or the counters were reset.
    int maxConcurrent(const QString& group) const;
    int requestCount(const QString& group) const;
    void resetCounters();

    // Serves one data file for download: GET /data-files/actions/download-info?fid=<fid> (authorised)
    // answers {"fid","fileName","downloadUrl","md5","fileType":"01","size"} in the envelope, and the
    // download URL, "<origin>/signed/<fid>?Expires=…&Signature=<secret>", serves the file with byte
    // ranges (FileRoute). The URL is not checked for its query, as a signed storage URL would be.
    void serveDownload(const QString& fid, const QString& filePath, const QString& fileName, const QString& md5);
    // Replaces the members of the download information (a null value removes the member; "data" is
    // used as given when `raw` is set, so that any shape can be served).
    void setDownloadInfo(const QJsonObject& members, bool raw = false);
    // The file route's options (faults: ignored range, a 206 from another offset, a stall).
    void setDownloadFileRoute(const FileRoute& route);
    QByteArray downloadFilePath() const; // the request path of the file route
    static QByteArray downloadInfoPath() { return pathOf("/data-files/actions/download-info"); }
    // The secret of the signed URL's query: it must appear in no log, record or error.
    static QString downloadSecret() { return QStringLiteral("sig-5ecr3t-a9f1c2"); }

private:
    Reply answer(const RecordedRequest& request);
    Reply answerOrganization(const QString& group, const RecordedRequest& request);
    Reply answerDownloadInfo(const RecordedRequest& request);

    LoopbackTlsServer m_tls;
    struct State;
    std::unique_ptr<State> m_state;
    struct Organization;
    std::unique_ptr<Organization> m_organization;
};

} // namespace tarsilon::test
