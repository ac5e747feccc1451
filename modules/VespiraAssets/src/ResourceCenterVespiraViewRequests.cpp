// The cloud page's answers to the module and the other pages (sign-in, account switch, view models, local
// copies, recent models), its sign-in dialog and saved sign-in, and its reactions to operations,
// failures and download progress.
#include "ResourceCenterVespiraView.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadManager.h"
#include "DownloadCenterDialogs.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraSignInDialog.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraPresentation.h"
#include "VespiraRegionDetector.h"

#include <DirAtlas.h>
#include <AppSettingsManager.h>
#include <TarsilonUiContribution.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <os/CredentialStore.h>

#include <ResourceCenterCardListView.h>
#include <ResourceCenterStateView.h>

#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTableView.h>

#include <QDir>
#include <QFileInfo>

using namespace ResourceCenterVespira;

// Focus goes to the first visible and enabled target: the state page's action button, then the
// card list, then the table, and the view itself otherwise. The shortcut reason is used while the
// keyboard focus indicator is active.
void ResourceCenterVespiraView::focusPrimaryControl()
{
    const Qt::FocusReason reason =
        UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive() ? Qt::ShortcutFocusReason : Qt::OtherFocusReason;
    QWidget* button = m_stateView->actionButton();
    if (button->isVisible() && button->isEnabled())
        button->setFocus(reason);
    else if (m_cardList->isVisible() && m_cardList->isEnabled())
        m_cardList->setFocus(reason);
    else if (m_table->isVisible() && m_table->isEnabled())
        m_table->setFocus(reason);
    else
        setFocus(reason);
}

void ResourceCenterVespiraView::resetSignInAttempt()
{
    // Drops the credentials and operation id held between the dialog's login callback and
    // handleLoginFinished.
    m_pendingLoginOperationId.clear();
    m_pendingUserName.clear();
    m_pendingPassword.clear();
    m_pendingRememberPassword = false;
    m_pendingAutomaticSignIn = false;
}

void ResourceCenterVespiraView::clearDeferredSignIn()
{
    closeSignInNotification();
    // Forgets the automatic sign-in failure and any deferred sign-in. The account model is
    // announced only when the attention state actually changes.
    m_automaticSignInError = {};
    m_deferredSignInRequested = false;
    m_deferredAutomaticSignInErrorPending = false;
    m_deferredAutomaticSignInError = {};
    if (m_attentionState != TarsilonResourceCenterAccount::NoAttention) {
        m_attentionState = TarsilonResourceCenterAccount::NoAttention;
        announceAccountViewModel();
    }
}

SignInRequestResult ResourceCenterVespiraView::requestSignIn()
{
    focusPrimaryControl();
    if (!m_sessionAdapter)
        return SignInUnavailable;
    SessionSnapshot snapshot = m_sessionAdapter->sessionSnapshot();
    // An expired session is signed out first and automatic sign-in is marked as started. The
    // snapshot is then re-read, so the checks below see the state after sign-out.
    if (snapshot.state == Expired) {
        clearDeferredSignIn();
        resetSignInAttempt();
        m_automaticSignInStarted = true;
        m_sessionAdapter->signOut();
        announceAccountViewModel();
        announceSignInPreferenceViewModel();
        announceRegionConnectionViewModel();
        snapshot = m_sessionAdapter->sessionSnapshot();
    }
    if (snapshot.state == ResourceCenterVespira::SignedIn)
        return SignInCompleted;
    if (snapshot.state == ResourceCenterVespira::SigningIn)
        return SignInPending;
    resetSignInAttempt();
    // While automatic region detection runs without an API override, the dialog waits until a
    // region in the China..NorthAmerica range is detected. It also waits while an automatic
    // sign-in error is pending.
    const bool detectionHolds = m_regionConnection.detecting && m_regionConnection.selectedRegion == Auto
                                && !m_regionConnection.apiBaseUrlOverridden;
    const bool detectedConcrete = m_regionConnection.detectedRegion >= China
                                  && m_regionConnection.detectedRegion <= NorthAmerica;
    if (detectionHolds && (!detectedConcrete || m_deferredAutomaticSignInErrorPending)) {
        m_deferredSignInRequested = true;
        return SignInPending;
    }
    // A pending automatic sign-in error also defers the dialog during any detection, whatever
    // region is selected.
    if (m_deferredAutomaticSignInErrorPending && m_regionConnection.detecting) {
        m_deferredSignInRequested = true;
        return SignInPending;
    }
    // An accepted dialog counts as completed even when it ended without a signed-in session.
    return showSignInDialog(false) ? SignInCompleted : SignInUnavailable;
}

