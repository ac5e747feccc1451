// The running module: shutdown answers, the account mirror and sign-in gate, route handlers, the
// Downloads node and the status item.
#include "VespiraAssets.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadManager.h"
#include "ResourceCenterAccountHeaderButton.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraView.h"
#include "SettingAccountController.h"
#include "SettingAccountPage.h"
#include "VespiraAccountHeaderTexts.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraDownloadStatusButton.h"
#include "VespiraDownloadStatusFlyout.h"
#include "VespiraDownloadStatusText.h"

#include <AppSettingsManager.h>
#include <TarsilonCanvasBottomContribution.h>
#include <TarsilonDownloadStorage.h>
#include <TarsilonRecentRecoveryContribution.h>
#include <TarsilonResourceCenterHeaderContribution.h>
#include <TarsilonResourceCenterNavigationContribution.h>
#include <TarsilonSettingPageContribution.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxNotificationManager.h>
#include <VespiraDownloadFolderProbe.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QGuiApplication>

using namespace ResourceCenterVespira;
using namespace TarsilonUiContribution;
using TarsilonResourceCenterAccount::AccountViewModel;
using TarsilonResourceCenterAccount::SignInPreferenceViewModel;
using TarsilonVespiraMaterializationRecovery::ReadyMaterialization;

// ---- Shutdown answers -------------------------------------------------------------------------------

int VespiraAssets::activeCloudDownloadCount() const
{
    // Sums download tasks in a counted status with the active operations of both materialisation
    // services, e.g. two downloading tasks plus one operation on the cloud page and two in the
    // download centre give 5.
    int count = 0;
    if (m_cloudView) {
        if (CloudDownloadManager* manager = m_cloudView->downloadManager())
            for (const CloudDownloadManager::TaskRef& task : manager->tasks())
                count += task && VespiraAssets::isCountedStatus(task->status) ? 1 : 0;
        if (CloudMaterializationService* service = m_cloudView->materializationService())
            count += service->activeOperationCount();
    }
    if (m_downloadCenterView)
        if (CloudMaterializationService* service = m_downloadCenterView->materializationService())
            count += service->activeOperationCount();
    return count;
}

// True when any task is in a finalising status or any materialisation is running.
bool VespiraAssets::hasFinalizingCloudDownloads() const
{
    if (m_cloudView)
        if (CloudDownloadManager* manager = m_cloudView->downloadManager())
            for (const CloudDownloadManager::TaskRef& task : manager->tasks())
                if (task && isFinalizingStatus(task->status))
                    return true;
    // A running materialisation finishes; queued ones may still be cancelled.
    for (CloudMaterializationService* service : materializationServices())
        if (service->runningOperationCount() > 0)
            return true;
    return false;
}

// Order matters: finalising work is checked first, then the manager pauses; if it refuses, queued
// materialisations are left untouched.
bool VespiraAssets::pauseActiveDownloadsForShutdown()
{
    // Finalising work is never interrupted: nothing is paused while it runs.
    if (hasFinalizingCloudDownloads())
        return false;
    if (m_cloudView)
        if (CloudDownloadManager* manager = m_cloudView->downloadManager())
            if (!manager->pauseAllForShutdown())
                return false;
    bool rest = true;
    if (m_cloudView)
        if (CloudMaterializationService* service = m_cloudView->materializationService()) {
            const CloudMaterializationService::ShutdownCancellation c = service->cancelQueuedForShutdown();
            // The cloud page drops its transient status only when something was really cancelled.
            if (!c.cancelledOperationIds.isEmpty())
                m_cloudView->clearTransientStatus();
            // Both services are still cancelled even when the first one reports busy; the result
            // is true only if neither does.
            rest = rest && !c.busy;
        }
    if (m_downloadCenterView)
        if (CloudMaterializationService* service = m_downloadCenterView->materializationService()) {
            const CloudMaterializationService::ShutdownCancellation c = service->cancelQueuedForShutdown();
            // Each cancelled operation is forgotten by the download centre; the pointer is checked
            // again on every pass because the view may go away.
            for (const QString& operationId : c.cancelledOperationIds)
                if (m_downloadCenterView)
                    m_downloadCenterView->forgetActiveDownload(operationId);
            rest = rest && !c.busy;
        }
    return rest;
}

