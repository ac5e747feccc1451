// A backend run's progress events, its operation result and the one outcome decided from them.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/BackendLogScans.h>
#include <TarsilonSetup/InstalledProductRegistration.h>

#include "SetupJson.h"
#include "SetupText.h"

#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxTheme.h>

#include <os/KnownFolders.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Interval between progress-file reads. Each poll schedules the next one.
constexpr int kProgressPollMs = 500;

// "key: value" for a failure event's detail; empty for null, arrays, objects and empty texts.
QString detailText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        qint64 whole = 0;
        // Whole numbers print without a fraction, e.g. 3.0 gives "3".
        if (number != std::floor(number) || !jsonNumberWholePart(value, &whole))
            return QStringLiteral("0");
        return QString::number(whole);
    }
    case QJsonValue::String:
        return value.toString();
    default:
        return {};
    }
}

} // namespace

// Progress.

void InstallerWizard::startProgressPolling(const QString& progressFile)
{
    // Points the reader at the new file and clears failure details left from an earlier run.
    m_progressReader.start(progressFile);
    m_progressFailureDetails.clear();
    m_progressFailureLogPath.clear();
    // Deleting the file first keeps events written by an earlier run from being read as this
    // run's.
    QFile::remove(progressFile);
    QTimer::singleShot(kProgressPollMs, this, &InstallerWizard::pollBackendProgress);
}

void InstallerWizard::pollBackendProgress()
{
    // Polling ends once the reader path is cleared or m_runner is null, as finishBackendRun
    // arranges. Nothing else breaks the single-shot chain.
    if (m_progressReader.path().isEmpty() || !m_runner)
        return;
    readBackendProgressEvents();
    QTimer::singleShot(kProgressPollMs, this, &InstallerWizard::pollBackendProgress);
}

void InstallerWizard::readBackendProgressEvents()
{
    for (const QString& line : m_progressReader.readNewLines())
        handleBackendProgressEvent(line);
}

void InstallerWizard::handleBackendProgressEvent(const QString& line)
{
    if (line.isEmpty())
        return;
    QJsonObject event;
    QString ignored;
    if (!parseSetupJsonObject(line.toUtf8(), &event, &ignored))
        return;
    const QString operation = event.value(QStringLiteral("operation")).toString();
    const QString stage = event.value(QStringLiteral("stage")).toString();
    const QString status = event.value(QStringLiteral("status")).toString();
    // An event without a usable percent keeps the bar's current value, so it cannot pull progress
    // back to 0.
    int percent = m_progressBar ? m_progressBar->value() : 0;
    int given = 0;
    if (jsonNumberToInt(event.value(QStringLiteral("percent")), &given))
        percent = given;

    // Failure events are recorded even when their stage gets no display title below, so their
    // details still reach the outcome.
    if (status == QLatin1String("failed") || stage == QLatin1String("error")) {
        QStringList details;
        for (const char* key : {"operation", "stage", "status", "errorCode", "exitCode", "detail", "logPath"}) {
            const QString text = detailText(event.value(QLatin1String(key)));
            if (!text.isEmpty())
                details << QStringLiteral("%1: %2").arg(QLatin1String(key), text);
        }
        // Details accumulate over all failure events of the run. The log path keeps only the
        // latest failure event's value, which is empty if that event had none.
        m_progressFailureDetails += details;
        m_progressFailureLogPath = event.value(QStringLiteral("logPath")).toString();
        appendFrontendLog(QStringLiteral("Progress failure event. %1").arg(details.join(QStringLiteral("; "))));
    }

    QString title;
    QString detail;
    progressStageText(operation, stage, &title, &detail);
    // A stage that progressStageText gives no title changes neither the display nor the last
    // operation and stage.
    if (title.isEmpty())
        return;
    m_lastProgressOperation = operation;
    m_lastProgressStage = stage;
    // After a cancellation request the display is left as it is, while the last operation and
    // stage are still tracked.
    if (!m_cancellation.isRequested())
        updateProgressDisplay(title, detail, percent);
}

