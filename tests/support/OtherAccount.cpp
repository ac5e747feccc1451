/*
 * Prepares a folder that a second account (uid 65534 when running as root, this user otherwise)
 * can reach, and runs that account's children and in-process steps. The constructor builds the
 * folder tree and then checks from the account's side that it can reach it. copyProgram() copies a
 * program into bin/ and, through provideLibrariesOf(), the build-tree libraries it loads into
 * lib/; environment() then puts lib/ first on the loader's path. Every failure is recorded in
 * m_error, which isValid() reads, so a test checks it after each call that can fail.
 */
#include "OtherAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarsilon::test {

namespace {

// Owner read, write and execute, and read and execute for group and others, as mode 0755.
constexpr QFileDevice::Permissions kEveryoneRuns = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther;

// `path` made with `mode` (the umask aside) and given to the account; false on failure.
bool makeFolder(const QString& path, mode_t mode, bool toAccount)
{
    const QByteArray name = QFile::encodeName(path);
    // chmod repeats the mode because mkdir masks it with the umask: with umask 077, mkdir with
    // 0755 gives 0700. chown only happens as root, since only root can hand a folder to another
    // uid.
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0
        && (!toAccount || !OtherAccount::elevated() || ::chown(name.constData(), OtherAccount::kUid, OtherAccount::kUid) == 0);
}

} // namespace

QString OtherAccount::passableFolder()
{
    const QString given = qEnvironmentVariable("TARSILON_TEST_PASSABLE_DIR");
    // An unset or empty variable falls back to the temporary folder.
    return given.isEmpty() ? QDir::tempPath() : given;
}

OtherAccount::OtherAccount()
    : m_dir(passableFolder() + QStringLiteral("/tarsilon-other-XXXXXX"))
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a folder below %1: %2").arg(passableFolder(), m_dir.errorString());
        return;
    }
    // 0711 lets the account pass through path() without listing it. tmp/ and runtime/ become the
    // account's own, while bin/ and lib/ stay with the test's user at 0755.
    if (::chmod(QFile::encodeName(m_dir.path()).constData(), 0711) != 0 || !makeFolder(path() + "/tmp", 0700, true)
        || !makeFolder(path() + "/runtime", 0700, true) || !makeFolder(path() + "/bin", 0755, false)
        || !makeFolder(path() + "/lib", 0755, false)) {
        // The chain stops at the first failing call, so errno is the one from that call.
        m_error = QStringLiteral("cannot prepare %1: errno=%2").arg(path()).arg(errno);
        return;
    }
    // A folder above that the account may not pass (a private TMPDIR outside the test wrappers) is said
    // here rather than as a child's failure far from its cause.
    const QByteArray reachable = QFile::encodeName(path() + QStringLiteral("/tmp"));
    QByteArray answer;
    // When elevated, the access check runs in a child that has already dropped to the account. The
    // lambda returns an empty string on success and the strerror text otherwise. A false return
    // (no fork, or no drop of rights) also marks the object invalid.
    if (!runStep([&reachable] { return QByteArray(::access(reachable.constData(), W_OK | X_OK) == 0 ? "" : std::strerror(errno)); },
                 &answer)
        || !answer.isEmpty())
        m_error = QStringLiteral("the account cannot reach %1 (%2): a folder above it is closed to it; the test wrappers "
                                 "(tests/support/private-tmpdir.sh) give one it can pass")
                      .arg(path(), QString::fromLocal8Bit(answer));
}

bool OtherAccount::elevated()
{
    return ::geteuid() == 0;
}

