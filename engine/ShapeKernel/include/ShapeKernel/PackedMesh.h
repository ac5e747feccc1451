#pragma once
// Flat float meshes for a render engine: positions relative to a caller-chosen origin (differences
// taken in double, then rounded to float) and 32-bit indices; and the packers that fill them from
// linetype results and line-weight render meshes.

#include "ShapeKernel/LineWeightDiscretizer.h"
#include "ShapeKernel/LinetypeApplier.h"

#include <cstdint>
#include <memory>

namespace mervik::geometry {

// Positions (three floats per vertex) and indices. A moved-from mesh is empty and usable.
class PackedMeshData
{
public:
    PackedMeshData();
    ~PackedMeshData();
    PackedMeshData(const PackedMeshData& other);
    PackedMeshData& operator=(const PackedMeshData& other);
    PackedMeshData(PackedMeshData&& other) noexcept;
    PackedMeshData& operator=(PackedMeshData&& other) noexcept;

    void clear();
    std::uint64_t positionCount() const; // floats, three per vertex
    std::uint64_t indexCount() const;
    ArrayView<float> positionsView() const;
    ArrayView<unsigned int> indicesView() const;
    bool copyPositions(ArraySink<float>& sink) const;
    bool copyIndices(ArraySink<unsigned int>& sink) const;

private:
    friend struct PackedMeshAccess;
    struct Record;
    std::unique_ptr<Record> d;
};

// Three indices per triangle.
class PackedTriangleListMesh : public PackedMeshData
{
public:
    using PackedMeshData::PackedMeshData;
};
// Two indices per line.
class PackedLineListMesh : public PackedMeshData
{
public:
    using PackedMeshData::PackedMeshData;
};
// One index per point.
class PackedPointListMesh : public PackedMeshData
{
public:
    using PackedMeshData::PackedMeshData;
};

enum LinetypeMeshTopology : std::uint32_t {
    kLinetypeMeshPoints = 0,
    kLinetypeMeshTriangles = 1,
    kLinetypeMeshLines = 2,
};

// A float mesh part for callers that assemble their own linetype meshes.
class LinetypeMeshPart
{
public:
    LinetypeMeshPart();
    ~LinetypeMeshPart();
    LinetypeMeshPart(const LinetypeMeshPart& other);
    LinetypeMeshPart& operator=(const LinetypeMeshPart& other);
    LinetypeMeshPart(LinetypeMeshPart&& other) noexcept;
    LinetypeMeshPart& operator=(LinetypeMeshPart&& other) noexcept;

    void clear();
    LinetypeMeshTopology topology() const;
    std::uint64_t positionCount() const;
    std::uint64_t normalCount() const;
    std::uint64_t uvCount() const;
    std::uint64_t indexCount() const;
    ArrayView<float> positionsView() const;
    ArrayView<float> normalsView() const;
    ArrayView<float> uvsView() const;
    ArrayView<unsigned int> indicesView() const;
    bool copyPositions(ArraySink<float>& sink) const;
    bool copyNormals(ArraySink<float>& sink) const;
    bool copyUvs(ArraySink<float>& sink) const;
    bool copyIndices(ArraySink<unsigned int>& sink) const;

private:
    struct Record;
    std::unique_ptr<Record> d;
};

class LinetypeMeshOutput
{
public:
    LinetypeMeshOutput();
    ~LinetypeMeshOutput();
    LinetypeMeshOutput(const LinetypeMeshOutput& other);
    LinetypeMeshOutput& operator=(const LinetypeMeshOutput& other);
    LinetypeMeshOutput(LinetypeMeshOutput&& other) noexcept;
    LinetypeMeshOutput& operator=(LinetypeMeshOutput&& other) noexcept;

    void clear();
    std::uint64_t partCount() const;
    ArrayView<LinetypeMeshPart> partsView() const;
    // Copy-assigns into the sink's constructed parts; false with count 0 when they do not fit.
    bool copyParts(ArraySink<LinetypeMeshPart>& sink) const;

private:
    struct Record;
    std::unique_ptr<Record> d;
};

// Drawable segments (not gaps, at least two points, not filled text quads) as open line strips.
bool packDashSegmentsToLineList(const LinetypeApplier::Result& result, const Point3d& origin,
                                PackedLineListMesh& mesh);
bool packDashSegmentsToLineList(const LinetypeApplier::Result& result, const Point3d& origin,
                                ArraySink<float>& positions, ArraySink<unsigned int>& indices);
// Filled text markers (at least four points) as two triangles each.
bool packFillMarkersToTriangleList(const LinetypeApplier::Result& result, const Point3d& origin,
                                   PackedTriangleListMesh& mesh);
bool packFillMarkersToTriangleList(const LinetypeApplier::Result& result, const Point3d& origin,
                                   ArraySink<float>& positions, ArraySink<unsigned int>& indices);
// Dots as points: the first point, or the midpoint of the first two.
bool packDotMarkersToPointList(const LinetypeApplier::Result& result, const Point3d& origin,
                               PackedPointListMesh& mesh);
bool packDotMarkersToPointList(const LinetypeApplier::Result& result, const Point3d& origin,
                               ArraySink<float>& positions, ArraySink<unsigned int>& indices);
// Vertices, normals and uvs of a render mesh as floats; its indices apply unchanged.
bool packLineWeightRenderMeshVertices(const LineWeightDiscretizer::RenderMesh& mesh, const Point3d& origin,
                                      ArraySink<float>& positions, ArraySink<float>& normals,
                                      ArraySink<float>& uvs);

} // namespace mervik::geometry
