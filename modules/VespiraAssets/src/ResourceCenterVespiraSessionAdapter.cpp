/*
 * Holds the cloud service sign-in session: the token from a password login, its expiry, the
 * service endpoint and a SessionSnapshot published through sessionSnapshotChanged. JSON calls and
 * thumbnail fetches all build their requests through buildRequest, which adds the Authorization
 * and organization headers only when asked to and a token exists; replies return through callbacks
 * after size, timeout and redirect checks. A generation counter, raised on endpoint change,
 * successful login, first expiry and sign-out, tags requests so results from an earlier session
 * are dropped or reported as THUMBNAIL_SESSION_CHANGED. Password logins are tracked by operation
 * id together with the prior session state, which a failure or cancel restores.
 */
#include "ResourceCenterVespiraSessionAdapter.h"

#include "VespiraNavigationLog.h"
#include "VespiraTls.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

using namespace ResourceCenterVespira;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Returns 0 when the reply carries no HTTP status, as with a connection failure.
int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Any whitespace or control character disqualifies a value from going into a header line; used for
// the token and the organization code.
bool hasControlOrBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Accepts a JSON number, truncated to whole units, or a decimal string with surrounding blanks;
// anything else or unparsable text gives 0, which the login reply treats as no lifetime. For
// example " 7200 " gives 7200 and "2h" gives 0.
qint64 lifetimeValue(const QJsonValue& value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

// Compares the trimmed, upper-cased code against fixed lists and rewrites only the code, keeping
// message and status; "unauthorized" thus becomes LOGIN_CREDENTIAL_INVALID, and that branch alone
// also fills in an empty message. Codes on no list pass through unchanged.
Error mapLoginError(const Error& in)
{
    Error out = in;
    const QString c = in.code.trimmed().toUpper();
    auto in_ = [&c](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (c == QLatin1String(name))
                return true;
        }
        return false;
    };
    if (in_({"CD20102001", "CD20102003"})) {
        out.code = QStringLiteral("LOGIN_INPUT_REQUIRED");
    } else if (in_({"CD20102501"})) {
        out.code = QStringLiteral("LOGIN_LOCAL_SIGN_IN_UNSUPPORTED");
    } else if (in_({"CD20102601"})) {
        out.code = QStringLiteral("LOGIN_USER_INFO_UNAVAILABLE");
    } else if (in_({"AUTH_EXPIRED", "UNAUTHORIZED", "401", "INVALID_CREDENTIALS", "BAD_CREDENTIALS", "USER_NOT_FOUND",
                    "ACCOUNT_NOT_FOUND", "INVALID_PASSWORD", "PASSWORD_INCORRECT", "PASSWORD_ERROR",
                    "INVALID_USER_PASSWORD", "USER_PASSWORD_ERROR"})) {
        out.code = QStringLiteral("LOGIN_CREDENTIAL_INVALID");
        if (out.message.trimmed().isEmpty())
            out.message = QStringLiteral("Username or password is incorrect.");
    } else if (in_({"NO_PERMISSION", "FORBIDDEN"})) {
        out.code = QStringLiteral("LOGIN_ACCOUNT_FORBIDDEN");
    }
    return out;
}

} // namespace

// The id is a prefixed SHA-256 hex digest of the trimmed UTF-8 name, with ASCII A-Z bytes lowered
// first, so " Alice" and "alice" map to the same scope and the name itself does not appear in the
// id.
QString ResourceCenterVespira::accountScopeIdForUser(const QString& userName)
{
    QByteArray bytes = userName.trimmed().toUtf8();
    for (char& ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xDE && b != 0xD7))
            ch = char(b + 0x20);
    }
    return QStringLiteral("vespira-user-sha256:")
           + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ResourceCenterVespiraSessionAdapter::ResourceCenterVespiraSessionAdapter(QObject* parent)
    : AccountSessionPort(parent)
    , m_tls(tlsConfiguration())
{
    // Registration lets these types travel through queued signal connections.
    qRegisterMetaType<SessionSnapshot>("ResourceCenterVespira::SessionSnapshot");
    qRegisterMetaType<LoginResult>("ResourceCenterVespira::LoginResult");
    qRegisterMetaType<Error>("ResourceCenterVespira::Error");
    qRegisterMetaType<OrganizationQueryResult>("ResourceCenterVespira::OrganizationQueryResult");
    qRegisterMetaType<OrganizationSelectionResult>("ResourceCenterVespira::OrganizationSelectionResult");
    m_apiBaseUrl = defaultApiBaseUrl();
    m_serviceRegion = serviceRegionFromApiBaseUrl(m_apiBaseUrl);
    m_snapshot.serviceRegion = m_serviceRegion;
    m_snapshot.apiBaseUrl = m_apiBaseUrl;
}

