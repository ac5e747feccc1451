/*
 * Supports the download road tests with one shared test archive, one loopback cloud server and a
 * common fixture class. The archive holds a PLY file with a 50 MiB random body, packed without
 * compression; its hashes and size are computed once per process on first use. A global test
 * environment starts the server before any test and stops it after all of them, but not in helper
 * processes, which reach the parent's server through the URL in their environment.
 * DownloadRoadTest::SetUp points the download root at a fresh folder, serves the archive, signs in
 * and creates a manager with a progress spy. TearDown first checks that no secret appears in the
 * captured log lines, the navigation log, stored transactions and copies, progress errors or task
 * errors. It then lets finalizing tasks settle before destroying the manager.
 */
#include "DownloadRoadFixture.h"

#include "TestArchives.h"
#include "TestCertificateAuthority.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegions.h"

#include <AppSettingsManager.h>
#include <TestSupport.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::waitUntil;

namespace downloadroad {

namespace {

// The body is a whole number of 4-byte words, so fillRange below fills it exactly.
constexpr qint64 PlyBodyBytes = 50 * 1024 * 1024;

Fixture makeFixture()
{
    Fixture f;
    const QString folder = tarsilon::test::tempRoot() + QStringLiteral("/download-fixture");
    QDir().mkpath(folder);
    f.archivePath = folder + QStringLiteral("/scene.zip");
    const QByteArray header = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nend_header\n";
    QByteArray ply(header.size() + PlyBodyBytes, Qt::Uninitialized);
    memcpy(ply.data(), header.constData(), size_t(header.size()));
    // The fixed seed gives the same bytes on every run, so the PLY hash is stable. Random bytes
    // also keep the archive close to the model's size.
    QRandomGenerator random(77);
    random.fillRange(reinterpret_cast<quint32*>(ply.data() + header.size()), PlyBodyBytes / 4);
    f.plyMd5 = QCryptographicHash::hash(ply, QCryptographicHash::Md5).toHex();
    // Stored, so that the archive is as large as the model and the transfer takes its time.
    if (!testarchives::write(f.archivePath, QStringLiteral("zip-store"), {testarchives::file(QStringLiteral("scene.ply"), ply)}))
        return f;
    QFile archive(f.archivePath);
    archive.open(QIODevice::ReadOnly);
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&archive);
    f.archiveMd5 = md5.result().toHex();
    f.archiveSize = archive.size();
    return f;
}

// Owned by the Servers environment, and null in helper processes.
LoopbackCloudServer* g_server = nullptr;

class Servers : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A helper process talks to its parent's server and trusts its parent's authority.
        if (!qEnvironmentVariableIsEmpty("TARSILON_TEST_HELPER_MODE"))
            return;
        tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
        g_server = new LoopbackCloudServer(QStringLiteral("127.0.0.1"));
        QString error;
        ASSERT_TRUE(g_server->start(&error)) << error.toStdString();
        g_server->setAccount(QStringLiteral("alice"), QString::fromLatin1(Password));
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};
// Registration runs during static initialisation, so the server is up before the first test.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Servers);

} // namespace

const Fixture& fixture()
{
    // Built once per process on first use, so the 50 MiB archive is written only once.
    static const Fixture f = makeFixture();
    return f;
}

LoopbackCloudServer& server()
{
    return *g_server;
}

