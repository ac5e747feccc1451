// Loop preparation of fills and hatches: normalisation, containment, prepared loops with their
// nesting, hole classification, the loop nesting tree and plane frames.

#include "HatchFill.h"
#include "LoopContainment.h"

#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/HatchSpans.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry::hatch {

namespace {

// Assumes P holds nothing but doubles reachable as p[i]. The coordinate count comes from sizeof(P)
// / sizeof(double), for example 16 / 8 = 2 for a point of two doubles.
template <class P>
bool finitePoints(ArrayView<P> points)
{
    for (const P& p : points) {
        for (unsigned i = 0; i < sizeof(P) / sizeof(double); ++i) {
            if (!std::isfinite(p[i]))
                return false;
        }
    }
    return true;
}

// This is the average of the vertices, not the area centroid. An empty loop gives (0, 0).
Point2d meanPoint(const Loop& loop)
{
    Point2d m(0.0, 0.0);
    if (loop.empty())
        return m;
    for (const Point2d& p : loop) {
        m.x += p.x;
        m.y += p.y;
    }
    return {m.x / static_cast<double>(loop.size()), m.y / static_cast<double>(loop.size())};
}

} // namespace

// An empty view counts as finite, so callers have to check the point count themselves.
bool allFinite(ArrayView<Point2d> points)
{
    return points.empty() || finitePoints(points);
}

bool allFinite(ArrayView<Point3d> points)
{
    return points.empty() || finitePoints(points);
}

void mergeClosePoints(Loop& points, double t)
{
    if (points.empty())
        return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].distanceTo(points[kept - 1]) > t)
            points[kept++] = points[i];
    }
    points.resize(kept);
    // The closing check turns a loop given with a repeated first point into an open vertex list.
    // Two points within t of each other end as one.
    if (points.size() >= 2 && points.front().distanceTo(points.back()) <= t)
        points.pop_back();
}

bool normalizeLoop2d(ArrayView<Point2d> source, double t, Loop& out)
{
    // out is cleared first, so after a failure it holds the merged but rejected points, not its
    // old contents.
    out.clear();
    if (!source.empty())
        out.assign(source.begin(), source.end());
    mergeClosePoints(out, t);
    if (out.size() < 3)
        return false;
    const double a = signedPolygonArea(out);
    // A NaN area fails here too.
    if (!(std::fabs(a) > t * t))
        return false;
    // A non-positive signed area means clockwise order. Reversing makes every accepted loop
    // counter-clockwise.
    if (a <= 0.0)
        std::reverse(out.begin(), out.end());
    return true;
}

bool pointInOrOnLoop(const Point2d& p, const Loop& loop)
{
    // A loop with fewer than 3 points never contains anything. The edge band is the fixed kOnEdge,
    // not the caller's tolerance.
    return loop.size() >= 3 && pointOnOrInsideLoop(p, loop, kOnEdge);
}

bool loopTouchesLoop(const Loop& a, const Loop& b)
{
    // Only points of a are probed: first its vertex mean, then each of its vertices in turn.
    if (b.size() < 3)
        return false;
    if (pointInOrOnLoop(meanPoint(a), b))
        return true;
    return std::any_of(a.begin(), a.end(), [&](const Point2d& p) { return pointInOrOnLoop(p, b); });
}

