/*
 * Builds, evaluates and queries circular arcs in 2D and in 3D. An arc stores a centre, a radius, a
 * unit reference vector and a start and end angle measured from that vector. Angles turn toward a
 * perpendicular that the clockwise flag picks in 2D and that is normal × reference in 3D. Every 2D
 * constructor and point-based `set` ends in the angle-based `set`, which normalizes the reference
 * vector and passes the angles through `raiseEndAngleOrFullTurn`. Invalid input is reported
 * through `Context::reportError`, and the arc is still assigned afterwards.
 */
#include "ShapeKernel/CircleArc.h"

#include "ArcCommon.h"
#include "IntersectionSolvers.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

using namespace GeometryDefs;
using detail::kPi;
using detail::kTwoPi;
using detail::nearestTurn;
using detail::reduceAngle;

namespace {

// The parameter is an angle, so a length `len` moves it by `len / radius`. For example, radius 2
// and length π give a step of π/2. A radius at or below the point tolerance returns `start` rather
// than dividing by almost zero.
double circleParamAtLength(double radius, double start, double len, bool forward)
{
    if (radius <= Context::gTol.equalPoint())
        return start;
    return forward ? start + len / radius : start - len / radius;
}

// Rotates `ref` by -90° when clockwise and +90° otherwise, so positive angles run toward that
// side. For ref (1,0) the result is (0,-1) clockwise and (0,1) counter-clockwise.
Vector2d perpOf(const Vector2d& ref, bool clockwise)
{
    return clockwise ? Vector2d(ref.y, -ref.x) : Vector2d(-ref.y, ref.x);
}

// The components of `v` along the perpendicular and along `ref` feed `atan2`, which gives the
// angle in the arc's own frame. For ref (1,0), counter-clockwise, and v = (0,2), the result is
// atan2(2,0) = π/2 before reduction.
double arcAngle(const Vector2d& v, const Vector2d& ref, bool clockwise)
{
    return reduceAngle(std::atan2(v.dotProduct(perpOf(ref, clockwise)), v.dotProduct(ref)));
}

// Output of the three-point fit. `start` is always 0 because `ref` points from the centre at the
// first point.
struct CircleFit
{
    Point2d center;
    double radius = 0;
    Vector2d ref;
    bool clockwise = false;
    double start = 0, end = 0;
};

// The centre is where the perpendicular bisectors of p1p2 and p2p3 meet. The fit fails on
// coincident neighbouring points, parallel or coincident bisectors, a zero radius, or a near-zero
// cross product. The sign of that cross product sets the direction: for p1 (1,0), p2 (0,1), p3
// (-1,0), o = 2 > 0, so the arc is counter-clockwise around (0,0) with radius 1, and `end` is the
// angle of p3, π.
bool circleThroughThreePoints(const Point2d& p1, const Point2d& p2, const Point2d& p3, CircleFit& fit)
{
    const Tol& g = Context::gTol;
    const Vector2d a = p2 - p1;
    const Vector2d b = p3 - p2;
    if (a.isZeroLength(g) || b.isZeroLength(g))
        return false;
    const Point2d m1 = p2 + b * 0.5;
    const Point2d m2 = p1 + a * 0.5;
    bool coincident = false;
    Point2d center;
    if (!intersectLines2d(m1, Vector2d(-b.y, b.x), m2, Vector2d(-a.y, a.x), coincident, center, g) || coincident)
        return false;
    const double r = p1.distanceTo(center);
    if (r <= g.equalPoint())
        return false;
    const double o = a.crossProduct(p3 - p1);
    if (std::fabs(o) <= g.equalVector())
        return false;
    fit.center = center;
    fit.radius = r;
    fit.ref = (p1 - center).normal(g);
    fit.clockwise = o < 0;
    fit.start = 0;
    fit.end = arcAngle(p3 - center, fit.ref, fit.clockwise);
    return true;
}

// All three points must lie on the given circle within a slack that grows with the radius. The
// angle of e is placed by `nearestTurn` relative to start + π, and the angle of m relative to the
// mean of start and end. If m falls outside [start, end] even with eps slack, end is raised by a
// full turn and m is tested once more. A second miss means m is not between s and e in this
// direction.
bool arcAnglesFromPoints(const Point2d& center, double r, const Point2d& s, const Point2d& m, const Point2d& e,
                         const Vector2d& refIn, bool clockwise, double& start, double& end)
{
    const Tol& g = Context::gTol;
    if (r <= g.equalPoint() || refIn.isZeroLength(g))
        return false;
    const Vector2d ref = refIn.normal(g);
    // The slack is never below the point tolerance. For example, r = 1000 makes it 1000 ×
    // `equalPoint`.
    const double admissible = g.equalPoint() * std::max(1.0, std::fabs(r));
    for (const Point2d* p : {&s, &m, &e})
        if (std::fabs(p->distanceTo(center) - r) > admissible)
            return false;
    start = arcAngle(s - center, ref, clockwise);
    end = nearestTurn(arcAngle(e - center, ref, clockwise), start + kPi);
    const double mAngle = arcAngle(m - center, ref, clockwise);
    const double eps = g.equalPoint();
    double mid = nearestTurn(mAngle, (start + end) / 2);
    if (!detail::inRange(mid, start - eps, end + eps)) {
        end += kTwoPi;
        mid = nearestTurn(mAngle, (start + end) / 2);
        if (!detail::inRange(mid, start - eps, end + eps))
            return false;
    }
    detail::raiseEndAngleOrFullTurn(start, end);
    return true;
}

} // namespace

