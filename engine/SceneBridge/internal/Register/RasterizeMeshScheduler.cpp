/*
 * Coordinates background rasterization per business id. requestRasterize records the wanted
 * parameters in State.requested, then either publishes a cached config straight to the ready list
 * or queues a pending job. At most one pool worker per id runs takePendingJob, buildJob and
 * completeJob in turn; completeJob caches the config, publishes it when it still matches the
 * request, and starts the next pending job. pumpReadyResults drains the ready list on the render
 * thread, rechecks each result against the current request and applies it through MeshImpl.
 * m_stateLock and m_readyLock are never held together, and neither is held during builds or
 * callbacks.
 */
#include "Register/RasterizeMeshScheduler.h"

#include "Hexar/Hxr3dObjects.h"
#include "LoggerState.h"
#include "Register/RasterizeWorkerPool.h"
#include "SceneResource/MeshImpl.h"
#include "SceneResource/RasterizeSourceSnapshot.h"

#include <SceneBridge/Mesh.h>

#include <cmath>
#include <exception>

namespace mervik::SceneBridge {

// Scales to millionths and rounds, so ratios within half a millionth compare equal. For example,
// 1.5 gives 1500000, -2 clamps to 0, and 0.0000004 also gives 0. Non-finite input gives 1000000,
// the same value as 1.0.
std::int64_t quantizeRatio(float ratio)
{
    if (!std::isfinite(ratio))
        return 1000000;
    return std::llround(std::max(double(ratio), 0.0) * 1000000.0);
}

std::uint64_t makeRasterCacheKey(std::uint64_t v, float ratio)
{
    // Hash-combines the source version with the quantized ratio. Different pairs may share a key,
    // so the key alone never identifies an entry.
    return v ^ ((v << 6) + (v >> 2) + std::uint64_t(quantizeRatio(ratio)) + 0x9e3779b97f4a7c15ull);
}

namespace {

// An unknown id and an expired mesh both come back as a null mesh, so callers test this one
// pointer for both cases.
std::shared_ptr<MeshImpl> implOf(const std::shared_ptr<Mesh>& mesh) { return mesh ? mesh->impl() : nullptr; }

// An empty config counts as zero bytes in the stats.
std::uint64_t bytesOf(const std::shared_ptr<OwnedMeshConfig>& config) { return config ? config->payloadBytes() : 0; }

} // namespace

// ---- Registry ----------------------------------------------------------------------------------------

RasterizeMeshRegistry& RasterizeMeshRegistry::instance()
{
    static RasterizeMeshRegistry registry;
    return registry;
}

bool RasterizeMeshRegistry::registerMesh(RasterizeId businessId, const std::shared_ptr<Mesh>& mesh,
                                         LifecycleCallback callback)
{
    // Id 0 is treated as invalid here and throughout the scheduler. A null mesh could never be
    // locked later.
    if (businessId == 0 || !mesh)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier entry for the id. Only a weak pointer is stored, so registration does
    // not keep the mesh alive, and lockMesh yields null once the mesh is destroyed.
    m_entries[businessId] = Entry{mesh, std::move(callback)};
    return true;
}

void RasterizeMeshRegistry::unregisterMesh(RasterizeId businessId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(businessId);
}

std::shared_ptr<Mesh> RasterizeMeshRegistry::lockMesh(RasterizeId businessId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(businessId);
    return it == m_entries.end() ? nullptr : it->second.mesh.lock();
}

void RasterizeMeshRegistry::notifyLifecycle(RasterizeId businessId, const std::shared_ptr<Mesh>& mesh)
{
    LifecycleCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(businessId);
        if (it == m_entries.end())
            return;
        // The callback is copied so it runs after m_mutex is released. It can then re-enter the
        // registry, for example to unregister, without locking the same mutex twice.
        callback = it->second.lifecycleCallback;
    }
    if (callback)
        callback(mesh);
}

RasterizeRegistryStats RasterizeMeshRegistry::memoryStats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RasterizeRegistryStats stats;
    // Entries counts registrations, while live meshes counts only those whose mesh still exists.
    // The gap is ids whose mesh died without unregisterMesh.
    stats.rasterRegisterEntries = m_entries.size();
    for (const auto& [id, entry] : m_entries)
        if (!entry.mesh.expired())
            ++stats.rasterRegisterLiveMeshes;
    return stats;
}

// ---- Scheduler ---------------------------------------------------------------------------------------

RasterizeMeshScheduler& RasterizeMeshScheduler::instance()
{
    static RasterizeMeshScheduler scheduler;
    return scheduler;
}

