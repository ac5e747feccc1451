/*
 * Implements the linear curves (unbounded lines, rays and segments in 2D and 3D) on a shared
 * LinearEnt base, plus a matrix that mirrors across a 2D line. Lines and rays store a point and a
 * direction that is normalised on set and after each transform, so their parameter t is a distance
 * along the carrier. Segments store two endpoints, use parameters in [0,1] and derive their
 * direction on demand. Base-class queries such as closest point, parallelism, colinearity and
 * intersection go through the virtual pointOnLine and direction. Templates in the anonymous
 * namespace share the vector math between the 2D and 3D classes.
 */
#include "ShapeKernel/LinearEnt.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

using namespace GeometryDefs;

// Axis constants all pass through the origin with a unit direction along the named axis.
const Line2d Line2d::kXAxis(Point2d(0, 0), Vector2d(1, 0));
const Line2d Line2d::kYAxis(Point2d(0, 0), Vector2d(0, 1));
const Line3d Line3d::kXAxis(Point3d(0, 0, 0), Vector3d(1, 0, 0));
const Line3d Line3d::kYAxis(Point3d(0, 0, 0), Vector3d(0, 1, 0));
const Line3d Line3d::kZAxis(Point3d(0, 0, 0), Vector3d(0, 0, 1));

namespace {

// Orthogonal projection of p onto p0 + s*d, dividing by |d|^2 so d need not be unit length; e.g.
// p0=(0,0), d=(2,0), p=(3,5) gives s=6/4=1.5 and the point (3,0). A near-zero d returns p0 rather
// than dividing by zero.
template <typename P, typename V>
P projectOnCarrier(const P& p0, const V& d, const P& p)
{
    const double dd = d.dotProduct(d);
    if (dd <= 1e-20)
        return p0;
    return p0 + d * ((p - p0).dotProduct(d) / dd);
}

// Like projectOnCarrier but the parameter is clamped to the segment; e.g. start (0,0), end (4,0),
// p=(6,1) gives t=24/16=1.5, clamped to 1, so the result is (4,0). A degenerate segment returns
// start.
template <typename P>
P closestOnSegment(const P& start, const P& end, const P& p)
{
    const auto e = end - start;
    const double ee = e.dotProduct(e);
    if (ee <= 1e-20)
        return start;
    const double t = std::clamp((p - start).dotProduct(e) / ee, 0.0, 1.0);
    return start + e * t;
}

// Both parameters are clamped to [0,1] before scaling by the chord length, so the order of from
// and to does not matter; e.g. 0.25 to 0.75 on a segment of length 8 gives 4, and 0.5 to 3 is
// treated as 0.5 to 1.
template <typename P>
double segmentLength(const P& start, const P& end, double from, double to)
{
    const double a = std::clamp(from, 0.0, 1.0);
    const double b = std::clamp(to, 0.0, 1.0);
    if (a == b)
        return 0.0;
    const double len = start.distanceTo(end);
    if (len <= 1e-20)
        return 0.0;
    return std::fabs(b - a) * len;
}

// Converts a length into a parameter step of length/len; e.g. len 10, start 0.2 and length 3
// forward gives 0.5, while length 5 backward gives -0.3, clamped to 0. A non-positive or NaN
// length, or a degenerate segment, returns the clamped start unchanged.
template <typename P>
double segmentParamAtLength(const P& start, const P& end, double startParam, double length, bool forward)
{
    const double s = std::clamp(startParam, 0.0, 1.0);
    const double len = start.distanceTo(end);
    if (!(length > 0.0) || len <= 1e-20)
        return s;
    return std::clamp(forward ? s + length / len : s - length / len, 0.0, 1.0);
}

// A linear curve is exact with only its two end samples, so the sinks are reset and filled with
// the from and to points and parameters. A failed append stops at once and returns false, which
// may leave the sinks partly filled.
template <typename CurveT, typename P>
bool twoSamples(const CurveT& curve, double from, double to, ArraySink<P>& points, ArraySink<double>& params)
{
    points.count = 0;
    params.count = 0;
    return points.append(curve.evalPoint(from)) && params.append(from) && points.append(curve.evalPoint(to))
        && params.append(to);
}

// Uses s directly as a distance, so dir must already be unit length, which ray directions are
// after set. Points behind the origin snap to the origin.
template <typename P, typename V>
P closestOnRay(const P& origin, const V& dir, const P& p)
{
    const double s = (p - origin).dotProduct(dir);
    return s <= 0.0 ? origin : origin + dir * s;
}

// A carrier point and unit direction moved by a transform; the direction is renormalised.
template <typename P, typename V, typename M>
void transformCarrier(P& point, V& dir, const M& m)
{
    point.transformBy(m);
    // Renormalising matters because a scaling transform changes the direction's length, while
    // evalPoint and length treat t as distance along a unit direction.
    dir = dir.transformBy(m).normal(Context::gTol);
}

template <typename V, typename P>
V segmentDirection(const P& start, const P& end)
{
    // A zero-length segment yields a default-constructed vector instead of normalising zero.
    const V d = end - start;
    return d.isZeroLength(Context::gTol) ? V() : d.normal(Context::gTol);
}

// Copies the typed entity when `other` is of the same class.
template <typename T, typename Base>
const T* as(const Base& other)
{
    // Returns null when other's dynamic type is neither T nor derived from it, which makes the
    // isEqualTo overrides return false for other entity kinds.
    return dynamic_cast<const T*>(&other);
}

} // namespace

