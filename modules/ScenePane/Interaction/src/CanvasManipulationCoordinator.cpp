/*
 * Keeps registered manipulation targets in step with on-canvas handles and turns mouse input into
 * pose changes on those targets. Each registration pairs a target with a lifetime QObject, and the
 * coordinator copies the target's snapshots into a visual registry that draws and picks the
 * handles. Input goes through handleInputEvent into hover picking, then a drag session that
 * projects the target's normal onto the screen, then candidate poses sent back to the target,
 * whose new snapshot revision is read back. Hover and drag are combined into one highlighted id
 * and state, which goes to the registry and, as notifications, to the targets. Because any call
 * into a target may remove registrations, methods look a registration up again by id after each
 * such call.
 */
#include "ScenePaneInteraction/CanvasManipulationCoordinator.h"

#include "InteractionGeometry.h"

#include <ScenePaneNavigation/CameraManipulator.h>

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;
using State = CanvasManipulationInteractionState;

namespace {

// The only primitive-flags value registerTarget accepts. updateHover also requires it on both the
// pick hit and the registration.
constexpr std::uint32_t kPlaneTranslation = std::uint32_t(CanvasManipulationPrimitive::PlaneTranslation);
// Compared with event.button and with the event.buttons mask, so a press starts a drag only when
// left is the one button held.
constexpr int kLeftButton = 1;
// Screen pixels per worldStep that computeDragProjection uses when no probe direction projects to
// a usable distance.
constexpr double kFallbackScreenStep = 96.0;

// Succeeds only when the projector reports success and both screen coordinates are finite, so
// callers can do arithmetic on x and y without further checks.
bool project(CameraManipulator& projector, const Point3d& world, double& x, double& y)
{
    return projector.worldToScreen(world, x, y) && std::isfinite(x) && std::isfinite(y);
}

// Runs a call into a target, logging what it throws with the operation's text and the id.
template <class Call>
bool guarded(const char* what, quint64 id, Call&& call)
{
    // Returns true only when the call completes. Anything thrown is logged with the operation text
    // and id, then swallowed, so a throwing target never unwinds through the coordinator.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CanvasManipulationCoordinator] %1 for registration %2: %3")
                                    .arg(QLatin1String(what))
                                    .arg(id)
                                    .arg(QString::fromUtf8(e.what()));
    } catch (...) {
        // Exceptions not derived from std::exception carry no message, so only the operation and
        // id are logged.
        qWarning().noquote() << QStringLiteral("[CanvasManipulationCoordinator] %1 for registration").arg(QLatin1String(what))
                             << id;
    }
    return false;
}

} // namespace

CanvasManipulationCoordinator::CanvasManipulationCoordinator()
    : m_visualRegistry(std::make_unique<CanvasManipulationVisualRegistry>())
{
}

// shutdown already empties the registrations on the owning thread. This loop covers the case where
// shutdown returned early, so a later destroyed signal cannot call removeRegistration on a dead
// coordinator.
CanvasManipulationCoordinator::~CanvasManipulationCoordinator()
{
    shutdown();
    for (Registration& r : m_registrations)
        QObject::disconnect(r.lifetimeConnection);
    m_registrations.clear();
    m_visualRegistry.reset();
}

// Both the coordinator's QObject thread and, when an application exists, the application's thread
// must be the current thread. Otherwise the operation name is logged and the caller refuses to
// act.
bool CanvasManipulationCoordinator::isOnOwningThread(const char* operation) const
{
    QThread* current = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    if (current == thread() && (!app || app->thread() == current))
        return true;
    qWarning().noquote() << "[CanvasManipulationCoordinator] GUI-thread contract violated by" << operation;
    return false;
}

// Id 0 is never issued, because registerTarget returns 0 on failure, so it maps straight to null.
// The returned pointer stays valid only until m_registrations is next changed.
CanvasManipulationCoordinator::Registration* CanvasManipulationCoordinator::find(quint64 id)
{
    if (id == 0)
        return nullptr;
    const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [id](const Registration& r) { return r.id == id; });
    return it == m_registrations.end() ? nullptr : &*it;
}

