// The session and its HTTP client against loopback TLS cloud servers on 127.0.0.2 to 127.0.0.5, set
// as the four regional base URLs before the settings are first read.
#include "RegionalServers.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "TestSupport.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegionDetector.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::Reply;
using tarsilon::test::RouteFault;
using tarsilon::test::waitUntil;

namespace {

// Distinctive values, so the global TearDown can search every log file for them byte for byte.
const QString Password = QStringLiteral("pw-9f2c-secret");
const QString Token = QStringLiteral("tok-77e1-secret");

// The four regional servers; at the end no secret reached a log file or the navigation log.
class CloudServers : public regionalservers::Environment
{
public:
    CloudServers()
        : Environment(Password, Token)
    {
    }
    // Runs once after all tests. It walks every file under the folder two levels above the
    // navigation log's folder and fails if any file holds the password or the token as UTF-8,
    // before the base teardown runs.
    void TearDown() override
    {
        const QString logs = QFileInfo(VespiraNavigationLog::filePath("vespira-navigation.log")).absolutePath() + "/../..";
        QDirIterator it(QDir::cleanPath(logs), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(Password.toUtf8())) << f.fileName().toStdString();
            EXPECT_FALSE(bytes.contains(Token.toUtf8())) << f.fileName().toStdString();
        }
        Environment::TearDown();
    }
};
// Registered during static initialization, so the servers are up before the first test; gtest
// takes ownership of the environment object.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new CloudServers);

LoopbackCloudServer& china()
{
    return regionalservers::server(China);
}

// Filled in one go by the callback. done tells a real answer from a wait that ran out, and status
// stays -1 until then.
struct JsonOutcome
{
    bool done = false;
    QJsonObject root;
    Error error;
    int status = -1;
};

// Turns the asynchronous getJson into a blocking call by spinning until the callback fires, for at
// most 30 s.
JsonOutcome getSync(ResourceCenterVespiraSessionAdapter& s, const QString& path, const QString& org = {})
{
    JsonOutcome out;
    s.getJson(path, {}, org, [&out](const QJsonObject& r, const Error& e, int st) {
        out = {true, r, e, st};
    });
    EXPECT_TRUE(waitUntil([&] { return out.done; }, 30000));
    return out;
}

// Waits for the first loginFinished and returns its LoginResult, or a default-constructed one if
// nothing arrived within 30 s.
LoginResult loginSync(ResourceCenterVespiraSessionAdapter& s, const QString& user, const QString& pw)
{
    QSignalSpy spy(&s, &AccountSessionPort::loginFinished);
    s.requestPasswordLogin(user, pw, {});
    EXPECT_TRUE(waitUntil([&] { return spy.count() > 0; }, 30000));
    return spy.isEmpty() ? LoginResult() : spy.first().first().value<LoginResult>();
}

class SessionClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Before each test, every region server has its recorded requests and faults cleared,
        // serves the token in the nested shape with scheme Bearer, and answers probes with 404.
        // The loop relies on China to NorthAmerica being consecutive values.
        for (int region = China; region <= NorthAmerica; ++region) {
            LoopbackCloudServer& s = regionalservers::server(region);
            s.tls().clearRequests();
            s.tls().clearFaults();
            s.setToken(Token, "Bearer", LoopbackCloudServer::TokenShape::NestedToken);
            s.setProbeStatus(404);
        }
    }
};

} // namespace

