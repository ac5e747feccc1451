/*
 * Bridges the section plane's state controller and the canvas manipulation coordinator, all on the
 * GUI thread. initialize connects the controller's four change signals to a revision counter and
 * subscribes to the canvas-ready event, whose handler calls tryRegister to get a registration id
 * through a synchronous event. After that the coordinator asks for snapshots stamped with the
 * current revision and proposes poses, whose height becomes a new elevation. shutdown clears the
 * initialized flag, unregisters, then latches the adapter shut, so every later initialize,
 * snapshot or apply call refuses.
 */
#include "SectionPlaneManipulationAdapter.h"

#include "SectionPlaneStateController.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QWidget>

#include <limits>

SectionPlaneManipulationAdapter::SectionPlaneManipulationAdapter(QPointer<SectionPlaneStateController> stateController,
                                                                 quint64 revision, QObject* parent)
    : QObject(parent)
    , m_stateController(std::move(stateController))
    , m_revision(revision)
{
    // Registers the binding type with Qt's metatype system under its name, so the binding can
    // travel through the event calls below.
    qRegisterMetaType<CanvasManipulationBinding>("CanvasManipulationBinding");
}

SectionPlaneManipulationAdapter::~SectionPlaneManipulationAdapter()
{
    shutdown();
}

// Both the object's own thread and, when an application object exists, the application's thread
// must be current; without an application only the object's thread is checked.
bool SectionPlaneManipulationAdapter::onOwningThread(const char* operation) const
{
    QThread* current = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    if (thread() == current && (!app || app->thread() == current))
        return true;
    qWarning().noquote() << "[SectionPlaneManipulationAdapter] GUI-thread contract violated by" << operation;
    return false;
}

bool SectionPlaneManipulationAdapter::initialize()
{
    if (!onOwningThread("initialize") || m_shutDown || !m_stateController)
        return false;
    // A second successful call returns here before connecting anything, so the state signals are
    // never connected twice by repeated initialize calls.
    if (m_initialized)
        return true;
    using S = SectionPlaneStateController;
    // Every change a snapshot reflects advances the revision, so snapshots taken before and after
    // a change carry different revisions.
    connect(m_stateController, &S::activationStateChanged, this, &SectionPlaneManipulationAdapter::bumpRevision);
    connect(m_stateController, &S::elevationChanged, this, &SectionPlaneManipulationAdapter::bumpRevision);
    connect(m_stateController, &S::keepSideChanged, this, &SectionPlaneManipulationAdapter::bumpRevision);
    connect(m_stateController, &S::auxiliaryPlaneVisibilityChanged, this, &SectionPlaneManipulationAdapter::bumpRevision);
    const int route = ZornaEventManager::registerEvent(
        ZornaEventType::CanvasWidgetReady,
        [this](const QVariant& payload) {
            // The payload is either the canvas itself or a list whose first element is the canvas;
            // anything that is not a QWidget arrives as null and is ignored.
            const QVariant value = payload.userType() == QMetaType::QVariantList && !payload.toList().isEmpty()
                                       ? payload.toList().first()
                                       : payload;
            onCanvasWidgetReady(qobject_cast<QWidget*>(value.value<QObject*>()));
        },
        this, EventThreadType::GuiThread);
    // A route id below 1 is a refusal; the signals stay connected, but bumpRevision and
    // onCanvasWidgetReady do nothing while m_initialized is false.
    if (route < 1)
        return false;
    m_initialized = true;
    return true;
}

void SectionPlaneManipulationAdapter::bumpRevision()
{
    // The revision saturates instead of wrapping back to 0: at the largest quint64 it stays there.
    if (m_initialized && m_revision != std::numeric_limits<quint64>::max())
        ++m_revision;
}

void SectionPlaneManipulationAdapter::onCanvasWidgetReady(QWidget* canvas)
{
    if (m_initialized && canvas)
        tryRegister();
}

void SectionPlaneManipulationAdapter::tryRegister()
{
    // Only one registration is held, so once an id is nonzero, repeated canvas-ready events do
    // nothing.
    if (!onOwningThread("tryRegister") || !m_initialized || m_registrationId != 0 || !m_stateController)
        return;
    CanvasManipulationBinding binding;
    binding.target = this;
    binding.lifetimeContext = this;
    binding.primitiveFlags = 1;
    // The coordinator answers synchronously; an id of 0 is a refusal and leaves the next
    // canvas-ready event free to try again.
    m_registrationId =
        ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::RegisterCanvasManipulationTarget, binding);
}

void SectionPlaneManipulationAdapter::unregisterManipulation()
{
    if (!onOwningThread("unregisterManipulation") || m_registrationId == 0)
        return;
    // The id is cleared before the synchronous send, so a call re-entering during the send finds
    // nothing to unregister; the reply is not checked, so the adapter counts as unregistered
    // either way.
    const quint64 id = m_registrationId;
    m_registrationId = 0;
    ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::UnregisterCanvasManipulationTarget, id);
}