// Usable only while the target pointer is set and the lifetime context pointer has not been
// cleared by the context's destruction.
bool CanvasManipulationCoordinator::reachable(const Registration& r)
{
    return r.target && !r.lifetimeContext.isNull();
}

// ---- Registration -------------------------------------------------------------------------------------------

quint64 CanvasManipulationCoordinator::registerTarget(const CanvasManipulationBinding& binding)
{
    // Every rejection returns 0, and after shutdown no registration is accepted.
    if (!isOnOwningThread("registerTarget") || m_shutDown)
        return 0;
    if (!binding.target || !binding.lifetimeContext) {
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: target and lifetimeContext are required.";
        return 0;
    }
    if (binding.lifetimeContext->thread() != thread()) {
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: lifetimeContext must belong to the "
                                "Coordinator GUI thread.";
        return 0;
    }
    // Registering the same target again with a live identical lifetime context and identical flags
    // returns the existing id. The same target with any other binding is rejected rather than
    // replaced.
    for (const Registration& r : m_registrations) {
        if (r.target != binding.target)
            continue;
        if (!r.lifetimeContext.isNull() && r.lifetimeContext.data() == binding.lifetimeContext
            && r.primitiveFlags == binding.primitiveFlags)
            return r.id;
        qWarning().noquote() << "[CanvasManipulationCoordinator] duplicate registration rejected: binding differs from "
                                "the existing target registration.";
        return 0;
    }
    if (binding.primitiveFlags != kPlaneTranslation) {
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: unsupported primitive flags="
                             << binding.primitiveFlags;
        return 0;
    }
    // Treating 0 and the maximum as exhausted means ids never wrap round to the reserved value 0.
    if (m_nextRegistrationId == 0 || m_nextRegistrationId == std::numeric_limits<quint64>::max()) {
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: registration ID space exhausted.";
        return 0;
    }
    const quint64 id = m_nextRegistrationId++;

    Registration registration;
    registration.id = id;
    registration.target = binding.target;
    registration.lifetimeContext = binding.lifetimeContext;
    registration.primitiveFlags = binding.primitiveFlags;
    // Destroying the lifetime context removes the registration on its own. The id is captured by
    // value because the Registration is moved into the vector afterwards.
    registration.lifetimeConnection =
        connect(binding.lifetimeContext, &QObject::destroyed, this, [this, id] { (void)removeRegistration(id); });
    if (!registration.lifetimeConnection) {
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: lifetime connection failed.";
        return 0;
    }
    if (!m_visualRegistry->addSlot(id, binding.primitiveFlags, QColor(0, 120, 212, 255))) {
        // Disconnects first so a rejected registration leaves no connection to its lifetime
        // context.
        QObject::disconnect(registration.lifetimeConnection);
        qWarning().noquote() << "[CanvasManipulationCoordinator] registration rejected: visual slot creation failed.";
        return 0;
    }
    if (m_visualRegistry->isRenderContextReady())
        (void)m_visualRegistry->createVisual(id); // without one the slot waits for the next render context
    // Stored before refreshRegistration, which finds the registration by id.
    m_registrations.push_back(std::move(registration));
    if (m_renderContextReady)
        refreshRegistration(id);
    return id;
}

bool CanvasManipulationCoordinator::unregisterTarget(quint64 id)
{
    // Id 0 is rejected here, before the registry is touched.
    if (!isOnOwningThread("unregisterTarget") || m_shutDown || id == 0)
        return false;
    return removeRegistration(id);
}

