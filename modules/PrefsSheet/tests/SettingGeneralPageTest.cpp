// The General page against the real settings manager, a module registry that holds a stand-in update module,
// and test handlers for the host's language events and the update events.
#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"
#include "PrefsSheetTestSupport.h"
#include "TestSupport.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <memory>

// The module manager starts only with the host's key; these tests stand in for the host.
class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

using prefssheet::test::HostStandIn;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Stops the module set once every test has run.
class RegistryEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key()); }
};

} // namespace

bool prefssheet::test::startReleaseWatchRegistry()
{
    static bool started = false;
    if (!started) {
        const QString root = tarsilon::test::tempRoot();
        QDir(root).mkpath(QStringLiteral("core"));
        const QString manifest = QDir(root).filePath(QStringLiteral("GeneralPageModules.xml"));
        QFile file(manifest);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<Modules><module><moduleName>ReleaseWatch</moduleName><moduleVersion>1.0.0</moduleVersion>"
                   "<moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module></Modules>");
        file.close();
        started = ZornaModuleManager::getInstance().startup(ZornaBootstrap::key(), manifest,
                                                            QDir(root).filePath(QStringLiteral("core")),
                                                            QStringLiteral(PREFSSHEET_FIXTURE_DIR), {});
        if (started)
            ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);
    }
    if (started && !SettingGeneralController::isReleaseWatchRunning())
        ZornaModuleManager::getInstance().loadModule(QStringLiteral("ReleaseWatch"));
    return started && SettingGeneralController::isReleaseWatchRunning();
}

namespace {


class SettingGeneral : public ::testing::Test
{
public:
    static void SetUpTestSuite() { ASSERT_TRUE(prefssheet::test::startReleaseWatchRegistry()); }

protected:
    void SetUp() override
    {
        AppSettingsManager* settings = AppSettingsManager::instance();
        settings->setAutoUpdateCheckEnabled(true);
        settings->setIgnoredVersion(QString());
        settings->setAvailableUpdateVersion(QString());
        ASSERT_TRUE(prefssheet::test::startReleaseWatchRegistry());
        host = std::make_unique<HostStandIn>();
        page = std::make_unique<SettingGeneralPage>();
        controller = std::make_unique<SettingGeneralController>(page.get());
        controller->loadFromSettings();
    }
    void TearDown() override
    {
        controller.reset();
        page.reset();
        host.reset();
    }
    QString status() const { return page->statusValueLabel()->text(); }

    std::unique_ptr<HostStandIn> host;
    std::unique_ptr<SettingGeneralPage> page;
    std::unique_ptr<SettingGeneralController> controller;
};

} // namespace

TEST_F(SettingGeneral, UpdateCardFollowsTheAvailableVersionAndTheIgnoreDraft)
{
    EXPECT_FALSE(page->updateCard()->isHidden());
    EXPECT_EQ(page->versionValueLabel()->text(), DirAtlas::getProductVersion());
    EXPECT_EQ(status(), QStringLiteral("Already up to date"));
    EXPECT_FALSE(page->statusValueLabel()->isEnabled());
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Ignore This Version"));
    EXPECT_FALSE(page->ignoreButton()->isEnabled());
    EXPECT_TRUE(page->checkButton()->isEnabled());

    AppSettingsManager::instance()->setAvailableUpdateVersion(QStringLiteral("2.4.0"));
    EXPECT_EQ(status(), QStringLiteral("New version 2.4.0 found"));
    EXPECT_TRUE(page->statusValueLabel()->isEnabled());
    EXPECT_TRUE(page->ignoreButton()->isEnabled());

    page->ignoreButton()->click();
    EXPECT_EQ(status(), QStringLiteral("Ignored version 2.4.0"));
    EXPECT_FALSE(page->statusValueLabel()->isEnabled());
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Show Again"));
    EXPECT_TRUE(controller->hasPendingChanges());
    page->ignoreButton()->click();
    EXPECT_FALSE(controller->hasPendingChanges()) << "a second click clears the draft again";

    page->ignoreButton()->click();
    controller->applyToSettings();
    EXPECT_EQ(AppSettingsManager::instance()->getIgnoredVersion(), QStringLiteral("2.4.0"));
    EXPECT_FALSE(controller->hasPendingChanges());

    // A running check: the check button shows "Checking" and both buttons wait.
    page->checkButton()->click();
    EXPECT_EQ(status(), QStringLiteral("Checking..."));
    EXPECT_EQ(page->checkButton()->text(), QStringLiteral("Checking"));
    EXPECT_FALSE(page->checkButton()->isEnabled());
    EXPECT_FALSE(page->ignoreButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return host->checkRequests == 1; }));
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(page->checkButton()->text(), QStringLiteral("Check for Updates"));
    EXPECT_EQ(status(), QStringLiteral("Ignored version 2.4.0"));
}

// A failed check is never shown as success: the status says it failed (the reason as its tooltip) until the
// next check starts; a check that then finds nothing reads "Already up to date" again.
TEST_F(SettingGeneral, AFailedCheckSaysSoUntilTheNextCheck)
{
    const QString reason = QStringLiteral("Auto-update configuration is incomplete. Please try again later.");
    page->checkButton()->click();
    ASSERT_TRUE(waitUntil([this] { return host->checkRequests == 1; }));
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckFailed, reason);
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral("Check failed"));
    EXPECT_EQ(page->statusValueLabel()->toolTip(), reason);
    EXPECT_TRUE(page->statusValueLabel()->isEnabled());

    page->checkButton()->click();
    EXPECT_EQ(status(), QStringLiteral("Checking..."));
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral("Already up to date"));
    EXPECT_TRUE(page->statusValueLabel()->toolTip().isEmpty());
}

