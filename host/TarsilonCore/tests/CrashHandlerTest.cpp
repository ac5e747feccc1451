/*
 * Drives the TarsilonCrashProbe executable as a child process and checks what the crash handler
 * leaves behind: the exit status, exactly one private dump with a fixed name pattern and fixed
 * contents, the folder it lands in, and the log line a later start writes about it. runProbe gives
 * each run its own XDG_DATA_HOME and TMPDIR under the test temp root, so primaryFolder and
 * fallbackFolder can predict where a dump must appear, and expectSingleDump checks it there.
 * Several tests chain runs: a crashing run is followed by "report" runs on the same data folder.
 * The display test drives an X server that it can end between the probe's "ready" and its fault.
 */
#include "OwnXServer.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one probe run; dataHome and tempDir are the folders runProbe gave it, and the dump
// folders are derived from them.
struct ProbeRun
{
    // Set from the probe's exit code once it finishes; the handler exits with 128 plus the signal
    // number, e.g. 128 + 11 = 139 for SIGSEGV, rather than dying by the signal.
    int exitCode = -1;
    // Taken right after start; the dump's file name and its pid= line must carry this value.
    qint64 pid = 0;
    QString dataHome;
    QString tempDir;
};

// Runs the crash probe with its own per-user data folder and temp folder.
// `whileRunning`, when given, is called once the probe has started.
ProbeRun runProbe(const QString& mode, const QString& name, const QString& dataHome = QString(),
                  const std::function<void(QProcess&)>& whileRunning = {})
{
    ProbeRun run;
    // Keyed by name: two runs with the same name share tempDir, and they share dataHome unless a
    // dataHome is passed.
    const QString base = tarsilon::test::tempRoot() + QStringLiteral("/crash-") + name;
    run.dataHome = dataHome.isEmpty() ? base + QStringLiteral("/data") : dataHome;
    run.tempDir = base + QStringLiteral("/tmp");
    // Only the temp folder is made here; the data folder is left to the crash handler, which must
    // create it or, in the fallback tests, fail to.
    QDir().mkpath(run.tempDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), run.dataHome);
    // TMPDIR decides where the fallback folder goes, so fallbackFolder finds it under this run's
    // tempDir.
    env.insert(QStringLiteral("TMPDIR"), run.tempDir);
    QProcess probe;
    probe.setProcessEnvironment(env);
    // Stderr passes through to the test's output, while stdout stays readable so whileRunning can
    // wait for the probe's "ready".
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/TarsilonCrashProbe"), {mode});
    EXPECT_TRUE(probe.waitForStarted(10000));
    run.pid = probe.processId();
    if (whileRunning)
        whileRunning(probe);
    EXPECT_TRUE(probe.waitForFinished(60000));
    // A normal exit even for a crash, because the handler ends the process with an exit status
    // after writing the dump.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << mode.toStdString();
    run.exitCode = probe.exitCode();
    return run;
}

QString primaryFolder(const ProbeRun& run)
{
    return run.dataHome + QStringLiteral("/Tarsilon/Logs/CrashDumps");
}

QString fallbackFolder(const ProbeRun& run)
{
    // Fallback under TMPDIR, named after the effective user id, e.g.
    // tempDir/Tarsilon-1000/CrashDumps for uid 1000.
    return run.tempDir + QStringLiteral("/Tarsilon-%1/CrashDumps").arg(::geteuid());
}

QStringList dumpsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Exactly one dump with the expected name in `folder`, private to the user; returns its content.
QByteArray expectSingleDump(const QString& folder, const ProbeRun& run, const QString& reason)
{
    const QStringList dumps = dumpsIn(folder);
    EXPECT_EQ(dumps.size(), 1) << folder.toStdString() << ": " << dumps.join(QLatin1Char(' ')).toStdString();
    // Returning early keeps the name and mode checks from running on a missing or ambiguous dump.
    if (dumps.size() != 1)
        return {};
    // Expected name: Tarsilon_, an 8-digit and a 6-digit group, then pid and reason, e.g. pid 4242
    // with reason signal_11 ends in _pid4242_signal_11.dmp; the reason is escaped so it matches
    // literally.
    const QRegularExpression pattern(QStringLiteral("^Tarsilon_\\d{8}_\\d{6}_pid%1_%2\\.dmp$")
                                         .arg(run.pid)
                                         .arg(QRegularExpression::escape(reason)));
    EXPECT_TRUE(pattern.match(dumps.first()).hasMatch()) << dumps.first().toStdString();
    const QString path = QDir(folder).filePath(dumps.first());
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read and write the dump: its permission bits must be exactly 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    return readAll(path);
}

} // namespace

