// Starts the real host with the window frame and the update-check module from a staged application
// folder, against the loopback update server, and follows an update from the offer to the updater.
#include "UpdateStateStore.h"

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <DirAtlas.h>
#include <os/RegistryStore.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;

namespace {

// The same 32-hex-digit key as the General page test, written as Update/AppSecret.
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// Arguments and relaunch of the updater are recorded by shell scripts: the offered package and the
// "Tarsilon" of the folder the registry names.
QByteArray recorderScript(const QString& record, int padding = 0)
{
    // The script writes each argument on its own line to the single-quoted record path; for
    // example, arguments a and b produce the lines "a" and "b".
    QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n";
    // Each padding line is 82 bytes, so the script ends up at least padding bytes long and at most
    // 81 bytes over.
    while (script.size() < padding)
        script += "# padding padding padding padding padding padding padding padding padding padding\n";
    return script;
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    // If the file is missing or unreadable, readAll is empty and an empty object is returned;
    // callers then see absent values.
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

class ReleaseWatchHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host window is started and the screen is grabbed, so the test needs a display of its
        // own.
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(var);
        tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
        // The launched hosts inherit this process's environment, so they see the variable too;
        // TearDown clears it.
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Yes");
        ASSERT_TRUE(server.start());
        // Update state and the settings file are removed so each test starts from only the
        // settings written below.
        QDir(DirAtlas::getUpdateRootPath()).removeRecursively();
        QFile::remove(DirAtlas::getSettingsFilePath());
        QDir().mkpath(QFileInfo(DirAtlas::getSettingsFilePath()).absolutePath());
        {
            // The QSettings object is destroyed at the end of the block, which writes the file
            // before any host reads it.
            QSettings settings(DirAtlas::getSettingsFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Update/ServiceUrl"), server.baseUrl());
            settings.setValue(QStringLiteral("Update/AppSecret"), kSecret);
            settings.setValue(QStringLiteral("Update/AutoUpdateCheckEnabled"), true);
            settings.setValue(QStringLiteral("Application/Language"), QStringLiteral("en_US"));
        }
        ASSERT_TRUE(work.isValid());
        packageRecord = work.filePath("package-args.txt");
        relaunchRecord = work.filePath("relaunch-args.txt");
        // Every test starts with 9.9.9 offered as a 64 KiB package whose download stalls after 32
        // KiB, so the host can be observed mid-download.
        offer(QStringLiteral("9.9.9"), 64 * 1024, 32 * 1024);
        // Where the installation says it lives: the updater starts "<Path>/Tarsilon" from there.
        const QString relaunchDir = work.filePath("installed");
        ASSERT_TRUE(writeFile(relaunchDir + "/Tarsilon", recorderScript(relaunchRecord)));
        // Owner read and execute only, so the updater can run the recorder.
        QFile::setPermissions(relaunchDir + "/Tarsilon", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The registry Path value names the folder holding the relaunch recorder.
        ASSERT_TRUE(tarsilon::os::RegistryStore(tarsilon::os::RegistryStore::Hive::CurrentUser)
                        .setValue(QStringLiteral("Software\\Tarsilon\\Tarsilon"), QStringLiteral("Path"), relaunchDir));
    }

    void TearDown() override { qunsetenv("TARSILON_TEST_DIALOG_ANSWER"); }

    // Offers `version` as a recorder package of `size` bytes that stalls after `stallAfter` bytes.
    void offer(const QString& version, int size, qint64 stallAfter = -1)
    {
        // For example, version 9.9.9 is served as Tarsilon_9.9.9.run with offer id "u-9.9.9".
        const QString name = QStringLiteral("Tarsilon_%1.run").arg(version);
        const QString served = work.filePath(name);
        ASSERT_TRUE(writeFile(served, recorderScript(packageRecord, size)));
        tarsilon::test::FileRoute route;
        route.stallAfterBytes = stallAfter;
        server.addPackage(name, served, route);
        server.setOffer(server.offerFor(name, version, QStringLiteral("u-") + version));
    }

    // An application folder with the host, the updater, the two modules, the probe and product.xml.
    QString stage(const QString& version, const QString& scenario)
    {
        // One application folder serves every stage in a test, so each stage overwrites what the
        // last one left.
        const QDir root(app.path());
        root.mkpath("ZornaConfig");
        root.mkpath("Modules/Core");
        root.mkpath("Modules/Plugins");
        root.mkpath("product");
        const QDir bin(TARSILON_BIN_DIR);
        QStringList files{"Tarsilon", "Updater", "Modules/Core/libMainChrome.so", "Modules/Plugins/libReleaseWatch.so"};
        files += bin.entryList({"libTarsilonOs.so*", "libSoloLink.so*"}, QDir::Files);
        for (const QString& f : files) {
            // Files are removed first because QFile::copy does not overwrite an existing file.
            QFile::remove(root.filePath(f));
            EXPECT_TRUE(QFile::copy(bin.filePath(f), root.filePath(f))) << f.toStdString();
        }
        // The probe plug-in comes from the test fixtures and is removed first for the same reason;
        // its copy result is not checked.
        QFile::remove(root.filePath("Modules/Plugins/libReleaseWatchProbe.so"));
        QFile::copy(TARSILON_TEST_BIN_DIR "/releasewatch-fixtures/libReleaseWatchProbe.so",
                    root.filePath("Modules/Plugins/libReleaseWatchProbe.so"));
        // "1.0.0" gives major 1, minor 0, build 0; a missing part becomes an empty string through
        // value().
        const QStringList v = version.split('.');
        writeFile(root.filePath("product/product.xml"),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><Version><MajorVersion>%1"
                                 "</MajorVersion><MinorVersion>%2</MinorVersion><BuildVersion>%3</BuildVersion>"
                                 "<VersionType>Release</VersionType><VersionDate>20261213</VersionDate></Version>"
                                 "<CopyRight><Info>c</Info></CopyRight><ProductName><Name>Tarsilon</Name>"
                                 "</ProductName></Product>\n")
                      .arg(v.value(0), v.value(1), v.value(2))
                      .toUtf8());
        // The probe reports through probe.json and its .ring, .ready and .go marker files; old
        // markers are removed so reached() does not see the previous stage's markers.
        result = root.filePath("probe.json");
        for (const char* suffix : {"", ".ring", ".ready", ".go"})
            QFile::remove(result + suffix);
        // The probe plug-in receives the scenario, the result path and the two picture paths as
        // module properties.
        const QString manifest =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
                "  <module><moduleName>MainChrome</moduleName><moduleType>core</moduleType>"
                "<moduleEnable>true</moduleEnable></module>\n"
                "  <module><moduleName>ReleaseWatch</moduleName><moduleType>plugin</moduleType>"
                "<moduleEnable>true</moduleEnable></module>\n"
                "  <module><moduleName>ReleaseWatchProbe</moduleName><moduleType>plugin</moduleType>"
                "<moduleEnable>true</moduleEnable><Properties>"
                "<property key=\"scenario\" value=\"%1\"/><property key=\"result\" value=\"%2\"/>"
                "<property key=\"shot\" value=\"%3\"/><property key=\"ring\" value=\"%4\"/>"
                "</Properties></module>\n</Modules>\n")
                .arg(scenario, result, tarsilon::test::artifactPath("update-titlebar-available.png"),
                     tarsilon::test::artifactPath("update-titlebar-downloading.png"));
        writeFile(root.filePath("ZornaConfig/Modules.xml"), manifest.toUtf8());
        return root.absolutePath();
    }

