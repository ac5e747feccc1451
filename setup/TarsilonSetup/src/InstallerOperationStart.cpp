// Turning the user's choice into a running backend: the maintenance page's availability checks and summary,
// the modify and repair prechecks, and the four start routines.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/InstalledProductRegistration.h>

#include "SetupText.h"

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxTheme.h>

#include <os/KnownFolders.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

// What differs between the install, modify and repair starts after their prechecks.
struct InstallerWizard::OperationStartPlan
{
    // Handed to installLogFilePath beside the operation word and the session directory; each start
    // sets its own name, such as backend_modify.log for a modify.
    QString fallbackLogName;
    QString installPath;             // the target on the command line and for the disk preflight
    // Passed to preflightDiskSpace as its page. Repair sets the Repair page; install and modify
    // keep Options.
    InstallerWizardPage preflightPage = InstallerWizardPage::Options;
    InstallerWizardPage returnPage = InstallerWizardPage::Confirm; // after a refused closing or request write
    InstallerWizardPage skippedPage = InstallerWizardPage::Confirm; // when a Stop came before the start
    // When false, the closing step is skipped and the continuation runs at once as if closing had
    // succeeded. Modify and repair keep the default true; install works it out from the upgrade
    // flag and the target folder.
    bool closeViewers = true;
    bool failRequestAsOperation = false; // install: a failed request write ends the operation
    // Needed by modify and repair because maintenancePrecheck has already switched m_operation;
    // giveUp then puts back the operation saved in previous.
    bool restoreOnFailure = false;
    // Read only when restoreOnFailure is set.
    InstallerOperation previous = InstallerOperation::Install;
};

// With onWindow the dialog is parented to the top-level window and masks it; otherwise it sits on
// the wizard itself with no mask. Either way it offers a single Ok button.
void InstallerWizard::showWizardMessage(const QString& title, const QString& text, const QString& second, bool onWindow)
{
    UxMessageDialog::showMessageDialog(onWindow ? window() : this, title, text, second, QMessageBox::Ok, QMessageBox::Ok,
                                       onWindow ? UxDialog::ParentMask : UxDialog::NoMask, UxMessageSizeStandard);
}

bool InstallerWizard::hasInstalledDirectory() const
{
    // A loaded state with an empty directory counts as no installation, the same as a state that
    // never loaded.
    return m_installState.loaded && !m_installState.installDir.isEmpty();
}

// Availability.

// Modify and repair need the installed product of the package's version with a usable saved selection.
bool InstallerWizard::canMaintainSameVersion(QString* reason, const char* versionReason) const
{
    QString local;
    // Callers may pass a null reason; writes then go to a throwaway string so every branch can
    // assign without a check.
    QString* out = reason ? reason : &local;
    if (!hasInstalledDirectory()) {
        *out = tx("没有找到完整的已安装程序，将返回安装流程。");
        return false;
    }
    // The checks run in a fixed order: installed folder, then the version relation, then the saved
    // selection. The first one that fails writes its reason and ends the check.
    if (maintenanceRelation() != MaintenanceRelation::Same) {
        *out = tx(versionReason);
        return false;
    }
    // Once the folder and the version agree, checkSavedSelection decides both the result and the
    // reason.
    return checkSavedSelection(out);
}

bool InstallerWizard::canModify(QString* reason) const
{
    // canModify and canRepair share one check and differ only in the message shown when the
    // versions do not match.
    return canMaintainSameVersion(reason, "修改功能与选项仅支持当前安装包版本与已安装版本一致的场景。");
}

bool InstallerWizard::canRepair(QString* reason) const
{
    return canMaintainSameVersion(reason, "修复仅支持当前安装包版本与已安装版本一致的场景。");
}

bool InstallerWizard::canUninstall(QString* reason) const
{
    QString local;
    QString* out = reason ? reason : &local;
    // Cleared so that a successful check leaves the caller an empty reason.
    out->clear();
    if (!hasInstalledDirectory()) {
        *out = tx("没有找到完整的已安装程序，将返回安装流程。");
        return false;
    }
    // resolveInstalledUninstaller reports failure with an empty path and fills the reason. The
    // resolved path is thrown away here; only its presence counts.
    return !resolveInstalledUninstaller(m_manifest, m_installState.installDir, out).isEmpty();
}

