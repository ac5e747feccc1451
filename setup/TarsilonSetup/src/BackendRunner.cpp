/*
 * Starts a setup backend executable on a QThread and records how it ended. Configuration and
 * results live in members guarded by m_mutex, so other threads can set them before start and read
 * them while or after run() works. run() copies the configuration and may refuse when the
 * elevation target needs root. It then spawns the launcher in its own process group, optionally
 * handing down a shared folder lock, and waits for it. In uninstall mode it also becomes a child
 * subreaper, searches the process table for a worker started under the launcher, waits on that
 * worker through a pid descriptor and combines both exit codes into the result.
 */
#include <TarsilonSetup/BackendRunner.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupText.h"

#include <os/Elevation.h>
#include <os/ProcessTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using tarsilon::os::Elevation;
using tarsilon::os::ProcessEntry;
using tarsilon::os::ProcessTable;

// Command name of the uninstall worker, matched against the process table's name and, for a
// running worker, against the file name of its executable.
const char kWorkerName[] = "_unins.tmp";
// How long a worker that is ending (its executable link already gone, its exit not yet complete) is
// waited on before it counts as unverifiable; on a loaded machine that step can take a while.
constexpr int kEndingWorkerWaitMs = 5000;

QString unmonitoredText()
{
    return setupText("The backend process could not be monitored. Its result cannot be confirmed.");
}

QString startFailedText(int code)
{
    return setupText("无法启动安装任务，错误号：%1").arg(code);
}

