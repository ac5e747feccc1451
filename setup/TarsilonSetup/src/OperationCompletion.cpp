// The end of an operation, the finishing phase's context and the step retries.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/InstallFileManifest.h>
#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/ShellScriptRunner.h>

#include <TarsilonSetup/InstallerWidgets.h>

#include "SetupText.h"

#include <UxWidgets/UxDialogPanel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>

#include <os/Elevation.h>
#include <os/KnownFolders.h>

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

namespace {

// Makes a relative path absolute against the working directory, then collapses ".", ".." and
// doubled separators, so two spellings of one folder compare equal as strings. Symbolic links are
// not resolved.
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The status words are matched exactly and case-sensitively. Any other status, such as
// "completed", is not touched by a retry.
bool isFailedOrWarning(const QString& status)
{
    return status == QLatin1String("failed") || status == QLatin1String("warning");
}

// Returns the lowercase hex SHA-256 of the file's contents, or an empty string if the file cannot
// be opened or read. The caller rejects empty manifest hashes first, so a read failure can never
// count as a match.
QString fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Fills a snapshot of what a finishing step needs. The install directory stays empty when there is
// no directory field. cancelRequested receives m_finishingCancel, the same flag that
// completeOperation resets with store(false). retryUserDataCleanup passes honourCancellation as
// false.
FinishingStepContext InstallerWizard::finishingStepContext(bool honourCancellation) const
{
    FinishingStepContext context;
    context.operation = m_operation;
    context.manifest = m_manifest;
    context.installDirectory = m_installDirEdit ? givenPath(m_installDirEdit->text()) : QString();
    context.userDataRoot = userDataRoot();
    context.temporaryFolder = tarsilon::os::KnownFolders::temp();
    context.sessionDirectory = sessionDirectory();
    context.languageId = requested.languageId;
    context.languageLocale = installationLanguageLocale();
    context.allUsersDataCompleted = stageCompleted(m_operationResult, QStringLiteral("all_users_data"));
    context.honourCancellation = honourCancellation;
    context.cancelRequested = m_finishingCancel;
    return context;
}

// The wait before the Completion page shrinks as the bar nears its end, clamped to 0 to 100
// percent. At 0 % it waits 1580 ms, at 40 % it waits 980 ms and at 100 % it waits 80 ms.
int InstallerWizard::completionDelayForPercent(int percent)
{
    return 1580 - 15 * std::clamp(percent, 0, 100);
}

// Ending an operation.

void InstallerWizard::completeOperation(bool succeeded, InstallerOutcomeKind kind, const QString& message, int exitCode)
{
    // 1.
    m_progressReader.stop();

    // 2. Let the bar run to 100 % before the Completion page replaces it.
    const int bar = m_progressBar ? std::clamp(m_progressBar->value(), 0, 100) : 100;
    // Only a success that arrives on the Progress page with the bar short of 100 is delayed. The
    // delayed call finds m_finishingAnimationStarted set and falls through, so the delay happens
    // at most once. Failures and cancellations end at once.
    if (succeeded && !m_finishingAnimationStarted && m_page == InstallerWizardPage::Progress && bar < 100) {
        m_progressDisplayed = std::max(m_progressDisplayed, bar);
        m_progressTarget = std::max(m_progressTarget, 100);
        // If the display already reached the target, the value is set directly; otherwise the
        // progress timer animates the bar up to 100.
        if (m_progressDisplayed >= m_progressTarget)
            m_progressBar->setValue(m_progressDisplayed);
        else if (!m_progressTimer->isActive())
            m_progressTimer->start();
        // Cancel is disabled during the wait, so no cancellation can arrive between the animation
        // and the delayed completion call.
        m_finishingAnimationStarted = true;
        m_resultPending = true;
        m_cancelButton->setEnabled(false);
        m_lastCompletionDelay = completionDelayForPercent(bar);
        QTimer::singleShot(m_lastCompletionDelay, this,
                           [this, succeeded, kind, message, exitCode] { completeOperation(succeeded, kind, message, exitCode); });
        return;
    }

    // 3.
    m_finishingAnimationStarted = false;
    // The animation state is cleared before the result is recorded, so a later operation starts
    // with no finishing animation pending.
    stopProgressAnimation();

    // 4.-6.
    const bool cancelled = m_endedByCancellation;
    // A failed or cancelled run drops the restart, language and shortcut flags, so the Completion
    // page reports none of them.
    const QString word = installerOperationWord(m_operation);
    if (!succeeded || cancelled) {
        m_restartRequired = false;
        m_languageFailed = false;
        m_desktopShortcutFailed = false;
    }
    // Cancellation is checked first and overrides the given kind and exit code. For example, a
    // cancelled run that reports a failure with exit code 5 ends with Cancelled and exit code 0.
    m_completionState = CompletionState::Finished;
    if (cancelled) {
        appendFrontendLog(QStringLiteral("Operation cancelled. operation=%1 message=%2").arg(word, message));
        m_completionState = CompletionState::Cancelled;
        kind = InstallerOutcomeKind::Cancelled;
        exitCode = 0;
    } else if (kind == InstallerOutcomeKind::NewerVersionInstalled) {
        m_completionState = CompletionState::NewerVersionInstalled;
    } else if (!succeeded) {
        // Uninstall outcomes whose result was unavailable or unmonitored are logged as
        // "unconfirmed" rather than "failed".
        const bool unconfirmed = kind == InstallerOutcomeKind::UninstallResultUnavailable
                                 || kind == InstallerOutcomeKind::UninstallUnmonitored;
        appendFrontendLog(QStringLiteral("Operation %1. operation=%2 message=%3")
                              .arg(unconfirmed ? QStringLiteral("unconfirmed") : QStringLiteral("failed"), word, message));
    }

    // A record says what stands now: once an operation has done its work, an earlier one's is settled. Before
    // the session goes, so that its line is in this run's log and snapshot.
    if (succeeded && !cancelled)
        settleEarlierUninstallRecords();

    // 7.
    captureDiagnostics(succeeded);

    // 8.
    if (succeeded && (m_operation != InstallerOperation::Uninstall || !completionNeedsAttention()))
        removeSessionAfterSuccess();

    // 9.
    const bool painting = updatesEnabled();
    // Painting stays off while the result fields change and the Completion page is built. It is
    // turned back on, one event-loop turn later, only if it was on before.
    setUpdatesEnabled(false);

    // 10.
    m_operationSucceeded = succeeded;
    // The outcome kind is stored as a plain int.
    m_outcomeKind = static_cast<int>(kind);
    // The fallback text is used only for a failed Message outcome with an empty message. It names
    // the session directory that could not be cleared.
    if (succeeded || !message.isEmpty() || kind != InstallerOutcomeKind::Message)
        m_resultMessage = message;
    else
        m_resultMessage = tx("Temporary files could not be cleared: %1").arg(native(sessionDirectory()));
    m_exitCode = exitCode;
    m_completionCancelled = cancelled;
    // The cancellation state and flag are cleared so the next operation or retry does not start
    // already cancelled.
    m_cancellation.reset();
    m_finishingCancel->store(false);
    m_endedByCancellation = false;
    m_cancelFlagPath.clear();
    m_resultPending = false;

    // 11.
    writeRecoveryRecords();
    // Diagnostics are captured a second time, after the recovery records and final result fields
    // are written, so the later capture holds the settled state.
    captureDiagnostics(succeeded);
    refreshLaunchMode();
    resetCompletionLaunchChoice();
    if (m_repairDetailsButton)
        m_repairDetailsButton->hide();
    showPage(InstallerWizardPage::Completion);
    // The late-stop notice is deferred until the Completion page has been shown.
    if (m_lateStopPending)
        QTimer::singleShot(0, this, [this] { showLateStopNotice(); });
    if (painting)
        QTimer::singleShot(0, this, [this] {
            // A page rebuild that started inside the suspension took it for its own: it resumes painting
            // when it ends.
            if (m_rebuildPending && m_frozenWidget == this)
                m_frozenWasPainting = true;
            else
                setUpdatesEnabled(true);
        });
}

// Any failure becomes a temporary_cleanup warning with the session directory as its detail. That
// warning is the one retryTemporaryCleanup later acts on.
void InstallerWizard::removeSessionAfterSuccess()
{
    // Later log lines are not written into the session that is being removed.
    m_frontendLogPath.clear();
    if (!removeInstallerSessionDirectory())
        recordStepWarning(QStringLiteral("temporary_cleanup"), native(sessionDirectory()));
}

// Retry life cycle.

bool InstallerWizard::beginStepRetry(const QString& step)
{
    // Refused while another retry runs, or after retries were disabled, as happens when a cleanup
    // runner never finished. Callers whose prechecks fail still pair this with finishStepRetry, so
    // each refusal is recorded through the same path.
    if (m_followUpRunning || !m_retriesAllowed)
        return false;
    m_runningRetryStep = step;
    m_followUpRunning = true;
    m_nextButton->setEnabled(false);
    // Every button on the Completion page is disabled during the retry. The deferred handler in
    // finishStepRetry enables them again.
    if (QWidget* completion = pageBody(InstallerWizardPage::Completion)) {
        for (QAbstractButton* button : completion->findChildren<QAbstractButton*>())
            button->setEnabled(false);
    }
    // The follow-up card is rebuilt on the next event-loop turn, after the calling handler
    // returns, so it shows the running retry.
    QTimer::singleShot(0, this, [this] { buildFollowUpCard(); });
    return true;
}

// Applies the result of a retry to the step warnings, the action list and the summary, then writes
// records and rebuilds the Completion page. A call for a step that is not the running one is
// ignored, so a late or duplicate completion changes nothing.
void InstallerWizard::finishStepRetry(const QString& step, bool succeeded, const QString& detail)
{
    // 1.-2.
    if (!m_followUpRunning || m_runningRetryStep != step)
        return;
    m_runningRetryStep.clear();
    m_followUpRunning = false;

    // 3.-4.
    if (succeeded) {
        // On success, each failed or warning action of the stage becomes completed. The summary is
        // adjusted per action: two such actions add 2 to completed and subtract 2 from failed,
        // never going below 0.
        m_stepWarnings.remove(step);
        for (BackendOperationAction& action : m_operationResult.actions) {
            if (action.stage != step || !isFailedOrWarning(action.status))
                continue;
            action.status = QStringLiteral("completed");
            action.detail.clear();
            action.errorCode.clear();
            action.exitCode = 0;
            ++m_operationResult.summary.completed;
            m_operationResult.summary.failed = std::max(0, m_operationResult.summary.failed - 1);
        }
    } else {
        // On failure, each still-failing action of the stage takes the new detail, and the warning
        // is recorded with a generic text if the detail is empty.
        for (BackendOperationAction& action : m_operationResult.actions) {
            if (action.stage == step && isFailedOrWarning(action.status))
                action.detail = detail;
        }
        recordStepWarning(step, detail.isEmpty()
                                    ? tx("The step could not be completed. Review the diagnostic details.")
                                    : detail);
    }

    // 5.
    if (step == QLatin1String("user_data"))
        reassessAllUsersDataCleanup({userDataRoot(), tarsilon::os::KnownFolders::temp()});
    // 6.
    if (m_operation == InstallerOperation::Uninstall && m_operationSucceeded) {
        // After a successful uninstall, the session is removed once nothing needs attention. The
        // overall status becomes "succeeded" only when no failed and no cancelled actions remain.
        if (!completionNeedsAttention())
            removeSessionAfterSuccess();
        if (m_operationResult.summary.failed == 0 && m_operationResult.summary.cancelled == 0) {
            m_operationResult.status = QStringLiteral("succeeded");
            m_operationResult.detail.clear();
        }
    }

    // 7.
    writeRecoveryRecords();
    // Records and diagnostics are rewritten after every retry, so they match the adjusted actions
    // and warnings.
    captureDiagnostics(m_operationSucceeded);

    // 8.
    QTimer::singleShot(0, this, [this] {
        // The Next button stays disabled if another retry began before this deferred handler ran.
        // The Completion page's buttons are enabled either way.
        if (!m_followUpRunning)
            m_nextButton->setEnabled(true);
        if (QWidget* completion = pageBody(InstallerWizardPage::Completion)) {
            for (QAbstractButton* button : completion->findChildren<QAbstractButton*>())
                button->setEnabled(true);
        }
        buildResultSection();
        if (m_page == InstallerWizardPage::Completion)
            m_title->setText(completionTitle());
        buildFollowUpCard();
        buildStepDetails(m_operationSucceeded);
    });
}

// Reruns the operation that was current when the button was pressed. The operation is captured
// before the deferred call, and the start call runs on the next event-loop turn. The QPointer
// guard skips re-enabling a button that the run deleted.
void InstallerWizard::checkAgain(QWidget* button)
{
    if (button)
        button->setEnabled(false);
    const InstallerOperation operation = m_operation;
    QPointer<QWidget> guard(button);
    QTimer::singleShot(0, this, [this, operation, guard] {
        switch (operation) {
        case InstallerOperation::Uninstall:
            startUninstall();
            break;
        case InstallerOperation::Repair:
            startRepair();
            break;
        case InstallerOperation::Modify:
            startModify();
            break;
        default:
            startInstallOrUpgrade();
            break;
        }
        if (guard)
            guard->setEnabled(true);
    });
}

// Retry actions.

void InstallerWizard::retryContextMenuRegistration()
{
    // 1.
    if (m_followUpRunning || !m_installState.tasks.value(QStringLiteral("contextmenu")))
        return;
    // 2.
    InstallState machine;
    // The installation state is read again from disk. The retry proceeds only if the state still
    // shows this version with the contextmenu task and the same cleaned install directory as the
    // loaded state.
    QString error;
    const bool read = loadInstallState(m_stateLocation, m_manifest, m_featureModel, &machine, &error);
    if (!read || !machine.loaded || machine.version != m_manifest.version
        || !machine.tasks.value(QStringLiteral("contextmenu"))
        || cleanAbsolute(machine.installDir) != cleanAbsolute(m_installState.installDir)) {
        if (beginStepRetry(QStringLiteral("contextmenu_register")))
            finishStepRetry(QStringLiteral("contextmenu_register"), false,
                            tx("The installation has changed. Reopen the installer before retrying."));
        return;
    }
    // 3.
    const QString installDir = cleanAbsolute(machine.installDir);
    // The same relative path is used to find the script and to look up its entry in the
    // installed-file manifest.
    const QString relative = QStringLiteral("SystemIntegration/RegisterWin11ContextMenu.sh");
    const QString script = QDir(installDir).filePath(relative);
    // A missing script starts no retry. It is logged and the cleanup notice is shown instead.
    if (!QFileInfo(script).isFile()) {
        appendFrontendLog(QStringLiteral("Context menu registration script is missing. path=%1").arg(native(script)));
        showUninstallCleanupNotice();
        return;
    }
    // 4.
    if (!beginStepRetry(QStringLiteral("contextmenu_register")))
        return;
    // Elevated, the script runs only when root owns it, nobody else may write it, and it is the file the
    // package installed.
    if (tarsilon::os::Elevation::isElevated()) {
        // The trust check runs only when elevated. A refusal goes through finishStepRetry, so it
        // becomes the step's warning detail.
        QString refusal;
        if (!isTrustedInstalledScript(script, relative, &refusal)) {
            finishStepRetry(QStringLiteral("contextmenu_register"), false, refusal);
            return;
        }
    }
    // 5.
    ShellScriptParameters parameters;
    parameters.insert(QStringLiteral("InstallDir"), installDir);
    parameters.insert(QStringLiteral("LogPath"), QDir(installLogDirectory()).filePath(QStringLiteral("ContextMenuRegister.log")));
    // The process is parented to the wizard. Whichever handler ends it calls deleteLater.
    auto* process = new QProcess(this);
    process->setProgram(shellScriptProgram());
    process->setArguments(buildShellScriptArguments(script, parameters));
    process->setWorkingDirectory(installDir);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, process](int code, QProcess::ExitStatus status) {
        // Exit code 10 still counts as a failure, because only a normal exit with code 0 succeeds;
        // only its detail is replaced by the fixed text. Any other code uses the script's trimmed
        // standard error.
        const QString detail =
            code == 10 ? QStringLiteral("The classic context menu is available. Windows 11 primary menu registration is "
                                        "still unavailable.")
                       : QString::fromUtf8(process->readAllStandardError()).trimmed();
        process->deleteLater();
        finishStepRetry(QStringLiteral("contextmenu_register"), status == QProcess::NormalExit && code == 0, detail);
    });
    // Only a failure to start is handled here. Other process errors are left to the finished
    // handler.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError processError) {
        if (processError != QProcess::FailedToStart)
            return;
        const QString detail = process->errorString();
        process->deleteLater();
        finishStepRetry(QStringLiteral("contextmenu_register"), false, detail);
    });
    process->start(QIODevice::ReadWrite);
}

