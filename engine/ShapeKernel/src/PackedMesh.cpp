/*
 * Stores packed float mesh buffers behind private records and fills them from linetype results and
 * line-weight render meshes. PackedMeshData, LinetypeMeshPart and LinetypeMeshOutput each own a
 * Record through d; copies duplicate it, and moves leave the source with an empty but allocated
 * record, so accessors can dereference d. The packers walk the segments of a linetype result, keep
 * those suited to the requested primitive, and append origin-relative positions as xyz float
 * triplets with indices naming vertices. Sink overloads pack into a temporary mesh and copy out
 * only when all output fits.
 */
#include "ShapeKernel/PackedMesh.h"

#include "RecordCopy.h"

#include <vector>

namespace mervik::geometry {

namespace {
using detail::viewOf;
} // namespace

// ---- PackedMeshData

struct PackedMeshData::Record
{
    std::vector<float> positions;
    std::vector<unsigned int> indices;
};

// Gives the packers direct access to a mesh's record so they can append to its vectors.
struct PackedMeshAccess
{
    using Record = PackedMeshData::Record;
    static Record& record(PackedMeshData& mesh) { return *mesh.d; }
};

PackedMeshData::PackedMeshData() : d(std::make_unique<Record>()) {}
PackedMeshData::~PackedMeshData() = default;
PackedMeshData::PackedMeshData(const PackedMeshData& other) : d(std::make_unique<Record>(*other.d)) {}
PackedMeshData& PackedMeshData::operator=(const PackedMeshData& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
// A fresh record is swapped in so the source is left with a valid empty record rather than a null
// one.
PackedMeshData::PackedMeshData(PackedMeshData&& other) noexcept : d(std::make_unique<Record>())
{
    std::swap(d, other.d);
}
PackedMeshData& PackedMeshData::operator=(PackedMeshData&& other) noexcept
{
    // Contents move across, then the source is cleared, leaving it empty whatever the move left
    // behind.
    if (this != &other) {
        *d = std::move(*other.d);
        other.clear();
    }
    return *this;
}
void PackedMeshData::clear()
{
    d->positions.clear();
    d->indices.clear();
}
std::uint64_t PackedMeshData::positionCount() const { return d->positions.size(); }
std::uint64_t PackedMeshData::indexCount() const { return d->indices.size(); }
ArrayView<float> PackedMeshData::positionsView() const { return viewOf(d->positions); }
ArrayView<unsigned int> PackedMeshData::indicesView() const { return viewOf(d->indices); }
bool PackedMeshData::copyPositions(ArraySink<float>& sink) const
{
    return sink.assign(d->positions.data(), d->positions.size());
}
bool PackedMeshData::copyIndices(ArraySink<unsigned int>& sink) const
{
    return sink.assign(d->indices.data(), d->indices.size());
}

// ---- LinetypeMeshPart

struct LinetypeMeshPart::Record
{
    LinetypeMeshTopology topology = kLinetypeMeshTriangles;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<unsigned int> indices;
};

LinetypeMeshPart::LinetypeMeshPart() : d(std::make_unique<Record>()) {}
LinetypeMeshPart::~LinetypeMeshPart() = default;
LinetypeMeshPart::LinetypeMeshPart(const LinetypeMeshPart& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeMeshPart& LinetypeMeshPart::operator=(const LinetypeMeshPart& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
LinetypeMeshPart::LinetypeMeshPart(LinetypeMeshPart&& other) noexcept : d(std::make_unique<Record>())
{
    std::swap(d, other.d);
}
LinetypeMeshPart& LinetypeMeshPart::operator=(LinetypeMeshPart&& other) noexcept
{
    if (this != &other) {
        *d = std::move(*other.d);
        other.clear();
    }
    return *this;
}
void LinetypeMeshPart::clear()
{
    // clear also puts the topology back to triangles, the record's default.
    d->topology = kLinetypeMeshTriangles;
    d->positions.clear();
    d->normals.clear();
    d->uvs.clear();
    d->indices.clear();
}
LinetypeMeshTopology LinetypeMeshPart::topology() const { return d->topology; }
std::uint64_t LinetypeMeshPart::positionCount() const { return d->positions.size(); }
std::uint64_t LinetypeMeshPart::normalCount() const { return d->normals.size(); }
std::uint64_t LinetypeMeshPart::uvCount() const { return d->uvs.size(); }
std::uint64_t LinetypeMeshPart::indexCount() const { return d->indices.size(); }
ArrayView<float> LinetypeMeshPart::positionsView() const { return viewOf(d->positions); }
ArrayView<float> LinetypeMeshPart::normalsView() const { return viewOf(d->normals); }
ArrayView<float> LinetypeMeshPart::uvsView() const { return viewOf(d->uvs); }
ArrayView<unsigned int> LinetypeMeshPart::indicesView() const { return viewOf(d->indices); }
bool LinetypeMeshPart::copyPositions(ArraySink<float>& sink) const
{
    return sink.assign(d->positions.data(), d->positions.size());
}
bool LinetypeMeshPart::copyNormals(ArraySink<float>& sink) const
{
    return sink.assign(d->normals.data(), d->normals.size());
}
bool LinetypeMeshPart::copyUvs(ArraySink<float>& sink) const
{
    return sink.assign(d->uvs.data(), d->uvs.size());
}
bool LinetypeMeshPart::copyIndices(ArraySink<unsigned int>& sink) const
{
    return sink.assign(d->indices.data(), d->indices.size());
}

// ---- LinetypeMeshOutput

struct LinetypeMeshOutput::Record
{
    std::vector<LinetypeMeshPart> parts;
};

LinetypeMeshOutput::LinetypeMeshOutput() : d(std::make_unique<Record>()) {}
LinetypeMeshOutput::~LinetypeMeshOutput() = default;
LinetypeMeshOutput::LinetypeMeshOutput(const LinetypeMeshOutput& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeMeshOutput& LinetypeMeshOutput::operator=(const LinetypeMeshOutput& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
LinetypeMeshOutput::LinetypeMeshOutput(LinetypeMeshOutput&& other) noexcept : d(std::make_unique<Record>())
{
    std::swap(d, other.d);
}
LinetypeMeshOutput& LinetypeMeshOutput::operator=(LinetypeMeshOutput&& other) noexcept
{
    if (this != &other) {
        // Only the part list moves; the source keeps its record and its list is emptied.
        d->parts = std::move(other.d->parts);
        other.d->parts.clear();
    }
    return *this;
}
void LinetypeMeshOutput::clear() { d->parts.clear(); }
std::uint64_t LinetypeMeshOutput::partCount() const { return d->parts.size(); }
ArrayView<LinetypeMeshPart> LinetypeMeshOutput::partsView() const { return viewOf(d->parts); }
bool LinetypeMeshOutput::copyParts(ArraySink<LinetypeMeshPart>& sink) const
{
    return sink.assign(d->parts.data(), d->parts.size());
}

// ---- Packers

namespace {

// Selects which segments are packed and how their indices are formed.
enum class Packing { Lines, Triangles, Points };

bool takes(Packing packing, const LinetypeApplier::Segment& s)
{
    // Lines take segment types from Dash to ComplexSymbol other than Gap with at least two points,
    // leaving filled text with more than two points to Triangles; Triangles take filled text with
    // at least four points; Points take Dot segments with at least one point.
    const std::uint64_t n = s.pointCount();
    switch (packing) {
    case Packing::Lines:
        return s.type() != LinetypeApplier::Gap && s.type() >= LinetypeApplier::Dash
            && s.type() <= LinetypeApplier::ComplexSymbol && n >= 2
            && !(s.type() == LinetypeApplier::Text && s.isTextFill() && n > 2);
    case Packing::Triangles:
        return s.type() == LinetypeApplier::Text && s.isTextFill() && n >= 4;
    case Packing::Points:
        return s.type() == LinetypeApplier::Dot && n >= 1;
    }
    return false;
}

// The origin is subtracted in double before narrowing to float, so coordinates far from zero keep
// precision near the origin.
void pushPoint(std::vector<float>& out, const Point3d& p, const Point3d& origin)
{
    out.push_back(static_cast<float>(p.x - origin.x));
    out.push_back(static_cast<float>(p.y - origin.y));
    out.push_back(static_cast<float>(p.z - origin.z));
}

bool pack(Packing packing, const LinetypeApplier::Result& result, const Point3d& origin, PackedMeshData& mesh)
{
    // The mesh is cleared first so it holds only this call's output.
    mesh.clear();
    PackedMeshAccess::Record& r = PackedMeshAccess::record(mesh);
    const std::uint64_t count = result.segmentCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const LinetypeApplier::Segment& s = result.segmentAt(i);
        if (!takes(packing, s))
            continue;
        const ArrayView<Point3d> pts = s.pointsView();
        // Index of the first vertex this segment appends, since positions hold three floats per
        // vertex.
        const auto base = static_cast<unsigned int>(r.positions.size() / 3);
        if (packing == Packing::Points) {
            // A dot becomes one vertex at the midpoint of its first two points, or its only point
            // when it has one.
            const Point3d p = pts.size() >= 2 ? Point3d((pts[0].x + pts[1].x) / 2, (pts[0].y + pts[1].y) / 2,
                                                        (pts[0].z + pts[1].z) / 2)
                                              : pts[0];
            pushPoint(r.positions, p, origin);
            r.indices.push_back(base);
            continue;
        }
        for (const Point3d& p : pts)
            pushPoint(r.positions, p, origin);
        if (packing == Packing::Triangles) {
            // The first four points of a filled text quad form triangles (0,1,2) and (0,2,3).
            r.indices.insert(r.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            continue;
        }
        // Consecutive points form independent line pairs: four points at base 10 give (10,11),
        // (11,12), (12,13).
        for (unsigned int k = 0; k + 1 < pts.size(); ++k)
            r.indices.insert(r.indices.end(), {base + k, base + k + 1});
    }
    // True only when some segment produced both positions and indices.
    return !r.positions.empty() && !r.indices.empty();
}

bool packToSinks(Packing packing, const LinetypeApplier::Result& result, const Point3d& origin,
                 ArraySink<float>& positions, ArraySink<unsigned int>& indices)
{
    PackedMeshData mesh;
    const bool ok = pack(packing, result, origin, mesh);
    // Counts are reset before the checks, so a false result leaves both sinks empty; both
    // capacities are checked before either is written.
    positions.count = 0;
    indices.count = 0;
    if (!ok || !positions.canTake(mesh.positionCount()) || !indices.canTake(mesh.indexCount()))
        return false;
    return mesh.copyPositions(positions) && mesh.copyIndices(indices);
}

} // namespace

// Each packing mode has a mesh overload and a sink overload.
bool packDashSegmentsToLineList(const LinetypeApplier::Result& result, const Point3d& origin,
                                PackedLineListMesh& mesh)
{
    return pack(Packing::Lines, result, origin, mesh);
}
bool packDashSegmentsToLineList(const LinetypeApplier::Result& result, const Point3d& origin,
                                ArraySink<float>& positions, ArraySink<unsigned int>& indices)
{
    return packToSinks(Packing::Lines, result, origin, positions, indices);
}
bool packFillMarkersToTriangleList(const LinetypeApplier::Result& result, const Point3d& origin,
                                   PackedTriangleListMesh& mesh)
{
    return pack(Packing::Triangles, result, origin, mesh);
}
bool packFillMarkersToTriangleList(const LinetypeApplier::Result& result, const Point3d& origin,
                                   ArraySink<float>& positions, ArraySink<unsigned int>& indices)
{
    return packToSinks(Packing::Triangles, result, origin, positions, indices);
}
bool packDotMarkersToPointList(const LinetypeApplier::Result& result, const Point3d& origin,
                               PackedPointListMesh& mesh)
{
    return pack(Packing::Points, result, origin, mesh);
}
bool packDotMarkersToPointList(const LinetypeApplier::Result& result, const Point3d& origin,
                               ArraySink<float>& positions, ArraySink<unsigned int>& indices)
{
    return packToSinks(Packing::Points, result, origin, positions, indices);
}

bool packLineWeightRenderMeshVertices(const LineWeightDiscretizer::RenderMesh& mesh, const Point3d& origin,
                                      ArraySink<float>& positions, ArraySink<float>& normals, ArraySink<float>& uvs)
{
    positions.count = 0;
    normals.count = 0;
    uvs.count = 0;
    const std::uint64_t n = mesh.vertexCount();
    // Every vertex needs exactly one normal and one uv, and a mesh without indices is rejected
    // although indices are not copied here.
    if (n == 0 || mesh.indexCount() == 0 || mesh.normalCount() != n || mesh.uvCount() != n)
        return false;
    // Capacities are in floats, three per position and normal and two per uv; a position capacity
    // of 10 fits at most 3 vertices.
    if (!positions.data || !normals.data || !uvs.data || positions.capacity / 3 < n || normals.capacity / 3 < n
        || uvs.capacity / 2 < n)
        return false;
    const ArrayView<Point3d> vs = mesh.verticesView();
    const ArrayView<Vector3d> ns = mesh.normalsView();
    const ArrayView<Point2d> ts = mesh.uvsView();
    // Writes straight into the sink buffers; positions are origin-relative like the linetype
    // packers, while normals and uvs are only narrowed to float.
    for (std::uint64_t i = 0; i < n; ++i) {
        positions.data[positions.count++] = static_cast<float>(vs[i].x - origin.x);
        positions.data[positions.count++] = static_cast<float>(vs[i].y - origin.y);
        positions.data[positions.count++] = static_cast<float>(vs[i].z - origin.z);
        normals.data[normals.count++] = static_cast<float>(ns[i].x);
        normals.data[normals.count++] = static_cast<float>(ns[i].y);
        normals.data[normals.count++] = static_cast<float>(ns[i].z);
        uvs.data[uvs.count++] = static_cast<float>(ts[i].x);
        uvs.data[uvs.count++] = static_cast<float>(ts[i].y);
    }
    return true;
}

} // namespace mervik::geometry
