// Graphic data: shows 2D resources on a node of a 2D scene through one engine graphic. It holds at most
// one resource per type: a shape, text or point path (each displaces the other two), a line type (which
// needs a shape path) and a hatch (beside any of them). An init operation makes the engine graphic on
// the node's engine node over a resource's path; update points it at the held resources' paths.
//
// Copies share one implementation. Used on the thread that builds the 2D scene; nothing is logged or
// thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class Hatch;
class SceneGraphicDataImpl;
class SceneNode;
class ShapePath;
class TextPath;

class SceneGraphicData : public SceneData
{
public:
    SceneGraphicData(const std::uint64_t& id, const std::uint64_t& sceneId);
    SceneGraphicData(const SceneGraphicData&) = default;
    SceneGraphicData& operator=(const SceneGraphicData&) = default;
    ~SceneGraphicData() override;

    std::uint64_t getId() const override;
    // The engine graphic exists and its handle is not null.
    bool isValid() const override;
    SceneDataType getType() override { return SceneDataType::Graphic; }

    // Make the engine graphic on node's engine node over the resource's path, tagged with the data id,
    // and store the resource (a previous graphic is detached and released first). False, nothing
    // changed, without the 2D scene, the node's engine node or the resource's engine path, or when the
    // engine made no graphic.
    bool initShape(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<ShapePath>& shape);
    bool initText(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<TextPath>& text);
    bool initHatch(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<Hatch>& hatch);

    std::shared_ptr<SceneResource> getResource(const SceneResourceType& type) override;
    // Ascending by type.
    std::vector<std::shared_ptr<SceneResource>> getAllResources() override;
    // Failed without engine graphic or when a required type is missing (the displaced ones stay
    // removed); InvalidArgument for a type other than ShapePath, TextPath, PointPath, LineType, Hatch.
    // Nothing is sent to the engine: update does that.
    ResultCode addResource(std::shared_ptr<SceneResource> resource) override;
    // Erases the entry; when the engine graphic shows its path, the graphic is left without a path.
    void removeResource(const SceneResourceType& type) override;
    bool isResourceExist(const SceneResourceType& type) const override;
    // Points the engine graphic at the held resources in ascending type order (the highest applied path
    // wins); false at the first one that cannot be applied, or without engine graphic.
    bool update() override;

    const std::shared_ptr<SceneGraphicDataImpl>& impl() const noexcept { return m_impl; }

protected:
    // Re-tags the engine graphic when a scene write is possible; always stores the id.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<SceneGraphicDataImpl> m_impl;
};

} // namespace mervik::SceneBridge
