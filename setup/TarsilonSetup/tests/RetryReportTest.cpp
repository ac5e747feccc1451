// The retry report channel over a real socket, and the two retry workers as processes.
#include "WizardFixture.h"

#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerRetryReport.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include <os/KnownFolders.h>
#include <os/RegistryStore.h>
#include <TestSupport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

using tarsilon::test::waitUntil;

namespace {

// Path of the built setup program that each worker test stages.
const QString kSetupProgram = QStringLiteral(TARSILON_SETUP_PROGRAM);

// Pid of this test process. The channel tests use it as the client the server expects, and the
// workers are told it is the server's process.
quint32 ownPid()
{
    return quint32(QCoreApplication::applicationPid());
}

// Runs `work` on another thread while this one serves the channel; its result.
template <typename Work>
auto offThread(Work work)
{
    // The client runs on its own thread while this thread keeps polling in waitUntil, which leaves
    // it free to serve the channel. After 60 seconds, get() blocks until the client ends.
    auto future = std::async(std::launch::async, work);
    EXPECT_TRUE(waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    return future.get();
}

// Writes `bytes` as a raw client and returns what the server answered.
QByteArray rawSend(const QString& name, const QByteArray& bytes)
{
    // Skips sendRetryReport's own checks so the server can be fed any bytes. The sentinel answer
    // tells a failed connection apart from an empty reply.
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return "<no connection>";
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    // Reads until the server stays quiet for 3 seconds or closes, then collects any last bytes.
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

TEST(RetryReportChannel, LimitsAndShapesOfAReport)
{
    InstallerRetryReport server;
    // An empty pid source is refused.
    EXPECT_FALSE(server.listen({}));
    ASSERT_TRUE(server.listen(ownPid));
    const QString name = server.serverName();
    EXPECT_TRUE(name.startsWith("TarsilonRetryReport-"));
    // The prefix is 20 characters long, so the rest of the name must parse as a UUID.
    EXPECT_FALSE(QUuid::fromString(name.mid(20)).isNull());

    // One byte over, as the client sees it: never sent.
    const auto reportOfSize = [](int total) {
        return QJsonObject{{"a", QString(total - 9, QLatin1Char('x'))}}; // {"a":"…"} and the line feed
    };
    // 65537 bytes is one over the limit. The client is expected to refuse before writing, so the
    // server records no error.
    EXPECT_FALSE(offThread([&] { return sendRetryReport(name, ownPid(), reportOfSize(65537)); }));
    EXPECT_TRUE(server.errorString().isEmpty()) << "the client connected";
    // One byte over, as the server sees it.
    EXPECT_EQ(offThread([&] { return rawSend(name, QByteArray(65536, ' ') + "\n"); }), "");
    EXPECT_EQ(server.errorString(), "Retry report exceeds size limit.");
    // An array, an empty object and non-JSON text are each expected to fail as not a JSON object,
    // and none of them fills the report.
    for (const QByteArray& line : {QByteArray("[]\n"), QByteArray("{}\n"), QByteArray("nonsense\n")}) {
        EXPECT_EQ(offThread([&] { return rawSend(name, line); }), "") << line.constData();
        EXPECT_EQ(server.errorString(), "Retry report is not a JSON object.") << line.constData();
    }
    EXPECT_TRUE(server.report().isEmpty());

    // Exactly the limit, line feed included.
    EXPECT_TRUE(offThread([&] { return sendRetryReport(name, ownPid(), reportOfSize(65536)); }));
    // 65536 − 9 = 65527 characters of the string arrive intact.
    EXPECT_EQ(server.report().value("a").toString().size(), 65536 - 9);
    EXPECT_TRUE(server.errorString().isEmpty());
    // One report per channel.
    EXPECT_FALSE(offThread([&] { return sendRetryReport(name, ownPid(), QJsonObject{{"b", 1}}); }));
    EXPECT_FALSE(server.report().contains("b"));
}

TEST(RetryReportChannel, MalformedNamesAndWrongServersAreNeverTrusted)
{
    // Servers under malformed names see no connection.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A foreign prefix, a non-UUID suffix and a UUID cut to 30 of its 36 characters must each be
    // rejected before connecting.
    for (const QString& name : QStringList{"OtherReport-" + uuid, "TarsilonRetryReport-not-a-uuid",
                                           "TarsilonRetryReport-" + uuid.left(30)}) {
        QLocalServer bait;
        ASSERT_TRUE(bait.listen(name)) << name.toStdString();
        EXPECT_FALSE(offThread([&] { return sendRetryReport(name, ownPid(), QJsonObject{{"a", 1}}); }));
        // Lets any incoming connection reach the bait server before checking that none came.
        QCoreApplication::processEvents();
        EXPECT_FALSE(bait.hasPendingConnections()) << name.toStdString();
    }
    // The right name, but the server is not the expected process: the report is not written.
    InstallerRetryReport server;
    ASSERT_TRUE(server.listen(ownPid));
    // The client is told to expect a different or zero server pid, so it must refuse the real
    // server and write nothing.
    EXPECT_FALSE(offThread([&] { return sendRetryReport(server.serverName(), ownPid() + 1, QJsonObject{{"a", 1}}); }));
    EXPECT_FALSE(offThread([&] { return sendRetryReport(server.serverName(), 0, QJsonObject{{"a", 1}}); }));
    EXPECT_TRUE(server.report().isEmpty());
}

// Stages a copy of the setup program for each test and runs it in a retry worker mode. It keeps
// the worker's report and the channel's error text for the assertions.
class RetryWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved records outlive a test, so they are cleared both before and after each one.
        wizardfixture::clearRecords();
        manifest = wizardfixture::shippedManifest("2.0.0");
        program = wizardfixture::stageProgram(kSetupProgram, dir.filePath("program"), "TarsilonSetup", manifest);
        manifestPath = dir.filePath("program/installer_manifest.json");
        installDir = dir.filePath("opt/Tarsilon");
        environment = QProcessEnvironment::systemEnvironment();
    }
    void TearDown() override { wizardfixture::clearRecords(); }

    InstallStateLocation location() const { return {"Tarsilon", QString()}; }

    // Runs a worker; with `channel` it reports to a server of this test that expects the worker's pid.
    int runWorker(const QString& mode, bool channel = true)
    {
        // Cleared first, so a run that gets no report never shows the previous run's report.
        report = QJsonObject();
        transportError.clear();
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        InstallerRetryReport server;
        QStringList arguments{mode};
        if (channel) {
            // The lambda reads the worker's pid only when a client connects, because the process
            // has not started yet.
            EXPECT_TRUE(server.listen([&process] { return quint32(process.processId()); }));
            // Tells the worker the channel name and which process, this test, must own the server.
            arguments << "--report-channel=" + server.serverName() << QStringLiteral("--report-process=%1").arg(ownPid());
        }
        process.start(program, arguments);
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000));
        if (channel)
            waitUntil([&] { return !server.report().isEmpty(); }, 3000);
        report = server.report();
        transportError = server.errorString();
        // A crash returns -1, which no expected exit code uses.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void saveRecord(const QMap<QString, bool>& tasks, const QString& version = "2.0.0")
    {
        // The shipped 2.0.0 manifest is used directly. Any other version gets its own manifest in
        // a separate folder.
        const QString path = version == "2.0.0"
                                 ? manifestPath
                                 : wizardfixture::writeManifest(dir.filePath("other-" + version),
                                                                wizardfixture::shippedManifest(version));
        QString error;
        QDir().mkpath(installDir);
        // An executable application and its icon make the recorded install folder look complete.
        QFile viewer(installDir + "/Tarsilon");
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.setPermissions(viewer.permissions() | QFileDevice::ExeOwner);
        viewer.close();
        QDir().mkpath(installDir + "/Resources/Icon");
        QFile icon(installDir + "/Resources/Icon/tarsilon_app.png");
        ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
        ASSERT_TRUE(wizardfixture::saveRecord(path, installDir, {{"baseApplication", true}, {"vespiraIntegration", true}},
                                              tasks, &error))
            << error.toStdString();
    }

