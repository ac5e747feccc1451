/*
 * Keeps weak references to scene nodes whose 3D auto-transform it manages, enabling it on add and
 * disabling it on remove or clear. Each pass through operator() maps scene ids to the cameras of
 * the viewer's stages, drops targets whose nodes have expired, and refreshes the cached ids. It
 * then applies the auto-transform to each remaining node, except nodes that have an
 * auto-transformed ancestor or whose scene has no camera. A FrameCache built fresh for each pass
 * memoizes ancestor checks and world matrices, so nodes that share parents are computed once.
 */
#include <SceneBridge/AutoTransform.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <ShapeKernel/Matrix3d.h>

#include <unordered_map>

namespace mervik::SceneBridge {

using geometry::Matrix3d;

namespace {

SceneNode* parentOf(const SceneNode* node)
{
    // A parent that is not a SceneNode counts as no parent, which ends every upward walk.
    return node ? dynamic_cast<SceneNode*>(node->getParent()) : nullptr;
}

bool turnsToView(const SceneNode& node)
{
    const AutoRotateMode mode = node.getAutoTransformConfig3d().rotateMode;
    // True only when auto-transform is enabled and the rotate mode is FaceScreen or FaceCamera.
    return node.isAutoTransformEnabled3d() && (mode == AutoRotateMode::FaceScreen || mode == AutoRotateMode::FaceCamera);
}

// Per-pass answers, each node's computed once however many targets share it.
class FrameCache
{
public:
    bool hasAutoTransformedAncestor(const SceneNode* node)
    {
        const SceneNode* parent = parentOf(node);
        // Root nodes return false without being cached.
        if (!parent)
            return false;
        auto it = m_ancestor.find(node);
        if (it != m_ancestor.end())
            return it->second;
        // Recurses upward and caches on the way back: in a chain A to B to C where only A is
        // enabled, asking about C caches true for both C and B.
        const bool answer = parent->isAutoTransformEnabled3d() || hasAutoTransformedAncestor(parent);
        m_ancestor.emplace(node, answer);
        return answer;
    }

    // Multiplies the parent's effective world by the node's own matrix, recursing to the root and
    // caching each node.
    Matrix3d effectiveWorld(const SceneNode* node)
    {
        auto it = m_effective.find(node);
        if (it != m_effective.end())
            return it->second;
        Matrix3d world = node->getMatrix3d();
        if (const SceneNode* parent = parentOf(node))
            world = effectiveWorld(parent) * world;
        m_effective.emplace(node, world);
        return world;
    }

    // Same as effectiveWorld, except that the node itself contributes its reduced base matrix
    // while its parents contribute their full matrices.
    Matrix3d ownerWorld(const SceneNode* node)
    {
        auto it = m_owner.find(node);
        if (it != m_owner.end())
            return it->second;
        Matrix3d world = ownerLocal(node);
        if (const SceneNode* parent = parentOf(node))
            world = effectiveWorld(parent) * world;
        m_owner.emplace(node, world);
        return world;
    }

    // The node's base matrix, reduced to its translation while it turns towards the view.
    static Matrix3d ownerLocal(const SceneNode* node)
    {
        if (!node)
            return Matrix3d::kIdentity;
        const Matrix3d base = node->getBaseMatrix3dInternal();
        // Turning nodes keep only their translation, e.g. a base matrix with translation (1, 2, 3)
        // becomes a pure translation by (1, 2, 3), dropping rotation and scale.
        return turnsToView(*node) ? Matrix3d::translation(base.translation()) : base;
    }

private:
    std::unordered_map<const SceneNode*, bool> m_ancestor;
    std::unordered_map<const SceneNode*, Matrix3d> m_effective;
    std::unordered_map<const SceneNode*, Matrix3d> m_owner;
};

} // namespace

ResultCode AutoTransformOperator::addTarget(const std::shared_ptr<SceneNode>& node, const AutoTransformConfig& config)
{
    if (!node)
        return ResultCode::InvalidArgument;
    for (Target& t : m_targets) {
        // An existing target only gets fresh ids and the new config; enable is not called again.
        if (t.node.lock() == node) {
            t.nodeId = node->getId();
            t.sceneId = node->getSceneId();
            return node->setAutoTransformConfig3d(config);
        }
    }
    // Enable runs only if the config is accepted, and the target is stored only after both steps
    // succeed, so a failure leaves the list unchanged.
    ResultCode result = node->setAutoTransformConfig3d(config);
    if (result == ResultCode::Success)
        result = node->enableAutoTransform3d();
    if (result != ResultCode::Success)
        return result;
    m_targets.push_back(Target{node, node->getId(), node->getSceneId()});
    return ResultCode::Success;
}

ResultCode AutoTransformOperator::addScreenSizeOnlyTarget(const std::shared_ptr<SceneNode>& node, double size,
                                                          double minScale, double maxScale)
{
    // The negated comparison also rejects a NaN size.
    if (!node || !(size > 0))
        return ResultCode::InvalidArgument;
    AutoTransformConfig config;
    config.rotateMode = AutoRotateMode::None;
    config.keepScreenSize = true;
    config.size = size;
    config.minScale = minScale;
    config.maxScale = maxScale;
    return addTarget(node, config);
}

ResultCode AutoTransformOperator::removeTarget(const std::shared_ptr<SceneNode>& node)
{
    if (!node)
        return ResultCode::InvalidArgument;
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        // addTarget never stores a node twice, so removing the first match is enough.
        if (it->node.lock() == node) {
            node->disableAutoTransform3d();
            m_targets.erase(it);
            return ResultCode::Success;
        }
    }
    return ResultCode::InvalidArgument;
}

bool AutoTransformOperator::hasTarget(const std::shared_ptr<SceneNode>& node) const
{
    for (const Target& t : m_targets)
        if (node && t.node.lock() == node)
            return true;
    return false;
}

void AutoTransformOperator::clearTargets()
{
    for (const Target& t : m_targets)
        if (auto node = t.node.lock())
            node->disableAutoTransform3d();
    m_targets.clear();
}

void AutoTransformOperator::operator()(Viewer* viewer)
{
    if (!viewer)
        return;
    std::unordered_map<std::uint64_t, std::shared_ptr<Camera>> cameras;
    for (const auto& [stageId, stage] : viewer->getStages()) {
        const auto scene = stage->getScene();
        const auto camera = stage->getCamera();
        if (scene && camera)
            cameras.emplace(scene->getId(), camera);
    }
    FrameCache cache;
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        const auto node = it->node.lock();
        if (!node) {
            it = m_targets.erase(it);
            continue;
        }
        it->nodeId = node->getId();
        it->sceneId = node->getSceneId();
        // The iterator advances before the skip checks, so continue cannot loop on one entry.
        ++it;
        const auto camera = cameras.find(node->getSceneId());
        // Nodes below an auto-transformed ancestor are skipped, as are nodes whose scene has no
        // camera in this viewer.
        if (camera == cameras.end() || cache.hasAutoTransformedAncestor(node.get()))
            continue;
        node->applyAutoTransform3d(camera->second, cache.ownerWorld(node.get()));
    }
}

} // namespace mervik::SceneBridge
