// C entry points: LoD meshes, voxels, shared byte arrays and the streaming scheduler's configuration.
#include "Objects.h"

#include <hexar/hexar.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

using namespace hexar;

namespace {

// Arrays handed out by hxr3dAllocAndLeakFloat carry this header in front of the floats.
struct alignas(16) FloatBlockHeader {
    uint32_t magic;
    uint32_t floatCount;
};
constexpr uint32_t kBlockFree = 0x46425546;    // handed out, not yet wrapped
constexpr uint32_t kBlockShared = 0x46425553;  // owned by a shared-bytes object
constexpr uint32_t kMaxFloatCount = 1u << 30;

FloatBlockHeader* headerOf(float* array)
{
    return reinterpret_cast<FloatBlockHeader*>(array) - 1;
}

void freeBlock(float* array)
{
    FloatBlockHeader* h = headerOf(array);
    h->magic = 0;
    std::free(h);
}

uint32_t floatsPerElement(const Hxr3dVoxelSemantic& s)
{
    switch (s.kind) {
    case HXR3D_SEMANTIC_POSITION:
        return 3;
    case HXR3D_SEMANTIC_COLOR:
        return 4;
    case HXR3D_SEMANTIC_SH:
        return 16;
    case HXR3D_SEMANTIC_SCALE_ROTATION:
        return 7;
    case HXR3D_SEMANTIC_CUSTOM:
        return s.componentCount;
    default:
        return 0;
    }
}

bool sameSemantic(const Hxr3dVoxelSemantic& a, const Hxr3dVoxelSemantic& b)
{
    return a.kind == b.kind && a.setIndex == b.setIndex
           && (a.kind != HXR3D_SEMANTIC_CUSTOM || a.customSemanticId == b.customSemanticId);
}

void putAttribute(Voxel& v, VoxelAttribute&& a)
{
    for (auto& existing : v.attributes) {
        if (sameSemantic(existing.semantic, a.semantic)) {
            existing = std::move(a);
            ++v.version;
            return;
        }
    }
    v.attributes.push_back(std::move(a));
    ++v.version;
}

// A byte range of a shared array that holds whole floats.
bool validRange(const SharedBytes& b, uint32_t offset, uint32_t byteLength)
{
    return offset % 4 == 0 && byteLength % 4 == 0 && uint64_t(offset) + byteLength <= b.byteLength;
}

Voxel* writableVoxel(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    return from<MeshWriter>(writer) ? from<Voxel>(voxel) : nullptr;
}

LodMesh* writableMesh(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh)
{
    return from<MeshWriter>(writer) ? from<LodMesh>(mesh) : nullptr;
}

// Streaming configuration and callbacks.
std::mutex g_streamMutex;
Hxr3dStreamConfig g_streamConfig{};
bool g_streamSetUp = false;
std::mutex g_callbackMutex; // held while a callback runs, so clearing one waits for it
Hxr3dStreamingRequestCallback g_requestCallback = nullptr;
Hxr3dStreamingProgressCallback g_progressCallback = nullptr;
std::atomic<int32_t> g_sortTasksInFlight{0};
std::atomic<uint64_t> g_cacheUsedBytes{0};

Hxr3dStreamConfig defaultStreamConfig()
{
    Hxr3dStreamConfig c{};
    c.value[0] = 5;
    c.value[1] = 1048576;
    c.value[2] = 10;
    c.value[3] = 2147483648ull;
    c.flag[0] = true;
    c.flag[1] = false;
    return c;
}

} // namespace

namespace hexar {

SharedBytes::~SharedBytes()
{
    freeBlock(data);
}

} // namespace hexar

extern "C" {

// ---- LoD meshes ------------------------------------------------------------------------------------

Hxr3dLodMeshHandle hxr3dCreateLodMesh(Hxr3dMeshWriterHandle writer, uint64_t rootId, uint8_t topology)
{
    if (!from<MeshWriter>(writer))
        return nullptr;
    const uint8_t topo = topology == HXR3D_TOPOLOGY_TRIANGLE_LIST || topology == HXR3D_TOPOLOGY_LINE_LIST
                             ? topology
                             : uint8_t(HXR3D_TOPOLOGY_SPLATS);
    return toHandle<Hxr3dLodMeshHandle>(make<LodMesh>(rootId, topo));
}

Hxr3dVoxelHandle hxr3dLodMeshGetRoot(Hxr3dLodMeshHandle mesh)
{
    LodMesh* m = from<LodMesh>(mesh);
    return m ? toHandle<Hxr3dVoxelHandle>(m->root.get()) : nullptr;
}

void hxr3dLodMeshSetLodLayout(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t layout)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->layout = layout;
}

