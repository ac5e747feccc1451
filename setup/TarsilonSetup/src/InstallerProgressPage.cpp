// The Progress page: stage texts, the page's texts per operation, the bar animation, the finishing phase on
// its worker thread, and leaving the wizard through Cancel or a close request.
#include <TarsilonSetup/InstallerWizard.h>

#include "SetupText.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxDialogPanel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// One row of the stage table: the title and detail per operation word ("" = any other operation).
struct StageTexts
{
    // Both fields hold untranslated source texts; progressStageText passes each through tx.
    const char* title;
    const char* detail;
};

} // namespace

void InstallerWizard::progressStageText(const QString& operation, const QString& stage, QString* title,
                                        QString* detail) const
{
    // Only these four operation words are told apart; any other word takes the install texts.
    const bool uninstall = operation == QLatin1String("uninstall");
    const bool upgrade = operation == QLatin1String("upgrade");
    const bool modify = operation == QLatin1String("modify");
    const bool repair = operation == QLatin1String("repair");
    // Writes only the outputs that were passed; a stage matched nowhere writes nothing, so callers
    // keep their own starting values.
    auto set = [&](const char* t, const char* d) {
        if (title)
            *title = tx(t);
        if (detail)
            *detail = tx(d);
    };
    // Picks in the order uninstall, upgrade, modify, repair, else install: for "repair" at stage
    // "complete" the title is "修复完成".
    auto pick = [&](const char* u, const char* up, const char* m, const char* r, const char* i) {
        return uninstall ? u : upgrade ? up : modify ? m : repair ? r : i;
    };
    if (stage == QLatin1String("prepare")) {
        set(pick("正在准备卸载", "正在准备升级", "正在准备修改", "正在准备修复", "正在准备安装"),
            uninstall ? "正在检查已安装内容和卸载信息。" : "正在检查安装环境。");
    } else if (stage == QLatin1String("install") || stage == QLatin1String("files")) {
        set(pick("正在复制程序文件", "正在更新程序文件", "正在应用功能变更", "正在恢复程序文件", "正在复制程序文件"),
            pick("正在将程序文件写入安装目录。", "正在用新版本替换安装目录中的程序文件。", "正在应用新增或保留的功能。",
                 "正在恢复安装目录中的程序文件。", "正在将程序文件写入安装目录。"));
    } else if (stage == QLatin1String("postinstall")) {
        set("正在配置系统集成", upgrade || modify ? "正在更新快捷方式、卸载信息和系统集成项。"
                                : repair        ? "正在重建快捷方式、卸载信息和系统集成项。"
                                                : "正在创建快捷方式、写入配置并注册系统集成项。");
    } else if (stage == QLatin1String("installer_state")) {
        // The same stage deletes the state file for an uninstall and saves it otherwise.
        if (uninstall)
            set("正在删除安装状态", "正在删除维护程序使用的安装状态文件。");
        else
            set("Saving Installation Record", "Saving the selected features and installation options for maintenance.");
    } else if (stage == QLatin1String("complete")) {
        set(pick("卸载完成", "升级完成", "修改完成", "修复完成", "安装完成"),
            pick("程序已从系统中移除。", "程序已升级完成。", "功能与选项修改已完成。", "程序已修复完成。", "程序已安装完成。"));
    } else {
        // The table is built once, on first use, and searched in order; a stage found in neither
        // the branches nor the rows leaves title and detail as they were.
        static const QList<QPair<const char*, StageTexts>> fixed{
            {"close", {"正在关闭已运行程序", "正在请求已安装的 Tarsilon 退出，以便继续当前操作。"}},
            {"vcredist", {"正在安装系统运行库", "正在安装 Microsoft Visual C++ 运行库。"}},
            {"delivery_cleanup", {"Removing Unselected Feature Files", "Removing files owned only by unselected features."}},
            {"module_manifest", {"正在同步模块清单", "正在根据功能选择更新运行内容。"}},
            {"uninstall_registry", {"正在写入卸载信息", "正在更新 Windows 卸载注册表信息。"}},
            {"contextmenu_certificate", {"正在准备右键菜单", "正在完成右键菜单所需的系统配置。"}},
            {"contextmenu_register", {"正在配置右键菜单", "正在让资源管理器识别 Tarsilon 右键菜单，这可能需要一些时间。"}},
            {"contextmenu_unregister",
             {"正在移除右键菜单", "The system is removing the Tarsilon context menu integration. This may take several minutes."}},
            {"remove", {"正在移除程序文件", "正在删除安装目录中的程序文件和系统集成项。"}},
            {"cleanup", {"正在清理残留文件", "正在清理安装目录和可选用户数据。"}},
            {"download_protection",
             {"Checking downloaded files", "Identifying downloaded files to keep before clearing application data."}},
            {"machine_data", {"正在清理本机数据", "正在按卸载选项清理本机共享数据和日志。"}},
            {"all_users_data",
             {"Clearing Selected Users' Tarsilon Data",
              "Clearing Tarsilon application data folders for the selected users."}},
            {"install_dir_cleanup", {"正在清理安装目录", "正在删除安装目录中的残留文件。"}},
            {"cancelled", {"正在取消", "当前操作已收到取消请求，正在停止。"}},
        };
        for (const auto& row : fixed) {
            if (stage == QLatin1String(row.first)) {
                set(row.second.title, row.second.detail);
                return;
            }
        }
    }
}

