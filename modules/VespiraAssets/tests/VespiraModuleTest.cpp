// The cloud module in this process on the real event bus, with a host stand-in that answers the
// registration, activation, badge and activity routes and records what it was sent.
#include "CloudDownloadManager.h"
#include "ModuleHostSupport.h"
#include "ResourceCenterAccountHeaderButton.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraView.h"
#include "SettingAccountController.h"
#include "VespiraAssets.h"
#include "VespiraDownloadStatusButton.h"
#include "VespiraDownloadStatusFlyout.h"
#include "VespiraRegions.h"

#include <TarsilonSettingPage.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace ResourceCenterVespira;
using namespace TarsilonUiContribution;
using TarsilonResourceCenterAccount::AccountViewModel;
using tarsilon::test::waitUntil;

namespace {

// Unwraps a bus payload: a QVariantList yields its first element, anything else is read directly;
// an empty list gives an invalid variant and so a default T.
template <typename T>
T argument(const QVariant& payload)
{
    return payload.userType() == QMetaType::QVariantList ? payload.toList().value(0).value<T>() : payload.value<T>();
}

// Answers the host routes the module uses and records every call in order.
class HostStandIn : public QObject
{
public:
    // One entry per register call across all five registration routes, kept in a single list so
    // the test can check the overall order of contributions.
    struct Registration
    {
        QString stableId;
        int order = 0;
    };
    QList<Registration> registered;
    QStringList unregistered;
    QStringList activated;
    QList<int> badges;
    QList<bool> activities;
    // Returned as the status of every activity update; a test sets 0 to make the host refuse the
    // update.
    int activityStatus = Updated;
    QStringList openedSettingsPages;
    QList<AccountViewModel> accountAnnouncements;

    // Every route is registered with this object as context, so the routes go away with the host
    // object.
    HostStandIn()
    {
        // Each registration route records the stable id and order and answers Registered for that
        // id.
        registerSync(ZornaEventType::RegisterResourceCenterNavigationNode, [this](const QVariant& p) {
            const auto r = argument<ResourceCenterNavigationNodeRegistration>(p);
            registered.append({r.stableId, r.order});
            return QVariant::fromValue(OperationResult(r.stableId, Registered));
        });
        registerSync(ZornaEventType::RegisterRecentRecoveryAction, [this](const QVariant& p) {
            const auto r = argument<TarsilonRecentRecovery::ActionRegistration>(p);
            registered.append({r.stableId, r.order});
            return QVariant::fromValue(OperationResult(r.stableId, Registered));
        });
        registerSync(ZornaEventType::RegisterResourceCenterHeader, [this](const QVariant& p) {
            const auto r = argument<ResourceCenterHeaderRegistration>(p);
            registered.append({r.stableId, r.order});
            return QVariant::fromValue(OperationResult(r.stableId, Registered));
        });
        registerSync(ZornaEventType::RegisterSettingPage, [this](const QVariant& p) {
            const auto r = argument<SettingPageRegistration>(p);
            registered.append({r.stableId, r.order});
            return QVariant::fromValue(OperationResult(r.stableId, Registered));
        });
        registerSync(ZornaEventType::RegisterCanvasBottomItem, [this](const QVariant& p) {
            const auto r = argument<CanvasBottomItemRegistration>(p);
            registered.append({r.stableId, r.order});
            return QVariant::fromValue(OperationResult(r.stableId, Registered));
        });
        // The five unregister routes share one handler; the payload is the stable id, which is
        // recorded and answered Unregistered.
        for (ZornaEventType e : {ZornaEventType::UnregisterResourceCenterNavigationNode,
                                 ZornaEventType::UnregisterRecentRecoveryAction,
                                 ZornaEventType::UnregisterResourceCenterHeader, ZornaEventType::UnregisterSettingPage,
                                 ZornaEventType::UnregisterCanvasBottomItem}) {
            registerSync(e, [this](const QVariant& p) {
                const QString id = argument<QString>(p);
                unregistered << id;
                return QVariant::fromValue(OperationResult(id, Unregistered));
            });
        }
        // Activation always succeeds here, so the module's gate sees the node become current.
        registerSync(ZornaEventType::ActivateResourceCenterNavigationNode, [this](const QVariant& p) {
            const auto r = argument<ResourceCenterNavigationNodeActivationRequest>(p);
            activated << r.stableId;
            return QVariant::fromValue(OperationResult(r.stableId, Activated));
        });
        registerSync(ZornaEventType::UpdateResourceCenterNavigationNodeBadge, [this](const QVariant& p) {
            badges << argument<ResourceCenterNavigationNodeBadgeUpdate>(p).badgeCount;
            return QVariant::fromValue(OperationResult(QString(), Updated));
        });
        // Records whether the activity is shown and answers with activityStatus, so the test
        // controls acceptance.
        registerSync(ZornaEventType::UpdateResourceCenterNavigationNodeActivity, [this](const QVariant& p) {
            activities << argument<ResourceCenterNavigationNodeActivityUpdate>(p).activityVisible;
            return QVariant::fromValue(OperationResult(QString(), activityStatus));
        });
        // Asynchronous routes delivered on the GUI thread: these lists fill only after events are
        // processed, hence the waits at 719 and 721.
        ZornaEventManager::registerEvent(
            ZornaEventType::OpenSettingsPage,
            [this](const QVariant& p) { openedSettingsPages << argument<QString>(p); }, this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::CloudAccountChanged,
            [this](const QVariant& p) { accountAnnouncements << argument<AccountViewModel>(p); }, this,
            EventThreadType::GuiThread);
    }