// ---- LinearEnt2d

bool LinearEnt2d::isKindOf(EntityId id) const { return id == kLinearEnt2d || Curve2d::isKindOf(id); }
EntityId LinearEnt2d::type() const { return kLinearEnt2d; }
Point2d LinearEnt2d::closestPointTo(const Point2d& p, const Tol&) const
{
    // Projects onto the unbounded carrier. Ray and LineSeg override this with bounded versions.
    return projectOnCarrier(pointOnLine(), direction(), p);
}
bool LinearEnt2d::getSegments(double from, double to, double, ArraySink<Point2d>& points,
                              ArraySink<double>& params) const
{
    // The tolerance argument is unused because the two end samples are exact.
    return twoSamples(*this, from, to, points, params);
}
bool LinearEnt2d::isParallelTo(const LinearEnt2d& other, const Tol& tol) const
{
    return direction().isParallelTo(other.direction(), tol);
}
bool LinearEnt2d::isPerpendicularTo(const LinearEnt2d& other, const Tol& tol) const
{
    return direction().isPerpendicularTo(other.direction(), tol);
}
bool LinearEnt2d::isColinearTo(const LinearEnt2d& other, const Tol& tol) const
{
    // Colinear means parallel directions plus other's carrier point lying on this entity, tested
    // through this entity's own isOn and so within its bounds.
    return isParallelTo(other, tol) && isOn(other.pointOnLine(), tol);
}
void LinearEnt2d::getLine(Line2d& line) const { line.set(pointOnLine(), direction()); }
void LinearEnt2d::getPerpLine(const Point2d& p, Line2d& line) const
{
    const Vector2d d = direction();
    // Rotating d by +90 degrees maps (x, y) to (-y, x); e.g. (1,0) becomes (0,1).
    line.set(p, Vector2d(-d.y, d.x));
}
std::unique_ptr<LinearEnt2d> LinearEnt2d::overlapCopy(const LinearEnt2d& other, const Tol& tol) const
{
    // Returns null unless the entities are colinear; otherwise the result is a copy of this entity
    // made through clone().
    if (!isParallelTo(other, tol) || !isOn(other.pointOnLine(), tol))
        return nullptr;
    return std::unique_ptr<LinearEnt2d>(static_cast<LinearEnt2d*>(clone().release()));
}
bool LinearEnt2d::intersectWith(const LinearEnt2d& other, Point2d& p, const Tol& tol) const
{
    const Point2d p0 = pointOnLine();
    const Vector2d d1 = direction();
    const Point2d q0 = other.pointOnLine();
    const Vector2d d2 = other.direction();
    // The 2D cross product is zero for parallel directions, so intersection fails when it is
    // within equalVector.
    const double c = d1.crossProduct(d2);
    if (std::fabs(c) <= tol.equalVector())
        return false;
    const Vector2d w = q0 - p0;
    // Solving p0 + d1*t = q0 + d2*u and crossing both sides with d2 gives t = (w x d2)/c; e.g.
    // p0=(0,0), d1=(1,0), q0=(2,-1), d2=(0,1) gives c=1 and t=2, so p=(2,0). Only the carriers are
    // intersected; neither entity's bounds are checked.
    p = p0 + d1 * (w.crossProduct(d2) / c);
    return true;
}

