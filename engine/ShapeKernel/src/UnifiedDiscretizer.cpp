/*
 * Turns one request into float vertex arrays and a 16- or 32-bit index list for one of five kinds:
 * sampled curves, linetype-applied curves, line-weight meshes, solid hatches and hatch strokes.
 * discretize first copies everything the request points to into a WorkingRequest, including cloned
 * curves and loops supplied by callbacks. It then runs the path chosen by kind into a Staging
 * buffer. Each path answers whether to publish and sets whether the output is valid. Staging moves
 * into the Result's Record only when the path says to publish. Result is a pimpl whose record
 * stays non-null after construction, copy and move.
 */
#include "ShapeKernel/UnifiedDiscretizer.h"

#include "ShapeKernel/GeHatchRawAdapter.h"
#include "ShapeKernel/LinetypeApplier.h"
#include "ShapeKernel/PipelineTiming.h"

#include "CurveSampling.h"

#include <cmath>
#include <vector>

namespace g = mervik::geometry;
using g::ArraySink;
using g::ArrayView;
using g::Point2d;
using g::Point3d;
using g::Vector3d;

// --- Result -------------------------------------------------------------------------------------------

struct UnifiedDiscretizer::Result::Record
{
    // discretize sets topology and valid. The paths here never fill colors, so a published result
    // carries none.
    bool valid = false;
    std::int32_t topology = Triangles;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<float> colors;
    std::vector<std::uint16_t> indices16;
    std::vector<std::uint32_t> indices32;
};

UnifiedDiscretizer::Result::Result() : d(std::make_unique<Record>()) {}
UnifiedDiscretizer::Result::Result(const Result& other) : d(std::make_unique<Record>(*other.d)) {}
// Swapping with a fresh record leaves the source holding an empty, non-null Record.
UnifiedDiscretizer::Result::Result(Result&& other) noexcept : d(std::make_unique<Record>())
{
    d.swap(other.d);
}

UnifiedDiscretizer::Result& UnifiedDiscretizer::Result::operator=(const Result& other)
{
    if (this != &other) {
        auto copy = std::make_unique<Record>(*other.d); // complete before anything of ours goes
        // After the swap `copy` owns the old record and frees it on leaving scope.
        d.swap(copy);
    }
    return *this;
}

UnifiedDiscretizer::Result& UnifiedDiscretizer::Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        // The source now holds our old data; resetting it leaves the source empty.
        d.swap(other.d);
        *other.d = Record{};
    }
    return *this;
}

UnifiedDiscretizer::Result::~Result() = default;

void UnifiedDiscretizer::Result::clear()
{
    // Clearing drops the valid flag and every array but keeps the topology.
    const std::int32_t topology = d->topology;
    *d = Record{};
    d->topology = topology;
}

bool UnifiedDiscretizer::Result::isValid() const { return d->valid; }
void UnifiedDiscretizer::Result::setValid(bool valid) { d->valid = valid; }
std::int32_t UnifiedDiscretizer::Result::topology() const { return d->topology; }
// Counts are of scalars, not vertices: positions hold three floats each, so 4 vertices report 12.
std::uint32_t UnifiedDiscretizer::Result::positionCount() const { return std::uint32_t(d->positions.size()); }
std::uint32_t UnifiedDiscretizer::Result::normalCount() const { return std::uint32_t(d->normals.size()); }
std::uint32_t UnifiedDiscretizer::Result::uvCount() const { return std::uint32_t(d->uvs.size()); }
std::uint32_t UnifiedDiscretizer::Result::colorCount() const { return std::uint32_t(d->colors.size()); }
std::uint32_t UnifiedDiscretizer::Result::index16Count() const { return std::uint32_t(d->indices16.size()); }
std::uint32_t UnifiedDiscretizer::Result::index32Count() const { return std::uint32_t(d->indices32.size()); }

