#include "SoloLinkTestHelpers.h"
#include "TarsilonSoloLinkClient.h"
#include "TarsilonSoloLinkServer.h"
#include "os/TemporaryBase.h"
#include "MountNamespace.h"
#include "OpenFaults.h"
#include "OtherAccount.h"
#include "SavedEnvironment.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using tarsilon::test::entriesOf;
using tarsilon::test::waitUntil;

namespace {

QString uniqueName()
{
    return QStringLiteral("Tarsilon.test.%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// A name short enough for a socket's path below a test's private TMPDIR.
QString shortName()
{
    return QStringLiteral("s.") + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// The account's socket folder below `base`.
QString socketFolderIn(const QString& base)
{
    return base + QStringLiteral("/tarsilon-%1").arg(::geteuid());
}

// The socket folder's environment, restored at the end: without the session's runtime folder and without a
// temporary folder recorded for the session.
struct WithoutSessionFolders
{
    WithoutSessionFolders()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TARSILON_SESSION_TMPDIR");
    }
    const tarsilon::test::SavedEnvironment saved{"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TARSILON_SESSION_TMPDIR"};
};

// A private folder (0700) at `path`, made with its parents.
bool makePrivate(const QString& path)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// The two bases the socket folder takes in these tests, below `root`: a private TMPDIR ("own"), and with TMPDIR
// missing the setup's cache fallback in XDG_CACHE_HOME ("c", set here), which a server makes for it.
struct SocketBase
{
    const char* label;
    QString temporaryFolder;
    QString base;
};

std::vector<SocketBase> socketBasesIn(const QString& root)
{
    const QString own = root + QStringLiteral("/own");
    EXPECT_TRUE(makePrivate(own));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/c")));
    return {{"TMPDIR", own, own},
            {"the cache fallback", root + QStringLiteral("/missing"), root + QStringLiteral("/c/TarsilonSetup")}};
}

struct ClientOutcome
{
    bool ok = false;
    TarsilonSoloLinkResponse response;
    QString error;
};

// Runs the blocking client on a pool thread while this thread's event loop serves the server.
ClientOutcome runClient(const QString& serverName, int timeoutMs, const TarsilonSoloLinkResponse& initial = {})
{
    QFuture<ClientOutcome> future = QtConcurrent::run([=]() {
        ClientOutcome outcome;
        outcome.response = initial;
        outcome.ok = TarsilonSoloLinkClient().sendMaintenanceShutdown(serverName, QStringLiteral("uninstall"), timeoutMs,
                                                                       outcome.response, outcome.error);
        return outcome;
    });
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 4 * timeoutMs + 10000));
    return future.result();
}

// Connects a plain socket, sends `bytes` and collects everything until the server closes
// (or `waitMs` passes).
struct RawExchange
{
    QByteArray received;
    bool closedByServer = false;
};

RawExchange rawExchange(const QString& serverName, const QByteArray& bytes, int waitMs = 5000)
{
    RawExchange result;
    QLocalSocket socket;
    socket.connectToServer(TarsilonSoloLinkServer::socketPath(serverName));
    if (!waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000))
        return result;
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] { result.received.append(socket.readAll()); });
    socket.write(bytes);
    result.closedByServer = waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, waitMs);
    result.received.append(socket.readAll());
    return result;
}

QJsonObject firstLineObject(const QByteArray& received)
{
    return QJsonDocument::fromJson(received.left(received.indexOf('\n'))).object();
}

// A stand-in server with scripted answers, for the client's side of the protocol.
class ScriptedServer : public QObject
{
public:
    enum class Mode { Echo, WrongRequestId, NotJson, SplitWrites, Silent };

    ScriptedServer(Mode mode, const QString& status = QStringLiteral("accepted"))
        : m_mode(mode)
        , m_status(status)
    {
        name = uniqueName();
        QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] {
            QLocalSocket* socket = m_server.nextPendingConnection();
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->contains('\n'))
                    answer(socket, *buffer);
            });
        });
        m_server.listen(TarsilonSoloLinkServer::socketPath(name));
    }

    QString name;

