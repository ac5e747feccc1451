// The built cloud plug-in loaded in this process by the real module manager beside the window frame
// (MainChrome: resource-centre navigation, header and canvas status bar), the settings panel (PrefsSheet)
// and the resource index (AssetLobby) on the test's fresh folders, all on the real event bus. The test
// sees the plug-in only as the host does: through the bus, the manager and the widgets it contributes.
//
// ModuleHostEmptyPort runs in a process of its own, where the storage port question gets an empty reply.
#include "ModuleHostSupport.h"
#include "VespiraAccountViewModels.h"

#include <TestFiles.h>
#include <TestSupport.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

using namespace modulehost;
using TarsilonResourceCenterAccount::AccountViewModel;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

class ModuleHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
        // A sign-in dialog the gate opens is cancelled at once.
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
        started = startModules();
    }
    static void TearDownTestSuite()
    {
        ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key());
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }
    void SetUp() override { ASSERT_TRUE(started) << "the module manager refused the manifest"; }

    static bool started;
};
bool ModuleHost::started = false;

} // namespace

TEST_F(ModuleHost, RegistersItsRoutesInOrderAndItsMetatypes)
{
    ZornaModuleManager& manager = ZornaModuleManager::getInstance();
    ASSERT_TRUE(manager.getRegistry().contains(QStringLiteral("VespiraAssets")));
    EXPECT_FALSE(manager.isQuarantined(QStringLiteral("VespiraAssets")));

    using E = ZornaEventType;
    const QList<E> expected = {
        E::ShowCloudDownloads,          E::ResourceCenterNavigationNodeActivated, E::ResourceCenterActiveChanged,
        E::GetCloudAccount,             E::GetCloudSignInPreference,              E::GetActiveCloudDownloadCount,
        E::PauseActiveCloudDownloads,   E::CloudSignInRequest,                    E::CloudSignOutRequest,
        E::CloudSwitchAccountRequest,   E::CloudAutoSignInChanged,                E::ApplicationLanguageChanged,
        E::CloudLocalCopyAvailabilityChanged, E::CloudLocalMaterializationRemoved, E::CanvasWidgetReady,
        E::ResourceUsageChanged,        E::ResourceUsageChanged,                  E::CloudAccountChanged,
        E::CloudSignInPreferenceChanged, E::HasFinalizingCloudDownloads};
    const QList<ZornaRouteDescription> routes =
        ZornaEventManager::describeRegistrationScope(manager.getPluginEventScope(QStringLiteral("VespiraAssets")));
    QStringList seen;
    for (const ZornaRouteDescription& r : routes)
        seen << QString::number(r.eventId);
    ASSERT_EQ(routes.size(), expected.size()) << seen.join(',').toStdString();
    const QList<E> syncRoutes = {E::GetCloudAccount, E::GetCloudSignInPreference, E::GetActiveCloudDownloadCount,
                                 E::PauseActiveCloudDownloads, E::HasFinalizingCloudDownloads};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(routes[i].eventId, int(expected[i])) << "route " << i;
        EXPECT_EQ(routes[i].kind == ZornaRouteDescription::Sync, syncRoutes.contains(expected[i])) << "route " << i;
    }
    // The two usage routes belong to the pages, the account routes to the settings controller.
    ASSERT_NE(routes[15].receiver, nullptr);
    EXPECT_TRUE(routes[15].receiver->inherits("ResourceCenterVespiraView"));
    EXPECT_TRUE(routes[16].receiver->inherits("ResourceCenterDownloadCenterView"));
    EXPECT_TRUE(routes[17].receiver->inherits("SettingAccountController"));
    EXPECT_TRUE(routes[18].receiver->inherits("SettingAccountController"));

    for (const char* name : modulehost::kPayloadMetatypes)
        EXPECT_NE(QMetaType::type(name), 0) << name;
}

TEST_F(ModuleHost, ItsContributionsReachTheHostsAndTheAccountStartsSignedOut)
{
    // The two nodes in the window frame's navigation, after the home node (orders 200 and 300).
    UxNavigationWidget* nav = resourceCentreNavigation();
    ASSERT_NE(nav, nullptr);
    const QStringList ids = navigationNodeIds(nav);
    const int vespira = ids.indexOf(QStringLiteral("ResourceCenter.Vespira"));
    const int downloads = ids.indexOf(QStringLiteral("ResourceCenter.Downloads"));
    ASSERT_GE(vespira, 0) << ids.join(',').toStdString();
    EXPECT_EQ(downloads, vespira + 1) << ids.join(',').toStdString();
    EXPECT_LT(ids.indexOf(QStringLiteral("ResourceCenter.Home")), vespira);

    // The header button in the resource-centre header, the status button in the canvas status bar (hidden
    // without downloads), the account page in the settings panel.
    QWidget* header = moduleWidget("ResourceCenterAccountHeaderButton");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(hasAncestor(header, "ResourceCenterView"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Sign in to Vespira"));
    QWidget* status = moduleWidget("VespiraDownloadStatusButton");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(hasAncestor(status, "TarsilonMainPage"));
    EXPECT_TRUE(status->isHidden());
    QWidget* settings = moduleWidget("SettingAccountPage");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(hasAncestor(settings, "SettingPanel"));

    // The account mirror before any sign-in, and the shutdown answers with nothing running.
    const auto account = ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount);
    EXPECT_EQ(account.signInState, 0);
    EXPECT_EQ(account.attentionState, 0);
    for (const QString& text : {account.serviceRegionName, account.apiBaseUrl, account.accountScopeId,
                                account.accountName, account.displayName, account.organizationCode,
                                account.organizationName})
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(ZornaEventType::GetActiveCloudDownloadCount), 0);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::HasFinalizingCloudDownloads));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads));
}

