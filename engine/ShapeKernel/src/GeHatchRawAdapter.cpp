/*
 * Turns a hatch request, made of a primary loop plus extra loops with type flags, into fill
 * regions. The loops are first rebuilt under the chosen fill rule, and each rebuilt outer loop
 * becomes a solid-fill component. Each hole then joins the smallest enclosing outer loop one depth
 * level up. Outside Outermost mode, an input loop nested an even number of levels deep becomes a
 * component of its own unless a component of similar area already covers it. The largest outer
 * candidate becomes the counterclockwise primary outer loop, with clockwise inner loops; normalize
 * first copies a callback-based request into owned storage.
 */
#include "ShapeKernel/GeHatchRawAdapter.h"

#include "ShapeKernel/BoundaryLoopRebuild.h"
#include "ShapeKernel/Extents.h"
#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/SweepLine.h"

#include "BoxTree.h"
#include "LoopContainment.h"
#include "GeHatchRawAdapterRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using mervik::geometry::ArrayView;
using mervik::geometry::Point2d;
using Loop = GeHatchRawAdapter::Loop;

namespace {

double absArea(const Loop& loop)
{
    return std::fabs(mervik::geometry::signedPolygonArea(loop));
}

double signedArea(const Loop& loop)
{
    return mervik::geometry::signedPolygonArea(loop);
}

Point2d vertexCentroid(const Loop& loop)
{
    double x = 0.0, y = 0.0;
    for (const Point2d& p : loop) {
        x += p.x;
        y += p.y;
    }
    // Dividing by at least 1 makes an empty loop give (0,0) instead of NaN.
    const double n = static_cast<double>(std::max<std::size_t>(1, loop.size()));
    return Point2d(x / n, y / n);
}

// True when the edge from a to b straddles p.y and meets it right of p. The crossing abscissa uses
// the plain division (the edge straddles p.y).
bool flipsCrossing(const Point2d& p, const Point2d& a, const Point2d& b)
{
    // This half-open test counts a vertex lying exactly at p.y for only one of its two edges, and
    // a horizontal edge never. When the test passes, a.y and b.y differ, so the division below is
    // defined. Example: a (0,0), b (2,2) and p (0.5,1) give x = 1, and since 0.5 < 1 the edge
    // flips the result.
    if ((p.y < a.y) == (p.y < b.y))
        return false;
    const double x = (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
    return p.x < x;
}

// Even-odd test. Only edges whose heights hold p.y can flip it: an index built with w = 0 lists
// all of them.
bool crossingTest(const Point2d& p, ArrayView<Point2d> loop, double /*e*/,
                  const mervik::geometry::LoopEdgeIndex* index = nullptr)
{
    const std::size_t n = loop.size();
    // Fewer than three points enclose nothing.
    if (n < 3)
        return false;
    bool inside = false;
    mervik::geometry::forEachLoopEdge(loop, index, p.y, [&](const Point2d& a, const Point2d& b) {
        // Each crossing to the right toggles the result, so an odd number of crossings means
        // inside.
        inside = inside != flipsCrossing(p, a, b);
    });
    return inside;
}

// A box outside which crossingTest is false: straddling edges lie within the loop's heights and
// their crossing abscissas within its widths but for rounding. A loop with a non-finite or very
// large coordinate gets a NaN box, which every query lists.
mervik::geometry::AlignedBox crossingBox(ArrayView<Point2d> loop)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (loop.empty())
        return {kNaN, kNaN, kNaN, kNaN};
    mervik::geometry::AlignedBox b{loop[0].x, loop[0].y, loop[0].x, loop[0].y};
    double maxAbs = 0.0;
    for (const Point2d& p : loop) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return {kNaN, kNaN, kNaN, kNaN};
        b = {std::min(b.minX, p.x), std::min(b.minY, p.y), std::max(b.maxX, p.x), std::max(b.maxY, p.y)};
        maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y)});
    }
    if (maxAbs > 1e150)
        return {kNaN, kNaN, kNaN, kNaN};
    // Only x is padded, because the straddling test compares heights exactly while crossing
    // abscissas carry rounding. The relative term scales with the coordinates (about 1e-9 for
    // coordinates up to 1000), and the tiny floor keeps the slack positive for a loop at the
    // origin.
    const double slack = 1e-12 * maxAbs + 1e-290;
    b.minX -= slack;
    b.maxX += slack;
    return b;
}