ResourceCenterVespiraSessionAdapter::~ResourceCenterVespiraSessionAdapter()
{
    // No reply handler may run on a half-destroyed adapter.
    const QList<QNetworkReply*> replies = m_network.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
    }
}

// An empty override falls back to the China region's URL.
QString ResourceCenterVespiraSessionAdapter::defaultApiBaseUrl()
{
    const QString overridden = apiBaseUrlOverride();
    return overridden.isEmpty() ? serviceRegionApiBaseUrl(China) : overridden;
}

// Read when each request is sent, so new limits affect only later requests.
void ResourceCenterVespiraSessionAdapter::setJsonLimits(int transferTimeoutMs, qint64 bodyLimit)
{
    m_jsonTimeoutMs = transferTimeoutMs;
    m_jsonBodyLimit = bodyLimit;
}

// Succeeds only for a valid https URL, or http when allowHttp is set, with a host and a region in
// range, and only while the session is signed out with no token and no pending login. A trailing
// slash is dropped, so ".../v1/" equals ".../v1"; an unchanged endpoint returns true without
// raising the generation.
bool ResourceCenterVespiraSessionAdapter::setServiceEndpoint(int region, const QString& apiBaseUrl, bool allowHttp)
{
    QUrl url(apiBaseUrl.trimmed(), QUrl::TolerantMode);
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
        url.setPath(path);
    }
    const QString scheme = url.scheme().toLower();
    const bool schemeOk = scheme == QLatin1String("https") || (allowHttp && scheme == QLatin1String("http"));
    if (!url.isValid() || !schemeOk || url.host().isEmpty() || region < China || region > NorthAmerica
        || m_snapshot.state != SignedOut || !m_accessToken.isEmpty() || !m_pendingLogins.isEmpty())
        return false;
    QString text = url.toString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (region != m_serviceRegion || text != m_apiBaseUrl) {
        m_serviceRegion = region;
        m_apiBaseUrl = text;
        m_snapshot.serviceRegion = region;
        m_snapshot.apiBaseUrl = text;
        bumpSessionGeneration();
        emit sessionSnapshotChanged(m_snapshot);
    }
    return true;
}

QNetworkRequest ResourceCenterVespiraSessionAdapter::buildRequest(const QString& path, const QUrlQuery& query,
                                                                  bool withAuthorization,
                                                                  const QString& organizationCode) const
{
    // A path starting with "http" is taken as a full URL; anything else is appended to the API
    // base.
    QUrl url(path.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ? path : m_apiBaseUrl + path);
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json;charset=utf-8"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    request.setSslConfiguration(m_tls);
    if (withAuthorization && !m_accessToken.isEmpty()) {
        // The stored token type becomes the scheme word only when it is one plain token; "bearer"
        // is kept, while an empty value or "Bearer x" falls back to "Bearer".
        static const QRegularExpression schemeWord(QStringLiteral("^[A-Za-z0-9._-]+$"));
        const QString type = m_tokenType.trimmed();
        const QString word = !type.isEmpty() && schemeWord.match(type).hasMatch() ? type : QStringLiteral("Bearer");
        request.setRawHeader("Authorization", QStringLiteral("%1 %2").arg(word, m_accessToken).toUtf8());
        const QString org = organizationCode.trimmed();
        if (!org.isEmpty() && !hasControlOrBlank(org))
            request.setRawHeader("X-Cloud-Org-Code", org.toUtf8());
    }
    return request;
}

