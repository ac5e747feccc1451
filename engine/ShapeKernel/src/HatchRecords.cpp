// Records of the hatching code: solid fill parameters and results, boundary loops, stroke
// parameters, scanlines and stroke results.

#include "HatchFill.h"
#include "RecordCopy.h"

#include <utility>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

namespace {

using mervik::geometry::detail::viewOf;

template <class T>
bool copyOut(const std::vector<T>& v, ArraySink<T>& sink)
{
    // Copies the whole vector through sink.assign and returns what assign reports.
    return sink.assign(v.data(), v.size());
}

template <class T>
void assignFrom(std::vector<T>& v, ArrayView<T> view)
{
    // Only a null data pointer clears. Any other view is copied, and a count of zero also leaves
    // the vector empty.
    if (view.data == nullptr)
        v.clear();
    else
        v.assign(view.begin(), view.end());
}

} // namespace

// --- Params, StrokeParams -------------------------------------------------------------------------

bool HatchDiscretizer::Params::copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const
{
    return copyOut(holeLoopTypes, sink);
}

void HatchDiscretizer::Params::assignHoleLoopTypes(ArrayView<std::uint32_t> types)
{
    assignFrom(holeLoopTypes, types);
}

// StrokeParams keeps its own hole type list, with the same copy and assign rules as Params.
bool HatchDiscretizer::StrokeParams::copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const
{
    return copyOut(holeLoopTypes, sink);
}

void HatchDiscretizer::StrokeParams::assignHoleLoopTypes(ArrayView<std::uint32_t> types)
{
    assignFrom(holeLoopTypes, types);
}

// --- Result ---------------------------------------------------------------------------------------

struct HatchDiscretizer::Result::Record
{
    // valid changes only through setValid, clear and copies or moves of a whole result.
    bool valid = false;
    Mesh mesh;
    RenderMesh renderMesh;
};

// Every constructor allocates d, so accessors never see a null record, not even on a moved-from
// result.
HatchDiscretizer::Result::Result() : d(std::make_unique<Record>()) {}
// The whole record is copied, meshes included, so the two results share no storage.
HatchDiscretizer::Result::Result(const Result& other) : d(std::make_unique<Record>(*other.d)) {}

// Both meshes are moved into a fresh record. clear() then resets the source's flag and meshes, so
// it reads as an empty, invalid result.
HatchDiscretizer::Result::Result(Result&& other) noexcept
    : d(std::make_unique<Record>(Record{other.d->valid, std::move(other.d->mesh), std::move(other.d->renderMesh)}))
{
    other.clear();
}

HatchDiscretizer::Result& HatchDiscretizer::Result::operator=(const Result& other)
{
    // The self-check keeps self-assignment from copying a record onto itself.
    if (this != &other)
        *d = *other.d;
    return *this;
}

HatchDiscretizer::Result& HatchDiscretizer::Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        // The flag is copied and the meshes are moved. Clearing the source afterwards matches the
        // move constructor.
        d->valid = other.d->valid;
        d->mesh = std::move(other.d->mesh);
        d->renderMesh = std::move(other.d->renderMesh);
        other.clear();
    }
    return *this;
}

HatchDiscretizer::Result::~Result() = default;