// ---- CircleArc2d

CircleArc2d::CircleArc2d(const Point2d& center, double radius, const Point2d& start, const Point2d& mid,
                         const Point2d& end, const Vector2d& refVec, bool isClockWise)
{
    double s = 0, e = 0;
    // On failure the error is reported and both angles become zero, so `set` still stores the
    // centre, radius and reference vector.
    if (!arcAnglesFromPoints(center, radius, start, mid, end, refVec, isClockWise, s, e)) {
        Context::reportError(kInvalidInput);
        s = e = 0;
    }
    set(center, radius, s, e, refVec, isClockWise);
}

CircleArc2d& CircleArc2d::set(const Point2d& center, double radius)
{
    // The error is reported, but the radius is still stored. Every other member is reset to its
    // default-constructed value first.
    if (!(radius > 0))
        Context::reportError(kInvalidInput);
    *this = CircleArc2d();
    m_center = center;
    m_radius = radius;
    return *this;
}

CircleArc2d& CircleArc2d::set(const Point2d& center, double radius, double startAng, double endAng,
                              const Vector2d& refVec, bool isClockWise)
{
    // A zero reference vector is stored unnormalized, since it has no direction to normalize. The
    // mid point is dropped because the new angles need not pass through it.
    if (!(radius > 0) || refVec.isZeroLength(Context::gTol))
        Context::reportError(kInvalidInput);
    m_center = center;
    m_radius = radius;
    m_refVec = refVec.isZeroLength(Context::gTol) ? refVec : refVec.normal(Context::gTol);
    detail::raiseEndAngleOrFullTurn(startAng, endAng);
    m_startAng = startAng;
    m_endAng = endAng;
    m_isClockWise = isClockWise;
    m_hasMidPoint = false;
    return *this;
}

CircleArc2d& CircleArc2d::set(const Point2d& start, const Point2d& mid, const Point2d& end, ErrorCondition& status)
{
    CircleFit fit;
    // On failure the arc keeps its previous state and only `status` changes.
    if (!circleThroughThreePoints(start, mid, end, fit)) {
        status = kCollinearPoints;
        return *this;
    }
    set(fit.center, fit.radius, fit.start, fit.end, fit.ref, fit.clockwise);
    // This is set after the angle-based `set`, because that call clears `m_hasMidPoint`.
    m_hasMidPoint = true;
    m_midPoint = mid;
    status = kSuccess;
    return *this;
}

