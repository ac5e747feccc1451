// The uninstall page's cleanup options, the reassessment of the backend's all-users cleanup and the
// checks after a modify.
#include "WizardFixture.h"

#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupEntry.h>

#include <TestSupport.h>
#include <os/Elevation.h>
#include <os/RegistryStore.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::waitUntil;

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// dropResolvedCleanupFailures takes the failure text and a list of root prefixes. Each case shows
// that a line is removed only when it names exactly one path under a root and that path is absent.
// Headings and blank lines go when nothing from them is left, and the surviving lines come back
// trimmed.
TEST(CleanupFailureLines, ResolvedLinesAreDroppedOnlyWhenTheirOnePathIsGone)
{
    QTemporaryDir dir;
    // The root gets a real file, still.txt, while gone.txt is never created. Lines naming
    // still.txt must therefore always survive.
    const QString root = dir.filePath("data/Tarsilon");
    const QString still = root + "/still.txt";
    touch(still);
    const QString gone = root + "/gone.txt";
    // This path lies under the temporary directory but not under root, so its line stays even
    // though the file does not exist.
    const QString outside = dir.filePath("elsewhere/gone.txt");
    const QString heading = "User data cleanup incomplete:";
    const struct
    {
        const char* label;
        QString detail;
        QString expected;
    } cases[] = {
        {"resolved line dropped, heading and blanks too",
         heading + "\n" + gone + " (error 13): Permission denied\n\n  " + still + " (error 13): Permission denied  ",
         still + " (error 13): Permission denied"},
        {"everything resolved", heading + "\n" + gone + " (error 39): Directory not empty\n", ""},
        {"a path still there is kept unchanged", still + " (error 13): x", still + " (error 13): x"},
        {"outside every root", outside + " (error 2): x", outside + " (error 2): x"},
        {"two paths on one line are never dropped", gone + " (error 2): x; " + gone + "/b (error 2): y",
         gone + " (error 2): x; " + gone + "/b (error 2): y"},
        {"no path", heading + "\nsomething failed", heading + "\nsomething failed"},
        {"the root itself", root + "/sub (error 5): x\n" + dir.filePath("data/Tarsilon2") + " (error 5): y",
         dir.filePath("data/Tarsilon2") + " (error 5): y"},
        {"a name that was not UTF-8 reads back as another path, which is gone",
         root + "/caf" + QChar(QChar::ReplacementCharacter) + " (error 13): x",
         root + "/caf" + QChar(QChar::ReplacementCharacter) + " (error 13): x"},
    };
    // The root is passed with a trailing slash. In the "the root itself" case, root/sub matches
    // and is dropped, while data/Tarsilon2 only shares the text prefix without the slash and is
    // kept.
    for (const auto& c : cases)
        EXPECT_EQ(dropResolvedCleanupFailures(c.detail, {"", root + "/"}), c.expected) << c.label;
}

class CleanupWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme is forced to Light because the page test counts dark pixels against a light
        // background.
        wizardfixture::prepareWizardTest();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        // Every test reads the same shipped manifest, version 2.0.0, written inside its own
        // temporary directory.
        manifestPath = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("2.0.0"));
    }
    void TearDown() override
    {
        // The window shown by the page test is destroyed before the saved records are cleared.
        window.reset();
        wizardfixture::clearRecords();
    }

    // The action starts with errorCode "E" and exitCode 5. A test can then see the reassessment
    // reset them to "" and -1 once a failure is resolved.
    BackendOperationAction action(const QString& stage, const QString& status, const QString& detail = {})
    {
        BackendOperationAction a;
        a.stage = stage;
        a.kind = "step";
        a.status = status;
        a.detail = detail;
        a.errorCode = "E";
        a.exitCode = 5;
        return a;
    }

    // The temporary directory holds the manifest, the fake install location and temporary paths.
    // It is removed when each test ends.
    QTemporaryDir dir;
    QString manifestPath;
    // This stays empty except in the uninstall page test, which keeps its bootstrapper window
    // here.
    std::unique_ptr<UxFramelessWidget> window;
};

