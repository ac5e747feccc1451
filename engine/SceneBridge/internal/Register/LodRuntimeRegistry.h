// The process-wide LOD runtime. It binds data plug-ins' executors to LOD meshes, turns the engine's
// streaming requests into executor jobs, queues the executors' results and applies them once per frame
// on the render thread within budgets, and keeps the scenes streamed objects are created in.
//
// Threads: bindings are made and removed on any thread; each registration starts one init thread; the
// engine's scheduler thread calls the request and progress callbacks; executor threads push results
// into the lanes; the render thread pumps. Locks: m_mutex (bindings, stream keys, scenes) and one mutex
// per lane, never two at once and never held across a call into an executor, a mesh or the engine.
#pragma once

#include "Hexar/Hxr3dObjects.h"
#include "Register/StreamingCommandQueue.h"

#include <SceneBridge/LodTypes.h>
#include <SceneBridge/Plugin.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class Scene;
class SceneNode;
class SceneModelData;
class LodMesh;

// One bound LOD mesh. Made once per binding and shared: lookups hand out copies of the pointer.
struct BindingContext
{
    std::uint64_t lodMeshId = 0;
    std::weak_ptr<LodMesh> mesh; // never keeps the mesh alive
    std::string sourceLocator;   // the mesh's locator at registration, for log lines
    LodExecutorPtr executor;

    // Requests {lodMeshId, handle} for the handles in order, without zeros and repeats.
    void toNodeRequests(const std::vector<std::uint64_t>& handles, std::vector<LodNodeRequest>& requests) const;
};

// Unload handles of one mesh waiting for the render thread.
struct UnloadBatch
{
    std::uint64_t lodMeshId = 0;
    std::vector<std::uint64_t> handles;
};

// What one pump applies to one mesh.
struct ReadyBatch
{
    std::uint64_t lodMeshId = 0;
    std::shared_ptr<LodMesh> mesh; // kept alive for the pump
    // The init output to apply: voxels with their own success flag. A failed init is applied as a
    // failure (no voxels); it never replaces a successful init of the same frame.
    std::optional<std::vector<LodVoxel>> initVoxels;
    bool initSuccess = false;
    std::vector<std::uint64_t> unloadHandles; // each once, first-seen order
    std::vector<LodVoxel> expandVoxels;       // each voxel id once, later ones replace in place
    std::vector<LodVoxel> loadVoxels;         // likewise
    // Expand voxels of this mesh that later frames apply (the rest of a result applied in parts).
    std::size_t expandVoxelsToCome = 0;
};

// An object made by a streaming CreateObject. It keeps mesh, material and model data alive; the scene
// owns the node.
struct StreamingObject
{
    std::uint64_t sceneId = 0;
    std::uint64_t parentSceneNodeId = 0; // group key of SetMaterial and SetPointCloudConfig
    std::uint64_t lodMeshId = 0;         // also the key in the registry
    std::uint64_t nodeId = 0;
    std::uint64_t sourceId = 0; // 0 = unspecified
    std::shared_ptr<LodMesh> lodMesh;
    std::shared_ptr<SceneResource> material; // the material the model data shows
    std::shared_ptr<SceneModelData> modelData;
    std::weak_ptr<SceneNode> node;
};

class LodRuntimeRegistry : private StreamingCommandExecutions
{
public:
    // Created on first use (thread-safe) and destroyed at process exit: the engine callbacks are removed
    // when they were ever installed, and init threads still running get a bounded wait.
    static LodRuntimeRegistry& instance();
    ~LodRuntimeRegistry();

    // ---- Scenes and viewers (LodRuntimeRegistry.cpp) ----
    // Keeps a weak reference to the scene under its id, replacing an earlier one; a null pointer is
    // ignored. Any thread.
    void registerScene(const std::shared_ptr<Scene>& scene);
    // The registered scene of the id while it is alive, else empty. Any thread.
    std::shared_ptr<Scene> findScene(std::uint64_t sceneId);

    // The first live 3D viewer of a period sets the engine scheduler up (with the stored stream
    // configuration, which is locked from then on) and installs the request and progress callbacks.
    void attachViewer();
    // The last viewer going marks streaming inactive and forces the progress to 0; the callbacks stay.
    void detachViewer();
    std::int32_t viewerCount() const noexcept { return m_viewerCount.load(); }
    bool streamingActive() const noexcept { return m_streamingActive.load(); }
    bool schedulerSetUp() const noexcept { return m_schedulerSetUp.load(); }
    std::uint32_t streamingProgress() const noexcept { return m_streamingProgress.load(); }