bool UnifiedDiscretizer::Result::copyPositions(ArraySink<float>& sink) const
{
    return sink.assign(d->positions.data(), d->positions.size());
}
bool UnifiedDiscretizer::Result::copyNormals(ArraySink<float>& sink) const
{
    return sink.assign(d->normals.data(), d->normals.size());
}
bool UnifiedDiscretizer::Result::copyUvs(ArraySink<float>& sink) const
{
    return sink.assign(d->uvs.data(), d->uvs.size());
}
bool UnifiedDiscretizer::Result::copyColors(ArraySink<float>& sink) const
{
    return sink.assign(d->colors.data(), d->colors.size());
}
bool UnifiedDiscretizer::Result::copyIndices16(ArraySink<std::uint16_t>& sink) const
{
    return sink.assign(d->indices16.data(), d->indices16.size());
}
bool UnifiedDiscretizer::Result::copyIndices32(ArraySink<std::uint32_t>& sink) const
{
    return sink.assign(d->indices32.data(), d->indices32.size());
}

// Topology is written first. The copies stop at the first sink that refuses, so earlier sinks stay
// filled and later ones are never touched.
bool UnifiedDiscretizer::Result::copyMesh(MeshConfigView& view) const
{
    view.topology = d->topology;
    return copyPositions(view.positions) && copyNormals(view.normals) && copyUvs(view.uvs) &&
           copyColors(view.colors) && copyIndices16(view.indices16) && copyIndices32(view.indices32);
}

// --- Discretization ---------------------------------------------------------------------------------

namespace {

using Record = UnifiedDiscretizer::Result;
using Loop3d = std::vector<Point3d>;

// With 65536 vertices the highest index, 65535, still fits in 16 bits. One more vertex switches
// writeIndices to 32-bit indices.
constexpr std::size_t kMaxIndex16Vertices = 65536;

struct BoundaryLoop
{
    Loop3d points;
    std::uint32_t flags = 0;
    std::int32_t sourceId = -1;
};

// Everything one call keeps of the request.
struct WorkingRequest
{
    // discretize uses this to pick the path, and timingName uses it to name the timing.
    std::uint32_t kind = 0;
    double deviation = 0.0;
    double linetypeScale = 1.0;
    bool linetypeDetectClosed = false;
    // Used as the sampling deviation when outer and hole curves are chained, and as the normaliser
    // tolerance in the stroke path.
    double loopDeviation = 0.0;
    std::unique_ptr<g::Curve3d> curve;
    ::Linetype linetype;
    g::LineWeightDiscretizer::Params lineWeight;
    HatchDiscretizer::Params hatch;
    HatchDiscretizer::StrokeParams stroke;
    Loop3d outer;
    std::vector<Loop3d> holeLoops;
    std::vector<BoundaryLoop> boundaryLoops;
    std::vector<std::unique_ptr<g::Curve3d>> outerCurves;
    std::vector<std::unique_ptr<g::Curve3d>> holeCurves;
};

// Answers null unless both the entity and its clone are of kind kCurve3d; the unchecked cast rests
// on that.
std::unique_ptr<g::Curve3d> cloneCurve3d(const g::Geometry& entity)
{
    if (!entity.isKindOf(g::GeometryDefs::kCurve3d))
        return nullptr;
    std::unique_ptr<g::Geometry> copy = entity.clone();
    if (!copy || !copy->isKindOf(g::GeometryDefs::kCurve3d))
        return nullptr;
    return std::unique_ptr<g::Curve3d>(static_cast<g::Curve3d*>(copy.release()));
}

bool collectLoops(std::uint64_t count, UnifiedDiscretizer::LoopCallback callback, void* context,
                  std::vector<BoundaryLoop>& out)
{
    // A non-zero count with no callback fails. A callback answering false fails the whole
    // collection. A loop with no points is kept as an empty loop, which later steps skip because
    // it has fewer than three points.
    if (count != 0 && callback == nullptr)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        ArrayView<Point3d> points;
        std::uint32_t flags = 0;
        std::int32_t id = -1;
        if (!callback(i, &points, &flags, &id, context))
            return false;
        BoundaryLoop loop;
        if (!points.empty())
            loop.points.assign(points.begin(), points.end());
        loop.flags = flags;
        loop.sourceId = id;
        out.push_back(std::move(loop));
    }
    return true;
}