private:
    void answer(QLocalSocket* socket, const QByteArray& request)
    {
        const QJsonObject in = QJsonDocument::fromJson(request.trimmed()).object();
        QJsonObject out{{"schemaVersion", 1},
                        {"requestId", in.value("requestId").toString()},
                        {"status", m_status},
                        {"message", QStringLiteral("scripted")},
                        {"payload", QJsonObject{{"reason", in.value("payload").toObject().value("reason")}}}};
        if (m_mode == Mode::WrongRequestId)
            out["requestId"] = QStringLiteral("someone-else");
        QByteArray line = QJsonDocument(out).toJson(QJsonDocument::Compact) + "\r\n";
        switch (m_mode) {
        case Mode::Silent:
            return;
        case Mode::NotJson:
            socket->write("not json at all\n");
            return;
        case Mode::SplitWrites: {
            // Two pieces a few milliseconds apart, well inside the client's 50 ms follow-up wait.
            const int half = line.size() / 2;
            socket->write(line.left(half));
            socket->flush();
            QTimer::singleShot(5, socket, [socket, rest = line.mid(half)] {
                socket->write(rest);
                socket->flush();
            });
            return;
        }
        default:
            socket->write(line);
            socket->flush();
        }
    }

    QLocalServer m_server;
    Mode m_mode;
    QString m_status;
};

} // namespace

TEST(SoloLinkClient, ReportsEachOutcomeOfAnExchange)
{
    struct Case
    {
        const char* label;
        ScriptedServer::Mode mode;
        QString status;
        bool ok;
        QString errorPrefix;
    };
    const QList<Case> cases{
        {"accepted", ScriptedServer::Mode::Echo, "accepted", true, ""},
        {"blocked", ScriptedServer::Mode::Echo, "blocked", true, ""},
        {"rejected", ScriptedServer::Mode::Echo, "rejected", true, ""},
        {"split writes", ScriptedServer::Mode::SplitWrites, "accepted", true, ""},
        {"other request id", ScriptedServer::Mode::WrongRequestId, "accepted", false, "实例 IPC 响应格式错误："},
        {"not json", ScriptedServer::Mode::NotJson, "accepted", false, "实例 IPC 响应格式错误："},
        {"no answer", ScriptedServer::Mode::Silent, "accepted", false, "实例 IPC 响应超时："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server(c.mode, c.status);
        // Generous when an answer is expected: the server answers from this test's event loop,
        // which a loaded machine can hold up for a while.
        const ClientOutcome outcome = runClient(server.name, c.mode == ScriptedServer::Mode::Silent ? 1000 : 8000);
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(outcome.error.isEmpty());
            EXPECT_EQ(outcome.response.status, c.status);
            EXPECT_EQ(outcome.response.getAccepted(), c.status == "accepted");
            EXPECT_EQ(outcome.response.payload.value("reason").toString(), "uninstall");
            EXPECT_EQ(outcome.response.requestId.size(), 36);
        } else {
            EXPECT_EQ(outcome.error, c.errorPrefix + server.name);
        }
        if (c.mode == ScriptedServer::Mode::WrongRequestId) {
            // The parsed values are handed back even though the exchange failed.
            EXPECT_EQ(outcome.response.requestId, "someone-else");
            EXPECT_EQ(outcome.response.status, "accepted");
        }
    }
}

TEST(SoloLinkClient, FailsToConnectWithoutTouchingTheResponse)
{
    const QString name = uniqueName();
    TarsilonSoloLinkResponse untouched;
    untouched.status = QStringLiteral("sentinel");
    const ClientOutcome outcome = runClient(name, 1000, untouched);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "无法连接实例 IPC：" + name);
    EXPECT_EQ(outcome.response.status, "sentinel");
}

TEST(SoloLinkClient, TimesOutConnectingWhenTheServerNeverAccepts)
{
    // A listening socket whose backlog is full: connect() cannot complete.
    QLocalServer server;
    server.setMaxPendingConnections(1);
    const QString name = uniqueName();
    ASSERT_TRUE(server.listen(TarsilonSoloLinkServer::socketPath(name)));
    std::vector<std::unique_ptr<QLocalSocket>> fillers;
    for (int i = 0; i < 64; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(TarsilonSoloLinkServer::socketPath(name));
        fillers.push_back(std::move(socket));
    }
    // Nothing accepts from here on: no event loop runs for `server` while the client waits.
    TarsilonSoloLinkResponse response;
    QString error;
    const bool ok = TarsilonSoloLinkClient().sendMaintenanceShutdown(name, {}, 500, response, error);
    if (ok || error.startsWith("实例 IPC 响应超时"))
        GTEST_SKIP() << "the kernel queued the connection despite the full backlog";
    EXPECT_EQ(error, "无法连接实例 IPC：" + name);
}