bool buildPreparedLoops(const Loop& outer, const std::vector<Loop>& holes, ArrayView<std::uint32_t> holeTypes,
                        std::int32_t fillStyle, double t, bool strict, std::vector<PreparedLoop>& out)
{
    out.clear();
    PreparedLoop root;
    // Loop 0 is taken as given, with no merging or orientation change; its area is the absolute
    // value.
    root.points = outer;
    root.area = std::fabs(signedPolygonArea(outer));
    out.push_back(std::move(root));

    // A null type view counts as no words. Holes beyond the end of the words get the default word
    // 2.
    const std::size_t typeCount = holeTypes.data ? holeTypes.count : 0;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const std::uint32_t w = i < typeCount ? holeTypes[i] : 2u;
        // Bit 0x8 skips a hole in both modes. In strict mode the type and style tests add more
        // skips, and a fillStyle outside 0..2 skips every hole.
        bool skip = (w & 0x8u) != 0;
        if (strict && !skip) {
            const std::uint32_t c = compatTypesFromRawFlags(w);
            skip = isExcludedRawLoop(w, fillStyle, true) || (fillStyle == 2 && !isPrimaryStyleCompatType(c)) ||
                   (fillStyle == 1 && !isOuterCompatType(c)) || fillStyle < 0 || fillStyle > 2;
        }
        if (skip)
            continue;
        PreparedLoop rec;
        // A hole that fails normalisation fails the whole build in both modes, and out is left
        // partly filled.
        if (!normalizeLoop2d(holes[i], t, rec.points))
            return false;
        // The hole is tested against outer as given. Strict mode fails the build on an outside
        // hole; lenient mode drops it.
        if (!loopTouchesLoop(rec.points, outer)) {
            if (strict)
                return false;
            continue;
        }
        rec.area = std::fabs(signedPolygonArea(rec.points));
        rec.sourceIndex = static_cast<std::int32_t>(i);
        out.push_back(std::move(rec));
    }
    if (out.size() < 2)
        return true;

    // The parent is the smallest loop that is strictly larger in area and contains d's vertex
    // mean, with loop 0 as the fallback. Example: areas 100 (outer), 40 and 10, where the mean of
    // the 10 loop lies in the 40 loop, gives parent 1 and then depth 2.
    for (std::size_t d = 1; d < out.size(); ++d) {
        const Point2d m = meanPoint(out[d].points);
        std::size_t parent = 0;
        double best = out[0].area;
        for (std::size_t j = 1; j < out.size(); ++j) {
            // The strict area test rules out d itself and any loop of equal area, so parent links
            // can never form a cycle.
            if (j == d || !(out[j].area > out[d].area))
                continue;
            // Because best starts at the outer loop's area, only loops smaller than the outer can
            // become a parent.
            if (out[j].area < best && pointInOrOnLoop(m, out[j].points)) {
                parent = j;
                best = out[j].area;
            }
        }
        out[d].parent = static_cast<std::int32_t>(parent);
        // Children lists come out in ascending order because d counts upward.
        out[parent].children.push_back(static_cast<std::int32_t>(d));
    }
    for (std::size_t j = 1; j < out.size(); ++j) {
        std::int32_t depth = 0;
        // Parents are strictly larger, so the walk ends at the outer loop.
        for (std::int32_t p = out[j].parent; p != -1; p = out[static_cast<std::size_t>(p)].parent)
            ++depth;
        out[j].depth = depth;
    }
    return true;
}

// Style 0 cuts out odd depths, style 1 cuts out every depth from 1 on, and style 2 cuts out none.
// Example: depths 1, 2, 3 give true, false, true under style 0 and all true under style 1.
bool classifyHoleLoops(std::int32_t fillStyle, const std::vector<std::int32_t>& depths, std::vector<bool>& out)
{
    if (fillStyle < 0 || fillStyle > 2)
        return false;
    out.assign(depths.size(), false);
    for (std::size_t i = 0; i < depths.size(); ++i)
        out[i] = fillStyle == 0 ? depths[i] % 2 == 1 : fillStyle == 1 && depths[i] >= 1;
    return true;
}

bool markHoleLoops(std::int32_t fillStyle, std::vector<PreparedLoop>& loops)
{
    // Depths are taken from loops 1.. only, so bits[j - 1] lines up with loop j. For an unknown
    // style no isHole is touched.
    std::vector<std::int32_t> depths;
    depths.reserve(loops.size());
    for (std::size_t j = 1; j < loops.size(); ++j)
        depths.push_back(loops[j].depth);
    std::vector<bool> bits;
    if (!classifyHoleLoops(fillStyle, depths, bits))
        return false;
    if (!loops.empty())
        loops[0].isHole = false;
    for (std::size_t j = 1; j < loops.size(); ++j)
        loops[j].isHole = bits[j - 1];
    return true;
}

