/*
 * Implements elliptical arcs in 2D and 3D, where a point is center + major·a·cos + minor·b·sin of
 * the parameter, with a unit, orthogonalised axis pair and positive radii. The 2D arc adds
 * m_offset to the parameter in every evaluation, which lets reverseParam flip direction without
 * moving m_start and m_end; the 3D arc reverses by remapping its angles instead. Shared helpers
 * compute arc length by composite 32-point Gauss-Legendre quadrature, invert it by bisection, and
 * find nearest parameters by a scan followed by safeguarded Newton steps. Sampling, extents and
 * line hits go through helpers shared with circular arcs.
 */
#include "ShapeKernel/EllipArc.h"

#include "ArcCommon.h"
#include "IntersectionSolvers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>

namespace mervik::geometry {

using namespace GeometryDefs;
using detail::kPi;
using detail::kTwoPi;
using detail::nearestTurn;
using detail::reduceAngle;

namespace {

// Nodes and weights of the 32-point Gauss-Legendre rule on [-1, 1]: the 16 positive nodes.
struct GaussLegendre32
{
    // Filled in decreasing order starting from the node closest to 1; each node pairs with its
    // negative, which the quadrature evaluates as mid ± half·node.
    std::array<double, 16> node{};
    std::array<double, 16> weight{};

