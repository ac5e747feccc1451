// Filled outlines of thick 2D curves: one loop from offset polylines where that applies, else the
// boundary loops of the linetype-with-line-weight mesh.

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/Interval.h"
#include "ShapeKernel/LinetypeLineWeightDiscretizer.h"

#include "AngleConstants.h"
#include "CurveSampling.h"
#include "LineWeightBand.h"
#include "LinetypeLineWeightInternal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace mervik::geometry;

namespace {

using detail::kPi;
using Loop = std::vector<Point3d>;
using LLParams = LinetypeLineWeightDiscretizer::Params;

// Join at p from offset a to offset b: arcs for round joins, a bevel otherwise.
void appendJoin(Loop& loop, const Point3d& p, const Vector3d& a, const Vector3d& b, const Vector3d& n,
                LineJoinStyle style, int c)
{
    // p+a always goes in. A round join then fills the arc from a to b by rotating a about n in k
    // equal steps, with the signed angle taken from atan2 of the cross product along n and the dot
    // product. k = min(3c, ceil(max(12,c)·|angle|/π)): for c=12 and a quarter turn, k=6, which
    // inserts five points at 15° steps. A bevel adds nothing between p+a and p+b.
    loop.push_back(p + a);
    if (style == LineJoinStyle::Round && a.length() > 1e-12 && b.length() > 1e-12) {
        const double angle = std::atan2(a.crossProduct(b).dotProduct(n), a.dotProduct(b));
        if (std::fabs(angle) > 1e-14) {
            int k = static_cast<int>(std::min<double>(3.0 * c, std::ceil(std::max(12, c) * std::fabs(angle) / kPi)));
            // A small turn still gets one midpoint, because a k below 3 becomes 2.
            if (k < 3)
                k = 2;
            for (int j = 1; j < k; ++j) {
                Vector3d r = a;
                r.rotateBy(angle * j / k, n);
                loop.push_back(p + r);
            }
        }
    }
    loop.push_back(p + b);
}

void appendCapArc(Loop& loop, const Point3d& p, double r, const Vector3d& l, const Vector3d& t, int c)
{
    // Emits c points on a half circle of radius r. The first point is one step past p+l·r, which
    // is already in the loop, and the last is at angle π, which is p−l·r. The sweep bends toward
    // t.
    for (int j = 1; j <= c; ++j) {
        const double a = j * kPi / c;
        loop.push_back(p + (l * std::cos(a) + t * std::sin(a)) * r);
    }
}

bool directOutline(const Curve2d& curve, const Linetype& linetype, const LLParams& params, std::vector<Loop>& loops)
{
    const LineWeightDiscretizer::Params& lw = params.lineWeight;
    // Closed curves, non-continuous linetypes and end styles other than round or flat are left to
    // meshOutline.
    if (lw.closed || !linetype.isContinuous())
        return false;
    if (lw.endStyle != LineEndStyle::Round && lw.endStyle != LineEndStyle::Flat)
        return false;
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    if (!range.isBounded() || !std::isfinite(range.lowerBound()) || !std::isfinite(range.upperBound()))
        return false;
    const double lo = range.lowerBound(), hi = range.upperBound();

    // The sampling step s is the smallest of 2.8% of the largest width, the segment (or else
    // linetype) tolerance and 1/224 of the parameter span, with a floor of 1e-12. Width 1, span 10
    // and tolerance 0.01 give 0.028, 0.01 and about 0.045, so s=0.01.
    const double m = std::max({std::fabs(lw.width), std::fabs(lw.startWidth), std::fabs(lw.endWidth), 1e-15});
    const double s1 = 0.028 * m > 1e-15 ? 0.028 * m : 1e-15;
    const double s2 = lw.segmentTolerance > 0.0 ? lw.segmentTolerance : params.linetypeTolerance;
    double s = std::min(s1, s2);
    if (hi - lo > 1e-15)
        s = std::min(s, (hi - lo) / 224.0);
    s = std::max(s, 1e-12);

    const double w = detail::normalizeWidth(lw.width);
    const double ws = lw.startWidth >= 0.0 ? detail::normalizeWidth(lw.startWidth) : w;
    const double we = lw.endWidth >= 0.0 ? detail::normalizeWidth(lw.endWidth) : w;
    // All-zero widths give no area here, so the mesh path is used instead.
    if (w == 0.0 && ws == 0.0 && we == 0.0)
        return false;

    std::vector<Point2d> samples2;
    std::vector<double> sampleParams;
    if (!collectCurveSegments(curve, lo, hi, s, samples2, sampleParams) || samples2.size() < 2)
        return false;
    std::vector<Point3d> p;
    p.reserve(samples2.size());
    for (const Point2d& q : samples2)
        p.emplace_back(q.x, q.y, 0.0);
    const std::size_t n = p.size();

    std::vector<double> h(n);
    const ArrayView<double> vw = lw.vertexWidths;
    // Vertex widths apply only when there is exactly one per sample. Otherwise the half width is
    // interpolated from start to end width by arc length, or by sample index when the polyline has
    // no length.
    if (!vw.empty() && vw.size() == n) {
        for (std::size_t i = 0; i < n; ++i)
            h[i] = detail::normalizeWidth(vw[i]) / 2.0;
    } else {
        std::vector<double> dist(n, 0.0);
        for (std::size_t i = 1; i < n; ++i)
            dist[i] = dist[i - 1] + p[i].distanceTo(p[i - 1]);
        const double total = dist[n - 1];
        for (std::size_t i = 0; i < n; ++i) {
            const double t = total > 1e-12 ? dist[i] / total : double(i) / double(n - 1);
            h[i] = detail::normalizeWidth(ws + t * (we - ws)) / 2.0;
        }
    }
    const Vector3d nrm = detail::unitNormal(lw.normal);
    Loop loop;

    // A single segment uses the 2D perpendicular and the start and end widths directly rather than
    // h. Its radii are floored at 1e-9 so that the two sides never coincide.
    if (n == 2) {
        Vector3d d(p[1].x - p[0].x, p[1].y - p[0].y, 0.0);
        const double len = d.length();
        if (!(len > 1e-12))
            return false;
        const Vector3d t = d / len;
        const Vector3d l(-t.y, t.x, 0.0);
        const double r0 = std::max(std::fabs(ws) / 2.0, 1e-9), r1 = std::max(std::fabs(we) / 2.0, 1e-9);
        loop = {p[0] + l * r0, p[1] + l * r1};
        if (lw.endStyle == LineEndStyle::Flat) {
            loop.push_back(p[1] - l * r1);
            loop.push_back(p[0] - l * r0);
        } else {
            const int c = std::max(8, lw.roundSegments);
            appendCapArc(loop, p[1], r1, l, t, c);
            loop.push_back(p[0] - l * r0);
            // This cap sweeps from −l toward −t and ends at p0+l·r0, the loop's first point.
            appendCapArc(loop, p[0], r0, -l, -t, c);
        }
    } else {
        // Each segment direction is projected into the plane normal to nrm, and side = nrm × d is
        // its left offset. A zero-length segment or one along nrm aborts the direct path.
        std::vector<Vector3d> t(n - 1), l(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            Vector3d d = p[i + 1] - p[i];
            d -= nrm * d.dotProduct(nrm);
            if (!(d.length() > 1e-12))
                return false;
            d.normalizeGetLength();
            Vector3d side = nrm.crossProduct(d);
            if (!(side.length() > 1e-12))
                return false;
            side.normalizeGetLength();
            t[i] = d;
            l[i] = side;
        }
        const int c = std::max(12, lw.roundSegments);
        // Loop order: the left side forward with joins at the interior vertices, then the end cap,
        // then the right side backward with negated offsets in swapped order, then the start cap.
        // A flat start is closed by the closing point added below.
        loop.push_back(p[0] + l[0] * h[0]);
        for (std::size_t i = 1; i + 1 < n; ++i)
            appendJoin(loop, p[i], l[i - 1] * h[i], l[i] * h[i], nrm, lw.joinStyle, c);
        loop.push_back(p[n - 1] + l[n - 2] * h[n - 1]);
        if (lw.endStyle == LineEndStyle::Flat)
            loop.push_back(p[n - 1] - l[n - 2] * h[n - 1]);
        else
            appendCapArc(loop, p[n - 1], std::max(h[n - 1], 1e-9), l[n - 2], t[n - 2], c);
        // n is at least 3 here, so i starts at 1 or higher. The unsigned loop ends after i=1,
        // because decrementing to 0 fails the test.
        for (std::size_t i = n - 2; i >= 1; --i)
            appendJoin(loop, p[i], -(l[i] * h[i]), -(l[i - 1] * h[i]), nrm, lw.joinStyle, c);
        loop.push_back(p[0] - l[0] * h[0]);
        if (lw.endStyle == LineEndStyle::Round)
            appendCapArc(loop, p[0], std::max(h[0], 1e-9), -l[0], -t[0], c);
    }
    // The ring is closed explicitly. Fewer than four points means at most two distinct points plus
    // the closing one, which has no area.
    if (!loop.back().isEqualTo(loop.front(), Context::gTol))
        loop.push_back(loop.front());
    if (loop.size() < 4)
        return false;
    detail::orientRingCCW(loop, nrm);
    loops.push_back(std::move(loop));
    return true;
}

// Puts a in the high 32 bits and b in the low 32 bits. Order matters: (a,b) and (b,a) are
// different keys. `used` relies on this for directed edges, while the edge table passes min and
// max.
std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b)
{
    return (std::uint64_t(a) << 32) | b;
}