// Uses lstat, so a symbolic link fails the S_ISREG test. The file must be owned by uid 0 with no
// group or other write bits. Only after these metadata checks is the file hashed and compared with
// the manifest entry for the same relative path.
bool InstallerWizard::isTrustedInstalledScript(const QString& script, const QString& relative, QString* refusal) const
{
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(script);
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *refusal = QStringLiteral("The registration script is not a root-owned file that only root may change: %1")
                       .arg(native(script));
        return false;
    }
    QList<InstallFileManifestEntry> entries;
    QString error;
    if (!loadInstallFileManifest(m_manifestDirectory, m_manifest, &entries, &error)) {
        *refusal = error;
        return false;
    }
    // Entries are matched by exact path string, so a path that differs in case or separators finds
    // no entry and is refused.
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [&relative](const InstallFileManifestEntry& e) { return e.path == relative; });
    if (entry == entries.cend() || entry->sha256.isEmpty() || fileSha256(script) != entry->sha256) {
        *refusal = QStringLiteral("The registration script does not match the installed files: %1").arg(native(script));
        return false;
    }
    return true;
}

// Runs only for an uninstall whose user_data step has a warning, while the clear-data control is a
// checked QCheckBox. No other retry may be running.
void InstallerWizard::retryUserDataCleanup()
{
    // 1.
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    if (m_followUpRunning || m_operation != InstallerOperation::Uninstall || !clearData || !clearData->isChecked()
        || !m_stepWarnings.contains(QStringLiteral("user_data")))
        return;
    const QString step = QStringLiteral("user_data");
    // 2.
    InstallState registered;
    // If a registered installation exists again, the retry is refused and recorded, because
    // repeating the cleanup would touch the new installation's data.
    if (findRegisteredInstallation(m_manifest, &registered)) {
        if (beginStepRetry(step))
            finishStepRetry(step, false, tx("Tarsilon has been installed again. The previous cleanup will not be repeated."));
        return;
    }
    // 3.
    UxMessageDialog dialog(tx("Retry User Data Cleanup"),
                           tx("Retry clearing this user's Tarsilon application data and saved sign-in credentials?"),
                           tx("This uses the cleanup scope you selected. Other users and external files are not "
                              "included in this retry."),
                           QMessageBox::Cancel, QMessageBox::Cancel, window(), UxMessageSizeStandard);
    dialog.addCustomButton(tx("Retry Cleanup"), 1024, 1100, UxActionSemanticDestructive);
    // Only the custom button's result code 1024 proceeds. Cancel, the default, or closing the
    // dialog returns without starting a retry.
    if (dialog.exec() != 1024)
        return;
    // 4.
    if (!beginStepRetry(step))
        return;
    // Cancellation is not honoured in this context, so the cleanup runs to completion once
    // started.
    const FinishingStepContext context = finishingStepContext(false);
    const FinishingStep job = m_finishingSteps.clearCurrentUserData;
    // The shared result lets the worker thread write it and the finished handler read it
    // afterwards on the wizard's thread.
    auto result = std::make_shared<FinishingStepResult>();
    QThread* thread = QThread::create([job, context, result] { *result = runFinishingStep(job, context); });
    thread->setParent(this);
    connect(thread, &QThread::finished, this, [this, thread, result, step] {
        thread->deleteLater();
        // Log lines gathered by the worker are appended on the wizard's thread, before the retry
        // result is applied.
        for (const QString& line : result->logLines)
            appendFrontendLog(line);
        finishStepRetry(step, result->ok, result->error);
    });
    thread->start(QThread::InheritPriority);
}

