#include "TarsilonSignalBridge.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

void onSignal(int signo)
{
    // Async-signal-safe: one byte into a non-blocking pipe, errno kept for the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TarsilonSignalBridge::TarsilonSignalBridge(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "[Bootstrap] Signal pipe unavailable: signals end the process directly.";
        return;
    }
    for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        struct sigaction action = {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_active = true;
}

TarsilonSignalBridge::~TarsilonSignalBridge()
{
    if (!m_active)
        return;
    for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TarsilonSignalBridge::listen()
{
    if (!m_active || m_notifier)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TarsilonSignalBridge::readSignal);
}

bool TarsilonSignalBridge::shutdownRequested()
{
    readSignal();
    return m_shutdownRequested;
}

bool TarsilonSignalBridge::beginEventLoop()
{
    if (shutdownRequested())
        return false;
    m_loopRunning = true;
    return true;
}

void TarsilonSignalBridge::readSignal()
{
    if (!m_active)
        return;
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        qInfo().noquote() << QStringLiteral("[Bootstrap] Signal %1 received: closing the application.").arg(int(byte));
        requestShutdown(QStringLiteral("signal"));
    }
}

void TarsilonSignalBridge::requestShutdown(const QString& reason)
{
    if (m_shutdownRequested)
        return;
    m_shutdownRequested = true;
    if (!m_loopRunning) {
        // Before the application's loop nothing is sent: start-up ends at its next step. A wait
        // already running (a start-up failure dialog) ends now.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
        return;
    }
    // The main window closes as on a confirmed close; the event loop then ends even when no
    // module answered the request.
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationShutdownRequest, reason);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

#include "moc_TarsilonSignalBridge.cpp"
