// The settings panel's General page against the real update module, loaded as a plug-in, and the loopback
// update server: the page shows the module's state and a check started there runs once.
#include "ReleaseWatchTestSupport.h"
#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"
#include "SettingPanel.h"

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"
#include "NoticeBars.h"
#include "WidgetOnScreen.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <PatchAgent/CloudServiceConfig.h>
#include <TarsilonLanguageManager.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>


// The module manager starts only with the host's key; this test stands in for the host.
class ZornaBootstrap
{
public:
    // Both startup and shutdown of the module manager take this key; each call passes a
    // default-constructed one.
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::waitUntil;

namespace {

// Starts the module set of the host with the built update module as its one plug-in.
bool startReleaseWatch()
{
    // The manifest and an empty core folder are written under the test temp root, so the manager
    // sees only what this run wrote.
    const QString root = tarsilon::test::tempRoot();
    QDir(root).mkpath(QStringLiteral("core"));
    const QString manifest = QDir(root).filePath(QStringLiteral("GeneralPageModules.xml"));
    QFile file(manifest);
    // Returning false makes the caller's ASSERT_TRUE stop the test before the manager is started
    // with no manifest.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The manifest names a single enabled module of type plugin, so the update module is the only
    // one the manager is asked to start.
    file.write("<Modules><module><moduleName>ReleaseWatch</moduleName><moduleVersion>1.0.0</moduleVersion>"
               "<moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module></Modules>");
    file.close();
    // The manager's own result is returned, so a failed start fails the caller's ASSERT_TRUE.
    return ZornaModuleManager::getInstance().startup(ZornaBootstrap::key(), manifest,
                                                     QDir(root).filePath(QStringLiteral("core")),
                                                     QStringLiteral(RELEASEWATCH_PLUGIN_DIR), {});
}

} // namespace

// The update module starts as in the host, with automatic checks on and an update service that fails. The
// start-up check fails by itself, unasked: the General page says "Check failed" with the reason as its
// tooltip, in English and after a switch in Chinese.
TEST(GeneralPageWithReleaseWatch, AFailedStartUpCheckShowsAsFailedInEitherLanguage)
{
    // Proxy variables are cleared so the requests go straight to the loopback server that counts
    // them.
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    // The test authority is trusted in this process so the TLS connection to the loopback server
    // can be made.
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackUpdateServer server;
    ASSERT_TRUE(server.start());
    // A 500 on the upgrade path makes the start-up check fail.
    server.setStatus(LoopbackUpdateServer::UpgradePath, 500);
    // The last argument true turns automatic checks on, so starting the module alone sends a
    // check.
    loadUpdateSettings(server.baseUrl(), QStringLiteral("0123456789abcdef0123456789abcdef"), true);
    // Update state left by earlier runs is dropped so this check starts from nothing.
    QDir(DirAtlas::getUpdateRootPath()).removeRecursively();

    QWidget host;
    host.setGeometry(100, 60, 1200, 900);
    host.show();
    // The host is registered under index 0, the same index removed at the end.
    UxNotificationManager::getInstance()->setHostWidget(&host, 0);
    ASSERT_TRUE(startReleaseWatch());
    TarsilonLanguageManager* languages = TarsilonLanguageManager::instance();
    languages->initialize();
    // English first; the loop below switches to Chinese and back.
    ASSERT_TRUE(languages->applyLanguage(QStringLiteral("en_US"), false));

    const QByteArray upgradePath = server.pathOf(LoopbackUpdateServer::UpgradePath);
    // Both conditions are needed: one request shows the check was sent only once, and a non-empty
    // stored error shows its failure was recorded.
    ASSERT_TRUE(waitUntil([&] {
        return server.tls().requestsTo(upgradePath).size() == 1
               && !AppSettingsManager::instance()->getLastUpdateCheckError().isEmpty();
    }));
    EXPECT_TRUE(UxNotificationManager::getInstance()->getNotificationIds().isEmpty()) << "no notice unasked";

    {
        SettingPanel panel(&host);
        panel.setTransitionAnimationEnabled(false);
        panel.prewarmForShow();
        panel.prepareForShow();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(panel.showPage(QStringLiteral("SettingPanel.General")));
        auto* page = panel.findChild<SettingGeneralPage*>();
        ASSERT_NE(page, nullptr);
        // The label is fetched once; its text and tooltip are read again after each language
        // switch.
        UxLabel* status = page->statusValueLabel();
        const struct
        {
            const char* language;
            QString status;
            QString reason;
        } cases[] = {
            {"en_US", QStringLiteral("Check failed"),
             QStringLiteral("Network connection failed. Check your network and try again.")},
            {"zh_CN", QStringLiteral("检查失败"), QStringLiteral("网络连接失败，请检查网络后重试。")},
        };
        // For each language the status must change to the translated text, its tooltip must carry
        // the translated reason, and the label must stay enabled and visible on screen.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.language);
            ASSERT_TRUE(languages->applyLanguage(QString::fromLatin1(c.language), false));
            // The text is waited for rather than compared at once; on timeout the text shown is
            // printed.
            ASSERT_TRUE(waitUntil([&] { return status->text() == c.status; })) << status->text().toStdString();
            EXPECT_EQ(status->toolTip(), c.reason);
            EXPECT_TRUE(status->isEnabled());
            // 300 ms lets the panel repaint in the new language before the screen is grabbed.
            tarsilon::test::spin(300);
            const QImage screen = tarsilon::test::grabScreen();
            // More than 97% of the label must be visible in the grab.
            EXPECT_GT(tarsilon::test::shareOnScreen(status, screen, 0, true), 0.97) << "the status reads as drawn";
            // The panel's rectangle in screen coordinates, cropped out of the full-screen grab for
            // the saved picture.
            const QRect frame(panel.mapToGlobal(QPoint(0, 0)), panel.size());
            EXPECT_TRUE(screen.copy(frame).save(tarsilon::test::artifactPath(
                QStringLiteral("settings-general-auto-check-failed-%1.png").arg(QLatin1String(c.language)))));
        }
        // English is restored so later tests start in it.
        ASSERT_TRUE(languages->applyLanguage(QStringLiteral("en_US"), false));
        panel.close();
    }