struct LoopPick
{
    std::size_t minPoints;
    bool rejectBlobs;
    double minPerimeter;
};

// Index of the selected loop, or -1.
long selectLoop(const std::vector<Loop>& loops, const LoopPick& pick, double totalLength, const Vector3d& n)
{
    long best = -1;
    double bestP = 0.0, bestA = 0.0;
    std::size_t bestCount = 0;
    // Picks the loop with the largest perimeter. Perimeters within 1e-12 count as tied; the larger
    // area wins a tie, then the loop with more points. The sum over consecutive points covers the
    // whole ring, since closed loops repeat their first point.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Loop& loop = loops[i];
        if (loop.size() < pick.minPoints)
            continue;
        double perimeter = 0.0;
        for (std::size_t k = 1; k < loop.size(); ++k)
            perimeter += loop[k].distanceTo(loop[k - 1]);
        const double area = std::fabs(detail::ringSignedArea(loop, n));
        // A blob has a perimeter under 42% of the total length and an isoperimetric ratio 4πA/P²
        // above 0.62. The ratio is 1 for a circle and near 0 for a long thin band, so a band along
        // the line is kept and a small round patch is skipped.
        if (pick.rejectBlobs && perimeter > 1e-15 && totalLength > 1e-15 && perimeter / totalLength < 0.42
            && 4.0 * kPi * area / (perimeter * perimeter) > 0.62)
            continue;
        if (perimeter < pick.minPerimeter)
            continue;
        bool better = best < 0;
        if (!better) {
            if (std::fabs(perimeter - bestP) <= 1e-12) {
                if (area > bestA + 1e-18)
                    better = true;
                else if (std::fabs(area - bestA) <= 1e-18 && loop.size() > bestCount)
                    better = true;
            } else {
                better = perimeter > bestP;
            }
        }
        if (better) {
            best = static_cast<long>(i);
            bestP = perimeter;
            bestA = area;
            bestCount = loop.size();
        }
    }
    return best;
}

