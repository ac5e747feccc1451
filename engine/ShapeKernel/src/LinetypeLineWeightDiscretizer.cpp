/*
 * Turns a curve plus a linetype into a line-weight triangle mesh. The linetype applier first
 * splits the curve into typed segments; each included segment then becomes a welded band, or for
 * dots a disc or a recorded centre, and all of them are appended into one mesh from which a render
 * mesh is built. Result keeps its outputs in a heap Record, so copies deep-copy it and moves hand
 * it over. Both apply overloads re-create a missing Record and share one template path. Band
 * widths taper from the start width to the end width by each segment's position in the parameter
 * range of the included segments.
 */
#include "ShapeKernel/LinetypeLineWeightDiscretizer.h"

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/PipelineTiming.h"

#include "LineWeightBand.h"
#include "LineWeightMesh.h"
#include "LinetypeLineWeightInternal.h"
#include "LinetypeRecords.h"
#include "RecordCopy.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;
using mervik::geometry::LineWeightDiscretizer;
using mervik::geometry::LineWeightMeshAccess;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

// Everything one apply call produces; valid holds the outcome of the last mesh build.
struct LinetypeLineWeightDiscretizer::Result::Record
{
    bool valid = false;
    LinetypeApplier::Result linetype;
    LineWeightDiscretizer::Mesh mesh;
    LineWeightDiscretizer::RenderMesh renderMesh;
    std::vector<Point3d> dotCenters;
};

struct LinetypeLineWeightAccess
{
    using Record = LinetypeLineWeightDiscretizer::Result::Record;
};