Loop counterClockwise(Loop loop)
{
    // A clockwise loop is reversed, and so is one with zero or NaN area.
    if (!(signedArea(loop) > 0))
        std::reverse(loop.begin(), loop.end());
    return loop;
}

} // namespace

bool GeHatchRawAdapter::normalize(const RequestView& request, Result& result)
{
    // A primary loop is required, and extra loops can only be fetched when the callback exists.
    if (request.primaryPointCount == 0 || !request.primaryPoints)
        return false;
    if (!request.loopAt && request.loopCount != 0)
        return false;
    OwnedRequest owned;
    owned.primaryLoop.assign(request.primaryPoints, request.primaryPoints + request.primaryPointCount);
    owned.fillMode = request.fillMode;
    owned.tolerance = request.tolerance;
    owned.countSweepEvents = request.countSweepEvents;
    owned.loops.reserve(request.loopCount);
    owned.loopTypeFlags.reserve(request.loopCount);
    for (std::uint64_t i = 0; i < request.loopCount; ++i) {
        PointView view;
        std::uint32_t flags = 0;
        // If the callback fails or gives an empty loop, the whole request is rejected. Flags stay
        // 0 if the callback leaves them untouched.
        if (!request.loopAt(i, &view, &flags, request.userData) || view.empty())
            return false;
        owned.loops.emplace_back(view.begin(), view.end());
        owned.loopTypeFlags.push_back(flags);
    }
    return normalizeLoops(owned, result);
}

bool GeHatchRawAdapter::normalizeOwned(const OwnedRequest& request, Result& result)
{
    const OwnedRequest copy = request;
    return normalizeLoops(copy, result);
}

