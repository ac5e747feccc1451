#include "SetupScriptRun.h"

#include <os/Elevation.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <grp.h>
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

} // namespace

SetupScriptOutcome runSetupScript(const SetupScriptJob& job)
{
    SetupScriptOutcome outcome;
    const QString parent = job.runAs ? QDir::tempPath() : job.folderParent;
    QTemporaryDir folder(QDir(parent).filePath(job.folderTemplate));
    if (!folder.isValid())
        return outcome;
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
        written.prepend(folder.path());
        for (const QString& entry : written) {
            if (::chown(QFile::encodeName(entry).constData(), job.runAs->uid, job.runAs->gid) != 0)
                return outcome;
        }
    }

    ShellScriptParameters parameters;
    for (auto it = job.parameters.cbegin(); it != job.parameters.cend(); ++it)
        parameters.insert(it.key(), QString(it.value()).replace(QLatin1String("{folder}"), folder.path()));

    std::unique_ptr<QProcess> process = job.runAs ? std::make_unique<AccountProcess>(*job.runAs)
                                                  : std::make_unique<QProcess>();
    process->setProgram(shellScriptProgram());
    process->setArguments(buildShellScriptArguments(scriptPath, parameters));
    process->setWorkingDirectory(folder.path());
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
    if (!job.keepFile.isEmpty()) {
        QFile kept(folder.filePath(job.keepFile));
        outcome.keptFileExists = kept.exists();
        if (kept.open(QIODevice::ReadOnly)) {
            outcome.keptFileRead = true;
            outcome.keptFile = kept.readAll();
        }
    }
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
    return SetupScriptJob::Account{user->uid, user->gid, user->name, user->home};
}
