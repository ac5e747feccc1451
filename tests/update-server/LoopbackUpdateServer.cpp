/*
 * Implements the loopback update service on top of a LoopbackTlsServer. The constructor registers
 * four service routes, and each is wrapped so that headerFault checks the signed headers before
 * the scripted handler runs. All scripted state (hosts answer, check answer, offer, feedback URL,
 * packages) and all records (accepted replies, refusal reasons) live in Private behind one mutex.
 * The setters on the test thread and the handlers on server threads both take that mutex.
 * addPackage serves files and redirects outside the signed paths, and offerFor builds a check
 * answer from a package added earlier, so a test calls addPackage, then passes offerFor's result
 * to setOffer.
 */
#include "LoopbackUpdateServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

namespace tarsilon::test {

namespace {

// Serializes without whitespace, so every body built here is single-line JSON.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Empty when the signed headers are right; otherwise why not.
QString headerFault(const RecordedRequest& r, const QString& appKey, const QString& appSecret)
{
    // Reads a header that must occur exactly once; a missing or repeated header yields a fault
    // that names its count, e.g. "Nonce appears 2 times", and leaves *value untouched.
    auto single = [&](const char* name, QByteArray* value) {
        if (r.headerCount(name) != 1)
            return QStringLiteral("%1 appears %2 times").arg(QLatin1String(name)).arg(r.headerCount(name));
        *value = r.header(name);
        return QString();
    };
    QByteArray userAgent, contentType, key, nonce, curTime, sum, mark, language;
    // All eight headers are checked for presence before any value is checked, so a request missing
    // several of them reports the first one in this list order.
    for (auto [name, value] : {std::pair{"User-Agent", &userAgent}, {"Content-Type", &contentType},
                               {"AppKey", &key}, {"Nonce", &nonce}, {"CurTime", &curTime}, {"CheckSum", &sum},
                               {"Mark-Name", &mark}, {"Content-Language", &language}}) {
        const QString fault = single(name, value);
        if (!fault.isEmpty())
            return fault;
    }
    // Value checks compare exact bytes, so a different letter case or an added parameter such as a
    // charset is refused.
    if (userAgent != "CloudService/1.0")
        return QStringLiteral("User-Agent is %1").arg(QString::fromUtf8(userAgent));
    if (contentType != "application/json")
        return QStringLiteral("Content-Type is %1").arg(QString::fromUtf8(contentType));
    if (key != appKey.toUtf8())
        return QStringLiteral("unknown AppKey");
    bool ok = false;
    // Up to 20 digits admits every unsigned 64-bit value; toULongLong then refuses values past its
    // maximum, and the digit test refuses any non-digit byte before the parse runs.
    const bool digits = !nonce.isEmpty() && nonce.size() <= 20
                        && std::all_of(nonce.begin(), nonce.end(), [](char c) { return c >= '0' && c <= '9'; });
    nonce.toULongLong(&ok, 10);
    if (!digits || !ok)
        return QStringLiteral("Nonce is not an unsigned 64-bit decimal");
    // CurTime must be decimal epoch seconds no more than 300 s before or after this host's clock;
    // with now at 1000000, 999700 passes and 999699 fails.
    const bool timeDigits = !curTime.isEmpty()
                            && std::all_of(curTime.begin(), curTime.end(), [](char c) { return c >= '0' && c <= '9'; });
    const qint64 t = curTime.toLongLong(&ok, 10);
    if (!timeDigits || !ok || std::llabs(QDateTime::currentSecsSinceEpoch() - t) > 300)
        return QStringLiteral("CurTime is not within 300 s");
    // The hash covers the secret, then Nonce and CurTime exactly as sent, with no separators;
    // toHex yields lowercase and the comparison is exact, so an uppercase digest fails.
    const QByteArray expected =
        QCryptographicHash::hash(appSecret.toUtf8() + nonce + curTime, QCryptographicHash::Sha1).toHex();
    if (sum != expected)
        return QStringLiteral("CheckSum does not match");
    // Mark-Name and Content-Language only need to be non-empty.
    if (mark.isEmpty())
        return QStringLiteral("Mark-Name is empty");
    if (language.isEmpty())
        return QStringLiteral("Content-Language is empty");
    return QString();
}

// Digest of the whole file as lowercase hex; if the file cannot be opened, no error is reported
// and the digest covers no bytes.
QByteArray fileMd5(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

// Fields from publicUrl down are guarded by mutex; options and tls are set at construction and not
// locked.
struct LoopbackUpdateServer::Private
{
    Options options;
    LoopbackTlsServer tls;

    // Mutable so that const accessors such as upgradeReplies can lock it.
    mutable std::mutex mutex;
    QString publicUrl;
    QByteArray hostsBody;
    CheckAnswer checkAnswer = CheckAnswer::LatestAlready;
    QJsonObject offer;
    QString feedbackUrl = QStringLiteral("https://feedback.tarsilon.invalid/form");
    QList<UpgradeReplyRecord> replies;
    QStringList failures;
    // Read only by offerFor.
    QHash<QString, QString> packages; // name -> file path
    std::function<void(const UpgradeReplyRecord&)> replyCallback;

    // tls gets only the address; credentials and path prefix stay in options for the header check
    // and pathOf.
    explicit Private(const Options& o) : options(o), tls(o.address) {}

    // Wraps a service handler in the header check.
    LoopbackTlsServer::Handler checked(std::function<Reply(const RecordedRequest&)> answer)
    {
        // The handler captures this, so it must not outlive Private, and tls as a member bounds
        // its life. A refusal is logged as "<path>: <reason>" and the wrapped handler never runs,
        // so a refused upgrade reply is not recorded as a reply.
        return [this, answer = std::move(answer)](const RecordedRequest& r) {
            const QString fault = headerFault(r, options.appKey, options.appSecret);
            if (!fault.isEmpty()) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.append(QString::fromUtf8(r.path) + QStringLiteral(": ") + fault);
                return Reply{401, "{\"code\":\"UNAUTHORIZED\"}", "application/json", {}};
            }
            return answer(r);
        };
    }

    Reply hosts(const RecordedRequest& r)
    {
        // A missing or different type parameter gets 400, and unlike a header refusal it is not
        // added to failures.
        if (r.queryValue(QStringLiteral("type")) != QLatin1String("01"))
            return Reply{400, "{}", "application/json", {}};
        std::lock_guard<std::mutex> lock(mutex);
        // A raw body from setServerHostsBody takes precedence until setPublicServerUrl clears it.
        if (!hostsBody.isEmpty())
            return Reply{200, hostsBody, "application/json", {}};
        // Without a public URL, the "public" entry is serviceUrl(), so a client that follows it
        // comes back to this server.
        const QString url = publicUrl.isEmpty() ? tls.baseUrl() + QString::fromUtf8(options.pathPrefix) : publicUrl;
        const QJsonArray servers{QJsonObject{{QStringLiteral("code"), QStringLiteral("internal")},
                                             {QStringLiteral("url"), QStringLiteral("https://internal.invalid")}},
                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("public")},
                                             {QStringLiteral("url"), url}}};
        return Reply{200,
                     json({{QStringLiteral("code"), QStringLiteral("SUCCESS")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("servers"), servers}}}}),
                     "application/json",
                     {}};
    }

    Reply check(const RecordedRequest&)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The answer is read under the lock, so a setter racing a request yields either the old
        // answer or the new one, whole.
        switch (checkAnswer) {
        case CheckAnswer::Offer:
            return Reply{200, json({{QStringLiteral("code"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), offer}}),
                         "application/json", {}};
        case CheckAnswer::LatestAlready: return Reply{200, "{\"code\":\"CP03007001\"}", "application/json", {}};
        case CheckAnswer::OtherCode: return Reply{200, "{\"code\":\"CP09999999\"}", "application/json", {}};
        case CheckAnswer::NonObject: return Reply{200, "[1,2]", "application/json", {}};
        case CheckAnswer::MissingData: return Reply{200, "{\"code\":\"SUCCESS\"}", "application/json", {}};
        }
        // Reached only if checkAnswer holds a value outside the five enumerators.
        return Reply{500, "{}", "application/json", {}};
    }

    Reply reply(const RecordedRequest& r)
    {
        // Invalid JSON or a non-object body gives an empty object, so every field is recorded as
        // an empty string instead of being refused.
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        UpgradeReplyRecord record{body.value(QLatin1String("uuid")).toString(),
                                  body.value(QLatin1String("status")).toString(),
                                  body.value(QLatin1String("message")).toString(),
                                  body.value(QLatin1String("sn")).toString(),
                                  body.value(QLatin1String("softMark")).toString()};
        // The callback is copied under the lock and called after release, so it may call
        // upgradeReplies or onUpgradeReply without deadlocking on the same mutex.
        std::function<void(const UpgradeReplyRecord&)> callback;
        {
            std::lock_guard<std::mutex> lock(mutex);
            replies.append(record);
            callback = replyCallback;
        }
        if (callback)
            callback(record);
        // Answers success whatever the body held.
        return Reply{200, "{\"code\":\"SUCCESS\"}", "application/json", {}};
    }

    Reply feedback(const RecordedRequest&)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return Reply{200, json({{QStringLiteral("code"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), feedbackUrl}}),
                     "application/json", {}};
    }
};

