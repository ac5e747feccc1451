// The engine's streaming requests turned into executor jobs: handles grouped per bound mesh, one load,
// expand and unload job per mesh and call, on the engine's scheduler thread.
#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"


namespace mervik::SceneBridge {

namespace {

struct RequestBucket
{
    std::vector<std::uint64_t> loads;
    std::vector<std::uint64_t> unloads;
    std::vector<std::uint64_t> expands;
};

} // namespace

// The engine's callback forwards to the singleton; whether any job was submitted is not reported
// back.
void LodRuntimeRegistry::onStreamingRequest(const std::uint64_t* loads, std::uint64_t loadCount,
                                            const std::uint64_t* unloads, std::uint64_t unloadCount,
                                            const std::uint64_t* expands, std::uint64_t expandCount)
{
    instance().handleGlobalStreamingRequests(loads, loadCount, unloads, unloadCount, expands, expandCount);
}

void LodRuntimeRegistry::onStreamingProgress(std::uint32_t progress)
{
    // exchange serves as an atomic store; the previous progress value is discarded.
    instance().m_streamingProgress.exchange(progress);
}

bool LodRuntimeRegistry::handleGlobalStreamingRequests(const std::uint64_t* loads, std::uint64_t loadCount,
                                                       const std::uint64_t* unloads, std::uint64_t unloadCount,
                                                       const std::uint64_t* expands, std::uint64_t expandCount)
{
    // Buckets live in an unordered map, so the order in which meshes are submitted is unspecified.
    std::unordered_map<std::uint64_t, RequestBucket> buckets;
    // Consecutive handles mostly belong to one mesh: remember the last bucket.
    std::uint64_t lastMesh = 0;
    // The pointer stays valid while more meshes are inserted, because rehashing an unordered_map
    // does not move its elements.
    RequestBucket* lastBucket = nullptr;
    const auto group = [&](const std::uint64_t* handles, std::uint64_t count,
                           std::vector<std::uint64_t> RequestBucket::*list) {
        if (!handles || count == 0)
            return;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t meshId = meshOfStreamKey(handles[i]);
            if (meshId == 0)
                continue; // unknown key, removed mesh or handle 0
            // lastBucket is null only for the first handle that maps to a mesh; meshId 0 never
            // reaches here.
            if (meshId != lastMesh || !lastBucket) {
                lastBucket = &buckets[meshId];
                lastMesh = meshId;
            }
            (lastBucket->*list).push_back(handles[i]);
        }
    };
    // Handles are grouped list by list, but submitRequests always submits each mesh's load, then
    // expand, then unload jobs.
    group(loads, loadCount, &RequestBucket::loads);
    group(unloads, unloadCount, &RequestBucket::unloads);
    group(expands, expandCount, &RequestBucket::expands);
    SCENEBRIDGE_LOG_TRACE("[LOD Registry] callback loads={} unloads={} expands={} buckets={}", loadCount, unloadCount,
                          expandCount, buckets.size());

    bool any = false;
    for (const auto& [meshId, bucket] : buckets)
        any = submitRequests(meshId, bucket.loads, bucket.unloads, bucket.expands) || any;
    return any;
}

bool LodRuntimeRegistry::submitRequests(std::uint64_t lodMeshId, const std::vector<std::uint64_t>& loads,
                                        const std::vector<std::uint64_t>& unloads,
                                        const std::vector<std::uint64_t>& expands)
{
    const auto binding = findBinding(lodMeshId);
    // Without a binding or executor, all requests for this mesh are dropped with a warning.
    if (!binding || !binding->executor) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] submit requests failed: binding missing lodMeshId={}", lodMeshId);
        return false;
    }
    const auto log = LoggerState::instance().logger();
    LodExecutor& executor = *binding->executor;
    bool result = false;
    // One buffer serves the load, expand and unload steps; each executor call uses it right after
    // toNodeRequests fills it for that step.
    std::vector<LodNodeRequest> requests;
    // One load or expand job: the requests of the handles, a job number, the executor's answer.
    const auto submit = [&](const std::vector<std::uint64_t>& handles, const char* kind, const auto& call) {
        binding->toNodeRequests(handles, requests);
        SCENEBRIDGE_LOG_TO(log, spdlog::level::trace, "[LOD Registry] submit {} lodMeshId={} ids={} mapped={}", kind,
                           lodMeshId, handles.size(), requests.size());
        // When no handle maps to a node, no job is made and no job number is taken.
        if (requests.empty())
            return false;
        const LodTaskTicket ticket{takeJobNumber(), binding->lodMeshId};
        const bool accepted = call(ticket);
        if (!accepted)
            SCENEBRIDGE_LOG_TO(log, spdlog::level::warn,
                               "[LOD Registry] submit {} failed lodMeshId={} job={} requestCount={}", kind, lodMeshId,
                               ticket.job, requests.size());
        return accepted;
    };
    if (!loads.empty())
        result = submit(loads, "load", [&](const LodTaskTicket& ticket) {
            return executor.submitLoad(ticket, requests.data(), requests.size(), m_loadSink);
        });
    // An accepted expand sets result to true; a refused one leaves the load's answer in place.
    if (!expands.empty() && submit(expands, "expand", [&](const LodTaskTicket& ticket) {
            return executor.submitExpand(ticket, requests.data(), requests.size(), m_expandSink);
        }))
        result = true;
    if (!unloads.empty()) {
        binding->toNodeRequests(unloads, requests);
        if (!requests.empty()) {
            // The batch records the node ids from the mapped requests, not the raw stream keys.
            UnloadBatch batch{binding->lodMeshId, {}};
            batch.handles.reserve(requests.size());
            for (const LodNodeRequest& r : requests)
                batch.handles.push_back(r.nodeId);
            {
                std::lock_guard<std::mutex> lock(m_unloadMutex);
                m_unloadLane.push_back(std::move(batch));
            }
            // The batch is queued and resultsQueued is signalled before the executor sees the
            // unload, so the result is true whatever submitUnload answers.
            resultsQueued();
            const LodTaskTicket ticket{takeJobNumber(), binding->lodMeshId};
            if (!executor.submitUnload(ticket, requests.data(), requests.size()))
                SCENEBRIDGE_LOG_TO(log, spdlog::level::warn,
                                   "[LOD Registry] submit unload failed lodMeshId={} job={} requestCount={}",
                                   lodMeshId, ticket.job, requests.size());
            result = true;
        }
    }
    return result;
}

} // namespace mervik::SceneBridge