QString errnoText(int error)
{
    // Formats an errno value with its system message; used in the tracking and details strings
    // rather than in setup text.
    return QStringLiteral("errno=%1 %2").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

int openPidFd(qint64 pid)
{
    // Raw pidfd_open syscall: gives a descriptor that polls readable once the process has ended,
    // or -1 with errno (ESRCH when the pid is gone).
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// Field 5 of /proc/<pid>/stat; -1 when unreadable.
qint64 processGroup(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may itself hold ')' or spaces, so parsing starts
    // after the last ')'. For '1234 (a b) S 1 1234 ...' the text after ') ' splits into 'S', '1',
    // '1234', so index 2 is the group.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 group = fields.size() > 2 ? fields.at(2).toLongLong(&ok) : -1;
    return ok ? group : -1;
}

// Clock ticks since boot now, on the clock the start ticks of /proc/<pid>/stat use; 0 when unreadable.
quint64 ticksSinceBoot()
{
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!uptime.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const double seconds = uptime.readAll().split(' ').value(0).toDouble(&ok);
    // Uptime seconds times the tick rate: 123.45 s at 100 ticks per second gives 12345. A
    // non-positive or unparsable uptime yields 0, which callers treat as unknown.
    return ok && seconds > 0 ? quint64(seconds * double(::sysconf(_SC_CLK_TCK))) : 0;
}

// Waits for `pid` (a child) to end; false with errno when the wait fails.
bool waitChild(qint64 pid, int* status)
{
    for (;;) {
        // Retries only on EINTR; any other failure, such as ECHILD when pid is not a child of this
        // process, returns false.
        if (::waitpid(pid_t(pid), status, 0) == pid_t(pid))
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Waits until the process behind `pidFd` has ended (any parent); false with errno on failure.
bool waitPidFd(int pidFd)
{
    pollfd entry{pidFd, POLLIN, 0};
    for (;;) {
        // Timeout -1 blocks until the descriptor is readable, which for a pid descriptor means the
        // process ended; interrupted polls are retried.
        const int ready = ::poll(&entry, 1, -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

// One worker found by findUninstallWorker. pidFd is owned here and closed by run()'s finish step;
// imagePath is the executable path read at the match, empty when the worker was already a zombie.
struct BackendRunner::Worker
{
    qint64 pid = 0;
    int pidFd = -1;
    QString imagePath;
};

BackendRunner::BackendRunner(QObject* parent) : QThread(parent) {}

BackendRunner::~BackendRunner()
{
    // Blocks until run() has returned; a held lock that run() never took is then closed here.
    wait();
    if (m_heldLock >= 0)
        ::close(m_heldLock);
}

void BackendRunner::configure(const QString& executable, const QStringList& arguments,
                              const QString& workingDirectory, bool uninstallMode)
{
    // Resets every result field so the runner can be configured and run again. The elevation
    // target, held folder, held lock and worker check set by the other setters are kept.
    QMutexLocker lock(&m_mutex);
    m_executable = executable;
    m_arguments = arguments;
    m_workingDirectory = workingDirectory;
    m_uninstallMode = uninstallMode;
    m_waitedPid = 0;
    m_launcherPid = 0;
    m_exitCode = -1;
    m_runState = BackendRunState::NotStarted;
    m_errorText.clear();
    m_processDetails.clear();
    m_workerImagePath.clear();
}

void BackendRunner::setElevationTarget(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_elevationTarget = path;
}

void BackendRunner::setHeldFolder(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_heldFolder = path;
}

void BackendRunner::setHeldLock(int lockFd)
{
    QMutexLocker lock(&m_mutex);
    if (m_heldLock >= 0)
        ::close(m_heldLock);
    // Keeps its own close-on-exec duplicate, so the caller still owns lockFd; run() takes this
    // copy and hands it to the backend. A failed duplicate leaves -1.
    m_heldLock = lockFd >= 0 ? ::fcntl(lockFd, F_DUPFD_CLOEXEC, 0) : -1;
}

void BackendRunner::setWorkerCheckForTesting(WorkerCheck check)
{
    QMutexLocker lock(&m_mutex);
    m_workerCheck = std::move(check);
}

BackendRunState BackendRunner::runState() const
{
    QMutexLocker lock(&m_mutex);
    return m_runState;
}

int BackendRunner::exitCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_exitCode;
}

QString BackendRunner::errorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorText;
}

QString BackendRunner::processDetails() const
{
    QMutexLocker lock(&m_mutex);
    return m_processDetails;
}

quint32 BackendRunner::launcherPid() const
{
    QMutexLocker lock(&m_mutex);
    return m_launcherPid;
}

QString BackendRunner::workerImagePath() const
{
    QMutexLocker lock(&m_mutex);
    // The image path is reported only for a run that finished with a confirmed result.
    return m_runState == BackendRunState::Finished ? m_workerImagePath : QString();
}

bool BackendRunner::targetRequiresRoot(const QString& path)
{
    if (path.trimmed().isEmpty())
        return false;
    const uid_t uid = Elevation::effectiveUid();
    if (uid == 0)
        return false;
    QString current = QDir::cleanPath(QDir::fromNativeSeparators(givenPath(path)));
    struct stat st{};
    // Walks up to the nearest existing ancestor, since the target may not exist yet: for
    // '/opt/app/new' with only '/opt' present, '/opt' is checked. Reaching the top without a
    // successful stat returns false.
    while (::stat(QFile::encodeName(current).constData(), &st) != 0) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return false;
        current = parent;
    }
    // Only the effective uid and gid are compared with the mode bits. Root is needed only when
    // none of them grants writing and the owner is root: a root-owned 0755 folder gives true, a
    // folder owned by another non-root user gives false.
    const bool writable = (st.st_uid == uid && (st.st_mode & S_IWUSR))
        || (st.st_gid == ::getegid() && (st.st_mode & S_IWGRP)) || (st.st_mode & S_IWOTH);
    return !writable && st.st_uid == 0;
}

int BackendRunner::exitCodeFromStatus(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    // An exit status keeps only its low byte, so 3010 arrives as 194 (3010 - 11*256) and is mapped
    // back, and likewise for kDeclinedElevation. A plain exit of 194 is therefore also read as
    // 3010.
    if (code == (3010 & 0xff))
        return 3010;
    if (code == (kDeclinedElevation & 0xff))
        return kDeclinedElevation;
    return code;
}

void BackendRunner::setResult(BackendRunState state, int exitCode, const QString& error)
{
    // Writes state, code and error in one locked step.
    QMutexLocker lock(&m_mutex);
    m_runState = state;
    m_exitCode = exitCode;
    m_errorText = error;
}

bool BackendRunner::findUninstallWorker(qint64 launcherPid, quint64 launcherStartTicks, Worker* worker,
                                        QString* trackingError)
{
    trackingError->clear();
    const quint64 nowTicks = ticksSinceBoot();
    const qint64 self = ProcessTable::currentPid();
    // The test check is copied under the mutex so the process-table callback runs without holding
    // it.
    WorkerCheck check;
    {
        QMutexLocker lock(&m_mutex);
        check = m_workerCheck;
    }
    const QString workerName = QString::fromLatin1(kWorkerName);
    bool found = false;
    // The callback returns true to move on to the next entry and false once a worker is accepted.
    // trackingError keeps the last rejection and is cleared again on a match.
    ProcessTable::forEach([&](const ProcessEntry& entry) {
        // Orphaned by an ended launcher, the worker is this process's child, still in the launcher's group.
        const bool launcherChild = entry.parentPid == launcherPid
            || (entry.parentPid == self && processGroup(entry.pid) == launcherPid);
        if (!launcherChild || entry.name != workerName)
            return true;
        const int pidFd = openPidFd(entry.pid);
        if (pidFd < 0) {
            // ESRCH means the candidate has already vanished and is not reported; any other pidfd
            // failure is.
            if (errno != ESRCH)
                *trackingError = QStringLiteral("Cannot monitor uninstall worker %1: %2").arg(entry.pid).arg(errnoText(errno));
            return true;
        }
        QString reason;
        // A rejection from the test hook counts as a tracking error and skips the candidate.
        if (check && !check(entry.pid, &reason)) {
            *trackingError = QStringLiteral("Cannot monitor uninstall worker %1: %2").arg(entry.pid).arg(reason);
            ::close(pidFd);
            return true;
        }
        // A worker that has already ended is a zombie whose executable can no longer be read: its command
        // name and its place below the launcher identify it, and its exit status is still there to read.
        ProcessEntry fresh;
        bool read = ProcessTable::read(entry.pid, fresh);
        // A running entry without an executable link is mid-exit; it is polled for up to
        // kEndingWorkerWaitMs and read again once its pid descriptor signals the exit.
        if (read && fresh.running && fresh.executablePath.isEmpty()) {
            // Ending: its pid descriptor turns readable once the exit is complete, a zombie then.
            pollfd ended{pidFd, POLLIN, 0};
            if (::poll(&ended, 1, kEndingWorkerWaitMs) > 0)
                read = ProcessTable::read(entry.pid, fresh);
        }
        // Rejected when it cannot be reread, has no start time, or is still mid-exit after the
        // wait.
        if (!read || fresh.startTicks == 0 || (fresh.running && fresh.executablePath.isEmpty())) {
            *trackingError = QStringLiteral("Cannot verify uninstall worker %1: %2").arg(entry.pid).arg(errnoText(ESRCH));
            ::close(pidFd);
            return true;
        }
        // /proc/uptime is rounded to 10 ms: a worker started in the tick of the search still counts.
        if (fresh.startTicks >= launcherStartTicks && (nowTicks == 0 || fresh.startTicks <= nowTicks + 1)
            && (fresh.running ? QFileInfo(fresh.executablePath).fileName() : fresh.name) == workerName) {
            trackingError->clear();
            worker->pid = entry.pid;
            worker->pidFd = pidFd;
            worker->imagePath = fresh.executablePath;
            found = true;
            return false;
        }
        ::close(pidFd);
        return true;
    });
    return found;
}

void BackendRunner::run()
{
    QString executable;
    QStringList arguments;
    QString workingDirectory;
    QString target;
    QString heldFolder;
    int heldLock = -1;
    bool uninstallMode = false;
    {
        QMutexLocker lock(&m_mutex);
        heldFolder = m_heldFolder;
        // Takes ownership of the held lock and leaves -1 behind, so neither the destructor nor a
        // later setHeldLock closes it again.
        heldLock = std::exchange(m_heldLock, -1);
        executable = m_executable;
        arguments = m_arguments;
        workingDirectory = m_workingDirectory;
        target = m_elevationTarget;
        uninstallMode = m_uninstallMode;
    }

    // Closed once the backend has started (or could not): from then on the backend's copy holds the lock.
    auto closeHeldLock = qScopeGuard([&heldLock] {
        if (heldLock >= 0)
            ::close(heldLock);
        heldLock = -1;
    });
    // An elevation target that needs root while this process is not elevated fails before anything
    // starts, with kDeclinedElevation as both the code and the message number.
    if (!target.isEmpty() && !Elevation::isElevated() && targetRequiresRoot(target)) {
        setResult(BackendRunState::StartFailed, kDeclinedElevation, startFailedText(kDeclinedElevation));
        return;
    }
    // Workers the uninstaller leaves behind become this process's children, so their status can be read.
    if (uninstallMode)
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    // storage owns the encoded bytes and must outlive the spawn, because argv only points into it.
    // argv[0] is the executable path, and the list ends with nullptr.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(QDir::toNativeSeparators(executable)));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The hold goes with the backend: this process's descriptor closes once it is started, the backend's
    // copy (the same open folder, so the same lock) when it and what it started have ended.
    int held = -1;
    auto closeHeld = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    if (!heldFolder.isEmpty()) {
        // Shared flock on the held folder. A failure to open or lock ends the run as StartFailed,
        // with that errno as the code.
        held = ::open(QFile::encodeName(heldFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (held < 0 || ::flock(held, LOCK_SH) != 0) {
            const int error = errno;
            posix_spawn_file_actions_destroy(&actions);
            setResult(BackendRunState::StartFailed, error, startFailedText(error));
            return;
        }
        // Kept open across the start (a dup2 onto itself clears close-on-exec in the child).
        posix_spawn_file_actions_adddup2(&actions, held, held);
    }
    if (heldLock >= 0)
        posix_spawn_file_actions_adddup2(&actions, heldLock, heldLock);
    const QByteArray directory = QFile::encodeName(QDir::toNativeSeparators(workingDirectory));
    // An empty working directory leaves the backend in this process's current directory.
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE and SIGCHLD get their default handling and the mask is emptied, so the backend does
    // not inherit ignored or blocked signals from this process.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Its own process group, so an orphaned worker can still be told apart.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The flags switch on the group, signal-default and mask attributes set above. Group 0 makes
    // the launcher's group id equal its pid, which is the value findUninstallWorker compares with
    // processGroup.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // This process's copies of the folder descriptor and the held lock are closed whether or not
    // the spawn worked. After a success, only the backend's copies keep the lock.
    closeHeld.dismiss();
    if (held >= 0)
        ::close(held);
    closeHeldLock.dismiss();
    if (heldLock >= 0)
        ::close(heldLock);
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0) {
        setResult(BackendRunState::StartFailed, spawned, startFailedText(spawned));
        return;
    }

    {
        QMutexLocker lock(&m_mutex);
        // m_waitedPid names the process currently waited on: the launcher first, then the worker
        // once found.
        m_runState = BackendRunState::Started;
        m_waitedPid = pid;
        m_launcherPid = quint32(pid);
        m_processDetails = QStringLiteral("launcherPid=%1").arg(pid);
    }

    QString trackingError;
    Worker worker;
    bool launcherReaped = false;
    int launcherStatus = 0;
    // finish closes the worker descriptor and clears m_waitedPid. waitFailed leaves the state
    // Started with code -1, meaning no confirmed result.
    auto finish = [&]() {
        QMutexLocker lock(&m_mutex);
        m_waitedPid = 0;
        if (worker.pidFd >= 0)
            ::close(worker.pidFd);
        worker.pidFd = -1;
    };
    auto waitFailed = [&](int error) {
        setResult(BackendRunState::Started, -1,
                  setupText("Waiting for the backend process failed (error number %1).").arg(error));
        finish();
    };

    if (uninstallMode) {
        // The launcher's start time bounds which workers count. When it reads 0, the run only
        // waits on the launcher and ends unmonitored.
        const quint64 launcherTicks = ProcessTable::startTicks(pid);
        if (launcherTicks == 0) {
            trackingError = QStringLiteral("Cannot verify launcher creation time: %1").arg(errnoText(ESRCH));
        } else {
            // Waits of 100 ms on the launcher that end early when it ends, so an orphaned worker is
            // usually found still running.
            const int launcherFd = openPidFd(pid);
            auto closeLauncherFd = qScopeGuard([&] {
                if (launcherFd >= 0)
                    ::close(launcherFd);
            });
            // Each pass searches first and then waits up to 100 ms. A launcher reaped here gets
            // one last search, since its worker may have appeared just before it ended, and its
            // status is kept so it is not waited on again.
            for (;;) {
                if (findUninstallWorker(pid, launcherTicks, &worker, &trackingError))
                    break;
                if (launcherFd >= 0) {
                    pollfd entry{launcherFd, POLLIN, 0};
                    ::poll(&entry, 1, 100);
                } else {
                    QThread::msleep(100);
                }
                const pid_t ended = ::waitpid(pid, &launcherStatus, WNOHANG);
                if (ended == pid) {
                    launcherReaped = true;
                    findUninstallWorker(pid, launcherTicks, &worker, &trackingError);
                    break;
                }
                // Any non-EINTR failure, such as ECHILD, ends the run; EINTR just loops.
                if (ended < 0 && errno != EINTR) {
                    waitFailed(errno);
                    return;
                }
            }
        }
        if (worker.pid != 0) {
            {
                QMutexLocker lock(&m_mutex);
                m_waitedPid = worker.pid;
                m_workerImagePath = worker.imagePath;
                m_processDetails += QStringLiteral(" workerPid=%1").arg(worker.pid);
            }
            // The worker is waited on through its pid descriptor, which works whether it is still
            // the launcher's child or has been reparented here.
            if (!waitPidFd(worker.pidFd)) {
                waitFailed(errno);
                return;
            }
        }
    }

    if (!launcherReaped && !waitChild(pid, &launcherStatus)) {
        waitFailed(errno);
        return;
    }
    const int launcherCode = exitCodeFromStatus(launcherStatus);
    int workerCode = 0;
    if (worker.pid != 0) {
        int workerStatus = 0;
        // Reaping the worker with waitpid needs it to be a child of this process by now.
        if (!waitChild(worker.pid, &workerStatus)) {
            setResult(BackendRunState::Started, -1, setupText("无法读取安装任务结果，错误号：%1").arg(errno));
            finish();
            return;
        }
        workerCode = exitCodeFromStatus(workerStatus);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_processDetails += QStringLiteral(" launcherExitCode=%1 workerExitCode=%2 trackingError=%3")
                                .arg(launcherCode)
                                .arg(worker.pid != 0 ? QString::number(workerCode) : QStringLiteral("unavailable"))
                                .arg(trackingError);
    }
    // Any tracking error makes the result unconfirmed even if both codes were read. Otherwise a
    // non-zero launcher code wins: launcher 2 with worker 0 gives 2, and launcher 0 with worker 3
    // gives 3.
    if (trackingError.isEmpty())
        setResult(BackendRunState::Finished, launcherCode != 0 ? launcherCode : workerCode, QString());
    else
        setResult(BackendRunState::Started, -1, unmonitoredText());
    finish();
}
