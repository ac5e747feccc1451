// Pattern hatching: every family of a pattern is a stroke hatch whose clipped lines are cut into
// dashes, gaps and dots, within density limits and segment budgets; in 2D or in a 3D plane.

#include "ShapeKernel/HatchPatternOps.h"

#include "HatchFill.h"
#include "LineWeightMesh.h"
#include "PatternCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervik::geometry::hatch {
namespace {

using Seg2 = HatchDiscretizer::StrokeSegment2d;
using Seg3 = HatchDiscretizer::StrokeSegment3d;
using PatternParams = HatchDiscretizer::PatternParams;

// kDefaultSegmentBudget is both the default and the ceiling of the total segment budget, and
// kMinSegmentBudget its floor. The walk passes are bounded for each line, and so are the dots for
// each dot position on a line.
constexpr double kHalfPi = 1.5707963267948966;
constexpr std::uint64_t kDefaultSegmentBudget = 500000;
constexpr std::uint64_t kMinSegmentBudget = 5000;
constexpr double kDefaultLinesPerFamily = 65536.0;
constexpr int kMaxDashWalkPasses = 200000;
constexpr double kMaxDotsPerPosition = 2048.0;

struct Vec
{
    double x;
    double y;
};

inline double dot(const Vec& a, const Point2d& p)
{
    return a.x * p.x + a.y * p.y;
}

// x reduced modulo m into [0, m).
inline double positiveModulo(double x, double m)
{
    double r = std::fmod(x, m);
    if (r < 0.0)
        r += m;
    return r >= m ? 0.0 : r;
}

// True when every line has dashes, none above x, and at least one of magnitude at most x.
bool dotOnly(const PatternParams& p, double x)
{
    if (p.patternLineCount() == 0)
        return false;
    for (const HatchLine& line : p.patternLinesView()) {
        if (line.dashCount() == 0)
            return false;
        bool anyDot = false;
        for (const double v : line.dashesView()) {
            if (v > x)
                return false;
            anyDot = anyDot || std::fabs(v) <= x;
        }
        if (!anyDot)
            return false;
    }
    return true;
}

// A weight below 1 means no thick lines, and a converted width of 1e-9 mm or less is treated the
// same way.
bool thickLineWidth(const PatternParams& p, double& widthMm)
{
    if (p.patternLineWeight < 1)
        return false;
    widthMm = LineWeightDiscretizer::lineWeightToMillimeters(p.patternLineWeight, 0.25);
    return widthMm > 1e-9;
}

// Each band is an open two-point polyline with flat ends and miter joins.
LineWeightDiscretizer::Params bandParams(double width, double tolerance, const Vector3d& normal)
{
    LineWeightDiscretizer::Params params;
    params.width = width;
    params.startWidth = -1.0;
    params.endWidth = -1.0;
    params.endStyle = LineEndStyle::Flat;
    params.joinStyle = LineJoinStyle::Miter;
    params.miterLimit = 10.0;
    params.roundSegments = 12;
    params.closed = false;
    params.segmentTolerance = tolerance;
    params.normal = normal;
    return params;
}

// One band per segment, appended with raised indices; the first failing segment fails the build.
template <class Seg, class Discretize>
bool buildBands(const std::vector<Seg>& segments, const LineWeightDiscretizer::Params& params,
                LineWeightDiscretizer::Mesh& mesh, Discretize&& discretize)
{
    mesh.clear();
    auto& out = LineWeightMeshAccess::storage(mesh);
    out.vertices.reserve(segments.size() * 4);
    out.indices.reserve(segments.size() * 6);
    LineWeightDiscretizer::Mesh scratch;
    for (const Seg& s : segments) {
        if (!discretize(s, params, scratch))
            return false;
        const auto& part = LineWeightMeshAccess::storage(scratch);
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), part.vertices.begin(), part.vertices.end());
        for (const std::uint32_t i : part.indices)
            out.indices.push_back(i + base);
    }
    return true;
}

bool bands2d(const std::vector<Seg2>& segments, double width, double tolerance, LineWeightDiscretizer::Mesh& mesh)
{
    return buildBands(segments, bandParams(width, tolerance, Vector3d(0.0, 0.0, 1.0)), mesh,
                      [](const Seg2& s, const LineWeightDiscretizer::Params& params, LineWeightDiscretizer::Mesh& m) {
                          const Point2d pts[2] = {s.start, s.end};
                          return LineWeightDiscretizer::discretizePolyline2dMesh(ArrayView<Point2d>(pts, 2), params,
                                                                                 m);
                      });
}

bool bands3d(const std::vector<Seg3>& segments, double width, double tolerance, const Vector3d& normal,
             LineWeightDiscretizer::Mesh& mesh)
{
    return buildBands(segments, bandParams(width, tolerance, normal), mesh,
                      [](const Seg3& s, const LineWeightDiscretizer::Params& params, LineWeightDiscretizer::Mesh& m) {
                          const Point3d pts[2] = {s.start, s.end};
                          return LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d>(pts, 2), params,
                                                                                 m);
                      });
}

