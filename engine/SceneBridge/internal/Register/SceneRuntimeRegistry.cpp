/*
 * Keeps one shared engine scene per scene id in two tables, one for 2D and one for 3D. For each
 * scene id it also keeps a nested table of shared engine scene views, keyed by stage id. Setters
 * insert or replace, finders return a shared copy or an empty pointer, and removing a scene also
 * drops its views of the same dimension. Both view removers go through one helper, which also
 * drops a scene's inner table once a removal empties it.
 */
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/IdTables.h"

namespace mervik::SceneBridge {

namespace {

template <class Tables>
void eraseView(Tables& tables, std::uint64_t sceneId, std::uint64_t stageId)
{
    // Serves both view tables. A scene with no stage table is a no-op, and so is a stage id
    // missing from its table, because erase by key ignores absent keys.
    auto it = tables.find(sceneId);
    if (it == tables.end())
        return;
    it->second.erase(stageId);
    // After the last view of a scene goes, no empty stage table stays behind for that scene.
    if (it->second.empty())
        tables.erase(it);
}

} // namespace

SceneRuntimeRegistry& SceneRuntimeRegistry::instance()
{
    // This is a function-local static, built on the first call. The language makes that
    // initialization thread-safe, but the tables themselves have no lock.
    static SceneRuntimeRegistry registry;
    return registry;
}

void SceneRuntimeRegistry::setScene2d(std::uint64_t sceneId, std::shared_ptr<hxr2d::HxrScene> scene)
{
    m_scenes2d[sceneId] = std::move(scene);
}

void SceneRuntimeRegistry::setScene3d(std::uint64_t sceneId, std::shared_ptr<hxr3d::HxrScene> scene)
{
    m_scenes3d[sceneId] = std::move(scene);
}

std::shared_ptr<hxr2d::HxrScene> SceneRuntimeRegistry::findScene2d(std::uint64_t sceneId) const
{
    return idtables::copyOf(m_scenes2d, sceneId);
}

std::shared_ptr<hxr3d::HxrScene> SceneRuntimeRegistry::findScene3d(std::uint64_t sceneId) const
{
    return idtables::copyOf(m_scenes3d, sceneId);
}

void SceneRuntimeRegistry::removeScene2d(std::uint64_t sceneId)
{
    m_scenes2d.erase(sceneId);
    // The 3D tables are untouched, so a scene id used in both dimensions keeps its 3D half.
    m_views2d.erase(sceneId);
}

void SceneRuntimeRegistry::removeScene3d(std::uint64_t sceneId)
{
    m_scenes3d.erase(sceneId);
    m_views3d.erase(sceneId);
}

void SceneRuntimeRegistry::setSceneView2d(std::uint64_t sceneId, std::uint64_t stageId,
                                          std::shared_ptr<hxr2d::HxrSceneView> view)
{
    // operator[] creates the scene's stage table on the first view, even when no engine scene is
    // set for the id.
    m_views2d[sceneId][stageId] = std::move(view);
}

void SceneRuntimeRegistry::setSceneView3d(std::uint64_t sceneId, std::uint64_t stageId,
                                          std::shared_ptr<hxr3d::HxrSceneView> view)
{
    m_views3d[sceneId][stageId] = std::move(view);
}

void SceneRuntimeRegistry::removeSceneView2d(std::uint64_t sceneId, std::uint64_t stageId)
{
    eraseView(m_views2d, sceneId, stageId);
}

void SceneRuntimeRegistry::removeSceneView3d(std::uint64_t sceneId, std::uint64_t stageId)
{
    eraseView(m_views3d, sceneId, stageId);
}

std::shared_ptr<hxr3d::HxrSceneView> SceneRuntimeRegistry::findAnySceneView3d(std::uint64_t sceneId) const
{
    auto it = m_views3d.find(sceneId);
    if (it == m_views3d.end())
        return nullptr;
    // An unordered_map iterates in no fixed order, so with several stages the returned view is not
    // tied to a particular stage. Null entries are skipped.
    for (const auto& [stageId, view] : it->second)
        if (view)
            return view;
    return nullptr;
}

} // namespace mervik::SceneBridge