// ---- LinearEnt3d

bool LinearEnt3d::isKindOf(EntityId id) const { return id == kLinearEnt3d || Curve3d::isKindOf(id); }
EntityId LinearEnt3d::type() const { return kLinearEnt3d; }
Point3d LinearEnt3d::closestPointTo(const Point3d& p, const Tol&) const
{
    return projectOnCarrier(pointOnLine(), direction(), p);
}
bool LinearEnt3d::getSegments(double from, double to, double, ArraySink<Point3d>& points,
                              ArraySink<double>& params) const
{
    return twoSamples(*this, from, to, points, params);
}
bool LinearEnt3d::isParallelTo(const LinearEnt3d& other, const Tol& tol) const
{
    return direction().isParallelTo(other.direction(), tol);
}
bool LinearEnt3d::isPerpendicularTo(const LinearEnt3d& other, const Tol& tol) const
{
    return direction().isPerpendicularTo(other.direction(), tol);
}
bool LinearEnt3d::isColinearTo(const LinearEnt3d& other, const Tol& tol) const
{
    return isParallelTo(other, tol) && isOn(other.pointOnLine(), tol);
}
void LinearEnt3d::getLine(Line3d& line) const { line.set(pointOnLine(), direction()); }
bool LinearEnt3d::intersectWith(const LinearEnt3d& other, Point3d& p, const Tol& tol) const
{
    const Point3d p0 = pointOnLine();
    const Vector3d d1 = direction();
    const Vector3d d2 = other.direction();
    // The normal n is near zero for parallel carriers, so nn is compared against the squared
    // tolerance.
    const Vector3d n = d1.crossProduct(d2);
    const double nn = n.dotProduct(n);
    if (nn <= tol.equalVector() * tol.equalVector())
        return false;
    const Vector3d w = other.pointOnLine() - p0;
    // w·n is the offset of the other line out of the plane spanned by both directions, so skew
    // lines are rejected here.
    if (std::fabs(w.dotProduct(n)) > tol.equalPoint())
        return false;
    // t = ((w x d2)·n)/|n|^2; e.g. p0 at the origin, d1=(1,0,0), other point (2,-1,0), d2=(0,1,0)
    // gives n=(0,0,1) and (w x d2)=(0,0,2), so t=2 and the candidate is (2,0,0).
    const Point3d candidate = p0 + d1 * (w.crossProduct(d2).dotProduct(n) / nn);
    p = candidate;
    // p is written before this check, so callers receive the candidate even when false is
    // returned. Only other's isOn is applied here, which includes its bounds.
    return other.isOn(candidate, tol);
}

// ---- Line2d / Ray2d / LineSeg2d