// Solid fill settings of a pattern in solid mode; the other fields keep their defaults.
HatchDiscretizer::Params solidParams(const PatternParams& p, const Vector3d& normal)
{
    HatchDiscretizer::Params fp;
    fp.tolerance = p.tolerance;
    fp.normal = normal;
    fp.fillStyle = p.fillStyle;
    fp.outerLoopType = p.outerLoopType;
    fp.uvScale = p.uvScale;
    fp.assignHoleLoopTypes(p.holeLoopTypesView());
    return fp;
}

// Values of one call that every family shares.
struct Setup
{
    double minSpacing = 1e-9;
    double sweepEpsilon = 0.0;
    // Length threshold: dash elements and cut pieces no longer than g are treated as dots or left
    // undrawn.
    double g = 1e-9;
    double duplicateTolerance = 1e-9;
    double densityFactor = 1.0;
    std::uint64_t segmentBudget = kDefaultSegmentBudget;
    // The per-family share of segmentBudget.
    std::uint64_t familyBudget = kDefaultSegmentBudget;
    // Upper bound on hatch lines per family, used to widen the spacing when limits apply.
    double lineCap = kDefaultLinesPerFamily;
    // Set by the caller after computeSetup: true when adaptive tolerance was requested or the
    // density check found the pattern too dense.
    bool relaxed = false;
    Point2d origin; // pattern origin, moved with the loops
};

// Example: tolerance 0.001, resolution 0, density 50, maxSegments 0, maxHatchLines 0, 3 lines
// gives minSpacing = g = 0.001, densityFactor 0.5, budget 250000, familyBudget 83333, lineCap
// 32768.
Setup computeSetup(const PatternParams& p, const Extents2d& hatchExtents, std::size_t lineCount)
{
    Setup s;
    s.minSpacing = std::max(1e-9, p.tolerance);
    if (p.resolution > 0.0)
        s.minSpacing = std::max(s.minSpacing, 0.1 * p.resolution);
    double effective = p.tolerance;
    if (p.resolution > 0.0 && std::isfinite(p.resolution)) {
        const double tr =
            extentsToleranceCandidate(hatchExtents.minPoint(), hatchExtents.maxPoint(), p.resolution);
        effective = std::max({tr, std::min(1e-4 * p.resolution, s.minSpacing), p.tolerance});
    }
    s.g = std::max(1e-9, effective);
    PatternTolerances pt;
    patternTolerancesFromExtents(pt, hatchExtents.minPoint(), hatchExtents.maxPoint(), 1e-12);
    tightenLengthTolerance(pt, p.resolution);
    s.sweepEpsilon = pt.lengthTolerance;
    s.duplicateTolerance = std::max(1e-9, s.sweepEpsilon);
    const double density = p.densityPercent / 100.0;
    // A density of 0, a negative or non-finite one gives factor 1; other values are clamped to
    // 5%..200%.
    s.densityFactor = (density > 0.0 && std::isfinite(density)) ? std::clamp(density, 0.05, 2.0) : 1.0;
    std::uint64_t n = p.maxSegments;
    // Zero, or any value at or above the default, means the default, so the budget never exceeds
    // 500000.
    if (n == 0 || n >= kDefaultSegmentBudget)
        n = kDefaultSegmentBudget;
    if (p.maxHatchLines != 0)
        n = std::min<std::uint64_t>(n, p.maxHatchLines);
    const double m = double(n) * s.densityFactor;
    // When the scaled value falls below the minimum, the unscaled n is used, and the clamp then
    // raises it to 5000. With maxHatchLines 100 and factor 0.5, m = 50, so the budget becomes
    // 5000.
    std::uint64_t budget = (std::isfinite(m) && m >= double(kMinSegmentBudget)) ? std::uint64_t(m) : n;
    s.segmentBudget = std::clamp(budget, kMinSegmentBudget, kDefaultSegmentBudget);
    s.familyBudget = lineCount >= 2 ? std::max<std::uint64_t>(1, s.segmentBudget / lineCount) : s.segmentBudget;
    const double lines = p.maxLinesPerFamily == 0 ? kDefaultLinesPerFamily : double(p.maxLinesPerFamily);
    // Never fewer than 2048 lines per family.
    s.lineCap = std::max(lines * s.densityFactor, 2048.0);
    return s;
}

// One clipped interval: t locates its hatch line across the lines, and from/to bound it along that
// line in the stroke frame.
struct Triple
{
    double t;
    double from;
    double to;
};

