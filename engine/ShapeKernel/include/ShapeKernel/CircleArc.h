/*
 * Declares 2D and 3D circular arcs that place points by angle around a centre, measured from a
 * reference vector, on top of the Curve2d and Curve3d bases. The convenience constructors only
 * forward to the matching set overload, so building an arc and resetting it later take the same
 * path. The 2D arc stores a clockwise flag that fixes its rotational sense. The 3D arc has no such
 * flag and is placed instead by a normal and a reference vector in the plane.
 */
#pragma once
// Circular arcs and full circles; the parameter is the angle from the reference vector.

#include "ShapeKernel/LinearEnt.h"

namespace mervik::geometry {

class CircleArc2d : public Curve2d
{
public:
    CircleArc2d() = default;
    CircleArc2d(const Point2d& center, double radius) { set(center, radius); }
    // The reference vector defaults to the x axis and the sense to not clockwise, so passing only
    // the two angles measures them from +x.
    CircleArc2d(const Point2d& center, double radius, double startAng, double endAng,
                const Vector2d& refVec = Vector2d::kXAxis, bool isClockWise = false)
    {
        set(center, radius, startAng, endAng, refVec, isClockWise);
    }
    // Builds the arc through three points; the centre and radius follow from the points rather
    // than being given.
    CircleArc2d(const Point2d& start, const Point2d& mid, const Point2d& end) { set(start, mid, end); }
    // Bulge construction; with isHeight the value is the arc's height over the chord.
    CircleArc2d(const Point2d& start, const Point2d& end, double value, bool isHeight) { set(start, end, value, isHeight); }
    // Angles from three points on a known circle.
    CircleArc2d(const Point2d& center, double radius, const Point2d& start, const Point2d& mid, const Point2d& end,
                const Vector2d& refVec, bool isClockWise);

    CircleArc2d& set(const Point2d& center, double radius);
    CircleArc2d& set(const Point2d& center, double radius, double startAng, double endAng,
                     const Vector2d& refVec = Vector2d::kXAxis, bool isClockWise = false);
    CircleArc2d& set(const Point2d& start, const Point2d& mid, const Point2d& end);
    // Performs the same three-point construction as the overload above, but also hands an
    // ErrorCondition back to the caller through status, which the plain overload does not.
    CircleArc2d& set(const Point2d& start, const Point2d& mid, const Point2d& end, GeometryDefs::ErrorCondition& status);
    CircleArc2d& set(const Point2d& start, const Point2d& end, double value, bool isHeight);
    // Takes the same inputs as the seven-argument constructor except the reference vector, and
    // returns the arc by value instead of building it in place.
    static CircleArc2d fromThreePoints(const Point2d& center, double radius, const Point2d& start, const Point2d& mid,
                                       const Point2d& end, bool isClockWise);

    CircleArc2d& setCenter(const Point2d& center);
    CircleArc2d& setRadius(double radius);
    CircleArc2d& setAngles(double startAng, double endAng);
    CircleArc2d& setRefVec(const Vector2d& refVec);
    CircleArc2d& setToComplement();

    const Point2d& center() const { return m_center; }
    double radius() const { return m_radius; }
    double startAng() const { return m_startAng; }
    double endAng() const { return m_endAng; }
    const Vector2d& refVec() const { return m_refVec; }
    Vector2d perpVec() const;
    bool isClockWise() const { return m_isClockWise; }
    // Start and end points are evaluated from the stored angles on each call, so they follow any
    // later change of centre, radius, angles or reference vector.
    Point2d startPoint() const { return evalPoint(m_startAng); }
    Point2d endPoint() const { return evalPoint(m_endAng); }
    // Unlike CircleArc3d::midPoint, this is not an inline average of the two angles; it is
    // computed out of line.
    Point2d midPoint() const;
    double startAngFromXAxis() const;
    double endAngFromXAxis() const;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    // The default argument binds Context::gTol at each call, so a later change to the process-wide
    // tolerance affects every call that relies on the default.
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    CircleArc2d& transformBy(const Matrix2d& m) override;
    bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const override;
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;
    // Both getInterval overloads are overridden here, so getInterval needs no using-declaration,
    // unlike setInterval below.
    void getInterval(Interval& interval, Point2d& start, Point2d& end) const override;
    void getInterval(Interval& interval) const override;
    CircleArc2d& reverseParam() override;
    using Curve2d::setInterval;
    bool setInterval(const Interval& interval) override;
    // The nearest point of the arc; a point in the arc's gap goes to the nearer end.
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double angle) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;