bool collectCurves(std::uint64_t count, UnifiedDiscretizer::CurveCallback callback, void* context,
                   std::vector<std::unique_ptr<g::Curve3d>>& out)
{
    if (count != 0 && callback == nullptr)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const g::Geometry* entity = nullptr;
        // A null entity, or one that is not a 3D curve, fails the whole request.
        if (!callback(i, &entity, context) || entity == nullptr)
            return false;
        std::unique_ptr<g::Curve3d> curve = cloneCurve3d(*entity);
        if (!curve)
            return false;
        out.push_back(std::move(curve));
    }
    return true;
}

// Copies everything so that nothing the request points to is read after this returns. On failure
// `w` may be partly filled; discretize then discards it. Hole loops keep only their points and
// lose their flags and source ids.
bool buildWorkingRequest(const UnifiedDiscretizer::RequestView& in, WorkingRequest& w)
{
    w.kind = in.kind;
    w.deviation = in.deviation;
    w.linetypeScale = in.linetypeScale;
    w.linetypeDetectClosed = in.linetypeDetectClosed;
    w.loopDeviation = in.loopDeviation;
    if (in.curve) {
        w.curve = cloneCurve3d(*in.curve);
        if (!w.curve)
            return false;
    }
    if (in.linetype)
        w.linetype = *in.linetype;
    if (in.lineWeight) {
        w.lineWeight = *in.lineWeight;
    } else {
        w.lineWeight = g::LineWeightDiscretizer::Params{};
        w.lineWeight.width = 0.25;
        w.lineWeight.segmentTolerance = 0.001;
        w.lineWeight.normal = Vector3d(0.0, 0.0, 1.0);
    }
    if (in.hatchParams)
        w.hatch = *in.hatchParams;
    if (in.strokeParams)
        w.stroke = *in.strokeParams;
    if (!in.outerPoints.empty())
        w.outer.assign(in.outerPoints.begin(), in.outerPoints.end());

    std::vector<BoundaryLoop> holes;
    if (!collectLoops(in.holeLoopCount, in.holeLoopCallback, in.holeLoopContext, holes))
        return false;
    w.holeLoops.reserve(holes.size());
    for (BoundaryLoop& h : holes)
        w.holeLoops.push_back(std::move(h.points));
    if (!collectLoops(in.boundaryLoopCount, in.boundaryLoopCallback, in.boundaryLoopContext, w.boundaryLoops))
        return false;
    if (!collectCurves(in.outerCurveCount, in.outerCurveCallback, in.outerCurveContext, w.outerCurves))
        return false;
    return collectCurves(in.holeCurveCount, in.holeCurveCallback, in.holeCurveContext, w.holeCurves);
}

// What a path publishes.
struct Staging
{
    std::int32_t topology = UnifiedDiscretizer::Triangles;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<std::uint16_t> indices16;
    std::vector<std::uint32_t> indices32;
};

void appendPosition(std::vector<float>& out, const Point3d& p)
{
    out.push_back(float(p.x));
    out.push_back(float(p.y));
    out.push_back(float(p.z));
}

// Indices of `vertexCount` vertices, 16-bit when that count allows it.
template <class Fill>
void writeIndices(Staging& s, std::size_t vertexCount, std::size_t indexCount, Fill&& fill)
{
    // `fill` runs once with a push callback bound to the index array that the vertex count chose.
    // The other array stays empty.
    if (vertexCount > kMaxIndex16Vertices) {
        s.indices32.reserve(indexCount);
        fill([&](std::uint32_t i) { s.indices32.push_back(i); });
    } else {
        s.indices16.reserve(indexCount);
        fill([&](std::uint32_t i) { s.indices16.push_back(std::uint16_t(i & 0xFFFFu)); });
    }
}

bool sampleCurve(const g::Curve3d& curve, double deviation, std::vector<Point3d>& points)
{
    g::Interval interval;
    // Samples over the curve's whole interval and discards the parameters collected alongside.
    curve.getInterval(interval);
    std::vector<double> params;
    return g::collectCurveSegments(curve, interval.lowerBound(), interval.upperBound(), deviation, points, params);
}