// Cuts segment p0-p1 (along d) by one period of dashes into drawn pieces and dots.
class DashCutter
{
public:
    DashCutter(const std::vector<double>& dashes, double period, double g, std::vector<Seg2>& segments,
               std::vector<Point2d>& dots)
        : m_dashes(dashes), m_period(period), m_g(g), m_segments(segments), m_dots(dots)
    {
    }

    // First finds where the offset falls within one period, skipping dot elements, and c keeps the
    // part of that element already used. Example: dashes {0.5, -0.25}, offset 0.6: c drops to 0.1
    // at element 1, so the line starts inside the gap with 0.15 left. When no element qualifies,
    // it restarts at element 0.
    void walk(const Point2d& p0, const Point2d& p1, double offsetIntoPattern)
    {
        m_p0 = p0;
        m_delta = p1 - p0;
        m_length = m_delta.length();
        const double len = m_length;
        // Pieces no longer than e are not drawn; skipScan moves past them instead.
        const double e = std::max(len * 1e-12, m_g / 2.0);
        const std::size_t m = m_dashes.size();

        double c = positiveModulo(offsetIntoPattern, m_period);
        std::size_t index = 0;
        bool found = false;
        for (std::size_t i = 0; i < m; ++i) {
            const double a = std::fabs(m_dashes[i]);
            if (a <= m_g)
                continue;
            if (c < a - m_g) {
                index = i;
                found = true;
                break;
            }
            c -= a;
        }
        if (!found) {
            index = 0;
            c = 0.0;
        }

        double pos = 0.0;
        int counter = 0;
        // The walk stops when less than g of the line remains or the pass cap is reached.
        while (pos < len - m_g && ++counter <= kMaxDashWalkPasses) {
            const double v = m_dashes[index];
            if (std::fabs(v) > m_g) {
                // The rest of the current element, cut off at the end of the line.
                const double piece = std::min(std::max(0.0, std::fabs(v) - c), len - pos);
                if (piece <= e) {
                    if (!skipScan(index, pos, counter, e))
                        return;
                    c = 0.0;
                    continue;
                }
                advance(v, piece, pos);
                index = (index + 1) % m;
                c = 0.0;
            } else if (v >= 0.0) {
                dotAndGaps(index, pos);
                c = 0.0;
            } else {
                if (!skipScan(index, pos, counter, e))
                    return;
                c = 0.0;
            }
        }
    }

    // Used when no dash is longer than g. Example: dashes {0, -0.5}, offset 0.2, length 1.2: the
    // dot at element start 0 falls first at x = 0.3, then at 0.8, and 1.3 is past the end. Past
    // 2048 dots the step grows: 4096 dots use every second position.
    void placeDots(double length, const Point2d& p0, const Point2d& p1, double offsetIntoPattern)
    {
        m_p0 = p0;
        m_delta = p1 - p0;
        m_length = length;
        const double h = positiveModulo(offsetIntoPattern, m_period);
        double before = 0.0;
        for (const double v : m_dashes) {
            if (std::fabs(v) <= m_g) {
                double x = positiveModulo(before - h, m_period);
                if (x <= length + m_g) {
                    const double count = std::floor(std::max(0.0, length - x) / m_period) + 1.0;
                    const double step = count <= kMaxDotsPerPosition ? 1.0 : std::ceil(count / kMaxDotsPerPosition);
                    const double advanceBy = step * m_period;
                    while (x <= length + m_g) {
                        // The clamp pulls a dot in (length, length + g] back onto the end of the
                        // line.
                        m_dots.push_back(at(std::clamp(x, 0.0, length)));
                        // A step of at most g could never pass the end, so only one dot is placed.
                        if (!(advanceBy > m_g))
                            break;
                        x += advanceBy;
                    }
                }
            }
            before += std::fabs(v);
        }
    }

private:
    // Interpolates by distance along the line; a zero-length line maps every x to p0.
    Point2d at(double x) const
    {
        const double f = m_length > 0.0 ? x / m_length : 0.0;
        return Point2d(m_p0.x + f * m_delta.x, m_p0.y + f * m_delta.y);
    }

    // Gaps and pieces no longer than g move pos without being drawn.
    void advance(double v, double piece, double& pos)
    {
        if (v > 0.0 && piece > m_g)
            m_segments.push_back({at(pos), at(pos + piece)});
        pos += piece;
    }