    // Used only in failure messages.
    QStringList registeredIds() const
    {
        QStringList ids;
        for (const Registration& r : registered)
            ids << r.stableId;
        return ids;
    }

private:
    void registerSync(ZornaEventType e, std::function<QVariant(const QVariant&)> f)
    {
        ZornaEventManager::registerSyncEvent(e, std::move(f), this);
    }
};

// State 0 leaves every text empty, like the signed-out mirror; any other state fills region,
// scope, name and display name "Ada".
AccountViewModel account(int state)
{
    AccountViewModel a;
    a.signInState = state;
    if (state != 0) {
        a.serviceRegionName = QStringLiteral("china");
        a.accountScopeId = QStringLiteral("scope-1");
        a.accountName = QStringLiteral("ada@example.test");
        a.displayName = QStringLiteral("Ada");
    }
    return a;
}

// Task and entry id are equal, and region and scope match account(), so tasks fit the signed-in
// account; only status varies.
CloudDownloadManager::TaskRef task(const QString& id, int status)
{
    auto t = CloudDownloadManager::TaskRef::create();
    t->taskId = id;
    t->entryId = id;
    t->serviceRegion = China;
    t->accountScopeId = QStringLiteral("scope-1");
    t->status = status;
    return t;
}

class VespiraModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    // The host is created before the module, so its routes are in place when start() makes the
    // module register.
    void SetUp() override
    {
        host = std::make_unique<HostStandIn>();
        module = std::make_unique<VespiraAssets>();
    }
    // The module stops and is destroyed before the host, so its unregister calls still find the
    // host's routes; processing events afterwards lets deferred deletions run.
    void TearDown() override
    {
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        if (module)
            module->stop();
        module.reset();
        host.reset();
        QApplication::processEvents();
    }
    // The three phases must run in this order; tests that need a running module call this first.
    void start()
    {
        ASSERT_TRUE(module->preInitialize({}));
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->postInitialize());
    }

    std::unique_ptr<HostStandIn> host;
    std::unique_ptr<VespiraAssets> module;
};

} // namespace

TEST_F(VespiraModuleTest, StartsWithItsMetatypesContributionsAndSignedOutAccount)
{
    EXPECT_EQ(module->getMetadata().moduleName, "VespiraAssets");
    EXPECT_EQ(module->getMetadata().moduleType, 1);
    for (const char* name : modulehost::kPayloadMetatypes)
        EXPECT_NE(QMetaType::type(name), 0) << name;

    // No storage port answers: the contributions are registered all the same.
    start();
    // Expected in call order: both navigation nodes, the recent-recovery action, the header, the
    // settings page and the canvas status item, each with its order.
    const QList<std::pair<QString, int>> expected = {
        {"ResourceCenter.Vespira", 200}, {"ResourceCenter.Downloads", 300}, {"Vespira.Recent.DownloadAgain", 200},
        {"ResourceCenter.Vespira.Account", 100}, {"SettingPanel.Vespira.Account", 500},
        {"Vespira.CanvasDownloadStatus", 200}};
    // On a count mismatch the message lists the ids that did register.
    ASSERT_EQ(host->registered.size(), expected.size()) << host->registeredIds().join(",").toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host->registered[i].stableId, expected[i].first) << i;
        EXPECT_EQ(host->registered[i].order, expected[i].second) << i;
    }

    // A fresh module answers the account query signed out, with empty name and region.
    const auto cloudAccount = ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount);
    EXPECT_EQ(cloudAccount.signInState, 0);
    EXPECT_TRUE(cloudAccount.accountName.isEmpty());
    EXPECT_TRUE(cloudAccount.serviceRegionName.isEmpty());
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(ZornaEventType::GetActiveCloudDownloadCount), 0);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::HasFinalizingCloudDownloads));
    ASSERT_NE(module->headerButton(), nullptr);
    EXPECT_EQ(module->headerButton()->primaryText(), "Vespira");
    EXPECT_EQ(module->headerButton()->secondaryText(), "Not signed in");
    EXPECT_TRUE(module->statusButton()->isHidden()) << "no downloads, no status item";
}

