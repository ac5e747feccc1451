/*
 * Models planes given by an origin and two axis vectors, in an unbounded form (Plane) and a
 * parallelogram form (BoundedPlane). PlanarEnt holds the three shared members and declares the
 * surface queries, the tests against other planes and lines, projection and closest-point
 * searches. affineParams gives a point's coordinates in the frame of origin and axes. Plane adds
 * ways to set the frame from a normal, three points or equation coefficients, and a plane–plane
 * crossing. BoundedPlane limits parameters to two ranges and overrides the queries that depend on
 * those bounds.
 */
#pragma once
// Planes: an origin with two axis vectors (not necessarily unit or orthogonal).

#include "ShapeKernel/LinearEnt.h"

namespace mervik::geometry {

class PlanarEnt : public Surface
{
public:
    // Defaults to the XY plane through the origin, from the member initializers below.
    PlanarEnt() = default;
    PlanarEnt(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    PlanarEnt& transformBy(const Matrix3d& m) override;
    Point2d paramOf(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    double distanceTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    PlanarEnt& reverseNormal() override;
    void getEnvelope(Interval& u, Interval& v) const override;
    bool isClosedInU(const Tol& tol = Context::gTol) const override;
    bool isClosedInV(const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(const Point2d& param) const override;

    Vector3d normal() const;
    Point3d pointOnPlane() const { return m_origin; }
    void get(Point3d& origin, Vector3d& uAxis, Vector3d& vAxis) const;
    // Gives the same frame as three points, with the origin as the middle argument, as in the
    // BoundedPlane point constructor.
    void get(Point3d& uPnt, Point3d& origin, Point3d& vPnt) const;
    // a x + b y + c z + d = 0 with (a, b, c) the unit normal.
    void getCoefficients(double& a, double& b, double& c, double& d) const;
    void getCoordSystem(Point3d& origin, Vector3d& axis1, Vector3d& axis2) const;
    bool isOnPlane(const Point3d& p, const Tol& tol = Context::gTol) const;
    bool isParallelTo(const PlanarEnt& other, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const PlanarEnt& other, const Tol& tol = Context::gTol) const;
    bool isParallelTo(const LinearEnt3d& line, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const LinearEnt3d& line, const Tol& tol = Context::gTol) const;
    bool isCoplanarTo(const PlanarEnt& other, const Tol& tol = Context::gTol) const;
    // The crossing with the line's carrier; true when it also lies on the line itself.
    bool intersectWith(const LinearEnt3d& line, Point3d& p, const Tol& tol = Context::gTol) const;
    bool project(const Point3d& p, const Vector3d& direction, Point3d& projected, const Tol& tol = Context::gTol) const;
    Point3d closestPointToLinearEnt(const LinearEnt3d& line, Point3d& pointOnLine, const Tol& tol = Context::gTol) const;
    Point3d closestPointToPlanarEnt(const PlanarEnt& other, Point3d& pointOnOther, const Tol& tol = Context::gTol) const;

protected:
    void setAxes(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis);
    // Affine coordinates of a point already in the plane (no clamping).
    Point2d affineParams(const Point3d& inPlane) const;

    // The axes need not be unit or orthogonal, so parameters are measured in axis lengths: with
    // m_u = (2, 0, 0), the point (1, 0, 0) has u coordinate 0.5.
    Point3d m_origin{0, 0, 0};
    Vector3d m_u{1, 0, 0};
    Vector3d m_v{0, 1, 0};
};

class Plane : public PlanarEnt
{
public:
    static const Plane kXYPlane;
    static const Plane kYZPlane;
    static const Plane kZXPlane;

    Plane() = default;
    // Every constructor forwards to the matching set, so the construction rules live in set alone.
    Plane(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis) { set(origin, uAxis, vAxis); }
    Plane(const Point3d& point, const Vector3d& normal) { set(point, normal); }
    Plane(const Point3d& p1, const Point3d& p2, const Point3d& p3) { set(p1, p2, p3); }
    // Equation form a x + b y + c z + d = 0, the counterpart of getCoefficients.
    Plane(double a, double b, double c, double d) { set(a, b, c, d); }
    Plane& set(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis);
    Plane& set(const Point3d& point, const Vector3d& normal);
    Plane& set(const Point3d& p1, const Point3d& p2, const Point3d& p3);
    Plane& set(double a, double b, double c, double d);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;

    double signedDistanceTo(const Point3d& p) const;
    using PlanarEnt::intersectWith;
    // The using line above keeps PlanarEnt's line intersection visible; without it, this overload
    // would hide it.
    bool intersectWith(const Plane& other, Line3d& line, const Tol& tol = Context::gTol) const;
};

class BoundedPlane : public PlanarEnt
{
public:
    BoundedPlane();
    BoundedPlane(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis);
    // The origin is the middle argument here too, between p1 and p2.
    BoundedPlane(const Point3d& p1, const Point3d& origin, const Point3d& p2);
    BoundedPlane& set(const Point3d& origin, const Vector3d& uAxis, const Vector3d& vAxis);
    BoundedPlane& set(const Point3d& p1, const Point3d& origin, const Point3d& p2);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    Point2d paramOf(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    double distanceTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    void getEnvelope(Interval& u, Interval& v) const override;

    using PlanarEnt::intersectWith;
    // Results are segments because the plane is bounded. The using line keeps the base class's
    // line intersection callable beside these overloads.
    bool intersectWith(const Plane& plane, LineSeg3d& segment, const Tol& tol = Context::gTol) const;
    bool intersectWith(const BoundedPlane& other, LineSeg3d& segment, const Tol& tol = Context::gTol) const;

private:
    Point2d clampParam(const Point2d& param) const;
    // Clips a line lying in the carrier plane to the parallelogram: the parameter range along it.
    bool clipLine(const Point3d& p, const Vector3d& d, const Tol& tol, double& t0, double& t1) const;

    // Unit ranges by default, so the bounded region covers affine coordinates 0 to 1 along each
    // axis, from the origin to origin + u + v.
    Interval m_uRange{0.0, 1.0, 1e-12};
    Interval m_vRange{0.0, 1.0, 1e-12};
};

} // namespace mervik::geometry