bool GeHatchRawAdapter::normalizeLoops(const OwnedRequest& request, Result& result)
{
    namespace g = mervik::geometry;
    // A fresh record replaces the previous result first, so any failure below leaves an empty
    // result that is not valid rather than stale data.
    result.d = std::make_unique<Result::Record>();
    Result::Record& r = *result.d;
    if (request.primaryLoop.size() < 3)
        return false;
    // The tolerance is floored at 1e-9, and a NaN tolerance becomes 1e-9.
    const double tol = std::isnan(request.tolerance) ? 1e-9 : std::max(request.tolerance, 1e-9);

    std::vector<Loop> all;
    all.reserve(request.loops.size() + 1);
    all.push_back(request.primaryLoop);
    // Loops with fewer than three points are dropped here and from the rebuild list below.
    for (const Loop& loop : request.loops) {
        if (loop.size() >= 3)
            all.push_back(loop);
    }
    if (request.countSweepEvents) {
        std::uint64_t count = 0;
        g::countLoopSweepSwLnEvents(all, {}, tol, &count);
        r.sweepEventCount = count;
    }

    std::vector<g::RawLoop> raws;
    raws.reserve(all.size());
    // The primary loop gets id 0 and flags 0x6. Every other loop has bit 0x4 cleared, so only the
    // primary carries it. Other ids are the input index plus one, counted before short loops are
    // skipped, so each still names the caller's loop.
    raws.push_back({request.primaryLoop, 0x6u, 0});
    for (std::size_t i = 0; i < request.loops.size(); ++i) {
        if (request.loops[i].size() < 3)
            continue;
        const std::uint32_t flags = i < request.loopTypeFlags.size() ? request.loopTypeFlags[i] : 0u;
        raws.push_back({request.loops[i], flags & ~0x4u, static_cast<std::int32_t>(i + 1)});
    }
    RebuildResult rebuild;
    // Outermost reaches the rebuild as rule 0; other modes pass their own value.
    const std::int32_t rule = request.fillMode == Outermost ? 0 : static_cast<std::int32_t>(request.fillMode);
    if (!g::rebuildBoundaryLoops(raws, tol, rule, rebuild))
        return false;

    r.rebuildResult = std::move(rebuild);
    const RebuildResult::Data& rb = r.rebuildResult.data();
    r.fillBoundaries = rb.boundaryLoops;

    // When the rebuild reports no outer loops, the boundary loops stand in as candidates for the
    // primary loop.
    const std::vector<Loop>& outerCandidates = rb.outerLoops.empty() ? rb.boundaryLoops : rb.outerLoops;

    std::vector<double> outerArea;
    outerArea.reserve(rb.outerLoops.size());
    // Components are created in outer-loop order, so component j matches outer loop j until
    // Outermost filtering and island appending below.
    for (const Loop& outer : rb.outerLoops) {
        r.components.emplace_back(outer, std::vector<Loop>());
        outerArea.push_back(absArea(outer));
    }

    // A hole goes to the smallest outer loop one level up that holds its vertex centroid; the
    // outer loops are indexed per depth.
    const bool depthsUsable =
        rb.holeLoopDepths.size() == rb.holeLoops.size() && rb.outerLoopDepths.size() == rb.outerLoops.size();
    std::map<std::int32_t, std::pair<std::vector<std::uint32_t>, g::BoxTree>> outersByDepth;
    {
        std::map<std::int32_t, std::vector<std::uint32_t>> members;
        for (std::size_t j = 0; j < rb.outerLoops.size(); ++j)
            members[depthsUsable ? rb.outerLoopDepths[j] : 0].push_back(static_cast<std::uint32_t>(j));
        for (auto& [depth, list] : members) {
            std::vector<g::AlignedBox> boxes;
            boxes.reserve(list.size());
            for (std::uint32_t j : list)
                boxes.push_back(crossingBox(rb.outerLoops[j]));
            // The tree numbers its boxes by position within list, and queries map those numbers
            // back through members.
            outersByDepth.emplace(depth, std::make_pair(std::move(list), g::BoxTree(std::move(boxes))));
        }
    }
    std::vector<std::uint32_t> candidates;
    g::LoopEdgeIndexCache outerEdges(rb.outerLoops.size(), 0.0);
    for (std::size_t h = 0; h < rb.holeLoops.size(); ++h) {
        const Loop& hole = rb.holeLoops[h];
        if (hole.size() < 3)
            continue;
        const auto group = outersByDepth.find(depthsUsable ? rb.holeLoopDepths[h] - 1 : 0);
        if (group == outersByDepth.end())
            continue;
        const Point2d c = vertexCentroid(hole);
        const std::vector<std::uint32_t>& members = group->second.first;
        candidates.clear();
        // The box tree only prunes; the crossing test decides, using an edge index cached for each
        // outer loop.
        group->second.second.forEachContaining(c, [&](std::uint32_t m) { candidates.push_back(members[m]); });
        // Only a strictly smaller area replaces best, so in ascending order the lowest index wins
        // among equal areas.
        std::sort(candidates.begin(), candidates.end());
        std::size_t best = rb.outerLoops.size();
        for (std::uint32_t j : candidates) {
            if (rb.outerLoops[j].size() < 3 ||
                !crossingTest(c, rb.outerLoops[j], tol, outerEdges.get(j, rb.outerLoops[j])))
                continue;
            if (best == rb.outerLoops.size() || outerArea[j] < outerArea[best])
                best = j;
        }
        // A hole that no outer loop holds is dropped from the components.
        if (best < rb.outerLoops.size())
            r.components[best].holes().push_back(hole);
    }

    // In Outermost mode only depth-0 components stay, provided there is still exactly one depth
    // per component.
    if (request.fillMode == Outermost && rb.outerLoopDepths.size() == r.components.size()) {
        std::vector<HatchSolidFillComponent2d> kept;
        for (std::size_t j = 0; j < r.components.size(); ++j) {
            if (rb.outerLoopDepths[j] == 0)
                kept.push_back(std::move(r.components[j]));
        }
        r.components = std::move(kept);
    }

    if (request.fillMode != Outermost && all.size() >= 3) {
        double m = 0.0;
        for (const Loop& loop : all) {
            for (const Point2d& p : loop)
                m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
        }
        // The area slack grows with the square of the largest coordinate, so only clearly larger
        // loops count as enclosing; coordinates up to 1000 give a slack of 1e-6.
        const double areaSlack = std::max(m * m * 1e-12, 1e-18);
        const double e2 = std::max(1e-12, tol);
        std::vector<double> area(all.size());
        std::vector<g::Extents2d> box(all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            area[k] = absArea(all[k]);
            for (const Point2d& p : all[k])
                box[k].addPoint(p);
        }
        std::vector<g::AlignedBox> boxes(all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Point2d& lo = box[k].minPoint();
            const Point2d& hi = box[k].maxPoint();
            boxes[k] = {lo.x, lo.y, hi.x, hi.y};
        }
        const g::BoxTree tree(std::move(boxes));
        g::LoopEdgeIndexCache loopEdges(all.size(), 0.0);
        // Components by outer area: only those within the covering ratio of an island are tried.
        std::multimap<double, std::size_t> componentsByArea;
        auto indexComponent = [&](std::size_t i) {
            const ArrayView<Point2d> outer = r.components[i].outerView();
            const double ao = std::fabs(mervik::geometry::signedPolygonArea(outer));
            // A NaN area never passes the ratio test.
            if (outer.size() >= 3 && !std::isnan(ao))
                componentsByArea.emplace(ao, i);
        };
        for (std::size_t i = 0; i < r.components.size(); ++i)
            indexComponent(i);
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Point2d c = vertexCentroid(all[k]);
            int count = 0;
            tree.forEachContaining(c, [&](std::uint32_t j) {
                // Loop j encloses loop k when j is strictly larger, its box holds the centroid and
                // the centroid passes the crossing test.
                if (j != k && area[j] > area[k] + areaSlack && box[j].contains(c, g::Tol(0.0)) &&
                    crossingTest(c, all[j], e2, loopEdges.get(j, all[j])))
                    ++count;
            });
            // An even, nonzero count places the loop inside a hole inside an outer loop, which
            // makes it an island. Zero or odd counts are skipped.
            if (count < 2 || count % 2 != 0)
                continue;
            // |ao - a| / max(ao, a) < 0.35 needs ao within (0.65 a, a / 0.65); the range is widened.
            bool covered = false;
            // Example: a = 100 searches outer areas from 64 to 156.25. An outer loop of area 70
            // that holds the centroid covers it, since 30 / 100 = 0.3 < 0.35.
            const auto end = componentsByArea.upper_bound(area[k] / 0.64);
            for (auto it = componentsByArea.lower_bound(area[k] * 0.64); it != end && !covered; ++it) {
                const ArrayView<Point2d> outer = r.components[it->second].outerView();
                if (!crossingTest(c, outer, e2))
                    continue;
                const double ao = it->first;
                const double big = std::max(ao, area[k]);
                covered = big > 0 && std::fabs(ao - area[k]) / big < 0.35;
            }
            if (!covered) {
                // A new component is indexed at once, so a later loop of similar area that it
                // holds counts as covered.
                r.components.emplace_back(counterClockwise(all[k]), std::vector<Loop>());
                indexComponent(r.components.size() - 1);
            }
        }
    }

    std::size_t primary = 0;
    for (std::size_t j = 1; j < outerCandidates.size(); ++j) {
        // The strict comparison keeps the earliest of equal largest areas.
        if (absArea(outerCandidates[j]) > absArea(outerCandidates[primary]))
            primary = j;
    }
    if (!outerCandidates.empty())
        r.primaryOuterLoop = counterClockwise(outerCandidates[primary]);

    r.boundarySimpleLoops.reserve(rb.boundaryLoops.size());
    for (std::size_t i = 0; i < rb.boundaryLoops.size(); ++i) {
        SimpleLoop loop;
        loop.setPoints(rb.boundaryLoops[i]);
        const std::int32_t depth = i < rb.boundaryLoopDepths.size() ? rb.boundaryLoopDepths[i] : 0;
        loop.setDepth(depth);
        // Even depths mark outer boundaries and odd depths mark holes.
        loop.setOuterBoundary(depth % 2 == 0);
        loop.setFillBoundary(true);
        r.boundarySimpleLoops.push_back(std::move(loop));
    }

    if (r.primaryOuterLoop.size() >= 3) {
        auto takeInner = [&](const Loop& candidate) {
            // Only the first vertex of a candidate is tested against the primary loop.
            if (candidate.empty() || !crossingTest(candidate.front(), r.primaryOuterLoop, tol))
                return;
            Loop inner = candidate;
            // Inner loops are stored clockwise, opposite to the primary outer loop.
            if (inner.size() >= 3 && signedArea(inner) > 0)
                std::reverse(inner.begin(), inner.end());
            r.primaryInnerLoops.push_back(std::move(inner));
        };
        if (!rb.holeLoops.empty()) {
            for (const Loop& hole : rb.holeLoops)
                takeInner(hole);
        } else {
            // When there are no holes, the other outer candidates that lie inside the primary loop
            // serve as its inner loops.
            for (std::size_t j = 0; j < outerCandidates.size(); ++j) {
                if (j != primary)
                    takeInner(outerCandidates[j]);
            }
        }
    }

    // The result is valid exactly when a primary outer loop was found.
    r.valid = !r.primaryOuterLoop.empty();
    return r.valid;
}
