// Solid hatch fill: an outer loop with holes becomes a triangle mesh and a render mesh, by region
// fill or by trapezoids between stroke scanlines; loop lists are split into outer loop and holes
// first, planar 3D loops are filled in their plane. Also the solid and stroke entry points.

#include "HatchFill.h"
#include "LineWeightMesh.h"

#include "ShapeKernel/GeHatchRawAdapter.h"
#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/HatchSpans.h"
#include "ShapeKernel/PipelineTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervik::geometry::hatch {

namespace {

using Params = HatchDiscretizer::Params;
using Result = HatchDiscretizer::Result;
using Mesh = LineWeightDiscretizer::Mesh;

// Passed to each ScopedPipelineTiming in the 3D fills below.
constexpr std::int64_t kSlowMs = 2000;

template <class L>
bool allLoopsFinite(const std::vector<L>& loops)
{
    return std::all_of(loops.begin(), loops.end(), [](const L& l) { return allFinite(l); });
}

bool buildRenderMeshInto(Result& result, const Vector3d& normal, double uvScale)
{
    return LineWeightDiscretizer::buildRenderMesh(result.mesh(), normal, result.renderMesh(), uvScale);
}

// Appends the vertices of from and shifts its indices by the vertex count already in to. With 4
// vertices present, index 0 of from becomes 4.
void appendMesh(Mesh& to, const Mesh& from)
{
    auto& a = LineWeightMeshAccess::storage(to);
    const auto& b = LineWeightMeshAccess::storage(from);
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    a.indices.reserve(a.indices.size() + b.indices.size());
    for (std::uint32_t i : b.indices)
        a.indices.push_back(i + base);
}

// Drops the per-hole types, so fillSolid2d falls back to its default type for every hole, and
// forces the given fill style.
Params withoutHoleTypes(const Params& p, std::int32_t fillStyle)
{
    Params q = p;
    q.holeLoopTypes.clear();
    q.fillStyle = fillStyle;
    return q;
}

// Maps a 2D loop onto the frame's plane.
Loop3d toWorld(const PlaneFrame& f, ArrayView<Point2d> loop)
{
    Loop3d out;
    out.reserve(loop.size());
    for (const Point2d& p : loop)
        out.push_back(f.toWorld(p.x, p.y));
    return out;
}

// Maps every vertex of a 2D fill (z ignored) into the frame's plane.
void liftMesh(const PlaneFrame& f, Mesh& mesh)
{
    for (Point3d& v : LineWeightMeshAccess::storage(mesh).vertices)
        v = f.toWorld(v.x, v.y);
}

// Picks the outer loop: the first loop with at least 3 points and flag bit 0x4, else the loop with
// the largest absolute area. Every other loop with at least 3 points goes to the raw adapter with
// that bit cleared. The adapter's result supplies the outer loop and holes, taken from its single
// solid-fill component when there is one, else from its primary loops.
bool splitBoundaryLoops2d(const std::vector<HatchDiscretizer::BoundaryLoop2d>& loops, const Params& p, Loop& outer,
                          std::vector<Loop>& holes, std::vector<std::uint32_t>& holeTypes,
                          GeHatchRawAdapter::Result* raw)
{
    outer.clear();
    holes.clear();
    holeTypes.clear();
    // Reset first, so a caller reading raw after a false return sees a default result unless
    // normalization succeeded.
    if (raw)
        *raw = GeHatchRawAdapter::Result();
    if (loops.empty())
        return false;

    GeHatchRawAdapter::OwnedRequest request;
    const HatchDiscretizer::BoundaryLoop2d* chosen = nullptr;
    for (const auto& l : loops) {
        if (l.pointCount() >= 3 && (l.loopTypeFlags() & 0x4u)) {
            chosen = &l;
            break;
        }
    }
    if (!chosen) {
        double best = -1.0;
        for (const auto& l : loops) {
            if (l.pointCount() < 3)
                continue;
            const double a = std::fabs(signedPolygonArea(l.pointsView()));
            if (a > best) {
                best = a;
                chosen = &l;
            }
        }
    }
    if (!chosen)
        return false;
    const ArrayView<Point2d> outerView = chosen->pointsView();
    request.primaryLoop.assign(outerView.begin(), outerView.end());
    for (const auto& l : loops) {
        if (&l == chosen || l.pointCount() < 3)
            continue;
        const ArrayView<Point2d> v = l.pointsView();
        request.loops.emplace_back(v.begin(), v.end());
        request.loopTypeFlags.push_back(l.loopTypeFlags() & ~0x4u);
    }
    request.fillMode = static_cast<std::uint32_t>(p.fillStyle);
    request.tolerance = p.tolerance;
    request.countSweepEvents = true;

    GeHatchRawAdapter::Result rawResult;
    if (!GeHatchRawAdapter::normalizeOwned(request, rawResult) || !rawResult.isValid())
        return false;
    // raw is written before the component check, so fillSolidLoops3d can still use a result with
    // several components after this returns false.
    if (raw)
        *raw = rawResult;
    if (rawResult.solidFillComponentCount() > 1)
        return false;

    HatchSolidFillComponent2d component;
    if (rawResult.solidFillComponentCount() == 1 && rawResult.solidFillComponentAt(0, component) &&
        component.outerView().size() >= 3) {
        const ArrayView<Point2d> o = component.outerView();
        outer.assign(o.begin(), o.end());
        for (std::size_t i = 0; i < component.holeCount(); ++i) {
            ArrayView<Point2d> h;
            component.holeView(i, h);
            holes.emplace_back(h.begin(), h.end());
        }
    } else {
        const ArrayView<Point2d> o = rawResult.primaryOuterLoopView();
        outer.assign(o.begin(), o.end());
        for (std::uint64_t i = 0; i < rawResult.primaryInnerLoopCount(); ++i) {
            ArrayView<Point2d> h;
            rawResult.primaryInnerLoopView(i, h);
            holes.emplace_back(h.begin(), h.end());
        }
    }
    // Every hole gets type 0 under fill style 2 and type 2 otherwise.
    holeTypes.assign(holes.size(), p.fillStyle == 2 ? 0u : 2u);
    return true;
}

// The x of every loop vertex where the boundary turns back in x (edges not wider than t in x do not
// count as a direction), ascending.
std::vector<double> turningAbscissas(const std::vector<PreparedLoop>& loops, double t)
{
    std::vector<double> out;
    for (const PreparedLoop& l : loops) {
        const Loop& pts = l.points;
        const std::size_t n = pts.size();
        int lastDir = 0;
        int firstDir = 0;
        double firstX = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point2d& a = pts[i];
            const Point2d& b = pts[(i + 1) % n];
            const double dx = b.x - a.x;
            // The negated test also skips NaN differences.
            if (!(std::fabs(dx) > t))
                continue;
            const int dir = dx > 0 ? 1 : -1;
            if (firstDir == 0) {
                firstDir = dir;
                firstX = a.x;
            } else if (dir != lastDir) {
                out.push_back(a.x);
            }
            lastDir = dir;
        }
        // Checks for a turn where the loop closes, between the last counted edge and the first.
        if (firstDir != 0 && firstDir != lastDir)
            out.push_back(firstX);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Builds trapezoids between neighbouring stroke scanlines. Scanlines are swept from minX with the
// turning abscissas added. For each scanline, its right-side intervals are joined pairwise with
// the left-side intervals of the next scanline.
bool fillByScanlines(const std::vector<PreparedLoop>& loops, const Params& p, double t, Mesh& mesh)
{
    mesh.clear();
    if (loops.empty())
        return false;
    const std::vector<std::uint32_t> compat = loopCompatWords(loops, p.holeLoopTypes, p.outerLoopType, p.fillStyle);
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    for (const PreparedLoop& l : loops) {
        for (const Point2d& q : l.points) {
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
        }
    }
    const double width = maxX - minX;
    // Also fails when the loops have no points, since width is then -infinity.
    if (!(t < width))
        return false;

    HatchDiscretizer::StrokeParams sp;
    sp.tolerance = p.tolerance;
    sp.sweepTolerance = t;
    sp.offset = minX;
    // Example: width 100 with scanlineDivisions 0 uses 1024 divisions, a spacing of about 0.0977,
    // unless t is larger.
    sp.spacing = std::max(width / static_cast<double>(p.scanlineDivisions ? p.scanlineDivisions : 1024u), t);
    sp.fillStyle = p.fillStyle;
    sp.outerLoopType = p.outerLoopType;
    sp.typedSpansOnly = true;
    sp.strokeLoopCompatTypes = ArrayView<std::uint32_t>(compat.data(), compat.size());
    // A scanline through every vertex where a loop turns back in x: between two scanlines the
    // intervals then neither appear, vanish, split nor merge, and the right side of one scanline
    // pairs with the left side of the next.
    const std::vector<double> turns = turningAbscissas(loops, t);
    HatchDiscretizer::StrokeResult2d stroke;
    std::vector<ScanlineSideIntervals> sides;
    // The pairing below needs one set of side intervals per scanline, and at least two scanlines
    // to form a strip.
    if (!sweepStrokeScanlines(loops, {}, sp, stroke, &sides, &turns) || !stroke.isValid() ||
        stroke.scanlineCount() < 2 || sides.size() != stroke.scanlineCount())
        return false;

    auto& out = LineWeightMeshAccess::storage(mesh);
    const ArrayView<HatchDiscretizer::StrokeScanline2d> lines = stroke.scanlinesView();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const double xs = lines[i - 1].x();
        const double xc = lines[i].x();
        // Scanlines no more than t apart give no strip.
        if (!(xc > xs + t))
            continue;
        const std::vector<Interval>& from = sides[i - 1].right;
        const std::vector<Interval>& to = sides[i].left;
        // The same count on both sides: the same edges bound them, in order. Otherwise each
        // interval goes to the one it overlaps most.
        const bool inOrder = from.size() == to.size();
        for (std::size_t j = 0; j < from.size(); ++j) {
            const auto [lo, hi] = from[j];
            // Intervals no taller than t are skipped.
            if (!(hi - lo > t))
                continue;
            double bestLo = lo;
            double bestHi = hi;
            if (inOrder) {
                bestLo = to[j].first;
                bestHi = to[j].second;
            } else {
                // When nothing overlaps, best stays 0 and the target keeps lo and hi, so the strip
                // becomes a rectangle.
                double best = 0.0;
                for (const auto& [clo, chi] : to) {
                    const double overlap = std::max(0.0, std::min(chi, hi) - std::max(clo, lo));
                    if (overlap > best) {
                        best = overlap;
                        bestLo = clo;
                        bestHi = chi;
                    }
                }
            }
            // The vertices go left-low, left-high, right-high, right-low.
            const auto n = static_cast<std::uint32_t>(out.vertices.size());
            out.vertices.emplace_back(xs, lo, 0.0);
            out.vertices.emplace_back(xs, hi, 0.0);
            out.vertices.emplace_back(xc, bestHi, 0.0);
            out.vertices.emplace_back(xc, bestLo, 0.0);
            // Counter-clockwise like every other fill triangle.
            out.indices.insert(out.indices.end(), {n, n + 2, n + 1, n, n + 3, n + 2});
        }
    }
    // Returns false when no strip was emitted.
    return !out.vertices.empty() && !out.indices.empty() && out.indices.size() % 3 == 0;
}

// Fills one outer loop with holes. Bit 0x1 in outerLoopType, or any non-finite point, refuses the
// fill. Fill style 1 goes through a loop tree and fillComponents; the other styles build prepared
// loops and fill by scanlines or by regions.
bool fillSolid2d(const Loop& outer, const std::vector<Loop>& holes, const Params& p, Result& r)
{
    r.clear();
    if ((p.outerLoopType & 0x1u) || !allFinite(outer) || !allLoopsFinite(holes))
        return false;
    const double t = effectiveTolerance(p.tolerance);
    Loop o;
    if (!normalizeLoop2d(outer, t, o))
        return false;

    if (p.fillStyle == 1) {
        LoopTree tree;
        std::vector<Loop> accepted;
        for (std::size_t i = 0; i < holes.size(); ++i) {
            // A hole without a listed type counts as type 2. Holes whose type has bit 0x1 or 0x8
            // set, or is not outer-compatible, are ignored. An accepted hole that fails to
            // normalize or does not touch the outer loop fails the whole fill.
            const std::uint32_t w = i < p.holeLoopTypes.size() ? p.holeLoopTypes[i] : 2u;
            if ((w & 0x9u) || !isOuterCompatType(compatTypesFromRawFlags(w)))
                continue;
            Loop h;
            if (!normalizeLoop2d(holes[i], t, h) || !loopTouchesLoop(h, o))
                return false;
            accepted.push_back(std::move(h));
        }
        // Only the tree's roots and their direct children are read. Each root becomes an outer
        // loop, with its children of at least 3 points as holes.
        insertLoop(tree, o);
        for (Loop& h : accepted)
            insertLoop(tree, std::move(h));
        std::vector<HatchSolidFillComponent2d> components;
        for (const auto& root : tree) {
            std::vector<Loop> inner;
            for (const auto& child : root->children) {
                if (child->points.size() >= 3)
                    inner.push_back(child->points);
            }
            components.emplace_back(root->points, std::move(inner));
        }
        if (components.empty())
            return false;
        // Style 0 sends fillComponents into fillSolid2d outside this branch, so the recursion
        // stops after one level.
        return fillComponents(components, withoutHoleTypes(p, 0), r, true);
    }

    std::vector<PreparedLoop> loops;
    if (!buildPreparedLoops(o, holes, p.holeLoopTypes, p.fillStyle, t, true, loops) ||
        !markHoleLoops(p.fillStyle, loops))
        return false;
    Mesh m;
    auto scan = [&] { return fillByScanlines(loops, p, t, m); };
    auto regions = [&] { return fillByRegions(loops, p.fillStyle, p.tolerance, m); };
    // The preferred method runs first, and the other runs only if the first failed and fallback is
    // allowed. Example: with preferScanlineFill and allowFillFallback set and the scanline fill
    // failing, fillByRegions is tried.
    const bool first = p.preferScanlineFill ? scan() : regions();
    if (!first && (!p.allowFillFallback || !(p.preferScanlineFill ? regions() : scan())))
        return false;
    r.replaceMesh(std::move(m));
    if (!buildRenderMeshInto(r, p.normal, p.uvScale))
        return false; // the triangles stay in the mesh
    r.setValid(true);
    return true;
}

// Fills each component with at least 3 outer points on its own and merges the meshes; one failing
// component fails the whole call. Under fill style 2, holes are dropped and p is kept; otherwise
// holes go in with fill style 0 and no hole types. Passing buildRenderMesh as false leaves the
// render mesh to the caller, as fillSolidLoops3d does after lifting the mesh.
bool fillComponents(const std::vector<HatchSolidFillComponent2d>& components, const Params& p, Result& r,
                    bool buildRenderMesh)
{
    r.clear();
    if (components.empty())
        return false;
    Mesh all;
    const Params inner = withoutHoleTypes(p, 0);
    for (const HatchSolidFillComponent2d& c : components) {
        const ArrayView<Point2d> ov = c.outerView();
        if (ov.size() < 3)
            continue;
        const Loop outer(ov.begin(), ov.end());
        std::vector<Loop> holes;
        if (p.fillStyle != 2) {
            for (std::size_t i = 0; i < c.holeCount(); ++i) {
                ArrayView<Point2d> h;
                c.holeView(i, h);
                holes.emplace_back(h.begin(), h.end());
            }
        }
        Result t;
        if (!fillSolid2d(outer, holes, p.fillStyle == 2 ? p : inner, t) || !t.isValid())
            return false;
        appendMesh(all, t.mesh());
    }
    if (all.vertexCount() == 0 || all.indexCount() == 0)
        return false;
    r.replaceMesh(std::move(all));
    if (buildRenderMesh && !buildRenderMeshInto(r, p.normal, p.uvScale)) {
        r.clear();
        return false;
    }
    r.setValid(true);
    return true;
}

// splitBoundaryLoops2d fills q.holeLoopTypes, so the chosen hole types reach fillSolid2d.
bool fillSolidLoops2d(const std::vector<HatchDiscretizer::BoundaryLoop2d>& loops, const Params& p, Result& r)
{
    r.clear();
    for (const auto& l : loops) {
        if (!allFinite(l.pointsView()))
            return false;
    }
    Loop outer;
    std::vector<Loop> holes;
    Params q = p;
    if (!splitBoundaryLoops2d(loops, p, outer, holes, q.holeLoopTypes, nullptr))
        return false;
    return fillSolid2d(outer, holes, q, r);
}

// Projects all loops into a frame built from the first outer point and p.normal, fills them in 2D
// and lifts the triangles back. The render mesh then uses the frame's normal rather than p.normal.
bool fillSolid3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const Params& p, Result& r)
{
    ScopedPipelineTiming timing("MathGeom.HatchDiscretizer.discretizeSolid3d", kSlowMs);
    r.clear();
    if (outer.size() < 3 || !allFinite(outer) || !allLoopsFinite(holes))
        return false;
    const PlaneFrame f = buildPlaneFrame(outer.front(), p.normal);
    std::vector<Loop> planeHoles;
    planeHoles.reserve(holes.size());
    for (const Loop3d& h : holes)
        planeHoles.push_back(toPlane(f, h));
    Result t;
    if (!fillSolid2d(toPlane(f, outer), planeHoles, p, t) || !t.isValid())
        return false;
    Mesh mesh = t.mesh();
    liftMesh(f, mesh);
    r.replaceMesh(std::move(mesh));
    if (!buildRenderMeshInto(r, f.normal, p.uvScale)) {
        r.clear();
        return false;
    }
    r.setValid(true);
    return true;
}