// Clears the notified state before clearInteraction, so updateInteractionStates sees no previous
// id and sends no Idle notice to the target being removed.
bool CanvasManipulationCoordinator::removeRegistration(quint64 id)
{
    if (!find(id))
        return false;
    if (m_notifiedId == id) {
        m_notifiedId = 0;
        m_notifiedState = State::Idle;
    }
    clearInteraction(id);
    m_visualRegistry->removeSlot(id);
    // Searched again because clearInteraction can notify other targets, and they may already have
    // erased this registration.
    const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [id](const Registration& r) { return r.id == id; });
    if (it == m_registrations.end())
        return false;
    QObject::disconnect(it->lifetimeConnection);
    m_registrations.erase(it);
    markDirty();
    return true;
}

// ---- Render context and frames ------------------------------------------------------------------------------

bool CanvasManipulationCoordinator::initializeRenderContext(const std::shared_ptr<mervik::SceneBridge::Viewer>& viewer,
                                                            const std::shared_ptr<mervik::SceneBridge::Scene>& scene,
                                                            const std::shared_ptr<mervik::SceneBridge::Stage>& stage)
{
    if (!isOnOwningThread("initializeRenderContext") || m_shutDown)
        return false;
    // Drops hover and drag and forgets every snapshot, so synchronizeVisuals applies each target's
    // snapshot afresh against the new context even when its revision is unchanged.
    cancelSession();
    resetSnapshotStates();
    m_renderContextReady = m_visualRegistry->initializeRenderContext(viewer, scene, stage);
    if (m_renderContextReady)
        synchronizeVisuals();
    return m_renderContextReady;
}

void CanvasManipulationCoordinator::releaseRenderContext()
{
    if (!isOnOwningThread("releaseRenderContext") || m_shutDown)
        return;
    // Hover and drag end before the registry loses its visuals, so no highlight refers to a
    // released visual.
    cancelSession();
    m_visualRegistry->releaseRenderContext();
    m_renderContextReady = false;
    resetSnapshotStates();
}

void CanvasManipulationCoordinator::resetSnapshotStates()
{
    // With hasSnapshot false, the next refresh applies the snapshot whatever its revision.
    for (Registration& r : m_registrations) {
        r.snapshotRevision = 0;
        r.hasSnapshot = false;
        r.interactive = false;
    }
}

void CanvasManipulationCoordinator::setDevicePixelRatio(double ratio)
{
    if (!isOnOwningThread("setDevicePixelRatio") || m_shutDown)
        return;
    m_visualRegistry->setDevicePixelRatio(ratio);
}

void CanvasManipulationCoordinator::synchronizeVisuals()
{
    if (!isOnOwningThread("synchronizeVisuals") || m_shutDown || !m_renderContextReady)
        return;
    // If the registry lost its context while the coordinator still thinks it is ready, the
    // coordinator releases its own state to match.
    if (!m_visualRegistry->isRenderContextReady()) {
        releaseRenderContext();
        return;
    }
    // Ids are copied first because refreshRegistration calls into targets that may add or remove
    // registrations, which would break a direct loop over m_registrations.
    std::vector<quint64> ids;
    ids.reserve(m_registrations.size());
    for (const Registration& r : m_registrations)
        ids.push_back(r.id);
    for (quint64 id : ids)
        refreshRegistration(id);
}

bool CanvasManipulationCoordinator::takeRenderUpdateRequested()
{
    if (!isOnOwningThread("takeRenderUpdateRequested"))
        return false;
    // Read-and-clear: each request is reported once.
    const bool requested = m_renderUpdateRequested;
    m_renderUpdateRequested = false;
    return requested;
}

void CanvasManipulationCoordinator::refreshThemeColors()
{
    if (m_shutDown || !m_visualRegistry)
        return;
    // Marks dirty only when the registry reports that its colours changed.
    if (m_visualRegistry->refreshThemeColors())
        markDirty();
}

