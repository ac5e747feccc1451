/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly shutdown: the handler records the signal in
 * process-wide counters and writes its number into a self-pipe, and a socket notifier on the
 * pipe's read end drains it on the Qt thread. The constructor installs the handlers and keeps the
 * previous actions for the destructor to restore, and listen() must follow it for the notifier to
 * exist. Before beginEventLoop() marks the loop running, a request only sets a flag that
 * shutdownRequested() polls; afterwards it emits sigShutdownRequested. waitInStop() lets a further
 * signal cut a stop's waits short, and endAsReceived() then ends the process by that signal.
 */
#include "os/StopSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QThread>

#include <QDeadlineTimer>

#include <algorithm>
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
// Self-pipe shared by the handler and the object; -1 means none, and only the instance that opened
// it uses it.
int g_pipe[2] = {-1, -1};
// Indexed like kSignals, so the destructor restores each signal's own previous action.
struct sigaction g_previous[kSignalCount];
// The first signal ever received, kept once set; g_last holds the latest and g_count counts them
// all, also when the pipe drops a byte.
volatile std::sig_atomic_t g_received = 0;
volatile std::sig_atomic_t g_last = 0;
volatile std::sig_atomic_t g_count = 0;
QString g_logTag;

void onSignal(int signo)
{
    // Async-signal-safe: the first signal noted, one byte into a non-blocking pipe, errno kept for the
    // interrupted code.
    const int saved = errno;
    if (g_received == 0)
        g_received = signo;
    g_last = signo;
    ++g_count;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // The pipe is non-blocking, so a full pipe loses the byte instead of stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(const QString& logTag, QObject* parent) : QObject(parent), m_logTag(logTag)
{
    g_logTag = logTag;
    // A second instance finds the pipe open and stays inactive, leaving the handlers as they were.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << m_logTag << "Signal pipe unavailable: signals end the process directly.";
        return;
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action = {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls resume instead of failing with EINTR.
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
    // The notifier is made once, and only with a working pipe.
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
    // Drains until the non-blocking pipe is empty; requestShutdown ignores every request after the
    // first.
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

int StopSignals::receivedCount()
{
    return g_count;
}

int StopSignals::lastReceived()
{
    return g_last;
}

StopSignals::StopWait StopSignals::waitInStop(const std::function<bool(int sliceMs)>& step, int boundMs)
{
    const int before = g_count;
    // One signal more than the one that began the stop (any, for a stop of another cause) ends the wait.
    const auto insisted = [before] {
        // A stop begun by one signal has before = 1 and needs g_count 2; a stop of another cause
        // has before = 0 and ends on the first signal.
        if (g_count < 2 && g_count <= before)
            return false;
        unsigned char byte = 0;
        while (g_pipe[0] >= 0 && ::read(g_pipe[0], &byte, 1) == 1)
            qInfo().noquote() << g_logTag << QStringLiteral("Signal %1 received during the stop: its waits end.").arg(int(byte));
        return true;
    };
    // A negative bound becomes 0, so step still runs once.
    QDeadlineTimer bound(std::max(0, boundMs));
    for (;;) {
        if (insisted())
            return StopWait::SignalAgain;
        // Each step gets at most kStopWaitSliceMs, less as the bound nears, e.g. 300 when 300 ms
        // remain, and 0 once it has passed.
        if (step(int(std::min<qint64>(kStopWaitSliceMs, std::max<qint64>(0, bound.remainingTime())))))
            return StopWait::Done;
        if (bound.hasExpired())
            return insisted() ? StopWait::SignalAgain : StopWait::BoundPassed;
    }
}

void StopSignals::endAsReceived()
{
    // The last signal: one that cut the stop's waits short ends the process by itself.
    const int signo = g_last;
    if (signo == 0)
        return;
    std::fprintf(stderr, "%s Stop done: ending by signal %d.\n", g_logTag.toLocal8Bit().constData(), signo);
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
    // Read once per process.
    static const char* const signalAt = std::getenv("TARSILON_TEST_SIGNAL_AT");
    if (!signalAt || !stage)
        return;
    const char* colon = std::strchr(signalAt, ':');
    const std::size_t length = colon ? std::size_t(colon - signalAt) : std::strlen(signalAt);
    if (std::strlen(stage) != length || std::strncmp(signalAt, stage, length) != 0)
        return;
    // The variable reads "stage" or "stage:signo", e.g. "ready:15" raises SIGTERM at stage
    // "ready"; without a number, or with a non-positive one, SIGINT.
    const int signo = colon ? std::atoi(colon + 1) : SIGINT;
    ::raise(signo > 0 ? signo : SIGINT);
}

} // namespace tarsilon::os

#include "os/moc_StopSignals.cpp"