std::shared_ptr<OwnedMeshConfig> RasterizeMeshScheduler::lookup(const State& state, std::uint64_t version, float ratio)
{
    const auto it = state.cache.find(makeRasterCacheKey(version, ratio));
    // A matching key is not enough. The entry must also hold the same version and an equal
    // quantized ratio, or it counts as a miss.
    if (it == state.cache.end() || it->second.sourceVersion != version
        || !ratiosEqual(it->second.tessellationRatio, ratio))
        return nullptr;
    return it->second.config;
}

void RasterizeMeshScheduler::activateMesh(RasterizeId businessId, std::uint64_t sourceVersion)
{
    if (businessId == 0) {
        SCENEBRIDGE_LOG_WARN("[RasterizeMeshScheduler] activate ignored: invalid business id");
        return;
    }
    // Declared before the lock, so the old cache is moved out under the lock. Its configs are then
    // released after the lock is dropped, since locals are destroyed in reverse order.
    std::unordered_map<std::uint64_t, CacheEntry> dropped;
    std::lock_guard<std::mutex> lock(m_stateLock);
    State& state = m_states[businessId];
    // The new epoch makes every older params record fail sameAs, so results already queued for the
    // pump turn stale. Generation 0 forces the next request to take generation 1.
    state.requested.activationEpoch += 1;
    state.requested.generation = 0;
    state.requested.sourceVersion = sourceVersion;
    state.requested.tessellationRatio = 1.0f;
    state.requested.applyToRuntime = true;
    dropped.swap(state.cache);
    // A worker that is already queued finds nothing pending and exits. A running build is
    // discarded, because completeJob sees hasInFlight false.
    state.hasPending = false;
    state.hasInFlight = false;
    state.workerScheduled = false;
}

void RasterizeMeshScheduler::retireMesh(RasterizeId businessId)
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // With the state gone, a running build's completion and this id's queued results find no
        // state and are dropped. The ready list is filtered too, and removed outlives the ready
        // lock, so the configs are freed outside it.
        m_states.erase(businessId);
    }
    std::vector<ReadyResult> removed;
    std::lock_guard<std::mutex> lock(m_readyLock);
    std::vector<ReadyResult> kept;
    kept.reserve(m_ready.size());
    for (ReadyResult& r : m_ready)
        (r.businessId == businessId ? removed : kept).push_back(std::move(r));
    m_ready.swap(kept);
}

void RasterizeMeshScheduler::requestRasterize(const RasterizeRequest& request)
{
    if (request.businessId == 0) {
        SCENEBRIDGE_LOG_WARN("[RasterizeMeshScheduler] request ignored: invalid business id");
        return;
    }
    const std::shared_ptr<MeshImpl> impl = implOf(RasterizeMeshRegistry::instance().lockMesh(request.businessId));
    if (!impl) {
        SCENEBRIDGE_LOG_WARN("[RasterizeMeshScheduler] request ignored: mesh not found businessId={}",
                             request.businessId);
        return;
    }
    // A zero version in the request means the mesh's current one. It is read before the state lock
    // is taken.
    const std::uint64_t version = request.sourceVersion != 0 ? request.sourceVersion : impl->getRasterizeSourceVersion();
    std::shared_ptr<OwnedMeshConfig> hit;
    RasterizeParams p;
    bool submit = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        State& state = m_states[request.businessId];
        RasterizeParams& r = state.requested;
        // The generation advances only when a value differs from the last request, or when no
        // request has been made since activation. After activate, version 5 at ratio 1.0 gives
        // generation 1; repeating it keeps 1, so a running build still matches; ratio 0.5 then
        // gives 2.
        if (r.generation == 0 || version != r.sourceVersion || !ratiosEqual(r.tessellationRatio, request.tessellationRatio)
            || r.applyToRuntime != request.applyToRuntime)
            r.generation += 1;
        r.sourceVersion = version;
        r.tessellationRatio = request.tessellationRatio;
        r.applyToRuntime = request.applyToRuntime;
        p = r;
        // On a cache hit the cached config is published with the new params, and no worker is
        // involved.
        hit = lookup(state, version, request.tessellationRatio);
        if (!hit) {
            // Only the newest missed request is kept, overwriting any earlier pending one. A
            // worker is submitted only when none is running or queued for the id, because
            // completeJob starts the next one itself.
            state.pending = p;
            state.hasPending = true;
            if (!state.hasInFlight && !state.workerScheduled) {
                state.workerScheduled = true;
                submit = true;
            }
        }
    }
    if (hit) {
        std::lock_guard<std::mutex> lock(m_readyLock);
        // Pushed after the state lock is released, so the two locks are never held together.
        m_ready.push_back(ReadyResult{request.businessId, p, std::move(hit)});
        return;
    }
    if (submit)
        submitWorker(request.businessId);
}

void RasterizeMeshScheduler::submitWorker(RasterizeId businessId)
{
    // Each task handles whatever job is pending when it starts, not necessarily the request that
    // caused the submit.
    RasterizeWorkerPool::instance().submit([this, businessId] { runWorker(businessId); });
}

