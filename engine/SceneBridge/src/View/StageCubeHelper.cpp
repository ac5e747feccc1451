// The stage's side of the orientation cube: switching it on and off, forwarding hover, press and named
// actions to it, turning its camera actions into flights and cutting flights short on user input.
#include <SceneBridge/Stage.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/CubeHelperStage.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/TransformUtils.h>

#include "View/CameraMoveToBoxController.h"
#include "View/StageImpl.h"
#include "View/ViewBasis.h"

#include <limits>

namespace mervik::SceneBridge {

using geometry::Matrix3d;
using geometry::Point2d;
using geometry::Vector3d;
using viewbasis::kTinySquared;
using viewbasis::unitOr;

namespace {

// A quarter turn in radians, used by rolledUp for the plus or minus 90 degree roll.
constexpr double kHalfPi = 1.57079632679489661923;

// Returns row r of the camera's 3x3 view matrix, normalised, or the fallback when there is no
// camera or the row is too short for unitOr. startCubeFlight reads row 1 as the current up and row
// 2 as the direction of the view.
Vector3d viewRow(const std::shared_ptr<Camera>& camera, unsigned r, const Vector3d& fallback)
{
    if (!camera)
        return fallback;
    const Matrix3d v = camera->getViewMatrix3d();
    return unitOr({v(r, 0), v(r, 1), v(r, 2)}, fallback);
}

// Removes the part of v along n, leaving the part across it. This is exact only for a unit n. For
// example, v=(0,1,1) with n=(0,0,1) gives (0,1,0).
Vector3d acrossAxis(const Vector3d& v, const Vector3d& n)
{
    return v - n * v.dotProduct(n);
}

// The up of a view from direction d: the axis direction, across d, nearest the camera's current up
// (the action's up u standing in when that runs along d).
Vector3d snappedUp(const std::shared_ptr<Camera>& camera, const Vector3d& d, const Vector3d& u)
{
    // With no camera the current up defaults to +Y.
    const Vector3d current = viewRow(camera, 1, {0, 1, 0});
    const Vector3d n = unitOr(d, {0, 0, 1});
    Vector3d wanted = acrossAxis(current, n);
    // The negated comparison also sends a NaN length down the fallback path. First the action's up
    // is tried across d, then u is used raw.
    if (!(wanted.lengthSqrd() > kTinySquared)) {
        wanted = acrossAxis(u, n);
        if (!(wanted.lengthSqrd() > kTinySquared))
            wanted = u;
    }
    // Normalises wanted. If it is still too short, it is kept as it stands rather than replaced.
    wanted = unitOr(wanted, wanted);

    // Each signed world axis is projected across n. Axes along n collapse and are skipped. The
    // unit projection that points most nearly along wanted becomes the up. Example: d=(0,0,1) and
    // current up (0.3,0.95,0). The ±Z axes are skipped, +Y scores about 0.95 against +X's 0.3, so
    // up is (0,1,0).
    static const Vector3d axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    double best = -std::numeric_limits<double>::infinity();
    // up stays u only if no axis scores above minus infinity.
    Vector3d up = u;
    for (const Vector3d& axis : axes) {
        const Vector3d p = acrossAxis(axis, n);
        if (!(p.lengthSqrd() > kTinySquared))
            continue;
        const Vector3d unitP = p / p.length();
        const double score = unitP.dotProduct(wanted);
        if (score > best) {
            best = score;
            up = unitP;
        }
    }
    return unitOr(up, u);
}

// The camera's up turned a quarter about its backward axis: -90 degrees for RollMinus90, +90 else.
Vector3d rolledUp(const Vector3d& axisIn, const Vector3d& startUp, bool minus)
{
    const Vector3d axis = unitOr(axisIn, {0, 0, 1});
    geometry::Quaternion q;
    // If no quaternion can be made from the angle and axis, the camera's current up is kept,
    // normalised.
    if (!tryMakeAngleAxisQuaternion(minus ? -kHalfPi : kHalfPi, axis, q))
        return unitOr(startUp, {0, 1, 0});
    // The rotated up is projected back across the axis and renormalised, so it stays perpendicular
    // to the view direction.
    return unitOr(acrossAxis(rotateVectorByQuaternion(q, startUp), axis), {0, 1, 0});
}

} // namespace

// ---- StageImpl ---------------------------------------------------------------------------------------

void StageImpl::relayoutCube()
{
    // Lays out the cube against the viewer size, only while the stage is attached to a viewer.
    if (isAttached() && cube)
        cube->updateLayoutFromMainStage(*owner, viewerWidth, viewerHeight);
}

// Drops both the cube's selection and its hover, so nothing stays highlighted once a flight ends
// or is refused.
void StageImpl::clearCubeHighlight()
{
    if (cube) {
        cube->clearSelection();
        cube->clearHover();
    }
}

// Needs an attached stage with a 3D half. An existing cube is reconfigured and attached or
// detached to match config.enabled. Otherwise a new cube is created. If attaching the new cube
// fails, it is dropped, and cube and cubeConfig stay unchanged.
ResultCode StageImpl::enableCube(const StageCubeHelperConfig& config)
{
    if (!isAttached() || !half3d)
        return ResultCode::InvalidArgument;
    if (cube) {
        cube->setConfig(config);
        ResultCode result = ResultCode::Success;
        if (config.enabled) {
            result = cube->attachToViewer3d(*viewer3d);
            relayoutCube();
        } else {
            cube->detachFromViewer3d(*viewer3d);
        }
        // On this branch the config is stored even when attaching failed, and that failure code is
        // returned.
        cubeConfig = config;
        return result;
    }
    auto made = CubeHelperStage::create(*owner, config);
    if (!made)
        return ResultCode::Failed;
    if (config.enabled) {
        const ResultCode attached = made->attachToViewer3d(*viewer3d);
        if (attached != ResultCode::Success)
            return attached;
    }
    cube = std::move(made);
    cubeConfig = config;
    if (config.enabled)
        relayoutCube();
    return ResultCode::Success;
}

void StageImpl::disableCube()
{
    if (isAttached() && cube)
        cube->detachFromViewer3d(*viewer3d);
    cube.reset();
    // Resets the stored config to its defaults along with dropping the cube.
    cubeConfig = StageCubeHelperConfig{};
}

// The config is stored even with no cube. getCubeHelperConfig then reports it, and the mouse
// handlers test its enabled and interactive flags.
ResultCode StageImpl::setCubeConfig(const StageCubeHelperConfig& config)
{
    cubeConfig = config;
    if (!cube)
        return ResultCode::Success;
    cube->setConfig(config);
    // When the stage is unattached or the config disables the cube, the cube is detached if
    // possible and the call still reports success.
    if (!isAttached() || !config.enabled) {
        if (isAttached())
            cube->detachFromViewer3d(*viewer3d);
        return ResultCode::Success;
    }
    const ResultCode result = cube->attachToViewer3d(*viewer3d);
    relayoutCube();
    return result;
}

// Negative coordinates are refused before the cast to unsigned, where they would wrap to huge
// values. The cube is synced to the main camera before hover, so the hover matches the current
// orientation. A move off the cube clears the hover and returns false.
bool StageImpl::cubeMouseMove(int x, int y)
{
    if (!isAttached() || !cube || !cubeConfig.enabled || !cubeConfig.interactive)
        return false;
    if (x >= 0 && y >= 0 && cube->hitTest(std::uint32_t(x), std::uint32_t(y))) {
        cube->syncFromMainStageCamera(*owner);
        return cube->updateHover(Point2d(x, y));
    }
    cube->clearHover();
    return false;
}

// Returns true only when the press lands on an enabled, interactive cube, picks a camera action,
// and startCubeFlight takes it. Any false leaves the press untaken.
bool StageImpl::cubeMousePress(int x, int y)
{
    if (!isAttached() || x < 0 || y < 0 || !cube || !cubeConfig.enabled || !cubeConfig.interactive
        || !cube->hitTest(std::uint32_t(x), std::uint32_t(y)))
        return false;
    cube->syncFromMainStageCamera(*owner);
    CubeHelperCameraAction action;
    return cube->pickCameraAction(Point2d(x, y), action) && startCubeFlight(action);
}

// Unlike the mouse paths, this does not check cubeConfig.enabled or cubeConfig.interactive, only
// that a cube exists on an attached stage.
bool StageImpl::cubeSelectAction(StageCubeHelperAction key)
{
    if (!isAttached() || !cube)
        return false;
    cube->syncFromMainStageCamera(*owner);
    CubeHelperCameraAction action;
    return cube->selectCameraAction(key, action) && startCubeFlight(action);
}

bool StageImpl::startCubeFlight(const CubeHelperCameraAction& action)
{
    if (!isAttached() || !cube)
        return false;
    // Only a new view replaces a running flight; a roll then is swallowed: no flight starts, the running
    // one goes on, and the press counts as taken so that it neither interrupts it nor starts a drag.
    if (action.type != CubeHelperCameraActionType::ViewFromDirection && cameraMove) {
        clearCubeHighlight();
        return true;
    }
    Vector3d direction, up;
    // A view from a direction snaps its up to a world axis. A roll keeps the current view
    // direction and turns the current up a quarter about it.
    switch (action.type) {
    case CubeHelperCameraActionType::ViewFromDirection:
        up = snappedUp(camera, action.direction, action.up);
        direction = action.direction;
        break;
    case CubeHelperCameraActionType::RollMinus90:
    case CubeHelperCameraActionType::RollPlus90:
        direction = viewRow(camera, 2, {0, 0, 1});
        up = rolledUp(direction, viewRow(camera, 1, {0, 1, 0}),
                      action.type == CubeHelperCameraActionType::RollMinus90);
        break;
    // Any other action type starts nothing and reports the press as not taken.
    default:
        clearCubeHighlight();
        return false;
    }
    // A flight needs a scene, because it frames the scene's bounding box.
    const auto scene = owner->getScene();
    if (!scene) {
        clearCubeHighlight();
        return false;
    }
    // The flight is built with the cube config's moveToBox options. If the controller reports
    // itself invalid, no flight starts.
    auto flight = std::make_shared<CameraMoveToBoxController>(owner, scene->getBoundingBox(), direction, up,
                                                              cubeConfig.moveToBox);
    if (!flight->isValid()) {
        clearCubeHighlight();
        return false;
    }
    // On a new view this replaces and so cancels any running flight.
    cameraMove = std::move(flight);
    return true;
}

void StageImpl::interruptCubeFlight(StageCubeHelperInterruptSource source)
{
    // The source is used as an index into interruptBySource. Values of 4 or more are ignored.
    const auto s = std::size_t(source);
    const MoveToBoxOptions& options = cubeConfig.moveToBox;
    if (!cameraMove || s >= 4 || !options.interruptible || !options.interruptBySource[s])
        return;
    cameraMove.reset();
    clearCubeHighlight();
    // After a cancel the cube is laid out and synced again, so it shows where the camera stopped.
    if (isAttached() && cube) {
        relayoutCube();
        cube->syncFromMainStageCamera(*owner);
    }
}

void StageImpl::onFrame(const RenderFrameContext& context)
{
    // Frames flagged as a discontinuity do not advance the flight. advance returns true once the
    // flight is finished.
    if (cameraMove && !context.discontinuity) {
        // The manipulator told at the end may start a new flight: drop only this one.
        const auto flight = cameraMove;
        if (flight->advance(context.deltaSeconds)) {
            if (cameraMove == flight)
                cameraMove.reset();
            clearCubeHighlight();
        }
    }
    // Every frame re-lays out the cube and syncs it to the camera, whether or not a flight is
    // running.
    if (isAttached() && cube) {
        relayoutCube();
        cube->syncFromMainStageCamera(*owner);
    }
}

// ---- Stage -------------------------------------------------------------------------------------------

ResultCode Stage::enableCubeHelper(const StageCubeHelperConfig& config)
{
    // Each Stage wrapper below forwards to its impl. With no impl they return InvalidArgument,
    // false or defaults.
    return m_impl ? m_impl->enableCube(config) : ResultCode::InvalidArgument;
}

ResultCode Stage::disableCubeHelper()
{
    if (!m_impl)
        return ResultCode::InvalidArgument;
    m_impl->disableCube();
    return ResultCode::Success;
}

bool Stage::isCubeHelperEnabled() const
{
    // True whenever a cube object exists, even if its config has enabled set to false.
    return m_impl && m_impl->cube;
}

ResultCode Stage::setCubeHelperConfig(const StageCubeHelperConfig& config)
{
    return m_impl ? m_impl->setCubeConfig(config) : ResultCode::InvalidArgument;
}

StageCubeHelperConfig Stage::getCubeHelperConfig() const
{
    if (!m_impl)
        return {};
    // Prefers the cube's own config and falls back to the stored one when no cube exists.
    return m_impl->cube ? m_impl->cube->getConfig() : m_impl->cubeConfig;
}

bool Stage::handleCubeHelperMouseMove(int x, int y)
{
    return m_impl && m_impl->cubeMouseMove(x, y);
}

bool Stage::handleCubeHelperMousePress(int x, int y)
{
    return m_impl && m_impl->cubeMousePress(x, y);
}

bool Stage::selectCubeHelperAction(StageCubeHelperAction action)
{
    return m_impl && m_impl->cubeSelectAction(action);
}

void Stage::interruptCubeHelperCameraMove(StageCubeHelperInterruptSource source)
{
    if (m_impl)
        m_impl->interruptCubeFlight(source);
}

} // namespace mervik::SceneBridge
