// The per-user data cleanup, its script run, the reassessment of the backend's all-users cleanup and the
// checks after a modify.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/UserDataSteps.h>

#include "SetupScriptRun.h"

#include <os/CredentialStore.h>
#include <os/Elevation.h>
#include <os/RegistryStore.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The remover the cleanup script hands its trees to; it runs from beside the script.
const char kTreeRemoverResource[] = ":/installer/TarsilonTreeRemover";
// The saved-credential entry that clearCurrentUserDataStep asks the credential store to remove.
const char kCredentialTarget[] = "Tarsilon.ResourceCenter.Vespira.PasswordLogin";
const char kCredentialFailure[] = "Cannot clear this user's saved Vespira sign-in credentials. Error: %1";

// The account the per-user steps act for: the invoking user when this process is root and one is known.
std::optional<tarsilon::os::Elevation::User> actingUser()
{
    // A process that is not root acts for itself, and the per-user paths come from its own
    // environment.
    if (!tarsilon::os::Elevation::isElevated())
        return std::nullopt;
    return tarsilon::os::Elevation::invokingUser();
}

// True when nothing is at the path any more (lstat: no entry, or a component is not a folder).
bool pathGone(const QString& path)
{
    // lstat does not follow links, so a dangling symlink still counts as present.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return false;
    // Any other error, such as EACCES, leaves it unknown whether the path is gone, so it is
    // reported as present.
    return errno == ENOENT || errno == ENOTDIR;
}

bool keepsItsBytes(const QByteArray& native)
{
    // The bytes must survive both a UTF-8 round trip and Qt's file-name codec round trip. A name
    // that is not UTF-8 decodes to U+FFFD and re-encodes to different bytes.
    return QString::fromUtf8(native).toUtf8() == native && QFile::encodeName(QFile::decodeName(native)) == native;
}

// False when a name the per-user folders come from (the account's home; else this process's XDG data and
// config folders and HOME) is not UTF-8: the steps carry paths as text, which would name another folder.
bool perUserFoldersKeepTheirBytes()
{
    // When root acts for an invoking user, only that account's home decides; the environment is
    // not consulted.
    if (const auto user = actingUser())
        return keepsItsBytes(user->nativeHome);
    // An unset variable yields empty bytes, which round-trip unchanged and pass.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
        if (!keepsItsBytes(qgetenv(variable)))
            return false;
    }
    return true;
}

bool underRoot(const QString& path, const QString& root)
{
    // An empty root never contains anything.
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    // The slash keeps /home/a from matching /home/ab, while root "/" contains every absolute path.
    return path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

} // namespace

// Removes failure lines whose single path lies under one of the roots and no longer exists,
// keeping every other line.
QString dropResolvedCleanupFailures(const QString& detail, const QStringList& roots)
{
    QStringList cleanRoots;
    for (const QString& root : roots) {
        if (!root.trimmed().isEmpty())
            cleanRoots.append(QDir::cleanPath(root.trimmed()));
    }
    QStringList kept;
    bool dropped = false;
    for (const QString& raw : detail.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // The header line is skipped and does not count as a drop. If every failure resolves, the
        // result is empty.
        if (line.isEmpty() || line == QLatin1String("User data cleanup incomplete:"))
            continue;
        const QList<CleanupFailure> paths = parseCleanupFailures(line);
        // Lines naming no path or several paths are kept as they are.
        if (paths.size() != 1) {
            kept.append(line);
            continue;
        }
        const QString path = QDir::cleanPath(paths.first().path);
        bool resolved = false;
        // A name that was not UTF-8 reads back as another path: its failure stays.
        if (path.contains(QChar::ReplacementCharacter)) {
            kept.append(line);
            continue;
        }
        // The first root that contains the path decides. A path under no root stays as a failure.
        for (const QString& root : cleanRoots) {
            if (underRoot(path, root)) {
                resolved = pathGone(path);
                break;
            }
        }
        if (resolved)
            dropped = true;
        else
            kept.append(line);
    }
    // The detail is returned untouched when nothing was dropped. Callers compare the result with
    // the input to tell whether anything resolved.
    return dropped ? kept.join(QLatin1Char('\n')) : detail;
}

