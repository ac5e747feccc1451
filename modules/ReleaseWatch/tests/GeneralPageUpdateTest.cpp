// The settings panel's General page against the real update module, loaded as a plug-in, and the loopback
// update server: the page shows the module's state and a check started there runs once.
#include "ReleaseWatchTestSupport.h"
#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <PatchAgent/CloudServiceConfig.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QDir>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

// The module manager starts only with the host's key; this test stands in for the host.
class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::waitUntil;

TEST(GeneralPageWithReleaseWatch, ShowsTheModuleStateAndAPageCheckRunsOnceToUpToDate)
{
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackUpdateServer server;
    ASSERT_TRUE(server.start());
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::LatestAlready);
    // Automatic checks off: the only request is the one the page starts.
    loadUpdateSettings(server.baseUrl(), QStringLiteral("0123456789abcdef0123456789abcdef"), false);
    AppSettingsManager::instance()->setIgnoredVersion(QString());

    QWidget host;
    host.resize(600, 400);
    host.show();
    UxNotificationManager::getInstance()->setHostWidget(&host, 0);

    const QString root = tarsilon::test::tempRoot();
    QDir(root).mkpath(QStringLiteral("core"));
    const QString manifest = QDir(root).filePath(QStringLiteral("GeneralPageModules.xml"));
    {
        QFile file(manifest);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Modules><module><moduleName>ReleaseWatch</moduleName><moduleVersion>1.0.0</moduleVersion>"
                   "<moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module></Modules>");
    }
    ZornaModuleManager& modules = ZornaModuleManager::getInstance();
    ASSERT_TRUE(modules.startup(ZornaBootstrap::key(), manifest, QDir(root).filePath(QStringLiteral("core")),
                                QStringLiteral(RELEASEWATCH_PLUGIN_DIR), {}));
    ASSERT_TRUE(SettingGeneralController::isReleaseWatchRunning());
    // An offer found earlier; the page's check replaces it with the server's answer.
    AppSettingsManager::instance()->setAvailableUpdateVersion(QStringLiteral("9.9.9"));

    {
        SettingGeneralPage page;
        SettingGeneralController controller(&page);
        controller.loadFromSettings();
        page.show();
        EXPECT_TRUE(page.updateCard()->isVisible());
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "New version 9.9.9 found");
        ASSERT_TRUE(page.checkButton()->isEnabled());

        const QByteArray upgradePath = server.pathOf(LoopbackUpdateServer::UpgradePath);
        page.checkButton()->click();
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "Checking...");
        EXPECT_FALSE(page.checkButton()->isEnabled());
        EXPECT_TRUE(waitUntil(
            [&] { return server.tls().requestsTo(upgradePath).size() == 1 && page.checkButton()->isEnabled(); },
            15000));
        EXPECT_EQ(page.statusValueLabel()->text().toStdString(), "Already up to date");
        EXPECT_TRUE(AppSettingsManager::instance()->getAvailableUpdateVersion().isEmpty());
        tarsilon::test::spin(300);
        EXPECT_EQ(server.tls().requestsTo(upgradePath).size(), 1);
    }

    modules.shutdown(ZornaBootstrap::key());
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        UxNotificationManager::getInstance()->closeNotification(id);
    UxNotificationManager::getInstance()->removeHostWidget(0);
    mervik::updater::CloudServiceConfig::setServiceUrls(QString(), QString());
}