TEST(CrashHandler, EachCrashKindWritesOneDumpAndExitsWithItsStatus)
{
    struct Case {
        const char* mode;
        const char* reason;
        int exitCode;
    };
    // Each signal mode's exit code is 128 plus its signal number (11, 6, 8, 7, 4); an uncaught
    // exception ends with 1 under the reason "terminate".
    const Case cases[] = {
        {"segv", "signal_11", 139},
        {"abort", "signal_6", 134},
        {"fpe", "signal_8", 136},
        {"bus", "signal_7", 135},
        {"ill", "signal_4", 132},
        {"terminate", "terminate", 1},
    };
    for (const Case& c : cases) {
        // Each case runs in its own folders named after its mode, so dumps from earlier cases are
        // never counted.
        SCOPED_TRACE(c.mode);
        const ProbeRun run = runProbe(QString::fromLatin1(c.mode), QString::fromLatin1(c.mode));
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QByteArray dump = expectSingleDump(primaryFolder(run), run, QString::fromLatin1(c.reason));
        EXPECT_TRUE(dump.contains("\nreason=" + QByteArray(c.reason) + "\n"));
        EXPECT_TRUE(dump.contains("\npid=" + QByteArray::number(run.pid) + "\n"));
        EXPECT_TRUE(dump.contains("[backtrace]\n"));
        // The parent Tarsilon-<uid> folder must not exist at all when the per-user folder worked.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(fallbackFolder(run)).path()))
            << "the temp fallback is made only when the per-user folder is unusable";
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(primaryFolder(run)).constData(), &st), 0);
        // The dump folder must have no group or other permission bits.
        EXPECT_EQ(st.st_mode & 077, 0u) << "crash folder is private to the user";
    }
}

TEST(CrashHandler, NullDereferenceRecordsTheFaultingAddress)
{
    const ProbeRun run = runProbe(QStringLiteral("segv"), QStringLiteral("address"));
    const QByteArray dump = expectSingleDump(primaryFolder(run), run, QStringLiteral("signal_11"));
    EXPECT_TRUE(dump.contains("\nsignal=11 SIGSEGV\n"));
    // The probe writes through a null pointer, so the recorded fault address is zero.
    EXPECT_TRUE(dump.contains("\naddress=0x0\n"));
    EXPECT_TRUE(dump.contains("TarsilonCrashProbe")) << "backtrace names the crashing executable";
}

TEST(CrashHandler, ASignalSentByAnotherProcessNamesItsSender)
{
    // The probe prints "ready" once its handler is installed and then pauses; the test sends
    // SIGSEGV itself, so the dump must name this test process as the sender.
    const ProbeRun run = runProbe(QStringLiteral("wait"), QStringLiteral("sent"), QString(), [](QProcess& probe) {
        QByteArray out;
        ASSERT_TRUE(tarsilon::test::waitUntil([&] {
            // Output is accumulated across reads, so "ready" is found even if it arrives in
            // pieces.
            out += probe.readAllStandardOutput();
            return out.contains("ready");
        }, 30000));
        ASSERT_EQ(::kill(pid_t(probe.processId()), SIGSEGV), 0);
    });
    EXPECT_EQ(run.exitCode, 139);
    const QByteArray dump = expectSingleDump(primaryFolder(run), run, QStringLiteral("signal_11"));
    EXPECT_TRUE(dump.contains("\nsender=sent by pid " + QByteArray::number(::getpid()) + "\n")) << dump.left(400).constData();
    EXPECT_FALSE(dump.contains("\naddress=")) << "a sent signal has no fault address";
}

TEST(CrashHandler, TheNextStartLogsThePreviousCrashNamingItsDumpOnce)
{
    // A crash leaves one dump; two report runs then reuse its data folder.
    const ProbeRun crashed = runProbe(QStringLiteral("abort"), QStringLiteral("previous"));
    const QStringList dumps = dumpsIn(primaryFolder(crashed));
    ASSERT_EQ(dumps.size(), 1);
    const QString logFolder = crashed.dataHome + QStringLiteral("/Tarsilon/Logs/Application");
    // Counts, across all application logs, the lines naming that exact dump path, so one report by
    // one start is one occurrence.
    const auto reports = [&] {
        QByteArray all;
        for (const QString& log : QDir(logFolder).entryList({QStringLiteral("*.log")}, QDir::Files))
            all += readAll(QDir(logFolder).filePath(log));
        return all.count("The previous session crashed; its dump is " + QFile::encodeName(primaryFolder(crashed))
                         + '/' + dumps.first().toUtf8());
    };
    // The first report run must log the previous crash exactly once.
    EXPECT_EQ(runProbe(QStringLiteral("report"), QStringLiteral("previous"), crashed.dataHome).exitCode, 0);
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(runProbe(QStringLiteral("report"), QStringLiteral("previous"), crashed.dataHome).exitCode, 0);
    EXPECT_EQ(reports(), 1) << "a dump is reported by one start only";
}