TEST_F(VespiraModuleTest, CloudNodeGateAsksOnceAndActivatesAfterSignIn)
{
    start();
    ResourceCenterNavigationActivationContext context;
    context.stableId = QStringLiteral("ResourceCenter.Vespira");
    ResourceCenterNavigationActivationContext other;
    other.stableId = QStringLiteral("ResourceCenter.Downloads");
    // Other nodes are never gated.
    EXPECT_TRUE(module->vespiraNodeSelectionGuard(other));

    // Signed out: refused, one sign-in queued; a second click is refused without another.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "0");
    EXPECT_FALSE(module->vespiraNodeSelectionGuard(context));
    EXPECT_TRUE(module->pendingVespiraActivation());
    EXPECT_TRUE(module->awaitingSignIn());
    // Refused again, and per the comment above without queuing another sign-in.
    EXPECT_FALSE(module->vespiraNodeSelectionGuard(context));

    // The account signs in while the gate waits: the node becomes current.
    module->onAccountViewModelChanged(account(2));
    EXPECT_EQ(host->activated, QStringList({"ResourceCenter.Vespira"}));
    EXPECT_FALSE(module->pendingVespiraActivation());
    EXPECT_TRUE(module->vespiraNodeSelectionGuard(context));
    // Drains the sign-in step still queued from the refused clicks.
    QApplication::processEvents();

    // Signing in: current at once.
    module->onAccountViewModelChanged(account(1));
    EXPECT_TRUE(module->vespiraNodeSelectionGuard(context));
    // The header button is disabled while a sign-in is in progress.
    EXPECT_FALSE(module->headerButton()->isEnabled());
    module->onAccountViewModelChanged(account(0));
    // The 50 ms spin lets the queued reaction to the state-0 change run before the pending mark is
    // checked.
    tarsilon::test::spin(50);
    EXPECT_FALSE(module->pendingVespiraActivation()) << "a cancelled sign-in ends the gate";
}

TEST_F(VespiraModuleTest, HeaderClickBadgeAndShowDownloads)
{
    start();
    module->onAccountViewModelChanged(account(2));
    EXPECT_EQ(module->headerButton()->primaryText(), "Ada");
    // A click opens the account settings page and announces the account; both arrive as
    // asynchronous events.
    module->onAccountHeaderClicked();
    ASSERT_TRUE(waitUntil([&] { return !host->openedSettingsPages.isEmpty(); }));
    EXPECT_EQ(host->openedSettingsPages, QStringList({"SettingPanel.Vespira.Account"}));
    ASSERT_TRUE(waitUntil([&] { return !host->accountAnnouncements.isEmpty(); }));
    EXPECT_EQ(host->accountAnnouncements.last().displayName, "Ada");
    EXPECT_EQ(module->settingsController()->account().displayName, "Ada") << "the settings controller follows";

    // Start sends the Download Center's own count, which would otherwise precede the expected
    // values.
    host->badges.clear();  // the Download Center's own count at start
    module->updateDownloadsBadge(3);
    module->updateDownloadsBadge(0);
    // Both values reach the host; a zero badge is sent too, not skipped.
    EXPECT_EQ(host->badges, QList<int>({3, 0}));

    module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Downloads"));
    module->showCloudDownloads();
    // Only the showCloudDownloads request shows up in activated; the node notification before it
    // makes no activation request.
    EXPECT_EQ(host->activated, QStringList({"ResourceCenter.Downloads"}));
    EXPECT_FALSE(module->statusFlyout()->isVisible());
}