// Both failed lines name paths that do not exist under the roots passed in, root and temp. All of
// them resolve, so action 1 becomes completed with a cleared detail and codes. Summary failed goes
// from 1 to 0 and completed from 3 to 4. The overall status becomes succeeded with an empty
// detail.
TEST_F(CleanupWizardTest, ReassessingTheAllUsersCleanupCompletesItWhenOnlyThisUsersPathsFailed)
{
    InstallerWizard wizard(manifestPath, nullptr, QStringList{});
    const QString root = wizard.userDataRoot();
    const QString temp = dir.filePath("tmp");
    // kept.txt exists, so any line naming it can never be resolved.
    touch(root + "/kept.txt");
    BackendOperationResult result;
    result.valid = true;
    result.status = "completed_with_warnings";
    result.detail = "some steps failed";
    result.summary.completed = 3;
    result.summary.failed = 1;
    result.actions = {action("files", "completed"),
                      action("all_users_data", "failed",
                             "User data cleanup incomplete:\n" + root + "/Logs (error 13): Permission denied\n" + temp
                                 + "/Tarsilon (error 16): busy"),
                      action("all_users_data", "warning", root + "/kept.txt (error 13): Permission denied")};
    wizard.setOperationResult(result);
    // A stale step warning is seeded so the test can check that the reassessment removes it.
    wizard.recordStepWarning("all_users_data", "before");

    wizard.reassessAllUsersDataCleanup({root, temp});
    const BackendOperationResult& after = wizard.operationResult();
    EXPECT_EQ(after.actions[1].status, "completed");
    EXPECT_EQ(after.actions[1].detail, "");
    EXPECT_EQ(after.actions[1].errorCode, "");
    EXPECT_EQ(after.actions[1].exitCode, -1);
    EXPECT_EQ(after.summary.failed, 0);
    EXPECT_EQ(after.summary.completed, 4);
    EXPECT_EQ(after.status, "succeeded");
    EXPECT_EQ(after.detail, "");
    // The warning whose path is still there stays as it was; the removed warning is not brought back.
    EXPECT_EQ(after.actions[2].status, "warning");
    EXPECT_EQ(after.actions[2].detail, root + "/kept.txt (error 13): Permission denied");
    EXPECT_FALSE(wizard.stepWarnings().contains("all_users_data"));

    // A line that is left keeps the action's status and becomes the step warning.
    result.actions = {action("all_users_data", "failed", root + "/a (error 1): x\n" + root + "/kept.txt (error 1): y")};
    result.summary.failed = 1;
    wizard.setOperationResult(result);
    wizard.reassessAllUsersDataCleanup({root});
    EXPECT_EQ(wizard.operationResult().actions[0].status, "failed");
    EXPECT_EQ(wizard.operationResult().actions[0].detail, root + "/kept.txt (error 1): y");
    EXPECT_EQ(wizard.stepWarnings().value("all_users_data"), root + "/kept.txt (error 1): y");
    // With a line still unresolved, the result keeps the completed_with_warnings status it was
    // given.
    EXPECT_EQ(wizard.operationResult().status, "completed_with_warnings");
}