bool HatchDiscretizer::Result::isValid() const { return d->valid; }
void HatchDiscretizer::Result::setValid(bool valid) { d->valid = valid; }
// The accessors return references into the record, so they show later replaceMesh or clear calls.
const HatchDiscretizer::Result::Mesh& HatchDiscretizer::Result::mesh() const { return d->mesh; }
const HatchDiscretizer::Result::RenderMesh& HatchDiscretizer::Result::renderMesh() const { return d->renderMesh; }
// The render mesh can be edited in place through this reference.
HatchDiscretizer::Result::RenderMesh& HatchDiscretizer::Result::renderMesh() { return d->renderMesh; }
// Counts, views and copies are forwarded to the two meshes unchanged.
std::uint64_t HatchDiscretizer::Result::meshVertexCount() const { return d->mesh.vertexCount(); }
std::uint64_t HatchDiscretizer::Result::meshIndexCount() const { return d->mesh.indexCount(); }
std::uint64_t HatchDiscretizer::Result::renderMeshVertexCount() const { return d->renderMesh.vertexCount(); }
std::uint64_t HatchDiscretizer::Result::renderMeshIndexCount() const { return d->renderMesh.indexCount(); }
ArrayView<HatchDiscretizer::Point3d> HatchDiscretizer::Result::meshVerticesView() const
{
    return d->mesh.verticesView();
}
ArrayView<std::uint32_t> HatchDiscretizer::Result::meshIndicesView() const { return d->mesh.indicesView(); }
bool HatchDiscretizer::Result::copyMeshVertices(ArraySink<Point3d>& sink) const { return d->mesh.copyVertices(sink); }
bool HatchDiscretizer::Result::copyMeshIndices(ArraySink<std::uint32_t>& sink) const
{
    return d->mesh.copyIndices(sink);
}
bool HatchDiscretizer::Result::copyRenderMeshVertices(ArraySink<Point3d>& sink) const
{
    return d->renderMesh.copyVertices(sink);
}
bool HatchDiscretizer::Result::copyRenderMeshNormals(ArraySink<Vector3d>& sink) const
{
    return d->renderMesh.copyNormals(sink);
}
bool HatchDiscretizer::Result::copyRenderMeshUvs(ArraySink<Point2d>& sink) const
{
    return d->renderMesh.copyUvs(sink);
}
bool HatchDiscretizer::Result::copyRenderMeshIndices(ArraySink<std::uint32_t>& sink) const
{
    return d->renderMesh.copyIndices(sink);
}
// The mesh is taken by value and moved in, so a caller passing an rvalue avoids a copy.
void HatchDiscretizer::Result::replaceMesh(Mesh mesh) { d->mesh = std::move(mesh); }
void HatchDiscretizer::Result::replaceRenderMesh(RenderMesh mesh) { d->renderMesh = std::move(mesh); }

void HatchDiscretizer::Result::clear()
{
    // Resets the flag and empties both meshes; the record itself is kept.
    d->valid = false;
    d->mesh.clear();
    d->renderMesh.clear();
}

// --- BoundaryLoop ---------------------------------------------------------------------------------

template <class P>
struct HatchDiscretizer::BoundaryLoop<P>::Record
{
    // loopTypeFlags starts at 0 and sourceLoopId at -1 until they are set.
    std::uint32_t loopTypeFlags = 0;
    std::int32_t sourceLoopId = -1;
    std::vector<P> points;
};

template <class P>
HatchDiscretizer::BoundaryLoop<P>::BoundaryLoop() : d(std::make_unique<Record>())
{
}

template <class P>
HatchDiscretizer::BoundaryLoop<P>::BoundaryLoop(const BoundaryLoop& other) : d(std::make_unique<Record>(*other.d))
{
}

// Only points is moved out and then cleared; the source keeps its flags and id.
template <class P>
HatchDiscretizer::BoundaryLoop<P>::BoundaryLoop(BoundaryLoop&& other) noexcept
    : d(std::make_unique<Record>(Record{other.d->loopTypeFlags, other.d->sourceLoopId, std::move(other.d->points)}))
{
    other.d->points.clear();
}

