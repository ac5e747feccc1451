// The implementation behind SceneClipData: the stored planes and outline and the engine clipping object
// of the scene's kind (3D: a clipping; 2D: a clipping and the path its outline is written into), made
// once at construction. The node mirror attaches the objects; destruction only releases the handles.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/SceneClipData.h>

#include <map>
#include <memory>
#include <optional>

namespace mervik::SceneBridge {

class SceneClipDataImpl
{
public:
    SceneClipDataImpl(std::uint64_t id, std::uint64_t sceneId);

    std::uint64_t id() const noexcept { return m_id; }
    bool setId(std::uint64_t id);
    bool isValid() const;

    void setClip3d(const std::vector<Clip3d>& planes);
    const std::vector<Clip3d>& planes() const noexcept { return m_planes; }
    void setClip2d(const Clip2d& outline);
    const Clip2d& outline() const noexcept { return m_outline; }

    std::shared_ptr<SceneResource> getResource(SceneResourceType type) const;
    std::vector<std::shared_ptr<SceneResource>> getAllResources() const;
    ResultCode addResource(const std::shared_ptr<SceneResource>& resource);
    void removeResource(SceneResourceType type) { m_resources.erase(type); }
    bool isResourceExist(SceneResourceType type) const { return m_resources.count(type) != 0; }
    bool update();

    // The engine objects, empty when the clip data is of the other kind or has none.
    const std::shared_ptr<hxr3d::HxrClipping>& getHxrClipping3d() const noexcept { return m_clipping3d; }
    const std::shared_ptr<hxr2d::HxrClipping>& getHxrClipping2d() const noexcept { return m_clipping2d; }
    const std::shared_ptr<hxr2d::HxrPath>& getHxrClipPath2d() const noexcept { return m_clipPath2d; }

private:
    // The kind of the scene's render context, none without one.
    std::optional<SceneType> sceneType() const;

    std::uint64_t m_id;
    std::uint64_t m_sceneId;
    std::vector<Clip3d> m_planes;
    Clip2d m_outline;
    std::shared_ptr<hxr2d::HxrClipping> m_clipping2d;
    std::shared_ptr<hxr2d::HxrPath> m_clipPath2d;
    std::shared_ptr<hxr3d::HxrClipping> m_clipping3d;
    std::map<SceneResourceType, std::shared_ptr<SceneResource>> m_resources;
};

} // namespace mervik::SceneBridge