// A null md5 and a negative size fall back to the fixture archive's values. The helper passes the
// values it was handed through its environment.
Entry entryFor(const SessionSnapshot& session, const QString& fid, qint64 size, const QString& md5)
{
    Entry e;
    e.entryId = QStringLiteral("entry-") + fid;
    e.serviceRegion = session.serviceRegion;
    e.accountScopeId = session.accountScopeId;
    e.orgCode = QStringLiteral("ORG-1");
    e.orgName = QStringLiteral("Org");
    e.siteId = QStringLiteral("site");
    e.siteName = QStringLiteral("Site");
    e.dataSetId = QStringLiteral("ds");
    e.dataSetName = QStringLiteral("Data");
    e.name = QStringLiteral("Result");
    DataFile f;
    f.dataSetId = e.dataSetId;
    f.packageId = QStringLiteral("pkg");
    f.fid = fid;
    f.name = QStringLiteral("scene.zip");
    f.type = QStringLiteral("03");
    f.fileType = QStringLiteral("01");
    f.packageType = QStringLiteral("210");
    f.packageStatus = QStringLiteral("06");
    f.md5 = md5.isNull() ? QString::fromLatin1(fixture().archiveMd5) : md5;
    f.size = size < 0 ? fixture().archiveSize : size;
    e.downloadFile = f;
    return e;
}

QByteArray md5Of(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty hash, which never equals a real hex digest.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&f);
    return md5.result().toHex();
}

QStringList& logLines()
{
    // A static list, because the message handler is a capture-less lambda and can reach state only
    // this way.
    static QStringList lines;
    return lines;
}

} // namespace downloadroad

using namespace downloadroad;

void DownloadRoadTest::SetUp()
{
    JournalTest::SetUp();
    // The archive must be larger than the 50 MiB body; a failed archive build stops the test here.
    ASSERT_GT(fixture().archiveSize, 50 * 1024 * 1024);
    logLines().clear();
    // Every Qt message is captured for the secret check in TearDown. The previous handler is
    // restored there.
    previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { logLines() << m; });
    downloadRoot = base + QStringLiteral("/TarsilonDownload");
    QDir().mkpath(downloadRoot);
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(downloadRoot);
    // Faults and recorded requests from an earlier test are cleared so they cannot affect this
    // one.
    server().tls().clearFaults();
    server().tls().clearRequests();
    server().serveDownload(QString::fromLatin1(Fid), fixture().archivePath, QStringLiteral("scene.zip"),
                           QString::fromLatin1(fixture().archiveMd5));
    ASSERT_TRUE(signIn(session));
    entry = entryFor(session.sessionSnapshot());
    makeManager();
}

void DownloadRoadTest::TearDown()
{
    // Stalled transfers are released so tasks blocked on the server can finish.
    server().tls().releaseStalls();
    // The secret check runs before the manager and spy are reset, because it reads their tasks and
    // progress signals.
    expectNoSecrets();
    progress.reset();
    if (manager) {
        for (const auto& t : manager->tasks()) {
            // Finalizing tasks are waited out before the manager is destroyed under them.
            if (isFinalizingStatus(t->status))
                waitForStatus(t->taskId, -1);
        }
    }
    manager.reset();
    // Background work still queued on the global pool is given up to 30 seconds to finish before
    // the settings are cleared.
    QThreadPool::globalInstance()->waitForDone(30000);
    qInstallMessageHandler(previousHandler);
    AppSettingsManager::instance()->clearVespiraDownloadRootDirectory();
    JournalTest::TearDown();
}

bool DownloadRoadTest::signIn(ResourceCenterVespiraSessionAdapter& s)
{
    if (!s.setServiceEndpoint(China, server().apiBaseUrl(), false))
        return false;
    QSignalSpy login(&s, &AccountSessionPort::loginFinished);
    s.requestPasswordLogin(QStringLiteral("alice"), QString::fromLatin1(Password), {});
    // Login succeeds only if a result arrives within 20 seconds and its status is 2.
    return waitUntil([&] { return !login.isEmpty(); }, 20000) && login.first().first().value<LoginResult>().status == 2;
}

void DownloadRoadTest::makeManager()
{
    // The spy watches the old manager, so it is dropped before that manager is replaced.
    progress.reset();
    manager = std::make_unique<CloudDownloadManager>(&session);
    // Generous, so a starved test process is not taken for a stalled server; stall cases set their own.
    manager->setTransferInactivityMsec(30000);
    progress = std::make_unique<QSignalSpy>(manager.get(), &CloudDownloadManager::downloadProgressChanged);
}