TEST_F(SessionClient, DefaultsToTheChinaServerAndSendsHeadersAsSpecified)
{
    ResourceCenterVespiraSessionAdapter session;
    // A fresh adapter starts on the China region and its base URL.
    EXPECT_EQ(session.apiBaseUrl(), china().apiBaseUrl());
    EXPECT_EQ(session.serviceRegion(), China);

    // No token: neither header, even with an organization code.
    JsonOutcome anonymous = getSync(session, "/user-infos", "ORG-1");
    // Without a token the server answers 401, which the client reports as AUTH_EXPIRED.
    EXPECT_EQ(anonymous.error.code, "AUTH_EXPIRED");
    EXPECT_EQ(anonymous.status, 401);
    auto last = china().tls().requestsTo(LoopbackCloudServer::pathOf("/user-infos")).last();
    EXPECT_EQ(last.headerCount("Authorization"), 0);
    EXPECT_EQ(last.headerCount("X-Cloud-Org-Code"), 0);

    // The user name is trimmed before sending; across these tests status 2 is a successful login
    // and 3 a failed one.
    const LoginResult login = loginSync(session, " alice ", Password);
    ASSERT_EQ(login.status, 2) << login.error.code.toStdString();
    EXPECT_EQ(login.snapshot.accountName, "alice");
    // The login POST itself carries neither header and sends JSON with an explicit UTF-8 charset.
    const auto post = china().tls().requestsTo(LoopbackCloudServer::pathOf("/login")).last();
    EXPECT_EQ(post.headerCount("Authorization"), 0);
    EXPECT_EQ(post.headerCount("X-Cloud-Org-Code"), 0);
    EXPECT_EQ(post.header("Content-Type"), "application/json;charset=utf-8");

    // The organization code is trimmed, so " ORG-1 " is sent as ORG-1 and the server echoes it
    // back.
    JsonOutcome relative = getSync(session, "/user-infos", " ORG-1 ");
    EXPECT_FALSE(relative.error.isFailure()) << relative.error.code.toStdString();
    EXPECT_EQ(relative.root.value("data").toObject().value("orgCode").toString(), "ORG-1");
    last = china().tls().requestsTo(LoopbackCloudServer::pathOf("/user-infos")).last();
    EXPECT_EQ(last.header("Authorization"), "Bearer " + Token.toUtf8());
    EXPECT_EQ(last.header("X-Cloud-Org-Code"), "ORG-1");
    EXPECT_EQ(last.header("Accept"), "application/json");

    JsonOutcome absolute = getSync(session, "HTTPS://" + china().apiBaseUrl().mid(8) + "/organizations/actions/select");
    EXPECT_FALSE(absolute.error.isFailure());
    EXPECT_EQ(envelopeList(absolute.root).size(), 1);
}