TEST_F(VespiraModuleTest, ShutdownAnswersCountAndNeverPauseWhileFinalising)
{
    start();
    CloudDownloadManager* manager = module->cloudView()->downloadManager();
    ASSERT_NE(manager, nullptr);
    manager->insertTask(task("paused", Paused));
    manager->insertTask(task("discarding", Discarding));
    // With a paused and a discarding task the count is 1 and a finalising task is reported.
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(ZornaEventType::GetActiveCloudDownloadCount), 1);
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::HasFinalizingCloudDownloads));
    manager->forgetTask("discarding");

    manager->insertTask(task("verifying", Verifying));
    manager->insertTask(task("running", Downloading));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::HasFinalizingCloudDownloads));
    // While a task is finalising the pause question is answered false and the downloading task
    // keeps running.
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads));
    EXPECT_EQ(manager->task("running")->status, Downloading) << "asking pauses nothing while finalising";

    // preStop refuses while tasks finalise, and every contribution stays registered.
    EXPECT_FALSE(module->preStop());
    EXPECT_TRUE(host->unregistered.isEmpty()) << "every contribution stays";
    EXPECT_TRUE(module->isContributionRegistered("ResourceCenter.Vespira"));
    EXPECT_NE(module->settingsPage(), nullptr);

    manager->forgetTask("verifying");
    manager->forgetTask("running");
    EXPECT_TRUE(module->preStop());
    // Six unregistrations, one for each contribution registered at start.
    EXPECT_EQ(host->unregistered.size(), 6);
    EXPECT_TRUE(module->stop());
    // After stop every widget accessor returns null.
    EXPECT_EQ(module->cloudView(), nullptr);
    EXPECT_EQ(module->downloadCenterView(), nullptr);
    EXPECT_EQ(module->headerButton(), nullptr);
    EXPECT_EQ(module->settingsPage(), nullptr);
    EXPECT_EQ(module->statusButton(), nullptr);
    EXPECT_EQ(module->statusFlyout(), nullptr);
}

TEST_F(VespiraModuleTest, StatusItemFollowsTheActiveDownloads)
{
    start();
    QWidget bar;
    // Parented to a local bar so showing the button does not make it a window of its own;
    // unparented at 801 so destroying the bar does not delete the module's button.
    module->statusButton()->setParent(&bar);
    CloudDownloadProgress p;
    p.taskId = QStringLiteral("t1");
    p.displayName = QStringLiteral("Harbour");
    p.status = Downloading;
    p.bytesPerSecond = 2621440;
    p.bytesTotal = 10485760;
    p.bytesReceived = 5242880;
    module->onDownloadProgressChanged(p);
    EXPECT_TRUE(module->statusRefreshTimer()->isActive());
    // 2621440 B/s is 2.5 x 1048576, shown as 2.5 MB/s; 10485760 - 5242880 = 5242880 bytes left at
    // that rate gives 2 s.
    EXPECT_EQ(module->statusButton()->statusText(), QString::fromUtf8("1 download \u00b7 2.5 MB/s \u00b7 2 s"));
    EXPECT_FALSE(module->statusButton()->isHidden());

    CloudDownloadProgress blank;
    blank.status = Downloading;
    // A progress without a task id adds no row.
    module->onDownloadProgressChanged(blank);
    EXPECT_EQ(module->activeDownloads().size(), 1) << "no key, no row";

    p.status = Paused;
    module->onDownloadProgressChanged(p);
    EXPECT_EQ(module->statusButton()->statusText(), "1 paused download");
    p.status = Downloaded;
    // A finished download removes the row: the refresh timer stops, the text empties and the item
    // hides.
    module->onDownloadProgressChanged(p);
    EXPECT_FALSE(module->statusRefreshTimer()->isActive());
    EXPECT_TRUE(module->statusButton()->statusText().isEmpty());
    EXPECT_TRUE(module->statusButton()->isHidden());
    module->statusButton()->setParent(nullptr);
}