bool ResourceCenterVespiraView::showSignInDialog(bool switching)
{
    if (!m_controller || !m_sessionAdapter)
        return false;
    bool clearPassword = false;
    bool focusUserName = false;
    // The automatic sign-in error is read before clearDeferredSignIn erases it. A credentials
    // problem clears the prefilled password, and failure kind 2 puts focus on the user name.
    if (m_automaticSignInError.isFailure()) {
        const SignInFailurePresentation failure = signInFailurePresentation(m_automaticSignInError.code);
        clearPassword = failure.credentialsProblem;
        focusUserName = failure.kind == 2;
    }
    clearDeferredSignIn();

    // exec runs a nested event loop in which the view may be destroyed. The QPointer is checked in
    // the login callback and after exec returns.
    const QPointer<ResourceCenterVespiraView> self(this);
    ResourceCenterVespiraSignInDialog dialog(
        m_sessionAdapter,
        [this, self](const ResourceCenterVespiraSignInDialog::Attempt& attempt) -> QString {
            if (!self || !m_controller)
                return QString();
            // The attempt is stored before the request, so handleLoginFinished can later save or
            // remove the credentials. An empty id means no login started, and the stored attempt
            // is dropped.
            m_pendingRememberPassword = attempt.rememberPassword;
            m_pendingAutomaticSignIn = attempt.automaticSignIn;
            m_pendingUserName = attempt.userName;
            m_pendingPassword = attempt.password;
            const QString id = m_controller->requestPasswordLogin(attempt.userName, attempt.password);
            if (id.isEmpty())
                resetSignInAttempt();
            else
                m_pendingLoginOperationId = id;
            return id;
        },
        vespiraDialogParent(this));
    // Saved credentials are only read, and the dialog only prefilled, when the platform credential
    // store is available.
    const bool storage = tarsilon::os::CredentialStore::isAvailable();
    dialog.setCredentialStorageAvailable(storage);
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    if (storage && ResourceCenterVespiraSavedSignIn::read(&saved))
        dialog.prefill(saved.userName, saved.password, saved.autoSignInEnabled, switching);
    if (clearPassword)
        dialog.clearPassword();
    dialog.focusFields(focusUserName);
    // The dialog's accepted result is 1.
    const bool accepted = dialog.exec() == 1;
    if (!self)
        return false;
    // The success notice uses the display name, or the account name when the display name is
    // blank. It stays for 3000 ms.
    if (accepted) {
        if (dialog.isSignedIn()) {
            const SessionSnapshot snapshot = m_sessionAdapter->sessionSnapshot();
            const QString name = !snapshot.displayName.trimmed().isEmpty() ? snapshot.displayName : snapshot.accountName;
            showNotification(tr("Signed in as %1").arg(name), QString(), UxNotificationSuccess, 3000);
            if (m_actionController)
                m_actionController->resumePendingAfterSignIn();
        }
        return true;
    }
    // Cancelling drops queued actions. A login still running is marked abandoned before being
    // cancelled, so handleLoginFinished ignores its late result.
    if (m_actionController)
        m_actionController->clearPendingRequests();
    const QString running = dialog.operationId();
    if (!running.isEmpty()) {
        m_abandonedLoginOperationIds.insert(running);
        if (m_pendingLoginOperationId == running)
            resetSignInAttempt();
        m_sessionAdapter->cancelLogin(running);
    }
    return false;
}