    GaussLegendre32()
    {
        constexpr int n = 32;
        for (int i = 0; i < n / 2; ++i) {
            // Starting guess close to the i-th root of P32, so Newton converges to that root and
            // not a neighbouring one.
            double x = std::cos(kPi * (i + 0.75) / (n + 0.5));
            double dp = 0.0;
            for (int iter = 0; iter < 100; ++iter) {
                double p0 = 1.0, p1 = x;
                // The three-term recurrence leaves P32(x) in p1 and P31(x) in p0.
                for (int k = 2; k <= n; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                // Derivative of P32 from P32 and P31; the last dp is reused in the weight formula
                // 2 / ((1 - x²) P32'(x)²).
                dp = n * (x * p1 - p0) / (x * x - 1.0);
                const double dx = p1 / dp;
                x -= dx;
                if (std::fabs(dx) < 1e-16)
                    break;
            }
            node[i] = x;
            weight[i] = 2.0 / ((1.0 - x * x) * dp * dp);
        }
    }
};

const GaussLegendre32& gauss()
{
    // Built once on first use; a function-local static is initialised thread-safely.
    static const GaussLegendre32 g;
    return g;
}

// Arc length of the ellipse between two eccentric angles (offset already applied by the caller
// through `phase`).
double ellipseLength(double a, double b, double from, double to, double phase)
{
    // The length is unsigned: swapped ends give the same value.
    const double lo = std::min(from, to), hi = std::max(from, to);
    if (hi - lo <= 1e-7)
        return 0.0;
    // Circles shortcut to radius times swept angle, e.g. a = 2 over π gives 2π.
    if (std::fabs(a - b) <= Context::gTol.equalPoint())
        return (hi - lo) * a;
    // About one piece per quarter turn, capped at 64, and doubled for ellipses flatter than 50:1
    // where the speed changes sharply; a full turn gives 4 pieces, or 8 with a = 100, b = 1.
    int pieces = static_cast<int>(std::ceil((hi - lo) / (kPi / 2)));
    pieces = std::clamp(pieces, 1, 64);
    if (std::max(a, b) / std::max(std::min(a, b), 1e-300) > 50)
        pieces *= 2;
    const GaussLegendre32& g = gauss();
    const double h = (hi - lo) / pieces;
    auto speed = [&](double t) {
        const double s = std::sin(t + phase), c = std::cos(t + phase);
        // Speed |dP/dt| of the point on the ellipse, the integrand of arc length.
        return std::sqrt(a * a * s * s + b * b * c * c);
    };
    double sum = 0.0;
    for (int p = 0; p < pieces; ++p) {
        const double mid = lo + (p + 0.5) * h;
        const double half = h / 2;
        double part = 0.0;
        for (int i = 0; i < 16; ++i)
            part += g.weight[i] * (speed(mid - half * g.node[i]) + speed(mid + half * g.node[i]));
        sum += part * half;
    }
    return sum;
}

template <typename CurveT>
double ellipseParamAtLength(const CurveT& curve, double a, double b, double start, double len, bool forward,
                            double tol)
{
    // Zero, negative and NaN lengths return start unchanged.
    if (!(len > 0.0))
        return start;
    Interval range;
    curve.getInterval(range);
    if (!range.isBounded())
        Context::reportError(kUnboundedInterval);
    const double farEnd = forward ? range.upperBound() : range.lowerBound();
    // A length that reaches past the interval end clamps to that end.
    if (len >= curve.length(start, farEnd, tol))
        return farEnd;
    const double g = Context::gTol.equalPoint();
    // For a circle the parameter advances by len / radius directly; a radius at tolerance level
    // returns start.
    if (std::fabs(a - b) <= g) {
        if (a <= g)
            return start;
        return forward ? start + len / a : start - len / a;
    }
    double lo = std::min(start, farEnd), hi = std::max(start, farEnd);
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        const double measured = curve.length(start, mid, tol);
        if (std::fabs(measured - len) <= tol)
            return mid;
        // Moving away from start increases the measured length, so an overshoot shrinks the
        // bracket from the far side: hi going forward, lo going backward, where the bracket is
        // [farEnd, start].
        if (forward == (measured > len))
            hi = mid;
        else
            lo = mid;
    }
    // After 64 halvings without meeting tol, the bracket midpoint is returned.
    return (lo + hi) / 2;
}

// The parameter in [s, e] nearest to a point: a dense scan, then Newton on the perpendicularity
// condition inside the best bracket; the ends compete too.
template <typename P, typename Eval, typename Deriv, typename Deriv2>
double nearestParam(const P& q, double s, double e, Eval eval, Deriv deriv, Deriv2 deriv2)
{
    constexpr int kScan = 64;
    // 65 samples including both ends; when s equals e the step is zero and the Newton loop is
    // skipped.
    const double step = (e - s) / kScan;
    int best = 0;
    double bestD = eval(s).distanceSqrdTo(q);
    for (int i = 1; i <= kScan; ++i) {
        const double d = eval(s + i * step).distanceSqrdTo(q);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    // Newton is confined to the interval between the neighbouring samples of the best one.
    double lo = s + std::max(best - 1, 0) * step;
    double hi = s + std::min(best + 1, kScan) * step;
    double t = s + best * step;
    for (int iter = 0; iter < 50 && step > 0; ++iter) {
        const auto d1 = deriv(t);
        const auto diff = eval(t) - q;
        const double g = d1.dotProduct(diff);
        // gp is the derivative of g, so t - g / gp is a Newton step on g = 0; a non-positive gp or
        // a step leaving the bracket falls back to bisection.
        const double gp = deriv2(t).dotProduct(diff) + d1.dotProduct(d1);
        // g is half the derivative of the squared distance: the minimum lies on its falling side.
        if (g > 0)
            hi = t;
        else
            lo = t;
        double next = gp > 0 ? t - g / gp : (lo + hi) / 2;
        if (!(next >= lo && next <= hi))
            next = (lo + hi) / 2;
        if (std::fabs(next - t) <= 1e-15 * std::max(1.0, std::fabs(t))) {
            t = next;
            break;
        }
        t = next;
    }
    // The final clamp and comparison with both ends keep an end point when it is closer than where
    // Newton settled.
    t = std::clamp(t, s, e);
    double result = t;
    double resultD = eval(t).distanceSqrdTo(q);
    for (double end : {s, e}) {
        const double d = eval(end).distanceSqrdTo(q);
        if (d < resultD) {
            resultD = d;
            result = end;
        }
    }
    return result;
}

} // namespace

// ---- EllipArc2d

EllipArc2d::EllipArc2d(const Point2d& center, const Vector2d& majorAxis, const Vector2d& minorAxis,
                       double majorRadius, double minorRadius)
{
    m_center = center;
    applyAxisRule(majorAxis, minorAxis, majorRadius, minorRadius);
}

void EllipArc2d::applyAxisRule(const Vector2d& majorAxis, const Vector2d& minorAxis, double a, double b)
{
    const Tol& g = Context::gTol;
    // Radii at or below 1e-7 in magnitude and zero-length axes are reported as invalid input.
    if (std::fabs(a) <= 1e-7 || std::fabs(b) <= 1e-7 || majorAxis.isZeroLength(g) || minorAxis.isZeroLength(g))
        Context::reportError(kInvalidInput);
    // A negative radius flips its axis so the stored radius can be positive; the minor axis is
    // then made orthogonal to the major one.
    Vector2d u = a < 0 ? -majorAxis : majorAxis;
    if (!u.isZeroLength(g))
        u = u.normal(g);
    Vector2d v = b < 0 ? -minorAxis : minorAxis;
    v -= u * v.dotProduct(u);
    v.normalize(g);
    m_major = u;
    m_minor = v;
    m_a = std::fabs(a);
    m_b = std::fabs(b);
}

EllipArc2d& EllipArc2d::set(const Point2d& center, const Vector2d& majorAxis, const Vector2d& minorAxis,
                            double majorRadius, double minorRadius, double startAng, double endAng, bool isClockWise)
{
    m_center = center;
    applyAxisRule(majorAxis, minorAxis, majorRadius, minorRadius);
    // Clockwise means major × minor < 0; the minor axis is flipped when the requested sense
    // differs, mirroring the sweep without moving the major axis.
    if (isClockWise != (m_major.crossProduct(m_minor) < 0))
        m_minor.negate();
    m_offset = 0.0;
    // raiseEndAngleOrFullTurn adjusts endAng against startAng before both are stored.
    detail::raiseEndAngleOrFullTurn(startAng, endAng);
    m_start = startAng;
    m_end = endAng;
    return *this;
}

EllipArc2d& EllipArc2d::set(const CircleArc2d& arc)
{
    m_center = arc.center();
    m_major = Vector2d(1, 0);
    // A clockwise circle gets a downward minor axis, and the reference angle is negated to match.
    m_minor = arc.isClockWise() ? Vector2d(0, -1) : Vector2d(0, 1);
    m_a = m_b = arc.radius();
    m_offset = 0.0;
    // The circular arc's angles are measured from refVec, so refVec's angle is added to express
    // them from the x axis.
    const double alpha = arc.isClockWise() ? -arc.refVec().angle() : arc.refVec().angle();
    double s = arc.startAng() + alpha, e = arc.endAng() + alpha;
    detail::raiseEndAngleOrFullTurn(s, e);
    m_start = s;
    m_end = e;
    return *this;
}

EllipArc2d& EllipArc2d::setCenter(const Point2d& center)
{
    m_center = center;
    return *this;
}

EllipArc2d& EllipArc2d::setMajorRadius(double r)
{
    if (std::fabs(r) <= 1e-7)
        Context::reportError(kInvalidInput);
    m_a = std::fabs(r);
    // A negative value flips the axis, as in the constructor, keeping m_a positive.
    if (r < 0)
        m_major.negate();
    return *this;
}

EllipArc2d& EllipArc2d::setMinorRadius(double r)
{
    if (std::fabs(r) <= 1e-7)
        Context::reportError(kInvalidInput);
    m_b = std::fabs(r);
    if (r < 0)
        m_minor.negate();
    return *this;
}

EllipArc2d& EllipArc2d::setAxes(const Vector2d& majorAxis, const Vector2d& minorAxis)
{
    const Tol& g = Context::gTol;
    // The minor axis is checked for zero length before use, then orthogonalised against the new
    // major axis.
    m_major = majorAxis.normal(g);
    Vector2d v = minorAxis;
    if (v.isZeroLength(g))
        Context::reportError(kInvalidInput);
    v -= m_major * v.dotProduct(m_major);
    m_minor = v.normal(g);
    return *this;
}

EllipArc2d& EllipArc2d::setStartAng(double a)
{
    // The argument is an angle in the axis frame (parameter plus m_offset) and is stored as a
    // parameter, so after reverseParam callers still pass angles as evalPoint sees them.
    m_start = a - m_offset;
    detail::raiseEndAngleOrFullTurn(m_start, m_end);
    return *this;
}

EllipArc2d& EllipArc2d::setEndAng(double a)
{
    m_end = a - m_offset;
    detail::raiseEndAngleOrFullTurn(m_start, m_end);
    return *this;
}

EllipArc2d& EllipArc2d::setAngles(double startAng, double endAng)
{
    m_start = startAng - m_offset;
    m_end = endAng - m_offset;
    detail::raiseEndAngleOrFullTurn(m_start, m_end);
    return *this;
}

bool EllipArc2d::isCircular(const Tol& tol) const
{
    return std::fabs(m_a - m_b) <= tol.equalPoint();
}

bool EllipArc2d::isInside(const Point2d& p, const Tol& tol) const
{
    const Vector2d w = p - m_center;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    // Normalised ellipse coordinates; the tolerance is added to the squared radius 1 rather than
    // measured as a distance.
    return x * x + y * y <= 1.0 + tol.equalPoint();
}

void EllipArc2d::getEccentricAngles(double angle1, double angle2, double& t1, double& t2) const
{
    auto eccentric = [&](double alpha) {
        const Vector2d d(std::cos(alpha), std::sin(alpha));
        // Converts a polar direction into the eccentric angle t of the ellipse point in that
        // direction: tan t = (y / b) / (x / a), hence atan2(y·a, x·b).
        return reduceAngle(std::atan2(d.dotProduct(m_minor) * m_a, d.dotProduct(m_major) * m_b));
    };
    t1 = eccentric(angle1);
    t2 = eccentric(angle2);
    detail::raiseEndAngleOrFullTurn(t1, t2);
}

bool EllipArc2d::isKindOf(EntityId id) const
{
    return id == kEllipArc2d || Curve2d::isKindOf(id);
}
EntityId EllipArc2d::type() const
{
    return kEllipArc2d;
}
std::unique_ptr<Geometry> EllipArc2d::clone() const
{
    return std::make_unique<EllipArc2d>(*this);
}

Extents3d EllipArc2d::getExtents() const
{
    Extents2d e;
    // 2 is the dimension; m_offset is passed so the extents follow the shifted parameterisation.
    detail::addArcExtents(*this, e, m_major, m_minor, m_a, m_b, 2, m_start, m_end, m_offset);
    return extentsFrom2d(e);
}

bool EllipArc2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const EllipArc2d*>(&other);
    // An object of a derived type never equals a plain arc, even with equal fields.
    if (!o || typeid(*o) != typeid(*this))
        return false;
    const double e = tol.equalPoint();
    return m_center.isEqualTo(o->m_center, tol) && m_major.isEqualTo(o->m_major, tol)
        && m_minor.isEqualTo(o->m_minor, tol) && std::fabs(m_a - o->m_a) <= e && std::fabs(m_b - o->m_b) <= e
        && std::fabs(m_start - o->m_start) <= e && std::fabs(m_end - o->m_end) <= e
        && std::fabs(m_offset - o->m_offset) <= e;
}

EllipArc2d& EllipArc2d::transformBy(const Matrix2d& m)
{
    const Tol& g = Context::gTol;
    // Only rotation or reflection with uniform scaling keeps an ellipse on these axes; other
    // matrices are reported.
    if (!m.isScaledOrtho(g))
        Context::reportError(kInvalidInput);
    m_center.transformBy(m);
    const Vector2d a = (m_major * m_a).transformBy(m);
    const Vector2d b = (m_minor * m_b).transformBy(m);
    const double la = a.length(), lb = b.length();
    if (la <= g.equalPoint() || lb <= g.equalPoint())
        Context::reportError(kInvalidInput);
    m_major = a / la;
    // The transformed minor axis is orthogonalised again; under a reflection it stays on its
    // mirrored side, which reverses the sweep sense accordingly.
    Vector2d v = b - m_major * b.dotProduct(m_major);
    m_minor = v.normal(g);
    m_a = la;
    m_b = lb;
    return *this;
}

EllipArc2d& EllipArc2d::mirror(const Line2d& line)
{
    return transformBy(Matrix2d::mirroring(line));
}

double EllipArc2d::representativeParam(const Point2d& p) const
{
    const Vector2d w = p - m_center;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    // atan2 gives the axis-frame angle; subtracting m_offset turns it into a parameter, and
    // nearestTurn relates it to the middle of the range so it can be tested against [m_start,
    // m_end].
    return nearestTurn(reduceAngle(std::atan2(y, x)) - m_offset, (m_start + m_end) / 2);
}

bool EllipArc2d::isOn(const Point2d& p, const Tol& tol) const
{
    const double eps = tol.equalPoint();
    const Vector2d w = p - m_center;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    // This is the residual of the implicit equation, not a distance, so the test loosens as the
    // radii grow.
    if (std::fabs(x * x + y * y - 1.0) > eps)
        return false;
    return detail::inRange(representativeParam(p), m_start - eps, m_end + eps);
}

std::unique_ptr<Curve3d> EllipArc2d::convertTo3dUnique() const
{
    // The 3D arc has no offset, so the offset is folded into its angles.
    return std::make_unique<EllipArc3d>(Point3d(m_center.x, m_center.y, 0), Vector3d(m_major.x, m_major.y, 0),
                                        Vector3d(m_minor.x, m_minor.y, 0), m_a, m_b, m_start + m_offset,
                                        m_end + m_offset);
}

void EllipArc2d::getInterval(Interval& interval) const
{
    interval.set(m_start, m_end);
}

EllipArc2d& EllipArc2d::reverseParam()
{
    m_major.negate();
    // With the major axis negated, parameter t now evaluates to the old point at m_start + m_end -
    // t, so the same interval is traversed backwards; the new m_start gives the old m_end.
    // remainder keeps the offset within [-π, π].
    double phi = kPi - m_start - m_end - m_offset;
    phi = std::remainder(phi, kTwoPi);
    m_offset = phi;
    return *this;
}

bool EllipArc2d::setInterval(const Interval& interval)
{
    return detail::setAngleRange(interval, m_start, m_end, detail::raiseEndAngleOrFullTurn);
}

Vector2d EllipArc2d::derivative(double t) const
{
    // Derivative of evalPoint; both include m_offset.
    return m_major * (-m_a * std::sin(t + m_offset)) + m_minor * (m_b * std::cos(t + m_offset));
}

Point2d EllipArc2d::closestPointTo(const Point2d& p, const Tol&) const
{
    const double t = nearestParam(
        p, m_start, m_end, [this](double u) { return evalPoint(u); }, [this](double u) { return derivative(u); },
        [this](double u) { return m_center - evalPoint(u); });
    return evalPoint(t);
}

Point2d EllipArc2d::evalPoint(double t) const
{
    return m_center + m_major * (m_a * std::cos(t + m_offset)) + m_minor * (m_b * std::sin(t + m_offset));
}

double EllipArc2d::length(double from, double to, double) const
{
    // m_offset is passed as phase so the integrated speed matches evalPoint at the same parameter.
    return ellipseLength(m_a, m_b, from, to, m_offset);
}

double EllipArc2d::paramAtLength(double start, double len, bool forward, double tol) const
{
    return ellipseParamAtLength(*this, m_a, m_b, start, len, forward, tol);
}

bool EllipArc2d::getSegments(double from, double to, double deviation, ArraySink<Point2d>& points,
                             ArraySink<double>& params) const
{
    return detail::sampleArcChords(from, to, deviation, m_center, m_major, m_minor, m_a, m_b, points, params,
                                   m_offset);
}

bool EllipArc2d::intersectWith(const LinearEnt2d& line, int& count, Point2d& p1, Point2d& p2, const Tol& tol) const
{
    Point2d tangentPoint, c1, c2;
    bool tangentFound = false;
    int n = 0;
    // The ratio m_a / m_b is passed in place of the minor radius.
    intersectLineEllipse2d(line.pointOnLine(), line.direction(), m_center, m_major, m_minor, m_a, m_a / m_b,
                           &tangentPoint, &tangentFound, c1, c2, n, tol);
    // keepLineHits decides which of the n candidate points and the tangent point are reported
    // through count, p1 and p2.
    return detail::keepLineHits(line, *this, tangentFound, tangentPoint, n, c1, c2, count, p1, p2, tol);
}

// ---- EllipArc3d

EllipArc3d::EllipArc3d(const CircleArc3d& arc)
{
    set(arc.center(), arc.refVec(), arc.perpVec(), arc.radius(), arc.radius(), arc.startAng(), arc.endAng());
}

// Full ellipse: parameters 0 to 2π.
EllipArc3d::EllipArc3d(const Point3d& center, const Vector3d& majorAxis, const Vector3d& minorAxis,
                       double majorRadius, double minorRadius)
{
    set(center, majorAxis, minorAxis, majorRadius, minorRadius, 0.0, kTwoPi);
}

EllipArc3d& EllipArc3d::set(const Point3d& center, const Vector3d& majorAxis, const Vector3d& minorAxis,
                            double majorRadius, double minorRadius, double startAng, double endAng)
{
    const Tol& g = Context::gTol;
    // Non-positive or NaN radii and zero axes are reported; unlike 2D, radii are not sign-folded
    // into the axes.
    if (!(majorRadius > 0) || !(minorRadius > 0) || majorAxis.isZeroLength(g) || minorAxis.isZeroLength(g))
        Context::reportError(kInvalidInput);
    m_center = center;
    m_major = majorAxis.isZeroLength(g) ? majorAxis : majorAxis.normal(g);
    Vector3d v = minorAxis - m_major * minorAxis.dotProduct(m_major);
    m_minor = v.normal(g);
    m_a = majorRadius;
    m_b = minorRadius;
    // Uses raiseEndAngle, not the full-turn variant used in 2D.
    detail::raiseEndAngle(startAng, endAng);
    m_start = startAng;
    m_end = endAng;
    return *this;
}

bool EllipArc3d::isCircular(const Tol& tol) const
{
    return std::fabs(m_a - m_b) <= tol.equalPoint();
}

bool EllipArc3d::isInside(const Point3d& p, const Tol& tol) const
{
    const Vector3d w = p - m_center;
    // Points farther from the arc plane than the tolerance count as outside.
    if (std::fabs(w.dotProduct(normal())) > tol.equalPoint())
        return false;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    return x * x + y * y <= 1.0 + tol.equalPoint();
}

bool EllipArc3d::isKindOf(EntityId id) const
{
    return id == kEllipArc3d || Curve3d::isKindOf(id);
}
EntityId EllipArc3d::type() const
{
    return kEllipArc3d;
}
std::unique_ptr<Geometry> EllipArc3d::clone() const
{
    return std::make_unique<EllipArc3d>(*this);
}

Extents3d EllipArc3d::getExtents() const
{
    Extents3d e;
    detail::addArcExtents(*this, e, m_major, m_minor, m_a, m_b, 3, m_start, m_end);
    return e;
}

bool EllipArc3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const EllipArc3d*>(&other);
    if (!o || typeid(*o) != typeid(*this))
        return false;
    const double e = tol.equalPoint();
    return m_center.isEqualTo(o->m_center, tol) && m_major.isEqualTo(o->m_major, tol)
        && m_minor.isEqualTo(o->m_minor, tol) && std::fabs(m_a - o->m_a) <= e && std::fabs(m_b - o->m_b) <= e
        && std::fabs(m_start - o->m_start) <= e && std::fabs(m_end - o->m_end) <= e;
}

