// The General page against the real settings manager, a module registry that holds a stand-in update module,
// and test handlers for the host's language events and the update events.
#include "NoticeBars.h"
#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"
#include "PrefsSheetTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "WidgetOnScreen.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

// The module manager starts only with the host's key; these tests stand in for the host.
class ZornaBootstrap
{
public:
    // Returns a default-constructed key. Both the startup in startReleaseWatchRegistry and the
    // shutdown in RegistryEnvironment take their key from here.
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
    // This environment is added only after a successful startup, so gtest runs this shutdown once,
    // after the last test of the program, and never for a manager that did not start.
    void TearDown() override { ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key()); }
};

} // namespace

// Writes a manifest naming the single ReleaseWatch plug-in and starts the module manager with it,
// the core folder and the fixture folder. Success is remembered in a function-local static, so the
// manager starts at most once per program. A failed write or start leaves the flag false, and the
// next call tries again. Later calls only reload ReleaseWatch when a test has left it unloaded.
bool prefssheet::test::startReleaseWatchRegistry()
{
    // Kept between calls, because both SetUpTestSuite and every SetUp call this function.
    static bool started = false;
    if (!started) {
        const QString root = tarsilon::test::tempRoot();
        // Creates the core folder that startup is given; mkpath also succeeds when the folder
        // already exists.
        QDir(root).mkpath(QStringLiteral("core"));
        const QString manifest = QDir(root).filePath(QStringLiteral("GeneralPageModules.xml"));
        QFile file(manifest);
        // A manifest that cannot be written returns false before the manager is touched.
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<Modules><module><moduleName>ReleaseWatch</moduleName><moduleVersion>1.0.0</moduleVersion>"
                   "<moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module></Modules>");
        file.close();
        // The first path is the manifest just written, the second is the core folder, and the
        // third is the fixture folder set by the build.
        started = ZornaModuleManager::getInstance().startup(ZornaBootstrap::key(), manifest,
                                                            QDir(root).filePath(QStringLiteral("core")),
                                                            QStringLiteral(PREFSSHEET_FIXTURE_DIR), {});
        // This is inside the once-only branch, so gtest receives exactly one RegistryEnvironment,
        // and therefore one shutdown.
        if (started)
            ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);
    }
    // A test that unloads ReleaseWatch and stops at a failed assertion leaves it unloaded; this
    // reload gives the following tests a running module again.
    if (started && !SettingGeneralController::isReleaseWatchRunning())
        ZornaModuleManager::getInstance().loadModule(QStringLiteral("ReleaseWatch"));
    // True only when the manager started and the module reports running after any reload.
    return started && SettingGeneralController::isReleaseWatchRunning();
}

namespace {


// Each test gets a new host, page and controller over the shared settings manager. The manager's
// update fields are reset first, so values from an earlier test do not carry over.
class SettingGeneral : public ::testing::Test
{
public:
    // Starts the registry before the suite's first test. SetUp checks again because a single test
    // may unload the module.
    static void SetUpTestSuite() { ASSERT_TRUE(prefssheet::test::startReleaseWatchRegistry()); }

protected:
    void SetUp() override
    {
        AppSettingsManager* settings = AppSettingsManager::instance();
        // Auto check on, nothing ignored, no available version and no last error; with these the
        // page starts at "Already up to date".
        settings->setAutoUpdateCheckEnabled(true);
        settings->setIgnoredVersion(QString());
        settings->setAvailableUpdateVersion(QString());
        settings->setLastUpdateCheckError(QString());
        ASSERT_TRUE(prefssheet::test::startReleaseWatchRegistry());
        // The host's language handlers are registered before the page loads, so the language
        // queries made during loadFromSettings have handlers to answer them.
        host = std::make_unique<HostStandIn>();
        page = std::make_unique<SettingGeneralPage>();
        controller = std::make_unique<SettingGeneralController>(page.get());
        // Fills the page from the stored values and leaves it with no pending changes.
        controller->loadFromSettings();
    }
    void TearDown() override
    {
        // Destroyed in reverse order of creation: the controller was built over the page, so it
        // goes first, and the host's handlers go last.
        controller.reset();
        page.reset();
        host.reset();
    }
    // The status label's text, which the update tests compare against fixed strings.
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

    // The page changes without a reload, so the controller follows changes made through the
    // manager.
    AppSettingsManager::instance()->setAvailableUpdateVersion(QStringLiteral("2.4.0"));
    EXPECT_EQ(status(), QStringLiteral("New version 2.4.0 found"));
    EXPECT_TRUE(page->statusValueLabel()->isEnabled());
    EXPECT_TRUE(page->ignoreButton()->isEnabled());