TEST_F(VespiraModuleTest, NodeActivationAndForegroundReachTheCloudPage)
{
    QWidget window;
    window.resize(640, 480);
    // The window hosts notifications and must be active so they are shown; it is removed as host
    // at 847 before the window is destroyed.
    UxNotificationManager::getInstance()->setHostWidget(&window, 0);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    start();
    ResourceCenterVespiraView* view = module->cloudView();

    // The sign-in notification goes as soon as the user reaches the cloud node.
    Error failure;
    failure.code = QStringLiteral("NETWORK_ERROR");
    // Posts the sign-in failure notification; its id is positive while open.
    view->presentAutomaticSignInFailure(failure);
    const int notification = view->signInNotificationId();
    ASSERT_GT(notification, 0);
    module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Downloads"));
    EXPECT_EQ(view->signInNotificationId(), notification) << "another node leaves it";
    module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Vespira"));
    // Reaching the cloud node closes the notification and resets the id to -1.
    EXPECT_EQ(view->signInNotificationId(), -1);
    EXPECT_FALSE(UxNotificationManager::getInstance()->getNotificationIds().contains(notification));

    // The page's Download-Center-visible mark: active application, resource centre current, Downloads node.
    struct Step
    {
        const char* label;
        std::function<void()> act;
        bool visible;
    };
    // The steps run in order and each keeps the state of the ones before; the mark is true only
    // while the resource centre is current and Downloads is the node.
    const QList<Step> steps = {
        {"downloads node, resource centre not current",
         [&] { module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Downloads")); }, false},
        {"resource centre current", [&] { module->handleResourceCenterActiveChanged(true); }, true},
        {"another node", [&] { module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Home")); }, false},
        {"back to downloads",
         [&] { module->handleNavigationNodeActivated(QStringLiteral("ResourceCenter.Downloads")); }, true},
        {"canvas page current", [&] { module->handleResourceCenterActiveChanged(false); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(view->downloadCenterVisible(), step.visible) << step.label;
    }
    UxNotificationManager::getInstance()->removeHostWidget(0);
}

TEST_F(VespiraModuleTest, SignOutAndAutomaticSignInSwitchReachThePage)
{
    start();
    ResourceCenterVespiraView* view = module->cloudView();
    // Restoring persisted tasks during start sets a mark that must be off once start returns.
    EXPECT_FALSE(view->restoringPersistedTasks()) << "the restore mark is put back after the start";

    // A failed automatic sign-in leaves the attention state; a sign-out drops it, re-applies the endpoint
    // and keeps the page from signing in again by itself.
    Error failure;
    failure.code = QStringLiteral("NETWORK_ERROR");
    view->handleAutomaticSignInFailure(failure);
    ASSERT_EQ(view->accountViewModel().attentionState, 1);
    // The attempted mark is cleared and another region's endpoint set, so the sign-out's effects
    // can be seen.
    view->setAutomaticSignInAttempted(false);
    view->sessionAdapter()->setServiceEndpoint(Japan, serviceRegionApiBaseUrl(Japan), false);
    module->handleCloudSignOutRequest();
    EXPECT_EQ(view->accountViewModel().attentionState, 0);
    EXPECT_TRUE(view->automaticSignInAttempted());
    const RegionConnectionViewModel region = view->regionConnectionViewModel();
    // After sign-out the session uses the region connection's effective region and API base URL.
    EXPECT_EQ(view->sessionAdapter()->sessionSnapshot().serviceRegion, region.effectiveRegion);
    EXPECT_EQ(view->sessionAdapter()->sessionSnapshot().apiBaseUrl, region.effectiveApiBaseUrl);
    EXPECT_EQ(view->signInNotificationId(), -1);

    // Switching the automatic sign-in on without a saved sign-in (no Secret Service here) stores off and
    // drops a deferred sign-in; the page's mark stays.
    view->handleAutomaticSignInFailure(failure);
    ASSERT_EQ(view->accountViewModel().attentionState, 1);
    // No saved sign-in can be stored here, so the switch stores off; the attention state is
    // dropped and the session stays signed out.
    module->handleCloudAutoSignInChanged(true);
    EXPECT_EQ(view->accountViewModel().attentionState, 0);
    EXPECT_TRUE(view->automaticSignInAttempted());
    EXPECT_EQ(view->sessionAdapter()->sessionSnapshot().state, int(SignedOut));
}

TEST_F(VespiraModuleTest, DownloadsActivityIsSentOnChangeAndAgainAfterARefusal)
{
    start();
    CloudDownloadManager* manager = module->cloudView()->downloadManager();
    host->activities.clear();

    struct Step
    {
        const char* label;
        int taskStatus; // -1: no task
        int hostStatus;
        QList<bool> sent;
        bool shown;
    };
    // Trace: the first downloading task sends true; unchanged, nothing is sent; paused sends false
    // but the host answers 0, so the module still counts the activity as shown; the next update
    // sends false again and, accepted, records it hidden; with no task nothing more is sent.
    const QList<Step> steps = {
        {"first active download", Downloading, Updated, {true}, true},
        {"still active: nothing sent", Downloading, Updated, {true}, true},
        {"paused: inactive, refused by the host", Paused, 0, {true, false}, true},
        {"next progress: sent again", Paused, Updated, {true, false, false}, false},
        {"unchanged again", -1, Updated, {true, false, false}, false},
    };
    for (const Step& step : steps) {
        // Each step starts without t1 and inserts at most one task, so only that step's status
        // counts.
        manager->forgetTask(QStringLiteral("t1"));
        if (step.taskStatus >= 0)
            manager->insertTask(task(QStringLiteral("t1"), step.taskStatus));
        host->activityStatus = step.hostStatus;
        module->updateDownloadsActivity();
        EXPECT_EQ(host->activities, step.sent) << step.label;
        EXPECT_EQ(module->downloadsActivityShown(), step.shown) << step.label;
    }
}
