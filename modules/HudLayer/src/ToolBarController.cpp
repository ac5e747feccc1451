/*
 * Mediates between the tool bar overlay, the view-control settings, the event bus and the
 * notification manager. Nav-mode, lock and data-load events and anchor changes update a cached
 * state, force an unlock once both anchors are the viewport center, and then refreshOverlay pushes
 * that state into the bar. A lock click does not change m_locked itself; it sends a request and
 * waits for the lock event to come back. Notice ids are kept until their notice closes, so
 * repeated requests reuse the open notice.
 */
#include "ToolBarController.h"

#include "ToolBarOverlay.h"

#include <TarsilonDataLoadRecords.h>
#include <TarsilonNavMode.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>

namespace {

constexpr int NoticeLifetimeMs = 3000;
constexpr int InformationKind = 2;
const QString LockNoticeKey = QStringLiteral("Overlays.ObservationPointLockState");

} // namespace

ToolBarController::ToolBarController(ToolBarOverlay* overlay, QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
{
    // Without the settings manager the anchors keep their MousePoint defaults, so the lock counts
    // as applicable.
    ViewControlSettingsManager* settings = ViewControlSettingsManager::instance();
    if (settings) {
        m_zoomAnchor = settings->getZoomAnchor();
        m_rotateAnchor = settings->getRotateAnchor();
        connect(settings, &ViewControlSettingsManager::zoomAnchorChanged, this, &ToolBarController::onZoomAnchorChanged);
        connect(settings, &ViewControlSettingsManager::rotateAnchorChanged, this,
                &ToolBarController::onRotateAnchorChanged);
    }
    if (overlay) {
        connect(overlay, &ToolBarOverlay::observationPointLockClicked, this, [this] { onLockRequested(); });
        connect(overlay, &ToolBarOverlay::orbitAroundCurrentPositionClicked, this,
                &ToolBarController::onOrbitAroundCurrentPosition);
    }
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this,
            &ToolBarController::onNotificationClosed);
    // Pushes the initial state so the bar matches before any event arrives.
    refreshOverlay();
}

ToolBarController::~ToolBarController()
{
    UxNotificationManager* notices = UxNotificationManager::getInstance();
    // An id above zero is a notice still open; onNotificationClosed resets it to -1.
    if (m_lockNoticeId > 0)
        notices->closeNotification(m_lockNoticeId);
    if (m_orbitOnlyNoticeId > 0)
        notices->closeNotification(m_orbitOnlyNoticeId);
}

void ToolBarController::registerEvents()
{
    ZornaEventManager::registerEvent(ZornaEventType::NavModeChanged, this, &ToolBarController::handleNavMode);
    ZornaEventManager::registerEvent(ZornaEventType::ObservationPointLockedChanged, this,
                                     &ToolBarController::onLockedChanged);
    ZornaEventManager::registerEvent(ZornaEventType::DataLoadSucceeded, this, &ToolBarController::handleDataLoad);
}

void ToolBarController::handleNavMode(NavMode mode)
{
    onNavModeChanged(int(mode));
}

void ToolBarController::handleDataLoad(DataLoadResult)
{
    onDataLoadSucceeded();
}

bool ToolBarController::isLockApplicable() const
{
    return !(m_zoomAnchor == ViewControlSettingsManager::ViewportCenter
             && m_rotateAnchor == ViewControlSettingsManager::ViewportCenter);
}

void ToolBarController::sendLocked(bool locked)
{
    ZornaEventManager::sendEvent(ZornaEventType::SetObservationPointLocked, locked);
}

void ToolBarController::refreshOverlay()
{
    if (!m_overlay)
        return;
    m_overlay->setToolState(m_navMode, m_dataLoaded, isLockApplicable());
    // The button's signals are blocked while its checked state is set from m_locked, so this sync
    // does not emit toggled.
    const QSignalBlocker block(m_overlay->lockButton());
    m_overlay->lockButton()->setChecked(m_locked);
    m_overlay->updateState();
}