// One-way: after this, every entry point that checks m_shutDown returns early. Registrations are
// dropped without sending Idle to their targets.
void CanvasManipulationCoordinator::shutdown()
{
    if (!isOnOwningThread("shutdown") || m_shutDown)
        return;
    m_hoveredId = 0;
    m_session = DragSession{};
    m_notifiedId = 0; // nobody is told anything any more
    m_notifiedState = State::Idle;
    m_visualRegistry->shutdown();
    m_renderContextReady = false;
    for (Registration& r : m_registrations)
        QObject::disconnect(r.lifetimeConnection);
    m_registrations.clear();
    m_renderUpdateRequested = false;
    m_shutDown = true;
}

// ---- Snapshots ----------------------------------------------------------------------------------------------

bool CanvasManipulationCoordinator::readSnapshot(Registration& r, CanvasManipulationSnapshot& snapshot)
{
    // False when the target is unreachable, reports failure, or throws.
    if (!reachable(r))
        return false;
    ICanvasManipulationTarget* target = r.target;
    bool answer = false;
    if (!guarded("snapshot read threw", r.id, [&] { answer = target->getManipulationSnapshot(snapshot); }))
        return false;
    return answer;
}

// Records the snapshot's revision and returns whether the registration ends up visible and
// interactive. An invisible snapshot hides the visual. An invalid pose, a non-finite handle or a
// failed visual update invalidates the registration. Without force, an unchanged revision returns
// the cached interactive flag without touching the visual: stored revision 5 and snapshot revision
// 5 return r->interactive at once.
bool CanvasManipulationCoordinator::applySnapshot(Registration& registration, const CanvasManipulationSnapshot& snapshot,
                                                  bool force)
{
    const quint64 id = registration.id;
    Registration* r = &registration;
    const bool changed = !r->hasSnapshot || r->snapshotRevision != snapshot.revision;
    r->snapshotRevision = snapshot.revision;
    r->hasSnapshot = true;
    if (!snapshot.visible) {
        r->interactive = false;
        clearInteraction(id);
        m_visualRegistry->hideVisual(id);
        markDirty();
        return false;
    }
    if (snapshot.pose().isValid() && finite(snapshot.handlePosition)) {
        if (!snapshot.interactive) {
            r->interactive = false;
            clearInteraction(id);
            // clearInteraction can notify targets, which may unregister this one, so the reference
            // passed in may no longer be valid. The registration is looked up again.
            if (!(r = find(id)))
                return false;
        }
        if (!force && !changed)
            return r->interactive;
        if (m_visualRegistry->updateVisual(id, snapshot)) {
            r->interactive = snapshot.interactive;
            markDirty();
            return r->interactive;
        }
    }
    invalidateRegistration(*r);
    return false;
}

void CanvasManipulationCoordinator::invalidateRegistration(Registration& r)
{
    const quint64 id = r.id;
    // Decided before the fields are reset: a redraw is requested only when the registration was
    // interactive, hovered or dragged.
    const bool mattered = r.interactive || m_hoveredId == id || m_session.registrationId == id;
    r.snapshotRevision = 0;
    r.hasSnapshot = false;
    r.interactive = false;
    clearInteraction(id);
    m_visualRegistry->hideVisual(id);
    if (mattered)
        markDirty();
}

void CanvasManipulationCoordinator::refreshRegistration(quint64 id)
{
    Registration* r = find(id);
    if (!r)
        return;
    CanvasManipulationSnapshot snapshot;
    // A failed read can also reach target code that unregistered the entry, hence the second
    // lookup.
    if (!reachable(*r) || !readSnapshot(*r, snapshot)) {
        if ((r = find(id)))
            invalidateRegistration(*r);
        return;
    }
    // A revision the drag did not cause means somebody else moved the target: the drag ends.
    if (m_session.registrationId == id && snapshot.revision != m_session.appliedRevision)
        clearInteraction(id);
    // Skips work when this revision is already applied, which is also the case straight after a
    // drag step stored its own revision.
    if (!(r = find(id)) || (r->hasSnapshot && r->snapshotRevision == snapshot.revision))
        return;
    (void)applySnapshot(*r, snapshot, false);
}

