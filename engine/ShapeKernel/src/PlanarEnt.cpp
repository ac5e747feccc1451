/*
 * Implements planes parametrised by an origin plus two independent axes, evaluating a parameter
 * (s, t) as origin + s·u + t·v with normal u × v. PlanarEnt holds the shared geometry: projection,
 * distances, the plane equation, line hits and the inverse map from a point to its (s, t) through
 * a 2×2 Gram system. Plane adds constructors from a point and normal, three points or
 * coefficients, and plane–plane intersection as a Line3d. BoundedPlane limits both parameters to
 * intervals, [0, 1] after set, making a parallelogram. It intersects by clipping the unbounded
 * intersection line against those parameter ranges.
 */
#include "ShapeKernel/PlanarEnt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervik::geometry {

using namespace GeometryDefs;

const Plane Plane::kXYPlane(Point3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
const Plane Plane::kYZPlane(Point3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1));
const Plane Plane::kZXPlane(Point3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0));

// ---- PlanarEnt

PlanarEnt::PlanarEnt(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis)
{
    setAxes(origin, uAxis, vAxis);
}

// Zero-length or parallel axes would make the parameter map singular. They are reported, but the
// values are still stored.
void PlanarEnt::setAxes(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis)
{
    const Tol& tol = Context::gTol;
    if (uAxis.isZeroLength(tol) || vAxis.isZeroLength(tol) || uAxis.isParallelTo(vAxis, tol))
        Context::reportError(kInvalidInput);
    m_origin = origin;
    m_u = uAxis;
    m_v = vAxis;
}

bool PlanarEnt::isKindOf(EntityId id) const
{
    return id == kPlanarEnt || Surface::isKindOf(id);
}
EntityId PlanarEnt::type() const
{
    return kPlanarEnt;
}
std::unique_ptr<Geometry> PlanarEnt::clone() const
{
    return std::make_unique<PlanarEnt>(*this);
}

bool PlanarEnt::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* p = dynamic_cast<const PlanarEnt*>(&other);
    return p && m_origin.isEqualTo(p->m_origin, tol) && m_u.isEqualTo(p->m_u, tol) && m_v.isEqualTo(p->m_v, tol);
}

PlanarEnt& PlanarEnt::transformBy(const Matrix3d& m)
{
    m_origin.transformBy(m);
    m_u.transformBy(m);
    m_v.transformBy(m);
    const Tol& tol = Context::gTol;
    // Transforms such as a projection can collapse or align the axes, so the same validity check
    // is repeated after transforming.
    if (m_u.isZeroLength(tol) || m_v.isZeroLength(tol) || m_u.isParallelTo(m_v, tol))
        Context::reportError(kInvalidInput);
    return *this;
}

// Solves [uu uv; uv vv]·(s, t) = (w·u, w·v), so the axes need not be unit or orthogonal. With
// u=(2,0,0), v=(0,1,0) and point (4,3,0): r=4, wu=8, wv=3, giving (8/4, 12/4) = (2, 3), and
// origin+2u+3v gives the point back.
Point2d PlanarEnt::affineParams(const Point3d& inPlane) const
{
    const Vector3d w = inPlane - m_origin;
    const double uu = m_u.dotProduct(m_u);
    const double vv = m_v.dotProduct(m_v);
    const double uv = m_u.dotProduct(m_v);
    const double r = uu * vv - uv * uv;
    const double e = Context::gTol.equalVector();
    // r is |u × v|², so it is compared against the squared vector tolerance. On failure a singular
    // error is reported and (0, 0) is returned.
    if (std::fabs(r) <= e * e) {
        Context::reportError(kSingular);
        return Point2d(0, 0);
    }
    const double wu = w.dotProduct(m_u);
    const double wv = w.dotProduct(m_v);
    return Point2d((wu * vv - uv * wv) / r, (wv * uu - uv * wu) / r);
}

Point2d PlanarEnt::paramOf(const Point3d& p, const Tol& tol) const
{
    // Projects first because affineParams assumes the point lies in the plane.
    return affineParams(closestPointTo(p, tol));
}

