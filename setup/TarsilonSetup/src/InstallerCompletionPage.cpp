// The Completion page: headline, result text and the sections that say what an operation left behind,
// the Repair page's review and the desktop shortcut check folded into the backend result.
#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupText.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <TarsilonInlineErrorHint.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QHash>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

namespace {

// Caps the rows built by the step-details list and the integrity issue list; anything past it is
// summed in a "not shown" line. For example, 95 unfinished actions build 80 rows and report 15
// more.
constexpr int kMaxListRows = 80;

// Reads the colour for the theme mode active at the time of the call, so a section picks up the
// mode that was current when it was built.
QColor themeColor(UxTheme::UxSystemColor role)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(role);
}

// Normal text colour with its alpha scaled to 78 percent. An opaque colour (alpha 1.0) comes back
// at 0.78. Used for neutral counts and markers.
QColor supportingColor()
{
    QColor color = themeColor(UxTheme::TextNormalRestColor);
    color.setAlphaF(color.alphaF() * 0.78);
    return color;
}

// Returns a UxWrapLabel through its UxLabel base. When selectable is true, the user can select the
// text with the mouse and the keyboard.
UxLabel* wrappedLabel(const QString& text, QWidget* parent, bool selectable)
{
    auto* label = new UxWrapLabel(text, parent);   // paths among them wrap inside a run longer than a line
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Empties and hides a section container; its layout stays.
void emptyContainer(QWidget* container)
{
    // A null container is ignored, so callers can pass an area accessor's result without checking
    // it.
    if (!container)
        return;
    // Takes items from the front until the layout is empty and hands each one to clearLayoutItem.
    // The layout object itself stays, so containerLayout can find it again on the next rebuild.
    if (QLayout* layout = container->layout()) {
        while (QLayoutItem* item = layout->takeAt(0))
            InstallerWizard::clearLayoutItem(item);
    }
    // Builders show the container again only after they add content, so an empty section takes no
    // space.
    container->hide();
}

QVBoxLayout* containerLayout(QWidget* container)
{
    // Returns null when there is no container or its layout is not a QVBoxLayout. Every builder
    // returns early on null.
    return container ? qobject_cast<QVBoxLayout*>(container->layout()) : nullptr;
}

// A card with a content widget of its own; the content's vertical layout has spacing 8.
UxCard* sectionCard(int glyph, const QString& title, QWidget* parent, QVBoxLayout** content)
{
    // The vertical layout is returned through content. Callers use content->parentWidget(), the
    // inner widget, as the parent for everything they add to the card.
    UxCard* card = InstallerUi::makeSectionCard(glyph, title, parent);
    auto* inner = new QWidget(card);
    *content = InstallerUi::makeVerticalLayout(inner, 8);
    card->setContentWidget(inner);
    return card;
}

// A zero-margin row with 16 spacing, already appended to layout. Callers fill it with count items
// and then add a stretch so the counts sit to the left.
QHBoxLayout* countRow(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    layout->addLayout(row);
    return row;
}

// Stage ids whose failed or warning actions, and whose step warnings, are parsed for leftover
// paths by buildCleanupIssues. The list is built once on first use.
const QStringList& cleanupStages()
{
    static const QStringList stages{
        QStringLiteral("delivery_cleanup"),       QStringLiteral("install_dir_cleanup"),
        QStringLiteral("machine_data"),           QStringLiteral("all_users_data"),
        QStringLiteral("user_data"),              QStringLiteral("desktop_shortcut_remove"),
        QStringLiteral("legacy_staging_cleanup"), QStringLiteral("temporary_cleanup"),
        QStringLiteral("contextmenu_unregister")};
    return stages;
}

// Failed, warning and cancelled statuses count as unfinished. Completed, skipped and any other
// status do not.
bool isUnfinished(const QString& status)
{
    return sameText(status, QStringLiteral("failed")) || sameText(status, QStringLiteral("warning"))
           || sameText(status, QStringLiteral("cancelled"));
}

} // namespace

// Texts.

QString InstallerWizard::completionTitle() const
{
    // The unconfirmed uninstall results are checked first, so they win over a cancelled state, a
    // newer version or success.
    const auto kind = outcomeKind();
    if (kind == InstallerOutcomeKind::UninstallResultUnavailable || kind == InstallerOutcomeKind::UninstallUnmonitored)
        return tx("Uninstall Result Unconfirmed");
    if (m_completionState == CompletionState::Cancelled)
        return tx("已取消");
    if (m_completionState == CompletionState::NewerVersionInstalled || kind == InstallerOutcomeKind::NewerVersionInstalled)
        return tx("已安装更新版本");
    // Attention alone does not pick a title. It is combined with the operation (uninstall) or with
    // success (warnings). A failed operation falls through to the failure title.
    const bool attention = completionNeedsAttention();
    if (m_operation == InstallerOperation::Uninstall && attention)
        return tx("Uninstall Incomplete");
    if (m_operationSucceeded && attention)
        return tx("Completed with Warnings");
    if (m_operationSucceeded)
        return tx("完成");
    return tx("执行失败");
}