// Cloud page first, then download centre; a missing view or service is skipped.
QList<CloudMaterializationService*> VespiraAssets::materializationServices() const
{
    QList<CloudMaterializationService*> services;
    if (m_cloudView && m_cloudView->materializationService())
        services << m_cloudView->materializationService();
    if (m_downloadCenterView && m_downloadCenterView->materializationService())
        services << m_downloadCenterView->materializationService();
    return services;
}

// ---- Account ------------------------------------------------------------------------------------------

void VespiraAssets::onAccountViewModelChanged(const AccountViewModel& account)
{
    // Stored first because updateAccountHeader and the event both read the member.
    m_accountViewModel = account;
    if (m_downloadCenterView)
        m_downloadCenterView->setAccountContext(account.signInState == ResourceCenterVespira::SignedIn,
                                                serviceRegionFromName(account.serviceRegionName, None),
                                                account.accountScopeId);
    updateAccountHeader();
    ZornaEventManager::sendEvent(ZornaEventType::CloudAccountChanged, m_accountViewModel);

    const int state = m_accountViewModel.signInState;
    // A watched sign-in ended. If it did not succeed, the gate is marked deferred and
    // retryGateStep is queued, and the pending check below is skipped so the activation survives.
    if (m_awaitingSignIn && state != ResourceCenterVespira::SigningIn) {
        m_awaitingSignIn = false;
        if (state != ResourceCenterVespira::SignedIn) {
            m_signInDeferred = true;
            QTimer::singleShot(0, this, &VespiraAssets::retryGateStep);
            return;
        }
    }
    // A pending activation completes on SignedIn and is dropped once the state settles elsewhere,
    // unless a deferred sign-in still keeps it alive.
    if (m_pendingVespiraActivation) {
        if (state == ResourceCenterVespira::SignedIn)
            resolvePendingVespiraActivation(2);
        else if (state != ResourceCenterVespira::SigningIn && !m_signInDeferred)
            m_pendingVespiraActivation = m_awaitingSignIn = false;
    }
}

void VespiraAssets::onSignInPreferenceViewModelChanged(const SignInPreferenceViewModel& preference)
{
    m_signInPreference = preference;
    ZornaEventManager::sendEvent(ZornaEventType::CloudSignInPreferenceChanged, m_signInPreference);
}

void VespiraAssets::updateAccountHeader()
{
    // A deleted header button makes this a no-op.
    if (!m_headerButton)
        return;
    const VespiraAccountHeaderTexts texts = VespiraAccountHeaderTexts::from(m_accountViewModel);
    m_headerButton->setEnabled(texts.enabled);
    m_headerButton->setAttention(texts.attention);
    // For an unknown account only the enabled and attention marks change; the previous texts and
    // tooltip stay.
    if (!texts.known)
        return;
    m_headerButton->setAccountTexts(texts.primaryText, texts.secondaryText);
    m_headerButton->setToolTip(texts.toolTip);
}

void VespiraAssets::onAccountHeaderClicked()
{
    // While signing in a click does nothing; signed in opens the account settings page; any other
    // state asks the cloud page to sign in.
    switch (m_accountViewModel.signInState) {
    case ResourceCenterVespira::SigningIn: return;
    case ResourceCenterVespira::SignedIn:
        ZornaEventManager::sendEvent(ZornaEventType::OpenSettingsPage, QString::fromLatin1(SettingsPageId));
        return;
    default:
        if (m_cloudView)
            m_cloudView->requestSignIn();
        return;
    }
}

// ---- Sign-in gate of the cloud node ------------------------------------------------------------------