// Flattens the loops into a frame at the first point of the first loop, skipping empty loops, and
// splits them. With one component, it maps the outer loop and holes back to 3D and hands them to
// fillSolid3d, which projects them again. With two or more components, it fills each one in 2D and
// lifts the merged mesh.
bool fillSolidLoops3d(const std::vector<HatchDiscretizer::BoundaryLoop3d>& loops, const Params& p, Result& r)
{
    ScopedPipelineTiming timing("MathGeom.HatchDiscretizer.discretizeSolid3d.boundaryLoops", kSlowMs);
    r.clear();
    // The first loop needs at least 3 points, since its first point anchors the frame.
    if (loops.empty() || loops.front().pointCount() < 3)
        return false;
    for (const auto& l : loops) {
        if (!allFinite(l.pointsView()))
            return false;
    }
    const PlaneFrame f = buildPlaneFrame(loops.front().pointsView()[0], p.normal);
    std::vector<HatchDiscretizer::BoundaryLoop2d> flat;
    flat.reserve(loops.size());
    for (const auto& l : loops) {
        if (l.pointCount() == 0)
            continue;
        HatchDiscretizer::BoundaryLoop2d b;
        b.setLoopTypeFlags(l.loopTypeFlags());
        b.setSourceLoopId(l.sourceLoopId());
        const Loop pts = toPlane(f, l.pointsView());
        b.assignPoints(pts);
        flat.push_back(std::move(b));
    }
    if (flat.empty())
        return false;

    Loop outer;
    std::vector<Loop> holes;
    Params q = p;
    GeHatchRawAdapter::Result raw;
    if (splitBoundaryLoops2d(flat, p, outer, holes, q.holeLoopTypes, &raw)) {
        std::vector<Loop3d> holes3d;
        holes3d.reserve(holes.size());
        for (const Loop& h : holes)
            holes3d.push_back(toWorld(f, h));
        return fillSolid3d(toWorld(f, outer), holes3d, q, r);
    }
    // A split failure with fewer than two components ends the fill here.
    if (!raw.isValid() || raw.solidFillComponentCount() < 2)
        return false;
    std::vector<HatchSolidFillComponent2d> components(raw.solidFillComponentCount());
    for (std::size_t i = 0; i < components.size(); ++i)
        raw.solidFillComponentAt(i, components[i]);
    Result t;
    if (!fillComponents(components, p, t, false) || !t.isValid())
        return false;
    Mesh mesh = t.mesh();
    liftMesh(f, mesh);
    t.replaceMesh(std::move(mesh));
    // On failure r is still empty from the clear above, and t is discarded.
    if (!buildRenderMeshInto(t, f.normal, p.uvScale))
        return false;
    r = std::move(t);
    r.setValid(true);
    return true;
}

} // namespace mervik::geometry::hatch