Line2d& Line2d::set(const Point2d& p, const Vector2d& dir)
{
    m_point = p;
    // Normalising here keeps the unit-direction invariant that evalPoint, length and paramAtLength
    // rely on.
    m_dir = dir.normal(Context::gTol);
    return *this;
}
Line2d& Line2d::set(const Point2d& p1, const Point2d& p2) { return set(p1, p2 - p1); }
bool Line2d::isKindOf(EntityId id) const { return id == kLine2d || LinearEnt2d::isKindOf(id); }
EntityId Line2d::type() const { return kLine2d; }
std::unique_ptr<Geometry> Line2d::clone() const { return std::make_unique<Line2d>(*this); }
bool Line2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* line = as<Line2d>(other);
    return line && isColinearTo(*line, tol);
}
Line2d& Line2d::transformBy(const Matrix2d& m)
{
    transformCarrier(m_point, m_dir, m);
    return *this;
}
bool Line2d::isOn(const Point2d& p, const Tol& tol) const { return closestPointTo(p, tol).isEqualTo(p, tol); }
void Line2d::getInterval(Interval& interval) const { interval.set(); }
Point2d Line2d::evalPoint(double t) const { return m_point + m_dir * t; }
// Because the direction is unit length, arc length equals the parameter difference.
double Line2d::length(double from, double to, double) const { return std::fabs(to - from); }
double Line2d::paramAtLength(double start, double len, bool forward, double) const
{
    return forward ? start + len : start - len;
}

Ray2d& Ray2d::set(const Point2d& origin, const Vector2d& dir)
{
    m_origin = origin;
    m_dir = dir.normal(Context::gTol);
    return *this;
}
Ray2d& Ray2d::set(const Point2d& p1, const Point2d& p2) { return set(p1, p2 - p1); }
bool Ray2d::isKindOf(EntityId id) const { return id == kRay2d || LinearEnt2d::isKindOf(id); }
EntityId Ray2d::type() const { return kRay2d; }
std::unique_ptr<Geometry> Ray2d::clone() const { return std::make_unique<Ray2d>(*this); }
bool Ray2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* ray = as<Ray2d>(other);
    // Unlike Line2d, which compares colinearity, rays compare origin and direction exactly within
    // tolerance, so two rays on one carrier with different origins are unequal.
    return ray && m_origin.isEqualTo(ray->m_origin, tol) && m_dir.isEqualTo(ray->m_dir, tol);
}
Ray2d& Ray2d::transformBy(const Matrix2d& m)
{
    transformCarrier(m_origin, m_dir, m);
    return *this;
}
bool Ray2d::isOn(const Point2d& p, const Tol& tol) const
{
    // A point is on the ray when its nearest ray point matches it and it lies at most equalPoint
    // behind the origin along the direction.
    return closestPointTo(p, tol).isEqualTo(p, tol) && (p - m_origin).dotProduct(m_dir) >= -tol.equalPoint();
}
void Ray2d::getInterval(Interval& interval) const { interval.set(true, 0.0); }
Point2d Ray2d::closestPointTo(const Point2d& p, const Tol&) const { return closestOnRay(m_origin, m_dir, p); }
Point2d Ray2d::evalPoint(double t) const { return m_origin + m_dir * t; }
double Ray2d::length(double from, double to, double) const { return std::fabs(to - from); }
double Ray2d::paramAtLength(double start, double len, bool forward, double) const
{
    return forward ? start + len : start - len;
}