template <class P>
HatchDiscretizer::BoundaryLoop<P>& HatchDiscretizer::BoundaryLoop<P>::operator=(const BoundaryLoop& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

template <class P>
HatchDiscretizer::BoundaryLoop<P>& HatchDiscretizer::BoundaryLoop<P>::operator=(BoundaryLoop&& other) noexcept
{
    if (this != &other) {
        // Assignment takes the flags, the id and the points. The source keeps its flags and id but
        // ends with no points.
        d->loopTypeFlags = other.d->loopTypeFlags;
        d->sourceLoopId = other.d->sourceLoopId;
        d->points = std::move(other.d->points);
        other.d->points.clear();
    }
    return *this;
}

template <class P>
HatchDiscretizer::BoundaryLoop<P>::~BoundaryLoop() = default;

template <class P>
std::uint32_t HatchDiscretizer::BoundaryLoop<P>::loopTypeFlags() const
{
    return d->loopTypeFlags;
}
template <class P>
void HatchDiscretizer::BoundaryLoop<P>::setLoopTypeFlags(std::uint32_t flags)
{
    d->loopTypeFlags = flags;
}
template <class P>
std::int32_t HatchDiscretizer::BoundaryLoop<P>::sourceLoopId() const
{
    return d->sourceLoopId;
}
template <class P>
void HatchDiscretizer::BoundaryLoop<P>::setSourceLoopId(std::int32_t id)
{
    d->sourceLoopId = id;
}
template <class P>
std::uint64_t HatchDiscretizer::BoundaryLoop<P>::pointCount() const
{
    return d->points.size();
}
template <class P>
ArrayView<P> HatchDiscretizer::BoundaryLoop<P>::pointsView() const
{
    return viewOf(d->points);
}
template <class P>
bool HatchDiscretizer::BoundaryLoop<P>::copyPoints(ArraySink<P>& sink) const
{
    return copyOut(d->points, sink);
}
template <class P>
void HatchDiscretizer::BoundaryLoop<P>::assignPoints(ArrayView<P> points)
{
    // A null view clears the points, as assignFrom does.
    assignFrom(d->points, points);
}
template <class P>
void HatchDiscretizer::BoundaryLoop<P>::appendPoint(const P& point)
{
    d->points.push_back(point);
}
template <class P>
void HatchDiscretizer::BoundaryLoop<P>::clearPoints()
{
    d->points.clear();
}

// These explicit instantiations emit the members for 2D and 3D point loops.
template class HatchDiscretizer::BoundaryLoop<HatchDiscretizer::Point2d>;
template class HatchDiscretizer::BoundaryLoop<HatchDiscretizer::Point3d>;

// --- StrokeScanline -------------------------------------------------------------------------------

template <class Seg>
struct HatchDiscretizer::StrokeScanline<Seg>::Record
{
    // The scalar fields are plain values. The three interval lists are the only state clearLists
    // resets.
    double position = 0.0;
    std::int32_t fillActiveEdgesPre = 0;
    std::int32_t fillActiveEdgesPost = 0;
    std::int32_t textboxActiveEdgesPre = 0;
    std::int32_t textboxActiveEdgesPost = 0;
    // Each list is fed by its own append and assign methods: raw, cut and final intervals.
    std::vector<Seg> rawIntervals;
    std::vector<Seg> cutIntervals;
    std::vector<Seg> intervals;

    // position and the four active-edge counts are left untouched, so they survive clearIntervals
    // and a move.
    void clearLists()
    {
        rawIntervals.clear();
        cutIntervals.clear();
        intervals.clear();
    }
};

// The record is allocated in every constructor, so m_d is never null.
template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>::StrokeScanline() : m_d(std::make_unique<Record>())
{
}

template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>::StrokeScanline(const StrokeScanline& other)
    : m_d(std::make_unique<Record>(*other.m_d))
{
}

// The source keeps its scalars after the move, but its three lists are emptied.
template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>::StrokeScanline(StrokeScanline&& other) noexcept
    : m_d(std::make_unique<Record>(std::move(*other.m_d)))
{
    other.m_d->clearLists();
}

template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>& HatchDiscretizer::StrokeScanline<Seg>::operator=(const StrokeScanline& other)
{
    if (this != &other)
        *m_d = *other.m_d;
    return *this;
}

template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>& HatchDiscretizer::StrokeScanline<Seg>::operator=(StrokeScanline&& other) noexcept
{
    if (this != &other) {
        *m_d = std::move(*other.m_d);
        // As in the move constructor, the source's lists are emptied and its scalars remain.
        other.m_d->clearLists();
    }
    return *this;
}

template <class Seg>
HatchDiscretizer::StrokeScanline<Seg>::~StrokeScanline() = default;

// Expands into a const getter and a setter for one scalar record field, both as template members.
#define SCANLINE_FIELD(Type, getter, setter, field)                                                                    \
    template <class Seg>                                                                                               \
    Type HatchDiscretizer::StrokeScanline<Seg>::getter() const                                                         \
    {                                                                                                                  \
        return m_d->field;                                                                                             \
    }                                                                                                                  \
    template <class Seg>                                                                                               \
    void HatchDiscretizer::StrokeScanline<Seg>::setter(Type value)                                                     \
    {                                                                                                                  \
        m_d->field = value;                                                                                            \
    }
// Five scalar fields get accessors: position and the fill and text box active-edge counts before
// and after.
SCANLINE_FIELD(double, position, setPosition, position)
SCANLINE_FIELD(std::int32_t, fillActiveEdgesPre, setFillActiveEdgesPre, fillActiveEdgesPre)
SCANLINE_FIELD(std::int32_t, fillActiveEdgesPost, setFillActiveEdgesPost, fillActiveEdgesPost)
SCANLINE_FIELD(std::int32_t, textboxActiveEdgesPre, setTextboxActiveEdgesPre, textboxActiveEdgesPre)
SCANLINE_FIELD(std::int32_t, textboxActiveEdgesPost, setTextboxActiveEdgesPost, textboxActiveEdgesPost)
#undef SCANLINE_FIELD

#define SCANLINE_LIST(Name, Single, field)                                                                             \
    template <class Seg>                                                                                               \
    std::uint64_t HatchDiscretizer::StrokeScanline<Seg>::Single##Count() const                                         \
    {                                                                                                                  \
        return m_d->field.size();                                                                                      \
    }                                                                                                                  \
    template <class Seg>                                                                                               \
    bool HatchDiscretizer::StrokeScanline<Seg>::copy##Name(ArraySink<Seg>& sink) const                                 \
    {                                                                                                                  \
        return copyOut(m_d->field, sink);                                                                              \
    }                                                                                                                  \
    template <class Seg>                                                                                               \
    ArrayView<Seg> HatchDiscretizer::StrokeScanline<Seg>::field##View() const                                          \
    {                                                                                                                  \
        return viewOf(m_d->field);                                                                                     \
    }                                                                                                                  \
    template <class Seg>                                                                                               \
    void HatchDiscretizer::StrokeScanline<Seg>::assign##Name(ArrayView<Seg> segments)                                  \
    {                                                                                                                  \
        assignFrom(m_d->field, segments);                                                                              \
    }
SCANLINE_LIST(RawIntervals, rawInterval, rawIntervals)
SCANLINE_LIST(CutIntervals, cutInterval, cutIntervals)
SCANLINE_LIST(Intervals, interval, intervals)
#undef SCANLINE_LIST

template <class Seg>
bool HatchDiscretizer::StrokeScanline<Seg>::emptyIntervals() const
{
    // Only the final intervals are checked; raw and cut intervals may still hold segments.
    return m_d->intervals.empty();
}
template <class Seg>
void HatchDiscretizer::StrokeScanline<Seg>::appendRawInterval(const Seg& segment)
{
    // Appends go straight to the chosen list. Nothing keeps the three lists in step or sorted.
    m_d->rawIntervals.push_back(segment);
}
template <class Seg>
void HatchDiscretizer::StrokeScanline<Seg>::appendCutInterval(const Seg& segment)
{
    m_d->cutIntervals.push_back(segment);
}
template <class Seg>
void HatchDiscretizer::StrokeScanline<Seg>::appendInterval(const Seg& segment)
{
    m_d->intervals.push_back(segment);
}
template <class Seg>
void HatchDiscretizer::StrokeScanline<Seg>::clearIntervals()
{
    // Empties all three lists, not only the final intervals.
    m_d->clearLists();
}

// These explicit instantiations emit the members for 2D and 3D segments.
template class HatchDiscretizer::StrokeScanline<HatchDiscretizer::StrokeSegment2d>;
template class HatchDiscretizer::StrokeScanline<HatchDiscretizer::StrokeSegment3d>;

// --- Scanline lists shared by the results ---------------------------------------------------------

namespace {

// Copy-assigns each scanline into the sink's constructed elements (copy-out rule).
template <class Scan>
bool copyScanlinesOut(const std::vector<Scan>& v, ArraySink<Scan>& sink)
{
    // sink.count is zeroed before the capacity check, so a failed copy reports zero elements.
    sink.count = 0;
    if (!sink.canTake(v.size()))
        return false;
    // Elements are assigned, not constructed, so the sink's data must already hold constructed
    // scanlines.
    for (std::size_t i = 0; i < v.size(); ++i)
        sink.data[i] = v[i];
    // The count is set only after every element has been assigned.
    sink.count = v.size();
    return true;
}

} // namespace

template <class Scan>
struct HatchDiscretizer::StrokeScanlineResult<Scan>::Record
{
    // valid stays false until setValid is called, and clear resets it.
    bool valid = false;
    std::vector<Scan> scanlines;
};

template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>::StrokeScanlineResult() : d(std::make_unique<Record>())
{
}
template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>::StrokeScanlineResult(const StrokeScanlineResult& other)
    : d(std::make_unique<Record>(*other.d))
{
}
// The record is moved as a whole. clear() then sets the source invalid and empties its scanlines.
template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>::StrokeScanlineResult(StrokeScanlineResult&& other) noexcept
    : d(std::make_unique<Record>(std::move(*other.d)))
{
    other.clear();
}
template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>&
HatchDiscretizer::StrokeScanlineResult<Scan>::operator=(const StrokeScanlineResult& other)
{
    // The whole record is copied, so each scanline's interval lists are duplicated.
    if (this != &other)
        *d = *other.d;
    return *this;
}
template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>&
HatchDiscretizer::StrokeScanlineResult<Scan>::operator=(StrokeScanlineResult&& other) noexcept
{
    if (this != &other) {
        *d = std::move(*other.d);
        // After the move the source is cleared: it is invalid and has no scanlines.
        other.clear();
    }
    return *this;
}
template <class Scan>
HatchDiscretizer::StrokeScanlineResult<Scan>::~StrokeScanlineResult() = default;
template <class Scan>
void HatchDiscretizer::StrokeScanlineResult<Scan>::clear()
{
    // Resets the flag and the list together, so a cleared result reads as empty and invalid.
    d->valid = false;
    d->scanlines.clear();
}
template <class Scan>
bool HatchDiscretizer::StrokeScanlineResult<Scan>::isValid() const
{
    return d->valid;
}
template <class Scan>
void HatchDiscretizer::StrokeScanlineResult<Scan>::setValid(bool valid)
{
    d->valid = valid;
}
template <class Scan>
std::uint64_t HatchDiscretizer::StrokeScanlineResult<Scan>::scanlineCount() const
{
    return d->scanlines.size();
}
template <class Scan>
bool HatchDiscretizer::StrokeScanlineResult<Scan>::emptyScanlines() const
{
    return d->scanlines.empty();
}
template <class Scan>
ArrayView<Scan> HatchDiscretizer::StrokeScanlineResult<Scan>::scanlinesView() const
{
    return viewOf(d->scanlines);
}
template <class Scan>
const Scan& HatchDiscretizer::StrokeScanlineResult<Scan>::scanlineAt(std::uint64_t index) const
{
    // No bounds check is made: index must be below scanlineCount().
    return d->scanlines[index];
}
template <class Scan>
bool HatchDiscretizer::StrokeScanlineResult<Scan>::copyScanlines(ArraySink<Scan>& sink) const
{
    // Uses copyScanlinesOut rather than copyOut, so scanlines are copy-assigned into the sink one
    // by one.
    return copyScanlinesOut(d->scanlines, sink);
}
template <class Scan>
void HatchDiscretizer::StrokeScanlineResult<Scan>::reserveScanlines(std::uint64_t n)
{
    // Reserving only preallocates; the scanline count does not change.
    d->scanlines.reserve(n);
}
template <class Scan>
void HatchDiscretizer::StrokeScanlineResult<Scan>::appendScanline(const Scan& scanline)
{
    d->scanlines.push_back(scanline);
}
template <class Scan>
void HatchDiscretizer::StrokeScanlineResult<Scan>::appendScanline(Scan&& scanline)
{
    // The rvalue overload moves the scanline's record into the list instead of copying its
    // intervals.
    d->scanlines.push_back(std::move(scanline));
}

template class HatchDiscretizer::StrokeScanlineResult<HatchDiscretizer::StrokeScanline2d>;
template class HatchDiscretizer::StrokeScanlineResult<HatchDiscretizer::StrokeScanline3d>;

// --- StrokeResult ---------------------------------------------------------------------------------

template <class Seg, class Scan>
struct HatchDiscretizer::StrokeResult<Seg, Scan>::Record
{
    // valid, segments and scanlines are shared by both dimensions. The 2D accessors and
    // StrokeDiagnosticsAccess reach the sweep fields through record().
    bool valid = false;
    std::vector<Seg> segments;
    std::vector<Scan> scanlines;
    // Sweep diagnostics; only the 2D result exposes them.
    std::uint64_t sweepLineEventCount = 0;
    std::uint64_t sweepSnapshotMismatchCount = 0;
    std::uint64_t sweepFillSnapshotMismatchCount = 0;
    std::uint64_t sweepTextboxSnapshotMismatchCount = 0;
    // clear resets the extent flag and both bounds together.
    bool sweepRotExtentValid = false;
    double sweepRotMinX = 0.0;
    double sweepRotMaxX = 0.0;
    std::vector<SweepMismatchSample> sweepMismatchSamples;
    std::vector<SweepMismatchHotspot> sweepMismatchHotspots;
    std::vector<SweepMismatchHotspot> sweepFillMismatchHotspots;
    std::vector<SweepMismatchHotspot> sweepTextboxMismatchHotspots;
};

template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>::StrokeResult() : d(std::make_unique<Record>())
{
}
template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>::StrokeResult(const StrokeResult& other)
    : d(std::make_unique<Record>(*other.d))
{
}
// The record is moved whole, diagnostics included. clear() then resets every field of the source.
template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>::StrokeResult(StrokeResult&& other) noexcept
    : d(std::make_unique<Record>(std::move(*other.d)))
{
    other.clear();
}
template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>& HatchDiscretizer::StrokeResult<Seg, Scan>::operator=(const StrokeResult& other)
{
    // The copy covers every field, so diagnostic lists and counters are duplicated along with the
    // segments.
    if (this != &other)
        *d = *other.d;
    return *this;
}
template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>&
HatchDiscretizer::StrokeResult<Seg, Scan>::operator=(StrokeResult&& other) noexcept
{
    if (this != &other) {
        *d = std::move(*other.d);
        // After the move the source is fully cleared, like a default-constructed result.
        other.clear();
    }
    return *this;
}
template <class Seg, class Scan>
HatchDiscretizer::StrokeResult<Seg, Scan>::~StrokeResult() = default;

template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::clear()
{
    // Every record field is reset here, so a cleared result equals a default-constructed one. A
    // new field has to be reset here as well.
    Record& r = *d;
    r.valid = false;
    r.segments.clear();
    r.scanlines.clear();
    r.sweepLineEventCount = 0;
    r.sweepSnapshotMismatchCount = 0;
    r.sweepFillSnapshotMismatchCount = 0;
    r.sweepTextboxSnapshotMismatchCount = 0;
    r.sweepRotExtentValid = false;
    r.sweepRotMinX = 0.0;
    r.sweepRotMaxX = 0.0;
    r.sweepMismatchSamples.clear();
    r.sweepMismatchHotspots.clear();
    r.sweepFillMismatchHotspots.clear();
    r.sweepTextboxMismatchHotspots.clear();
}

template <class Seg, class Scan>
bool HatchDiscretizer::StrokeResult<Seg, Scan>::isValid() const
{
    return d->valid;
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::setValid(bool valid)
{
    d->valid = valid;
}
template <class Seg, class Scan>
std::uint64_t HatchDiscretizer::StrokeResult<Seg, Scan>::segmentCount() const
{
    return d->segments.size();
}
template <class Seg, class Scan>
std::uint64_t HatchDiscretizer::StrokeResult<Seg, Scan>::scanlineCount() const
{
    return d->scanlines.size();
}
template <class Seg, class Scan>
bool HatchDiscretizer::StrokeResult<Seg, Scan>::emptySegments() const
{
    return d->segments.empty();
}
template <class Seg, class Scan>
bool HatchDiscretizer::StrokeResult<Seg, Scan>::emptyScanlines() const
{
    return d->scanlines.empty();
}
template <class Seg, class Scan>
ArrayView<Seg> HatchDiscretizer::StrokeResult<Seg, Scan>::segmentsView() const
{
    return viewOf(d->segments);
}
template <class Seg, class Scan>
ArrayView<Scan> HatchDiscretizer::StrokeResult<Seg, Scan>::scanlinesView() const
{
    return viewOf(d->scanlines);
}
template <class Seg, class Scan>
const Seg& HatchDiscretizer::StrokeResult<Seg, Scan>::segmentAt(std::uint64_t index) const
{
    // No bounds check is made: index must be below segmentCount().
    return d->segments[index];
}
template <class Seg, class Scan>
const Scan& HatchDiscretizer::StrokeResult<Seg, Scan>::scanlineAt(std::uint64_t index) const
{
    return d->scanlines[index];
}
template <class Seg, class Scan>
bool HatchDiscretizer::StrokeResult<Seg, Scan>::copySegments(ArraySink<Seg>& sink) const
{
    // Segments use the plain sink assign; scanlines use the element-by-element copy.
    return copyOut(d->segments, sink);
}
template <class Seg, class Scan>
bool HatchDiscretizer::StrokeResult<Seg, Scan>::copyScanlines(ArraySink<Scan>& sink) const
{
    return copyScanlinesOut(d->scanlines, sink);
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::reserveSegments(std::uint64_t n)
{
    // Reserving only preallocates; the segment count does not change.
    d->segments.reserve(n);
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::reserveScanlines(std::uint64_t n)
{
    d->scanlines.reserve(n);
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::appendSegment(const Seg& segment)
{
    d->segments.push_back(segment);
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::appendScanline(const Scan& scanline)
{
    d->scanlines.push_back(scanline);
}
template <class Seg, class Scan>
void HatchDiscretizer::StrokeResult<Seg, Scan>::appendScanline(Scan&& scanline)
{
    // The rvalue overload moves the scanline in instead of copying its interval lists.
    d->scanlines.push_back(std::move(scanline));
}

// These explicit instantiations emit the stroke result for 2D and 3D segments with their matching
// scanlines.
template class HatchDiscretizer::StrokeResult<HatchDiscretizer::StrokeSegment2d, HatchDiscretizer::StrokeScanline2d>;
template class HatchDiscretizer::StrokeResult<HatchDiscretizer::StrokeSegment3d, HatchDiscretizer::StrokeScanline3d>;

// --- StrokeResult2d diagnostics -------------------------------------------------------------------

#define DIAG_FIELD(Type, getter, setter)                                                                               \
    Type HatchDiscretizer::StrokeResult2d::getter() const { return record().getter; }                                  \
    void HatchDiscretizer::StrokeResult2d::setter(Type value) { record().getter = value; }
// Each getter and setter reads or writes the record member named like the getter, through
// record().
DIAG_FIELD(std::uint64_t, sweepLineEventCount, setSweepLineEventCount)
DIAG_FIELD(std::uint64_t, sweepSnapshotMismatchCount, setSweepSnapshotMismatchCount)
DIAG_FIELD(std::uint64_t, sweepFillSnapshotMismatchCount, setSweepFillSnapshotMismatchCount)
DIAG_FIELD(std::uint64_t, sweepTextboxSnapshotMismatchCount, setSweepTextboxSnapshotMismatchCount)
DIAG_FIELD(bool, sweepRotExtentValid, setSweepRotExtentValid)
DIAG_FIELD(double, sweepRotMinX, setSweepRotMinX)
DIAG_FIELD(double, sweepRotMaxX, setSweepRotMaxX)
#undef DIAG_FIELD

#define DIAG_LIST(Type, Name, field)                                                                                   \
    std::uint64_t HatchDiscretizer::StrokeResult2d::field##Count() const { return record().field##s.size(); }          \
    ArrayView<HatchDiscretizer::Type> HatchDiscretizer::StrokeResult2d::field##sView() const                           \
    {                                                                                                                  \
        return viewOf(record().field##s);                                                                              \
    }                                                                                                                  \
    bool HatchDiscretizer::StrokeResult2d::copy##Name##s(ArraySink<Type>& sink) const                                  \
    {                                                                                                                  \
        return copyOut(record().field##s, sink);                                                                       \
    }
DIAG_LIST(SweepMismatchSample, SweepMismatchSample, sweepMismatchSample)
DIAG_LIST(SweepMismatchHotspot, SweepMismatchHotspot, sweepMismatchHotspot)
DIAG_LIST(SweepMismatchHotspot, SweepFillMismatchHotspot, sweepFillMismatchHotspot)
DIAG_LIST(SweepMismatchHotspot, SweepTextboxMismatchHotspot, sweepTextboxMismatchHotspot)
#undef DIAG_LIST

// --- Filling the diagnostic lists -----------------------------------------------------------------

void StrokeDiagnosticsAccess::setLists(HatchDiscretizer::StrokeResult2d& result,
                                       std::vector<HatchDiscretizer::SweepMismatchSample> samples,
                                       std::vector<HatchDiscretizer::SweepMismatchHotspot> hotspots,
                                       std::vector<HatchDiscretizer::SweepMismatchHotspot> fillHotspots,
                                       std::vector<HatchDiscretizer::SweepMismatchHotspot> textboxHotspots)
{
    // The four diagnostic lists are replaced wholesale by the moved-in vectors. The counters, the
    // extent fields, segments and scanlines are left as they were.
    auto& r = result.record();
    r.sweepMismatchSamples = std::move(samples);
    r.sweepMismatchHotspots = std::move(hotspots);
    r.sweepFillMismatchHotspots = std::move(fillHotspots);
    r.sweepTextboxMismatchHotspots = std::move(textboxHotspots);
}