void InstallerWizard::refreshProgressPage(bool reset)
{
    // The card title and subtitle follow isUpgrade(), while the header follows the operation being
    // Upgrade.
    const bool older = isUpgrade();
    // A reset clears the animation and the pending result and records "prepare" for the current
    // operation, so a later non-reset refresh shows the prepare texts.
    if (reset) {
        m_progressDisplayed = 0;
        m_progressTarget = 0;
        m_resultPending = false;
        if (m_progressTimer)
            m_progressTimer->stop();
        if (m_progressBar)
            m_progressBar->setValue(0);
        m_lastProgressOperation = installerOperationWord(m_operation);
        m_lastProgressStage = QStringLiteral("prepare");
    }
    QString card;
    QString header;
    QString subtitle;
    switch (m_operation) {
    case InstallerOperation::Uninstall:
        card = tx("卸载进度");
        header = tx("正在卸载 %1");
        subtitle = tx("正在移除程序文件和系统集成项。");
        break;
    case InstallerOperation::Modify:
        card = tx("修改进度");
        header = tx("正在修改 %1");
        subtitle = tx("正在应用功能与选项选择并清理不再需要的功能。");
        break;
    case InstallerOperation::Repair:
        card = tx("修复进度");
        header = tx("正在修复 %1");
        subtitle = tx("正在恢复程序文件并重新配置系统集成项。");
        break;
    default:
        card = older ? tx("升级进度") : tx("安装进度");
        header = m_operation == InstallerOperation::Upgrade ? tx("正在升级 %1") : tx("正在安装 %1");
        subtitle = older ? tx("正在更新程序文件并配置系统集成项。") : tx("正在复制文件并配置系统集成项。");
        break;
    }
    // Walks up from the stage label to the nearest UxCard and retitles it; with no card among the
    // ancestors no title changes.
    if (m_stageLabel) {
        // The stage labels sit in the progress card's content; the card is their ancestor.
        for (QWidget* w = m_stageLabel->parentWidget(); w; w = w->parentWidget()) {
            if (auto* uxCard = qobject_cast<UxCard*>(w)) {
                uxCard->setTitle(card);
                break;
            }
        }
    }
    m_title->setText(header.arg(m_manifest.displayName));
    m_description->setText(subtitle);

    if (reset) {
        QString title;
        QString detail;
        // The target handed to updateProgressDisplay is 2, or 5 for an uninstall; only the
        // uninstall sets its own detail, the rest share the path and feature check text.
        int target = 2;
        switch (m_operation) {
        case InstallerOperation::Uninstall:
            title = tx("正在准备卸载");
            detail = tx("正在检查已安装内容和卸载信息。");
            target = 5;
            break;
        case InstallerOperation::Modify:
            title = tx("正在准备修改");
            break;
        case InstallerOperation::Repair:
            title = tx("正在准备修复");
            break;
        case InstallerOperation::Upgrade:
            title = tx("正在准备升级");
            break;
        default:
            title = tx("正在准备安装");
            break;
        }
        if (detail.isEmpty())
            detail = tx("正在检查安装路径、功能和附加选项。");
        updateProgressDisplay(title, detail, target);
        // A reset ends here, without the stage lookup below.
        return;
    }
    QString title;
    QString detail;
    // Otherwise the texts come from the last reported stage; a requested cancellation overrides
    // them, and failing that a running finishing phase does.
    progressStageText(m_lastProgressOperation, m_lastProgressStage, &title, &detail);
    if (m_cancellation.isRequested()) {
        title = tx("正在取消");
        detail = tx("Waiting for the current system operation to finish before stopping. This may take several minutes.");
    } else if (m_finishingRunning) {
        title = tx("Finishing Operation");
        detail = tx("Completing the current user's settings and cleanup. Please wait.");
    }
    // An empty title, from an unknown stage with neither override, leaves the labels showing their
    // previous texts.
    if (!title.isEmpty()) {
        m_stageLabel->setText(title);
        m_stageDetailLabel->setText(detail);
    }
}

