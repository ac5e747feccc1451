/*
 * Records, per test, the artifact names that artifactPath hands out, and once
 * keepArtifactsOfFailedTests has appended its gtest listener, copies the files of a failed test
 * into a folder of that attempt. The name list is shared between artifactPath, which any thread
 * may call, and the listener, so both reach it only under namedLock. The other helpers read the
 * run's root from TARSILON_TEST_ROOT, check for a CI run, drive the Qt event loop while waiting,
 * and pick an X display number with no socket.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace tarsilon::test {

namespace {

QMutex namedLock;
QStringList named; // the artifacts the running test named, guarded by namedLock

// Copies what a failed test named into artifacts/failed/<Suite.Case>-<time>-<pid>/ as it ends: ctest runs a
// failed program a second time, and that attempt writes the same names.
class FailedArtifactKeeper : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QMutexLocker lock(&namedLock);
        named.clear();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        QStringList names;
        {
            QMutexLocker lock(&namedLock);
            // Swapping empties the list under the lock and leaves the copying to run without
            // holding it.
            names.swap(named);
        }
        if (!info.result()->Failed())
            return;
        // Parameterized names hold '/', so "Inst/Suite.Case/0" becomes "Inst_Suite.Case_0": one
        // folder rather than nested ones.
        const QString test = QStringLiteral("%1.%2").arg(info.test_suite_name(), info.name()).replace('/', '_');
        const QString folder = QStringLiteral(TARSILON_ARTIFACT_DIR "/failed/%1-%2-%3")
                                   .arg(test, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                   .arg(::getpid());
        int kept = 0;
        for (const QString& name : names) {
            const QString from = QStringLiteral(TARSILON_ARTIFACT_DIR "/") + name, to = folder + '/' + name;
            // A name may hold subfolders, so the target's parent folder is made first; names with
            // no file behind them are skipped.
            if (QFileInfo(from).isFile() && QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to))
                ++kept;
        }
        if (kept)
            std::printf("%d artifact(s) of this failed attempt kept in %s\n", kept, qPrintable(folder));
    }
};

} // namespace

void keepArtifactsOfFailedTests()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailedArtifactKeeper);
}

QString tempRoot()
{
    return QString::fromLocal8Bit(qgetenv("TARSILON_TEST_ROOT"));
}

bool strictRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString artifactPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(TARSILON_ARTIFACT_DIR));
    {
        QMutexLocker lock(&namedLock);
        if (!named.contains(name))
            named << name;
    }
    return QStringLiteral(TARSILON_ARTIFACT_DIR) + QLatin1Char('/') + name;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Checked once more after the deadline, so a condition met during the last pass still
        // counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString displayWithoutServer()
{
    int number = 59;
    // Only a socket file under /tmp/.X11-unix is checked: with X59 present and X60 absent, the
    // result is ":60".
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

} // namespace tarsilon::test