    // A dot at pos, then the gaps after it; the first dash or dot after them becomes current.
    void dotAndGaps(std::size_t& index, double& pos)
    {
        const std::size_t m = m_dashes.size();
        m_dots.push_back(at(pos));
        index = (index + 1) % m;
        double gaps = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const double v = m_dashes[index];
            if (v > m_g || std::fabs(v) <= m_g)
                break;
            if (v < -m_g)
                gaps += -v;
            index = (index + 1) % m;
        }
        if (gaps > m_g)
            pos = std::min(pos + gaps, m_length);
    }

    // Looks for the next element that moves the walk; false ends the walk.
    bool skipScan(std::size_t& index, double& pos, int& counter, double e)
    {
        const std::size_t m = m_dashes.size();
        index = (index + 1) % m;
        while (pos < m_length - m_g && counter < kMaxDashWalkPasses) {
            ++counter;
            const double v = m_dashes[index];
            if (v >= 0.0 && v <= m_g) {
                dotAndGaps(index, pos);
                return true;
            }
            if (std::fabs(v) > m_g) {
                const double piece = std::min(std::fabs(v), m_length - pos);
                if (piece > e) {
                    advance(v, piece, pos);
                    index = (index + 1) % m;
                    return true;
                }
            }
            index = (index + 1) % m;
        }
        return false;
    }

    const std::vector<double>& m_dashes;
    double m_period;
    double m_g;
    std::vector<Seg2>& m_segments;
    std::vector<Point2d>& m_dots;
    Point2d m_p0;
    Vector2d m_delta;
    double m_length = 0.0;
};

