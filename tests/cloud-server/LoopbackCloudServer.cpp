/*
 * Implements the loopback cloud service on the TLS server. The constructor sends every fixed route
 * to one handler, answer. answer checks, in order, for a scripted reply, the API root probe,
 * login, the thumbnail routes, and finally the authorised routes. Shared settings live in State
 * behind one mutex that the setters lock; answer releases it before isAuthorised locks it again.
 * serveDownload adds a signed file route and a download-info route, and answerDownloadInfo merges
 * the stored download object with any overrides to build its answer.
 */
#include "LoopbackCloudServer.h"

#include "CloudFixtureOrganization.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

namespace tarsilon::test {

// Holds all mutable server settings, guarded by the mutex. The defaults give a working account and
// a nested-token login before any setter runs.
struct LoopbackCloudServer::State
{
    mutable QMutex mutex;
    QString userName = QStringLiteral("alice");
    QString password = QStringLiteral("correct horse");
    QString token = QStringLiteral("tok-a1b2c3");
    QString tokenType = QStringLiteral("Bearer");
    TokenShape shape = TokenShape::NestedToken;
    // expiresIn starts at 7200 while snakeExpiresIn starts null, so by default only the camel-case
    // lifetime is sent.
    QJsonValue expiresIn = 7200;
    QJsonValue snakeExpiresIn;
    int probeStatus = 404;
    // Each key is the method, one space, then the full path, such as "GET
    // /cloud/dim/core/api/v1/user-infos".
    QHash<QByteArray, Reply> replies; // "METHOD path"
    QJsonObject download;              // the download information of the served file
    QJsonObject downloadOverride;
    bool downloadRaw = false;
    FileRoute file;
    // The request path of the file route, set by serveDownload and used by the download URL and
    // setDownloadFileRoute.
    QByteArray filePath;
};

namespace {

Reply json(int status, const QJsonObject& object)
{
    return Reply{status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
}

Reply envelope(const QJsonValue& data)
{
    return json(200, QJsonObject{{QStringLiteral("code"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), data}});
}

} // namespace

LoopbackCloudServer::LoopbackCloudServer(const QString& address)
    : m_tls(address)
    , m_state(std::make_unique<State>())
{
    // Every fixed route shares this handler; answer picks the reply from the path.
    const LoopbackTlsServer::Handler handler = [this](const RecordedRequest& request) { return answer(request); };
    for (const char* path : {"/login", "/user-infos", "/organizations/actions/select", "/thumbs/image"})
        m_tls.route(QByteArray(path) == "/login" ? "POST" : "GET", pathOf(path), handler);
    m_tls.route("GET", ApiPath, handler);
    // Chains 0 to 8 are routed, so a test can ask for at most eight redirects.
    for (int n = 0; n <= 8; ++n)
        m_tls.route("GET", pathOf("/thumbs/chain/" + QByteArray::number(n)), handler);
    // Only these three sizes are routed.
    for (qint64 size : {qint64(8388608), qint64(8388609), qint64(9437184)})
        m_tls.route("GET", pathOf("/thumbs/sized/" + QByteArray::number(size)), handler);
}

LoopbackCloudServer::~LoopbackCloudServer()
{
    // Runs before any member is destroyed; the route handlers capture this.
    stop();
}

bool LoopbackCloudServer::isAuthorised(const RecordedRequest& request) const
{
    QMutexLocker lock(&m_state->mutex);
    // An empty type falls back to Bearer, so token "abc" with type "" expects "Bearer abc". The
    // comparison is exact byte for byte.
    const QByteArray expected = ((m_state->tokenType.isEmpty() ? QStringLiteral("Bearer") : m_state->tokenType)
                                 + QLatin1Char(' ') + m_state->token)
                                    .toUtf8();
    return request.header("Authorization") == expected;
}

bool LoopbackCloudServer::start(QString* error)
{
    return m_tls.start(error);
}

void LoopbackCloudServer::stop()
{
    m_tls.stop();
}

QString LoopbackCloudServer::apiBaseUrl() const
{
    return m_tls.baseUrl() + QLatin1String(ApiPath);
}

QByteArray LoopbackCloudServer::pathOf(const QByteArray& apiPath)
{
    return QByteArray(ApiPath) + apiPath;
}

void LoopbackCloudServer::setAccount(const QString& userName, const QString& password)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->userName = userName;
    m_state->password = password;
}

void LoopbackCloudServer::setToken(const QString& accessToken, const QString& tokenType, TokenShape shape,
                                   const QJsonValue& expiresIn, const QJsonValue& snakeExpiresIn)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->token = accessToken;
    m_state->tokenType = tokenType;
    m_state->shape = shape;
    m_state->expiresIn = expiresIn;
    m_state->snakeExpiresIn = snakeExpiresIn;
}