    // The click changes only the draft. The stored ignored version stays empty until apply, which
    // is why the page becomes dirty.
    page->ignoreButton()->click();
    EXPECT_EQ(status(), QStringLiteral("Ignored version 2.4.0"));
    EXPECT_FALSE(page->statusValueLabel()->isEnabled());
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Show Again"));
    EXPECT_TRUE(controller->hasPendingChanges());
    page->ignoreButton()->click();
    EXPECT_FALSE(controller->hasPendingChanges()) << "a second click clears the draft again";

    // A third click ignores the version again, and apply writes 2.4.0 to the settings, leaving the
    // page clean.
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
    // The request reaches the host's handler through the event manager, so the test waits for the
    // count instead of reading it at once.
    ASSERT_TRUE(waitUntil([this] { return host->checkRequests == 1; }));
    // The page leaves the checking state only on this event with false. The status then falls back
    // to "Ignored version 2.4.0" because that ignore was applied above.
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(page->checkButton()->text(), QStringLiteral("Check for Updates"));
    EXPECT_EQ(status(), QStringLiteral("Ignored version 2.4.0"));
}

// A failed check is never shown as success: the status says it failed (the reason as its tooltip) until a
// check succeeds, also on a page made after the failure; a check that then finds nothing reads "Already up to
// date" again.
TEST_F(SettingGeneral, AFailedCheckSaysSoUntilACheckSucceeds)
{
    const QString reason = QStringLiteral("Auto-update configuration is incomplete. Please try again later.");
    page->checkButton()->click();
    ASSERT_TRUE(waitUntil([this] { return host->checkRequests == 1; }));
    // The error is stored before the end-of-check event, so it is already present when the page
    // reacts to the check ending.
    AppSettingsManager::instance()->setLastUpdateCheckError(reason);
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral("Check failed"));
    EXPECT_EQ(page->statusValueLabel()->toolTip(), reason);
    EXPECT_TRUE(page->statusValueLabel()->isEnabled());

    // A page made after the failure reads the stored error in loadFromSettings, so the failed
    // state does not depend on which page started the check.
    SettingGeneralPage later;
    SettingGeneralController laterController(&later);
    laterController.loadFromSettings();
    EXPECT_EQ(later.statusValueLabel()->text(), QStringLiteral("Check failed"));

    page->checkButton()->click();
    EXPECT_EQ(status(), QStringLiteral("Checking..."));
    // An empty error at the end of a check counts as success; the status returns to up to date and
    // the tooltip is cleared.
    AppSettingsManager::instance()->setLastUpdateCheckError(QString());
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, false);
    ASSERT_TRUE(waitUntil([this] { return page->checkButton()->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral("Already up to date"));
    EXPECT_TRUE(page->statusValueLabel()->toolTip().isEmpty());
}

TEST_F(SettingGeneral, OutsideChangesFollowOnlyUneditedFields)
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    // An available version is needed for the ignore button to refer to a version.
    settings->setAvailableUpdateVersion(QStringLiteral("3.0.0"));
    // No edit: the page follows the stored ignored version and stays clean.
    settings->setIgnoredVersion(QStringLiteral("3.0.0"));
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Show Again"));
    EXPECT_FALSE(controller->hasPendingChanges());
    // The user shows the version again; an outside change keeps that draft.
    page->ignoreButton()->click();
    // The stored ignored version changes from 3.0.0 to 2.9.0. The edited draft (not ignored) is
    // kept, and it differs from the store, so the page stays dirty.
    settings->setIgnoredVersion(QStringLiteral("2.9.0"));
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Ignore This Version"));
    EXPECT_TRUE(controller->hasPendingChanges());

    // The automatic check follows while unedited.
    settings->setAutoUpdateCheckEnabled(false);
    EXPECT_FALSE(page->autoCheckBox()->isChecked());
    page->autoCheckBox()->setChecked(true);
    EXPECT_TRUE(controller->hasPendingChanges());

    // The defaults checked here are a checked automatic-check box and "Ignore This Version"
    // (nothing ignored). The draft is replaced even though the auto-check box was edited.
    controller->restoreDefaults();
    EXPECT_TRUE(page->autoCheckBox()->isChecked());
    EXPECT_EQ(page->ignoreButton()->text(), QStringLiteral("Ignore This Version"));
}