LineSeg2d& LineSeg2d::set(const Point2d& start, const Point2d& end)
{
    m_start = start;
    m_end = end;
    return *this;
}
LineSeg2d& LineSeg2d::set(const Point2d& start, const Vector2d& v) { return set(start, start + v); }
bool LineSeg2d::isKindOf(EntityId id) const { return id == kLineSeg2d || LinearEnt2d::isKindOf(id); }
EntityId LineSeg2d::type() const { return kLineSeg2d; }
std::unique_ptr<Geometry> LineSeg2d::clone() const { return std::make_unique<LineSeg2d>(*this); }
Extents3d LineSeg2d::getExtents() const
{
    // The bounding box is built in 2D from the two endpoints and then lifted to 3D extents.
    Extents2d e;
    e.comparingSet(m_start, m_end);
    return extentsFrom2d(e);
}
bool LineSeg2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* seg = as<LineSeg2d>(other);
    // Endpoints are compared in order, so a reversed segment is not equal to the original.
    return seg && m_start.isEqualTo(seg->m_start, tol) && m_end.isEqualTo(seg->m_end, tol);
}
LineSeg2d& LineSeg2d::transformBy(const Matrix2d& m)
{
    // Transforming both endpoints keeps the [0,1] parametrisation from start to end, with no
    // direction to renormalise.
    m_start.transformBy(m);
    m_end.transformBy(m);
    return *this;
}
bool LineSeg2d::isOn(const Point2d& p, const Tol& tol) const { return closestPointTo(p, tol).isEqualTo(p, tol); }
void LineSeg2d::getInterval(Interval& interval) const { interval.set(0.0, 1.0); }
Point2d LineSeg2d::closestPointTo(const Point2d& p, const Tol&) const { return closestOnSegment(m_start, m_end, p); }
// t=0 gives start and t=1 gives end. Values outside [0,1] are not clamped and extrapolate along
// the carrier.
Point2d LineSeg2d::evalPoint(double t) const { return m_start + (m_end - m_start) * t; }
double LineSeg2d::length(double from, double to, double) const { return segmentLength(m_start, m_end, from, to); }
double LineSeg2d::paramAtLength(double start, double len, bool forward, double) const
{
    return segmentParamAtLength(m_start, m_end, start, len, forward);
}
Vector2d LineSeg2d::direction() const { return segmentDirection<Vector2d>(m_start, m_end); }

// ---- Line3d / Ray3d / LineSeg3d

Line3d& Line3d::set(const Point3d& p, const Vector3d& dir)
{
    m_point = p;
    m_dir = dir.normal(Context::gTol);
    return *this;
}
Line3d& Line3d::set(const Point3d& p1, const Point3d& p2) { return set(p1, p2 - p1); }
bool Line3d::isKindOf(EntityId id) const { return id == kLine3d || LinearEnt3d::isKindOf(id); }
EntityId Line3d::type() const { return kLine3d; }
std::unique_ptr<Geometry> Line3d::clone() const { return std::make_unique<Line3d>(*this); }
// Lines are equal when colinear, regardless of where their stored points sit or which way their
// directions point.
bool Line3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* line = as<Line3d>(other);
    return line && isColinearTo(*line, tol);
}
Line3d& Line3d::transformBy(const Matrix3d& m)
{
    transformCarrier(m_point, m_dir, m);
    return *this;
}
bool Line3d::isOn(const Point3d& p, const Tol& tol) const { return closestPointTo(p, tol).isEqualTo(p, tol); }
void Line3d::getInterval(Interval& interval) const { interval.set(); }
Point3d Line3d::evalPoint(double t) const { return m_point + m_dir * t; }
double Line3d::length(double from, double to, double) const { return std::fabs(to - from); }
double Line3d::paramAtLength(double start, double len, bool forward, double) const
{
    return forward ? start + len : start - len;
}

Ray3d& Ray3d::set(const Point3d& origin, const Vector3d& dir)
{
    m_origin = origin;
    m_dir = dir.normal(Context::gTol);
    return *this;
}
Ray3d& Ray3d::set(const Point3d& p1, const Point3d& p2) { return set(p1, p2 - p1); }
bool Ray3d::isKindOf(EntityId id) const { return id == kRay3d || LinearEnt3d::isKindOf(id); }
EntityId Ray3d::type() const { return kRay3d; }
std::unique_ptr<Geometry> Ray3d::clone() const { return std::make_unique<Ray3d>(*this); }
bool Ray3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* ray = as<Ray3d>(other);
    return ray && m_origin.isEqualTo(ray->m_origin, tol) && m_dir.isEqualTo(ray->m_dir, tol);
}
Ray3d& Ray3d::transformBy(const Matrix3d& m)
{
    transformCarrier(m_origin, m_dir, m);
    return *this;
}
bool Ray3d::isOn(const Point3d& p, const Tol& tol) const
{
    // Same rule as Ray2d::isOn: the point must match its nearest ray point and lie at most
    // equalPoint behind the origin.
    return closestPointTo(p, tol).isEqualTo(p, tol) && (p - m_origin).dotProduct(m_dir) >= -tol.equalPoint();
}
void Ray3d::getInterval(Interval& interval) const { interval.set(true, 0.0); }
Point3d Ray3d::closestPointTo(const Point3d& p, const Tol&) const { return closestOnRay(m_origin, m_dir, p); }
Point3d Ray3d::evalPoint(double t) const { return m_origin + m_dir * t; }
double Ray3d::length(double from, double to, double) const { return std::fabs(to - from); }
double Ray3d::paramAtLength(double start, double len, bool forward, double) const
{
    return forward ? start + len : start - len;
}