Point3d PlanarEnt::closestPointTo(const Point3d& p, const Tol&) const
{
    // Removes the point's offset along the normal. The result is exact only when normal() returns
    // a unit vector, and distanceTo relies on the same thing.
    const Vector3d n = normal();
    return p - n * (p - m_origin).dotProduct(n);
}

double PlanarEnt::distanceTo(const Point3d& p, const Tol&) const
{
    return std::fabs((p - m_origin).dotProduct(normal()));
}

PlanarEnt& PlanarEnt::reverseNormal()
{
    // Negating v flips u × v, so the normal reverses while evalPoint still covers the same set of
    // points.
    m_v.negate();
    Surface::reverseNormal();
    return *this;
}

void PlanarEnt::getEnvelope(Interval& u, Interval& v) const
{
    u.set();
    v.set();
}

bool PlanarEnt::isClosedInU(const Tol&) const
{
    return false;
}
bool PlanarEnt::isClosedInV(const Tol&) const
{
    return false;
}

Point3d PlanarEnt::evalPoint(const Point2d& param) const
{
    return m_origin + m_u * param.x + m_v * param.y;
}

Vector3d PlanarEnt::normal() const
{
    return m_u.crossProduct(m_v).normal(Context::gTol);
}

void PlanarEnt::get(Point3d& origin, Vector3d& uAxis, Vector3d& vAxis) const
{
    origin = m_origin;
    uAxis = m_u;
    vAxis = m_v;
}

// Returns the points at parameters (1, 0), (0, 0) and (0, 1), with the origin in the middle.
void PlanarEnt::get(Point3d& uPnt, Point3d& origin, Point3d& vPnt) const
{
    uPnt = m_origin + m_u;
    origin = m_origin;
    vPnt = m_origin + m_v;
}

// Gives ax+by+cz+d=0 with a unit (a, b, c). For normal (0,0,1) and origin (0,0,5), d=-5, which
// gives z-5=0.
void PlanarEnt::getCoefficients(double& a, double& b, double& c, double& d) const
{
    const Vector3d n = normal();
    a = n.x;
    b = n.y;
    c = n.z;
    d = -n.dotProduct(m_origin.asVector());
}

void PlanarEnt::getCoordSystem(Point3d& origin, Vector3d& axis1, Vector3d& axis2) const
{
    origin = m_origin;
    // The second axis is the plane normal, not v.
    axis1 = m_u.normal(Context::gTol);
    axis2 = normal();
}

bool PlanarEnt::isOnPlane(const Point3d& p, const Tol& tol) const
{
    return std::fabs((p - m_origin).dotProduct(normal())) <= tol.equalPoint();
}

bool PlanarEnt::isParallelTo(const PlanarEnt& other, const Tol& tol) const
{
    return normal().isParallelTo(other.normal(), tol);
}
bool PlanarEnt::isPerpendicularTo(const PlanarEnt& other, const Tol& tol) const
{
    return normal().isPerpendicularTo(other.normal(), tol);
}
// A line is parallel to the plane when its direction is perpendicular to the normal. The
// perpendicular test below is the reverse of this.
bool PlanarEnt::isParallelTo(const LinearEnt3d& line, const Tol& tol) const
{
    return normal().isPerpendicularTo(line.direction(), tol);
}
bool PlanarEnt::isPerpendicularTo(const LinearEnt3d& line, const Tol& tol) const
{
    return normal().isParallelTo(line.direction(), tol);
}

bool PlanarEnt::isCoplanarTo(const PlanarEnt& other, const Tol& tol) const
{
    // Parallel normals are not enough; the other origin must also lie within the point tolerance
    // of this plane.
    return isParallelTo(other, tol) && std::fabs((other.m_origin - m_origin).dotProduct(normal())) <= tol.equalPoint();
}