void ResourceCenterVespiraSessionAdapter::getJson(const QString& path, const QUrlQuery& query,
                                                  const QString& organizationCode, JsonReplyCallback callback)
{
    QNetworkRequest request = buildRequest(path, query, true, organizationCode);
    // With this policy each redirect waits until the redirected handler in sendJson emits
    // redirectAllowed or aborts. GET requests carry the token; the POST below never does.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    sendJson(m_network.get(request), true, std::move(callback));
}

void ResourceCenterVespiraSessionAdapter::postJson(const QString& path, const QJsonObject& body,
                                                   JsonReplyCallback callback)
{
    QNetworkRequest request = buildRequest(path, QUrlQuery(), false, QString());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    sendJson(m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)), false, std::move(callback));
}

void ResourceCenterVespiraSessionAdapter::sendJson(QNetworkReply* reply, bool markExpiry, JsonReplyCallback callback)
{
    // The generation at send time lets finishJsonReply tell whether an expiry it sees still
    // belongs to the current session.
    const quint64 generation = m_generation;
    const QUrl apiOrigin(m_apiBaseUrl);
    // Redirects stay within the API origin: the token and the password go nowhere else.
    connect(reply, &QNetworkReply::redirected, this, [reply, apiOrigin](const QUrl& target) {
        if (isSameOrigin(reply->request().url().resolved(target), apiOrigin)
            && isSameOrigin(reply->request().url(), apiOrigin)) {
            emit reply->redirectAllowed();
            return;
        }
        // The flag makes finishJsonReply report REDIRECT_NOT_ALLOWED instead of a plain abort
        // error.
        reply->setProperty("vespiraRedirectRefused", true);
        reply->abort();
    });
    // The timer is the reply's child and restarts on progress in either direction, so
    // m_jsonTimeoutMs limits a stall, not the whole transfer.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_jsonTimeoutMs);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty("vespiraTimedOut", true);
        reply->abort();
    });
    const qint64 limit = m_jsonBodyLimit;
    auto progress = [reply, timer, limit](qint64 received, qint64 total) {
        timer->start();
        // A declared total over the limit aborts before the body arrives; otherwise the bytes
        // received so far are checked.
        if (received > limit || total > limit) {
            reply->setProperty("vespiraResponseTooLarge", true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, progress);
    connect(reply, &QNetworkReply::uploadProgress, timer, [timer] { timer->start(); });
    timer->start();
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation, markExpiry, callback = std::move(callback)] {
                finishJsonReply(reply, generation, markExpiry, callback);
            });
}

// Size, timeout and a refused redirect take precedence in that order; only otherwise is the body
// parsed and the envelope judged.
void ResourceCenterVespiraSessionAdapter::finishJsonReply(QNetworkReply* reply, quint64 generation, bool markExpiry,
                                                          const JsonReplyCallback& callback)
{
    const int status = statusOf(reply);
    const bool tooLarge = reply->property("vespiraResponseTooLarge").toBool();
    const bool timedOut = reply->property("vespiraTimedOut").toBool();
    const bool redirectRefused = reply->property("vespiraRedirectRefused").toBool();
    const QByteArray body = tooLarge || !reply->isOpen() ? QByteArray() : reply->readAll();
    const QNetworkReply::NetworkError transport = reply->error();
    const QString transportText = reply->errorString();
    reply->deleteLater();

    Error error;
    QJsonObject root;
    if (tooLarge) {
        error = makeError(QStringLiteral("RESPONSE_TOO_LARGE"), QStringLiteral("Vespira response exceeded the size limit."),
                          status);
    } else if (timedOut) {
        error = errorFromNetworkReply(QNetworkReply::TimeoutError, QStringLiteral("Vespira request timed out"), status);
    } else if (redirectRefused) {
        error = makeError(QStringLiteral("REDIRECT_NOT_ALLOWED"),
                          QStringLiteral("Vespira redirect to another origin is not allowed."), status);
    } else {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
        const bool isObject = parse.error == QJsonParseError::NoError && document.isObject();
        if (isObject)
            root = document.object();
        // The envelope's verdict comes first; the transport error fills in only when it gave no
        // code, message or HTTP status, and a parse error only when still nothing explains a body
        // that was not a JSON object.
        error = evaluateReplyEnvelope(root, status);
        if (error.code.isEmpty()) {
            if (error.message.isEmpty() && error.httpStatus == 0 && transport != QNetworkReply::NoError)
                error = errorFromNetworkReply(transport, transportText, status);
            if (error.code.isEmpty() && error.message.isEmpty() && error.httpStatus == 0 && !isObject)
                error = errorFromJsonParse(parse, status);
        }
    }
    // Only authorised GETs still in the current generation can expire the session, so a stale
    // reply cannot expire a session that began after it was sent.
    if (markExpiry && generation == m_generation && error.code == QLatin1String("AUTH_EXPIRED"))
        markExpiredOnAuthFailure();
    // The callback runs once for every reply, with an empty root when nothing usable was parsed.
    callback(root, error, status);
}

