// The account settings page and its controller: texts by state, the region hint and connection test, the
// folder health, the dialogs (through the dialog test switch) and the settings round trip; screenshots in
// light and dark with pixel checks.
#include "RegionalServers.h"
#include "ResourceCenterVespiraView.h"
#include "SettingAccountController.h"
#include "SettingAccountPage.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <TarsilonInlineErrorHint.h>
#include <TestSupport.h>
#include <WidgetOnScreen.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxFlyoutPanel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using TarsilonResourceCenterAccount::AccountViewModel;
using TarsilonResourceCenterAccount::SignInPreferenceViewModel;
using tarsilon::test::waitUntil;

namespace {

// A state of 0 leaves the region name and API URL empty. Other states resolve the region name with
// a China fallback, so an unknown name still gets China's URL. serviceRegionApiBaseUrl reads the
// settings, which the regional servers environment below points at test servers.
AccountViewModel account(int state, const QString& region = QStringLiteral("china"))
{
    AccountViewModel a;
    a.signInState = state;
    if (state != 0) {
        a.serviceRegionName = region;
        a.apiBaseUrl = serviceRegionApiBaseUrl(serviceRegionFromName(region, China));
    }
    a.accountScopeId = QStringLiteral("scope-1");
    a.accountName = QStringLiteral("ada@example.test");
    a.displayName = QStringLiteral("Ada");
    a.organizationCode = QStringLiteral("ORG7");
    a.organizationName = QStringLiteral("Harbour Survey");
    return a;
}

class AccountSettingsTest : public ::testing::Test
{
protected:
    // The UI application is process-wide, so it is initialized at most once for the whole suite.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    // AppSettingsManager is a singleton whose values outlive each test. These values give every
    // test China as the region (see the check that selectedRegion is China), no download root and
    // confirmation on.
    void SetUp() override
    {
        AppSettingsManager* s = AppSettingsManager::instance();
        s->setVespiraServiceRegion(QStringLiteral("china"));
        s->setVespiraDownloadRootDirectory(QString());
        s->setVespiraDownloadConfirmationEnabled(true);
    }
    void TearDown() override
    {
        // The dialog answer variable and the theme are process-wide. Clearing them keeps one
        // test's answer from closing another test's dialogs.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }

    // A page in a window and its controller, loaded from the settings.
    struct Fixture
    {
        // Members are destroyed in reverse order. The controller goes first, then owner, then the
        // window, which deletes the page it took ownership of in setWidget. So the controller
        // never outlives the page.
        QScrollArea window;
        SettingAccountPage* page = new SettingAccountPage;
        QObject owner;
        SettingAccountController controller{page, &owner};
        int changes = 0;
        Fixture()
        {
            window.setWidget(page);
            window.setWidgetResizable(true);
            window.resize(820, 900);
            // Every change notification from the controller bumps the changes counter.
            controller.bindChangeNotifier(&owner, [this] { ++changes; });
            controller.loadFromSettings();
        }
    };
};

// A missing label counts as hidden.
bool labelShown(UxLabel* label)
{
    return label && !label->isHidden();
}

// Region detection reaches these servers through the settings file.
const auto* g_regionalServers = ::testing::AddGlobalTestEnvironment(new regionalservers::Environment("pw-settings"));

} // namespace

TEST_F(AccountSettingsTest, AccountTextsFollowTheSignInState)
{
    // Each row feeds one sign-in state and checks status text, which rows are shown and the
    // buttons. State 9 is not a known state and is shown like signed out.
    Fixture f;
    struct Row
    {
        const char* label;
        AccountViewModel model;
        const char* status;
        bool accountRow, organizationRow, regionRow, serverRow;
        const char* signInText;
        bool signInShown, signInEnabled, signOutShown;
    };
    AccountViewModel noDisplayName = account(2);
    // Edge cases: a blank display name, no organization name and an API URL that is not a URL. The
    // account and organization rows still show (the organization code is set), and the server row
    // shows the trimmed raw text.
    noDisplayName.displayName = QStringLiteral("  ");
    noDisplayName.organizationName.clear();
    noDisplayName.apiBaseUrl = QStringLiteral(" not-a-url ");
    const Row rows[] = {
        {"signed out", account(0), "Not signed in", false, false, false, false, "Sign In", true, true, false},
        {"signing in", account(1), "Signing in...", false, false, false, false, "Sign In", true, false, false},
        {"signed in", account(2), "Signed in", true, true, true, true, "Sign In", false, true, true},
        {"expired", account(3), "Sign-in expired", true, false, false, false, "Sign In Again", true, true, false},
        {"unknown state", account(9), "Not signed in", false, false, false, false, "Sign In", true, true, false},
        {"fallback texts", noDisplayName, "Signed in", true, true, true, true, "Sign In", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        f.controller.handleAccountChanged(row.model);
        SettingAccountPage* p = f.page;
        EXPECT_EQ(p->accountValue(0)->text(), row.status);
        EXPECT_EQ(labelShown(p->accountValue(1)), row.accountRow);
        EXPECT_EQ(labelShown(p->accountValue(2)), row.organizationRow);
        EXPECT_EQ(labelShown(p->accountValue(3)), row.regionRow);
        EXPECT_EQ(labelShown(p->accountValue(4)), row.serverRow);
        EXPECT_EQ(p->signInButton()->text(), row.signInText);
        EXPECT_EQ(!p->signInButton()->isHidden(), row.signInShown);
        EXPECT_EQ(p->signInButton()->isEnabled(), row.signInEnabled);
        EXPECT_EQ(!p->signOutButton()->isHidden(), row.signOutShown);
        EXPECT_EQ(!p->switchAccountButton()->isHidden(), row.signOutShown);
        // The region combo is disabled only while signing in (state 1).
        EXPECT_EQ(p->regionComboBox()->isEnabled(), row.model.signInState != 1);
    }
    // The last row applied is noDisplayName, so these texts are its values after the loop.
    EXPECT_EQ(f.page->accountValue(1)->text(), "ada@example.test");
    EXPECT_EQ(f.page->accountValue(2)->text(), "ORG7");
    EXPECT_EQ(f.page->accountValue(4)->text(), "not-a-url");
}

TEST_F(AccountSettingsTest, AutomaticSignInBoxFollowsStorageAndSavedCredential)
{
    Fixture f;
    struct Row
    {
        const char* label;
        SignInPreferenceViewModel pref;
        bool enabled, checked;
        const char* help;
    };
    // Each triple stands for the case its row label names. Only "storage unavailable" and "nothing
    // saved" disable the box.
    const Row rows[] = {
        {"storage unavailable", {false, true, true}, false, false,
         "Secure credential storage is unavailable on this device."},
        {"saved, automatic", {true, true, true}, true, true, "Use the saved Vespira credentials to sign in automatically."},
        {"saved, manual", {true, true, false}, true, false, "Use the saved Vespira credentials to sign in automatically."},
        {"nothing saved", {true, false, true}, false, false,
         "Save your password in the sign-in window to enable automatic sign-in."},
    };
    QSignalSpy toggles(f.page, &SettingAccountPage::autoSignInEnabledChanged);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        f.controller.handleSignInPreferenceChanged(row.pref);
        EXPECT_EQ(f.page->autoSignInCheckBox()->isEnabled(), row.enabled);
        EXPECT_EQ(f.page->autoSignInCheckBox()->isChecked(), row.checked);
        EXPECT_EQ(f.page->autoSignInHelpLabel()->text(), row.help);
    }
    // Setting the box from the controller must not emit autoSignInEnabledChanged; only a user
    // click may.
    EXPECT_EQ(toggles.count(), 0) << "the page's own updates emit nothing";
    // This is the "saved, manual" state: the box is enabled and unchecked, so one click checks it
    // and emits true.
    f.controller.handleSignInPreferenceChanged({true, true, false});
    f.page->autoSignInCheckBox()->click();
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_TRUE(toggles.at(0).at(0).toBool());
}

TEST_F(AccountSettingsTest, RegionHintOverrideFallbackAndSelectionSignals)
{
    Fixture f;
    QSignalSpy detect(f.page, &SettingAccountPage::regionDetectionRequested);
    QSignalSpy changed(f.page, &SettingAccountPage::changed);
    EXPECT_EQ(f.page->selectedRegion(), China);
    EXPECT_TRUE(f.page->regionHintLabel()->text().startsWith("Corresponding server: China"));

    // Choosing Europe marks the page changed without starting detection.
    f.page->regionComboBox()->setCurrentIndex(f.page->regionComboBox()->findData("europe"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(detect.count(), 0);
    // Index 0 is Auto. Choosing it emits changed again (count 2) and requests a detection.
    f.page->regionComboBox()->setCurrentIndex(0);
    EXPECT_EQ(detect.count(), 1) << "Auto starts a detection";
    // The count stays 2, so a programmatic selection emits no change.
    f.page->selectRegion(Japan);
    EXPECT_EQ(changed.count(), 2) << "selectRegion emits nothing";

    f.page->selectRegion(Auto);
    RegionConnectionViewModel rc;
    rc.selectedRegion = Auto;
    rc.effectiveRegion = China;
    rc.detectedRegion = China;
    rc.detectionUsedFallback = true;
    rc.detectedAtUtc = QDateTime::currentDateTimeUtc();
    // A fallback detection result adds "(fallback)" to the hint and shows the fallback row.
    f.page->setRegionConnectionViewModel(rc);
    EXPECT_TRUE(f.page->regionHintLabel()->text().endsWith("(fallback)"));
    EXPECT_FALSE(f.page->fallbackRow()->isHidden());

    // An override outranks the region. The hint names only the override's host, the combo is
    // locked and the fallback row hides.
    rc.apiBaseUrlOverridden = true;
    rc.effectiveApiBaseUrl = QStringLiteral("https://override.test/api");
    f.page->setRegionConnectionViewModel(rc);
    EXPECT_EQ(f.page->regionHintLabel()->text(), "Server override: override.test");
    EXPECT_FALSE(f.page->regionComboBox()->isEnabled());
    EXPECT_TRUE(f.page->fallbackRow()->isHidden());
}

// A server override whose host is one long run (dotted labels break nowhere) is named whole under the region.
TEST_F(AccountSettingsTest, ALongServerOverrideIsNamedWhole)
{
    Fixture f;
    RegionConnectionViewModel rc;
    rc.apiBaseUrlOverridden = true;
    rc.effectiveApiBaseUrl =
        QStringLiteral("https://vespira.storage.regional.gateway.northern.office.archive.internal.examplecompany.com"
                       ".harbour.survey.second.spring.passes.final.revision.seven.test/api");
    f.page->setRegionConnectionViewModel(rc);
    // The window must be on screen for the label's laid-out size to be measurable.
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    UxLabel* hint = f.page->regionHintLabel();
    EXPECT_TRUE(hint->text().endsWith(QStringLiteral("revision.seven.test"))) << hint->text().toStdString();
    QString fault;
    // labelNotSeenWhole returns a description of what is cut off, empty when the whole label is on
    // screen. Painting can lag, so the check is polled for up to 10 s.
    EXPECT_TRUE(waitUntil([&] {
        fault = tarsilon::test::labelNotSeenWhole(&f.window, hint, tarsilon::test::grabScreen());
        return fault.isEmpty();
    }, 10000)) << fault.toStdString();
}

TEST_F(AccountSettingsTest, SignOutDialogButtonsAndAnswers)
{
    struct Row
    {
        int count;
        QList<int> ids;
        int defaultId;
    };
    // Row: active download count, expected custom button ids, default button. With no downloads
    // there are two buttons and 1 is the default. With 3 downloads, 3001 comes first and 0 becomes
    // the default.
    for (const Row& row : {Row{0, {0, 1}, 1}, Row{3, {3001, 0, 1}, 0}}) {
        SCOPED_TRACE(row.count);
        std::unique_ptr<UxMessageDialog> d = SettingAccountController::createSignOutDialog(row.count, nullptr);
        EXPECT_EQ(d->getCustomButtonIds(), row.ids);
        EXPECT_EQ(d->getDefaultButton(), row.defaultId);
        EXPECT_EQ(d->getMessageTitle(), "Sign out of Vespira?");
        EXPECT_EQ(d->getMaskType(), 2);
        EXPECT_EQ(d->getMessageText().contains("3 Vespira download"), row.count == 3)
            << d->getMessageText().toStdString();
    }
    std::unique_ptr<UxMessageDialog> region = SettingAccountController::createRegionChangeDialog(2, Europe, nullptr);
    EXPECT_EQ(region->getCustomButtonIds(), QList<int>({0, 1}));
    EXPECT_EQ(region->getDefaultButton(), 0);
    EXPECT_TRUE(region->getMessageText().contains("Changing to Europe")) << region->getMessageText().toStdString();
    // The region dialog states the count it was given (2) and the target region.
    EXPECT_TRUE(region->getMessageText().contains("pause 2 active Vespira download"));

    // Sign Out with 3 active downloads pauses through the provider, then asks the module to sign out.
    Fixture f;
    int pauses = 0;
    // The first provider reports 3 active downloads. The second counts pause calls and reports
    // success.
    f.controller.setDownloadProviders([] { return 3; }, [&] { ++pauses; return true; });
    QSignalSpy view(&f.controller, &SettingAccountController::viewActiveDownloadsRequested);
    // Answer 1 confirms, so the downloads are paused once before signing out.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    f.controller.requestSignOut();
    EXPECT_EQ(pauses, 1);
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    f.controller.requestSignOut();
    EXPECT_EQ(pauses, 1) << "Cancel does nothing";
    // Answer 3001 is the extra button, which asks to view the active downloads instead.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "3001");
    f.controller.requestSignOut();
    EXPECT_EQ(view.count(), 1);
}

TEST_F(AccountSettingsTest, RegionChangeWhileSignedInAsksAndReconnectsOnApply)
{
    Fixture f;
    f.controller.handleAccountChanged(account(2, "china"));
    int pauses = 0;
    f.controller.setDownloadProviders([] { return 2; }, [&] { ++pauses; return true; });
    QSignalSpy reconnect(&f.controller, &SettingAccountController::regionReconnectRequested);
    // While signed in, a region change stays pending until apply.
    f.page->regionComboBox()->setCurrentIndex(f.page->regionComboBox()->findData("europe"));
    EXPECT_TRUE(f.controller.hasPendingChanges());

    // Answer 0 cancels the dialog, so prepareForApply fails and the stored region stays china.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_FALSE(f.controller.prepareForApply()) << "Cancel aborts the apply";
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraServiceRegion(), "china");

    // Confirming pauses the two downloads once, writes europe, asks for one reconnect and clears
    // the pending change.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    ASSERT_TRUE(f.controller.prepareForApply());
    f.controller.applyToSettings();
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraServiceRegion(), "europe");
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(reconnect.count(), 1);
    EXPECT_FALSE(f.controller.pendingRegionChange());

    // Signed out: no dialog, no reconnect.
    f.controller.handleAccountChanged(account(0));
    // Answer 0 would cancel any dialog, so a successful apply here shows that no dialog opened
    // while signed out.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    f.page->regionComboBox()->setCurrentIndex(f.page->regionComboBox()->findData("japan"));
    ASSERT_TRUE(f.controller.prepareForApply());
    f.controller.applyToSettings();
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraServiceRegion(), "japan");
    // The count is still 1, so a signed-out change asks for no reconnect.
    EXPECT_EQ(reconnect.count(), 1);
}

