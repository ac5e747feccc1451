#pragma once
// Active-edge table over sweep segments for vertical scanlines walked in increasing x, with the
// crossing queries of one scanline. One thread at a time; the segment list must outlive the table
// and keep its length.

#include "ShapeKernel/SweepLine.h"

#include <cstdint>
#include <vector>

namespace mervik::geometry {

struct ScanlineEdgeEvent
{
    double x = 0.0;
    std::uint64_t segment = 0;
    bool isStart = false;
};

struct ScanlineEdgeTable
{
    const std::vector<SweepSwLnSegment>* segments = nullptr; // not owned
    std::vector<ScanlineEdgeEvent> events;
    // Activated edges; may still hold retired ones until retireScanlineEdges compacts it.
    std::vector<std::uint64_t> activeList;
    std::vector<std::uint8_t> activeFlags;
    std::uint64_t cursor = 0;
};

struct ScanlineCrossing
{
    double height = 0.0;
    double slope = 0.0;
    std::uint64_t segment = 0;
};

// Which edges a crossing query counts at scanline x (within t):
// - Interior: edges with neither end near x;
// - Closed: every edge whose x range reaches x, both ends included;
// - Right: half-open [x0, x1), the edges that go on to the right of x;
// - Left: half-open (x0, x1], the edges that come from the left of x.
// With Right or Left a loop vertex on the scanline counts once where the loop passes through it and
// twice or not at all where it turns back, so even-odd pairing stays right at every vertex.
enum class ScanlineSide : std::uint8_t
{
    Interior,
    Closed,
    Right,
    Left,
};

// Sets the table up for a segment list; edges not wider than t never become active.
void initScanlineEdgeTable(const std::vector<SweepSwLnSegment>& segments, double t, ScanlineEdgeTable& table);
// Activates and deactivates edges for scanline x (x must not decrease between calls).
void advanceScanlineEdgeTable(ScanlineEdgeTable& table, double x, double t);
// Deactivates the edges ending up to x + t and compacts the active list.
void retireScanlineEdges(ScanlineEdgeTable& table, double x, double t);
// Heights at x of the active edges that cross x, in active-list order. includeEnds false leaves
// out edges with an end within t of x.
void scanlineCrossingHeights(const ScanlineEdgeTable& table, double x, double t, bool includeEnds,
                             std::vector<double>& heights);
void scanlineCrossingHeights(const ScanlineEdgeTable& table, double x, double t, ScanlineSide side,
                             std::vector<double>& heights);
// Indices of the active edges that cross x, bottom to top (ties by slope, then index).
void scanlineCrossingOrder(const ScanlineEdgeTable& table, double x, double t, bool includeEnds,
                           std::vector<std::int32_t>& order);
void scanlineCrossingOrder(const ScanlineEdgeTable& table, double x, double t, ScanlineSide side,
                           std::vector<std::int32_t>& order);
// Heights at x of a snapshot's segments that cross x, in the snapshot's order.
void snapshotCrossingHeights(const SweepSwLnSnapshot& snapshot, const std::vector<SweepSwLnSegment>& segments,
                             double x, double t, bool includeEnds, std::vector<double>& heights);
void snapshotCrossingHeights(const SweepSwLnSnapshot& snapshot, const std::vector<SweepSwLnSegment>& segments,
                             double x, double t, ScanlineSide side, std::vector<double>& heights);
// True when an edge has an end within t of x (the table advanced to x): there the Right and Left
// queries may differ.
bool scanlineMeetsEdgeEnd(const ScanlineEdgeTable& table, double x, double t);
// Edges of several loops with the id of the loop each came from. Nothing when loops and loopIds
// differ in length. With adaptive set and adaptiveMinPoints >= 3, a loop of more points is welded
// at least at 3.5e-4 of its box diagonal.
void buildLoopSweepSwLnSegments(const std::vector<std::vector<Point2d>>& loops,
                                const std::vector<std::int32_t>& loopIds, double t,
                                std::vector<SweepSwLnSegment>& segments, std::vector<std::int32_t>& segmentLoopIds,
                                double weld, std::int32_t adaptiveMinPoints, bool adaptive);

} // namespace mervik::geometry