    void start()
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QDir(app.path()).filePath("Tarsilon"), {"--tarsilon-open-mode=new-instance"});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    bool reached(const char* suffix, int ms = 60000)
    {
        // Waits for the marker or for the host to exit, so an early exit ends the wait at once;
        // true only if the marker exists.
        return waitUntil([&] { return QFile::exists(result + suffix) || process.state() == QProcess::NotRunning; },
                         ms)
               && QFile::exists(result + suffix);
    }
    // The .go marker lets the probe move past its current stop.
    void proceed() { writeFile(result + ".go"); }

    QJsonObject finish()
    {
        // Waits up to 60 s, requires a normal exit with code 0, then reads what the probe wrote.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return readJson(result);
    }

    // The offer is picked up, pictured and downloaded through a stall; the test then waits at ReadyToInstall.
    void downloadToReady()
    {
        // Version 1.0.0 is staged so that the offered 9.9.9 is newer.
        stage("1.0.0", "install");
        start();
        // .ring marks the download held at the stall; releasing the stall lets it reach .ready.
        ASSERT_TRUE(reached(".ring")) << QJsonDocument(readJson(result)).toJson().toStdString();
        server.tls().releaseStalls();
        ASSERT_TRUE(reached(".ready")) << QJsonDocument(readJson(result)).toJson().toStdString();
    }

    // Downloads, changes the server at ReadyToInstall and clicks "Install": nothing may be handed over.
    QJsonObject installRefusedAfter(const std::function<void()>& serverChange)
    {
        downloadToReady();
        // An ASSERT failure inside downloadToReady only returns from that helper, so the test is
        // stopped here.
        if (HasFatalFailure())
            return {};
        // The change is made while the host waits at ReadyToInstall, before the probe is told to
        // click Install.
        serverChange();
        proceed();
        const QJsonObject seen = finish();
        EXPECT_FALSE(seen.value("timedOut").isString()) << seen.value("timedOut").toString().toStdString();
        const QJsonArray states = seen.value("statesAfterInstall").toArray();
        EXPECT_GE(states.size(), 2) << QJsonDocument(states).toJson().toStdString();
        // Installing must never be reached, nothing may be recorded as pending, and the package
        // recorder must never have run.
        EXPECT_FALSE(states.contains(int(UpdateUiState::Installing)));
        EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
        EXPECT_FALSE(QFile::exists(packageRecord));
        return seen;
    }

    UpdateErrorInfo storedError() const
    {
        UpdateErrorInfo error;
        // Only the stored error is read; the first argument is null.
        UpdateStateStore::readState(nullptr, &error);
        return error;
    }

    LoopbackUpdateServer server;
    QTemporaryDir work;
    QTemporaryDir app;
    QProcess process;
    QString result;
    QString packageRecord;
    QString relaunchRecord;
};