CircleArc2d& CircleArc2d::set(const Point2d& start, const Point2d& mid, const Point2d& end)
{
    ErrorCondition status = kSuccess;
    set(start, mid, end, status);
    if (status == kSuccess)
        return *this;
    // Fallback when no circle fits: a half circle, counter-clockwise, whose diameter runs from
    // start to end (or from start to mid when start equals end). If all three points coincide, the
    // arc is reset to its default.
    Vector2d v = start - end;
    if (v.isZeroLength(Context::gTol))
        v = start - mid;
    if (v.isZeroLength(Context::gTol))
        return *this = CircleArc2d();
    const Vector2d half = v / 2;
    // Worked case: start (2,0), end (0,0) gives v = (2,0), half = (1,0), centre (1,0), radius 1,
    // angles 0..π. The arc begins at centre + ref·r = (2,0).
    return set(start - half, half.length(), 0.0, kPi, half, false);
}

CircleArc2d& CircleArc2d::set(const Point2d& start, const Point2d& end, double value, bool isHeight)
{
    const Tol& g = Context::gTol;
    if (start.isEqualTo(end, g))
        Context::reportError(kInvalidInput);
    const Vector2d h = (start - end) / 2;
    const double a = h.length();
    if (a <= g.equalPoint())
        Context::reportError(kInvalidInput);
    // With `isHeight`, the value is the sagitta and dividing it by the half chord `a` gives x.
    // Otherwise `value` is x itself. Either way x = tan(sweep/4), so the sign of x picks the
    // direction and |x| picks the sweep.
    double x = isHeight ? value / a : value;
    if (std::fabs(x) <= g.equalVector())
        Context::reportError(kInvalidInput);
    // The centre lies c·a from the chord midpoint, along the perpendicular of `h`. `b` is the
    // vector from the centre to `start`, with length a·√(1+c²), the radius. For start (2,0), end
    // (0,0) and x = 1: c = 0, b = (1,0), centre (1,0), sweep 4·atan(1) = π, counter-clockwise.
    const double c = (1.0 / x - x) / 2;
    const Vector2d b = h + Vector2d(-h.y, h.x) * c;
    double sweep = std::fabs(4.0 * std::atan(x));
    // A sweep this small is treated as a full turn.
    if (sweep <= 1e-7)
        sweep = kTwoPi;
    return set(start - b, b.length(), 0.0, sweep, b, x < 0);
}

CircleArc2d CircleArc2d::fromThreePoints(const Point2d& center, double radius, const Point2d& start,
                                         const Point2d& mid, const Point2d& end, bool isClockWise)
{
    // The reference vector points from the centre at `start`, or along the x axis when `start` is
    // the centre.
    Vector2d ref = start - center;
    ref = ref.isZeroLength(Context::gTol) ? Vector2d::kXAxis : ref.normal(Context::gTol);
    CircleArc2d arc;
    double s = 0, e = 0;
    if (arcAnglesFromPoints(center, radius, start, mid, end, ref, isClockWise, s, e)) {
        arc.set(center, radius, s, e, ref, isClockWise);
    } else {
        CircleFit fit;
        if (!circleThroughThreePoints(start, mid, end, fit)) {
            arc.set(center, radius, 0.0, kTwoPi, ref, isClockWise);
            return arc;
        }
        arc.set(fit.center, fit.radius, fit.start, fit.end, fit.ref, fit.clockwise);
    }
    arc.m_hasMidPoint = true;
    arc.m_midPoint = mid;
    return arc;
}

CircleArc2d& CircleArc2d::setCenter(const Point2d& center)
{
    m_center = center;
    return *this;
}

