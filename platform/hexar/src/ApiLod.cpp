// C entry points: LoD meshes, voxels, shared byte arrays and the streaming scheduler.
#include "LodRenderer.h"
#include "LodStreaming.h"
#include "Objects.h"
#include "SplatRenderer.h"

#include <hexar/hexar.h>
#include <hexar/streaming/DepthSort.h>

#include <cmath>
#include <new>

using namespace hexar;
namespace hs = hexar::streaming;

namespace {

// The voxel (and tree) a writer's call changes; the writer learns of the change first.
hs::Voxel* writableVoxel(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, hs::LodTree** tree = nullptr)
{
    // The voxel is resolved only when the writer does.
    MeshWriter* w = writerOf(writer);
    Voxel* v = w ? from<Voxel>(voxel) : nullptr;
    if (!v)
        return nullptr;
    // changes() runs on the voxel's tree before anything is returned. Every setter using this
    // helper therefore records a change even when its own later check, such as a null buffer,
    // stops the edit.
    w->changes(v->mesh->tree);
    // tree is optional; when given, it receives the tree that owns the voxel, for the caller's
    // follow-up call.
    if (tree)
        *tree = v->mesh->tree.get();
    // The return is the streaming voxel held inside the handle object, not the handle object
    // itself.
    return v->voxel;
}

hs::LodTree* writableTree(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh)
{
    // Mesh-wide counterpart of writableVoxel: the mesh resolves only with a writer, and changes()
    // runs before the tree is handed back.
    MeshWriter* w = writerOf(writer);
    LodMesh* m = w ? from<LodMesh>(mesh) : nullptr;
    if (!m)
        return nullptr;
    w->changes(m->tree);
    return m->tree.get();
}

hs::Semantic semanticOf(const Hxr3dVoxelSemantic& s)
{
    // Brace initialisation copies the fields in this order, so the order must match the member
    // order of hs::Semantic.
    return {s.kind, s.setIndex, s.customParam, s.componentCount, s.customSemanticId};
}

} // namespace

extern "C" {

// ---- LoD meshes ------------------------------------------------------------------------------------

Hxr3dLodMeshHandle hxr3dCreateLodMesh(Hxr3dMeshWriterHandle writer, uint64_t rootId, uint8_t topology)
{
    if (!from<MeshWriter>(writer))
        return nullptr;
    // Any topology other than a triangle list or a line list, including unknown values, falls back
    // to splats.
    const uint8_t topo = topology == HXR3D_TOPOLOGY_TRIANGLE_LIST || topology == HXR3D_TOPOLOGY_LINE_LIST
                             ? topology
                             : uint8_t(HXR3D_TOPOLOGY_SPLATS);
    return toHandle<Hxr3dLodMeshHandle>(make<LodMesh>(rootId, topo));
}

Hxr3dVoxelHandle hxr3dLodMeshGetRoot(Hxr3dLodMeshHandle mesh)
{
    LodMesh* m = from<LodMesh>(mesh);
    // Each call wraps the same root voxel in a new Voxel object. Each returned handle must be
    // destroyed on its own.
    return m ? toHandle<Hxr3dVoxelHandle>(make<Voxel>(m, m->tree->root())) : nullptr;
}

void hxr3dLodMeshSetLodLayout(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t layout)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setLodLayout(uint8_t(std::min<uint32_t>(layout, 255)));
}

void hxr3dLodMeshSetRefineMode(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, bool replace)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setRefineMode(replace);
}

void hxr3dLodMeshSetVisibleThreshold(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float threshold)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setVisibleThreshold(threshold);
}

void hxr3dLodMeshSetMaxDrawingVertexCount(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t count)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setMaxDrawingVertexCount(count);
}

void hxr3dLodMeshSetRootSpacing(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float spacing)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setRootSpacing(spacing);
}

