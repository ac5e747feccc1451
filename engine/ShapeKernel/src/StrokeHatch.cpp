// Stroke hatching: parallel scanline segments clipped to an outer loop with holes, text boxes cut
// out, in 2D and in a 3D plane; with the optional self-check of the incremental sweep.

#include "HatchFill.h"

#include "ShapeKernel/HatchPatternOps.h"
#include "ShapeKernel/HatchSpans.h"
#include "ShapeKernel/ScanlineEdgeTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace mervik::geometry::hatch {

namespace {

using StrokeParams = HatchDiscretizer::StrokeParams;
using StrokeResult2d = HatchDiscretizer::StrokeResult2d;
using Segment = HatchDiscretizer::StrokeSegment2d;
using Sample = HatchDiscretizer::SweepMismatchSample;
using Hotspot = HatchDiscretizer::SweepMismatchHotspot;

constexpr std::size_t kMaxSamples = 64;
constexpr std::size_t kMaxHotspots = 16;

bool finite(double v)
{
    return std::isfinite(v);
}

// Spans of sorted ordinates paired (0, 1), (2, 3), ... The ordinates come from half-open
// crossing queries, so two equal ones are a loop turning back on the scanline (or two loops
// touching there) and cancel instead of merging into one.
void pairCrossingsEvenOdd(std::vector<double>& ys, double s, double x, std::vector<Segment>& out)
{
    // Clears out first, so fewer than two ordinates give no spans. With an odd count the last
    // ordinate stays unpaired. Pairs no more than s apart are dropped. Example: ys {5, 1, 3, 4}
    // with s = 0.1 sort to 1, 3, 4, 5 and give the spans (1, 3) and (4, 5).
    out.clear();
    if (ys.size() < 2)
        return;
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < ys.size(); i += 2) {
        if (ys[i + 1] - ys[i] > s)
            out.push_back({Point2d(x, ys[i]), Point2d(x, ys[i + 1])});
    }
}

// The union of two sorted interval lists; intervals that overlap or meet within s become one.
void uniteIntervals(const std::vector<Interval>& a, const std::vector<Interval>& b, double s,
                    std::vector<Interval>& out)
{
    // Both inputs must already be sorted, because std::merge keeps the order only then. The loop
    // then compacts out in place: kept counts the intervals that remain, and each next one either
    // stretches the last kept interval or starts a new one. Example: a {(0, 2)} and b {(2.05, 3)}
    // with s = 0.1 become (0, 3); with s = 0 they stay apart.
    out.clear();
    out.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kept > 0 && out[i].first <= out[kept - 1].second + s)
            out[kept - 1].second = std::max(out[kept - 1].second, out[i].second);
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
}

// The parts longer than s that both sorted lists cover.
void intersectIntervals(const std::vector<Interval>& a, const std::vector<Interval>& b, double s,
                        std::vector<Interval>& out)
{
    // Tests every pair from a and b, so the cost is |a| times |b|. The result is sorted at the end
    // because the pairs come out in the order of a. Example: (0, 5) with (3, 8) and s = 0.1 gives
    // (3, 5).
    out.clear();
    for (const Interval& p : a) {
        for (const Interval& q : b) {
            const double lo = std::max(p.first, q.first);
            const double hi = std::min(p.second, q.second);
            if (hi - lo > s)
                out.emplace_back(lo, hi);
        }
    }
    std::sort(out.begin(), out.end());
}

// Segments on the scanline at x as sorted intervals.
void toIntervals(const std::vector<Segment>& in, std::vector<Interval>& out)
{
    out.clear();
    // Endpoints are ordered per segment, so the direction of a segment does not matter.
    for (const Segment& g : in)
        out.emplace_back(std::min(g.start.y, g.end.y), std::max(g.start.y, g.end.y));
    std::sort(out.begin(), out.end());
}

// Compares the incremental crossings of one sweep state against the sweep-line snapshots.
class SweepSelfCheck
{
public:
    // m_edges is only a reference, so the edge vector passed in must outlive the check. In this
    // file that is fillEdges or boxEdges, which outlive diag. The snapshots are built from a copy,
    // while m_edges keeps the edges as given.
    explicit SweepSelfCheck(const std::vector<SweepSwLnSegment>& edges, double s) : m_edges(edges)
    {
        std::vector<SweepSwLnSegment> copy = edges; // the pass snaps the segments it gets
        collectSweepSwLnSnapshots(copy, s, m_snapshots);
    }