void ResourceCenterVespiraSessionAdapter::requestThumbnail(const QString& urlOrPath, const QUrlQuery& query,
                                                           quint64 generation, ThumbnailCallback callback)
{
    // Early failures are posted to the next event-loop turn, so the callback never runs inside
    // this call.
    if (!callback)
        return;
    auto later = [this, callback](const char* code, const char* message) {
        const Error error = makeError(QLatin1String(code), QLatin1String(message));
        QTimer::singleShot(0, this, [callback, error] { callback(QByteArray(), error, 0); });
    };
    if (generation != m_generation) {
        later("THUMBNAIL_SESSION_CHANGED", "Vespira session changed while loading the thumbnail.");
        return;
    }
    // buildRequest is used here only to resolve a relative path against the API base and attach
    // the query.
    const QUrl url = buildRequest(urlOrPath, query, false, QString()).url();
    if (!isHttpUrl(url)) {
        later("THUMBNAIL_URL_INVALID", "Vespira thumbnail URL is invalid.");
        return;
    }
    // The token may be sent only when the first URL shares the API origin.
    sendThumbnail(url, generation, ThumbnailRedirects, isSameOrigin(url, QUrl(m_apiBaseUrl)), std::move(callback));
}

// Sends one hop of a thumbnail fetch. Redirects are handled by hand so each hop is checked again,
// and authorisation stays only while every hop so far kept the origin and the current one matches
// the API base. The reply is recorded with its generation so bumpSessionGeneration can abort it.
void ResourceCenterVespiraSessionAdapter::sendThumbnail(const QUrl& url, quint64 generation, int redirectsLeft,
                                                        bool authorised, ThumbnailCallback callback)
{
    if (generation != m_generation) {
        callback(QByteArray(),
                 makeError(QStringLiteral("THUMBNAIL_SESSION_CHANGED"),
                           QStringLiteral("Vespira session changed while loading the thumbnail.")),
                 0);
        return;
    }
    const bool withAuth = authorised && isSameOrigin(url, QUrl(m_apiBaseUrl));
    QNetworkRequest request = buildRequest(url.toString(QUrl::FullyEncoded), QUrlQuery(), withAuth,
                                           withAuth ? m_snapshot.organizationCode : QString());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(ThumbnailTransferTimeoutMs);
    request.setRawHeader("Accept", "image/*");
    QNetworkReply* reply = m_network.get(request);
    m_thumbnailReplies.insert(reply, generation);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > ThumbnailBodyLimit || total > ThumbnailBodyLimit) {
            reply->setProperty("vespiraResponseTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation, redirectsLeft, withAuth, callback = std::move(callback)] {
                finishThumbnailReply(reply, generation, redirectsLeft, withAuth, callback);
            });
}