TEST_F(SettingGeneral, WithoutTheUpdateModuleTheUpdateSettingsAreLeftAlone)
{
    // Unloading the module acts on the live page: the card is hidden and the check button is
    // disabled.
    ASSERT_TRUE(ZornaModuleManager::getInstance().unloadModule(QStringLiteral("ReleaseWatch")));
    EXPECT_TRUE(page->updateCard()->isHidden());
    EXPECT_FALSE(page->checkButton()->isEnabled());
    // While the module is gone, this edit is not counted as a change, and apply leaves the stored
    // auto check at the true value set in SetUp.
    page->autoCheckBox()->setChecked(false);
    EXPECT_FALSE(controller->hasPendingChanges());
    controller->applyToSettings();
    EXPECT_TRUE(AppSettingsManager::instance()->getAutoUpdateCheckEnabled());
    // Once the module is back, the unchecked box differs from the stored true, so the same edit
    // now makes the page dirty.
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
    // The expected names are built from QLocale rather than written out, so they match whatever
    // native names the installed Qt locale data gives.
    const QString chinese = QLocale(QStringLiteral("zh_CN")).nativeLanguageName();
    const QLocale brazil(QStringLiteral("pt_BR"));
    const QLocale portugal(QStringLiteral("pt_PT"));
    // The cases expect a language name alone for en_US and zh_CN, "language (country)" for the two
    // Portuguese codes, plain "English" for both English codes, and a blank code to add no item.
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
    // An empty list with an empty current language leaves no selection and shows the placeholder,
    // and it is not counted as an edit.
    page->setLanguageOptions({}, QString());
    EXPECT_EQ(page->languageBox()->currentIndex(), -1);
    EXPECT_EQ(page->languageBox()->placeholderText(), QStringLiteral("Not configured"));
    EXPECT_FALSE(controller->hasPendingChanges());
}

TEST_F(SettingGeneral, ARefusedLanguageSwitchStaysPendingWithANotice)
{
    // A shown main window is set as the notification host, so the warning from the refused switch
    // has a place to appear.
    UxFramelessWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    notifications->setHostWidget(&mainWindow, 0);
    // Notices left by earlier tests are closed, so the count below sees only this test's notice.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);

    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("en_US"));
    // Index 1 is zh_CN because the host lists en_US and then zh_CN.
    page->languageBox()->setCurrentIndex(1);
    EXPECT_TRUE(controller->hasPendingChanges());
    host->acceptSwitch = false;
    // With the switch refused, the request is still sent, but the box keeps zh_CN, the page stays
    // dirty, and a single warning notice appears.
    controller->applyToSettings();
    EXPECT_EQ(host->switchRequests, QStringList{QStringLiteral("zh_CN")});
    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("zh_CN"));
    EXPECT_TRUE(controller->hasPendingChanges());
    const QList<int> ids = notifications->getNotificationIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(notifications->getNotificationType(ids.first()), UxNotificationWarning);

    // A change from elsewhere keeps the pending choice; without one the box follows.
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationLanguageChanged, QStringLiteral("en_US"));
    // Gives the event time to be delivered before the box is checked; the pending zh_CN choice
    // must survive it.
    spin(20);
    EXPECT_EQ(page->languageBox()->currentData().toString(), QStringLiteral("zh_CN"));
    host->acceptSwitch = true;
    // The host accepts this time, so its current language becomes zh_CN and nothing is pending.
    controller->applyToSettings();
    EXPECT_FALSE(controller->hasPendingChanges());
    // With no pending choice, the same event moves the box back to en_US and the page stays clean.
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationLanguageChanged, QStringLiteral("en_US"));
    ASSERT_TRUE(waitUntil([this] { return page->languageBox()->currentData().toString() == QStringLiteral("en_US"); }));
    EXPECT_FALSE(controller->hasPendingChanges());
    // Removed because mainWindow is a local that is destroyed when the test ends.
    notifications->removeHostWidget(0);
}