void InstallerWizard::advanceProgressAnimation()
{
    if (!m_progressBar) {
        stopProgressAnimation();
        return;
    }
    // The bar's value is a floor, so a value set on the bar elsewhere is not undone. Each tick
    // moves one step: from 40 toward 43 the ticks show 41, 42, 43, and the tick reaching 43 also
    // stops the timer.
    m_progressDisplayed = std::max(m_progressDisplayed, clampPercent(m_progressBar->value()));
    if (m_progressDisplayed < m_progressTarget) {
        ++m_progressDisplayed;
        m_progressBar->setValue(m_progressDisplayed);
        if (m_progressDisplayed < m_progressTarget)
            return;
    }
    // Also reached at once when the displayed value is already at or past the target.
    stopProgressAnimation();
}

void InstallerWizard::stopProgressAnimation()
{
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_progressBar) {
        // Target and displayed are set to the bar's value, so a later tick has nothing to do until
        // a new target arrives; without a bar the displayed value stands.
        m_progressDisplayed = clampPercent(m_progressBar->value());
        m_progressTarget = m_progressDisplayed;
    } else {
        m_progressTarget = m_progressDisplayed;
    }
}

QString InstallerWizard::cancellationResultText() const
{
    switch (m_operation) {
    case InstallerOperation::Upgrade:
        return tx("升级已取消。若程序状态不完整，请重新运行安装器完成升级或执行修复。");
    case InstallerOperation::Modify:
        return tx("修改已取消。若功能状态不完整，请重新运行安装器重新应用功能与选项选择。");
    case InstallerOperation::Repair:
        return tx("修复已取消。若程序仍异常，请重新运行修复。");
    case InstallerOperation::Uninstall:
        // For an uninstall the text depends on whether the remove stage had completed: then the
        // program is gone and only cleanup was stopped.
        if (stageCompleted(m_operationResult, QStringLiteral("remove")))
            return tx("The program was removed, but cleanup was cancelled. Completed changes were not undone; no "
                      "further cleanup was started.");
        return tx("卸载已取消。当前安装可能仍保留；如需继续移除，请重新运行卸载。");
    default:
        return tx("安装已取消。若安装目录中已有部分文件，请重新运行安装器完成安装或清理后重新安装。");
    }
}

// The finishing phase.

void InstallerWizard::runFinishingPhase(bool clearUserData,
                                        const std::function<void(bool, const QString&)>& continuation)
{
    // Set before the worker starts, so onCancelClicked sends Cancel straight to the stop
    // confirmation and refreshProgressPage shows the finishing texts.
    m_finishingRunning = true;
    // The cancel flag is seeded with any cancellation already requested before the step starts.
    m_finishingCancel->store(m_cancellation.isRequested());
    // The context and step are copied into the worker's lambda, which therefore touches no wizard
    // member.
    const FinishingStepContext context = finishingStepContext(true);
    const FinishingStep step =
        clearUserData ? m_finishingSteps.clearCurrentUserData : m_finishingSteps.initializeApplicationLanguage;
    // Written by the worker, read here after its finished signal.
    auto result = std::make_shared<FinishingStepResult>();
    // The result is held by the wizard, the worker and the finished handler, so it outlives
    // whichever of them ends last.
    m_finishingResult = result;
    m_finishingClearsUserData = clearUserData;
    // The thread is parented to the wizard and deleted later from its own finished handler.
    QThread* thread = QThread::create([step, context, result] { *result = runFinishingStep(step, context); });
    thread->setParent(this);
    // The handler runs in the wizard's thread: it logs the worker's lines, closes an open stop
    // dialog with -2 so confirmStopOperation reports a late stop, then lets a cancellation win
    // over the continuation.
    connect(thread, &QThread::finished, this, [this, thread, result, continuation] {
        thread->deleteLater();
        m_finishingRunning = false;
        for (const QString& line : result->logLines)
            appendFrontendLog(line);
        if (m_stopConfirmation) {
            m_stopConfirmation->done(-2);
            m_stopConfirmation = nullptr;
        }
        if (m_cancellation.isRequested()) {
            endAsCancelled();
            return;
        }
        continuation(result->ok, result->error);
    });
    // The bar's current value is passed as the target for this phase.
    updateProgressDisplay(tx("Finishing Operation"), tx("Completing the current user's settings and cleanup. Please wait."),
                          m_progressBar ? m_progressBar->value() : 0);
    thread->start(QThread::InheritPriority);
}

// Cancel and close.

