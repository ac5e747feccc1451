// Shared pieces of the LOD mesh tests: a scripted executor, voxel and payload builders, and a mesh
// bound to the runtime with the pump's calls done by hand (applyInitOutput, applyStreamResults inside
// one mesh writer with a statistics record).
#pragma once

#include "Register/PumpStats.h"
#include "SceneResource/LodMeshImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/LodSharedGeometryBuffer.h>
#include <SceneBridge/Plugin.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace mervik::SceneBridge::test {

// Answers buildMeshInfo from a script; accepts every task without pushing anything.
class ScriptedExecutor final : public LodExecutor
{
public:
    ScriptedExecutor() : LodExecutor(7) {}

    // Every call is counted, failed ones included, so tests can check how often registration asked
    // for the info. When buildSucceeds is false, out is left untouched and failure is reported.
    bool buildMeshInfo(LodMeshInfo& out) override
    {
        ++buildCalls;
        if (!buildSucceeds)
            return false;
        out = info;
        return true;
    }
    // The submit calls accept each task but never deliver a result. Outputs reach the mesh only
    // when a test applies them by hand through BoundMesh.
    bool submitInit(const LodTaskTicket&, LodInitResultSink&) override { return true; }
    bool submitExpand(const LodTaskTicket&, const LodNodeRequest*, std::uint64_t, LodExpandResultSink&) override
    {
        return true;
    }
    bool submitLoad(const LodTaskTicket&, const LodNodeRequest*, std::uint64_t, LodLoadResultSink&) override
    {
        return true;
    }
    // Ids are kept in the order they are released, so a test can check that unregistering told the
    // executor exactly once.
    void notifyLodMeshReleased(std::uint64_t id) override { released.push_back(id); }

    LodMeshInfo info;
    bool buildSucceeds = true;
    int buildCalls = 0;
    std::vector<std::uint64_t> released;
};

// The largest uint64 stands for "no parent". makeVoxel turns it into hasParent false with parentId
// 0.
constexpr std::uint64_t kNoParent = std::numeric_limits<std::uint64_t>::max();

// The voxel gets the key "k" plus its id, a fixed box from (-1,-2,-3) to (1,2,3) and geometric
// error 0.5. For example, makeVoxel(4, 3, 2, true) gives hasParent true, parentId 3, contentState
// 2 and materialize 1.
inline LodVoxel makeVoxel(std::uint64_t id, std::uint64_t parent = kNoParent, std::uint8_t contentState = 2,
                          bool materialize = false)
{
    LodVoxel v;
    v.id = id;
    v.key = "k" + std::to_string(id);
    v.hasParent = parent != kNoParent;
    v.parentId = v.hasParent ? parent : 0;
    const double bounds[6] = {-1, -2, -3, 1, 2, 3};
    std::memcpy(v.bounds, bounds, sizeof bounds);
    v.voxelGeometricError = 0.5f;
    v.contentState = contentState;
    v.materialize = materialize ? 1 : 0;
    return v;
}

inline AttributeLayout layout(const char* name, std::int32_t semantic, std::int32_t count, std::int32_t setIndex = 0,
                              std::int32_t param = 0)
{
    AttributeLayout a;
    a.name = name;
    a.semantic = semantic;
    a.setIndex = setIndex;
    // Every layout built here has componentType 4. Only name, semantic, count, set index and the
    // semantic parameter vary.
    a.componentType = 4;
    a.componentCount = count;
    a.semanticParam = param;
    return a;
}

// What the splat plug-in declares.
inline LodMeshInfo splatInfo(std::uint64_t rootId)
{
    // The root id is the caller's. The box runs from -4 to 4 on each axis. Exactly three
    // attributes are declared: position (3 components), colour (4) and scale-rotation (7).
    LodMeshInfo info;
    info.rootId = rootId;
    info.topology = 3;
    info.refineMode = 1;
    info.reservedMode = 2;
    info.rootSpacing = 1.0;
    info.visibleThreshold = 10.0;
    info.lodLayout = 2;
    info.spatialDensityEnabled = false;
    const double bounds[6] = {-4, -4, -4, 4, 4, 4};
    std::memcpy(info.bounds, bounds, sizeof bounds);
    info.attributes = {layout("POSITION", 1, 3), layout("COLOR_0", 2, 4), layout("GAUSSIAN_SCALE_ROTATION", 4, 7)};
    return info;
}