TEST(SoloLinkServer, AnswersRequestsByTheProtocolTable)
{
    TarsilonSoloLinkServer server;
    const QString name = uniqueName();
    QString error = "stale";
    ASSERT_TRUE(server.start(name, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    QStringList reasons;
    QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                     [&](const QString& reason, TarsilonSoloLinkResponse*) { reasons << reason; }, Qt::DirectConnection);

    struct Case
    {
        const char* label;
        QByteArray line;
        QString status;
        QString message;
        QString requestId;
    };
    const QString malformed = "实例 IPC 请求格式错误。";
    const QList<Case> cases{
        {"shutdown without payload", R"({"schemaVersion":1,"requestId":"r1","command":"maintenance.shutdown"})" "\n",
         "accepted", "维护关闭请求已接受。", "r1"},
        {"blanks and carriage return", "  {\"schemaVersion\":1,\"requestId\":\"r2\",\"command\":\"maintenance.shutdown\","
                                       "\"payload\":{\"reason\":\"upgrade\"}} \r\n",
         "accepted", "维护关闭请求已接受。", "r2"},
        {"unknown command", R"({"schemaVersion":1,"requestId":"r3","command":"ping"})" "\n", "rejected",
         "不支持的实例 IPC 命令：ping", "r3"},
        {"other schema version", R"({"schemaVersion":2,"requestId":"r4","command":"maintenance.shutdown"})" "\n",
         "error", malformed, "r4"},
        {"empty command", R"({"schemaVersion":1,"requestId":"r5","command":""})" "\n", "error", malformed, "r5"},
        {"no request id", R"({"schemaVersion":1,"command":"maintenance.shutdown"})" "\n", "error", malformed, ""},
        {"version as text", R"({"schemaVersion":"1","requestId":"r6","command":"maintenance.shutdown"})" "\n",
         "error", malformed, "r6"},
        {"not json", "hello there\n", "error", malformed, ""},
        {"json array", "[1,2]\n", "error", malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RawExchange exchange = rawExchange(name, c.line);
        EXPECT_TRUE(exchange.closedByServer);
        ASSERT_TRUE(exchange.received.endsWith('\n'));
        EXPECT_EQ(exchange.received.count('\n'), 1);
        const QJsonObject answer = firstLineObject(exchange.received);
        EXPECT_EQ(answer.value("schemaVersion").toInt(), 1);
        EXPECT_EQ(answer.value("status").toString(), c.status);
        EXPECT_EQ(answer.value("message").toString(), c.message);
        EXPECT_EQ(answer.value("requestId").toString(), c.requestId);
        EXPECT_TRUE(answer.value("payload").isObject());
    }
    EXPECT_EQ(reasons, QStringList({"", "upgrade"}));
}

TEST(SoloLinkServer, ClientAndServerAgreeOnAcceptedAndBlocked)
{
    TarsilonSoloLinkServer server;
    const QString name = uniqueName();
    QString error;
    ASSERT_TRUE(server.start(name, error));

    // No receiver: accepted with the default message.
    ClientOutcome outcome = runClient(name, 8000);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.response.getAccepted());
    EXPECT_EQ(outcome.response.message, "维护关闭请求已接受。");

    QString seenReason;
    QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                     [&](const QString& reason, TarsilonSoloLinkResponse* response) {
                         seenReason = reason;
                         response->status = QStringLiteral("blocked");
                         response->message = QStringLiteral("下载正在校验");
                         response->payload.insert(QStringLiteral("activeDownloads"), 2);
                     },
                     Qt::DirectConnection);
    outcome = runClient(name, 8000);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_FALSE(outcome.response.getAccepted());
    EXPECT_EQ(outcome.response.status, "blocked");
    EXPECT_EQ(outcome.response.message, "下载正在校验");
    EXPECT_EQ(outcome.response.payload.value("activeDownloads").toInt(), 2);
    EXPECT_EQ(seenReason, "uninstall");
}

TEST(SoloLinkServer, AnswersOneRequestPerConnectionAndBoundsTheLine)
{
    TarsilonSoloLinkServer server;
    const QString name = uniqueName();
    QString error;
    ASSERT_TRUE(server.start(name, error));
    int emitted = 0;
    QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                     [&](const QString&, TarsilonSoloLinkResponse*) { ++emitted; }, Qt::DirectConnection);

    // Two requests in one write: only the first is answered.
    const QByteArray request = R"({"schemaVersion":1,"requestId":"a","command":"maintenance.shutdown"})" "\n";
    RawExchange exchange = rawExchange(name, request + QByteArray(request).replace("\"a\"", "\"b\""));
    EXPECT_TRUE(exchange.closedByServer);
    EXPECT_EQ(exchange.received.count('\n'), 1);
    EXPECT_EQ(firstLineObject(exchange.received).value("requestId").toString(), "a");
    EXPECT_EQ(emitted, 1);

    // A second line sent after the answer arrived is not answered either.
    {
        QLocalSocket socket;
        socket.connectToServer(TarsilonSoloLinkServer::socketPath(name));
        ASSERT_TRUE(socket.waitForConnected(2000));
        QByteArray received;
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
            received.append(socket.readAll());
            if (received.count('\n') == 1 && socket.state() == QLocalSocket::ConnectedState)
                socket.write(request);
        });
        socket.write(request);
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 30000));
        received.append(socket.readAll());
        EXPECT_EQ(received.count('\n'), 1);
        EXPECT_EQ(emitted, 2);
    }

    // Over-long lines, with and without a line feed, are refused with an error answer.
    for (const QByteArray& longLine : {QByteArray(70 * 1024, 'x'), QByteArray(70 * 1024, ' ') + request}) {
        exchange = rawExchange(name, longLine);
        EXPECT_TRUE(exchange.closedByServer);
        const QJsonObject answer = firstLineObject(exchange.received);
        EXPECT_EQ(answer.value("status").toString(), "error");
        EXPECT_EQ(answer.value("message").toString(), "实例 IPC 请求格式错误。");
    }
    EXPECT_EQ(emitted, 2);

    // A peer that never completes a line is dropped without an answer.
    exchange = rawExchange(name, "{\"schemaVersion\":1", TarsilonSoloLinkServer::RequestTimeoutMs + 10000);
    EXPECT_TRUE(exchange.closedByServer);
    EXPECT_TRUE(exchange.received.isEmpty());
}