QString perUserDataBase()
{
    // For an invoking user, the base is their home's .local/share, taken from the account and not
    // from this process's XDG variables.
    if (const auto user = actingUser())
        return QDir::cleanPath(QDir(user->home).filePath(QStringLiteral(".local/share")));
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString InstallerWizard::userDataRoot() const
{
    return QDir(perUserDataBase()).filePath(m_manifest.userDataFolderName);
}

bool runApplicationDataCleanup(const FinishingStepContext& context, QString* source, QString* detail)
{
    if (detail)
        detail->clear();
    // Records the short failure text in source and yields false.
    const auto fail = [&](const char* text) {
        if (source)
            *source = QString::fromLatin1(text);
        return false;
    };
    // The script's work folder is created under the session directory, so that directory must
    // already exist.
    if (context.sessionDirectory.isEmpty() || !QFileInfo(context.sessionDirectory).isDir())
        return fail("Cannot prepare application data cleanup.");

    SetupScriptJob job;
    job.resource = QStringLiteral(":/installer/RemoveApplicationData.sh");
    job.scriptName = QStringLiteral("cleanup.sh");
    job.folderParent = context.sessionDirectory;
    job.folderTemplate = QStringLiteral("application-data-XXXXXX");
    job.keepFile = QStringLiteral("failures.txt");
    job.programs = QStringList{QString::fromLatin1(kTreeRemoverResource)};
    job.parameters = {
        {QStringLiteral("UserDataRoot"), context.userDataRoot},
        {QStringLiteral("FailureFile"), QStringLiteral("{folder}/failures.txt")},
        {QStringLiteral("RuntimeTempRoot"), QDir::cleanPath(context.temporaryFolder)},
        {QStringLiteral("PreserveInstallerSession"), QDir::cleanPath(context.sessionDirectory)},
    };
    // The script runs as the account returned by perUserScriptAccount.
    job.runAs = perUserScriptAccount();

    const SetupScriptOutcome outcome = runSetupScript(job);
    switch (outcome.stage) {
    case SetupScriptOutcome::Stage::PrepareFailed:
    case SetupScriptOutcome::Stage::WriteFailed:
        return fail("Cannot prepare application data cleanup.");
    case SetupScriptOutcome::Stage::StartOrWaitFailed:
        return fail("Application data cleanup did not complete.");
    case SetupScriptOutcome::Stage::Finished:
        break;
    }
    // A crash, a non-zero exit or an unreadable failure file each count as failure. The detail is
    // the failure file when it was read, otherwise standard error.
    if (outcome.crashed || outcome.exitCode != 0 || !outcome.keptFileRead) {
        if (detail)
            *detail = QString::fromUtf8(outcome.keptFileRead ? outcome.keptFile : outcome.standardError).trimmed();
        return fail("Application data cleanup did not complete.");
    }
    return true;
}

FinishingStepResult clearCurrentUserDataStep(const FinishingStepContext& context)
{
    FinishingStepResult result;
    // Cancellation counts only when the context honours it. It is requested either through the
    // callback or by a flag file in the session directory.
    const auto cancelled = [&] {
        if (!context.honourCancellation)
            return false;
        if (!context.isCancelRequested()
            && !QFileInfo::exists(QDir(context.sessionDirectory).filePath(QStringLiteral("cancel_request.flag"))))
            return false;
        result.error = QStringLiteral("Cancellation requested.");
        return true;
    };
    // Cancellation is checked only before and after the data cleanup, never while a script runs.
    if (cancelled())
        return result;

    QJsonArray failures;
    // Skipped when the all-users cleanup already finished, but the saved sign-in below is still
    // handled.
    if (!context.allUsersDataCompleted) {
        const QString base = perUserDataBase();
        // A relative userDataRoot resolves under the base, and the result must lie strictly below
        // it. With base /home/a/.local/share, /home/a/.local/share/Tarsilon passes, while the base
        // itself or /tmp/x is refused.
        const QString root = QDir::cleanPath(QDir(base).absoluteFilePath(context.userDataRoot));
        if (!perUserFoldersKeepTheirBytes()) {
            failures.append(QJsonObject{{QStringLiteral("source"), QStringLiteral("Cannot locate the user data directory.")},
                                        {QStringLiteral("detail"), QStringLiteral("The name of the account's home or data "
                                                                                  "folder is not valid UTF-8.")}});
        } else if (base.isEmpty() || context.userDataRoot.isEmpty() || !root.startsWith(base + QLatin1Char('/'))) {
            failures.append(QJsonObject{{QStringLiteral("source"), QStringLiteral("Cannot locate the user data directory.")}});
        } else {
            QString source;
            QString scriptDetail;
            if (!runApplicationDataCleanup(context, &source, &scriptDetail))
                failures.append(QJsonObject{{QStringLiteral("source"), source}, {QStringLiteral("detail"), scriptDetail}});
            // The viewer's settings live apart from its data here: the product's folder below the
            // account's config folder goes too.
            FinishingStepContext config = context;
            // The config root reuses the data folder's last name, so .../share/Tarsilon maps to
            // Tarsilon under the config base.
            config.userDataRoot = QDir(perUserConfigBase()).filePath(QFileInfo(root).fileName());
            // A missing config folder is not a failure. source and scriptDetail are reused from
            // the first run, and are overwritten when this run fails.
            if (!perUserConfigBase().isEmpty() && QFileInfo(config.userDataRoot).isDir()
                && !runApplicationDataCleanup(config, &source, &scriptDetail))
                failures.append(QJsonObject{{QStringLiteral("source"), source}, {QStringLiteral("detail"), scriptDetail}});
        }
    }
    if (cancelled())
        return result;

    // The saved sign-in. A root process cannot reach the invoking user's session bus, so it cannot tell
    // "nothing saved" from "not reachable" and says so.
    const auto credentialFailure = [&](int code, const QString& reason) {
        failures.append(QJsonObject{{QStringLiteral("source"), QString::fromLatin1(kCredentialFailure)},
                                    {QStringLiteral("code"), QString::number(code)},
                                    {QStringLiteral("detail"), reason}});
    };
    // Root acting for an invoking user always records an EACCES failure here, because that user's
    // keyring is out of reach.
    if (actingUser()) {
        credentialFailure(EACCES, QStringLiteral("The invoking user's keyring cannot be reached from an elevated setup."));
    } else if (!tarsilon::os::CredentialStore::isAvailable()) {
        result.logLines << QStringLiteral(
            "Saved sign-in deletion skipped: no Secret Service answers, so nothing can have been saved.");
    } else if (!tarsilon::os::CredentialStore::remove(QString::fromLatin1(kCredentialTarget))) {
        credentialFailure(EIO, QStringLiteral("The Secret Service refused the deletion."));
    }

    if (failures.isEmpty()) {
        result.ok = true;
        return result;
    }
    // Failures travel as compact JSON {"cleanupFailures":[...]} in error, and ok stays false.
    result.error = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("cleanupFailures"), failures}}).toJson(QJsonDocument::Compact));
    return result;
}

