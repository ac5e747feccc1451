#include "SetupScriptRun.h"

#include <os/Elevation.h>
#include <os/TreeRemoval.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// A process that drops to another account between fork and exec. Everything it needs is worked out
// before the fork, so the child calls only async-signal-safe functions.
class AccountProcess : public QProcess
{
public:
    explicit AccountProcess(const SetupScriptJob::Account& account) : m_uid(account.uid), m_gid(account.gid)
    {
        const QByteArray name = account.name.toLocal8Bit();
        int count = 64;
        m_groups.resize(count);
        if (getgrouplist(name.constData(), m_gid, m_groups.data(), &count) < 0) {
            m_groups.resize(count);
            if (getgrouplist(name.constData(), m_gid, m_groups.data(), &count) < 0)
                count = 0;
        }
        m_groups.resize(count);
        if (m_groups.empty())
            m_groups.push_back(m_gid);
    }

protected:
    void setupChildProcess() override
    {
        if (::setgroups(m_groups.size(), m_groups.data()) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0
            || ::getuid() != m_uid || ::geteuid() != m_uid)
            ::_exit(126);
    }

private:
    uid_t m_uid;
    gid_t m_gid;
    std::vector<gid_t> m_groups;
};

// The most of a kept file that is read back.
constexpr qint64 kKeptFileLimit = 1024 * 1024;

// A descriptor closed with the object.
struct Descriptor
{
    explicit Descriptor(int descriptor = -1) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The run's folder, removed with everything in it when the object goes.
struct RunFolder
{
    ~RunFolder()
    {
        if (!top.isEmpty())
            (void)tarsilon::os::TreeRemoval::removeTree(QFile::decodeName(top));
    }
    QByteArray top;  // made by this process; removed
    QByteArray work; // the script's folder: `top`, or with an account its folder inside `top`
    Descriptor workFolder;
};

// Makes the run's folder from `pattern` ("<parent>/<name>-XXXXXX"). With an account the folder made is
// this process's (0711) and holds the account's folder "work": the account can neither move nor replace
// what is read back and removed here, and the walk below it goes by descriptors.
bool makeRunFolder(QByteArray pattern, bool forAccount, RunFolder* folder)
{
    if (!::mkdtemp(pattern.data()))
        return false;
    folder->top = pattern;
    folder->work = pattern;
    if (forAccount) {
        folder->work += "/work";
        if (::chmod(pattern.constData(), 0711) != 0 || ::mkdir(folder->work.constData(), 0700) != 0)
            return false;
    }
    folder->workFolder.fd = ::open(folder->work.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder->workFolder.fd >= 0;
}

// Reads `name` of the folder back: only a regular file of `owner` that is no link, of at most
// kKeptFileLimit bytes. A FIFO or device in its place is never waited on.
void readKeptFile(int folder, const QByteArray& name, uid_t owner, SetupScriptOutcome* outcome)
{
    const Descriptor file(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
        return;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner || st.st_size > kKeptFileLimit)
        return;
    // Sized as the file was; one byte more tells a file that grew since.
    QByteArray bytes(int(st.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() > kKeptFileLimit)
                return;
            bytes.resize(int(qMin<qint64>(bytes.size() * 2, kKeptFileLimit + 1)));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0)
            break;
        total += n;
    }
    bytes.truncate(int(total));
    outcome->keptFile = bytes;
    outcome->keptFileRead = true;
}

} // namespace

