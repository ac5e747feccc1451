/*
 * Decides which sample points a set of raw loops fills. Coordinates are quantized into tolerance
 * cells to form hash keys, and a loop signature is the same whichever direction the loop is
 * listed. classifyRawLoops marks loops as fill or outer boundaries and decides whether the outer
 * rule can be applied. classifyFillPoints sweeps the points in x order over the loops' x extents
 * and counts, by parity, the loops holding each point. classifyFaceSamples feeds the first result
 * into the second.
 */
#include "ShapeKernel/RawLoopClassify.h"

#include "ShapeKernel/HatchSpans.h"
#include "LoopContainment.h"
#include "ToleranceSort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace mervik::geometry {

namespace {

constexpr double kLimit = 4611686018427387904.0; // 2^62

// NaN, +inf and −inf each map to a different fixed extreme, so they never collide with each other.
std::int64_t quantize(double v, double inv)
{
    if (std::isnan(v))
        return std::numeric_limits<std::int64_t>::min();
    if (std::isinf(v))
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min() + 1;
    double q = v * inv;
    if (std::fabs(q) < kLimit)
        return std::llround(q);
    // Far out the cell grows by powers of two so that the rounded value stays in range.
    const int excess = std::ilogb(q) - 61;
    // The value is scaled down by 2^excess, so it fits in range before rounding. For example, q =
    // 2^70 gives excess 9, so q becomes 2^61.
    q = std::ldexp(q, -excess);
    // The excess is XORed in at bit 40, so large values of different scale are tagged with their
    // exponent.
    const std::uint64_t marker = static_cast<std::uint64_t>(static_cast<std::uint32_t>(excess)) << 40;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::llround(q)) ^ marker);
}

// One end of a loop's x extent; the sweep opens the loop at isStart and may close it at the end
// event.
struct IntervalEvent
{
    double x;
    std::uint64_t loop;
    bool isStart;
};

// True when the edge changes the parity: it straddles p.y + tol and meets that height right of p.
bool flipsFillParity(const Point2d& p, const Point2d& prev, const Point2d& cur, double tol)
{
    const bool prevAbove = prev.y > p.y + tol;
    const bool curAbove = cur.y > p.y + tol;
    // Edges whose height change is within tol are skipped, which also avoids dividing by a tiny
    // dy.
    if (prevAbove == curAbove || !(std::fabs(cur.y - prev.y) > tol))
        return false;
    // x is where the edge's line reaches p.y; the edge counts when that x is no more than tol left
    // of p.
    const double x = prev.x + (p.y - prev.y) / (cur.y - prev.y) * (cur.x - prev.x);
    return p.x - tol <= x;
}

// Only edges whose heights hold p.y + tol can flip the parity: an index built with w = 0 and
// asked at that height lists all of them.
bool containsForFill(const Point2d& p, const std::vector<Point2d>& loop, double tol, const LoopEdgeIndex* index)
{
    bool inside = false;
    forEachLoopEdge(loop, index, p.y + tol, [&](const Point2d& prev, const Point2d& cur) {
        inside = inside != flipsFillParity(p, prev, cur, tol);
    });
    return inside;
}

} // namespace

std::uint64_t cellKey(const Point2d& p, double tol)
{
    // The tolerance is floored at 1e-9, so a zero or negative tol gives a finite scale. With tol =
    // 0.01, x = 0.014 rounds to cell 1 and x = 0.016 to cell 2.
    const double inv = 1.0 / std::max(tol, 1e-9);
    const std::uint64_t qx = static_cast<std::uint64_t>(quantize(p.x, inv));
    const std::uint64_t qy = static_cast<std::uint64_t>(quantize(p.y, inv));
    // The two cell indices are mixed with fixed multipliers into one 64-bit key.
    const std::uint64_t m = qx * 0x9e3779b97f4a7c15ull;
    return m ^ ((m >> 2) + (m << 6) + qy * 0xbf58476d1ce4e5b9ull + 0x94d049bb133111ebull);
}