CircleArc2d& CircleArc2d::setRadius(double radius)
{
    if (!(radius > 0))
        Context::reportError(kInvalidInput);
    m_radius = radius;
    return *this;
}

CircleArc2d& CircleArc2d::setAngles(double startAng, double endAng)
{
    detail::raiseEndAngleOrFullTurn(startAng, endAng);
    m_startAng = startAng;
    m_endAng = endAng;
    return *this;
}

CircleArc2d& CircleArc2d::setRefVec(const Vector2d& refVec)
{
    m_refVec = refVec.normal(Context::gTol);
    return *this;
}

// Reversing the direction mirrors every angle about the reference vector, so each bound becomes 2π
// minus itself. `setAngles` then orders the bounds again.
CircleArc2d& CircleArc2d::setToComplement()
{
    m_isClockWise = !m_isClockWise;
    return setAngles(kTwoPi - m_startAng, kTwoPi - m_endAng);
}

Vector2d CircleArc2d::perpVec() const
{
    return perpOf(m_refVec, m_isClockWise);
}

Point2d CircleArc2d::midPoint() const
{
    // An arc built from three points returns the stored mid point. Any other arc returns the point
    // at the mean angle.
    return m_hasMidPoint ? m_midPoint : evalPoint((m_startAng + m_endAng) / 2);
}

double CircleArc2d::startAngFromXAxis() const
{
    // The reference vector's world angle counts negatively for clockwise arcs, because their
    // angles run the other way. The end angle adds the sweep without being reduced.
    const double refAngle = m_refVec.angle();
    return reduceAngle(reduceAngle(m_isClockWise ? -refAngle : refAngle) + m_startAng);
}

double CircleArc2d::endAngFromXAxis() const
{
    return startAngFromXAxis() + (m_endAng - m_startAng);
}

bool CircleArc2d::isKindOf(EntityId id) const
{
    return id == kCircleArc2d || Curve2d::isKindOf(id);
}
EntityId CircleArc2d::type() const
{
    return kCircleArc2d;
}
std::unique_ptr<Geometry> CircleArc2d::clone() const
{
    return std::make_unique<CircleArc2d>(*this);
}

void CircleArc2d::getGeomExtents(Extents2d& extents) const
{
    // The extents start from the two end points. Each world axis direction (0, π/2, π, 3π/2) is
    // turned into an arc angle, placed next to the mid angle, and its point is added only if it
    // lies inside the angle range.
    extents = Extents2d();
    extents.addPoint(startPoint());
    extents.addPoint(endPoint());
    const double refAngle = m_refVec.angle();
    const double mid = (m_startAng + m_endAng) / 2;
    const double e = Context::gTol.equalPoint();
    for (int k = 0; k < 4; ++k) {
        const double world = k * kPi / 2;
        const double a = nearestTurn(reduceAngle(m_isClockWise ? refAngle - world : world - refAngle), mid);
        if (detail::inRange(a, m_startAng - e, m_endAng + e))
            extents.addPoint(evalPoint(a));
    }
}

Extents3d CircleArc2d::getExtents() const
{
    Extents2d e;
    getGeomExtents(e);
    return extentsFrom2d(e);
}

bool CircleArc2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* arc = dynamic_cast<const CircleArc2d*>(&other);
    if (!arc)
        return false;
    const double e = tol.equalPoint();
    // Fields are compared one by one, so two arcs tracing the same points with a different
    // reference vector or angle range compare unequal.
    return m_center.isEqualTo(arc->m_center, tol) && m_refVec.isEqualTo(arc->m_refVec, tol)
        && std::fabs(m_radius - arc->m_radius) <= e && std::fabs(m_startAng - arc->m_startAng) <= e
        && std::fabs(m_endAng - arc->m_endAng) <= e && m_isClockWise == arc->m_isClockWise
        && m_hasMidPoint == arc->m_hasMidPoint && (!m_hasMidPoint || m_midPoint.isEqualTo(arc->m_midPoint, tol));
}

