// The cloud road end to end in the real host: the viewer copied with its shipped manifest (the cloud
// plug-in included) and a probe module, under a keyring of its own, against the loopback cloud server
// that the regional settings name. The probe signs in through the dialog, browses to a data set,
// downloads its zipped result, watches the progress and opens the completed download from the Download
// Center; the frame read back from the canvas shows the model. A restarted viewer signs in by itself and
// does the same with a zipped KSX container, and a third deletes that copy, after which its recent
// entry asks for a download and its deletion-journal entry is gone. No file of the run keeps a secret.
#include "HostApplication.h"
#include "KsxWriter.h"
#include "LoopbackCloudServer.h"
#include "ProbeReport.h"
#include "ResourceIndexService.h"
#include "TestArchives.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <DirAtlas.h>
#include <TarsilonDownloadStorage.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using tarsilon::test::LoopbackCloudServer;

namespace {

const char* const kUser = "road-user";
const char* const kPassword = "pw-Road-7f3q9Z";
const char* const kToken = "tok-road-5c1e8a7b9d";

QString md5Of(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(tarsilon::test::readFile(path), QCryptographicHash::Md5).toHex());
}

// A zip of the sample PLY.
bool writePlyArchive(const QString& zip)
{
    const QByteArray ply = tarsilon::test::readFile(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply");
    return !ply.isEmpty() && testarchives::write(zip, "zip", {testarchives::file("tarsilon-sample.ply", ply)});
}

// A zip of a KSX container: the entry "scene.ksx" names "tiles/catalog.json", whose leaves name SPZ
// payloads in "tiles/payloads".
bool writeKsxArchive(const QString& zip, const QString& work)
{
    const QString tiles = work + "/tiles";
    if (ksxwriter::writeContainer(tiles.toStdString(), 4, 20000, 0).empty())
        return false;
    QByteArray entry = tarsilon::test::readFile(tiles + "/scene.ksx");
    if (!entry.contains("\"catalog.json\"") || !QFile::remove(tiles + "/scene.ksx"))
        return false;
    entry.replace("\"catalog.json\"", "\"tiles/catalog.json\"");
    QList<testarchives::Item> items{testarchives::file("scene.ksx", entry), testarchives::folder("tiles/"),
                                    testarchives::folder("tiles/payloads/")};
    QDirIterator it(tiles, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        items << testarchives::file(QDir(work).relativeFilePath(path), tarsilon::test::readFile(path));
    }
    return testarchives::write(zip, "zip", items);
}

// A data set of site "11" with one finished splat result: `zip` as a file of `type` ("03" a single-file
// model, "0301" a KSX container).
QJsonObject dataSet(const QString& id, const QString& name, const QString& fid, const QString& zip, const QString& type)
{
    const QJsonObject file{{"fid", fid},          {"name", QFileInfo(zip).fileName()}, {"type", type},
                           {"fileType", "01"},    {"size", double(QFileInfo(zip).size())},
                           {"md5", md5Of(zip)}};
    return QJsonObject{{"dataSetId", id},
                       {"name", name},
                       {"siteId", "11"},
                       {"calculateTypes", QJsonArray{"210"}},
                       {"detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{{"id", "p-" + id},
                                                                                      {"type", "210"},
                                                                                      {"status", "06"},
                                                                                      {"dataFiles", QJsonArray{file}}}}}}}};
}

struct Report : tarsilon::test::ProbeReport
{
    bool runningAtEnd = false;
    int exitCode = -1;

    std::string text() const { return lines.join('\n').toStdString(); }
};

