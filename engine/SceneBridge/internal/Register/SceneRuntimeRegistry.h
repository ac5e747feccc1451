// Per scene id, the engine scene and the engine scene views of its stages: how every implementation
// object finds the engine objects of the scene it belongs to. Scenes enter and remove their engine
// scene; viewers enter and remove the stage views. No lock: render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace mervik::SceneBridge {

class SceneRuntimeRegistry
{
public:
    // Created on first use, destroyed at process exit.
    static SceneRuntimeRegistry& instance();

    // Insert or replace the id's engine scene.
    void setScene2d(std::uint64_t sceneId, std::shared_ptr<hxr2d::HxrScene> scene);
    void setScene3d(std::uint64_t sceneId, std::shared_ptr<hxr3d::HxrScene> scene);
    // The id's engine scene, or empty.
    std::shared_ptr<hxr2d::HxrScene> findScene2d(std::uint64_t sceneId) const;
    std::shared_ptr<hxr3d::HxrScene> findScene3d(std::uint64_t sceneId) const;
    // Erase the id's engine scene and every stage view of the id in the same dimension.
    void removeScene2d(std::uint64_t sceneId);
    void removeScene3d(std::uint64_t sceneId);

    // Insert or replace the view of one stage.
    void setSceneView2d(std::uint64_t sceneId, std::uint64_t stageId, std::shared_ptr<hxr2d::HxrSceneView> view);
    void setSceneView3d(std::uint64_t sceneId, std::uint64_t stageId, std::shared_ptr<hxr3d::HxrSceneView> view);
    // Erase one stage's view; the scene's stage table goes with its last view.
    void removeSceneView2d(std::uint64_t sceneId, std::uint64_t stageId);
    void removeSceneView3d(std::uint64_t sceneId, std::uint64_t stageId);
    // The first non-empty 3D view of the scene in table order, or empty.
    std::shared_ptr<hxr3d::HxrSceneView> findAnySceneView3d(std::uint64_t sceneId) const;

    SceneRuntimeRegistry(const SceneRuntimeRegistry&) = delete;
    SceneRuntimeRegistry& operator=(const SceneRuntimeRegistry&) = delete;

private:
    SceneRuntimeRegistry() = default;

    template <class View>
    using StageViews = std::unordered_map<std::uint64_t, std::shared_ptr<View>>;

    std::unordered_map<std::uint64_t, std::shared_ptr<hxr2d::HxrScene>> m_scenes2d;
    std::unordered_map<std::uint64_t, std::shared_ptr<hxr3d::HxrScene>> m_scenes3d;
    std::unordered_map<std::uint64_t, StageViews<hxr2d::HxrSceneView>> m_views2d;
    std::unordered_map<std::uint64_t, StageViews<hxr3d::HxrSceneView>> m_views3d;
};

} // namespace mervik::SceneBridge