template <class T>
std::shared_ptr<std::vector<std::uint8_t>> bytesOf(const std::vector<T>& values)
{
    // The buffer holds the raw bytes of the values, count times sizeof(T). For example,
    // sequence(6) of floats gives 24 bytes. An empty vector skips the memcpy and yields an empty
    // buffer.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(bytes->data(), values.data(), bytes->size());
    return bytes;
}

inline std::vector<float> sequence(std::size_t n, float start = 0)
{
    std::vector<float> v(n);
    // Values count up by one from start, so sequence(3, 2) is {2, 3, 4}.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = start + float(i);
    return v;
}

// An attribute of the given layout over a view.
inline LodVoxelAttribute attribute(const AttributeLayout& l, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                                   std::shared_ptr<LodSharedGeometryBuffer> shared = nullptr,
                                   std::uint64_t offset = 0, std::uint64_t length = 0,
                                   std::uint32_t elementCount = 0, std::uint32_t stride = 0)
{
    LodVoxelAttribute a;
    // Assigning through the base reference copies only the layout fields into the attribute. The
    // view fields are set below.
    static_cast<AttributeLayout&>(a) = l;
    a.bytes = std::move(bytes);
    a.sharedBuffer = std::move(shared);
    // blockId comes from the shared buffer when one is given, and is 0 otherwise.
    a.blockId = a.sharedBuffer ? a.sharedBuffer->getBlockId() : 0;
    a.offset = offset;
    a.length = length;
    a.elementCount = elementCount;
    a.stride = stride;
    return a;
}

// A mesh bound to a scripted executor (shell created when the info has a root id).
struct BoundMesh
{
    std::shared_ptr<ScriptedExecutor> executor = std::make_shared<ScriptedExecutor>();
    std::shared_ptr<LodMesh> mesh;

    // A large tree is released on a worker: it is gone before the next test looks at the engine.
    ~BoundMesh()
    {
        // The mesh is dropped first so that its release is queued before the wait starts.
        mesh.reset();
        LodMeshImpl::waitForReleases();
    }

    LodMeshImpl& impl() const { return *mesh->impl(); }

    // The id is drawn from IdManager at each call unless one is given. The info is copied into the
    // executor first, because Create asks the executor for it during registration. A null mesh
    // from Create, such as on a duplicate id or a failed build, gives false.
    bool bind(const LodMeshInfo& info, std::uint64_t id = IdManager::getInstance().getId())
    {
        executor->info = info;
        LodMeshCreateInfo create;
        create.id = id;
        create.topology = PrimitiveTopology(3);
        create.source = "memory:" + std::to_string(id);
        create.executor = executor;
        mesh = LodMesh::Create(create);
        return mesh != nullptr;
    }

    bool init(const std::vector<LodVoxel>& voxels, bool success = true)
    {
        // Each call opens its own writer, which closes when the call returns.
        hxr3d::HxrMeshWriteContext writer;
        return impl().applyInitOutput(&voxels, success, writer);
    }

    bool apply(const std::vector<std::uint64_t>& unloads, std::vector<LodVoxel> expands, std::vector<LodVoxel> loads,
               PumpStats* stats = nullptr)
    {
        // When the caller passes no statistics, these large budgets (256 voxels, 1 GiB of payload)
        // keep the batch from being cut short.
        PumpStats local;
        local.budgetVoxel = 256;
        local.budgetPayloadBytes = 1u << 30;
        hxr3d::HxrMeshWriteContext writer;
        // The loads are kept in lastLoads so a test can look afterwards at what applyStreamResults
        // left in them, such as released payloads.
        lastLoads = std::move(loads);
        return impl().applyStreamResults(unloads, expands, lastLoads, writer, stats ? *stats : local);
    }

    // A bound, initialised mesh with root 1 and the given children expanded and materialised.
    bool ready(std::vector<std::uint64_t> children = {})
    {
        // The root id 1 given to splatInfo and the init voxel's id 1 must agree, or init fails.
        if (!bind(splatInfo(1)) || !init({makeVoxel(1)}))
            return false;
        std::vector<LodVoxel> expands;
        for (std::uint64_t child : children)
            expands.push_back(makeVoxel(child, 1, 2, true));
        // With no children, no stream batch is applied at all.
        return expands.empty() || apply({}, expands, {});
    }

    std::vector<LodVoxel> lastLoads;
};

} // namespace mervik::SceneBridge::test