QString OtherAccount::unavailableReason()
{
    if (elevated() && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv is missing: a child cannot be started as another account");
    return {};
}

bool OtherAccount::isValid() const
{
    return m_dir.isValid() && m_error.isEmpty();
}

QString OtherAccount::path() const
{
    return m_dir.path();
}

QString OtherAccount::copyProgram(const QString& program)
{
    const QString copy = path() + QStringLiteral("/bin/") + QFileInfo(program).fileName();
    // QFile::copy does not overwrite an existing file, so the old copy is removed first so that a
    // repeated call succeeds.
    QFile::remove(copy);
    if (!QFile::copy(program, copy) || !QFile::setPermissions(copy, kEveryoneRuns)) {
        m_error = QStringLiteral("cannot copy %1 to %2").arg(program, copy);
        return {};
    }
    return provideLibrariesOf(program) ? copy : QString();
}

bool OtherAccount::provideLibrariesOf(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(60000) || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0) {
        m_error = QStringLiteral("ldd %1 failed: %2").arg(program, QString::fromLocal8Bit(ldd.readAllStandardError()));
        return false;
    }
    // The trailing slash keeps a sibling folder that shares the prefix (build vs. build2) from
    // matching.
    const QString buildTree = QFileInfo(QStringLiteral(TARSILON_BUILD_TREE)).canonicalFilePath() + QLatin1Char('/');
    // "\tlibName.so => /resolved/path/libName.so (0x...)": the copy takes the name the loader looks for.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+=>\\s+(/\\S+)\\s+\\(0x"),
                                         QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromLocal8Bit(ldd.readAllStandardOutput()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString resolved = QFileInfo(match.captured(2)).canonicalFilePath();
        // Libraries outside the build tree are left alone: the account loads them from where they
        // are.
        if (!resolved.startsWith(buildTree))
            continue;
        // captured(1) is the name the loader asks for, such as libx.so.1, even when it resolves to
        // libx.so.1.2.
        const QString copy = path() + QStringLiteral("/lib/") + match.captured(1);
        // A library that an earlier program already brought is copied only once.
        if (QFileInfo::exists(copy))
            continue;
        if (!QFile::copy(resolved, copy) || !QFile::setPermissions(copy, kEveryoneRuns)) {
            m_error = QStringLiteral("cannot copy %1 to %2").arg(resolved, copy);
            return false;
        }
    }
    return true;
}

QProcessEnvironment OtherAccount::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("TMPDIR"), path() + QStringLiteral("/tmp"));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), path() + QStringLiteral("/runtime"));
    const QString libraries = base.value(QStringLiteral("LD_LIBRARY_PATH"));
    // An existing value "A:B" becomes "<path>/lib:A:B", so the copies win over any build-tree path
    // already on it.
    base.insert(QStringLiteral("LD_LIBRARY_PATH"),
                path() + QStringLiteral("/lib") + (libraries.isEmpty() ? QString() : QLatin1Char(':') + libraries));
    return base;
}

void OtherAccount::start(QProcess& process, const QString& program, const QStringList& arguments) const
{
    // An environment the test set is kept as it is, without lib/ added.
    if (process.processEnvironment().isEmpty())
        process.setProcessEnvironment(environment());
    if (process.workingDirectory().isEmpty())
        process.setWorkingDirectory(path());
    const QString id = QString::number(kUid);
    // Real and effective uid and gid are both switched, and supplementary groups are cleared; "--"
    // keeps the program's own options away from setpriv.
    if (elevated())
        process.start(QStringLiteral("setpriv"),
                      QStringList{"--reuid=" + id, "--regid=" + id, QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                          + arguments);
    else
        process.start(program, arguments);
}

bool OtherAccount::giveToAccount(const QString& path) const
{
    // Without root the account is this user, who already owns the path.
    if (!elevated())
        return true;
    const QString id = QString::number(kUid);
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), id + QLatin1Char(':') + id, path}) == 0;
}

bool OtherAccount::runStep(const std::function<QByteArray()>& step, QByteArray* output)
{
    if (!elevated()) {
        *output = step();
        return true;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        ::alarm(30);
        // setgroups and setgid must come before setuid, which removes the right to change them.
        // The getuid check confirms the drop, and exit 3 reports a failure as an abnormal end.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0 || ::getuid() != kUid)
            ::_exit(3);
        const QByteArray bytes = step();
        for (qint64 done = 0; done < bytes.size();) {
            const ssize_t n = ::write(pipeFds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                ::_exit(4);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    output->clear();
    char buffer[4096];
    // Reads until end of file, which comes once the child exits. This needs the parent's own write
    // end closed first, or the read would never see end of file. EINTR retries the read.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output->append(buffer, int(n));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or any nonzero code gives false, and *output keeps whatever bytes arrived before
    // that.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tarsilon::test