void InstallerWizard::updateProgressDisplay(const QString& title, const QString& detail, int percent)
{
    if (m_stageLabel)
        m_stageLabel->setText(title);
    if (m_stageDetailLabel)
        m_stageDetailLabel->setText(detail);
    if (!m_progressBar)
        return;
    // Displayed and target values only grow, so the bar never moves back. Example: displayed 40,
    // target 35, new percent 30 keeps the target at 35; since 40 >= 35, the bar is set to 40.
    m_progressDisplayed = qMax(m_progressDisplayed, clampPercent(m_progressBar->value()));
    m_progressTarget = qMax(m_progressTarget, clampPercent(percent));
    // When the target is ahead, the bar is not jumped; the step is left to m_progressTimer, which
    // is started here if it is not running.
    if (m_progressDisplayed >= m_progressTarget)
        m_progressBar->setValue(m_progressDisplayed);
    else if (m_progressTimer && !m_progressTimer->isActive())
        m_progressTimer->start();
}

// The result.

bool InstallerWizard::readOperationResult(BackendOperationResult* out, QString* error) const
{
    // The result file lives in the session directory under a fixed name, the same path
    // finishBackendRun logs on failure.
    return readBackendOperationResult(sessionFilePath(QStringLiteral("operation_result.json")), out, error);
}

void InstallerWizard::onBackendFinished()
{
    BackendRunner* runner = m_runner;
    // Does nothing when no runner is active, so a finish signal arriving after the runner was
    // cleared is ignored.
    if (!runner)
        return;
    finishBackendRun(runner->runState(), runner->exitCode(), runner->errorText(), runner->processDetails(),
                     runner->workerImagePath());
}

void InstallerWizard::finishBackendRun(BackendRunState state, int exitCode, const QString& errorText,
                                       const QString& processDetails, const QString& workerImagePath)
{
    // A stop-confirmation dialog that is still open is closed first, since the run it asked about
    // has ended.
    if (m_stopConfirmation) {
        m_stopConfirmation->done(-2);
        m_stopConfirmation = nullptr;
    }
    m_uninstallWorkerImagePath = workerImagePath;
    // Read before the final events and the result, so a cancellation requested up to this point
    // counts.
    const bool cancelled = m_cancellation.isRequested();
    // The backend has ended: a last line without its line end is complete now.
    for (const QString& line : m_progressReader.readNewLines(true))
        handleBackendProgressEvent(line);

    QString error;
    (void)readOperationResult(&m_operationResult, &error);
    if (!error.isEmpty())
        appendFrontendLog(QStringLiteral("Backend operation result unavailable. path=%1 error=%2")
                              .arg(QDir::toNativeSeparators(sessionFilePath(QStringLiteral("operation_result.json"))),
                                   error));
    appendFrontendLog(QStringLiteral("Backend finished. operation=%1 exitCode=%2 error=%3 backendLog=%4")
                          .arg(installerOperationWord(m_operation))
                          .arg(exitCode)
                          .arg(errorText, QDir::toNativeSeparators(m_backendLogPath)));
    appendFrontendLog(QStringLiteral("Backend process details. %1").arg(processDetails));

    if (m_runner) {
        m_runner->deleteLater();
        // Clearing m_runner also ends the polling chain in pollBackendProgress.
        m_runner = nullptr;
    }
    m_progressReader.stop();
    evaluateBackendResult(state, exitCode, errorText, cancelled);
}

void InstallerWizard::endAsCancelled()
{
    m_endedByCancellation = true;
    // Every cancelled branch in evaluateBackendResult ends here, as a non-success Message outcome
    // carrying the cancellation text.
    completeOperation(false, InstallerOutcomeKind::Message, cancellationResultText(), 0);
}