TEST_F(SessionClient, TokenShapesExpiryFormsAndSchemeWords)
{
    struct Case
    {
        const char* label;
        LoopbackCloudServer::TokenShape shape;
        const char* type;
        QJsonValue expiresIn;
        QJsonValue snake;
        qint64 lifetimeSec; // -1: absolute
        QByteArray scheme;
    };
    // 5000 seconds ahead and sent as a string, so the expiry is an absolute time rather than a
    // lifetime.
    const qint64 epoch = QDateTime::currentSecsSinceEpoch() + 5000;
    // Each case varies the token answer's shape, type word and expiry fields; here only the scheme
    // in the next Authorization header is checked. A lowercase bearer is sent as given, while an
    // empty type word, or one holding CR LF that cannot go in a header, becomes Bearer.
    const Case cases[] = {
        {"nested, two hours", LoopbackCloudServer::TokenShape::NestedToken, "Bearer", 7200, {}, 7200, "Bearer"},
        {"zero falls to snake", LoopbackCloudServer::TokenShape::NestedToken, "bearer", 0, 600, 600, "bearer"},
        {"negative and none", LoopbackCloudServer::TokenShape::NestedToken, "", -5, {}, 3600, "Bearer"},
        {"absolute epoch", LoopbackCloudServer::TokenShape::NestedToken, "Bearer", QString::number(epoch), {}, -1, "Bearer"},
        {"flat snake case", LoopbackCloudServer::TokenShape::FlatSnakeCase, "Bearer", {}, 600, 600, "Bearer"},
        {"data is the token", LoopbackCloudServer::TokenShape::DataIsToken, "", {}, {}, 3600, "Bearer"},
        {"unsafe scheme word", LoopbackCloudServer::TokenShape::NestedToken, "Bad Type\r\nX: y", 7200, {}, 7200, "Bearer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        china().setToken(Token, QString::fromUtf8(c.type), c.shape, c.expiresIn, c.snake);
        // A new adapter per case, so no token carries over from the previous case.
        ResourceCenterVespiraSessionAdapter session;
        const LoginResult login = loginSync(session, "alice", Password);
        ASSERT_EQ(login.status, 2) << login.error.code.toStdString();
        ASSERT_FALSE(session.sessionError().isFailure());
        getSync(session, "/user-infos");
        const auto request = china().tls().requestsTo(LoopbackCloudServer::pathOf("/user-infos")).last();
        EXPECT_EQ(request.header("Authorization"), c.scheme + " " + Token.toUtf8());
    }
    // A token that cannot travel in a header is refused.
    china().setToken("tok with blank", "Bearer", LoopbackCloudServer::TokenShape::NestedToken);
    ResourceCenterVespiraSessionAdapter session;
    const LoginResult bad = loginSync(session, "alice", Password);
    EXPECT_EQ(bad.error.code, "LOGIN_RESPONSE_INVALID");
    EXPECT_EQ(session.sessionSnapshot().state, SignedOut);
}

TEST_F(SessionClient, LoginFailuresMapToLoginCodes)
{
    const QByteArray login = LoopbackCloudServer::pathOf("/login");
    struct Case
    {
        const char* label;
        Reply reply;
        const char* code;
        const char* message;
    };
    // Server codes match case-insensitively, as cd20102003 shows. A JSON 401 gets the fixed
    // credentials message, a non-JSON 401 or 502 gets the generic one, and a 403 passes the
    // server's msg through. An HTTP error status wins over a SUCCESS body code, and a non-object
    // JSON root is a response error.
    const Case cases[] = {
        {"user info", {200, R"({"code":"CD20102601","msg":"no info"})", "application/json", {}}, "LOGIN_USER_INFO_UNAVAILABLE", "no info"},
        {"input", {200, R"({"code":"cd20102003"})", "application/json", {}}, "LOGIN_INPUT_REQUIRED", ""},
        {"local", {200, R"({"code":"CD20102501"})", "application/json", {}}, "LOGIN_LOCAL_SIGN_IN_UNSUPPORTED", ""},
        {"401 JSON", {401, R"({"x":1})", "application/json", {}}, "LOGIN_CREDENTIAL_INVALID", "Username or password is incorrect."},
        {"401 HTML", {401, "<html>no</html>", "text/html", {}}, "LOGIN_CREDENTIAL_INVALID", "HTTP request failed."},
        {"403", {403, R"({"msg":"locked"})", "application/json", {}}, "LOGIN_ACCOUNT_FORBIDDEN", "locked"},
        {"500 with SUCCESS", {500, R"({"code":"SUCCESS"})", "application/json", {}}, "REQUEST_FAILED", ""},
        {"502 non-JSON", {502, "Bad gateway", "text/plain", {}}, "REQUEST_FAILED", "HTTP request failed."},
        {"array root", {200, "[1,2]", "application/json", {}}, "RESPONSE_INVALID", "JSON root is not an object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The scripted reply replaces the server's normal login answer until clearReply.
        china().setReply("POST", login, c.reply);
        ResourceCenterVespiraSessionAdapter session;
        const LoginResult result = loginSync(session, "alice", Password);
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.error.code.toStdString(), c.code);
        EXPECT_EQ(result.error.message.toStdString(), c.message);
        EXPECT_EQ(session.sessionSnapshot().state, SignedOut) << "a POST 401 marks nothing";
    }
    china().clearReply("POST", login);

    // A blank user is refused without a request, but the answer still comes through the event loop
    // rather than from inside requestPasswordLogin.
    ResourceCenterVespiraSessionAdapter session;
    QSignalSpy spy(&session, &AccountSessionPort::loginFinished);
    session.requestPasswordLogin(" ", "x", "op-1");
    EXPECT_EQ(spy.count(), 0) << "never inside the call";
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.first().first().value<LoginResult>().error.code, "LOGIN_INPUT_REQUIRED");
}

