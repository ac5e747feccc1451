// The scene graph's node: the element of a scene's tree to which model, clip and graphic data attach.
// It keeps the tree callers see and forwards everything that touches the engine to its engine mirror
// (2D or 3D, by the kind of its scene at construction). Render thread only; no locks.
#pragma once

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>

#include <ShapeKernel/Matrix2d.h>
#include <ShapeKernel/Matrix3d.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class Camera;
class PayloadNode2dImpl;
class PayloadNode3dImpl;
class Scene;

// Normal: every node the library makes. Individual: a node whose model data are added one at a time,
// each on an engine child node of its own (addIndividualData); it links no child mirrors.
enum class SceneNodeType : std::int32_t { Normal = 0, Individual = 1 };

class SceneNode : public Node, public std::enable_shared_from_this<SceneNode>
{
public:
    // Copies share the mirrors (and so drive the same engine nodes), the children and the parent link;
    // a copy's shared-from-this link starts empty.
    SceneNode(const SceneNode& other);
    SceneNode& operator=(const SceneNode& other);
    ~SceneNode() override;

    std::uint64_t getId() const override { return m_id; }
    std::uint64_t getSceneId() const { return m_sceneId; }
    // The scene's render context exists and the mirror of its kind has a live engine node.
    bool isValid() const override;

    // Tree. The parent is held weakly: a node never keeps its parent alive.
    Node* getParent() const override;
    // Moves child below this node (detaching it from its old parent first) and links the engine nodes
    // when both have mirrors of one kind. Ignored: an empty pointer, a node that is no SceneNode, this
    // node or one of its ancestors (a cycle; logged). Throws std::bad_weak_ptr, before anything
    // changes, when this node is not owned by a std::shared_ptr.
    void addChild(std::shared_ptr<Node> child) override;
    // Detaches the child with that id (its engine node stays alive with it); unknown ids are ignored.
    void removeChild(const std::uint64_t& id) override;
    std::shared_ptr<Node> getChild(const std::uint64_t& id) override;
    bool isChildExist(const std::uint64_t& id) const override;
    std::vector<std::shared_ptr<Node>> getAllChildren() override;
    // The leaves of the subtree below this node, depth first, as they are now.
    std::vector<std::shared_ptr<Node>> getAllLeafChildrenRecursion() override;
    std::uint64_t getChildCount() const override;

    void setVisible(bool visible) override;
    // The mirror's flag; false without mirror.
    bool isVisible() const override;
    // The node has a mirror and it and every ancestor are visible.
    bool isNetVisible() const override;
    void setLayerMask(std::uint16_t mask);
    // 0 without render context or mirror.
    std::uint16_t getLayerMask() const;

    void setMatrix2d(const geometry::Matrix2d& matrix);
    geometry::Matrix2d getMatrix2d() const;
    // Sets the local transform and sends it when it differs from the last one sent.
    void setMatrix3d(const geometry::Matrix3d& matrix);
    // The effective local transform (differs from the base one while auto-transform is enabled).
    geometry::Matrix3d getMatrix3d() const;
    geometry::Matrix3d getBaseMatrix3dInternal() const;
    // 3D: recomputes the node's content box in its own space from the engine's world box; answers
    // whether that box is valid. True without 3D mirror.
    bool update();
    // Always all zero.
    BoundingBox2D getBounding2d() const;
    // The engine's world box of the node's subtree, all zero when the engine gives none.
    BoundingBox3D getBounding3d() const;

    // Data attachments, dispatched to the mirror; Failed without render context or mirror.
    ResultCode addData(std::shared_ptr<SceneData> data);
    ResultCode removeData(SceneDataType type);
    bool isDataExist(SceneDataType type) const;
    std::vector<std::shared_ptr<SceneData>> getData(SceneDataType type) const;

    // Auto-transform (3D): Failed without 3D mirror.
    ResultCode setAutoTransformConfig3d(const AutoTransformConfig& config);
    AutoTransformConfig getAutoTransformConfig3d() const;
    bool isAutoTransformEnabled3d() const;
    ResultCode enableAutoTransform3d();
    ResultCode disableAutoTransform3d();
    // Success without doing anything under an auto-transformed ancestor; InvalidArgument for an empty
    // camera.
    ResultCode applyAutoTransform3d(const std::shared_ptr<Camera>& camera, const geometry::Matrix3d& worldMatrix);

    // The engine mirrors (library internals), empty when the scene is of the other kind.
    const std::shared_ptr<PayloadNode2dImpl>& payload2d() const noexcept { return m_payload2d; }
    const std::shared_ptr<PayloadNode3dImpl>& payload3d() const noexcept { return m_payload3d; }

protected:
    SceneNode(const std::uint64_t& sceneId, const std::uint64_t& id, SceneNodeType type);

    // Re-tags the engine nodes and re-keys the node in its scene's node table and in its parent's
    // tables. 0 → false; the current id → true; false, id kept, when a mirror cannot re-tag.
    bool setId(const std::uint64_t& id) override;
    // Ignored when the pointer is empty, expired or no SceneNode.
    void setParent(std::weak_ptr<Node> parent) override;
    // Individual nodes: one model (on an engine child node with that matrix) or clip data.
    void addIndividualData(std::shared_ptr<SceneData> data, const geometry::Matrix3d& matrix);

private:
    friend class Scene;

    bool hasAutoTransformAncestor3d() const;
    // Product of the ancestors' effective matrices, top first.
    geometry::Matrix3d parentWorldMatrix3d() const;

    std::uint64_t m_sceneId;
    std::uint64_t m_id;
    std::shared_ptr<PayloadNode2dImpl> m_payload2d;
    std::shared_ptr<PayloadNode3dImpl> m_payload3d;
    SceneNodeType m_type;
    std::unordered_map<std::uint64_t, std::shared_ptr<Node>> m_children;
    std::weak_ptr<Node> m_parent;
};

} // namespace mervik::SceneBridge
