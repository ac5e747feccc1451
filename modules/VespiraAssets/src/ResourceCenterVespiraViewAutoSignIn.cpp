// The cloud page's region connection and automatic sign-in: the region setting, the endpoint override,
// detection results, the automatic sign-in with the saved sign-in, one region failover and the failure
// notification.
#include "ResourceCenterVespiraView.h"

#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegionDetector.h"

#include <AppSettingsManager.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QTimer>

using namespace ResourceCenterVespira;

namespace {

// True only for values from China through NorthAmerica inclusive, so it relies on those
// enumerators being contiguous in that order. Callers treat anything else as needing the China
// fallback or a detection.
bool isConcreteRegion(int region)
{
    return region >= China && region <= NorthAmerica;
}

} // namespace

// Wires four inputs: detection results, changes to the region setting, sign-outs, and closing of
// the sign-in notification.
void ResourceCenterVespiraView::connectAutomaticSignIn()
{
    connect(m_regionDetector, &VespiraRegionDetector::detectionFinished, this,
            &ResourceCenterVespiraView::handleRegionDetectionFinished);
    connect(AppSettingsManager::instance(), &AppSettingsManager::vespiraServiceRegionChanged, this,
            &ResourceCenterVespiraView::applyServiceRegionSetting);
    // On sign-out the effective endpoint is applied again. The call is deferred to a zero-delay
    // timer so it runs after the adapter's signal delivery returns. It re-checks the state,
    // because a sign-in may have happened in between.
    connect(m_sessionAdapter, &AccountSessionPort::sessionSnapshotChanged, this, [this](const SessionSnapshot& snapshot) {
        if (snapshot.state != ResourceCenterVespira::SignedOut)
            return;
        QTimer::singleShot(0, this, [this] {
            if (m_sessionAdapter && m_sessionAdapter->sessionSnapshot().state == ResourceCenterVespira::SignedOut)
                applyServiceEndpoint(m_regionConnection.effectiveRegion, m_regionConnection.effectiveApiBaseUrl,
                                     m_regionConnection.apiBaseUrlOverridden);
        });
    });
    // Forgets the id and button once the user or a timeout closes the notification. A later
    // failure then creates a fresh one rather than updating a closed id.
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this, [this](int id) {
        if (id == m_signInNotificationId) {
            m_signInNotificationId = -1;
            m_signInNotificationButton.clear();
        }
    });
}

bool ResourceCenterVespiraView::applyServiceEndpoint(int region, const QString& apiBaseUrl, bool overridden)
{
    if (!m_sessionAdapter || apiBaseUrl.trimmed().isEmpty())
        return false;
    // The override is accepted only as https (apiBaseUrlOverride), so no endpoint ever allows http.
    Q_UNUSED(overridden);
    // The URL is passed trimmed. The return value says whether the adapter accepted it, and only
    // then is the account view model announced.
    const bool applied = m_sessionAdapter->setServiceEndpoint(region, apiBaseUrl.trimmed(), false);
    if (applied)
        announceAccountViewModel();
    return applied;
}

void ResourceCenterVespiraView::applyServiceRegionSetting(const QString& regionName)
{
    RegionConnectionViewModel& r = m_regionConnection;
    // A name that is not recognised falls back to Auto.
    r.selectedRegion = serviceRegionFromName(regionName, Auto);
    const QString override = apiBaseUrlOverride();
    r.apiBaseUrlOverridden = !override.isEmpty();
    // An explicit region or an override ends any wait for detection and drops failover state,
    // because failover only applies in Auto mode without an override.
    if (r.apiBaseUrlOverridden || r.selectedRegion != Auto) {
        m_waitingForDetection = false;
        resetAutomaticSignInAttempt();
    }
    if (r.apiBaseUrlOverridden) {
        // The region comes from the override URL. If that is not concrete, a concrete selected
        // region is used, else China. For example, Auto mode with an unrecognised URL yields
        // China.
        int region = serviceRegionFromApiBaseUrl(override);
        if (!isConcreteRegion(region))
            region = isConcreteRegion(r.selectedRegion) ? r.selectedRegion : China;
        r.effectiveRegion = region;
        r.effectiveApiBaseUrl = override;
        applyServiceEndpoint(region, override, true);
    } else if (!isConcreteRegion(r.selectedRegion)) {
        // The remembered region fills detectedRegion only when no concrete region was detected
        // yet; an unknown stored name maps to None.
        const int remembered = serviceRegionFromName(AppSettingsManager::instance()->getVespiraLastDetectedRegion(), None);
        if (!isConcreteRegion(r.detectedRegion) && isConcreteRegion(remembered))
            r.detectedRegion = remembered;
        r.effectiveRegion = isConcreteRegion(r.detectedRegion) ? r.detectedRegion : China;
        r.effectiveApiBaseUrl = serviceRegionApiBaseUrl(r.effectiveRegion);
        applyServiceEndpoint(r.effectiveRegion, r.effectiveApiBaseUrl, false);
        announceRegionConnectionViewModel();
        // With no valid detection time or no concrete detected region, detection is requested from
        // a deferred call, then sign-in starts. The mode is re-checked because the setting may
        // change before the call runs.
        if (!r.detectedAtUtc.isValid() || !isConcreteRegion(r.detectedRegion)) {
            QTimer::singleShot(0, this, [this] {
                if (m_regionDetector && !m_regionConnection.apiBaseUrlOverridden && m_regionConnection.selectedRegion == Auto)
                    startRegionDetection();
                startAutomaticSignIn();
            });
        } else {
            startAutomaticSignIn();
        }
        // The Auto branch has already announced and started sign-in, so the common tail is
        // skipped.
        return;
    } else {
        r.effectiveRegion = r.selectedRegion;
        r.effectiveApiBaseUrl = serviceRegionApiBaseUrl(r.selectedRegion);
        applyServiceEndpoint(r.effectiveRegion, r.effectiveApiBaseUrl, false);
    }
    announceRegionConnectionViewModel();
    startAutomaticSignIn();
}

