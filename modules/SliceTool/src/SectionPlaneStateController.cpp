/*
 * Owns the section plane's lifecycle on the GUI thread and drives a SectionPlaneRenderBridge.
 * Activation asks for the active data context id and the canvas scene, then places the plane at
 * the top centre of that node's bounds. Every command first re-checks the context and goes through
 * the bridge, and m_state changes only when the bridge answers Applied. A Deactivated answer makes
 * the controller reset its own state to match. Candidate presentation suspends the plane: prepare
 * snapshots the state and tears the plane down, rollback rebuilds it from the snapshot, and a
 * successful load for the same request ends the suspension without restoring.
 */
#include "SectionPlaneStateController.h"

#include <ScenePane/CanvasPointerMetaTypes.h>
#include <TarsilonDataLoadRecords.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>

#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxTheme.h>

#include <QDebug>
#include <QThread>

#include <cmath>

using mervik::SceneBridge::Scene;
using mervik::SceneBridge::SceneNode;

namespace {
// The same lifetime sets a new limit notification's display time and extends an existing one.
constexpr int kLimitNotificationLifetimeMs = 3000;
constexpr int kLimitNotificationType = 2;
constexpr int kMinimumKind = 1;
constexpr int kMaximumKind = 2;
// kNoKind marks "no limit notification shown", the same value the header uses to initialise
// m_limitNotificationKind.
constexpr int kNoKind = 3;
} // namespace

SectionPlaneStateController::SectionPlaneStateController(QObject* parent)
    : QObject(parent)
    , m_bridge(std::make_unique<SectionPlaneRenderBridge>())
{
    TarsilonDataLoadRecords::registerMetaTypes();
    // Registering the enum lets keepSideChanged carry it through queued connections and QVariant.
    qRegisterMetaType<SectionPlaneKeepSide>("SectionPlaneKeepSide");
}

SectionPlaneStateController::~SectionPlaneStateController()
{
    closeLimitNotification();
    // While a suspension is pending, the plane is already down (prepare deactivated it, and
    // setActive refuses to raise it), so only the notification needs closing.
    if (!isCandidateSuspensionPending())
        deactivate();
}

bool SectionPlaneStateController::registerRoutes()
{
    using E = ZornaEventType;
    using C = SectionPlaneStateController;
    // Each registration is evaluated before `&& ok`, so one refused route does not stop the later
    // ones from registering.
    bool ok = ZornaEventManager::registerEvent(E::DataLoadSucceeded, this, &C::onDataLoadSucceeded) >= 1;
    ok = ZornaEventManager::registerSyncEvent(E::PrepareCandidatePresentation, this, &C::prepareCandidatePresentation)
             >= 1
        && ok;
    ok = ZornaEventManager::registerSyncEvent(E::RollbackCandidatePresentation, this,
                                              &C::rollbackCandidatePresentation)
             >= 1
        && ok;
    // A transaction that ends without presenting finishes a pending suspension like a rollback.
    ok = ZornaEventManager::registerEvent(
             E::DataLoadFailed,
             [this](const QVariant& payload) {
                 // The payload may arrive as a list wrapping the failure record; the first element
                 // is unwrapped before the cast, and a bare record is used as it is.
                 const QVariant value =
                     payload.userType() == QMetaType::QVariantList && !payload.toList().isEmpty()
                     ? payload.toList().first()
                     : payload;
                 onDataLoadEnded(qvariant_cast<DataLoadFailure>(value).requestId);
             },
             this, EventThreadType::GuiThread)
            >= 1
        && ok;
    // Cancellation carries no request id, so the pending id is passed; when nothing is pending it
    // is empty and onDataLoadEnded does nothing.
    ok = ZornaEventManager::registerEvent(
             E::DataLoadCanceled, [this](const QVariant&) { onDataLoadEnded(m_pendingCandidateRequestId); }, this,
             EventThreadType::GuiThread)
            >= 1
        && ok;
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this,
            &SectionPlaneStateController::onNotificationClosed);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &SectionPlaneStateController::onThemeChanged);
    return ok;
}