    QTemporaryDir dir;
    QJsonObject manifest;
    QString program;
    QString manifestPath;
    QString installDir;
    QProcessEnvironment environment;
    QJsonObject report;
    QString transportError;
};

TEST_F(RetryWorkerTest, DesktopShortcutWorkerReportsEachOutcome)
{
    // Tasks with the desktop icon selected, used by the cases that expect a shortcut or a desktop
    // failure.
    const QMap<QString, bool> withIcon{{"desktopicon", true}, {"contextmenu", false}};
    const struct
    {
        const char* label;
        std::function<void()> prepare;
        int exitCode;
        QString errorCode;
        QString detail; // empty: not compared
    } cases[] = {
        {"no record", [] {}, 13, "retry_state_missing", "The machine installation state is missing."},
        {"task not selected", [&] { saveRecord({{"desktopicon", false}, {"contextmenu", false}}); }, 13,
         "retry_task_not_selected", "The saved desktopicon task is not selected."},
        {"unreadable record",
         [&] {
             // A record that is only an opening brace cannot be parsed.
             QDir().mkpath(installStateDirectory(location()));
             QFile file(installStateFilePath(location()));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{");
         },
         13, "retry_state_load", ""},
        {"created", [&] { saveRecord(withIcon); }, 0, "", ""},
        {"desktop cannot be made",
         [&] {
             saveRecord(withIcon);
             const QString home = dir.filePath("blocked-home");
             QDir().mkpath(home);
             // A plain file named Desktop sits where the desktop folder would go, and HOME points
             // at its parent.
             QFile blocker(home + "/Desktop");
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             environment.insert("HOME", home);
         },
         82, "desktop_directory_create", ""},
    };
    for (const auto& c : cases) {
        // Records and the environment are reset for each case, because the last case redirects
        // HOME.
        wizardfixture::clearRecords();
        environment = QProcessEnvironment::systemEnvironment();
        c.prepare();
        EXPECT_EQ(runWorker("--retry-desktop-shortcut"), c.exitCode) << c.label;
        EXPECT_EQ(report.value("errorCode").toString(), c.errorCode) << c.label << " " << transportError.toStdString();
        if (!c.detail.isEmpty())
            EXPECT_EQ(report.value("detail").toString(), c.detail) << c.label;
        EXPECT_EQ(report.value("exitCode").toInt(-1), c.exitCode) << c.label;
        // The status follows the exit code: completed only for 0.
        EXPECT_EQ(report.value("status").toString(), c.exitCode == 0 ? "completed" : "failed") << c.label;
        EXPECT_EQ(report.value("manifestPath").toString(), QDir::toNativeSeparators(manifestPath)) << c.label;
        EXPECT_FALSE(report.contains("logWriteError")) << c.label;
        // The report is also the worker log's last line.
        QFile log(report.value("logPath").toString());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.label;
        // The log ends with a line feed, so split leaves an empty last element, and the report is
        // the element before it.
        const QList<QByteArray> lines = log.readAll().split('\n');
        ASSERT_GE(lines.size(), 2) << c.label;
        EXPECT_EQ(QJsonDocument::fromJson(lines.at(lines.size() - 2).trimmed()).object().value("errorCode"),
                  report.value("errorCode"))
            << c.label;
    }

    // The created case left a launcher for the recorded installation.
    environment = QProcessEnvironment::systemEnvironment();
    wizardfixture::clearRecords();
    saveRecord(withIcon);
    ASSERT_EQ(runWorker("--retry-desktop-shortcut"), 0);
    // Beyond the common fields, a successful report names the phase, the recorded version, the
    // selected task and the shortcut's expected target.
    EXPECT_EQ(report.value("phase").toString(), "retry_create");
    EXPECT_EQ(report.value("installedVersion").toString(), "2.0.0");
    EXPECT_TRUE(report.value("desktopiconSelected").toBool());
    EXPECT_EQ(report.value("expectedTarget").toString(), installDir + "/Tarsilon");
    EXPECT_TRUE(QFile::exists(report.value("path").toString())) << report.value("path").toString().toStdString();

    // Without the channel the worker still does its work and logs it.
    const QString shortcut = report.value("path").toString();
    const QString logPath = report.value("logPath").toString();
    QFile::remove(shortcut);
    const qint64 logSize = QFileInfo(logPath).size();
    // Run without the channel, the worker must still recreate the deleted shortcut and add to the
    // same log.
    EXPECT_EQ(runWorker("--retry-desktop-shortcut", false), 0);
    EXPECT_TRUE(QFile::exists(shortcut));
    EXPECT_GT(QFileInfo(logPath).size(), logSize);

    // A broken manifest beside the worker.
    QFile broken(manifestPath);
    // Breaking the manifest comes last, since no later run in this test could load it.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{");
    broken.close();
    EXPECT_EQ(runWorker("--retry-desktop-shortcut"), 13);
    EXPECT_EQ(report.value("errorCode").toString(), "retry_manifest_load");
}

TEST_F(RetryWorkerTest, InstallationRecordWorkerPromotesOnlyAMatchingPendingRecord)
{
    // A pending record, as the backend leaves it when the final save failed.
    saveRecord({{"desktopicon", true}, {"contextmenu", true}});
    ASSERT_TRUE(QFile::rename(installStateFilePath(location()), pendingInstallStateFilePath(location())));
    tarsilon::os::RegistryStore hive(::geteuid() == 0 ? tarsilon::os::RegistryStore::Hive::LocalMachine
                                                      : tarsilon::os::RegistryStore::Hive::CurrentUser);
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarsilon";
    // The registered version 1.9.0 differs from the 2.0.0 manifest, so the pending record must be
    // refused and left where it is.
    ASSERT_TRUE(hive.setValue(key, "DisplayVersion", "1.9.0"));
    ASSERT_TRUE(hive.setValue(key, "InstallLocation", installDir));

    EXPECT_EQ(runWorker("--retry-install-state"), 13);
    // The install-state worker's report is expected to hold only status and detail.
    EXPECT_EQ(report, (QJsonObject{{"status", "failed"},
                                   {"detail", "The pending installation record does not match the current installation."}}));
    EXPECT_TRUE(QFile::exists(pendingInstallStateFilePath(location())));
    EXPECT_FALSE(QFile::exists(installStateFilePath(location())));

    // Once the versions agree, the pending record is promoted and nothing stays pending.
    ASSERT_TRUE(hive.setValue(key, "DisplayVersion", "2.0.0"));
    EXPECT_EQ(runWorker("--retry-install-state"), 0) << transportError.toStdString();
    EXPECT_EQ(report, (QJsonObject{{"status", "completed"}, {"detail", ""}}));
    EXPECT_FALSE(QFile::exists(pendingInstallStateFilePath(location())));
    InstallerManifest loaded;
    ProductFeatureSelectionModel model;
    QString error;
    // Loading the promoted record through the manifest and the feature model shows that it kept
    // its folder and the context menu task.
    ASSERT_TRUE(loadInstallerManifest(manifestPath, &loaded, &error) && model.initialize(loaded, &error));
    InstallState state;
    ASSERT_TRUE(loadInstallState(location(), loaded, model, &state, &error)) << error.toStdString();
    EXPECT_TRUE(state.loaded);
    EXPECT_EQ(state.installDir, installDir);
    EXPECT_TRUE(state.tasks.value("contextmenu"));

    // Nothing pending any more: refused.
    EXPECT_EQ(runWorker("--retry-install-state"), 13);
    EXPECT_EQ(report.value("status").toString(), "failed");
}

TEST_F(RetryWorkerTest, AnotherProcessCannotReportInTheWorkersPlace)
{
    saveRecord({{"desktopicon", true}, {"contextmenu", false}});
    // Set up by hand instead of through runWorker, so the impostor can connect while the worker is
    // starting.
    QProcess process;
    process.setProcessEnvironment(environment);
    InstallerRetryReport server;
    ASSERT_TRUE(server.listen([&process] { return quint32(process.processId()); }));
    // An impostor connects first: the worker's pid is not known yet, so it waits, then is refused.
    process.start(program, {"--retry-desktop-shortcut", "--report-channel=" + server.serverName(),
                            QStringLiteral("--report-process=%1").arg(ownPid())});
    // The impostor runs in this process and expects this process as the server, so only the
    // server's client check can refuse it.
    EXPECT_FALSE(offThread([&] { return sendRetryReport(server.serverName(), ownPid(), QJsonObject{{"forged", true}}); }));
    EXPECT_EQ(server.errorString(), "Retry report client identity mismatch.");
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000));
    ASSERT_TRUE(waitUntil([&] { return !server.report().isEmpty(); }, 3000));
    // The worker's own report is still accepted afterwards and carries none of the forged content.
    EXPECT_EQ(server.report().value("status").toString(), "completed");
    EXPECT_FALSE(server.report().contains("forged"));
}

} // namespace
