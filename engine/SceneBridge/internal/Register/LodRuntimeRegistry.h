// The process-wide LOD runtime: the scenes streamed objects are created in, the count of 3D viewers,
// and the per-frame pumps that apply queued streaming commands and ready LOD results on the render
// thread. Nothing is queued yet, so the pumps return at once.
#pragma once

#include <SceneBridge/LodTypes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class Scene;
class LodMesh;

class LodRuntimeRegistry
{
public:
    // Created on first use (thread-safe) and torn down at process exit.
    static LodRuntimeRegistry& instance();

    // Keeps a weak reference to the scene under its id, replacing an earlier one; a null pointer is
    // ignored. Any thread.
    void registerScene(const std::shared_ptr<Scene>& scene);
    // The registered scene of the id while it is alive, else empty. Any thread.
    std::shared_ptr<Scene> findScene(std::uint64_t sceneId);

    // Counts one more live 3D viewer. Render thread.
    void attachViewer();
    // Counts one viewer less; never below 0. Render thread.
    void detachViewer();
    // Number of live 3D viewers.
    std::int32_t viewerCount() const noexcept { return m_viewerCount.load(); }

    // Render thread, once per frame: executes queued streaming commands while the payload budget lasts.
    void pumpStreamingCommands(std::uint64_t payloadBudgetBytes);
    // Render thread, once per frame: applies ready LOD results within the budgets; false when nothing
    // was applied.
    bool pumpAll(std::uint32_t voxelBudget, std::uint64_t payloadBudgetBytes);

    // Removes the streamed object of that LOD mesh when its scene and node match; false when there is
    // none.
    bool releaseStreamingObject(std::uint64_t sceneId, std::uint64_t lodMeshId, std::uint64_t nodeId);

    // ---- Executor bindings (LodRuntimeBindings.cpp) ----
    // Resets info, fills it through the executor's buildMeshInfo on the calling thread and binds the
    // executor to the mesh (one binding per mesh id; a non-zero root id is recorded as the mesh's).
    // False, with an error line, for a null executor or mesh, a failed buildMeshInfo or a bound id.
    bool registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& mesh, LodMeshInfo& info);
    // Removes the binding and its root ids, then tells the executor (outside the lock); false without one.
    bool unregisterBinding(std::uint64_t lodMeshId);
    // Whether the mesh id is bound, and the mesh id a root voxel id belongs to (0 when none).
    bool hasBinding(std::uint64_t lodMeshId);
    std::uint64_t meshOfRoot(std::uint64_t rootId);

    LodRuntimeRegistry(const LodRuntimeRegistry&) = delete;
    LodRuntimeRegistry& operator=(const LodRuntimeRegistry&) = delete;

private:
    LodRuntimeRegistry() = default;

    std::atomic<std::int32_t> m_viewerCount{0};
    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<Scene>> m_scenes; // guarded by m_mutex

    struct Binding
    {
        std::uint64_t lodMeshId = 0;
        std::weak_ptr<LodMesh> mesh;
        std::string source;
        LodExecutorPtr executor;
    };
    std::unordered_map<std::uint64_t, Binding> m_bindings;         // by mesh id; guarded by m_mutex
    std::unordered_map<std::uint64_t, std::uint64_t> m_rootOwners; // root voxel id -> mesh id; guarded by m_mutex
};

} // namespace mervik::SceneBridge