// Segments and dots of one family, appended to the totals within the budgets. False stops the
// family loop (the segment budget is used up).
bool hatchFamily(const HatchLine& w, const PatternParams& p, const Setup& s, const Loop& outer,
                 const std::vector<Loop>& holes, std::vector<Seg2>& segTotal, std::vector<Point2d>& dotTotal)
{
    // The stroke is called with angle b = a - pi/2, and fromFrame maps its frame's (t, y) back to
    // loop coordinates.
    const double a = w.angleRadians() + p.patternAngle;
    const double b = a - kHalfPi;
    const Vec d{std::cos(a), std::sin(a)};
    const Vec n{std::sin(a), -std::cos(a)};
    const double cb = std::cos(b);
    const double sb = std::sin(b);
    auto fromFrame = [&](double t, double y) { return Point2d(t * cb - y * sb, t * sb + y * cb); };

    // A scale whose magnitude is at most minSpacing falls back to 1. A negative scale stays signed
    // for base and offset, while dashes use its magnitude.
    const double scale = std::fabs(p.patternScale) > s.minSpacing ? p.patternScale : 1.0;
    // The scaled offset is rotated into the family direction. q is its part across the lines and u
    // its shift along them. Example: angle 0, offset (0, 0.125) gives q = -0.125 and u = 0, so
    // nominal is 0.125.
    const double ox = scale * w.offsetX() * d.x - scale * w.offsetY() * d.y;
    const double oy = scale * w.offsetX() * d.y + scale * w.offsetY() * d.x;
    const double q = n.x * ox + n.y * oy;
    const double u = d.x * ox + d.y * oy;

    double nominal = std::fabs(q);
    if (nominal <= s.minSpacing)
        nominal = std::max(std::fabs(q), std::fabs(u));
    // No usable spacing: this family is skipped, and true lets the others run.
    if (nominal <= s.minSpacing)
        return true;

    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    // Projects every loop point onto n. Later the sweep extent may replace lo and hi, which are
    // used to drop lines at the extremes.
    auto range = [&](const Loop& loop) {
        for (const Point2d& pt : loop) {
            const double t = dot(n, pt);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    };
    range(outer);
    for (const Loop& h : holes)
        range(h);
    // Keeps the lines per family within lineCap: a span of 100 with cap 65536 gives about 0.0015.
    const double floorSpacing = hi - lo > s.minSpacing ? (hi - lo) / s.lineCap : s.minSpacing;
    // The floor is applied only when relaxed or when the caller set a limit: density under 99.5%,
    // maxSegments or maxLinesPerFamily.
    const bool limited = s.relaxed || p.densityPercent < 99.5 || p.maxSegments != 0 || p.maxLinesPerFamily != 0;
    const double spacing = limited ? std::max(floorSpacing, nominal) : nominal;

    const double ca = std::cos(p.patternAngle);
    const double sa = std::sin(p.patternAngle);
    const double bx = scale * w.baseX();
    const double by = scale * w.baseY();
    const Point2d base(s.origin.x + bx * ca - by * sa, s.origin.y + bx * sa + by * ca);
    // The phase makes one hatch line pass through the base point, which is scaled, rotated by
    // patternAngle and placed at the possibly recentred origin.
    const double phase = positiveModulo(dot(n, base), spacing);

    HatchDiscretizer::StrokeParams sp;
    sp.tolerance = p.tolerance;
    sp.sweepTolerance = s.sweepEpsilon;
    sp.offset = phase;
    sp.spacing = spacing;
    sp.angle = b;
    sp.boundaryMode = p.boundaryMode;
    sp.normal = p.normal;
    sp.fillStyle = p.fillStyle;
    sp.outerLoopType = p.outerLoopType;
    sp.assignHoleLoopTypes(p.holeLoopTypesView());
    sp.algorithm = p.algorithm;
    sp.collectSweepDiagnostics = p.collectSweepDiagnostics;
    sp.useLoopCompatTypes = p.useLoopCompatTypes;
    if (p.resolution > 0.0 && std::isfinite(p.resolution))
        sp.edgeMergeTolerance = std::max(0.01 * p.resolution, 1e-15);
    // 0 means 7500; larger values are clamped to the int32 maximum.
    sp.adaptiveToleranceMinPoints =
        p.adaptiveToleranceMinPoints == 0 ? 7500
                                          : std::int32_t(std::min<std::uint32_t>(p.adaptiveToleranceMinPoints,
                                                                                 std::numeric_limits<std::int32_t>::max()));
    sp.adaptiveTolerance = s.relaxed ? true : p.adaptiveTolerance;

    HatchDiscretizer::StrokeResult2d stroke;
    // A failed or empty stroke skips only this family.
    if (!hatchStroke2d(outer, holes, sp, stroke) || !stroke.isValid() || stroke.emptySegments())
        return true;

    std::vector<double> dashes;
    dashes.reserve(w.dashCount());
    double period = 0.0;
    std::size_t drawn = 0;
    bool longDash = false;
    // Dashes are scaled by the scale's magnitude: {0.5, -0.25} at scale 2 become {1, -0.5}, with
    // period 1.5. longDash tells apart patterns with a drawn dash longer than g from dot-only
    // ones.
    for (const double v : w.dashesView()) {
        const double scaled = v * std::fabs(scale);
        dashes.push_back(scaled);
        period += std::fabs(scaled);
        drawn += scaled >= 0.0 ? 1 : 0;
        longDash = longDash || scaled > s.g;
    }
    (void)drawn;
    const double dashSpacing = spacing > s.g ? spacing : std::fabs(q);
    std::vector<Seg2> famSegs;
    std::vector<Point2d> famDots;
    if (dashSpacing > s.g) {
        // When the floor widened the spacing, the along-line shift per line grows by the same
        // factor: 0.125 widened to 0.25 gives ratio 2.
        const double ratio = std::fabs(q) > s.g ? dashSpacing / std::fabs(q) : 1.0;
        const double alongBase = dot(d, base);
        const double alongShift = q < 0.0 ? -u : u;

        std::vector<Triple> triples;
        triples.reserve(3 * stroke.scanlineCount() + stroke.segmentCount());
        // Scanline intervals are used first; with none, the stroke segments are projected onto n
        // and d.
        for (const auto& scan : stroke.scanlinesView())
            for (const Seg2& iv : scan.intervalsView())
                triples.push_back({scan.x(), iv.start.y, iv.end.y});
        if (triples.empty()) {
            for (const Seg2& sg : stroke.segmentsView()) {
                const double t = 0.5 * (dot(n, sg.start) + dot(n, sg.end));
                const double f0 = dot(d, sg.start);
                const double f1 = dot(d, sg.end);
                triples.push_back({t, std::min(f0, f1), std::max(f0, f1)});
            }
        }
        // Sorting puts intervals of the same line next to each other, ordered by start, for the
        // duplicate check below.
        std::sort(triples.begin(), triples.end(), [](const Triple& x, const Triple& y) {
            if (x.t != y.t)
                return x.t < y.t;
            if (x.from != y.from)
                return x.from < y.from;
            return x.to < y.to;
        });
        if (stroke.sweepRotExtentValid()) {
            lo = stroke.sweepRotMinX();
            hi = stroke.sweepRotMaxX();
        }
        // In boundaryMode 1, when the first and last lines sit exactly on lo and hi, those lines
        // are kept. Otherwise lines within duplicateTolerance of either extreme are dropped.
        const bool keepEdges = p.boundaryMode == 1 && !triples.empty() && std::fabs(triples.front().t - lo) <= 1e-15 &&
                               std::fabs(triples.back().t - hi) <= 1e-15;

        DashCutter cutter(dashes, period, s.g, famSegs, famDots);
        for (std::size_t i = 0; i < triples.size(); ++i) {
            const Triple& tr = triples[i];
            bool duplicate = false;
            // Only later triples on the same t are compared, so of two intervals with nearby
            // starts the later one survives.
            for (std::size_t j = i + 1; j < triples.size() && std::fabs(triples[j].t - tr.t) <= 1e-15; ++j) {
                if (std::hypot(triples[j].t - tr.t, triples[j].from - tr.from) <= s.duplicateTolerance) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate)
                continue;
            if (!keepEdges &&
                (std::fabs(tr.t - lo) <= s.duplicateTolerance || std::fabs(tr.t - hi) <= s.duplicateTolerance))
                continue;
            Point2d p0 = fromFrame(tr.t, tr.from);
            Point2d p1 = fromFrame(tr.t, tr.to);
            // p0 becomes the earlier point along d, so dashes run in the family direction.
            if (dot(d, p0) > dot(d, p1))
                std::swap(p0, p1);
            // No usable period: the whole interval is drawn as one segment, and this test comes
            // before the length filter.
            if (period <= s.sweepEpsilon) {
                famSegs.push_back({p0, p1});
                continue;
            }
            const double length = p0.distanceTo(p1);
            if (length <= s.g)
                continue;
            // k is the index of the nearest hatch line: t = 0.62, phase 0.12, spacing 0.25 gives
            // floor(2.5) = 2. Each line shifts the dash origin by k line shifts along d.
            const double k = std::floor((tr.t - phase) / dashSpacing + 0.5);
            const double dashOrigin = k * alongShift * ratio + alongBase;
            const double offsetIntoPattern = dot(d, p0) - dashOrigin;
            // A period no longer than g leaves one dot at the start of the interval.
            if (period <= s.g)
                famDots.push_back(p0);
            else if (longDash)
                cutter.walk(p0, p1, offsetIntoPattern);
            else
                cutter.placeDots(length, p0, p1, offsetIntoPattern);
        }
    }

    dotTotal.insert(dotTotal.end(), famDots.begin(), famDots.end());
    // Pieces no longer than g become dots; the rest stay in order (compacted in place).
    std::vector<Seg2>& kept = famSegs;
    std::size_t keptCount = 0;
    for (const Seg2& sg : famSegs) {
        if (sg.start.distanceTo(sg.end) <= s.g)
            dotTotal.push_back(sg.start);
        else
            kept[keptCount++] = sg;
    }
    kept.resize(keptCount);
    // Example: 10 kept with budget 4 take indices 0, 2, 5 and 7.
    if (kept.size() > s.familyBudget) {
        // Evenly subsampled: entry i takes kept[i * count / budget], an index never below i.
        const std::uint64_t count = kept.size();
        for (std::uint64_t i = 0; i < s.familyBudget; ++i)
            kept[std::size_t(i)] = kept[std::size_t(i * count / s.familyBudget)];
        kept.resize(std::size_t(s.familyBudget));
    }
    // The last family that fits is cut to the exact budget. Once the budget is full, false stops
    // the family loop, and later families add neither segments nor dots.
    if (segTotal.size() + kept.size() <= s.segmentBudget)
        segTotal.insert(segTotal.end(), kept.begin(), kept.end());
    else if (segTotal.size() < s.segmentBudget)
        segTotal.insert(segTotal.end(), kept.begin(),
                        kept.begin() + std::ptrdiff_t(s.segmentBudget - segTotal.size()));
    return segTotal.size() < s.segmentBudget;
}

Extents2d loopExtents(const Loop& loop)
{
    Extents2d e;
    for (const Point2d& p : loop)
        e.addPoint(p);
    return e;
}

} // namespace

