// The engine mirror of a node of a 2D scene: owns the node's engine node, links it below its parent's,
// and forwards visibility, layer, business id, matrix and data attachments to the engine. Every write
// is routed through the scene's innermost write batch or a one-off writer, and skipped when the scene
// id has no 2D engine scene. Render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"

#include <SceneBridge/SceneNode.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class PayloadNode2dImpl
{
public:
    // Creates the engine node below the engine scene's root and tags it with the id; without engine
    // scene or root the wrapper holds no handle.
    PayloadNode2dImpl(std::uint64_t id, std::uint64_t sceneId, SceneNodeType type);
    PayloadNode2dImpl(const PayloadNode2dImpl&) = delete;
    PayloadNode2dImpl& operator=(const PayloadNode2dImpl&) = delete;

    std::uint64_t id() const noexcept { return m_id; }
    // False, id kept, without engine scene.
    bool setId(std::uint64_t id);
    void setVisible(bool visible);
    bool isVisible() const noexcept { return m_visible; }
    void setLayer(std::uint16_t mask);
    std::uint16_t getLayer() const noexcept { return m_layer; }
    // The engine node's handle is not null.
    bool isValid() const noexcept { return m_node && !m_node->isNull(); }

    // Links child below this mirror, detaching it from its former parent mirror; an empty child or
    // one with id 0 is ignored.
    void addChild(const std::shared_ptr<PayloadNode2dImpl>& child);
    void removeChild(std::uint64_t childId);
    // The child table entry follows a child's new id.
    void rekeyChild(std::uint64_t oldId, std::uint64_t newId);
    PayloadNode2dImpl* parent() const noexcept { return m_parent; }

    // Graphic or clip data; Failed for anything else or without engine object or scene.
    ResultCode addData(const std::shared_ptr<SceneData>& data);
    ResultCode removeData(SceneDataType type);
    bool isDataExist(SceneDataType type) const { return m_data.count(type) != 0; }
    std::vector<std::shared_ptr<SceneData>> getData(SceneDataType type) const;

    // Sends m column after column (translation at 6 and 7) and stores it; nothing without engine scene.
    void setMatrix(const geometry::Matrix2d& m);
    const geometry::Matrix2d& getMatrix() const noexcept { return m_matrix; }

    const std::shared_ptr<hxr2d::HxrNode>& engineNode() const noexcept { return m_node; }

private:
    template <class Write>
    bool write(Write&& write);
    Hxr2dNodeHandle handle() const noexcept { return m_node ? m_node->handle() : nullptr; }

    std::uint64_t m_sceneId;
    std::uint64_t m_id;
    PayloadNode2dImpl* m_parent = nullptr; // set by the parent's addChild, cleared by its removeChild
    std::shared_ptr<hxr2d::HxrNode> m_node;
    std::unordered_map<std::uint64_t, std::shared_ptr<PayloadNode2dImpl>> m_children;
    std::unordered_map<SceneDataType, std::vector<std::shared_ptr<SceneData>>> m_data;
    bool m_visible = true;
    std::uint16_t m_layer = 0;
    geometry::Matrix2d m_matrix = geometry::Matrix2d::kIdentity;
    SceneNodeType m_type;
};

} // namespace mervik::SceneBridge