void hxr3dLodMeshSetRefineMode(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, bool replace)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->refineReplace = replace;
}

void hxr3dLodMeshSetVisibleThreshold(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float threshold)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->visibleThreshold = std::isfinite(threshold) && threshold > 0 ? threshold : 0.0f;
}

void hxr3dLodMeshSetMaxDrawingVertexCount(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t count)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->maxDrawingVertexCount = count;
}

void hxr3dLodMeshSetRootSpacing(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float spacing)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->rootSpacing = spacing;
}

void hxr3dLodMeshSetParentTileOverlayDiscardEnabled(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh,
                                                    bool discard, bool fragmentDiscard)
{
    if (LodMesh* m = writableMesh(writer, mesh)) {
        m->overlayDiscard = discard;
        m->fragmentDiscard = fragmentDiscard;
    }
}

void hxr3dLodMeshSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float density)
{
    if (LodMesh* m = writableMesh(writer, mesh))
        m->spatialDensity = density;
}

void hxr3dLodMeshHandleDestroy(Hxr3dLodMeshHandle mesh)
{
    releaseHandle<LodMesh>(mesh);
}

// ---- Voxels ----------------------------------------------------------------------------------------

Hxr3dVoxelHandle hxr3dVoxelCreateChild(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle parent, uint64_t id)
{
    Voxel* p = writableVoxel(writer, parent);
    if (!p)
        return nullptr;
    auto v = make<Voxel>(id);
    v->parent = p;
    v->mesh = p->mesh;
    p->children.push_back(v);
    return toHandle<Hxr3dVoxelHandle>(std::move(v));
}

void hxr3dVoxelSetBoundingBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const float box[6])
{
    Voxel* v = writableVoxel(writer, voxel);
    if (!v || !box)
        return;
    v->box = Box();
    const Vec3 lo{box[0], box[1], box[2]}, hi{box[3], box[4], box[5]};
    if (finite(lo) && finite(hi)) {
        v->box.add(lo);
        v->box.add(hi);
    }
}

void hxr3dVoxelSetGeometryError(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float error)
{
    if (Voxel* v = writableVoxel(writer, voxel))
        v->geometryError = std::isfinite(error) && error > 0 ? error : 0.0f;
}

void hxr3dVoxelSetHasContent(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, bool hasContent)
{
    if (Voxel* v = writableVoxel(writer, voxel))
        v->hasContent = hasContent;
}

void hxr3dVoxelMarkAsProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    if (Voxel* v = writableVoxel(writer, voxel))
        v->proxy = true;
}

void hxr3dVoxelSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float density)
{
    if (Voxel* v = writableVoxel(writer, voxel))
        v->spatialDensity = density;
}

void hxr3dVoxelSetIndexBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const uint32_t* indices,
                              uint32_t count)
{
    Voxel* v = writableVoxel(writer, voxel);
    if (!v || (!indices && count))
        return;
    v->indices.assign(indices, indices + count);
    v->sharedIndices.reset();
    ++v->version;
}

void hxr3dVoxelSetIndexSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                    Hxr3dSharedBytesHandle bytes, uint32_t offset, uint32_t byteLength)
{
    Voxel* v = writableVoxel(writer, voxel);
    SharedBytes* b = from<SharedBytes>(bytes);
    if (!v || !b || !validRange(*b, offset, byteLength))
        return;
    v->indices.clear();
    v->sharedIndices = Ref<SharedBytes>(b);
    v->sharedIndexOffset = offset;
    v->sharedIndexLength = byteLength;
    ++v->version;
}

void hxr3dVoxelSetSemanticBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, Hxr3dVoxelSemantic semantic,
                                 const float* values, uint32_t elementCount)
{
    Voxel* v = writableVoxel(writer, voxel);
    const uint64_t floats = uint64_t(floatsPerElement(semantic)) * elementCount;
    if (!v || !floats || !values || floats > kMaxFloatCount)
        return;
    VoxelAttribute a;
    a.semantic = semantic;
    a.own.assign(values, values + floats);
    putAttribute(*v, std::move(a));
}