    // True on a mismatch at x.
    bool mismatchAt(const ScanlineEdgeTable& state, double x, double s, bool inclusive)
    {
        if (m_snapshots.empty())
            return false;
        // m_cursor only moves forward, so calls must come with non-decreasing x. It settles on the
        // last snapshot at or before x + s.
        while (m_cursor + 1 < m_snapshots.size() && m_snapshots[m_cursor + 1].x <= x + s)
            ++m_cursor;
        // Before the first snapshot there is nothing to compare, so no mismatch is reported.
        if (m_snapshots[m_cursor].x > x + s)
            return false;
        // Both lists are filled for the same x and side rule. They are sorted before the
        // element-wise comparison, so the order each source reports them in does not matter.
        scanlineCrossingHeights(state, x, s, inclusive, m_incremental);
        snapshotCrossingHeights(m_snapshots[m_cursor], m_edges, x, s, inclusive, m_snapshot);
        std::sort(m_incremental.begin(), m_incremental.end());
        std::sort(m_snapshot.begin(), m_snapshot.end());
        if (m_incremental.size() != m_snapshot.size())
            return true;
        for (std::size_t i = 0; i < m_snapshot.size(); ++i) {
            // Heights may differ by up to 8 s. The negated comparison also counts a NaN difference
            // as a mismatch.
            if (!(std::fabs(m_incremental[i] - m_snapshot[i]) <= 8.0 * s))
                return true;
        }
        return false;
    }

private:
    const std::vector<SweepSwLnSegment>& m_edges;
    std::vector<SweepSwLnSnapshot> m_snapshots;
    std::size_t m_cursor = 0;
    // Scratch buffers kept across calls so each scanline does not reallocate.
    std::vector<double> m_incremental;
    std::vector<double> m_snapshot;
};

// Holds the self-checks for the fill edges and the text-box edges, the first mismatch samples, and
// per-x hotspot buckets. Exists only when collectSweepDiagnostics is set.
struct Diagnostics
{
    Diagnostics(const std::vector<SweepSwLnSegment>& fillEdges, const std::vector<SweepSwLnSegment>& boxEdges,
                double s, StrokeResult2d& result)
        : fill(fillEdges, s), box(boxEdges, s)
    {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        // Events are counted on copies, as with the snapshots. The fill and box totals are summed
        // into one count on the result.
        std::vector<SweepSwLnSegment> copy = fillEdges;
        countSweepSwLnEvents(copy, s, &a);
        copy = boxEdges;
        countSweepSwLnEvents(copy, s, &b);
        result.setSweepLineEventCount(a + b);
        buckets.reserve(64);
    }

    // Each call adds one to the total and one to either the fill counter or the text-box counter.
    void count(StrokeResult2d& result, bool isFill)
    {
        result.setSweepSnapshotMismatchCount(result.sweepSnapshotMismatchCount() + 1);
        if (isFill)
            result.setSweepFillSnapshotMismatchCount(result.sweepFillSnapshotMismatchCount() + 1);
        else
            result.setSweepTextboxSnapshotMismatchCount(result.sweepTextboxSnapshotMismatchCount() + 1);
    }

    void noteScanline(double x, double s, bool fillMismatch, bool boxMismatch)
    {
        // Scanlines without any mismatch leave no sample and no bucket, so every bucket ends with
        // a count of at least one.
        if (!fillMismatch && !boxMismatch)
            return;
        if (samples.size() < kMaxSamples)
            samples.push_back({x, fillMismatch, boxMismatch});
        // Buckets are x rounded to a multiple of s. Example: s = 0.01, x = 1.234 gives q = 123.4
        // and bucket 123, while x = 1.236 gives bucket 124. Quotients of 9e18 or more fall into
        // bucket 0 to keep llround in range.
        const double q = x / s;
        const long long bucket = std::fabs(q) < 9e18 ? std::llround(q) : 0;
        // try_emplace leaves an existing entry alone, so a hotspot's x is the first x seen in its
        // bucket.
        auto it = buckets.try_emplace(bucket, Hotspot{x, 0, 0, 0}).first;
        // A scanline that mismatches in both tables adds two to the total.
        it->second.count += std::uint64_t(fillMismatch) + std::uint64_t(boxMismatch);
        it->second.fillCount += std::uint64_t(fillMismatch);
        it->second.textboxCount += std::uint64_t(boxMismatch);
    }

