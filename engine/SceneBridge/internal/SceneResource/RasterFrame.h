// What every mesh-config builder shares: filling index arrays by the index width rule, packing a line-weight render mesh into
// a MeshConfig, and the raster frame (chord tolerance and local origin of one build).
#pragma once

#include <SceneBridge/MeshConfig.h>

#include <ShapeKernel/CurveSamplingHints.h>
#include <ShapeKernel/Entity.h>
#include <ShapeKernel/LineWeightDiscretizer.h>
#include <ShapeKernel/Point3d.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

// Stores count indices into out's index array of the width the vertex count asks for (array-new; the
// 16-bit form keeps the low 16 bits). Throws std::bad_alloc like new.
void fillMeshIndices(const std::uint32_t* indices, std::uint64_t count, std::uint64_t vertexCount, MeshConfig& out);

// Vertex arrays made with array-new (3, 3 and 2 floats a vertex), on their way into a config.
struct MeshArrays
{
    std::unique_ptr<float[]> positions;
    std::unique_ptr<float[]> normals; // may stay null
    std::unique_ptr<float[]> uvs;     // may stay null
};

// A config of the topology that takes the arrays over, with indexCount indices by the width rule.
MeshConfig makeMeshConfig(PrimitiveTopology topology, std::uint64_t vertexCount, MeshArrays&& arrays,
                          const std::uint32_t* indices, std::uint64_t indexCount);

// Packs a line-weight render mesh (positions relative to origin, normals, uvs, indices) into out as a
// triangle list with array-new arrays. False, with out unchanged, when packing fails.
bool fillConfigFromRenderMesh(const geometry::LineWeightDiscretizer::RenderMesh& mesh, const geometry::Point3d& origin,
                              MeshConfig& out);

struct RasterFrame
{
    geometry::CurveSampleBounds bounds;
    double chordTolerance = 0.001;
    geometry::Point3d origin = geometry::Point3d::kOrigin;
};

using GeometryList = std::vector<std::shared_ptr<geometry::Geometry>>;

// The bounds of the 3D curves of the lists, the chord tolerance 0.001 / max(ratio, 0.1), and the local
// origin: the bounds' centre once they reach 10000 on any axis, else (0, 0, 0), passed through the
// calling thread's origin sharing.
RasterFrame computeRasterFrame(std::initializer_list<const GeometryList*> lists, float tessellationRatio);

} // namespace mervik::SceneBridge