void ResourceCenterVespiraView::handleRegionDetectionFinished(const RegionDetectionResult& result)
{
    RegionConnectionViewModel& r = m_regionConnection;
    // All results are recorded, but only a successful detection is saved as the last detected
    // region.
    r.detecting = false;
    r.probeMeasurements = result.measurements;
    r.detectedAtUtc = result.detectedAtUtc;
    r.detectedRegion = result.recommendedRegion;
    r.detectionUsedFallback = result.usedFallback;
    if (result.detected)
        AppSettingsManager::instance()->setVespiraLastDetectedRegion(serviceRegionName(result.recommendedRegion));
    // Only Auto mode without an override follows the recommendation; a fixed region or override
    // keeps its endpoint.
    if (r.selectedRegion == Auto && !r.apiBaseUrlOverridden) {
        r.effectiveRegion = result.recommendedRegion;
        r.effectiveApiBaseUrl = serviceRegionApiBaseUrl(result.recommendedRegion);
        applyServiceEndpoint(r.effectiveRegion, r.effectiveApiBaseUrl, false);
    }
    announceRegionConnectionViewModel();
    // Continues whichever of three waits is pending: a deferred dialog, a parked failure, or a
    // held automatic start.
    resumeSignInAfterDetection();
}

bool ResourceCenterVespiraView::isDetectionHolding() const
{
    // True only while a detection runs in Auto mode with no override.
    return m_regionConnection.detecting && m_regionConnection.selectedRegion == Auto
           && !m_regionConnection.apiBaseUrlOverridden;
}

