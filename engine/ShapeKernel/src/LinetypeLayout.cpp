// Laying a linetype along a curve: measuring, the pattern layout, the passes over the elements
// and the segments and markers they produce.

#include "CurveSampling.h"
#include "LinetypeRecords.h"
#include "LinetypeTextBoxes.h"

#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/PipelineTiming.h"
#include "ShapeKernel/Polyline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

using namespace mervik::geometry;

namespace {

using Segment = LinetypeApplier::Segment;
using SegmentType = LinetypeApplier::SegmentType;
using Access = LinetypeApplierAccess;

// Lengths whose magnitude is at or below this count as zero: pattern lengths, element lengths and
// spans in the length tables.
constexpr double kZeroLength = 1e-7;
// Layouts that would need more repeats than this are drawn as one solid dash instead.
constexpr int kMaxRepeats = 10000;
// The fixed buffer size for the outline callbacks. Points beyond it are dropped for shapes, and
// for text they make the code fall back to boxes.
constexpr std::size_t kOutlineCapacity = 256;
// The sampler's last attempt: 256 entries doubled nine times.
constexpr std::size_t kSamplerCap = std::size_t(256) << 9;
// The threshold passed with the timing name to ScopedPipelineTiming.
constexpr std::int64_t kSlowMs = 2000;

// sum is the total of the absolute element lengths. patternLength is the declared length, or sum
// when the declared one is near zero. Without hasBreaks, the pattern would draw as a solid line.
struct PatternStats
{
    double sum = 0.0;
    double patternLength = 0.0;
    bool lengthMismatch = false;
    bool hasBreaks = false;
};

struct PatternLayout
{
    bool valid = false;
    bool tooManyRepeats = false;
    double scale = 1.0;
    std::int32_t repeatCount = 0;
    double startOffset = 0.0;
};

bool isSymbol(const LinetypeDash& e)
{
    return e.isEmbeddedTextString() || e.isEmbeddedShape() || e.elementType() == LinetypeDash::ComplexSymbol;
}

// Example: elements 0.5, -0.25 and 0 with a declared length of 0 give sum 0.75 and patternLength
// 0.75. There is no mismatch, and hasBreaks is set by the gap and by the zero-length dot.
// Declaring 1.0 instead sets lengthMismatch.
PatternStats computePatternStats(const Linetype& lt)
{
    PatternStats st;
    const int n = lt.numDashes();
    for (int k = 0; k < n; ++k) {
        const LinetypeDash& e = lt.dashAt(k);
        const double len = e.length();
        st.sum += std::fabs(len);
        if (len < 0.0 || std::fabs(len) <= kZeroLength || isSymbol(e))
            st.hasBreaks = true;
    }
    const double declared = lt.patternLength();
    st.patternLength = std::fabs(declared) > kZeroLength ? declared : st.sum;
    st.lengthMismatch = std::fabs(st.patternLength - st.sum) > kZeroLength;
    return st;
}

// A near-zero scale becomes 1, and a negative scale becomes 0, which leaves f at 0 and the layout
// invalid. A pattern without breaks, or one longer than the curve, also stays invalid, and the
// caller then draws it solid.
PatternLayout computePatternLayout(double L, double scale, bool closed, const PatternStats& st, const Linetype& lt)
{
    PatternLayout lay;
    double s = std::fabs(scale) <= kZeroLength ? 1.0 : std::max(scale, 0.0);
    lay.scale = s;
    if (!st.hasBreaks)
        return lay;
    const double f = st.patternLength * s;
    // Negated tests also refuse a NaN scale.
    if (!(f > kZeroLength) || !(f <= L))
        return lay;
    const double eps = Context::gTol.equalPoint();
    const int n = lt.numDashes();
    double g = 0.0;
    double v = 0.0;
    if (closed) {
        // On a closed curve the repeats are rounded to the nearest whole number, then the scale is
        // stretched so they fill the curve exactly. Example: L 10 and f 3 give g 3 and s scaled by
        // 10/9. A two-element pattern that fits only once is doubled to two repeats.
        g = std::max(1.0, std::round(L / f));
        if (g == 1.0 && n == 2) {
            g = 2.0;
        } else if (!(g <= kMaxRepeats)) {
            lay.tooManyRepeats = true;
            return lay;
        }
        s = s * L / (f * g);
    } else {
        // On an open curve the repeats are whole patterns, with eps absorbing a pattern that fills
        // the curve to within rounding. The leftover length, spare, is then split around the
        // pattern through the start offset v.
        g = std::floor(L / f + eps);
        if (!(g <= kMaxRepeats)) {
            lay.tooManyRepeats = true;
            return lay;
        }
        const double len0 = lt.dashAt(0).length();
        const double h = len0 * s;
        const double spare = L - f * g;
        if (std::fabs(len0) <= kZeroLength) {
            // When the first element is a dot, v is negative: half the leftover plus twice the
            // second element's scaled length. Example: spare 1 and a second element of -0.5 give v
            // -1, which layPasses skips over.
            const double m = n >= 2 ? 2.0 * std::fabs(lt.dashAt(1).length() * s) : 0.0;
            v = -(spare + m) / 2.0;
        } else {
            // Example: L 10, f 3, first element 1 and s 1 give g 3, spare 1 and v 1. layPasses
            // draws the first dash with length v at each end, so 1 + (9 - 1) + 1 = 10. When both h
            // and v are negative, v is reflected about h.
            v = (spare + h) / 2.0;
            if (h < 0.0 && v < 0.0)
                v = 2.0 * h - v;
        }
    }
    lay.scale = s;
    lay.startOffset = v;
    lay.repeatCount = static_cast<std::int32_t>(g);
    // A layout is usable only with at least one whole repeat.
    lay.valid = lay.repeatCount > 0;
    return lay;
}

// Traits for 3D curves. Points are used as they are, and there is no line-segment shortcut, so
// lines go through the general paths.
struct Dim3
{
    using Curve = Curve3d;
    using P = Point3d;
    static constexpr bool k3d = true;
    static constexpr const char* kTimingName = "MathGeom.LinetypeApplier.apply3d";
    static Point3d lift(const Point3d& p) { return p; }
    static bool isSpline(const Curve3d& c) { return c.isKindOf(GeometryDefs::kSplineEnt3d); }
    static bool isLineSeg(const Curve3d&) { return false; }
    static const Polyline3d* polyline(const Curve3d& c) { return dynamic_cast<const Polyline3d*>(&c); }
};

// Traits for 2D curves. Points are lifted to z = 0, and line segments are recognised so length
// maps linearly to parameter.
struct Dim2
{
    using Curve = Curve2d;
    using P = Point2d;
    static constexpr bool k3d = false;
    static constexpr const char* kTimingName = "MathGeom.LinetypeApplier.apply2d";
    static Point3d lift(const Point2d& p) { return Point3d(p.x, p.y, 0.0); }
    static bool isSpline(const Curve2d& c) { return c.isKindOf(GeometryDefs::kSplineEnt2d); }
    static bool isLineSeg(const Curve2d& c) { return c.isKindOf(GeometryDefs::kLineSeg2d); }
    static const Polyline2d* polyline(const Curve2d& c) { return dynamic_cast<const Polyline2d*>(&c); }
};

// Carries out one apply call. run measures the curve, chooses how lengths map to parameters, works
// out the pattern layout, and then layPasses writes segments and markers into m_out. It holds
// references to the caller's applier record, curve, linetype and result, so it must not outlive
// them.
template <class Dim>
class LayoutRun
{
    using Curve = typename Dim::Curve;
    using P = typename Dim::P;

public:
    LayoutRun(const Access::ApplierRecord& slots, const Curve& curve, const Linetype& lt,
              Access::ResultRecord& out, double tol)
        : m_slots(slots), m_curve(curve), m_lt(lt), m_out(out), m_tol(tol)
    {
    }

