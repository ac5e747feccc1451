/*
 * Rebuilds hatch boundaries from raw polygon loops. It splits every edge where it crosses or
 * overlaps another, snaps the pieces into shared vertices and links them into a half-edge graph
 * whose faces each get a sample point. The fill rule classification marks faces filled, the
 * half-edges between filled and unfilled faces are traced into loops, and each loop gets a nesting
 * depth and an orientation from it. The loops then go out as boundary, outer (even depth) and hole
 * (odd depth) lists.
 */
#include "ShapeKernel/BoundaryLoopRebuild.h"

#include "ShapeKernel/HatchPatternOps.h"
#include "AngleConstants.h"
#include "BoxTree.h"
#include "LoopContainment.h"
#include "ToleranceSort.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace mervik::geometry {

namespace {

using detail::kTwoPi;

// Scalar cross product: positive when v turns left from u.
double cross(const Vector2d& u, const Vector2d& v)
{
    return u.x * v.y - u.y * v.x;
}

double dot(const Vector2d& u, const Vector2d& v)
{
    return u.x * v.x + u.y * v.y;
}

// An input segment. splits holds parameters in [0, 1] along s→e where it must be cut and starts as
// {0, 1}. length turns parameter gaps into distances.
struct Edge
{
    Point2d s;
    Point2d e;
    std::uint32_t flags;
    std::int32_t sourceId;
    std::vector<double> splits;
    double length;
};

using Box = AlignedBox;

// Pads the segment's bounding box by tol on every side, so segments that only come within tol of
// each other still overlap in the box tree.
Box widenedBox(const Point2d& a, const Point2d& b, double tol)
{
    return {std::min(a.x, b.x) - tol, std::min(a.y, b.y) - tol, std::max(a.x, b.x) + tol, std::max(a.y, b.y) + tol};
}

// Split parameters closer than tol along the edge are one vertex.
void addSplit(Edge& edge, double t, double tol)
{
    if (!std::isfinite(t))
        return;
    for (double v : edge.splits) {
        // A parameter gap times the edge length is a distance. With length 10 and tol 0.01, t =
        // 0.5 and 0.5005 are 0.005 apart, so the second is dropped.
        if (std::fabs(v - t) * edge.length <= tol)
            return;
    }
    edge.splits.push_back(t);
}

// Records where edges a and b must be cut. Near-parallel pairs that are collinear get each other's
// endpoints as splits. Other pairs get their single crossing point, unless they already meet at a
// shared endpoint.
void splitPair(Edge& a, Edge& b, const Box& boxA, const Box& boxB, double tol)
{
    const Vector2d da = a.e - a.s;
    const Vector2d db = b.e - b.s;
    const double D = cross(da, db);
    if (std::fabs(D) <= tol) {
        // Both of b's endpoints must lie on a's line within tol. Otherwise the pair is parallel
        // but apart and is not cut.
        if (!(std::fabs(cross(da, b.s - a.s)) <= tol && std::fabs(cross(da, b.e - a.s)) <= tol))
            return;
        const double la = dot(da, da);
        const double lb = dot(db, db);
        for (const Point2d& p : {b.s, b.e}) {
            if (boxA.contains(p))
                addSplit(a, la > 0 ? dot(p - a.s, da) / la : 0.0, tol);
        }
        for (const Point2d& p : {a.s, a.e}) {
            if (std::fabs(cross(db, p - b.s)) <= tol && boxB.contains(p))
                addSplit(b, lb > 0 ? dot(p - b.s, db) / lb : 0.0, tol);
        }
        return;
    }
    // Edges that already meet at endpoints within tol only touch there, so no interior split is
    // added.
    for (const Point2d& p : {a.s, a.e}) {
        for (const Point2d& q : {b.s, b.e}) {
            if (p.distanceTo(q) <= tol)
                return;
        }
    }
    const Vector2d w = b.s - a.s;
    // Solves a.s + t·da = b.s + u·db. E.g. a (0,0)→(2,0) and b (1,-1)→(1,1): D = 4, w = (1,-1), t
    // = 2/4 = 0.5, u = 2/4 = 0.5, the point (1,0).
    const double t = cross(w, db) / D;
    const double u = cross(w, da) / D;
    // Allows a slack of tol on the unitless parameters, so crossings just past an end still split.
    if (!(t >= -tol && t <= 1 + tol) || !(u >= -tol && u <= 1 + tol))
        return;
    addSplit(a, t, tol);
    addSplit(b, u, tol);
}

// A directed half of a graph edge. Twins are pushed as an adjacent pair, so half-edges 2k and 2k+1
// are each other's twin. next is the following half-edge around the same face, face indexes the
// sample list (-1 when none), and angle is its direction from atan2.
struct HalfEdge
{
    std::int32_t origin;
    std::int32_t target;
    std::int32_t twin;
    std::int32_t next;
    std::int32_t face;
    double angle;
    std::int32_t sourceId;
    std::uint32_t flags;
};

// A traced boundary loop. area is signed, and depth counts the larger loops that hold its first
// point.
struct TracedLoop
{
    std::vector<Point2d> points;
    double area = 0.0;
    double absArea = 0.0;
    std::int32_t depth = 0;
    std::uint32_t flags = 0;
    std::int32_t sourceId = 0;
    Box box{};
};

double shoelace(const std::vector<Point2d>& pts)
{
    return signedPolygonArea(pts);
}

bool finiteLoop(const std::vector<Point2d>& pts)
{
    return std::all_of(pts.begin(), pts.end(), [](const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

} // namespace

// Points whose cell key matches share one vertex index. The first point that lands in a cell gives
// the vertex its position.
std::int32_t snapVertex(double tol, VertexTable& table, const Point2d& point)
{
    const std::uint64_t key = cellKey(point, tol);
    auto [it, inserted] = table.byCell.emplace(key, static_cast<std::int32_t>(table.points.size()));
    if (inserted)
        table.points.push_back(point);
    return it->second;
}

// out is reset first, so every false return leaves it empty. Returns true only when at least one
// boundary loop was traced.
bool rebuildBoundaryLoops(const std::vector<RawLoop>& loops, double tol, std::int32_t fillRule,
                          GeHatchRawAdapter::RebuildResult& out)
{
    auto& o = out.data();
    o = GeHatchRawAdapter::RebuildResult::Data();
    // tol is raised to at least 1e-9. A NaN or infinite tol fails the finiteness check and rejects
    // the request.
    tol = std::max(tol, 1e-9);
    if (!std::isfinite(tol))
        return false;

    // Loops with a non-finite point take no part; the vertex cell grows with the magnitude so
    // that the rounded coordinates stay within 64 bits.
    std::vector<RawLoop> used;
    used.reserve(loops.size());
    double maxAbs = 0.0;
    for (const RawLoop& l : loops) {
        if (!finiteLoop(l.points))
            continue;
        used.push_back(l);
        for (const Point2d& p : l.points)
            maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y)});
    }
    // The cell is at least maxAbs / 2^60. E.g. coordinates up to 2^50 give a cell of at least
    // 2^-10, whatever tol is.
    const double cellTol = std::max(tol, std::ldexp(maxAbs, -60));

