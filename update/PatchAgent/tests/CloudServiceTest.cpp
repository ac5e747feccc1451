/*
 * Drives CloudService against LoopbackUpdateServer, a local TLS server trusted through a per-run
 * test certificate authority. The tests check what reaches the wire and which signals come back.
 * SetUp points the production service URL at a fresh server and TearDown clears it, while proxy
 * variables are unset so requests go straight to the loopback address. Spies counts the client's
 * four outcome signals: tests wait for the first one, then inspect the requests and replies the
 * server recorded. The last test runs UpgradeManager over an install record to check which result
 * is reported and where.
 */
#include <PatchAgent/UpgradeManager.h>

#include "src/CloudService.h"
#include "src/UpgradeRules.h"

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace mervik::updater;
using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::RouteFault;

namespace {

// Signing secret shared with the loopback server; the first test checks that it never appears in a
// body or header.
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

class CloudServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(var);
        tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
        ASSERT_TRUE(server.start());
        // Only a production URL is set; the test service URL stays empty.
        CloudServiceConfig::setServiceUrls(server.baseUrl(), QString());
    }
    void TearDown() override { CloudServiceConfig::setServiceUrls(QString(), QString()); }

    // The defaults give a client the server accepts; tests vary only the secret or the request
    // time-out in milliseconds.
    static CloudServiceConfig config(const QString& secret = kSecret, int timeoutMs = 3500)
    {
        return CloudServiceConfig(QStringLiteral("zh-CN"), QStringLiteral("a1f08d6c42b9e7305d8c61fa9b2e4c70"),
                                  QStringLiteral("1.0.0"), QStringLiteral("Tarsilon-ZH"),
                                  QStringLiteral("q7wz3m5pkx2d"), secret, timeoutMs, false);
    }

    struct Spies
    {
        explicit Spies(CloudService* s)
            : package(s, &CloudService::packageInfoReceived)
            , latest(s, &CloudService::latestVersionAlready)
            , feedback(s, &CloudService::feedbackUrlReceived)
            , error(s, &CloudService::errorOccurred)
        {
        }
        // An outcome is one of the four signals, so tests compare this sum with 0 or 1.
        int total() const { return package.count() + latest.count() + feedback.count() + error.count(); }
        // Waits for the first signal of the client.
        bool wait() const { return tarsilon::test::waitUntil([this] { return total() > 0; }, 30000); }
        QSignalSpy package, latest, feedback, error;
    };

    // Replies emit no signal the test waits on, so their arrival is seen on the server side.
    bool waitForReplies(int count)
    {
        return tarsilon::test::waitUntil([&] { return server.upgradeReplies().size() >= count; }, 30000);
    }

    LoopbackUpdateServer server;
};

} // namespace

TEST_F(CloudServiceTest, EveryRequestIsSignedAndChecked)
{
    CloudService client(config());
    Spies spies(&client);
    client.checkForUpgrade();
    ASSERT_TRUE(spies.wait());
    EXPECT_EQ(spies.latest.count(), 1);
    client.sendUpgradeReply(QStringLiteral("u-1"), UpgradeStatus::DownloadCompleted, QString(), QString());
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_TRUE(server.headerFailures().isEmpty()) << server.headerFailures().join('\n').toStdString();

    const auto requests = server.tls().requests();
    // Three requests: the two of the upgrade check, then the reply. The first is a GET with
    // type=01 in its query; the second carries the JSON body compared below.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("type")), QStringLiteral("01"));
    for (const auto& r : requests) {
        EXPECT_EQ(r.headerCount("Content-Type"), 1) << r.path.constData();
        EXPECT_EQ(r.header("Mark-Name"), "Tarsilon-ZH");
        EXPECT_EQ(r.header("Content-Language"), "zh-CN");
        EXPECT_FALSE(r.body.contains(kSecret.toUtf8()));
        for (const auto& h : r.headers)
            EXPECT_FALSE(h.second.contains(kSecret.toUtf8())) << h.first.constData();
    }
    // Nonce and CheckSum must differ between requests, so each request is signed afresh.
    EXPECT_NE(requests[0].header("Nonce"), requests[1].header("Nonce"));
    EXPECT_NE(requests[0].header("CheckSum"), requests[1].header("CheckSum"));
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(),
              (QJsonObject{{"sn", "a1f08d6c42b9e7305d8c61fa9b2e4c70"}, {"softMark", "Tarsilon-ZH"},
                           {"versionType", "01"}, {"version", "1.0.0"}}));
    const auto reply = server.upgradeReplies().first();
    EXPECT_EQ(reply.uuid, QStringLiteral("u-1"));
    EXPECT_EQ(reply.status, QStringLiteral("02"));
}