void InstallerWizard::evaluateBackendResult(BackendRunState state, int exitCode, const QString& errorText,
                                            bool cancelled)
{
    const bool uninstall = m_operation == InstallerOperation::Uninstall;
    // Every outcome through endWith is reported as not successful. Success paths call
    // completeOperation or the finishing phase directly.
    auto endWith = [this](InstallerOutcomeKind kind, const QString& message = QString(), int code = 0) {
        completeOperation(false, kind, message, code);
    };
    // Only a Finished state confirms that the process ended; Started and StartFailed leave this
    // false.
    m_processEndConfirmed = state == BackendRunState::Finished;

    // Declined elevation goes back to the page the operation started from (Uninstall, Repair or
    // Confirm) and shows an authorization notice. No outcome is completed.
    if (state == BackendRunState::StartFailed && exitCode == BackendRunner::kDeclinedElevation) {
        showPage(uninstall                                ? InstallerWizardPage::Uninstall
                 : m_operation == InstallerOperation::Repair ? InstallerWizardPage::Repair
                                                             : InstallerWizardPage::Confirm);
        if (UxDialog* notice = createRecoveryNotice(QStringLiteral("authorization"))) {
            notice->exec();
            delete notice;
        }
        return;
    }
    // Started at this point means the process was launched but its end was not observed, so the
    // result cannot be confirmed.
    if (state == BackendRunState::Started) {
        endWith(uninstall ? InstallerOutcomeKind::UninstallUnmonitored : InstallerOutcomeKind::InstallResultUnconfirmed);
        return;
    }
    // A cancellation counts either from the frontend's own request or from a valid result whose
    // status is cancelled.
    if (state == BackendRunState::Finished
        && (cancelled || (m_operationResult.valid && sameText(m_operationResult.status, QStringLiteral("cancelled"))))) {
        endAsCancelled();
        return;
    }
    // 3010 is the code the setup arguments ask the backend to return when a restart is needed, and
    // it counts as success for every operation except uninstall. Example: exit 3010 on install
    // continues below with a restart flagged, while on uninstall it takes the failure branch.
    const bool restartByExitCode = exitCode == 3010 && !uninstall;
    // Failure branches are tried in this order: cancellation, an installed version newer than the
    // manifest's, an error text from the runner, a locked file found in the backend log, and last
    // the bare exit code.
    if (!restartByExitCode && exitCode != 0) {
        if (cancelled) {
            endAsCancelled();
        } else if (m_installState.loaded && !m_installState.version.isEmpty()
                   && compareVersions(m_installState.version, m_manifest.version) == 1) {
            endWith(InstallerOutcomeKind::NewerVersionInstalled);
        } else if (!errorText.isEmpty()) {
            endWith(InstallerOutcomeKind::Message, errorText);
        } else {
            // The backend log is searched for a locked file only after a finished run that is not
            // an uninstall.
            const QString locked = state == BackendRunState::Finished && !uninstall
                                       ? findLockedFileInBackendLog(m_backendLogPath)
                                       : QString();
            if (!locked.isEmpty())
                endWith(InstallerOutcomeKind::FileInUse, locked, exitCode);
            else
                endWith(InstallerOutcomeKind::BackendExitCode, QString(), exitCode);
        }
        return;
    }

    if (uninstall) {
        // Without a readable result nothing about the uninstall can be confirmed.
        if (!m_operationResult.valid) {
            if (cancelled)
                endAsCancelled();
            else
                endWith(InstallerOutcomeKind::UninstallResultUnavailable);
            return;
        }
        // Failed and warning actions become step warnings, which later make
        // completionNeedsAttention true.
        for (const BackendOperationAction& action : m_operationResult.actions) {
            if (action.status == QLatin1String("failed") || action.status == QLatin1String("warning"))
                recordStepWarning(action.stage, action.detail);
        }
        const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
        // User data is cleared only when the box is checked and the remove stage completed. That
        // cleanup reaches evaluateUninstallResult through finishUserDataCleanup.
        if (clearData && clearData->isChecked() && stageCompleted(m_operationResult, QStringLiteral("remove")))
            runFinishingPhase(true, [this](bool ok, const QString& error) { finishUserDataCleanup(ok, error); });
        else
            evaluateUninstallResult();
        return;
    }

    // Install, upgrade, modify and repair.
    const BackendOperationResult& result = m_operationResult;
    // Status is compared exactly here, unlike the sameText checks elsewhere. Only succeeded or
    // completed_with_warnings passes, and request_validation must have completed.
    if (!result.valid
        || (result.status != QLatin1String("succeeded") && result.status != QLatin1String("completed_with_warnings"))
        || !stageCompleted(result, QStringLiteral("request_validation"))) {
        endWith(InstallerOutcomeKind::InstallResultUnverified);
        return;
    }
    // A failed or cancelled action on any of these stages ends the run with that stage's name.
    // Failures on other stages do not stop it.
    static const QStringList required{QStringLiteral("files"), QStringLiteral("module_manifest"),
                                      QStringLiteral("vcredist"), QStringLiteral("request_validation")};
    for (const BackendOperationAction& action : result.actions) {
        if ((action.status == QLatin1String("failed") || action.status == QLatin1String("cancelled"))
            && required.contains(action.stage)) {
            endWith(InstallerOutcomeKind::RequiredStepFailed, action.stage);
            return;
        }
    }
    const QString installDir = givenPath(m_installDirEdit->text());
    QString error;
    QString uninstaller;
    // verifyInstalledLayout also yields the uninstaller path used in the saved state below.
    if (!verifyInstalledLayout(m_manifest, installDir, &error, &uninstaller)) {
        endWith(InstallerOutcomeKind::Message, error);
        return;
    }
    // For Modify, the added, removed and kept selections are counted against the baseline. A task
    // still present after deselection is only a warning.
    if (m_operation == InstallerOperation::Modify) {
        addedChanges = selectionChanges(baseline, requested, 1);
        removedChanges = selectionChanges(baseline, requested, 0);
        keptCount = countKeptSelections(baseline, requested);
        QString taskError;
        if (!verifyDeselectedTasksRemoved(baseline.tasks, requested.tasks, &taskError))
            recordStepWarning(QStringLiteral("modify_tasks"), taskError);
    }
    // Repair is exempt from the delivery_cleanup requirement.
    if (m_operation != InstallerOperation::Repair && !stageCompleted(result, QStringLiteral("delivery_cleanup"))) {
        endWith(InstallerOutcomeKind::DeliveryCleanupIncomplete);
        return;
    }
    applyDesktopShortcutOutcome(QStringLiteral("after_install"));

    // If the backend did not complete installer_state, the frontend saves the state itself, and a
    // failure there is only a warning.
    bool stateDone = stageCompleted(result, QStringLiteral("installer_state"));
    if (!stateDone) {
        QString saveError;
        stateDone = saveInstallState(m_stateLocation, m_manifest, m_featureModel, installDir, m_buildConfiguration,
                                     requested.languageId, requested.features, requested.tasks, uninstaller,
                                     &saveError);
        if (!stateDone)
            recordStepWarning(QStringLiteral("installer_state"), saveError);
    }
    // Once the state is saved, each failed installer_state action is shown as completed and
    // summary.failed drops by one, never below 0. Example: failed 1 becomes 0, so the result no
    // longer reports that failure.
    if (stateDone) {
        for (BackendOperationAction& action : m_operationResult.actions) {
            if (action.stage == QLatin1String("installer_state") && action.status == QLatin1String("failed")) {
                action.status = QStringLiteral("completed");
                action.detail.clear();
                m_operationResult.summary.failed = qMax(0, m_operationResult.summary.failed - 1);
            }
        }
    }

    // A restart is required on exit 3010 or when the backend log asks for one.
    m_restartRequired = restartByExitCode || backendLogRequestsRestart(m_backendLogPath);
    if (m_restartRequired)
        appendFrontendLog(QStringLiteral("Post-install restart required. operation=%1 backendLog=%2")
                              .arg(installerOperationWord(m_operation), QDir::toNativeSeparators(m_backendLogPath)));

    // The in-memory state is replaced with one built from the manifest and the requested
    // selection, at schema version 2, and it is no longer marked as coming from the registration.
    InstallState record;
    record.loaded = true;
    record.schemaVersion = 2;
    record.productKey = m_manifest.productKey;
    record.displayName = m_manifest.displayName;
    record.version = m_manifest.version;
    record.installDir = installDir;
    record.buildConfig = m_buildConfiguration;
    record.maintenanceLanguageId = requested.languageId;
    record.edition = m_manifest.featureModel.edition;
    record.features = requested.features;
    record.tasks = requested.tasks;
    record.engine = m_manifest.engine;
    record.uninstallExe = uninstaller;
    record.maintenanceExe = QDir(installDir).filePath(m_manifest.maintenanceExeName);
    m_installState = record;
    m_stateLoaded = true;
    m_stateLoadError.clear();
    m_stateFromRegistration = false;

    // The normal path and the repair path both end in the finishing phase, followed by language
    // initialization.
    auto finish = [this] {
        runFinishingPhase(false, [this](bool ok, const QString& error) { finishLanguageInitialization(ok, error); });
    };
    if (m_operation != InstallerOperation::Repair) {
        finish();
        return;
    }
    // The repair's post-check; the end follows its result.
    checkInstallationIntegrity(installDir, [this, endWith, finish](const QList<IntegrityIssue>& issues) {
        // Runs when the integrity check reports. endWith and finish were captured by value, so
        // they stay usable after evaluateBackendResult has returned.
        repairIssuesAfter = issues;
        appendFrontendLog(QStringLiteral("Repair post-check finished. before=%1 after=%2")
                              .arg(repairIssuesBefore.size())
                              .arg(repairIssuesAfter.size()));
        // Files still missing or damaged leave the repair incomplete. A desktop shortcut alone (one the
        // repair could not write, e.g. for a folder no launcher can name) is a warning the follow-up card
        // names and offers to retry; the installed files are whole.
        const bool filesWhole = std::all_of(repairIssuesAfter.cbegin(), repairIssuesAfter.cend(), [](const IntegrityIssue& issue) {
            return issue.problem == IntegrityShortcutInvalid;
        });
        // An empty issue list counts as whole, because all_of holds on an empty range.
        if (!filesWhole) {
            endWith(InstallerOutcomeKind::RepairIncomplete);
            return;
        }
        // Any issues left here are shortcut issues, so they mark the desktop shortcut as failed.
        if (!repairIssuesAfter.isEmpty())
            m_desktopShortcutFailed = true;
        finish();
    });
}