CircleArc2d& CircleArc2d::transformBy(const Matrix2d& m)
{
    double scale = 1.0, unused = 0.0;
    bool mirror = false;
    Vector2d reflex;
    // A non-conformal matrix is reported, but the transform is still applied. The scale from
    // `isConformal` sets the new radius.
    if (!m.isConformal(scale, unused, mirror, reflex))
        Context::reportError(kInvalidInput);
    m_center.transformBy(m);
    m_refVec.transformBy(m);
    m_refVec.normalize(Context::gTol);
    m_radius *= scale;
    // A reflection reverses the turning sense. Flipping the direction keeps the unchanged angles
    // on the transformed points.
    if (m.det() < 0)
        m_isClockWise = !m_isClockWise;
    if (m_hasMidPoint)
        m_midPoint.transformBy(m);
    return *this;
}

double CircleArc2d::angleOf(const Point2d& p) const
{
    return arcAngle(p - m_center, m_refVec, m_isClockWise);
}

bool CircleArc2d::isOn(const Point2d& p, const Tol& tol) const
{
    // The point must be within `t` of the circle radially. Its angle, placed next to the mid
    // angle, must then lie in the range widened by the same `t`.
    const double t = tol.equalPoint();
    if (std::fabs(p.distanceTo(m_center) - m_radius) > t)
        return false;
    const double a = nearestTurn(angleOf(p), (m_startAng + m_endAng) / 2);
    return detail::inRange(a, m_startAng - t, m_endAng + t);
}

std::unique_ptr<Curve3d> CircleArc2d::convertTo3dUnique() const
{
    return std::make_unique<CircleArc3d>(Point3d(m_center.x, m_center.y, 0),
                                         Vector3d(0, 0, m_isClockWise ? -1.0 : 1.0),
                                         Vector3d(m_refVec.x, m_refVec.y, 0), m_radius, m_startAng, m_endAng);
}

void CircleArc2d::getInterval(Interval& interval, Point2d& start, Point2d& end) const
{
    getInterval(interval);
    start = startPoint();
    end = endPoint();
}

void CircleArc2d::getInterval(Interval& interval) const
{
    interval.set(m_startAng, m_endAng);
}

CircleArc2d& CircleArc2d::reverseParam()
{
    // The reference vector is rotated by start + end in the turning direction, and the direction
    // flips. Angle θ then lands where old angle (start + end) - θ was, so the range is kept but
    // traced from the old end. For 0..π/2 counter-clockwise with ref (1,0), the new ref is (0,1),
    // clockwise.
    const double turn = m_startAng + m_endAng;
    m_refVec.rotateBy(m_isClockWise ? -turn : turn);
    m_refVec.normalize(Context::gTol);
    m_isClockWise = !m_isClockWise;
    return *this;
}

bool CircleArc2d::setInterval(const Interval& interval)
{
    // An unbounded interval is refused and leaves the angles unchanged.
    if (!interval.isBounded())
        return false;
    setAngles(interval.lowerBound(), interval.upperBound());
    return true;
}

Point2d CircleArc2d::closestPointTo(const Point2d& p, const Tol&) const
{
    // Every circle point is equally near the centre, so the start point is returned there.
    if ((p - m_center).isZeroLength(Context::gTol))
        return startPoint();
    return detail::onArcOrNearerEnd(*this, p, angleOf(p), m_startAng, m_endAng);
}

Point2d CircleArc2d::evalPoint(double angle) const
{
    return m_center + m_refVec * (m_radius * std::cos(angle)) + perpVec() * (m_radius * std::sin(angle));
}

double CircleArc2d::length(double from, double to, double) const
{
    // Arc length is the radius times the angle difference, whatever the order of the two bounds.
    return m_radius * std::fabs(to - from);
}

double CircleArc2d::paramAtLength(double start, double len, bool forward, double) const
{
    return circleParamAtLength(m_radius, start, len, forward);
}