    // The module is stopped before its stored state is removed.
    ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key());
    // The next run starts without the failure this one stored.
    QDir(DirAtlas::getUpdateRootPath()).removeRecursively();
    // A leftover error would let the wait for a stored error pass before this test's own check had
    // failed.
    AppSettingsManager::instance()->setLastUpdateCheckError(QString());
    UxNotificationManager::getInstance()->removeHostWidget(0);
    // The service addresses are emptied so the next test does not reach this server.
    mervik::updater::CloudServiceConfig::setServiceUrls(QString(), QString());
}


// A check started from the page sends exactly one request and ends with "Already up to date"; a
// failed one shows "Check failed" with a notice in the settings window.
TEST(GeneralPageWithReleaseWatch, PageChecksRunOnceAndAFailedOneSaysSoWhereTheUserLooks)
{
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackUpdateServer server;
    ASSERT_TRUE(server.start());
    // The server answers that the running version is already the latest.
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::LatestAlready);
    // Automatic checks off: the only request is the one the page starts.
    loadUpdateSettings(server.baseUrl(), QStringLiteral("0123456789abcdef0123456789abcdef"), false);
    // An ignored version left by an earlier run is cleared.
    AppSettingsManager::instance()->setIgnoredVersion(QString());

    QWidget host;
    host.resize(600, 400);
    host.show();
    UxNotificationManager::getInstance()->setHostWidget(&host, 0);

    ZornaModuleManager& modules = ZornaModuleManager::getInstance();
    ASSERT_TRUE(startReleaseWatch());
    // The controller must see the module running before the page is built.
    ASSERT_TRUE(SettingGeneralController::isReleaseWatchRunning());
    // An offer found earlier; the page's check replaces it with the server's answer.
    AppSettingsManager::instance()->setAvailableUpdateVersion(QStringLiteral("9.9.9"));

    {
        // The page and controller are built directly, without the panel; loadFromSettings reads
        // the stored offer, so the status names 9.9.9.
        SettingGeneralPage page;
        SettingGeneralController controller(&page);
        controller.loadFromSettings();
        page.show();
        EXPECT_TRUE(page.updateCard()->isVisible());
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "New version 9.9.9 found");
        ASSERT_TRUE(page.checkButton()->isEnabled());

        const QByteArray upgradePath = server.pathOf(LoopbackUpdateServer::UpgradePath);
        // The click changes the status to "Checking..." and disables the button right away, before
        // any reply, so a second click cannot start a second check.
        page.checkButton()->click();
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "Checking...");
        EXPECT_FALSE(page.checkButton()->isEnabled());
        // Waits up to 15 seconds for one request and the button to be enabled again, which marks
        // the end of the check.
        EXPECT_TRUE(waitUntil(
            [&] { return server.tls().requestsTo(upgradePath).size() == 1 && page.checkButton()->isEnabled(); },
            15000));
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "Already up to date");
        // The "latest already" answer also clears the stored offer.
        EXPECT_TRUE(AppSettingsManager::instance()->getAvailableUpdateVersion().isEmpty());
        // After 300 ms more, the request count is read again: a second check would show as 2.
        tarsilon::test::spin(300);
        EXPECT_EQ(server.tls().requestsTo(upgradePath).size(), 1);
    }

    // A check with an incomplete update configuration (no key) fails. The page never shows success for it:
    // its status says the check failed; the notice shows over the settings window the user works in, not
    // behind it in the main window.
    {
        SCOPED_TRACE("a failed check");
        // An empty key makes the update configuration incomplete.
        loadUpdateSettings(server.baseUrl(), QString(), false);
        // Open notices are closed so the one found below belongs to this check.
        for (int id : UxNotificationManager::getInstance()->getNotificationIds())
            UxNotificationManager::getInstance()->closeNotification(id);
        host.setGeometry(100, 60, 1200, 900);   // the settings window centres on it, whole on the screen
        SettingPanel panel(&host);
        panel.setTransitionAnimationEnabled(false);
        panel.prewarmForShow();
        panel.prepareForShow();
        panel.show();
        // The panel must be the active window before the click, as it would be in use, because the
        // notice is expected to appear in it.
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &panel; }));
        ASSERT_TRUE(panel.showPage(QStringLiteral("SettingPanel.General")));
        auto* page = panel.findChild<SettingGeneralPage*>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->checkButton()->isEnabled());
        page->checkButton()->click();
        ASSERT_TRUE(waitUntil([&] {
            // The wait ends only when the button is enabled again and the status reads "Check
            // failed"; otherwise the text shown is printed.
            return page->checkButton()->isEnabled() && page->statusValueLabel()->text() == QStringLiteral("Check failed");
        })) << page->statusValueLabel()->text().toStdString();
        EXPECT_EQ(page->statusValueLabel()->toolTip(),
                  QStringLiteral("Auto-update configuration is incomplete. Please try again later."));

        QWidget* notice = nullptr;
        // The last id that still has a widget is taken as the notice.
        for (int id : UxNotificationManager::getInstance()->getNotificationIds())
            if (QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id))
                notice = bar;
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(tarsilon::test::holdNotice(notice)) << "held while it is judged";
        EXPECT_EQ(notice->window(), &panel) << "the notice shows in the settings window";
        QImage screen;
        QString fault;
        // The screen is grabbed again on each try until noticeNotSeenWhole returns an empty
        // reason; the last reason is printed on timeout.
        EXPECT_TRUE(waitUntil([&] {
            screen = tarsilon::test::grabScreen();
            return (fault = tarsilon::test::noticeNotSeenWhole(notice, screen)).isEmpty();
        })) << fault.toStdString();
        const QRect frame(panel.mapToGlobal(QPoint(0, 0)), panel.size());
        EXPECT_TRUE(screen.copy(frame).save(tarsilon::test::artifactPath("settings-general-check-failed.png")));
        EXPECT_GT(tarsilon::test::shareOnScreen(page->statusValueLabel(), screen, 0, true), 0.97) << "the status reads as drawn";
        panel.close();
    }

    // Notices are closed and the host removed only after the module is stopped.
    modules.shutdown(ZornaBootstrap::key());
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        UxNotificationManager::getInstance()->closeNotification(id);
    UxNotificationManager::getInstance()->removeHostWidget(0);
    mervik::updater::CloudServiceConfig::setServiceUrls(QString(), QString());
}