LoopbackUpdateServer::LoopbackUpdateServer() : LoopbackUpdateServer(Options{}) {}

// Routes are registered at construction, before start; each lambda keeps the raw Private pointer,
// which stays valid because the routes belong to d->tls.
LoopbackUpdateServer::LoopbackUpdateServer(const Options& options)
    : d(std::make_unique<Private>(options))
{
    Private* p = d.get();
    d->tls.route("GET", pathOf(ServerHostsPath), p->checked([p](const RecordedRequest& r) { return p->hosts(r); }));
    d->tls.route("POST", pathOf(UpgradePath), p->checked([p](const RecordedRequest& r) { return p->check(r); }));
    d->tls.route("POST", pathOf(UpgradeReplyPath), p->checked([p](const RecordedRequest& r) { return p->reply(r); }));
    d->tls.route("POST", pathOf(DynamicUrlsPath), p->checked([p](const RecordedRequest& r) { return p->feedback(r); }));
}

// Stops the TLS server before d is destroyed, so no handler can reach Private while it is being
// torn down.
LoopbackUpdateServer::~LoopbackUpdateServer()
{
    stop();
}

bool LoopbackUpdateServer::start(QString* error) { return d->tls.start(error); }
void LoopbackUpdateServer::stop() { d->tls.stop(); }
LoopbackTlsServer& LoopbackUpdateServer::tls() { return d->tls; }
QString LoopbackUpdateServer::baseUrl() const { return d->tls.baseUrl(); }
// This is the URL the hosts answer gives when no public URL is set.
QString LoopbackUpdateServer::serviceUrl() const { return baseUrl() + QString::fromUtf8(d->options.pathPrefix); }
QString LoopbackUpdateServer::caFile() const { return d->tls.caFile(); }
// With the prefix "/gw", UpgradePath becomes
// "/gw/cloud/public/iot/open-api/v1/ota/actions/proactive-upgrade".
QByteArray LoopbackUpdateServer::pathOf(const char* servicePath) const { return d->options.pathPrefix + servicePath; }

