/*
 * Mirrors the account and sign-in preference from the cloud page, keeps the Downloads node, its
 * badge and activity mark and the canvas status item in line with download progress, and answers
 * the shutdown questions. A selection of the cloud navigation node while signed out is held back
 * by vespiraNodeSelectionGuard: four flags (pending activation, awaiting sign-in, sign-in deferred
 * and the page's sign-in state) carry it through queued gate steps until the node is activated or
 * the attempt is dropped. Widgets are held through QPointer and checked before each use, while the
 * contributions are owned outright.
 */
#pragma once

#include "CloudDownloadTypes.h"
#include "VespiraAccountViewModels.h"

#include <TarsilonRecentRecovery.h>
#include <TarsilonUiContribution.h>
#include <TarsilonVespiraMaterializationRecovery.h>
#include <ZornaModule/IZornaModule.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class CloudMaterializationService;
class ResourceCenterAccountHeaderButton;
class ResourceCenterDownloadCenterView;
class ResourceCenterVespiraView;
class SettingAccountController;
class SettingAccountPage;
class VespiraDownloadStatusButton;
class VespiraDownloadStatusFlyout;
namespace TarsilonRecentRecovery {
class ActionContribution;
}
namespace TarsilonUiContribution {
class CanvasBottomItemContribution;
class ResourceCenterHeaderContribution;
class ResourceCenterNavigationNodeContribution;
class SettingPageContribution;
}

// The cloud plug-in module. It builds and owns the cloud page (the composition root of the cloud services),
// the download centre, the account header button, the download status button and flyout and the account
// settings page with its controller; registers the plug-in's routes; offers its UI items to the hosts of
// other modules; mirrors the account state; and answers the shutdown questions (active downloads, pausing,
// finalising work). Everything runs on the GUI thread; a page deleted elsewhere turns its uses into no-ops.
class VespiraAssets : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    // Stable ids. VespiraNodeId is the only node the selection guard gates and the one
    // activateNode reopens after sign-in; DownloadsNodeId sets m_downloadsNodeCurrent and names
    // the node in the badge and activity updates.
    static constexpr const char* VespiraNodeId = "ResourceCenter.Vespira";
    static constexpr const char* DownloadsNodeId = "ResourceCenter.Downloads";
    static constexpr const char* HeaderItemId = "ResourceCenter.Vespira.Account";
    static constexpr const char* CanvasItemId = "Vespira.CanvasDownloadStatus";
    // Sent with OpenSettingsPage when the account header is clicked while signed in.
    static constexpr const char* SettingsPageId = "SettingPanel.Vespira.Account";
    static constexpr const char* RecentActionId = "Vespira.Recent.DownloadAgain";

    VespiraAssets();
    ~VespiraAssets() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    // Shutdown answers (routes 16, 17 and 115).
    int activeCloudDownloadCount() const;
    // Returns false while finalising work runs, when the download manager refuses to pause, or
    // when a materialisation service reports itself busy after its queued work is cancelled.
    bool pauseActiveDownloadsForShutdown();
    bool hasFinalizingCloudDownloads() const;

    // Route handlers.
    void showCloudDownloads();
    void handleNavigationNodeActivated(const QString& nodeId);
    void handleResourceCenterActiveChanged(bool active);
    // A copy of the mirror, which only onAccountViewModelChanged updates.
    TarsilonResourceCenterAccount::AccountViewModel getCloudAccount() const { return m_accountViewModel; }
    TarsilonResourceCenterAccount::SignInPreferenceViewModel getCloudSignInPreference() const
    {
        return m_signInPreference;
    }
    void handleCloudSignInRequest();
    void handleCloudSignOutRequest();
    void handleCloudSwitchAccountRequest();
    void handleCloudAutoSignInChanged(bool enabled);
    void handleApplicationLanguageChanged(const QString& language);
    void handleCloudLocalCopyAvailabilityChanged(const QVariantMap& payload);
    void handleCloudLocalMaterializationRemoved(
        const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& acknowledgement);
    void handleCanvasWidgetReady(QWidget* widget);

    // Account mirror, header and the sign-in gate of the cloud node.
    void onAccountViewModelChanged(const TarsilonResourceCenterAccount::AccountViewModel& account);
    void onSignInPreferenceViewModelChanged(const TarsilonResourceCenterAccount::SignInPreferenceViewModel& pref);
    void onAccountHeaderClicked();
    void updateAccountHeader();
    // Returns true to let a selection go ahead; false blocks it and, the first time, queues
    // startGateStep.
    bool vespiraNodeSelectionGuard(const TarsilonUiContribution::ResourceCenterNavigationActivationContext& context);
    // Step 2 activates the cloud node if it is still pending and the state is SignedIn; step 1
    // asks for sign-in again; any other value does nothing.
    void resolvePendingVespiraActivation(int step);
    void onDeferredSignInRequestResolved(ResourceCenterVespira::SignInRequestResult result);

    // Downloads node, status item and ready copies.
    void updateDownloadCenterForeground();
    void updateDownloadsBadge(int unreadCount);
    void updateDownloadsActivity();
    void onDownloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void announceMaterializationReady(const TarsilonVespiraMaterializationRecovery::ReadyMaterialization& ready);
    void refreshDownloadStatusItem();
    void clearDownloadStatusItem();
    void toggleDownloadStatusFlyout();
    void updateStatusButtonVisibility();
    void onStatusFlyoutFinished();

    // For the tests.
    ResourceCenterVespiraView* cloudView() const;
    ResourceCenterDownloadCenterView* downloadCenterView() const;
    ResourceCenterAccountHeaderButton* headerButton() const;
    SettingAccountPage* settingsPage() const;
    SettingAccountController* settingsController() const;
    VespiraDownloadStatusButton* statusButton() const;
    VespiraDownloadStatusFlyout* statusFlyout() const;
    const QHash<QString, ResourceCenterVespira::CloudDownloadProgress>& activeDownloads() const
    {
        return m_activeDownloads;
    }
    // onDownloadProgressChanged uses this timer without a null check, so it must exist before any
    // progress arrives; it runs while m_activeDownloads is not empty.
    QTimer* statusRefreshTimer() const { return m_statusRefreshTimer; }
    bool pendingVespiraActivation() const { return m_pendingVespiraActivation; }
    bool awaitingSignIn() const { return m_awaitingSignIn; }
    bool downloadsActivityShown() const { return m_downloadsActivityShown; }
    bool isContributionRegistered(const QString& stableId) const;

