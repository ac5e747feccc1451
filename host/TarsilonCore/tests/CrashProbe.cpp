// Installs the crash handler (and, for "fatal" and "report", the application log) and then dies the way argv[1] says.
#include "ApplicationLogger.h"
#include "CrashHandler.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

volatile int g_zero = 0;
volatile int g_seven = 7;

[[noreturn]] void throwUncaught()
{
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    const bool logs = std::strcmp(mode, "fatal") == 0 || std::strcmp(mode, "report") == 0;
    if (logs)
        installApplicationLogger();
    installCrashHandler();

    if (std::strcmp(mode, "segv") == 0) {
        volatile int* null = nullptr;
        *null = 1;
    } else if (std::strcmp(mode, "fpe") == 0) {
        std::printf("%d\n", g_seven / g_zero);
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "bus") == 0) {
        std::raise(SIGBUS);
    } else if (std::strcmp(mode, "ill") == 0) {
        std::raise(SIGILL);
    } else if (std::strcmp(mode, "terminate") == 0) {
        throwUncaught();
    } else if (std::strcmp(mode, "fatal") == 0) {
        qFatal("fatal \"%s\"", "end of the road");
    } else if (std::strcmp(mode, "wait") == 0) {
        // Waits for a signal from the test.
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } else if (std::strcmp(mode, "report") == 0) {
        logPreviousSessionCrash();
        shutdownApplicationLogger();
    } else if (std::strcmp(mode, "second") == 0) {
        // A dump attempt already happened: the crash that follows writes nothing more.
        writeCrashDumpOnce(nullptr, "first");
        volatile int* null = nullptr;
        *null = 2;
    }
    return 0;
}
