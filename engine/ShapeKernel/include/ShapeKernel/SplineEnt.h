#pragma once
// B-spline curves, optionally rational: degree, knots, control points, weights, periodic flag.

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/KnotVector.h"

#include <vector>

namespace mervik::geometry {

class SplineEnt2d : public Curve2d
{
public:
    SplineEnt2d();
    SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> controlPoints, bool isPeriodic = false);
    SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> controlPoints, ArrayView<double> weights,
                bool isPeriodic = false);
    SplineEnt2d(const SplineEnt2d& other);
    SplineEnt2d(SplineEnt2d&& other) noexcept;
    SplineEnt2d& operator=(const SplineEnt2d& other);
    SplineEnt2d& operator=(SplineEnt2d&& other) noexcept;
    ~SplineEnt2d() override;

    int degree() const;
    int order() const { return degree() + 1; }
    int numKnots() const;
    const KnotVector& knots() const;
    int numControlPoints() const;
    ArrayView<Point2d> controlPointsView() const;
    bool copyControlPoints(ArraySink<Point2d>& sink) const;
    Point2d controlPointAt(int index) const;
    SplineEnt2d& setControlPointAt(int index, const Point2d& p);
    ArrayView<double> weightsView() const;
    bool copyWeights(ArraySink<double>& sink) const;
    bool isRational() const;
    bool isPeriodic() const;
    // Whether the curve is defined by fit data; plain splines have none.
    virtual bool hasFitData() const;
    double knotAt(int index) const;
    SplineEnt2d& setKnotAt(int index, double value);
    int continuityAtKnot(int index, const Tol& tol = Context::gTol) const;
    double startParam() const;
    double endParam() const;
    Point2d startPoint() const;
    Point2d endPoint() const;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    SplineEnt2d& transformBy(const Matrix2d& m) override;
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    SplineEnt2d& reverseParam() override;
    bool setInterval(const Interval& interval) override;
    SplineEnt2d& setInterval() override;
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;

protected:
    bool validateData() const;
    int& degreeRef();
    KnotVector& knotsRef();
    bool& periodicRef();
    double weightAtIndex(int index) const;
    // Replaces the whole definition (used when fit data rebuilds it).
    void replaceDefinition(int degree, const KnotVector& knots, std::vector<Point2d> controlPoints,
                           std::vector<double> weights);
    std::vector<double>& weightsRef();

private:
    struct State;
    std::unique_ptr<State> d;
};

class SplineEnt3d : public Curve3d
{
public:
    SplineEnt3d();
    SplineEnt3d(int degree, KnotVector knots, ArrayView<Point3d> controlPoints, bool isPeriodic = false);
    SplineEnt3d(int degree, KnotVector knots, ArrayView<Point3d> controlPoints, ArrayView<double> weights,
                bool isPeriodic = false);
    SplineEnt3d(const SplineEnt3d& other);
    SplineEnt3d(SplineEnt3d&& other) noexcept;
    SplineEnt3d& operator=(const SplineEnt3d& other);
    SplineEnt3d& operator=(SplineEnt3d&& other) noexcept;
    ~SplineEnt3d() override;

    int degree() const;
    int order() const { return degree() + 1; }
    int numKnots() const;
    const KnotVector& knots() const;
    int numControlPoints() const;
    ArrayView<Point3d> controlPointsView() const;
    bool copyControlPoints(ArraySink<Point3d>& sink) const;
    Point3d controlPointAt(int index) const;
    SplineEnt3d& setControlPointAt(int index, const Point3d& p);
    ArrayView<double> weightsView() const;
    bool copyWeights(ArraySink<double>& sink) const;
    bool isRational() const;
    bool isPeriodic() const;
    virtual bool hasFitData() const;
    double knotAt(int index) const;
    SplineEnt3d& setKnotAt(int index, double value);
    int continuityAtKnot(int index, const Tol& tol = Context::gTol) const;
    double startParam() const;
    double endParam() const;
    Point3d startPoint() const;
    Point3d endPoint() const;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity3d& other, const Tol& tol = Context::gTol) const override;
    SplineEnt3d& transformBy(const Matrix3d& m) override;
    using Curve3d::getInterval;
    void getInterval(Interval& interval) const override;
    SplineEnt3d& reverseParam() override;
    bool setInterval(const Interval& interval) override;
    SplineEnt3d& setInterval() override;
    Point3d closestPointTo(const Point3d& p, const Tol& tol = Context::gTol) const override;
    Point3d evalPoint(double param) const override;
    double length(double fromParam, double toParam, double deviation = 0.0) const override;
    double paramAtLength(double startParam, double length, bool forward = true, double tol = 1e-9) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;

protected:
    bool validateData() const;
    int& degreeRef();
    KnotVector& knotsRef();
    bool& periodicRef();
    double weightAtIndex(int index) const;
    void replaceDefinition(int degree, const KnotVector& knots, std::vector<Point3d> controlPoints,
                           std::vector<double> weights);
    std::vector<double>& weightsRef();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace mervik::geometry