// Accepts a folder only if its name equals the last path component of the manifest's display name,
// it is a real directory rather than a symbolic link, and it holds either the maintenance
// executable or a file matching unins*.dat. For example, a display name "Tarsilon" requires a
// folder named exactly "Tarsilon".
bool InstallerWizard::isProductInstallDirectory(const QString& directory) const
{
    const QString productFolder = QFileInfo(m_manifest.displayName).fileName();
    const QFileInfo folder(cleanAbsolute(directory));
    if (productFolder.isEmpty() || folder.fileName() != productFolder || folder.isSymLink() || !folder.isDir())
        return false;
    const QDir dir(folder.absoluteFilePath());
    if (!m_manifest.maintenanceExeName.isEmpty() && QFileInfo(dir.filePath(m_manifest.maintenanceExeName)).isFile())
        return true;
    return !dir.entryList({QStringLiteral("unins*.dat")}, QDir::Files).isEmpty();
}

void InstallerWizard::retryInstallDirectoryCleanup()
{
    // 1.
    const QString step = QStringLiteral("install_dir_cleanup");
    // Requires a confirmed process end, an uninstall whose remove stage completed, a pending
    // install_dir_cleanup warning and a loaded install directory. No other retry may be running.
    if (m_followUpRunning || !m_processEndConfirmed || m_operation != InstallerOperation::Uninstall
        || !m_stepWarnings.contains(step) || !stageCompleted(m_operationResult, QStringLiteral("remove"))
        || !m_installState.loaded || m_installState.installDir.isEmpty())
        return;
    // The retry begins before the remaining checks, so each refusal below is recorded through
    // finishStepRetry.
    if (!beginStepRetry(step))
        return;
    // 2.
    const QString previous = m_stepWarnings.value(step);
    // 3.
    InstallState registered;
    if (findRegisteredInstallation(m_manifest, &registered)) {
        finishStepRetry(step, false, tx("Tarsilon has been installed again. The previous cleanup will not be repeated."));
        return;
    }
    // Only the product's own folder is ever handed to the cleanup.
    const QString installDir = cleanAbsolute(m_installState.installDir);
    // The refusal keeps the previous warning text and adds the reason on a new line.
    if (!isProductInstallDirectory(installDir)) {
        appendFrontendLog(QStringLiteral("Installation directory cleanup refused. installDir=%1").arg(native(installDir)));
        finishStepRetry(step, false,
                        previous + QLatin1Char('\n')
                            + tx("The folder is not the product's installation directory: %1").arg(native(installDir)));
        return;
    }
    // With no cleanup preparer configured, the step counts as succeeded with an empty detail.
    if (!m_finishingSteps.prepareInstallDirectoryCleanup) {
        finishStepRetry(step, true, QString());
        return;
    }
    // 4.-5.
    const QString cannotPrepare = previous + QLatin1Char('\n') + tx("Cannot prepare installation directory cleanup.");
    (void)createSessionDirectory();
    // The work folder is created inside the session from a template whose XXXXXX becomes a unique
    // suffix. Auto-remove is turned off so it outlives this function while the runner uses it.
    QTemporaryDir work(sessionFilePath(QStringLiteral("directory-cleanup-XXXXXX")));
    if (!work.isValid()) {
        finishStepRetry(step, false, cannotPrepare);
        return;
    }
    work.setAutoRemove(false);
    InstallDirectoryCleanupRequest request;
    request.installDirectory = installDir;
    request.uninstallKey = m_manifest.uninstallRegKeyName;
    request.workDirectory = work.path();
    request.failureFile = QDir(work.path()).filePath(QStringLiteral("failures.txt"));
    QString program;
    QStringList arguments;
    QString error;
    if (!m_finishingSteps.prepareInstallDirectoryCleanup(request, &program, &arguments, &error)) {
        appendFrontendLog(QStringLiteral("Installation directory cleanup not prepared. error=%1").arg(error));
        finishStepRetry(step, false, cannotPrepare);
        return;
    }
    // 6.
    auto* runner = new BackendRunner(this);
    runner->configure(program, arguments, work.path(), false);
    runner->setElevationTarget(installDir);
    // It works in the session, which it holds as a backend does.
    runner->setHeldLock(m_sessionLock);
    // Only the failure-file path string is captured by the finished handler.
    const QString failureFile = request.failureFile;
    connect(runner, &QThread::finished, this, [this, runner, failureFile, previous, step] {
        // 7.
        const BackendRunState state = runner->runState();
        QString detail;
        bool read = false;
        QFile failures(failureFile);
        // Success needs all four: the Finished state, exit code 0, a readable failure file and an
        // empty one. If the file lists any text, that text becomes the detail and the retry fails.
        if (state == BackendRunState::Finished && failures.open(QIODevice::ReadOnly)) {
            detail = QString::fromUtf8(failures.readAll()).trimmed();
            read = true;
        } else {
            detail = previous + QLatin1Char('\n') + tx("Cleanup could not be verified. See the diagnostic package.");
        }
        const bool ok = state == BackendRunState::Finished && runner->exitCode() == 0 && read && detail.isEmpty();
        // A runner that reports only Started when it ends has no confirmed end. Further directory
        // and temporary cleanups, and all other retries, are then refused.
        if (state == BackendRunState::Started) {
            m_processEndConfirmed = false;
            m_retriesAllowed = false;
        }
        appendFrontendLog(
            QStringLiteral("Installation directory cleanup retry. exitCode=%1 detail=%2").arg(runner->exitCode()).arg(detail));
        runner->deleteLater();
        finishStepRetry(step, ok, detail);
    });
    runner->start();
}

void InstallerWizard::retryTemporaryCleanup()
{
    // During an uninstall, this retry runs only while it is the only step warning. The detail
    // passed on is the session directory path.
    if (m_followUpRunning || !m_processEndConfirmed
        || (m_operation == InstallerOperation::Uninstall && m_stepWarnings.size() > 1))
        return;
    const QString step = QStringLiteral("temporary_cleanup");
    if (!beginStepRetry(step))
        return;
    const bool removed = removeInstallerSessionDirectory();
    finishStepRetry(step, removed, native(sessionDirectory()));
}