bool hatchPattern2d(const Loop& outer, const std::vector<Loop>& holes, const PatternParams& p,
                    HatchDiscretizer::PatternResult2d& r)
{
    r.clear();
    // An outer loop type with bit 0 set is refused.
    if (p.outerLoopType & 1u)
        return false;

    // Solid fill bypasses the pattern lines; the fill's meshes become the result.
    if (p.solidFill) {
        HatchDiscretizer::Result solid;
        if (!fillSolid2d(outer, holes, solidParams(p, p.normal), solid) || !solid.isValid())
            return false;
        r.replaceMesh(solid.mesh());
        r.replaceRenderMesh(solid.renderMesh());
        r.setValid(true);
        return true;
    }
    if (p.patternLineCount() == 0 || outer.empty())
        return false;

    std::vector<HatchLine> working(p.patternLinesView().begin(), p.patternLinesView().end());
    // Rotates every line's base, offset and angle by -patternCounterRotation. At 90 degrees, an
    // offset (0, 1) becomes (1, 0) and the angle drops by pi/2.
    if (std::fabs(p.patternCounterRotation) > 1e-9) {
        const double rot = -p.patternCounterRotation;
        const double c = std::cos(rot);
        const double sn = std::sin(rot);
        for (HatchLine& w : working) {
            const double bx = w.baseX(), by = w.baseY(), ox = w.offsetX(), oy = w.offsetY();
            w.setBaseX(bx * c - by * sn);
            w.setBaseY(bx * sn + by * c);
            w.setOffsetX(ox * c - oy * sn);
            w.setOffsetY(ox * sn + oy * c);
            w.setAngleRadians(w.angleRadians() + rot);
        }
    }

    // Per-loop boxes for the density check; empty holes are left out.
    std::vector<Extents2d> boxes;
    if (!outer.empty())
        boxes.push_back(loopExtents(outer));
    for (const Loop& h : holes)
        if (!h.empty())
            boxes.push_back(loopExtents(h));
    Extents2d hatchExtents;
    addLoopsToExtents(ArrayView<Point2d>(outer), holes, hatchExtents);
    if (!hatchExtents.isValidExtents()) {
        hatchExtents = loopExtents(outer);
        for (const Loop& h : holes)
            for (const Point2d& pt : h)
                hatchExtents.addPoint(pt);
    }

    bool relaxed = p.adaptiveTolerance;
    // Runs only when not skipped, when maxHatchLines is set and adaptive tolerance is off. Failure
    // of the check itself aborts, while a too-dense outcome only relaxes the limits.
    if (!p.skipDensityCheck && p.maxHatchLines != 0 && !p.adaptiveTolerance && !boxes.empty()) {
        bool tooDense = false;
        bool withinBudget = true;
        if (!checkPatternDensity(boxes, working, p.patternScale, p.patternAngle,
                                 std::uint32_t(std::min<std::size_t>(1 + holes.size(), 0xFFFFFFFFu)), p.maxHatchLines,
                                 p.strictDensityCheck, &outer, tooDense, withinBudget))
            return false;
        relaxed = relaxed || tooDense;
    }

    Loop outerCopy = outer;
    std::vector<Loop> holeCopies = holes;
    Point2d centre(0.0, 0.0);
    Point2d origin = p.patternOrigin;
    bool shiftBack = false;
    // Only the copies and the origin are shifted. The cache key below uses the caller's loops, and
    // results are shifted back before they are stored, so cached lines are in the caller's
    // coordinates.
    if (p.recenterLoops && hatchExtents.isValidExtents()) {
        centre = hatchExtents.center();
        const Vector2d shift(centre.x, centre.y);
        for (Point2d& pt : outerCopy)
            pt -= shift;
        for (Loop& h : holeCopies)
            for (Point2d& pt : h)
                pt -= shift;
        origin -= shift;
        shiftBack = std::fabs(centre.x) > 1e-9 || std::fabs(centre.y) > 1e-9;
    }

    // Loops with fewer than 2 points add nothing: an outer of 100 with holes of 1 and 50 counts
    // 150.
    if (!p.ignoreBoundaryPointLimit && p.maxBoundaryPoints != 0) {
        std::uint64_t points = outerCopy.size() >= 2 ? outerCopy.size() : 0;
        for (const Loop& h : holeCopies)
            points += h.size() >= 2 ? h.size() : 0;
        if (points > p.maxBoundaryPoints)
            return false;
    }

    Setup s = computeSetup(p, hatchExtents, working.size());
    s.relaxed = relaxed;
    s.origin = origin;

    std::vector<Seg2> segments;
    std::vector<Point2d> dots;
    PatternCacheKey key;
    bool hit = false;
    // Only non-empty results are stored, so empty outcomes are recomputed on every call.
    if (p.useHatchLineCache) {
        key = hatchLineCacheKey(outer, holes, p);
        hit = lookupHatchLines(key, segments, dots);
    }
    if (!hit) {
        segments.reserve(std::min<std::uint64_t>(s.segmentBudget, 65536));
        dots.reserve(std::min<std::uint64_t>(s.segmentBudget / 2, 31744) + 1024);
        // Families run in order, so later ones may get nothing once the budget is spent.
        for (const HatchLine& w : working)
            if (!hatchFamily(w, p, s, outerCopy, holeCopies, segments, dots))
                break;
        if (shiftBack) {
            const Vector2d shift(centre.x, centre.y);
            for (Seg2& sg : segments) {
                sg.start += shift;
                sg.end += shift;
            }
            for (Point2d& pt : dots)
                pt += shift;
        }
        if (p.useHatchLineCache && (!segments.empty() || !dots.empty()))
            storeHatchLines(key, segments, dots);
    }
    if (segments.empty() && dots.empty())
        return false;

    r.assignSegments(ArrayView<Seg2>(segments.data(), segments.size()));
    r.assignPointInstances(ArrayView<Point2d>(dots.data(), dots.size()));
    // True only when the density check caused the relaxation, not when adaptive tolerance was
    // requested.
    const bool tooDenseFlag = relaxed && !p.adaptiveTolerance;

    // In point mode, when no dots exist, every segment start becomes a dot and the segments are
    // cleared. When dots already exist, the segments stay beside them.
    if (p.forcePointInstances || dotOnly(p, s.minSpacing)) {
        if (r.emptyPointInstances()) {
            r.reservePointInstances(r.segmentCount());
            for (const Seg2& sg : segments)
                r.appendPointInstance(sg.start);
            r.clearSegments();
        }
    } else {
        double width = 0.0;
        // A failure while building bands clears the whole result, segments included.
        if (thickLineWidth(p, width) && !p.skipLineWeightMesh) {
            LineWeightDiscretizer::Mesh mesh;
            LineWeightDiscretizer::RenderMesh render;
            if (!bands2d(segments, width, p.tolerance, mesh) ||
                !LineWeightDiscretizer::buildRenderMesh(mesh, p.normal, render, p.uvScale)) {
                r.clear();
                return false;
            }
            r.replaceMesh(std::move(mesh));
            r.replaceRenderMesh(std::move(render));
        }
    }
    r.setValid(true);
    r.setHatchTooDenseRelaxedByDensityCheck(tooDenseFlag);
    return true;
}