    // Called only when at least one bucket exists. It moves samples out, so the object is spent
    // afterwards.
    void finish(StrokeResult2d& result)
    {
        std::vector<Hotspot> all;
        all.reserve(buckets.size());
        for (const auto& entry : buckets)
            all.push_back(entry.second);
        // Sorts by the given count in descending order, with ties broken by ascending x, then
        // keeps at most kMaxHotspots. With dropZero set, hotspots whose count for that kind is
        // zero are left out.
        auto ranked = [&](auto key, bool dropZero) {
            std::vector<Hotspot> list;
            for (const Hotspot& h : all) {
                if (!dropZero || key(h) != 0)
                    list.push_back(h);
            }
            std::sort(list.begin(), list.end(), [&](const Hotspot& a, const Hotspot& b) {
                return key(a) != key(b) ? key(a) > key(b) : a.x < b.x;
            });
            if (list.size() > kMaxHotspots)
                list.resize(kMaxHotspots);
            return list;
        };
        auto total = ranked([](const Hotspot& h) { return h.count; }, false);
        auto fillList = ranked([](const Hotspot& h) { return h.fillCount; }, true);
        auto boxList = ranked([](const Hotspot& h) { return h.textboxCount; }, true);
        StrokeDiagnosticsAccess::setLists(result, std::move(samples), std::move(total), std::move(fillList),
                                          std::move(boxList));
    }

    SweepSelfCheck fill;
    SweepSelfCheck box;
    std::vector<Sample> samples;
    std::unordered_map<long long, Hotspot> buckets;
};

// Cuts text-box spans out of one fill span: the pieces left go to pieces, the removed parts to cuts.
void cutTextBoxes(double x, double y0, double y1, const std::vector<Segment>& boxes, double s,
                  std::vector<std::pair<double, double>>& pieces, std::vector<std::pair<double, double>>& next,
                  std::vector<Segment>& cuts)
{
    // Starts from the whole span. Each box splits every remaining piece it overlaps by more than
    // s. A box that reaches less than s into a piece leaves it untouched. cuts is appended to and
    // never cleared here. Example: span (0, 10), box (3, 5), s = 0.1 gives the cut (3, 5) and the
    // pieces (0, 3) and (5, 10).
    pieces.assign(1, {y0, y1});
    for (const Segment& b : boxes) {
        // Boxes are read with start.y as the low end. The box spans built in this file are
        // ascending.
        const double b0 = b.start.y;
        const double b1 = b.end.y;
        next.clear();
        for (const auto& [a, c] : pieces) {
            if (b1 <= a + s || b0 >= c - s) {
                next.emplace_back(a, c);
                continue;
            }
            const double lo = std::max(b0, a);
            const double hi = std::min(b1, c);
            if (hi - lo > s)
                cuts.push_back({Point2d(x, lo), Point2d(x, hi)});
            // Leftover slivers of s or less beside the box are dropped rather than kept as pieces.
            if (a + s < b0)
                next.emplace_back(a, b0);
            if (b1 < c - s)
                next.emplace_back(b1, c);
        }
        pieces.swap(next);
    }
}

} // namespace

bool hatchStroke2d(const Loop& outer, const std::vector<Loop>& holes, const StrokeParams& params,
                   StrokeResult2d& result)
{
    result.clear();
    // Any non-finite coordinate in the outer loop or in a hole refuses the whole hatch.
    if (!allFinite(outer) || !std::all_of(holes.begin(), holes.end(), [](const Loop& h) { return allFinite(h); }))
        return false;
    const double t = effectiveTolerance(params.tolerance);
    Loop normOuter;
    if (!normalizeLoop2d(outer, t, normOuter))
        return false;
    std::vector<PreparedLoop> loops;
    if (!buildPreparedLoops(normOuter, holes, params.holeLoopTypes, params.fillStyle, t, false, loops))
        return false;

    std::vector<Loop> textBoxes;
    // Only holes that have a type word are considered as text boxes. A hole becomes a box when its
    // word has 0x8 set, it participates under the fill style, and neither bit of 0x101 is set.
    const std::size_t typed = std::min(holes.size(), params.holeLoopTypes.size());
    for (std::size_t i = 0; i < typed; ++i) {
        const std::uint32_t w = params.holeLoopTypes[i];
        if (!(w & 0x8u) || !rawLoopParticipates(w, params.fillStyle) || (w & 0x101u))
            continue;
        Loop box;
        // A box that fails to normalize, or whose first point is neither inside nor on the outer
        // loop, fails the whole call.
        if (!normalizeLoop2d(holes[i], t, box) || !pointInOrOnLoop(box.front(), normOuter))
            return false;
        textBoxes.push_back(std::move(box));
    }
    if (!markHoleLoops(params.fillStyle, loops))
        return false;

    // When compat words are wanted but are missing or their count does not match the loops, they
    // are derived and placed in a copy of the parameters. The caller's params stay untouched.
    // words must live until the sweep returns, since the ArrayView points into it.
    const StrokeParams* used = &params;
    StrokeParams copy;
    std::vector<std::uint32_t> words;
    const ArrayView<std::uint32_t> given = params.strokeLoopCompatTypes;
    if (params.useLoopCompatTypes && params.algorithm == 1 && (given.empty() || given.count != loops.size())) {
        words = loopCompatWords(loops, params.holeLoopTypes, params.outerLoopType, params.fillStyle);
        copy = params;
        copy.strokeLoopCompatTypes = ArrayView<std::uint32_t>(words.data(), words.size());
        used = &copy;
    }
    return sweepStrokeScanlines(loops, textBoxes, *used, result);
}

