// The LOD runtime's executor bindings: one per LOD mesh, entered when a mesh registers its executor,
// each with an init thread that submits the mesh's init job.
#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"

#include <SceneBridge/LodMesh.h>

#include <thread>
#include <unordered_set>

namespace mervik::SceneBridge {

// Rebuilds requests from scratch, skipping 0 and repeated handles while keeping first-seen order:
// handles [4, 0, 7, 4] give requests for 4 and 7, each with this binding's lodMeshId. Up to 16
// handles, repeats are found by scanning the requests built so far; beyond that a hash set finds
// them.
void BindingContext::toNodeRequests(const std::vector<std::uint64_t>& handles,
                                    std::vector<LodNodeRequest>& requests) const
{
    requests.clear();
    requests.reserve(handles.size());
    if (handles.size() <= 16) { // a linear scan beats a hash set for the usual few handles
        for (const std::uint64_t handle : handles) {
            if (handle == 0)
                continue;
            bool seen = false;
            for (const LodNodeRequest& r : requests)
                seen = seen || r.nodeId == handle;
            if (!seen)
                requests.push_back({lodMeshId, handle});
        }
        return;
    }
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(handles.size());
    for (const std::uint64_t handle : handles)
        if (handle != 0 && seen.insert(handle).second)
            requests.push_back({lodMeshId, handle});
}

// Order: check inputs, ask the executor for its mesh info with no lock held, enter the binding and
// root key under m_mutex, then start the init thread. info stays the defaults until every step
// succeeded, so any failure leaves it reset.
bool LodRuntimeRegistry::registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& mesh,
                                          LodMeshInfo& info)
{
    info = LodMeshInfo{};
    if (!executor || !mesh || !mesh->impl()) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: invalid executor or mesh");
        return false;
    }
    auto binding = std::make_shared<BindingContext>();
    binding->lodMeshId = mesh->getId();
    binding->mesh = mesh;
    binding->sourceLocator = mesh->getSourceLocator();
    binding->executor = executor;
    const std::uint64_t meshId = binding->lodMeshId;

    LodMeshInfo fresh;
    if (!executor->buildMeshInfo(fresh)) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: buildMeshInfo failed lodMeshId={} source={}",
                              meshId, binding->sourceLocator);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second registration for an id fails here and leaves the first binding in place; a
        // failed buildMeshInfo returned earlier and never entered a binding.
        if (!m_bindings.emplace(meshId, binding).second) {
            SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: lodMesh duplicated lodMeshId={}", meshId);
            return false;
        }
        if (fresh.rootId != 0)
            m_streamKeys[fresh.rootId] = meshId;
    }

    // The job number is taken before the thread starts, so init tickets follow registration order.
    const std::uint64_t job = takeJobNumber();
    try {
        // The thread holds the gate, not the registry's lifetime: destruction closes the gate and waits.
        std::thread([this, gate = m_initThreads, job, meshId] {
            if (!gate->enter())
                return;
            runInit(job, meshId);
            gate->leave();
        }).detach();
    } catch (...) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: init thread creation threw lodMeshId={}",
                              meshId);
        // std::thread throws when no thread can start; the binding and its stream keys are removed
        // again and the executor is told of the release.
        unregisterBinding(meshId);
        return false;
    }
    info = std::move(fresh);
    SCENEBRIDGE_LOG_INFO("[LOD Registry] executor registered lodMeshId={} source={}", meshId, binding->sourceLocator);
    return true;
}

// Copies the executor out of the binding so submitInit runs without m_mutex; a binding removed in
// the meantime leaves nothing to do. When submitInit refuses, a failed result with the same ticket
// goes through the init sink, so the mesh still gets an init outcome from the pump.
void LodRuntimeRegistry::runInit(std::uint64_t job, std::uint64_t lodMeshId)
{
    LodExecutorPtr executor;
    if (const auto binding = findBinding(lodMeshId))
        executor = binding->executor;
    if (!executor)
        return; // unregistered before this thread ran
    const LodTaskTicket ticket{job, lodMeshId};
    if (!executor->submitInit(ticket, m_initSink)) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] submit init failed lodMeshId={} job={}", lodMeshId, job);
        LodTaskResult failed;
        failed.ticket = ticket;
        failed.success = false;
        m_initSink.pushInit(failed);
    }
}

// The binding and every stream key pointing at the mesh go under m_mutex, by a scan of all keys.
// The executor is told and the lanes emptied of the mesh's results after that lock is released;
// queued is destroyed at return, outside the lane locks too.
bool LodRuntimeRegistry::unregisterBinding(std::uint64_t lodMeshId)
{
    std::shared_ptr<BindingContext> binding;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_bindings.find(lodMeshId);
        if (it == m_bindings.end()) {
            SCENEBRIDGE_LOG_WARN("[LOD Registry] unregister binding ignored: binding not found lodMeshId={}", lodMeshId);
            return false;
        }
        binding = std::move(it->second);
        m_bindings.erase(it);
        for (auto key = m_streamKeys.begin(); key != m_streamKeys.end();)
            key = key->second == lodMeshId ? m_streamKeys.erase(key) : std::next(key);
        if (m_streamKeys.empty())
            decltype(m_streamKeys)().swap(m_streamKeys); // a large tree's buckets go too
    }
    if (binding->executor)
        binding->executor->notifyLodMeshReleased(lodMeshId);
    // The next pump would drop them too, but none runs while the canvas draws no frame.
    std::vector<LodTaskResult> queued;
    takeQueuedResults(lodMeshId, queued);
    SCENEBRIDGE_LOG_INFO("[LOD Registry] binding unregistered lodMeshId={}", lodMeshId);
    return true;
}

// Id 0 is never looked up: it returns empty without taking the lock.
std::shared_ptr<BindingContext> LodRuntimeRegistry::findBinding(std::uint64_t lodMeshId)
{
    if (lodMeshId == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_bindings.find(lodMeshId);
    return it == m_bindings.end() ? nullptr : it->second;
}

// Both lookups happen under one hold of m_mutex; a key left pointing at an unbound mesh gives
// empty.
std::shared_ptr<BindingContext> LodRuntimeRegistry::findBindingByStreamKey(std::uint64_t streamKey)
{
    if (streamKey == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto key = m_streamKeys.find(streamKey);
    if (key == m_streamKeys.end())
        return nullptr;
    const auto it = m_bindings.find(key->second);
    return it == m_bindings.end() ? nullptr : it->second;
}

// Same two lookups as findBindingByStreamKey, returning only the id, so callers need not hold the
// binding.
std::uint64_t LodRuntimeRegistry::meshOfStreamKey(std::uint64_t streamKey)
{
    if (streamKey == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto key = m_streamKeys.find(streamKey);
    if (key == m_streamKeys.end())
        return 0;
    const auto it = m_bindings.find(key->second);
    return it == m_bindings.end() ? 0 : it->second->lodMeshId;
}

// Later registrations overwrite earlier ones, so a voxel id belongs to the mesh that registered it
// last; id 0 is skipped.
void LodRuntimeRegistry::registerStreamKeys(std::uint64_t lodMeshId, const std::vector<LodVoxel>& voxels)
{
    if (lodMeshId == 0 || voxels.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const LodVoxel& voxel : voxels)
        if (voxel.id != 0)
            m_streamKeys[voxel.id] = lodMeshId;
}

} // namespace mervik::SceneBridge
