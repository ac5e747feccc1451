/*
 * Declares 2D and 3D cubic splines layered on the NURBS curve classes, adding indexed access to
 * fit points and first derivatives. A spline can be built from fit points alone, from fit points
 * with start and end derivatives, or from explicit knots with one derivative per fit point. The
 * two classes mirror each other member for member and differ only in point and vector dimension.
 */
#pragma once
// Curves through fit points with a first derivative at each, given or computed.

#include "ShapeKernel/NurbCurve.h"

namespace mervik::geometry {

class CubicSplineCurve2d : public NurbCurve2d
{
public:
    CubicSplineCurve2d() = default;
    // Only the fit points and a fit tolerance are passed here; no derivatives are supplied.
    CubicSplineCurve2d(ArrayView<Point2d> fitPoints, const Tol& fitTolerance);
    CubicSplineCurve2d(ArrayView<Point2d> fitPoints, const Vector2d& startDeriv, const Vector2d& endDeriv,
                       const Tol& fitTolerance);
    // The fit parameters are the distinct values of `knots`.
    CubicSplineCurve2d(const KnotVector& knots, ArrayView<Point2d> fitPoints, ArrayView<Vector2d> firstDerivs,
                       bool isPeriodic = false);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;

    Point2d fitPointAt(int index) const;
    // Each setter returns a reference to the spline, the same type the getters belong to.
    CubicSplineCurve2d& setFitPointAt(int index, const Point2d& point);
    Vector2d firstDerivAt(int index) const;
    CubicSplineCurve2d& setFirstDerivAt(int index, const Vector2d& deriv);
};

class CubicSplineCurve3d : public NurbCurve3d
{
public:
    CubicSplineCurve3d() = default;
    CubicSplineCurve3d(ArrayView<Point3d> fitPoints, const Tol& fitTolerance);
    CubicSplineCurve3d(ArrayView<Point3d> fitPoints, const Vector3d& startDeriv, const Vector3d& endDeriv,
                       const Tol& fitTolerance);
    CubicSplineCurve3d(const KnotVector& knots, ArrayView<Point3d> fitPoints, ArrayView<Vector3d> firstDerivs,
                       bool isPeriodic = false);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;

    Point3d fitPointAt(int index) const;
    CubicSplineCurve3d& setFitPointAt(int index, const Point3d& point);
    Vector3d firstDerivAt(int index) const;
    CubicSplineCurve3d& setFirstDerivAt(int index, const Vector3d& deriv);
};

} // namespace mervik::geometry