// The share of the frame's central third that differs from the background, which the frame's corners show.
double centreShareOffBackground(const QImage& image)
{
    const QImage frame = image.convertToFormat(QImage::Format_RGB32);
    const QColor background = frame.pixelColor(0, 0);
    const QRect centre(frame.width() / 3, frame.height() / 3, frame.width() / 3, frame.height() / 3);
    qint64 off = 0;
    for (int y = centre.top(); y <= centre.bottom(); ++y)
        for (int x = centre.left(); x <= centre.right(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            off += qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                           + qAbs(c.blue() - background.blue()) > 40 ? 1 : 0;
        }
    return double(off) / double(qMax(1, centre.width() * centre.height()));
}

void expectModelOnCanvas(const Report& report, const QString& artifact)
{
    const QStringList frames = report.records("frame");
    ASSERT_EQ(frames.size(), 1) << report.text();
    const QImage frame(frames.first());
    ASSERT_FALSE(frame.isNull()) << frames.first().toStdString();
    const QString saved = tarsilon::test::artifactPath(artifact);
    QFile::remove(saved);
    EXPECT_TRUE(frame.save(saved));
    const double share = centreShareOffBackground(frame);
    std::printf("cloud road: %s: %.0f%% of the canvas centre differs from the background\n", qPrintable(artifact),
                share * 100);
    EXPECT_GT(share, 0.10) << artifact.toStdString() << ": the canvas centre shows only the background";
}

// Every file below `root` whose bytes contain one of `secrets`, as "file: secret"; `scanned` receives the
// names of the files read.
QStringList filesHolding(const QString& root, const QList<QByteArray>& secrets, QStringList* scanned)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        *scanned << QFileInfo(path).fileName();
        const QByteArray bytes = tarsilon::test::readFile(path);
        for (const QByteArray& secret : secrets)
            if (bytes.contains(secret))
                found << path + ": " + QString::fromLatin1(secret);
    }
    return found;
}

class CloudRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        if (!qEnvironmentVariableIsSet("TARSILON_TEST_KEYRING_DIR"))
            GTEST_SKIP() << "runs only with a keyring of its own (tests/support/run-with-keyring.sh)";
        ASSERT_TRUE(m_app.isValid());
        ASSERT_TRUE(tarsilon::test::prepareHostApplication(
            QDir(m_app.path()), TARSILON_TEST_BIN_DIR "/cloud-road-fixtures/libCloudRoadProbe.so", "CloudRoadProbe",
            "VespiraAssets"));
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        m_server.setAccount(kUser, kPassword);
        m_server.setToken(kToken, "Bearer", LoopbackCloudServer::TokenShape::NestedToken);

        const QString fixtures = tarsilon::test::freshDir("cloud-road-fixtures");
        m_plyZip = fixtures + "/quarry-scan.zip";
        m_ksxZip = fixtures + "/quarry-tiles.zip";
        ASSERT_TRUE(writePlyArchive(m_plyZip));
        ASSERT_TRUE(writeKsxArchive(m_ksxZip, fixtures + "/ksx"));
        const QJsonArray sites{QJsonObject{{"id", "11"}, {"name", "North Quarry"}}};
        const QJsonArray dataSets{dataSet("d09", "Scan d09", "f-ply", m_plyZip, "03"),
                                  dataSet("d10", "Scan d10", "f-ksx", m_ksxZip, "0301")};
        m_server.serveOrganization(QJsonObject{{"sites", sites}, {"dataSets", dataSets}, {"total", 2}});

        // The China region names the loopback server.
        ASSERT_TRUE(tarsilon::test::writeFile(
            DirAtlas::getSettingsFilePath(),
            QString("[Vespira]\nServiceRegion=china\nChinaApiBaseUrl=%1\n").arg(m_server.apiBaseUrl()).toUtf8()));
    }

    void TearDown() override { m_server.stop(); }

    // Serves `zip` as the download of `fid`, held after half its bytes until the probe saw the progress.
    void serveStalled(const QString& fid, const QString& zip)
    {
        m_server.serveDownload(fid, zip, QFileInfo(zip).fileName(), md5Of(zip));
        tarsilon::test::FileRoute stall;
        stall.stallAfterBytes = QFileInfo(zip).size() / 2;
        m_server.setDownloadFileRoute(stall);
        m_stalled = true;
    }

    // Starts the viewer with the probe's `script` and waits until the probe is idle; releases the stalled
    // transfer once the probe reported the progress, then closes the viewer as a window manager would.
    Report run(const QString& script, const QStringList& extraEnvironment = {})
    {
        const QString reportFile = QDir(m_app.path()).filePath(QString("report-%1").arg(++m_runs));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_CA_FILE", m_server.tls().caFile());
        env.insert("TARSILON_TEST_CLOUD_ROAD_REPORT", reportFile);
        env.insert("TARSILON_TEST_CLOUD_ROAD_SCRIPT", script);
        env.insert("TARSILON_TEST_CLOUD_ROAD_USER", kUser);
        env.insert("TARSILON_TEST_CLOUD_ROAD_PASSWORD", kPassword);
        for (const QString& entry : extraEnvironment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QDir(m_app.path()).filePath("Tarsilon"), QStringList());
        Report report;
        if (!host.waitForStarted(10000))
            return report;
        for (int waited = 0; waited < 600000 && host.state() == QProcess::Running; waited += 200) {
            tarsilon::test::spin(200);
            report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
            if (m_stalled && !report.records("downloading-row").isEmpty()) {
                m_server.setDownloadFileRoute(tarsilon::test::FileRoute{});
                m_server.tls().releaseStalls();
                m_stalled = false;
            }
            if (report.lines.contains("idle"))
                break;
        }
        report.runningAtEnd = host.state() == QProcess::Running;
        host.terminate();
        if (!host.waitForFinished(60000)) {
            host.kill();
            host.waitForFinished(10000);
        }
        report.exitCode = host.exitCode();
        report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
        // A stuck step leaves the screen as it was for people to look at.
        const QString stuck = tarsilon::test::artifactPath(QString("cloud-road-stuck-%1.png").arg(script));
        QFile::remove(stuck);
        QFile::copy(reportFile + ".stuck.png", stuck);
        return report;
    }

    int loginCount() { return m_server.tls().requestsTo(LoopbackCloudServer::pathOf("/login")).size(); }

    QTemporaryDir m_app{QDir(tarsilon::test::tempRoot()).filePath("app-XXXXXX")};
    LoopbackCloudServer m_server;
    QString m_plyZip, m_ksxZip;
    bool m_stalled = false;
    int m_runs = 0;
};