bool CircleArc2d::getSegments(double from, double to, double deviation, ArraySink<Point2d>& points,
                              ArraySink<double>& params) const
{
    return detail::sampleArcChords(from, to, deviation, m_center, m_refVec, perpVec(), m_radius, m_radius, points,
                                   params);
}

bool CircleArc2d::intersectWith(const LinearEnt2d& line, int& count, Point2d& p1, Point2d& p2, const Tol& tol) const
{
    Point2d tangentPoint, c1, c2;
    bool tangentFound = false;
    int n = 0;
    // The line is cut against the full circle. `keepLineHits` then decides which of those hits,
    // tangent point included, are returned.
    intersectLineCircle2d(line.pointOnLine(), line.direction(), m_center, m_radius, &tangentPoint, &tangentFound, c1,
                          c2, n, tol);
    return detail::keepLineHits(line, *this, tangentFound, tangentPoint, n, c1, c2, count, p1, p2, tol);
}

bool CircleArc2d::intersectWith(const CircleArc2d& arc, int& count, Point2d& p1, Point2d& p2, const Tol& tol) const
{
    Point2d c1, c2;
    int n = 0;
    bool coincident = false;
    count = 0;
    // Coincident circles and solver failure both return false with `count` 0. Otherwise the
    // candidate points are filtered through both arcs.
    if (!intersectCircles2d(m_center, m_radius, arc.m_center, arc.m_radius, c1, c2, n, coincident, tol) || coincident)
        return false;
    return detail::keepCommonPoints<Point2d>({n >= 1 ? &c1 : nullptr, n >= 2 ? &c2 : nullptr}, arc, *this, count, p1,
                                             p2, tol);
}

bool CircleArc2d::tangent(const Point2d& p, Line2d& line, const Tol& tol) const
{
    ErrorCondition status;
    return tangent(p, line, tol, status);
}

bool CircleArc2d::tangent(const Point2d& p, Line2d& line, const Tol& tol, ErrorCondition& status) const
{
    const Vector2d v = p - m_center;
    const double len = v.length();
    // A tangent exists only for a point on the circle. Its direction is the radius vector turned
    // by +90°. Points off the circle report inside or outside and return false.
    if (std::fabs(len - m_radius) <= tol.equalPoint()) {
        line.set(p, Vector2d(-v.y, v.x));
        status = kPointOnCircle;
        return true;
    }
    status = len < m_radius ? kPointInside : kPointOutside;
    return false;
}

bool CircleArc2d::isInside(const Point2d& p, const Tol& tol) const
{
    // This is a disc test on the full circle. The angle range is not checked.
    return p.distanceTo(m_center) <= m_radius + tol.equalPoint();
}

// ---- CircleArc3d

Vector3d CircleArc3d::defaultRefVec(const Vector3d& normal)
{
    // Used when no usable reference vector is given: the x axis of the frame that `planeToWorld`
    // builds for the normal.
    return Matrix3d::planeToWorld(normal).getCsXAxis();
}

CircleArc3d& CircleArc3d::set(const Point3d& center, const Vector3d& normal, double radius)
{
    if (!(radius > 0))
        Context::reportError(kInvalidInput);
    m_center = center;
    m_normal = normal.normal(Context::gTol);
    m_refVec = defaultRefVec(m_normal);
    m_radius = radius;
    m_startAng = 0;
    m_endAng = kTwoPi;
    return *this;
}

CircleArc3d& CircleArc3d::set(const Point3d& center, const Vector3d& normal, const Vector3d& refVec, double radius,
                              double startAng, double endAng)
{
    const Tol& g = Context::gTol;
    if (!(radius > 0) || normal.isZeroLength(g) || refVec.isZeroLength(g))
        Context::reportError(kInvalidInput);
    m_center = center;
    m_normal = normal.normal(g);
    // The reference vector is projected into the arc's plane. If it is parallel to the normal, the
    // default axis replaces it.
    Vector3d ref = refVec - m_normal * refVec.dotProduct(m_normal);
    if (ref.isZeroLength(g))
        ref = defaultRefVec(m_normal);
    m_refVec = ref.normal(g);
    m_radius = radius;
    detail::raiseEndAngle(startAng, endAng);
    m_startAng = startAng;
    m_endAng = endAng;
    return *this;
}

