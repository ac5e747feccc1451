/*
 * Declares straight curves in 2D and 3D: the abstract bases LinearEnt2d and LinearEnt3d, and the
 * concrete unbounded Line, one-sided Ray and bounded LineSeg of each dimension. Every concrete
 * class hands its bases a carrier point and direction through pointOnLine() and direction(),
 * worked out from its own stored fields. Lines and rays store a point and a direction vector.
 * Segments store two endpoints and report the start as their point. The 2D base offers getPerpLine
 * and overlapCopy as well, which the 3D base does not declare.
 */
#pragma once
// Straight curves: unbounded lines, rays and segments in 2D and 3D.

#include "ShapeKernel/Entity.h"

namespace mervik::geometry {

// Forward declarations, so getLine and getPerpLine can take Line2d and Line3d by reference before
// those classes are defined further down.
class Line2d;
class Line3d;

// Abstract base for 2D straight curves. The shared queries here take any mix of line, ray and
// segment, and the carrier of each comes from the two pure virtuals.
class LinearEnt2d : public Curve2d
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;
    // A point on the carrier. Line2d returns its stored point, Ray2d its origin, LineSeg2d its
    // start point.
    virtual Point2d pointOnLine() const = 0;
    // The carrier direction. Line and ray return their stored vector unchanged; the segment
    // computes its own out of line.
    virtual Vector2d direction() const = 0;

    bool isParallelTo(const LinearEnt2d& other, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const LinearEnt2d& other, const Tol& tol = Context::gTol) const;
    bool isColinearTo(const LinearEnt2d& other, const Tol& tol = Context::gTol) const;
    // Writes the unbounded carrier of this entity into `line`, overwriting whatever it held.
    void getLine(Line2d& line) const;
    void getPerpLine(const Point2d& p, Line2d& line) const;
    // Returned through unique_ptr, so the caller owns the copy. The static type is the base, since
    // the overlap may be any of the linear kinds.
    std::unique_ptr<LinearEnt2d> overlapCopy(const LinearEnt2d& other, const Tol& tol = Context::gTol) const;
    // The crossing of the two carriers; false when parallel.
    bool intersectWith(const LinearEnt2d& other, Point2d& p, const Tol& tol = Context::gTol) const;

protected:
    // Protected, so only derived classes can construct the base; together with the pure virtuals
    // it cannot stand alone.
    LinearEnt2d() = default;
};

// 3D counterpart of LinearEnt2d, with the same queries except getPerpLine and overlapCopy.
class LinearEnt3d : public Curve3d
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;
    virtual Point3d pointOnLine() const = 0;
    virtual Vector3d direction() const = 0;

    bool isParallelTo(const LinearEnt3d& other, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const LinearEnt3d& other, const Tol& tol = Context::gTol) const;
    bool isColinearTo(const LinearEnt3d& other, const Tol& tol = Context::gTol) const;
    void getLine(Line3d& line) const;
    // The crossing point when it lies on the other entity; false for parallel or skew carriers.
    bool intersectWith(const LinearEnt3d& other, Point3d& p, const Tol& tol = Context::gTol) const;

protected:
    LinearEnt3d() = default;
};

class Line2d : public LinearEnt2d
{
public:
    // Shared read-only axis lines, declared here and defined once for the whole program.
    static const Line2d kXAxis;
    static const Line2d kYAxis;

    Line2d() = default;
    // Both constructors go through set(), so whatever set() checks or normalises applies at
    // construction too.
    Line2d(const Point2d& p, const Vector2d& dir) { set(p, dir); }
    Line2d(const Point2d& p1, const Point2d& p2) { set(p1, p2); }
    Line2d& set(const Point2d& p, const Vector2d& dir);
    Line2d& set(const Point2d& p1, const Point2d& p2);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    Line2d& transformBy(const Matrix2d& m) override;
    bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    Point2d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    Point2d pointOnLine() const override { return m_point; }
    Vector2d direction() const override { return m_dir; }

private:
    Point2d m_point;
    // The direction defaults to (1, 0), so a default-constructed line runs along x from the
    // default Point2d.
    Vector2d m_dir{1, 0};
};

class Ray2d : public LinearEnt2d
{
public:
    Ray2d() = default;
    // Like Line2d, both constructors delegate to set(), keeping construction and later resets
    // under one rule.
    Ray2d(const Point2d& origin, const Vector2d& dir) { set(origin, dir); }
    Ray2d(const Point2d& p1, const Point2d& p2) { set(p1, p2); }
    Ray2d& set(const Point2d& origin, const Vector2d& dir);
    Ray2d& set(const Point2d& p1, const Point2d& p2);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    Ray2d& transformBy(const Matrix2d& m) override;
    bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    // Ray2d and LineSeg2d override closestPointTo, while Line2d keeps the LinearEnt2d version.
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    Point2d pointOnLine() const override { return m_origin; }
    Vector2d direction() const override { return m_dir; }

private:
    Point2d m_origin;
    Vector2d m_dir{1, 0};
};