// The build puts the libraries' notices beside the executable: each Debian package's copyright file as
// installed, and every licence text those files refer to.
TEST(SettingGeneralFolders, TheNoticesFolderBesideTheExecutableHoldsTheLibrariesCopyrightFiles)
{
    // The notices folder is read from the build's binary folder, where README.txt lists every
    // package.
    const QDir notices(QStringLiteral(TARSILON_BIN_DIR "/ThirdPartyReadme"));
    const QByteArray readme = tarsilon::test::readFile(notices.filePath(QStringLiteral("README.txt")));
    ASSERT_FALSE(readme.isEmpty()) << notices.path().toStdString();
    for (const char* package : {"libqt5core5a", "libqt5svg5", "zlib1g", "libzstd1", "libsqlite3-0", "libarchive13",
                                "libspdlog1.10", "libfmt9", "libssl3", "libfreetype6", "libsecret-1-0"}) {
        SCOPED_TRACE(package);
        // Spaces on both sides keep a package name from matching inside a longer name.
        EXPECT_TRUE(readme.contains(QByteArray(" ") + package + " ")) << "listed";
        const QByteArray installed =
            tarsilon::test::readFile(QStringLiteral("/usr/share/doc/%1/copyright").arg(QLatin1String(package)));
        ASSERT_FALSE(installed.isEmpty());
        // A package whose file equals an earlier one points to that one.
        const QRegularExpression entry(QStringLiteral(" %1 \\S+: (\\S+)").arg(QRegularExpression::escape(QLatin1String(package))));
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(readme));
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(tarsilon::test::readFile(notices.filePath(match.captured(1))), installed);
    }
    // Matches each reference to a common licence, such as /usr/share/common-licenses/GPL-2, and
    // captures the name after the last slash.
    const QRegularExpression reference(QStringLiteral("/usr/share/common-licenses/([A-Za-z0-9_+-]+(\\.[0-9]+)*)"));
    int references = 0;
    QDirIterator files(notices.path(), {QStringLiteral("copyright")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString text = QString::fromUtf8(tarsilon::test::readFile(files.next()));
        for (auto it = reference.globalMatch(text); it.hasNext(); ++references) {
            const QString name = it.next().captured(1);
            // Each referenced licence must be copied under common-licenses/ with the same content
            // as the system file.
            EXPECT_EQ(tarsilon::test::readFile(notices.filePath(QStringLiteral("common-licenses/") + name)),
                      tarsilon::test::readFile(QStringLiteral("/usr/share/common-licenses/") + name))
                << name.toStdString();
        }
    }
    EXPECT_GT(references, 0);
}

using tarsilon::test::noticeText;
using tarsilon::test::noticeTitled;

