// The plug-in's LOD executor for one model: it serves the scene bridge's LOD runtime from a data
// source, runs expansions (Normal) and loads (Low) as one pool task per node, maps the source's node
// keys to voxel ids, keeps the model's progress counters, and owns the release protocol.
//
// Threads: buildMeshInfo, bindSceneNodeProgressHandle, requestRelease and waitForReleased on the GUI
// thread; submitInit on the runtime's init thread; submitExpand/Load/Unload on the streaming callback;
// task bodies on the pool. Lock order: m_taskMutex, then the pool's, progress or sink locks inside it;
// m_keyMutex alone. Results reach the sinks one at a time, and none after requestRelease has passed its
// own section under m_taskMutex.
//
// Failures: a source failure that may pass on a retry (memory, open-file limits, an interrupted read, an
// exception) is tried again on the pool after a short wait, a bounded number of times, the request
// staying pending meanwhile. One the source reports as final, and one still failing after the last
// attempt, is answered with the node as a leaf without content, so the engine stops waiting for it, and
// named as a part failure of the model under the node's key; a node read afterwards is taken off that
// list. A node's load gets one series of attempts per load of the model: the engine asking again for a
// load still under way (its request expired meanwhile) joins that series, whose answer it gets, and a
// load whose attempts ran out is answered again without content, not tried again. A payload an
// expansion could not decode is named only for a child listed without content (the others are loaded
// on their own). A request the executor could not route is not answered: the engine's
// request expires.
#pragma once

#include <RadianceLoader/GaussianNodeProgress.h>
#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include <SceneBridge/Plugin.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace radiance {

