// Installs the crash handler (and, for "fatal" and "report", the application log) and then dies the way argv[1] says.
// The "display-" modes run on the X server of DISPLAY under the display watch: the probe says "ready", waits
// for a line on its input (the test ends the server first, or not), and faults in Xlib or in its own code.
#include "ApplicationLogger.h"
#include "CrashHandler.h"
#include "os/DisplayWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <memory>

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

// Faults as told once the test has had its say; the display watch ends the process on a fault that follows
// the display's loss (printing "stopped").
[[noreturn]] void faultOnDisplay(const char* mode)
{
    tarsilon::os::DisplayWatch watch(QStringLiteral("[Probe]"));
    watch.setImmediateStop([] {
        std::printf("stopped\n");
        return 0;
    });
    setCrashExplanation(&tarsilon::os::DisplayWatch::endIfFaultFollowsLoss);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    // libxcb learns of a loss at its next round trip.
    xcb_connection_t* connection = QX11Info::connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (std::strcmp(mode, "display-xlib") == 0) {
        Display* volatile none = nullptr;
        XFlush(none);
    }
    volatile int* null = nullptr;
    *null = 3;
    std::abort();
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strncmp(mode, "display-", 8) == 0) {
        QGuiApplication app(argc, argv);
        installCrashHandler();
        faultOnDisplay(mode);
    }
    QCoreApplication app(argc, argv);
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
