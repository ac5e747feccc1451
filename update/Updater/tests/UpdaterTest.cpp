/*
 * Tests the updater both through its library functions and as a separate process started by
 * `runUpdaterProcess`. The process tests start copies of a probe program, which write their
 * program and `arg=` lines, closed by an "end" line, to the file named by
 * `TARSILON_TEST_PROBE_RECORD`. `records` and `argumentsOf` read that file back. In the full run,
 * this test process also registers itself as a viewer of the application folder and answers the
 * updater's shutdown requests over a solo link server. The test then checks which processes ended
 * and by which signal, what the package received, and which program started after it.
 */
#include "UpdaterRun.h"

#include <PatchAgent/UpgradeRecords.h>

#include "ProcessProbe.h"
#include "TarsilonInstanceRegistry.h"
#include "TarsilonSoloLinkServer.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "os/FileNames.h"
#include "os/RegistryStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace tarsilon::test;
using namespace tarsilon::updater;
using tarsilon::os::ProcessEntry;
using tarsilon::os::ProcessTable;
using tarsilon::os::RegistryStore;

namespace {

// The second updater argument; the registry keys written below use the same name in their path.
const QString kOrganization = QStringLiteral("Mervik Labs");

QString updaterProgram()
{
    return QStringLiteral(TARSILON_BIN_DIR "/Updater");
}

// A missing or unreadable file gives an empty array, so `records` of a file no probe has written
// is an empty list.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of the probe starts in `file`, one list of lines per start.
QList<QList<QByteArray>> records(const QString& file)
{
    // Lines after the last "end" are never appended, so a start still being written is not counted
    // until it is complete.
    QList<QList<QByteArray>> all;
    QList<QByteArray> current;
    for (const QByteArray& line : readAll(file).split('\n')) {
        if (line == "end") {
            all.append(current);
            current.clear();
        } else if (!line.isEmpty()) {
            current.append(line);
        }
    }
    return all;
}

// Drops the four-byte "arg=" prefix and keeps the recorded order.
QList<QByteArray> argumentsOf(const QList<QByteArray>& record)
{
    QList<QByteArray> args;
    for (const QByteArray& line : record) {
        if (line.startsWith("arg="))
            args.append(line.mid(4));
    }
    return args;
}

// Runs the updater while this process's event loop keeps serving the instance IPC.
int runUpdaterProcess(const QStringList& arguments, const QString& recordFile, int timeoutMs = 90000)
{
    // The variable is set in the updater's environment; the records checked below come from the
    // processes the updater starts.
    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARSILON_TEST_PROBE_RECORD"), recordFile);
    updater.setProcessEnvironment(env);
    // Forwarded channels put the updater's stderr messages into the test output.
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(updaterProgram(), arguments);
    if (!updater.waitForStarted(5000))
        return -1;
    // This polls instead of blocking in `waitForFinished`, so this process keeps serving the
    // shutdown requests. The codes -1, -2 and -3 (no start, timeout, crash) cannot be mistaken for
    // the exit codes 0 and 1 that the tests expect.
    if (!waitUntil([&] { return updater.state() == QProcess::NotRunning; }, timeoutMs))
        return -2;
    return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -3;
}

} // namespace

TEST(Updater, ParsesItsArgumentsAsGiven)
{
    // The empty middle part is dropped, not read as 0.
    EXPECT_EQ(parseProcessIds(QStringLiteral("120,,4711")), (QList<qint64>{120, 4711}));
    EXPECT_TRUE(parseProcessIds(QStringLiteral("x,0,-5")).isEmpty());
    // The first number is the largest qint64 and is kept; one more overflows and is skipped, as
    // are the empty parts at both ends.
    EXPECT_EQ(parseProcessIds(QStringLiteral(",9223372036854775807,9223372036854775808,")),
              (QList<qint64>{9223372036854775807LL}));
    UpdaterArguments args;
    EXPECT_FALSE(parseUpdaterArguments({"a", "b", "c", "d"}, args));
    // Exactly five parts are used; the sixth is ignored.
    ASSERT_TRUE(parseUpdaterArguments({"P", "O", "/pkg", "/A/B/app", "1,2", "extra"}, args));
    EXPECT_EQ(args.processIds, (QList<qint64>{1, 2}));
    EXPECT_EQ(installFolderOf(QStringLiteral("/A/B/app")), QStringLiteral("/A/B"));
}