    // ---- Streaming commands (StreamingCommandQueue.cpp, LodStreamingObjects.cpp) ----
    // Any thread (through pushStreamingCommands): queues the batch split by kind; an empty one is dropped.
    void enqueueStreamingCommands(StreamingCommandBatch batch);
    // Render thread: the queue's takes (see StreamingCommandQueue).
    void takeImmediateStreamBatches(std::vector<StreamingCommandBatch>& out);
    std::vector<StreamingCommandBatch> takeReadyStreamBatches(std::uint64_t payloadBudgetBytes);
    // Render thread, once per frame: executes the immediate batches, then the budgeted ones while the
    // payload budget lasts; true when anything changed.
    bool pumpStreamingCommands(std::uint64_t payloadBudgetBytes);
    // Called when a 3D node carrying that LOD mesh is destroyed: removes the streamed object and its
    // binding when scene and node match (the node and its data are left to their owner); false, silently,
    // when there is none. Any thread.
    bool releaseStreamingObject(std::uint64_t sceneId, std::uint64_t lodMeshId, std::uint64_t nodeId);
    // A copy of the streamed object's record, empty when there is none. Any thread.
    std::optional<StreamingObject> findStreamingObject(std::uint64_t lodMeshId);
    std::size_t streamingObjectCount();

    // ---- Executor bindings (LodRuntimeBindings.cpp) ----
    // Resets info, fills it through the executor's buildMeshInfo on the calling thread, binds the
    // executor to the mesh (one binding per mesh id; a non-zero root id becomes a stream key) and starts
    // the init thread that submits the init job. info is the executor's on success, the defaults on
    // failure. False, with an error line, for a null executor or mesh, a failed buildMeshInfo, a bound
    // id or an init thread that cannot start (the binding is then removed again).
    bool registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& mesh, LodMeshInfo& info);
    // Removes the binding and its stream keys, then tells the executor (outside the lock) and drops the
    // results queued in the lanes for the mesh (released outside the lane locks), so that a mesh let go
    // while no frame is drawn holds nothing here; false, with a warning, without a binding.
    bool unregisterBinding(std::uint64_t lodMeshId);
    // Render thread: drops what is left of an expand result of the mesh that was being applied in parts.
    void dropExpandRest(std::uint64_t lodMeshId);
    // Copies of the binding's pointer, empty when absent (id or key 0: empty without locking).
    std::shared_ptr<BindingContext> findBinding(std::uint64_t lodMeshId);
    std::shared_ptr<BindingContext> findBindingByStreamKey(std::uint64_t streamKey);
    // Maps every non-zero voxel id to the mesh (overwriting); nothing for mesh id 0 or no voxels.
    void registerStreamKeys(std::uint64_t lodMeshId, const std::vector<LodVoxel>& voxels);

    // ---- Request dispatch (LodRequestDispatch.cpp) ----
    // The engine's request callback: groups the handles per bound mesh and submits one load, expand
    // and unload job per mesh; true when any submission was accepted (or unloads were queued).
    bool handleGlobalStreamingRequests(const std::uint64_t* loads, std::uint64_t loadCount,
                                       const std::uint64_t* unloads, std::uint64_t unloadCount,
                                       const std::uint64_t* expands, std::uint64_t expandCount);
    // Submits one mesh's jobs in the order load, expand, unload; unload handles are queued for the
    // render thread before the executor is asked. True when the load or expand job was accepted or
    // unloads were queued.
    bool submitRequests(std::uint64_t lodMeshId, const std::vector<std::uint64_t>& loads,
                        const std::vector<std::uint64_t>& unloads, const std::vector<std::uint64_t>& expands);
    // The engine callbacks installed by attachViewer.
    static void onStreamingRequest(const std::uint64_t* loads, std::uint64_t loadCount, const std::uint64_t* unloads,
                                   std::uint64_t unloadCount, const std::uint64_t* expands, std::uint64_t expandCount);
    static void onStreamingProgress(std::uint32_t progress);

    // ---- Ready results (LodResultPump.cpp) ----
    // Render thread: moves out every init result and unload batch, takes expand and load results within
    // the budgets (a paused result stays at the front of its lane; an expand result of very many voxels
    // is taken in parts, one per frame) and groups them per live bound mesh.
    std::vector<ReadyBatch> takeReadyBatches(std::uint32_t budgetVoxel, std::uint64_t budgetPayloadBytes,
                                             std::size_t expandPart = kFrameExpandPart);
    // An expand result larger than this is applied a part per frame, in order: a tile with very many
    // children does not hold the render thread for all of them at once.
    static constexpr std::size_t kFrameExpandPart = 16384;
    // The next expand result, or a part of at most `part` voxels of a large one; a part that is not used
    // goes back in place.
    bool takeExpandPart(LodTaskResult& out, std::size_t part);
    void returnExpandPart(LodTaskResult& part);
    // Render thread, once per frame: applies the ready batches inside one mesh writer (none when nothing
    // is ready); true when an init output or a batch was applied.
    bool pumpAll(std::uint32_t budgetVoxel, std::uint64_t budgetPayloadBytes);
    // Render thread, between frames or with none drawn: applies what waits in small steps (each in a
    // mesh writer of its own) until budgetMicros have passed on the pump clock or nothing waits; at
    // least one step when anything waits. True while results still wait.
    bool pumpFor(std::uint64_t budgetMicros);
    // Whether a result, an unload or the rest of a large expand waits for a pump. Render thread.
    bool resultsWaiting();
    // Replaces the pump clock (microseconds, monotonic; the steady clock when empty). Tests.
    void setPumpClock(std::function<std::uint64_t()> clock);
    // Listeners told, on the thread of a push, that results wait: at most once between two pumps, so a
    // listener schedules one pump and need not count. The id removes it; a listener is never called
    // after its removal returns. Any thread.
    std::uint64_t addResultsWaitingListener(std::function<void()> listener);
    void removeResultsWaitingListener(std::uint64_t id);
    // Bytes an upload of the payload moves; a shared block (buffer and block id) counts once.
    static std::uint64_t estimatePayloadBytes(const LodVoxelPayload& payload);
    // Render thread: runs fn inside one mesh writer, closed also when fn throws (an empty fn throws
    // std::bad_function_call after the writer was opened).
    static void withMeshWriter(const std::function<void(hxr3d::HxrMeshWriteContext&)>& fn);

    // The sinks handed to executors; a push may come from any thread.
    LodInitResultSink& initSink() noexcept { return m_initSink; }
    LodExpandResultSink& expandSink() noexcept { return m_expandSink; }
    LodLoadResultSink& loadSink() noexcept { return m_loadSink; }

    // The next job number (unique for the process, increasing in submission order).
    std::uint64_t takeJobNumber() noexcept { return m_nextJob.fetch_add(1); }

    LodRuntimeRegistry(const LodRuntimeRegistry&) = delete;
    LodRuntimeRegistry& operator=(const LodRuntimeRegistry&) = delete;