TEST_F(AccountSettingsTest, AutoDuringDetectionOpensTheConnectionTestAndRefuses)
{
    Fixture f;
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.controller.handleAccountChanged(account(2, "china"));
    // Auto is chosen, and then the view model fakes a running detection.
    f.page->regionComboBox()->setCurrentIndex(0);
    RegionConnectionViewModel rc;
    rc.selectedRegion = Auto;
    rc.detecting = true;
    f.page->setRegionConnectionViewModel(rc);
    // While detecting, the sign-in button is either hidden or disabled.
    EXPECT_FALSE(f.page->signInButton()->isEnabled() && f.page->signInButton()->isVisible());
    // The apply is refused during detection, and the refusal opens the connection test flyout with
    // its test button disabled.
    EXPECT_FALSE(f.controller.prepareForApply());
    ASSERT_NE(f.page->connectionTestFlyout(), nullptr);
    EXPECT_TRUE(f.page->connectionTestFlyout()->isVisible());
    EXPECT_FALSE(f.page->testButton()->isEnabled());
    // An angle above zero shows the activity ring is animating. It is polled because the turn
    // comes from a timer.
    EXPECT_TRUE(waitUntil([&] { return f.page->activityIndicator()->angle() > 0.0; }, 10000)) << "the ring turns";

    // Detection ended on the account's region: no dialog, the apply goes through.
    rc.detecting = false;
    rc.detectedRegion = China;
    rc.detectedAtUtc = QDateTime::currentDateTimeUtc();
    f.page->setRegionConnectionViewModel(rc);
    EXPECT_FALSE(f.page->activityIndicator()->isAnimating());
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_TRUE(f.controller.prepareForApply());
    // Closes the flyout before the fixture is destroyed.
    f.page->connectionTestFlyout()->hide();
}