TEST(SoloLinkServer, RestartsUnderTheSameNameAndRefusesOtherUsers)
{
    TarsilonSoloLinkServer server;
    // An absolute name in a folder others may enter, so that only the socket and the peer check
    // stand in the way of another user (the usual socket folder is 0700).
    QTemporaryDir open(tarsilon::test::OtherAccount::passableFolder() + QStringLiteral("/tarsilon-open-XXXXXX"));
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7755)));
    const QString name = QDir(open.path()).filePath(uniqueName());
    QString error;
    ASSERT_TRUE(server.start(name, error));
    server.stop();
    ASSERT_TRUE(server.start(name, error)) << error.toStdString();

    // The socket file is for its owner only.
    const QString socketPath = name;
    EXPECT_EQ(QFile::permissions(socketPath) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("connecting as another user needs root");
    // Open the socket file to everyone so that only the peer check stands in the way.
    ASSERT_TRUE(QFile::setPermissions(socketPath, QFileDevice::Permissions(0x7777)));
    bool emitted = false;
    QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                     [&](const QString&, TarsilonSoloLinkResponse*) { emitted = true; }, Qt::DirectConnection);
    QProcess helper;
    helper.start(sololink::test::helperPath(),
                 {"connect-as", "65534", socketPath,
                  R"({"schemaVersion":1,"requestId":"x","command":"maintenance.shutdown"})"});
    ASSERT_TRUE(waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 30000));
    const QString outcome = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
    EXPECT_EQ(outcome, "closed 0") << "exit " << helper.exitCode() << " status " << helper.exitStatus() << " error "
                                   << helper.error() << " stderr " << helper.readAllStandardError().toStdString();
    EXPECT_FALSE(emitted);

    // The owner is still served.
    const RawExchange exchange = rawExchange(name, R"({"schemaVersion":1,"requestId":"y","command":"maintenance.shutdown"})" "\n");
    EXPECT_EQ(firstLineObject(exchange.received).value("status").toString(), "accepted");
}

// A socket that answers in another account's name is no instance of this account's, whatever it says: its
// "accepted" or "blocked" would steer a maintenance run.
TEST(SoloLinkClient, AServerOfAnotherAccountIsNotBelieved)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("serving as another account needs root");
    QTemporaryDir open(tarsilon::test::OtherAccount::passableFolder() + QStringLiteral("/tarsilon-open-XXXXXX"));
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 01777), 0);
    const QString name = QDir(open.path()).filePath(uniqueName());
    QString line;
    const auto helper = sololink::test::startHelper({"serve-as", "65534", name}, &line);
    ASSERT_EQ(line, "listening") << helper->readAllStandardError().toStdString();
    const ClientOutcome outcome = runClient(name, 8000);
    EXPECT_FALSE(outcome.ok) << "answered " << outcome.response.status.toStdString();
    EXPECT_NE(outcome.response.status.toStdString(), "accepted");
    EXPECT_TRUE(outcome.error.startsWith("无法连接实例 IPC：")) << outcome.error.toStdString();
    helper->kill();
    helper->waitForFinished(10000);
}

TEST(SoloLinkServer, FailedStartReportsTheReason)
{
    TarsilonSoloLinkServer server;
    QString error;
    EXPECT_FALSE(server.start(QStringLiteral("/nonexistent-folder/for/sure/socket"), error));
    EXPECT_TRUE(error.startsWith("无法启动实例 IPC 服务：")) << error.toStdString();
}