void InstallerWizard::evaluateUninstallResult()
{
    // removed means the remove stage completed. succeeded needs a valid result, a succeeded or
    // success status and no failed or cancelled count, so completed_with_warnings does not count.
    const bool removed = stageCompleted(m_operationResult, QStringLiteral("remove"));
    const bool succeeded = operationResultSucceeded(m_operationResult);
    // The state record is deleted here only when the backend did not already do so and the files
    // were removed. A deletion error becomes a warning.
    if (stageCompleted(m_operationResult, QStringLiteral("installer_state"))) {
        appendFrontendLog(QStringLiteral("Post-uninstall install state cleanup skipped because backend completed "
                                         "installer_state. path=%1")
                              .arg(QDir::toNativeSeparators(installStateFilePath(m_stateLocation))));
    } else if (removed) {
        QString error;
        if (!removeInstallState(m_stateLocation, &error))
            recordStepWarning(QStringLiteral("installer_state_cleanup"), error);
    }
    if (removed && succeeded) {
        completeOperation(true, InstallerOutcomeKind::UninstallCompleted, QString(), 0);
        return;
    }
    appendFrontendLog(QStringLiteral("Uninstall backend reported incomplete work. status=%1 detail=%2 filesRemoved=%3")
                          .arg(m_operationResult.status, m_operationResult.detail,
                               removed ? QStringLiteral("true") : QStringLiteral("false")));
    // Removed files with other work incomplete still count as completed. An empty warning is added
    // when none exist, so completionNeedsAttention reports the gap.
    if (removed) {
        if (m_stepWarnings.isEmpty())
            recordStepWarning(QStringLiteral("uninstall_cleanup"), QString());
        completeOperation(true, InstallerOutcomeKind::UninstallCompleted, QString(), 0);
    } else {
        completeOperation(false, InstallerOutcomeKind::UninstallIncomplete, QString(), 0);
    }
}