void ResourceCenterVespiraView::handleLoginFinished(const LoginResult& result)
{
    // An abandoned result is consumed from the set and otherwise ignored.
    if (m_abandonedLoginOperationIds.remove(result.operationId)) {
        if (m_pendingLoginOperationId == result.operationId)
            resetSignInAttempt();
    } else {
        const bool pending = !m_pendingLoginOperationId.isEmpty() && m_pendingLoginOperationId == result.operationId;
        const bool automatic =
            !m_automaticSignInOperationId.isEmpty() && m_automaticSignInOperationId == result.operationId;
        if (automatic)
            m_automaticSignInOperationId.clear();
        // The automatic path is taken only when the result isn't also the dialog's own login.
        if (automatic && !pending) {
            handleAutomaticLoginFinished(result);
        } else if (pending) {
            if (result.status == OperationSucceeded) {
                m_credentialSaveFailed = false;
                // A successful dialog login saves the credentials when remembering was chosen and
                // removes saved ones otherwise. A failed save sets m_credentialSaveFailed, which
                // handleOrganizationsChanged and handleEntriesChanged then show.
                if (m_pendingRememberPassword) {
                    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin login{m_pendingUserName, m_pendingPassword,
                                                                               m_pendingAutomaticSignIn};
                    if (!ResourceCenterVespiraSavedSignIn::write(login)) {
                        m_credentialSaveFailed = true;
                        // The log only records whether the user name was blank, not the name
                        // itself.
                        navLog(QStringLiteral("view.credentialSaveFailed usernameEmpty=%1")
                                   .arg(m_pendingUserName.trimmed().isEmpty() ? QStringLiteral("true")
                                                                              : QStringLiteral("false")));
                    }
                } else {
                    if (!ResourceCenterVespiraSavedSignIn::remove())
                        navLog(QStringLiteral("view.credentialClearFailed"));
                }
            }
            resetSignInAttempt();
        } else if (result.status != OperationSucceeded) {
            if (m_actionController)
                m_actionController->clearPendingRequests();
        } else {
            clearDeferredSignIn();
            if (m_actionController)
                m_actionController->resumePendingAfterSignIn();
        }
    }
    announceAccountViewModel();
    announceSignInPreferenceViewModel();
}

bool ResourceCenterVespiraView::switchAccount()
{
    if (!m_sessionAdapter || !m_downloadManager)
        return false;
    const SessionSnapshot before = m_sessionAdapter->sessionSnapshot();
    // Switching is refused while a sign-in runs.
    if (before.state == ResourceCenterVespira::SigningIn)
        return false;
    resetSignInAttempt();
    if (m_actionController)
        m_actionController->clearPendingRequests();
    focusPrimaryControl();
    QStringList paused;
    // Transfers of the signed-in account and region are paused while the dialog is open. Only ids
    // whose pause succeeded are kept.
    if (before.state == ResourceCenterVespira::SignedIn) {
        for (const CloudDownloadManager::TaskRef& task : m_downloadManager->tasks()) {
            if (task->serviceRegion == before.serviceRegion && task->accountScopeId == before.accountScopeId
                && isTransferringStatus(task->status) && m_downloadManager->pauseDownload(task->entryId))
                paused << task->entryId;
        }
    }
    const bool accepted = showSignInDialog(true);
    const SessionSnapshot after = m_sessionAdapter->sessionSnapshot();
    const QString scope = before.accountScopeId.trimmed();
    // Paused downloads resume only when the same non-blank account scope is signed in afterwards.
    // Otherwise they stay paused.
    if (after.state == ResourceCenterVespira::SignedIn && !scope.isEmpty() && scope == after.accountScopeId.trimmed()) {
        paused.removeDuplicates();
        for (const QString& entryId : qAsConst(paused))
            m_downloadManager->resumeDownload(entryId);
    }
    return accepted;
}

int ResourceCenterVespiraView::showNotification(const QString& title, const QString& text, int severity,
                                                int lifetimeMsec)
{
    // Only positive ids are stored, so closeNotifications can close them later.
    const int id = UxNotificationManager::getInstance()->notification(title, text, severity, 0, false, lifetimeMsec);
    if (id > 0)
        m_notificationIds.insert(id);
    return id;
}

void ResourceCenterVespiraView::closeNotifications()
{
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    if (m_failedDownloadsNotificationId > 0)
        manager->closeNotification(m_failedDownloadsNotificationId);
    m_failedDownloadsNotificationId = -1;
    m_failedDownloads.clear();
    if (m_downloadNotifications)
        m_downloadNotifications->closeAll();
    // The id set is emptied before closing, so it starts empty however closing goes.
    const QSet<int> ids = std::exchange(m_notificationIds, {});
    for (const int id : ids)
        manager->closeNotification(id);
}