TEST(SoloLinkServer, SocketsLiveInAPrivateFolderAndStaleOnesAreSwept)
{
    const QString path = TarsilonSoloLinkServer::socketPath(QStringLiteral("x"));
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo folder(QFileInfo(path).path());
    EXPECT_FALSE(folder.isSymLink());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        EXPECT_EQ(folder.filePath(), QDir::temp().filePath(QStringLiteral("tarsilon-%1").arg(::geteuid())));

    // Whether a socket is live is asked of its server's lock, never of the pid in its name: a socket no server
    // holds goes with its companion, whether its pid runs here (used again, or seen from another pid namespace)
    // or not; a live server's stays, as does an earlier version's (no companion) while it answers.
    QProcess gone;
    gone.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.1")});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(60000));
    const QString product = QStringLiteral("SweepTest%1").arg(QCoreApplication::applicationPid());
    const QString name = product + QStringLiteral(".instance.abc.%1");
    const QString live = name.arg(QCoreApplication::applicationPid());
    const QString earlier = name.arg(gonePid);
    const QStringList stale{name.arg(gonePid + 1), name.arg(1)};
    for (const QString& s : stale) {
        QLocalServer leftOver;
        ASSERT_TRUE(leftOver.listen(TarsilonSoloLinkServer::socketPath(s)));
        leftOver.close(); // closing removes it: recreate it as a file nobody serves
        QFile(TarsilonSoloLinkServer::socketPath(s)).open(QIODevice::WriteOnly);
        QFile(TarsilonSoloLinkServer::socketPath(s) + QStringLiteral(".lock")).open(QIODevice::WriteOnly);
    }
    QLocalServer earlierServer;
    ASSERT_TRUE(earlierServer.listen(TarsilonSoloLinkServer::socketPath(earlier)));
    TarsilonSoloLinkServer server;
    QString error;
    ASSERT_TRUE(server.start(live, error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(live) + QStringLiteral(".lock")));
    TarsilonSoloLinkServer::removeStaleSockets(product, live);
    for (const QString& s : stale) {
        EXPECT_FALSE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(s))) << s.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(s) + QStringLiteral(".lock"))) << s.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(live)));
    EXPECT_TRUE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(earlier)));
    // A second server under a live one's name (the same pid in another pid namespace) leaves it be.
    TarsilonSoloLinkServer sameName;
    EXPECT_FALSE(sameName.start(live, error));
    EXPECT_TRUE(error.startsWith("无法启动实例 IPC 服务：another server holds")) << error.toStdString();
    EXPECT_EQ(firstLineObject(rawExchange(live, R"({"schemaVersion":1,"requestId":"y","command":"ping"})" "\n").received)
                  .value("status")
                  .toString(),
              "rejected");
    EXPECT_FALSE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(earlier) + QStringLiteral(".lock")));
    earlierServer.close();
    server.stop();
    EXPECT_FALSE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(live) + QStringLiteral(".lock")));
    EXPECT_FALSE(QFileInfo::exists(TarsilonSoloLinkServer::socketPath(live)));
}

// The setup moves TMPDIR to a folder of its own when the session's cannot serve it; it and the programs it
// starts still find the account's sockets where a viewer started from the session put them.
TEST(SoloLinkServer, SocketsStayInTheSessionsTemporaryFolderWhenTheSetupMovesTmpdir)
{
    const tarsilon::test::SavedEnvironment saved({"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TARSILON_SESSION_TMPDIR"});
    const QString session = tarsilon::test::tempRoot() + QStringLiteral("/session-tmp");
    ASSERT_TRUE(QDir().mkpath(session));
    ASSERT_TRUE(QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("TMPDIR", QFile::encodeName(session));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tarsilon::test::tempRoot() + QStringLiteral("/session-cache")));
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TARSILON_SESSION_TMPDIR");
    const QString viewers = TarsilonSoloLinkServer::socketPath(QStringLiteral("x"));
    ASSERT_FALSE(viewers.isEmpty());

    // The session's temporary folder holds the installation: the setup passes it over.
    const tarsilon::os::TemporaryBase::Choice choice = tarsilon::os::TemporaryBase::adopt(session);
    const auto release = qScopeGuard([&] {
        if (!choice.made.isEmpty())
            tarsilon::os::TemporaryBase::releaseMade(choice.path, choice.made.first());
    });
    ASSERT_TRUE(choice.ok()) << choice.refusals.join('\n').toStdString();
    ASSERT_NE(QDir::tempPath(), session);
    EXPECT_EQ(TarsilonSoloLinkServer::socketPath(QStringLiteral("x")), viewers);
    // A runner copy adopts a base again: the session's folder stays the one recorded first.
    (void)tarsilon::os::TemporaryBase::adopt(session);
    EXPECT_EQ(TarsilonSoloLinkServer::socketPath(QStringLiteral("x")), viewers);
}

