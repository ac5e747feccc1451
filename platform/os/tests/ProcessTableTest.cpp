/*
 * Tests ProcessTable against real child processes. Each ProbeCopy copies the probe program to a
 * fresh path, starts it in wait mode, and kills it at scope end. The tests check that read and
 * snapshot report its pid, parent, path and start ticks. They also check that a signal or an end
 * request reaches a process only while its recorded start ticks and path still match the live one.
 */
#include "os/ProcessTable.h"

#include "ProcessProbe.h"
#include "TestFiles.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using tarsilon::os::ProcessEntry;
using tarsilon::os::ProcessTable;
using namespace tarsilon::test;

namespace {

// The probe gets its own copy of the program, so every test can compare an exact executable path
// and name.
struct ProbeCopy
{
    QString path;
    QProcess process;

    // EXPECT rather than ASSERT is used because a constructor cannot return early from a test.
    explicit ProbeCopy(const QString& folder, bool ignoreTerm = false)
        : path(freshDir(folder) + QStringLiteral("/probe"))
    {
        EXPECT_TRUE(copyProcessProbe(path));
        EXPECT_TRUE(startWaitingProbe(process, path, ignoreTerm));
    }
    // Kills the probe and waits up to 5 s, so no probe outlives its test.
    ~ProbeCopy()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }
};

} // namespace

TEST(ProcessTable, SeesAChildWithPathStartTimeAndParent)
{
    ProbeCopy probe(QStringLiteral("table/seen"));
    ProcessEntry entry;
    ASSERT_TRUE(ProcessTable::read(probe.pid(), entry));
    EXPECT_EQ(entry.pid, probe.pid());
    EXPECT_EQ(entry.parentPid, ProcessTable::currentPid());
    EXPECT_EQ(entry.executablePath, probe.path);
    EXPECT_EQ(entry.name, QStringLiteral("probe"));
    EXPECT_TRUE(entry.running);
    EXPECT_GT(entry.startTicks, 0u);
    // The child started after this process, so its start ticks cannot be lower than this
    // process's.
    EXPECT_GE(entry.startTicks, ProcessTable::startTicks(ProcessTable::currentPid()));
    EXPECT_GT(ProcessTable::startMsSinceEpoch(probe.pid()), 0);

    bool listed = false;
    for (const ProcessEntry& e : ProcessTable::snapshot())
        listed = listed || (e.pid == probe.pid() && e.executablePath == probe.path);
    EXPECT_TRUE(listed);

    // A pid of 0 or a negative pid is rejected, and the entry passed in keeps its earlier
    // contents.
    ProcessEntry untouched;
    untouched.name = QStringLiteral("kept");
    EXPECT_FALSE(ProcessTable::read(0, untouched));
    EXPECT_FALSE(ProcessTable::read(-4, untouched));
    EXPECT_EQ(untouched.name, QStringLiteral("kept"));
}

TEST(ProcessTable, AnExecutableReplacedOnDiskIsStillTheSameProgram)
{
    ProbeCopy probe(QStringLiteral("table/deleted"));
    // Even after the executable is deleted from disk, the reported path is the original one,
    // without any change to it.
    ASSERT_TRUE(QFile::remove(probe.path));
    EXPECT_EQ(ProcessTable::executablePath(probe.pid()), probe.path);
}

TEST(ProcessTable, AZombieIsNotRunning)
{
    // The child exits at once and stays a zombie until it is reaped, which is what the polling
    // waits for. A zombie does not count as the same process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ProcessEntry entry;
    const bool zombie = waitUntil([&] { return ProcessTable::read(child, entry) && !entry.running; }, 5000);
    EXPECT_TRUE(zombie);
    EXPECT_FALSE(ProcessTable::isSameProcess(entry));
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessTable, SignalsOnlyTheVerifiedProcess)
{
    ProbeCopy probe(QStringLiteral("table/verify"));
    ProcessEntry verified;
    ASSERT_TRUE(ProcessTable::read(probe.pid(), verified));

    struct Case
    {
        const char* name;
        std::function<void(ProcessEntry&)> change;
    };
    // Each case changes one identity field, so the recorded start ticks or path no longer match
    // the live process.
    const Case cases[] = {
        {"later start", [](ProcessEntry& e) { e.startTicks += 1; }},
        {"other path", [](ProcessEntry& e) { e.executablePath += QStringLiteral("-other"); }},
        {"no path", [](ProcessEntry& e) { e.executablePath.clear(); }},
    };
    for (const Case& c : cases) {
        ProcessEntry stale = verified;
        c.change(stale);
        EXPECT_EQ(ProcessTable::signalVerified(stale, SIGKILL), ProcessTable::SignalResult::IdentityChanged) << c.name;
        // For a stale entry, endProcesses leaves nothing unended, and the probe is still running
        // afterwards.
        EXPECT_TRUE(ProcessTable::endProcesses({stale}, 100, 100).isEmpty()) << c.name;
    }
    EXPECT_EQ(probe.process.state(), QProcess::Running);
    EXPECT_TRUE(ProcessTable::isSameProcess(verified));

    // The probe keeps the default SIGTERM handling, so it dies of the signal and a later send
    // reports Gone.
    EXPECT_EQ(ProcessTable::signalVerified(verified, SIGTERM), ProcessTable::SignalResult::Sent);
    ASSERT_TRUE(probe.process.waitForFinished(60000));
    EXPECT_EQ(probe.process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ProcessTable::signalVerified(verified, SIGTERM), ProcessTable::SignalResult::Gone);
}

TEST(ProcessTable, EndingKillsAProcessThatIgnoresTerminationAfterTheGrace)
{
    ProbeCopy polite(QStringLiteral("table/end-polite"));
    ProbeCopy stubborn(QStringLiteral("table/end-stubborn"), true);
    ProcessEntry a, b;
    ASSERT_TRUE(ProcessTable::read(polite.pid(), a));
    ASSERT_TRUE(ProcessTable::read(stubborn.pid(), b));

    // With a 300 ms grace, the polite probe ends on SIGTERM. The stubborn one ignores SIGTERM and
    // is sent SIGKILL. The test reads which signal ended each probe from exitCode.
    const QList<ProcessEntry> left = ProcessTable::endProcesses({a, b}, 300);
    EXPECT_TRUE(left.isEmpty());
    ASSERT_TRUE(polite.process.waitForFinished(60000));
    ASSERT_TRUE(stubborn.process.waitForFinished(60000));
    EXPECT_EQ(polite.process.exitCode(), SIGTERM);
    EXPECT_EQ(stubborn.process.exitCode(), SIGKILL);
}