void InstallerWizard::finishUserDataCleanup(bool ok, const QString& error)
{
    if (!ok)
        recordStepWarning(QStringLiteral("user_data"), error);
    // Runs whether or not the cleanup succeeded, and before the uninstall result is judged.
    reassessAllUsersDataCleanup({userDataRoot(), tarsilon::os::KnownFolders::temp()});
    evaluateUninstallResult();
}

void InstallerWizard::recordStepWarning(const QString& step, const QString& detail)
{
    m_stepWarnings.insert(step, detail);
    appendFrontendLog(QStringLiteral("Operation warning. stage=%1 detail=%2").arg(step, detail));
}

// Predicates and texts.

bool InstallerWizard::stageCompleted(const BackendOperationResult& result, const QString& stage)
{
    // One action of the stage with a completed, succeeded or success status is enough, even if
    // another action of that stage failed.
    return std::any_of(result.actions.cbegin(), result.actions.cend(), [&stage](const BackendOperationAction& a) {
        return sameText(a.stage, stage)
               && (sameText(a.status, QStringLiteral("completed")) || sameText(a.status, QStringLiteral("succeeded"))
                   || sameText(a.status, QStringLiteral("success")));
    });
}

bool InstallerWizard::operationResultSucceeded(const BackendOperationResult& result)
{
    return result.valid
           && (sameText(result.status, QStringLiteral("succeeded")) || sameText(result.status, QStringLiteral("success")))
           && result.summary.failed <= 0 && result.summary.cancelled <= 0;
}