void SectionPlaneManipulationAdapter::shutdown()
{
    if (m_shutDown || !onOwningThread("shutdown"))
        return;
    // Clearing m_initialized first makes snapshot and apply requests refuse during the unregister;
    // m_shutDown is set only after a passed thread check, so a call from the wrong thread leaves
    // shutdown still possible later.
    m_initialized = false;
    unregisterManipulation();
    m_shutDown = true;
}

bool SectionPlaneManipulationAdapter::currentPose(CanvasManipulationPose& pose, bool active) const
{
    const SectionPlaneState& state = m_stateController->state();
    const auto& definition = state.definition;
    pose.origin = definition.point;
    // Keep side Normal reports the negated plane normal and Reversed the normal as stored; any
    // other keep side yields no pose.
    if (definition.keepSide == SectionPlaneKeepSide::Normal)
        pose.normal = mervik::geometry::Vector3d(-definition.normal.x, -definition.normal.y, -definition.normal.z);
    else if (definition.keepSide == SectionPlaneKeepSide::Reversed)
        pose.normal = definition.normal;
    else
        return false;
    // An inactive plane has zero size; an active one spans the world bounds' x and y extents, e.g.
    // x 0..10 and y 2..6 give 10 by 4.
    pose.width = active ? state.worldBounds.maxX - state.worldBounds.minX : 0.0;
    pose.height = active ? state.worldBounds.maxY - state.worldBounds.minY : 0.0;
    return true;
}

bool SectionPlaneManipulationAdapter::getManipulationSnapshot(CanvasManipulationSnapshot& snapshot)
{
    if (!onOwningThread("getManipulationSnapshot") || !m_initialized || m_shutDown || !m_stateController)
        return false;
    const bool active = m_stateController->isActive();
    const SectionPlaneState& state = m_stateController->state();
    // While inactive, a snapshot is given only in the Inactive phase, describing a hidden,
    // non-interactive plane of zero size.
    if (!active && state.phase != SectionPlanePhase::Inactive)
        return false;
    CanvasManipulationPose pose;
    if (!currentPose(pose, active))
        return false;
    if (active && !pose.isValid())
        return false;
    snapshot.revision = m_revision;
    // The plane is shown and draggable only when it is active and the translucent plane is
    // visible; the handle sits at the definition point.
    snapshot.visible = snapshot.interactive = active && state.auxiliaryPlaneVisible;
    snapshot.origin = pose.origin;
    snapshot.normal = pose.normal;
    snapshot.width = pose.width;
    snapshot.height = pose.height;
    snapshot.handlePosition = state.definition.point;
    snapshot.accentColor = state.style.accentColor;
    return true;
}

// The coordinator's results: Applied took the pose, Unchanged kept the plane where it is while the drag
// goes on (an unusable candidate, a hidden plane, a refused move), Rejected cannot be dragged now.
CanvasManipulationApplyResult SectionPlaneManipulationAdapter::applyCandidatePose(const CanvasManipulationPose& pose)
{
    if (!onOwningThread("applyCandidatePose") || !m_initialized || m_shutDown || !m_stateController)
        return CanvasManipulationApplyResult::Rejected;
    // An unusable candidate keeps the drag going with nothing changed, whereas an inactive plane
    // or one without a usable current pose cannot be dragged at all.
    if (!pose.isValid())
        return CanvasManipulationApplyResult::Unchanged;
    if (!m_stateController->isActive())
        return CanvasManipulationApplyResult::Rejected;
    CanvasManipulationPose current;
    if (!currentPose(current, true) || !current.isValid())
        return CanvasManipulationApplyResult::Rejected;
    if (!m_stateController->state().auxiliaryPlaneVisible)
        return CanvasManipulationApplyResult::Unchanged;
    // Only the candidate's z is used. Reaching the minimum or maximum still counts as Applied, a
    // refused elevation keeps the drag going unchanged, and any other outcome ends it as Rejected.
    switch (m_stateController->setElevation(pose.origin.z, false)) {
    case SectionPlaneCommandResult::Applied:
    case SectionPlaneCommandResult::MinimumReached:
    case SectionPlaneCommandResult::MaximumReached:
        return CanvasManipulationApplyResult::Applied;
    case SectionPlaneCommandResult::Rejected:
        return CanvasManipulationApplyResult::Unchanged;
    default:
        return CanvasManipulationApplyResult::Rejected;
    }
}

// Interaction state changes need no handling here.
void SectionPlaneManipulationAdapter::onInteractionStateChanged(CanvasManipulationInteractionState)
{
}

#include "moc_SectionPlaneManipulationAdapter.cpp"
