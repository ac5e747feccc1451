#include "RunnerReadiness.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kReadyDescriptorVariable[] = "TARSILON_RUNNER_READY_FD";
const char kHoldDescriptorVariable[] = "TARSILON_RUNNER_HOLD_FD";

void setCloseOnExec(int fd, bool close)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFD, close ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC);
}

} // namespace

RunnerReadyChannel::RunnerReadyChannel()
{
    // A socket rather than a pipe: the copy's write never raises SIGPIPE when this side has gone.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

RunnerReadyChannel::~RunnerReadyChannel()
{
    closeWriteEnd();
    if (m_read >= 0)
        ::close(m_read);
}

bool RunnerReadyChannel::isValid() const
{
    return m_read >= 0 && m_write >= 0;
}

QProcessEnvironment RunnerReadyChannel::environmentForCopy(QProcessEnvironment base) const
{
    if (m_write < 0)
        return base;
    // Inherited by the started copy only: this process starts nothing else before closeWriteEnd().
    const int flags = ::fcntl(m_write, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(m_write, F_SETFD, flags & ~FD_CLOEXEC);
    base.insert(QString::fromLatin1(kReadyDescriptorVariable), QString::number(m_write));
    return base;
}

void RunnerReadyChannel::closeWriteEnd()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

RunnerReadyChannel::Outcome RunnerReadyChannel::await(int timeoutMs)
{
    if (m_read < 0)
        return Outcome::Ended;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return Outcome::TimedOut;
        pollfd watch{m_read, POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Outcome::Ended;
        if (ready == 0)
            return Outcome::TimedOut;
        char byte = 0;
        const ssize_t got = ::read(m_read, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 ? Outcome::Ready : Outcome::Ended;
    }
}

int takeRunnerReadyDescriptor()
{
    const QByteArray text = qgetenv(kReadyDescriptorVariable);
    qunsetenv(kReadyDescriptorVariable);
    bool ok = false;
    const int fd = text.toInt(&ok);
    if (!ok || fd <= STDERR_FILENO)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return -1;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return -1;
    return fd;
}

void announceRunnerReady(int& fd)
{
    if (fd < 0)
        return;
    const char byte = 1;
    while (::send(fd, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::close(fd);
    fd = -1;
}

QProcessEnvironment environmentWithRunnerHold(QProcessEnvironment base, int lock)
{
    if (lock < 0)
        return base;
    // Inherited by the started copy only: this process starts nothing else before keepRunnerHold().
    setCloseOnExec(lock, false);
    base.insert(QString::fromLatin1(kHoldDescriptorVariable), QString::number(lock));
    return base;
}

void keepRunnerHold(int lock)
{
    if (lock >= 0)
        setCloseOnExec(lock, true);
}

void takeRunnerHold()
{
    const QByteArray text = qgetenv(kHoldDescriptorVariable);
    qunsetenv(kHoldDescriptorVariable);
    bool ok = false;
    const int fd = text.toInt(&ok);
    // Kept, never closed: the hold ends with the process. Closed on exec, so that no program this one starts
    // holds the folder too (its cleanup waits for the lock).
    if (ok && fd > STDERR_FILENO)
        setCloseOnExec(fd, true);
}