EllipArc3d& EllipArc3d::transformBy(const Matrix3d& m)
{
    const Tol& g = Context::gTol;
    m_center.transformBy(m);
    const Vector3d a = (m_major * m_a).transformBy(m);
    const Vector3d b = (m_minor * m_b).transformBy(m);
    const double la = a.length(), lb = b.length();
    if (la <= g.equalPoint() || lb <= g.equalPoint())
        Context::reportError(kInvalidInput);
    m_major = a / la;
    m_minor = (b - m_major * b.dotProduct(m_major)).normal(g);
    m_a = la;
    m_b = lb;
    return *this;
}

double EllipArc3d::representativeParam(const Point3d& p) const
{
    const Vector3d w = p - m_center;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    // No offset is subtracted because the 3D parameter is the eccentric angle itself.
    return nearestTurn(reduceAngle(std::atan2(y, x), false), (m_start + m_end) / 2);
}

bool EllipArc3d::isOn(const Point3d& p, const Tol& tol) const
{
    const double eps = tol.equalPoint();
    const Vector3d w = p - m_center;
    if (std::fabs(w.dotProduct(normal())) > eps)
        return false;
    const double x = w.dotProduct(m_major) / m_a, y = w.dotProduct(m_minor) / m_b;
    if (std::fabs(x * x + y * y - 1.0) > eps)
        return false;
    return detail::inRange(representativeParam(p), m_start - eps, m_end + eps);
}

