// Batching of engine writes: while a scope is open for a scene id, every write for that scene goes
// through the scope's writers instead of a writer made and destroyed per write. Scopes of one scene id
// nest; writes use the innermost. Render thread only, opened and closed there.
#pragma once

#include "Hexar/HxrObject.h"

#include <hexar/hxr2d.h>
#include <hexar/hxr3d.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

// The writers of one scope. A writer of a kind is absent when the scene id had no engine scene of
// that kind when the scope opened.
struct SceneWriterSet
{
    std::uint64_t sceneId = 0;
    // Destroyed in reverse order: 3D scene writer, 2D path writer, 2D scene writer.
    hxrcommon::UniqueHandle<Hxr2dSceneWriterHandle, &hxr2dSceneWriterHandleDestroy> scene2d;
    hxrcommon::UniqueHandle<Hxr2dPathWriterHandle, &hxr2dPathWriterHandleDestroy> path2d;
    hxrcommon::UniqueHandle<Hxr3dSceneWriterHandle, &hxr3dSceneWriterHandleDestroy> scene3d;
};

class SceneWriteBatchScope
{
public:
    // Opens writers on the id's engine scenes (a 2D scene writer and a 2D path writer when the 2D
    // scene exists, a 3D scene writer when the 3D scene exists) and makes them the innermost set.
    explicit SceneWriteBatchScope(const std::uint64_t& sceneId);
    // Takes its set off the id's stack, then closes its writers.
    ~SceneWriteBatchScope();
    SceneWriteBatchScope(const SceneWriteBatchScope&) = delete;
    SceneWriteBatchScope& operator=(const SceneWriteBatchScope&) = delete;

    // The innermost open set of the scene id, or null.
    static const SceneWriterSet* findActive(const std::uint64_t& sceneId);
    // The innermost open set of any scene id (the one opened last), or null.
    static const SceneWriterSet* findAnyActive();

private:
    std::uint64_t m_sceneId;
    std::unique_ptr<SceneWriterSet> m_set;
};

} // namespace mervik::SceneBridge