void ResourceCenterVespiraSessionAdapter::finishThumbnailReply(QNetworkReply* reply, quint64 generation,
                                                               int redirectsLeft, bool authorised,
                                                               const ThumbnailCallback& callback)
{
    // Removed first so a later generation bump no longer sees a finished reply.
    m_thumbnailReplies.remove(reply);
    const int status = statusOf(reply);
    // Replies aborted by a generation bump arrive here and report THUMBNAIL_SESSION_CHANGED.
    if (generation != m_generation) {
        reply->deleteLater();
        callback(QByteArray(),
                 makeError(QStringLiteral("THUMBNAIL_SESSION_CHANGED"),
                           QStringLiteral("Vespira session changed while loading the thumbnail.")),
                 status);
        return;
    }
    // The target is resolved against the reply's URL. With hops left and an allowed target the
    // fetch continues, dropping authorisation once the origin changes; with hops left but a
    // refused target it fails as THUMBNAIL_REDIRECT_INVALID, and with none left as
    // THUMBNAIL_REDIRECT_LIMIT.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const QUrl from = reply->url();
        const QUrl target = from.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        reply->deleteLater();
        if (redirectsLeft > 0 && isRedirectAllowed(from, target)) {
            sendThumbnail(target, generation, redirectsLeft - 1, authorised && isSameOrigin(from, target), callback);
            return;
        }
        callback(QByteArray(),
                 redirectsLeft > 0 ? makeError(QStringLiteral("THUMBNAIL_REDIRECT_INVALID"),
                                               QStringLiteral("Vespira thumbnail redirect is not allowed."), status)
                                   : makeError(QStringLiteral("THUMBNAIL_REDIRECT_LIMIT"),
                                               QStringLiteral("Vespira thumbnail exceeded the redirect limit."), status),
                 status);
        return;
    }
    const bool tooLarge = reply->property("vespiraResponseTooLarge").toBool();
    const QByteArray bytes = tooLarge || !reply->isOpen() ? QByteArray() : reply->readAll();
    const QNetworkReply::NetworkError transport = reply->error();
    const QString transportText = reply->errorString();
    reply->deleteLater();
    // An empty envelope turns the HTTP status alone into an error; the transport error is used
    // only when that found no failure.
    Error error = evaluateReplyEnvelope(QJsonObject(), status);
    if (tooLarge)
        error = makeError(QStringLiteral("RESPONSE_TOO_LARGE"),
                          QStringLiteral("Vespira thumbnail response exceeded the size limit."), status);
    else if (!error.isFailure() && transport != QNetworkReply::NoError)
        error = errorFromNetworkReply(transport, transportText, status);
    // Only a fetch that carried the token can expire the session, so an auth failure from another
    // host has no effect.
    if (authorised && error.code == QLatin1String("AUTH_EXPIRED"))
        markExpiredOnAuthFailure();
    callback(bytes, error, status);
}

// All recorded replies carry an older generation after the increment, so each is aborted before
// listeners hear of the change.
void ResourceCenterVespiraSessionAdapter::bumpSessionGeneration()
{
    ++m_generation;
    const QList<QNetworkReply*> inFlight = m_thumbnailReplies.keys();
    for (QNetworkReply* reply : inFlight) {
        if (m_thumbnailReplies.value(reply) != m_generation)
            reply->abort(); // finishes with THUMBNAIL_SESSION_CHANGED
    }
    emit sessionGenerationChanged(m_generation);
}

// Emits even when the state is unchanged.
void ResourceCenterVespiraSessionAdapter::setState(int state)
{
    m_snapshot.state = state;
    emit sessionSnapshotChanged(m_snapshot);
}