private:
    // Resolving, Downloading, Verifying, Committing or Discarding: what counts as an active download.
    static bool isCountedStatus(int status);
    void onApplicationStateChanged(Qt::ApplicationState state);
    void createVespiraNavigationContribution();
    void createDownloadsNavigationContribution();
    void createAccountHeaderContribution();
    void createRecentRecoveryActionContribution();
    void createStatusItems();
    void createSettingsPage();
    void wireSettingsToCloudView();
    void applySignInAnswer(ResourceCenterVespira::SignInRequestResult result);
    void startGateStep();
    void retryGateStep();
    void signOutCloudView(bool clearAutomaticSignIn);
    void handleRegionReconnect();
    void checkDownloadRootFolder();
    void activateNode(const QString& nodeId);
    // The materialisation services of the cloud page and of the download centre, those that exist.
    QList<CloudMaterializationService*> materializationServices() const;

    // These become null once the widget is deleted elsewhere, which is why each use checks them
    // first.
    QPointer<ResourceCenterVespiraView> m_cloudView;
    QPointer<ResourceCenterDownloadCenterView> m_downloadCenterView;
    // Owned contributions; their isRegistered() decides whether badge, activity and status-button
    // updates are sent or shown.
    std::unique_ptr<TarsilonUiContribution::ResourceCenterNavigationNodeContribution> m_vespiraNode;
    std::unique_ptr<TarsilonUiContribution::ResourceCenterNavigationNodeContribution> m_downloadsNode;
    std::unique_ptr<TarsilonRecentRecovery::ActionContribution> m_recentAction;
    QPointer<ResourceCenterAccountHeaderButton> m_headerButton;
    std::unique_ptr<TarsilonUiContribution::ResourceCenterHeaderContribution> m_headerContribution;
    QPointer<SettingAccountPage> m_settingsPage;
    QPointer<SettingAccountController> m_settingsController;
    std::unique_ptr<TarsilonUiContribution::SettingPageContribution> m_settingsContribution;
    QPointer<VespiraDownloadStatusButton> m_statusButton;
    QPointer<VespiraDownloadStatusFlyout> m_statusFlyout;
    std::unique_ptr<TarsilonUiContribution::CanvasBottomItemContribution> m_canvasContribution;
    QTimer* m_statusRefreshTimer = nullptr;
    // Keyed by task id, or by entry id when the task id is blank; holds only progress whose status
    // VespiraDownloadStatusText counts as active.
    QHash<QString, ResourceCenterVespira::CloudDownloadProgress> m_activeDownloads;
    TarsilonResourceCenterAccount::AccountViewModel m_accountViewModel;
    TarsilonResourceCenterAccount::SignInPreferenceViewModel m_signInPreference;
    // A cloud-node selection was blocked and waits for sign-in.
    bool m_pendingVespiraActivation = false;
    // A sign-in is under way; when it leaves SigningIn without success, onAccountViewModelChanged
    // queues another sign-in request.
    bool m_awaitingSignIn = false;
    // A sign-in request was answered pending while not SigningIn, or an awaited sign-in failed; it
    // stops onAccountViewModelChanged from dropping the pending activation.
    bool m_signInDeferred = false;
    // The last activity state the host accepted, so that only changes are sent.
    bool m_downloadsActivityShown = false;
    // m_applicationActive, m_resourceCenterActive and m_downloadsNodeCurrent are combined into
    // m_downloadsPageInForeground by updateDownloadCenterForeground.
    bool m_applicationActive = false;
    bool m_resourceCenterActive = false;
    bool m_downloadsNodeCurrent = false;
    bool m_downloadsPageInForeground = false;
    QList<QMetaObject::Connection> m_sharedConnections;
};