void hxr3dLodMeshSetParentTileOverlayDiscardEnabled(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh,
                                                    bool discard, bool fragmentDiscard)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setParentTileOverlayDiscard(discard, fragmentDiscard);
}

void hxr3dLodMeshSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float density)
{
    if (hs::LodTree* t = writableTree(writer, mesh))
        t->setSpatialDensity(density);
}

void hxr3dLodMeshHandleDestroy(Hxr3dLodMeshHandle mesh)
{
    releaseHandle<LodMesh>(mesh);
}

// ---- Voxels ----------------------------------------------------------------------------------------

Hxr3dVoxelHandle hxr3dVoxelCreateChild(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle parent, uint64_t id)
{
    // The parent must pass writable for this writer.
    Voxel* p = writable<Voxel>(writer, parent);
    if (!p)
        return nullptr;
    // The change is recorded on the parent's tree before the child is created.
    writerOf(writer)->changes(p->mesh->tree);
    hs::Voxel* child = p->mesh->tree->createChild(p->voxel, id);
    // createChild may return null, and then no handle is made. Otherwise the child handle shares
    // the parent's LodMesh.
    return child ? toHandle<Hxr3dVoxelHandle>(make<Voxel>(p->mesh.get(), child)) : nullptr;
}

void hxr3dVoxelSetBoundingBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const float box[6])
{
    hs::LodTree* t = nullptr;
    // box must hold 6 floats. Because writableVoxel runs first, a null box still records a change
    // without altering the box.
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t); v && box)
        t->setBoundingBox(v, box);
}

void hxr3dVoxelSetGeometryError(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float error)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->setGeometryError(v, error);
}

void hxr3dVoxelSetHasContent(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, bool hasContent)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->setHasContent(v, hasContent);
}

void hxr3dVoxelMarkAsProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->markAsProxy(v);
}

void hxr3dVoxelClearProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->clearProxy(v);
}

void hxr3dVoxelSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float density)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->setVoxelSpatialDensity(v, density);
}

void hxr3dVoxelSetIndexBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const uint32_t* indices,
                              uint32_t count)
{
    hs::LodTree* t = nullptr;
    // indices and count go to the tree as given; this entry does not check them.
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->setIndexBuffer(v, indices, count);
}

void hxr3dVoxelSetIndexSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                    Hxr3dSharedBytesHandle bytes, uint32_t offset, uint32_t byteLength)
{
    hs::LodTree* t = nullptr;
    SharedBytes* b = from<SharedBytes>(bytes);
    // Both the voxel and the shared bytes must resolve. The tree receives the inner block, with
    // offset and byteLength unchanged.
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t); v && b)
        t->setIndexSharedBuffer(v, b->block, offset, byteLength);
}

void hxr3dVoxelSetSemanticBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, Hxr3dVoxelSemantic semantic,
                                 const float* values, uint32_t elementCount)
{
    hs::LodTree* t = nullptr;
    // semanticOf converts the C struct into the tree's semantic type before the values are handed
    // over.
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->setSemanticBuffer(v, semanticOf(semantic), values, elementCount);
}

void hxr3dVoxelSetSemanticSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                       Hxr3dVoxelSemantic semantic, Hxr3dSharedBytesHandle bytes, uint32_t offset,
                                       uint32_t byteLength)
{
    hs::LodTree* t = nullptr;
    SharedBytes* b = from<SharedBytes>(bytes);
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t); v && b)
        t->setSemanticSharedBuffer(v, semanticOf(semantic), b->block, offset, byteLength);
}