// Solves n·(p0 + t·d − origin) = 0 for t. A direction nearly in the plane returns false without
// writing p. After that, p is written even when isOn rejects it, for example when it falls outside
// a bounded line.
bool PlanarEnt::intersectWith(const LinearEnt3d& line, Point3d& p, const Tol& tol) const
{
    const Vector3d n = normal();
    const Point3d p0 = line.pointOnLine();
    const Vector3d d = line.direction();
    const double l = d.dotProduct(n);
    if (std::fabs(l) <= tol.equalVector())
        return false;
    p = p0 + d * ((m_origin - p0).dotProduct(n) / l);
    return line.isOn(p, tol);
}

bool PlanarEnt::project(const Point3d& p, const Vector3d& direction, Point3d& projected, const Tol& tol) const
{
    const Vector3d n = normal();
    const double m = n.dotProduct(direction);
    if (std::fabs(m) <= tol.equalVector())
        return false;
    // Same solve as a line hit, but along the caller's direction and with no bounds check, so the
    // projection can land on either side of p.
    projected = p + direction * (n.dotProduct(m_origin - p) / m);
    return true;
}

Point3d PlanarEnt::closestPointToLinearEnt(const LinearEnt3d& line, Point3d& pointOnLine, const Tol& tol) const
{
    Point3d x;
    if (intersectWith(line, x, tol)) {
        pointOnLine = x;
        return x;
    }
    // The line misses the plane, or it fails the bounds check. The line's reference point and its
    // projection stand in as the pair.
    pointOnLine = line.pointOnLine();
    return closestPointTo(pointOnLine, tol);
}

Point3d PlanarEnt::closestPointToPlanarEnt(const PlanarEnt& other, Point3d& pointOnOther, const Tol& tol) const
{
    // Parallel planes: the other origin is paired with its foot on this plane.
    if (isParallelTo(other, tol)) {
        pointOnOther = other.m_origin;
        return closestPointTo(pointOnOther, tol);
    }
    const Plane a(m_origin, m_u, m_v);
    const Plane b(other.m_origin, other.normal());
    Line3d line;
    a.intersectWith(b, line, tol);
    // Crossing planes: one point on the intersection line lies on both planes, so the same point
    // is returned for each side.
    pointOnOther = line.pointOnLine();
    return pointOnOther;
}

// ---- Plane

Plane& Plane::set(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis)
{
    setAxes(origin, uAxis, vAxis);
    return *this;
}

// If perpVector is perpendicular to the normal, u × (normal × u) points along the normal, so the
// new plane keeps the given normal's direction.
Plane& Plane::set(const Point3d& point, const Vector3d& normal)
{
    if (normal.isZeroLength(Context::gTol))
        Context::reportError(kInvalidInput);
    const Vector3d u = normal.perpVector();
    setAxes(point, u, normal.crossProduct(u));
    return *this;
}

Plane& Plane::set(const Point3d& p1, const Point3d& p2, const Point3d& p3)
{
    // The middle point becomes the origin. Collinear points give parallel axes, which setAxes
    // reports.
    setAxes(p2, p1 - p2, p3 - p2);
    return *this;
}

Plane& Plane::set(double a, double b, double c, double d)
{
    const Vector3d n(a, b, c);
    if (n.isZeroLength(Context::gTol))
        Context::reportError(kInvalidInput);
    const double nn = n.dotProduct(n);
    // The origin is the foot of the perpendicular from the world origin. For (0,0,2,-6): nn=4 and
    // -d/nn=1.5, giving (0,0,3), where 2·3-6=0. The nn==0 branch avoids dividing by zero if
    // execution continues after the zero-length report.
    const Vector3d toOrigin = nn == 0.0 ? Vector3d() : n * (-d / nn);
    const Point3d origin(toOrigin.x, toOrigin.y, toOrigin.z);
    return set(origin, n);
}

bool Plane::isKindOf(EntityId id) const
{
    return id == kPlane || PlanarEnt::isKindOf(id);
}
EntityId Plane::type() const
{
    return kPlane;
}
std::unique_ptr<Geometry> Plane::clone() const
{
    return std::make_unique<Plane>(*this);
}