class LineSeg2d : public LinearEnt2d
{
public:
    LineSeg2d() = default;
    // Unlike Line2d and Ray2d, the segment constructors store the endpoints directly and do not
    // call set().
    LineSeg2d(const Point2d& start, const Point2d& end) : m_start(start), m_end(end) {}
    // The end is start plus v: start (1, 2) with v (3, 0) gives end (4, 2).
    LineSeg2d(const Point2d& start, const Vector2d& v) : m_start(start), m_end(start + v) {}
    LineSeg2d& set(const Point2d& start, const Point2d& end);
    LineSeg2d& set(const Point2d& start, const Vector2d& v);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    // Only the segment classes override getExtents here, and the 2D segment too returns Extents3d.
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    LineSeg2d& transformBy(const Matrix2d& m) override;
    bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    Point2d pointOnLine() const override { return m_start; }
    // Declared out of line, unlike the stored direction of Line2d and Ray2d.
    Vector2d direction() const override;

    const Point2d& startPoint() const { return m_start; }
    const Point2d& endPoint() const { return m_end; }
    // Forwards to evalPoint, so t follows exactly the parameterisation that evalPoint defines.
    Point2d baryComb(double t) const { return evalPoint(t); }

private:
    // The default segment runs from (0, 0) to (1, 0): one unit along x.
    Point2d m_start{0, 0};
    Point2d m_end{1, 0};
};

class Line3d : public LinearEnt3d
{
public:
    // The 3D line adds a z axis to the shared axis constants.
    static const Line3d kXAxis;
    static const Line3d kYAxis;
    static const Line3d kZAxis;

    Line3d() = default;
    // Constructors delegate to set(), as in the 2D line.
    Line3d(const Point3d& p, const Vector3d& dir) { set(p, dir); }
    Line3d(const Point3d& p1, const Point3d& p2) { set(p1, p2); }
    Line3d& set(const Point3d& p, const Vector3d& dir);
    Line3d& set(const Point3d& p1, const Point3d& p2);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    Line3d& transformBy(const Matrix3d& m) override;
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    Point3d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    Point3d pointOnLine() const override { return m_point; }
    Vector3d direction() const override { return m_dir; }

private:
    Point3d m_point;
    // The default direction is (1, 0, 0), along x.
    Vector3d m_dir{1, 0, 0};
};

class Ray3d : public LinearEnt3d
{
public:
    Ray3d() = default;
    // Both constructors delegate to set(), so construction follows the same rule as a later reset.
    Ray3d(const Point3d& origin, const Vector3d& dir) { set(origin, dir); }
    Ray3d(const Point3d& p1, const Point3d& p2) { set(p1, p2); }
    Ray3d& set(const Point3d& origin, const Vector3d& dir);
    Ray3d& set(const Point3d& p1, const Point3d& p2);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    Ray3d& transformBy(const Matrix3d& m) override;
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    // Overridden here, as for the 3D segment, while Line3d inherits the LinearEnt3d version.
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    Point3d pointOnLine() const override { return m_origin; }
    Vector3d direction() const override { return m_dir; }

private:
    Point3d m_origin;
    Vector3d m_dir{1, 0, 0};
};

class LineSeg3d : public LinearEnt3d
{
public:
    LineSeg3d() = default;
    LineSeg3d(const Point3d& start, const Point3d& end) : m_start(start), m_end(end) {}
    // The end is start plus v: start (0, 0, 1) with v (2, 0, 0) gives end (2, 0, 1).
    LineSeg3d(const Point3d& start, const Vector3d& v) : m_start(start), m_end(start + v) {}
    LineSeg3d& set(const Point3d& start, const Point3d& end);
    LineSeg3d& set(const Point3d& start, const Vector3d& v);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    // Only the bounded 3D kind overrides getExtents among the 3D classes.
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    LineSeg3d& transformBy(const Matrix3d& m) override;
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    // The start point doubles as the carrier point the base class sees.
    Point3d pointOnLine() const override { return m_start; }
    Vector3d direction() const override;

    const Point3d& startPoint() const { return m_start; }
    const Point3d& endPoint() const { return m_end; }
    // Same as evalPoint(t).
    Point3d baryComb(double t) const { return evalPoint(t); }

private:
    // The default segment runs from the origin to (1, 0, 0).
    Point3d m_start{0, 0, 0};
    Point3d m_end{1, 0, 0};
};

} // namespace mervik::geometry