void ResourceCenterVespiraView::showDownloadBeingSavedNotice()
{
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    // A notice that is still shown gets a fresh 3000 ms and an attention request instead of a
    // second notice.
    if (m_downloadBeingSavedNotificationId > 0 && manager->hasNotification(m_downloadBeingSavedNotificationId)) {
        manager->refreshNotificationLifetime(m_downloadBeingSavedNotificationId, 3000);
        manager->requestNotificationAttention(m_downloadBeingSavedNotificationId);
        return;
    }
    m_downloadBeingSavedNotificationId = showNotification(
        tr("Download Is Being Saved"), tr("Please try again after it finishes."), UxNotificationWarning, 3000);
}

void ResourceCenterVespiraView::notifyDownloadTasksDeleted(const QStringList& taskNames)
{
    MessageBarInfo info;
    info.title = tr("Download tasks deleted");
    info.type = UxNotificationSuccess;
    info.displayTime = 3000;
    // One task is named inline as a strong token. Several are shown as a pluralised count.
    if (taskNames.size() == 1) {
        info.inlineTextUsed = true;
        info.inlineText.appendStrongToken(taskNames.first());
        info.text = taskNames.first();
    } else {
        info.text = tr("%n task(s)", nullptr, taskNames.size());
    }
    const int id = UxNotificationManager::getInstance()->notificationInterface(info);
    if (id > 0)
        m_notificationIds.insert(id);
}

TarsilonResourceCenterAccount::AccountViewModel ResourceCenterVespiraView::accountViewModel() const
{
    TarsilonResourceCenterAccount::AccountViewModel model;
    if (!m_sessionAdapter)
        return model;
    const SessionSnapshot snapshot = m_sessionAdapter->sessionSnapshot();
    model.signInState = snapshot.state;
    model.attentionState = m_attentionState;
    // Region and API address are reported only while the session is not signed out.
    if (snapshot.state != ResourceCenterVespira::SignedOut) {
        model.serviceRegionName = serviceRegionName(snapshot.serviceRegion);
        model.apiBaseUrl = snapshot.apiBaseUrl;
    }
    model.accountScopeId = snapshot.accountScopeId;
    model.accountName = snapshot.accountName;
    model.displayName = !snapshot.displayName.trimmed().isEmpty() ? snapshot.displayName : snapshot.accountName;
    model.organizationCode = snapshot.organizationCode;
    // The organization name defaults to the code. A listed organization with that code replaces it
    // with its name, or its code again when the name is blank.
    model.organizationName = snapshot.organizationCode;
    for (const Organization& organization : m_organizations) {
        if (organization.orgCode == snapshot.organizationCode)
            model.organizationName =
                organization.orgName.trimmed().isEmpty() ? organization.orgCode : organization.orgName;
    }
    return model;
}

TarsilonResourceCenterAccount::SignInPreferenceViewModel ResourceCenterVespiraView::signInPreferenceViewModel()
{
    TarsilonResourceCenterAccount::SignInPreferenceViewModel model;
    model.secureStorageAvailable = tarsilon::os::CredentialStore::isAvailable();
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    // A credential counts as present only when storage is available and the saved login can be
    // read. Automatic sign-in additionally needs that saved login's flag.
    model.savedCredentialPresent = model.secureStorageAvailable && ResourceCenterVespiraSavedSignIn::read(&saved);
    model.automaticSignInEnabled = model.savedCredentialPresent && saved.autoSignInEnabled;
    return model;
}

RegionConnectionViewModel ResourceCenterVespiraView::regionConnectionViewModel() const
{
    RegionConnectionViewModel model = m_regionConnection;
    if (m_sessionAdapter) {
        const SessionSnapshot snapshot = m_sessionAdapter->sessionSnapshot();
        // The connected region and address come from the session only for states from SigningIn
        // through Expired in the state enumeration.
        if (snapshot.state >= ResourceCenterVespira::SigningIn && snapshot.state <= Expired) {
            model.connectedRegion = snapshot.serviceRegion;
            model.connectedApiBaseUrl = snapshot.apiBaseUrl;
        }
    }
    return model;
}

void ResourceCenterVespiraView::announceAccountViewModel()
{
    emit accountViewModelChanged(accountViewModel());
}

void ResourceCenterVespiraView::announceSignInPreferenceViewModel()
{
    emit signInPreferenceViewModelChanged(signInPreferenceViewModel());
}

void ResourceCenterVespiraView::announceRegionConnectionViewModel()
{
    emit regionConnectionViewModelChanged(regionConnectionViewModel());
}