void ResourceCenterVespiraView::startAutomaticSignIn()
{
    // Runs at most once until the flag is cleared, and never before the adapter and controller
    // exist.
    if (m_automaticSignInStarted || !m_sessionAdapter || !m_controller)
        return;
    // Holds while detecting if no concrete region is known or a parked failure awaits the result.
    // For example, with China remembered and nothing parked, the sign-in proceeds at once against
    // China.
    if (isDetectionHolding()
        && (!isConcreteRegion(m_regionConnection.detectedRegion) || m_deferredAutomaticSignInErrorPending)) {
        m_waitingForDetection = true;
        return;
    }
    const SessionSnapshot snapshot = m_sessionAdapter->sessionSnapshot();
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    // Returns without setting the started flag, so a later call can still try: the session is not
    // signed out, or there is no saved sign-in, or auto sign-in is off.
    if (snapshot.state != ResourceCenterVespira::SignedOut || !ResourceCenterVespiraSavedSignIn::read(&saved)
        || !saved.autoSignInEnabled)
        return;
    m_signInAttemptRegion = snapshot.serviceRegion;
    // Failover is only offered when the attempt uses a region from before the running detection,
    // which may turn out to be a poor choice.
    m_automaticSignInFallbackAllowed = !m_automaticSignInFallbackUsed && isDetectionHolding()
                                       && isConcreteRegion(m_regionConnection.detectedRegion);
    clearDeferredSignIn();
    // Set before the request so no re-entrant call starts a second attempt.
    m_automaticSignInStarted = true;
    enterSigningInState();
    // Logs only whether the user name is empty, never the name itself.
    navLog(QStringLiteral("view.autoSignInRequested usernameEmpty=%1")
               .arg(saved.userName.trimmed().isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    m_automaticSignInOperationId = m_controller->requestPasswordLogin(saved.userName, saved.password);
    // An empty id means the controller started nothing, so a failure is built here and handled
    // like a failed login.
    if (m_automaticSignInOperationId.isEmpty()) {
        Error error;
        error.code = QStringLiteral("LOGIN_REQUEST_NOT_STARTED");
        error.message = tr("Automatic Vespira sign-in could not be started.");
        setBodyState(SignedOut, error, true);
        handleAutomaticSignInFailure(error);
    }
}

void ResourceCenterVespiraView::handleAutomaticLoginFinished(const LoginResult& result)
{
    // On success the page announces the signed-in session and resumes download actions that were
    // waiting for sign-in.
    if (result.status == OperationSucceeded) {
        clearDeferredSignIn();
        resetAutomaticSignInAttempt();
        if (m_downloadNotifications && m_sessionAdapter)
            m_downloadNotifications->announceSignedIn(m_sessionAdapter->sessionSnapshot());
        if (m_actionController)
            m_actionController->resumePendingAfterSignIn();
        return;
    }
    // Failover needs all of these: it was allowed at start and not yet used, Auto mode, no
    // override, and a transient error.
    const bool failover = m_automaticSignInFallbackAllowed && !m_automaticSignInFallbackUsed
                          && m_regionConnection.selectedRegion == Auto && !m_regionConnection.apiBaseUrlOverridden
                          && isTransientError(result.error);
    if (failover) {
        // While detection still runs, the error is parked. resumeSignInAfterDetection retries it
        // in another region or reports it.
        if (m_regionConnection.detecting) {
            m_deferredAutomaticSignInError = result.error;
            m_deferredAutomaticSignInErrorPending = true;
            return;
        }
        if (retrySignInInNextRegion())
            return;
    }
    // Pending actions waiting on the sign-in are dropped before the failure is reported.
    if (m_actionController)
        m_actionController->clearPendingRequests();
    handleAutomaticSignInFailure(result.error);
}

void ResourceCenterVespiraView::resumeSignInAfterDetection()
{
    // A deferred sign-in dialog takes priority. It opens from a zero-delay timer, not from inside
    // the detection handler.
    if (m_deferredSignInRequested) {
        m_deferredSignInRequested = false;
        m_waitingForDetection = false;
        QTimer::singleShot(0, this, [this] {
            const bool opened = showSignInDialog(false);
            emit deferredSignInRequestResolved(opened ? SignInCompleted : SignInUnavailable);
        });
        return;
    }
    if (m_deferredAutomaticSignInErrorPending) {
        const Error parked = m_deferredAutomaticSignInError;
        m_deferredAutomaticSignInError = {};
        m_deferredAutomaticSignInErrorPending = false;
        // When no other region can be tried, the parked error is reported as the attempt's
        // failure.
        if (!retrySignInInNextRegion()) {
            if (m_actionController)
                m_actionController->clearPendingRequests();
            handleAutomaticSignInFailure(parked);
        }
        return;
    }
    if (m_waitingForDetection) {
        m_waitingForDetection = false;
        startAutomaticSignIn();
    }
}

bool ResourceCenterVespiraView::retrySignInInNextRegion()
{
    // Works on a copy. The failed region's entry gets zero samples and latency -1, then the list
    // is ranked again with None as the fallback. For example, if China failed and the ranking then
    // recommends NorthAmerica, sign-in restarts there.
    QList<RegionProbeMeasurement> measurements = m_regionConnection.probeMeasurements;
    for (RegionProbeMeasurement& m : measurements) {
        if (m.region == m_signInAttemptRegion) {
            m.successfulSamples = 0;
            m.latencyMs = -1;
        }
    }
    const RegionDetectionResult ranked(measurements, None);
    const int next = ranked.detected ? ranked.recommendedRegion : None;
    // Refuses if the failover was used, there is no concrete region different from the failed one,
    // or the session is no longer signed out.
    if (m_automaticSignInFallbackUsed || !isConcreteRegion(next) || next == m_signInAttemptRegion || !m_sessionAdapter
        || m_sessionAdapter->sessionSnapshot().state != ResourceCenterVespira::SignedOut)
        return false;
    // The endpoint is applied before any state changes, so a refusal leaves the connection model
    // as it was.
    if (!applyServiceEndpoint(next, serviceRegionApiBaseUrl(next), false))
        return false;
    RegionConnectionViewModel& r = m_regionConnection;
    r.detectedRegion = next;
    r.effectiveRegion = next;
    r.effectiveApiBaseUrl = serviceRegionApiBaseUrl(next);
    r.detectionUsedFallback = false;
    AppSettingsManager::instance()->setVespiraLastDetectedRegion(serviceRegionName(next));
    announceRegionConnectionViewModel();
    // Marks the single failover as used and reopens the start guard. The new attempt therefore
    // computes fallbackAllowed as false and cannot fail over again.
    m_automaticSignInFallbackUsed = true;
    m_automaticSignInStarted = false;
    m_automaticSignInFallbackAllowed = false;
    startAutomaticSignIn();
    return true;
}

void ResourceCenterVespiraView::handleAutomaticSignInFailure(const Error& error)
{
    // A failure the presentation marks as canceled changes nothing.
    if (signInFailurePresentation(error.code).canceled)
        return;
    m_automaticSignInError = error;
    // Only sign-in body states switch to SignedOut with the error; browsing content stays as it
    // is.
    if (m_bodyState == SignedOut || m_bodyState == SigningIn || m_bodyState == SessionExpired)
        setBodyState(SignedOut, error, true);
    if (m_attentionState != TarsilonResourceCenterAccount::AutomaticSignInFailed) {
        m_attentionState = TarsilonResourceCenterAccount::AutomaticSignInFailed;
        announceAccountViewModel();
    }
    presentAutomaticSignInFailure(error);
}

void ResourceCenterVespiraView::presentAutomaticSignInFailure(const Error& error)
{
    // No notification while the page is visible; any open one is closed.
    if (isVisible()) {
        closeSignInNotification();
        return;
    }
    const SignInFailurePresentation presentation = signInFailurePresentation(error.code);
    if (presentation.canceled)
        return;
    // Kinds 1 and 2 get an action button; any other kind gets none.
    const QString actionText = presentation.kind == 1   ? tr("Sign In Again")
                               : presentation.kind == 2 ? tr("Use Another Account")
                                                        : QString();
    const QString title = tr("Automatic Sign-In to Vespira Failed");
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    if (m_signInNotificationId > 0) {
        // The open notification is reused only if its button presence matches what is needed. It
        // is updated in place with a 5000 ms display time, or -1 when it has an action. If the
        // update fails, it is closed and a new one is made.
        if (bool(m_signInNotificationButton) == !actionText.isEmpty()) {
            if (m_signInNotificationButton)
                m_signInNotificationButton->setText(actionText);
            UxNotificationUpdate update;
            update.setTitle(title).setText(presentation.message).setType(UxNotificationError);
            update.setDisplayTime(actionText.isEmpty() ? 5000 : -1);
            update.raise = true;
            if (manager->updateNotification(m_signInNotificationId, update)) {
                manager->requestNotificationAttention(m_signInNotificationId);
                return;
            }
        }
        closeSignInNotification();
    }
    MessageBarInfo info;
    info.title = title;
    info.text = presentation.message;
    info.type = UxNotificationError;
    info.displayTime = 5000;
    UxPushButton* button = nullptr;
    if (!actionText.isEmpty()) {
        // With an action, the notification persists and stays open when clicked. The button is
        // sized for either label so later text changes do not resize it.
        info.persistent = true;
        info.keepOpenOnAction = true;
        button = new UxPushButton(actionText);
        button->setButtonStyle(0);
        button->setTextWidthByContents({tr("Sign In Again"), tr("Use Another Account")});
        connect(button, &UxPushButton::clicked, this,
                [this] { activateNavigationNode(QByteArrayLiteral("ResourceCenter.Vespira")); });
        info.actionButtons << button;
    }
    // A positive id means it was shown. Otherwise the unused button is deleted here.
    const int id = manager->notificationInterface(info);
    if (id > 0) {
        m_signInNotificationId = id;
        m_signInNotificationButton = button;
    } else {
        delete button;
    }
}

void ResourceCenterVespiraView::closeSignInNotification()
{
    // The id is cleared before closing, so the notificationClosed handler finds no match and does
    // nothing.
    const int id = std::exchange(m_signInNotificationId, -1);
    m_signInNotificationButton.clear();
    if (id > 0)
        UxNotificationManager::getInstance()->closeNotification(id);
}

void ResourceCenterVespiraView::resetAutomaticSignInAttempt()
{
    m_deferredAutomaticSignInError = {};
    m_deferredAutomaticSignInErrorPending = false;
    m_signInAttemptRegion = None;
    m_automaticSignInFallbackAllowed = false;
    m_automaticSignInFallbackUsed = false;
}

void ResourceCenterVespiraView::saveAutoSignInPreference(bool enabled)
{
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    // Without a saved sign-in, nothing is written or announced. A failed write is only logged; the
    // preference is still announced.
    if (!ResourceCenterVespiraSavedSignIn::read(&saved))
        return;
    saved.autoSignInEnabled = enabled;
    if (!ResourceCenterVespiraSavedSignIn::write(saved))
        navLog(QStringLiteral("view.autoSignInPreferenceSaveFailed"));
    announceSignInPreferenceViewModel();
}