TEST_F(SessionClient, ExpiryOnGetCancelLateAnswersAndSignOutDuringLogin)
{
    ResourceCenterVespiraSessionAdapter session;
    ASSERT_EQ(loginSync(session, "alice", Password).status, 2);
    // Taken after login, so the next checks can show that a GET 401 raises the generation exactly
    // once.
    const quint64 generation = session.sessionGeneration();
    // A 401 on a GET, even with a non-JSON body, makes the session Expired, unlike a 401 on the
    // login POST.
    china().setReply("GET", LoopbackCloudServer::pathOf("/user-infos"), {401, "<html/>", "text/html", {}});
    const JsonOutcome refused = getSync(session, "/user-infos");
    EXPECT_EQ(refused.error.code, "AUTH_EXPIRED");
    EXPECT_EQ(session.sessionSnapshot().state, Expired);
    EXPECT_EQ(session.sessionGeneration(), generation + 1);
    china().clearReply("GET", LoopbackCloudServer::pathOf("/user-infos"));

    // Cancel: the late answer changes nothing.
    china().tls().setFault(LoopbackCloudServer::pathOf("/login"), RouteFault{0, 300, false, -1});
    QSignalSpy finished(&session, &AccountSessionPort::loginFinished);
    QSignalSpy snapshots(&session, &AccountSessionPort::sessionSnapshotChanged);
    // The state becomes SigningIn at once. cancelLogin then restores the state from before the
    // login and reports REQUEST_CANCELED before it returns.
    const QString id = session.requestPasswordLogin("alice", Password, "op-cancel");
    EXPECT_EQ(session.sessionSnapshot().state, SigningIn);
    session.cancelLogin(id);
    EXPECT_EQ(session.sessionSnapshot().state, Expired) << "the state saved at the start";
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().value<LoginResult>().error.code, "REQUEST_CANCELED");
    // Spinning 800 ms gives the late answer time to arrive; neither signal may fire again.
    const int snapshotCount = snapshots.count();
    tarsilon::test::spin(800);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(snapshots.count(), snapshotCount);

    // Sign-out during a pending login cancels it: the answer does not sign the user back in.
    session.requestPasswordLogin("alice", Password, "op-signout");
    // signOut reports the pending login as canceled, with its own operation id, before it returns,
    // and the later answer is dropped.
    session.signOut();
    ASSERT_EQ(finished.count(), 2);
    const LoginResult canceled = finished.last().first().value<LoginResult>();
    EXPECT_EQ(canceled.operationId, "op-signout");
    EXPECT_EQ(canceled.status, 3);
    EXPECT_EQ(canceled.error.code, "REQUEST_CANCELED");
    tarsilon::test::spin(800);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(session.sessionSnapshot().state, SignedOut);
}