QString InstallerWizard::emphasisHtml(const QString& text) const
{
    // The text is HTML-escaped before it is wrapped, so markup inside it shows as literal
    // characters. The colour is read from the theme at call time and does not follow later theme
    // changes.
    const QColor color = UxTheme::getInstance()->getCurrentModeSystemColor(5);
    return QStringLiteral("<span style=\"font-weight: 600; color: %1;\">%2</span>")
        .arg(color.name(QColor::HexRgb), text.toHtmlEscaped());
}

QString InstallerWizard::paragraphHtml(const QStringList& lines)
{
    // The lines are joined as they are, so callers must escape any plain text themselves.
    return QStringLiteral("<div style=\"line-height: 150%;\">%1</div>").arg(lines.join(QStringLiteral("<br/>")));
}

QString InstallerWizard::maintenanceSummary() const
{
    // Uninstall availability is worked out inline, like canUninstall, so that its reason can be
    // shown below the other lines.
    bool available = false;
    QString reason;
    if (hasInstalledDirectory())
        available = !resolveInstalledUninstaller(m_manifest, m_installState.installDir, &reason).isEmpty();
    else
        reason = tx("没有找到完整的已安装程序，将返回安装流程。");
    // The name and version are escaped because the summary is shown as rich text on the
    // Maintenance page.
    const QString detected =
        tx("已检测到本机已安装 %1 %2。").arg(m_manifest.displayName.toHtmlEscaped(), m_installState.version.toHtmlEscaped());
    QStringList lines{detected};
    QString selectionReason;
    // An unusable saved selection decides the text before the backend check does. In that case
    // only uninstall, or the reason it is blocked, is offered.
    if (!checkSavedSelection(&selectionReason)) {
        lines << tx("Product Feature selections are unavailable: %1").arg(selectionReason);
        lines << (available ? tx("Uninstall remains available.") : reason.toHtmlEscaped());
    } else if (hasBackendInstaller()) {
        if (available) {
            lines << tx("可以修改功能与选项、修复当前安装或卸载软件。");
        } else {
            lines << tx("可以修改功能与选项或修复当前安装。") << reason.toHtmlEscaped();
        }
    } else {
        // The styled span is put into the translated template through arg, so translations keep
        // the emphasis wherever they place it.
        const QString package = emphasisHtml(tx("同版本完整安装包"));
        if (available)
            lines << tx("当前维护程序可以卸载软件。") << tx("如需修改功能与选项或修复当前安装，请运行 %1。").arg(package);
        else
            lines << reason.toHtmlEscaped() << tx("请运行 %1，修复后再卸载。").arg(package);
    }
    return paragraphHtml(lines);
}

// Prechecks.

bool InstallerWizard::maintenancePrecheck(bool repair, bool restoreSelection, bool offerRecovery)
{
    // m_operation is switched before the checks. Every failure path below puts it back, so a
    // refused precheck leaves the wizard's operation as it was.
    const InstallerOperation previous = m_operation;
    m_operation = repair ? InstallerOperation::Repair : InstallerOperation::Modify;
    QString reason;
    const bool ok = repair ? canRepair(&reason) : canModify(&reason);
    if (!ok) {
        m_operation = previous;
        // Only a repair whose caller passes offerRecovery hands over to the configuration
        // recovery, and only when settings can be restored. prepareRepair asks for this;
        // startRepair does not.
        if (repair && offerRecovery && canRestoreSettings()) {
            offerConfigurationRecovery();
            return false;
        }
        showWizardMessage(repair ? tx("无法修复") : tx("无法修改功能与选项"), reason,
                          tx("请确认当前安装包版本与已安装版本一致，或重新安装完整安装包。"), false);
        return false;
    }
    // The backend program is checked only after availability, so a version mismatch is reported
    // before a missing file.
    if (!hasBackendInstaller()) {
        m_operation = previous;
        if (repair)
            showWizardMessage(tx("修复文件不完整"), tx("缺少修复所需文件：%1").arg(native(backendInstallerPath())),
                              tx("请运行完整安装包进行修复。"), false);
        else
            showWizardMessage(tx("修改文件不完整"), tx("缺少修改功能与选项所需文件：%1").arg(native(backendInstallerPath())),
                              tx("请运行完整安装包进行修改。"), false);
        return false;
    }
    // startModify passes false here, so the choices the user made on the Options page are not
    // overwritten by the saved selection.
    if (restoreSelection && !restoreSavedSelection(&reason)) {
        m_operation = previous;
        showWizardMessage(repair ? tx("无法修复") : tx("无法修改功能与选项"), reason,
                          repair ? tx("请运行完整安装包进行修复。") : tx("请运行完整安装包进行修改。"), false);
        return false;
    }
    return true;
}