// The copies the index stores, the recent entries and the deletion-journal transactions, read while no
// viewer runs.
struct IndexState
{
    bool read = false; // the index started and both lists were answered
    QList<QJsonObject> copies;
    QList<QJsonObject> journals;
    QList<ResourceIndexRepository::RecentResource> recents;
};

IndexState readIndex()
{
    IndexState state;
    ResourceIndexService index(DirAtlas::getResourceIndexDatabaseFilePath(), nullptr);
    if (!index.start())
        return state;
    const TarsilonDownloadStorage::Port port = index.getDownloadStoragePort();
    TarsilonDownloadStorage::Request request;
    request.operation = TarsilonDownloadStorage::ListCopies;
    const TarsilonDownloadStorage::Result copies = port.invoke(request);
    request.operation = TarsilonDownloadStorage::ListTransactions;
    request.kind = "deletion";
    const TarsilonDownloadStorage::Result journals = port.invoke(request);
    state.read = copies.ok && journals.ok;
    state.copies = copies.records;
    state.journals = journals.records;
    ResourceIndex::OperationResult snapshot;
    if (index.queryInitialRecentSnapshot(&snapshot))
        state.recents = snapshot.recentResources;
    index.stop();
    return state;
}

QString asText(const QList<QJsonObject>& records)
{
    QJsonArray array;
    for (const QJsonObject& record : records)
        array << record;
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

TEST_F(CloudRoad, SignInDownloadOpenRestartAndDelete)
{
    // 1. Sign in through the dialog, download the zipped PLY and open it from the Download Center.
    serveStalled("f-ply", m_plyZip);
    const Report first = run("first", {"TARSILON_TEST_CLOUD_ROAD_PATH=North Quarry/Scan d09"});
    ASSERT_TRUE(first.records("stuck").isEmpty()) << first.text();
    EXPECT_EQ(first.records("remember").value(0), "1\t1") << "Remember Password and automatic sign-in checked";
    EXPECT_FALSE(first.records("status-button").value(0).isEmpty()) << first.text();
    EXPECT_GT(first.records("downloading-row").value(0).section('\t', 0, 0).toInt(), 0) << first.text();
    ASSERT_EQ(first.records("completed-row").size(), 1) << first.text();
    const QString plyCopy = first.records("succeeded").value(0);
    EXPECT_TRUE(plyCopy.endsWith("tarsilon-sample.ply")) << first.text();
    EXPECT_TRUE(QFileInfo(plyCopy).isFile()) << plyCopy.toStdString();
    expectModelOnCanvas(first, "cloud-road-canvas.png");
    const QImage cards(first.records("cards-shot").value(0));
    EXPECT_FALSE(cards.isNull()) << first.text();
    QFile::remove(tarsilon::test::artifactPath("cloud-cards-downloading.png"));
    EXPECT_TRUE(cards.save(tarsilon::test::artifactPath("cloud-cards-downloading.png")));
    // The notifications of the road, in the order they came.
    const QStringList notifications = first.records("notification");
    int at = -1;
    for (const char* expected : {"Signed in as road-user", "Download Started\t<b>quarry-scan.zip</b>",
                                 "Download Complete\t<b>quarry-scan.zip</b>", "Model Loaded"}) {
        const int found = notifications.indexOf(QString::fromUtf8(expected), at + 1);
        EXPECT_GT(found, at) << expected << "\n" << first.text();
        at = qMax(at, found);
    }
    EXPECT_TRUE(first.runningAtEnd);
    EXPECT_EQ(first.exitCode, 0);

    // The index holds the stored copy and a recent entry of the opened file.
    IndexState index = readIndex();
    ASSERT_TRUE(index.read);
    EXPECT_TRUE(asText(index.copies).contains(QFileInfo(plyCopy).dir().dirName())) << asText(index.copies).toStdString();
    bool recentPly = false;
    for (const auto& recent : index.recents)
        recentPly = recentPly || QDir::cleanPath(recent.logicalLocator) == QDir::cleanPath(plyCopy);
    EXPECT_TRUE(recentPly) << "no recent entry of " << plyCopy.toStdString();

    // 2. The restarted viewer signs in by itself from the keyring and lists the completed download; then
    // the zipped KSX container goes the same way.
    const int logins = loginCount();
    serveStalled("f-ksx", m_ksxZip);
    const Report again = run("again", {"TARSILON_TEST_CLOUD_ROAD_PATH=North Quarry/Scan d10"});
    ASSERT_TRUE(again.records("stuck").isEmpty()) << again.text();
    EXPECT_EQ(again.records("account").value(0).section('\t', 0, 0), "2") << again.text();
    EXPECT_GT(loginCount(), logins) << "the saved sign-in was used";
    const QStringList completed = again.records("completed-row");
    ASSERT_GE(completed.size(), 3) << again.text();
    EXPECT_EQ(completed.first().section('\t', 2), plyCopy) << "listed before anything else happened";
    const QString ksxCopy = again.records("succeeded").value(0);
    EXPECT_TRUE(ksxCopy.endsWith("scene.ksx")) << again.text();
    expectModelOnCanvas(again, "cloud-road-canvas-ksx.png");
    EXPECT_EQ(again.exitCode, 0);

    // 3. Deleting the KSX copy in the Download Center: its recent entry then needs a download, and its
    // journal entry is gone once the home acknowledged the removal.
    const Report removal = run("delete", {"TARSILON_TEST_CLOUD_ROAD_DELETE=" + ksxCopy});
    ASSERT_TRUE(removal.records("stuck").isEmpty()) << removal.text();
    EXPECT_EQ(removal.records("row-gone").value(0), ksxCopy);
    bool needsDownload = false;
    for (const QString& recent : removal.records("recent"))
        needsDownload = needsDownload || (recent.section('\t', 1, 1) == "2" && recent.section('\t', 2) == ksxCopy);
    EXPECT_TRUE(needsDownload) << removal.text();
    EXPECT_FALSE(QFileInfo::exists(ksxCopy));
    index = readIndex();
    ASSERT_TRUE(index.read);
    const QString ksxFolder = QFileInfo(ksxCopy).dir().dirName();
    EXPECT_FALSE(asText(index.journals).contains(ksxFolder)) << asText(index.journals).toStdString();
    EXPECT_EQ(removal.exitCode, 0);

    // No log, navigation log or stored record keeps the password, the token or the signed URL's query.
    QStringList scanned;
    const QStringList leaks = filesHolding(tarsilon::test::tempRoot(),
                                           {kPassword, kToken, LoopbackCloudServer::downloadSecret().toLatin1(),
                                            QByteArray("Expires=1767323045")},
                                           &scanned);
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join('\n').toStdString();
    for (const char* kept : {"vespira-navigation.log", "resource-index.db", "TarsilonSettings.ini", "tarsilon-application-*"})
        EXPECT_FALSE(scanned.filter(QRegularExpression(QRegularExpression::wildcardToRegularExpression(kept))).isEmpty())
            << kept << " was not among the files read: " << scanned.join(' ').toStdString();
}

} // namespace