TEST(CrashHandler, SecondCrashAfterADumpAttemptWritesNothingMore)
{
    // The probe records a dump attempt with reason "first" and then faults; only that dump may
    // exist, and the fault still exits with 139.
    const ProbeRun run = runProbe(QStringLiteral("second"), QStringLiteral("second"));
    EXPECT_EQ(run.exitCode, 139);
    expectSingleDump(primaryFolder(run), run, QStringLiteral("first"));
}

TEST(CrashHandler, UnusablePrimaryFolderFallsBackToPrivateTempFolder)
{
    // A data folder that is a file, and one whose crash folder path is too long to keep.
    const QString blocker = tarsilon::test::tempRoot() + QStringLiteral("/crash-blocker");
    // An empty file where a folder is expected, so no data folder below it can be created.
    ASSERT_TRUE(tarsilon::test::writeFile(blocker, QByteArray()));
    QString longPath = tarsilon::test::tempRoot();
    // Each step adds 101 characters, so the data path ends at 1100 characters or a little more.
    while (longPath.size() < 1100)
        longPath += QStringLiteral("/") + QString(100, QLatin1Char('d'));

    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("blocked"), blocker + QStringLiteral("/data")},
        {QStringLiteral("long"), longPath},
    };
    for (const auto& [name, dataHome] : cases) {
        SCOPED_TRACE(name.toStdString());
        const ProbeRun run = runProbe(QStringLiteral("abort"), name, dataHome);
        EXPECT_EQ(run.exitCode, 134);
        // Both cases must land in the fallback folder with the same signal_6 dump.
        expectSingleDump(fallbackFolder(run), run, QStringLiteral("signal_6"));
        struct stat st {};
        // fallbackFolder/.. is the Tarsilon-<uid> folder, which must also be private to the user.
        ASSERT_EQ(::stat(QFile::encodeName(fallbackFolder(run) + QStringLiteral("/..")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

TEST(CrashHandler, TheTempFallbackIsOnlyWhereNoOtherAccountCanChangeIt)
{
    // The temporary folder's mode and owner; whether another account made the fallback's name first.
    struct Row
    {
        const char* name;
        mode_t mode;
        bool othersFolder;
        bool takenFirst;
    };
    // Rows where no fallback may be made: a temp folder anyone may write to, a sticky temp folder
    // owned by another account, and one where the fallback's name already belongs to another
    // account.
    const Row rows[] = {
        {"writable-by-everyone", 0777, false, false},
        {"sticky-of-another-account", 01777, true, false},
        {"taken-first", 01777, false, true},
    };
    const QString blocker = tarsilon::test::tempRoot() + QStringLiteral("/crash-shared-blocker");
    // The data folder is blocked for every row, so the temp folder under test is the only place a
    // dump could go.
    ASSERT_TRUE(tarsilon::test::writeFile(blocker, QByteArray()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Giving a folder to another account needs root; without it, those rows are reported and
        // skipped.
        if ((row.othersFolder || row.takenFirst) && ::geteuid() != 0) {
            std::cout << "[ row skipped ] " << row.name << ": another account's folder needs root\n";
            continue;
        }
        const QString name = QStringLiteral("shared-") + QString::fromLatin1(row.name);
        const QString folder = tarsilon::test::tempRoot() + QStringLiteral("/crash-") + name;
        // Each row starts from an empty folder, since an earlier run may have left a fallback
        // behind.
        QDir(folder).removeRecursively();
        const QString temporary = folder + QStringLiteral("/tmp");
        const QByteArray native = QFile::encodeName(temporary);
        ASSERT_TRUE(QDir().mkpath(temporary));
        ASSERT_EQ(::chmod(native.constData(), row.mode), 0);
        if (row.othersFolder)
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        const QString victim = folder + QStringLiteral("/victim");
        ASSERT_TRUE(tarsilon::test::writeFile(victim, "the victim's"));
        {
            QFile old(victim); // older than any dump, so that a marker read through the link reports them
            ASSERT_TRUE(old.open(QIODevice::ReadWrite));
            ASSERT_TRUE(old.setFileTime(QDateTime::fromSecsSinceEpoch(946684800), QFileDevice::FileModificationTime));
        }
        QStringList planted;
        if (row.takenFirst) {
            // The other account's folder under the fallback's name: a dump to report and a marker leading away.
            const QString taken = temporary + QStringLiteral("/Tarsilon-%1/CrashDumps").arg(::geteuid());
            ASSERT_TRUE(QDir().mkpath(taken));
            ASSERT_TRUE(tarsilon::test::writeFile(taken + QStringLiteral("/planted.dmp"), "planted"));
            // The .reported marker is a link to the victim file, so following it would read or
            // write a file outside the fallback.
            ASSERT_TRUE(QFile::link(victim, taken + QStringLiteral("/.reported")));
            for (const QString& path : {QFileInfo(taken).path(), taken, taken + QStringLiteral("/planted.dmp")})
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            planted << QStringLiteral("Tarsilon-%1").arg(::geteuid());
        }

        // Passing name makes runProbe's tempDir the very folder prepared above; a crash is
        // followed by a report run.
        const ProbeRun crashed = runProbe(QStringLiteral("abort"), name, blocker + QStringLiteral("/data"));
        EXPECT_EQ(crashed.exitCode, 134);
        EXPECT_EQ(runProbe(QStringLiteral("report"), name, blocker + QStringLiteral("/data")).exitCode, 0);
        // Every entry in the temp folder, hidden ones included: nothing for the first two rows,
        // only the other account's Tarsilon-<uid> for taken-first.
        const QStringList left = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(left.join(' ').toStdString(), planted.join(' ').toStdString())
            << "the fallback was made in a folder another account can change";
        EXPECT_EQ(readAll(victim).toStdString(), "the victim's") << "written through the other account's folder";
    }
}

// Once the X server is gone, a fault inside the X or GL libraries is the display's loss (the libraries fail on
// the dead connection): the program ends through its stop, without a dump the next start would report. Any
// other fault is still a crash.
TEST(CrashHandler, AFaultInTheDisplayLibrariesAfterTheDisplayIsGoneIsNoCrash)
{
    // The two Xlib cases differ only in whether the server ended first; the third ends the server
    // but faults in the probe's own code, so it is still a crash.
    const struct
    {
        const char* label;
        const char* mode;
        bool serverEnded;
        bool crash;
    } cases[] = {{"Xlib faults after the server ended", "display-xlib", true, false},
                 {"Xlib faults while the server runs", "display-xlib", false, true},
                 {"own code faults after the server ended", "display-own", true, true}};
    // Numbers each case's data home, so dumps from an earlier case are not counted.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh X server for each case, since the previous case may have ended its own.
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        const QString dataHome = tarsilon::test::tempRoot() + QStringLiteral("/display-fault-%1").arg(++index);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/TarsilonCrashProbe"), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(probe.waitForStarted(10000));
        QByteArray output;
        // Polls in 50 ms reads until "ready" appears or the probe has already exited; the
        // assertion after it tells these apart.
        ASSERT_TRUE(tarsilon::test::waitUntil([&] {
            probe.waitForReadyRead(50);
            output += probe.readAllStandardOutput();
            return output.contains("ready\n") || probe.state() == QProcess::NotRunning;
        }, 60000));
        ASSERT_TRUE(output.contains("ready\n")) << output.toStdString();
        // Ending the server before "go" makes the coming fault follow the display's loss.
        if (c.serverEnded)
            ASSERT_TRUE(server.end(SIGTERM));
        // Releases the probe, which then makes a round trip to the server and faults.
        probe.write("go\n");
        ASSERT_TRUE(probe.waitForFinished(60000));
        output += probe.readAllStandardOutput();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        const QStringList dumps = dumpsIn(dataHome + QStringLiteral("/Tarsilon/Logs/CrashDumps"));
        if (c.crash) {
            EXPECT_EQ(probe.exitCode(), 128 + SIGSEGV);
            EXPECT_EQ(dumps.size(), 1);
            // A crash must not pass through the stop, which is what prints "stopped".
            EXPECT_FALSE(output.contains("stopped"));
        } else {
            EXPECT_EQ(probe.exitCode(), 0);
            EXPECT_TRUE(dumps.isEmpty()) << dumps.join(' ').toStdString();
            EXPECT_TRUE(output.contains("stopped\n")) << "the stop did not run: " << output.toStdString();
        }
    }
}

TEST(CrashHandler, FatalMessageIsLoggedBeforeTheAbortIsRecorded)
{
    const ProbeRun run = runProbe(QStringLiteral("fatal"), QStringLiteral("fatal"));
    // qFatal ends in an abort, so the exit code is 128 + 6 = 134.
    EXPECT_EQ(run.exitCode, 134);
    expectSingleDump(primaryFolder(run), run, QStringLiteral("signal_6"));
    const QString logFolder = run.dataHome + QStringLiteral("/Tarsilon/Logs/Application");
    const QStringList logs = QDir(logFolder).entryList({QStringLiteral("*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QByteArray log = readAll(QDir(logFolder).filePath(logs.first()));
    // The fatal message is the log's first entry, and its quotes are escaped inside the quoted
    // message field.
    EXPECT_TRUE(log.contains(" level=FATAL seq=1 ")) << log.constData();
    EXPECT_TRUE(log.contains(" message=\"fatal \\\"end of the road\\\"\"\n")) << log.constData();
}
