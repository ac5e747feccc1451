// Developer diagnostics of the scene bridge: process-wide live counts of mesh implementations and of
// their engine meshes, with cumulative create and destroy counters.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

// One reading of the mesh pipeline counters; all 0 by default.
struct MeshGpuLiveStats
{
    std::uint64_t meshImplLive = 0;
    std::uint64_t meshRuntimeLive = 0;
    std::uint64_t meshImplCreate = 0;
    std::uint64_t meshImplDestroy = 0;
    std::uint64_t meshRuntimeCreate = 0;
    std::uint64_t meshRuntimeDestroy = 0;

    bool operator==(const MeshGpuLiveStats& o) const
    {
        return meshImplLive == o.meshImplLive && meshRuntimeLive == o.meshRuntimeLive
               && meshImplCreate == o.meshImplCreate && meshImplDestroy == o.meshImplDestroy
               && meshRuntimeCreate == o.meshRuntimeCreate && meshRuntimeDestroy == o.meshRuntimeDestroy;
    }
    bool operator!=(const MeshGpuLiveStats& o) const { return !(*this == o); }
};

// Counters fed by the mesh layer; any thread. The live counts are atomics that never go below 0; the
// cumulative counts are the geometry kernel's PipelineTiming counters "Pipeline.4.Hexar.meshImplCreate",
// "...meshImplDestroy", "...meshRuntimeCreate" and "...meshRuntimeDestroy", and never go down.
class ScenePipelineDiagnostics
{
public:
    static void onMeshImplCreated();
    static void onMeshImplDestroyed();
    static void onRuntimeMeshCreated();
    static void onRuntimeMeshDestroyed();
    // The two live counts and the four cumulative counters, read one after the other (not one atomic
    // snapshot).
    static MeshGpuLiveStats collectMeshGpuLiveStats();

    ScenePipelineDiagnostics() = delete;
};

} // namespace mervik::SceneBridge