TEST_F(AccountSettingsTest, AutoWhileARealDetectionRunsOpensTheConnectionTestAndRefuses)
{
    // China answers first, the others late: the detection runs a while and ends on China.
    for (int region = China; region <= NorthAmerica; ++region) {
        // Per the comment above, China answers first and the rest late, so China wins the
        // detection.
        regionalservers::setProbeAnswer(region, region == China ? 300 : 1500);
        // Clears each server's request log so the HEAD count below sees only this test's probes.
        regionalservers::server(region).tls().clearRequests();
    }
    // The cloud view owns the detector. Its configured region is China, so no detection runs until
    // Auto is chosen.
    ResourceCenterVespiraView cloud; // the configured region is China: nothing detects yet
    Fixture f;
    // As the module wires the settings page to the cloud page.
    QObject::connect(&f.controller, &SettingAccountController::regionDetectionRequested, &cloud,
                     &ResourceCenterVespiraView::startRegionDetection);
    QObject::connect(&cloud, &ResourceCenterVespiraView::regionConnectionViewModelChanged, f.page,
                     &SettingAccountPage::setRegionConnectionViewModel);
    f.page->setRegionConnectionViewModel(cloud.regionConnectionViewModel());
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.controller.handleAccountChanged(account(2, "china"));
    // Precondition: nothing is detecting before the switch to Auto.
    ASSERT_FALSE(cloud.regionConnectionViewModel().detecting);

    f.page->regionComboBox()->setCurrentIndex(f.page->regionComboBox()->findData(serviceRegionName(Auto)));
    // The detecting state reaches the page only through the regionConnectionViewModelChanged
    // connection, so it is polled.
    ASSERT_TRUE(waitUntil([&] { return f.page->regionConnection().detecting; }, 5000));
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_FALSE(f.controller.prepareForApply()) << "no apply while the detection runs";
    ASSERT_NE(f.page->connectionTestFlyout(), nullptr);
    EXPECT_TRUE(f.page->connectionTestFlyout()->isVisible());
    EXPECT_FALSE(f.page->testButton()->isEnabled());
    // The stored region stays china while the apply is refused.
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraServiceRegion(), "china");

    // The detection ends on the account's region: the apply goes through without a dialog.
    ASSERT_TRUE(waitUntil([&] { return !f.page->regionConnection().detecting; }, 30000));
    EXPECT_EQ(f.page->regionConnection().detectedRegion, int(China));
    // Every regional server must have received at least one HEAD probe, slow ones included.
    for (int region = China; region <= NorthAmerica; ++region) {
        int probes = 0;
        for (const auto& request : regionalservers::server(region).tls().requests())
            probes += request.method == "HEAD" ? 1 : 0;
        EXPECT_GT(probes, 0) << "region " << region;
    }
    EXPECT_TRUE(f.controller.prepareForApply());
    f.page->connectionTestFlyout()->hide();
}