TEST_F(CloudServiceTest, WrongSecretOrStaleTimeIsANetworkError)
{
    // skew is added to the client's clock in seconds, which sets the time the request carries.
    struct Case { const char* label; QString secret; qint64 skew; };
    // Each case must emit errorOccurred rather than latestVersionAlready and add one entry to the
    // server's header failures; -301 lies just outside the 300 s window.
    const Case cases[] = {
        {"wrong secret", QStringLiteral("ffffffffffffffffffffffffffffffff"), 0},
        {"stale CurTime", kSecret, -301},
        // Well past the server's 300 s: the request may reach it seconds later on a loaded machine.
        {"CurTime from the future", kSecret, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int failuresBefore = server.headerFailures().size();
        CloudService client(config(c.secret));
        client.setClock([skew = c.skew] { return QDateTime::currentSecsSinceEpoch() + skew; });
        Spies spies(&client);
        client.checkForUpgrade();
        ASSERT_TRUE(spies.wait());
        EXPECT_EQ(spies.error.count(), 1);
        EXPECT_EQ(spies.latest.count(), 0);
        EXPECT_EQ(server.headerFailures().size(), failuresBefore + 1);
    }
    // Within the window is accepted.
    CloudService client(config());
    // 250 s behind is inside the window, so the check succeeds.
    client.setClock([] { return QDateTime::currentSecsSinceEpoch() - 250; });
    Spies spies(&client);
    client.checkForUpgrade();
    ASSERT_TRUE(spies.wait());
    EXPECT_EQ(spies.latest.count(), 1);
}

TEST_F(CloudServiceTest, PublicServerWithPortAndPrefixServesTheCheckAndLaterReplies)
{
    LoopbackUpdateServer::Options options;
    options.address = QStringLiteral("127.0.0.2");
    options.pathPrefix = "/gw/v2";
    LoopbackUpdateServer gateway(options);
    ASSERT_TRUE(gateway.start());
    server.setPublicServerUrl(gateway.serviceUrl());

    CloudService client(config());
    Spies spies(&client);
    client.checkForUpgrade();
    ASSERT_TRUE(spies.wait());
    EXPECT_EQ(spies.latest.count(), 1);
    EXPECT_EQ(client.serviceBaseUrl(), gateway.serviceUrl());
    EXPECT_EQ(gateway.tls().requestsTo(gateway.pathOf(LoopbackUpdateServer::UpgradePath)).size(), 1);
    EXPECT_TRUE(server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).isEmpty());

    client.sendUpgradeReply(QStringLiteral("u-2"), UpgradeStatus::InstallCompleted, QString(), QString());
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !gateway.upgradeReplies().isEmpty(); }, 30000));
    EXPECT_EQ(gateway.upgradeReplies().first().status, QStringLiteral("03"));
    EXPECT_TRUE(gateway.headerFailures().isEmpty());
}

TEST_F(CloudServiceTest, UnreadableServerHostsKeepTheBaseUrlAndStillCheck)
{
    // Three unusable lookup answers: not JSON, an entry with no url, and a url with no scheme.
    // Each time the base URL stays as it was and one upgrade check is still sent.
    for (const QByteArray& body : {QByteArray("not json"), QByteArray(R"({"data":{"servers":[{"code":"public"}]}})"),
                                   QByteArray(R"({"data":{"servers":[{"code":"public","url":"gw.invalid/x"}]}})")}) {
        SCOPED_TRACE(body.constData());
        server.setServerHostsBody(body);
        server.tls().clearRequests();
        CloudService client(config());
        Spies spies(&client);
        client.checkForUpgrade();
        ASSERT_TRUE(spies.wait());
        EXPECT_EQ(spies.latest.count(), 1);
        EXPECT_EQ(client.serviceBaseUrl(), server.baseUrl());
        EXPECT_EQ(server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).size(), 1);
    }
}