QString LoopbackCloudServer::accessToken() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->token;
}

void LoopbackCloudServer::setReply(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    QMutexLocker lock(&m_state->mutex);
    // A second setReply for the same method and path replaces the first.
    m_state->replies.insert(method + ' ' + path, reply);
}

void LoopbackCloudServer::clearReply(const QByteArray& method, const QByteArray& path)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->replies.remove(method + ' ' + path);
}

void LoopbackCloudServer::setProbeStatus(int status)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->probeStatus = status;
}

Reply LoopbackCloudServer::answer(const RecordedRequest& request)
{
    QMutexLocker lock(&m_state->mutex);
    // A HEAD request looks up the GET reply, so one setReply covers both methods.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const auto scripted = m_state->replies.constFind(method + ' ' + request.path);
    // Scripted replies take precedence over every built-in answer, login and the authorisation
    // check included.
    if (scripted != m_state->replies.cend())
        return scripted.value();
    // Strips ApiPath so the checks below compare API paths such as /login.
    const QByteArray path = request.path.mid(int(qstrlen(ApiPath)));
    // The API root answers the probe status with an empty body.
    if (request.path == ApiPath)
        return Reply{m_state->probeStatus, QByteArray(), "text/plain", {}};

    // Wrong credentials still answer HTTP 200; only the code member reports the failure.
    if (path == "/login") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QLatin1String("username")).toString() != m_state->userName
            || body.value(QLatin1String("password")).toString() != m_state->password)
            return json(200, {{QStringLiteral("code"), QStringLiteral("INVALID_PASSWORD")},
                              {QStringLiteral("msg"), QStringLiteral("Wrong user name or password.")}});
        QJsonObject token;
        switch (m_state->shape) {
        // Each lifetime field is added only when it is not null, so setToken can send both, one or
        // neither.
        case TokenShape::NestedToken:
            token.insert(QStringLiteral("accessToken"), m_state->token);
            if (!m_state->tokenType.isEmpty())
                token.insert(QStringLiteral("tokenType"), m_state->tokenType);
            if (!m_state->expiresIn.isNull())
                token.insert(QStringLiteral("expiresIn"), m_state->expiresIn);
            if (!m_state->snakeExpiresIn.isNull())
                token.insert(QStringLiteral("expires_in"), m_state->snakeExpiresIn);
            return envelope(QJsonObject{{QStringLiteral("token"), token}});
        // This shape uses code "0" instead of the SUCCESS envelope and never sends the camel-case
        // lifetime.
        case TokenShape::FlatSnakeCase:
            token.insert(QStringLiteral("access_token"), m_state->token);
            if (!m_state->tokenType.isEmpty())
                token.insert(QStringLiteral("token_type"), m_state->tokenType);
            if (!m_state->snakeExpiresIn.isNull())
                token.insert(QStringLiteral("expires_in"), m_state->snakeExpiresIn);
            return json(200, {{QStringLiteral("code"), QStringLiteral("0")}, {QStringLiteral("data"), token}});
        case TokenShape::DataIsToken:
            // data is the bare token string; no type or lifetime is sent.
            return envelope(m_state->token);
        }
    }
    if (path.startsWith("/thumbs/chain/")) {
        // 14 is the length of "/thumbs/chain/". Each step redirects to the next lower number, so
        // /2 leads to /1 and then /0, which answers the image.
        const int left = path.mid(14).toInt();
        if (left == 0)
            return Reply{200, QByteArray("\x89PNG-thumbnail"), "image/png", {}};
        return Reply{302, QByteArray(), "text/plain", {{"Location", pathOf("/thumbs/chain/" + QByteArray::number(left - 1))}}};
    }
    if (path == "/thumbs/image")
        return Reply{200, QByteArray("\x89PNG-thumbnail"), "image/png", {}};
    // The body is exactly that many 'x' bytes; for example, /thumbs/sized/8388609 answers 8388609
    // bytes.
    if (path.startsWith("/thumbs/sized/"))
        return Reply{200, QByteArray(path.mid(14).toLongLong(), 'x'), "image/png", {}};

    // Authorised routes.
    lock.unlock();
    if (!isAuthorised(request))
        return json(401, {{QStringLiteral("code"), QStringLiteral("UNAUTHORIZED")}});
    if (path == "/user-infos")
        return envelope(QJsonObject{{QStringLiteral("orgCode"), QStringLiteral("ORG-1")},
                                    {QStringLiteral("orgName"), QStringLiteral("First")}});
    // Matched on the full path, and routed only once serveDownload has registered it.
    if (request.path == downloadInfoPath())
        return answerDownloadInfo(request);
    if (path == "/organizations/actions/select")
        return envelope(QJsonArray{QJsonObject{{QStringLiteral("orgCode"), QStringLiteral("ORG-1")},
                                               {QStringLiteral("orgName"), QStringLiteral("First")},
                                               {QStringLiteral("currentFlag"), 1}}});
    return json(404, {{QStringLiteral("code"), QStringLiteral("NOT_FOUND")}});
}