// Maps outcomeKind() to user text. The Message kind, and any kind not listed, shows the backend's
// m_resultMessage as it is.
QString InstallerWizard::outcomeMessage() const
{
    const QString name = m_manifest.displayName;
    switch (outcomeKind()) {
    case InstallerOutcomeKind::Cancelled:
        return cancellationResultText();
    case InstallerOutcomeKind::BackendExitCode:
        return tx("操作未完成，退出码：%1").arg(m_exitCode);
    // In this kind m_resultMessage holds the blocked file's path. buildResultSection later
    // replaces this combined text with a headline, a path view and advice.
    case InstallerOutcomeKind::FileInUse:
        return tx("Cannot replace the file because another program is using it:\n%1\nClose the program or preview "
                  "window using this file, then run the installer again.")
            .arg(m_resultMessage);
    case InstallerOutcomeKind::NewerVersionInstalled:
        // Arguments in order: display name, installed version from the install state, and this
        // package's version.
        return tx("已安装 %1 %2，当前安装包版本为 %3。为避免降级覆盖，请退出安装器。")
            .arg(name, m_installState.version, m_manifest.version);
    case InstallerOutcomeKind::Succeeded:
        return successMessage();
    case InstallerOutcomeKind::SucceededRestartRequired:
        return restartRequiredMessage();
    case InstallerOutcomeKind::UninstallCompleted:
        // The same outcome kind gives either the plain success sentence or the incomplete-cleanup
        // text, depending on completionNeedsAttention().
        return completionNeedsAttention()
                   ? tx("Uninstall cleanup is incomplete. Review the remaining items below, retry the unfinished "
                        "steps, or export a diagnostic package.")
                   : tx("%1 已卸载完成。").arg(name);
    case InstallerOutcomeKind::UninstallIncomplete:
        return tx("Uninstall did not complete all steps. Review the diagnostic information and installer log below.");
    case InstallerOutcomeKind::UninstallResultUnavailable:
        return tx("The uninstaller has exited, but its final result is unavailable. Program removal or cleanup may "
                  "already be complete. Export the diagnostic package and send it to technical support.");
    case InstallerOutcomeKind::UninstallUnmonitored:
        return tx("The uninstaller could not be monitored and may still be running. Its final result cannot be "
                  "confirmed. Export the diagnostic package and send it to technical support.");
    case InstallerOutcomeKind::UninstallerUnverified:
        return tx("The uninstaller could not be verified. No uninstall process was started. See the diagnostic "
                  "package for the missing or ambiguous files.");
    case InstallerOutcomeKind::InstallResultUnconfirmed:
        return tx("The installation result is unconfirmed. The backend may still be running. Do not start another "
                  "installation until it has exited.");
    case InstallerOutcomeKind::InstallResultUnverified:
        return tx("The installation result could not be verified. Export the diagnostic package and contact "
                  "technical support.");
    case InstallerOutcomeKind::RequiredStepFailed:
        // Here m_resultMessage carries a stage id, which is turned into its display name.
        return tx("A required installation step did not complete: %1").arg(stageDisplayName(m_resultMessage));
    case InstallerOutcomeKind::RepairIncomplete:
        return tx("Repair is incomplete. Required files are still missing, damaged, or could not be verified. "
                  "Review the file details before trying again.");
    case InstallerOutcomeKind::DeliveryCleanupIncomplete:
        return tx("The installation backend did not finish removing unselected feature files. See the diagnostic "
                  "details.");
    case InstallerOutcomeKind::Message:
    default:
        return m_resultMessage;
    }
}

// Modify and Repair are tested before isUpgrade(), so they keep their own wording even if
// isUpgrade() is true.
QString InstallerWizard::successMessage() const
{
    const QString name = m_manifest.displayName;
    if (m_operation == InstallerOperation::Modify)
        return tx("%1 功能与选项修改已完成。").arg(name);
    if (m_operation == InstallerOperation::Repair)
        return tx("%1 已修复完成。").arg(name);
    if (isUpgrade())
        return tx("%1 已升级到 %2。").arg(name, m_manifest.version);
    return tx("%1 已安装完成。").arg(name);
}

// A completed runtime_restart stage means the restart finishes the runtime setup, so that text is
// returned on its own. Otherwise the restart is attributed to context-menu files.
QString InstallerWizard::restartRequiredMessage() const
{
    const QString name = m_manifest.displayName;
    if (stageCompleted(m_operationResult, QStringLiteral("runtime_restart")))
        return tx("The installation files are ready. Restart the computer to finish configuring the required runtime "
                  "before starting %1.")
            .arg(name);
    // Built without ending punctuation because it is joined into the longer restart template below
    // as %1.
    QString sentence;
    switch (m_operation) {
    case InstallerOperation::Modify:
        sentence = tx("%1 功能与选项修改已完成").arg(name);
        break;
    case InstallerOperation::Repair:
        sentence = tx("%1 已修复完成").arg(name);
        break;
    case InstallerOperation::Upgrade:
        sentence = tx("%1 已升级到 %2").arg(name, m_manifest.version);
        break;
    default:
        // Install and any other operation decide between upgrade and install wording through
        // isUpgrade(). Upgrade has its own case above.
        sentence = isUpgrade() ? tx("%1 已升级到 %2").arg(name, m_manifest.version) : tx("%1 已安装完成").arg(name);
        break;
    }
    return tx("%1，部分系统集成需重启计算机后生效。\n\n右键菜单相关文件正在被系统或安全软件占用，安装器已安排在重启计算机后"
              "完成替换。重启前，%2 主程序可以正常使用；右键菜单可能继续使用旧配置，或暂未更新到本次安装内容。")
        .arg(sentence, name);
}

// Extra notes are added only on success; a failed outcome returns outcomeMessage() unchanged.
QString InstallerWizard::completionMessage() const
{
    QString text = outcomeMessage();
    if (!m_operationSucceeded)
        return text;
    if (legacyMachineSettingsFailed())
        text += QLatin1Char('\n') + tx("Previous shared settings could not be removed. Your personal settings were kept.");
    const QString name = m_manifest.displayName;
    // A shortcut failure note takes precedence. When it is set, the Repair review sentence below
    // does not replace the text.
    if (m_desktopShortcutFailed) {
        text += QLatin1Char('\n') + tx("The desktop shortcut could not be verified. You can retry below.");
    } else if (m_operation == InstallerOperation::Repair
               && outcomeKind() != InstallerOutcomeKind::SucceededRestartRequired) {
        if (repairIssuesAfter.isEmpty() && repairIssuesBefore.isEmpty())
            text = tx("%1 已重新应用安装内容，完整性复查通过。").arg(name);
        else if (repairIssuesAfter.isEmpty())
            text = tx("%1 已重新应用安装内容，修复前异常已恢复，完整性复查通过。").arg(name);
        else
            text = txn("%1 已重新应用安装内容，但完整性复查仍发现 %n 项异常。", int(repairIssuesAfter.size())).arg(name);
    }
    return text;
}