TEST_F(SessionClient, TrustTimeoutsLimitsAndRedirects)
{
    {
        // The CA file variable is restored right after construction, so only the adapter's setup
        // runs without the test certificate, and the request then fails as a network error.
        const QByteArray saved = qgetenv("TARSILON_TEST_CA_FILE");
        qunsetenv("TARSILON_TEST_CA_FILE");
        ResourceCenterVespiraSessionAdapter untrusting;
        qputenv("TARSILON_TEST_CA_FILE", saved);
        EXPECT_EQ(getSync(untrusting, "/user-infos").error.code, "NETWORK_ERROR");
    }
    {
        // The override is normalized: the http URL with the loopback address and port, and the
        // https base URL with a trailing slash, both give the server's API base URL.
        qputenv("TARSILON_VESPIRA_API_BASE_URL", ("http://127.0.0.2:" + QString::number(china().tls().port())).toUtf8());
        EXPECT_EQ(ResourceCenterVespiraSessionAdapter::defaultApiBaseUrl(), china().apiBaseUrl());
        qputenv("TARSILON_VESPIRA_API_BASE_URL", china().apiBaseUrl().toUtf8() + "/");
        EXPECT_EQ(ResourceCenterVespiraSessionAdapter::defaultApiBaseUrl(), china().apiBaseUrl());
        qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
    }
    {
        // A certificate for another address fails: a relay on 127.0.0.6 forwards to the server.
        QTcpServer relay;
        // The relay only copies bytes both ways, so the TLS handshake reaches the real server,
        // whose certificate does not fit 127.0.0.6. The outgoing socket is a child of the incoming
        // one and is destroyed with it.
        ASSERT_TRUE(relay.listen(QHostAddress("127.0.0.6")));
        QObject::connect(&relay, &QTcpServer::newConnection, [&] {
            QTcpSocket* in = relay.nextPendingConnection();
            auto* out = new QTcpSocket(in);
            out->connectToHost(QHostAddress("127.0.0.2"), quint16(china().tls().port()));
            QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        });
        ResourceCenterVespiraSessionAdapter session;
        const QString wrong = QStringLiteral("https://127.0.0.6:%1%2/user-infos").arg(relay.serverPort()).arg(LoopbackCloudServer::ApiPath);
        EXPECT_EQ(getSync(session, wrong).error.code, "NETWORK_ERROR");
    }
    ResourceCenterVespiraSessionAdapter session;
    ASSERT_EQ(loginSync(session, "alice", Password).status, 2);
    // The checks below show the first limit acting as the request time in ms and the second as the
    // body size in bytes. The fault stalls the route, so the 400 ms limit ends the request.
    session.setJsonLimits(400, 1024);
    china().tls().setFault(LoopbackCloudServer::pathOf("/user-infos"), RouteFault{0, 0, true, -1});
    EXPECT_EQ(getSync(session, "/user-infos").error.code, "REQUEST_TIMEOUT");
    // The fault is cleared and the held request released, so neither carries into the next checks.
    china().tls().clearFaults();
    china().tls().releaseStalls();
    // The size limit alone: a starved machine must not turn it into a time-out.
    session.setJsonLimits(30000, 1024);
    // The body carries 4096 'a' characters, far over the 1024-byte limit, with 30 s to arrive.
    china().setReply("GET", LoopbackCloudServer::pathOf("/user-infos"),
                     {200, "{\"code\":\"SUCCESS\",\"data\":\"" + QByteArray(4096, 'a') + "\"}", "application/json", {}});
    const JsonOutcome big = getSync(session, "/user-infos");
    EXPECT_EQ(big.error.code, "RESPONSE_TOO_LARGE");
    EXPECT_EQ(big.error.message, "Vespira response exceeded the size limit.");
    // Restored to 32 MiB for the redirect checks.
    session.setJsonLimits(30000, 32 * 1024 * 1024);

    // A redirect to another origin carries no token and fails; within the origin it is followed.
    china().setReply("GET", LoopbackCloudServer::pathOf("/user-infos"),
                     {302, {}, "text/plain", {{"Location", regionalservers::server(Europe).apiBaseUrl().toUtf8() + "/user-infos"}}});
    regionalservers::server(Europe).tls().clearRequests();
    // The client refuses before following, so Europe records no request and the token never leaves
    // the China origin.
    EXPECT_EQ(getSync(session, "/user-infos").error.code, "REDIRECT_NOT_ALLOWED");
    EXPECT_TRUE(regionalservers::server(Europe).tls().requests().isEmpty());
    // A relative Location stays on the origin and is followed to an answer that succeeds.
    china().setReply("GET", LoopbackCloudServer::pathOf("/user-infos"),
                     {302, {}, "text/plain", {{"Location", LoopbackCloudServer::pathOf("/organizations/actions/select")}}});
    EXPECT_FALSE(getSync(session, "/user-infos").error.isFailure());
    china().clearReply("GET", LoopbackCloudServer::pathOf("/user-infos"));
    // A 307 on the login POST would resend the body with the password; it is refused the same way.
    china().setReply("POST", LoopbackCloudServer::pathOf("/login"),
                     {307, {}, "text/plain", {{"Location", regionalservers::server(Europe).apiBaseUrl().toUtf8() + "/login"}}});
    ResourceCenterVespiraSessionAdapter second;
    EXPECT_EQ(loginSync(second, "alice", Password).error.code, "REDIRECT_NOT_ALLOWED");
    EXPECT_TRUE(regionalservers::server(Europe).tls().requests().isEmpty()) << "the password stayed home";
    china().clearReply("POST", LoopbackCloudServer::pathOf("/login"));
}

