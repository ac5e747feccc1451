#include "os/DisplayWatch.h"

#include "os/CrashDumpWriter.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaObject>
#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

// Qt's connection while it is watched.
std::atomic<xcb_connection_t*> g_connection{nullptr};
std::atomic<bool> g_lost{false};
std::atomic<bool> g_stopping{false};
pthread_t g_guiThread;
std::function<int()> g_immediateStop; // GUI thread only
QString g_logTag;                     // GUI thread only
std::mutex g_watchMutex;
DisplayWatch* g_watch = nullptr; // guarded by g_watchMutex

using HasError = int (*)(xcb_connection_t*);

HasError libraryHasError()
{
    static const HasError function = reinterpret_cast<HasError>(::dlsym(RTLD_NEXT, "xcb_connection_has_error"));
    return function;
}

// libxcb's own answer, whatever this program's export tells Qt.
bool connectionBroken(xcb_connection_t* connection)
{
    const HasError library = libraryHasError();
    return connection && library && library(connection) != 0;
}

// Any thread: the first report queues the GUI thread's notice.
void noteLoss()
{
    if (g_lost.exchange(true))
        return;
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watch)
        QMetaObject::invokeMethod(g_watch, "reportLoss", Qt::QueuedConnection);
}

bool calledFromQtPlatform(const void* returnAddress)
{
    Dl_info info{};
    return ::dladdr(returnAddress, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "libQt5XcbQpa");
}

// The libraries that speak to the display: a fault in one of them after the loss is the loss's doing.
bool inDisplayLibrary(const void* address)
{
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* name = slash ? slash + 1 : info.dli_fname;
    for (const char* prefix : {"libX", "libxcb", "libGL", "libEGL", "libglapi", "libgallium", "libQt5XcbQpa", "libqxcb"}) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return std::strstr(name, "_dri.so") != nullptr;
}

// Ends the process with the immediate stop, once; false when that is not possible here (another thread,
// no stop set yet, or already ending).
bool endAtOnce(const char* what)
{
    if (!::pthread_equal(::pthread_self(), g_guiThread) || !g_immediateStop || g_stopping.exchange(true))
        return false;
    qWarning().noquote() << g_logTag << what;
    const int result = g_immediateStop();
    std::fflush(nullptr);
    ::_exit(result);
}

// Xlib's I/O error handler; by default it ends the process with exit(1), leaving the program to static
// destruction. Returning marks the display broken, but the callers (the GL library) do not survive the
// failed calls that follow.
int onXlibIoError(Display*)
{
    noteLoss();
    endAtOnce("The connection to the display was lost during a display call: closing the application.");
    return 0;
}

// A write to a connection whose server is gone raises SIGPIPE, whose default action ends the process on
// the spot. With a handler that does nothing (programs started later get the default back, which an
// ignored signal would not give them) the write fails and the loss is seen as such.
void onBrokenPipe(int) {}

// Without it Xlib would end the process after the handler returned.
void onXlibIoErrorExit(Display*, void*) {}

} // namespace

} // namespace tarsilon::os

// Qt's X11 platform asks libxcb through this function whether its connection broke, and ends the process
// at once when it did. Exported from the executable, it comes before libxcb's: once the loss is noted, Qt's
// platform plug-in hears "no error" for its watched connection and reads no events from it (the broken
// connection has none), while every other caller gets libxcb's answer.
extern "C" __attribute__((visibility("default"))) int xcb_connection_has_error(xcb_connection_t* connection)
{
    using namespace tarsilon::os;
    const HasError library = libraryHasError();
    const int error = library ? library(connection) : 0;
    if (error == 0 || connection == nullptr || connection != g_connection.load())
        return error;
    noteLoss();
    return calledFromQtPlatform(__builtin_return_address(0)) ? 0 : error;
}

namespace tarsilon::os {

DisplayWatch::DisplayWatch(const QString& logTag, QObject* parent) : QObject(parent)
{
    g_logTag = logTag;
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    Display* display = QX11Info::display();
    if (!connection)
        return;
    struct sigaction pipeAction = {};
    pipeAction.sa_handler = &onBrokenPipe;
    sigemptyset(&pipeAction.sa_mask);
    pipeAction.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipeAction, nullptr);
    g_guiThread = ::pthread_self();
    {
        const std::lock_guard<std::mutex> lock(g_watchMutex);
        g_watch = this;
    }
    XSetIOErrorHandler(&onXlibIoError);
    if (display)
        XSetIOErrorExitHandler(display, &onXlibIoErrorExit, nullptr);
    g_connection.store(connection);
    m_active = true;
    if (connectionBroken(connection))
        noteLoss();
}

DisplayWatch::~DisplayWatch()
{
    g_immediateStop = nullptr;
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watch == this)
        g_watch = nullptr;
    if (m_active)
        g_connection.store(nullptr);
}

bool DisplayWatch::displayLost()
{
    return g_lost.load();
}

void DisplayWatch::setImmediateStop(std::function<int()> stop)
{
    g_immediateStop = std::move(stop);
}

bool DisplayWatch::confirmDisplay()
{
    xcb_connection_t* connection = g_connection.load();
    if (!connection)
        return true;
    if (!g_lost.load()) {
        // GetInputFocus has no error of its own: no reply means the connection broke.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (!connectionBroken(connection))
            return true;
        noteLoss();
    }
    endAtOnce("The connection to the display was lost before a window was made: closing the application.");
    return false;
}

void DisplayWatch::endIfFaultFollowsLoss(int signalNumber, const void* ucontext)
{
    if (signalNumber != SIGSEGV && signalNumber != SIGBUS)
        return;
    if (!connectionBroken(g_connection.load()) || !inDisplayLibrary(CrashDumpWriter::instructionPointer(ucontext)))
        return;
    g_lost.store(true);
    endAtOnce("The connection to the display was lost, and a display library failed on it: closing the application.");
}

void DisplayWatch::reportLoss()
{
    if (endAtOnce("The connection to the display was lost: closing the application."))
        return;
    qWarning().noquote() << g_logTag << "The connection to the display was lost: closing the application.";
    emit sigDisplayLost();
}

} // namespace tarsilon::os
