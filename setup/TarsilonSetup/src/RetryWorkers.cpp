// The two retry workers: the setup program started in "--retry-desktop-shortcut" or
// "--retry-install-state" mode, reporting over the retry report channel.
#include <TarsilonSetup/DesktopShortcut.h>
#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerRetryReport.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>
#include <TarsilonSetup/SetupEntry.h>

#include "SetupText.h"

#include <os/Elevation.h>
#include <os/KnownFolders.h>
#include <os/PrivateFolder.h>
#include <os/RegistryStore.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLogFileName[] = "desktop_shortcut_retry_worker.log";

// A folder this process may write its log into: created when missing, a real folder (not a link) owned
// by this user, so nobody else can swap the file.
bool ownLogFolder(const QString& folder)
{
    // mkpath also succeeds when the folder already exists. So the check below is what turns away a
    // folder made earlier by another account, or a link placed at that path.
    if (!QDir().mkpath(folder))
        return false;
    struct stat st {};
    // lstat does not follow a symbolic link at the folder path, so a link fails S_ISDIR instead of
    // being taken for its target. The owner is compared with the effective uid, the identity that
    // will create the log file.
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Appends the whole line or nothing usable; never follows a link at the file.
bool appendLine(const QString& path, const QByteArray& line)
{
    // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link. O_APPEND places
    // every write at the current end of the file. The 0600 mode applies only when the file is
    // created; an existing file keeps its own mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    // write may accept fewer bytes than asked, so the loop resumes from `done`. For example, with
    // a 300-byte line, a first write of 200 is followed by a write of the last 100 bytes starting
    // at offset 200.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        // An interrupted write is retried. Any other error, or a write of zero bytes, ends the
        // loop with `done` short of the line size.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Success needs the whole line and a successful fsync. A partial line stays in the file, but
    // the caller is told the append failed and goes on to its next folder. The result of close
    // does not change the answer.
    const bool ok = done == line.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Keeps the desktop-shortcut worker's report: on leaving, however it leaves, the report gets its exit
// code, goes to the worker log and is sent.
struct RetryReportGuard
{
    // These are references to the worker's own locals. In `return exitCode = ...` the assignment
    // happens before locals are destroyed, so the destructor reads the final exit code and report.
    QJsonObject& report;
    int& exitCode;
    QString channelName;
    quint32 serverProcessId = 0;
    bool armed = true;

    // Inserts exitCode last, then writes the log. Logging adds time, processId and either logPath
    // or logWriteError to the report, so the report that is sent also says where its log line
    // went.
    ~RetryReportGuard()
    {
        if (!armed)
            return;
        report.insert(QStringLiteral("exitCode"), exitCode);
        appendRetryWorkerLog(report);
        sendRetryReport(channelName, serverProcessId, report);
    }
};

} // namespace

// Leaves "status" as it is, which is "failed" from the worker's start. It returns the worker's
// failure code, so a caller can set the report and its exit code in one `return exitCode = ...`
// statement.
int setRetryWorkerError(QJsonObject& report, const QString& errorCode, const QString& detail)
{
    report.insert(QStringLiteral("errorCode"), errorCode);
    report.insert(QStringLiteral("detail"), detail);
    return 13;
}

void appendRetryWorkerLog(QJsonObject& report)
{
    QStringList folders;
    // The machine data root is the first candidate, and it is skipped when empty. The temporary
    // installer folder comes next and is used only when the first append fails.
    const QString machine = tarsilon::os::KnownFolders::machineDataRoot();
    if (!machine.isEmpty())
        folders << QDir(machine).filePath(QStringLiteral("Tarsilon/Logs/Install"));
    // The temporary folder's installer folder: in a shared temporary folder one with this account's id, and
    // only when it is this account's private folder (never another account's entry or link).
    const QString temp = QDir::tempPath();
    // For example, with effective uid 1000 and a temporary folder that is not this account's own,
    // the installer folder is "Tarsilon_Installer-1000".
    const QString installer = QDir(temp).filePath(temporaryFolderIsOwn(temp)
                                                      ? QStringLiteral("Tarsilon_Installer")
                                                      : QStringLiteral("Tarsilon_Installer-%1").arg(::geteuid()));
    // The Logs subfolder becomes a candidate only when the installer folder could be made private.
    // Whether Logs itself exists and is owned by this account is then checked by ownLogFolder.
    if (tarsilon::os::makePrivateFolder(installer))
        folders << QDir(installer).filePath(QStringLiteral("Logs"));

    // Set before the loop, so these fields appear both in the written line and in the report the
    // caller sends afterwards.
    report.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
    report.insert(QStringLiteral("processId"), QString::number(QCoreApplication::applicationPid()));
    for (const QString& folder : folders) {
        if (!ownLogFolder(folder))
            continue;
        const QString path = QDir(folder).filePath(QLatin1String(kLogFileName));
        // logPath goes in before serializing, so the written line names its own file. A
        // logWriteError left by an earlier call is removed, so a successful line carries no stale
        // error.
        report.insert(QStringLiteral("logPath"), native(path));
        report.remove(QStringLiteral("logWriteError"));
        // Returns on the first successful append and leaves logPath naming that file. After a
        // failed attempt, the next folder overwrites logPath, or the lines below remove it.
        if (appendLine(path, QJsonDocument(report).toJson(QJsonDocument::Compact) + "\r\n"))
            return;
    }
    // Reached when every candidate failed, or when there were no candidates at all.
    report.remove(QStringLiteral("logPath"));
    report.insert(QStringLiteral("logWriteError"), QStringLiteral("No retry worker log could be written."));
}

// Starts in phase retry_prepare with status "failed" and exit code 13. Each check that fails
// returns through setRetryWorkerError, and the guard then logs and sends the report. Only after
// every check passes does the phase become retry_create.
int runDesktopShortcutRetryWorker(const QString& channelName, quint32 serverProcessId)
{
    QJsonObject report{{QStringLiteral("phase"), QStringLiteral("retry_prepare")},
                       {QStringLiteral("status"), QStringLiteral("failed")}};
    int exitCode = 13;
    // Declared after report and exitCode, so it is destroyed before them and its destructor still
    // reads live objects.
    RetryReportGuard guard{report, exitCode, channelName, serverProcessId};

    const QString manifestPath = locateInstallerManifest();
    // Recorded before loading, so a failed load still reports which manifest file was tried.
    report.insert(QStringLiteral("manifestPath"), native(manifestPath));
    InstallerManifest manifest;
    QString error;
    if (!loadInstallerManifest(manifestPath, &manifest, &error))
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_manifest_load"), error);
    report.insert(QStringLiteral("expectedVersion"), manifest.version);
    ProductFeatureSelectionModel model;
    if (!model.initialize(manifest, &error))
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_selection_initialize"), error);

    const InstallStateLocation location{manifest.productKey, QString()};
    // Recorded before loading, for the same reason: a failed state load still names the file.
    report.insert(QStringLiteral("statePath"), native(installStateFilePath(location)));
    InstallState state;
    if (!loadInstallState(location, manifest, model, &state, &error))
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_state_load"), error);
    // A load can succeed without finding any saved state. That case is reported as its own error
    // rather than as a load failure.
    if (!state.loaded)
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_state_missing"),
                                              QStringLiteral("The machine installation state is missing."));
    // A task map with no desktopicon entry counts as not selected.
    const bool selected = state.tasks.value(QStringLiteral("desktopicon"), false);
    report.insert(QStringLiteral("installedVersion"), state.version);
    report.insert(QStringLiteral("desktopiconSelected"), selected);
    if (!selected)
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_task_not_selected"),
                                              QStringLiteral("The saved desktopicon task is not selected."));
    // Runs after installedVersion is recorded, so a mismatch report shows both the installed
    // version and the expected version.
    if (state.version != manifest.version)
        return exitCode = setRetryWorkerError(report, QStringLiteral("retry_version_mismatch"),
                                              QStringLiteral("The installed version no longer matches this package."));

    const QString installDir = QDir::cleanPath(QDir::fromNativeSeparators(state.installDir));
    QString desktopError;
    const QString desktop = DesktopShortcut::publicDesktopDirectory(&desktopError);
    const DesktopShortcut::Plan shortcutPlan =
        DesktopShortcut::planFor(desktop, manifest.displayName, installDir, manifest.exeName);
    DesktopShortcut::Result result;
    // When the public desktop folder cannot be found, no shortcut is attempted. The lookup's error
    // becomes the result's stage and detail.
    if (desktop.isEmpty()) {
        result.stage = QStringLiteral("public_desktop_path");
        result.detail = desktopError;
    } else {
        result = DesktopShortcut::createOrReplace(shortcutPlan);
    }
    // From here on, status, errorCode and detail come only from the shortcut result. errorCode is
    // set to result.stage even when the creation succeeded.
    report.insert(QStringLiteral("phase"), QStringLiteral("retry_create"));
    report.insert(QStringLiteral("path"), native(shortcutPlan.shortcutPath));
    report.insert(QStringLiteral("expectedTarget"), native(shortcutPlan.targetPath));
    report.insert(QStringLiteral("actualTarget"), native(result.actualTarget));
    report.insert(QStringLiteral("status"), result.succeeded ? QStringLiteral("completed") : QStringLiteral("failed"));
    report.insert(QStringLiteral("errorCode"), result.stage);
    report.insert(QStringLiteral("detail"), result.detail);
    // 0 on success, 82 on any failure at the creation stage, including a missing public desktop.
    // The guard records this value as exitCode.
    exitCode = result.succeeded ? 0 : 82;
    return exitCode;
}