class GaussianSplatLodExecutor : public mervik::SceneBridge::LodExecutor,
                                 public std::enable_shared_from_this<GaussianSplatLodExecutor>
{
public:
    GaussianSplatLodExecutor(std::unique_ptr<GaussianSplatLodDataSource> source,
                             std::shared_ptr<GaussianThreadPool> pool);
    ~GaussianSplatLodExecutor() override;

    bool buildMeshInfo(mervik::SceneBridge::LodMeshInfo& info) override;
    bool submitInit(const mervik::SceneBridge::LodTaskTicket& ticket,
                    mervik::SceneBridge::LodInitResultSink& sink) override;
    bool submitExpand(const mervik::SceneBridge::LodTaskTicket& ticket,
                      const mervik::SceneBridge::LodNodeRequest* requests, std::uint64_t count,
                      mervik::SceneBridge::LodExpandResultSink& sink) override;
    bool submitLoad(const mervik::SceneBridge::LodTaskTicket& ticket,
                    const mervik::SceneBridge::LodNodeRequest* requests, std::uint64_t count,
                    mervik::SceneBridge::LodLoadResultSink& sink) override;
    bool submitUnload(const mervik::SceneBridge::LodTaskTicket& ticket,
                      const mervik::SceneBridge::LodNodeRequest* requests, std::uint64_t count) override;
    void notifyLodMeshReleased(std::uint64_t lodMeshId) override;

    // Binds the model's progress entry (may be empty) and routes the source's work callbacks into it.
    void bindSceneNodeProgressHandle(std::shared_ptr<GaussianNodeProgressState> state);
    // Refuses new work; the source is released once nothing counted is running (at most once).
    void requestRelease();
    // requestRelease for a model that is closed: the parsed documents kept of it go as well.
    void requestClose();
    // Blocks until the release has run; never returns unless a release was requested.
    void waitForReleased();
    // The text of the first expand or load that failed with one, or of the first payload an expansion
    // could not decode; empty while none did. For tools.
    std::string firstRequestError() const;

private:
    template <class Sink>
    struct PendingTask
    {
        mervik::SceneBridge::LodTaskTicket ticket;
        Sink* sink = nullptr;
        std::vector<mervik::SceneBridge::LodNodeRequest> requests;
        std::uint32_t attempt = 0; // retries made so far
    };
    // How one expand or load went: the node's key once routed, the failure's text, whether the source
    // refused the node (a route or a release failure is not the node's) and whether that may pass.
    struct Outcome
    {
        std::string key;
        std::string error;
        bool retryable = false;
        bool sourceFailed = false;
    };
    using Result = mervik::SceneBridge::LodTaskResult;

    // delay > 0: the task joins the pool's queue once it has passed.
    bool postTask(GaussianTaskPriority priority, std::function<void()> body,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void finishTask();
    void releaseResources();
    std::shared_ptr<GaussianNodeProgressState> progress();
    void processInit(const mervik::SceneBridge::LodTaskTicket& ticket, mervik::SceneBridge::LodInitResultSink* sink);
    template <class Sink, class Run, class Deliver>
    void processRequests(const PendingTask<Sink>& task, Run run, Deliver deliver, GaussianTaskPriority priority,
                         void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&));
    // Queues request again after the wait for its attempt; false when the attempts are used up, a
    // release was requested or the pool refused.
    template <class Sink>
    bool retryLater(const PendingTask<Sink>& task, const mervik::SceneBridge::LodNodeRequest& request,
                    GaussianTaskPriority priority, void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&));
    // Ends the series of loads of request's node (priority Low): its answer was given or dropped;
    // exhausted: its attempts ran out.
    void endSeries(GaussianTaskPriority priority, const mervik::SceneBridge::LodNodeRequest& request,
                   bool exhausted);
    // True for a load (priority Low) of a node whose attempts ran out.
    bool seriesExhausted(GaussianTaskPriority priority, const mervik::SceneBridge::LodNodeRequest& request);
    template <class Sink>
    bool submitRequests(const mervik::SceneBridge::LodTaskTicket& ticket,
                        const mervik::SceneBridge::LodNodeRequest* requests, std::uint64_t count, Sink& sink,
                        GaussianTaskPriority priority, void (GaussianSplatLodExecutor::*process)(const PendingTask<Sink>&));
    // Keeps text as the first request error when none is kept.
    void noteFirstError(const std::string& text);
    // noteFirstError, and names the node's part in the model's progress.
    void notePartFailure(GaussianNodeProgressState* state, const std::string& nodeKey, const std::string& text);
    void processExpand(const PendingTask<mervik::SceneBridge::LodExpandResultSink>& task);
    void processLoad(const PendingTask<mervik::SceneBridge::LodLoadResultSink>& task);

    // The runtime: the source and the node-key registry.
    bool initializeRoot(const mervik::SceneBridge::LodTaskTicket& ticket, Result& result, std::string& error);
    // Resets result; the key of the request's voxel in outcome, or false with the released or noRoute text.
    bool routeRequest(const mervik::SceneBridge::LodTaskTicket& ticket, const mervik::SceneBridge::LodNodeRequest& request,
                      Result& result, const char* noRoute, Outcome& outcome);
    bool expandOne(const mervik::SceneBridge::LodTaskTicket& ticket, const mervik::SceneBridge::LodNodeRequest& request,
                   Result& result, Outcome& outcome);
    bool loadOne(const mervik::SceneBridge::LodTaskTicket& ticket, const mervik::SceneBridge::LodNodeRequest& request,
                 Result& result, Outcome& outcome);
    // The answer to a request that failed for good, or to a load with nothing to load: the node, under
    // its known parent, without content.
    mervik::SceneBridge::LodVoxel contentlessVoxel(std::uint64_t nodeId);
    // The parent recorded for `nodeId` at its expansion, 0 when none is known.
    std::uint64_t parentIdOf(std::uint64_t nodeId);
    void releaseRuntime();
    std::uint64_t getOrAssignNodeId(const std::string& key);
    // Gives child (listed under parentId, whose key is parentKey; with a non-empty key) its id, the one
    // its key had or a new one, and its parent, keeping the key in the registry; the voxel is left
    // without key.
    void bindChild(mervik::SceneBridge::LodVoxel& child, std::uint64_t parentId, const std::string& parentKey);
    // Room for the ids of children listed under parentId when they are named by their index.
    void reserveChildIds(std::uint64_t parentId, const std::string& parentKey,
                         const std::vector<mervik::SceneBridge::LodVoxel>& children);
    // True when key is makeChildKey(parentKey, index).
    static bool childIndexOf(const std::string& key, const std::string& parentKey, std::uint32_t& index);
    // parentId 0: the node's parent is not known here (the root).
    void bindNodeKey(const std::string& key, std::uint64_t id, std::uint64_t parentId = 0);
    bool lookupNodeKey(std::uint64_t id, std::string& key);

    std::shared_ptr<GaussianThreadPool> m_threadPool;

    std::unique_ptr<GaussianSplatLodDataSource> m_source;
    std::mutex m_keyMutex;
    // A child whose key is makeChildKey(its parent's key, index) is kept as its index under its parent
    // (a flat tree lists hundreds of thousands), its key made again from its parent's when asked for;
    // any other node's key is kept once, in m_nodeIdsByKey, and its route points at it (keys of an
    // unordered_map stay in place until erased, and the maps are only ever cleared together).
    struct NodeRoute
    {
        const std::string* key = nullptr; // null: the child index under parentId
        std::uint64_t parentId = 0;       // 0: not known (the root)
        std::uint32_t index = 0;
    };
    std::unordered_map<std::string, std::uint64_t> m_nodeIdsByKey;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> m_childIds; // by parent, by index; 0: none
    std::unordered_map<std::uint64_t, NodeRoute> m_routesById;
    std::atomic<bool> m_releaseRequested{false};
    std::atomic<bool> m_resourcesReleased{false};
    std::atomic<bool> m_closing{false}; // requestClose: the release forgets the kept documents

    mutable std::mutex m_errorMutex;
    std::string m_firstRequestError;

    std::mutex m_progressMutex;
    std::shared_ptr<GaussianNodeProgressState> m_progressState;

    std::mutex m_seriesMutex;
    // The nodes whose loads are under way: queued, running or waiting for a retry.
    std::unordered_set<std::uint64_t> m_loadsUnderWay; // guarded by m_seriesMutex
    std::unordered_set<std::uint64_t> m_loadsExhausted; // their attempts ran out; guarded by m_seriesMutex

    std::mutex m_taskMutex;
    std::condition_variable m_taskCondition;
    std::uint64_t m_activeTasks = 0;
    bool m_releaseStarted = false;
    bool m_released = false;
};

} // namespace radiance
