// The implementation behind SceneGraphicData: the resource table and the engine graphic, changed in
// the scene write of the data's 2D scene (the open batch's writer, else a writer of its own).
#pragma once

#include "Hexar/Hxr2dObjects.h"

#include <SceneBridge/Object.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class SceneNode;

class SceneGraphicDataImpl
{
public:
    SceneGraphicDataImpl(std::uint64_t id, std::uint64_t sceneId) : m_id(id), m_sceneId(sceneId) {}

    std::uint64_t id() const noexcept { return m_id; }
    std::uint64_t sceneId() const noexcept { return m_sceneId; }
    bool isValid() const noexcept { return m_graphic && m_graphic->handle(); }
    const std::shared_ptr<hxr2d::HxrGraphic>& graphic() const noexcept { return m_graphic; }

    // resource is a ShapePath, TextPath or Hatch (by its type).
    bool init(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<SceneResource>& resource);
    ResultCode addResource(const std::shared_ptr<SceneResource>& resource);
    void removeResource(SceneResourceType type);
    std::shared_ptr<SceneResource> getResource(SceneResourceType type) const;
    std::vector<std::shared_ptr<SceneResource>> getAllResources() const;
    bool isResourceExist(SceneResourceType type) const { return m_resources.count(type) != 0; }
    bool update();
    bool setId(std::uint64_t id);

    // The node mirror's steps: attach or detach the engine graphic; false without a live one.
    bool attachTo(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node);
    bool detach(Hxr2dSceneWriterHandle writer);

private:
    bool applyEntry(SceneResourceType type, const std::shared_ptr<SceneResource>& resource);
    void setGraphicPath(const std::shared_ptr<hxr2d::HxrPath>& path);

    std::uint64_t m_id;
    std::uint64_t m_sceneId;
    std::shared_ptr<hxr2d::HxrGraphic> m_graphic;
    std::map<SceneResourceType, std::shared_ptr<SceneResource>> m_resources;
    // The path the engine graphic was last pointed at (held so that it lives while shown).
    std::shared_ptr<hxr2d::HxrPath> m_shownPath;
};

} // namespace mervik::SceneBridge