void hxr3dVoxelSetSemanticSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                       Hxr3dVoxelSemantic semantic, Hxr3dSharedBytesHandle bytes, uint32_t offset,
                                       uint32_t byteLength)
{
    Voxel* v = writableVoxel(writer, voxel);
    SharedBytes* b = from<SharedBytes>(bytes);
    const uint32_t per = floatsPerElement(semantic);
    if (!v || !b || !per || !validRange(*b, offset, byteLength) || (byteLength / 4) % per)
        return;
    VoxelAttribute a;
    a.semantic = semantic;
    a.shared = Ref<SharedBytes>(b);
    a.offset = offset;
    a.byteLength = byteLength;
    putAttribute(*v, std::move(a));
}

void hxr3dVoxelSetBaseColorTexture(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                   Hxr3dTextureSamplerHandle texture)
{
    if (Voxel* v = writableVoxel(writer, voxel)) {
        v->baseColor = Ref<Sampler>(from<Sampler>(texture));
        ++v->version;
    }
}

void hxr3dVoxelClearAttributes(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    if (Voxel* v = writableVoxel(writer, voxel))
        v->clearAttributes();
}

void hxr3dVoxelHandleDestroy(Hxr3dVoxelHandle voxel)
{
    releaseHandle<Voxel>(voxel);
}

// ---- Shared byte arrays ----------------------------------------------------------------------------

float* hxr3dAllocAndLeakFloat(uint32_t floatCount)
{
    if (floatCount == 0 || floatCount >= kMaxFloatCount)
        return nullptr;
    void* p = std::malloc(sizeof(FloatBlockHeader) + size_t(floatCount) * sizeof(float));
    if (!p)
        return nullptr;
    auto* h = static_cast<FloatBlockHeader*>(p);
    h->magic = kBlockFree;
    h->floatCount = floatCount;
    return reinterpret_cast<float*>(h + 1);
}

Hxr3dSharedBytesHandle hxr3dWrapIntoShared(float* array, uint32_t byteLength)
{
    if (!array)
        return nullptr;
    FloatBlockHeader* h = headerOf(array);
    if (h->magic != kBlockFree) // not ours, or already wrapped
        return nullptr;
    if (byteLength % 4 || uint64_t(byteLength) > uint64_t(h->floatCount) * 4) {
        freeBlock(array);
        return nullptr;
    }
    auto* bytes = new (std::nothrow) SharedBytes(array, byteLength);
    if (!bytes) {
        freeBlock(array);
        return nullptr;
    }
    h->magic = kBlockShared;
    return toHandle<Hxr3dSharedBytesHandle>(Ref<SharedBytes>::adopt(bytes));
}

void hxr3dSharedBytesArrayHandleDestroy(Hxr3dSharedBytesHandle bytes)
{
    releaseHandle<SharedBytes>(bytes);
}

// ---- Streaming scheduler ---------------------------------------------------------------------------

void hxr3dGetDefaultStreamConfig(Hxr3dStreamConfig* config)
{
    if (config)
        *config = defaultStreamConfig();
}

void hxr3dSetupStreamingScheduler(Hxr3dStreamConfig config)
{
    std::lock_guard<std::mutex> lock(g_streamMutex);
    g_streamConfig = config;
    g_streamSetUp = true;
}

void hxr3dSetStreamingRequestCallback(Hxr3dStreamingRequestCallback callback)
{
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_requestCallback = callback;
}

void hxr3dSetStreamingProgressCallback(Hxr3dStreamingProgressCallback callback)
{
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_progressCallback = callback;
}

void hxr3dGetLruCacheUsage(uint32_t* used, uint32_t* capacity)
{
    uint64_t cap;
    {
        std::lock_guard<std::mutex> lock(g_streamMutex);
        cap = (g_streamSetUp ? g_streamConfig : defaultStreamConfig()).value[3];
    }
    if (used)
        *used = uint32_t(std::min<uint64_t>(g_cacheUsedBytes.load() >> 20, UINT32_MAX));
    if (capacity)
        *capacity = uint32_t(std::min<uint64_t>(cap >> 20, UINT32_MAX));
}

int32_t hxr3dQueryAsyncSortTaskOnFlightCount(void)
{
    return g_sortTasksInFlight.load();
}

} // extern "C"