TEST(Updater, SelectsOnlyListedProcessesOfTheFolderThatStartedBeforeIt)
{
    // `/AppData` begins with the same characters as `/App`, so the probe there must be rejected as
    // being outside the folder, not matched by string prefix.
    const QString root = freshDir(QStringLiteral("updater/select"));
    const QString inside = root + QStringLiteral("/App/bin/viewer");
    const QString outside = root + QStringLiteral("/AppData/viewer");
    ASSERT_TRUE(copyProcessProbe(inside));
    ASSERT_TRUE(copyProcessProbe(outside));
    QProcess a, b;
    ASSERT_TRUE(startWaitingProbe(a, inside));
    ASSERT_TRUE(startWaitingProbe(b, outside));
    ProcessEntry viewer;
    ASSERT_TRUE(ProcessTable::read(a.processId(), viewer));
    // This test's own pid is running but its executable is outside the folder, so it must be left
    // out too.
    const QList<qint64> pids{a.processId(), b.processId(), QCoreApplication::applicationPid(), 0x7ffffff0};

    // The updater as the selection sees it; start times count in clock ticks of 10 ms.
    const auto updater = [&viewer](qint64 pidStep, qint64 tickStep) {
        ProcessEntry entry;
        entry.pid = viewer.pid + pidStep;
        entry.startTicks = quint64(qint64(viewer.startTicks) + tickStep);
        return entry;
    };
    struct Case
    {
        const char* name;
        ProcessEntry updater;
        bool selected;
    };
    const Case cases[] = {
        {"updater started a tick later", updater(-1, 1), true},
        // The viewer started first within the updater's own tick: it is listed, not a reused pid.
        {"updater started later in the same tick", updater(1, 0), true},
        {"pid reused after the updater started, in its tick", updater(-1, 0), false},
        {"pid reused a tick after the updater started", updater(1, -1), false},
        {"the updater itself", updater(0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ProcessEntry> selected = selectProcesses(pids, root + QStringLiteral("/App"), c.updater);
        ASSERT_EQ(selected.size(), c.selected ? 1 : 0);
        if (c.selected)
            EXPECT_EQ(selected[0].pid, a.processId());
    }
    // The viewer started before this updater entry, yet a folder of "/" selects nothing.
    EXPECT_TRUE(selectProcesses(pids, QStringLiteral("/"), updater(1, 1)).isEmpty());
    a.kill();
    b.kill();
    a.waitForFinished();
    b.waitForFinished();
}

TEST(Updater, EndsTheViewersRunsThePackageAndRestartsTheViewer)
{
    const QString root = freshDir(QStringLiteral("updater/full"));
    const QString appDir = root + QStringLiteral("/App");
    const QString record = root + QStringLiteral("/record.txt");
    const QString package = root + QStringLiteral("/download/package.run");
    const QString installed = root + QStringLiteral("/Installed");
    // Two probes inside the application folder are to be ended, and one outside it must survive.
    // The package probe and the installed viewer probe write the start records.
    ASSERT_TRUE(copyProcessProbe(appDir + QStringLiteral("/Tarsilon")));
    ASSERT_TRUE(copyProcessProbe(appDir + QStringLiteral("/bin/helper")));
    ASSERT_TRUE(copyProcessProbe(root + QStringLiteral("/AppData/Tarsilon")));
    ASSERT_TRUE(copyProcessProbe(package));
    ASSERT_TRUE(copyProcessProbe(installed + QStringLiteral("/Tarsilon")));
    // The Path value names the folder whose viewer is restarted; `starts[1]` below checks that
    // program.
    ASSERT_TRUE(RegistryStore(RegistryStore::Hive::CurrentUser)
                    .setValue(QStringLiteral("Software\\Mervik Labs\\Tarsilon"),
                              QStringLiteral("Path"), installed));

    QProcess polite, stubborn, stranger;
    ASSERT_TRUE(startWaitingProbe(polite, appDir + QStringLiteral("/Tarsilon")));
    ASSERT_TRUE(startWaitingProbe(stubborn, appDir + QStringLiteral("/bin/helper"), true));
    ASSERT_TRUE(startWaitingProbe(stranger, root + QStringLiteral("/AppData/Tarsilon")));

    // A registered viewer of the folder, served by this process: busy twice, then it accepts.
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    TarsilonInstanceInfo self = registry.createCurrentInstanceInfo(appDir, QCoreApplication::applicationFilePath());
    TarsilonSoloLinkServer server;
    QString error;
    ASSERT_TRUE(server.start(self.serverName, error)) << error.toStdString();
    ASSERT_TRUE(registry.upsertInstance(self, error)) << error.toStdString();
    QStringList reasons;
    QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                     [&reasons](const QString& reason, TarsilonSoloLinkResponse* response) {
                         reasons.append(reason);
                         response->status = reasons.size() <= 2 ? QStringLiteral("blocked") : QStringLiteral("accepted");
                     }, Qt::DirectConnection);

    // This test process is not in the list, so it is only asked over IPC and never signalled.
    const QString pids = QStringLiteral("%1,%2,%3").arg(polite.processId()).arg(stubborn.processId()).arg(stranger.processId());
    const int exitCode = runUpdaterProcess({QStringLiteral("Tarsilon"), kOrganization, package,
                                            appDir + QStringLiteral("/Tarsilon"), pids}, record);
    // Unregisters before the expectations, so a failure leaves no stale instance behind.
    registry.removeInstance(self.instanceId, error);
    server.stop();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("upgrade"), QStringLiteral("upgrade"), QStringLiteral("upgrade")}));

    // The event loop may have collected them already.
    for (QProcess* p : {&polite, &stubborn})
        ASSERT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
    // The polite probe ends on SIGTERM; the stubborn one, started with `true`, is expected to last
    // until SIGKILL after the grace period.
    EXPECT_EQ(polite.exitCode(), SIGTERM);
    EXPECT_EQ(stubborn.exitCode(), SIGKILL);
    // The probe outside the folder was listed by pid, yet it must still be running.
    EXPECT_EQ(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished();

    // The package got exactly APPDIR=<install dir>; then the installed viewer started without arguments.
    EXPECT_TRUE(waitUntil([&] { return records(record).size() >= 2; }, 30000));
    const auto starts = records(record);
    ASSERT_EQ(starts.size(), 2) << readAll(record).constData();
    EXPECT_TRUE(starts[0].contains("program=" + QFile::encodeName(package)));
    // APPDIR is the folder holding the application executable, not the executable path itself.
    EXPECT_EQ(argumentsOf(starts[0]), QList<QByteArray>{"APPDIR=" + QFile::encodeName(appDir)});
    EXPECT_TRUE(starts[1].contains("program=" + QFile::encodeName(installed + QStringLiteral("/Tarsilon"))));
    EXPECT_TRUE(argumentsOf(starts[1]).isEmpty());
}

