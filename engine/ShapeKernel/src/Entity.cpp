/*
 * Defines the default behaviour of the entity hierarchy that subclasses override: type ids and
 * isKindOf chains through Curve and Entity, invalid extents, and kNotImplemented reports for
 * operations a type does not provide. Translation, rotation and scaling are built on transformBy,
 * so they work for any subclass that implements it. Curve length and parameter-at-length fall back
 * to sampling and bisection helpers, and Surface tests points through closestPointTo or paramOf.
 */
#include "ShapeKernel/Entity.h"

#include "CurveDefaults.h"

#include <cmath>
#include <limits>

namespace mervik::geometry {

using namespace GeometryDefs;

namespace {

template <typename CurveT, typename P>
void intervalWithEnds(const CurveT& curve, Interval& interval, P& start, P& end)
{
    // An unbounded interval is reported as an error; the end points come from evaluating its
    // bounds.
    curve.getInterval(interval);
    if (!interval.isBounded())
        Context::reportError(kUnboundedInterval);
    start = curve.evalPoint(interval.lowerBound());
    end = curve.evalPoint(interval.upperBound());
}

template <typename P>
bool noSegments(ArraySink<P>& points, ArraySink<double>& params)
{
    // Counts are reset before reporting, so callers see empty output along with the false result.
    points.count = 0;
    params.count = 0;
    Context::reportError(kNotImplemented);
    return false;
}

} // namespace

// ---- Entity2d

bool Entity2d::isKindOf(EntityId id) const
{
    return id == kEntity2d;
}
EntityId Entity2d::type() const
{
    return kEntity2d;
}
Extents3d Entity2d::getExtents() const
{
    // A bare entity has no geometry to bound.
    return Extents3d::kInvalid;
}
bool Entity2d::isEqualTo(const Entity2d& other, const Tol&) const
{
    // Only the type is compared; subclasses compare their own fields.
    return type() == other.type();
}
Entity2d& Entity2d::transformBy(const Matrix2d&)
{
    Context::reportError(kNotImplemented);
    return *this;
}
Entity2d& Entity2d::mirror(const Line2d&)
{
    Context::reportError(kNotImplemented);
    return *this;
}
bool Entity2d::isOn(const Point2d&, const Tol&) const
{
    return false;
}
Entity2d& Entity2d::translateBy(const Vector2d& v)
{
    // All three go through transformBy, so a subclass without it reports kNotImplemented here too.
    return transformBy(Matrix2d::translation(v));
}
Entity2d& Entity2d::rotateBy(double angle, const Point2d& center)
{
    return transformBy(Matrix2d::rotation(angle, center));
}
Entity2d& Entity2d::scaleBy(double factor, const Point2d& center)
{
    return transformBy(Matrix2d::scaling(factor, center));
}
Extents3d Entity2d::extentsFrom2d(const Extents2d& e)
{
    // Invalid 2D extents stay invalid; valid ones are stretched over every z so the 3D box
    // contains the flat entity at any height.
    if (!e.isValidExtents())
        return Extents3d::kInvalid;
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Extents3d(Point3d(e.minPoint().x, e.minPoint().y, -inf), Point3d(e.maxPoint().x, e.maxPoint().y, inf));
}

// ---- Entity3d

bool Entity3d::isKindOf(EntityId id) const
{
    return id == kEntity3d;
}
EntityId Entity3d::type() const
{
    return kEntity3d;
}
Extents3d Entity3d::getExtents() const
{
    return Extents3d::kInvalid;
}
bool Entity3d::isEqualTo(const Entity3d& other, const Tol&) const
{
    return type() == other.type();
}
Entity3d& Entity3d::transformBy(const Matrix3d&)
{
    Context::reportError(kNotImplemented);
    return *this;
}
Entity3d& Entity3d::mirror(const Plane&)
{
    Context::reportError(kNotImplemented);
    return *this;
}
bool Entity3d::isOn(const Point3d&, const Tol&) const
{
    return false;
}
Entity3d& Entity3d::translateBy(const Vector3d& v)
{
    return transformBy(Matrix3d::translation(v));
}
Entity3d& Entity3d::rotateBy(double angle, const Vector3d& axis, const Point3d& center)
{
    return transformBy(Matrix3d::rotation(angle, axis, center));
}
Entity3d& Entity3d::scaleBy(double factor, const Point3d& center)
{
    return transformBy(Matrix3d::scaling(factor, center));
}

// ---- Curve2d

bool Curve2d::isKindOf(EntityId id) const
{
    // Each level accepts its own id and defers to its parent, so a curve also answers true for the
    // entity id.
    return id == kCurve2d || Entity2d::isKindOf(id);
}
EntityId Curve2d::type() const
{
    return kCurve2d;
}
std::unique_ptr<Curve3d> Curve2d::convertTo3dUnique() const
{
    Context::reportError(kNotImplemented);
    return nullptr;
}
void Curve2d::getInterval(Interval& interval, Point2d& start, Point2d& end) const
{
    intervalWithEnds(*this, interval, start, end);
}
Curve2d& Curve2d::reverseParam()
{
    Context::reportError(kNotImplemented);
    return *this;
}
bool Curve2d::setInterval(const Interval&)
{
    Context::reportError(kNotImplemented);
    return false;
}
Curve2d& Curve2d::setInterval()
{
    Context::reportError(kNotImplemented);
    return *this;
}
double Curve2d::distanceTo(const Point2d& p, const Tol& tol) const
{
    // The distance is only as exact as the subclass's closestPointTo.
    return p.distanceTo(closestPointTo(p, tol));
}
double Curve2d::length(double fromParam, double toParam, double deviation) const
{
    // Default length comes from sampledLength, which relies on the curve's own sampling.
    return detail::sampledLength<Curve2d, Point2d>(*this, fromParam, toParam, deviation);
}
double Curve2d::paramAtLength(double startParam, double len, bool forward, double tol) const
{
    // Default inversion of length uses bisectParamAtLength, passing 60.
    return detail::bisectParamAtLength(*this, startParam, len, forward, tol, 60);
}
bool Curve2d::getSegments(double, double, double, ArraySink<Point2d>& points, ArraySink<double>& params) const
{
    // The base curve has no sampling, so every call returns false with empty sinks.
    return noSegments(points, params);
}
std::unique_ptr<Curve2d> Curve2d::cloneCurve() const
{
    // Assumes clone of a curve yields a Curve2d; the released pointer changes owner without a
    // copy.
    return std::unique_ptr<Curve2d>(static_cast<Curve2d*>(clone().release()));
}

// ---- Curve3d

bool Curve3d::isKindOf(EntityId id) const
{
    return id == kCurve3d || Entity3d::isKindOf(id);
}
EntityId Curve3d::type() const
{
    return kCurve3d;
}
void Curve3d::getInterval(Interval& interval, Point3d& start, Point3d& end) const
{
    intervalWithEnds(*this, interval, start, end);
}
Curve3d& Curve3d::reverseParam()
{
    Context::reportError(kNotImplemented);
    return *this;
}
bool Curve3d::setInterval(const Interval&)
{
    Context::reportError(kNotImplemented);
    return false;
}
Curve3d& Curve3d::setInterval()
{
    Context::reportError(kNotImplemented);
    return *this;
}
double Curve3d::distanceTo(const Point3d& p, const Tol& tol) const
{
    return p.distanceTo(closestPointTo(p, tol));
}
double Curve3d::length(double fromParam, double toParam, double deviation) const
{
    return detail::sampledLength<Curve3d, Point3d>(*this, fromParam, toParam, deviation);
}
double Curve3d::paramAtLength(double startParam, double len, bool forward, double tol) const
{
    return detail::bisectParamAtLength(*this, startParam, len, forward, tol, 60);
}
bool Curve3d::getSegments(double, double, double, ArraySink<Point3d>& points, ArraySink<double>& params) const
{
    return noSegments(points, params);
}
std::unique_ptr<Curve3d> Curve3d::cloneCurve() const
{
    return std::unique_ptr<Curve3d>(static_cast<Curve3d*>(clone().release()));
}

// ---- Surface

bool Surface::isKindOf(EntityId id) const
{
    return id == kSurface || Entity3d::isKindOf(id);
}
EntityId Surface::type() const
{
    return kSurface;
}
bool Surface::isOn(const Point3d& p, const Tol& tol) const
{
    // A point is on the surface when its closest point equals it within tolerance.
    return closestPointTo(p, tol).isEqualTo(p, tol);
}
bool Surface::isOn(const Point3d& p, Point2d& param, const Tol& tol) const
{
    // param is written even when the point turns out not to lie on the surface.
    param = paramOf(p, tol);
    return evalPoint(param).isEqualTo(p, tol);
}
double Surface::distanceTo(const Point3d& p, const Tol& tol) const
{
    return p.distanceTo(closestPointTo(p, tol));
}
bool Surface::isLeftHanded() const
{
    return false;
}
Surface& Surface::reverseNormal()
{
    // Toggles, so two calls restore the original normal.
    m_normalReversed = !m_normalReversed;
    return *this;
}
bool Surface::isClosedInU(const Tol&) const
{
    Context::reportError(kNotImplemented);
    return false;
}
bool Surface::isClosedInV(const Tol&) const
{
    Context::reportError(kNotImplemented);
    return false;
}

} // namespace mervik::geometry
