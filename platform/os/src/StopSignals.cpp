#include "os/StopSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignalCount];
volatile std::sig_atomic_t g_received = 0;

void onSignal(int signo)
{
    // Async-signal-safe: the first signal noted, one byte into a non-blocking pipe, errno kept for the
    // interrupted code.
    const int saved = errno;
    if (g_received == 0)
        g_received = signo;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(const QString& logTag, QObject* parent) : QObject(parent), m_logTag(logTag)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << m_logTag << "Signal pipe unavailable: signals end the process directly.";
        return;
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action = {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_active = true;
}

StopSignals::~StopSignals()
{
    if (!m_active)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void StopSignals::listen()
{
    if (!m_active || m_notifier)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
}

bool StopSignals::shutdownRequested()
{
    readSignal();
    return m_shutdownRequested;
}

bool StopSignals::beginEventLoop()
{
    if (shutdownRequested())
        return false;
    m_loopRunning = true;
    return true;
}

void StopSignals::readSignal()
{
    if (!m_active)
        return;
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        qInfo().noquote() << m_logTag << QStringLiteral("Signal %1 received: closing the application.").arg(int(byte));
        requestShutdown(QStringLiteral("signal"));
    }
}

void StopSignals::requestShutdown(const QString& reason)
{
    if (m_shutdownRequested)
        return;
    m_shutdownRequested = true;
    if (!m_loopRunning) {
        // Before the program's loop nothing is sent: start-up ends at its next step. A wait already running
        // (a dialog of the start-up) ends now.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
        return;
    }
    emit sigShutdownRequested(reason);
}

int StopSignals::received()
{
    return g_received;
}

void StopSignals::endAsReceived()
{
    const int signo = g_received;
    if (signo == 0)
        return;
    std::fflush(nullptr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signo);
    // Not reached: the default action of these three ends the process.
    ::_exit(128 + signo);
}

void StopSignals::reachedTestStage(const char* stage)
{
    static const char* const signalAt = std::getenv("TARSILON_TEST_SIGNAL_AT");
    if (!signalAt || !stage)
        return;
    const char* colon = std::strchr(signalAt, ':');
    const std::size_t length = colon ? std::size_t(colon - signalAt) : std::strlen(signalAt);
    if (std::strlen(stage) != length || std::strncmp(signalAt, stage, length) != 0)
        return;
    const int signo = colon ? std::atoi(colon + 1) : SIGINT;
    ::raise(signo > 0 ? signo : SIGINT);
}

} // namespace tarsilon::os

#include "os/moc_StopSignals.cpp"