std::uint64_t loopSignature(const std::vector<Point2d>& points, double tol)
{
    std::uint64_t forward = 0x14650fb0739d0383ull;
    std::uint64_t backward = 0x14650fb0739d0383ull;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        forward = (forward ^ cellKey(points[i], tol)) * 0x100000001b3ull;
        backward = (backward ^ cellKey(points[n - 1 - i], tol)) * 0x100000001b3ull;
    }
    // Hashing the vertices both forwards and backwards and keeping the smaller hash gives a loop
    // and its reverse the same signature.
    return std::min(forward, backward);
}

std::vector<std::uint8_t> classifyFillPoints(const FillClassifyRequest& r)
{
    return classifyFillPoints(r.points, r.loops, r.loopEnabled, r.loopPrimary, r.requestedMode, r.appliedRule,
                              r.tolerance);
}

std::vector<std::uint8_t> classifyFillPoints(const std::vector<Point2d>& points, const std::vector<RawLoop>& loops,
                                             const std::vector<std::int32_t>& loopEnabled,
                                             const std::vector<std::int32_t>& loopPrimary, std::int32_t requestedMode,
                                             std::int32_t appliedRule, double tol)
{
    std::vector<std::uint8_t> result(points.size(), 0);
    if (points.empty())
        return result;
    std::vector<IntervalEvent> events;
    // Only enabled loops with at least three points take part; a loop with no entry in loopEnabled
    // counts as disabled.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (i >= loopEnabled.size() || loopEnabled[i] == 0 || loops[i].points.size() < 3)
            continue;
        double lo = loops[i].points.front().x;
        double hi = lo;
        for (const Point2d& p : loops[i].points) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        events.push_back({lo, i, true});
        events.push_back({hi, i, false});
    }
    // Events within tol count as the same x; starts sort before ends there, so a loop touching a
    // point's x is still opened.
    toleranceSort(events, [tol](const IntervalEvent& a, const IntervalEvent& b) {
        if (std::fabs(a.x - b.x) > tol)
            return a.x < b.x;
        if (a.isStart != b.isStart)
            return a.isStart;
        return a.loop < b.loop;
    });
    std::vector<std::pair<double, std::size_t>> order(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        order[i] = {points[i].x, i};
    // NaN abscissas sort last and meet no loop.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first) || std::isnan(b.first))
            return !std::isnan(a.first) && std::isnan(b.first);
        return a.first < b.first;
    });

    LoopEdgeIndexCache edgeIndex(loops.size(), 0.0);
    std::vector<std::uint8_t> activeFlag(loops.size(), 0);
    std::vector<std::size_t> active; // loops activated so far, filtered by flag
    std::size_t next = 0;
    double lastX = -std::numeric_limits<double>::infinity();
    for (const auto& [px, index] : order) {
        const Point2d& p = points[index];
        // Every event up to px + tol is consumed before the point is tested.
        while (next < events.size() && events[next].x <= px + tol) {
            const IntervalEvent& e = events[next];
            if (e.isStart) {
                // The flag stops a loop from being listed twice in active.
                if (!activeFlag[e.loop])
                    active.push_back(e.loop);
                activeFlag[e.loop] = 1;
            } else if (e.x < px - tol || e.x - lastX > tol) {
                activeFlag[e.loop] = 0;
            }
            lastX = e.x;
            ++next;
        }
        // Closed loops are only flagged during the event scan; here they are compacted out of
        // active.
        active.erase(std::remove_if(active.begin(), active.end(), [&](std::size_t j) { return !activeFlag[j]; }),
                     active.end());
        int outerCount = 0;
        int otherCount = 0;
        int filteredCount = 0;
        bool primaryHit = false;
        for (std::size_t j : active) {
            if (!containsForFill(p, loops[j].points, tol, edgeIndex.get(j, loops[j].points)))
                continue;
            const std::uint32_t raw = loops[j].loopTypeFlags;
            const std::uint32_t c = compatTypesFromRawFlags(raw);
            if (isOuterCompatType(c))
                ++outerCount;
            else
                ++otherCount;
            // In mode 2, primary loops are recorded and primary-style types counted. Other modes
            // count every containing loop that is not excluded.
            if (requestedMode == 2) {
                if (j < loopPrimary.size() && loopPrimary[j] != 0)
                    primaryHit = true;
                if (isPrimaryStyleCompatType(c))
                    ++filteredCount;
            } else if (!isExcludedRawLoop(raw, 0, true)) {
                ++filteredCount;
            }
        }
        bool filled;
        // As an example for mode 0 with rule 1, a point inside one outer loop and one other loop
        // has an odd otherCount, so it is left unfilled.
        if (requestedMode == 2)
            filled = appliedRule == 1 ? primaryHit : (filteredCount % 2 == 1);
        else if (requestedMode == 1)
            filled = appliedRule == 1 ? outerCount > 0 : (outerCount % 2 == 1);
        else
            filled = appliedRule == 1 ? (outerCount > 0 && otherCount % 2 == 0) : (filteredCount % 2 == 1);
        result[index] = filled ? 1 : 0;
    }
    return result;
}