Vector3d CircleArc3d::perpVec() const
{
    // Angles grow counter-clockwise as seen from the tip of the normal.
    return m_normal.crossProduct(m_refVec).normal(Context::gTol);
}

bool CircleArc3d::isKindOf(EntityId id) const
{
    return id == kCircleArc3d || Curve3d::isKindOf(id);
}
EntityId CircleArc3d::type() const
{
    return kCircleArc3d;
}
std::unique_ptr<Geometry> CircleArc3d::clone() const
{
    return std::make_unique<CircleArc3d>(*this);
}

Extents3d CircleArc3d::getExtents() const
{
    Extents3d e;
    detail::addArcExtents(*this, e, m_refVec, perpVec(), m_radius, m_radius, 3, m_startAng, m_endAng);
    return e;
}

bool CircleArc3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* arc = dynamic_cast<const CircleArc3d*>(&other);
    if (!arc)
        return false;
    const double e = tol.equalPoint();
    return m_center.isEqualTo(arc->m_center, tol) && m_normal.isEqualTo(arc->m_normal, tol)
        && m_refVec.isEqualTo(arc->m_refVec, tol) && std::fabs(m_radius - arc->m_radius) <= e
        && std::fabs(m_startAng - arc->m_startAng) <= e && std::fabs(m_endAng - arc->m_endAng) <= e;
}

CircleArc3d& CircleArc3d::transformBy(const Matrix3d& m)
{
    // Both scaled axes are transformed. The new reference vector follows the image of the first,
    // the normal is the cross product of both images, and the radius is the mean of their lengths.
    // A uniform scale by 2 gives la = lb = 2r and radius 2r. A reflection turns the normal over by
    // itself.
    const Vector3d a = (m_refVec * m_radius).transformBy(m);
    const Vector3d b = (perpVec() * m_radius).transformBy(m);
    m_center.transformBy(m);
    const double la = a.length(), lb = b.length();
    if (la <= Context::gTol.equalPoint() || lb <= Context::gTol.equalPoint())
        Context::reportError(kInvalidInput);
    m_refVec = a / la;
    m_normal = m_refVec.crossProduct(b / lb).normal(Context::gTol);
    m_radius = (la + lb) / 2;
    return *this;
}

bool CircleArc3d::isOn(const Point3d& p, const Tol& tol) const
{
    const double t = tol.equalPoint();
    const Vector3d v = p - m_center;
    // The point must lie within `t` of the plane and within `t` of the circle. Its in-plane angle,
    // placed next to the mid angle, must also lie in the widened range.
    if (std::fabs(v.dotProduct(m_normal)) > t)
        return false;
    const double x = v.dotProduct(m_refVec), y = v.dotProduct(perpVec());
    if (std::fabs(std::hypot(x, y) - m_radius) > t)
        return false;
    const double a = nearestTurn(reduceAngle(std::atan2(y, x), false), (m_startAng + m_endAng) / 2);
    return detail::inRange(a, m_startAng - t, m_endAng + t);
}

void CircleArc3d::getInterval(Interval& interval) const
{
    interval.set(m_startAng, m_endAng);
}

CircleArc3d& CircleArc3d::reverseParam()
{
    // Same re-anchoring as in 2D: the reference vector turns by start + end about the normal, and
    // negating the normal reverses the direction.
    m_refVec.rotateBy(m_startAng + m_endAng, m_normal);
    m_refVec.normalize(Context::gTol);
    m_normal.negate();
    return *this;
}

