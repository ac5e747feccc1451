// A test program that the watchdog's tests run as a child (TestWatchdogTest.cpp), with a short
// TARSILON_TEST_TIMEOUT: one test takes the time given as "--spin-ms=N", the other waits for ever in a
// dialog that nobody answers, while a worker thread waits too.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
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