TEST_F(AccountSettingsTest, FolderHealthOutsideChangesAndRestoreDefaults)
{
    Fixture f;
    // A folder below a regular file cannot be created.
    const QString blocker = QDir(tarsilon::test::tempRoot()).filePath("blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString bad = SettingAccountController::normalizeChosenDownloadRoot(blocker + "/inner");
    f.page->setDownloadRoot(bad, bad, true);
    f.controller.refreshDownloadFolderHealth(true);
    // canApply is false while the check runs and stays false after it fails.
    EXPECT_FALSE(f.controller.canApply());
    ASSERT_TRUE(waitUntil([&] { return !f.page->checkingDownloadFolder; }));
    EXPECT_NE(f.page->folderHealth.status, 0);
    EXPECT_FALSE(f.controller.canApply());
    EXPECT_FALSE(f.controller.prepareForApply());
    EXPECT_FALSE(f.page->folderErrorHint()->message().isEmpty());
    // applyToSettings alone skips prepareForApply's checks, and the rejected root is still not
    // written.
    f.controller.applyToSettings();
    EXPECT_TRUE(AppSettingsManager::instance()->getVespiraDownloadRootDirectory().isEmpty())
        << "a direct apply writes only the region";

    // Resetting to the default root passes the health check, and the reset button disables once
    // the default is in place.
    f.controller.resetDownloadRoot();
    ASSERT_TRUE(waitUntil([&] { return !f.page->checkingDownloadFolder; }));
    EXPECT_TRUE(f.controller.canApply());
    EXPECT_FALSE(f.page->resetButton()->isEnabled());

    // An unapplied region edit survives an outside change; the other values follow the settings.
    f.page->regionComboBox()->setCurrentIndex(f.page->regionComboBox()->findData("japan"));
    AppSettingsManager::instance()->setVespiraDownloadConfirmationEnabled(false);
    AppSettingsManager::instance()->setVespiraServiceRegion("europe");
    EXPECT_EQ(f.page->selectedRegion(), Japan);
    EXPECT_FALSE(f.page->confirmationChecked());

    // Restore defaults touches only the page.
    QSignalSpy detect(&f.controller, &SettingAccountController::regionDetectionRequested);
    // Defaults are Auto with confirmation on. Auto requests one detection, the settings keep their
    // stored values, and the page reports pending changes.
    f.controller.restoreDefaults();
    EXPECT_EQ(f.page->selectedRegion(), Auto);
    EXPECT_TRUE(f.page->confirmationChecked());
    EXPECT_EQ(detect.count(), 1);
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraServiceRegion(), "europe");
    EXPECT_FALSE(AppSettingsManager::instance()->getVespiraDownloadConfirmationEnabled());
    EXPECT_TRUE(f.controller.hasPendingChanges());
}

