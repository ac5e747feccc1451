// Routing of engine writes for one scene id: through the innermost open write batch's writer of the
// kind, else through a writer made for this one write. Render thread only.
#pragma once

#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/SceneWriteBatchScope.h"

#include <cstdint>

namespace mervik::SceneBridge::scenewrites {

// Runs write(writer, engine scene) with the routed 3D scene writer; false, nothing called, when the
// scene id has no 3D engine scene. A batch without a 3D writer (opened before the engine scene
// existed) routes to a one-off writer, never a null one.
template <class Write>
bool write3d(std::uint64_t sceneId, Write&& write)
{
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene)
        return false;
    const SceneWriterSet* batch = SceneWriteBatchScope::findActive(sceneId);
    if (batch && batch->scene3d) {
        write(batch->scene3d.get(), scene->handle());
        return true;
    }
    hxrcommon::UniqueHandle<Hxr3dSceneWriterHandle, &hxr3dSceneWriterHandleDestroy> writer(
        hxr3dCreateSceneWriter(scene->handle()));
    write(writer.get(), scene->handle());
    return true;
}

// The same for the 2D scene writer.
template <class Write>
bool write2d(std::uint64_t sceneId, Write&& write)
{
    const auto scene = SceneRuntimeRegistry::instance().findScene2d(sceneId);
    if (!scene)
        return false;
    const SceneWriterSet* batch = SceneWriteBatchScope::findActive(sceneId);
    if (batch && batch->scene2d) {
        write(batch->scene2d.get(), scene->handle());
        return true;
    }
    hxrcommon::UniqueHandle<Hxr2dSceneWriterHandle, &hxr2dSceneWriterHandleDestroy> writer(
        hxr2dCreateSceneWriter(scene->handle()));
    write(writer.get(), scene->handle());
    return true;
}

// Runs write(writer) with a 3D scene writer made for it on the given engine scene, whatever batch is
// open (background and panorama changes, the scene's own id).
template <class Write>
void writeOnce3d(Hxr3dSceneHandle scene, Write&& write)
{
    hxrcommon::UniqueHandle<Hxr3dSceneWriterHandle, &hxr3dSceneWriterHandleDestroy> writer(
        hxr3dCreateSceneWriter(scene));
    write(writer.get());
}

// Runs write(pathWriter) with the innermost open batch's 2D path writer for the scene id, else with a
// path writer made for this one write.
template <class Write>
void writePath2d(std::uint64_t sceneId, Write&& write)
{
    const SceneWriterSet* batch = SceneWriteBatchScope::findActive(sceneId);
    if (batch && batch->path2d) {
        write(batch->path2d.get());
        return;
    }
    hxrcommon::UniqueHandle<Hxr2dPathWriterHandle, &hxr2dPathWriterHandleDestroy> writer(hxr2dCreatePathWriter());
    write(writer.get());
}

} // namespace mervik::SceneBridge::scenewrites