void ResourceCenterVespiraView::handleLocalResourceRemoved(const QVariantMap& payload)
{
    // The region comes from the payload's region name, falling back to the one derived from the
    // resource id. The removal is dropped unless that region is in the China..NorthAmerica range
    // and scope, resource id and version are all non-blank.
    const QString scope = payload.value(QStringLiteral("accountScopeId")).toString().trimmed();
    const QString resourceId = payload.value(QStringLiteral("cloudResourceId")).toString().trimmed();
    const QString version = payload.value(QStringLiteral("cloudVersion")).toString().trimmed();
    const int region = serviceRegionFromName(payload.value(QStringLiteral("serviceRegion")).toString(),
                                             serviceRegionFromIdentity(resourceId));
    if (region < China || region > NorthAmerica || scope.isEmpty() || resourceId.isEmpty() || version.isEmpty())
        return;
    if (m_controller)
        m_controller->handleLocalCopyRemoved(region, scope, resourceId, version);
}

TarsilonRecentRecovery::RequestResult
ResourceCenterVespiraView::handleRecentRecoveryRequest(const TarsilonRecentRecovery::Request& request)
{
    TarsilonRecentRecovery::RequestResult result;
    // Without an action controller the default result is returned unchanged.
    if (!m_actionController)
        return result;
    if (request.accountScopeId.trimmed().isEmpty() || request.cloudResourceId.trimmed().isEmpty()
        || request.cloudVersion.trimmed().isEmpty()) {
        result.status = TarsilonRecentRecovery::RequestIncomplete;
        return result;
    }
    // A request with blank fields is refused as incomplete. An accepted one is only queued as a
    // recent download with an empty local path and trimmed identity fields.
    RecentDownloadRequest recent;
    recent.localPath = QString();
    recent.accountScopeId = request.accountScopeId.trimmed();
    recent.cloudResourceId = request.cloudResourceId.trimmed();
    recent.cloudVersion = request.cloudVersion.trimmed();
    recent.displayName = request.displayName;
    m_actionController->requestRecentDownload(recent);
    result.status = TarsilonRecentRecovery::RequestAccepted;
    return result;
}

void ResourceCenterVespiraView::startRegionDetection()
{
    if (!m_regionDetector)
        return;
    // The last detected region from settings is passed as the preferred region, or None when its
    // name isn't recognised.
    const int preferred =
        serviceRegionFromName(AppSettingsManager::instance()->getVespiraLastDetectedRegion(), ResourceCenterVespira::None);
    m_regionDetector->startDetection(preferred);
}

void ResourceCenterVespiraView::reloadPersistedTasks()
{
    if (!m_downloadManager)
        return;
    // std::exchange keeps the previous suppression value, so a restore nested inside another
    // suppressed section ends with suppression still on.
    const bool previous = std::exchange(m_suppressDownloadNotifications, true);
    m_downloadManager->restorePersistedTasks();
    m_suppressDownloadNotifications = previous;
}

void ResourceCenterVespiraView::handleResourceUsageChanged()
{
    // Completed-download notifications are remembered by the download flow; none are kept here.
}

void ResourceCenterVespiraView::activateNavigationNode(const QByteArray& stableId)
{
    // The stable id is read as Latin-1 and the activation request is sent as a synchronous event.
    ZornaEventManager::sendSyncEvent(
        ZornaEventType::ActivateResourceCenterNavigationNode,
        QVariant::fromValue(TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest{
            QString::fromLatin1(stableId)}));
}

QString ResourceCenterVespiraView::findDownloadResultRoot(const QString& path) const
{
    // With a download storage port, the owning copy directory comes from the history store.
    if (TarsilonDownloadStorage::hasPort())
        return CloudDownloadHistoryStore::owningCopyDirectory(path);
    if (path.trimmed().isEmpty())
        return QString();
    const QFileInfo info(path);
    // Otherwise the search climbs from the folder itself, or a file's folder, looking for
    // download-manifest.json for at most 32 levels. For /a/b/c/f it checks /a/b/c, /a/b, /a and
    // then /. Reaching the top or the limit yields an empty string.
    QDir folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    for (int examined = 0; examined < 32; ++examined) {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("download-manifest.json"))))
            return QDir::cleanPath(folder.absolutePath());
        if (!folder.cdUp())
            return QString();
    }
    return QString();
}