double Plane::signedDistanceTo(const Point3d& p) const
{
    // Positive on the side the normal points to.
    return (p - m_origin).dotProduct(normal());
}

bool Plane::intersectWith(const Plane& other, Line3d& line, const Tol& tol) const
{
    const Vector3d n1 = normal();
    const Vector3d n2 = other.normal();
    const Vector3d u = n1.crossProduct(n2);
    const double uu = u.dotProduct(u);
    // Parallel or coincident planes have a near-zero n1×n2 and give no line.
    if (uu <= tol.equalVector() * tol.equalVector())
        return false;
    double a, b, c, d1, d2;
    // Only d1 and d2 are used; a, b and c are just overwritten scratch.
    getCoefficients(a, b, c, d1);
    other.getCoefficients(a, b, c, d2);
    const Vector3d w = n1 * d2 - n2 * d1;
    // With unit normals, (d2·n1 − d1·n2) × u / |u|² satisfies both plane equations and is
    // perpendicular to u, so it is the line point nearest the world origin. For z=0 and x=2:
    // u=(0,1,0), w=(0,0,-2), and the point is (2,0,0).
    line.set((w.crossProduct(u) / uu).asPoint(), u);
    return true;
}

// ---- BoundedPlane

BoundedPlane::BoundedPlane() = default;

BoundedPlane::BoundedPlane(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis)
{
    set(origin, uAxis, vAxis);
}

BoundedPlane::BoundedPlane(const Point3d& p1, const Point3d& origin, const Point3d& p2)
{
    set(p1, origin, p2);
}

BoundedPlane& BoundedPlane::set(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis)
{
    setAxes(origin, uAxis, vAxis);
    // Both ranges become [0, 1], so the surface is the parallelogram with corners origin,
    // origin+u, origin+v and origin+u+v.
    m_uRange.set(0.0, 1.0);
    m_vRange.set(0.0, 1.0);
    return *this;
}

BoundedPlane& BoundedPlane::set(const Point3d& p1, const Point3d& origin, const Point3d& p2)
{
    // p1 and p2 are the corners adjacent to the origin.
    return set(origin, p1 - origin, p2 - origin);
}

bool BoundedPlane::isKindOf(EntityId id) const
{
    return id == kBoundedPlane || PlanarEnt::isKindOf(id);
}
EntityId BoundedPlane::type() const
{
    return kBoundedPlane;
}
std::unique_ptr<Geometry> BoundedPlane::clone() const
{
    return std::make_unique<BoundedPlane>(*this);
}

Extents3d BoundedPlane::getExtents() const
{
    Extents3d e;
    // A parallelogram is the affine image of a rectangle, so its box is set by the four corner
    // points.
    for (double s : {m_uRange.lowerBound(), m_uRange.upperBound()})
        for (double t : {m_vRange.lowerBound(), m_vRange.upperBound()})
            e.addPoint(evalPoint(Point2d(s, t)));
    return e;
}

Point2d BoundedPlane::clampParam(const Point2d& param) const
{
    Point2d r = param;
    if (m_uRange.isBoundedBelow())
        r.x = std::max(r.x, m_uRange.lowerBound());
    if (m_uRange.isBoundedAbove())
        r.x = std::min(r.x, m_uRange.upperBound());
    if (m_vRange.isBoundedBelow())
        r.y = std::max(r.y, m_vRange.lowerBound());
    if (m_vRange.isBoundedAbove())
        r.y = std::min(r.y, m_vRange.upperBound());
    return r;
}

Point2d BoundedPlane::paramOf(const Point3d& p, const Tol& tol) const
{
    // Projects onto the carrier plane, then clamps each parameter to its own range.
    return clampParam(affineParams(PlanarEnt::closestPointTo(p, tol)));
}

Point3d BoundedPlane::closestPointTo(const Point3d& p, const Tol& tol) const
{
    return evalPoint(paramOf(p, tol));
}

