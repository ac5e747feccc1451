// A test program that the shared main's tests run as a child: the watchdog's (TestWatchdogTest.cpp), with a short
// TARSILON_TEST_TIMEOUT: one test takes the time given as "--spin-ms=N", the other waits for ever in a
// dialog that nobody answers, while a worker thread waits too; and the failed attempts' artifacts
// (FailedArtifactsTest.cpp): a test that writes "--artifact-text=TEXT" into an artifact and fails.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex g_parkMutex;
std::condition_variable g_park;

void parkedWorker()
{
    std::unique_lock<std::mutex> lock(g_parkMutex);
    g_park.wait(lock, [] { return false; });
}

} // namespace

TEST(WatchdogProbe, TakesAWhile)
{
    int ms = 0;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--spin-ms=")))
            ms = argument.mid(10).toInt();
    }
    tarsilon::test::spin(ms);
}

TEST(WatchdogProbe, WaitsForADialogNobodyAnswers)
{
    std::thread(parkedWorker).detach();
    QDialog dialog;
    dialog.exec();
    ADD_FAILURE() << "the dialog returned";
}

TEST(WatchdogProbe, FailsAfterWritingAnArtifact)
{
    QByteArray text;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--artifact-text=")))
            text = argument.mid(16).toUtf8();
    }
    QFile artifact(tarsilon::test::artifactPath(QStringLiteral("test-support-failing-probe.txt")));
    ASSERT_TRUE(artifact.open(QIODevice::WriteOnly | QIODevice::Truncate));
    artifact.write(text);
    artifact.close();
    ADD_FAILURE() << "fails as asked";
}