void InstallerWizard::prepareModify()
{
    if (!maintenancePrecheck(false, true, false))
        return;
    // The baseline is taken right after the saved selection is restored. buildChangeSummary
    // compares the user's later choices against it.
    baseline = requestedSelection();
    m_installDirEdit->setText(native(m_installState.installDir));
    // The change lists and the kept count from an earlier visit are cleared so that the Confirm
    // page computes them afresh.
    clearSelectionChangeList(addedChanges);
    clearSelectionChangeList(removedChanges);
    keptCount = 0;
    showPage(InstallerWizardPage::Options);
}

void InstallerWizard::prepareRepair()
{
    if (!maintenancePrecheck(true, true, true))
        return;
    m_installDirEdit->setText(native(m_installState.installDir));
    // The integrity check reports back through a callback. The Repair page opens only when the
    // issues arrive, with the earlier results cleared.
    checkInstallationIntegrity(m_installState.installDir, [this](const QList<IntegrityIssue>& issues) {
        repairIssuesBefore = issues;
        clearIntegrityIssueList(repairIssuesAfter);
        clearRepairResultSection();
        showPage(InstallerWizardPage::Repair);
    });
}

// Starts.

void InstallerWizard::resetRunFlags()
{
    // Cancellation, the late-stop flag and the completion delay are reset for each start, so state
    // left by an earlier run cannot affect the new one.
    m_cancellation.reset();
    m_finishingCancel->store(false);
    m_endedByCancellation = false;
    m_lastCompletionDelay = -1;
    m_retriesAllowed = true;
    m_lateStopPending = false;
}

void InstallerWizard::startInstallOrUpgrade()
{
    // 1.
    m_operation = isUpgrade() ? InstallerOperation::Upgrade : InstallerOperation::Install;
    // The flags are reset only after the operation is chosen and before any check that can refuse
    // the start.
    resetRunFlags();
    // 2.
    if (installPathChosen())
        m_installDirEdit->setText(native(normalizeInstallDirectory(m_installDirEdit->text())));
    // 3.
    const QString path = givenPath(m_installDirEdit->text());
    // An empty path stops the start with a message on the window, before the session directory is
    // touched.
    if (path.isEmpty()) {
        showWizardMessage(tx("Invalid Install Path"), tx("Please choose an install path."), QString(), true);
        return;
    }
    OperationStartPlan plan;
    plan.fallbackLogName = QStringLiteral("backend_install.log");
    plan.installPath = path;
    plan.failRequestAsOperation = true;
    // A viewer may run from the target folder whatever the relation says: an upgrade always checks, and so
    // does any start into a folder that holds the viewer.
    plan.closeViewers = (isUpgrade() && !m_locationRecovery) || folderHoldsViewer(path);
    // The install plan keeps the Options preflight page and the Confirm return pages from the
    // struct defaults.
    runOperationStart(plan);
}

void InstallerWizard::startModify()
{
    // Saved before maintenancePrecheck switches m_operation, so giveUp can put it back if the
    // start is abandoned.
    const InstallerOperation previous = m_operation;
    // restoreSelection is false, which keeps the choices edited on the Options page for the
    // request.
    if (!maintenancePrecheck(false, false, false))
        return;
    resetRunFlags();
    m_installDirEdit->setText(native(m_installState.installDir));
    OperationStartPlan plan;
    plan.fallbackLogName = QStringLiteral("backend_modify.log");
    plan.installPath = m_installState.installDir;
    // Both pages equal the struct defaults and are written out only for clarity.
    plan.returnPage = InstallerWizardPage::Confirm;
    plan.skippedPage = InstallerWizardPage::Confirm;
    plan.restoreOnFailure = true;
    plan.previous = previous;
    runOperationStart(plan);
}

void InstallerWizard::startRepair()
{
    const InstallerOperation previous = m_operation;
    // Repair reloads the saved selection at start, so its request follows the installed choices
    // rather than the Options tree.
    if (!maintenancePrecheck(true, true, false))
        return;
    resetRunFlags();
    m_installDirEdit->setText(native(m_installState.installDir));
    OperationStartPlan plan;
    plan.fallbackLogName = QStringLiteral("backend_repair.log");
    plan.installPath = m_installState.installDir;
    // A repair's disk message appears on the Repair page, and a refused closing or request write
    // returns to Maintenance.
    plan.preflightPage = InstallerWizardPage::Repair;
    plan.returnPage = InstallerWizardPage::Maintenance;
    plan.skippedPage = InstallerWizardPage::Repair;
    plan.restoreOnFailure = true;
    plan.previous = previous;
    runOperationStart(plan);
}