bool curvePath(const WorkingRequest& w, Staging& s, bool& valid)
{
    if (!w.curve)
        return false;
    std::vector<Point3d> points;
    if (!sampleCurve(*w.curve, w.deviation, points))
        return false;
    const std::size_t n = points.size();
    // Fewer than two samples still publish, as an empty, invalid result rather than a failure.
    if (n < 2)
        return true;
    s.topology = UnifiedDiscretizer::Lines;
    s.positions.reserve(3 * n);
    for (const Point3d& p : points)
        appendPosition(s.positions, p);
    // Consecutive pairs: 4 samples give 0-1, 1-2, 2-3, which is 2·4-2 = 6 indices.
    writeIndices(s, n, 2 * n - 2, [&](auto&& push) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            push(std::uint32_t(i));
            push(std::uint32_t(i + 1));
        }
    });
    valid = true;
    return true;
}

bool linetypePath(const WorkingRequest& w, Staging& s, bool& valid)
{
    if (!w.curve)
        return false;
    ::LinetypeApplier applier;
    ::LinetypeApplier::Result applied;
    if (!applier.apply(*w.curve, w.linetype, applied, w.linetypeScale, w.deviation, w.linetypeDetectClosed))
        return false;
    using Applier = ::LinetypeApplier;
    // A dot segment without points gets one point, evaluated at its marker parameter. The point is
    // stored in the caller's scratch, so the returned view stays valid only for that iteration.
    auto pointsOf = [&](const Applier::Segment& seg, Point3d& dotPoint) -> ArrayView<Point3d> {
        const ArrayView<Point3d> pts = seg.pointsView();
        if (seg.type() == Applier::Dot && pts.empty()) {
            dotPoint = w.curve->evalPoint(seg.markerParam());
            return ArrayView<Point3d>(&dotPoint, 1);
        }
        return pts;
    };
    auto drawnType = [](Applier::SegmentType t) {
        return t == Applier::Dash || t == Applier::Text || t == Applier::Shape || t == Applier::ComplexSymbol;
    };
    std::size_t drawnVertices = 0;
    std::size_t drawnIndices = 0;
    std::size_t dots = 0;
    // This first pass only counts. The counts let positions and indices be reserved and fix the
    // index width from the final vertex count.
    for (const Applier::Segment& seg : applied.segmentsView()) {
        Point3d scratch;
        const ArrayView<Point3d> pts = pointsOf(seg, scratch);
        if (drawnType(seg.type()) && pts.size() >= 2) {
            drawnVertices += pts.size();
            drawnIndices += 2 * (pts.size() - 1);
        } else if (seg.type() == Applier::Dot && pts.size() >= 1) {
            dots += pts.size();
        }
    }
    // Dots are emitted only when no line was drawn; once any drawn segment exists, dots are
    // dropped.
    if (drawnVertices > 0) {
        s.topology = UnifiedDiscretizer::Lines;
        s.positions.reserve(3 * drawnVertices);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // first vertex, point count
        for (const Applier::Segment& seg : applied.segmentsView()) {
            // Plain pointsView is enough here, since no drawn type is Dot.
            const ArrayView<Point3d> pts = seg.pointsView();
            if (!drawnType(seg.type()) || pts.size() < 2)
                continue;
            runs.emplace_back(std::uint32_t(s.positions.size() / 3), std::uint32_t(pts.size()));
            for (const Point3d& p : pts)
                appendPosition(s.positions, p);
        }
        // Each run yields its own pairs, so runs never connect: run (b=5, m=3) pushes 5,6,6,7.
        writeIndices(s, drawnVertices, drawnIndices, [&](auto&& push) {
            for (const auto& [b, m] : runs)
                for (std::uint32_t j = 1; j < m; ++j) {
                    push(b + j - 1);
                    push(b + j);
                }
        });
        valid = true;
    } else if (dots > 0) {
        // Dots use Points topology with the index list 0..dots-1.
        s.topology = UnifiedDiscretizer::Points;
        s.positions.reserve(3 * dots);
        for (const Applier::Segment& seg : applied.segmentsView()) {
            if (seg.type() != Applier::Dot)
                continue;
            Point3d scratch;
            for (const Point3d& p : pointsOf(seg, scratch))
                appendPosition(s.positions, p);
        }
        writeIndices(s, dots, dots, [&](auto&& push) {
            for (std::size_t i = 0; i < dots; ++i)
                push(std::uint32_t(i));
        });
        valid = true;
    }
    // Returns true even when nothing was drawn, which publishes an empty, invalid result.
    return true;
}