// Whether the session of process `pid` wrote its end record to the application log.
bool logHasEndRecord(qint64 pid)
{
    // Every .log file is scanned for a line with both the end record and "pid=N ", whose trailing
    // space stops pid 12 from matching pid=123.
    QDirIterator it(DirAtlas::getApplicationLogDirPath(), {QStringLiteral("*.log")}, QDir::Files);
    const QString needle = QStringLiteral("record=SESSION event=end");
    const QString pidText = QStringLiteral("pid=%1 ").arg(pid);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
            if (line.contains(needle) && line.contains(pidText))
                return true;
    }
    return false;
}

} // namespace

TEST_F(ReleaseWatchHost, OfferDownloadInstallHandOverAndTheNextStart)
{
    // One second of slack before the run for the check of startedAt.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_NO_FATAL_FAILURE(downloadToReady());
    // The pid is read while the host still runs; logHasEndRecord uses it after exit.
    const qint64 pid = process.processId();
    proceed();
    const QJsonObject seen = finish();

    // The button sits in the title bar's left area, after what that area held before it.
    const QJsonArray ancestors = seen.value("ancestors").toArray();
    EXPECT_TRUE(ancestors.contains(QStringLiteral("TarsilonTitleBarLeftArea")))
        << QJsonDocument(ancestors).toJson().toStdString();
    EXPECT_GT(seen.value("buttonLeft").toInt(), seen.value("siblingsRight").toInt());
    EXPECT_FALSE(seen.value("checkedAfterClick").toBool());

    // The icon is drawn: the button's middle holds pixels unlike the title bar beside it.
    ASSERT_TRUE(seen.value("shotSaved").toBool());
    const QImage shot(tarsilon::test::artifactPath("update-titlebar-available.png"));
    const QJsonArray b = seen.value("button").toArray();
    const QRect button(b.at(0).toInt(), b.at(1).toInt(), b.at(2).toInt(), b.at(3).toInt());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.rect().contains(button)) << button.x() << "," << button.y();
    // Dark strokes of the icon, not the red badge at its top right.
    const QColor background = shot.pixelColor(button.left() - 2, button.center().y());
    int drawn = 0;
    // The button inset by 2 px is scanned; a pixel counts when it is not reddish (red more than 60
    // above green) and is more than 60 darker than the background, for example lightness 150
    // against 240.
    for (int y = button.top() + 2; y < button.bottom() - 1; ++y)
        for (int x = button.left() + 2; x < button.right() - 1; ++x) {
            const QColor c = shot.pixelColor(x, y);
            const bool reddish = c.red() > c.green() + 60;
            drawn += !reddish && background.lightness() - c.lightness() > 60;
        }
    EXPECT_GE(drawn, 15) << "no icon in the button";

    // Mid-download the ring is shown with a partial progress.
    EXPECT_TRUE(seen.value("ringSaved").toBool());
    EXPECT_GT(seen.value("ringProgress").toInt(), 0);
    EXPECT_LT(seen.value("ringProgress").toInt(), 100);

    // Install: checked again, recorded as pending, handed to the updater, and the host ended normally.
    EXPECT_TRUE(seen.value("installFound").toBool());
    EXPECT_TRUE(seen.value("quitSeen").toBool());
    // Two requests: the start-up check and the check made again at Install.
    EXPECT_EQ(server.tls().requestsTo(server.pathOf(LoopbackUpdateServer::UpgradePath)).size(), 2);
    const UpdateStateStore::InstallPendingState pending = UpdateStateStore::readInstallPendingState();
    EXPECT_EQ(pending.version, QStringLiteral("9.9.9"));
    EXPECT_TRUE(pending.packagePath.startsWith(DirAtlas::getUpdateDownloadCacheDirPath() + '/'))
        << pending.packagePath.toStdString();
    EXPECT_GE(pending.startedAt, before);
    EXPECT_LE(pending.startedAt, QDateTime::currentDateTime());
    EXPECT_TRUE(logHasEndRecord(pid));

    // The updater ran the package for this folder and restarted the installation the registry names.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(relaunchRecord); }, 60000));
    QFile args(packageRecord);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The recorder holds one line, APPDIR= followed by the application folder.
    EXPECT_EQ(args.readAll().trimmed(), ("APPDIR=" + QDir(app.path()).absolutePath()).toUtf8());

    // The same build starts again: the install did not happen. No check at this start, whose answer would
    // replace the recorded error.
    {
        QSettings settings(DirAtlas::getSettingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Update/AutoUpdateCheckEnabled"), false);
    }
    // The same version, 1.0.0, is staged again with the "quit" scenario.
    stage("1.0.0", "quit");
    start();
    finish();
    // A recorded pending install that this start does not match becomes the stored error
    // InstallPendingUnresolved, and the pending record is cleared.
    EXPECT_EQ(storedError().code, QStringLiteral("InstallPendingUnresolved"));
    EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
}