// ---- Input --------------------------------------------------------------------------------------------------

bool CanvasManipulationCoordinator::handleInputEvent(const CanvasInputEvent& event, CameraManipulator* projector)
{
    // Returns true when the event is consumed by a hover or drag interaction.
    if (!isOnOwningThread("handleInputEvent") || m_shutDown)
        return false;
    switch (event.kind) {
    case CanvasInputEvent::MousePress:
    case CanvasInputEvent::MouseDoubleClick:
        // While dragging, any further press or double click is swallowed.
        if (hasActiveSession())
            return true;
        if (event.button != kLeftButton || event.buttons != kLeftButton)
            return false;
        updateHover(event.x, event.y);
        return m_hoveredId != 0 && beginDrag(m_hoveredId, event.x, event.y, projector);
    case CanvasInputEvent::MouseMove:
        if (!hasActiveSession()) {
            updateHover(event.x, event.y);
            return false;
        }
        // A move with the left button no longer held means the release was never delivered, so the
        // drag is cancelled and hover is picked again.
        if (event.buttons & kLeftButton) {
            updateDrag(event.x, event.y);
        } else {
            cancelSession();
            updateHover(event.x, event.y);
        }
        return true;
    case CanvasInputEvent::MouseRelease:
        if (!hasActiveSession())
            return false;
        // Releasing a button other than left is consumed, but the drag goes on.
        if (event.button != kLeftButton)
            return true;
        m_session = DragSession{}; // the target keeps the last pose it applied
        updateInteractionStates();
        updateHover(event.x, event.y);
        return true;
    case CanvasInputEvent::Wheel:
        // Wheel events count as consumed only while a drag is active.
        return hasActiveSession();
    case CanvasInputEvent::Cancel:
        cancelSession();
        return false;
    default:
        return false;
    }
}

void CanvasManipulationCoordinator::updateHover(int x, int y)
{
    quint64 hovered = 0;
    ManipulationPickHit hit;
    // Hover is set only when the pick lands on a plane-translation handle of a reachable,
    // interactive registration. Any other pick clears it.
    if (m_visualRegistry->pickHandle(x, y, hit) && hit.primitiveFlags == kPlaneTranslation) {
        const Registration* r = find(hit.registrationId);
        if (r && r->interactive && reachable(*r) && r->primitiveFlags == kPlaneTranslation)
            hovered = r->id;
    }
    if (hovered == m_hoveredId)
        return;
    m_hoveredId = hovered;
    updateInteractionStates();
    markDirty();
}

// Reads the snapshot again at press time so the drag starts from the target's latest pose.
// applySnapshot must report the registration as interactive.
bool CanvasManipulationCoordinator::beginDrag(quint64 id, int x, int y, CameraManipulator* projector)
{
    Registration* r = find(id);
    if (!r || !projector || !r->interactive || !reachable(*r))
        return false;
    CanvasManipulationSnapshot snapshot;
    if (!readSnapshot(*r, snapshot)) {
        if ((r = find(id)))
            invalidateRegistration(*r);
        return false;
    }
    if (!(r = find(id)) || !applySnapshot(*r, snapshot, false))
        return false;
    DragSession session;
    session.registrationId = id;
    session.pressX = x;
    session.pressY = y;
    session.startSnapshot = snapshot;
    session.appliedRevision = snapshot.revision;
    if (!computeDragProjection(snapshot, *projector, session))
        return false;
    // The session is installed only once the projection succeeded, so a failed begin leaves no
    // half-built drag.
    m_session = session;
    m_hoveredId = id;
    updateInteractionStates();
    return true;
}