// Maps an errno value to advice. Busy and text-busy share one text, access and permission errors
// share another, and a cross-device error is read as a mount point. Zero or any other code gives
// the generic pointer to diagnostics.
QString InstallerWizard::cleanupIssueCause(int error)
{
    if (error == EBUSY || error == ETXTBSY)
        return QCoreApplication::translate("InstallerWizard",
                                           "Another program is using this item. Close it, then retry the unfinished "
                                           "cleanup.");
    if (error == EACCES || error == EPERM)
        return QCoreApplication::translate("InstallerWizard",
                                           "Access was denied. Check permissions, then retry the unfinished cleanup.");
    if (error == EXDEV)
        return QCoreApplication::translate("InstallerWizard",
                                           "This is a mounted folder, and cleanup keeps mount points. Unmount it, then "
                                           "retry the unfinished cleanup.");
    return QCoreApplication::translate("InstallerWizard", "Cleanup failed. See the diagnostic details for the cause.");
}

// Result section.

void InstallerWizard::buildResultSection()
{
    // Nothing is built before the result label exists. The other result widgets are used without
    // null checks below.
    if (!m_resultLabel)
        return;
    // The reconfigure row, error details and diagnostics are emptied first, so repeated calls do
    // not stack widgets.
    if (m_reconfigureRow) {
        emptyContainer(m_reconfigureRow);
    }
    emptyContainer(errorDetailsArea());
    emptyContainer(diagnosticsArea());
    m_resultLabel->setTextColor(themeColor(UxTheme::TextNormalRestColor));
    // The label is hidden when the message is empty. For example, the Message kind with an empty
    // m_resultMessage shows no text.
    m_resultLabel->setText(completionMessage());
    m_resultLabel->setVisible(!m_resultLabel->text().isEmpty());

    // Only a failed FileInUse outcome splits the result into a headline, a path view and advice,
    // overriding the combined text set just above. Every other case clears and hides the two extra
    // widgets.
    const bool fileInUse = !m_operationSucceeded && outcomeKind() == InstallerOutcomeKind::FileInUse;
    if (fileInUse) {
        m_resultLabel->setText(tx("Cannot replace the file because another program is using it:"));
        InstallerFilePathView::setFilePathHtml(m_failedFilePath, m_resultMessage);
        m_resultSecondLabel->setText(
            tx("Close the program or preview window using this file, then run the installer again."));
    } else {
        m_failedFilePath->clear();
        m_resultSecondLabel->clear();
    }
    m_failedFilePath->setVisible(fileInUse);
    m_resultSecondLabel->setVisible(fileInUse);

    // Leftover cleanup paths are listed for every outcome; buildCleanupIssues applies its own
    // conditions.
    buildCleanupIssues();

    // Success, cancellation and a newer installed version stop here without error details.
    // Diagnostics appear only when the operation failed or needs attention, and only if a
    // diagnostics directory is known.
    if (m_operationSucceeded || m_completionCancelled || outcomeKind() == InstallerOutcomeKind::NewerVersionInstalled) {
        if ((!m_operationSucceeded || completionNeedsAttention()) && !m_diagnosticsDirectory.isEmpty())
            buildDiagnosticsSection();
        return;
    }
    buildErrorDetails();
    // The reconfigure button needs a ready manifest, a confirmed backend end, a non-uninstall
    // operation and restorable settings.
    if (m_reconfigureRow && m_manifestReady && m_processEndConfirmed && m_operation != InstallerOperation::Uninstall
        && canRestoreSettings()) {
        auto* button = new UxPushButton(tx("Reconfigure Installation..."), m_reconfigureRow);
        button->setObjectName(QStringLiteral("CompletionReconfigureButton"));
        // The click handler queues showUninstallCleanupNotice with a zero-delay single shot, so it
        // runs after the click has been handled. The same pattern is used in the follow-up card.
        connect(button, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { showUninstallCleanupNotice(); }); });
        m_reconfigureRow->layout()->addWidget(button);
        // The row's layout is assumed to be horizontal here, since addStretch is called through
        // the cast.
        static_cast<QHBoxLayout*>(m_reconfigureRow->layout())->addStretch(1);
        m_reconfigureRow->show();
    }
}