bool sweepStrokeScanlines(const std::vector<PreparedLoop>& loops, const std::vector<Loop>& textBoxes,
                          const StrokeParams& params, StrokeResult2d& result,
                          std::vector<ScanlineSideIntervals>* sideIntervals,
                          const std::vector<double>* extraScanlines)
{
    if (sideIntervals)
        sideIntervals->clear();
    result.clear();
    const double spacing = params.spacing;
    const double offset = params.offset;
    // Refused: no loops, spacing of 1e-9 or less (or NaN), a non-finite offset or angle, or any
    // algorithm other than 1.
    if (loops.empty() || !(spacing > 1e-9) || !finite(spacing) || !finite(offset) || !finite(params.angle) ||
        params.algorithm != 1)
        return false;
    const double t = effectiveTolerance(params.tolerance);
    const double sweepTol = finite(params.sweepTolerance) ? params.sweepTolerance : 0.0;
    // s is the one tolerance used throughout the sweep: the larger of the sweep tolerance and the
    // effective tolerance. A non-finite sweep tolerance counts as 0.
    const double s = std::max(sweepTol, t);
    // A weld distance of -1 means no edge merging.
    const double weld = (params.edgeMergeTolerance > 0.0 && finite(params.edgeMergeTolerance)) ? params.edgeMergeTolerance
                                                                                                : -1.0;
    const double ca = std::cos(params.angle);
    const double sa = std::sin(params.angle);
    // m selects inclusive boundary handling. Scanlines and span ends on a boundary are kept rather
    // than pulled in by s.
    const bool m = params.boundaryMode == 1;

    // Extent in the hatch frame first: an impossible scan is refused before anything is built.
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    auto widen = [&](const Loop& loop) {
        for (const Point2d& p : loop) {
            // The hatch-frame x is the projection on (cos, sin) of the angle. Scanlines are the
            // lines of constant x.
            const double x = p.x * ca + p.y * sa;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    };
    for (const PreparedLoop& l : loops)
        widen(l.points);
    for (const Loop& b : textBoxes)
        widen(b);
    if (!finite(minX) || !finite(maxX))
        return false;
    std::int64_t kmin = 0;
    std::int64_t kmax = -1;
    bool rangeOk = maxX - minX > s;
    if (rangeOk) {
        // Inclusive mode widens the range by s and exclusive mode narrows it. The index quotients
        // get another s of slack. Example: extent 0 to 10, offset 0, spacing 2.5, s = 0.001,
        // exclusive: lo = 0.001 and hi = 9.999 give qlo = 0 and qhi = 4, so k runs from 0 to 4.
        const double lo = m ? minX - s : minX + s;
        const double hi = m ? maxX + s : maxX - s;
        const double qlo = std::ceil((lo - offset) / spacing - s);
        const double qhi = std::floor((hi - offset) / spacing + s);
        rangeOk = lo <= hi;
        if (rangeOk) {
            // Quotients outside +-2^62 cannot become indices; more than kMaxScanlines is refused
            // before any working list is built.
            if (!finite(qlo) || !finite(qhi) || std::fabs(qlo) > 4.6e18 || std::fabs(qhi) > 4.6e18 ||
                qhi - qlo >= static_cast<double>(HatchDiscretizer::kMaxScanlines))
                return false;
            // Both quotients were bounded to about ±4.6e18 above, so the casts stay within int64.
            kmin = static_cast<std::int64_t>(qlo);
            kmax = static_cast<std::int64_t>(qhi);
        }
    }

    // Turns points into the hatch frame as (along, across). The loop below turns results back with
    // the inverse rotation.
    auto rotate = [&](const Loop& src) {
        Loop out;
        out.reserve(src.size());
        for (const Point2d& p : src)
            out.emplace_back(p.x * ca + p.y * sa, -p.x * sa + p.y * ca);
        return out;
    };
    std::vector<Loop> rl;
    rl.reserve(loops.size());
    for (const PreparedLoop& l : loops)
        rl.push_back(rotate(l.points));
    std::vector<Loop> rtb;
    rtb.reserve(textBoxes.size());
    for (const Loop& b : textBoxes)
        rtb.push_back(rotate(b));

    const ArrayView<std::uint32_t> compat = params.strokeLoopCompatTypes;
    // The typed setup needs exactly one compat word per loop.
    const bool typedSetup = params.useLoopCompatTypes && !compat.empty() && compat.count == loops.size();
    // Every fill edge knows its loop: the typed spans read the loop's word, the nesting rule counts
    // crossings per loop.
    std::vector<SweepSwLnSegment> fillEdges;
    std::vector<std::int32_t> edgeLoopIds;
    {
        std::vector<std::int32_t> ids(loops.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = static_cast<std::int32_t>(i);
        // Adaptive tolerance applies only in the typed setup. Both branches fill edgeLoopIds,
        // which the nesting rule reads.
        if (typedSetup)
            buildLoopSweepSwLnSegments(rl, ids, s, fillEdges, edgeLoopIds, weld, params.adaptiveToleranceMinPoints,
                                       params.adaptiveTolerance);
        else
            buildLoopSweepSwLnSegments(rl, ids, s, fillEdges, edgeLoopIds, weld, 0, false);
    }
    std::vector<SweepSwLnSegment> boxEdges;
    // Text-box edges carry no loop ids.
    buildSweepSwLnSegments(rtb, {}, s, boxEdges, weld);

    std::unique_ptr<Diagnostics> diag;
    // Diagnostics are built before the range check just below, so the event count is recorded even
    // when no scanline runs.
    if (params.collectSweepDiagnostics)
        diag = std::make_unique<Diagnostics>(fillEdges, boxEdges, s, result);
    if (!rangeOk || kmin > kmax)
        return false;

    ScanlineEdgeTable fillState;
    ScanlineEdgeTable boxState;
    initScanlineEdgeTable(fillEdges, s, fillState);
    initScanlineEdgeTable(boxEdges, s, boxState);
    // Typed spans also need one loop id per fill edge.
    const bool useTyped = typedSetup && !fillEdges.empty() && edgeLoopIds.size() == fillEdges.size();
    // The nesting rule filters candidates whenever compat types are off, or when only typed spans
    // are wanted.
    const bool nestingRule = !params.useLoopCompatTypes || params.typedSpansOnly;

    // A scanline through a vertex is evaluated from both sides with half-open crossing rules: the
    // right side counts the edges that go on to larger x, the left side those that come from
    // smaller x. Where no edge ends on the scanline both sides agree and one pass does.
    struct Side
    {
        ScanlineSide rule = ScanlineSide::Right;
        std::vector<Segment> fill;     // fill spans before text boxes
        std::vector<Segment> cuts;     // removed by text boxes
        std::vector<Interval> kept;    // final candidates, sorted
        bool noCrossings = false;      // too few crossings for any span
        std::vector<std::int32_t> crossings; // fill edges crossing the scanline, bottom to top
        // Crossings of this side as (height, loop), for the nesting rule.
        std::vector<std::pair<double, std::int32_t>> loopCrossings;
    };
    // sides[0] uses the right rule and is always evaluated. sides[1] is used only on vertex
    // scanlines.
    Side sides[2];
    sides[1].rule = ScanlineSide::Left;

    std::vector<StrokeSpan> spans;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<double> heights;
    std::vector<Segment> boxSpans;
    std::vector<Segment> boxLeft;
    std::vector<Interval> boxUnion;
    std::vector<std::pair<double, double>> pieces;
    std::vector<std::pair<double, double>> next;
    std::vector<Interval> finals;
    std::vector<Interval> scratchA;
    std::vector<Interval> scratchB;
    std::vector<Segment> merged;
    // Per-loop flags, indexed by loop id. touched lists the ids set by the last test, so each test
    // resets only those rather than every loop.
    std::vector<std::uint8_t> loopInside(loops.size(), 0);
    std::vector<std::uint8_t> loopOnBoundary(loops.size(), 0);
    std::vector<std::int32_t> touched;

    // Used when no side has crossings at all. The box table is advanced and retired too, so both
    // tables leave this x together.
    auto skipScanline = [&](double x) {
        advanceScanlineEdgeTable(boxState, x, s);
        retireScanlineEdges(fillState, x, s);
        retireScanlineEdges(boxState, x, s);
    };
    auto fillSpansOf = [&](double x, Side& side) {
        side.fill.clear();
        side.noCrossings = false;
        // One pass over the active edges per side: the typed spans, the even-odd pairing and the
        // nesting rule all read these crossings.
        scanlineCrossingOrder(fillState, x, s, side.rule, side.crossings);
        auto evenOdd = [&] {
            heights.clear();
            for (std::int32_t i : side.crossings)
                heights.push_back(sweepSwLnHeightAt(fillEdges[i], x));
            pairCrossingsEvenOdd(heights, s, x, side.fill);
        };
        // Typed path with two or more crossings: the typed spans come first, and even-odd pairing
        // is the fallback when they are empty and not exclusive. With fewer than two crossings,
        // even-odd always yields nothing, so noCrossings becomes true. Under typedSpansOnly it
        // stays false, and the scanline then only retires fill edges.
        if (useTyped) {
            if (side.crossings.size() >= 2) {
                buildStrokeSpans(params.fillStyle, side.crossings, spans, nullptr, edgeLoopIds, compat.data,
                                 params.typedSpansOnly);
                pairs.clear();
                for (const auto& [a, b] : spans)
                    pairs.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
                appendScanlineSpans(pairs, fillEdges, x, s, side.fill);
                if (side.fill.empty() && !params.typedSpansOnly)
                    evenOdd();
            } else if (!params.typedSpansOnly) {
                evenOdd();
                side.noCrossings = side.fill.empty();
            }
        } else if (side.crossings.size() < 2) {
            side.noCrossings = true;
        } else {
            evenOdd();
        }
    };
    // The point (x, y) seen from one side: inside a loop when an odd number of that loop's crossings
    // lie above y; on its boundary (answering boundaryMode) when one lies within s of y.
    auto keepCandidate = [&](const Side& side, double y) {
        // Resets only the flags set by the previous call.
        for (std::int32_t j : touched) {
            loopInside[j] = 0;
            loopOnBoundary[j] = 0;
        }
        touched.clear();
        // A crossing within s of y marks that loop's boundary. Otherwise each crossing above y
        // flips the loop's parity.
        for (const auto& [h, j] : side.loopCrossings) {
            if (!loopInside[j] && !loopOnBoundary[j])
                touched.push_back(j);
            if (std::fabs(h - y) <= s)
                loopOnBoundary[j] = 1;
            else if (h > y)
                loopInside[j] ^= 1;
        }
        auto contains = [&](std::size_t j) { return loopOnBoundary[j] ? m : loopInside[j] != 0; };
        // Loop 0 is the outer loop. A point outside it is never kept.
        if (!contains(0))
            return false;
        // Fill style 1 rejects any point contained in a loop of depth 1.
        if (params.fillStyle == 1) {
            for (std::size_t j = 1; j < loops.size(); ++j) {
                if (loops[j].depth == 1 && contains(j))
                    return false;
            }
            return true;
        }
        // Finds the deepest containing loop. Ties keep the lower index because the comparison is
        // strict.
        std::size_t deepest = 0;
        for (std::size_t j = 1; j < loops.size(); ++j) {
            if ((deepest == 0 || loops[j].depth > loops[deepest].depth) && contains(j))
                deepest = j;
        }
        const PreparedLoop& d = loops[deepest];
        // Under fill style 0, a hole that is the deepest containing loop still lets the point
        // through when it has no children and lies deeper than 1.
        if (params.fillStyle == 0 && deepest != 0)
            return !d.isHole || (d.children.empty() && d.depth > 1);
        return !d.isHole;
    };
    // Text boxes cut where either side sees them: a hatch line along a box edge stays out of it.
    auto textBoxSpansAt = [&](double x, bool bothSides) {
        // Box spans normally come from the right side only. At a box vertex the left side is
        // united with them at zero tolerance.
        scanlineCrossingHeights(boxState, x, s, ScanlineSide::Right, heights);
        pairCrossingsEvenOdd(heights, s, x, boxSpans);
        if (!bothSides)
            return;
        scanlineCrossingHeights(boxState, x, s, ScanlineSide::Left, heights);
        pairCrossingsEvenOdd(heights, s, x, boxLeft);
        toIntervals(boxSpans, scratchA);
        toIntervals(boxLeft, scratchB);
        uniteIntervals(scratchA, scratchB, 0.0, boxUnion);
        boxSpans.clear();
        for (const Interval& i : boxUnion)
            boxSpans.push_back({Point2d(x, i.first), Point2d(x, i.second)});
    };
    auto finishSide = [&](double x, Side& side) {
        side.cuts.clear();
        side.kept.clear();
        // Loop crossings are rebuilt from this side's crossings only when the nesting rule needs
        // them.
        if (nestingRule) {
            side.loopCrossings.clear();
            for (std::int32_t i : side.crossings)
                side.loopCrossings.emplace_back(sweepSwLnHeightAt(fillEdges[i], x), edgeLoopIds[i]);
        }
        for (const Segment& span : side.fill) {
            cutTextBoxes(x, span.start.y, span.end.y, boxSpans, s, pieces, next, side.cuts);
            for (const auto& [y0, y1] : pieces) {
                // Pieces of s or less are dropped, and each remaining piece is judged by its
                // midpoint.
                if (y1 - y0 <= s)
                    continue;
                if (nestingRule && !keepCandidate(side, 0.5 * (y0 + y1)))
                    continue;
                side.kept.emplace_back(y0, y1);
            }
        }
        // kept must be sorted for uniteIntervals and intersectIntervals.
        std::sort(side.kept.begin(), side.kept.end());
    };

    // Scanlines of the grid, and between them one at every extra position.
    static const std::vector<double> kNone;
    // Extra positions must be ascending, because nextVertex only moves forward.
    const std::vector<double>& vertexXs = extraScanlines ? *extraScanlines : kNone;
    std::size_t nextVertex = 0;
    std::int64_t k = kmin;
    double lastX = -std::numeric_limits<double>::infinity();
    for (;;) {
        const double gridX = k <= kmax ? static_cast<double>(k) * spacing + offset
                                       : std::numeric_limits<double>::infinity();
        // Extra positions within s of the last scanline are skipped.
        while (nextVertex < vertexXs.size() && vertexXs[nextVertex] <= lastX + s)
            ++nextVertex;
        double x = gridX;
        // An extra position is used only when it lies more than s before the next grid line. Past
        // kmax, gridX is infinite, so the remaining extras are taken before the loop breaks.
        // Example: spacing 1, extras {2.5, 3.0005}, s = 0.001: x runs 0, 1, 2, 2.5, 3, and 3.0005
        // is then skipped.
        if (nextVertex < vertexXs.size() && vertexXs[nextVertex] < gridX - s)
            x = vertexXs[nextVertex++];
        else if (k <= kmax)
            ++k;
        else
            break;
        lastX = x;
        // Exclusive mode skips scanlines within s of the extent, as they only graze the boundary.
        if (!m && (x <= minX + s || x >= maxX - s))
            continue;
        advanceScanlineEdgeTable(fillState, x, s);
        bool fillMismatch = false;
        bool boxMismatch = false;
        // The check runs right after advancing, so it sees the table exactly as the spans below
        // do.
        if (diag && diag->fill.mismatchAt(fillState, x, s, m)) {
            fillMismatch = true;
            diag->count(result, true);
        }
        const bool fillVertex = scanlineMeetsEdgeEnd(fillState, x, s);
        fillSpansOf(x, sides[0]);
        if (fillVertex)
            fillSpansOf(x, sides[1]);
        const bool anyFill = !sides[0].fill.empty() || (fillVertex && !sides[1].fill.empty());
        if (!anyFill) {
            if (sides[0].noCrossings && (!fillVertex || sides[1].noCrossings))
                skipScanline(x);
            else
                retireScanlineEdges(fillState, x, s);
            continue;
        }

        // The box table is advanced only on scanlines that have fill spans.
        advanceScanlineEdgeTable(boxState, x, s);
        if (diag && diag->box.mismatchAt(boxState, x, s, true)) {
            boxMismatch = true;
            diag->count(result, false);
        }
        const bool boxVertex = scanlineMeetsEdgeEnd(boxState, x, s);
        const bool twoSides = fillVertex || boxVertex;
        // A vertex in the box edges alone still needs two sides. The fill is the same from both
        // sides there, so side 0 is copied. finishSide rebuilds loop crossings from these
        // crossings.
        if (twoSides && !fillVertex) {
            sides[1].fill = sides[0].fill;
            sides[1].crossings = sides[0].crossings;
        }
        textBoxSpansAt(x, boxVertex);
        finishSide(x, sides[0]);
        if (twoSides)
            finishSide(x, sides[1]);

        HatchDiscretizer::StrokeScanline2d record;
        record.setX(x);
        // Active edge counts are recorded before and after retiring, around this scanline's work.
        record.setFillActiveEdgesPre(static_cast<std::int32_t>(fillState.activeList.size()));
        record.setTextboxActiveEdgesPre(static_cast<std::int32_t>(boxState.activeList.size()));
        if (twoSides) {
            // Inclusive: what either side covers (a line through a corner stays whole); exclusive:
            // only what both sides cover (the boundary points on the scanline stay out).
            if (m)
                uniteIntervals(sides[0].kept, sides[1].kept, s, finals);
            else
                intersectIntervals(sides[0].kept, sides[1].kept, s, finals);
            auto unite = [&](const std::vector<Segment>& a, const std::vector<Segment>& b) {
                toIntervals(a, scratchA);
                toIntervals(b, scratchB);
                std::vector<Interval> all;
                uniteIntervals(scratchA, scratchB, s, all);
                merged.clear();
                for (const Interval& i : all)
                    merged.push_back({Point2d(x, i.first), Point2d(x, i.second)});
                return ArrayView<Segment>(merged.data(), merged.size());
            };
            // Raw and cut intervals of the two sides are united within s, so a vertex scanline
            // records each covered part once.
            record.assignRawIntervals(unite(sides[0].fill, sides[1].fill));
            record.assignCutIntervals(unite(sides[0].cuts, sides[1].cuts));
        } else {
            finals = sides[0].kept;
            record.assignRawIntervals(ArrayView<Segment>(sides[0].fill.data(), sides[0].fill.size()));
            record.assignCutIntervals(ArrayView<Segment>(sides[0].cuts.data(), sides[0].cuts.size()));
        }

        for (auto [y0, y1] : finals) {
            if (y1 - y0 <= s)
                continue;
            // Exclusive mode pulls each end in by s and drops what is left at s or less. Example:
            // (2, 5) with s = 0.1 becomes (2.1, 4.9).
            if (!m) {
                y0 += s;
                y1 -= s;
                if (y1 - y0 <= s)
                    continue;
            }
            // The segment goes back to world coordinates, while the record keeps the hatch-frame
            // interval.
            result.appendSegment(
                {Point2d(x * ca - y0 * sa, x * sa + y0 * ca), Point2d(x * ca - y1 * sa, x * sa + y1 * ca)});
            record.appendInterval({Point2d(x, y0), Point2d(x, y1)});
        }
        retireScanlineEdges(fillState, x, s);
        retireScanlineEdges(boxState, x, s);
        record.setFillActiveEdgesPost(static_cast<std::int32_t>(fillState.activeList.size()));
        record.setTextboxActiveEdgesPost(static_cast<std::int32_t>(boxState.activeList.size()));
        if (diag)
            diag->noteScanline(x, s, fillMismatch, boxMismatch);
        // Scanlines are stored only when they have final intervals. sideIntervals is pushed under
        // the same condition, so its entries line up with the stored scanlines. A one-sided
        // scanline repeats the side 0 list.
        if (!record.emptyIntervals()) {
            result.appendScanline(std::move(record));
            if (sideIntervals)
                sideIntervals->push_back({sides[0].kept, twoSides ? sides[1].kept : sides[0].kept});
        }
    }

    result.setSweepRotMinX(minX);
    result.setSweepRotMaxX(maxX);
    result.setSweepRotExtentValid(true);
    // Hotspot lists are written only when a mismatch was seen.
    if (diag && !diag->buckets.empty())
        diag->finish(result);
    result.setValid(true);
    return true;
}

bool hatchStroke3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const StrokeParams& params,
                   HatchDiscretizer::StrokeResult3d& result)
{
    result.clear();
    // The outer loop needs at least three points. Holes are checked only for finite coordinates.
    if (outer.size() < 3 || !allFinite(outer) ||
        !std::all_of(holes.begin(), holes.end(), [](const Loop3d& h) { return allFinite(h); }))
        return false;
    // The plane frame rests on the first outer point and params.normal. All loops are mapped into
    // it and hatched in 2D.
    const PlaneFrame frame = buildPlaneFrame(outer.front(), params.normal);
    const Loop outer2d = toPlane(frame, outer);
    std::vector<Loop> holes2d;
    holes2d.reserve(holes.size());
    for (const Loop3d& h : holes)
        holes2d.push_back(toPlane(frame, h));

    StrokeResult2d flat;
    if (!hatchStroke2d(outer2d, holes2d, params, flat) || !flat.isValid())
        return false;
    using Segment3d = HatchDiscretizer::StrokeSegment3d;
    auto lift = [&](const Segment& s) {
        return Segment3d{frame.toWorld(s.start.x, s.start.y), frame.toWorld(s.end.x, s.end.y)};
    };
    // Lifts a list of 2D segments into out, clearing it first. The same buffer is refilled for the
    // raw, cut and final lists of each scanline.
    auto liftAll = [&](ArrayView<Segment> in, std::vector<Segment3d>& out) {
        out.clear();
        for (const Segment& s : in)
            out.push_back(lift(s));
        return ArrayView<Segment3d>(out.data(), out.size());
    };
    result.reserveSegments(flat.segmentCount());
    for (const Segment& s : flat.segmentsView())
        result.appendSegment(lift(s));
    result.reserveScanlines(flat.scanlineCount());
    std::vector<Segment3d> buffer;
    for (const HatchDiscretizer::StrokeScanline2d& line : flat.scanlinesView()) {
        HatchDiscretizer::StrokeScanline3d out;
        // D is the scanline's hatch-frame x from the 2D result.
        out.setD(line.x());
        out.setFillActiveEdgesPre(line.fillActiveEdgesPre());
        out.setFillActiveEdgesPost(line.fillActiveEdgesPost());
        out.setTextboxActiveEdgesPre(line.textboxActiveEdgesPre());
        out.setTextboxActiveEdgesPost(line.textboxActiveEdgesPost());
        out.assignRawIntervals(liftAll(line.rawIntervalsView(), buffer));
        out.assignCutIntervals(liftAll(line.cutIntervalsView(), buffer));
        out.assignIntervals(liftAll(line.intervalsView(), buffer));
        result.appendScanline(std::move(out));
    }
    result.setValid(true);
    return true;
}

} // namespace mervik::geometry::hatch