TEST_F(SessionClient, Thumbnails)
{
    ResourceCenterVespiraSessionAdapter session;
    ASSERT_EQ(loginSync(session, "alice", Password).status, 2);
    struct Outcome
    {
        bool done = false;
        QByteArray bytes;
        Error error;
    };
    // Requests a thumbnail bound to the current session generation and waits up to 30 s for its
    // callback.
    auto fetch = [&](const QString& path) {
        Outcome out;
        session.requestThumbnail(path, {}, session.sessionGeneration(), [&out](const QByteArray& b, const Error& e, int) {
            out = {true, b, e};
        });
        EXPECT_TRUE(waitUntil([&] { return out.done; }, 30000));
        return out;
    };
    // chain/5 ends at the image, while chain/6 runs into the redirect limit.
    EXPECT_EQ(fetch("/thumbs/chain/5").bytes, QByteArray("\x89PNG-thumbnail"));
    EXPECT_EQ(fetch("/thumbs/chain/6").error.code, "THUMBNAIL_REDIRECT_LIMIT");
    // 8388608 bytes (8 MiB) arrives in full, while 9437184 bytes (9 MiB) is refused with no
    // partial bytes returned.
    EXPECT_EQ(fetch("/thumbs/sized/8388608").bytes.size(), 8388608);
    const Outcome tooBig = fetch("/thumbs/sized/9437184");
    EXPECT_EQ(tooBig.error.code, "RESPONSE_TOO_LARGE");
    EXPECT_TRUE(tooBig.bytes.isEmpty());
    // A URL without a host is refused before any request.
    EXPECT_EQ(fetch("https:///no-host").error.code, "THUMBNAIL_URL_INVALID");

    // A redirect to plain http is refused as an invalid redirect.
    china().setReply("GET", LoopbackCloudServer::pathOf("/thumbs/chain/8"),
                     {302, {}, "text/plain", {{"Location", "http://127.0.0.2/insecure"}}});
    EXPECT_EQ(fetch("/thumbs/chain/8").error.code, "THUMBNAIL_REDIRECT_INVALID");
    // Off the API origin no credentials, also when the chain comes back.
    regionalservers::server(Europe).setReply("GET", LoopbackCloudServer::pathOf("/thumbs/chain/8"),
                           {302, {}, "text/plain", {{"Location", china().apiBaseUrl().toUtf8() + "/thumbs/image"}}});
    // The chain runs from China to Europe and back to China's /thumbs/image; only the first hop
    // carries the bearer token and the image Accept header.
    china().setReply("GET", LoopbackCloudServer::pathOf("/thumbs/chain/8"),
                     {302, {}, "text/plain", {{"Location", regionalservers::server(Europe).apiBaseUrl().toUtf8() + "/thumbs/chain/8"}}});
    // Cleared so that last() below refers to this fetch's requests.
    china().tls().clearRequests();
    EXPECT_FALSE(fetch("/thumbs/chain/8").error.isFailure());
    const auto back = china().tls().requestsTo(LoopbackCloudServer::pathOf("/thumbs/image")).last();
    EXPECT_EQ(back.headerCount("Authorization"), 0);
    EXPECT_EQ(regionalservers::server(Europe).tls().requests().last().headerCount("Authorization"), 0);
    const auto first = china().tls().requestsTo(LoopbackCloudServer::pathOf("/thumbs/chain/8")).last();
    EXPECT_EQ(first.header("Authorization"), "Bearer " + Token.toUtf8());
    EXPECT_EQ(first.header("Accept"), "image/*");
    china().clearReply("GET", LoopbackCloudServer::pathOf("/thumbs/chain/8"));

    // Sign-out aborts thumbnails in flight.
    china().tls().setFault(LoopbackCloudServer::pathOf("/thumbs/image"), RouteFault{0, 0, true, -1});
    Outcome pending;
    session.requestThumbnail("/thumbs/image", {}, session.sessionGeneration(),
                             [&pending](const QByteArray& b, const Error& e, int) { pending = {true, b, e}; });
    // Waiting until the server holds the request makes sure signOut meets a thumbnail truly in
    // flight.
    ASSERT_TRUE(waitUntil([&] { return china().tls().inFlight() > 0; }));
    session.signOut();
    ASSERT_TRUE(waitUntil([&] { return pending.done; }));
    // The callback still runs, with a session-changed error rather than a network one.
    EXPECT_EQ(pending.error.code, "THUMBNAIL_SESSION_CHANGED");
    // Faults cleared and stalls released, so the server is clean for later tests.
    china().tls().clearFaults();
    china().tls().releaseStalls();
}