TEST_F(CloudServiceTest, UpgradeCheckAnswers)
{
    using A = LoopbackUpdateServer::CheckAnswer;
    // packages and latest are the expected counts of packageInfoReceived and latestVersionAlready.
    // The last three answers must give neither, and no error either.
    struct Case { const char* label; A answer; int packages; int latest; };
    const Case cases[] = {
        {"latest", A::LatestAlready, 0, 1},
        {"offer", A::Offer, 1, 0},
        {"other code", A::OtherCode, 0, 0},
        {"not an object", A::NonObject, 0, 0},
        {"SUCCESS without data", A::MissingData, 0, 0},
    };
    // fileSize is sent as the string "512" and must arrive as the number 512.
    server.setOffer(QJsonObject{{"fileSize", "512"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.setCheckAnswer(c.answer);
        server.tls().clearRequests();
        CloudService client(config());
        Spies spies(&client);
        client.checkForUpgrade();
        ASSERT_TRUE(tarsilon::test::waitUntil(
            [&] { return spies.total() > 0 || !server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).isEmpty(); },
            10000));
        // Silent cases spin a further 300 ms so a late signal would still be counted.
        tarsilon::test::spin(c.packages + c.latest > 0 ? 0 : 300);
        tarsilon::test::waitUntil([&] { return spies.total() >= c.packages + c.latest; }, 10000);
        EXPECT_EQ(spies.package.count(), c.packages);
        EXPECT_EQ(spies.latest.count(), c.latest);
        EXPECT_EQ(spies.error.count(), 0);
        if (c.packages) {
            RemotePackageInfo expected;
            expected.fileSize = 512;
            EXPECT_EQ(spies.package.first().first().value<RemotePackageInfo>(), expected);
        }
    }
}

TEST_F(CloudServiceTest, NotFoundIsANetworkErrorForEveryRequestKind)
{
    // Each route in turn answers 404, and exactly one signal, errorOccurred, must follow; a 404 on
    // the lookup fails the whole check.
    struct Case { const char* label; const char* path; std::function<void(CloudService&)> run; };
    const Case cases[] = {
        {"server hosts", LoopbackUpdateServer::ServerHostsPath, [](CloudService& c) { c.checkForUpgrade(); }},
        {"upgrade check", LoopbackUpdateServer::UpgradePath, [](CloudService& c) { c.checkForUpgrade(); }},
        {"feedback", LoopbackUpdateServer::DynamicUrlsPath,
         [](CloudService& c) { c.requestServerUrl(CloudRequestType::FeedbackUrl); }},
        {"upgrade reply", LoopbackUpdateServer::UpgradeReplyPath,
         [](CloudService& c) { c.sendUpgradeReply("u", UpgradeStatus::InstallFailed, QString(), QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.setStatus(c.path, 404);
        CloudService client(config());
        Spies spies(&client);
        c.run(client);
        ASSERT_TRUE(spies.wait());
        EXPECT_EQ(spies.error.count(), 1);
        EXPECT_EQ(spies.total(), 1);
        // Status 0 restores the normal answer before the next case.
        server.setStatus(c.path, 0);
    }
    // With every route normal again, the feedback URL request succeeds.
    CloudService client(config());
    Spies spies(&client);
    client.requestServerUrl(CloudRequestType::FeedbackUrl);
    ASSERT_TRUE(spies.wait());
    ASSERT_EQ(spies.feedback.count(), 1);
    EXPECT_EQ(spies.feedback.first().first().toString(), QStringLiteral("https://feedback.tarsilon.invalid/form"));
}

TEST_F(CloudServiceTest, ReplyCodesByStatus)
{
    struct Row { UpgradeStatus::Status status; const char* code; };
    // ValidationFailed and InstallFailed share code 04.
    const Row rows[] = {{UpgradeStatus::DownloadCompleted, "02"}, {UpgradeStatus::InstallCompleted, "03"},
                        {UpgradeStatus::ValidationFailed, "04"}, {UpgradeStatus::InstallFailed, "04"},
                        {UpgradeStatus::InstallCancelled, "05"}};
    CloudService client(config());
    int n = 0;
    for (const Row& r : rows) {
        // The same client sends each reply after stopRequests, so a stop does not block later
        // requests.
        client.stopRequests();
        client.sendUpgradeReply(QStringLiteral("u-%1").arg(n), r.status, QStringLiteral("m"), QString());
        // n counts replies so far; each row must add exactly one, carrying that row's uuid.
        ASSERT_TRUE(waitForReplies(++n));
        EXPECT_EQ(server.upgradeReplies().last().status, QLatin1String(r.code));
        EXPECT_EQ(server.upgradeReplies().last().uuid, QStringLiteral("u-%1").arg(n - 1));
    }
}

TEST_F(CloudServiceTest, TlsChecksStayOnAndOnlyHttpsIsUsed)
{
    // Without this variable the client does not trust the test certificate: the check ends in an
    // error and the server records nothing.
    qunsetenv("TARSILON_TEST_CA_FILE");
    {
        CloudService client(config());
        Spies spies(&client);
        client.checkForUpgrade();
        ASSERT_TRUE(spies.wait());
        EXPECT_EQ(spies.error.count(), 1);
        EXPECT_TRUE(server.tls().requests().isEmpty());
    }
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    // An address the certificate does not name: the host-name check refuses it.
    LoopbackUpdateServer::Options options;
    options.address = QStringLiteral("127.0.0.6");
    LoopbackUpdateServer unnamed(options);
    ASSERT_TRUE(unnamed.start());
    // Two bases fail before any request is recorded: an address the certificate does not name, and
    // plain http to the working server.
    for (const QString& base : {unnamed.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.tls().port())}) {
        SCOPED_TRACE(base.toStdString());
        CloudServiceConfig::setServiceUrls(base, QString());
        CloudService client(config());
        Spies spies(&client);
        client.checkForUpgrade();
        ASSERT_TRUE(spies.wait());
        EXPECT_EQ(spies.error.count(), 1);
    }
    EXPECT_TRUE(server.tls().requests().isEmpty());
    EXPECT_TRUE(unnamed.tls().requests().isEmpty());
}

TEST_F(CloudServiceTest, StoppedRequestsStaySilentAndStopIsBounded)
{
    // A late answer after stopRequests emits nothing.
    server.tls().setFault(LoopbackUpdateServer::UpgradePath, RouteFault{0, 400, false, -1});
    {
        CloudService client(config());
        Spies spies(&client);
        client.checkForUpgrade();
        // The stop is issued only once the check is held open at the server.
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return server.tls().inFlight() == 1
                                                        && !server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).isEmpty(); }, 10000));
        client.stopRequests();
        tarsilon::test::spin(800);
        EXPECT_EQ(spies.total(), 0);
    }
    // A lookup answer already on its way when the client stops starts no upgrade check.
    server.tls().clearFaults();
    server.tls().clearRequests();
    {
        CloudService client(config());
        Spies spies(&client);
        // Stops right after the lookup answer is handled, while the upgrade check it leads to is
        // still queued.
        QSignalSpy lookups(&client, &CloudService::handleGetServerUrlResponse);
        client.checkForUpgrade();
        ASSERT_TRUE(lookups.wait(30000));
        client.stopRequests(); // the follow-up is still queued
        tarsilon::test::spin(500);
        EXPECT_EQ(spies.total(), 0);
        EXPECT_TRUE(server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).isEmpty());
    }
    // A stalled server: stopRequests returns within its bound. The request's own time-out is far longer,
    // so on a loaded machine it cannot end the request before the stop does.
    server.tls().setFault(LoopbackUpdateServer::UpgradePath, RouteFault{0, 0, true, -1});
    // A 120 s time-out, so that only stopRequests can end the stalled request within the measured
    // time.
    CloudService client(config(kSecret, 120000));
    Spies spies(&client);
    client.checkForUpgrade();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !server.tls().requestsTo(LoopbackUpdateServer::UpgradePath).isEmpty()
                                                    && server.tls().inFlight() >= 1; }, 10000));
    QElapsedTimer timer;
    timer.start();
    client.stopRequests();
    // The stop may take kStopWaitMs plus 500 ms of slack.
    EXPECT_LT(timer.elapsed(), CloudService::kStopWaitMs + 500);
    // The stall is released after the stop; the late answer must still emit nothing.
    server.tls().releaseStalls();
    tarsilon::test::spin(300);
    EXPECT_EQ(spies.total(), 0);
}