// The package gets the viewer's folder as its bytes, also one whose name is not text.
TEST(Updater, WithoutAnInstalledPathNothingIsRestarted)
{
    // Without the codec, the byte-named folder below would not keep its bytes when converted to a
    // QString and back.
    tarsilon::os::FileNames::installCodec(); // this test's own paths keep their bytes
    const QString root = freshDir(QStringLiteral("updater/no-path"));
    const QString record = root + QStringLiteral("/record.txt");
    const QString package = root + QStringLiteral("/package.run");
    ASSERT_TRUE(copyProcessProbe(package));
    // An empty installed path for this product means no viewer is restarted, so only the package's
    // record is expected.
    ASSERT_TRUE(RegistryStore(RegistryStore::Hive::CurrentUser)
                    .setValue(QStringLiteral("Software\\Mervik Labs\\Other"), QStringLiteral("Path"), QString()));
    for (const QByteArray& name : {QByteArray("App"), QByteArray("App\xe9")}) {
        SCOPED_TRACE(name.toHex().toStdString());
        QFile::remove(record);
        // The folder never exists; only its name is passed on, built from raw bytes and decoded
        // through the installed codec.
        const QString folder = QFile::decodeName(QFile::encodeName(root) + '/' + name);
        // "x,0,-5" parses to no ids, so no process is ended.
        EXPECT_EQ(runUpdaterProcess({QStringLiteral("Other"), kOrganization, package, folder + QStringLiteral("/Other"),
                                     QStringLiteral("x,0,-5")}, record),
                  0);
        // Gives a wrongly started second program time to write its record before the count is
        // checked.
        spin(300);
        const auto starts = records(record);
        ASSERT_EQ(starts.size(), 1);
        // Compared as bytes, so a name that is not text must come through unchanged.
        EXPECT_EQ(argumentsOf(starts[0]), QList<QByteArray>{"APPDIR=" + QFile::encodeName(root) + '/' + name});
    }
}