LoopClassification classifyRawLoops(const std::vector<RawLoop>& loops, std::int32_t fillRule, double tol)
{
    LoopClassification out;
    out.fillBoundary.assign(loops.size(), 0);
    out.outerBoundary.assign(loops.size(), 0);
    std::unordered_set<std::uint64_t> signatures;
    std::vector<std::size_t> outers;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const RawLoop& loop = loops[i];
        if (loop.points.size() < 3)
            continue;
        // A loop repeating an earlier signature never becomes a fill boundary. It can still be
        // marked outer.
        const bool isNew = signatures.insert(loopSignature(loop.points, tol)).second;
        const std::uint32_t raw = loop.loopTypeFlags;
        // Raw flag bit 0x4 alone marks a loop as an outer boundary.
        if (raw & 0x4u) {
            out.outerBoundary[i] = 1;
            outers.push_back(i);
        }
        if (!isNew || isExcludedRawLoop(raw, fillRule, true))
            continue;
        const std::uint32_t c = compatTypesFromRawFlags(raw);
        if (fillRule == 2)
            out.fillBoundary[i] = isPrimaryStyleCompatType(c) ? 1 : 0;
        else if (fillRule == 1)
            out.fillBoundary[i] = isOuterCompatType(c) ? 1 : 0;
        else
            out.fillBoundary[i] = 1;
    }
    if (fillRule == 0)
        return out;
    // With no outer loop, fallbackPolicy is set to 1 and appliedFillRule is left unset.
    if (outers.empty()) {
        out.fallbackPolicy = 1;
        return out;
    }
    // Every non-outer loop must have its first vertex on or inside some outer loop; the first loop
    // that fails sets the fallback.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].points.size() < 3 || out.outerBoundary[i])
            continue;
        const Point2d& p = loops[i].points.front();
        bool supported = false;
        for (std::size_t o : outers) {
            if (loops[o].points.size() >= 3 && pointOnOrInsideLoop(p, loops[o].points, tol)) {
                supported = true;
                break;
            }
        }
        if (!supported) {
            out.fallbackPolicy = 1;
            return out;
        }
    }
    // Reached only when all loops are supported, which sets appliedFillRule to 1.
    out.appliedFillRule = 1;
    return out;
}

std::vector<std::uint8_t> classifyFaceSamples(const std::vector<Point2d>& samples, const std::vector<RawLoop>& loops,
                                              double tol, std::int32_t appliedFillRule, std::int32_t fillRule)
{
    const LoopClassification c = classifyRawLoops(loops, fillRule, tol);
    // The caller's appliedFillRule is used only when classification applied the outer rule;
    // otherwise rule 0 is used. Fill flags act as loopEnabled and outer flags as loopPrimary.
    const std::int32_t mode = c.appliedFillRule != 0 ? appliedFillRule : 0;
    return classifyFillPoints(samples, loops, c.fillBoundary, c.outerBoundary, fillRule, mode, tol);
}

} // namespace mervik::geometry