    // Edges.
    std::vector<Edge> edges;
    edges.reserve(256);
    for (const RawLoop& l : used) {
        const std::size_t n = l.points.size();
        // Loops with fewer than three points make no edges, and edges of length tol or less are
        // dropped. The modulo adds the closing edge from the last point back to the first.
        if (n < 3)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const Point2d& a = l.points[i];
            const Point2d& b = l.points[(i + 1) % n];
            const double len = a.distanceTo(b);
            if (len > tol)
                edges.push_back({a, b, l.loopTypeFlags, l.sourceLoopId, {0.0, 1.0}, len});
        }
    }
    if (edges.empty())
        return false;

    // Pairwise splitting: every pair of edges whose widened boxes overlap, split in (i, j) order.
    const std::size_t E = edges.size();
    std::vector<Box> boxes(E);
    for (std::size_t i = 0; i < E; ++i)
        boxes[i] = widenedBox(edges[i].s, edges[i].e, tol);
    {
        // Each unordered pair is handled once (j > i). Partners are sorted so that split order,
        // which decides which of two near-equal splits survives, does not depend on the tree's
        // visit order.
        const BoxTree tree(boxes);
        std::vector<std::uint32_t> partners;
        for (std::size_t i = 0; i < E; ++i) {
            partners.clear();
            tree.forEachOverlapping(boxes[i], [&](std::uint32_t j) {
                if (j > i)
                    partners.push_back(j);
            });
            std::sort(partners.begin(), partners.end());
            for (std::uint32_t j : partners)
                splitPair(edges[i], edges[j], boxes[i], boxes[j], tol);
        }
    }

    // Graph.
    VertexTable vertices;
    std::unordered_set<std::uint64_t> undirected;
    std::vector<HalfEdge> half;
    for (Edge& edge : edges) {
        // Sorting puts the splits in order along the edge, so consecutive kept values bound the
        // sub-segments.
        std::sort(edge.splits.begin(), edge.splits.end());
        std::vector<double> kept;
        kept.reserve(edge.splits.size());
        for (double t : edge.splits) {
            if (kept.empty() || std::fabs(t - kept.back()) * edge.length > tol)
                kept.push_back(t);
        }
        const Vector2d d = edge.e - edge.s;
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
            const Point2d p1 = edge.s + d * kept[k];
            const Point2d p2 = edge.s + d * kept[k + 1];
            if (p1.distanceTo(p2) <= tol)
                continue;
            // Both ends snap to vertices. A piece whose ends fall on one vertex would be a loop
            // edge of length zero and is skipped.
            const std::int32_t v1 = snapVertex(cellTol, vertices, p1);
            const std::int32_t v2 = snapVertex(cellTol, vertices, p2);
            if (v1 == v2)
                continue;
            // The key is the ordered vertex pair, so overlapping pieces from different loops
            // become one graph edge, and the first edge's flags and sourceId win.
            const std::uint64_t key = (std::uint64_t(std::uint32_t(std::min(v1, v2))) << 32) |
                                      std::uint32_t(std::max(v1, v2));
            if (!undirected.insert(key).second)
                continue;
            const Point2d& a = vertices.points[v1];
            const Point2d& b = vertices.points[v2];
            const std::int32_t k0 = static_cast<std::int32_t>(half.size());
            half.push_back({v1, v2, k0 + 1, -1, -1, std::atan2(b.y - a.y, b.x - a.x), edge.sourceId, edge.flags});
            half.push_back({v2, v1, k0, -1, -1, std::atan2(a.y - b.y, a.x - b.x), edge.sourceId, edge.flags});
        }
    }
    if (half.empty())
        return false;

    // Linking: turn as far left as possible.
    const std::size_t H = half.size();
    const std::size_t V = vertices.points.size();
    std::vector<std::vector<std::int32_t>> outgoing(V);
    for (std::size_t i = 0; i < H; ++i)
        outgoing[half[i].origin].push_back(static_cast<std::int32_t>(i));
    std::vector<std::int32_t> position(H, 0);
    for (auto& list : outgoing) {
        // Outgoing half-edges are sorted counterclockwise by angle, and position records each
        // one's rank at its origin.
        std::sort(list.begin(), list.end(), [&](std::int32_t a, std::int32_t b) { return half[a].angle < half[b].angle; });
        for (std::size_t k = 0; k < list.size(); ++k)
            position[list[k]] = static_cast<std::int32_t>(k);
    }
    // next is the outgoing half-edge just before the twin in counterclockwise order, the leftmost
    // turn. E.g. arriving eastward with exits south, east and north, it takes north. At a dead end
    // it takes the twin and turns back.
    for (std::size_t i = 0; i < H; ++i) {
        const auto& list = outgoing[half[i].target];
        const std::size_t n = list.size();
        const std::size_t pos = static_cast<std::size_t>(position[half[i].twin]);
        half[i].next = list[(pos + n - 1) % n];
    }

    // Faces.
    std::vector<std::uint8_t> visited(H, 0);
    std::vector<Point2d> samples;
    std::vector<std::int32_t> cycle;
    std::vector<Point2d> origins;
    const double offset = std::max(1e-5, 16 * tol);
    for (std::size_t i = 0; i < H; ++i) {
        if (visited[i] || half[i].next < 0)
            continue;
        cycle.clear();
        bool closed = false;
        std::int32_t cur = static_cast<std::int32_t>(i);
        // The step cap and the visited check stop chains that never come back to i.
        for (std::size_t steps = 0; steps < H + 5; ++steps) {
            if (cur < 0 || static_cast<std::size_t>(cur) >= H)
                break;
            if (cur == static_cast<std::int32_t>(i) && steps > 0) {
                closed = true;
                break;
            }
            if (visited[cur])
                break;
            visited[cur] = 1;
            cycle.push_back(cur);
            cur = half[cur].next;
        }
        if (!closed || cycle.size() < 3)
            continue;
        origins.clear();
        for (std::int32_t h : cycle)
            origins.push_back(vertices.points[half[h].origin]);
        // Cycles of near-zero area, such as a dangling path walked both ways, get no sample. Their
        // half-edges keep face -1 and count as unfilled.
        if (!(std::fabs(shoelace(origins)) > tol * tol))
            continue;
        const Point2d& a = vertices.points[half[i].origin];
        const Point2d& b = vertices.points[half[i].target];
        // Faces lie on the left of their half-edges, so the sample is the midpoint of the first
        // half-edge moved offset along its left normal, into the face.
        Point2d sample((a.x + b.x) / 2, (a.y + b.y) / 2);
        const double len = a.distanceTo(b);
        if (len > tol)
            sample += Vector2d(-(b.y - a.y), b.x - a.x) * (offset / len);
        const std::int32_t face = static_cast<std::int32_t>(samples.size());
        samples.push_back(sample);
        for (std::int32_t h : cycle)
            half[h].face = face;
    }
    if (samples.empty())
        return false;

    // Fill decision.
    const LoopClassification classification = classifyRawLoops(used, fillRule, tol);
    o.appliedFillRule = static_cast<GeHatchRawAdapter::RebuildResult::FillRule>(classification.appliedFillRule);
    o.fallbackPolicy = static_cast<GeHatchRawAdapter::RebuildResult::FallbackPolicy>(classification.fallbackPolicy);
    const std::vector<std::uint8_t> filled =
        classifyFaceSamples(samples, used, tol, classification.appliedFillRule, fillRule);

    // Boundary half-edges: the filled side of every edge between a filled and an unfilled face.
    std::vector<std::uint8_t> boundary(H, 0);
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> boundaryOut;
    std::size_t boundaryCount = 0;
    auto sideFilled = [&](std::size_t h) { return half[h].face >= 0 && filled[half[h].face] != 0; };
    for (std::size_t i = 0; i < H; i += 2) {
        const bool a = sideFilled(i);
        const bool b = sideFilled(i + 1);
        if (a != b)
            boundary[a ? i : i + 1] = 1;
    }
    for (std::size_t i = 0; i < H; ++i) {
        if (boundary[i]) {
            boundaryOut[half[i].origin].push_back(static_cast<std::int32_t>(i));
            ++boundaryCount;
        }
    }

    // Tracing.
    std::vector<TracedLoop> traced;
    std::vector<std::uint8_t> used2(H, 0);
    std::unordered_map<std::int32_t, std::size_t> idCount;
    // Each unused boundary half-edge starts a loop. The walk ends on returning to the start
    // vertex, at a dead end, or at the step cap.
    for (std::size_t start = 0; start < H; ++start) {
        if (!boundary[start] || used2[start])
            continue;
        const std::int32_t startVertex = half[start].origin;
        TracedLoop loop;
        idCount.clear();
        std::int32_t h = static_cast<std::int32_t>(start);
        for (std::size_t steps = 0; steps < boundaryCount + 5; ++steps) {
            used2[h] = 1;
            loop.points.push_back(vertices.points[half[h].origin]);
            ++idCount[half[h].sourceId];
            loop.flags |= half[h].flags;
            const std::int32_t w = half[h].target;
            if (w == startVertex)
                break;
            const Vector2d din = vertices.points[w] - vertices.points[half[h].origin];
            std::int32_t best = -1;
            double bestAngle = -1.0;
            auto it = boundaryOut.find(w);
            if (it != boundaryOut.end()) {
                for (std::int32_t c : it->second) {
                    if (used2[c])
                        continue;
                    const Vector2d dout = vertices.points[half[c].target] - vertices.points[w];
                    // The turn angle runs in [0, 2π) counterclockwise from the incoming direction.
                    // The largest value is the sharpest right turn: arriving eastward with exits
                    // north (π/2) and south (3π/2), south is chosen.
                    double a = std::atan2(cross(din, dout), dot(din, dout));
                    if (a < 0)
                        a += kTwoPi;
                    if (a > bestAngle) {
                        bestAngle = a;
                        best = c;
                    }
                }
            }
            // At a dead end the points gathered so far still form the loop if there are three or
            // more.
            if (best < 0)
                break;
            h = best;
        }
        if (loop.points.size() < 3)
            continue;
        // The loop's sourceId is the most frequent source among its half-edges, with ties going to
        // the smaller id. E.g. counts {7:3, 2:3, 5:1} give 2.
        std::size_t bestCount = 0;
        for (const auto& [id, count] : idCount) {
            if (count > bestCount || (count == bestCount && id < loop.sourceId)) {
                bestCount = count;
                loop.sourceId = id;
            }
        }
        loop.area = shoelace(loop.points);
        loop.absArea = std::fabs(loop.area);
        loop.box = {loop.points[0].x, loop.points[0].y, loop.points[0].x, loop.points[0].y};
        for (const Point2d& p : loop.points) {
            loop.box.minX = std::min(loop.box.minX, p.x);
            loop.box.minY = std::min(loop.box.minY, p.y);
            loop.box.maxX = std::max(loop.box.maxX, p.x);
            loop.box.maxY = std::max(loop.box.maxY, p.y);
        }
        traced.push_back(std::move(loop));
    }

    // Depth and orientation: the larger loops holding the first point, among those whose widened
    // box contains it.
    std::vector<Box> loopBoxes(traced.size());
    for (std::size_t k = 0; k < traced.size(); ++k) {
        const Box& b = traced[k].box;
        loopBoxes[k] = {b.minX - tol, b.minY - tol, b.maxX + tol, b.maxY + tol};
    }
    const BoxTree loopTree(std::move(loopBoxes));
    LoopEdgeIndexCache edgeIndex(traced.size(), tol);
    // Uses the cached edge index for the loop when the cache supplies one, else the plain
    // containment test.
    auto holds = [&](std::size_t k, const Point2d& p) {
        const LoopEdgeIndex* index = edgeIndex.get(k, traced[k].points);
        return index ? pointOnOrInsideLoop(p, traced[k].points, tol, *index)
                     : pointOnOrInsideLoop(p, traced[k].points, tol);
    };
    for (std::size_t j = 0; j < traced.size(); ++j) {
        const Point2d& p = traced[j].points.front();
        std::int32_t depth = 0;
        loopTree.forEachContaining(p, [&](std::uint32_t k) {
            // Only loops larger in absolute area by more than tol count, so two equal loops never
            // nest each other.
            if (k != j && !(traced[k].absArea <= traced[j].absArea + tol) && holds(k, p))
                ++depth;
        });
        traced[j].depth = depth;
    }
    // Even depths end with positive signed area and odd depths with negative area. Loops that
    // disagree are reversed and their area negated.
    for (TracedLoop& l : traced) {
        const bool even = l.depth % 2 == 0;
        if ((even && !(l.area > 0)) || (!even && l.area > 0)) {
            std::reverse(l.points.begin(), l.points.end());
            l.area = -l.area;
        }
    }
    // Shallower loops come first, and larger ones first within a depth.
    toleranceSort(traced, [](const TracedLoop& a, const TracedLoop& b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        return a.absArea > b.absArea;
    });
    for (TracedLoop& l : traced) {
        // The points are copied into boundaryLoops before being moved into the outer or hole list.
        // Reversing those two steps would leave boundaryLoops empty.
        o.boundaryLoops.push_back(l.points);
        o.boundaryLoopDepths.push_back(l.depth);
        o.boundaryLoopTypeFlags.push_back(l.flags);
        o.boundaryLoopSourceIds.push_back(l.sourceId);
        if (l.depth % 2 == 0) {
            o.outerLoops.push_back(std::move(l.points));
            o.outerLoopDepths.push_back(l.depth);
        } else {
            o.holeLoops.push_back(std::move(l.points));
            o.holeLoopDepths.push_back(l.depth);
        }
    }
    return !o.boundaryLoops.empty();
}

} // namespace mervik::geometry
