// Developer diagnostics of the scene bridge: process-wide live counts of mesh implementations and of
// their engine meshes, with cumulative create and destroy counters; the node tree of a scene as a GML
// graph; and a one-line memory snapshot of the library's layers and the process.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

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
    // One line "[RenderDiag] <label>: meshImplLive=…" (label "gpu_mesh_live" when null), with a warning
    // while engine meshes live and a note while only mesh implementations do. Not flushed.
    static void printMeshGpuLiveStats(std::ostream& out, const char* label);

    ScenePipelineDiagnostics() = delete;
};

class Scene;
class SceneNode;

// Writes the node tree of a scene as a directed GML graph: nodes in depth-first pre-order, each edge to
// a child after the child's subtree; labels name each node's graphic and model data and their
// resources. One object is one file, truncated on opening and closed by the destructor; a file that
// cannot be opened makes exportScene write nothing.
class SceneExport
{
public:
    explicit SceneExport(const std::string& path);
    ~SceneExport();
    SceneExport(const SceneExport&) = delete;
    SceneExport& operator=(const SceneExport&) = delete;

    void exportScene(const std::shared_ptr<Scene>& scene);

private:
    void exportNode(const std::shared_ptr<SceneNode>& node);

    std::ofstream m_out;
};

// The process memory figures in bytes: working set, peak working set, private bytes, page-file use.
struct ProcessMemoryFigures
{
    std::uint64_t workingSetBytes = 0;
    std::uint64_t peakWorkingSetBytes = 0;
    std::uint64_t privateBytes = 0;
    std::uint64_t pagefileBytes = 0;
};

// From a /proc/<pid>/status file: VmRSS, VmHWM, RssAnon (VmData without it) and VmSwap; all 0 when
// the file cannot be read.
ProcessMemoryFigures readProcessMemoryFigures(const std::string& statusPath = "/proc/self/status");

// One line "[MemorySnapshot] tag=<tag> meshImplAlive=…" on standard output, flushed: the mesh, model
// data, rasterize and geometry-cache figures, then the process memory figures. Sources are read one
// after the other, each under its own lock.
void dumpMemorySnapshot(const char* tag);

} // namespace mervik::SceneBridge
