/*
 * Declares 2D and 3D polylines that share one set of fit-point accessors and curve evaluation
 * through a CRTP base. PolylineMembers sits between the curve base and the concrete class and
 * reaches the concrete object with self(). Each concrete class hides its state behind a private
 * Data object held by unique_ptr, and makes the base a friend so the shared definitions can reach
 * that state. The shared members are compiled only by explicit instantiation, which the extern
 * template lines at the end announce to every includer.
 */
#pragma once
// Open or closed chains of straight segments through fit points, parameterised by vertex index.

#include "ShapeKernel/Entity.h"

namespace mervik::geometry {

namespace detail {

// The vertex accessors and evaluation of Polyline2d and Polyline3d, declared once over the point
// type; defined for those two curves only.
template <typename Derived, typename CurveBase, typename P>
class PolylineMembers : public CurveBase
{
public:
    int numFitPoints() const;
    P fitPointAt(int index) const;
    CurveBase& setFitPointAt(int index, const P& p);
    CurveBase& setFitPoints(ArrayView<P> points);
    ArrayView<P> fitPointsView() const;
    bool isClosed() const;
    void setClosed(bool closed);

    using CurveBase::getInterval;
    // The using-declaration above keeps the base's other getInterval overloads visible, which this
    // override would otherwise hide.
    void getInterval(Interval& interval) const override;
    P closestPointTo(const P& p, const Tol& tol = Context::gTol) const override;
    P evalPoint(double param) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<P>& points,
                     ArraySink<double>& params) const override;

private:
    // CRTP downcast, valid because each instantiation's Derived inherits from this class.
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    Derived& self() { return static_cast<Derived&>(*this); }
};

} // namespace detail

class Polyline2d : public detail::PolylineMembers<Polyline2d, Curve2d, Point2d>
{
    using Base = detail::PolylineMembers<Polyline2d, Curve2d, Point2d>;

public:
    Polyline2d();
    Polyline2d(ArrayView<Point2d> points, bool closed = false);
    // Copy and move are declared explicitly because the unique_ptr member is move-only and Data is
    // incomplete here; the destructor must be defined where Data is complete.
    Polyline2d(const Polyline2d& other);
    Polyline2d(Polyline2d&& other) noexcept;
    Polyline2d& operator=(const Polyline2d& other);
    Polyline2d& operator=(Polyline2d&& other) noexcept;
    ~Polyline2d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    Polyline2d& transformBy(const Matrix2d& m) override;

private:
    friend Base;
    struct Data;
    std::unique_ptr<Data> d;
};

class Polyline3d : public detail::PolylineMembers<Polyline3d, Curve3d, Point3d>
{
    using Base = detail::PolylineMembers<Polyline3d, Curve3d, Point3d>;

public:
    Polyline3d();
    Polyline3d(ArrayView<Point3d> points, bool closed = false);
    Polyline3d(const Polyline3d& other);
    Polyline3d(Polyline3d&& other) noexcept;
    Polyline3d& operator=(const Polyline3d& other);
    Polyline3d& operator=(Polyline3d&& other) noexcept;
    ~Polyline3d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    Polyline3d& transformBy(const Matrix3d& m) override;

private:
    friend Base;
    struct Data;
    std::unique_ptr<Data> d;
};

// Stops each including translation unit from instantiating these members, so their definitions
// come from a single explicit instantiation.
extern template class detail::PolylineMembers<Polyline2d, Curve2d, Point2d>;
extern template class detail::PolylineMembers<Polyline3d, Curve3d, Point3d>;

} // namespace mervik::geometry
