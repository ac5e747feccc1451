// The end of an operation, the finishing phase's context and the step retries.
#include <TarsilonSetup/InstallerWizard.h>

#include <os/KnownFolders.h>

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>

FinishingStepContext InstallerWizard::finishingStepContext(bool honourCancellation) const
{
    FinishingStepContext context;
    context.operation = m_operation;
    context.manifest = m_manifest;
    context.installDirectory = m_installDirEdit ? m_installDirEdit->text().trimmed() : QString();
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

int InstallerWizard::completionDelayForPercent(int percent)
{
    return 1580 - 15 * std::clamp(percent, 0, 100);
}

bool InstallerWizard::beginStepRetry(const QString& /*step*/)
{
    return false;
}

void InstallerWizard::finishStepRetry(const QString& /*step*/, bool /*succeeded*/, const QString& /*detail*/) {}

void InstallerWizard::checkAgain(QWidget* /*button*/) {}

void InstallerWizard::retryContextMenuRegistration() {}
void InstallerWizard::retryUserDataCleanup() {}
void InstallerWizard::retryInstallDirectoryCleanup() {}
void InstallerWizard::retryTemporaryCleanup() {}
