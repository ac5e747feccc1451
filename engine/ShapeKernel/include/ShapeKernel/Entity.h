/*
 * Defines the abstract hierarchy that the kernel's curves and surfaces derive from, together with
 * the numeric type ids they report. Geometry fixes type identity, cloning and extents. The 2D and
 * 3D entity bases add tolerant comparison, transformation and on-entity tests, with translate,
 * rotate and scale as non-virtual entry points. The curve bases add intervals, evaluation, length
 * and segmentation, and Surface adds parameter mapping and a normal-direction flag. Pure virtual
 * members mark what each concrete class must supply.
 */
#pragma once
// The abstract bases of the curve and surface entities and their default algorithms.

#include "ShapeKernel/Extents.h"
#include "ShapeKernel/Interval.h"

#include <memory>

namespace mervik::geometry {

namespace GeometryDefs {
// Values are assigned explicitly and are not contiguous, so a new id needs its own explicit value
// rather than relying on the previous entry.
enum EntityId {
    kEntity2d = 0,
    kEntity3d = 1,
    kBoundedPlane = 9,
    kCircleArc2d = 10,
    kCircleArc3d = 11,
    kCurve2d = 14,
    kCurve3d = 15,
    kEllipArc2d = 16,
    kEllipArc3d = 17,
    kLine2d = 18,
    kLine3d = 19,
    kLinearEnt2d = 20,
    kLinearEnt3d = 21,
    kLineSeg2d = 22,
    kLineSeg3d = 23,
    kPlanarEnt = 24,
    kPlane = 25,
    kRay2d = 26,
    kRay3d = 27,
    kSurface = 28,
    kSplineEnt2d = 33,
    kPolyline2d = 34,
    kNurbCurve2d = 36,
    kCubicSplineCurve2d = 38,
    kSplineEnt3d = 39,
    kPolyline3d = 40,
    kNurbCurve3d = 42,
    kCubicSplineCurve3d = 44,
    kCompositeCurve2d = 46,
};
} // namespace GeometryDefs

// Forward declarations are enough because these types appear here only as references and as
// unique_ptr return types.
class Line2d;
class Plane;
class Curve3d;

class Geometry
{
public:
    // The virtual destructor lets the unique_ptr<Geometry> returned by clone destroy the concrete
    // object correctly.
    virtual ~Geometry() = default;
    virtual bool isKindOf(GeometryDefs::EntityId id) const = 0;
    virtual GeometryDefs::EntityId type() const = 0;
    virtual std::unique_ptr<Geometry> clone() const = 0;
    virtual Extents3d getExtents() const = 0;

protected:
    // The constructor and copy operations are protected, so a Geometry is never created or
    // assigned on its own, while derived classes can still copy through them.
    Geometry() = default;
    Geometry(const Geometry&) = default;
    Geometry& operator=(const Geometry&) = default;
};

class Entity2d : public Geometry
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    // clone is re-declared pure so that Entity2d stays abstract and every concrete 2D entity must
    // implement it, even though the other identity members are overridden here.
    std::unique_ptr<Geometry> clone() const override = 0;
    Extents3d getExtents() const override;
    // Compares the type only unless a class knows better.
    virtual bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const;
    virtual Entity2d& transformBy(const Matrix2d& m);
    virtual Entity2d& mirror(const Line2d& line);
    virtual bool isOn(const Point2d& p, const Tol& tol = Context::gTol) const;

    // Both operators always use Context::gTol; call isEqualTo directly to compare under a
    // different tolerance.
    bool operator==(const Entity2d& other) const { return isEqualTo(other, Context::gTol); }
    bool operator!=(const Entity2d& other) const { return !isEqualTo(other, Context::gTol); }
    // translateBy, rotateBy and scaleBy are not virtual; subclasses can override only transformBy
    // and mirror.
    Entity2d& translateBy(const Vector2d& v);
    // Rotation and scaling pivot on the origin unless a centre is passed.
    Entity2d& rotateBy(double angle, const Point2d& center = Point2d::kOrigin);
    Entity2d& scaleBy(double factor, const Point2d& center = Point2d::kOrigin);

protected:
    Entity2d() = default;
    // A valid 2D box becomes a 3D box unbounded in z; an invalid one stays invalid.
    static Extents3d extentsFrom2d(const Extents2d& e);
};