quint64 SectionPlaneStateController::queryActiveDataContextId()
{
    const quint64 id = ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::GetActiveDataContextId);
    // An id of 0 means no active context; every query also refreshes the availability flag.
    setAvailability(id != 0);
    return id;
}

void SectionPlaneStateController::setAvailability(bool available)
{
    // The signal fires only on a real change, so repeated queries stay quiet.
    if (available == m_activeDataContextAvailable)
        return;
    m_activeDataContextAvailable = available;
    emit activeDataContextAvailabilityChanged(available);
}

bool SectionPlaneStateController::setActive(bool active)
{
    // During a suspension nothing is changed: activation is refused, and a deactivation request
    // reports success only if the plane is already inactive.
    if (isCandidateSuspensionPending())
        return active ? false : !isActive();
    if (!active)
        return deactivate();
    // An already active plane is not rebuilt; instead the context and the bridge's objects are
    // checked, and a context mismatch tears the plane down.
    if (m_state.phase == SectionPlanePhase::Active)
        return verifyActiveDataContext()
            && mapBridgeResult(m_bridge->validateCommittedResources()) == SectionPlaneCommandResult::Applied;
    return activate();
}

bool SectionPlaneStateController::activate()
{
    // Only an Inactive controller activates; Activating, Active and Deactivating all answer false.
    if (m_state.phase != SectionPlanePhase::Inactive)
        return false;
    const quint64 id = queryActiveDataContextId();
    m_state.phase = SectionPlanePhase::Activating;
    if (id == 0) {
        reset();
        return false;
    }
    const auto scene =
        ZornaEventManager::sendSyncEventValue<std::shared_ptr<Scene>>(ZornaEventType::GetCanvasScene);
    SectionPlaneState next;
    bool usable = false;
    if (scene && scene->isValid()) {
        const auto node = std::dynamic_pointer_cast<SceneNode>(scene->getNode(id));
        if (node && node->isValid()) {
            const auto box = node->getBounding3d();
            const SectionPlaneWorldBounds bounds{box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
            if (bounds.hasFootprint()) {
                next.targetNodeId = id;
                next.worldBounds = bounds;
                // The plane starts at the top of the bounds. For x 0..10, y 2..6, z -1..5 the
                // point is (5, 4, 5) and the elevation is 5.
                next.elevation = bounds.maxZ;
                next.definition.point = {(bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2,
                                         bounds.maxZ};
                usable = true;
            }
        }
    }
    // The bridge is also deactivated when the node was unusable, so any partly built resources are
    // dropped before the state is reset.
    if (!usable || !m_bridge->activate(scene, id, next.worldBounds, next.definition, next.auxiliaryPlaneVisible,
                                       next.style)) {
        m_bridge->deactivate();
        reset();
        return false;
    }
    // The prepared state replaces m_state only after the bridge has committed it.
    m_state = next;
    m_state.phase = SectionPlanePhase::Active;
    emit activationStateChanged(true);
    return true;
}

bool SectionPlaneStateController::deactivate()
{
    const SectionPlanePhase oldPhase = m_state.phase;
    // Deactivating is visible while the bridge cleans up, and prepareCandidatePresentation refuses
    // that phase.
    if (oldPhase != SectionPlanePhase::Inactive)
        m_state.phase = SectionPlanePhase::Deactivating;
    // Cleanup diagnostics are only logged; the state is reset and the notification closed either
    // way.
    const bool clean = m_bridge->deactivate();
    if (!clean)
        qWarning().noquote() << QStringLiteral(
            "[SectionPlaneStateController] deactivation completed with cleanup diagnostics.");
    reset();
    closeLimitNotification();
    if (oldPhase == SectionPlanePhase::Active)
        emit activationStateChanged(false);
    return clean;
}

bool SectionPlaneStateController::verifyActiveDataContext()
{
    if (!isActive())
        return false;
    // The target node id is the context id that activate used, so any other active context means
    // the plane is stale and is turned off.
    if (queryActiveDataContextId() == m_state.targetNodeId)
        return true;
    setActive(false);
    return false;
}

SectionPlaneCommandResult SectionPlaneStateController::mapBridgeResult(SectionPlaneRenderResult result)
{
    switch (result) {
    case SectionPlaneRenderResult::Applied: return SectionPlaneCommandResult::Applied;
    case SectionPlaneRenderResult::Rejected: return SectionPlaneCommandResult::Rejected;
    // The bridge has already removed what it owned; the controller clears its state and reports
    // the plane gone.
    case SectionPlaneRenderResult::Deactivated: {
        const bool wasActive = m_state.phase == SectionPlanePhase::Active;
        reset();
        closeLimitNotification();
        if (wasActive)
            emit activationStateChanged(false);
        return SectionPlaneCommandResult::Unavailable;
    }
    }
    return SectionPlaneCommandResult::Unavailable;
}

SectionPlaneCommandResult SectionPlaneStateController::setElevation(double elevation, bool clampSilently)
{
    // Non-finite input is rejected before the context is checked, so it never deactivates
    // anything.
    if (!std::isfinite(elevation))
        return SectionPlaneCommandResult::Rejected;
    if (!verifyActiveDataContext())
        return SectionPlaneCommandResult::Unavailable;

    const double minZ = m_state.worldBounds.minZ;
    const double maxZ = m_state.worldBounds.maxZ;
    double value = elevation;
    SectionPlaneCommandResult outcome = SectionPlaneCommandResult::Applied;
    // With bounds z 0..10, a request for 12 yields 10 and Applied when clamping silently, and 10
    // with MaximumReached otherwise. A request for exactly 0 also gives MinimumReached because the
    // test is <=.
    if (clampSilently) {
        value = std::min(std::max(elevation, minZ), maxZ);
    } else if (elevation <= minZ) {
        value = minZ;
        outcome = SectionPlaneCommandResult::MinimumReached;
    } else if (elevation >= maxZ) {
        value = maxZ;
        outcome = SectionPlaneCommandResult::MaximumReached;
    }

    // An unchanged value, such as pushing again at the maximum, still validates the bridge so a
    // lost scene node is noticed.
    if (value != m_state.elevation) {
        SectionPlaneDefinition next = m_state.definition;
        next.point.z = value;
        const SectionPlaneCommandResult applied = mapBridgeResult(m_bridge->updatePlane(next));
        // A failed update leaves m_state and the notification untouched.
        if (applied != SectionPlaneCommandResult::Applied)
            return applied;
        m_state.elevation = value;
        m_state.definition.point.z = value;
        emit elevationChanged(value);
    } else {
        const SectionPlaneCommandResult valid = mapBridgeResult(m_bridge->validateCommittedResources());
        if (valid != SectionPlaneCommandResult::Applied)
            return valid;
    }

    // The notification changes only after the plane was committed or validated; any in-range
    // result closes a previous limit notice.
    if (outcome == SectionPlaneCommandResult::MinimumReached)
        showLimitNotification(kMinimumKind);
    else if (outcome == SectionPlaneCommandResult::MaximumReached)
        showLimitNotification(kMaximumKind);
    else
        closeLimitNotification();
    return outcome;
}

SectionPlaneCommandResult SectionPlaneStateController::setKeepSide(SectionPlaneKeepSide keepSide)
{
    // Values outside the two known sides, such as a cast integer, are rejected.
    if (keepSide != SectionPlaneKeepSide::Normal && keepSide != SectionPlaneKeepSide::Reversed)
        return SectionPlaneCommandResult::Rejected;
    if (!verifyActiveDataContext())
        return SectionPlaneCommandResult::Unavailable;
    // Choosing the current side only validates the committed resources.
    if (keepSide == m_state.definition.keepSide)
        return mapBridgeResult(m_bridge->validateCommittedResources());
    const SectionPlaneCommandResult result = mapBridgeResult(m_bridge->updateKeepSide(keepSide));
    if (result == SectionPlaneCommandResult::Applied) {
        m_state.definition.keepSide = keepSide;
        emit keepSideChanged(keepSide);
    }
    return result;
}

SectionPlaneCommandResult SectionPlaneStateController::setAuxiliaryPlaneVisible(bool visible)
{
    if (!verifyActiveDataContext())
        return SectionPlaneCommandResult::Unavailable;
    if (visible == m_state.auxiliaryPlaneVisible)
        return mapBridgeResult(m_bridge->validateCommittedResources());
    const SectionPlaneCommandResult result = mapBridgeResult(m_bridge->setAuxiliaryPlaneVisible(visible));
    if (result == SectionPlaneCommandResult::Applied) {
        m_state.auxiliaryPlaneVisible = visible;
        emit auxiliaryPlaneVisibilityChanged(visible);
    }
    return result;
}

void SectionPlaneStateController::showLimitNotification(int kind)
{
    // Any kind other than minimum or maximum is ignored.
    if (kind != kMinimumKind && kind != kMaximumKind)
        return;
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    // Hitting the same limit again extends the notification and asks for attention instead of
    // stacking a new one. A different limit closes the old one, and a refresh that fails falls
    // through to create a fresh notification.
    if (m_limitNotificationId >= 0) {
        if (m_limitNotificationKind != kind) {
            manager->closeNotification(m_limitNotificationId);
        } else if (manager->refreshNotificationLifetime(m_limitNotificationId, kLimitNotificationLifetimeMs)) {
            manager->requestNotificationAttention(m_limitNotificationId);
            return;
        }
        m_limitNotificationId = -1;
        m_limitNotificationKind = kNoKind;
    }
    const QString title = kind == kMinimumKind ? tr("Elevation Minimum Reached") : tr("Elevation Maximum Reached");
    MessageBarInfo info;
    info.title = title;
    info.type = kLimitNotificationType;
    info.displayTime = kLimitNotificationLifetimeMs;
    // The returned id is kept; a negative id means no notification is tracked.
    m_limitNotificationId = manager->notificationInterface(info);
    m_limitNotificationKind = kind;
}

void SectionPlaneStateController::closeLimitNotification()
{
    if (m_limitNotificationId < 0)
        return;
    // The fields are cleared before closing, so a notificationClosed callback for this id finds
    // nothing left to clear.
    const int id = m_limitNotificationId;
    m_limitNotificationId = -1;
    m_limitNotificationKind = kNoKind;
    UxNotificationManager::getInstance()->closeNotification(id);
}

void SectionPlaneStateController::onNotificationClosed(int id)
{
    // A notification closed elsewhere (timeout, user) is forgotten so the next limit creates a new
    // one.
    if (id == m_limitNotificationId) {
        m_limitNotificationId = -1;
        m_limitNotificationKind = kNoKind;
    }
}

void SectionPlaneStateController::onThemeChanged()
{
    // The style is refreshed only while active; mapping the result resets the state if the bridge
    // lost its objects.
    if (isActive())
        mapBridgeResult(m_bridge->refreshAuxiliaryPlaneStyle(m_state.style));
}

void SectionPlaneStateController::onDataLoadSucceeded(const DataLoadResult& result)
{
    // Success for the pending request keeps the candidate model and ends the suspension without
    // restoring.
    if (isCandidateSuspensionPending() && m_pendingCandidateRequestId == result.requestId)
        finishSuspension(false);
    setAvailability(result.sceneNodeId != 0);
    // An active plane aimed at a node other than the loaded one is turned off.
    if (isActive() && !isCandidateSuspensionPending() && m_state.targetNodeId != result.sceneNodeId)
        deactivate();
}

void SectionPlaneStateController::onDataLoadEnded(const QString& requestId)
{
    // A failed or canceled load for the pending request is handled as a rollback.
    if (isCandidateSuspensionPending() && requestId == m_pendingCandidateRequestId)
        rollbackCandidatePresentation(requestId);
}

bool SectionPlaneStateController::onOwningThread(const char* operation) const
{
    // Synchronous routes may arrive from another thread; they are refused and logged rather than
    // touching scene objects.
    if (QThread::currentThread() == thread())
        return true;
    qWarning().noquote() << QStringLiteral("[SectionPlaneStateController] Owning-thread contract violated by %1")
                                .arg(QLatin1String(operation));
    return false;
}

bool SectionPlaneStateController::prepareCandidatePresentation(const QString& requestId)
{
    // Blank request ids are refused before any state changes.
    if (!onOwningThread("prepareCandidatePresentation") || requestId.trimmed().isEmpty())
        return false;
    // A repeated prepare with the pending id is answered true; any other id is refused while one
    // is pending.
    if (isCandidateSuspensionPending())
        return m_pendingCandidateRequestId == requestId;
    // A plane in the middle of a transition cannot be snapshotted consistently.
    if (m_state.phase == SectionPlanePhase::Activating || m_state.phase == SectionPlanePhase::Deactivating)
        return false;
    m_snapshot = m_state;
    // Restoration is promised only when the plane was active at the moment of preparation.
    m_restoreAfterRollback = isActive();
    m_pendingCandidateRequestId = requestId;
    emit candidatePresentationSuspensionStarted();
    if (m_restoreAfterRollback)
        deactivate(); // cleanup diagnostics are logged there; they never block the new model
    return true;
}

bool SectionPlaneStateController::restoreSnapshot()
{
    // Restoring requires a snapshot with a target and a footprint and a bridge with nothing
    // committed.
    if (m_snapshot.targetNodeId == 0 || !m_snapshot.worldBounds.hasFootprint() || m_bridge->hasCommittedResources())
        return false;
    // The context must still be the snapshot's node, otherwise the old plane would clip the wrong
    // model.
    if (queryActiveDataContextId() != m_snapshot.targetNodeId)
        return false;
    const auto scene =
        ZornaEventManager::sendSyncEventValue<std::shared_ptr<Scene>>(ZornaEventType::GetCanvasScene);
    // The snapshot's definition and visibility are reused, so elevation, keep side and auxiliary
    // plane come back as they were.
    if (!m_bridge->activate(scene, m_snapshot.targetNodeId, m_snapshot.worldBounds, m_snapshot.definition,
                            m_snapshot.auxiliaryPlaneVisible, m_snapshot.style)) {
        m_bridge->deactivate();
        reset();
        return false;
    }
    m_state = m_snapshot;
    m_state.phase = SectionPlanePhase::Active;
    emit activationStateChanged(true);
    return true;
}

bool SectionPlaneStateController::rollbackCandidatePresentation(const QString& requestId)
{
    if (!onOwningThread("rollbackCandidatePresentation") || requestId.trimmed().isEmpty())
        return false;
    // With nothing pending there is nothing to roll back, so the call succeeds.
    if (!isCandidateSuspensionPending())
        return true;
    if (m_pendingCandidateRequestId != requestId)
        return false;
    // When the plane was inactive before the suspension, nothing needs restoring and the rollback
    // counts as restored.
    const bool restored = !m_restoreAfterRollback || restoreSnapshot();
    finishSuspension(restored);
    return restored;
}

void SectionPlaneStateController::finishSuspension(bool restored)
{
    m_snapshot = SectionPlaneState();
    m_restoreAfterRollback = false;
    // Clearing the id ends isCandidateSuspensionPending before the signal fires, so receivers see
    // the suspension already over.
    m_pendingCandidateRequestId.clear();
    emit candidatePresentationSuspensionFinished(restored);
}

#include "moc_SectionPlaneStateController.cpp"