// Triangle list from a render mesh; false leaves the staging empty.
bool convertRenderMesh(const g::LineWeightDiscretizer::RenderMesh& mesh, Staging& s)
{
    const std::size_t v = mesh.vertexCount();
    const std::size_t k = mesh.indexCount();
    // Normals and uvs must match the vertex count one to one.
    if (v == 0 || k == 0 || mesh.normalCount() != v || mesh.uvCount() != v)
        return false;
    s.topology = UnifiedDiscretizer::Triangles;
    s.positions.reserve(3 * v);
    s.normals.reserve(3 * v);
    s.uvs.reserve(2 * v);
    for (const Point3d& p : mesh.verticesView())
        appendPosition(s.positions, p);
    for (const Vector3d& n : mesh.normalsView()) {
        s.normals.push_back(float(n.x));
        s.normals.push_back(float(n.y));
        s.normals.push_back(float(n.z));
    }
    for (const Point2d& uv : mesh.uvsView()) {
        s.uvs.push_back(float(uv.x));
        s.uvs.push_back(float(uv.y));
    }
    writeIndices(s, v, k, [&](auto&& push) {
        for (const std::uint32_t i : mesh.indicesView())
            push(i);
    });
    return true;
}

bool lineWeightPath(const WorkingRequest& w, Staging& s, bool& valid)
{
    if (!w.curve)
        return false;
    g::LineWeightDiscretizer::Mesh mesh;
    if (!g::LineWeightDiscretizer::discretizeCurve3dMesh(*w.curve, w.lineWeight, mesh))
        return false;
    g::LineWeightDiscretizer::RenderMesh render;
    if (!g::LineWeightDiscretizer::buildRenderMesh(mesh, w.lineWeight.normal, render, 1.0))
        return false;
    // A failed conversion still publishes, as an empty, invalid result.
    valid = convertRenderMesh(render, s);
    if (!valid)
        s = Staging{};
    return true;
}