// No token means signed out and AUTH_REQUIRED. An expiry that is invalid or already past moves to
// Expired, raising the generation only on the first transition so repeated checks do not keep
// aborting fetches.
Error ResourceCenterVespiraSessionAdapter::sessionError()
{
    if (m_accessToken.isEmpty()) {
        setState(SignedOut);
        return makeError(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
    }
    if (m_expiresAtUtc.isValid() && QDateTime::currentDateTimeUtc() < m_expiresAtUtc)
        return Error();
    if (m_snapshot.state != Expired)
        bumpSessionGeneration();
    setState(Expired);
    return makeError(QStringLiteral("AUTH_EXPIRED"), QStringLiteral("The Vespira sign-in has expired."));
}

void ResourceCenterVespiraSessionAdapter::markExpiredOnAuthFailure()
{
    // A signed-out session is never turned into an expired one.
    if (m_snapshot.state == SignedOut)
        return;
    if (m_snapshot.state != Expired)
        bumpSessionGeneration();
    setState(Expired);
}

QString ResourceCenterVespiraSessionAdapter::newOperationId()
{
    // Built from process id, thread id and the current milliseconds.
    return QStringLiteral("VespiraSession-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(quintptr(QThread::currentThreadId()))
        .arg(QDateTime::currentMSecsSinceEpoch());
}

QString ResourceCenterVespiraSessionAdapter::operationIdFor(const QString& requestedId)
{
    return requestedId.isEmpty() ? newOperationId() : requestedId;
}

// Returns the operation id at once; the outcome always arrives through loginFinished. Reusing an
// id clears its earlier cancel and pending records. Missing input fails on the next event-loop
// turn without changing state; the log records only whether each field was empty.
QString ResourceCenterVespiraSessionAdapter::requestPasswordLogin(const QString& userName, const QString& password,
                                                                  const QString& operationId)
{
    const QString id = operationIdFor(operationId);
    m_canceledLogins.remove(id);
    m_pendingLogins.remove(id);
    const QString user = userName.trimmed();
    navLog(QStringLiteral("session.passwordLoginRequested operationId=%1 usernameEmpty=%2 passwordEmpty=%3")
               .arg(id, boolText(user.isEmpty()), boolText(password.isEmpty())));
    if (user.isEmpty() || password.isEmpty()) {
        LoginResult result;
        result.operationId = id;
        result.error = makeError(QStringLiteral("LOGIN_INPUT_REQUIRED"), QStringLiteral("Username and password are required."));
        QTimer::singleShot(0, this, [this, result] { emit loginFinished(result); });
        return id;
    }
    // The prior session is saved so a failed or canceled login can put it back exactly.
    const LoginContext context{m_accountName, m_tokenType, m_accessToken, m_expiresAtUtc, m_snapshot};
    m_pendingLogins.insert(id, context);
    setState(SigningIn);
    QJsonObject body;
    body.insert(QStringLiteral("username"), user);
    body.insert(QStringLiteral("password"), password);
    postJson(QStringLiteral("/login"), body, [this, id, user, context](const QJsonObject& root, const Error& error, int) {
        handleLoginReply(id, user, context, root, error);
    });
    return id;
}

void ResourceCenterVespiraSessionAdapter::restore(const LoginContext& context)
{
    m_accountName = context.accountName;
    m_tokenType = context.tokenType;
    m_accessToken = context.accessToken;
    m_expiresAtUtc = context.expiresAtUtc;
    m_snapshot = context.snapshot;
    emit sessionSnapshotChanged(m_snapshot);
}

void ResourceCenterVespiraSessionAdapter::handleLoginReply(const QString& id, const QString& userName,
                                                           const LoginContext& context, const QJsonObject& root,
                                                           const Error& error)
{
    // A canceled login already reported its result, so the late reply is dropped without touching
    // state.
    if (m_canceledLogins.remove(id)) {
        m_pendingLogins.remove(id);
        navLog(QStringLiteral("session.passwordLoginCanceledResultIgnored operationId=%1").arg(id));
        return;
    }
    LoginResult result;
    result.operationId = id;
    if (error.isFailure()) {
        navLog(QStringLiteral("session.passwordLoginFailed operationId=%1 code=%2 http=%3 hasData=%4")
                   .arg(id, error.code, QString::number(error.httpStatus),
                        boolText(root.contains(QLatin1String("data")))));
        restore(context);
        m_pendingLogins.remove(id);
        result.error = mapLoginError(error);
        emit loginFinished(result);
        return;
    }
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const QJsonObject token = data.value(QLatin1String("token")).toObject();
    // The token is looked for in data.token, then data, then the root; a data value that is itself
    // a string serves as the token.
    const QJsonObject source = !token.isEmpty() ? token : !data.isEmpty() ? data : root;
    const QString tokenType = firstJsonText(source, {QStringLiteral("tokenType"), QStringLiteral("token_type"),
                                                     QStringLiteral("type")});
    QString accessToken = firstJsonText(source, {QStringLiteral("accessToken"), QStringLiteral("access_token"),
                                                 QStringLiteral("token"), QStringLiteral("idToken"),
                                                 QStringLiteral("id_token")});
    if (accessToken.isEmpty() && root.value(QLatin1String("data")).isString())
        accessToken = root.value(QLatin1String("data")).toString();
    // The lifetime comes from expiresIn, else expires_in. A value below 1 gives one hour from now,
    // a value up to 1000000000 counts as seconds from now, and a larger one as absolute epoch
    // seconds; 7200 gives now plus 7200 s.
    qint64 lifetime = lifetimeValue(source.value(QLatin1String("expiresIn")));
    if (lifetime < 1)
        lifetime = lifetimeValue(source.value(QLatin1String("expires_in")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime expiry = lifetime <= 1000000000 ? now.addSecs(lifetime < 1 ? 3600 : lifetime)
                                                    : QDateTime::fromSecsSinceEpoch(lifetime, Qt::UTC);
    // A token that cannot travel in a header line is no token.
    if (accessToken.isEmpty() || hasControlOrBlank(accessToken)) {
        navLog(QStringLiteral("session.passwordLoginInvalidResponse operationId=%1 dataKeys=%2")
                   .arg(id, data.keys().join(QLatin1Char(','))));
        restore(context);
        m_pendingLogins.remove(id);
        result.error = makeError(QStringLiteral("LOGIN_RESPONSE_INVALID"),
                                 QStringLiteral("Login response does not contain accessToken."));
        emit loginFinished(result);
        return;
    }
    m_accountName = userName;
    m_tokenType = tokenType;
    m_accessToken = accessToken;
    m_expiresAtUtc = expiry;
    // The snapshot is rebuilt from scratch, so the new session carries no organization code from
    // before.
    m_snapshot = SessionSnapshot();
    m_snapshot.serviceRegion = m_serviceRegion;
    m_snapshot.apiBaseUrl = m_apiBaseUrl;
    m_snapshot.accountScopeId = accountScopeIdForUser(userName);
    m_snapshot.accountName = userName;
    m_snapshot.displayName = userName;
    // The generation is raised before SignedIn is published, so fetches from the old session are
    // already aborted when listeners react.
    bumpSessionGeneration();
    setState(SignedIn);
    m_pendingLogins.remove(id);
    navLog(QStringLiteral("session.passwordLoginSucceeded operationId=%1 tokenTypeEmpty=%2 expiresAtUtc=%3")
               .arg(id, boolText(tokenType.isEmpty()), expiry.toString(Qt::ISODate)));
    result.status = 2; // OperationStatus succeeded
    result.snapshot = m_snapshot;
    emit loginFinished(result);
}

void ResourceCenterVespiraSessionAdapter::cancelLogin(const QString& operationId)
{
    const QString id = operationId.trimmed();
    if (id.isEmpty())
        return;
    // The id is recorded even when no login is pending, so a reply that arrives later under it is
    // ignored. Only a pending login restores its saved state and reports REQUEST_CANCELED.
    m_canceledLogins.insert(id);
    const auto it = m_pendingLogins.find(id);
    if (it == m_pendingLogins.end())
        return;
    const LoginContext context = it.value();
    m_pendingLogins.erase(it);
    restore(context);
    navLog(QStringLiteral("session.passwordLoginCanceled operationId=%1").arg(id));
    LoginResult result;
    result.operationId = id;
    result.error = makeError(QStringLiteral("REQUEST_CANCELED"), QStringLiteral("Vespira sign-in was canceled."));
    emit loginFinished(result);
}

void ResourceCenterVespiraSessionAdapter::signOut()
{
    navLog(QStringLiteral("session.signOutRequested"));
    m_tokenType.clear();
    m_accessToken.clear();
    m_expiresAtUtc = QDateTime();
    m_accountName.clear();
    m_snapshot = SessionSnapshot();
    m_snapshot.serviceRegion = m_serviceRegion;
    m_snapshot.apiBaseUrl = m_apiBaseUrl;
    // A login still on its way must not sign the user back in.
    const QStringList pending = m_pendingLogins.keys();
    m_pendingLogins.clear();
    for (const QString& id : pending)
        m_canceledLogins.insert(id);
    // Each canceled login is reported only after the signed-out state has been published.
    bumpSessionGeneration();
    setState(SignedOut);
    for (const QString& id : pending) {
        navLog(QStringLiteral("session.passwordLoginCanceled operationId=%1").arg(id));
        LoginResult result;
        result.operationId = id;
        result.error = makeError(QStringLiteral("REQUEST_CANCELED"), QStringLiteral("Vespira sign-in was canceled."));
        emit loginFinished(result);
    }
}

#include "moc_ResourceCenterVespiraSessionAdapter.cpp"
