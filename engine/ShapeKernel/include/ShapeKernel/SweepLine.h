#pragma once
// Left-to-right sweep over 2D segments with a distance and an angle tolerance: keeps the vertical
// order of the segments cut by the sweep line, finds their crossings and reports every event point
// (segment ends and crossings) to a catcher, in order.
//
// A run keeps no shared state and runs on its caller's thread; the segment array, counters and
// snapshot lists belong to the caller. Memory exhaustion propagates as std::bad_alloc, possibly
// after the caller's segments were snapped.

#include "ShapeKernel/Point2d.h"

#include <cstdint>
#include <vector>

namespace mervik::geometry {

// One edge, left end first. slope is +inf for a vertical edge; the sweep ignores every segment
// whose slope is not below +inf (vertical or NaN).
struct SweepSwLnSegment
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double slope = 0.0;
};

struct SweepSwLnTolerance
{
    double angleTolerance = 0.0;
    double distanceTolerance = 0.0;
};

enum class SweepSwLnEventRole : std::uint8_t {
    Start = 0,
    End = 1,
    Crossing = 2,
};

struct SweepSwLnEventEntry
{
    std::int32_t segment = -1;
    SweepSwLnEventRole role = SweepSwLnEventRole::Start;
};

// first is the segment that is lower just before the crossing.
struct SweepSwLnCrossing
{
    std::int32_t first = -1;
    std::int32_t second = -1;
    double x = 0.0;
    double y = 0.0;
};

// One event: its point and the status from bottom to top, taken before the event changes it.
struct SweepSwLnSnapshot
{
    double x = 0.0;
    double y = 0.0;
    std::vector<std::int32_t> order;
};

// Read-only look at the status during onEvent; valid only for the duration of the call.
class SweepSwLnStatusView
{
public:
    explicit SweepSwLnStatusView(const void* status) : m_status(status) {}
    std::size_t size() const;
    // Appends the segment indices from bottom to top.
    void appendOrder(std::vector<std::int32_t>& out) const;

private:
    const void* m_status;
};

// Read-only look at the event queue during onEvent.
class SweepSwLnQueueView
{
public:
    explicit SweepSwLnQueueView(std::size_t size) : m_size(size) {}
    // Events still queued, the current one included.
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
};

class SweepSwLnEventCatcher
{
public:
    virtual ~SweepSwLnEventCatcher() = default;
    // Called once per event, in event order; entries are the segments with an entry at the event.
    virtual void onEvent(const Point2d& point, const SweepSwLnStatusView& status,
                         ArrayView<SweepSwLnEventEntry> entries, const SweepSwLnQueueView& queue) = 0;
};

// Runs the whole sweep. Snaps x0/x1 of segments whose ends fall within the distance tolerance
// of an earlier event's x.
void runSweepSwLn(SweepSwLnEventCatcher& catcher, std::vector<SweepSwLnSegment>& segments,
                  const SweepSwLnTolerance& tolerance);

// Counts the events into *counter (may be null; set to 0 first). Snaps the caller's segments.
void countSweepSwLnEvents(std::vector<SweepSwLnSegment>& segments, double tol, std::uint64_t* counter);

// Counts the events over the edges of two lists of closed loops (welded at tol).
void countLoopSweepSwLnEvents(const std::vector<std::vector<Point2d>>& loopsA,
                              const std::vector<std::vector<Point2d>>& loopsB, double tol,
                              std::uint64_t* counter);

// One snapshot per event; the list is emptied first.
void collectSweepSwLnSnapshots(std::vector<SweepSwLnSegment>& segments, double tol,
                               std::vector<SweepSwLnSnapshot>& snapshots);

// Segments of two lists of closed loops, welded at weld when it is positive and finite, else tol.
void buildSweepSwLnSegments(const std::vector<std::vector<Point2d>>& loopsA,
                            const std::vector<std::vector<Point2d>>& loopsB, double tol,
                            std::vector<SweepSwLnSegment>& out, double weld);

// Appends the segments of one closed loop: points within w of the last kept one are merged, a
// last point within w of the first is dropped, edges not longer than w or with |dx| < w are left
// out. A loop of two distinct points yields the same segment twice.
void appendLoopSweepSwLnSegments(ArrayView<Point2d> points, double w, std::vector<SweepSwLnSegment>& out);

// True with the crossing point when a and b cross away from their ends (further than the
// distance tolerance) and are not near-parallel (sine of their angle above the angle tolerance).
bool intersectSweepSwLnSegments(const SweepSwLnSegment& a, const SweepSwLnSegment& b,
                                const SweepSwLnTolerance& tolerance, Point2d& point);

// Height of a segment at x: y0 left of it, y1 right of it, linear in between.
inline double sweepSwLnHeightAt(const SweepSwLnSegment& s, double x)
{
    if (x < s.x0)
        return s.y0;
    if (x > s.x1)
        return s.y1;
    return s.y0 + (x - s.x0) * s.slope;
}

} // namespace mervik::geometry