// Clearing hostsBody makes the built answer with this url take effect even after a raw body was
// set; an empty url restores serviceUrl().
void LoopbackUpdateServer::setPublicServerUrl(const QString& url)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->publicUrl = url;
    d->hostsBody.clear();
}

void LoopbackUpdateServer::setServerHostsBody(const QByteArray& body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->hostsBody = body;
}

void LoopbackUpdateServer::setCheckAnswer(CheckAnswer answer)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->checkAnswer = answer;
}

void LoopbackUpdateServer::setOffer(const QJsonObject& data)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->offer = data;
    // Also switches the check answer to Offer, so returning another code afterwards needs a
    // setCheckAnswer call.
    d->checkAnswer = CheckAnswer::Offer;
}

void LoopbackUpdateServer::setFeedbackUrl(const QString& url)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->feedbackUrl = url;
}

// A positive status installs a route fault on the prefixed path; zero or a negative status removes
// any fault there.
void LoopbackUpdateServer::setStatus(const char* servicePath, int status)
{
    if (status > 0)
        d->tls.setFault(pathOf(servicePath), RouteFault{status, 0, false, -1});
    else
        d->tls.clearFault(pathOf(servicePath));
}

// The package and redirect routes sit outside the path prefix and are not wrapped in checked, so
// downloads need no signed headers.
QString LoopbackUpdateServer::addPackage(const QString& name, const QString& filePath, const FileRoute& options)
{
    FileRoute route = options;
    route.filePath = filePath;
    const QByteArray path = "/packages/" + name.toUtf8();
    d->tls.serveFile(path, route);
    const QString url = baseUrl() + QString::fromUtf8(path);
    // The Location is the absolute package URL on this server's base URL.
    d->tls.route("GET", "/redirect/" + name.toUtf8(), [url](const RecordedRequest&) {
        return Reply{302, QByteArray(), "text/plain", {{"Location", url.toUtf8()}}};
    });
    // The name is recorded last, so offerFor finds this package only after addPackage has
    // returned.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->packages.insert(name, filePath);
    return url;
}