bool DownloadRoadTest::waitForStatus(const QString& taskId, int status, int timeoutMs)
{
    const bool reached = waitUntil(
        [&] {
            const auto t = manager->task(taskId);
            if (!t)
                return false;
            if (status >= 0)
                return t->status == status;
            // A negative status means any settled state: Paused, Failed, Downloaded or Canceled.
            return t->status == Paused || t->status == Failed || t->status == Downloaded || t->status == Canceled;
        },
        timeoutMs);
    if (!reached) {
        const auto t = manager->task(taskId);
        ADD_FAILURE() << "task " << taskId.toStdString() << " did not reach status " << status << "; it is "
                      << (t ? cloudDownloadStatusName(t->status).toStdString() : std::string("gone")) << " "
                      << (t ? t->error.code.toStdString() + " " + t->error.message.toStdString() : std::string());
    }
    return reached;
}

QString DownloadRoadTest::pausedAtHalf()
{
    const qint64 half = fixture().archiveSize / 2;
    tarsilon::test::FileRoute stall;
    // The server stops sending after exactly half the archive, so the task can be paused at a
    // known byte count.
    stall.stallAfterBytes = half;
    server().setDownloadFileRoute(stall);
    const QString id = manager->startDownload(entry);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return manager->task(id) && manager->task(id)->bytesReceived == half; }, 60000));
    EXPECT_TRUE(manager->pauseDownload(entry.entryId));
    EXPECT_TRUE(waitForStatus(id, Paused));
    // Stalls are released and the plain route restored, so later transfers in the test run to the
    // end.
    server().tls().releaseStalls();
    server().setDownloadFileRoute(tarsilon::test::FileRoute{});
    EXPECT_EQ(QFileInfo(partialOf(id)).size(), half);
    return id;
}

QList<CloudDownloadProgress> DownloadRoadTest::progressOf(const QString& taskId) const
{
    QList<CloudDownloadProgress> list;
    // Each progress signal carries one CloudDownloadProgress; only those for the given task are
    // kept.
    for (const QList<QVariant>& args : *progress) {
        const auto p = args.first().value<CloudDownloadProgress>();
        if (p.taskId == taskId)
            list << p;
    }
    return list;
}

QList<tarsilon::test::RecordedRequest> DownloadRoadTest::fileRequests() const
{
    return server().tls().requestsTo(server().downloadFilePath());
}

void DownloadRoadTest::expectNoSecrets()
{
    QStringList texts = logLines();
    QFile navigation(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    if (navigation.open(QIODevice::ReadOnly))
        texts << QString::fromUtf8(navigation.readAll());
    // Stored transactions of both kinds are serialised to JSON so every stored field is searched.
    for (const QString& kind : {QStringLiteral("download"), QStringLiteral("deletion")}) {
        TarsilonDownloadStorage::Request r;
        r.operation = TarsilonDownloadStorage::ListTransactions;
        r.kind = kind;
        for (const QJsonObject& o : direct.invoke(r).records)
            texts << QString::fromUtf8(QJsonDocument(o).toJson());
    }
    TarsilonDownloadStorage::Request copies;
    copies.operation = TarsilonDownloadStorage::ListCopies;
    for (const QJsonObject& o : direct.invoke(copies).records)
        texts << QString::fromUtf8(QJsonDocument(o).toJson());
    if (progress) {
        for (const QList<QVariant>& args : *progress)
            texts << args.first().value<CloudDownloadProgress>().error.message;
    }
    if (manager) {
        for (const auto& t : manager->tasks())
            texts << t->error.message << t->transferError.message;
    }
    const QString all = texts.join(QLatin1Char('\n'));
    // The download secret, the access token and the password must appear nowhere in the gathered
    // text.
    for (const QString& secret : {LoopbackCloudServer::downloadSecret(), server().accessToken(), QString::fromLatin1(Password)})
        EXPECT_FALSE(all.contains(secret)) << "secret " << secret.toStdString() << " leaked";
}