bool InstallerWizard::folderHoldsViewer(const QString& folder) const
{
    // fileName drops any folder part of exeName. For example, bin/app.exe is looked for as app.exe
    // directly in the folder. An empty name counts as no viewer.
    const QString exe = QFileInfo(m_manifest.exeName).fileName();
    return !exe.isEmpty() && QFileInfo(QDir(folder).filePath(exe)).isFile();
}

void InstallerWizard::runOperationStart(const OperationStartPlan& plan)
{
    // The operation word names the logs and tags the log lines of this run.
    const QString word = installerOperationWord(m_operation);
    // giveUp captures the plan by value because it runs later, from the closing callback, after
    // this function has returned. It leaves the page only when the Progress page is showing.
    auto giveUp = [this, plan] {
        if (plan.restoreOnFailure)
            m_operation = plan.previous;
        if (m_page == InstallerWizardPage::Progress)
            showPage(plan.returnPage);
    };
    // 4.
    m_stepWarnings.clear();
    // The session folder is wiped and recreated. A failure on either step ends the start as a
    // failed operation before any log path is in use.
    if (!removeInstallerSessionDirectory() || !createSessionDirectory()) {
        endStartAsFailure(tx("Cannot prepare installer temporary files: %1").arg(native(sessionDirectory())));
        return;
    }
    // 5.
    const QString backendLog = installLogFilePath(word, plan.fallbackLogName, sessionDirectory());
    // The frontend log path is derived from the backend log path, so the two stay paired.
    const QString frontendLog = frontendLogPathFor(backendLog);
    // 6.
    const QString backend = backendInstallerPath();
    // The missing-backend check comes before the log paths are stored, so this refusal shows only
    // a message and leaves the log members as they were.
    if (!hasBackendInstaller()) {
        showWizardMessage(tx("Incomplete Installation Files"), tx("Missing required installation file: %1").arg(native(backend)),
                          QString(), true);
        return;
    }
    // 7. The run's logs are in use from here on, so the preflight's and the closing flow's lines land in them.
    m_backendLogPath = backendLog;
    m_frontendLogPath = frontendLog;
    // On a failed preflight the start simply returns; the plan's page is the one handed to the
    // preflight.
    if (!preflightDiskSpace(plan.installPath, plan.preflightPage))
        return;
    // 8. The rest once the viewers are closed; the closing waits from the event loop.
    // Once the program ends unasked nothing starts (a nested wait before here may have outlived the display).
    auto afterClosing = [this, plan, word, backendLog, backend, giveUp](bool closed) {
        // A refused closing and a program that is shutting down both abandon the start through
        // giveUp.
        if (!closed || programEnding()) {
            giveUp();
            return;
        }
        startBackendAfterClosing(plan, word, backendLog, backend, giveUp);
    };
    // closeRunningApplications returns before the closing finishes; the continuation runs later
    // from the event loop with the outcome.
    if (plan.closeViewers)
        closeRunningApplications(m_operation, plan.installPath, afterClosing);
    else
        afterClosing(true);
}