bool InstallerWizard::legacyMachineSettingsFailed() const
{
    return std::any_of(m_operationResult.actions.cbegin(), m_operationResult.actions.cend(),
                       [](const BackendOperationAction& a) {
                           return sameText(a.stage, QStringLiteral("legacy_machine_settings"))
                                  && sameText(a.status, QStringLiteral("failed"));
                       });
}

bool InstallerWizard::completionNeedsAttention() const
{
    // True when any step warning was recorded, language setup or the desktop shortcut failed,
    // removing legacy shared settings failed, or a repair left issues.
    return !m_stepWarnings.isEmpty() || m_languageFailed || m_desktopShortcutFailed || legacyMachineSettingsFailed()
           || (m_operation == InstallerOperation::Repair && !repairIssuesAfter.isEmpty());
}

QString InstallerWizard::stageDisplayName(const QString& stageId) const
{
    // The lookup uses the trimmed, case-folded id, but an unknown id is returned as it was given.
    const QString id = stageId.trimmed().toCaseFolded();
    if (id.isEmpty())
        return tx("未知阶段");
    // installer_state is named by operation: deleting the record on uninstall, saving it
    // otherwise.
    if (id == QLatin1String("installer_state"))
        return m_operation == InstallerOperation::Uninstall ? tx("删除安装状态") : tx("Save Installation Record");
    // files and install share one display name.
    static const QList<QPair<const char*, const char*>> names{
        {"prepare", "准备执行环境"},
        {"files", "应用程序文件"},
        {"install", "应用程序文件"},
        {"postinstall", "配置安装后步骤"},
        {"vcredist", "Microsoft Visual C++ 运行库"},
        {"delivery_cleanup", "Unselected Feature Files"},
        {"legacy_staging_cleanup", "Previous Installer Duplicate Files"},
        {"desktop_shortcut_remove", "Remove Desktop Shortcut"},
        {"module_manifest", "同步模块清单"},
        {"uninstall_registry", "写入 Windows 卸载信息"},
        {"contextmenu_certificate", "准备右键菜单"},
        {"contextmenu_register", "配置右键菜单"},
        {"contextmenu_unregister", "移除右键菜单"},
        {"start_menu_shortcut", "创建开始菜单快捷方式"},
        {"request_validation", "Validate Installation Request"},
        {"legacy_machine_settings", "Remove Previous Shared Settings"},
        {"desktop_shortcut", "创建桌面快捷方式"},
        {"close", "关闭正在运行的程序"},
        {"remove", "移除程序文件"},
        {"download_protection", "Preserve Downloaded Files"},
        {"machine_data", "清理本机数据"},
        {"all_users_data", "Clear Selected Users' Tarsilon Data"},
        {"install_dir_cleanup", "清理安装目录"},
    };
    for (const auto& [key, name] : names) {
        if (id == QLatin1String(key))
            return tx(name);
    }
    return stageId;
}

QString InstallerWizard::actionStatusText(const QString& status)
{
    const QString s = status.trimmed().toCaseFolded();
    // Matched after trimming and case folding. Any other status, including succeeded, shows the
    // unknown text.
    const char* source = s == QLatin1String("warning")     ? "Needs Attention"
                         : s == QLatin1String("completed") ? "已完成"
                         : s == QLatin1String("failed")    ? "失败"
                         : s == QLatin1String("skipped")   ? "已跳过"
                         : s == QLatin1String("cancelled") ? "已取消"
                                                           : "未知";
    return QCoreApplication::translate("InstallerWizard", source);
}

QColor InstallerWizard::actionStatusColor(const QString& status)
{
    const QString s = status.trimmed().toCaseFolded();
    // Three theme roles are used: one for completed, one shared by failed, warning and cancelled,
    // and one for every other status.
    const int role = s == QLatin1String("completed") ? 65
                     : s == QLatin1String("failed") || s == QLatin1String("warning") || s == QLatin1String("cancelled")
                         ? 48
                         : 4;
    return UxTheme::getInstance()->getCurrentModeSystemColor(role);
}
