/*
 * Tests BackendRunner against a probe program and /bin/sh. It checks which exit code a run reports
 * when the launcher hands off to a separate _unins.tmp worker, and which worker processes it
 * refuses to adopt. It also checks how a failed worker check or missing root stops a run, and how
 * the runner keeps a folder descriptor and its flock held for the backend. runProbe wraps
 * configure, start and wait and gathers what each test checks.
 */
#include <TarsilonSetup/BackendRunner.h>

#include <LockWaits.h>
#include "TestFiles.h"
#include <TestSupport.h>

#include <os/Elevation.h>

#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tarsilon::test;

namespace {

struct RunnerResult
{
    BackendRunState state;
    int exitCode;
    QString error;
    QString details;
    QString worker;
};

RunnerResult runProbe(const QStringList& arguments, bool uninstall, const BackendRunner::WorkerCheck& check = {},
             const QString& target = {})
{
    BackendRunner runner;
    runner.configure(TARSILON_RUNNER_PROBE, arguments, tempRoot(), uninstall);
    // The elevation target defaults to empty, and the worker check is replaced only when one is
    // given.
    runner.setElevationTarget(target);
    if (check)
        runner.setWorkerCheckForTesting(check);
    runner.start();
    // A run not done within 30 seconds fails the test, but the result is still returned for the
    // checks that follow.
    EXPECT_TRUE(runner.wait(30000));
    return {runner.runState(), runner.exitCode(), runner.errorText(), runner.processDetails(), runner.workerImagePath()};
}

} // namespace

TEST(BackendRunner, ExitCodesOfLauncherAndWorker)
{
    struct Case
    {
        const char* label;
        QStringList arguments;
        bool uninstall;
        int exitCode;
        bool worker;
    };
    // In these cases, a nonzero launcher code outranks a worker's 0, and a zero launcher code
    // gives way to the worker's. A worker that ends quickly is still reported. Without a worker
    // the details mark its exit code unavailable, and 3010 comes back unchanged.
    const Case cases[] = {
        {"launcher 5, worker 0", {"launch", "5", "0", "300"}, true, 5, true},
        {"launcher 0, worker 3", {"launch", "0", "3", "300"}, true, 3, true},
        {"worker outlives a quick launcher", {"launch", "0", "4", "1500"}, true, 4, true},
        {"worker ends before it is found", {"launch", "0", "3", "0"}, true, 3, true},
        {"no worker", {"exit", "7"}, true, 7, false},
        {"installer is waited on directly", {"exit", "0"}, false, 0, false},
        {"restart code", {"exit", "3010"}, false, 3010, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunnerResult run = runProbe(c.arguments, c.uninstall);
        EXPECT_EQ(run.state, BackendRunState::Finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.error.isEmpty());
        EXPECT_TRUE(run.details.startsWith("launcherPid=")) << run.details.toStdString();
        EXPECT_EQ(run.details.contains("workerPid="), c.worker) << run.details.toStdString();
        EXPECT_EQ(run.details.contains("workerExitCode=unavailable"), !c.worker);
        if (c.worker)
            EXPECT_TRUE(run.worker.isEmpty() || run.worker.endsWith("/_unins.tmp")) << run.worker.toStdString();
        else
            EXPECT_TRUE(run.worker.isEmpty()) << run.worker.toStdString();
    }
}

TEST(BackendRunner, NeverTakesAWorkerOfAnotherParentOrAnOlderOne)
{
    // A "_unins.tmp" of another parent, alive during the whole run.
    QProcess foreign;
    foreign.start(TARSILON_RUNNER_PROBE, {"adopt", "4000"});
    // Waiting for its first output makes sure the foreign process is running before the run
    // starts.
    ASSERT_TRUE(foreign.waitForReadyRead(5000));
    // A "_unins.tmp" child of this process, older than the launcher.
    const QString older = tempRoot() + "/older/_unins.tmp";
    QDir().mkpath(QFileInfo(older).path());
    // The copy has the worker's file name and this process as parent, but it starts before the
    // launcher.
    ASSERT_TRUE(QFile::copy(TARSILON_RUNNER_PROBE, older));
    ASSERT_TRUE(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess ownChild;
    ownChild.start(older, {"sleep", "4000", "0"});
    ASSERT_TRUE(ownChild.waitForStarted());

    const RunnerResult run = runProbe({"sleep", "600", "6"}, true);
    EXPECT_EQ(run.state, BackendRunState::Finished);
    EXPECT_EQ(run.exitCode, 6);
    // Exit code 6 with no workerPid shows that neither process started above was taken as the
    // worker.
    EXPECT_FALSE(run.details.contains("workerPid=")) << run.details.toStdString();
    EXPECT_TRUE(run.worker.isEmpty());
    foreign.closeWriteChannel();
    foreign.waitForFinished();
    ownChild.kill();
    ownChild.waitForFinished();
}

TEST(BackendRunner, AWorkerThatCannotBeCheckedLeavesTheRunUnconfirmed)
{
    // The worker check fails with an error text, so the run stays Started with exit code -1
    // instead of reporting a result it could not watch.
    const RunnerResult run = runProbe({"launch", "0", "0", "300"}, true, [](qint64, QString* error) {
        *error = "errno=13 Permission denied";
        return false;
    });
    EXPECT_EQ(run.state, BackendRunState::Started);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.error, "The backend process could not be monitored. Its result cannot be confirmed.");
    EXPECT_TRUE(run.details.contains("trackingError=Cannot monitor uninstall worker")) << run.details.toStdString();
    EXPECT_TRUE(run.worker.isEmpty());
}

TEST(BackendRunner, ARootOnlyTargetWithoutRootStartsNothing)
{
    const QString marker = freshDir("root-only") + "/started";
    // A nonzero effective uid makes the run count as not root; the scope guard clears the override
    // even if an assertion returns early.
    tarsilon::os::Elevation::setEffectiveUidForTesting(65534);
    auto restore = qScopeGuard([] { tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt); });
    // A target under /usr/lib needs root even though the path does not exist.
    EXPECT_TRUE(BackendRunner::targetRequiresRoot("/usr/lib/tarsilon-not-there/Tarsilon"));
    const RunnerResult run = runProbe({"touch", marker}, false, {}, "/usr/lib/tarsilon-not-there");
    EXPECT_EQ(run.state, BackendRunState::StartFailed);
    EXPECT_EQ(run.exitCode, 1223);
    EXPECT_EQ(run.error, QString::fromUtf8("无法启动安装任务，错误号：1223"));
    EXPECT_TRUE(run.details.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // The override is cleared first, so the missing program fails on its own, with ENOENT as the
    // exit code.
    tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt);
    BackendRunner missing;
    missing.configure(tempRoot() + "/no-such-program", {}, tempRoot(), false);
    missing.start();
    ASSERT_TRUE(missing.wait(30000));
    EXPECT_EQ(missing.runState(), BackendRunState::StartFailed);
    EXPECT_EQ(missing.exitCode(), ENOENT);
}