bool VespiraAssets::vespiraNodeSelectionGuard(const ResourceCenterNavigationActivationContext& context)
{
    // Only the cloud node is gated; every other node passes.
    if (context.stableId != QLatin1String(VespiraNodeId))
        return true;
    const int state = m_accountViewModel.signInState;
    if (state == ResourceCenterVespira::SignedIn)
        return true;
    // A sign-in already under way lets the selection through; m_awaitingSignIn makes a failed
    // sign-in queue a retry.
    if (state == ResourceCenterVespira::SigningIn) {
        m_pendingVespiraActivation = false;
        m_awaitingSignIn = true;
        return true;
    }
    // The first blocked selection starts a pending activation; repeated selections while awaiting
    // return false without queuing another step.
    if (!m_pendingVespiraActivation) {
        m_pendingVespiraActivation = true;
        m_awaitingSignIn = false;
    }
    if (m_awaitingSignIn)
        return false;
    m_awaitingSignIn = true;
    // Runs after the guard returns, outside the host's selection handling. Trace: signed out, the
    // user picks the cloud node; the guard returns false, startGateStep then calls
    // resolvePendingVespiraActivation(1), which requests sign-in and hands the answer to
    // applySignInAnswer.
    QTimer::singleShot(0, this, &VespiraAssets::startGateStep);
    return false;
}

void VespiraAssets::startGateStep()
{
    // The state is read again because it may have changed since the step was queued.
    const int state = m_accountViewModel.signInState;
    if (!m_pendingVespiraActivation) {
        m_signInDeferred = false;
    } else if (state == ResourceCenterVespira::SignedIn) {
        m_signInDeferred = false;
        resolvePendingVespiraActivation(2);
    } else if (state == ResourceCenterVespira::SigningIn) {
        m_awaitingSignIn = true;
        m_signInDeferred = false;
    } else {
        m_awaitingSignIn = false;
        resolvePendingVespiraActivation(1);
    }
}

void VespiraAssets::retryGateStep()
{
    // Without the cloud page no sign-in can be asked, so the whole gate is dropped.
    if (!m_cloudView) {
        m_pendingVespiraActivation = m_awaitingSignIn = m_signInDeferred = false;
        return;
    }
    applySignInAnswer(m_cloudView->requestSignIn());
}

void VespiraAssets::resolvePendingVespiraActivation(int step)
{
    if (step == 2) {
        // The flags are cleared before the synchronous activation request; with the state SignedIn
        // the guard then lets it through.
        if (m_pendingVespiraActivation && m_accountViewModel.signInState == ResourceCenterVespira::SignedIn) {
            m_pendingVespiraActivation = m_awaitingSignIn = m_signInDeferred = false;
            activateNode(QString::fromLatin1(VespiraNodeId));
        }
    } else if (step == 1) {
        retryGateStep();
    }
}

void VespiraAssets::applySignInAnswer(SignInRequestResult result)
{
    const int state = m_accountViewModel.signInState;
    // While SigningIn, the account change decides the outcome; otherwise the gate waits for a
    // later answer, which may come through onDeferredSignInRequestResolved.
    if (result == SignInPending) {
        m_signInDeferred = state != ResourceCenterVespira::SigningIn;
        m_awaitingSignIn = state == ResourceCenterVespira::SigningIn;
    } else if (result == SignInUnavailable) {
        // Sign-in cannot happen, so the blocked selection is abandoned.
        m_signInDeferred = m_pendingVespiraActivation = m_awaitingSignIn = false;
    } else {
        m_signInDeferred = false;
        // Any other answer activates the node only if the state is already SignedIn.
        if (m_pendingVespiraActivation)
            resolvePendingVespiraActivation(2);
    }
}

void VespiraAssets::onDeferredSignInRequestResolved(SignInRequestResult result)
{
    applySignInAnswer(result);
}

// ---- Route handlers ----------------------------------------------------------------------------------

void VespiraAssets::handleNavigationNodeActivated(const QString& nodeId)
{
    // Activating any other node clears the flag.
    m_downloadsNodeCurrent = nodeId == QLatin1String(DownloadsNodeId);
    updateDownloadCenterForeground();
    if (nodeId == QLatin1String(VespiraNodeId) && m_cloudView) {
        m_cloudView->closeSignInNotification();
        m_cloudView->focusPrimaryControl();
    }
}