    bool run(double scale, bool fitToClosedCurve);

private:
    bool measure();
    void buildPolylineTable();
    double tableParam(double x) const;
    double lengthToParam(double x, bool& exact) const;
    Point3d pointAt(double t) const { return Dim::lift(m_curve.evalPoint(t)); }
    Vector3d unitTangentAt(double t) const;
    bool isClosedOnInterval() const;

    void emitDashRange(double a, double b, const LinetypeDash& e, SegmentType type);
    bool sampleDash(double from, double to, std::vector<Point3d>& points);
    void placeMarker(SegmentType kind, double x, const LinetypeDash& e);
    void layTextMarker(Access::SegmentRecord& seg, const LinetypeApplier::MarkerFrame& frame);
    void append(Segment&& segment);
    void layPasses(const PatternStats& st, const PatternLayout& lay, bool closed);

    const Access::ApplierRecord& m_slots;
    const Curve& m_curve;
    const Linetype& m_lt;
    Access::ResultRecord& m_out;
    const double m_tol;
    // Set by run from the curve before anything else reads it.
    Interval m_interval;
    // Total measured length, the sum of the chord lengths between samples.
    double m_length = 0.0;
    // The layout scale. placeMarker multiplies each marker's offset and shape scale by it.
    double m_scale = 1.0;
    // Parallel to m_lengths: the parameter of each sample.
    std::vector<double> m_params;
    // Cumulative chord length at each sample, starting at 0, so it never decreases.
    std::vector<double> m_lengths;
    // Splines: the measured samples, reused as the approximation of each dash.
    std::vector<Point3d> m_tablePoints;
    // Polylines: cumulative length at every vertex, for the exact inversion by search.
    std::vector<double> m_vertexLengths;
    bool m_isSpline = false;
    bool m_isLineSeg = false;
    // Reused by sampleDash for each dash so the sampler's buffers are not reallocated every time.
    std::vector<P> m_scratchPoints;
    std::vector<double> m_scratchParams;
};

// Builds the parallel parameter and cumulative-length tables over the whole interval.
template <class Dim>
bool LayoutRun<Dim>::measure()
{
    const double lo = m_interval.lowerBound();
    const double hi = m_interval.upperBound();
    std::vector<P> points;
    bool sampled = false;
    try {
        sampled = collectCurveSegments(m_curve, lo, hi, m_tol, points, m_params);
    } catch (...) {
        sampled = false;
    }
    if (!sampled) {
        // Beyond the sampler's cap: uniform parameter samples at the cap count, else the chord.
        try {
            points.resize(kSamplerCap);
            m_params.resize(kSamplerCap);
            for (std::size_t i = 0; i < kSamplerCap; ++i) {
                const double t = i + 1 == kSamplerCap ? hi : lo + (hi - lo) * (double(i) / double(kSamplerCap - 1));
                m_params[i] = t;
                points[i] = m_curve.evalPoint(t);
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory is passed on. Any other evaluation failure falls back to the
            // two-point chord.
            throw;
        } catch (...) {
            try {
                points = {m_curve.evalPoint(lo), m_curve.evalPoint(hi)};
                m_params = {lo, hi};
            } catch (...) {
                return false;
            }
        }
    }
    // At least two samples with matching parameters are needed for the tables that follow.
    if (points.size() < 2 || m_params.size() != points.size())
        return false;
    m_lengths.resize(points.size());
    m_lengths[0] = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
        m_lengths[i] = m_lengths[i - 1] + points[i].distanceTo(points[i - 1]);
    m_length = m_lengths.back();
    // The points are kept for reuse only when the sampler succeeded on a spline, so uniform
    // fallback samples are never used as a dash approximation.
    if (Dim::isSpline(m_curve) && sampled) {
        m_tablePoints.reserve(points.size());
        for (const P& p : points)
            m_tablePoints.push_back(Dim::lift(p));
    }
    // A non-finite total length makes the whole run fail.
    return std::isfinite(m_length);
}

// Stores the cumulative length at each fit point. A closed polyline adds the edge from the last
// point back to the first through the modulo. Example: a closed unit square with 4 points gives 0,
// 1, 2, 3, 4.
template <class Dim>
void LayoutRun<Dim>::buildPolylineTable()
{
    const auto* poly = Dim::polyline(m_curve);
    if (!poly)
        return;
    const ArrayView<P> pts = poly->fitPointsView();
    if (pts.empty() || pts.size() < 2)
        return;
    const std::size_t segments = poly->isClosed() ? pts.size() : pts.size() - 1;
    m_vertexLengths.resize(segments + 1);
    m_vertexLengths[0] = 0.0;
    for (std::size_t k = 0; k < segments; ++k)
        m_vertexLengths[k + 1] = m_vertexLengths[k] + pts[(k + 1) % pts.size()].distanceTo(pts[k]);
}

// Inverts the sampled length table by linear interpolation. The search starts at index 1 so that i
// - 1 is always valid. Example: lengths 0, 2, 5 with parameters 0, 1, 2 and x 3.5 give i 2 and 1 +
// 1.5 / 3 = 1.5. Lengths past the end map to the last parameter, and a zero span maps to its later
// sample.
template <class Dim>
double LayoutRun<Dim>::tableParam(double x) const
{
    if (m_lengths.size() < 2)
        return m_params.empty() ? 0.0 : m_params.back();
    const auto first = m_lengths.begin() + 1;
    const auto it = std::lower_bound(first, m_lengths.end(), x);
    if (it == m_lengths.end())
        return m_params.back();
    const std::size_t i = std::size_t(it - m_lengths.begin());
    const double l0 = m_lengths[i - 1];
    const double l1 = m_lengths[i];
    if (l1 - l0 <= kZeroLength)
        return m_params[i];
    return m_params[i - 1] + (m_params[i] - m_params[i - 1]) * ((x - l0) / (l1 - l0));
}

// Clamps x to the measured length, then tries the mappings in order. A spline uses the table and
// is marked inexact. A line segment maps linearly. A polyline maps to vertex index plus fraction
// along the edge. Any other curve asks the curve itself and falls back to the table, marked
// inexact, if that throws.
template <class Dim>
double LayoutRun<Dim>::lengthToParam(double x, bool& exact) const
{
    x = std::clamp(x, 0.0, m_lengths.back());
    const double lo = m_interval.lowerBound();
    const double hi = m_interval.upperBound();
    if (m_isSpline) {
        exact = false;
        return tableParam(x);
    }
    if (m_isLineSeg && m_length > 1e-12) {
        exact = true;
        return lo + (hi - lo) * std::clamp(x / m_length, 0.0, 1.0);
    }
    if (m_vertexLengths.size() >= 2) {
        exact = true;
        const double total = m_vertexLengths.back();
        const double xv = std::min(x, total);
        std::size_t k = std::size_t(std::upper_bound(m_vertexLengths.begin(), m_vertexLengths.end(), xv) -
                                    m_vertexLengths.begin());
        // upper_bound finds the first vertex beyond xv, and subtracting one gives the edge. The
        // clamp keeps the full length on the last edge. Example: vertex lengths 0 to 4 and x 4
        // give k 3 and f 1, so the parameter is 4.0.
        k = std::clamp<std::size_t>(k, 1, m_vertexLengths.size() - 1) - 1;
        const double span = m_vertexLengths[k + 1] - m_vertexLengths[k];
        const double f = span > 0.0 ? std::clamp((xv - m_vertexLengths[k]) / span, 0.0, 1.0) : 0.0;
        return double(k) + f;
    }
    try {
        exact = true;
        return m_curve.paramAtLength(lo, x, true, m_tol);
    } catch (...) {
        exact = false;
        return tableParam(x);
    }
}

// Uses a central difference with a step of 1e-4 of the interval width, but at least 1e-6. Clamping
// makes it one-sided at the ends. A zero difference gives the x axis.
template <class Dim>
Vector3d LayoutRun<Dim>::unitTangentAt(double t) const
{
    const double lo = m_interval.lowerBound();
    const double hi = m_interval.upperBound();
    const double delta = std::max(std::fabs(hi - lo) * 1e-4, 1e-6);
    Vector3d diff = pointAt(std::clamp(t + delta, lo, hi)) - pointAt(std::clamp(t - delta, lo, hi));
    if (!m_interval.isBounded() || diff.isZeroLength(Context::gTol))
        return Vector3d(1, 0, 0);
    return diff.normalize(Context::gTol);
}

// The curve counts as closed when its end points coincide within the global point tolerance.
template <class Dim>
bool LayoutRun<Dim>::isClosedOnInterval() const
{
    return m_interval.isBounded() &&
           pointAt(m_interval.lowerBound()).isEqualTo(pointAt(m_interval.upperBound()), Context::gTol);
}

// The source is read before the move because the segment is empty afterwards. When the push fails
// for lack of memory, the segment is dropped and the counts stay untouched. Ratios are refreshed
// after every stored segment.
template <class Dim>
void LayoutRun<Dim>::append(Segment&& segment)
{
    const LinetypeApplier::ParamSource source = Access::record(segment).paramSource;
    try {
        m_out.segments.push_back(std::move(segment));
    } catch (const std::bad_alloc&) {
        return;
    }
    if (source == LinetypeApplier::Exact)
        ++m_out.exactSegmentCount;
    else if (source == LinetypeApplier::Fallback)
        ++m_out.fallbackSegmentCount;
    m_out.refreshRatios();
}

// Splines reuse the measured samples strictly inside (from, to), bracketed by the exact end
// points. Line segments and sampler failures give the two-point chord. It never reports failure.
template <class Dim>
bool LayoutRun<Dim>::sampleDash(double from, double to, std::vector<Point3d>& points)
{
    if (!m_tablePoints.empty()) {
        // A spline's own approximation within tol is already at hand from measuring: its samples
        // inside the dash, between the dash's exact ends.
        const auto first = std::upper_bound(m_params.begin(), m_params.end(), from);
        const auto last = std::lower_bound(first, m_params.end(), to);
        points.reserve(std::size_t(last - first) + 2);
        points.push_back(pointAt(from));
        points.insert(points.end(), m_tablePoints.begin() + (first - m_params.begin()),
                      m_tablePoints.begin() + (last - m_params.begin()));
        points.push_back(pointAt(to));
        return true;
    }
    if (!m_isLineSeg) {
        try {
            if (collectCurveSegments(m_curve, from, to, m_tol, m_scratchPoints, m_scratchParams) &&
                m_scratchPoints.size() >= 2) {
                points.reserve(m_scratchPoints.size());
                for (const P& p : m_scratchPoints)
                    points.push_back(Dim::lift(p));
                return true;
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
    points = {pointAt(from), pointAt(to)};
    return true;
}

// The range is clamped to the curve. Empty or reversed ranges, and ranges whose ends map to the
// same parameter, produce nothing. The segment is exact only when both ends mapped exactly, and
// its marker parameter is its end.
template <class Dim>
void LayoutRun<Dim>::emitDashRange(double a, double b, const LinetypeDash& e, SegmentType type)
{
    a = std::clamp(a, 0.0, m_length);
    b = std::clamp(b, 0.0, m_length);
    if (!(a < b))
        return;
    bool exactA = false;
    bool exactB = false;
    const double p0 = lengthToParam(a, exactA);
    const double p1 = lengthToParam(b, exactB);
    if (!(p0 < p1))
        return;
    try {
        Segment segment;
        Access::SegmentRecord& r = Access::record(segment);
        r.type = type;
        r.paramSource = exactA && exactB ? LinetypeApplier::Exact : LinetypeApplier::Fallback;
        r.startParam = p0;
        r.endParam = p1;
        r.markerParam = p1;
        r.dash = e;
        sampleDash(p0, p1, r.points);
        append(std::move(segment));
    } catch (const std::bad_alloc&) {
        // The segment is dropped; the next one is tried as usual.
    }
}

// Builds a zero-length segment at one parameter. In 3D the normal is Z × tangent, then Y × tangent
// for tangents along Z, then Y itself. In 2D the tangent is turned a quarter turn anticlockwise.
// The rotation then turns both axes: a theta of π/2 gives an xAxis of -n and a yAxis of t.
template <class Dim>
void LayoutRun<Dim>::placeMarker(SegmentType kind, double x, const LinetypeDash& e)
{
    try {
        bool exact = false;
        const double p = lengthToParam(x, exact);
        Segment segment;
        Access::SegmentRecord& r = Access::record(segment);
        r.type = kind;
        r.paramSource = exact ? LinetypeApplier::Exact : LinetypeApplier::Fallback;
        r.startParam = r.endParam = r.markerParam = p;
        r.dash = e;
        const LinetypeDash::offset off = e.shapeOffset();
        r.dash.setShapeOffset(off.x * m_scale, off.y * m_scale);
        r.dash.setShapeScale(e.shapeScale() * m_scale);

        const Point3d origin = pointAt(p);
        const Vector3d t = unitTangentAt(p);
        Vector3d n;
        if (Dim::k3d) {
            n = Vector3d::kZAxis.crossProduct(t);
            if (n.isZeroLength(Context::gTol))
                n = Vector3d(0, 1, 0).crossProduct(t);
            if (n.isZeroLength(Context::gTol))
                n = Vector3d(0, 1, 0);
        } else {
            n = Vector3d(-t.y, t.x, 0.0);
            if (n.isZeroLength(Context::gTol))
                n = Vector3d(0, 1, 0);
        }
        n.normalize(Context::gTol);
        const double theta = r.dash.shapeRotation();
        LinetypeApplier::MarkerFrame frame;
        frame.xAxis = t * std::cos(theta) - n * std::sin(theta);
        frame.yAxis = n * std::cos(theta) + t * std::sin(theta);
        const LinetypeDash::offset scaled = r.dash.shapeOffset();
        frame.origin = origin + frame.xAxis * scaled.x + frame.yAxis * scaled.y;

        switch (kind) {
        case LinetypeApplier::Dot: {
            // The dot's half-length is the largest of 1e-12, ten point tolerances and w. Example:
            // L 100 and tol 0.01 give w = max(0.005, 0.0025) = 0.005, so the dot is a segment 0.01
            // long along the tangent.
            const double eps = Context::gTol.equalPoint();
            const double w = std::isfinite(m_length) && m_length > 0.0 && m_length * 5e-5 > m_tol / 4
                                 ? m_length * 5e-5
                                 : m_tol / 4;
            const double d = std::max({1e-12, 10.0 * eps, w});
            r.points = {origin - t * d, origin + t * d};
            break;
        }
        case LinetypeApplier::Text:
            layTextMarker(r, frame);
            break;
        default:
            // Shapes and complex symbols get their outline from the callback, capped at the buffer
            // size. With no callback, the marker is still appended, with no points.
            if (m_slots.shapeOutline) {
                std::array<Point3d, kOutlineCapacity> buffer;
                ArraySink<Point3d> sink(buffer.data(), buffer.size());
                m_slots.shapeOutline(frame, makeLinetypeDashView(r.dash), sink, m_slots.shapeOutlineContext);
                r.points.assign(buffer.begin(), buffer.begin() + std::min(sink.count, kOutlineCapacity));
            }
            break;
        }
        append(std::move(segment));
    } catch (const std::bad_alloc&) {
        // The marker is dropped; the next one is tried as usual.
    }
}

// The outline callback's points are used when it reports handling the text and they fit the
// buffer. Otherwise a box outline is built from the text metrics, mirrored for backward or
// upside-down styles. Only the 3D path marks text as filled, and only when a style was resolved.
template <class Dim>
void LayoutRun<Dim>::layTextMarker(Access::SegmentRecord& r, const LinetypeApplier::MarkerFrame& frame)
{
    LinetypeApplier::TextStyleInfo info;
    const bool hasStyle = m_slots.textStyle && m_slots.textStyle(r.dash.styleHandle(), info, m_slots.textStyleContext);
    const LinetypeApplier::TextStyleInfo* style = hasStyle ? &info : nullptr;
    if (m_slots.textOutline) {
        std::array<Point3d, kOutlineCapacity> buffer;
        ArraySink<Point3d> sink(buffer.data(), buffer.size());
        const bool handled =
            m_slots.textOutline(frame, makeLinetypeDashView(r.dash), style, sink, m_slots.textOutlineContext);
        // An outline that overran the sink did not fit: boxes instead.
        if (handled && sink.count <= kOutlineCapacity) {
            r.points.assign(buffer.begin(), buffer.begin() + sink.count);
            return;
        }
    }
    const Vector3d xAxis = style && style->backward ? -frame.xAxis : frame.xAxis;
    const Vector3d yAxis = style && style->upsideDown ? -frame.yAxis : frame.yAxis;
    const detail::TextBoxMetrics metrics = detail::textBoxMetrics(r.dash.shapeScale(), style);
    auto mapOutline = [&](const std::vector<Point2d>& local) {
        r.points.clear();
        r.points.reserve(local.size());
        for (const Point2d& q : local)
            r.points.push_back(frame.origin + xAxis * q.x + yAxis * q.y);
    };
    if (Dim::k3d) {
        mapOutline(detail::cachedTextBoxOutline(r.dash.textStringView(), metrics));
        r.isTextFill = hasStyle;
    } else {
        std::vector<Point2d> local;
        detail::appendTextBoxOutline(r.dash.textStringView(), metrics, local);
        mapOutline(local);
    }
}

// u is the distance laid so far and v the start offset. Each pass walks g repeats of n elements,
// emitting dashes and gaps, dots for near-zero elements and markers for symbols. Passes repeat
// only while allowed, the curve is not yet reached and u advanced.
template <class Dim>
void LayoutRun<Dim>::layPasses(const PatternStats& st, const PatternLayout& lay, bool closed)
{
    const double L = m_length;
    const double eps = Context::gTol.equalPoint();
    // Elements whose scaled magnitude is at most G count as dots. Example: L 1000 gives 1e-9
    // unless the point tolerance is larger.
    const double G = std::max(L * 1e-12, eps);
    const int n = m_lt.numDashes();
    const int g = lay.repeatCount;
    const double s = lay.scale;
    const LinetypeDash& first = m_lt.dashAt(0);
    const double len0 = first.length();
    double v = lay.startOffset;
    double u = 0.0;
    for (;;) {
        const double passStart = u;
        // With a length mismatch, passes repeat only on closed curves. Otherwise they repeat only
        // when the first element is not a gap.
        bool keepGoing = st.lengthMismatch ? closed : len0 >= 0.0;
        for (int i = 0; i < g; ++i) {
            for (int k = 0; k < n; ++k) {
                const LinetypeDash& e = m_lt.dashAt(k);
                const double F = e.length() * s;
                // With a positive offset, the very first element is drawn with length v instead of
                // its own length.
                if (i == 0 && k == 0 && v > 0.0) {
                    const double end = std::min(u + v, L);
                    emitDashRange(u, end, e, LinetypeApplier::Dash);
                    u = end;
                } else if (i == 0 && k == 0 && len0 < 0.0 && v < 0.0) {
                    u = std::min(u - v, L);
                    v = -v;
                } else if (i == g - 1 && k == n - 1 && v < 0.0) {
                    break;
                } else if (i == 0 && k == 1 && v < 0.0) {
                    u = std::min(u - v, L);
                } else if (F > G) {
                    const double end = std::min(u + F, L);
                    emitDashRange(u, end, e, LinetypeApplier::Dash);
                    u = end;
                } else if (F < -G) {
                    const double end = std::min(u - F, L);
                    emitDashRange(u, end, e, LinetypeApplier::Gap);
                    u = end;
                } else if (L - u >= -kZeroLength) {
                    placeMarker(LinetypeApplier::Dot, u, e);
                }
                // Symbols are placed after their own element has moved u, at the far end of that
                // element.
                if (isSymbol(e) && u <= L + eps) {
                    const SegmentType kind = e.isEmbeddedTextString() ? LinetypeApplier::Text
                                             : e.isEmbeddedShape()    ? LinetypeApplier::Shape
                                                                      : LinetypeApplier::ComplexSymbol;
                    placeMarker(kind, u, e);
                }
                if (u >= L - eps) {
                    keepGoing = false;
                    break;
                }
            }
        }
        // A positive offset ends the pass with a dash of length v, doubled when the first element
        // is a gap. A negative offset ends it with a skip of -v and a dot.
        if (v > 0.0) {
            double end = std::min(u + v, L);
            if (len0 < 0.0)
                end = std::min(end + v, L);
            emitDashRange(u, end, first, LinetypeApplier::Dash);
            u = end;
        } else if (v < 0.0) {
            u = std::min(u - v, L);
            placeMarker(LinetypeApplier::Dot, u, first);
        }
        // A pass that did not move forward would repeat itself for ever.
        if (!keepGoing || !(u < L - eps) || !(u > passStart))
            break;
    }
}

// The spline and line flags must be set before anything is emitted, because lengthToParam depends
// on them. A continuous linetype gets one plain dash. A zero-length curve also succeeds, but its
// dash is empty and is dropped.
template <class Dim>
bool LayoutRun<Dim>::run(double scale, bool fitToClosedCurve)
{
    m_curve.getInterval(m_interval);
    if (!m_interval.isBounded())
        return false;
    if (!measure())
        return false;
    m_isSpline = Dim::isSpline(m_curve);
    m_isLineSeg = Dim::isLineSeg(m_curve);
    if (!m_isSpline && !m_isLineSeg)
        buildPolylineTable();
    m_out.totalLength = m_length;

    const LinetypeDash plain;
    if (m_lt.isContinuous() || std::fabs(m_length) <= kZeroLength) {
        emitDashRange(0.0, m_length, plain, LinetypeApplier::Dash);
        m_out.valid = true;
        return true;
    }
    const PatternStats stats = computePatternStats(m_lt);
    const bool closed = fitToClosedCurve && isClosedOnInterval();
    const PatternLayout layout = computePatternLayout(m_length, scale, closed, stats, m_lt);
    // An invalid layout fails the run only when no element is visibly long and the repeats were
    // not over the limit. Otherwise the curve is drawn solid.
    if (!layout.valid) {
        const double eps = Context::gTol.equalPoint();
        bool visible = false;
        for (int k = 0; k < m_lt.numDashes() && !visible; ++k)
            visible = m_lt.dashAt(k).length() > eps;
        if (!visible && !layout.tooManyRepeats)
            return false;
        emitDashRange(0.0, m_length, plain, LinetypeApplier::Dash);
        m_out.valid = true;
        return true;
    }
    m_scale = layout.scale;
    layPasses(stats, layout, closed);
    // If the passes produced nothing, the curve is drawn as one solid dash.
    if (m_out.segments.empty())
        emitDashRange(0.0, m_length, plain, LinetypeApplier::Dash);
    m_out.valid = true;
    return true;
}

// The result is cleared first, so a failed run leaves it invalid and empty. The timing object
// covers the whole layout.
template <class Dim>
bool applyLinetype(const LinetypeApplier& applier, const typename Dim::Curve& curve, const Linetype& lt,
                   LinetypeApplier::Result& result, double scale, double tol, bool fit)
{
    const ScopedPipelineTiming timing(Dim::kTimingName, kSlowMs);
    result.clear();
    LayoutRun<Dim> run(Access::record(applier), curve, lt, Access::record(result), tol);
    return run.run(scale, fit);
}

} // namespace

// Lays the linetype along a 3D curve.
bool LinetypeApplier::apply(const Curve3d& curve, const Linetype& linetype, Result& result, double scale,
                            double tolerance, bool fitToClosedCurve) const
{
    return applyLinetype<Dim3>(*this, curve, linetype, result, scale, tolerance, fitToClosedCurve);
}

// Lays the linetype along a 2D curve; its points are lifted to z = 0.
bool LinetypeApplier::apply(const Curve2d& curve, const Linetype& linetype, Result& result, double scale,
                            double tolerance, bool fitToClosedCurve) const
{
    return applyLinetype<Dim2>(*this, curve, linetype, result, scale, tolerance, fitToClosedCurve);
}