void InstallerWizard::buildCleanupIssues()
{
    if (!m_cleanupIssues)
        return;
    emptyContainer(m_cleanupIssues);
    // Leftover paths stay unlisted, and the section hidden, until the backend's end is confirmed,
    // and always when the completion was cancelled.
    if (!m_processEndConfirmed || m_completionCancelled)
        return;
    QList<CleanupFailure> entries;
    // There are two sources: backend actions in a cleanup stage whose status is exactly "failed"
    // or "warning", and this program's step warnings for the same stages. They are checked in the
    // order of cleanupStages().
    for (const BackendOperationAction& action : m_operationResult.actions) {
        if (cleanupStages().contains(action.stage)
            && (action.status == QLatin1String("failed") || action.status == QLatin1String("warning")))
            entries += parseCleanupFailures(action.detail);
    }
    for (const QString& stage : cleanupStages()) {
        if (m_stepWarnings.contains(stage))
            entries += parseCleanupFailures(m_stepWarnings.value(stage));
    }
    if (entries.isEmpty())
        return;
    QVBoxLayout* layout = containerLayout(m_cleanupIssues);
    // A successful uninstall says the items remain; every other case says they could not be
    // cleared.
    const bool uninstalled = m_operation == InstallerOperation::Uninstall && m_operationSucceeded;
    layout->addWidget(wrappedLabel(uninstalled ? tx("Uninstall is incomplete. These files or folders remain:")
                                               : tx("These files or folders could not be cleared:"),
                                   m_cleanupIssues, false));
    // One line per path: the backend and this program's own cleanup can both report a path they left, each
    // with its code. A known code replaces 0 (cause unknown); otherwise the first report stands.
    QList<CleanupFailure> shown;
    QHash<QString, int> lineOf;
    for (const CleanupFailure& entry : entries) {
        // The key uses forward slashes and a cleaned path, so "C:\App\bin" and "C:/App/./bin" land
        // on one line. Case is not folded, and the row shows the path of the first report, not the
        // key.
        const QString key = QDir::cleanPath(QDir::fromNativeSeparators(entry.path));
        const auto line = lineOf.constFind(key);
        if (line == lineOf.cend()) {
            lineOf.insert(key, shown.size());
            shown.append(entry);
        } else if (shown[*line].errorNumber == 0) {
            shown[*line].errorNumber = entry.errorNumber;
        }
    }
    for (const CleanupFailure& entry : shown) {
        auto* path = new InstallerFilePathView(m_cleanupIssues);
        InstallerFilePathView::setFilePathHtml(path, entry.path);
        UxLabel* cause = wrappedLabel(cleanupIssueCause(entry.errorNumber), m_cleanupIssues, true);
        cause->setObjectName(QStringLiteral("CleanupIssueCause"));
        // Only a positive code gets a tooltip; 0 shows the generic cause without one.
        if (entry.errorNumber > 0)
            cause->setToolTip(tx("System error %1").arg(entry.errorNumber));
        layout->addWidget(path);
        layout->addWidget(cause);
    }
    m_cleanupIssues->show();
}

// Install location.

QString InstallerWizard::completionInstallDirectory() const
{
    // Nothing is shown for uninstall. A loaded install record wins over the path typed on the
    // location page. With no edit box, the result is empty.
    if (m_operation == InstallerOperation::Uninstall)
        return {};
    if (m_installState.loaded && !m_installState.installDir.isEmpty())
        return m_installState.installDir;
    return m_installDirEdit ? givenPath(m_installDirEdit->text()) : QString();
}

void InstallerWizard::updateInstallLocation(bool succeeded)
{
    if (!m_installLocationRow || !m_installLocationLabel || !m_openInstallDirButton)
        return;
    // The row appears only after a successful operation where the application can be launched. The
    // open button also needs the path to exist as a directory now. While the row is hidden, its
    // text and button keep their previous values.
    const QString directory = succeeded && canLaunchApplication() ? completionInstallDirectory() : QString();
    if (!directory.isEmpty()) {
        m_installLocationLabel->setText(tx("安装位置：%1").arg(QDir::toNativeSeparators(directory)));
        m_openInstallDirButton->setEnabled(QFileInfo(directory).isDir());
    }
    m_installLocationRow->setVisible(!directory.isEmpty());
}

// Follow-up card.

