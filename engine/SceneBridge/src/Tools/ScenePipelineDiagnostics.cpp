#include <SceneBridge/SceneDiagnostics.h>

#include <ShapeKernel/PipelineTiming.h>

#include <atomic>

namespace mervik::SceneBridge {

namespace {

constexpr const char* kMeshImplCreate = "Pipeline.4.Hexar.meshImplCreate";
constexpr const char* kMeshImplDestroy = "Pipeline.4.Hexar.meshImplDestroy";
constexpr const char* kMeshRuntimeCreate = "Pipeline.4.Hexar.meshRuntimeCreate";
constexpr const char* kMeshRuntimeDestroy = "Pipeline.4.Hexar.meshRuntimeDestroy";

std::atomic<std::uint64_t> g_meshImplLive{0};
std::atomic<std::uint64_t> g_meshRuntimeLive{0};

// One down, but never below 0.
void decrementToZero(std::atomic<std::uint64_t>& count)
{
    std::uint64_t value = count.load(std::memory_order_relaxed);
    while (value != 0 && !count.compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
    }
}

} // namespace

void ScenePipelineDiagnostics::onMeshImplCreated()
{
    g_meshImplLive.fetch_add(1, std::memory_order_relaxed);
    geometry::PipelineTiming::incrementCounter(kMeshImplCreate, 1);
}

void ScenePipelineDiagnostics::onMeshImplDestroyed()
{
    decrementToZero(g_meshImplLive);
    geometry::PipelineTiming::incrementCounter(kMeshImplDestroy, 1);
}

void ScenePipelineDiagnostics::onRuntimeMeshCreated()
{
    g_meshRuntimeLive.fetch_add(1, std::memory_order_relaxed);
    geometry::PipelineTiming::incrementCounter(kMeshRuntimeCreate, 1);
}

void ScenePipelineDiagnostics::onRuntimeMeshDestroyed()
{
    decrementToZero(g_meshRuntimeLive);
    geometry::PipelineTiming::incrementCounter(kMeshRuntimeDestroy, 1);
}

MeshGpuLiveStats ScenePipelineDiagnostics::collectMeshGpuLiveStats()
{
    MeshGpuLiveStats stats;
    stats.meshImplLive = g_meshImplLive.load(std::memory_order_relaxed);
    stats.meshRuntimeLive = g_meshRuntimeLive.load(std::memory_order_relaxed);
    stats.meshImplCreate = geometry::PipelineTiming::counter(kMeshImplCreate);
    stats.meshImplDestroy = geometry::PipelineTiming::counter(kMeshImplDestroy);
    stats.meshRuntimeCreate = geometry::PipelineTiming::counter(kMeshRuntimeCreate);
    stats.meshRuntimeDestroy = geometry::PipelineTiming::counter(kMeshRuntimeDestroy);
    return stats;
}

} // namespace mervik::SceneBridge
