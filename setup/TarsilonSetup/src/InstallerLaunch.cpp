// Starting the installed viewer from the Completion page as the user who asked for the setup, the launch
// and restart choices of that page, and the restart of the computer.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <os/DesktopOpener.h>
#include <os/Elevation.h>

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

using tarsilon::os::Elevation;

namespace {

// The viewer starts with no arguments, in its install folder.
bool startWithCallerRights(const QString& executable, const QString& directory, QString* detail)
{
    // No arguments, and the install folder as working directory; on failure detail gets a line for
    // the launch log.
    if (QProcess::startDetached(executable, {}, directory))
        return true;
    *detail = QStringLiteral("QProcess::startDetached failed. errno=%1").arg(errno);
    return false;
}

QString invokingUserMissingDetail()
{
    // Logged when an elevated wizard finds no user to start the viewer as; each variable shows as
    // empty when unset.
    return QStringLiteral("No invoking user found. SUDO_UID=\"%1\" PKEXEC_UID=\"%2\"")
        .arg(qEnvironmentVariable("SUDO_UID"), qEnvironmentVariable("PKEXEC_UID"));
}

} // namespace

// Words for log lines; LaunchUnavailable and any unknown mode both give "unavailable".
QString InstallerWizard::launchModeWord(int mode)
{
    switch (mode) {
    case LaunchStandardUser:
        return QStringLiteral("standard_user");
    case LaunchElevatedFallback:
        return QStringLiteral("elevated_fallback");
    default:
        return QStringLiteral("unavailable");
    }
}

// A launch is offered only after a successful, uncancelled operation other than an uninstall, and
// only if the result has no completed runtime_restart stage.
bool InstallerWizard::canLaunchApplication() const
{
    return m_operationSucceeded && !m_completionCancelled
           && !stageCompleted(m_operationResult, QStringLiteral("runtime_restart"))
           && m_operation != InstallerOperation::Uninstall;
}

// Standard user when the wizard is not elevated or an invoking user is found; elevated fallback,
// with detail filled, only when elevated with no invoking user.
int InstallerWizard::determineLaunchMode(QString* detail) const
{
    detail->clear();
    if (!canLaunchApplication())
        return LaunchUnavailable;
    if (!Elevation::isElevated())
        return LaunchStandardUser;
    if (Elevation::invokingUser())
        return LaunchStandardUser;
    *detail = invokingUserMissingDetail();
    return LaunchElevatedFallback;
}

void InstallerWizard::refreshLaunchMode()
{
    // Recomputes the mode from the current state and logs it with the operation and detail.
    QString detail;
    m_launchMode = determineLaunchMode(&detail);
    appendFrontendLog(QStringLiteral("Complete-page launch mode refreshed. operation=%1 mode=%2 detail=\"%3\"")
                          .arg(installerOperationWord(m_operation), launchModeWord(m_launchMode), detail));
}

