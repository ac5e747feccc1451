// Presenting a candidate model while it is being opened: save, frame, report the first frame that
// shows it, then keep or restore.
#include "ScenePaneCanvas/HexarCanvas.h"

#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/CameraMath.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <QDebug>

#include <cmath>

using namespace mervik::SceneBridge;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// Captures everything rollbackOpenPresentation puts back: the view, the home view, the bounds and
// the bounds-default flag.
ManipulatorViewState saveState(const CameraManipulator& m)
{
    return {m.view, m.homeView, m.sceneBounds, m.defaultViewFromBounds};
}

// Checks finiteness only; presentOpenCandidate checks the min/max order itself.
bool finiteBounds(const TarsilonDataBounds& b)
{
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.minZ) && std::isfinite(b.maxX)
        && std::isfinite(b.maxY) && std::isfinite(b.maxZ);
}

bool finite(const double (&v)[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

// Returns 0 without a viewer. Callers compare against a recorded index to tell whether a frame has
// been drawn since.
quint64 HexarCanvas::currentFrameIndex() const
{
    return m_viewer ? quint64(m_viewer->getCurrentFrameContext().frameIndex) : 0;
}

bool HexarCanvas::presentOpenCandidate(const ViewerCanvasOpenPresentationRequest& request)
{
    const QString id = request.requestId.trimmed();
    const TarsilonDataBounds& b = request.bounds;
    // Rejects a blank id, node 0, non-finite or inverted bounds, and a missing manipulator, stage
    // or valid scene, all before anything is changed.
    if (id.isEmpty() || request.sceneNodeId == 0 || !finiteBounds(b) || b.minX > b.maxX || b.minY > b.maxY
        || b.minZ > b.maxZ || !m_activeManipulator || !m_orbitManipulator || !m_flyManipulator || !m_stage
        || !m_scene || !m_scene->isValid())
        return false;
    if (m_openPresentationSavedState)
        return id == m_pendingPresentation.requestId && request.sceneNodeId == m_pendingPresentation.sceneNodeId;
    if (!m_scene->getNode(request.sceneNodeId))
        return false;

    // The state is saved before any change, so each failure path below can roll back.
    auto saved = std::make_unique<OpenPresentationSavedState>();
    saved->manipulatorMode = m_manipulatorMode;
    saved->orbitState = saveState(*m_orbitManipulator);
    saved->flyState = saveState(*m_flyManipulator);
    m_openPresentationSavedState = std::move(saved);
    m_pendingPresentation = PendingOpenPresentation();
    m_pendingPresentation.requestId = id;
    m_pendingPresentation.sceneNodeId = request.sceneNodeId;
    // The frame index at this point is the baseline: checkOpenPresentationFramePresented waits for
    // a later frame.
    m_pendingPresentation.frameIndex = currentFrameIndex();

    if (!isValidBounds(Point3d(b.minX, b.minY, b.minZ), Point3d(b.maxX, b.maxY, b.maxZ))) {
        qWarning().noquote() << QStringLiteral("Cannot present Canvas candidate with unusable bounds: requestId=%1, sceneNodeId=%2")
                                    .arg(id)
                                    .arg(request.sceneNodeId);
        (void)rollbackOpenPresentation(id);
        return false;
    }
    if (!setManipulatorMode(ViewerCanvasManipulatorMode::Orbit)) {
        qWarning().noquote() << QStringLiteral("Cannot reset Canvas navigation mode for open presentation: requestId=%1").arg(id);
        (void)rollbackOpenPresentation(id);
        return false;
    }
    const BoundingBox3D bounds{b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    // Both manipulators receive the candidate's bounds and default-from-bounds framing, so a later
    // switch to fly frames the same model.
    for (CameraManipulator* m : {static_cast<CameraManipulator*>(m_orbitManipulator.get()),
                                 static_cast<CameraManipulator*>(m_flyManipulator.get())}) {
        m->defaultViewFromBounds = true;
        m->sceneBounds = bounds;
    }
    // A rejected spawn point is ignored, and the bounds-based default view stays in place.
    if (request.hasSpawnPoint)
        (void)applySpawnPointHome(id, request.spawnPoint);
    m_activeManipulator->resetToDefaultView(true);
    syncNavigationFeedback();
    requestFrame();
    emit manipulatorModeChanged(m_manipulatorMode);
    // A hidden window draws no frame to trigger the check, so it is queued here instead.
    if (isTopWindowHidden())
        QMetaObject::invokeMethod(this, &HexarCanvas::checkOpenPresentationFramePresented, Qt::QueuedConnection);
    return true;
}

// Callers pass only a spawn point the data defines (the request's hasSpawnPoint).
bool HexarCanvas::applySpawnPointHome(const QString& requestId, const TarsilonDataSpawnPoint& spawnPoint)
{
    // Forward and up must be finite with squared length of at least 1e-20. Forward is normalized,
    // and the target is placed at a focus distance taken from the bounds alone, without a pick;
    // for example, a bounds diagonal of 4 turns 10 into 8. Both manipulators receive the same home
    // view.
    if (!m_activeManipulator)
        return false;
    const Point3d position(spawnPoint.eye[0], spawnPoint.eye[1], spawnPoint.eye[2]);
    Vector3d direction(spawnPoint.forward[0], spawnPoint.forward[1], spawnPoint.forward[2]);
    const Vector3d up(spawnPoint.up[0], spawnPoint.up[1], spawnPoint.up[2]);
    bool usableView = finite(spawnPoint.eye) && finite(spawnPoint.forward) && finite(spawnPoint.up)
        && direction.dotProduct(direction) >= 1e-20 && up.dotProduct(up) >= 1e-20;
    CameraView view;
    if (usableView) {
        direction = direction * (1.0 / direction.length());
        double distance = estimateFocusDistance(false, position, direction);
        if (!std::isfinite(distance) || !(distance > 0.001))
            distance = 10.0;
        view = {position, position + direction * distance, up};
        usableView = finite(view.target);
    }
    if (!usableView) {
        qWarning().noquote() << QStringLiteral("Ignoring invalid data spawn point: requestId=%1").arg(requestId);
        return false;
    }
    const bool orbitAccepted = m_orbitManipulator && m_orbitManipulator->setHomeView(view.eye, view.target, view.up);
    const bool flyAccepted = m_flyManipulator && m_flyManipulator->setHomeView(view.eye, view.target, view.up);
    if (!orbitAccepted && !flyAccepted) {
        qWarning().noquote()
            << QStringLiteral("Data spawn point is not accepted by either camera manipulator: requestId=%1").arg(requestId);
        return false;
    }
    // True only when the active manipulator accepted the home view; if only the inactive one
    // accepted it, the result is false without a warning.
    return m_activeManipulator == m_orbitManipulator ? orbitAccepted
                                                     : (m_activeManipulator == m_flyManipulator && flyAccepted);
}

bool HexarCanvas::finalizeOpenPresentation(const QString& requestId)
{
    const QString id = requestId.trimmed();
    // Keeps the presented views and drops the saved state. It needs the pending id, ignoring
    // surrounding spaces.
    if (!m_openPresentationSavedState || id.isEmpty() || id != m_pendingPresentation.requestId)
        return false;
    m_openPresentationSavedState.reset();
    m_pendingPresentation = PendingOpenPresentation();
    return true;
}

bool HexarCanvas::rollbackOpenPresentation(const QString& requestId)
{
    const QString id = requestId.trimmed();
    if (!m_openPresentationSavedState || id.isEmpty() || id != m_pendingPresentation.requestId || !m_orbitManipulator
        || !m_flyManipulator)
        return false;
    // The saved state is moved out first, so the presentation ends even when restoring fails.
    const std::unique_ptr<OpenPresentationSavedState> saved = std::move(m_openPresentationSavedState);
    m_pendingPresentation = PendingOpenPresentation();
    const bool modeRestored = setManipulatorMode(saved->manipulatorMode);
    int restored = 0;
    // Bounds are restored first. A manipulator that rejects its saved home view keeps the
    // candidate view and flag, and it is not counted.
    const auto restore = [&restored](CameraManipulator& m, const ManipulatorViewState& state) {
        m.sceneBounds = state.sceneBounds;
        if (!m.setHomeView(state.homeView.eye, state.homeView.target, state.homeView.up))
            return;
        m.defaultViewFromBounds = state.defaultViewFromBounds;
        m.setView(state.view.eye, state.view.target, state.view.up);
        ++restored;
    };
    restore(*m_orbitManipulator, saved->orbitState);
    restore(*m_flyManipulator, saved->flyState);
    syncNavigationFeedback();
    emit manipulatorModeChanged(m_manipulatorMode);
    // Any failed restore returns false without requesting a frame; listeners have already been
    // told the mode.
    if (!modeRestored || restored != 2)
        return false;
    requestFrame();
    return true;
}

// After each drawn frame, and while the canvas cannot draw: when the desktop keeps its window off the screen,
// the view set for the candidate is what the first frame will show, and the open goes on without one.
void HexarCanvas::checkOpenPresentationFramePresented()
{
    // Reports at most once per presentation. A shown window waits for a frame past the recorded
    // index, while a hidden window reports as soon as the node is visible.
    if (!m_openPresentationSavedState || m_pendingPresentation.framePresented || !m_viewer || !m_scene
        || !m_scene->isValid() || (!isTopWindowHidden() && currentFrameIndex() <= m_pendingPresentation.frameIndex))
        return;
    const auto node = std::dynamic_pointer_cast<SceneNode>(m_scene->getNode(m_pendingPresentation.sceneNodeId));
    // A node that is missing or not visible yet leaves the report to a later check.
    if (!node || !node->isValid() || !node->isNetVisible())
        return;
    m_pendingPresentation.framePresented = true;
    emit openPresentationFramePresented({m_pendingPresentation.requestId, m_pendingPresentation.sceneNodeId});
}