TEST_F(AccountSettingsTest, ScreenshotsLightAndDark)
{
    struct Shot
    {
        const char* name;
        AccountViewModel model;
        SignInPreferenceViewModel pref;
        bool detecting;
    };
    // Each shot is taken in both themes. Only "detecting" also opens the connection test flyout.
    const Shot shots[] = {
        {"signed-out", account(0), {true, false, false}, false},
        {"signed-in", account(2), {true, true, true}, false},
        {"expired", account(3), {true, true, false}, false},
        {"detecting", account(0), {true, false, false}, true},
        {"storage-unavailable", account(0), {false, false, false}, false},
    };
    const struct
    {
        const char* name;
        UxTheme::UxThemeMode mode;
    } modes[] = {{"light", UxTheme::Light}, {"dark", UxTheme::Dark}};
    for (const auto& m : modes) {
        UxTheme::getInstance()->setThemeMode(m.mode);
        for (const Shot& s : shots) {
            SCOPED_TRACE(std::string(m.name) + " " + s.name);
            Fixture f;
            QPalette pal = f.window.palette();
            // The window, viewport and page get theme system colour 40, so the grabbed background
            // follows the theme under test.
            pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(40));
            f.window.setPalette(pal);
            f.window.viewport()->setPalette(pal);
            f.page->setAutoFillBackground(true);
            f.page->setPalette(pal);
            f.controller.handleAccountChanged(s.model);
            f.controller.handleSignInPreferenceChanged(s.pref);
            // Auto plus a fake detecting state drives the page's detecting look without a real
            // detection.
            if (s.detecting) {
                f.page->selectRegion(Auto);
                RegionConnectionViewModel rc;
                rc.detecting = true;
                f.page->setRegionConnectionViewModel(rc);
            }
            f.window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
            if (s.detecting) {
                f.page->showConnectionTestFlyout();
                // The ring must be turning before the grab so the screenshot shows the running
                // state.
                EXPECT_TRUE(waitUntil([&] { return f.page->activityIndicator()->angle() > 0.0; }, 10000));
            }
            // Flushes pending paints so the grab shows the final state.
            QApplication::processEvents();
            const QImage shot = f.window.grab().toImage();
            shot.save(tarsilon::test::artifactPath(QStringLiteral("cloud-settings-%1-%2.png").arg(s.name, m.name)));
            // Samples one pixel 20 px in from the bottom-right corner: gray below 100 passes as
            // dark, above 160 as light.
            const int gray = qGray(shot.pixel(shot.width() - 20, shot.height() - 20));
            if (m.mode == UxTheme::Dark)
                EXPECT_LT(gray, 100) << "the dark page is dark";
            else
                EXPECT_GT(gray, 160);
            // An expired sign-in offers only "Sign In Again" and hides sign-out and
            // switch-account.
            if (QString(s.name) == "expired") {
                EXPECT_EQ(f.page->signInButton()->text(), "Sign In Again");
                EXPECT_TRUE(f.page->signOutButton()->isHidden());
                EXPECT_TRUE(f.page->switchAccountButton()->isHidden());
            }
            if (s.detecting) {
                f.page->connectionTestFlyout()->grab().save(tarsilon::test::artifactPath(
                    QStringLiteral("cloud-settings-connection-test-detecting-%1.png").arg(m.name)));
                f.page->connectionTestFlyout()->hide();
            }
        }
    }
}