bool meshOutline(const Curve2d& curve, const Linetype& linetype, const LLParams& params, std::vector<Loop>& loops)
{
    LinetypeLineWeightDiscretizer::Result result;
    if (!LinetypeLineWeightDiscretizer::apply(curve, linetype, params, result) || !result.isValid())
        return false;
    const ArrayView<Point3d> vertices = result.mesh().verticesView();
    const ArrayView<std::uint32_t> indices = result.mesh().indicesView();
    if (vertices.empty() || indices.empty() || indices.size() % 3 != 0)
        return false;
    const std::size_t vcount = vertices.size();

    struct EdgeInfo
    {
        std::uint32_t count;
        std::uint32_t a, b; // first direction seen
    };
    std::unordered_map<std::uint64_t, EdgeInfo> edges;
    edges.reserve(indices.size());
    std::vector<std::uint64_t> order; // pairs in the order of their first appearance
    order.reserve(indices.size());
    // Edges are counted without direction through the (min,max) key but keep the direction of
    // their first use. Triangles with an out-of-range index and edges joining a vertex to itself
    // are skipped.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t tri[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (tri[0] >= vcount || tri[1] >= vcount || tri[2] >= vcount)
            continue;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = tri[e], b = tri[(e + 1) % 3];
            if (a == b)
                continue;
            const std::uint64_t key = edgeKey(std::min(a, b), std::max(a, b));
            auto [it, inserted] = edges.try_emplace(key, EdgeInfo{0, a, b});
            if (inserted)
                order.push_back(key);
            ++it->second.count;
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> successors;
    // An edge used by exactly one triangle is a boundary edge. Taking them in first-seen order
    // keeps the result independent of hash map iteration.
    for (std::uint64_t key : order) {
        const EdgeInfo& info = edges[key];
        if (info.count != 1)
            continue;
        boundary.emplace_back(info.a, info.b);
        successors[info.a].push_back(info.b);
    }
    // Each walk is capped at boundary.size()+2 steps, so broken connectivity cannot loop forever.
    const std::size_t limit = boundary.size() + 2;
    std::unordered_set<std::uint64_t> used;
    used.reserve(boundary.size() * 2);
    const Vector3d n = detail::unitNormal(params.lineWeight.normal);
    for (const auto& [a, b] : boundary) {
        if (!used.insert(edgeKey(a, b)).second)
            continue;
        Loop loop{vertices[a], vertices[b]};
        std::uint32_t current = b;
        // From the start edge a→b, the walk follows the first unused directed successor until it
        // is back at a, hits a dead end or reaches the limit.
        for (std::size_t steps = 0; steps < limit;) {
            if (current == a)
                break;
            const auto it = successors.find(current);
            if (it == successors.end() || it->second.empty())
                break;
            ++steps;
            bool moved = false;
            for (std::uint32_t c : it->second) {
                if (used.insert(edgeKey(current, c)).second) {
                    loop.push_back(vertices[c]);
                    current = c;
                    moved = true;
                    break;
                }
            }
            if (!moved)
                break;
        }
        // Only walks that came back to their start become loops. Broken walks are dropped, but
        // their edges stay marked as used.
        if (loop.size() > 3 && loop.front().isEqualTo(loop.back(), Context::gTol)) {
            detail::orientRingCCW(loop, n);
            loops.push_back(std::move(loop));
        }
    }
    if (loops.empty())
        return false;
    // For a solid linetype several boundaries are reduced to one. The picks run from strictest to
    // loosest, and the first that selects a loop keeps only that loop. The second pick needs a
    // perimeter of at least 28% of the total length. Dashed linetypes keep all their loops.
    if (loops.size() > 1 && (linetype.numDashes() == 0 || std::fabs(linetype.patternLength()) <= 1e-12)) {
        const double total = result.linetype().getTotalLength();
        const LoopPick picks[] = {{10, true, 0.0}, {10, false, std::max(0.28 * total, 1e-12)}, {10, false, 0.0},
                                  {4, false, 0.0}};
        for (const LoopPick& pick : picks) {
            const long chosen = selectLoop(loops, pick, total, n);
            if (chosen >= 0) {
                Loop keep = std::move(loops[std::size_t(chosen)]);
                loops.clear();
                loops.push_back(std::move(keep));
                break;
            }
        }
    }
    return true;
}

} // namespace

bool LinetypeLineWeightDiscretizer::extractCurve2dOutlineCCW(const Curve2d& curve, const Linetype& linetype,
                                                            const Params& params, OutlineCallback callback,
                                                            CallbackContext ctx)
{
    if (!callback)
        return false;
    std::vector<Loop> loops;
    // The direct outline is tried first, and the mesh path runs on a cleared list only when the
    // direct outline declines.
    if (!directOutline(curve, linetype, params, loops)) {
        loops.clear();
        if (!meshOutline(curve, linetype, params, loops))
            return false;
    }
    // Each loop goes to the callback with its index, and the view points into local storage, valid
    // only during that call. A false return stops delivery and fails the whole call.
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (!callback(i, ArrayView<Point3d>(loops[i].data(), loops[i].size()), ctx))
            return false;
    return true;
}