LineSeg3d& LineSeg3d::set(const Point3d& start, const Point3d& end)
{
    m_start = start;
    m_end = end;
    return *this;
}
LineSeg3d& LineSeg3d::set(const Point3d& start, const Vector3d& v) { return set(start, start + v); }
bool LineSeg3d::isKindOf(EntityId id) const { return id == kLineSeg3d || LinearEnt3d::isKindOf(id); }
EntityId LineSeg3d::type() const { return kLineSeg3d; }
std::unique_ptr<Geometry> LineSeg3d::clone() const { return std::make_unique<LineSeg3d>(*this); }
Extents3d LineSeg3d::getExtents() const
{
    // In 3D the box is built directly from the endpoints, with no lift from 2D as the 2D segment
    // needs.
    Extents3d e;
    e.comparingSet(m_start, m_end);
    return e;
}
bool LineSeg3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* seg = as<LineSeg3d>(other);
    return seg && m_start.isEqualTo(seg->m_start, tol) && m_end.isEqualTo(seg->m_end, tol);
}
LineSeg3d& LineSeg3d::transformBy(const Matrix3d& m)
{
    m_start.transformBy(m);
    m_end.transformBy(m);
    return *this;
}
bool LineSeg3d::isOn(const Point3d& p, const Tol& tol) const { return closestPointTo(p, tol).isEqualTo(p, tol); }
void LineSeg3d::getInterval(Interval& interval) const { interval.set(0.0, 1.0); }
Point3d LineSeg3d::closestPointTo(const Point3d& p, const Tol&) const { return closestOnSegment(m_start, m_end, p); }
Point3d LineSeg3d::evalPoint(double t) const { return m_start + (m_end - m_start) * t; }
double LineSeg3d::length(double from, double to, double) const { return segmentLength(m_start, m_end, from, to); }
double LineSeg3d::paramAtLength(double start, double len, bool forward, double) const
{
    return segmentParamAtLength(m_start, m_end, start, len, forward);
}
Vector3d LineSeg3d::direction() const { return segmentDirection<Vector3d>(m_start, m_end); }

// ---- Mirroring across a line

Matrix2d& Matrix2d::setToMirroring(const Line2d& line)
{
    // A line parallel to the x-axis is handled directly as y -> 2*p.y - y; e.g. a line at y=3 maps
    // y=5 to 1. Entry [1][2] holds the y translation.
    if (line.direction().isParallelTo(Vector2d::kXAxis, Context::gTol)) {
        const Point2d p = line.pointOnLine();
        setToIdentity();
        entry[1][1] = -1;
        entry[1][2] = 2 * p.y;
        return *this;
    }
    Point2d q;
    // Any other line crosses the x-axis at q. If no crossing is found within tolerance, the error
    // is reported and the matrix is left unchanged.
    if (!line.intersectWith(Line2d::kXAxis, q, Context::gTol)) {
        Context::reportError(kInvalidInput);
        return *this;
    }
    const Matrix2d r = Matrix2d::rotation(line.direction().angle(), q);
    Matrix2d s;
    s.entry[1][1] = -1;
    // r rotates about q by the line's angle, taking the x-axis onto the line. Conjugating the y
    // flip s by r therefore mirrors across the line itself.
    return *this = r * s * r.inverse();
}

Matrix2d Matrix2d::mirroring(const Line2d& line)
{
    // Builds a fresh matrix and applies setToMirroring, including its error reporting on failure.
    return Matrix2d().setToMirroring(line);
}

} // namespace mervik::geometry