TEST_F(CloudServiceTest, InstallResultIsReportedToAConfiguredServiceOnly)
{
    // The record lies in the private updater folder.
    const QString updater = QDir(tarsilon::test::tempRoot()).filePath(QStringLiteral("report-updater"));
    QDir().mkpath(updater);
    // The folder is made 0700, as the record's reader and writer require.
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    LoopbackUpdateServer::Options options;
    options.address = QStringLiteral("127.0.0.3");
    LoopbackUpdateServer foreign(options);
    ASSERT_TRUE(foreign.start());

    ProductInfo product;
    product.setVersion(1, 2, 0);
    product.setMarkName(QStringLiteral("Tarsilon-ZH"));
    const UpgradeConfig upgrade(product, QString(), QStringLiteral("q7wz3m5pkx2d"), kSecret, QString(), updater,
                                QStringLiteral("zh_CN"), QString(), QStringLiteral("sn"), QString(), 3500, true, false);
    // code is the reply code expected, or null for no reply; kept tells whether the record must
    // survive reportUpgradeStatus.
    struct Case { const char* label; int status; const char* version; QString serverUrl; const char* code; bool kept; };
    // The product is 1.2.0. A status-15 record for 1.2.0 reports 03, and one for 1.3.0 reports 04;
    // status 7 is neither reported nor removed. A serverUrl off the configured services is not
    // used: the reply still goes to the configured server.
    const Case cases[] = {
        {"installed", 15, "1.2.0", QString(), "03", false},
        {"still the old version", 15, "1.3.0", QString(), "04", false},
        {"another status is left alone", 7, "1.2.0", QString(), nullptr, true},
        {"a foreign serverUrl is not used", 15, "1.2.0", foreign.baseUrl(), "03", false},
        {"the configured service is used as recorded", 15, "1.2.0", server.baseUrl() + "/", "03", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = upgradeStatusFileIn(updater);
        QFile file(path);
        // Written by the test process itself, so the record is this user's file in this user's
        // folder.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"serverUrl", c.serverUrl}, {"version", c.version}, {"filePath", "/x.run"},
                                             {"uuid", "u-report"}, {"status", c.status}})
                       .toJson());
        file.close();
        const int before = server.upgradeReplies().size();
        UpgradeManager manager(upgrade);
        EXPECT_EQ(manager.upgradeStatusFilePath(), path);
        manager.reportUpgradeStatus();
        EXPECT_EQ(QFile::exists(path), c.kept);
        if (c.code) {
            ASSERT_TRUE(waitForReplies(before + 1));
            EXPECT_EQ(server.upgradeReplies().last().status, QLatin1String(c.code));
            EXPECT_EQ(server.upgradeReplies().last().uuid, QStringLiteral("u-report"));
        } else {
            tarsilon::test::spin(300);
            EXPECT_EQ(server.upgradeReplies().size(), before);
            // The kept record is removed by hand so the next case starts clean.
            QFile::remove(path);
        }
        manager.stopCloudServiceRequest();
    }
    // The foreign server receives no request at all, not just no reply.
    EXPECT_TRUE(foreign.upgradeReplies().isEmpty());
    EXPECT_TRUE(foreign.tls().requests().isEmpty());
}