QString ResourceCenterVespiraView::normalizeDownloadRoot(const QString& text)
{
    // The chosen folder as it is (white space at its names' ends and backslashes belong to them).
    return DirAtlas::getVespiraUserDownloadRootDirPath(text);
}

void ResourceCenterVespiraView::handleOperationStatusChanged(const QString& operationId, int status)
{
    const QString id = operationId.trimmed();
    // Blank ids change nothing in the set, but busy is still recomputed. The view stays busy while
    // any operation id is running.
    if (!id.isEmpty()) {
        if (status == OperationRunning)
            m_runningOperations.insert(id);
        else
            m_runningOperations.remove(id);
    }
    setBusy(!m_runningOperations.isEmpty());
}

bool ResourceCenterVespiraView::isAuthenticationError(const QString& code)
{
    // Exact, case-sensitive match, unlike isTransientError, which upper-cases the code.
    return code == QLatin1String("AUTH_REQUIRED") || code == QLatin1String("AUTH_EXPIRED");
}

bool ResourceCenterVespiraView::isTransientError(const Error& error)
{
    // Any HTTP status of 500 or more counts as transient, as do the three listed codes in any
    // letter case: "network_error" matches.
    const QString code = error.code.trimmed().toUpper();
    return error.httpStatus >= 500 || code == QLatin1String("RESPONSE_INVALID")
           || code == QLatin1String("REQUEST_TIMEOUT") || code == QLatin1String("NETWORK_ERROR");
}

void ResourceCenterVespiraView::handleQueryFailed(const QString& operationId, const Error& error)
{
    const QString id = operationId.trimmed();
    // The failed operation no longer counts as running, whatever else happens below.
    m_runningOperations.remove(id);
    setBusy(!m_runningOperations.isEmpty());
    const bool automatic = !m_automaticSignInOperationId.isEmpty() && id == m_automaticSignInOperationId;
    // A transient failure of automatic sign-in leaves the body and header untouched while a
    // fallback is still allowed and unused and the region is automatic without an override.
    if (automatic && m_automaticSignInFallbackAllowed && !m_automaticSignInFallbackUsed && isTransientError(error)
        && m_regionConnection.selectedRegion == Auto && !m_regionConnection.apiBaseUrlOverridden)
        return;
    const bool signedIn = m_sessionAdapter && m_sessionAdapter->sessionSnapshot().state == ResourceCenterVespira::SignedIn;
    if (isAuthenticationError(error.code)) {
        setBodyState(SessionExpired, error);
    } else if (error.code == QLatin1String("NO_ORGANIZATION")) {
        setBodyState(NoOrganization, error);
    } else {
        const bool loginOperation = (!m_pendingLoginOperationId.isEmpty() && id == m_pendingLoginOperationId) || automatic;
        // Other failures show RequestFailed when signed in and SignedOut otherwise. They are
        // presented as sign-in failures only for login operations while not signed in.
        setBodyState(signedIn ? RequestFailed : SignedOut, error, loginOperation && !signedIn);
    }
    updateHeaderDescription();
}

void ResourceCenterVespiraView::handleDownloadProgress(const CloudDownloadProgress& progress)
{
    applyDownloadProgress(progress);
    emit downloadProgressChanged(progress);
    // Failures are counted only when notifications aren't suppressed and the code doesn't start
    // with DOWNLOAD_FOLDER_.
    if (progress.status == Failed && !m_suppressDownloadNotifications
        && !progress.error.code.startsWith(QLatin1String("DOWNLOAD_FOLDER_")))
        ++m_failureNotificationRaises;
    if (m_downloadNotifications)
        m_downloadNotifications->handleProgress(progress, m_suppressDownloadNotifications, this);
}

void ResourceCenterVespiraView::handleMaterializationProgress(const QString& operationId, const QString& entryId,
                                                              const MaterializationProgress& progress)
{
    Q_UNUSED(entryId);
    // Only the followed materialization updates the status. Its text becomes the transient status,
    // which hides the header description until clearTransientStatus.
    if (operationId.isEmpty() || operationId != m_followedMaterializationId)
        return;
    m_followedMaterialization = progress;
    m_transientStatusText = materializationProgressText(progress, true);
    refreshDescriptionLabel();
}