double BoundedPlane::distanceTo(const Point3d& p, const Tol& tol) const
{
    // Skips PlanarEnt's unbounded formula, which would ignore the parameter ranges.
    return Surface::distanceTo(p, tol);
}

void BoundedPlane::getEnvelope(Interval& u, Interval& v) const
{
    u = m_uRange;
    v = m_vRange;
}

// Clips the line p + t·d to the parameter box. Because affineParams is affine, the parameters at t
// are a + t·(b − a). Each bound narrows [t0, t1]. For u in [0,1], start −0.5 and delta 2, the
// lower bound gives t0=0.25 and the upper bound gives t1=0.75. p and p+d must lie in the plane.
bool BoundedPlane::clipLine(const Point3d& p, const Vector3d& d, const Tol& tol, double& t0, double& t1) const
{
    const double f = tol.equalPoint();
    const Point2d a = affineParams(p);
    const Point2d b = affineParams(p + d);
    t0 = -std::numeric_limits<double>::infinity();
    t1 = std::numeric_limits<double>::infinity();
    const Interval* ranges[2] = {&m_uRange, &m_vRange};
    for (int axis = 0; axis < 2; ++axis) {
        const Interval& r = *ranges[axis];
        const double start = axis == 0 ? a.x : a.y;
        const double delta = (axis == 0 ? b.x : b.y) - start;
        // The line runs along this parameter direction, so it either stays inside the range for
        // all t or misses it.
        if (std::fabs(delta) <= f) {
            if ((r.isBoundedBelow() && start < r.lowerBound() - f) || (r.isBoundedAbove() && start > r.upperBound() + f))
                return false;
        } else {
            if (r.isBoundedBelow()) {
                const double t = (r.lowerBound() - start) / delta;
                // When the parameter falls as t grows, the lower bound is reached last and limits
                // t1 instead of t0.
                if (delta > 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
            }
            if (r.isBoundedAbove()) {
                const double t = (r.upperBound() - start) / delta;
                if (delta > 0)
                    t1 = std::min(t1, t);
                else
                    t0 = std::max(t0, t);
            }
        }
        if (t0 > t1 + f)
            return false;
    }
    // Ranges with no bounds leave t0 or t1 infinite, and then the result is false.
    return std::isfinite(t0) && std::isfinite(t1);
}

bool BoundedPlane::intersectWith(const Plane& plane, LineSeg3d& segment, const Tol& tol) const
{
    const Plane carrier(m_origin, m_u, m_v);
    Line3d line;
    if (!carrier.intersectWith(plane, line, tol))
        return false;
    double t0, t1;
    if (!clipLine(line.pointOnLine(), line.direction(), tol, t0, t1))
        return false;
    const Point3d a = line.evalPoint(t0);
    // When the clipped span is within tolerance, the segment collapses to a single point.
    segment.set(a, std::fabs(t1 - t0) <= tol.equalPoint() ? a : line.evalPoint(t1));
    return true;
}

bool BoundedPlane::intersectWith(const BoundedPlane& other, LineSeg3d& segment, const Tol& tol) const
{
    const Plane a(m_origin, m_u, m_v);
    const Plane b(other.m_origin, other.m_u, other.m_v);
    Line3d line;
    if (!a.intersectWith(b, line, tol))
        return false;
    double a0, a1, b0, b1;
    if (!clipLine(line.pointOnLine(), line.direction(), tol, a0, a1)
        || !other.clipLine(line.pointOnLine(), line.direction(), tol, b0, b1))
        return false;
    // The overlap of the two clipped spans along the shared line is the part inside both
    // parallelograms.
    const double lo = std::max(a0, b0);
    const double hi = std::min(a1, b1);
    if (lo > hi + tol.equalPoint())
        return false;
    const Point3d p = line.evalPoint(lo);
    segment.set(p, std::fabs(hi - lo) <= tol.equalPoint() ? p : line.evalPoint(hi));
    return true;
}

} // namespace mervik::geometry