bool ToolBarController::onLockRequested()
{
    UxNotificationManager* notices = UxNotificationManager::getInstance();
    // In fly mode (1) the lock is not offered: a still-open notice gets a renewed lifetime and is
    // brought to attention, otherwise a new one is opened; the key counts as handled.
    if (m_navMode == 1) {
        if (m_orbitOnlyNoticeId > 0 && notices->refreshNotificationLifetime(m_orbitOnlyNoticeId, NoticeLifetimeMs)) {
            notices->requestNotificationAttention(m_orbitOnlyNoticeId);
        } else {
            m_orbitOnlyNoticeId = notices->notification(tr("Viewport target locking is only available in orbit mode."),
                                                        QString(), InformationKind, 0, false, NoticeLifetimeMs);
        }
        return true;
    }
    // Before data loads, false lets the key pass on.
    if (!m_dataLoaded)
        return false;
    if (isLockApplicable()) {
        // The click may have flipped the button; the real state arrives with event 67.
        if (m_overlay) {
            const QSignalBlocker block(m_overlay->lockButton());
            m_overlay->lockButton()->setChecked(m_locked);
            m_overlay->updateState();
        }
        // Requests the opposite of the cached state; m_locked changes only when onLockedChanged
        // reports back.
        sendLocked(!m_locked);
        return true;
    }
    // The lock is not applicable here, so an active lock is dropped and the key is not handled.
    if (m_locked) {
        m_locked = false;
        sendLocked(false);
    }
    refreshOverlay();
    return false;
}

void ToolBarController::onOrbitAroundCurrentPosition()
{
    if (m_dataLoaded && m_navMode == 1)
        ZornaEventManager::sendEvent(ZornaEventType::OrbitAroundCurrentPosition);
}

void ToolBarController::initializeLockState()
{
    // A synchronous query, so the cached state is known before the first refresh.
    m_locked = ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsObservationPointLocked);
    if (!isLockApplicable() && m_locked) {
        m_locked = false;
        sendLocked(false);
    }
    refreshOverlay();
}

void ToolBarController::onLockedChanged(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (!isLockApplicable() && locked) {
        m_locked = false;
        sendLocked(false);
    }
    refreshOverlay();
    // A forced unlock leaves m_locked different from the report and shows no notice; e.g. a true
    // report with both anchors at ViewportCenter sends false and returns here.
    if (m_locked != locked)
        return;
    MessageBarInfo info;
    info.title = locked ? tr("Viewport Target Locked") : tr("Viewport Target Unlocked");
    info.type = InformationKind;
    info.displayTime = NoticeLifetimeMs;
    UxNotificationManager* notices = UxNotificationManager::getInstance();
    const int previous = m_lockNoticeId;
    // Upserting under one fixed key keeps a single lock notice; when the same id comes back, that
    // open notice is asked for attention.
    m_lockNoticeId = notices->upsertNotification(LockNoticeKey, info, 2);
    if (m_lockNoticeId > 0 && m_lockNoticeId == previous)
        notices->requestNotificationAttention(m_lockNoticeId);
}

void ToolBarController::onZoomAnchorChanged(ViewControlSettingsManager::Anchor anchor)
{
    if (anchor == m_zoomAnchor)
        return;
    m_zoomAnchor = anchor;
    unlockIfNotApplicable();
}

void ToolBarController::onRotateAnchorChanged(ViewControlSettingsManager::Anchor anchor)
{
    if (anchor == m_rotateAnchor)
        return;
    m_rotateAnchor = anchor;
    unlockIfNotApplicable();
}

void ToolBarController::unlockIfNotApplicable()
{
    if (!isLockApplicable() && m_locked) {
        m_locked = false;
        sendLocked(false);
    }
    refreshOverlay();
}

void ToolBarController::onNavModeChanged(int mode)
{
    // The unsigned cast turns a negative mode into a large value, so only 0 and 1 pass; e.g. -1 is
    // rejected.
    if (static_cast<unsigned>(mode) > 1 || mode == m_navMode)
        return;
    m_navMode = mode;
    // Entering orbit mode (0) closes the orbit-only notice and forgets its id.
    if (mode == 0 && m_orbitOnlyNoticeId > 0) {
        UxNotificationManager::getInstance()->closeNotification(m_orbitOnlyNoticeId);
    }
    if (mode == 0)
        m_orbitOnlyNoticeId = -1;
    refreshOverlay();
}

void ToolBarController::onDataLoadSucceeded()
{
    m_dataLoaded = true;
    refreshOverlay();
}

void ToolBarController::onNotificationClosed(int id)
{
    // Forgets closed notices, so later calls do not renew or close an id that is gone.
    if (id == m_lockNoticeId)
        m_lockNoticeId = -1;
    if (id == m_orbitOnlyNoticeId)
        m_orbitOnlyNoticeId = -1;
}

#include "moc_ToolBarController.cpp"