// Typed boundary loops through the raw-loop normaliser, in the plane of the first usable loop.
bool normalizeBoundaryLoops(const std::vector<BoundaryLoop>& loops, const Vector3d& normal, std::int32_t fillRule,
                            double tolerance, Loop3d& outer, std::vector<Loop3d>& holes)
{
    // The origin is the first point of the first loop with at least three points. Shorter loops
    // are ignored throughout.
    const BoundaryLoop* first = nullptr;
    for (const BoundaryLoop& l : loops)
        if (l.points.size() >= 3) {
            first = &l;
            break;
        }
    if (!first)
        return false;
    const Point3d origin = first->points.front();
    Vector3d n = normal;
    if (n.isZeroLength(g::Context::gTol))
        n = Vector3d(0.0, 0.0, 1.0);
    n.normalize(g::Context::gTol);
    // The helper axis is X unless the normal's x component reaches 0.9 in magnitude; then Y is
    // used so the cross product stays well away from zero. With n = +Z: u = Z×X = +Y and v = Z×u =
    // -X, so origin+(2,3,0) maps to (3,-2).
    const Vector3d h = std::fabs(n.x) < 0.9 ? Vector3d(1.0, 0.0, 0.0) : Vector3d(0.0, 1.0, 0.0);
    Vector3d u = n.crossProduct(h);
    if (u.isZeroLength(g::Context::gTol))
        u = n.crossProduct(Vector3d(0.0, 1.0, 0.0));
    u.normalize(g::Context::gTol);
    Vector3d v = n.crossProduct(u);
    v.normalize(g::Context::gTol);
    // Projection drops the component along n, so points off the plane are flattened. toWorld maps
    // results back onto the plane through origin.
    auto toPlane = [&](const Loop3d& loop) {
        std::vector<Point2d> out;
        out.reserve(loop.size());
        for (const Point3d& p : loop) {
            const Vector3d d = p - origin;
            out.emplace_back(d.dotProduct(u), d.dotProduct(v));
        }
        return out;
    };
    auto toWorld = [&](ArrayView<Point2d> loop) {
        Loop3d out;
        out.reserve(loop.size());
        for (const Point2d& p : loop)
            out.push_back(origin + u * p.x + v * p.y);
        return out;
    };

    struct Lists
    {
        std::vector<std::vector<Point2d>> loops;
        std::vector<std::uint32_t> flags;
    } lists;
    std::vector<Point2d> outer2d;
    bool haveOuter = false;
    for (const BoundaryLoop& l : loops) {
        if (l.points.size() < 3)
            continue;
        // The first loop with flag bit 4 becomes the primary loop. Later loops go to the list with
        // that bit cleared.
        if (!haveOuter && (l.flags & 4u)) {
            outer2d = toPlane(l.points);
            haveOuter = true;
            continue;
        }
        lists.loops.push_back(toPlane(l.points));
        lists.flags.push_back(l.flags & ~4u);
    }
    // Without a flagged loop, the first usable loop becomes primary and also stays in the loop
    // list.
    if (!haveOuter)
        outer2d = toPlane(first->points);

    GeHatchRawAdapter::RequestView request;
    request.primaryPoints = outer2d.data();
    request.primaryPointCount = outer2d.size();
    request.loopCount = lists.loops.size();
    // The unary plus turns the captureless lambda into the plain function pointer that loopAt
    // takes. The lambda reaches the loops through userData, which points at `lists`, so `lists`
    // must outlive normalize.
    request.loopAt = lists.loops.empty()
                         ? nullptr
                         : +[](std::uint64_t i, GeHatchRawAdapter::PointView* points, std::uint32_t* flags,
                               void* userData) {
                               const Lists& l = *static_cast<const Lists*>(userData);
                               if (i >= l.loops.size()) {
                                   *points = {};
                                   return false;
                               }
                               *points = GeHatchRawAdapter::PointView(l.loops[i].data(), l.loops[i].size());
                               *flags = i < l.flags.size() ? l.flags[i] : 0u;
                               return true;
                           };
    request.userData = &lists;
    request.fillMode = std::uint32_t(fillRule);
    request.tolerance = tolerance;
    request.countSweepEvents = true;
    GeHatchRawAdapter::Result normalized;
    if (!GeHatchRawAdapter::normalize(request, normalized) || !normalized.isValid())
        return false;
    outer = toWorld(normalized.primaryOuterLoopView());
    holes.clear();
    // Any inner loop whose view cannot be read fails the whole normalisation.
    for (std::uint64_t i = 0; i < normalized.primaryInnerLoopCount(); ++i) {
        GeHatchRawAdapter::PointView view;
        if (!normalized.primaryInnerLoopView(i, view))
            return false;
        holes.push_back(toWorld(view));
    }
    return !outer.empty();
}

// A curve whose first sample lies within d of the chain's end skips that sample. Example: curves
// sampled to 3 and 4 points that meet give 3+3 = 6 points. Each curve must give at least two
// samples, and the chain needs more than two points.
bool chainCurves(const std::vector<std::unique_ptr<g::Curve3d>>& curves, double d, Loop3d& chain)
{
    chain.clear();
    if (curves.empty())
        return false;
    for (const auto& curve : curves) {
        std::vector<Point3d> points;
        if (!sampleCurve(*curve, d, points) || points.size() < 2)
            return false;
        std::size_t first = 0;
        if (!chain.empty() && points.front().distanceTo(chain.back()) <= d)
            first = 1;
        chain.insert(chain.end(), points.begin() + std::ptrdiff_t(first), points.end());
    }
    return chain.size() > 2;
}