bool CircleArc3d::setInterval(const Interval& interval)
{
    return detail::setAngleRange(interval, m_startAng, m_endAng, detail::raiseEndAngle);
}

Point3d CircleArc3d::closestPointTo(const Point3d& p, const Tol&) const
{
    Vector3d v = p - m_center;
    // The offset is projected into the arc's plane. A point on the normal through the centre gets
    // the start point.
    v -= m_normal * v.dotProduct(m_normal);
    if (v.isZeroLength(Context::gTol))
        return startPoint();
    const double raw = reduceAngle(std::atan2(v.dotProduct(perpVec()), v.dotProduct(m_refVec)), false);
    return detail::onArcOrNearerEnd(*this, p, raw, m_startAng, m_endAng);
}

Point3d CircleArc3d::evalPoint(double angle) const
{
    return m_center + m_refVec * (m_radius * std::cos(angle)) + perpVec() * (m_radius * std::sin(angle));
}

double CircleArc3d::length(double from, double to, double) const
{
    return m_radius * std::fabs(to - from);
}

double CircleArc3d::paramAtLength(double start, double len, bool forward, double) const
{
    return circleParamAtLength(m_radius, start, len, forward);
}

bool CircleArc3d::getSegments(double from, double to, double deviation, ArraySink<Point3d>& points,
                              ArraySink<double>& params) const
{
    return detail::sampleArcChords(from, to, deviation, m_center, m_refVec, perpVec(), m_radius, m_radius, points,
                                   params);
}

bool CircleArc3d::intersectWith(const LinearEnt3d& line, int& count, Point3d& p1, Point3d& p2, const Tol& tol) const
{
    Point3d tangentPoint, c1, c2;
    bool tangentFound = false;
    int n = 0;
    // The shared line–ellipse solver is run with the reference and perpendicular axes of the full
    // circle. Its hits are then filtered by `keepLineHits`.
    intersectLineEllipse3d(line.pointOnLine(), line.direction(), m_center, m_refVec, perpVec(), m_radius, 1.0,
                           &tangentPoint, &tangentFound, c1, c2, n, tol);
    return detail::keepLineHits(line, *this, tangentFound, tangentPoint, n, c1, c2, count, p1, p2, tol);
}

bool CircleArc3d::intersectWith(const CircleArc3d& arc, int& count, Point3d& p1, Point3d& p2, const Tol& tol) const
{
    Point3d c1, c2;
    int n = 0;
    bool coincident = false;
    count = 0;
    // The solver gets this arc's in-plane frame. Coincident circles or solver failure return false
    // with `count` 0.
    if (!intersectCircles3d(m_center, m_refVec, perpVec(), m_normal, m_radius, arc.m_center, arc.m_normal,
                            arc.m_radius, c1, c2, n, coincident, tol)
        || coincident)
        return false;
    return detail::keepCommonPoints<Point3d>({n >= 1 ? &c1 : nullptr, n >= 2 ? &c2 : nullptr}, arc, *this, count, p1,
                                             p2, tol);
}

bool CircleArc3d::tangent(const Point3d& p, Line3d& line, const Tol& tol) const
{
    const Vector3d v = p - m_center;
    const double t = tol.equalPoint();
    // The point must lie on the plane and on the circle and must differ from the centre. The
    // tangent direction is normal × radius vector.
    if (std::fabs(v.dotProduct(m_normal)) > t || std::fabs(v.length() - m_radius) > t
        || v.isZeroLength(Context::gTol))
        return false;
    line.set(p, m_normal.crossProduct(v));
    return true;
}

bool CircleArc3d::isInside(const Point3d& p, const Tol& tol) const
{
    // The point must lie within the plane tolerance and inside the full disc. The angle range is
    // not checked.
    const Vector3d v = p - m_center;
    return std::fabs(v.dotProduct(m_normal)) <= tol.equalPoint() && v.length() <= m_radius + tol.equalPoint();
}

} // namespace mervik::geometry