std::optional<RasterizeParams> RasterizeMeshScheduler::takePendingJob(RasterizeId businessId)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    const auto it = m_states.find(businessId);
    if (it == m_states.end())
        return std::nullopt;
    State& state = it->second;
    if (!state.hasPending) {
        state.workerScheduled = false;
        return std::nullopt;
    }
    // Moves the pending job into the in-flight slot and clears workerScheduled. While this build
    // runs, requestRasterize only updates pending, and completeJob decides whether another worker
    // is needed.
    state.inFlight = state.pending;
    state.hasInFlight = true;
    state.hasPending = false;
    state.workerScheduled = false;
    return state.inFlight;
}

std::shared_ptr<OwnedMeshConfig> RasterizeMeshScheduler::buildJob(RasterizeId businessId, const RasterizeParams& job)
{
    const std::shared_ptr<MeshImpl> impl = implOf(RasterizeMeshRegistry::instance().lockMesh(businessId));
    if (!impl) {
        SCENEBRIDGE_LOG_WARN("[RasterizeMeshScheduler] worker failed: mesh not found businessId={}", businessId);
        return nullptr;
    }
    const std::shared_ptr<RasterizeSourceSnapshot> snapshot = impl->getRasterizeSnapshot();
    // The build must read the exact version the job was issued for. If the mesh's source has moved
    // on, the job yields no config.
    if (!snapshot || snapshot->sourceVersion != job.sourceVersion) {
        SCENEBRIDGE_LOG_WARN("[RasterizeMeshScheduler] worker failed: source invalid businessId={} expectedVersion={}",
                             businessId, job.sourceVersion);
        return nullptr;
    }
    std::function<void(RasterizeId)> hook;
    {
        std::lock_guard<std::mutex> lock(m_hookLock);
        // The hook is copied under m_hookLock and called outside it, so a test hook can block
        // without holding up setBeforeBuildHookForTest.
        hook = m_beforeBuild;
    }
    if (hook)
        hook(businessId);
    std::shared_ptr<OwnedMeshConfig> config;
    const ResultCode code = buildMeshConfigFromSnapshot(*snapshot, job.tessellationRatio, config);
    if (code != ResultCode::Success || !config) {
        SCENEBRIDGE_LOG_ERROR(
            "[RasterizeMeshScheduler] worker failed: build mesh config failed businessId={} sourceVersion={} code={}",
            businessId, job.sourceVersion, int(code));
        return nullptr;
    }
    return config;
}

void RasterizeMeshScheduler::runWorker(RasterizeId businessId)
{
    const std::optional<RasterizeParams> job = takePendingJob(businessId);
    // No job means activateMesh or retireMesh cleared the pending work after the submit, so the
    // task just ends.
    if (!job)
        return;
    std::shared_ptr<OwnedMeshConfig> config;
    // A throwing build (allocation or length errors from the kernel) must not reach the pool's thread,
    // which would end the process: the job completes without a config and is rebuilt on request.
    try {
        config = buildJob(businessId, *job);
    } catch (const std::exception& e) {
        SCENEBRIDGE_LOG_ERROR("[RasterizeMeshScheduler] worker failed: build threw businessId={} sourceVersion={} "
                              "error={}",
                              businessId, job->sourceVersion, e.what());
        config.reset();
    } catch (...) {
        SCENEBRIDGE_LOG_ERROR("[RasterizeMeshScheduler] worker failed: build threw businessId={} sourceVersion={}",
                              businessId, job->sourceVersion);
        config.reset();
    }
    // A null config still goes through completeJob. That clears the in-flight slot and lets any
    // pending job get a worker.
    completeJob(businessId, *job, std::move(config));
}

void RasterizeMeshScheduler::completeJob(RasterizeId businessId, const RasterizeParams& job,
                                         std::shared_ptr<OwnedMeshConfig>&& config)
{
    std::optional<ReadyResult> publish;
    bool submit = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        const auto it = m_states.find(businessId);
        // Ignores a completion whose in-flight slot was cleared or replaced, either by
        // activateMesh resetting it or by retireMesh erasing the state.
        if (it == m_states.end() || !it->second.hasInFlight || !it->second.inFlight.sameAs(job))
            return;
        State& state = it->second;
        state.hasInFlight = false;
        const bool current = job.sameAs(state.requested);
        if (config) {
            // Only builds from the current activation enter the cache.
            if (job.activationEpoch == state.requested.activationEpoch)
                state.cache[makeRasterCacheKey(job.sourceVersion, job.tessellationRatio)] =
                    CacheEntry{job.sourceVersion, job.tessellationRatio, config};
            if (current)
                publish = ReadyResult{businessId, job, config};
        }
        // If this build is outdated and nothing newer is pending, the requested params would never
        // be built otherwise. They are served from the cache when present, or else queued.
        if (!publish && !current && !state.hasPending) {
            if (auto hit = lookup(state, state.requested.sourceVersion, state.requested.tessellationRatio)) {
                publish = ReadyResult{businessId, state.requested, std::move(hit)};
            } else {
                state.pending = state.requested;
                state.hasPending = true;
            }
        }
        // Example: A is building when B misses the cache and becomes pending without a submit.
        // When A finishes here, it is cached, nothing is published, and the worker that builds B
        // is submitted.
        if (state.hasPending && !state.workerScheduled) {
            state.workerScheduled = true;
            submit = true;
        }
    }
    if (publish) {
        std::lock_guard<std::mutex> lock(m_readyLock);
        m_ready.push_back(std::move(*publish));
    }
    if (submit)
        submitWorker(businessId);
}

