/*
 * Tells whether the process runs as root (the effective uid can be overridden for tests), finds
 * the user who invoked it through sudo or pkexec, and starts programs as that user, detached.
 * startDetachedAs prepares groups, argument and environment arrays and paths before forking,
 * because the children may call only async-signal-safe functions. A middle process starts a new
 * session, forks the program's process, sends that pid back on one pipe and exits. The program's
 * process drops to the user's groups, gid and uid, checks the switch, changes folder, resets
 * signals and calls execve. startDetachedUnelevated takes this path only when elevated with a
 * known invoking user; otherwise it uses QProcess::startDetached.
 */
#include "os/Elevation.h"

#include "os/QtRuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarsilon::os {

namespace {

// -1 means no override; any other value replaces geteuid().
std::atomic<long long> s_testEuid{-1};

// Variables of the session an unelevated program still needs; everything else of root's environment
// stays behind.
const char* const kKeptVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_QPA_PLATFORM",
};
// The child's PATH is fixed rather than copied from the elevated environment.
const char kSafePath[] = "PATH=/usr/local/bin:/usr/bin:/bin";

// Argument and environment arrays prepared before fork: the child only calls async-signal-safe functions.
struct CStrings
{
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    void add(const QByteArray& text) { storage.push_back(text); }
    // The pointers point into `storage`, so nothing may be added after finish(); the array ends
    // with the null pointer that execve expects.
    char* const* finish()
    {
        pointers.clear();
        for (QByteArray& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// Returns true only for a complete two-int message. End of file first (the pipe was closed by a
// successful exec) or a partial message counts as no error.
bool readWholeError(int fd, int& childErrno, int& step)
{
    int message[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof(message)) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(message) + got, sizeof(message) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got != sizeof(message))
        return false;
    step = message[0];
    childErrno = message[1];
    return true;
}

// Sends the step and the current errno to the parent, then exits with 127 without running exit
// handlers.
[[noreturn]] void failInChild(int fd, int step)
{
    const int message[2] = {step, errno};
    ssize_t ignored = ::write(fd, message, sizeof(message));
    (void)ignored;
    ::_exit(127);
}

// The numbers match the steps passed to failInChild in startDetachedAs.
const char* stepName(int step)
{
    switch (step) {
    case 1: return "setsid";
    case 2: return "fork";
    case 3: return "setgroups";
    case 4: return "setgid";
    case 5: return "setuid";
    case 6: return "identity check";
    case 7: return "exec";
    case 8: return "chdir";
    default: return "start";
    }
}

} // namespace

uid_t Elevation::effectiveUid()
{
    const long long injected = s_testEuid.load();
    return injected >= 0 ? uid_t(injected) : ::geteuid();
}

bool Elevation::isElevated()
{
    return effectiveUid() == 0;
}

void Elevation::setEffectiveUidForTesting(std::optional<uid_t> uid)
{
    s_testEuid.store(uid ? static_cast<long long>(*uid) : -1);
}

std::optional<Elevation::User> Elevation::lookupUser(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // The buffer doubles on ERANGE up to 1 MiB, for example 16384, then 32768, and so on.
    while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found)
        return std::nullopt;
    User user;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    user.nativeName = QByteArray(entry.pw_name);
    user.nativeHome = QByteArray(entry.pw_dir);
    user.nativeShell = QByteArray(entry.pw_shell);
    user.name = QString::fromLocal8Bit(user.nativeName);
    user.home = QFile::decodeName(user.nativeHome);
    user.shell = QFile::decodeName(user.nativeShell);
    return user;
}

std::optional<Elevation::User> Elevation::invokingUser()
{
    // SUDO_UID is tried before PKEXEC_UID. A value of 0, a value that is not a number, the
    // all-ones uid, or an unknown user is skipped.
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        const QByteArray text = qgetenv(variable).trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        const qulonglong uid = text.toULongLong(&ok, 10);
        if (!ok || uid == 0 || uid >= qulonglong(uid_t(-1)))
            continue;
        if (std::optional<User> user = lookupUser(uid_t(uid)))
            return user;
    }
    return std::nullopt;
}