void InstallerWizard::startBackendAfterClosing(const OperationStartPlan& plan, const QString& word,
                                               const QString& backendLog, const QString& backend,
                                               const std::function<void()>& giveUp)
{
    // 9.
    (void)createSessionDirectory();
    // The session folder is created again after the wait, and its result is ignored here.
    BackendRunFiles files;
    files.backendLog = backendLog;
    // The progress, result and cancel files all live in the session folder, under the same names
    // the uninstall start uses.
    files.progressEvents = sessionFilePath(QStringLiteral("progress_events.jsonl"));
    files.operationResult = sessionFilePath(QStringLiteral("operation_result.json"));
    files.cancelFlag = sessionFilePath(QStringLiteral("cancel_request.flag"));
    const QString requestFile = sessionFilePath(QStringLiteral("backend_request.inf"));
    // 10.
    requested = requestedSelection();
    // The selection is read only now, after the closing wait, and kept in requested for the
    // backend request below.
    QString error;
    if (!writeInstallerRequestFile(requestFile,
                                   buildBackendRequestText(requested.deliveryComponents, requested.checkedTasks,
                                                           requested.languageId, m_manifest.displayName),
                                   &error)) {
        appendFrontendLog(QStringLiteral("Request write failed: %1").arg(error));
        // Only an install turns a failed request write into a failed operation. Modify and repair
        // show a message and back out through giveUp.
        if (plan.failRequestAsOperation) {
            endStartAsFailure(error);
        } else {
            showWizardMessage(tx("Failed to Write Request"), error, QString(), true);
            giveUp();
        }
        return;
    }
    // 11.
    setDesktopShortcutLogPath(installLogFilePath(
        QStringLiteral("desktop_shortcut_%1").arg(word),
        QStringLiteral("desktop_shortcut_%1.log").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"))),
        temporaryLogDirectory()));
    // 12.
    logBackendRequestPrepared(requestFile, requested.deliveryComponents, requested.checkedTasks);
    // 13.
    m_operationResult = BackendOperationResult();
    // The result is reset and stale progress and cancel files are removed, so polling cannot read
    // events or a cancel request left by an earlier run.
    m_cancelFlagPath = files.cancelFlag;
    QFile::remove(files.progressEvents);
    QFile::remove(files.cancelFlag);
    // 14.
    if (m_cancellation.isRequested()) {
        // A Stop pressed during the closing wait means nothing starts; the user lands on the
        // plan's skipped page instead.
        appendFrontendLog(QStringLiteral("Backend start skipped because cancellation was already requested. operation=%1").arg(word));
        showPage(plan.skippedPage);
        return;
    }
    // 15.
    BackendSetupRequest request;
    // The request carries the operation, both selections, the recovery settings, the installed
    // folder and the target folder for the backend's arguments.
    request.operation = m_operation;
    request.requested = requested;
    request.baseline = baseline;
    request.settingsRestore = m_configurationRecovery;
    request.installedDirectory = m_installState.installDir;
    request.installDirectory = plan.installPath;
    request.requestFile = requestFile;
    request.files = files;
    // The Progress page and polling start before the backend, so events written in its first
    // moments are read.
    showPage(InstallerWizardPage::Progress);
    startProgressPolling(files.progressEvents);
    m_elevationTarget = givenPath(plan.installPath);
    // The backend runs with its own folder as the working directory.
    startBackend(backend, buildBackendSetupArguments(request), QFileInfo(backend).absolutePath(), backendLog);
}

