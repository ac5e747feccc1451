/*
 * Checks the sweep over x-ordered segments against hand-worked cases and against brute force.
 * Small helpers build segments with x0 <= x1 and a precomputed slope. Two catchers record each
 * event's point, its entries and the status order that appendOrder reports. Fixed cases pin event
 * counts, snapshot orders, x snapping into the caller's vector and how shared ends are thinned.
 * Random rounds compare the result with pairwise intersection and compare incremental status
 * repair with the full walk. The last tests build segments from polygon loops and require the
 * sweep to finish on cyclic crossings and on huge, infinite or NaN coordinates.
 */
#include "ShapeKernel/SweepLine.h"

#include "../src/SweepLineInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <random>

namespace mervik::geometry::test {
namespace {

// Swaps the ends when needed so that x0 <= x1, then stores the slope; for example seg(2, 2, 0, 0)
// becomes (0, 0)-(2, 2) with slope 1.
SweepSwLnSegment seg(double ax, double ay, double bx, double by)
{
    if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // A vertical segment gets an infinite slope; the "vertical only" case expects such segments to
    // raise no events.
    const double slope = bx == ax ? INFINITY : (by - ay) / (bx - ax);
    return {ax, ay, bx, by, slope};
}

// Takes the segments by value because the sweep rewrites the abscissas it snaps (see
// XSnappingRewritesTheCallersSegments), so the case table stays unchanged.
std::uint64_t countEvents(std::vector<SweepSwLnSegment> segs, double tol)
{
    std::uint64_t n = 0;
    countSweepSwLnEvents(segs, tol, &n);
    return n;
}

// Records every event with its entries.
struct EntryCatcher : SweepSwLnEventCatcher
{
    struct Event
    {
        Point2d p;
        std::vector<SweepSwLnEventEntry> entries;
        std::vector<std::int32_t> order;
    };
    std::vector<Event> events;
    // Keeps a copy of the event's entries together with the status order that the view reports
    // during this callback.
    void onEvent(const Point2d& p, const SweepSwLnStatusView& status, ArrayView<SweepSwLnEventEntry> entries,
                 const SweepSwLnQueueView&) override
    {
        Event e{p, {entries.begin(), entries.end()}, {}};
        status.appendOrder(e.order);
        events.push_back(std::move(e));
    }
};

TEST(SweepLineTest, EventCounts)
{
    const double d = 1e-6;
    struct Case
    {
        const char* label;
        std::vector<SweepSwLnSegment> segs;
        std::uint64_t events;
    };
    // Worked counts: "shared end" gives (0, 0), (1, 1) and (2, 0); "crossing" gives four ends plus
    // (1, 1); "T junction" gives only its four ends; the last case gives six ends plus crossings
    // at (1, 1), (2, 2) and (3, 1). The two threshold cases differ only in the gap between the
    // start abscissas: exactly d gives three events and 1.5e-6 gives four.
    const Case cases[] = {
        {"empty", {}, 0},
        {"vertical only", {seg(1, 0, 1, 5), seg(2, 0, 2, 1)}, 0},
        {"NaN slope ignored", {{0, 0, 1, 1, NAN}}, 0},
        {"shared end", {seg(0, 0, 1, 1), seg(1, 1, 2, 0)}, 3},
        {"crossing", {seg(0, 0, 2, 2), seg(0, 2, 2, 0)}, 5},
        {"T junction", {seg(0, 0, 2, 0), seg(1, 0, 3, 1)}, 4},
        {"meeting within d of an end", {seg(0, 0, 2, 2), seg(0, 2, 1 + 0.5e-6, 1 - 0.5e-6)}, 4},
        {"near-parallel pair", {seg(0, 0, 10, 0), seg(0, -2e-6, 10, 2e-6)}, 4},
        {"x exactly d apart is one event", {seg(0, 0, 2, 0), seg(1e-6, 5, 2, 7)}, 3},
        {"x beyond d apart", {seg(0, 0, 2, 0), seg(1.5e-6, 5, 2, 7)}, 4},
        {"both ends on one event", {seg(0, 0, 5e-7, 0)}, 1},
        {"two crossings of three segments", {seg(0, 0, 4, 4), seg(0, 4, 4, 0), seg(0, 1, 4, 1)}, 6 + 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countEvents(c.segs, d), c.events) << c.label;

    // The counter starts at 42 and the snapshot vector holds two entries, which shows that both
    // calls reset their output and do not add to it.
    std::uint64_t counter = 42;
    std::vector<SweepSwLnSegment> none;
    countSweepSwLnEvents(none, d, &counter);
    EXPECT_EQ(counter, 0u);
    std::vector<SweepSwLnSnapshot> snaps(2);
    collectSweepSwLnSnapshots(none, d, snaps);
    EXPECT_TRUE(snaps.empty());
}

TEST(SweepLineTest, CrossingSnapshotsShowTheOrderExchanged)
{
    std::vector<SweepSwLnSegment> segs{seg(0, 0, 2, 2), seg(0, 2, 2, 0)};
    std::vector<SweepSwLnSnapshot> snaps;
    collectSweepSwLnSnapshots(segs, 1e-6, snaps);
    ASSERT_EQ(snaps.size(), 5u);
    EXPECT_DOUBLE_EQ(snaps[2].x, 1.0);
    EXPECT_DOUBLE_EQ(snaps[2].y, 1.0);
    // Each snapshot shows the status as the earlier events left it. At the crossing (1, 1) the
    // order is still {0, 1}, the event at (2, 0) already sees it exchanged, and at (2, 2) only
    // segment 0 is left.
    EXPECT_EQ(snaps[2].order, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(snaps[3].order, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(snaps[4].order, (std::vector<std::int32_t>{0}));
}

TEST(SweepLineTest, CollinearCompanionsAllCrossAtOneEvent)
{
    // 0 and 1 overlap on one line; 2 crosses both at (2, 2).
    std::vector<SweepSwLnSegment> segs{seg(0, 0, 4, 4), seg(1, 1, 3, 3), seg(0, 4, 4, 0)};
    EntryCatcher catcher;
    runSweepSwLn(catcher, segs, {1e-6, 1e-6});
    const auto at = std::find_if(catcher.events.begin(), catcher.events.end(),
                                 [](const auto& e) { return std::fabs(e.p.x - 2) < 1e-9; });
    ASSERT_NE(at, catcher.events.end());
    // All three segments pass through (2, 2), so one event carries three Crossing entries. The
    // seven events are the six ends plus that one crossing.
    ASSERT_EQ(at->entries.size(), 3u);
    for (const SweepSwLnEventEntry& e : at->entries)
        EXPECT_EQ(e.role, SweepSwLnEventRole::Crossing) << e.segment;
    EXPECT_EQ(catcher.events.size(), 7u);
    // After the crossing the descending segment is lowest; the companions stay together.
    const auto after = std::next(at);
    // The next event is (3, 3), and its snapshot already shows the exchange made at (2, 2).
    EXPECT_EQ(after->order.front(), 2);
}

TEST(SweepLineTest, XSnappingRewritesTheCallersSegments)
{
    // Within d in x the lower point comes first: the chain takes the x of (1 + 9e-7, -5).
    const double first = 1 + 9e-7;
    std::vector<SweepSwLnSegment> segs{seg(0, 0, 1, 0), seg(1 + 5e-7, 5, 3, 6), seg(first, -5, 4, -6)};
    std::uint64_t n = 0;
    countSweepSwLnEvents(segs, 1e-6, &n);
    // The three points near x = 1 lie far apart in y, so they stay separate events: six ends and
    // no crossings.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(segs[0].x1, first) << "an end takes the x into x1";
    EXPECT_EQ(segs[1].x0, first) << "a start takes it into x0";
    EXPECT_EQ(segs[1].slope, (6.0 - 5.0) / (3 - (1 + 5e-7))) << "slope is not recomputed";
    EXPECT_EQ(segs[0].x0, 0.0);
}

TEST(SweepLineTest, SegmentWithBothEndsOnOneEventStaysInTheStatus)
{
    std::vector<SweepSwLnSegment> segs{seg(0, 0, 5e-7, 0), seg(1, 1, 2, 1)};
    std::vector<SweepSwLnSnapshot> snaps;
    collectSweepSwLnSnapshots(segs, 1e-6, snaps);
    // The 5e-7 long segment gives one event at (0, 0), and the other two events are the ends of
    // segment 1. Segment 0 is still listed at the last one.
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps.back().order, (std::vector<std::int32_t>{0, 1}));
}

TEST(SweepLineTest, FanThinningKeepsOneOfThreeAndTwoOfFourSharedEnds)
{
    for (int shared : {3, 4}) {
        std::vector<SweepSwLnSegment> segs;
        // Adds 3 or 4 identical copies of (0, 0)-(10, 5), then distinct descending segments from
        // (0, 0) until there are 11 in all.
        for (int i = 0; i < shared; ++i)
            segs.push_back(seg(0, 0, 10, 5));
        for (int i = 0; segs.size() < 11; ++i)
            segs.push_back(seg(0, 0, 5, -1.0 - i));
        std::vector<SweepSwLnSnapshot> snaps;
        collectSweepSwLnSnapshots(segs, 1e-6, snaps);
        ASSERT_GE(snaps.size(), 2u);
        const auto& order = snaps[1].order; // after the fan's start event
        const auto kept = std::count_if(order.begin(), order.end(), [&](std::int32_t s) { return s < shared; });
        EXPECT_EQ(kept, shared == 3 ? 1 : 2) << shared << " shared ends";
        // The descending segments all stay; for example, with 4 shared the order holds 7 + 2 = 9
        // entries.
        EXPECT_EQ(order.size(), 11u - shared + kept);
    }
}

TEST(SweepLineTest, LoopSegments)
{
    struct Case
    {
        const char* label;
        std::vector<Point2d> loop;
        double w;
        std::size_t segments;
    };
    // The closing edge counts, so two points give a forward and a back edge, and a final point
    // equal to the first adds a zero-length edge that is dropped. In the square, only the bottom
    // and top edges survive.
    const Case cases[] = {
        {"two points give the same segment twice", {{0, 0}, {1, 1}}, 1e-6, 2},
        {"points within w give nothing", {{0, 0}, {1e-7, 0}, {0, 1e-7}}, 1e-6, 0},
        {"repeated closing point dropped", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 1e-6, 2},
        {"vertical edges left out", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1e-6, 2},
        {"one point", {{0, 0}}, 1e-6, 0},
    };
    for (const Case& c : cases) {
        std::vector<SweepSwLnSegment> out;
        appendLoopSweepSwLnSegments(c.loop, c.w, out);
        EXPECT_EQ(out.size(), c.segments) << c.label;
        for (const SweepSwLnSegment& s : out)
            EXPECT_LE(s.x0, s.x1) << c.label;
    }
    std::vector<SweepSwLnSegment> both;
    // The first triangle gives three edges; the second loses its vertical edge (6, 5)-(6, 6) and
    // gives two.
    buildSweepSwLnSegments({{{0, 0}, {2, 1}, {1, 3}}}, {{{5, 5}, {6, 5}, {6, 6}}}, 1e-6, both, -1.0);
    EXPECT_EQ(both.size(), 5u);
    std::uint64_t n = 0;
    countLoopSweepSwLnEvents({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {}, 1e-6, &n);
    EXPECT_EQ(n, 4u) << "a square: two horizontal edges, four corners";
}

TEST(SweepLineTest, IntersectionTest)
{
    const SweepSwLnTolerance tol{1e-6, 1e-6};
    Point2d p;
    // Only a crossing inside both segments counts: a meeting at the end (1, 1) is rejected, and so
    // are parallel and NaN segments.
    EXPECT_TRUE(intersectSweepSwLnSegments(seg(0, 0, 2, 2), seg(0, 2, 2, 0), tol, p));
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_FALSE(intersectSweepSwLnSegments(seg(0, 0, 2, 2), seg(1, 1, 3, 0), tol, p)) << "meeting at an end";
    EXPECT_FALSE(intersectSweepSwLnSegments(seg(0, 0, 2, 0), seg(0, 1, 2, 1), tol, p)) << "parallel";
    EXPECT_FALSE(intersectSweepSwLnSegments(seg(0, 0, 1, 1), {0, NAN, 1, 0, NAN}, tol, p)) << "NaN";
}

// Draws ends either on a 9 by 9 integer grid or uniformly in [0, 100). Any pair less than 1e-3
// apart in x is redrawn, so no segment is vertical or nearly so.
std::vector<SweepSwLnSegment> randomSegments(std::mt19937& rng, int n, bool grid)
{
    std::uniform_real_distribution<double> u(0, 100);
    std::uniform_int_distribution<int> g(0, 8);
    std::vector<SweepSwLnSegment> segs;
    while (static_cast<int>(segs.size()) < n) {
        Point2d a, b;
        if (grid) {
            a = Point2d(g(rng), g(rng));
            b = Point2d(g(rng), g(rng));
        } else {
            a = Point2d(u(rng), u(rng));
            b = Point2d(u(rng), u(rng));
        }
        if (std::fabs(a.x - b.x) < 1e-3)
            continue;
        segs.push_back(seg(a.x, a.y, b.x, b.y));
    }
    return segs;
}

// Well separated: all abscissas of ends and crossings differ by more than 1e-3, crossings stay
// clear of the ends and no angle is small.
bool wellSeparated(const std::vector<SweepSwLnSegment>& segs, std::size_t& crossings)
{
    std::vector<double> xs;
    crossings = 0;
    for (const auto& s : segs) {
        xs.push_back(s.x0);
        xs.push_back(s.x1);
    }
    const SweepSwLnTolerance loose{1e-2, 1e-2};
    const SweepSwLnTolerance tight{1e-9, 1e-9};
    for (std::size_t i = 0; i < segs.size(); ++i) {
        for (std::size_t j = i + 1; j < segs.size(); ++j) {
            Point2d p, q;
            // Each pair must give the same answer under the 1e-9 and 1e-2 tolerances. This rejects
            // crossings within about 1e-2 of an end, which the loose test turns down.
            const bool hit = intersectSweepSwLnSegments(segs[i], segs[j], tight, p);
            if (hit != intersectSweepSwLnSegments(segs[i], segs[j], loose, q))
                return false;
            if (hit) {
                ++crossings;
                xs.push_back(p.x);
            }
        }
    }
    // End and crossing abscissas are sorted together, so any two events closer than 1e-3 in x
    // reject the whole set.
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 1; k < xs.size(); ++k) {
        if (xs[k] - xs[k - 1] < 1e-3)
            return false;
    }
    return true;
}

TEST(SweepLineTest, RandomCrossingsAgreeWithBruteForce)
{
    std::mt19937 rng(7);
    int checked = 0;
    // Sets of 4 to 12 segments are tried until 60 have passed the separation filter, or 400 rounds
    // have run.
    for (int round = 0; round < 400 && checked < 60; ++round) {
        const auto segs = randomSegments(rng, 4 + round % 9, false);
        std::size_t crossings = 0;
        if (!wellSeparated(segs, crossings))
            continue;
        ++checked;
        auto work = segs;
        std::vector<SweepSwLnSnapshot> snaps;
        collectSweepSwLnSnapshots(work, 1e-9, snaps);
        // With no merged events, the count is two ends per segment plus one per crossing.
        EXPECT_EQ(snaps.size(), 2 * segs.size() + crossings) << "round " << round;
        for (const SweepSwLnSnapshot& s : snaps) {
            for (std::size_t k = 1; k < s.order.size(); ++k) {
                // Neighbours in the status must rise in height at the event's x, within 1e-7;
                // heights come from the untouched copy because work may have been snapped.
                EXPECT_LE(sweepSwLnHeightAt(segs[s.order[k - 1]], s.x), sweepSwLnHeightAt(segs[s.order[k]], s.x) + 1e-7)
                    << "round " << round << " at x " << s.x;
            }
        }
    }
    EXPECT_GE(checked, 30);
}

struct SnapshotCollector : SweepSwLnEventCatcher
{
    std::vector<SweepSwLnSnapshot> snaps;
    void onEvent(const Point2d& p, const SweepSwLnStatusView& status, ArrayView<SweepSwLnEventEntry>,
                 const SweepSwLnQueueView&) override
    {
        SweepSwLnSnapshot s{p.x, p.y, {}};
        status.appendOrder(s.order);
        snaps.push_back(std::move(s));
    }
};

TEST(SweepLineTest, IncrementalRepairMatchesTheFullWalk)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const bool grid = round % 2 == 1;
        auto a = randomSegments(rng, 5 + round % 25, grid);
        auto b = a;
        SnapshotCollector incremental, full;
        // Each run gets its own copy of the segments, since both rewrite snapped abscissas. The
        // last argument picks incremental repair (false) or the full walk (true).
        detail::runSweepSwLn(incremental, a, {1e-6, 1e-6}, false);
        detail::runSweepSwLn(full, b, {1e-6, 1e-6}, true);
        ASSERT_EQ(incremental.snaps.size(), full.snaps.size()) << "round " << round;
        for (std::size_t k = 0; k < full.snaps.size(); ++k) {
            EXPECT_EQ(incremental.snaps[k].order, full.snaps[k].order) << "round " << round << " event " << k;
            EXPECT_EQ(incremental.snaps[k].x, full.snaps[k].x);
        }
    }
}

// Loops in the text form "L count" followed by count hex-float point pairs.
std::vector<std::vector<Point2d>> readLoops(const std::string& path)
{
    std::vector<std::vector<Point2d>> loops;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return loops;
    char tag[8];
    std::size_t n = 0;
    // A short point read only ends the inner loop. The partial loop is still kept, and the next
    // header scan decides whether reading goes on.
    while (std::fscanf(f, "%7s %zu", tag, &n) == 2) {
        std::vector<Point2d> loop(n);
        for (Point2d& p : loop) {
            if (std::fscanf(f, "%la %la", &p.x, &p.y) != 2)
                break;
        }
        loops.push_back(std::move(loop));
    }
    std::fclose(f);
    return loops;
}

// Three crossings close together are ordered in a cycle by the tolerance comparison; each
// exchange used to find the previous crossing again behind the sweep, forever.
TEST(SweepLineTest, CrossingsThatFindEachOtherAgainFinish)
{
    const auto loops = readLoops(SHAPEKERNEL_TEST_DATA_DIR "/slow-sweep-loops.txt");
    ASSERT_EQ(loops.size(), 25u);
    for (const double tol : {1e-3, 1e-6}) {
        std::vector<SweepSwLnSegment> a;
        buildSweepSwLnSegments(loops, {}, tol, a, -1.0);
        auto b = a;
        SnapshotCollector incremental, full;
        detail::runSweepSwLn(incremental, a, {tol, tol}, false);
        // The full walk orders some bundles differently here; the events must agree.
        detail::runSweepSwLn(full, b, {tol, tol}, true);
        EXPECT_EQ(incremental.snaps.size(), full.snaps.size()) << tol;
        std::uint64_t n = 0;
        countLoopSweepSwLnEvents(loops, {}, tol, &n);
        // The loop entry point must count exactly the events that the full walk reports.
        EXPECT_EQ(n, full.snaps.size()) << tol;
        if (tol == 1e-6)
            EXPECT_EQ(n, 5302u); // as before the cycle guard
    }
}

TEST(SweepLineTest, HostileCoordinatesFinish)
{
    const std::vector<std::vector<SweepSwLnSegment>> inputs = {
        {seg(0, 0, 1e300, 1e300), seg(0, 1e300, 1e300, 0), seg(-1e300, 5, 1e300, -5)},
        {{-INFINITY, 0, 0, 1, 0}, {0, 0, INFINITY, 1, 0}, seg(-1, -1, 1, 1)},
        {{0, NAN, 1, 1, NAN}, {NAN, 0, 1, 1, 1}, seg(0, 1, 1, 0)},
    };
    for (auto segs : inputs) {
        std::uint64_t n = 0;
        countSweepSwLnEvents(segs, 1e-6, &n);
        std::vector<SweepSwLnSnapshot> snaps;
        // Tolerance 0 is used here as well. The test only requires both calls to return, with
        // fewer than 100 events counted.
        collectSweepSwLnSnapshots(segs, 0.0, snaps);
        EXPECT_LT(n, 100u);
    }
}

} // namespace
} // namespace mervik::geometry::test