// Explicit outer points take precedence over outer curves. Hole curves are used only when no hole
// loops were given, and each hole curve becomes its own hole.
bool explicitBoundary(const WorkingRequest& w, Loop3d& outer, std::vector<Loop3d>& holes)
{
    outer = w.outer;
    holes = w.holeLoops;
    if (outer.empty() && !chainCurves(w.outerCurves, w.loopDeviation, outer))
        return false;
    if (w.holeLoops.empty()) {
        for (const auto& curve : w.holeCurves) {
            std::vector<std::unique_ptr<g::Curve3d>> one;
            one.push_back(std::unique_ptr<g::Curve3d>(static_cast<g::Curve3d*>(curve->clone().release())));
            Loop3d hole;
            if (!chainCurves(one, w.loopDeviation, hole))
                return false;
            holes.push_back(std::move(hole));
        }
    }
    return !outer.empty();
}

// The views borrow each loop's storage, so the loops must not change or go away while the views
// are in use.
std::vector<ArrayView<Point3d>> viewsOf(const std::vector<Loop3d>& loops)
{
    std::vector<ArrayView<Point3d>> views;
    views.reserve(loops.size());
    for (const Loop3d& l : loops)
        views.emplace_back(l.data(), l.size());
    return views;
}

bool hasUsableBoundaryLoop(const WorkingRequest& w)
{
    for (const BoundaryLoop& l : w.boundaryLoops)
        if (l.points.size() >= 3)
            return true;
    return false;
}

// There are three routes. Typed loops are normalised and filled with scanline preference. If
// normalisation fails, the raw typed loops are passed on with their flags and ids. Without a
// usable loop, the explicit outer and holes are used.
bool hatchSolidPath(const WorkingRequest& w, Staging& s, bool& valid)
{
    Loop3d outer;
    std::vector<Loop3d> holes;
    HatchDiscretizer::Result hatch;
    bool ok = false;
    if (hasUsableBoundaryLoop(w)) {
        if (normalizeBoundaryLoops(w.boundaryLoops, w.hatch.normal, w.hatch.fillStyle, w.hatch.tolerance, outer,
                                   holes)) {
            // Fill style 2 keeps only the outer loop. The raw-loop route below passes its loops
            // without this.
            if (w.hatch.fillStyle == 2)
                holes.clear();
            HatchDiscretizer::Params params = w.hatch;
            params.preferScanlineFill = true;
            const auto holeViews = viewsOf(holes);
            ok = HatchDiscretizer::discretizeSolid3d(ArrayView<Point3d>(outer.data(), outer.size()),
                                                     ArrayView<ArrayView<Point3d>>(holeViews.data(), holeViews.size()),
                                                     params, hatch);
        } else {
            std::vector<HatchDiscretizer::BoundaryLoop3dView> views;
            views.reserve(w.boundaryLoops.size());
            for (const BoundaryLoop& l : w.boundaryLoops)
                views.push_back({ArrayView<Point3d>(l.points.data(), l.points.size()), l.flags, l.sourceId});
            ok = HatchDiscretizer::discretizeSolid3d(
                ArrayView<HatchDiscretizer::BoundaryLoop3dView>(views.data(), views.size()), w.hatch, hatch);
        }
    } else {
        if (!explicitBoundary(w, outer, holes))
            return false;
        if (w.hatch.fillStyle == 2)
            holes.clear();
        const auto holeViews = viewsOf(holes);
        ok = HatchDiscretizer::discretizeSolid3d(ArrayView<Point3d>(outer.data(), outer.size()),
                                                 ArrayView<ArrayView<Point3d>>(holeViews.data(), holeViews.size()),
                                                 w.hatch, hatch);
    }
    // Any failure here means nothing is published.
    if (!ok || !hatch.isValid() || !convertRenderMesh(hatch.renderMesh(), s))
        return false;
    valid = true;
    return true;
}