void VespiraAssets::handleResourceCenterActiveChanged(bool active)
{
    m_resourceCenterActive = active;
    updateDownloadCenterForeground();
}

void VespiraAssets::onApplicationStateChanged(Qt::ApplicationState state)
{
    m_applicationActive = state == Qt::ApplicationActive;
    updateDownloadCenterForeground();
}

void VespiraAssets::updateDownloadCenterForeground()
{
    // The download centre counts as visible only when the application is active, the resource
    // centre is active and the Downloads node is current; the view is told only on a change.
    m_downloadsPageInForeground = m_applicationActive && m_resourceCenterActive && m_downloadsNodeCurrent;
    if (m_cloudView && m_cloudView->downloadCenterVisible() != m_downloadsPageInForeground)
        m_cloudView->setDownloadCenterVisible(m_downloadsPageInForeground);
}

void VespiraAssets::handleCloudSignInRequest()
{
    if (m_cloudView)
        m_cloudView->requestSignIn();
}

void VespiraAssets::signOutCloudView(bool clearAutomaticSignIn)
{
    // Cleared first so that the account change announced below cannot resume a blocked cloud-node
    // selection.
    m_pendingVespiraActivation = m_awaitingSignIn = m_signInDeferred = false;
    if (!m_cloudView || !m_cloudView->sessionAdapter())
        return;
    m_cloudView->clearDeferredSignIn();
    m_cloudView->resetAutomaticSignInAttempt();
    if (ResourceCenterVespiraDownloadActionController* actions = m_cloudView->downloadActionController())
        actions->clearPendingRequests();
    if (clearAutomaticSignIn)
        m_cloudView->saveAutoSignInPreference(false);
    // Signed out on purpose: the page must not sign in again by itself.
    m_cloudView->setAutomaticSignInAttempted(true);
    m_cloudView->sessionAdapter()->signOut();
    // The current region's endpoint is applied again after sign-out, then all three view models
    // are announced so the mirror and header refresh.
    const RegionConnectionViewModel region = m_cloudView->regionConnectionViewModel();
    m_cloudView->applyServiceEndpoint(region.effectiveRegion, region.effectiveApiBaseUrl,
                                      region.apiBaseUrlOverridden);
    m_cloudView->announceAccountViewModel();
    m_cloudView->announceSignInPreferenceViewModel();
    m_cloudView->announceRegionConnectionViewModel();
}

void VespiraAssets::handleCloudSignOutRequest()
{
    signOutCloudView(true);
}

void VespiraAssets::handleRegionReconnect()
{
    // Unlike a sign-out request, the auto-sign-in preference is kept; sign-in is asked on the next
    // event-loop turn, after the sign-out has been announced.
    signOutCloudView(false);
    QTimer::singleShot(0, this, [this] {
        if (m_cloudView)
            m_cloudView->requestSignIn();
    });
}

void VespiraAssets::handleCloudSwitchAccountRequest()
{
    if (m_cloudView)
        m_cloudView->switchAccount();
}

void VespiraAssets::handleCloudAutoSignInChanged(bool enabled)
{
    if (!m_cloudView)
        return;
    const SignInPreferenceViewModel preference = ResourceCenterVespiraView::signInPreferenceViewModel();
    // Enabling takes effect only with secure storage and a saved credential; otherwise it is
    // handled exactly like turning the preference off.
    if (enabled && preference.secureStorageAvailable && preference.savedCredentialPresent) {
        m_cloudView->saveAutoSignInPreference(true);
        m_cloudView->resetAutomaticSignInAttempt();
        m_cloudView->announceSignInPreferenceViewModel();
        m_cloudView->setAutomaticSignInAttempted(false);
        m_cloudView->startAutomaticSignIn();
        return;
    }
    m_cloudView->saveAutoSignInPreference(false);
    m_cloudView->resetAutomaticSignInAttempt();
    m_cloudView->clearDeferredSignIn();
    m_cloudView->announceSignInPreferenceViewModel();
}