    // There are two output points because a line meets a circle in at most two points.
    bool intersectWith(const LinearEnt2d& line, int& count, Point2d& p1, Point2d& p2,
                       const Tol& tol = Context::gTol) const;
    // Two distinct circles also share at most two points, so the same pair of output slots serves
    // here.
    bool intersectWith(const CircleArc2d& arc, int& count, Point2d& p1, Point2d& p2,
                       const Tol& tol = Context::gTol) const;
    bool tangent(const Point2d& p, Line2d& line, const Tol& tol = Context::gTol) const;
    // This is the overload above with an added ErrorCondition output for the caller.
    bool tangent(const Point2d& p, Line2d& line, const Tol& tol, GeometryDefs::ErrorCondition& status) const;
    bool isInside(const Point2d& p, const Tol& tol = Context::gTol) const;
    // Fills a 2D box, whereas getExtents returns the Extents3d that every Geometry provides.
    void getGeomExtents(Extents2d& extents) const;

private:
    // Angle of a point from the reference in the arc's rotational sense, in [0, 2pi).
    double angleOf(const Point2d& p) const;

    Point2d m_center{0, 0};
    Vector2d m_refVec{1, 0};
    double m_radius = 1.0;
    double m_startAng = 0.0;
    // 6.283185307179586 is 2π, so a default arc is a full unit circle at the origin, starting at
    // angle 0 from +x.
    double m_endAng = 6.283185307179586;
    bool m_isClockWise = false;
    bool m_hasMidPoint = false;
    Point2d m_midPoint;
};

class CircleArc3d : public Curve3d
{
public:
    CircleArc3d() = default;
    CircleArc3d(const Point3d& center, const Vector3d& normal, double radius) { set(center, normal, radius); }
    CircleArc3d(const Point3d& center, const Vector3d& normal, const Vector3d& refVec, double radius, double startAng,
                double endAng)
    {
        set(center, normal, refVec, radius, startAng, endAng);
    }
    CircleArc3d& set(const Point3d& center, const Vector3d& normal, double radius);
    CircleArc3d& set(const Point3d& center, const Vector3d& normal, const Vector3d& refVec, double radius,
                     double startAng, double endAng);

    const Point3d& center() const { return m_center; }
    const Vector3d& normal() const { return m_normal; }
    const Vector3d& refVec() const { return m_refVec; }
    Vector3d perpVec() const;
    double radius() const { return m_radius; }
    double startAng() const { return m_startAng; }
    double endAng() const { return m_endAng; }
    Point3d startPoint() const { return evalPoint(m_startAng); }
    Point3d endPoint() const { return evalPoint(m_endAng); }
    // Evaluates at the angle halfway between startAng and endAng; for example, 0 and π give π/2.
    Point3d midPoint() const { return evalPoint((m_startAng + m_endAng) / 2); }

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    // The exact box of the arc in world axes.
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    CircleArc3d& transformBy(const Matrix3d& m) override;
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    CircleArc3d& reverseParam() override;
    using Curve3d::setInterval;
    // Keeps the base's no-argument setInterval() visible next to this override.
    bool setInterval(const Interval& interval) override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double angle) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;

    bool intersectWith(const LinearEnt3d& line, int& count, Point3d& p1, Point3d& p2,
                       const Tol& tol = Context::gTol) const;
    bool intersectWith(const CircleArc3d& arc, int& count, Point3d& p1, Point3d& p2,
                       const Tol& tol = Context::gTol) const;
    bool tangent(const Point3d& p, Line3d& line, const Tol& tol = Context::gTol) const;
    bool isInside(const Point3d& p, const Tol& tol = Context::gTol) const;

    // A unit vector perpendicular to the normal: the plane frame's first axis.
    static Vector3d defaultRefVec(const Vector3d& normal);

private:
    // The 3D defaults put a full unit circle in the xy plane, with normal +z and reference +x,
    // matching the 2D defaults.
    Point3d m_center{0, 0, 0};
    Vector3d m_normal{0, 0, 1};
    Vector3d m_refVec{1, 0, 0};
    double m_radius = 1.0;
    double m_startAng = 0.0;
    double m_endAng = 6.283185307179586;
};

} // namespace mervik::geometry