class Entity3d : public Geometry
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    // clone is re-declared pure here too, so Entity3d remains abstract.
    std::unique_ptr<Geometry> clone() const override = 0;
    Extents3d getExtents() const override;
    virtual bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const;
    virtual Entity3d& transformBy(const Matrix3d& m);
    virtual Entity3d& mirror(const Plane& plane);
    virtual bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const;

    bool operator==(const Entity3d& other) const { return isEqualTo(other, Context::gTol); }
    bool operator!=(const Entity3d& other) const { return !isEqualTo(other, Context::gTol); }
    Entity3d& translateBy(const Vector3d& v);
    Entity3d& rotateBy(double angle, const Vector3d& axis, const Point3d& center = Point3d::kOrigin);
    Entity3d& scaleBy(double factor, const Point3d& center = Point3d::kOrigin);

protected:
    Entity3d() = default;
};

class Curve2d : public Entity2d
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;

    virtual std::unique_ptr<Curve3d> convertTo3dUnique() const;
    virtual void getInterval(Interval& interval, Point2d& start, Point2d& end) const;
    // getInterval, closestPointTo and evalPoint are pure, so every concrete 2D curve must define
    // its interval, its evaluation and its projection.
    virtual void getInterval(Interval& interval) const = 0;
    virtual Curve2d& reverseParam();
    virtual bool setInterval(const Interval& interval);
    // This no-argument overload is separate from the Interval one, so a subclass that overrides
    // only the other needs a using-declaration to keep this one callable.
    virtual Curve2d& setInterval();
    virtual double distanceTo(const Point2d& p, const Tol& tol = Context::gTol) const;
    virtual Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const = 0;
    virtual Point2d evalPoint(double param) const = 0;
    // Arc length by sampling, falling back to the chord.
    virtual double length(double fromParam, double toParam, double deviation = 0.0) const;
    // By default it walks forward from startParam with a tolerance of 1e-9.
    virtual double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const;
    // Chord samples between the two parameters, both ends included; false when a sink is too small.
    virtual bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                             ArraySink<double>& params) const;

    // A non-virtual helper that returns the clone typed as Curve2d rather than as Geometry.
    std::unique_ptr<Curve2d> cloneCurve() const;

protected:
    Curve2d() = default;
};

class Curve3d : public Entity3d
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;

    virtual void getInterval(Interval& interval, Point3d& start, Point3d& end) const;
    // The same three members are pure for 3D curves as for 2D ones.
    virtual void getInterval(Interval& interval) const = 0;
    virtual Curve3d& reverseParam();
    virtual bool setInterval(const Interval& interval);
    virtual Curve3d& setInterval();
    virtual double distanceTo(const Point3d& p, const Tol& tol = Context::gTol) const;
    virtual Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const = 0;
    virtual Point3d evalPoint(double param) const = 0;
    virtual double length(double fromParam, double toParam, double deviation = 0.0) const;
    virtual double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const;
    virtual bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                             ArraySink<double>& params) const;

    // Returns the clone typed as Curve3d.
    std::unique_ptr<Curve3d> cloneCurve() const;

protected:
    Curve3d() = default;
};

class Surface : public Entity3d
{
public:
    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    // Surface overrides isOn and also declares its own overload that returns parameters; both stay
    // visible because Surface declares both.
    bool isOn(const Point3d& p, const Tol& tol = Context::gTol) const override;

    virtual Point2d paramOf(const Point3d& p, const Tol& tol = Context::gTol) const = 0;
    virtual Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const = 0;
    virtual double distanceTo(const Point3d& p, const Tol& tol = Context::gTol) const;
    virtual bool isLeftHanded() const;
    virtual Surface& reverseNormal();
    // getEnvelope, paramOf, closestPointTo and evalPoint are pure, so each concrete surface
    // defines its parameter ranges and its mappings.
    virtual void getEnvelope(Interval& u, Interval& v) const = 0;
    virtual bool isClosedInU(const Tol& tol = Context::gTol) const;
    virtual bool isClosedInV(const Tol& tol = Context::gTol) const;
    virtual Point3d evalPoint(const Point2d& param) const = 0;

    // Also gives the surface parameters of the point.
    bool isOn(const Point3d& p, Point2d& param, const Tol& tol = Context::gTol) const;
    bool isNormalReversed() const { return m_normalReversed; }

protected:
    Surface() = default;

private:
    // The flag is private and false by default; subclasses can read it only through
    // isNormalReversed.
    bool m_normalReversed = false;
};

} // namespace mervik::geometry