// Returns true once the launch is handled, started or reported as failed; false only when an
// elevated wizard loses its invoking user between choosing the mode and launching, with the mode
// switched to the fallback.
bool InstallerWizard::launchInstalledApplication()
{
    QString directory;
    // The saved install state wins over the edited path; an uninstall leaves directory empty and
    // ends in the failure report.
    if (m_operation != InstallerOperation::Uninstall) {
        if (m_installState.loaded && !m_installState.installDir.isEmpty())
            directory = m_installState.installDir;
        else if (m_installDirEdit)
            directory = givenPath(m_installDirEdit->text());
    }
    if (directory.isEmpty()) {
        reportApplicationLaunchFailure(QString(), QStringLiteral("Install location is unavailable."));
        return true;
    }
    const QString executable = QDir(directory).filePath(m_manifest.exeName);
    const QString shown = QDir::toNativeSeparators(executable);
    // A missing executable is reported with its native path and still counts as handled.
    if (!QFileInfo(executable).isFile()) {
        reportApplicationLaunchFailure(shown, QStringLiteral("Installed application executable is missing."));
        return true;
    }

    // With the wizard's own rights: directly, else through the desktop services, else the failure report.
    // The log lines name the route and whether the user was told about the elevated start.
    const auto startAsCaller = [&](const QString& started, const QString& throughServices, const QString& failed) {
        // The direct start is tried first; its failure text becomes the directDetail in the later
        // log lines.
        QString direct;
        if (startWithCallerRights(executable, directory, &direct)) {
            appendFrontendLog(started.arg(shown));
            return true;
        }
        // The desktop's handler is watched to its end: one that cannot open the file is a failure. The wizard
        // ends after its answer (finishOnCompletionPage).
        m_desktopLaunchPending = true;
        tarsilon::os::DesktopOpener::openLocalPath(
            executable, this, [this, shown, direct, throughServices, failed](const auto& result) {
                if (result.opened)
                    appendFrontendLog(throughServices.arg(shown, direct));
                else
                    reportApplicationLaunchFailure(shown, failed.arg(direct) + QStringLiteral(" desktopDetail=\"%1\"")
                                                                                   .arg(result.reason));
                // The pending flag is cleared and the wizard quits whatever the opener answered.
                m_desktopLaunchPending = false;
                QCoreApplication::quit();
            });
        // Returns true at once while the desktop open is still pending.
        return true;
    };
    // The fallback route matches the non-elevated one but logs that the user was told;
    // refreshCompletionLaunchOptions shows the elevated warning only in this mode.
    if (m_launchMode == LaunchElevatedFallback)
        return startAsCaller(
            QStringLiteral("Application launched with informed elevated fallback. exe=%1"),
            QStringLiteral("Application launched with informed elevated Qt desktop services fallback. exe=%1 "
                           "directDetail=\"%2\""),
            QStringLiteral("Informed elevated fallback failed. directDetail=\"%1\""));
    if (!Elevation::isElevated())
        return startAsCaller(
            QStringLiteral("Application launched with caller token. exe=%1"),
            QStringLiteral("Application launched with Qt desktop services fallback. exe=%1 directDetail=\"%2\""),
            QStringLiteral("Non-elevated launch failed. directDetail=\"%1\""));

    // Elevated in a standard-user mode: the invoking user is looked up again right before
    // starting.
    const std::optional<Elevation::User> user = Elevation::invokingUser();
    if (!user) {
        m_launchMode = LaunchElevatedFallback;
        appendFrontendLog(QStringLiteral("Application launch mode changed before launch. "
                                         "reason=medium_token_unavailable detail=\"%1\"")
                              .arg(invokingUserMissingDetail()));
        return false;
    }
    QString startError;
    // Starts as that user with no arguments in the install folder; startError receives the reason
    // on failure.
    if (Elevation::startDetachedAs(*user, executable, {}, &startError, nullptr, directory)) {
        appendFrontendLog(QStringLiteral("Application launched with medium explorer token. exe=%1 uid=%2")
                              .arg(shown, QString::number(user->uid)));
        return true;
    }
    // A root process has no route into the user's own session: opening the file from here would start
    // the viewer as root without the note, so the start ends with the failure report.
    const QString userDetail = QStringLiteral("Medium explorer token found but launch failed. detail=\"%1\"").arg(startError);
    // Both the user-start failure and the missing shell route go into one failure report.
    reportApplicationLaunchFailure(shown, QStringLiteral("Standard-user token launch failed. mediumExplorerDetail=\"%1\" "
                                                         "desktopShellDetail=\"%2\"")
                                              .arg(userDetail, QStringLiteral("No desktop shell route as uid %1.")
                                                                   .arg(user->uid)));
    return true;
}

// Logs the executable and detail, then shows a dialog naming the product from the manifest.
void InstallerWizard::reportApplicationLaunchFailure(const QString& executable, const QString& detail)
{
    appendFrontendLog(QStringLiteral("Application launch failed. exe=%1 detail=\"%2\"").arg(executable, detail));
    const QString name = m_manifest.displayName;
    UxMessageDialog::showMessageDialog(this, tx("无法启动 %1").arg(name), tx("当前操作已完成，但安装器无法启动 %1。").arg(name),
                                       tx("请从桌面快捷方式或应用程序菜单手动启动软件。"), QMessageBox::Ok, QMessageBox::Ok, 0,
                                       1);
}

void InstallerWizard::setRestartCommand(const QString& program, const QStringList& arguments)
{
    // Stored for restartWindows to run later.
    m_restartProgram = program;
    m_restartArguments = arguments;
}