// --- Entry points ---------------------------------------------------------------------------------

namespace {

using namespace mervik::geometry;

// A null view gives an empty loop.
template <class P>
std::vector<P> ownedLoop(ArrayView<P> view)
{
    return view.data ? std::vector<P>(view.begin(), view.end()) : std::vector<P>();
}

template <class P>
std::vector<std::vector<P>> ownedLoops(ArrayView<ArrayView<P>> views)
{
    std::vector<std::vector<P>> out;
    if (!views.data)
        return out;
    out.reserve(views.count);
    for (const ArrayView<P>& v : views)
        out.push_back(ownedLoop(v));
    return out;
}

// Copies each view's points when it has any, and always its flags and source id, so empty loops
// keep their place in the list.
template <class Loop, class View>
std::vector<Loop> ownedBoundaryLoops(ArrayView<View> views)
{
    std::vector<Loop> out;
    if (!views.data)
        return out;
    out.reserve(views.count);
    for (const View& v : views) {
        Loop l;
        if (v.points.data && v.points.count > 0)
            l.assignPoints(v.points);
        l.setLoopTypeFlags(v.loopTypeFlags);
        l.setSourceLoopId(v.sourceLoopId);
        out.push_back(std::move(l));
    }
    return out;
}

} // namespace

// Each entry point copies its views into owned loops and forwards them to the matching hatch
// function.
bool HatchDiscretizer::discretizeSolid2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                         const Params& params, Result& result)
{
    return hatch::fillSolid2d(ownedLoop(outer), ownedLoops(holes), params, result);
}

