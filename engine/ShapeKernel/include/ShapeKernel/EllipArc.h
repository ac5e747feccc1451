/*
 * Declares 2D and 3D elliptical arcs, each defined by a centre, a major and a minor axis
 * direction, two radii and a parameter interval. Both default to the unit circle in their plane
 * over a full turn. Neither class stores a clockwise flag: the 2D arc reads its sense from the
 * sign of its axes' cross product, and the 3D arc takes its normal from that cross product. The 2D
 * arc also keeps an angle offset that its public angle getters add to the stored interval, while
 * points are evaluated at the stored values directly.
 */
#pragma once
// Elliptical arcs parameterised by the eccentric angle.

#include "ShapeKernel/CircleArc.h"

namespace mervik::geometry {

class EllipArc2d : public Curve2d
{
public:
    EllipArc2d() = default;
    // explicit stops a CircleArc2d from converting silently wherever an EllipArc2d is expected.
    explicit EllipArc2d(const CircleArc2d& arc) { set(arc); }
    EllipArc2d(const Point2d& center, const Vector2d& majorAxis, const Vector2d& minorAxis, double majorRadius,
               double minorRadius);
    // isClockWise is only a construction input here; afterwards isClockWise() reads the sense back
    // from the axes.
    EllipArc2d(const Point2d& center, const Vector2d& majorAxis, const Vector2d& minorAxis, double majorRadius,
               double minorRadius, double startAng, double endAng, bool isClockWise = false)
    {
        set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAng, endAng, isClockWise);
    }
    EllipArc2d& set(const Point2d& center, const Vector2d& majorAxis, const Vector2d& minorAxis, double majorRadius,
                    double minorRadius, double startAng, double endAng, bool isClockWise = false);
    EllipArc2d& set(const CircleArc2d& arc);

    EllipArc2d& setCenter(const Point2d& center);
    EllipArc2d& setMajorRadius(double r);
    EllipArc2d& setMinorRadius(double r);
    EllipArc2d& setAxes(const Vector2d& majorAxis, const Vector2d& minorAxis);
    EllipArc2d& setStartAng(double a);
    EllipArc2d& setEndAng(double a);
    EllipArc2d& setAngles(double startAng, double endAng);

    const Point2d& center() const { return m_center; }
    const Vector2d& majorAxis() const { return m_major; }
    const Vector2d& minorAxis() const { return m_minor; }
    double majorRadius() const { return m_a; }
    double minorRadius() const { return m_b; }
    // Public angles are the stored interval plus m_offset. With m_start 0 and m_offset 0.5,
    // startAng() reports 0.5 while startPoint() still evaluates at 0.
    double startAng() const { return m_start + m_offset; }
    double endAng() const { return m_end + m_offset; }
    // Rotation is the direction angle of the major axis alone; the minor axis plays no part in it.
    double rotateAngle() const { return m_major.angle(); }
    // Clockwise means the minor axis lies clockwise of the major one. For example, a major axis of
    // (1,0) and a minor axis of (0,-1) give a cross product of -1, so the result is true.
    bool isClockWise() const { return m_major.crossProduct(m_minor) < 0; }
    // These points use the stored m_start and m_end without m_offset, unlike the angle getters
    // above.
    Point2d startPoint() const { return evalPoint(m_start); }
    Point2d endPoint() const { return evalPoint(m_end); }
    // Evaluates halfway between the stored start and end parameters; for example, 0 and π evaluate
    // at π/2.
    Point2d midPoint() const { return evalPoint((m_start + m_end) / 2); }
    bool isCircular(const Tol& tol = Context::gTol) const;
    bool isInside(const Point2d& p, const Tol& tol = Context::gTol) const;
    // Eccentric angles of two directions given as angles from the x axis.
    void getEccentricAngles(double angle1, double angle2, double& t1, double& t2) const;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    // The exact box of the arc.
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    EllipArc2d& transformBy(const Matrix2d& m) override;
    // Only this class overrides mirror; the 3D ellipse and both circular arcs keep the base
    // version.
    EllipArc2d& mirror(const Line2d& line) override;
    bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const override;
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    EllipArc2d& reverseParam() override;
    using Curve2d::setInterval;
    bool setInterval(const Interval& interval) override;
    // The foot of the perpendicular on the arc, or the nearer end.
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;

