// The engine mirror of a node of a 3D scene: owns the node's engine node, links it below its parent's,
// forwards visibility, layer, business id and data attachments, composes the effective transform
// (base matrix and auto-transform) and sends it only when it changed, and caches the node's content
// box in its own space. Writes are routed as for 2D mirrors and skipped without 3D engine scene.
// Render thread only.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/SceneNode.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class PayloadNode3dImpl
{
public:
    // Created on first need; never removed.
    struct AutoState
    {
        bool enabled = false;
        AutoTransformConfig config;
        geometry::Matrix3d autoMatrix = geometry::Matrix3d::kIdentity;
        BoundingBox3D nodeBox;  // the content box in the node's own space
        bool boxValid = false;
    };

    // Creates the engine node below the engine scene's root and tags it with the id; without engine
    // scene or root the wrapper holds no handle.
    PayloadNode3dImpl(std::uint64_t id, std::uint64_t sceneId, SceneNodeType type);
    // Releases the streamed objects of LOD models, detaches individual models and, while the engine
    // scene exists, the engine node.
    ~PayloadNode3dImpl();
    PayloadNode3dImpl(const PayloadNode3dImpl&) = delete;
    PayloadNode3dImpl& operator=(const PayloadNode3dImpl&) = delete;

    std::uint64_t id() const noexcept { return m_id; }
    SceneNodeType type() const noexcept { return m_type; }
    // 0 → false; the current id → true; false without engine scene.
    bool setId(std::uint64_t id);
    void setVisible(bool visible);
    bool isVisible() const noexcept { return m_visible; }
    void setLayer(std::uint16_t mask);
    std::uint16_t getLayer() const noexcept { return m_layer; }
    bool isValid() const noexcept { return m_node && !m_node->isNull(); }

    // Normal mirrors only: links the child's engine node below this one; empty children and id 0 are
    // ignored.
    void addChild(const std::shared_ptr<PayloadNode3dImpl>& child);
    void removeChild(std::uint64_t childId);
    void rekeyChild(std::uint64_t oldId, std::uint64_t newId);

    // Clip data (InvalidArgument when not valid) or model data (Normal nodes); InvalidArgument for
    // graphic data; Failed without engine object or scene.
    ResultCode addData(const std::shared_ptr<SceneData>& data);
    ResultCode removeData(SceneDataType type);
    bool isDataExist(SceneDataType type) const { return m_data.count(type) != 0; }
    std::vector<std::shared_ptr<SceneData>> getData(SceneDataType type) const;
    // Individual mirrors: a model on an engine child node of its own with matrix m, or clip data.
    void addIndividualData(const std::shared_ptr<SceneData>& data, const geometry::Matrix3d& m);

    void setBaseMatrix(const geometry::Matrix3d& m) { m_base = m; }
    const geometry::Matrix3d& getBaseMatrix() const noexcept { return m_base; }
    geometry::Matrix3d getEffectiveMatrix() const;
    // Sends the effective matrix unless it equals the last one sent; false without engine scene.
    bool commitEffectiveMatrix3d();

    // The engine's world box of the node, all zero when there is no scene view or no usable box.
    BoundingBox3D getWorldBounding3d() const;
    // Maps the engine's world box into the node's own space through the inverse of its world matrix
    // (parentWorld x effective matrix); answers whether the resulting box is valid.
    bool updateBoundingBox3d(const geometry::Matrix3d& parentWorld);

    const std::optional<AutoState>& autoState() const noexcept { return m_auto; }
    AutoState& ensureAutoState();
    // Stores a new auto matrix and commits.
    void setAutoMatrix(const geometry::Matrix3d& m);
    // Clears enabled, resets the auto matrix and commits (when the state exists).
    void disableAutoTransform();

    const std::shared_ptr<hxr3d::HxrNode>& engineNode() const noexcept { return m_node; }

private:
    template <class Write>
    bool write(Write&& write);
    Hxr3dNodeHandle handle() const noexcept { return m_node ? m_node->handle() : nullptr; }

    std::uint64_t m_sceneId;
    std::uint64_t m_id;
    std::shared_ptr<hxr3d::HxrNode> m_node;
    std::vector<std::shared_ptr<hxr3d::HxrNode>> m_individualNodes;
    std::vector<std::shared_ptr<SceneData>> m_individualModels;
    std::unordered_map<std::uint64_t, std::shared_ptr<PayloadNode3dImpl>> m_children;
    std::unordered_map<SceneDataType, std::vector<std::shared_ptr<SceneData>>> m_data;
    bool m_visible = true;
    std::uint16_t m_layer = 0;
    geometry::Matrix3d m_base = geometry::Matrix3d::kIdentity;
    geometry::Matrix3d m_committed = geometry::Matrix3d::kIdentity;
    bool m_isCommitted = false;
    std::optional<AutoState> m_auto;
    SceneNodeType m_type;
};

} // namespace mervik::SceneBridge
