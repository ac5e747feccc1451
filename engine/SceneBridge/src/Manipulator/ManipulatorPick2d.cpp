/*
 * Picks 2D scene nodes under a left click and keeps the resolved nodes in m_picked; other input
 * does nothing except resize, which refits the camera frustum to the viewer's aspect.
 */
#include <SceneBridge/ManipulatorPick2d.h>

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>

#include "Frustum2d.h"
#include "LoggerState.h"

namespace mervik::SceneBridge {

namespace {

// The scene node of a picked id; empty when the id is unknown or names no SceneNode.
std::shared_ptr<SceneNode> getGrapNode(Scene& scene, std::uint64_t nodeId)
{
    const auto node = scene.getNode(nodeId);
    if (!node)
        return nullptr;
    SCENEBRIDGE_LOG_DEBUG("Pick node : {}", nodeId);
    // The cast yields null for a node of another type, so entries in m_picked may be null.
    return std::dynamic_pointer_cast<SceneNode>(node);
}

} // namespace

ManipulatorPick2d::~ManipulatorPick2d() = default;

void ManipulatorPick2d::onMousePress(int x, int y, unsigned button, unsigned)
{
    const auto scene = stage ? stage->getScene() : nullptr;
    if (!scene)
        return;
    // Any press with a scene clears the previous pick, including one that is not a left press.
    m_picked.clear();
    if (button != 1)
        return;
    // Stage picks take viewer pixels, as events come.
    PickConfig2d config;
    // Only layer mask 1 is picked, with a tolerance of 5.
    config.layerMask = 1;
    config.tolerance = 5.0f;
    const std::vector<PickResult2d> hits = stage->pick(geometry::Point2d(x, y), config);
    if (hits.empty()) {
        SCENEBRIDGE_LOG_DEBUG("Pick miss");
        return;
    }
    m_picked.reserve(hits.size());
    // One entry per hit, in hit order, and null where the id resolves to no SceneNode.
    for (const PickResult2d& hit : hits)
        m_picked.push_back(getGrapNode(*scene, hit.nodeId));
}

void ManipulatorPick2d::onResize(int width, int height)
{
    fitCameraFrustumToAspect(stage, width, height);
}

void ManipulatorPick2d::onMouseMove(int, int) {}
void ManipulatorPick2d::onMouseWheel(int, int, int) {}
void ManipulatorPick2d::onMouseRelease(int, int) {}
void ManipulatorPick2d::onKeyPress(int, unsigned) {}
void ManipulatorPick2d::onKeyRelease(int) {}
void ManipulatorPick2d::onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc&) {}

} // namespace mervik::SceneBridge