LinetypeLineWeightDiscretizer::Result::Result() : d(std::make_unique<Record>()) {}
LinetypeLineWeightDiscretizer::Result::~Result() = default;
// Deep copy: the new Result gets its own Record copied from the other one, so later edits to
// either leave the other untouched.
LinetypeLineWeightDiscretizer::Result::Result(const Result& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeLineWeightDiscretizer::Result& LinetypeLineWeightDiscretizer::Result::operator=(const Result& other)
{
    if (this != &other)
        mervik::geometry::detail::assignRecord(d, other.d);
    return *this;
}
// Defaulted moves hand the Record pointer over and leave the source without one, which is why both
// apply overloads re-create it.
LinetypeLineWeightDiscretizer::Result::Result(Result&& other) noexcept = default;
LinetypeLineWeightDiscretizer::Result& LinetypeLineWeightDiscretizer::Result::operator=(Result&& other) noexcept
    = default;

bool LinetypeLineWeightDiscretizer::Result::isValid() const { return d->valid; }
void LinetypeLineWeightDiscretizer::Result::setValid(bool valid) { d->valid = valid; }
// Resets every output, so a Result reused for another apply call keeps nothing from the previous
// curve.
void LinetypeLineWeightDiscretizer::Result::clear()
{
    d->valid = false;
    d->linetype.clear();
    d->mesh.clear();
    d->renderMesh.clear();
    d->dotCenters.clear();
}
const LinetypeApplier::Result& LinetypeLineWeightDiscretizer::Result::linetype() const { return d->linetype; }
bool LinetypeLineWeightDiscretizer::Result::copyLinetypeSegments(ArraySink<LinetypeApplier::Segment>& sink) const
{
    return d->linetype.copySegments(sink);
}
const LineWeightDiscretizer::Mesh& LinetypeLineWeightDiscretizer::Result::mesh() const { return d->mesh; }
const LineWeightDiscretizer::RenderMesh& LinetypeLineWeightDiscretizer::Result::renderMesh() const
{
    return d->renderMesh;
}
bool LinetypeLineWeightDiscretizer::Result::copyMeshVertices(ArraySink<Point3d>& sink) const
{
    return d->mesh.copyVertices(sink);
}
bool LinetypeLineWeightDiscretizer::Result::copyMeshIndices(ArraySink<std::uint32_t>& sink) const
{
    return d->mesh.copyIndices(sink);
}
std::uint64_t LinetypeLineWeightDiscretizer::Result::dotMarkerCenterCount() const { return d->dotCenters.size(); }
ArrayView<Point3d> LinetypeLineWeightDiscretizer::Result::dotMarkerCentersView() const
{
    // An empty list is exposed as a null pointer with size zero rather than the data pointer of an
    // empty vector.
    return ArrayView<Point3d>(d->dotCenters.empty() ? nullptr : d->dotCenters.data(), d->dotCenters.size());
}
bool LinetypeLineWeightDiscretizer::Result::copyDotMarkerCenters(ArraySink<Point3d>& sink) const
{
    return sink.assign(d->dotCenters.data(), d->dotCenters.size());
}
void LinetypeLineWeightDiscretizer::Result::clearDotMarkerCenters() { d->dotCenters.clear(); }
// Reports allocation failure as false instead of letting std::bad_alloc escape.
bool LinetypeLineWeightDiscretizer::Result::appendDotMarkerCenter(const Point3d& center)
{
    try {
        d->dotCenters.push_back(center);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

using SegmentType = LinetypeApplier::SegmentType;
using LLParams = LinetypeLineWeightDiscretizer::Params;

// Decides which segment types take part in width interpolation and meshing: dashes and the three
// embedded kinds always, gaps and dots only when the params ask, and any other value never.
bool included(SegmentType type, const LLParams& params)
{
    switch (type) {
    case LinetypeApplier::Dash:
    case LinetypeApplier::Text:
    case LinetypeApplier::Shape:
    case LinetypeApplier::ComplexSymbol:
        return true;
    case LinetypeApplier::Gap:
        return params.includeGaps;
    case LinetypeApplier::Dot:
        return params.includeDots;
    }
    return false;
}

// Sum of the distances between consecutive points; zero for fewer than two points.
double polylineLength(ArrayView<Point3d> pts)
{
    double sum = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        sum += pts[i].distanceTo(pts[i - 1]);
    return sum;
}

// Midpoint of the first two points, or the only point; callers make sure the list is not empty.
Point3d dotCentre(ArrayView<Point3d> pts)
{
    if (pts.size() >= 2)
        return Point3d((pts[0].x + pts[1].x) / 2, (pts[0].y + pts[1].y) / 2, (pts[0].z + pts[1].z) / 2);
    return pts[0];
}

// Appends a triangle fan in the plane of normal: one centre vertex, then k rim vertices at equal
// angles, with k at least 3. For k = 4 starting at vertex index c the triangles are (c,c+1,c+2),
// (c,c+2,c+3), (c,c+3,c+4) and the closing (c,c+4,c+1), so 3k indices are added.
void appendDisc(std::vector<Point3d>& vertices, std::vector<std::uint32_t>& indices, const Point3d& centre, double r,
                int segments, const Vector3d& normal)
{
    constexpr double kPi = 3.14159265358979323846;
    const int k = std::max(3, segments);
    Vector3d u, v;
    mervik::geometry::detail::planeAxes(mervik::geometry::detail::unitNormal(normal), u, v);
    const auto c = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back(centre);
    for (int j = 0; j < k; ++j) {
        const double a = 2.0 * kPi * j / k;
        vertices.push_back(centre + u * (r * std::cos(a)) + v * (r * std::sin(a)));
    }
    for (int j = 0; j + 1 < k; ++j)
        indices.insert(indices.end(), {c, c + 1 + std::uint32_t(j), c + 2 + std::uint32_t(j)});
    // The closing triangle joins the last rim vertex back to the first.
    indices.insert(indices.end(), {c, c + std::uint32_t(k), c + 1});
}

// Fills the meshes and dot centres of `record` from its linetype segments.
bool buildMesh(LinetypeLineWeightDiscretizer::Result& result, const LLParams& params,
               LinetypeLineWeightAccess::Record& rec)
{
    // Outputs are rebuilt from scratch; only rec.linetype is read.
    rec.mesh.clear();
    rec.renderMesh.clear();
    rec.dotCenters.clear();
    const LineWeightDiscretizer::Params& lw = params.lineWeight;
    // A negative start or end width means the plain width is used for that end.
    const double ws = lw.startWidth >= 0.0 ? lw.startWidth : lw.width;
    const double we = lw.endWidth >= 0.0 ? lw.endWidth : lw.width;

    const ArrayView<LinetypeApplier::Segment> segs = rec.linetype.segmentsView();
    const std::size_t count = segs.empty() ? 0 : segs.size();
    std::vector<double> before(count, 0.0), after(count, 0.0);
    double total = 0.0;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    // First pass: the cumulative included length before and after each segment, for the arc-length
    // fallback, and the smallest and largest curve parameter of included segments, with a dot
    // counting only at its marker parameter.
    for (std::size_t i = 0; i < count; ++i) {
        const LinetypeApplier::Segment& s = segs[i];
        before[i] = total;
        if (included(s.type(), params)) {
            total += polylineLength(s.pointsView());
            double a = s.startParam(), b = s.endParam();
            if (s.type() == LinetypeApplier::Dot)
                a = b = s.markerParam();
            const double mn = std::min(a, b), mx = std::max(a, b);
            lo = any ? std::min(lo, mn) : mn;
            hi = any ? std::max(hi, mx) : mx;
            any = true;
        }
        after[i] = total;
    }
    // The parameter range is usable only when it spans more than 1e-12. Otherwise widths fall back
    // to length fractions, and with zero total length every segment gets t = 0, which is the start
    // width.
    const bool usableRange = any && hi - lo > 1e-12;
    const double span = hi - lo;

    auto& mesh = LineWeightMeshAccess::storage(rec.mesh);
    LineWeightDiscretizer::Mesh part;
    std::vector<Point3d> centre;
    for (std::size_t i = 0; i < count; ++i) {
        const LinetypeApplier::Segment& s = segs[i];
        double t0 = 0.0, t1 = 0.0;
        // Each segment's ends are mapped to fractions t of the range, and the width taper follows
        // them. Example: widths 1 to 3, range 0 to 10 and segment parameters 2 to 5 give t0 = 0.2,
        // t1 = 0.5 and widths 1.4 and 2.0.
        if (usableRange && s.type() == LinetypeApplier::Dot) {
            t0 = t1 = (s.markerParam() - lo) / span;
        } else if (usableRange) {
            t0 = (s.startParam() - lo) / span;
            t1 = (s.endParam() - lo) / span;
        } else if (total > 1e-12) {
            t0 = before[i] / total;
            t1 = after[i] / total;
        }
        // Clamping keeps widths between the start and end widths even when a segment reaches past
        // the included range.
        t0 = std::clamp(t0, 0.0, 1.0);
        t1 = std::clamp(t1, 0.0, 1.0);
        const double w0 = ws + t0 * (we - ws);
        const double w1 = ws + t1 * (we - ws);
        if (!included(s.type(), params))
            continue;
        const ArrayView<Point3d> pts = s.pointsView();
        // Bands need at least two points; a band that fails to build drops only that segment.
        if (s.type() != LinetypeApplier::Dot) {
            if (pts.empty() || pts.size() < 2)
                continue;
            // The band tapers from w0 to w1 across this one segment, with all other line-weight
            // settings kept.
            LineWeightDiscretizer::Params p = lw;
            p.width = w0;
            p.startWidth = w0;
            p.endWidth = w1;
            centre.assign(pts.begin(), pts.end());
            if (!mervik::geometry::detail::buildWeldedBand(centre, p.closed, p, p.normal, part))
                continue;
            const auto& pm = LineWeightMeshAccess::storage(part);
            // Band indices are local to part, so they are shifted by the vertex count already in
            // the shared mesh.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.insert(mesh.vertices.end(), pm.vertices.begin(), pm.vertices.end());
            for (std::uint32_t idx : pm.indices)
                mesh.indices.push_back(idx + base);
            continue;
        }
        if (pts.empty())
            continue;
        const Point3d c = dotCentre(pts);
        // Without discs, dots add no triangles and only their centres are kept in the result.
        if (!params.dotsAsDiscs) {
            result.appendDotMarkerCenter(c);
            continue;
        }
        // The disc radius scales the absolute width at the dot and never drops below the minimum
        // radius; a non-positive radius adds nothing.
        const double r = std::max(std::fabs(w0) * params.dotRadiusScale, params.dotMinRadius);
        if (r > 0.0)
            appendDisc(mesh.vertices, mesh.indices, c, r, params.dotDiscSegments, lw.normal);
    }
    // With triangles, the outcome is that of the render mesh build. With none, the call succeeds
    // only if dot centres were recorded, so a curve whose segments all drop out fails.
    if (!mesh.vertices.empty() && !mesh.indices.empty())
        return LineWeightDiscretizer::buildRenderMesh(rec.mesh, lw.normal, rec.renderMesh, params.renderUvScale);
    return !rec.dotCenters.empty();
}

// The two liftPoint overloads let applyImpl handle both curve kinds: 2D points get z = 0, and 3D
// points pass through.
Point3d liftPoint(const mervik::geometry::Point2d& p) { return Point3d(p.x, p.y, 0.0); }
const Point3d& liftPoint(const Point3d& p) { return p; }

template <typename CurveT>
bool applyImpl(const CurveT& curve, const Linetype& linetype, const LLParams& params,
               LinetypeLineWeightDiscretizer::Result& result, LinetypeLineWeightAccess::Record& rec)
{
    // rec is the record inside result, so this clear also empties it before the applier writes the
    // segments.
    result.clear();
    const LinetypeApplier applier;
    if (!applier.apply(curve, linetype, rec.linetype, params.linetypeScale, params.linetypeTolerance,
                       params.linetypeDetectClosed)
        || !rec.linetype.isValid())
        return false;
    // Dot segments without points get one point evaluated at their marker parameter, so buildMesh
    // has a centre for each dot.
    for (LinetypeApplier::Segment& s : LinetypeApplierAccess::segments(rec.linetype)) {
        if (s.type() != LinetypeApplier::Dot)
            continue;
        std::vector<Point3d>& pts = LinetypeApplierAccess::points(s);
        if (pts.empty())
            pts.push_back(liftPoint(curve.evalPoint(s.markerParam())));
    }
    rec.valid = buildMesh(result, params, rec);
    return rec.valid;
}

} // namespace

bool LinetypeLineWeightDiscretizer::apply(const mervik::geometry::Curve3d& curve, const Linetype& linetype,
                                          const Params& params, Result& result)
{
    // Times the whole call under its own label.
    const mervik::geometry::ScopedPipelineTiming timing("MathGeom.LinetypeLineWeightDiscretizer.apply3d", 2000);
    // A moved-from Result has no Record, so a fresh one is made before use.
    if (!result.d)
        result.d = std::make_unique<Result::Record>();
    return applyImpl(curve, linetype, params, result, *result.d);
}

bool LinetypeLineWeightDiscretizer::apply(const mervik::geometry::Curve2d& curve, const Linetype& linetype,
                                          const Params& params, Result& result)
{
    const mervik::geometry::ScopedPipelineTiming timing("MathGeom.LinetypeLineWeightDiscretizer.apply2d", 2000);
    if (!result.d)
        result.d = std::make_unique<Result::Record>();
    return applyImpl(curve, linetype, params, result, *result.d);
}

namespace mervik::geometry::detail {

// Shoelace area of a closed ring (last point equal to the first), projected onto the plane axes of
// normal, summed over its m-1 edges. With axes x and y, the unit square 0,0 1,0 1,1 0,1 0,0 gives
// partial products 0, 1, 1, 0 and area 1.
double ringSignedArea(const std::vector<Point3d>& ring, const Vector3d& normal)
{
    const std::size_t m = ring.size();
    if (m <= 3)
        return 0.0;
    Vector3d u, v;
    planeAxes(unitNormal(normal), u, v);
    // Relative to the first point, so rings far from the origin keep their sign.
    const Point3d& o = ring[0];
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const Vector3d a = ring[i] - o, b = ring[i + 1] - o;
        const double x0 = a.dotProduct(u), y0 = a.dotProduct(v);
        const double x1 = b.dotProduct(u), y1 = b.dotProduct(v);
        sum += x0 * y1 - x1 * y0;
    }
    return sum / 2.0;
}

// Reverses rings of negative area; empty rings and rings of zero or positive area stay as they
// are.
void orientRingCCW(std::vector<Point3d>& ring, const Vector3d& normal)
{
    if (ring.empty() || !(ringSignedArea(ring, normal) < 0.0))
        return;
    // The closing point is dropped before reversing and re-added after, so A,B,C,A becomes
    // C,B,A,C: still closed, but now starting at the old last distinct point.
    ring.pop_back();
    std::reverse(ring.begin(), ring.end());
    ring.push_back(ring.front());
}

} // namespace mervik::geometry::detail
