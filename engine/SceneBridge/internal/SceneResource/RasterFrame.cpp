/*
 * Turns tessellated geometry into MeshConfig arrays and decides the frame a build uses. A
 * thread-local stack of scopes lets nested builds agree on one local origin: the first origin
 * resolved in the innermost scope is reused by later ones. Indices are stored at the width
 * needsIndices32 picks, and vertex arrays pass through MeshArrays so they are freed if anything
 * throws before the config takes them.
 */
#include "SceneResource/RasterFrame.h"

#include <SceneBridge/RasterLocalOrigin.h>

#include <ShapeKernel/PackedMesh.h>

#include <algorithm>

namespace mervik::SceneBridge {

namespace {

struct RasterOriginScope
{
    bool hasOrigin = false;
    geometry::Point3d origin{0.0, 0.0, 0.0};
};

std::vector<RasterOriginScope>& originStack()
{
    // Each thread has its own stack, so scopes opened on one build thread never affect another.
    thread_local std::vector<RasterOriginScope> stack;
    return stack;
}

template <class T>
T* newArrayCopy(const T* source, std::size_t count)
{
    T* copy = new T[count];
    std::copy(source, source + count, copy);
    return copy;
}

} // namespace

void beginRasterLocalOriginSharingScope()
{
    originStack().push_back({});
}

void endRasterLocalOriginSharingScope()
{
    auto& stack = originStack();
    // An end with no open scope is ignored.
    if (!stack.empty())
        stack.pop_back();
}

geometry::Point3d resolveSharedRasterLocalOrigin(const geometry::Point3d& candidate)
{
    auto& stack = originStack();
    if (stack.empty())
        return candidate;
    RasterOriginScope& top = stack.back();
    // The first candidate fixes the scope's origin; e.g. candidates A then B inside one scope both
    // return A, so meshes built together share one origin.
    if (!top.hasOrigin) {
        top.origin = candidate;
        top.hasOrigin = true;
    }
    return top.origin;
}

void fillMeshIndices(const std::uint32_t* indices, std::uint64_t count, std::uint64_t vertexCount, MeshConfig& out)
{
    // No indices leaves out's index arrays untouched.
    if (count == 0)
        return;
    if (needsIndices32(vertexCount)) {
        out.indices32 = newArrayCopy(indices, count);
        out.index32Count = std::uint32_t(count);
        return;
    }
    auto* narrow = new std::uint16_t[count];
    for (std::uint64_t i = 0; i < count; ++i)
        narrow[i] = std::uint16_t(indices[i]);
    out.indices16 = narrow;
    out.index16Count = std::uint32_t(count);
}

bool fillConfigFromRenderMesh(const geometry::LineWeightDiscretizer::RenderMesh& mesh, const geometry::Point3d& origin,
                              MeshConfig& out)
{
    // Packed straight into the arrays the config hands out: no intermediate copy.
    const std::uint64_t vertices = mesh.vertexCount();
    // The () zero-fills the arrays, and the unique_ptrs free them if packing fails or throws; e.g.
    // 4 vertices give 12, 12 and 8 floats.
    std::unique_ptr<float[]> positions(new float[3 * vertices]());
    std::unique_ptr<float[]> normals(new float[3 * vertices]());
    std::unique_ptr<float[]> uvs(new float[2 * vertices]());
    geometry::ArraySink<float> positionSink(positions.get(), 3 * vertices);
    geometry::ArraySink<float> normalSink(normals.get(), 3 * vertices);
    geometry::ArraySink<float> uvSink(uvs.get(), 2 * vertices);
    if (!geometry::packLineWeightRenderMeshVertices(mesh, origin, positionSink, normalSink, uvSink))
        return false;
    const auto indices = mesh.indicesView();
    // Assigned only after packing succeeds, so out is unchanged on failure.
    out = makeMeshConfig(PrimitiveTopology::TriangleList, vertices,
                         MeshArrays{std::move(positions), std::move(normals), std::move(uvs)}, indices.data,
                         indices.count);
    return true;
}

MeshConfig makeMeshConfig(PrimitiveTopology topology, std::uint64_t vertexCount, MeshArrays&& arrays,
                          const std::uint32_t* indices, std::uint64_t indexCount)
{
    MeshConfig config;
    // Indices are filled first: if that allocation throws, the vertex arrays are still held by the
    // unique_ptrs and freed.
    fillMeshIndices(indices, indexCount, vertexCount, config);
    config.topology = topology;
    // Each count is read before release(), which nulls the unique_ptr it tests.
    config.positionCount = arrays.positions ? std::uint32_t(3 * vertexCount) : 0;
    config.positions = arrays.positions.release();
    config.normalCount = arrays.normals ? std::uint32_t(3 * vertexCount) : 0;
    config.normals = arrays.normals.release();
    config.uvCount = arrays.uvs ? std::uint32_t(2 * vertexCount) : 0;
    config.uvs = arrays.uvs.release();
    return config;
}

RasterFrame computeRasterFrame(std::initializer_list<const GeometryList*> lists, float tessellationRatio)
{
    RasterFrame frame;
    for (const GeometryList* list : lists) {
        if (!list)
            continue;
        // Only 3D curves widen the bounds; other geometry and null lists add nothing.
        for (const auto& geometry : *list)
            if (const auto* curve = dynamic_cast<const geometry::Curve3d*>(geometry.get()))
                geometry::sampleCurveBounds(*curve, frame.bounds);
    }
    const geometry::DiscretizationStabilityHint hint = geometry::estimateDiscretizationStability(
        frame.bounds.minPoint, frame.bounds.maxPoint, frame.bounds.valid, tessellationRatio, 10000.0);
    frame.chordTolerance = hint.tolerance;
    // The origin goes through the thread's sharing scope so builds inside one scope reuse the
    // first origin.
    frame.origin = resolveSharedRasterLocalOrigin(hint.localOrigin);
    return frame;
}

} // namespace mervik::SceneBridge
