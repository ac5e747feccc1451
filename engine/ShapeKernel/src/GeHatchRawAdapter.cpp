#include "ShapeKernel/GeHatchRawAdapter.h"

#include "ShapeKernel/BoundaryLoopRebuild.h"
#include "ShapeKernel/Extents.h"
#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/SweepLine.h"

#include "GeHatchRawAdapterRecord.h"

#include <algorithm>
#include <cmath>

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
    const double n = static_cast<double>(std::max<std::size_t>(1, loop.size()));
    return Point2d(x / n, y / n);
}

// Even-odd test; the crossing abscissa uses the plain division (the edge straddles p.y).
bool crossingTest(const Point2d& p, ArrayView<Point2d> loop, double /*e*/)
{
    const std::size_t n = loop.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point2d& a = loop[j];
        const Point2d& b = loop[i];
        if ((p.y < a.y) != (p.y < b.y)) {
            const double x = (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
            if (p.x < x)
                inside = !inside;
        }
    }
    return inside;
}

Loop counterClockwise(Loop loop)
{
    if (!(signedArea(loop) > 0))
        std::reverse(loop.begin(), loop.end());
    return loop;
}

} // namespace

bool GeHatchRawAdapter::normalize(const RequestView& request, Result& result)
{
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
    result.d = std::make_unique<Result::Record>();
    Result::Record& r = *result.d;
    if (request.primaryLoop.size() < 3)
        return false;
    const double tol = std::isnan(request.tolerance) ? 1e-9 : std::max(request.tolerance, 1e-9);

    std::vector<Loop> all;
    all.reserve(request.loops.size() + 1);
    all.push_back(request.primaryLoop);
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
    raws.push_back({request.primaryLoop, 0x6u, 0});
    for (std::size_t i = 0; i < request.loops.size(); ++i) {
        if (request.loops[i].size() < 3)
            continue;
        const std::uint32_t flags = i < request.loopTypeFlags.size() ? request.loopTypeFlags[i] : 0u;
        raws.push_back({request.loops[i], flags & ~0x4u, static_cast<std::int32_t>(i + 1)});
    }
    RebuildResult rebuild;
    const std::int32_t rule = request.fillMode == Outermost ? 0 : static_cast<std::int32_t>(request.fillMode);
    if (!g::rebuildBoundaryLoops(raws, tol, rule, rebuild))
        return false;

    r.rebuildResult = std::move(rebuild);
    const RebuildResult::Data& rb = r.rebuildResult.data();
    r.fillBoundaries = rb.boundaryLoops;

    const std::vector<Loop>& outerCandidates = rb.outerLoops.empty() ? rb.boundaryLoops : rb.outerLoops;

    std::vector<double> outerArea;
    outerArea.reserve(rb.outerLoops.size());
    for (const Loop& outer : rb.outerLoops) {
        r.components.emplace_back(outer, std::vector<Loop>());
        outerArea.push_back(absArea(outer));
    }

    const bool depthsUsable =
        rb.holeLoopDepths.size() == rb.holeLoops.size() && rb.outerLoopDepths.size() == rb.outerLoops.size();
    for (std::size_t h = 0; h < rb.holeLoops.size(); ++h) {
        const Loop& hole = rb.holeLoops[h];
        if (hole.size() < 3)
            continue;
        const Point2d c = vertexCentroid(hole);
        std::size_t best = rb.outerLoops.size();
        for (std::size_t j = 0; j < rb.outerLoops.size(); ++j) {
            if (rb.outerLoops[j].size() < 3)
                continue;
            if (depthsUsable && rb.outerLoopDepths[j] != rb.holeLoopDepths[h] - 1)
                continue;
            if (!crossingTest(c, rb.outerLoops[j], tol))
                continue;
            if (best == rb.outerLoops.size() || outerArea[j] < outerArea[best])
                best = j;
        }
        if (best < rb.outerLoops.size())
            r.components[best].holes().push_back(hole);
    }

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
        const double areaSlack = std::max(m * m * 1e-12, 1e-18);
        const double e2 = std::max(1e-12, tol);
        std::vector<double> area(all.size());
        std::vector<g::Extents2d> box(all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            area[k] = absArea(all[k]);
            for (const Point2d& p : all[k])
                box[k].addPoint(p);
        }
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Point2d c = vertexCentroid(all[k]);
            int count = 0;
            for (std::size_t j = 0; j < all.size(); ++j) {
                // A loop cannot contain a point outside its box.
                if (j != k && area[j] > area[k] + areaSlack && box[j].contains(c, g::Tol(0.0)) &&
                    crossingTest(c, all[j], e2))
                    ++count;
            }
            if (count < 2 || count % 2 != 0)
                continue;
            bool covered = false;
            for (const HatchSolidFillComponent2d& comp : r.components) {
                const ArrayView<Point2d> outer = comp.outerView();
                if (outer.size() < 3 || !crossingTest(c, outer, e2))
                    continue;
                const double ao = std::fabs(mervik::geometry::signedPolygonArea(outer));
                const double big = std::max(ao, area[k]);
                if (big > 0 && std::fabs(ao - area[k]) / big < 0.35) {
                    covered = true;
                    break;
                }
            }
            if (!covered)
                r.components.emplace_back(counterClockwise(all[k]), std::vector<Loop>());
        }
    }

    std::size_t primary = 0;
    for (std::size_t j = 1; j < outerCandidates.size(); ++j) {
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
        loop.setOuterBoundary(depth % 2 == 0);
        loop.setFillBoundary(true);
        r.boundarySimpleLoops.push_back(std::move(loop));
    }

    if (r.primaryOuterLoop.size() >= 3) {
        auto takeInner = [&](const Loop& candidate) {
            if (candidate.empty() || !crossingTest(candidate.front(), r.primaryOuterLoop, tol))
                return;
            Loop inner = candidate;
            if (inner.size() >= 3 && signedArea(inner) > 0)
                std::reverse(inner.begin(), inner.end());
            r.primaryInnerLoops.push_back(std::move(inner));
        };
        if (!rb.holeLoops.empty()) {
            for (const Loop& hole : rb.holeLoops)
                takeInner(hole);
        } else {
            for (std::size_t j = 0; j < outerCandidates.size(); ++j) {
                if (j != primary)
                    takeInner(outerCandidates[j]);
            }
        }
    }

    r.valid = !r.primaryOuterLoop.empty();
    return r.valid;
}
