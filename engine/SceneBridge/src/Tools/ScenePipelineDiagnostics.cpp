/*
 * Counts mesh lifetimes for diagnostics: create and destroy hooks keep two atomic live counts and
 * also bump cumulative counters held by PipelineTiming under fixed names. collectMeshGpuLiveStats
 * reads both sets for printMeshGpuLiveStats to format. The reads are separate loads, so a snapshot
 * taken while meshes are created on other threads can mix moments.
 */
#include <SceneBridge/SceneDiagnostics.h>

#include <ShapeKernel/PipelineTiming.h>

#include <atomic>
#include <ostream>

namespace mervik::SceneBridge {

namespace {

constexpr const char* kMeshImplCreate = "Pipeline.4.Hexar.meshImplCreate";
constexpr const char* kMeshImplDestroy = "Pipeline.4.Hexar.meshImplDestroy";
constexpr const char* kMeshRuntimeCreate = "Pipeline.4.Hexar.meshRuntimeCreate";
constexpr const char* kMeshRuntimeDestroy = "Pipeline.4.Hexar.meshRuntimeDestroy";

// Relaxed ordering is enough because these are stand-alone counts that guard no other data.
std::atomic<std::uint64_t> g_meshImplLive{0};
std::atomic<std::uint64_t> g_meshRuntimeLive{0};

// One down, but never below 0.
void decrementToZero(std::atomic<std::uint64_t>& count)
{
    // On a failed exchange, value is reloaded and the loop retries; at 0 it stops, so an unmatched
    // destroy leaves 0 instead of wrapping to 2^64 - 1.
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
    // The cumulative counters are not clamped, so after an unmatched destroy, create minus destroy
    // can differ from the live count.
    stats.meshImplCreate = geometry::PipelineTiming::counter(kMeshImplCreate);
    stats.meshImplDestroy = geometry::PipelineTiming::counter(kMeshImplDestroy);
    stats.meshRuntimeCreate = geometry::PipelineTiming::counter(kMeshRuntimeCreate);
    stats.meshRuntimeDestroy = geometry::PipelineTiming::counter(kMeshRuntimeDestroy);
    return stats;
}

void ScenePipelineDiagnostics::printMeshGpuLiveStats(std::ostream& out, const char* label)
{
    const MeshGpuLiveStats s = collectMeshGpuLiveStats();
    out << "[RenderDiag] " << (label ? label : "gpu_mesh_live") << ": meshImplLive=" << s.meshImplLive
        << " meshRuntimeLive=" << s.meshRuntimeLive << " meshImplCreate=" << s.meshImplCreate
        << " meshImplDestroy=" << s.meshImplDestroy << " meshRuntimeCreate=" << s.meshRuntimeCreate
        << " meshRuntimeDestroy=" << s.meshRuntimeDestroy;
    // Live runtime meshes are checked first, so when both counts are nonzero only the warning is
    // printed.
    if (s.meshRuntimeLive != 0)
        out << " [WARN: live HxrMesh > 0, GPU buffers may still be held]";
    else if (s.meshImplLive != 0)
        out << " [NOTE: MeshImpl alive without runtime mesh (not yet rasterized or static config)]";
    out << '\n';
}

} // namespace mervik::SceneBridge