TEST_F(AccountSettingsTest, ConnectionTestLatencyColours)
{
    const struct
    {
        const char* name;
        UxTheme::UxThemeMode mode;
    } modes[] = {{"light", UxTheme::Light}, {"dark", UxTheme::Dark}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        UxTheme::getInstance()->setThemeMode(m.mode);
        Fixture f;
        f.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        f.page->showConnectionTestFlyout();
        // Before any result, each latency reads "--" and the last-checked value reads "Not tested
        // yet".
        for (int region : ProbeRegions)
            EXPECT_EQ(f.page->latencyLabel(region)->text(), "--");
        EXPECT_EQ(f.page->lastCheckedValue()->text(), "Not tested yet");

        RegionConnectionViewModel rc;
        rc.selectedRegion = Auto;
        rc.detectedRegion = Europe;
        rc.detectedAtUtc = QDateTime::currentDateTimeUtc();
        // Each entry is region, successful samples, latency in ms. The pairs 200/201 and 500/501
        // sit on either side of where the expected colour changes below.
        rc.probeMeasurements = {{China, 3, 200}, {Europe, 3, 201}, {Japan, 3, 500}, {NorthAmerica, 3, 501}};
        f.page->setRegionConnectionViewModel(rc);
        const std::pair<int, int> expected[] = {{China, 65}, {Europe, 67}, {Japan, 67}, {NorthAmerica, 69}};
        for (const auto& [region, color] : expected) {
            UxLabel* label = f.page->latencyLabel(region);
            EXPECT_EQ(label->property("latencyColor").toInt(), color) << region;
            EXPECT_EQ(label->getTextColor(), UxTheme::getInstance()->getCurrentModeSystemColor(color)) << region;
        }
        EXPECT_EQ(f.page->latencyLabel(China)->text(), "200 ms");
        // The button enables because the detected Europe differs from the Auto selection.
        EXPECT_TRUE(f.page->useRegionButton()->isEnabled()) << "Europe differs from the Auto selection";
        QApplication::processEvents();
        // Refreshes the flyout's geometry so the grab has its final size.
        f.page->connectionTestFlyout()->refreshContentGeometry();
        const QImage shot = f.page->connectionTestFlyout()->grab().toImage();
        shot.save(tarsilon::test::artifactPath(QStringLiteral("cloud-settings-connection-test-%1.png").arg(m.name)));
        // The worst latency is painted in the error colour somewhere in its cell.
        UxLabel* worst = f.page->latencyLabel(NorthAmerica);
        // The label's rectangle is mapped into flyout coordinates because the grab is of the
        // flyout.
        const QRect cell(worst->mapTo(f.page->connectionTestFlyout(), QPoint(0, 0)), worst->size());
        const QColor error = UxTheme::getInstance()->getCurrentModeSystemColor(69);
        int hits = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Anti-aliased text is never exactly the theme colour, so each channel may differ
                // by up to 39.
                hits += qAbs(c.red() - error.red()) < 40 && qAbs(c.green() - error.green()) < 40
                                && qAbs(c.blue() - error.blue()) < 40
                            ? 1
                            : 0;
            }
        // More than 5 matching pixels counts as the latency painted in the colour the test treats
        // as the error colour.
        EXPECT_GT(hits, 5);

        // Using the detected region selects Europe on the page and closes the flyout.
        f.page->useRegionButton()->click();
        EXPECT_EQ(f.page->selectedRegion(), Europe);
        EXPECT_FALSE(f.page->connectionTestFlyout()->isVisible());
    }
}
