/*
 * Sweeps a vertical scanline left to right across 2D segments. initScanlineEdgeTable turns each
 * segment wider than t in x into a start and an end event, sorted by x. advanceScanlineEdgeTable
 * moves a cursor through those events, setting flags and appending to an active list, and
 * retireScanlineEdges drops the segments that end at x and compacts that list. The crossing
 * queries then report heights or a height order for the active segments that meet x on a chosen
 * side. The table points at the caller's segment vector, which must outlive it, and its cursor
 * only moves forward, so x must not decrease between calls.
 */
#include "ShapeKernel/ScanlineEdgeTable.h"

#include "ShapeKernel/Extents.h"
#include "ToleranceSort.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

namespace {

// Tests whether the span [x0, x1] meets x, with each end widened or narrowed by t. Interior
// excludes both ends, Closed includes both, Right keeps the start but not the end, and Left keeps
// the end but not the start. For x0 = 0, x1 = 10, t = 0.01 and x = 10, only Closed and Left hold.
bool crossesScanline(const SweepSwLnSegment& s, double x, double t, ScanlineSide side)
{
    switch (side) {
    case ScanlineSide::Interior:
        return x > s.x0 + t && x < s.x1 - t;
    case ScanlineSide::Closed:
        return x >= s.x0 - t && x <= s.x1 + t;
    case ScanlineSide::Right:
        return x >= s.x0 - t && x < s.x1 - t;
    case ScanlineSide::Left:
        return x > s.x0 + t && x <= s.x1 + t;
    }
    return false;
}

ScanlineSide sideOf(bool includeEnds)
{
    return includeEnds ? ScanlineSide::Closed : ScanlineSide::Interior;
}

// The flag stops a segment from entering the list twice. A segment whose flag is cleared later
// stays in the list until retireScanlineEdges compacts it, so every reader also checks isActive.
void activate(ScanlineEdgeTable& table, std::uint64_t segment)
{
    if (table.activeFlags[segment] == 0) {
        table.activeFlags[segment] = 1;
        table.activeList.push_back(segment);
    }
}

bool isActive(const ScanlineEdgeTable& table, std::uint64_t segment)
{
    return segment < table.activeFlags.size() && table.activeFlags[segment] != 0;
}

} // namespace

void initScanlineEdgeTable(const std::vector<SweepSwLnSegment>& segments, double t, ScanlineEdgeTable& table)
{
    table.segments = &segments;
    table.events.clear();
    table.activeList.clear();
    // Resetting every flag and the cursor means init also restarts a sweep over the same or new
    // segments.
    table.activeFlags.assign(segments.size(), 0);
    table.cursor = 0;
    table.events.reserve(2 * segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SweepSwLnSegment& s = segments[i];
        // A segment whose x1 - x0 is not above t (vertical, shorter than t, or reversed) gets no
        // events and is never active.
        if (s.x1 - s.x0 > t) {
            table.events.push_back({s.x0, i, true});
            table.events.push_back({s.x1, i, false});
        }
    }
    // Events more than t apart sort by x. Nearer events put starts before ends and then the lower
    // segment index first, so at a shared x the starts come ahead of the ends, which the
    // start-only second loop of advanceScanlineEdgeTable relies on.
    toleranceSort(table.events, [t](const ScanlineEdgeEvent& a, const ScanlineEdgeEvent& b) {
        if (std::fabs(a.x - b.x) > t)
            return a.x < b.x;
        if (a.isStart != b.isStart)
            return a.isStart;
        return a.segment < b.segment;
    });
}

void advanceScanlineEdgeTable(ScanlineEdgeTable& table, double x, double t)
{
    auto& ev = table.events;
    // Every event left of x - t is settled here: a start becomes active, and an end only clears
    // its flag, leaving list removal to retireScanlineEdges.
    while (table.cursor < ev.size() && ev[table.cursor].x < x - t) {
        const ScanlineEdgeEvent& e = ev[table.cursor];
        if (e.isStart)
            activate(table, e.segment);
        else
            table.activeFlags[e.segment] = 0;
        ++table.cursor;
    }
    // Starts up to x + t are admitted now, but the loop stops at the first end, so a segment
    // ending at x still counts for Closed and Left queries until the retire call.
    while (table.cursor < ev.size() && ev[table.cursor].x <= x + t && ev[table.cursor].isStart) {
        activate(table, ev[table.cursor].segment);
        ++table.cursor;
    }
}

void retireScanlineEdges(ScanlineEdgeTable& table, double x, double t)
{
    auto& ev = table.events;
    // Compaction runs only when the next event is an end within t of x, so a scanline with no ends
    // costs no pass over the list.
    if (table.cursor >= ev.size() || ev[table.cursor].isStart || ev[table.cursor].x > x + t)
        return;
    while (table.cursor < ev.size() && !ev[table.cursor].isStart && ev[table.cursor].x <= x + t) {
        table.activeFlags[ev[table.cursor].segment] = 0;
        ++table.cursor;
    }
    auto& active = table.activeList;
    // Removes both the segments retired just above and those whose ends advanceScanlineEdgeTable
    // already consumed.
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](std::uint64_t s) { return !isActive(table, s); }),
                 active.end());
}

void scanlineCrossingHeights(const ScanlineEdgeTable& table, double x, double t, bool includeEnds,
                             std::vector<double>& heights)
{
    scanlineCrossingHeights(table, x, t, sideOf(includeEnds), heights);
}