void InstallerWizard::restartWindows()
{
    appendFrontendLog(QStringLiteral("Restart requested by user. operation=%1").arg(installerOperationWord(m_operation)));
    // The command runs detached from the current directory; on success the wizard quits, on
    // failure it stays open with a dialog.
    if (QProcess::startDetached(m_restartProgram, m_restartArguments, QDir::currentPath())) {
        QCoreApplication::quit();
        return;
    }
    appendFrontendLog(QStringLiteral("Restart command failed to start."));
    UxMessageDialog::showMessageDialog(this, tx("无法重启计算机"), tx("安装器未能发出计算机重启请求。"),
                                       tx("请稍后手动重启计算机；右键菜单配置将在重启后完成更新。"), QMessageBox::Ok,
                                       QMessageBox::Ok, 0, 1);
}

void InstallerWizard::refreshCompletionLaunchOptions()
{
    // When the restart choice applies, launching becomes the first of three radio buttons instead
    // of the checkbox; buttons 1 and 2 show only with the restart choice.
    const bool launch = canLaunchApplication();
    const bool restart = restartChoiceApplies();
    const QString text = tx("启动 %1").arg(m_manifest.displayName);
    if (auto* box = qobject_cast<QAbstractButton*>(m_launchCheckBox)) {
        box->setText(text);
        box->setVisible(launch && !restart);
    }
    if (m_restartButtons.size() == 3) {
        auto* choice = static_cast<QAbstractButton*>(m_restartButtons.at(0));
        choice->setText(text);
        choice->setVisible(launch && restart);
        m_restartButtons.at(1)->setVisible(restart);
        m_restartButtons.at(2)->setVisible(restart);
    }
    if (m_launchElevatedWarning)
        m_launchElevatedWarning->setVisible(launch && m_launchMode == LaunchElevatedFallback);
    if (m_launchArea)
        m_launchArea->setVisible(launch || restart);
    // With the restart choice and nothing checked, index 2, the plain finish, is checked.
    if (restart && m_restartChoices && m_restartChoices->checkedId() == -1 && m_restartButtons.size() == 3)
        static_cast<QAbstractButton*>(m_restartButtons.at(2))->setChecked(true);
    refreshCompletionPrimaryButton();
}

void InstallerWizard::refreshCompletionPrimaryButton()
{
    if (!m_nextButton)
        return;
    // The button style is reset on every call, so the destructive color of restart-now does not
    // outlast that selection; off the Completion page only the reset happens.
    m_nextButton->setPrimary(true);
    m_nextButton->setSpecialStyle(0);
    m_nextButton->setCustomThemeColor(QColor());
    m_nextButton->setSubtle(false);
    if (m_page != InstallerWizardPage::Completion)
        return;
    if (!restartChoiceApplies()) {
        m_nextButton->setText(tx("完成"));
        return;
    }
    // Choice 0 reads as launch, choice 1 as restart now in the destructive color, anything else as
    // finish.
    switch (selectedRestartChoice()) {
    case 0:
        m_nextButton->setText(tx("启动 %1").arg(m_manifest.displayName));
        break;
    case 1:
        m_nextButton->setText(tx("立即重启计算机"));
        m_nextButton->setCustomThemeColor(
            UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DestructiveActionBackgroundColor));
        break;
    default:
        m_nextButton->setText(tx("完成"));
        break;
    }
}

void InstallerWizard::resetCompletionLaunchChoice()
{
    // Launch is checked by default whenever possible, except after a repair that still lists
    // issues in repairIssuesAfter.
    const bool launchDefault = canLaunchApplication()
                               && !(m_operation == InstallerOperation::Repair && !repairIssuesAfter.isEmpty());
    if (auto* box = qobject_cast<QAbstractButton*>(m_launchCheckBox))
        box->setChecked(launchDefault);
    if (m_restartButtons.size() != 3 || !m_restartChoices)
        return;
    // Choice 2 when launch is not the default or a restart is required, else 0; a successful
    // install that needs a restart gets 2.
    const int choice = !launchDefault || m_restartRequired ? 2 : 0;
    // Signals of the group and every button are blocked so that setting the default fires no
    // selection handlers; each button's earlier blocking state is then restored.
    const QSignalBlocker blocker(m_restartChoices);
    QList<bool> blocked;
    for (QWidget* button : m_restartButtons)
        blocked.append(button->blockSignals(true));
    static_cast<QAbstractButton*>(m_restartButtons.at(choice))->setChecked(true);
    for (int i = 0; i < m_restartButtons.size(); ++i)
        m_restartButtons.at(i)->blockSignals(blocked.at(i));
}