bool Elevation::startDetachedAs(const User& user, const QString& program, const QStringList& arguments,
                                QString* error, qint64* pid, const QString& workingDirectory)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (program.isEmpty())
        return fail(QStringLiteral("no program"));
    if (user.name.isEmpty())
        return fail(QStringLiteral("no user name for uid %1").arg(user.uid));

    // Everything the child needs is made here: after fork it may only call async-signal-safe functions.
    const QByteArray name = user.nativeName.isEmpty() ? user.name.toLocal8Bit() : user.nativeName;
    const QByteArray home = user.nativeHome.isEmpty() ? QFile::encodeName(user.home) : user.nativeHome;
    QByteArray shell = user.nativeShell.isEmpty() ? QFile::encodeName(user.shell) : user.nativeShell;
    if (shell.isEmpty())
        shell = "/bin/sh";
    int groupCount = 64;
    std::vector<gid_t> groups(static_cast<size_t>(groupCount));
    // A negative return means the array was too small, and groupCount then holds the size needed.
    // For example, a user in 70 groups gets a resize to 70 and a retry. A count that does not
    // grow, or one above 65536, fails.
    while (::getgrouplist(name.constData(), user.gid, groups.data(), &groupCount) < 0) {
        if (groupCount <= int(groups.size()) || groupCount > 65536)
            return fail(QStringLiteral("cannot read the groups of %1").arg(user.name));
        groups.resize(size_t(groupCount));
    }
    // Shrinks the array to the number of groups actually found, because setgroups uses
    // groups.size().
    groups.resize(size_t(groupCount));

    CStrings argv;
    argv.add(QFile::encodeName(program));
    for (const QString& argument : arguments)
        argv.add(argument.toLocal8Bit());
    CStrings envp;
    envp.add("HOME=" + home);
    envp.add("USER=" + name);
    envp.add("LOGNAME=" + name);
    envp.add("SHELL=" + shell);
    envp.add(kSafePath);
    // This process's private runtime folder is not the account's (and goes with this process).
    const bool privateRuntime = QtRuntimeFolder::inEnvironment();
    for (const char* variable : kKeptVariables) {
        // When this process has a private runtime folder, XDG_RUNTIME_DIR is left out rather than
        // passed on.
        if (qEnvironmentVariableIsSet(variable) && !(privateRuntime && std::strcmp(variable, "XDG_RUNTIME_DIR") == 0))
            envp.add(QByteArray(variable) + '=' + qgetenv(variable));
    }
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(workingDirectory);
    char* const* childArgv = argv.finish();
    char* const* childEnvp = envp.finish();

    int errorPipe[2];
    int pidPipe[2];
    // Both pipes are close-on-exec, so a successful execve closes the error pipe without writing
    // to it.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return fail(QStringLiteral("pipe: errno=%1").arg(errno));
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return fail(QStringLiteral("pipe: errno=%1").arg(errno));
    }
    // Copied out before the fork, so the child reads plain values.
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        for (int fd : {errorPipe[0], errorPipe[1], pidPipe[0], pidPipe[1]})
            ::close(fd);
        return fail(QStringLiteral("fork: errno=%1").arg(e));
    }
    if (middle == 0) {
        // The middle process: a new session, then the program's process, so that it is adopted by init
        // and no terminal signal of ours reaches it.
        ::close(errorPipe[0]);
        ::close(pidPipe[0]);
        if (::setsid() < 0)
            failInChild(errorPipe[1], 1);
        const pid_t child = ::fork();
        if (child < 0)
            failInChild(errorPipe[1], 2);
        if (child > 0) {
            // The middle process reports the program's pid and exits at once, leaving the
            // program's process without a parent in this program.
            ssize_t ignored = ::write(pidPipe[1], &child, sizeof(child));
            (void)ignored;
            ::_exit(0);
        }
        ::close(pidPipe[1]);
        // EPERM is tolerated only when the process already runs as the target uid, that is, when
        // no switch of identity is needed.
        if (::setgroups(groups.size(), groups.data()) != 0 && (errno != EPERM || ::getuid() != uid))
            failInChild(errorPipe[1], 3);
        if (::setgid(gid) != 0)
            failInChild(errorPipe[1], 4);
        if (::setuid(uid) != 0)
            failInChild(errorPipe[1], 5);
        // The switch must hold: no way back to root, ids as asked.
        if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid
            || (uid != 0 && ::setuid(0) == 0)) {
            errno = EPERM;
            failInChild(errorPipe[1], 6);
        }
        // A failure to enter an explicitly requested folder is fatal. Otherwise the home folder is
        // tried, then "/", and a failure of that last attempt is ignored.
        if (!folder.isEmpty()) {
            if (::chdir(folder.constData()) != 0)
                failInChild(errorPipe[1], 8);
        } else if (home.isEmpty() || ::chdir(home.constData()) != 0) {
            if (::chdir("/") != 0) {
            }
        }
        // Signals ignored by the caller stay ignored across exec; give the program the defaults.
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
        // The signal mask is inherited across exec, so it is cleared for the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(programPath.constData(), childArgv, childEnvp);
        failInChild(errorPipe[1], 7);
    }

    ::close(errorPipe[1]);
    ::close(pidPipe[1]);
    int status = 0;
    // The middle process exits right after its fork, so this wait returns quickly and leaves no
    // zombie.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t started = 0;
    // Reads 0 bytes when the middle process failed before writing the pid.
    const ssize_t pidBytes = ::read(pidPipe[0], &started, sizeof(started));
    ::close(pidPipe[0]);
    int childErrno = 0;
    int step = 0;
    // The error pipe closes on a successful exec; a message on it means the start failed.
    const bool failed = readWholeError(errorPipe[0], childErrno, step);
    ::close(errorPipe[0]);
    if (failed)
        return fail(QStringLiteral("%1 failed for %2: errno=%3 (%4)")
                        .arg(QLatin1String(stepName(step)), program, QString::number(childErrno),
                             QString::fromLocal8Bit(std::strerror(childErrno))));
    // The pid message must be complete and positive before the start counts as successful.
    if (pidBytes != sizeof(started) || started <= 0)
        return fail(QStringLiteral("the start of %1 was not confirmed").arg(program));
    if (pid)
        *pid = started;
    return true;
}

bool Elevation::startDetachedUnelevated(const QString& program, const QStringList& arguments, QString* error,
                                        qint64* pid)
{
    if (isElevated()) {
        // When elevated but no invoking user is found, the program is started by
        // QProcess::startDetached under the current identity.
        if (const std::optional<User> user = invokingUser())
            return startDetachedAs(*user, program, arguments, error, pid);
    }
    qint64 started = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &started)) {
        if (error)
            *error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    if (pid)
        *pid = started;
    return true;
}

} // namespace tarsilon::os