void RasterizeMeshScheduler::pumpReadyResults()
{
    std::vector<ReadyResult> taken;
    {
        std::lock_guard<std::mutex> lock(m_readyLock);
        // Swapping empties the list under the lock, so workers can keep publishing during the
        // apply loop.
        taken.swap(m_ready);
    }
    if (taken.empty())
        return;
    std::size_t applied = 0;
    std::size_t skipped = 0;
    std::vector<std::pair<RasterizeId, std::shared_ptr<Mesh>>> notify;
    {
        // One write context spans all applies in this pump. It closes at the end of this block,
        // before any lifecycle callback runs.
        hxr3d::HxrMeshWriteContext writer;
        for (const ReadyResult& result : taken) {
            std::shared_ptr<Mesh> mesh = RasterizeMeshRegistry::instance().lockMesh(result.businessId);
            const std::shared_ptr<MeshImpl> impl = implOf(mesh);
            if (!impl) {
                ++skipped;
                continue;
            }
            bool stale = true;
            {
                std::lock_guard<std::mutex> lock(m_stateLock);
                const auto it = m_states.find(result.businessId);
                // Rechecks against the current request, because it may have changed or been
                // reactivated after the result was queued. A missing state means the id was
                // retired.
                stale = it == m_states.end() || !result.params.sameAs(it->second.requested);
            }
            if (stale) {
                ++skipped;
                continue;
            }
            if (!impl->setPreparedConfig(result.config, result.params.sourceVersion)) {
                SCENEBRIDGE_LOG_WARN(
                    "[RasterizeMeshScheduler] apply skipped: set prepared config failed businessId={} sourceVersion={}",
                    result.businessId, result.params.sourceVersion);
                ++skipped;
                continue;
            }
            // A result that is stored but not applied to the runtime, whether by request or
            // because the apply failed, counts as neither applied nor skipped and sends no
            // notification.
            if (result.params.applyToRuntime && impl->applyPreparedConfigToRuntime(writer, result.params.sourceVersion)) {
                notify.emplace_back(result.businessId, std::move(mesh));
                ++applied;
            }
        }
    }
    SCENEBRIDGE_LOG_TRACE("[RasterizeMeshScheduler] pump results ready={} applied={} skipped={}", taken.size(),
                          applied, skipped);
    // Callbacks run in result order. The mesh pointer held in notify keeps each mesh alive until
    // its callback runs.
    for (const auto& [id, mesh] : notify)
        RasterizeMeshRegistry::instance().notifyLifecycle(id, mesh);
}

RasterizeSchedulerStats RasterizeMeshScheduler::memoryStats() const
{
    RasterizeSchedulerStats stats;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // The two locks are taken one after the other, so the state figures and the ready figures
        // may come from different moments.
        stats.rasterStates = m_states.size();
        for (const auto& [id, state] : m_states) {
            stats.rasterStateCacheEntries += state.cache.size();
            for (const auto& [key, entry] : state.cache)
                stats.rasterStateCacheBytes += bytesOf(entry.config);
        }
    }
    std::lock_guard<std::mutex> lock(m_readyLock);
    stats.rasterReadyResults = m_ready.size();
    for (const ReadyResult& r : m_ready)
        stats.rasterReadyBytes += bytesOf(r.config);
    return stats;
}

void RasterizeMeshScheduler::setBeforeBuildHookForTest(std::function<void(RasterizeId)> hook)
{
    std::lock_guard<std::mutex> lock(m_hookLock);
    m_beforeBuild = std::move(hook);
}

std::optional<RasterizeParams> RasterizeMeshScheduler::requestedForTest(RasterizeId businessId) const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    const auto it = m_states.find(businessId);
    if (it == m_states.end())
        return std::nullopt;
    // Returned as a copy, so a test can inspect it while workers keep changing the state.
    return it->second.requested;
}

} // namespace mervik::SceneBridge
