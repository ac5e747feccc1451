/*
 * Reads the Linux process table from /proc and signals a process only after checking that it is
 * still the same one. A process is identified by its pid, its start time in clock ticks and its
 * executable path. readStat and fillEntry build a ProcessEntry from /proc/<pid>/stat and
 * /proc/<pid>/exe. forEach, snapshot and read list or fetch entries. isSameProcess and
 * signalVerified compare a stored entry with a fresh read. endProcesses sends SIGTERM, waits, then
 * sends SIGKILL to those left and waits again, polling with waitForEnd.
 */
#include "os/ProcessTable.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

// Longest sleep between checks in waitForEnd.
constexpr int kPollMs = 20;

// The whole of a small /proc file; empty when it cannot be read.
QByteArray readProcFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // /proc files report no size: read until the end.
    QByteArray bytes;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, int(n));
    ::close(fd);
    // A read error discards the bytes already read, so a partly read file is never parsed.
    return n < 0 ? QByteArray() : bytes;
}

// The only fields taken from /proc/<pid>/stat.
struct StatFields
{
    QByteArray command;
    char state = 0;
    qint64 parentPid = 0;
    quint64 startTicks = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime ...". The command may hold spaces and
// brackets, so the fields resume after the last ')'.
bool readStat(qint64 pid, StatFields& out)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%lld/stat", static_cast<long long>(pid));
    const QByteArray stat = readProcFile(path);
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    // For "12 (a b) S 1 ...", open is 3 and close is 7, and the fields start at index 9 with "S".
    // A stat with nothing after ") " is rejected.
    if (open < 0 || close < open || close + 2 >= stat.size())
        return false;
    out.command = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), fields[1] field 4 (ppid), fields[19] field 22 (starttime).
    if (fields.size() < 20 || fields.at(0).size() != 1)
        return false;
    bool ok = false;
    out.state = fields.at(0).at(0);
    out.parentPid = fields.at(1).toLongLong(&ok);
    if (!ok)
        return false;
    out.startTicks = fields.at(19).toULongLong(&ok);
    return ok;
}

bool isValidPid(qint64 pid)
{
    // Pids are later cast to pid_t, which is int-sized on Linux, so larger values are refused.
    return pid > 0 && pid <= INT_MAX;
}

bool fillEntry(qint64 pid, ProcessEntry& entry)
{
    StatFields stat;
    if (!readStat(pid, stat))
        return false;
    entry.pid = pid;
    entry.parentPid = stat.parentPid;
    entry.startTicks = stat.startTicks;
    // Z: zombie, X/x: dead.
    entry.running = stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
    entry.executablePath = ProcessTable::executablePath(pid);
    // When the exe link cannot be read, the name falls back to the command from stat.
    entry.name = entry.executablePath.isEmpty() ? QString::fromUtf8(stat.command)
                                                : QFileInfo(entry.executablePath).fileName();
    return true;
}

int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    // Returns a descriptor, or -1 with errno set; ESRCH means no such process.
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

int sendThroughPidFd(int pidFd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
#else
    Q_UNUSED(pidFd)
    Q_UNUSED(signal)
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

QString ProcessTable::executablePath(qint64 pid)
{
    if (!isValidPid(pid))
        return {};
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/%lld/exe", static_cast<long long>(pid));
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so its length n bounds the bytes taken.
    const ssize_t n = ::readlink(link, buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, int(n)));
    // A running executable that was replaced on disk still counts as the same program.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

bool ProcessTable::readUids(qint64 pid, ProcessUids& uids)
{
    if (!isValidPid(pid))
        return false;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%lld/status", static_cast<long long>(pid));
    const QByteArray status = readProcFile(path);
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // "Uid:\treal\teffective\tsaved\tfilesystem"
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        // A Uid line without exactly four fields gives false rather than a partial result.
        if (fields.size() != 4)
            return false;
        quint32 values[4] = {};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            values[i] = fields.at(i).toUInt(&ok);
            if (!ok)
                return false;
        }
        uids = ProcessUids{values[0], values[1], values[2], values[3]};
        return true;
    }
    // No Uid line, which includes an unreadable status file, gives false.
    return false;
}

quint64 ProcessTable::startTicks(qint64 pid)
{
    StatFields stat;
    // 0 means unreadable; startMsSinceEpoch and isSameProcess treat 0 as no identity.
    return isValidPid(pid) && readStat(pid, stat) ? stat.startTicks : 0;
}

qint64 ProcessTable::startMsSinceEpoch(qint64 pid)
{
    const quint64 ticks = startTicks(pid);
    if (ticks == 0)
        return -1;
    // Boot time (btime, in seconds) is read once per process. A failed read leaves -1 for the rest
    // of the process's life.
    static const qint64 bootMs = []() -> qint64 {
        const QList<QByteArray> lines = readProcFile("/proc/stat").split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("btime ")) {
                bool parsed = false;
                const qint64 seconds = line.mid(6).trimmed().toLongLong(&parsed);
                return parsed ? seconds * 1000 : -1;
            }
        }
        return -1;
    }();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootMs < 0 || ticksPerSecond <= 0)
        return -1;
    // With 12345 ticks and 100 ticks per second, the process started 123450 ms after boot.
    return bootMs + qint64(ticks * 1000 / quint64(ticksPerSecond));
}