TEST_F(ModuleHost, TheCloudNodeWaitsForASignInAndShowDownloadsSelectsTheDownloadCenter)
{
    UxNavigationWidget* nav = resourceCentreNavigation();
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(activate(QStringLiteral("ResourceCenter.Home")), int(TarsilonUiContribution::Activated));
    ASSERT_EQ(currentNode(nav), QStringLiteral("ResourceCenter.Home"));

    // Signed out: the node is refused and the previous node stays, a second click too.
    EXPECT_NE(activate(QStringLiteral("ResourceCenter.Vespira")), int(TarsilonUiContribution::Activated));
    EXPECT_NE(activate(QStringLiteral("ResourceCenter.Vespira")), int(TarsilonUiContribution::Activated));
    spin(100); // the queued sign-in step runs; its dialog is cancelled
    EXPECT_EQ(currentNode(nav), QStringLiteral("ResourceCenter.Home"));

    ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
    ASSERT_TRUE(waitUntil([&] { return currentNode(nav) == QStringLiteral("ResourceCenter.Downloads"); }));
    // Already current: shown again, still current.
    ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
    spin(50);
    EXPECT_EQ(currentNode(nav), QStringLiteral("ResourceCenter.Downloads"));
    EXPECT_EQ(nav->getNodeBadgeCount(nodeKey(QStringLiteral("ResourceCenter.Downloads"))), 0) << "no unread downloads";
}

// Last: the manager stops everything; the plug-in leaves no widget and no route behind.
TEST_F(ModuleHost, StopLeavesNothingBehind)
{
    ZornaModuleManager& manager = ZornaModuleManager::getInstance();
    const quint64 scope = manager.getPluginEventScope(QStringLiteral("VespiraAssets"));
    const QList<QPointer<QWidget>> widgets = moduleWidgets();
    ASSERT_GE(widgets.size(), 6);
    QPointer<QObject> view = moduleWidget("ResourceCenterVespiraView");
    ASSERT_FALSE(view.isNull());
    QList<QPointer<QObject>> services;
    for (QObject* child : view->findChildren<QObject*>())
        services << child;

    manager.shutdown(ZornaBootstrap::key());
    started = false;
    QApplication::processEvents();
    for (const QPointer<QWidget>& w : widgets)
        EXPECT_TRUE(w.isNull()) << (w ? w->metaObject()->className() : "");
    int alive = 0;
    for (const QPointer<QObject>& o : services)
        alive += o.isNull() ? 0 : 1;
    EXPECT_EQ(alive, 0) << "objects of the cloud page outlive it";
    EXPECT_TRUE(moduleWidgets().isEmpty());
    EXPECT_TRUE(ZornaEventManager::describeRegistrationScope(scope).isEmpty());
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(ZornaEventType::GetCloudAccount).isValid(), false);
}

TEST(ModuleHostEmptyPort, AnEmptyStoragePortReplyStillRegistersEveryContribution)
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
    // Answered before the resource index can: an empty reply, so the plug-in installs an empty port.
    QObject answers;
    int asked = 0;
    ZornaEventManager::registerSyncEvent(
        ZornaEventType::GetDownloadStoragePort,
        [&asked](const QVariant&) {
            ++asked;
            return QVariant();
        },
        &answers);
    ASSERT_TRUE(startModules());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(ZornaModuleManager::getInstance().isQuarantined(QStringLiteral("VespiraAssets")));
    const QStringList ids = navigationNodeIds(resourceCentreNavigation());
    EXPECT_TRUE(ids.contains(QStringLiteral("ResourceCenter.Vespira"))) << ids.join(',').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("ResourceCenter.Downloads")));
    EXPECT_TRUE(hasAncestor(moduleWidget("ResourceCenterAccountHeaderButton"), "ResourceCenterView"));
    EXPECT_TRUE(hasAncestor(moduleWidget("SettingAccountPage"), "SettingPanel"));
    EXPECT_TRUE(hasAncestor(moduleWidget("VespiraDownloadStatusButton"), "TarsilonMainPage"));
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount).signInState, 0);
    ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key());
}
