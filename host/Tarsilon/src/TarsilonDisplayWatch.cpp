#include "TarsilonDisplayWatch.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaObject>
#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

// Qt's connection while it is watched.
std::atomic<xcb_connection_t*> g_connection{nullptr};
std::atomic<bool> g_lost{false};
std::atomic<bool> g_stopping{false};
pthread_t g_guiThread;
std::function<int()> g_immediateStop; // GUI thread only
std::mutex g_watchMutex;
TarsilonDisplayWatch* g_watch = nullptr; // guarded by g_watchMutex

using HasError = int (*)(xcb_connection_t*);

HasError libraryHasError()
{
    static const HasError function = reinterpret_cast<HasError>(::dlsym(RTLD_NEXT, "xcb_connection_has_error"));
    return function;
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

// Ends the process with the immediate stop, once; false when that is not possible here (another thread,
// no stop set yet, or already ending).
bool endAtOnce(const char* message)
{
    if (!::pthread_equal(::pthread_self(), g_guiThread) || !g_immediateStop || g_stopping.exchange(true))
        return false;
    qWarning().noquote() << message;
    const int result = g_immediateStop();
    std::fflush(nullptr);
    ::_exit(result);
}

// Xlib's I/O error handler; by default it ends the process with exit(1), leaving the modules to static
// destruction. Returning marks the display broken, but the callers (the GL library) do not survive the
// failed calls that follow.
int onXlibIoError(Display*)
{
    noteLoss();
    endAtOnce("[Bootstrap] The connection to the display was lost during a display call: closing the application.");
    return 0;
}

// A write to a connection whose server is gone raises SIGPIPE, whose default action ends the process on
// the spot. With a handler that does nothing (programs started later get the default back, which an
// ignored signal would not give them) the write fails and the loss is seen as such.
void onBrokenPipe(int) {}

// Without it Xlib would end the process after the handler returned.
void onXlibIoErrorExit(Display*, void*) {}

} // namespace

// Qt's X11 platform asks libxcb through this function whether its connection broke, and ends the process
// at once when it did. Exported from the executable, it comes before libxcb's: once the loss is noted, Qt's
// platform plug-in hears "no error" for its watched connection and reads no events from it (the broken
// connection has none), while every other caller gets libxcb's answer.
extern "C" __attribute__((visibility("default"))) int xcb_connection_has_error(xcb_connection_t* connection)
{
    const HasError library = libraryHasError();
    const int error = library ? library(connection) : 0;
    if (error == 0 || connection == nullptr || connection != g_connection.load())
        return error;
    noteLoss();
    return calledFromQtPlatform(__builtin_return_address(0)) ? 0 : error;
}

TarsilonDisplayWatch::TarsilonDisplayWatch(QObject* parent) : QObject(parent)
{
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
    if (xcb_connection_has_error(connection) != 0)
        noteLoss();
}

TarsilonDisplayWatch::~TarsilonDisplayWatch()
{
    g_immediateStop = nullptr;
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watch == this)
        g_watch = nullptr;
    if (m_active)
        g_connection.store(nullptr);
}

bool TarsilonDisplayWatch::displayLost()
{
    return g_lost.load();
}

void TarsilonDisplayWatch::setImmediateStop(std::function<int()> stop)
{
    g_immediateStop = std::move(stop);
}


void TarsilonDisplayWatch::reportLoss()
{
    if (endAtOnce("[Bootstrap] The connection to the display was lost: closing the application."))
        return;
    qWarning().noquote() << "[Bootstrap] The connection to the display was lost: closing the application.";
    emit sigDisplayLost();
}

#include "moc_TarsilonDisplayWatch.cpp"