// Heights come out in active-list order, which is the order the segments were admitted, not
// sorted.
void scanlineCrossingHeights(const ScanlineEdgeTable& table, double x, double t, ScanlineSide side,
                             std::vector<double>& heights)
{
    heights.clear();
    if (!table.segments || table.activeList.empty())
        return;
    const auto& segs = *table.segments;
    heights.reserve(table.activeList.size());
    for (std::uint64_t i : table.activeList) {
        if (isActive(table, i) && i < segs.size() && crossesScanline(segs[i], x, t, side))
            heights.push_back(sweepSwLnHeightAt(segs[i], x));
    }
}

void scanlineCrossingOrder(const ScanlineEdgeTable& table, double x, double t, bool includeEnds,
                           std::vector<std::int32_t>& order)
{
    scanlineCrossingOrder(table, x, t, sideOf(includeEnds), order);
}

void scanlineCrossingOrder(const ScanlineEdgeTable& table, double x, double t, ScanlineSide side,
                           std::vector<std::int32_t>& order)
{
    order.clear();
    if (!table.segments || table.activeList.empty())
        return;
    // Clamping keeps slopeTol above zero: t = 0 gives slopeTol = 1e-18.
    t = std::max(t, 1e-12);
    const auto& segs = *table.segments;
    std::vector<ScanlineCrossing> crossings;
    crossings.reserve(table.activeList.size());
    for (std::uint64_t i : table.activeList) {
        if (isActive(table, i) && i < segs.size() && crossesScanline(segs[i], x, t, side))
            crossings.push_back({sweepSwLnHeightAt(segs[i], x), segs[i].slope, i});
    }
    const double slopeTol = t * 1e-6;
    // Heights more than t apart sort ascending. Nearer heights, such as two segments meeting at x,
    // sort by slope, so slopes -1 and 0.5 at the same height put -1 first; any remaining tie goes
    // to the lower index.
    toleranceSort(crossings, [t, slopeTol](const ScanlineCrossing& a, const ScanlineCrossing& b) {
        if (std::fabs(a.height - b.height) > t)
            return a.height < b.height;
        if (std::fabs(a.slope - b.slope) > slopeTol)
            return a.slope < b.slope;
        return a.segment < b.segment;
    });
    order.reserve(crossings.size());
    for (const ScanlineCrossing& c : crossings)
        order.push_back(static_cast<std::int32_t>(c.segment));
}

void snapshotCrossingHeights(const SweepSwLnSnapshot& snapshot, const std::vector<SweepSwLnSegment>& segments,
                             double x, double t, bool includeEnds, std::vector<double>& heights)
{
    snapshotCrossingHeights(snapshot, segments, x, t, sideOf(includeEnds), heights);
}

// Reads the snapshot's stored order instead of a table's active list and keeps that order.
// Negative or out-of-range indices are skipped.
void snapshotCrossingHeights(const SweepSwLnSnapshot& snapshot, const std::vector<SweepSwLnSegment>& segments,
                             double x, double t, ScanlineSide side, std::vector<double>& heights)
{
    heights.clear();
    if (snapshot.order.empty())
        return;
    heights.reserve(snapshot.order.size());
    for (std::int32_t i : snapshot.order) {
        if (i >= 0 && static_cast<std::size_t>(i) < segments.size() &&
            crossesScanline(segments[i], x, t, side))
            heights.push_back(sweepSwLnHeightAt(segments[i], x));
    }
}

bool scanlineMeetsEdgeEnd(const ScanlineEdgeTable& table, double x, double t)
{
    // After the advance to x, every event within t of x sits just before or at the cursor: the
    // events behind lie before x - t, except the starts admitted up to x + t. The sort keeps
    // events within t of each other in any order, hence the look back to x - 2t.
    const auto& ev = table.events;
    const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(table.cursor, ev.size()));
    for (std::size_t i = c; i < ev.size() && ev[i].x <= x + 2 * t; ++i) {
        if (std::fabs(ev[i].x - x) <= t)
            return true;
    }
    for (std::size_t i = c; i-- > 0;) {
        if (ev[i].x < x - 2 * t)
            break;
        if (std::fabs(ev[i].x - x) <= t)
            return true;
    }
    return false;
}

// Fills segments and one loop id per segment, loop by loop. If loops and loopIds differ in size,
// both outputs stay empty.
void buildLoopSweepSwLnSegments(const std::vector<std::vector<Point2d>>& loops,
                                const std::vector<std::int32_t>& loopIds, double t,
                                std::vector<SweepSwLnSegment>& segments, std::vector<std::int32_t>& segmentLoopIds,
                                double weld, std::int32_t adaptiveMinPoints, bool adaptive)
{
    segments.clear();
    segmentLoopIds.clear();
    if (loops.size() != loopIds.size())
        return;
    std::size_t total = 0;
    for (const auto& l : loops)
        total += l.size();
    segments.reserve(total);
    segmentLoopIds.reserve(total);
    // A weld that is non-positive or non-finite falls back to t.
    const double w = (weld > 0.0 && std::isfinite(weld)) ? weld : t;
    const bool adaptiveOn = adaptive && adaptiveMinPoints >= 3;
    for (std::size_t d = 0; d < loops.size(); ++d) {
        double e = w;
        // Only loops with more points than adaptiveMinPoints (which must be at least 3) get a weld
        // scaled to their bounding box. For example, a box diagonal of 1000 gives max(w, 0.35).
        if (adaptiveOn && loops[d].size() > static_cast<std::size_t>(adaptiveMinPoints)) {
            Extents2d box;
            for (const Point2d& p : loops[d])
                box.addPoint(p);
            if (box.isValidExtents())
                e = std::max(w, 3.5e-4 * box.minPoint().distanceTo(box.maxPoint()));
        }
        const std::size_t before = segments.size();
        appendLoopSweepSwLnSegments(loops[d], e, segments);
        segmentLoopIds.insert(segmentLoopIds.end(), segments.size() - before, loopIds[d]);
    }
}

} // namespace mervik::geometry