SetupScriptOutcome runSetupScript(const SetupScriptJob& job)
{
    SetupScriptOutcome outcome;
    // The account's HOME reaches the script as text: a name that is not UTF-8 would be another folder's.
    if (job.runAs && !job.runAs->nativeHome.isEmpty() && QFile::encodeName(job.runAs->home) != job.runAs->nativeHome)
        return outcome;
    const QString parent = job.runAs ? QDir::tempPath() : job.folderParent;
    RunFolder run;
    if (!makeRunFolder(QFile::encodeName(QDir(parent).filePath(job.folderTemplate)), job.runAs.has_value(), &run))
        return outcome;
    const QDir folder(QFile::decodeName(run.work));
    outcome.folder = folder.path();
    const QString scriptPath = folder.filePath(job.scriptName);
    QStringList written{scriptPath};
    bool good = writeSetupResource(job.resource, scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString& program : job.programs) {
        if (!good)
            break;
        written << folder.filePath(QFileInfo(program).fileName());
        good = writeSetupResource(program, written.last(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!good) {
        outcome.stage = QFileInfo::exists(scriptPath) ? SetupScriptOutcome::Stage::WriteFailed
                                                      : SetupScriptOutcome::Stage::PrepareFailed;
        return outcome;
    }
    if (job.runAs) {
        // The folder is still this process's alone: its files, then the folder itself, go to the account.
        for (const QString& entry : written) {
            if (::fchownat(run.workFolder.fd, QFile::encodeName(QFileInfo(entry).fileName()).constData(),
                           job.runAs->uid, job.runAs->gid, AT_SYMLINK_NOFOLLOW) != 0)
                return outcome;
        }
        if (::fchown(run.workFolder.fd, job.runAs->uid, job.runAs->gid) != 0)
            return outcome;
    }

    ShellScriptParameters parameters;
    for (auto it = job.parameters.cbegin(); it != job.parameters.cend(); ++it)
        parameters.insert(it.key(), QString(it.value()).replace(QLatin1String("{folder}"), outcome.folder));

    std::unique_ptr<QProcess> process = job.runAs ? std::make_unique<AccountProcess>(*job.runAs)
                                                  : std::make_unique<QProcess>();
    process->setProgram(shellScriptProgram());
    process->setArguments(buildShellScriptArguments(scriptPath, parameters));
    process->setWorkingDirectory(outcome.folder);
    process->setStandardInputFile(QProcess::nullDevice());
    if (job.runAs) {
        QProcessEnvironment environment;
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const char* kept : {"PATH", "LANG", "LC_ALL", "LC_CTYPE", "TZ"}) {
            if (own.contains(QLatin1String(kept)))
                environment.insert(QLatin1String(kept), own.value(QLatin1String(kept)));
        }
        environment.insert(QStringLiteral("HOME"), job.runAs->home);
        environment.insert(QStringLiteral("USER"), job.runAs->name);
        environment.insert(QStringLiteral("LOGNAME"), job.runAs->name);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(job.runAs->home).filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(job.runAs->home).filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
        process->setProcessEnvironment(environment);
    }

    process->start(QIODevice::ReadOnly);
    const bool started = job.startTimeoutMs <= 0 || process->waitForStarted(job.startTimeoutMs);
    if (!started || !process->waitForFinished(job.finishTimeoutMs)) {
        process->kill();
        process->waitForFinished(job.killWaitMs);
        outcome.stage = SetupScriptOutcome::Stage::StartOrWaitFailed;
        return outcome;
    }
    outcome.stage = SetupScriptOutcome::Stage::Finished;
    outcome.crashed = process->exitStatus() != QProcess::NormalExit;
    outcome.exitCode = process->exitCode();
    outcome.standardOutput = process->readAllStandardOutput();
    outcome.standardError = process->readAllStandardError();
    if (!job.keepFile.isEmpty())
        readKeptFile(run.workFolder.fd, QFile::encodeName(job.keepFile), job.runAs ? job.runAs->uid : ::geteuid(),
                     &outcome);
    return outcome;
}

bool writeSetupResource(const QString& resource, const QString& target, QFileDevice::Permissions permissions)
{
    QFile source(resource);
    QFile file(target);
    if (!source.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray bytes = source.readAll();
    const bool whole = file.write(bytes) == source.size() && file.flush() && file.setPermissions(permissions);
    file.close();
    return whole;
}

std::optional<SetupScriptJob::Account> perUserScriptAccount()
{
    if (!tarsilon::os::Elevation::isElevated())
        return std::nullopt;
    const auto user = tarsilon::os::Elevation::invokingUser();
    if (!user)
        return std::nullopt;
    return SetupScriptJob::Account{user->uid, user->gid, user->name, user->home, user->nativeHome};
}