bool prepareInstallDirectoryCleanup(const InstallDirectoryCleanupRequest& request, QString* program,
                                    QStringList* arguments, QString* error)
{
    // The script is written owner read/write into the work directory. The remover goes beside it
    // with owner execute, because the script runs it from there.
    const QDir work(request.workDirectory);
    const QString script = work.filePath(QStringLiteral("cleanup.sh"));
    if (!writeSetupResource(QStringLiteral(":/installer/RemoveApplicationData.sh"), script,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !writeSetupResource(QString::fromLatin1(kTreeRemoverResource),
                               work.filePath(QFileInfo(QString::fromLatin1(kTreeRemoverResource)).fileName()),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        if (error)
            *error = QStringLiteral("Cannot prepare application data cleanup.");
        return false;
    }
    // Root targets the machine-wide hive and any other user targets its own. The hive path is
    // passed to the script.
    const auto hive = tarsilon::os::Elevation::isElevated() ? tarsilon::os::RegistryStore::Hive::LocalMachine
                                                            : tarsilon::os::RegistryStore::Hive::CurrentUser;
    *program = shellScriptProgram();
    *arguments = buildShellScriptArguments(
        script, {{QStringLiteral("RetryInstallDirectoryRoot"), request.installDirectory},
                 {QStringLiteral("RetryUninstallKey"), request.uninstallKey},
                 {QStringLiteral("RetryRegistryHive"), tarsilon::os::RegistryStore::hivePath(hive)},
                 {QStringLiteral("FailureFile"), request.failureFile}});
    return true;
}

bool InstallerWizard::clearCurrentUserData(QString* detail, bool honourCancellation)
{
    // Log lines are forwarded to the frontend log even when the step fails.
    const FinishingStepResult result = clearCurrentUserDataStep(finishingStepContext(honourCancellation));
    for (const QString& line : result.logLines)
        appendFrontendLog(line);
    if (detail)
        *detail = result.error;
    return result.ok;
}

void InstallerWizard::reassessAllUsersDataCleanup(const QStringList& roots)
{
    bool anyCompleted = false;
    // Only all_users_data actions that failed or warned are reassessed.
    for (BackendOperationAction& action : m_operationResult.actions) {
        if (action.stage != QLatin1String("all_users_data")
            || (action.status != QLatin1String("failed") && action.status != QLatin1String("warning")))
            continue;
        const QString reduced = dropResolvedCleanupFailures(action.detail, roots);
        // An unchanged detail means nothing resolved, so the action keeps its status.
        if (reduced == action.detail)
            continue;
        // Partly resolved: the shorter detail replaces the old one and is recorded as a warning,
        // while the status stays.
        if (!reduced.isEmpty()) {
            action.detail = reduced;
            recordStepWarning(QStringLiteral("all_users_data"), reduced);
            continue;
        }
        // Fully resolved: the action becomes completed and moves from failed, clamped at 0, to
        // completed in the summary.
        if (action.status == QLatin1String("failed"))
            m_operationResult.summary.failed = qMax(0, m_operationResult.summary.failed - 1);
        action.status = QStringLiteral("completed");
        action.detail.clear();
        action.errorCode.clear();
        action.exitCode = -1;
        ++m_operationResult.summary.completed;
        m_stepWarnings.remove(QStringLiteral("all_users_data"));
        anyCompleted = true;
    }
    // The whole operation becomes succeeded only when an action was completed here and no failed
    // or cancelled step remains.
    if (anyCompleted && m_operationResult.summary.failed == 0 && m_operationResult.summary.cancelled == 0) {
        m_operationResult.status = QStringLiteral("succeeded");
        m_operationResult.detail.clear();
    }
}

QString InstallerWizard::desktopShortcutPath(QString* error) const
{
    // An empty public desktop gives an empty path, with publicDesktopDirectory filling error.
    const QString desktop = DesktopShortcut::publicDesktopDirectory(error);
    if (desktop.isEmpty())
        return {};
    return QDir(desktop).filePath(m_manifest.displayName + QStringLiteral(".desktop"));
}

DesktopShortcut::Plan InstallerWizard::desktopShortcutPlan(QString* error) const
{
    if (error)
        error->clear();
    const QString desktop = DesktopShortcut::publicDesktopDirectory(error);
    // Without a directory page, the plan gets an empty install directory.
    return DesktopShortcut::planFor(desktop, m_manifest.displayName,
                                    m_installDirEdit ? givenPath(m_installDirEdit->text()) : QString(),
                                    m_manifest.exeName);
}

DesktopShortcut::Plan InstallerWizard::plannedDesktopShortcut(QString* error) const
{
    return desktopShortcutPlan(error);
}

bool InstallerWizard::verifyDesktopShortcutRemoved(QString* error)
{
    QString lookupError;
    const QString path = desktopShortcutPath(&lookupError);
    if (path.isEmpty()) {
        if (error)
            *error = tx("Cannot locate the public desktop. See the installer log for details.");
        appendFrontendLog(lookupError);
        return false;
    }
    // QFileInfo::exists follows links, so a dangling shortcut link is caught by the separate
    // isSymLink check.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (error)
            *error = tx("The public desktop shortcut could not be removed: %1").arg(QDir::toNativeSeparators(path));
        appendFrontendLog(QStringLiteral("Desktop shortcut removal failed. path=%1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

bool InstallerWizard::verifyDeselectedTasksRemoved(const QMap<QString, bool>& before, const QMap<QString, bool>& after,
                                                   QString* error)
{
    // A task counts as dropped only when it was on before and is off or missing after.
    const auto dropped = [&](const char* task) {
        const QString id = QString::fromLatin1(task);
        return before.value(id, false) && !after.value(id, false);
    };
    if (dropped("desktopicon") && !verifyDesktopShortcutRemoved(error))
        return false;
    if (dropped("contextmenu")) {
        // Context-menu removal is judged by the backend's contextmenu_unregister stage result, not
        // by checking the system.
        if (!stageCompleted(m_operationResult, QStringLiteral("contextmenu_unregister"))) {
            if (error)
                *error = tx("The feature changes are complete, but the old context menu could not be removed. Review "
                            "the unfinished steps.");
            return false;
        }
        // On success any error text left by the desktop check is cleared.
        if (error)
            error->clear();
    }
    return true;
}