// Without the session's runtime folder, the account's sockets go in "tarsilon-<uid>" below the base Qt's runtime
// folder takes: TMPDIR, else the setup's cache fallback (also where every account may change TMPDIR: another
// account could put a folder of its own in place of this one's there). A client finds it the same way and makes
// nothing. Each server holds the folder while it listens: it stays while another instance still serves there,
// and goes with the last one, with the cache fallback made for it.
TEST(SoloLinkServer, TheSocketFolderFollowsTheRuntimeFoldersOrderAndGoesWithTheLastServer)
{
    const WithoutSessionFolders environment;
    // Short names: a socket's path has room for 107 bytes, also below a private TMPDIR.
    const QString root = tarsilon::test::freshDir(QStringLiteral("so"));
    const QString own = root + QStringLiteral("/own");
    const QString shared = root + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(own) && QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    // Missing: made for the first server and gone with it.
    const QString cache = root + QStringLiteral("/c");
    const QString uidFolder = QStringLiteral("/tarsilon-%1").arg(::geteuid());
    const struct
    {
        const char* label;
        QString temporaryFolder;
        QString folder;
    } cases[] = {
        {"TMPDIR", own, own + uidFolder},
        {"TMPDIR missing: the cache fallback", root + QStringLiteral("/missing"), cache + QStringLiteral("/TarsilonSetup") + uidFolder},
        {"TMPDIR every account may change: the cache fallback", shared, cache + QStringLiteral("/TarsilonSetup") + uidFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qputenv("TMPDIR", QFile::encodeName(c.temporaryFolder));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString first = shortName();
        const QString second = shortName();
        (void)TarsilonSoloLinkServer::socketPath(first);
        EXPECT_FALSE(QFileInfo::exists(cache)) << "a client made the cache fallback";
        EXPECT_EQ(entriesOf(own), std::string()) << "a client made the socket folder";

        auto firstServer = std::make_unique<TarsilonSoloLinkServer>();
        TarsilonSoloLinkServer secondServer;
        QString error;
        ASSERT_TRUE(firstServer->start(first, error)) << error.toStdString();
        ASSERT_TRUE(secondServer.start(second, error)) << error.toStdString();
        for (const QString& name : {first, second})
            EXPECT_EQ(TarsilonSoloLinkServer::socketPath(name).toStdString(),
                      QString(c.folder + QLatin1Char('/') + name).toStdString());
        const QFileInfo folder(c.folder);
        EXPECT_TRUE(folder.isDir() && !folder.isSymLink());
        EXPECT_EQ(folder.ownerId(), ::geteuid());
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
        EXPECT_EQ(entriesOf(shared), std::string()) << "something was made where every account may change it";

        // The second instance ends; the first still serves there, and its folder stays.
        const ClientOutcome toSecond = runClient(second, 8000);
        EXPECT_TRUE(toSecond.ok) << toSecond.error.toStdString();
        EXPECT_EQ(toSecond.response.status, "accepted");
        secondServer.stop();
        EXPECT_TRUE(QFileInfo::exists(c.folder)) << "another instance still serves there";
        const ClientOutcome toFirst = runClient(first, 8000);
        EXPECT_TRUE(toFirst.ok) << toFirst.error.toStdString();
        EXPECT_EQ(toFirst.response.status, "accepted");

        // The last one to end takes the folder with it, and the fallback it made.
        firstServer.reset();
        EXPECT_FALSE(QFileInfo::exists(c.folder)) << entriesOf(c.folder);
        EXPECT_FALSE(QFileInfo::exists(cache)) << entriesOf(cache);
        EXPECT_EQ(entriesOf(own), std::string());
        EXPECT_EQ(entriesOf(shared), std::string());
    }

    // Whether another instance still uses the folder is asked of its lock, not of what the folder holds: one
    // that took it and has no socket there yet (it is starting) keeps it too.
    qputenv("TMPDIR", QFile::encodeName(own));
    TarsilonSoloLinkServer server;
    QString error;
    ASSERT_TRUE(server.start(shortName(), error)) << error.toStdString();
    const int starting = ::open(QFile::encodeName(own + uidFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(starting, 0);
    ASSERT_EQ(::flock(starting, LOCK_SH), 0);
    server.stop();
    EXPECT_TRUE(QFileInfo::exists(own + uidFolder)) << "gone under an instance that is starting";
    ::close(starting);
    ASSERT_TRUE(server.start(shortName(), error)) << error.toStdString();
    server.stop();
    EXPECT_EQ(entriesOf(own), std::string());
}

// Where no base serves (TMPDIR missing, no cache fallback can be made, no runtime folder), the account's sockets
// go in "tarsilon-<uid>" in the last fallback, /tmp, where Qt's runtime folder goes too: another instance and
// the setup's closing reach each instance there, and the folder goes with the last one to end. /tmp is a fresh one
// of a private mount namespace; the instances reach the test's folder, the helper and the build's libraries
// through a second mount.
TEST(SoloLinkServer, WithoutABaseTheSocketFolderIsInTheLastFallbackAndGoesWithTheLastInstance)
{
    if (const QString why = tarsilon::test::privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    const QString dir = tarsilon::test::freshDir(QStringLiteral("socket-last-fallback"));
    const QString moved = QStringLiteral("/mnt") + dir.mid(tarsilon::test::tempRoot().size());
    ASSERT_TRUE(QFile::copy(sololink::test::helperPath(), dir + QStringLiteral("/helper")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/libraries")));
    // Each step waits for what it needs; the servers end by themselves after two minutes at most.
    const QString script = QStringLiteral(
        "d=$1\n"
        "\"$d/helper\" serve first >\"$d/first\" & first=$!\n"
        "\"$d/helper\" serve second >\"$d/second\" & second=$!\n"
        "n=0\n"
        "until grep -q . \"$d/first\" && grep -q . \"$d/second\"; do\n"
        "  n=$((n + 1)); [ \"$n\" -lt 2400 ] || break; sleep 0.05\n"
        "done\n"
        "\"$d/helper\" ask second >\"$d/ask-second\"; wait \"$second\"; ls -A /tmp >\"$d/after-second\"\n"
        "\"$d/helper\" ask first >\"$d/ask-first\"; wait \"$first\"; ls -A /tmp >\"$d/after-first\"\n");
    QString whyNot;
    const QStringList command = tarsilon::test::withPrivateMounts(
        {{"--bind", TARSILON_BIN_DIR, dir + QStringLiteral("/libraries")},
         {"--rbind", tarsilon::test::tempRoot(), "/mnt"},
         {"-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"}},
        {"/bin/sh", "-c", script, "sh", moved}, &whyNot);
    ASSERT_FALSE(command.isEmpty()) << whyNot.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "TARSILON_SESSION_TMPDIR", "TARSILON_PRIVATE_RUNTIME"})
        environment.remove(name);
    environment.insert("TMPDIR", dir + QStringLiteral("/missing"));
    environment.insert("XDG_CACHE_HOME", QStringLiteral("/dev/null/cache"));
    environment.insert("LD_LIBRARY_PATH", moved + QStringLiteral("/libraries"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(command.first(), command.mid(1));
    ASSERT_TRUE(run.waitForFinished(240000));
    const auto read = [&](const char* name) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed().toStdString()
                                              : std::string("(missing)");
    };
    const QString uidFolder = QString::fromStdString(read("first")).section(QLatin1Char('/'), -2, -2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tarsilon-[0-9]+$")).match(uidFolder).hasMatch()) << read("first");
    EXPECT_EQ(read("first"), ("listening /tmp/" + uidFolder + "/first").toStdString());
    EXPECT_EQ(read("second"), ("listening /tmp/" + uidFolder + "/second").toStdString());
    EXPECT_EQ(read("ask-second"), "accepted");
    EXPECT_EQ(read("after-second"), uidFolder.toStdString()) << "the first instance still serves there";
    EXPECT_EQ(read("ask-first"), "accepted");
    EXPECT_EQ(read("after-first"), std::string());
}

// A server that starts as the last other one ends finds the folder there when it makes it and gone when it
// opens it (in the cache fallback the base went with it): it makes them again and listens there. The last
// server ends at the starting one's open of the folder.
TEST(SoloLinkServer, AStartAsTheLastServerEndsMakesTheFolderAgain)
{
    const WithoutSessionFolders environment;
    const QString root = tarsilon::test::freshDir(QStringLiteral("race"));
    const QString cache = root + QStringLiteral("/c");
    for (const SocketBase& c : socketBasesIn(root)) {
        SCOPED_TRACE(c.label);
        qputenv("TMPDIR", QFile::encodeName(c.temporaryFolder));
        const QString folder = socketFolderIn(c.base);
        auto last = std::make_unique<TarsilonSoloLinkServer>();
        QString error;
        ASSERT_TRUE(last->start(shortName(), error)) << error.toStdString();
        bool endedBetween = false;
        tarsilon::test::beforeOpen(QFileInfo(folder).fileName().toStdString(), [&](const char*) {
            last->stop();
            endedBetween = !QFileInfo::exists(folder);
        });
        const QString name = shortName();
        TarsilonSoloLinkServer starting;
        const bool started = starting.start(name, error);
        tarsilon::test::beforeOpen({}, {});
        EXPECT_TRUE(endedBetween) << "the last server did not end between the folder's making and its opening";
        ASSERT_TRUE(started) << error.toStdString();
        EXPECT_EQ(TarsilonSoloLinkServer::socketPath(name).toStdString(), (folder + QLatin1Char('/') + name).toStdString());
        const ClientOutcome outcome = runClient(name, 8000);
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.response.status, "accepted");
        starting.stop();
        EXPECT_FALSE(QFileInfo::exists(folder)) << entriesOf(folder);
        EXPECT_FALSE(QFileInfo::exists(cache)) << entriesOf(cache);
    }
}

// A socket's path has room for 107 bytes: a folder in which it would not fit is passed over for the next in the
// order, by the server and by a client in another process alike. The private TMPDIR is 74 bytes long, as a test
// folder a few levels deep is.
TEST(SoloLinkServer, AFolderTheSocketsPathDoesNotFitInIsPassedOver)
{
    const WithoutSessionFolders environment;
    const QString root = tarsilon::test::freshDir(QStringLiteral("fit"));
    QString deep = root + QStringLiteral("/t");
    deep += QString(std::max(0, 74 - int(deep.size())), QLatin1Char('l'));
    const QString own = root + QStringLiteral("/own");
    ASSERT_TRUE(makePrivate(deep) && makePrivate(own));
    const QString cache = root + QStringLiteral("/c");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // The longest names whose sockets fit in the socket folder below the deep folder, and in the deep folder.
    const int belowDeep = 107 - int(QFile::encodeName(socketFolderIn(deep) + QLatin1Char('/')).size());
    const int inDeep = 107 - int(QFile::encodeName(deep + QLatin1Char('/')).size());
    ASSERT_GE(belowDeep, 8) << "the test's folder is too deep";
    const struct
    {
        const char* label;
        QString runtime; // XDG_RUNTIME_DIR; empty: unset
        QString temporaryFolder;
        int nameLength;
        QString folder;
    } cases[] = {
        {"107 bytes below TMPDIR", {}, deep, belowDeep, socketFolderIn(deep)},
        {"108 bytes below TMPDIR: the cache fallback", {}, deep, belowDeep + 1, socketFolderIn(cache + QStringLiteral("/TarsilonSetup"))},
        {"107 bytes in the runtime folder", deep, own, inDeep, deep},
        {"108 bytes in the runtime folder: below TMPDIR", deep, own, inDeep + 1, socketFolderIn(own)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        qputenv("TMPDIR", QFile::encodeName(c.temporaryFolder));
        const QString name = QStringLiteral("s.") + QString(c.nameLength - 2, QLatin1Char('n'));
        QString line;
        const auto server = sololink::test::startHelper({"serve", name}, &line);
        EXPECT_EQ(line.toStdString(), ("listening " + c.folder + QLatin1Char('/') + name).toStdString());
        QString answer;
        const auto client = sololink::test::startHelper({"ask", name}, &answer);
        EXPECT_EQ(answer.toStdString(), "accepted");
        EXPECT_TRUE(client->waitForFinished(10000));
        EXPECT_TRUE(server->waitForFinished(10000));
        EXPECT_EQ(entriesOf(deep), std::string());
        EXPECT_EQ(entriesOf(own), std::string());
        EXPECT_FALSE(QFileInfo::exists(cache)) << entriesOf(cache);
    }
}

// A killed server leaves its socket in the folder: the last one to stop clears it, and the folder goes, with
// the cache fallback the killed one made for it.
TEST(SoloLinkServer, TheLastServerClearsTheSocketOfAKilledOne)
{
    const WithoutSessionFolders environment;
    const QString root = tarsilon::test::freshDir(QStringLiteral("killed"));
    const QString cache = root + QStringLiteral("/c");
    const QString own = root + QStringLiteral("/own");
    for (const SocketBase& c : socketBasesIn(root)) {
        SCOPED_TRACE(c.label);
        qputenv("TMPDIR", QFile::encodeName(c.temporaryFolder));
        const QString folder = socketFolderIn(c.base);
        QString line;
        const auto killed = sololink::test::startHelper({"serve", "s.killed"}, &line);
        ASSERT_EQ(line, "listening " + folder + QStringLiteral("/s.killed"));
        const auto survivor = sololink::test::startHelper({"serve", "s.survivor"}, &line);
        ASSERT_EQ(line, "listening " + folder + QStringLiteral("/s.survivor"));
        killed->kill();
        ASSERT_TRUE(killed->waitForFinished(10000));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/s.killed")));

        const auto client = sololink::test::startHelper({"ask", "s.survivor"}, &line);
        EXPECT_EQ(line.toStdString(), "accepted");
        EXPECT_TRUE(client->waitForFinished(10000));
        ASSERT_TRUE(survivor->waitForFinished(10000));
        EXPECT_EQ(entriesOf(own), std::string());
        EXPECT_FALSE(QFileInfo::exists(cache)) << entriesOf(cache);
    }
}