bool CanvasManipulationCoordinator::computeDragProjection(const CanvasManipulationSnapshot& snapshot,
                                                          CameraManipulator& projector, DragSession& session)
{
    // A zero or non-finite normal gives no drag direction, so the drag cannot start.
    const double length = snapshot.normal.length();
    if (!std::isfinite(length) || length <= 1e-9)
        return false;
    const Vector3d axis = snapshot.normal / length;
    double x0 = 0, y0 = 0;
    if (!project(projector, snapshot.handlePosition, x0, y0))
        return false;
    // One world step is 1% of the larger of width and height, with a floor of 1e-6. For width 200
    // and height 50 that is 2.
    const double worldStep = std::max(0.01 * (snapshot.height > snapshot.width ? snapshot.height : snapshot.width), 1e-6);
    session.axis = axis;
    session.worldStep = worldStep;
    double x1 = 0, y1 = 0;
    if (project(projector, snapshot.handlePosition + axis * worldStep, x1, y1)) {
        const double distance = std::hypot(x1 - x0, y1 - y0);
        // The on-screen direction is used only if one world step covers at least 1 pixel. A
        // shorter one would make the drag over-sensitive and numerically unstable.
        if (std::isfinite(distance) && distance >= 1.0) {
            session.screenAxisX = x1 - x0;
            session.screenAxisY = y1 - y0;
            return true;
        }
    }
    // The axis points at the viewer: moving the mouse up moves along +axis, at the scale of the
    // largest screen step of a world axis.
    double g = -1.0;
    for (const Vector3d& probe : {Vector3d(1, 0, 0), Vector3d(-1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, -1, 0),
                                  Vector3d(0, 0, 1), Vector3d(0, 0, -1)}) {
        double px = 0, py = 0;
        if (!project(projector, snapshot.handlePosition + probe * worldStep, px, py))
            continue;
        const double distance = std::hypot(px - x0, py - y0);
        if (std::isfinite(distance))
            g = std::max(g, distance);
    }
    // Every probe failing, or all of them collapsing onto one point, leaves g at -1 or near zero,
    // so the fixed fallback applies.
    if (!std::isfinite(g) || g <= 1e-6)
        g = kFallbackScreenStep;
    session.screenAxisX = 0.0;
    session.screenAxisY = -g;
    return true;
}

void CanvasManipulationCoordinator::updateDrag(int x, int y)
{
    const quint64 id = m_session.registrationId;
    Registration* r = find(id);
    if (!r || !reachable(*r)) {
        clearInteraction(id);
        return;
    }
    CanvasManipulationSnapshot snapshot;
    if (!readSnapshot(*r, snapshot)) {
        if ((r = find(id)))
            invalidateRegistration(*r);
        return;
    }
    if (!(r = find(id)))
        return;
    // A revision this drag did not produce ends the drag and force-applies the target's state.
    if (snapshot.revision != m_session.appliedRevision) {
        clearInteraction(id);
        if ((r = find(id)))
            (void)applySnapshot(*r, snapshot, true);
        return;
    }
    if (!applySnapshot(*r, snapshot, false) || m_session.registrationId != id)
        return;
    // t is the mouse movement projected onto the screen axis, in world steps. With screen axis
    // (30, 40), l is 2500. A move of (60, 80) gives 5000 / 2500 = 2 steps, and with worldStep 2
    // that is t = 4. This gives an absolute offset from the press point, so errors do not add up
    // across moves.
    const double l = m_session.screenAxisX * m_session.screenAxisX + m_session.screenAxisY * m_session.screenAxisY;
    if (!std::isfinite(l) || l <= 0.0) {
        clearInteraction(id);
        return;
    }
    const double t = (double(x - m_session.pressX) * m_session.screenAxisX
                      + double(y - m_session.pressY) * m_session.screenAxisY)
                     / l * m_session.worldStep;
    if (!std::isfinite(t))
        return;
    CanvasManipulationPose candidate = m_session.startSnapshot.pose();
    // Only the origin moves, along the normal, from the pose at the start of the drag. All other
    // pose fields are kept.
    candidate.origin = m_session.startSnapshot.origin + m_session.axis * t;
    if (!candidate.isValid() || !(r = find(id)) || !reachable(*r))
        return;

    CanvasManipulationApplyResult result = CanvasManipulationApplyResult::Rejected;
    ICanvasManipulationTarget* target = r->target;
    (void)guarded("candidate apply threw", id, [&] { result = target->applyCandidatePose(candidate); });
    // The target may have been unregistered meanwhile.
    if (!(r = find(id)) || result == CanvasManipulationApplyResult::Unchanged)
        return;
    // Rejected, or any other result that is not Applied, invalidates the registration.
    if (result != CanvasManipulationApplyResult::Applied) {
        invalidateRegistration(*r);
        return;
    }
    CanvasManipulationSnapshot applied;
    const bool read = readSnapshot(*r, applied);
    if (!(r = find(id)))
        return;
    if (!read) {
        invalidateRegistration(*r);
    } else if (applied.revision < m_session.appliedRevision) {
        clearInteraction(id);
        if ((r = find(id)))
            (void)applySnapshot(*r, applied, true);
    } else if (applySnapshot(*r, applied, true) && m_session.registrationId == id) {
        m_session.appliedRevision = applied.revision;
    }
}