bool hatchStrokePath(const WorkingRequest& w, Staging& s, bool& valid)
{
    Loop3d outer;
    std::vector<Loop3d> holes;
    if (hasUsableBoundaryLoop(w)) {
        // The normaliser tolerance here is loopDeviation.
        if (!normalizeBoundaryLoops(w.boundaryLoops, w.stroke.normal, w.stroke.fillStyle, w.loopDeviation, outer,
                                    holes)) {
            // Taken as they are: the first loop flagged outer, or else the first usable loop.
            outer.clear();
            holes.clear();
            for (const BoundaryLoop& l : w.boundaryLoops) {
                if (l.points.size() < 3)
                    continue;
                if (outer.empty() && (l.flags & 4u))
                    outer = l.points;
                else
                    holes.push_back(l.points);
            }
            if (outer.empty() && !holes.empty()) {
                outer = std::move(holes.front());
                holes.erase(holes.begin());
            }
        }
    } else if (!explicitBoundary(w, outer, holes)) {
        return false;
    }
    const auto holeViews = viewsOf(holes);
    HatchDiscretizer::StrokeResult3d stroke;
    if (!HatchDiscretizer::discretizeStroke3d(ArrayView<Point3d>(outer.data(), outer.size()),
                                              ArrayView<ArrayView<Point3d>>(holeViews.data(), holeViews.size()),
                                              w.stroke, stroke) ||
        !stroke.isValid() || stroke.emptySegments())
        return false;
    // Each segment gets its own two vertices, with indices 0..2n-1, so no two segments share a
    // vertex: 3 segments give 6 vertices and indices 0..5.
    const std::size_t n = stroke.segmentCount();
    s.topology = UnifiedDiscretizer::Lines;
    s.positions.reserve(6 * n);
    for (const auto& seg : stroke.segmentsView()) {
        appendPosition(s.positions, seg.start);
        appendPosition(s.positions, seg.end);
    }
    writeIndices(s, 2 * n, 2 * n, [&](auto&& push) {
        for (std::size_t i = 0; i < 2 * n; ++i)
            push(std::uint32_t(i));
    });
    valid = true;
    return true;
}

const char* timingName(std::uint32_t kind)
{
    switch (kind) {
    case UnifiedDiscretizer::Curve:
        return "MathGeom.UnifiedDiscretizer.Curve";
    case UnifiedDiscretizer::Linetype:
        return "MathGeom.UnifiedDiscretizer.Linetype";
    case UnifiedDiscretizer::LineWeight:
        return "MathGeom.UnifiedDiscretizer.LineWeight";
    case UnifiedDiscretizer::HatchSolid:
        return "MathGeom.UnifiedDiscretizer.HatchSolid";
    case UnifiedDiscretizer::HatchStroke:
        return "MathGeom.UnifiedDiscretizer.HatchStroke";
    default:
        return "MathGeom.UnifiedDiscretizer.unknown";
    }
}

} // namespace

bool UnifiedDiscretizer::discretize(const RequestView& request, Result& result)
{
    WorkingRequest w;
    // A failed build returns before clear, so `result` keeps its earlier contents. Every later
    // failure leaves it cleared.
    if (!buildWorkingRequest(request, w))
        return false;

    // Timing starts only after the request is copied. Unknown kinds are timed under a fallback
    // name.
    g::ScopedPipelineTiming timing(timingName(w.kind), 2000);
    result.clear();
    Staging staging;
    bool valid = false;
    bool publish = false;
    switch (w.kind) {
    case Curve:
        publish = curvePath(w, staging, valid);
        break;
    case Linetype:
        publish = linetypePath(w, staging, valid);
        break;
    case LineWeight:
        publish = lineWeightPath(w, staging, valid);
        break;
    case HatchSolid:
        publish = hatchSolidPath(w, staging, valid);
        break;
    case HatchStroke:
        publish = hatchStrokePath(w, staging, valid);
        break;
    // An unknown kind leaves publish false, so the call returns false with `result` cleared.
    default:
        break;
    }
    if (!publish)
        return false;
    Result::Record& r = *result.d;
    // Topology stays Triangles when the path never set it.
    r.topology = staging.topology;
    r.positions = std::move(staging.positions);
    r.normals = std::move(staging.normals);
    r.uvs = std::move(staging.uvs);
    r.indices16 = std::move(staging.indices16);
    r.indices32 = std::move(staging.indices32);
    r.valid = valid;
    // Published output may be empty and invalid. In that case false is returned, and the result
    // reports isValid false.
    return valid;
}