// The page's folder links open the folder beside the executable with the desktop's handler (a stand-in
// `xdg-open` first on PATH records what it was given and ends as told); a missing folder, no handler at all,
// or a handler that ends with "no method available" (3) is told in a notice in the settings window that
// names the folder. The application folder is the test's own, so copies of the test may run side by side.
TEST_F(SettingGeneral, FolderLinksOpenTheFolderOrSayWhereItIs)
{
    // Leftover notices are closed, so each noticeTitled lookup finds a notice from this test.
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    page->resize(760, 640);
    page->show();
    // The page must be shown and exposed before notices can be drawn on it and grabbed from the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));

    // Deep enough for a notice that names a folder to take many lines.
    const QString appDir = tarsilon::test::freshDir(
        QStringLiteral("general-page-app/%1/%1/%1").arg(QStringLiteral("the harbour survey of the second spring, all its passes")));
    const QString notices = appDir + QStringLiteral("/ThirdPartyReadme");
    ASSERT_TRUE(QDir().mkpath(notices));
    const QString updateLog = appDir + QStringLiteral("/UpdateLog");
    // The links resolve their folders under this application folder instead of beside the test
    // executable.
    controller->setApplicationFolder(appDir);
    // Restores PATH and closes the notices, however the test ends.
    struct Restore
    {
        QByteArray path = qgetenv("PATH");
        ~Restore()
        {
            qputenv("PATH", path);
            for (int id : UxNotificationManager::getInstance()->getNotificationIds())
                UxNotificationManager::getInstance()->closeNotification(id);
        }
    } restore;

    // Stand-in handlers: each records its arguments, then ends with its status.
    const auto handler = [](const QString& name, int status, const QString& record) {
        const QString folder = tarsilon::test::freshDir(name);
        tarsilon::test::writeFile(folder + QStringLiteral("/xdg-open"),
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\nexit "
                                      + QByteArray::number(status) + "\n");
        QFile::setPermissions(folder + QStringLiteral("/xdg-open"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return folder;
    };
    // An empty folder: with only this folder on PATH, no xdg-open can be found at all.
    const QString noHandler = tarsilon::test::freshDir(QStringLiteral("no-desktop-handler"));
    const QString noMethodRecord = tarsilon::test::tempRoot() + QStringLiteral("/no-method-opened.txt");
    const QString noMethod = handler(QStringLiteral("desktop-handler-no-method"), 3, noMethodRecord);
    const QString record = tarsilon::test::tempRoot() + QStringLiteral("/opened.txt");
    const QString withHandler = handler(QStringLiteral("desktop-handler"), 0, record);
    // Records from an earlier run are removed, so a stale file cannot satisfy the checks on the
    // handler's arguments.
    QFile::remove(noMethodRecord);
    QFile::remove(record);
    // The original PATH is appended after a handler folder, so the script's sh and the rest of the
    // system stay reachable.
    const QByteArray path = restore.path;

    // No program opens folders: the notice says so and where the folder is.
    qputenv("PATH", QFile::encodeName(noHandler));
    page->noticesLink()->click();
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = noticeTitled(QStringLiteral("Cannot Open Folder"))) != nullptr; }));
    // The notice is kept on screen while its text and visibility are checked.
    ASSERT_TRUE(tarsilon::test::holdNotice(notice)) << "held while it is judged";
    EXPECT_TRUE(noticeText(notice).contains(notices)) << noticeText(notice).toStdString();
    EXPECT_EQ(notice->window(), page->window()) << "the notice shows in the settings window";
    QString fault;
    // noticeNotSeenWhole returns an empty string once the whole notice is visible in the screen
    // grab. Until then it returns what is wrong, and that text is reported if the wait times out.
    ASSERT_TRUE(waitUntil([&] { return (fault = tarsilon::test::noticeNotSeenWhole(notice, tarsilon::test::grabScreen())).isEmpty(); }))
        << fault.toStdString();
    // The settings window area is saved as an artifact for inspection.
    tarsilon::test::grabScreen()
        .copy(QRect(page->mapToGlobal(QPoint(0, 0)), page->size()))
        .save(tarsilon::test::artifactPath(QStringLiteral("settings-general-folder-cannot-open.png")));

    // A missing folder is named; the handler is not asked.
    qputenv("PATH", QFile::encodeName(withHandler) + ':' + path);
    // UpdateLog was never created, so the page reports the missing folder. The record file must
    // not exist, which shows the handler was not run.
    page->updateLogLink()->click();
    ASSERT_TRUE(waitUntil([&] { return (notice = noticeTitled(QStringLiteral("Folder Not Found"))) != nullptr; }));
    EXPECT_TRUE(noticeText(notice).contains(QStringLiteral("The folder %1 does not exist.").arg(updateLog)))
        << noticeText(notice).toStdString();
    // The "Cannot Open Folder" notice from the previous step is still open, yet only one id
    // remains, so the notice was replaced in place rather than added.
    EXPECT_EQ(notifications->getNotificationIds().size(), 1) << "one notice, updated in place";
    EXPECT_FALSE(QFileInfo::exists(record));

    // A handler that starts but has no method for folders is a failure too, told on the screen.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    // Waits until the closed notices are gone, so the next lookup cannot find an old one.
    ASSERT_TRUE(waitUntil([&] { return notifications->getNotificationIds().isEmpty(); }));
    qputenv("PATH", QFile::encodeName(noMethod) + ':' + path);
    page->noticesLink()->click();
    ASSERT_TRUE(waitUntil([&] { return (notice = noticeTitled(QStringLiteral("Cannot Open Folder"))) != nullptr; }));
    ASSERT_TRUE(tarsilon::test::holdNotice(notice)) << "held while it is judged";
    // The handler was run with the folder's file URL before it ended with status 3.
    EXPECT_EQ(tarsilon::test::readFile(noMethodRecord).trimmed(), QUrl::fromLocalFile(notices).toEncoded());
    EXPECT_TRUE(noticeText(notice).contains(notices)) << noticeText(notice).toStdString();
    ASSERT_TRUE(waitUntil([&] { return (fault = tarsilon::test::noticeNotSeenWhole(notice, tarsilon::test::grabScreen())).isEmpty(); }))
        << fault.toStdString();

    // With a handler that succeeds the notices folder opens, and no notice comes.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    ASSERT_TRUE(waitUntil([&] { return notifications->getNotificationIds().isEmpty(); }));
    qputenv("PATH", QFile::encodeName(withHandler) + ':' + path);
    page->noticesLink()->click();
    // Waits for the script to write its record, which shows it was run.
    ASSERT_TRUE(waitUntil([&] { return !tarsilon::test::readFile(record).isEmpty(); }));
    EXPECT_EQ(tarsilon::test::readFile(record).trimmed(), QUrl::fromLocalFile(notices).toEncoded());
    // The handler has ended; a failure would be told right after.
    tarsilon::test::spin(300);
    // A notice at this point would mean a successful open was reported as a failure.
    EXPECT_TRUE(notifications->getNotificationIds().isEmpty()) << "no notice for a folder that opened";
}
