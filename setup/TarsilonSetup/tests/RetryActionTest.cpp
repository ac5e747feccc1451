// The Completion page's worker retries from click to rebuilt page: the wizard starts a setup program copy in
// its worker mode, the worker reports over the channel, and the step ends through finishStepRetry.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallState.h>

#include <UxWidgets/UxPushButton.h>
#include <os/RegistryStore.h>

#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarsilon::test;

namespace {

// Buttons with the same name can sit hidden in the widget tree, so only the first visible one
// counts. Returns null when none is shown.
UxPushButton* visibleButton(const QWidget& root, const char* name)
{
    for (UxPushButton* button : root.findChildren<UxPushButton*>(QLatin1String(name)))
        if (button->isVisible())
            return button;
    return nullptr;
}

TEST(RetryAction, DesktopShortcutAndInstallationRecordRetriesRunTheirWorkers)
{
    wizardfixture::prepareWizardTest();
    QTemporaryDir dir;
    // Stages a copy of the setup program with a 2.0.0 manifest beside it. The wizard later starts
    // that copy as its retry worker.
    const QString program = wizardfixture::stageProgram(TARSILON_SETUP_PROGRAM, dir.filePath("program"), "TarsilonSetup",
                                                        wizardfixture::shippedManifest("2.0.0"));
    const QString manifest = dir.filePath("program/installer_manifest.json");
    const QString installDir = dir.filePath("opt/Tarsilon");
    // Creates an executable application and its icon, so the recorded installation looks complete.
    ASSERT_TRUE(writeFile(installDir + "/Tarsilon", "#!/bin/sh\n"));
    ASSERT_TRUE(QFile::setPermissions(installDir + "/Tarsilon", QFile::permissions(installDir + "/Tarsilon") | QFileDevice::ExeOwner));
    ASSERT_TRUE(writeFile(installDir + "/Resources/Icon/tarsilon_app.png"));
    QString error;
    // Saves an installation record with the desktop icon task selected and the context menu task
    // off.
    ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir, {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"desktopicon", true}, {"contextmenu", false}}, &error))
        << error.toStdString();

    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    wizard.setRetryWorkerProgram(program);
    wizard.resize(900, 720);
    wizard.show();
    wizard.findChild<QLineEdit*>("InstallDirectoryEdit")->setText(installDir);
    // Copies the loaded features and tasks into the request, as a finished install would have
    // them.
    wizard.requested.features = wizard.installState().features;
    wizard.requested.tasks = wizard.installState().tasks;
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_install.log"));
    // The install ended well, but its desktop shortcut is missing.
    InstallerWizardTestAccess::complete(wizard, true, InstallerOutcomeKind::Message);
    const QString log = dir.filePath("frontend.log");
    InstallerWizardTestAccess::setFrontendLogPath(wizard, log);
    // No shortcut was ever created, so the outcome check leaves it unverified and the follow-up
    // card offers a retry.
    wizard.applyDesktopShortcutOutcome("completion");
    wizard.buildFollowUpCard();
    ASSERT_TRUE(wizard.isDesktopShortcutUnverified());

    UxPushButton* retry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (retry = visibleButton(wizard, "RetryDesktopShortcutButton")) != nullptr; }));
    retry->click();
    EXPECT_EQ(wizard.runningRetryStep(), "desktop_shortcut");
    // The card is rebuilt with its retry held back while the worker runs.
    ASSERT_TRUE(waitUntil([&] {
        const UxPushButton* shown = visibleButton(wizard, "RetryDesktopShortcutButton");
        return !wizard.isStepRetryRunning() || (shown && !shown->isEnabled());
    }));
    // The worker is a separate process, hence the two-minute limit.
    ASSERT_TRUE(waitUntil([&] { return !wizard.isStepRetryRunning(); }, 120000));
    EXPECT_FALSE(wizard.isDesktopShortcutUnverified()) << readFile(log).toStdString();
    EXPECT_TRUE(QFileInfo::exists(wizard.desktopShortcutPath(nullptr)));
    const QString text = QString::fromUtf8(readFile(log));
    // The frontend log is expected to hold the worker's JSON report, showing that it arrived and
    // that the worker exited with 0.
    EXPECT_TRUE(text.contains("Retry worker report: {")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"reportReceived\":true")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"workerExitCode\":0")) << text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return visibleButton(wizard, "RetryDesktopShortcutButton") == nullptr; }));

    // The installation record's final save failed: the backend left it pending.
    const InstallStateLocation location{"Tarsilon", QString()};
    ASSERT_TRUE(QFile::rename(installStateFilePath(location), pendingInstallStateFilePath(location)));
    // Root runs write the uninstall entry to the machine hive and others to the user hive. Its
    // version matches the 2.0.0 manifest, so the pending record counts as current.
    tarsilon::os::RegistryStore hive(::geteuid() == 0 ? tarsilon::os::RegistryStore::Hive::LocalMachine
                                                      : tarsilon::os::RegistryStore::Hive::CurrentUser);
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarsilon";
    ASSERT_TRUE(hive.setValue(key, "DisplayVersion", "2.0.0"));
    ASSERT_TRUE(hive.setValue(key, "InstallLocation", installDir));
    wizard.recordStepWarning("installer_state", "The installation record could not be saved.");
    wizard.buildFollowUpCard();
    ASSERT_TRUE(waitUntil([&] { return (retry = visibleButton(wizard, "RetryInstallationRecordButton")) != nullptr; }));
    retry->click();
    EXPECT_EQ(wizard.runningRetryStep(), "installer_state");
    ASSERT_TRUE(waitUntil([&] { return !wizard.isStepRetryRunning(); }, 120000));
    // A successful retry is expected to clear the step warning, promote the pending record and
    // keep its install folder.
    EXPECT_FALSE(wizard.stepWarnings().contains("installer_state")) << wizard.stepWarnings().value("installer_state").toStdString();
    EXPECT_FALSE(QFileInfo::exists(pendingInstallStateFilePath(location)));
    EXPECT_TRUE(QFileInfo::exists(installStateFilePath(location)));
    EXPECT_EQ(wizard.installState().installDir, installDir);
    ASSERT_TRUE(waitUntil([&] { return visibleButton(wizard, "RetryInstallationRecordButton") == nullptr; }));

    // Removes the session folder, the uninstall entry and the saved records, so later tests start
    // empty.
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
    (void)hive.removeKey(key);
    wizardfixture::clearRecords();
}

} // namespace