TEST(Updater, FewerThanFiveArgumentsExitOneAndTouchNothing)
{
    const QString root = freshDir(QStringLiteral("updater/short"));
    const QString record = root + QStringLiteral("/record.txt");
    const QString package = root + QStringLiteral("/package.run");
    ASSERT_TRUE(copyProcessProbe(package));
    QProcess viewer;
    ASSERT_TRUE(startWaitingProbe(viewer, processProbePath()));
    // Four arguments and then none both exit with 1 before anything is started or ended.
    EXPECT_EQ(runUpdaterProcess({QStringLiteral("Tarsilon"), kOrganization, package, processProbePath()}, record), 1);
    EXPECT_EQ(runUpdaterProcess(QStringList(), record), 1);
    spin(200);
    // No record file means the package never ran.
    EXPECT_FALSE(QFile::exists(record));
    // The running probe is the application path passed in, and it must not have been touched.
    EXPECT_EQ(viewer.state(), QProcess::Running);
    viewer.kill();
    viewer.waitForFinished();
}

TEST(Updater, RunsFromItsCopyInTheUpdaterFolder)
{
    const QString root = freshDir(QStringLiteral("updater/copy"));
    // Puts the download and updater folders under this test's root, so `copyUpdater` fills the
    // root's `bin` folder.
    mervik::updater::UpgradeConfig config(mervik::updater::ProductInfo(), QString(), QString(), QString(),
                                          root + QStringLiteral("/download"), root + QStringLiteral("/bin"), QString(),
                                          QString(), QString(), QString(), 3500, true, false);
    ASSERT_TRUE(config.copyUpdater(QStringLiteral(TARSILON_BIN_DIR)));
    // The copy needs its two shared libraries next to it.
    for (const char* name : {"Updater", "libTarsilonOs.so", "libSoloLink.so"})
        EXPECT_TRUE(QFile::exists(root + QStringLiteral("/bin/") + QLatin1String(name))) << name;
    QProcess copy;
    // With no arguments, the copy must load and print its usage with exit code 1, which shows it
    // runs from its new folder.
    copy.start(root + QStringLiteral("/bin/Updater"), QStringList());
    ASSERT_TRUE(copy.waitForFinished(60000));
    EXPECT_EQ(copy.exitCode(), 1);
    EXPECT_TRUE(copy.readAllStandardError().contains("usage"));
}
