/*
 * Declares 2D and 3D B-spline curves that share their definition accessors through the CRTP base
 * SplineMembers. It sits between the curve base and the concrete class and reaches the concrete
 * object with self(). Read access comes as counts, indexed getters, views and copies into sinks,
 * and the indexed setters return the concrete type so calls chain. Protected reference accessors
 * and replaceDefinition let derived curves edit the degree, knots, periodic flag and weights
 * directly or replace the definition wholesale. Each concrete class keeps its state in a private
 * State object behind unique_ptr and befriends the base so the shared definitions can reach it.
 */
#pragma once
// B-spline curves, optionally rational: degree, knots, control points, weights, periodic flag.

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/KnotVector.h"

#include <vector>

namespace mervik::geometry {

namespace detail {

// The definition accessors of SplineEnt2d and SplineEnt3d, declared once over the point type;
// defined for those two curves only.
template <typename Derived, typename CurveBase, typename P>
class SplineMembers : public CurveBase
{
public:
    int degree() const;
    // Order is degree plus one, e.g. a cubic of degree 3 has order 4.
    int order() const { return degree() + 1; }
    int numKnots() const;
    const KnotVector& knots() const;
    int numControlPoints() const;
    ArrayView<P> controlPointsView() const;
    bool copyControlPoints(ArraySink<P>& sink) const;
    P controlPointAt(int index) const;
    // Returns the concrete curve type, so a setter call can chain into members declared only on
    // SplineEnt2d or SplineEnt3d.
    Derived& setControlPointAt(int index, const P& p);
    ArrayView<double> weightsView() const;
    bool copyWeights(ArraySink<double>& sink) const;
    bool isRational() const;
    bool isPeriodic() const;
    // Whether the curve is defined by fit data; plain splines have none.
    virtual bool hasFitData() const;
    double knotAt(int index) const;
    Derived& setKnotAt(int index, double value);
    int continuityAtKnot(int index, const Tol& tol = Context::gTol) const;
    double startParam() const;
    double endParam() const;
    P startPoint() const;
    P endPoint() const;

protected:
    bool validateData() const;
    // Writable references into the definition for deriving curves; changes made through them
    // bypass the public setters.
    int& degreeRef();
    KnotVector& knotsRef();
    bool& periodicRef();
    double weightAtIndex(int index) const;
    // Replaces the whole definition (used when fit data rebuilds it).
    void replaceDefinition(int degree, const KnotVector& knots, std::vector<P> controlPoints,
                           std::vector<double> weights);
    std::vector<double>& weightsRef();

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    // CRTP downcast to the concrete curve, valid because each instantiation is a base of its
    // Derived.
    Derived& self() { return static_cast<Derived&>(*this); }
};

} // namespace detail

class SplineEnt2d : public detail::SplineMembers<SplineEnt2d, Curve2d, Point2d>
{
    using Base = detail::SplineMembers<SplineEnt2d, Curve2d, Point2d>;

public:
    SplineEnt2d();
    // Takes the knots by value, so a caller can move a KnotVector in.
    SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> controlPoints, bool isPeriodic = false);
    SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> controlPoints, ArrayView<double> weights,
                bool isPeriodic = false);
    SplineEnt2d(const SplineEnt2d& other);
    SplineEnt2d(SplineEnt2d&& other) noexcept;
    SplineEnt2d& operator=(const SplineEnt2d& other);
    SplineEnt2d& operator=(SplineEnt2d&& other) noexcept;
    ~SplineEnt2d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    SplineEnt2d& transformBy(const Matrix2d& m) override;
    // Lifts the 2D spline to a 3D curve that the caller owns; only the 2D class declares this
    // conversion.
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;
    using Curve2d::getInterval;
    // The using-declaration above keeps the other getInterval overloads visible beside this
    // override.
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

private:
    // Lets the shared SplineMembers definitions reach the private d.
    friend Base;
    struct State;
    // Copy operations are written out because unique_ptr to an incomplete State is move-only here,
    // and the destructor must be defined where State is complete.
    std::unique_ptr<State> d;
};

class SplineEnt3d : public detail::SplineMembers<SplineEnt3d, Curve3d, Point3d>
{
    using Base = detail::SplineMembers<SplineEnt3d, Curve3d, Point3d>;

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

private:
    friend Base;
    struct State;
    std::unique_ptr<State> d;
};

// Includers do not instantiate these members; one explicit instantiation supplies them.
extern template class detail::SplineMembers<SplineEnt2d, Curve2d, Point2d>;
extern template class detail::SplineMembers<SplineEnt3d, Curve3d, Point3d>;

} // namespace mervik::geometry