TEST_F(SettingGeneral, OutsideChangesFollowOnlyUneditedFields)
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    settings->setAvailableUpdateVersion(QStringLiteral("3.0.0"));
    // No edit: the page follows the stored ignored version and stays clean.
    settings->setIgnoredVersion(QStringLiteral("3.0.0"));
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Show Again"));
    EXPECT_FALSE(controller->hasPendingChanges());
    // The user shows the version again; an outside change keeps that draft.
    page->ignoreButton()->click();
    settings->setIgnoredVersion(QStringLiteral("2.9.0"));
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Ignore This Version"));
    EXPECT_TRUE(controller->hasPendingChanges());

    // The automatic check follows while unedited.
    settings->setAutoUpdateCheckEnabled(false);
    EXPECT_FALSE(page->autoCheckBox()->isChecked());
    page->autoCheckBox()->setChecked(true);
    EXPECT_TRUE(controller->hasPendingChanges());

    controller->restoreDefaults();
    EXPECT_TRUE(page->autoCheckBox()->isChecked());
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Ignore This Version"));
}

TEST_F(SettingGeneral, WithoutTheUpdateModuleTheUpdateSettingsAreLeftAlone)
{
    ASSERT_TRUE(ZornaModuleManager::getInstance().unloadModule(QStringLiteral("ReleaseWatch")));
    EXPECT_TRUE(page->updateCard()->isHidden());
    EXPECT_FALSE(page->checkButton()->isEnabled());
    page->autoCheckBox()->setChecked(false);
    EXPECT_FALSE(controller->hasPendingChanges());
    controller->applyToSettings();
    EXPECT_TRUE(AppSettingsManager::instance()->getAutoUpdateCheckEnabled());
    ASSERT_TRUE(ZornaModuleManager::getInstance().loadModule(QStringLiteral("ReleaseWatch")));
    EXPECT_FALSE(page->updateCard()->isHidden());
    EXPECT_TRUE(controller->hasPendingChanges());
}

TEST_F(SettingGeneral, LanguageLabels)
{
    struct Case
    {
        const char* label;
        QStringList codes;
        QStringList texts;
    };
    const QString chinese = QLocale(QStringLiteral("zh_CN")).nativeLanguageName();
    const QLocale brazil(QStringLiteral("pt_BR"));
    const QLocale portugal(QStringLiteral("pt_PT"));
    const Case cases[] = {
        {"English and Chinese", {"en_US", "zh_CN"}, {"English", chinese}},
        {"two countries of one language",
         {"pt_BR", "pt_PT"},
         {QStringLiteral("%1 (%2)").arg(brazil.nativeLanguageName(), brazil.nativeCountryName()),
          QStringLiteral("%1 (%2)").arg(portugal.nativeLanguageName(), portugal.nativeCountryName())}},
        {"two English codes", {"en_US", "en_GB"}, {"English", "English"}},
        {"blank codes are skipped", {" ", "en_US"}, {"English"}},
    };
    for (const Case& c : cases) {
        page->setLanguageOptions(c.codes, QStringLiteral("en_US"));
        QStringList texts;
        for (int i = 0; i < page->languageBox()->count(); ++i)
            texts << page->languageBox()->itemText(i);
        EXPECT_EQ(texts, c.texts) << c.label;
    }
    page->setLanguageOptions({}, QString());
    EXPECT_EQ(page->languageBox()->currentIndex(), -1);
    EXPECT_EQ(page->languageBox()->placeholderText(), QStringLiteral("Not configured"));
    EXPECT_FALSE(controller->hasPendingChanges());
}

TEST_F(SettingGeneral, ARefusedLanguageSwitchStaysPendingWithANotice)
{
    UxFramelessWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    notifications->setHostWidget(&mainWindow, 0);
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);

    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("en_US"));
    page->languageBox()->setCurrentIndex(1);
    EXPECT_TRUE(controller->hasPendingChanges());
    host->acceptSwitch = false;
    controller->applyToSettings();
    EXPECT_EQ(host->switchRequests, QStringList{QStringLiteral("zh_CN")});
    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("zh_CN"));
    EXPECT_TRUE(controller->hasPendingChanges());
    const QList<int> ids = notifications->getNotificationIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(notifications->getNotificationType(ids.first()), UxNotificationWarning);

    // A change from elsewhere keeps the pending choice; without one the box follows.
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationLanguageChanged, QStringLiteral("en_US"));
    spin(20);
    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("zh_CN"));
    host->acceptSwitch = true;
    controller->applyToSettings();
    EXPECT_FALSE(controller->hasPendingChanges());
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationLanguageChanged, QStringLiteral("en_US"));
    ASSERT_TRUE(waitUntil([this] { return page->languageBox()->currentData().toString() == QStringLiteral("en_US"); }));
    EXPECT_FALSE(controller->hasPendingChanges());
    notifications->removeHostWidget(0);
}