private:
    // The executions of the streaming commands, render thread only (LodStreamingObjects.cpp).
    bool executeStreamingCreateObject(const StreamingCommand& command) override;
    bool executeStreamingDestroyObject(const StreamingCommand& command) override;
    bool executeStreamingUpdateObject(const StreamingCommand& command) override;
    bool executeStreamingSetMaterial(const StreamingCommand& command) override;
    bool executeStreamingSetPointCloudConfig(const StreamingCommand& command) override;
    // The voxel chain and payload upload of a CreateObject; false after logging why.
    bool createStreamedVoxels(const StreamingCommand& command, LodMesh& mesh);
    // Moves every record out (under the mutex) so that they are released without it.
    std::unordered_map<std::uint64_t, StreamingObject> takeStreamingObjects();

    struct ResultLane
    {
        std::mutex mutex;
        std::deque<LodTaskResult> results; // guarded by mutex
    };
    class InitLaneSink final : public LodInitResultSink
    {
    public:
        InitLaneSink(ResultLane& lane, LodRuntimeRegistry& registry) : m_lane(lane), m_registry(registry) {}
        void pushInit(LodTaskResult& result) override;

    private:
        ResultLane& m_lane;
        LodRuntimeRegistry& m_registry;
    };
    class ExpandLaneSink final : public LodExpandResultSink
    {
    public:
        ExpandLaneSink(ResultLane& lane, LodRuntimeRegistry& registry) : m_lane(lane), m_registry(registry) {}
        void pushExpand(LodTaskResult& result) override;

    private:
        ResultLane& m_lane;
        LodRuntimeRegistry& m_registry;
    };
    class LoadLaneSink final : public LodLoadResultSink
    {
    public:
        LoadLaneSink(ResultLane& lane, LodRuntimeRegistry& registry) : m_lane(lane), m_registry(registry) {}
        void pushLoad(LodTaskResult& result) override;

    private:
        ResultLane& m_lane;
        LodRuntimeRegistry& m_registry;
    };
    // Counts running init threads so that destruction can wait for them (bounded); once closed, a
    // thread that has not started its body ends without touching the registry.
    struct InitThreadGate
    {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;     // guarded by mutex
        bool closed = false; // guarded by mutex

        bool enter();
        void leave();
        // False when threads were still running after the bound.
        bool closeAndWait(int boundMs);
    };

    LodRuntimeRegistry();
    // Moves the lanes' results and unload batches of the mesh out; the caller lets them go.
    void takeQueuedResults(std::uint64_t lodMeshId, std::vector<LodTaskResult>& out);
    // A result or unload was queued: tells the listeners unless they were told since the last pump.
    void resultsQueued();
    // Takes and applies one round within the budgets; false when nothing waited.
    bool pumpStep(std::uint32_t budgetVoxel, std::uint64_t budgetPayloadBytes, std::size_t expandPart);
    std::uint64_t pumpClockMicros();
    void runInit(std::uint64_t job, std::uint64_t lodMeshId);
    // The mesh id of a stream key under one hold of the mutex; 0 when unknown or unbound.
    std::uint64_t meshOfStreamKey(std::uint64_t streamKey);

    std::atomic<bool> m_streamingActive{false};
    std::atomic<bool> m_schedulerSetUp{false};
    std::atomic<bool> m_callbacksInstalled{false}; // ever installed: removed at destruction
    std::atomic<std::int32_t> m_viewerCount{0};
    std::atomic<std::uint32_t> m_streamingProgress{0};

    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<BindingContext>> m_bindings; // guarded by m_mutex
    std::unordered_map<std::uint64_t, std::uint64_t> m_streamKeys;                  // guarded by m_mutex
    std::unordered_map<std::uint64_t, std::weak_ptr<Scene>> m_scenes;               // guarded by m_mutex

    ResultLane m_initLane;
    ResultLane m_expandLane;
    ResultLane m_loadLane;
    // What is left of an expand result too large for one frame (render thread only): its voxels from
    // m_expandRestAt on come before the lane's results, a part at a time.
    LodTaskResult m_expandRest;
    std::size_t m_expandRestAt = 0;
    bool m_expandPartFromRest = false; // the part taken last came from m_expandRest
    std::mutex m_unloadMutex;
    std::vector<UnloadBatch> m_unloadLane; // guarded by m_unloadMutex
    InitLaneSink m_initSink{m_initLane, *this};
    ExpandLaneSink m_expandSink{m_expandLane, *this};
    LoadLaneSink m_loadSink{m_loadLane, *this};
    // Set when the listeners were told that results wait; cleared by every pump before it takes.
    std::atomic<bool> m_waitingTold{false};
    std::mutex m_listenersMutex; // held while listeners are called, added or removed
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_listeners; // guarded by m_listenersMutex
    std::uint64_t m_nextListener = 1;                                          // guarded by m_listenersMutex
    std::function<std::uint64_t()> m_pumpClock; // render thread

    std::unordered_map<std::uint64_t, StreamingObject> m_streamingObjects; // guarded by m_mutex
    StreamingCommandQueue m_streamCommands; // its own two mutexes

    std::atomic<std::uint64_t> m_nextJob{1};
    std::shared_ptr<InitThreadGate> m_initThreads = std::make_shared<InitThreadGate>();
};

// ---- Stream configuration store (LodStreamConfig.cpp) ----
// The stored configuration is writable until the first 3D viewer sets streaming up and read-only from
// then until the registry is destroyed at process exit.
void lockStreamConfig(bool locked);
// The engine defaults overlaid with the stored positions 1, 3, 4, 5 and the two flags.
Hxr3dStreamConfig engineStreamConfig();
// "stream://<first>/<second>" in decimal.
std::string makeStreamSourceLocator(std::uint64_t first, std::uint64_t second);

// Pushes the command's clamp range into a point-cloud material: only with hasClampRange, finite ends and
// min <= max; equal ends widen the top by max(|min| * 1e-4, 1e-6). Nothing is written when the
// material already holds exactly that range with automatic clamping off.
void applyPointCloudClampRange(const std::shared_ptr<SceneResource>& material, const StreamingCommand& command);

} // namespace mervik::SceneBridge