void hxr3dVoxelSetBaseColorTexture(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                   Hxr3dTextureSamplerHandle texture)
{
    hs::LodTree* t = nullptr;
    hs::Voxel* v = writableVoxel(writer, voxel, &t);
    if (!v)
        return;
    // A texture handle that does not resolve leaves s null.
    Sampler* s = from<Sampler>(texture);
    // The voxel keeps a reference; the sampler's pixels count towards the cache.
    std::shared_ptr<void> held;
    uint64_t bytes = 0;
    if (s) {
        // The extra retain is balanced by the release in the deleter. The sampler therefore lives
        // as long as the last copy of held, whatever happens to the caller's handle.
        s->retain();
        held = std::shared_ptr<void>(s, [](void* p) { static_cast<Sampler*>(p)->release(); });
        // Four bytes per pixel, with the multiplication done in 64 bits: a 40000 by 40000 sampler
        // gives 6400000000 bytes, which 32-bit arithmetic could not hold.
        bytes = uint64_t(s->width) * s->height * 4;
    }
    t->setBaseColorTexture(v, std::move(held), bytes);
}

void hxr3dVoxelClearAttributes(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    hs::LodTree* t = nullptr;
    if (hs::Voxel* v = writableVoxel(writer, voxel, &t))
        t->clearAttributes(v);
}

void hxr3dVoxelHandleDestroy(Hxr3dVoxelHandle voxel)
{
    releaseHandle<Voxel>(voxel);
}

// ---- Shared byte arrays ----------------------------------------------------------------------------

float* hxr3dAllocAndLeakFloat(uint32_t floatCount)
{
    // The float array returned here is of the type hxr3dWrapIntoShared takes.
    return hs::SharedBytes::allocFloats(floatCount);
}

Hxr3dSharedBytesHandle hxr3dWrapIntoShared(float* array, uint32_t byteLength)
{
    // When wrap fails, nothing else is allocated and null is returned.
    hs::SharedBytes* block = hs::SharedBytes::wrap(array, byteLength);
    if (!block)
        return nullptr;
    // Non-throwing new turns an allocation failure into a null return instead of an exception
    // crossing the C boundary.
    auto* bytes = new (std::nothrow) SharedBytes(block);
    if (!bytes) {
        // On that failure, the block from wrap is released here so it is not left behind.
        block->release();
        return nullptr;
    }
    // The new object is wrapped with Ref<SharedBytes>::adopt rather than the Ref constructor used
    // elsewhere in this API.
    return toHandle<Hxr3dSharedBytesHandle>(Ref<SharedBytes>::adopt(bytes));
}

void hxr3dSharedBytesArrayHandleDestroy(Hxr3dSharedBytesHandle bytes)
{
    releaseHandle<SharedBytes>(bytes);
}

// ---- Streaming scheduler ---------------------------------------------------------------------------

void hxr3dGetDefaultStreamConfig(Hxr3dStreamConfig* config)
{
    // A null config pointer is ignored.
    if (config)
        *config = LodStreaming::defaults();
}

void hxr3dSetupStreamingScheduler(Hxr3dStreamConfig config)
{
    // Every scheduler entry goes through LodStreaming::instance(), so the setup and both callbacks
    // are shared by all callers rather than held per mesh or viewer.
    LodStreaming::instance().setup(config);
}

void hxr3dSetStreamingRequestCallback(Hxr3dStreamingRequestCallback callback)
{
    LodStreaming::instance().setRequestCallback(callback);
}

void hxr3dSetStreamingProgressCallback(Hxr3dStreamingProgressCallback callback)
{
    LodStreaming::instance().setProgressCallback(callback);
}

void hxr3dGetLruCacheUsage(uint32_t* used, uint32_t* capacity)
{
    // used and capacity go to cacheUsage without a null check here.
    LodStreaming::instance().cacheUsage(used, capacity);
}

uint64_t hxr3dLodLiveVoxelCount(void)
{
    // These three counters are global queries; none of them takes a handle.
    return hs::LodTree::liveVoxelCount();
}

uint64_t hxr3dSplatRendererHeldBytes(void)
{
    return splatRendererHeldBytes();
}

int32_t hxr3dQueryAsyncSortTaskOnFlightCount(void)
{
    return hs::AsyncSplatSorter::totalInFlight();
}

} // extern "C"