void VespiraAssets::handleApplicationLanguageChanged(const QString&)
{
    updateAccountHeader();
    refreshDownloadStatusItem();
    // The status item is built again after the folder notification is retranslated.
    VespiraDownloadFolderNotification::retranslate();
    refreshDownloadStatusItem();
}

void VespiraAssets::handleCloudLocalCopyAvailabilityChanged(const QVariantMap& payload)
{
    if (m_cloudView)
        m_cloudView->handleLocalResourceRemoved(payload);
}

void VespiraAssets::handleCloudLocalMaterializationRemoved(
    const TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement& acknowledgement)
{
    // The deletion journal is finalised only while the download centre exists.
    if (m_downloadCenterView)
        ResourceCenterDownloadCenterView::finalizeDeletionProjectionSync(acknowledgement);
}

void VespiraAssets::handleCanvasWidgetReady(QWidget* widget)
{
    if (!widget || !m_statusFlyout)
        return;
    m_statusFlyout->setBoundaryWidget(widget);
    // Keeps the flyout 16 pixels inside the canvas widget.
    m_statusFlyout->setBoundaryInset(16);
}

void VespiraAssets::activateNode(const QString& nodeId)
{
    // Synchronous, so the node is activated before this returns.
    ZornaEventManager::sendSyncEvent(ZornaEventType::ActivateResourceCenterNavigationNode,
                                     QVariant::fromValue(ResourceCenterNavigationNodeActivationRequest{nodeId}));
}

void VespiraAssets::showCloudDownloads()
{
    // The flyout is closed and the button unchecked before the download centre opens its
    // downloading page.
    if (m_statusFlyout)
        m_statusFlyout->hide();
    if (m_statusButton)
        m_statusButton->setChecked(false);
    if (m_downloadCenterView)
        m_downloadCenterView->showDownloadingPage();
    activateNode(QString::fromLatin1(DownloadsNodeId));
}

// ---- Downloads node and status item -------------------------------------------------------------------

void VespiraAssets::updateDownloadsBadge(int unreadCount)
{
    // No badge is sent for a node that is missing or not registered.
    if (!m_downloadsNode || !m_downloadsNode->isRegistered())
        return;
    ZornaEventManager::sendSyncEvent(ZornaEventType::UpdateResourceCenterNavigationNodeBadge,
                                     QVariant::fromValue(ResourceCenterNavigationNodeBadgeUpdate{
                                         QString::fromLatin1(DownloadsNodeId), unreadCount}));
}

void VespiraAssets::updateDownloadsActivity()
{
    const bool active = activeCloudDownloadCount() > 0;
    // Only a change is sent. m_downloadsActivityShown changes only when the host answers Updated,
    // so a rejected update is sent again on the next call.
    if (active == m_downloadsActivityShown)
        return;
    if (!m_downloadsNode || !m_downloadsNode->isRegistered())
        return;
    const auto answer = ZornaEventManager::sendSyncEventValue<OperationResult>(
        ZornaEventType::UpdateResourceCenterNavigationNodeActivity,
        QVariant::fromValue(ResourceCenterNavigationNodeActivityUpdate{QString::fromLatin1(DownloadsNodeId), active}));
    if (answer.status == Updated)
        m_downloadsActivityShown = active;
}