TEST_F(SessionClient, RegionDetection)
{
    // Europe 405 and Japan 404 answer, China 503 does not count, and North America holds each probe until
    // the test lets it go, then fails it with 503: a pass waits for its last probe. The detector's bounds
    // are set far off, so that no probe and no detection ends on time, whatever the machine's speed.
    china().setProbeStatus(503);
    regionalservers::server(Europe).setProbeStatus(405);
    regionalservers::server(Japan).setProbeStatus(404);
    LoopbackCloudServer& northAmerica = regionalservers::server(NorthAmerica);
    northAmerica.tls().setFault(LoopbackCloudServer::ApiPath, RouteFault{503, 0, true, -1});
    VespiraRegionDetector detector;
    // Both bounds at 600000 ms, so only the probe answers can end this detection.
    detector.setTimeouts(600000, 600000);
    QSignalSpy finished(&detector, &VespiraRegionDetector::detectionFinished);
    // The second start replaces the first, so exactly one detectionFinished arrives; the 300 ms
    // spin afterward would catch a stray second one.
    detector.startDetection(Japan);
    detector.startDetection(Japan); // the first detection never reports
    // Stalls are released on every poll, since North America holds each probe until then.
    ASSERT_TRUE(waitUntil(
        [&] {
            northAmerica.tls().releaseStalls();
            return finished.count() > 0;
        },
        60000));
    tarsilon::test::spin(300);
    ASSERT_EQ(finished.count(), 1);
    const auto result = finished.first().first().value<RegionDetectionResult>();
    // There is one measurement per region, in the order China, Europe, Japan, North America.
    // Europe and Japan each count two successful samples, while the 503 answers count none.
    ASSERT_EQ(result.measurements.size(), 4);
    EXPECT_EQ(result.measurements.at(0).successfulSamples, 0);
    EXPECT_EQ(result.measurements.at(1).successfulSamples, 2);
    EXPECT_EQ(result.measurements.at(2).successfulSamples, 2);
    EXPECT_EQ(result.measurements.at(3).successfulSamples, 0);
    EXPECT_TRUE(result.detected);
    // Either answering region may win, since their timings depend on the machine.
    EXPECT_TRUE(result.recommendedRegion == Japan || result.recommendedRegion == Europe);

    // The bounds a detector starts with: 1000 ms a probe, 2500 ms a whole detection.
    {
        const VespiraRegionDetector fresh;
        EXPECT_EQ(fresh.probeTimeoutMs(), 1000);
        EXPECT_EQ(fresh.detectionTimeoutMs(), 2500);
    }

    // Nothing answering: the fallback once the probes' time-outs end both passes, or once the detection
    // time ends the detection with its probes still open; each bound as a detector starts with it, the
    // other set far off. A coarse timer may fire up to 5 % early.
    for (int region = China; region <= NorthAmerica; ++region)
        regionalservers::server(region).tls().setFault(LoopbackCloudServer::ApiPath, RouteFault{0, 0, true, -1});
    const struct
    {
        const char* bound;
        bool probes; // else the detection time
    } bounds[] = {{"the probes' time-outs", true}, {"the detection time", false}};
    // Every server now stalls every probe, so no region ever answers.
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.bound);
        VespiraRegionDetector bounded;
        // For the probes' bound, two probe time-outs must pass: 2 × 1000 × 95 / 100 = 1900 ms. For
        // the detection bound it is 2500 × 95 / 100 = 2375 ms.
        const qint64 leastMs = b.probes ? 2 * qint64(bounded.probeTimeoutMs()) * 95 / 100
                                        : qint64(bounded.detectionTimeoutMs()) * 95 / 100;
        // The bound under test keeps its starting value, and the other is pushed to 600000 ms so
        // it cannot end the run first.
        bounded.setTimeouts(b.probes ? bounded.probeTimeoutMs() : 600000, b.probes ? 600000 : bounded.detectionTimeoutMs());
        QSignalSpy ended(&bounded, &VespiraRegionDetector::detectionFinished);
        QElapsedTimer clock;
        clock.start();
        bounded.startDetection(Europe);
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 60000));
        EXPECT_GE(clock.elapsed(), leastMs);
        const auto fallback = ended.first().first().value<RegionDetectionResult>();
        EXPECT_TRUE(fallback.usedFallback);
        // The fallback recommends the region handed to startDetection.
        EXPECT_EQ(fallback.recommendedRegion, Europe);
    }
    // Stalled probes are released so that no connection stays held after the test.
    for (int region = China; region <= NorthAmerica; ++region) {
        regionalservers::server(region).tls().clearFaults();
        regionalservers::server(region).tls().releaseStalls();
    }
}
