// Pattern hatch parameters and results.

#include "ShapeKernel/HatchDiscretizer.h"

#include "PatternLines.h"
#include "RecordCopy.h"

#include <new>
#include <stdexcept>
#include <utility>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

namespace {

using mervik::geometry::detail::viewOf;

// False, list unchanged, when the storage cannot grow.
template <class T>
bool tryAppend(std::vector<T>& v, const T& value)
{
    // push_back on a std::vector leaves the list unchanged if allocation fails, so catching only
    // std::bad_alloc and std::length_error lets this report false with the old contents intact;
    // any other exception, such as one thrown by T's copy, still propagates.
    try {
        v.push_back(value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Returns false when the new storage cannot be allocated or the size exceeds the vector's limit;
// other exceptions propagate. An empty view only clears the list, so begin() and end() are never
// taken on a view that may have a null data pointer.
template <class T>
bool tryAssign(std::vector<T>& v, ArrayView<T> view)
{
    try {
        if (view.empty())
            v.clear();
        else
            v.assign(view.begin(), view.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace

// --- PatternParams ----------------------------------------------------------------------------------

struct HatchDiscretizer::PatternParams::Lists
{
    // Loop types kept as raw 32-bit values, in the order they were assigned or appended.
    std::vector<std::uint32_t> holeLoopTypes;
    std::vector<PatternLine> lines;
};

// Every handle owns a Lists from construction, so the accessors below can dereference lists
// without a null check.
HatchDiscretizer::PatternParams::ListsHandle::ListsHandle() : m_lists(std::make_unique<Lists>()) {}
// Deep copy: the new handle gets its own Lists holding copies of both vectors.
HatchDiscretizer::PatternParams::ListsHandle::ListsHandle(const ListsHandle& other)
    : m_lists(std::make_unique<Lists>(*other.m_lists))
{
}
// A fresh empty Lists is allocated first and then swapped in, so the moved-from handle is left
// with an empty Lists instead of a null pointer.
HatchDiscretizer::PatternParams::ListsHandle::ListsHandle(ListsHandle&& other) noexcept
    : m_lists(std::make_unique<Lists>())
{
    m_lists.swap(other.m_lists);
}
HatchDiscretizer::PatternParams::ListsHandle&
HatchDiscretizer::PatternParams::ListsHandle::operator=(const ListsHandle& other)
{
    // make_unique builds the complete copy before the pointer is replaced, so if copying throws,
    // this handle keeps its old lists.
    if (this != &other)
        m_lists = std::make_unique<Lists>(*other.m_lists);
    return *this;
}
HatchDiscretizer::PatternParams::ListsHandle&
HatchDiscretizer::PatternParams::ListsHandle::operator=(ListsHandle&& other) noexcept
{
    // Each vector is moved into the Lists this handle already owns, so no new allocation is
    // needed.
    if (this != &other) {
        m_lists->holeLoopTypes = std::move(other.m_lists->holeLoopTypes);
        m_lists->lines = std::move(other.m_lists->lines);
        // A moved-from vector is only guaranteed to be valid, not empty, so the source lists are
        // cleared to leave it reliably empty.
        other.m_lists->holeLoopTypes.clear();
        other.m_lists->lines.clear();
    }
    return *this;
}
HatchDiscretizer::PatternParams::ListsHandle::~ListsHandle() = default;

// Built by viewOf from the stored vector. assignPatternLines accepts a view into its own list
// because assignLines copies the lines before clearing them.
ArrayView<std::uint32_t> HatchDiscretizer::PatternParams::holeLoopTypesView() const
{
    return viewOf(lists->holeLoopTypes);
}
bool HatchDiscretizer::PatternParams::copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const
{
    return sink.assign(lists->holeLoopTypes.data(), lists->holeLoopTypes.size());
}
// The empty check avoids calling begin() and end() on a view that may have no data pointer.
void HatchDiscretizer::PatternParams::assignHoleLoopTypes(ArrayView<std::uint32_t> types)
{
    if (types.empty())
        lists->holeLoopTypes.clear();
    else
        lists->holeLoopTypes.assign(types.begin(), types.end());
}
// Unlike the result appenders below, this calls push_back directly, so an allocation failure
// throws instead of returning false.
void HatchDiscretizer::PatternParams::appendHoleLoopType(std::uint32_t type) { lists->holeLoopTypes.push_back(type); }
void HatchDiscretizer::PatternParams::clearHoleLoopTypes() { lists->holeLoopTypes.clear(); }

std::uint64_t HatchDiscretizer::PatternParams::patternLineCount() const { return lists->lines.size(); }
const HatchDiscretizer::PatternParams::PatternLine&
HatchDiscretizer::PatternParams::patternLineAt(std::uint64_t index) const
{
    // Unchecked index: callers must keep index below patternLineCount().
    return lists->lines[index];
}
ArrayView<HatchDiscretizer::PatternParams::PatternLine> HatchDiscretizer::PatternParams::patternLinesView() const
{
    return viewOf(lists->lines);
}
bool HatchDiscretizer::PatternParams::copyPatternLines(ArraySink<PatternLine>& sink) const
{
    // copyLinesOut sets the sink's count to 0 and returns false when the sink's capacity is below
    // patternLineCount() or it has no buffer; otherwise it copies every line.
    return mervik::geometry::detail::copyLinesOut(lists->lines, sink);
}
void HatchDiscretizer::PatternParams::assignPatternLines(ArrayView<PatternLine> lines)
{
    mervik::geometry::detail::assignLines(lists->lines, lines);
}
void HatchDiscretizer::PatternParams::appendPatternLine(const PatternLine& line) { lists->lines.push_back(line); }
void HatchDiscretizer::PatternParams::clearPatternLines() { lists->lines.clear(); }
// Only reserves capacity; the line count is unchanged.
void HatchDiscretizer::PatternParams::reservePatternLines(std::uint64_t n) { lists->lines.reserve(n); }

// --- PatternResult ----------------------------------------------------------------------------------

template <class P, class S>
struct HatchDiscretizer::PatternResult<P, S>::Record
{
    // False in a new record, and set back to false by clear(), so a result counts as valid only
    // after setValid(true).
    bool valid = false;
    // Stores the flag read and written through the TooDenseRelaxedByDensityCheck accessors;
    // clear() resets it with valid.
    bool relaxed = false;
    std::vector<S> segments;
    std::vector<P> points;
    Mesh mesh;
    RenderMesh renderMesh;
};

// As with ListsHandle, d is never null after construction, and the move constructor and move
// assignment below keep it that way.
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>::PatternResult() : d(std::make_unique<Record>())
{
}
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>::PatternResult(const PatternResult& other)
    : d(std::make_unique<Record>(*other.d))
{
}
// Starts from an empty Record and then reuses move assignment, which leaves other as a cleared,
// invalid result.
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>::PatternResult(PatternResult&& other) noexcept
    : d(std::make_unique<Record>())
{
    *this = std::move(other);
}
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>& HatchDiscretizer::PatternResult<P, S>::operator=(const PatternResult& other)
{
    if (this != &other) {
        // The whole Record is copied into a temporary before the swap, so a throwing copy leaves
        // *this unchanged; the old record is freed when copy goes out of scope.
        auto copy = std::make_unique<Record>(*other.d);
        d.swap(copy);
    }
    return *this;
}
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>&
HatchDiscretizer::PatternResult<P, S>::operator=(PatternResult&& other) noexcept
{
    if (this != &other) {
        // The flags are copied, while the vectors and meshes below are moved.
        d->valid = other.d->valid;
        d->relaxed = other.d->relaxed;
        d->segments = std::move(other.d->segments);
        d->points = std::move(other.d->points);
        d->mesh = std::move(other.d->mesh);
        d->renderMesh = std::move(other.d->renderMesh);
        other.d->segments.clear();
        other.d->points.clear();
        // clear() also resets both flags to false and clears both meshes, so the source ends up as
        // an empty, invalid result.
        other.clear();
    }
    return *this;
}
template <class P, class S>
HatchDiscretizer::PatternResult<P, S>::~PatternResult() = default;

// Keeps the same Record allocation and resets the flags and all four containers in place.
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::clear()
{
    d->valid = false;
    d->relaxed = false;
    d->segments.clear();
    d->points.clear();
    d->mesh.clear();
    d->renderMesh.clear();
}

template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::isValid() const { return d->valid; }
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::setValid(bool valid) { d->valid = valid; }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::hatchTooDenseRelaxedByDensityCheck() const { return d->relaxed; }
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::setHatchTooDenseRelaxedByDensityCheck(bool relaxed)
{
    d->relaxed = relaxed;
}

template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::segmentCount() const { return d->segments.size(); }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::emptySegments() const { return d->segments.empty(); }
template <class P, class S>
ArrayView<S> HatchDiscretizer::PatternResult<P, S>::segmentsView() const { return viewOf(d->segments); }
// Unchecked index: callers must keep index below segmentCount().
template <class P, class S>
const S& HatchDiscretizer::PatternResult<P, S>::segmentAt(std::uint64_t index) const { return d->segments[index]; }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copySegments(ArraySink<S>& sink) const
{
    return sink.assign(d->segments.data(), d->segments.size());
}
// Returns false, with the segments unchanged, when the vector cannot grow.
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::appendSegment(const S& segment) { return tryAppend(d->segments, segment); }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::assignSegments(ArrayView<S> segments)
{
    // An empty view clears the segments; false means the new contents could not be allocated.
    return tryAssign(d->segments, segments);
}
// reserve is not wrapped like the append and assign methods, so a failed allocation throws here.
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::reserveSegments(std::uint64_t n) { d->segments.reserve(n); }
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::clearSegments() { d->segments.clear(); }

template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::pointInstanceCount() const { return d->points.size(); }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::emptyPointInstances() const { return d->points.empty(); }
template <class P, class S>
ArrayView<P> HatchDiscretizer::PatternResult<P, S>::pointInstancesView() const { return viewOf(d->points); }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyPointInstances(ArraySink<P>& sink) const
{
    return sink.assign(d->points.data(), d->points.size());
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::appendPointInstance(const P& point) { return tryAppend(d->points, point); }
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::assignPointInstances(ArrayView<P> points)
{
    // Same rules as assignSegments: an empty view clears, and false means the allocation or length
    // limit failed.
    return tryAssign(d->points, points);
}
// Like reserveSegments, this can throw on allocation failure instead of returning false.
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::reservePointInstances(std::uint64_t n) { d->points.reserve(n); }
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::clearPointInstances() { d->points.clear(); }

// The returned reference points into the current Record; a copy assignment swaps in a new Record
// and frees the old one, so the reference does not outlive that.
template <class P, class S>
const typename HatchDiscretizer::PatternResult<P, S>::Mesh& HatchDiscretizer::PatternResult<P, S>::mesh() const
{
    return d->mesh;
}
template <class P, class S>
const typename HatchDiscretizer::PatternResult<P, S>::RenderMesh&
HatchDiscretizer::PatternResult<P, S>::renderMesh() const
{
    return d->renderMesh;
}
// The mesh counts, views and copies below all forward to the Mesh and RenderMesh stored in the
// Record.
template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::meshVertexCount() const { return d->mesh.vertexCount(); }
template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::meshIndexCount() const { return d->mesh.indexCount(); }
template <class P, class S>
ArrayView<HatchDiscretizer::Point3d> HatchDiscretizer::PatternResult<P, S>::meshVerticesView() const
{
    return d->mesh.verticesView();
}
template <class P, class S>
ArrayView<std::uint32_t> HatchDiscretizer::PatternResult<P, S>::meshIndicesView() const
{
    return d->mesh.indicesView();
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyMeshVertices(ArraySink<Point3d>& sink) const
{
    return d->mesh.copyVertices(sink);
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyMeshIndices(ArraySink<std::uint32_t>& sink) const
{
    return d->mesh.copyIndices(sink);
}
template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::renderMeshVertexCount() const
{
    return d->renderMesh.vertexCount();
}
template <class P, class S>
std::uint64_t HatchDiscretizer::PatternResult<P, S>::renderMeshIndexCount() const
{
    return d->renderMesh.indexCount();
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyRenderMeshVertices(ArraySink<Point3d>& sink) const
{
    return d->renderMesh.copyVertices(sink);
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyRenderMeshNormals(ArraySink<Vector3d>& sink) const
{
    return d->renderMesh.copyNormals(sink);
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyRenderMeshUvs(ArraySink<Point2d>& sink) const
{
    return d->renderMesh.copyUvs(sink);
}
template <class P, class S>
bool HatchDiscretizer::PatternResult<P, S>::copyRenderMeshIndices(ArraySink<std::uint32_t>& sink) const
{
    return d->renderMesh.copyIndices(sink);
}
// The mesh is taken by value, so callers can either move a mesh in or pass one to be copied.
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::replaceMesh(Mesh mesh) { d->mesh = std::move(mesh); }
template <class P, class S>
void HatchDiscretizer::PatternResult<P, S>::replaceRenderMesh(RenderMesh mesh) { d->renderMesh = std::move(mesh); }

// The member templates are defined only in this file, so these two explicit instantiations, 2D and
// 3D, are the only PatternResult types other translation units can link against.
template class HatchDiscretizer::PatternResult<HatchDiscretizer::Point2d, HatchDiscretizer::StrokeSegment2d>;
template class HatchDiscretizer::PatternResult<HatchDiscretizer::Point3d, HatchDiscretizer::StrokeSegment3d>;