void InstallerWizard::startUninstall()
{
    // 1.
    if (!hasInstalledDirectory()) {
        // Uninstall checks only for a loaded install folder here; the uninstaller itself is
        // resolved further down.
        showWizardMessage(tx("无法卸载"), tx("卸载所需的维护文件缺失，当前安装状态仍会保留。"),
                          tx("请先运行同版本完整安装包执行修复，恢复维护文件后再卸载。"), false);
        return;
    }
    // 2.
    m_operation = InstallerOperation::Uninstall;
    // Uninstall does not call resetRunFlags. It clears these flags here and the cancellation state
    // after beginBackendRun below.
    m_stepWarnings.clear();
    m_lastCompletionDelay = -1;
    m_retriesAllowed = true;
    if (!removeInstallerSessionDirectory() || !createSessionDirectory()) {
        endStartAsFailure(tx("Cannot prepare installer temporary files: %1").arg(native(sessionDirectory())));
        return;
    }
    // 3.
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    // A missing widget counts as unchecked.
    const bool deleteMachineData = clearData && clearData->isChecked();
    const auto* allUsers = findChild<QCheckBox*>(QStringLiteral("UninstallAllUsersDataCheck"));
    // All-users data counts only together with machine data. For example, all-users checked with
    // clear-data unchecked gives false.
    const bool deleteAllUsersData = deleteMachineData && allUsers && allUsers->isChecked();
    // When machine data is deleted, the backend log goes straight into the session folder under a
    // fixed name instead of the name chosen by installLogFilePath.
    const QString backendLog = deleteMachineData
                                   ? sessionFilePath(QStringLiteral("backend_uninstall.log"))
                                   : installLogFilePath(QStringLiteral("uninstall"), QStringLiteral("backend_uninstall.log"),
                                                        sessionDirectory());
    // 4.
    BackendRunFiles files;
    files.backendLog = backendLog;
    files.progressEvents = sessionFilePath(QStringLiteral("progress_events.jsonl"));
    files.operationResult = sessionFilePath(QStringLiteral("operation_result.json"));
    files.cancelFlag = sessionFilePath(QStringLiteral("cancel_request.flag"));
    // The run's logs start here, before the uninstaller is resolved, so the resolution lines below
    // land in them.
    beginBackendRun(backendLog);
    m_cancellation.reset();
    m_finishingCancel->store(false);
    m_endedByCancellation = false;
    m_operationResult = BackendOperationResult();
    m_cancelFlagPath = files.cancelFlag;
    QFile::remove(files.progressEvents);
    QFile::remove(files.cancelFlag);
    // 5.-6.
    QString error;
    QString source;
    // The uninstaller is resolved again at start time, this time also reporting where it was
    // found.
    const QString uninstaller = resolveInstalledUninstaller(m_manifest, m_installState.installDir, &error, &source);
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    appendFrontendLog(QStringLiteral("Uninstall requested. uninstallExe=%1 deleteMachineData=%2 deleteAllUsersData=%3")
                          .arg(native(uninstaller), flag(deleteMachineData), flag(deleteAllUsersData)));
    appendFrontendLog(QStringLiteral("Uninstall entry. frontend=%1 directRequested=%2 packagedBackend=%3 installedVersion=%4 "
                                     "packageVersion=%5 uninstallerSource=%6")
                          .arg(native(QCoreApplication::applicationFilePath()), flag(m_uninstallRequested),
                               flag(hasBackendInstaller()), m_installState.version, m_manifest.version, source));
    // 7.
    if (uninstaller.isEmpty()) {
        // Without an uninstaller the operation completes at once as an unverified-uninstaller
        // failure, before any application is closed.
        appendFrontendLog(QStringLiteral("Uninstall path resolution failed. source=%1 installDir=%2 error=%3")
                              .arg(source, native(m_installState.installDir), error));
        m_progressFailureDetails = QStringList{error};
        completeOperation(false, InstallerOutcomeKind::UninstallerUnverified, error, 0);
        return;
    }
    // 8. The rest once the viewers are closed; the closing waits from the event loop.
    m_installState.uninstallExe = uninstaller;
    // The uninstall's continuation takes no giveUp. A refused closing or a program shutdown only
    // logs, and the page stays as it is.
    closeRunningApplications(InstallerOperation::Uninstall, m_installState.installDir,
                             [this, files, deleteMachineData, deleteAllUsersData, uninstaller, backendLog](bool closed) {
                                 if (!closed || programEnding()) {
                                     appendFrontendLog(QStringLiteral(
                                         "Uninstall preparation stopped before backend start. operation=uninstall"));
                                     return;
                                 }
                                 startUninstallerAfterClosing(files, deleteMachineData, deleteAllUsersData, uninstaller,
                                                              backendLog);
                             });
}

void InstallerWizard::startUninstallerAfterClosing(const BackendRunFiles& files, bool deleteMachineData,
                                                   bool deleteAllUsersData, const QString& uninstaller,
                                                   const QString& backendLog)
{
    appendFrontendLog(QStringLiteral("Uninstall preparation finished. operation=uninstall"));
    // 9.
    if (m_cancellation.isRequested()) {
        // A Stop during the closing wait returns to the Uninstall page without starting the
        // uninstaller.
        appendFrontendLog(QStringLiteral("Backend start skipped because cancellation was already requested. operation=uninstall"));
        showPage(InstallerWizardPage::Uninstall);
        return;
    }
    // 10.
    BackendUninstallRequest request;
    // The uninstall request gets the data-deletion choices plus the session, user-data, profile
    // and temp folders for cleanup.
    request.files = files;
    request.deleteMachineData = deleteMachineData;
    request.deleteAllUsersData = deleteAllUsersData;
    request.sessionDirectory = sessionDirectory();
    request.userDataRoot = userDataRoot();
    request.userProfile = QDir::homePath();
    request.userTempRoot = tarsilon::os::KnownFolders::temp();
    showPage(InstallerWizardPage::Progress);
    startProgressPolling(files.progressEvents);
    // The elevation target is the installed folder as stored; the other starts pass their path
    // through givenPath.
    m_elevationTarget = m_installState.installDir;
    startBackend(uninstaller, buildBackendUninstallArguments(request), QFileInfo(uninstaller).absolutePath(), backendLog);
}
