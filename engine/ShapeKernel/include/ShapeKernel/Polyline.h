#pragma once
// Open or closed chains of straight segments through fit points, parameterised by vertex index.

#include "ShapeKernel/Entity.h"

namespace mervik::geometry {

class Polyline2d : public Curve2d
{
public:
    Polyline2d();
    Polyline2d(ArrayView<Point2d> points, bool closed = false);
    Polyline2d(const Polyline2d& other);
    Polyline2d(Polyline2d&& other) noexcept;
    Polyline2d& operator=(const Polyline2d& other);
    Polyline2d& operator=(Polyline2d&& other) noexcept;
    ~Polyline2d() override;

    int numFitPoints() const;
    Point2d fitPointAt(int index) const;
    Curve2d& setFitPointAt(int index, const Point2d& p);
    Curve2d& setFitPoints(ArrayView<Point2d> points);
    ArrayView<Point2d> fitPointsView() const;
    bool isClosed() const;
    void setClosed(bool closed);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    Polyline2d& transformBy(const Matrix2d& m) override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

class Polyline3d : public Curve3d
{
public:
    Polyline3d();
    Polyline3d(ArrayView<Point3d> points, bool closed = false);
    Polyline3d(const Polyline3d& other);
    Polyline3d(Polyline3d&& other) noexcept;
    Polyline3d& operator=(const Polyline3d& other);
    Polyline3d& operator=(Polyline3d&& other) noexcept;
    ~Polyline3d() override;

    int numFitPoints() const;
    Point3d fitPointAt(int index) const;
    Curve3d& setFitPointAt(int index, const Point3d& p);
    Curve3d& setFitPoints(ArrayView<Point3d> points);
    ArrayView<Point3d> fitPointsView() const;
    bool isClosed() const;
    void setClosed(bool closed);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    Polyline3d& transformBy(const Matrix3d& m) override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double param) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace mervik::geometry