// The backend holds the folder it runs from: its own descriptor of the folder, with the shared lock this
// process took for it, kept while it runs (whenever this process ends) and let go when it ends.
TEST(BackendRunner, TheBackendHoldsItsFolderWhileItRuns)
{
    const QString folder = freshDir("held-by-backend");
    const QString release = freshDir("held-by-backend-release") + "/release";
    // The folder counts as lockable when no flock is held on it.
    const auto lockable = [&] { return !flockHeld(folder); };
    const auto backendHasFolderOpen = [&](qint64 pid) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // Each /proc/<pid>/fd entry links to what its descriptor refers to, and a match with the
        // canonical folder path means the process has the folder open. readlink writes no
        // terminating NUL, so the returned length bounds the bytes compared.
        const QByteArray wanted = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
        for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, int(length)) == wanted)
                return true;
        }
        return false;
    };
    BackendRunner runner;
    runner.configure("/bin/sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done", "sh", release}, folder, false);
    runner.setHeldFolder(folder);
    runner.start();
    // Writing the release file and waiting makes the shell loop end even when an assertion leaves
    // early.
    const auto end = qScopeGuard([&] {
        writeFile(release);
        runner.wait(30000);
    });
    ASSERT_TRUE(waitUntil([&] { return runner.runState() == BackendRunState::Started; }));
    EXPECT_TRUE(backendHasFolderOpen(runner.launcherPid()));
    // While the backend waits, the shared lock taken for its folder keeps it from being locked.
    EXPECT_FALSE(lockable());
    ASSERT_TRUE(writeFile(release));
    ASSERT_TRUE(runner.wait(30000));
    EXPECT_EQ(runner.exitCode(), 0);
    EXPECT_TRUE(lockable());
}

// A lock the caller holds is handed to the backend with the same open folder: it stays held after the caller
// has let its own descriptor go and the backend has ended, while what the backend started still runs, and
// goes with the last of them.
TEST(BackendRunner, TheBackendAndWhatItStartsHoldTheCallersLock)
{
    const QString folder = freshDir("lock-held-by-backend");
    const QString release = freshDir("lock-held-by-backend-release") + "/release";
    const auto lockable = [&] { return !flockHeld(folder); };
    // O_CLOEXEC closes this descriptor on exec, so a lock surviving in the backend's child shows
    // it was handed over through setHeldLock.
    int own = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    ASSERT_EQ(::flock(own, LOCK_EX | LOCK_NB), 0);
    const auto end = qScopeGuard([&] {
        writeFile(release);
        if (own >= 0)
            ::close(own);
    });
    // The backend starts a child that waits for the release (or its folder's end with the test's), and ends at
    // once.
    BackendRunner runner;
    // The background loop ends on the release file or when the release folder is gone, while the
    // shell itself exits at once.
    runner.configure("/bin/sh",
                     {"-c", "(while [ ! -e \"$1\" ] && [ -d \"${1%/*}\" ]; do sleep 0.05; done) & exit 0", "sh", release},
                     folder, false);
    runner.setHeldLock(own);
    runner.start();
    ASSERT_TRUE(runner.wait(30000));
    EXPECT_EQ(runner.runState(), BackendRunState::Finished);
    ::close(own);
    own = -1;
    // A flock lasts while any descriptor of the same open folder remains, so the background child
    // still holds it after the caller's close and the backend's exit.
    EXPECT_FALSE(lockable()) << "the lock went with the caller's descriptor";
    ASSERT_TRUE(writeFile(release));
    EXPECT_TRUE(waitUntil(lockable, 30000)) << "the lock outlives what the backend started";
}