qint64 ProcessTable::currentPid()
{
    return qint64(::getpid());
}

void ProcessTable::forEach(const std::function<bool(const ProcessEntry&)>& visit)
{
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return;
    QList<qint64> pids;
    while (const dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        errno = 0;
        const long long pid = std::strtoll(d->d_name, &end, 10);
        // Entries such as "self" fail the end-pointer checks and are skipped.
        if (errno == 0 && end != d->d_name && *end == '\0' && isValidPid(pid))
            pids.append(pid);
    }
    ::closedir(dir);
    // Processes are visited in ascending pid order.
    std::sort(pids.begin(), pids.end());
    for (const qint64 pid : qAsConst(pids)) {
        ProcessEntry entry;
        // A process that ended between listing and reading is skipped. A visit that returns false
        // stops the walk.
        if (fillEntry(pid, entry) && visit && !visit(entry))
            return;
    }
}

QList<ProcessEntry> ProcessTable::snapshot()
{
    QList<ProcessEntry> all;
    forEach([&all](const ProcessEntry& entry) {
        all.append(entry);
        return true;
    });
    return all;
}

bool ProcessTable::read(qint64 pid, ProcessEntry& entry)
{
    if (!isValidPid(pid))
        return false;
    ProcessEntry filled;
    if (!fillEntry(pid, filled))
        return false;
    // The caller's entry is left untouched on failure.
    entry = filled;
    return true;
}

bool ProcessTable::isSameProcess(const ProcessEntry& verified)
{
    ProcessEntry now;
    // An entry without a path or start ticks is never the same process, so waitForEnd counts it as
    // ended at once.
    return !verified.executablePath.isEmpty() && verified.startTicks != 0 && read(verified.pid, now)
        && now.running && now.startTicks == verified.startTicks && now.executablePath == verified.executablePath;
}

ProcessTable::SignalResult ProcessTable::signalVerified(const ProcessEntry& verified, int signal, QString* error)
{
    if (!isValidPid(verified.pid) || verified.executablePath.isEmpty() || verified.startTicks == 0)
        return SignalResult::IdentityChanged;
    // Hold the process by a pidfd first: once held, the pid cannot pass to another process.
    const int pidFd = openPidFd(verified.pid);
    if (pidFd < 0 && errno == ESRCH)
        return SignalResult::Gone;
    ProcessEntry now;
    if (!read(verified.pid, now) || !now.running) {
        if (pidFd >= 0)
            ::close(pidFd);
        return SignalResult::Gone;
    }
    if (now.startTicks != verified.startTicks || now.executablePath != verified.executablePath) {
        if (pidFd >= 0)
            ::close(pidFd);
        return SignalResult::IdentityChanged;
    }
    int rc = -1;
    if (pidFd >= 0) {
        rc = sendThroughPidFd(pidFd, signal);
        const int savedErrno = errno;
        ::close(pidFd);
        // ENOSYS from pidfd_send_signal falls back to kill. Otherwise errno is restored after
        // close so the checks below see the signal's error.
        if (rc != 0 && savedErrno == ENOSYS)
            rc = ::kill(pid_t(verified.pid), signal);
        else
            errno = savedErrno;
    } else {
        // No pidfd on this kernel: the narrow window between the check and the signal remains.
        rc = ::kill(pid_t(verified.pid), signal);
    }
    if (rc == 0)
        return SignalResult::Sent;
    if (errno == ESRCH)
        return SignalResult::Gone;
    if (error)
        *error = QStringLiteral("errno=%1 (%2)").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno)));
    return SignalResult::Failed;
}

QList<ProcessEntry> ProcessTable::waitForEnd(const QList<ProcessEntry>& processes, int timeoutMs)
{
    QList<ProcessEntry> left = processes;
    // A negative timeout is clamped to 0, so the list is checked once and returned.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        left.erase(std::remove_if(left.begin(), left.end(), [](const ProcessEntry& p) { return !isSameProcess(p); }),
                   left.end());
        if (left.isEmpty() || deadline.hasExpired())
            return left;
        // The sleep is the smaller of kPollMs and the time left, and at least 1 ms: with 7 ms left
        // it sleeps 7.
        QThread::msleep(quint64(qMin<qint64>(kPollMs, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

QList<ProcessEntry> ProcessTable::endProcesses(const QList<ProcessEntry>& verified, int graceMs, int killWaitMs)
{
    QList<ProcessEntry> refused; // the system would not let us signal them: they stay
    // Signals each process; returns those that received it.
    const auto signalAll = [&refused](const QList<ProcessEntry>& processes, int signal) {
        QList<ProcessEntry> sent;
        for (const ProcessEntry& process : processes) {
            const SignalResult result = signalVerified(process, signal);
            if (result == SignalResult::Sent)
                sent.append(process);
            else if (result == SignalResult::Failed)
                refused.append(process);
        }
        return sent;
    };
    const QList<ProcessEntry> stubborn = waitForEnd(signalAll(verified, SIGTERM), graceMs);
    // The result holds processes still the same after SIGKILL and its wait, plus those refused
    // either signal.
    return waitForEnd(signalAll(stubborn, SIGKILL), killWaitMs) + refused;
}

} // namespace tarsilon::os