// verifyDeselectedTasksRemoved checks only the tasks that go from true before to false after. For
// each one it reports the first leftover it finds through the error text.
TEST_F(CleanupWizardTest, DeselectedTasksMustBeGoneAfterAModify)
{
    InstallerWizard wizard(manifestPath, nullptr, QStringList{});
    QString error;
    // The shortcut path is resolved by the wizard, and any reason it cannot be resolved is written
    // to the error.
    const QString shortcut = wizard.desktopShortcutPath(&error);
    ASSERT_FALSE(shortcut.isEmpty()) << error.toStdString();
    EXPECT_TRUE(shortcut.endsWith("/Tarsilon.desktop"));
    const QMap<QString, bool> both{{"desktopicon", true}, {"contextmenu", true}};
    const QMap<QString, bool> none{{"desktopicon", false}, {"contextmenu", false}};

    // An existing shortcut file makes the desktop icon task look unremoved.
    touch(shortcut);
    EXPECT_FALSE(wizard.verifyDeselectedTasksRemoved(both, none, &error));
    // The message names the shortcut in native separators.
    EXPECT_EQ(error, QCoreApplication::translate("InstallerWizard", "The public desktop shortcut could not be removed: %1")
                         .arg(QDir::toNativeSeparators(shortcut)));
    // Kept selected, or never selected: nothing to check.
    EXPECT_TRUE(wizard.verifyDeselectedTasksRemoved(both, both, &error));
    EXPECT_TRUE(wizard.verifyDeselectedTasksRemoved(none, none, &error));

    QFile::remove(shortcut);
    // Once the shortcut is gone, the check fails on the context menu. It passes only when the
    // operation result holds a completed contextmenu_unregister action.
    EXPECT_FALSE(wizard.verifyDeselectedTasksRemoved(both, none, &error)) << "context menu not unregistered";
    EXPECT_EQ(error, QCoreApplication::translate("InstallerWizard",
                                                 "The feature changes are complete, but the old context menu could "
                                                 "not be removed. Review the unfinished steps."));
    BackendOperationResult result;
    result.actions = {action("contextmenu_unregister", "completed")};
    wizard.setOperationResult(result);
    // A non-empty value is placed in the error first, to show that a passing check clears it.
    error = "stale";
    EXPECT_TRUE(wizard.verifyDeselectedTasksRemoved(both, none, &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(CleanupWizardTest, UninstallPageCouplesTheDataBoxesAndTheScopeHint)
{
    QString error;
    // The saved record marks both components and both tasks as installed at opt/Tarsilon.
    ASSERT_TRUE(wizardfixture::saveRecord(manifestPath, dir.filePath("opt/Tarsilon"),
                                          {{"baseApplication", true}, {"vespiraIntegration", true}},
                                          {{"desktopicon", true}, {"contextmenu", true}}, &error))
        << error.toStdString();
    // A machine installation uninstalled by root: other users' data is offered.
    if (!tarsilon::os::Elevation::isElevated())
        TARSILON_SKIP_OR_FAIL("other users' data is offered to root only");
    InstallerManifest manifest;
    ASSERT_TRUE(loadInstallerManifest(manifestPath, &manifest, &error)) << error.toStdString();
    tarsilon::os::RegistryStore machine(tarsilon::os::RegistryStore::Hive::LocalMachine);
    const QString key = uninstallRegistryKey(manifest.uninstallRegKeyName);
    // The machine uninstall key points at the fake install location. The scope guard removes the
    // key on every exit, including a failed ASSERT.
    ASSERT_TRUE(machine.setValue(key, "InstallLocation", dir.filePath("opt/Tarsilon"), &error)) << error.toStdString();
    const auto unregister = qScopeGuard([&] { machine.removeKey(key); });
    // The --uninstall argument makes the wizard open on the Uninstall page.
    auto* wizard = new InstallerWizard(manifestPath, nullptr, QStringList{"TarsilonSetup", "--uninstall"});
    window.reset(createBootstrapperWindow(wizard));
    // With transitions off, the wait below needs only visibility and full opacity before the page
    // is checked.
    window->setTransitionAnimationEnabled(false);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->windowOpacity() == 1.0; }));
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Uninstall);

    auto* data = wizard->findChild<QCheckBox*>("UninstallClearDataCheckBox");
    auto* allUsers = wizard->findChild<QCheckBox*>("UninstallAllUsersDataCheck");
    auto* hint = wizard->findChild<UxHintButton*>("UninstallCleanupScopeHint");
    ASSERT_TRUE(data && allUsers && hint);
    EXPECT_EQ(wizard->findChild<UxLabel*>("UninstallUserDataDirectory")->text(),
              QDir::toNativeSeparators(wizard->userDataRoot()));
    EXPECT_EQ(wizard->findChild<UxLabel*>("UninstallInstallDirectory")->text(),
              QDir::toNativeSeparators(dir.filePath("opt/Tarsilon")));
    // Both boxes start unchecked, and the all-users box stays disabled until data cleanup is
    // chosen.
    EXPECT_FALSE(data->isChecked());
    EXPECT_FALSE(allUsers->isEnabled());
    // Only the first paragraph of the flyout, up to the first blank line, states the scope. Later
    // paragraphs are checked separately.
    const auto scope = [&] { return hint->getFlyoutBody().section("\n\n", 0, 0); };
    const auto tr = [](const char* text) { return QCoreApplication::translate("InstallerWizard", text); };
    EXPECT_EQ(scope(), tr("Application data cleanup is not selected."));
    EXPECT_EQ(hint->getFlyoutTitle(), tr("Cleanup Scope"));

    // Checking the data box enables the all-users box, and the scope text then covers this user
    // and shared data.
    data->click();
    EXPECT_TRUE(allUsers->isEnabled());
    EXPECT_EQ(scope(), tr("Scope: this user and shared Tarsilon data on this computer."));
    allUsers->click();
    EXPECT_EQ(scope(), tr("Scope: all users and shared Tarsilon data on this computer."));
    EXPECT_TRUE(hint->getFlyoutBody().endsWith(
        tr("This version keeps other users' saved Vespira sign-in information, including their automatic "
           "sign-in setting.")));
    EXPECT_TRUE(wizard->allUsersDataChecked());

    // Unchecking the data box also unchecks and disables the all-users box, and the scope text
    // returns to "not selected".
    data->click();
    EXPECT_FALSE(allUsers->isChecked());
    EXPECT_FALSE(allUsers->isEnabled());
    EXPECT_EQ(scope(), tr("Application data cleanup is not selected."));
    EXPECT_FALSE(wizard->clearUserDataChecked());

    data->click();
    // The grab waits for any pending page rebuild plus a short spin, so the image shows the
    // settled layout.
    ASSERT_TRUE(waitUntil([&] { return !wizard->isPageRebuildPending(); }));
    tarsilon::test::spin(100);
    const QImage image = window->grab().toImage();
    image.save(tarsilon::test::artifactPath("setup-uninstall.png"));
    // The options are drawn: the data box's row holds dark text pixels on the light page.
    QWidget* options = wizard->findChild<QWidget*>("uninstall_cleanup_options");
    ASSERT_NE(options, nullptr);
    const QRect area(options->mapTo(window.get(), QPoint(0, 0)), options->size());
    int dark = 0;
    // Widget coordinates are scaled into image pixels, so the count also works when the grab is at
    // a higher device pixel ratio. For example, at a ratio of 2, x = 10 reads image pixel 20.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x * image.width() / window->width(), y * image.height() / window->height())) < 100;
    // Pixels with gray below 100 count as dark, and more than 200 of them show that the option
    // text was painted.
    EXPECT_GT(dark, 200) << "the cleanup options are not drawn";
    const QRect intro(wizard->findChild<UxLabel*>("UninstallIntroduction")->mapTo(window.get(), QPoint(0, 0)),
                      wizard->findChild<UxLabel*>("UninstallIntroduction")->size());
    // An introduction label 20 pixels tall or less fails this check.
    EXPECT_GT(intro.height(), 20);
}

} // namespace