// Promotes the pending installation record to the saved state only when four things match: the
// manifest version, this scope's uninstall registration, the install location and a resolvable
// uninstaller. It writes no worker log, and sends only status and detail.
int runInstallationRecordRetryWorker(const QString& channelName, quint32 serverProcessId)
{
    QString error;
    bool saved = false;
    InstallerManifest manifest;
    ProductFeatureSelectionModel model;
    if (loadInstallerManifest(locateInstallerManifest(), &manifest, &error) && model.initialize(manifest, &error)) {
        const InstallStateLocation location{manifest.productKey, QString()};
        InstallState pending;
        // The loaded record must exist and carry exactly the manifest's version; anything else
        // stops the promotion.
        bool accepted = loadInstallState(location, manifest, model, &pending, &error, true) && pending.loaded
                        && pending.version == manifest.version;
        QString uninstaller;
        if (accepted) {
            // The registration of the scope the installation uses: the machine's when root, else the user's.
            const tarsilon::os::RegistryStore hive(tarsilon::os::Elevation::isElevated()
                                                       ? tarsilon::os::RegistryStore::Hive::LocalMachine
                                                       : tarsilon::os::RegistryStore::Hive::CurrentUser);
            // The registration key name comes from the manifest. An empty name is rejected below
            // rather than reading the parent key.
            const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")
                                + manifest.uninstallRegKeyName;
            const auto clean = [](const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); };
            // Both install paths are normalized before comparing, so "/opt/app/" and "/opt/app"
            // are equal. DisplayVersion must equal the manifest version exactly.
            accepted = !manifest.uninstallRegKeyName.isEmpty()
                       && hive.stringValue(key, QStringLiteral("DisplayVersion")) == manifest.version
                       && clean(hive.stringValue(key, QStringLiteral("InstallLocation"))) == clean(pending.installDir);
            if (accepted) {
                // resolveUninstaller may fill `error`; an empty result rejects the record.
                uninstaller = resolveUninstaller(pending.installDir, pending.uninstallExe, &error);
                accepted = !uninstaller.isEmpty();
            }
        }
        // The generic text is used only when no step left a more specific error. A manifest or
        // state load error therefore reaches the report as it was.
        if (!accepted && error.isEmpty())
            error = QStringLiteral("The pending installation record does not match the current installation.");
        if (accepted) {
            // The saved state uses the uninstaller path resolved above, not the pending record's
            // own uninstallExe.
            saved = saveInstallState(location, manifest, model, pending.installDir, pending.buildConfig,
                                     pending.maintenanceLanguageId, pending.features, pending.tasks, uninstaller,
                                     &error);
            if (saved) {
                // `error` is cleared so a completed report has an empty detail. The pending file
                // is removed only after a successful save, and a failed removal is ignored.
                error.clear();
                QFile::remove(pendingInstallStateFilePath(location));
            }
        }
    }
    // Sent on every path, including when the manifest could not be loaded; in that case detail
    // holds the load error.
    sendRetryReport(channelName, serverProcessId,
                    QJsonObject{{QStringLiteral("status"), saved ? QStringLiteral("completed") : QStringLiteral("failed")},
                                {QStringLiteral("detail"), error}});
    return saved ? 0 : 13;
}