void VespiraAssets::onDownloadProgressChanged(const CloudDownloadProgress& progress)
{
    // A finished download is announced as a ready local copy only when every identifying field is
    // non-blank and the file exists.
    if (progress.status == Downloaded && !progress.accountScopeId.trimmed().isEmpty()
        && !progress.cloudResourceId.trimmed().isEmpty() && !progress.cloudVersion.trimmed().isEmpty()
        && !progress.localPath.trimmed().isEmpty() && QFileInfo(progress.localPath).isFile()) {
        ReadyMaterialization ready;
        ready.serviceRegion = serviceRegionName(progress.serviceRegion);
        ready.accountScopeId = progress.accountScopeId;
        ready.cloudResourceId = progress.cloudResourceId;
        ready.cloudVersion = progress.cloudVersion;
        ready.localPath = progress.localPath;
        announceMaterializationReady(ready);
    }
    // Progress with neither a task id nor an entry id is not tracked.
    const QString key = progress.taskId.trimmed().isEmpty() ? progress.entryId.trimmed() : progress.taskId.trimmed();
    if (key.isEmpty())
        return;
    const auto it = m_activeDownloads.constFind(key);
    // Only a new key or a changed status counts as a change: task "t1" moving from 40% to 60%
    // while Downloading does not rebuild the text while the timer runs, but moving to Verifying
    // does.
    const bool changed = it == m_activeDownloads.constEnd() || it->status != progress.status;
    if (VespiraDownloadStatusText::isActiveStatus(progress.status))
        m_activeDownloads.insert(key, progress);
    else
        m_activeDownloads.remove(key);
    // The timer keeps refreshing while anything is active; once the map is empty it stops and the
    // item is cleared.
    if (!m_activeDownloads.isEmpty()) {
        if (changed || !m_statusRefreshTimer->isActive())
            refreshDownloadStatusItem();
        if (!m_statusRefreshTimer->isActive())
            m_statusRefreshTimer->start();
    } else {
        m_statusRefreshTimer->stop();
        clearDownloadStatusItem();
    }
}

void VespiraAssets::announceMaterializationReady(const ReadyMaterialization& ready)
{
    ZornaEventManager::sendEvent(ZornaEventType::CloudMaterializationReady, ready);
}

void VespiraAssets::refreshDownloadStatusItem()
{
    // An empty map or an empty summary clears the button and flyout.
    if (m_activeDownloads.isEmpty()) {
        clearDownloadStatusItem();
        return;
    }
    const QString text = VespiraDownloadStatusText::buildDownloadStatusSummary(m_activeDownloads);
    if (text.isEmpty()) {
        clearDownloadStatusItem();
        return;
    }
    if (m_statusButton) {
        m_statusButton->setStatusText(text);
        // Visibility is worked out after the text is set, since it depends on it.
        updateStatusButtonVisibility();
    }
    if (m_statusFlyout) {
        m_statusFlyout->setSummaryText(text);
        m_statusFlyout->setItems(VespiraDownloadStatusText::sortedStatusItems(m_activeDownloads));
    }
}

void VespiraAssets::clearDownloadStatusItem()
{
    if (m_statusButton) {
        m_statusButton->setStatusText(QString());
        m_statusButton->setChecked(false);
        updateStatusButtonVisibility();
    }
    if (m_statusFlyout) {
        m_statusFlyout->setSummaryText(QString());
        m_statusFlyout->setItems({});
        m_statusFlyout->hide();
    }
}

void VespiraAssets::toggleDownloadStatusFlyout()
{
    // Without status text there is nothing to show, so the toggle is ignored.
    if (!m_statusButton || !m_statusFlyout || m_statusButton->statusText().isEmpty())
        return;
    if (m_statusFlyout->isVisible()) {
        m_statusFlyout->hide();
        m_statusButton->setChecked(false);
        return;
    }
    // The flyout is refilled from the current state before showing, and its geometry is refreshed
    // before show().
    m_statusFlyout->setSummaryText(m_statusButton->statusText());
    m_statusFlyout->setItems(VespiraDownloadStatusText::sortedStatusItems(m_activeDownloads));
    m_statusButton->setChecked(true);
    m_statusFlyout->refreshContentGeometry();
    m_statusFlyout->show();
}

void VespiraAssets::updateStatusButtonVisibility()
{
    if (!m_statusButton)
        return;
    // Shown only while the canvas item is registered and there is status text.
    const bool visible = m_canvasContribution && m_canvasContribution->isRegistered()
                         && !m_statusButton->statusText().isEmpty();
    m_statusButton->setVisible(visible);
}

void VespiraAssets::onStatusFlyoutFinished()
{
    if (m_statusButton)
        m_statusButton->setChecked(false);
}

void VespiraAssets::checkDownloadRootFolder()
{
    // Checks the configured download root directory and refreshes the folder notification for it.
    VespiraDownloadFolderNotification::refreshForDownloadRoot(
        AppSettingsManager::instance()->getVespiraDownloadRootDirectory(), this);
}