void InstallerWizard::onCancelClicked()
{
    // While the finishing phase runs, Cancel always goes to the stop confirmation. Otherwise a
    // running follow-up ignores it, Completion quits at once, any other non-Progress page asks
    // first, and Progress with a pending result quits.
    if (!m_finishingRunning) {
        if (m_followUpRunning)
            return;
        if (m_page == InstallerWizardPage::Completion) {
            QCoreApplication::quit();
            return;
        }
        if (m_page != InstallerWizardPage::Progress) {
            if (confirmExitWizard())
                QCoreApplication::quit();
            return;
        }
        if (m_resultPending) {
            QCoreApplication::quit();
            return;
        }
    }
    // Only a running operation reaches this; a confirmed stop requests cancellation.
    if (confirmStopOperation())
        requestCancellation();
}

bool InstallerWizard::confirmExitWizard()
{
    const char* title = "Exit installation?";
    const char* text = "Are you sure you want to exit the Tarsilon installer?";
    const char* second = "Installation has not started. Your current selections will not be saved.";
    const char* yes = "Exit Installation";
    const char* no = "Continue Installation";
    // Pages other than Options and Confirm, and any Modify, get the generic exit texts; this test
    // comes first, so a Modify never sees the upgrade texts.
    if ((m_page != InstallerWizardPage::Options && m_page != InstallerWizardPage::Confirm)
        || m_operation == InstallerOperation::Modify) {
        title = "Exit installer?";
        second = "No operation has started. Your current selections will not be saved.";
        yes = "Exit Installer";
        no = "Continue";
    } else if (isUpgrade()) {
        title = "Exit upgrade?";
        text = "Are you sure you want to exit the Tarsilon upgrade?";
        second = "The upgrade has not started. The current installation will not be changed.";
        yes = "Exit Upgrade";
        no = "Continue Upgrade";
    }
    // No is the default; only an explicit Yes exits.
    UxMessageDialog dialog(tx(title), tx(text), tx(second), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                           window(), UxMessageSizeStandard);
    dialog.setButtonText(QMessageBox::Yes, tx(yes));
    dialog.setButtonText(QMessageBox::No, tx(no));
    return dialog.exec() == QMessageBox::Yes;
}

bool InstallerWizard::confirmStopOperation()
{
    // Once cancellation is requested no second dialog is shown.
    if (m_cancellation.isRequested())
        return false;
    // Heap-allocated because the finishing handler may close it through m_stopConfirmation while
    // exec runs; the guard notices a deletion meanwhile. Yes can come only from the custom stop
    // button.
    auto* dialog = new UxMessageDialog(tx("取消当前操作？"), tx("%1正在执行，是否停止当前操作？").arg(operationVerb()),
                                       tx("取消后可能无法完全回滚已经复制的文件或系统配置；如状态不完整，请重新运行安装器执行修复或卸载。"),
                                       QMessageBox::No, QMessageBox::No, window(), UxMessageSizeStandard);
    dialog->setButtonText(QMessageBox::No, tx("继续等待"));
    dialog->addCustomButton(tx("停止操作"), QMessageBox::Yes, 1100, UxActionSemanticDestructive);
    QPointer<UxMessageDialog> guard(dialog);
    m_stopConfirmation = dialog;
    const int result = dialog->exec();
    // Cleared only if it still points to this dialog, so a newer dialog registered meanwhile is
    // kept.
    if (m_stopConfirmation == dialog)
        m_stopConfirmation = nullptr;
    if (guard)
        guard->deleteLater();
    // -2 is the code the finishing handler closes with: the operation ended while the user was
    // asked, so the answer is dropped and a notice is queued.
    if (result == -2) {
        m_lateStopPending = true;
        QTimer::singleShot(0, this, [this] { showLateStopNotice(); });
        return false;
    }
    // A Yes counts only while the Progress page is still shown.
    return result == QMessageBox::Yes && m_page == InstallerWizardPage::Progress;
}

void InstallerWizard::showLateStopNotice()
{
    // The end of an operation may still be on its way (the finishing phase, the bar's last run): the
    // Completion page shows the notice then.
    if (!m_lateStopPending || m_page != InstallerWizardPage::Completion)
        return;
    // Until Completion is shown the flag stays set for a later call; the notice appears at most
    // once.
    m_lateStopPending = false;
    if (m_completionCancelled)
        return;
    UxMessageDialog::showMessageDialog(window(), tx("操作已结束"), tx("操作已经结束，无法再取消。"),
                                       tx("请查看完成页确认本次操作结果。"), QMessageBox::Ok, QMessageBox::Ok,
                                       UxDialog::NoMask, UxMessageSizeStandard);
}