    bool intersectWith(const LinearEnt2d& line, int& count, Point2d& p1, Point2d& p2,
                       const Tol& tol = Context::gTol) const;

private:
    void applyAxisRule(const Vector2d& majorAxis, const Vector2d& minorAxis, double majorRadius, double minorRadius);
    // The parameter of a point's normalised angle, moved nearest the middle of the interval.
    double representativeParam(const Point2d& p) const;
    Vector2d derivative(double param) const;

    Point2d m_center{0, 0};
    Vector2d m_major{1, 0};
    Vector2d m_minor{0, 1};
    // These hold the major and minor radii that majorRadius() and minorRadius() return.
    double m_a = 1.0;
    double m_b = 1.0;
    double m_start = 0.0;
    // 6.283185307179586 is 2π, so the default interval is a full turn.
    double m_end = 6.283185307179586;
    // Only startAng() and endAng() add this offset. It is zero by default, so stored and reported
    // angles agree while it stays zero.
    double m_offset = 0.0;
};

class EllipArc3d : public Curve3d
{
public:
    EllipArc3d() = default;
    // explicit stops a CircleArc3d from converting implicitly into an EllipArc3d.
    explicit EllipArc3d(const CircleArc3d& arc);
    EllipArc3d(const Point3d& center, const Vector3d& majorAxis, const Vector3d& minorAxis, double majorRadius,
               double minorRadius);
    EllipArc3d(const Point3d& center, const Vector3d& majorAxis, const Vector3d& minorAxis, double majorRadius,
               double minorRadius, double startAng, double endAng)
    {
        set(center, majorAxis, minorAxis, majorRadius, minorRadius, startAng, endAng);
    }
    EllipArc3d& set(const Point3d& center, const Vector3d& majorAxis, const Vector3d& minorAxis, double majorRadius,
                    double minorRadius, double startAng, double endAng);

    const Point3d& center() const { return m_center; }
    const Vector3d& majorAxis() const { return m_major; }
    const Vector3d& minorAxis() const { return m_minor; }
    double majorRadius() const { return m_a; }
    double minorRadius() const { return m_b; }
    // Unlike the 2D class there is no offset, so these getters return the stored interval
    // unchanged.
    double startAng() const { return m_start; }
    double endAng() const { return m_end; }
    // The normal is the normalised cross product of the axes under the global tolerance; with the
    // default axes (1,0,0) and (0,1,0) it is (0,0,1).
    Vector3d normal() const { return m_major.crossProduct(m_minor).normal(Context::gTol); }
    Point3d startPoint() const { return evalPoint(m_start); }
    Point3d endPoint() const { return evalPoint(m_end); }
    // Evaluates at the average of the stored start and end parameters, the same rule the 2D class
    // uses.
    Point3d midPoint() const { return evalPoint((m_start + m_end) / 2); }
    bool isCircular(const Tol& tol = Context::gTol) const;
    bool isInside(const Point3d& p, const Tol& tol = Context::gTol) const;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    EllipArc3d& transformBy(const Matrix3d& m) override;
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    EllipArc3d& reverseParam() override;
    using Curve3d::setInterval;
    bool setInterval(const Interval& interval) override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;

    bool intersectWith(const LinearEnt3d& line, int& count, Point3d& p1, Point3d& p2,
                       const Tol& tol = Context::gTol) const;

private:
    double representativeParam(const Point3d& p) const;
    Vector3d derivative(double param) const;

    Point3d m_center{0, 0, 0};
    Vector3d m_major{1, 0, 0};
    Vector3d m_minor{0, 1, 0};
    double m_a = 1.0;
    double m_b = 1.0;
    double m_start = 0.0;
    double m_end = 6.283185307179586;
};

} // namespace mervik::geometry
