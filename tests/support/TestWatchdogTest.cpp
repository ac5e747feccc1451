// The shared main's watchdog, on a child test program whose test hangs (WatchdogProbe.cpp).
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

struct ProbeRun
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

// Runs the probe's tests matching `filter` with a bound of `boundSeconds`, and `path` as PATH when set;
// WatchdogProbe.TakesAWhile spins for half the bound.
ProbeRun runProbe(const QString& filter, int boundSeconds, const QString& path = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARSILON_TEST_TIMEOUT"), QString::number(boundSeconds));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    QProcess probe;
    probe.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(WATCHDOG_PROBE),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--spin-ms=%1").arg(boundSeconds * 500)});
    ProbeRun run;
    run.finished = probe.waitForFinished(180000);
    if (!run.finished) {
        probe.kill();
        probe.waitForFinished();
    }
    run.elapsedMs = clock.elapsed();
    run.exitStatus = probe.exitStatus();
    run.out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(probe.readAllStandardError());
    return run;
}

} // namespace

TEST(TestWatchdog, AHangingTestEndsAfterItsOwnBoundNamingItselfWithTheStacksOfAllThreads)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        TARSILON_SKIP_OR_FAIL("gdb is not installed (scripts/bootstrap.sh installs it)");
    const int bound = 6;
    const ProbeRun run = runProbe(QStringLiteral("WatchdogProbe.*:-WatchdogProbe.FailsAfterWritingAnArtifact"), bound);
    ASSERT_TRUE(run.finished) << "the hanging probe was not ended";
    const std::string err = run.err.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit) << err;
    // Each test has a bound of its own: the first took half of it, the second hung for the whole.
    EXPECT_TRUE(run.out.contains(QStringLiteral("[       OK ] WatchdogProbe.TakesAWhile"))) << run.out.toStdString();
    EXPECT_GE(run.elapsedMs, qint64(bound) * 1500);
    const QRegularExpressionMatch report =
        QRegularExpression(QStringLiteral(R"(\[ WATCHDOG \] WatchdogProbe\.WaitsForADialogNobodyAnswers has run for (\d+) s)"))
            .match(run.err);
    ASSERT_TRUE(report.hasMatch()) << err;
    EXPECT_GE(report.captured(1).toInt(), bound);
    // gdb's stacks: the test in the dialog's loop on the main thread, and the waiting worker.
    EXPECT_TRUE(run.err.contains(QRegularExpression(QStringLiteral(R"(TestBody \(\) at \S*WatchdogProbe\.cpp:\d+)"))))
        << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("QDialog::exec"))) << err;
    EXPECT_TRUE(run.err.contains(QRegularExpression(QStringLiteral(R"(parkedWorker \(\) at \S*WatchdogProbe\.cpp:\d+)"))))
        << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("[ WATCHDOG ] WatchdogProbe.WaitsForADialogNobodyAnswers aborted"))) << err;
}

TEST(TestWatchdog, WithoutGdbTheMainThreadPrintsItsOwnBacktrace)
{
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    const ProbeRun run = runProbe(QStringLiteral("WatchdogProbe.WaitsForADialogNobodyAnswers"), 2, emptyPath.path());
    ASSERT_TRUE(run.finished) << "the hanging probe was not ended";
    const std::string err = run.err.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit) << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("[ WATCHDOG ] WatchdogProbe.WaitsForADialogNobodyAnswers has run for")))
        << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("gdb could not be started"))) << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("the main thread's backtrace"))) << err;
    // backtrace_symbols_fd names the exported functions of shared libraries: QDialog::exec is on the stack.
    EXPECT_TRUE(run.err.contains(QStringLiteral("(_ZN7QDialog4execEv+"))) << err;
    EXPECT_TRUE(run.err.contains(QStringLiteral("[ WATCHDOG ] WatchdogProbe.WaitsForADialogNobodyAnswers aborted"))) << err;
}