std::vector<std::uint32_t> loopCompatWords(const std::vector<PreparedLoop>& loops,
                                           const std::vector<std::uint32_t>& holeTypes, std::uint32_t outerType,
                                           std::int32_t fillStyle)
{
    std::vector<std::uint32_t> words;
    words.reserve(loops.size());
    words.push_back(compatTypesFromRawFlags(outerType));
    for (std::size_t j = 1; j < loops.size(); ++j) {
        // sourceIndex maps a prepared hole back to the caller's type list, because skipped or
        // dropped holes shift the positions.
        const std::int32_t src = loops[j].sourceIndex;
        std::uint32_t w =
            src >= 0 && static_cast<std::size_t>(src) < holeTypes.size() ? holeTypes[static_cast<std::size_t>(src)] : 2u;
        if (fillStyle == 1 && loops[j].depth > 1)
            w &= ~0x6u;
        words.push_back(compatTypesFromRawFlags(w));
    }
    return words;
}

void insertLoop(LoopTree& tree, Loop points)
{
    // Loops under 3 points are discarded without notice.
    if (points.size() < 3)
        return;
    auto node = std::make_unique<LoopNode>();
    node->points = std::move(points);
    insertLoopNode(tree, std::move(node));
}

void insertLoopNode(LoopTree& siblings, std::unique_ptr<LoopNode> node)
{
    // Siblings inside the node are only marked while the search runs: when a later sibling takes
    // the node after all (overlapping loops), they stay where they were.
    std::vector<std::size_t> inside;
    // Siblings are tested from last to first, and only by their first points. A sibling whose
    // first point lies in the node becomes a candidate child. The first sibling that contains the
    // node's first point takes the node, recursively.
    for (std::size_t k = siblings.size(); k-- > 0;) {
        LoopNode& s = *siblings[k];
        if (!s.points.empty() && node->points.size() >= 3 && pointInOrOnLoop(s.points.front(), node->points)) {
            inside.push_back(k);
            continue;
        }
        if (!node->points.empty() && s.points.size() >= 3 && pointInOrOnLoop(node->points.front(), s.points)) {
            insertLoopNode(s.children, std::move(node));
            return;
        }
    }
    // Descending indices: erasing one leaves the positions of the next ones intact.
    for (std::size_t k : inside) {
        node->children.push_back(std::move(siblings[k]));
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(k));
    }
    siblings.push_back(std::move(node));
}

PlaneFrame buildPlaneFrame(const Point3d& origin, const Vector3d& normal)
{
    Vector3d n = normal;
    // A zero or non-finite normal falls back to +Z.
    if (n.isZeroLength(Context::gTol) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        n = Vector3d(0.0, 0.0, 1.0);
    n.normalize(Context::gTol);
    // The x axis is n crossed with world X, unless |n.x| >= 0.9 (within about 26 degrees of X). In
    // that case world Y is used, so the cross product stays well away from zero.
    Vector3d x = std::fabs(n.x) < 0.9 ? n.crossProduct(Vector3d(1.0, 0.0, 0.0)) : n.crossProduct(Vector3d(0.0, 1.0, 0.0));
    if (x.isZeroLength(Context::gTol))
        x = n.crossProduct(Vector3d(0.0, 1.0, 0.0));
    x.normalize(Context::gTol);
    // y = n × x completes the right-handed frame the header describes.
    Vector3d y = n.crossProduct(x);
    y.normalize(Context::gTol);
    return {origin, x, y, n};
}

Loop toPlane(const PlaneFrame& frame, ArrayView<Point3d> loop)
{
    // Only the in-plane components are kept; no planarity check is made.
    Loop out;
    out.reserve(loop.size());
    for (const Point3d& p : loop)
        out.push_back(frame.toPlane(p));
    return out;
}

} // namespace mervik::geometry::hatch