void InstallerWizard::buildFollowUpCard()
{
    QWidget* container = followUpArea();
    QVBoxLayout* layout = containerLayout(container);
    if (!layout)
        return;
    // The page rebuild is started before the container is emptied, and every exit below schedules
    // the deferred relayout that balances it.
    beginPageRebuild();
    emptyContainer(container);
    // The card appears only for a successful, uncancelled operation that still needs attention.
    if (!m_operationSucceeded || m_completionCancelled || !completionNeedsAttention()) {
        scheduleDeferredRelayout();
        return;
    }
    const bool uninstall = m_operation == InstallerOperation::Uninstall;
    QVBoxLayout* content = nullptr;
    UxCard* card = sectionCard(0xE7BA, uninstall ? tx("Unfinished Cleanup") : tx("安装后提示"), container, &content);
    card->setObjectName(QStringLiteral("CompletionFollowUpCard"));
    QWidget* host = content->parentWidget();
    // Each unfinished-step line becomes its own selectable label above the buttons.
    for (const QString& line : incompleteStepLines())
        content->addWidget(wrappedLabel(line, host, true));

    // Retry buttons are disabled while a follow-up runs or before the backend's end is confirmed.
    // The shortcut retry further down checks only m_followUpRunning.
    const bool enabled = !m_followUpRunning && m_processEndConfirmed;
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Captures enabled and buttons by reference and is called only inside this function. Each
    // handler is connected with this as its context object.
    auto addButton = [&](const QString& text, const char* name, std::function<void()> action) {
        auto* button = new UxPushButton(text, host);
        button->setObjectName(QLatin1String(name));
        button->setEnabled(enabled);
        connect(button, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(button);
    };
    const auto warned = [this](const char* step) { return m_stepWarnings.contains(QLatin1String(step)); };
    // Retrying the installation record is offered only outside uninstall, for an installer_state
    // warning, and only while the pending state file exists.
    if (!uninstall && warned("installer_state") && QFileInfo::exists(pendingInstallStateFilePath(m_stateLocation)))
        addButton(tx("Retry Saving Installation Record"), "RetryInstallationRecordButton",
                  [this] { retryInstallationRecord(); });
    if (warned("contextmenu_register"))
        addButton(tx("Retry Context Menu"), "RetryContextMenuButton", [this] { retryContextMenuRegistration(); });
    // During uninstall, the temporary-file retry appears only when it is the sole warning. For
    // example, warnings {temporary_cleanup, user_data} give the user-data retry but no
    // temporary-file button.
    if (warned("temporary_cleanup") && (!uninstall || m_stepWarnings.size() == 1))
        addButton(tx("Retry Temporary File Cleanup"), "RetryTemporaryCleanupButton",
                  [this] { retryTemporaryCleanup(); });
    if (uninstall && warned("install_dir_cleanup"))
        addButton(tx("Retry Installation Directory Cleanup"), "RetryInstallDirectoryCleanupButton",
                  [this] { retryInstallDirectoryCleanup(); });
    if (uninstall && warned("user_data"))
        addButton(tx("Retry User Data Cleanup..."), "RetryUserDataCleanupButton", [this] { retryUserDataCleanup(); });
    // Any step warning adds this button when uninstalling, or when a backend installer is
    // available. The label differs, but both open the same deferred notice.
    if (!m_stepWarnings.isEmpty() && (uninstall || hasBackendInstaller()))
        addButton(uninstall ? tx("View Cleanup Details") : tx("Reconfigure Installation..."),
                  "FollowUpCleanupDetailsButton",
                  [this] { QTimer::singleShot(0, this, [this] { showUninstallCleanupNotice(); }); });
    // The row is added only if it holds a button. Otherwise the parentless layout is deleted here,
    // since nothing else owns it.
    if (buttons->count() > 0) {
        buttons->addStretch(1);
        content->addLayout(buttons);
    } else {
        delete buttons;
    }

    if (m_languageFailed)
        content->addWidget(wrappedLabel(tx("The selected application language could not be saved. %1 can still be "
                                           "used; change the language in the application settings.")
                                            .arg(m_manifest.displayName),
                                        host, true));
    // The shortcut failure gets its own explanation and retry row, independent of the step-warning
    // buttons above.
    if (m_desktopShortcutFailed) {
        content->addWidget(wrappedLabel(tx("The application is installed, but its desktop shortcut is unavailable. "
                                           "Retry creating it (the system will request administrator permission), "
                                           "or open the installation folder to start the application."),
                                        host, false));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        auto* retry = new UxPushButton(tx("Retry Desktop Shortcut"), host);
        retry->setObjectName(QStringLiteral("RetryDesktopShortcutButton"));
        retry->setEnabled(!m_followUpRunning);
        connect(retry, &QPushButton::clicked, this, [this] { retryDesktopShortcut(); });
        row->addWidget(retry);
        row->addStretch(1);
        content->addLayout(row);
    }
    layout->addWidget(card);
    container->show();
    scheduleDeferredRelayout();
}

// Step details.

void InstallerWizard::buildStepDetails(bool succeeded)
{
    QWidget* container = stepDetailsArea();
    QVBoxLayout* layout = containerLayout(container);
    if (!layout)
        return;
    beginPageRebuild();
    emptyContainer(container);
    const BackendOperationResult& result = m_operationResult;
    // Shown on failure or attention, never after a cancel, and only when there is a parsed result
    // or a read error to explain.
    const bool show = (!succeeded || completionNeedsAttention()) && !m_completionCancelled
                      && (result.valid || !result.readError.isEmpty());
    int unfinished = 0;
    for (const BackendOperationAction& action : result.actions)
        unfinished += isUnfinished(action.status) ? 1 : 0;
    // Taken from the backend summary, while unfinished counts action statuses. A warning action
    // counts in unfinished but not in notDone.
    const int notDone = result.summary.failed + result.summary.cancelled;
    // A valid result with no unfinished action and no failed or cancelled count gives no card. An
    // unreadable result with a read error always gets the "Result Unavailable" card.
    if (!show || (result.valid && unfinished == 0 && notDone == 0)) {
        scheduleDeferredRelayout();
        return;
    }

    QVBoxLayout* content = nullptr;
    UxCard* card = sectionCard(0xF0E3, result.valid ? tx("未完成的步骤") : tx("Result Unavailable"), container, &content);
    card->setObjectName(QStringLiteral("CompletionStepDetailsCard"));
    QWidget* host = content->parentWidget();
    if (!result.valid) {
        content->addWidget(wrappedLabel(
            m_operation == InstallerOperation::Uninstall
                ? tx("Operation details are unavailable. This does not confirm that program removal failed. Export the "
                     "diagnostic package and send it to technical support.")
                : tx("Operation details are unavailable. Export the diagnostic package and send it to technical "
                     "support."),
            host, true));
    } else {
        auto* rows = new QWidget(host);
        QVBoxLayout* rowLayout = InstallerUi::makeVerticalLayout(rows, 8);
        int made = 0;
        bool closeFailed = false;
        // Every action is scanned, even past the row cap, so a failed close stage is still found.
        for (const BackendOperationAction& action : result.actions) {
            if (sameText(action.stage, QStringLiteral("close")) && sameText(action.status, QStringLiteral("failed")))
                closeFailed = true;
            // Actions past the first 80 unfinished ones build no row but are still counted in
            // unfinished, which feeds the "not shown" line.
            if (!isUnfinished(action.status) || made >= kMaxListRows)
                continue;
            ++made;
            auto* row = new QWidget(rows);
            row->setObjectName(QStringLiteral("StepDetailsRow"));
            QHBoxLayout* rowBox = InstallerUi::makeHorizontalLayout(row, 8);
            auto* status = new UxLabel(actionStatusText(action.status), row);
            status->setTextColor(actionStatusColor(action.status));
            status->setMinimumWidth(72);
            QString reason;
            // The reason is picked in order: the exact cancellation detail (ignoring case), then
            // two known close error codes, then a generic pointer when any other non-blank detail
            // exists. The raw detail itself is never shown in the row.
            if (action.detail.compare(QLatin1String("Cancellation requested."), Qt::CaseInsensitive) == 0)
                reason = tx("用户请求取消。");
            else if (action.errorCode == QLatin1String("close_force_not_authorized"))
                reason = tx("The application is still running; force termination was not authorized.");
            else if (action.errorCode == QLatin1String("close_state_unknown"))
                reason = tx("The running state of Tarsilon could not be verified. Try checking again.");
            else if (!action.detail.trimmed().isEmpty())
                reason = tx("See diagnostic details for more information.");
            QString text = stageDisplayName(action.stage);
            if (!reason.isEmpty())
                text += QLatin1Char('\n') + reason;
            rowBox->addWidget(status, 0, Qt::AlignTop);
            rowBox->addWidget(wrappedLabel(text, row, true), 1);
            rowLayout->addWidget(row);
        }
        QHBoxLayout* counts = countRow(content);
        InstallerUi::addCountItem(counts, tx("已完成"), QString::number(result.summary.completed),
                                  themeColor(UxTheme::FunctionSuccessBadgeColor), host);
        InstallerUi::addCountItem(counts, tx("未完成"), QString::number(notDone),
                                  notDone >= 1 ? themeColor(UxTheme::InfoBadgeRedBackground) : supportingColor(), host);
        InstallerUi::addCountItem(counts, tx("已跳过"), QString::number(result.summary.skipped), supportingColor(), host);
        counts->addStretch(1);
        content->addWidget(wrappedLabel(tx("部分安装步骤未完成。请重新运行安装器，或根据下方诊断信息排查原因。"), host, false));
        // For example, 95 unfinished and 80 made gives "15 more not shown".
        if (unfinished > made) {
            auto* more = new UxLabel(txn("另有 %n 项未显示。", unfinished - made), host);
            more->setObjectName(QStringLiteral("StepDetailsMoreLabel"));
            content->addWidget(more);
        }
        // Check Again is offered only for a failed operation whose close stage failed. The button
        // passes itself to checkAgain.
        if (!succeeded && closeFailed) {
            auto* check = new UxPushButton(tx("Check Again"), host);
            check->setObjectName(QStringLiteral("StepDetailsCheckAgainButton"));
            connect(check, &QPushButton::clicked, this, [this, check] { checkAgain(check); });
            content->addWidget(check, 0, Qt::AlignLeft);
        }
        // The row list is not added to the card directly; it is placed inside an InstallerDetails
        // widget under the key "installer_step_details".
        content->addWidget(new InstallerDetails(tx("Step Details"), rows, this, "installer_step_details", host));
    }
    layout->addWidget(card);
    container->show();
    scheduleDeferredRelayout();
}

void InstallerWizard::clearStepDetailsSection()
{
    emptyContainer(stepDetailsArea());
}

void InstallerWizard::clearModifySummarySection()
{
    emptyContainer(modifySummaryArea());
}

void InstallerWizard::clearRepairResultSection()
{
    emptyContainer(repairResultArea());
}

// Only the file-in-use path view and the advice label are cleared and hidden; the result label
// keeps its text.
void InstallerWizard::clearFileInUseSection()
{
    if (m_failedFilePath) {
        m_failedFilePath->clear();
        m_failedFilePath->hide();
    }
    if (m_resultSecondLabel) {
        m_resultSecondLabel->clear();
        m_resultSecondLabel->hide();
    }
}

// Modify summary and repair result.

void InstallerWizard::buildModifySummary(bool succeeded)
{
    QWidget* container = modifySummaryArea();
    QVBoxLayout* layout = containerLayout(container);
    if (!layout)
        return;
    beginPageRebuild();
    emptyContainer(container);
    // Only a successful Modify builds content. Otherwise the container stays empty and hidden, but
    // the relayout is still scheduled.
    if (m_operation == InstallerOperation::Modify && succeeded) {
        QHBoxLayout* counts = countRow(layout);
        // Added and removed counts are signed with + and -. The kept count is a plain number in
        // the supporting colour.
        InstallerUi::addCountItem(counts, tx("新增"), InstallerUi::signedCountText(addedChanges.size(), QStringLiteral("+")),
                                  themeColor(UxTheme::FunctionSuccessBadgeColor), container);
        InstallerUi::addCountItem(counts, tx("移除"),
                                  InstallerUi::signedCountText(removedChanges.size(), QStringLiteral("-")),
                                  themeColor(UxTheme::DestructiveActionForegroundColor), container);
        InstallerUi::addCountItem(counts, tx("保持"), QString::number(keptCount), supportingColor(), container);
        counts->addStretch(1);
        if (!addedChanges.isEmpty() || !removedChanges.isEmpty()) {
            auto items = [](const QList<SelectionChange>& changes) {
                QList<InstallerUi::ChangeItem> list;
                for (const SelectionChange& change : changes)
                    list.append({change.id, change.title});
                return list;
            };
            // A feature's current display title is preferred; the title recorded with the change
            // is used when that is empty.
            const auto title = [this](const InstallerUi::ChangeItem& item) {
                const QString shown = featureDisplayTitle(item.id);
                return shown.isEmpty() ? item.title : shown;
            };
            InstallerUi::addChangeList(layout, tx("已新增"), items(addedChanges), QStringLiteral("+"),
                                       themeColor(UxTheme::FunctionSuccessBadgeColor), container, title);
            InstallerUi::addChangeList(layout, tx("已移除"), items(removedChanges), QStringLiteral("-"),
                                       themeColor(UxTheme::DestructiveActionForegroundColor), container, title);
        } else {
            // With no additions or removals, a note says the current selection was applied again,
            // instead of two empty lists.
            layout->addWidget(wrappedLabel(
                tx("功能和附加选项选择未发生变化，安装器已按当前选择重新应用安装配置。"), container, false));
        }
        container->show();
    }
    scheduleDeferredRelayout();
}

void InstallerWizard::buildRepairResult()
{
    QWidget* container = repairResultArea();
    QVBoxLayout* layout = containerLayout(container);
    if (!layout)
        return;
    beginPageRebuild();
    emptyContainer(container);
    if (m_operation == InstallerOperation::Repair) {
        const int before = repairIssuesBefore.size();
        const int after = repairIssuesAfter.size();
        QVBoxLayout* content = nullptr;
        // The glyph marks a clean result (no issues after) or a warning (some remain).
        UxCard* card = sectionCard(after == 0 ? 0xE930 : 0xE7BA, tx("完整性复查结果"), container, &content);
        card->setObjectName(QStringLiteral("CompletionRepairResultCard"));
        QWidget* host = content->parentWidget();
        QString text;
        // Three cases. Nothing found before or after; everything found before was restored; or
        // some remain. For example, 5 before, 3 restored and 2 after fill %n, %1 and %2 in turn.
        // The restored count comes from countRestoredRepairIssues, not from subtraction.
        if (after == 0 && before == 0)
            text = tx("已重新应用安装内容，完整性复查通过。本次未发现需要恢复的异常。");
        else if (after == 0)
            text = txn("已恢复全部异常，完整性复查通过。修复前发现 %n 项异常，复查未发现异常。", before);
        else
            text = txn("修复前发现 %n 项异常，已恢复 %1 项，仍有 %2 项异常。", before)
                       .arg(countRestoredRepairIssues())
                       .arg(after);
        content->addWidget(wrappedLabel(text, host, false));
        addIntegrityIssueCounts(content, repairIssuesAfter, host);
        // The file list is built only when issues remain, inside an InstallerDetails keyed
        // "installer_repair_result_details".
        if (after > 0) {
            auto* list = new QWidget(host);
            addIntegrityIssueList(InstallerUi::makeVerticalLayout(list, 0), repairIssuesAfter);
            content->addWidget(new InstallerDetails(tx("File Details"), list, this, "installer_repair_result_details", host));
        }
        layout->addWidget(card);
        container->show();
    }
    scheduleDeferredRelayout();
}

void InstallerWizard::buildRepairReview()
{
    if (!m_repairReviewArea)
        return;
    QVBoxLayout* layout = containerLayout(m_repairReviewArea);
    if (!layout)
        return;
    // The review area is emptied directly without being hidden, and is rebuilt in full below.
    while (QLayoutItem* item = layout->takeAt(0))
        clearLayoutItem(item);
    // The stored status label and error hint point into widgets that were just destroyed, so they
    // are reset before the new ones are created.
    m_repairStatusLabel = nullptr;
    m_repairErrorHint = nullptr;

    QVBoxLayout* content = nullptr;
    UxCard* check = sectionCard(0xE9D5, tx("安装完整性检查"), m_repairReviewArea, &content);
    QWidget* host = content->parentWidget();
    content->addWidget(wrappedLabel(
        repairIssuesBefore.isEmpty()
            ? tx("当前安装内容正常。可以重新应用安装内容，以刷新程序文件、功能和系统集成项。")
            : txn("发现 %n 项异常。修复会按上次安装选择重新应用安装内容，并在完成后再次检查。", int(repairIssuesBefore.size())),
        host, false));
    if (!repairIssuesBefore.isEmpty()) {
        addIntegrityIssueCounts(content, repairIssuesBefore, host);
        auto* list = new QWidget(host);
        addIntegrityIssueList(InstallerUi::makeVerticalLayout(list, 0), repairIssuesBefore);
        content->addWidget(new InstallerDetails(tx("File Details"), list, this, "installer_repair_review_details", host));
    }
    layout->addWidget(check);

    UxCard* plan = sectionCard(0xE90F, tx("将执行的操作"), m_repairReviewArea, &content);
    host = content->parentWidget();
    // Each plan line is a literal run through tx when the review is built, one bullet per line.
    for (const char* line : {"按当前安装路径重新应用完整安装包内容，不只复制当前列出的异常文件。",
                             "沿用上次安装保存的选择，重新配置快捷方式、卸载信息和系统集成项。",
                             "修复完成后会再次检查安装内容是否正常。"})
        InstallerUi::addBulletLine(content, tx(line), 0, host);
    // The status label and error hint are kept in members, so code elsewhere can fill them after
    // the review is built.
    m_repairStatusLabel = wrappedLabel(QString(), host, false);
    InstallerUi::applySupportingStyle(m_repairStatusLabel);
    m_repairErrorHint = new TarsilonInlineErrorHint(host);
    content->addWidget(m_repairStatusLabel);
    content->addWidget(m_repairErrorHint);
    layout->addWidget(plan);
    m_repairReviewArea->updateGeometry();
}

// Integrity lists.

QString InstallerWizard::integrityProblemName(int problem) const
{
    // Any code not listed gets the generic "异常" name.
    switch (problem) {
    case IntegrityFileMissing:
        return tx("缺失");
    case IntegritySizeDiffers:
        return tx("大小不一致");
    case IntegrityContentDiffers:
        return tx("内容不一致");
    case IntegrityFileListUnavailable:
        return tx("清单不可用");
    case IntegrityShortcutInvalid:
        return tx("Invalid Shortcut");
    case IntegrityLinked:
        return tx("已替换为链接");
    default:
        return tx("异常");
    }
}

// A linear count of issues that have one problem code. It is called once per code by the builders
// below.
int InstallerWizard::countIntegrityIssues(const QList<IntegrityIssue>& issues, int problem)
{
    return int(std::count_if(issues.cbegin(), issues.cend(),
                             [problem](const IntegrityIssue& issue) { return issue.problem == problem; }));
}

void InstallerWizard::addIntegrityIssueCounts(QVBoxLayout* layout, const QList<IntegrityIssue>& issues, QWidget* parent)
{
    if (!layout || issues.isEmpty())
        return;
    QHBoxLayout* row = countRow(layout);
    // Four problem kinds get numbered red badges, in a fixed order. File list unavailable appears
    // as a label without a number, and invalid shortcuts get no badge in this row.
    for (int problem : {IntegrityFileMissing, IntegrityLinked, IntegritySizeDiffers, IntegrityContentDiffers}) {
        const int count = countIntegrityIssues(issues, problem);
        if (count > 0)
            InstallerUi::addCountItem(row, integrityProblemName(problem), QString::number(count),
                                      themeColor(UxTheme::InfoBadgeRedBackground), parent);
    }
    if (countIntegrityIssues(issues, IntegrityFileListUnavailable) > 0)
        row->addWidget(new UxLabel(integrityProblemName(IntegrityFileListUnavailable), parent));
    row->addStretch(1);
}

void InstallerWizard::addIntegrityIssueList(QVBoxLayout* layout, const QList<IntegrityIssue>& issues)
{
    if (!layout || issues.isEmpty())
        return;
    QWidget* parent = layout->parentWidget();
    // shown is shared across every group, so the 80-row cap applies to the whole list. For
    // example, 70 missing and 30 size-differs issues give 70 missing rows and 10 size rows; the
    // size heading still says 30, and the tail reports 20 more.
    int shown = 0;
    for (int problem : {IntegrityFileMissing, IntegrityLinked, IntegritySizeDiffers, IntegrityContentDiffers,
                        IntegrityShortcutInvalid, IntegrityFileListUnavailable}) {
        const int count = countIntegrityIssues(issues, problem);
        if (count == 0)
            continue;
        layout->addSpacing(8);
        auto* heading = new UxLabel(txn("%1：%n 项", count).arg(integrityProblemName(problem)), parent);
        heading->setTextStyle(3);
        layout->addWidget(heading);
        for (const IntegrityIssue& issue : issues) {
            if (issue.problem != problem || shown >= kMaxListRows)
                continue;
            ++shown;
            auto* row = new QWidget(parent);
            QHBoxLayout* box = InstallerUi::makeHorizontalLayout(row, 8);
            box->setContentsMargins(16, 0, 0, 0);
            auto* marker = new UxLabel(QStringLiteral("-"), row);
            InstallerUi::applySupportingStyle(marker);
            const QString path = QDir::toNativeSeparators(givenPath(issue.path));
            // A file-list issue shows its detail when it has one. Other issues show the
            // native-separator path, or the issue name when the path is empty.
            const QString text = problem == IntegrityFileListUnavailable && !issue.detail.isEmpty() ? issue.detail
                                 : !path.isEmpty()                                              ? path
                                                                                                : issue.name;
            box->addWidget(marker, 0, Qt::AlignTop);
            box->addWidget(wrappedLabel(text, row, true), 1);
            layout->addWidget(row);
        }
    }
    // Issues whose problem code is outside the six groups are never listed, so they also count
    // toward this "not shown" tail.
    if (issues.size() > shown)
        layout->addWidget(new UxLabel(txn("- 另有 %n 项未显示。", int(issues.size()) - shown), parent));
}

// The desktop shortcut, checked after the backend and folded into its result.

void InstallerWizard::applyDesktopShortcutOutcome(const QString& trigger)
{
    // The shortcut counts as selected only when the desktopicon task is present and true; a
    // missing key means not selected.
    const bool selected = requested.tasks.value(QStringLiteral("desktopicon"), false);
    DesktopShortcut::Plan shortcutPlan;
    DesktopShortcut::Result outcome;
    if (selected) {
        QString error;
        shortcutPlan = plannedDesktopShortcut(&error);
        // A planning error skips verification and is recorded under the public_desktop_path stage
        // with the error text as its detail.
        if (!error.isEmpty()) {
            outcome.stage = QStringLiteral("public_desktop_path");
            outcome.detail = error;
        } else {
            outcome = DesktopShortcut::verify(shortcutPlan);
        }
    }
    // The check is logged for every trigger, including when the shortcut was not selected.
    logDesktopShortcutCheck(trigger, shortcutPlan, outcome, selected);
    // The failure flag is set only for a selected shortcut. It is cleared again when a later
    // check, such as after a retry, succeeds.
    m_desktopShortcutFailed = selected && !outcome.succeeded;

    BackendOperationResult& result = m_operationResult;
    // Every desktop_shortcut action is rewritten from this check, replacing the backend's status,
    // detail and error code. The error code takes the failing stage name.
    for (BackendOperationAction& action : result.actions) {
        if (action.stage != QLatin1String("desktop_shortcut"))
            continue;
        action.status = !selected ? QStringLiteral("skipped")
                        : outcome.succeeded ? QStringLiteral("completed")
                                            : QStringLiteral("failed");
        action.detail = outcome.detail;
        action.errorCode = outcome.stage;
    }
    // Read before the recount, so a warning status from the backend survives the rewrite below.
    const bool backendWarned = result.status == QLatin1String("completed_with_warnings");
    // Completed, failed and skipped are recounted from the action statuses. Cancelled is left as
    // the backend set it, and warning actions fall into none of the three.
    result.summary.completed = result.summary.failed = result.summary.skipped = 0;
    for (const BackendOperationAction& action : result.actions) {
        result.summary.completed += action.status == QLatin1String("completed") ? 1 : 0;
        result.summary.failed += action.status == QLatin1String("failed") ? 1 : 0;
        result.summary.skipped += action.status == QLatin1String("skipped") ? 1 : 0;
    }
    // The recount may clear the shortcut's failure, never a warning the backend reported itself.
    result.status = result.summary.failed > 0 || backendWarned ? QStringLiteral("completed_with_warnings")
                                                               : QStringLiteral("succeeded");
}