QString LoopbackUpdateServer::redirectUrl(const QString& name) const
{
    // Has no path prefix and does not check that the name was added.
    return baseUrl() + QStringLiteral("/redirect/") + name;
}

QJsonObject LoopbackUpdateServer::offerFor(const QString& name, const QString& version, const QString& uuid,
                                           bool wrongMd5) const
{
    // The file is read on each call, so the offer reflects the file as it is now.
    QString path;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        path = d->packages.value(name);
    }
    // A name that was never added maps to an empty path.
    QByteArray md5 = fileMd5(path);
    if (wrongMd5)
        md5 = QCryptographicHash::hash(md5, QCryptographicHash::Md5).toHex();
    // fileSize is a decimal string while versionCode is a number; fid is "fid-" plus uuid, e.g.
    // "fid-u-9".
    return QJsonObject{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("softMark"), QStringLiteral("Tarsilon-ZH")},
        {QStringLiteral("version"), version},
        {QStringLiteral("fid"), QStringLiteral("fid-") + uuid},
        {QStringLiteral("fileUrl"), baseUrl() + QStringLiteral("/packages/") + name},
        {QStringLiteral("fileSize"), QString::number(QFileInfo(path).size())},
        {QStringLiteral("fileName"), name},
        {QStringLiteral("fileMd5"), QString::fromLatin1(md5)},
        {QStringLiteral("versionCode"), 1},
        {QStringLiteral("remark"), QStringLiteral("Tarsilon %1\nImprovements.").arg(version)},
        {QStringLiteral("allRemark"), QStringLiteral("Tarsilon %1\nImprovements.").arg(version)},
    };
}

QList<UpgradeReplyRecord> LoopbackUpdateServer::upgradeReplies() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy, so the caller can read it while requests keep arriving.
    return d->replies;
}

QStringList LoopbackUpdateServer::headerFailures() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failures;
}

void LoopbackUpdateServer::onUpgradeReply(std::function<void(const UpgradeReplyRecord&)> callback)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->replyCallback = std::move(callback);
}

} // namespace tarsilon::test