void LoopbackCloudServer::serveDownload(const QString& fid, const QString& filePath, const QString& fileName,
                                        const QString& md5)
{
    // The size comes from the file on disk at the time of this call.
    const QFileInfo info(filePath);
    QMutexLocker lock(&m_state->mutex);
    // The fid is percent-encoded into the path that the file route serves.
    m_state->filePath = "/signed/" + QUrl::toPercentEncoding(fid);
    // This object is the base answer; overrides are applied per request in answerDownloadInfo
    // rather than written into it.
    m_state->download = QJsonObject{
        {QStringLiteral("fid"), fid},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("downloadUrl"), m_tls.baseUrl() + QString::fromLatin1(m_state->filePath)
                                            + QStringLiteral("?Expires=1767323045&Signature=") + downloadSecret()},
        {QStringLiteral("md5"), md5},
        {QStringLiteral("fileType"), QStringLiteral("01")},
        {QStringLiteral("size"), double(info.size())},
    };
    // A new download drops any earlier overrides, raw mode and file-route options.
    m_state->downloadOverride = QJsonObject();
    m_state->downloadRaw = false;
    m_state->file = FileRoute{};
    m_state->file.filePath = filePath;
    m_tls.serveFile(m_state->filePath, m_state->file);
    // Released before registering the route, whose handler runs answer and locks the same mutex.
    lock.unlock();
    m_tls.route("GET", downloadInfoPath(), [this](const RecordedRequest& request) { return answer(request); });
}

void LoopbackCloudServer::setDownloadInfo(const QJsonObject& members, bool raw)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->downloadOverride = members;
    m_state->downloadRaw = raw;
}

void LoopbackCloudServer::setDownloadFileRoute(const FileRoute& route)
{
    QMutexLocker lock(&m_state->mutex);
    // Keeps the served file when the new route names none, so a test can change only the fault
    // options.
    const QString served = m_state->file.filePath;
    m_state->file = route;
    if (m_state->file.filePath.isEmpty())
        m_state->file.filePath = served;
    // Serves the same request path again with the new options.
    m_tls.serveFile(m_state->filePath, m_state->file);
}

QByteArray LoopbackCloudServer::downloadFilePath() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->filePath;
}

Reply LoopbackCloudServer::answerDownloadInfo(const RecordedRequest& request)
{
    QMutexLocker lock(&m_state->mutex);
    // Raw mode answers the override object as the whole body, with no envelope and no fid check.
    if (m_state->downloadRaw)
        return json(200, m_state->downloadOverride);
    // An unknown fid answers HTTP 200 with FILE_NOT_FOUND, not a 404.
    if (request.queryValue(QStringLiteral("fid")) != m_state->download.value(QLatin1String("fid")).toString())
        return json(200, {{QStringLiteral("code"), QStringLiteral("FILE_NOT_FOUND")},
                          {QStringLiteral("msg"), QStringLiteral("No such file.")}});
    QJsonObject data = m_state->download;
    // Overrides merge into a copy: a null value removes the member and any other value adds or
    // replaces it. For example, {"md5":null,"size":1} drops md5 and sets size to 1.
    for (auto it = m_state->downloadOverride.constBegin(); it != m_state->downloadOverride.constEnd(); ++it) {
        if (it.value().isNull())
            data.remove(it.key());
        else
            data.insert(it.key(), it.value());
    }
    return envelope(data);
}

} // namespace tarsilon::test