void CanvasManipulationCoordinator::cancelSession()
{
    if (!isOnOwningThread("cancelSession"))
        return;
    // Noted before the reset so a redraw is requested only when there was something to clear.
    const bool existed = m_hoveredId != 0 || hasActiveSession();
    m_hoveredId = 0;
    m_session = DragSession{};
    updateInteractionStates();
    if (existed)
        markDirty();
}

void CanvasManipulationCoordinator::clearInteraction(quint64 id)
{
    // Acts only when the id is the hovered or dragged one. Id 0 never matches, so
    // clearInteraction(0) does nothing.
    const bool hovered = id != 0 && m_hoveredId == id;
    const bool dragged = id != 0 && m_session.registrationId == id;
    if (hovered)
        m_hoveredId = 0;
    if (dragged)
        m_session = DragSession{};
    if (!hovered && !dragged)
        return;
    updateInteractionStates();
    markDirty();
}

void CanvasManipulationCoordinator::updateInteractionStates()
{
    quint64 id = 0;
    State state = State::Idle;
    // A drag takes priority over hover. Active beats Hovered, and Idle with id 0 when neither
    // holds.
    if (hasActiveSession()) {
        id = m_session.registrationId;
        state = State::Active;
    } else if (m_hoveredId != 0) {
        id = m_hoveredId;
        state = State::Hovered;
    }
    bool changed = m_visualRegistry && m_visualRegistry->setHighlight(id, state);
    const quint64 previousId = m_notifiedId;
    const State previousState = m_notifiedState;
    // Stored first: a target may unregister itself from inside its notification.
    m_notifiedId = id;
    m_notifiedState = state;
    // When the highlighted id changes, the old target is sent Idle and then the new target its
    // state. If only the state changes, one notice goes out: hovering id 7 and then pressing on it
    // sends Active to 7 alone.
    if (id != previousId) {
        if (previousId != 0) {
            notifyTargetInteractionState(previousId, State::Idle);
            changed = true;
        }
        if (id != 0) {
            notifyTargetInteractionState(id, state);
            changed = true;
        }
    } else if (id != 0 && state != previousState) {
        notifyTargetInteractionState(id, state);
        changed = true;
    }
    if (changed)
        markDirty();
}

void CanvasManipulationCoordinator::notifyTargetInteractionState(quint64 id, State state)
{
    // Silently skipped when the registration was already removed or its context destroyed.
    const Registration* r = find(id);
    if (!r || !reachable(*r))
        return;
    ICanvasManipulationTarget* target = r->target;
    (void)guarded("interaction state update threw", id, [&] { target->onInteractionStateChanged(state); });
}

#include "ScenePaneInteraction/moc_CanvasManipulationCoordinator.cpp"