void EllipArc3d::getInterval(Interval& interval) const
{
    interval.set(m_start, m_end);
}

EllipArc3d& EllipArc3d::reverseParam()
{
    m_major.negate();
    // With the major axis negated, parameter t evaluates to the old point at π - t, so [π - end, π
    // - start] covers the same points in reverse order.
    const double s = kPi - m_end, e = kPi - m_start;
    m_start = s;
    m_end = e;
    return *this;
}

bool EllipArc3d::setInterval(const Interval& interval)
{
    return detail::setAngleRange(interval, m_start, m_end, detail::raiseEndAngle);
}

Vector3d EllipArc3d::derivative(double t) const
{
    return m_major * (-m_a * std::sin(t)) + m_minor * (m_b * std::cos(t));
}

Point3d EllipArc3d::closestPointTo(const Point3d& p, const Tol&) const
{
    const double t = nearestParam(
        p, m_start, m_end, [this](double u) { return evalPoint(u); }, [this](double u) { return derivative(u); },
        [this](double u) { return m_center - evalPoint(u); });
    return evalPoint(t);
}

Point3d EllipArc3d::evalPoint(double t) const
{
    return m_center + m_major * (m_a * std::cos(t)) + m_minor * (m_b * std::sin(t));
}

double EllipArc3d::length(double from, double to, double) const
{
    // Zero phase because the 3D parameter is already the eccentric angle.
    return ellipseLength(m_a, m_b, from, to, 0.0);
}

double EllipArc3d::paramAtLength(double start, double len, bool forward, double tol) const
{
    return ellipseParamAtLength(*this, m_a, m_b, start, len, forward, tol);
}

bool EllipArc3d::getSegments(double from, double to, double deviation, ArraySink<Point3d>& points,
                             ArraySink<double>& params) const
{
    return detail::sampleArcChords(from, to, deviation, m_center, m_major, m_minor, m_a, m_b, points, params);
}

bool EllipArc3d::intersectWith(const LinearEnt3d& line, int& count, Point3d& p1, Point3d& p2, const Tol& tol) const
{
    Point3d tangentPoint, c1, c2;
    bool tangentFound = false;
    int n = 0;
    intersectLineEllipse3d(line.pointOnLine(), line.direction(), m_center, m_major, m_minor, m_a, m_a / m_b,
                           &tangentPoint, &tangentFound, c1, c2, n, tol);
    return detail::keepLineHits(line, *this, tangentFound, tangentPoint, n, c1, c2, count, p1, p2, tol);
}

} // namespace mervik::geometry