namespace {

// The pattern plane of the parameters, or the frame through p0 with the normal when its axes are unusable.
PlaneFrame patternPlaneFrame(const PatternParams& p, const Point3d& p0)
{
    const PlaneFrame fallback = buildPlaneFrame(p0, p.normal);
    Vector3d u = p.planeXAxis;
    Vector3d v = p.planeYAxis;
    const double lu = u.length();
    const double lv = v.length();
    if (!(lu > 1e-15) || !(lv > 1e-15) || !std::isfinite(lu) || !std::isfinite(lv))
        return fallback;
    u = u / lu;
    v = v / lv;
    Vector3d nrm = p.normal;
    const double ln = nrm.length();
    nrm = (ln > 1e-15 && std::isfinite(ln)) ? nrm / ln : Vector3d(0.0, 0.0, 1.0);
    if (std::fabs(nrm.dotProduct(u)) > 1e-4 || std::fabs(nrm.dotProduct(v)) > 1e-4)
        return fallback;
    if (std::fabs(u.dotProduct(v)) > 0.001) {
        v = nrm.crossProduct(u);
        const double l = v.length();
        if (!(l > 1e-15))
            return fallback;
        v = v / l;
    }
    return {p.planeOrigin, u, v, nrm};
}

} // namespace

bool hatchPattern3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const PatternParams& p,
                    HatchDiscretizer::PatternResult3d& r)
{
    r.clear();
    if (outer.size() < 3)
        return false;
    PatternCacheKey key;
    // A hit is written straight into r and returned before any other check runs.
    if (p.useMeshCache) {
        key = patternMeshCacheKey(outer, holes, p);
        if (lookupPatternMesh(key, r))
            return true;
    }
    auto store = [&] {
        if (p.useMeshCache && r.isValid())
            storePatternMesh(key, r);
    };
    const PlaneFrame f = patternPlaneFrame(p, outer.front());

    if (p.solidFill) {
        // The planar solid fill in the pattern plane: its mesh and render mesh become the result.
        if (p.outerLoopType & 1u)
            return false;
        HatchDiscretizer::Result solid;
        if (!fillSolid3d(outer, holes, solidParams(p, f.normal), solid) || !solid.isValid())
            return false;
        r.replaceMesh(solid.mesh());
        r.replaceRenderMesh(solid.renderMesh());
        r.setValid(true);
        store();
        return true;
    }

    // The loops are projected into the plane frame and hatched in 2D, which may use the line
    // cache, and the results are mapped back with toWorld.
    Loop planeOuter = toPlane(f, ArrayView<Point3d>(outer));
    std::vector<Loop> planeHoles;
    planeHoles.reserve(holes.size());
    for (const Loop3d& h : holes)
        planeHoles.push_back(toPlane(f, ArrayView<Point3d>(h)));

    HatchDiscretizer::PatternResult2d t;
    if (!hatchPattern2d(planeOuter, planeHoles, p, t) || !t.isValid())
        return false;

    std::vector<Seg3> segments;
    segments.reserve(t.segmentCount());
    for (const Seg2& sg : t.segmentsView())
        segments.push_back({f.toWorld(sg.start.x, sg.start.y), f.toWorld(sg.end.x, sg.end.y)});
    r.assignSegments(ArrayView<Seg3>(segments.data(), segments.size()));
    r.reservePointInstances(t.pointInstanceCount());
    for (const Point2d& pt : t.pointInstancesView())
        r.appendPointInstance(f.toWorld(pt.x, pt.y));

    double width = 0.0;
    // Only the 2D segments and dots are carried over; bands are rebuilt from the mapped segments
    // with the frame normal. The dot-only threshold here is max(1e-9, tolerance).
    const bool bands = !p.forcePointInstances && !dotOnly(p, std::max(1e-9, p.tolerance)) &&
                       thickLineWidth(p, width) && !p.skipLineWeightMesh;
    if (bands) {
        LineWeightDiscretizer::Mesh mesh;
        LineWeightDiscretizer::RenderMesh render;
        if (!bands3d(segments, width, p.tolerance, f.normal, mesh) ||
            !LineWeightDiscretizer::buildRenderMesh(mesh, f.normal, render, p.uvScale)) {
            r.clear();
            return false;
        }
        r.replaceMesh(std::move(mesh));
        r.replaceRenderMesh(std::move(render));
    }
    r.setHatchTooDenseRelaxedByDensityCheck(t.hatchTooDenseRelaxedByDensityCheck());
    r.setValid(true);
    store();
    return true;
}

} // namespace mervik::geometry::hatch
