// The process-wide scheduler that rasterizes 2D resources into meshes on worker threads and hands the
// finished configs to the render thread, and the registry that maps a business id to its mesh. Requests
// for one id collapse into at most one running and one pending build; every config built during an
// activation is cached per id; the pump applies a result only while it still matches the request.
#pragma once

#include "SceneResource/OwnedMeshConfig.h"

#include <SceneBridge/Types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class Mesh;
struct RasterizeSourceSnapshot;

using RasterizeId = std::uint64_t;

// Millionths of max(r, 0); NaN and infinities count as 1.0.
std::int64_t quantizeRatio(float ratio);
inline bool ratiosEqual(float a, float b) { return quantizeRatio(a) == quantizeRatio(b); }
std::uint64_t makeRasterCacheKey(std::uint64_t sourceVersion, float ratio);

struct RasterizeRequest
{
    RasterizeId businessId = 0;
    std::uint64_t sourceVersion = 0; // 0: the mesh's current one
    float tessellationRatio = 1.0f;
    bool applyToRuntime = true;
};

struct RasterizeParams
{
    std::uint64_t generation = 0;
    std::uint64_t sourceVersion = 0;
    std::uint64_t activationEpoch = 0;
    float tessellationRatio = 1.0f;
    bool applyToRuntime = true;

    bool sameAs(const RasterizeParams& o) const
    {
        return generation == o.generation && sourceVersion == o.sourceVersion && activationEpoch == o.activationEpoch
               && ratiosEqual(tessellationRatio, o.tessellationRatio) && applyToRuntime == o.applyToRuntime;
    }
};

struct RasterizeSchedulerStats
{
    std::uint64_t rasterStates = 0;
    std::uint64_t rasterStateCacheEntries = 0;
    std::uint64_t rasterStateCacheBytes = 0;
    std::uint64_t rasterReadyResults = 0;
    std::uint64_t rasterReadyBytes = 0;
};

struct RasterizeRegistryStats
{
    std::uint64_t rasterRegisterEntries = 0;
    std::uint64_t rasterRegisterLiveMeshes = 0;
};

class RasterizeMeshRegistry
{
public:
    using LifecycleCallback = std::function<void(const std::shared_ptr<Mesh>&)>;

    static RasterizeMeshRegistry& instance();

    bool registerMesh(RasterizeId businessId, const std::shared_ptr<Mesh>& mesh, LifecycleCallback callback);
    void unregisterMesh(RasterizeId businessId);
    std::shared_ptr<Mesh> lockMesh(RasterizeId businessId) const;
    // Calls the id's callback, copied under the lock, outside it.
    void notifyLifecycle(RasterizeId businessId, const std::shared_ptr<Mesh>& mesh);
    RasterizeRegistryStats memoryStats() const;

private:
    RasterizeMeshRegistry() = default;
    struct Entry
    {
        std::weak_ptr<Mesh> mesh;
        LifecycleCallback lifecycleCallback;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<RasterizeId, Entry> m_entries;
};

class RasterizeMeshScheduler
{
public:
    // Created on first use (thread-safe).
    static RasterizeMeshScheduler& instance();

    void activateMesh(RasterizeId businessId, std::uint64_t sourceVersion);
    void retireMesh(RasterizeId businessId);
    void requestRasterize(const RasterizeRequest& request);
    // Render thread, once per frame: applies the finished configs that still match their requests.
    void pumpReadyResults();
    RasterizeSchedulerStats memoryStats() const;

    // Test seam: runs on the worker before each build (may block or throw); empty removes it.
    void setBeforeBuildHookForTest(std::function<void(RasterizeId)> hook);
    // Test view: the current requested parameters of an id, if it has a state.
    std::optional<RasterizeParams> requestedForTest(RasterizeId businessId) const;

    RasterizeMeshScheduler(const RasterizeMeshScheduler&) = delete;
    RasterizeMeshScheduler& operator=(const RasterizeMeshScheduler&) = delete;

private:
    RasterizeMeshScheduler() = default;

    struct CacheEntry
    {
        std::uint64_t sourceVersion = 0;
        float tessellationRatio = 1.0f;
        std::shared_ptr<OwnedMeshConfig> config;
    };
    struct State
    {
        RasterizeParams requested{0, 0, 0, 1.0f, true};
        std::unordered_map<std::uint64_t, CacheEntry> cache;
        RasterizeParams pending;
        bool hasPending = false;
        RasterizeParams inFlight;
        bool hasInFlight = false;
        bool workerScheduled = false;
    };
    struct ReadyResult
    {
        RasterizeId businessId = 0;
        RasterizeParams params;
        std::shared_ptr<OwnedMeshConfig> config;
    };

    static std::shared_ptr<OwnedMeshConfig> lookup(const State& state, std::uint64_t version, float ratio);
    void submitWorker(RasterizeId businessId);
    void runWorker(RasterizeId businessId);
    std::optional<RasterizeParams> takePendingJob(RasterizeId businessId);
    void completeJob(RasterizeId businessId, const RasterizeParams& job, std::shared_ptr<OwnedMeshConfig>&& config);
    std::shared_ptr<OwnedMeshConfig> buildJob(RasterizeId businessId, const RasterizeParams& job);

    mutable std::mutex m_stateLock;
    std::unordered_map<RasterizeId, State> m_states;
    mutable std::mutex m_readyLock;
    std::vector<ReadyResult> m_ready;
    mutable std::mutex m_hookLock;
    std::function<void(RasterizeId)> m_beforeBuild;
};

} // namespace mervik::SceneBridge