bool HatchDiscretizer::discretizeSolid2d(ArrayView<BoundaryLoop2dView> loops, const Params& params, Result& result)
{
    return hatch::fillSolidLoops2d(ownedBoundaryLoops<BoundaryLoop2d>(loops), params, result);
}

bool HatchDiscretizer::discretizeSolid3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                         const Params& params, Result& result)
{
    return hatch::fillSolid3d(ownedLoop(outer), ownedLoops(holes), params, result);
}

bool HatchDiscretizer::discretizeSolid3d(ArrayView<BoundaryLoop3dView> loops, const Params& params, Result& result)
{
    return hatch::fillSolidLoops3d(ownedBoundaryLoops<BoundaryLoop3d>(loops), params, result);
}

bool HatchDiscretizer::discretizeStroke2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                          const StrokeParams& params, StrokeResult2d& result)
{
    return hatch::hatchStroke2d(ownedLoop(outer), ownedLoops(holes), params, result);
}

bool HatchDiscretizer::discretizeStroke3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                          const StrokeParams& params, StrokeResult3d& result)
{
    return hatch::hatchStroke3d(ownedLoop(outer), ownedLoops(holes), params, result);
}

bool HatchDiscretizer::discretizePattern2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                           const PatternParams& params, PatternResult2d& result)
{
    return hatch::hatchPattern2d(ownedLoop(outer), ownedLoops(holes), params, result);
}

bool HatchDiscretizer::discretizePattern3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                           const PatternParams& params, PatternResult3d& result)
{
    return hatch::hatchPattern3d(ownedLoop(outer), ownedLoops(holes), params, result);
}

// Copies thirteen fields from the context; every other field of params keeps its value.
void HatchDiscretizer::applyEvalContextToPatternParams(const HatchEvalContext& context, PatternParams& params)
{
    params.resolution = context.resolution;
    params.patternCounterRotation = context.patternCounterRotation;
    params.maxHatchLines = context.maxHatchLines;
    params.contextId = context.contextId;
    params.adaptiveTolerance = context.adaptiveTolerance;
    params.contextVariant = context.contextVariant;
    params.adaptiveToleranceMinPoints = context.adaptiveToleranceMinPoints;
    params.strictDensityCheck = context.strictDensityCheck;
    params.recenterLoops = context.recenterLoops;
    params.skipDensityCheck = context.skipDensityCheck;
    params.ignoreBoundaryPointLimit = context.ignoreBoundaryPointLimit;
    params.maxBoundaryPoints = context.maxBoundaryPoints;
    params.useHatchLineCache = context.useHatchLineCache;
}