TEST_F(ReleaseWatchHost, AStartOfTheInstalledVersionClearsThePendingInstallAndItsCachedPackage)
{
    const QString cache = DirAtlas::getUpdateDownloadCacheDirPath();
    const QString inside = cache + "/Tarsilon_9.9.9.run";
    const QString outside = work.filePath("kept/Tarsilon_9.9.9.run");
    ASSERT_TRUE(writeFile(inside));
    ASSERT_TRUE(writeFile(outside));
    const struct {
        QString package;
        bool remains;
    } cases[] = {{inside, false}, {outside, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        // The pending version equals the staged version 9.9.9, so this start counts as the
        // installed version.
        UpdateStateStore::saveInstallPendingState(QStringLiteral("9.9.9"), c.package, QDateTime::currentDateTime());
        stage("9.9.9", "quit");
        start();
        finish();
        EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
        EXPECT_EQ(QFile::exists(c.package), c.remains);
        EXPECT_TRUE(storedError().code.isEmpty());
    }
}

TEST_F(ReleaseWatchHost, ANewerOfferAtInstallTimeIsOfferedInsteadOfInstallingTheOldPackage)
{
    // The new offer is a 1024-byte package with no stall.
    const QJsonObject seen = installRefusedAfter([this] { offer(QStringLiteral("9.9.10"), 1024); });
    EXPECT_EQ(seen.value("statesAfterInstall").toArray().last().toInt(), 2);
    EXPECT_EQ(seen.value("availableVersion").toString(), QStringLiteral("9.9.10"));
}

TEST_F(ReleaseWatchHost, AFailingPreInstallCheckReturnsToReadyToInstall)
{
    const QJsonObject seen =
        installRefusedAfter([this] { server.setStatus(LoopbackUpdateServer::UpgradePath, 500); });
    EXPECT_EQ(seen.value("statesAfterInstall").toArray().last().toInt(), 5);
    EXPECT_EQ(storedError().code, QStringLiteral("InstallVerifyFailed"));
}
