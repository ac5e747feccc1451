/*
 * Declares 2D and 3D spline curves that keep optional fit data beside their control-point
 * definition. The shared fit-data and weight members are written once in NurbCurveMembers. That
 * base template takes the concrete curve as its first argument, so it can return and reach the
 * concrete type. Each curve owns its fit data in a private FitData record reached through fit().
 * The getters and setters of fit points, tangents, tolerance and knot parameterization report
 * success as bool. The template's members are instantiated for the two curves only, as the extern
 * template declarations at the end state.
 */
#pragma once
// Spline curves that may carry fit data: points to interpolate, end tangents or a full list of
// derivatives. With fit data the definition is a cubic Hermite interpolant rebuilt on every change.

#include "ShapeKernel/SplineEnt.h"

namespace mervik::geometry {

// Knot parameterization of fitted curves; the enumerators carry explicit values 0 to 2.
enum KnotParameterization {
    kChord = 0,
    kUniform = 1,
    kSqrtChord = 2,
};

namespace detail {

// The fit-data and weight members of NurbCurve2d and NurbCurve3d, declared once over the point and
// vector types; defined for those two curves only.
template <typename Derived, typename Spline, typename P, typename V>
class NurbCurveMembers : public Spline
{
public:
    using Spline::Spline;

    bool hasFitData() const override;

    int numFitPoints() const;
    bool getFitPointAt(int index, P& point) const;
    bool getFitTolerance(Tol& tol) const;
    bool getFitTangents(V& start, V& end) const;
    // Besides the two tangents, reports which of the ends had a tangent given.
    bool getFitTangents(V& start, V& end, bool& startDefined, bool& endDefined) const;
    bool getFitKnotParameterization(KnotParameterization& kind) const;
    bool getFitData(ArraySink<P>& fitPoints, Tol& fitTolerance, bool& tangentsExist, V& startTangent, V& endTangent,
                    KnotParameterization& kind) const;
    bool getDefinitionData(int& degree, bool& rational, bool& periodic, KnotVector& knots,
                           ArraySink<P>& controlPoints, ArraySink<double>& weights) const;
    int numWeights() const;
    double weightAt(int index) const;
    // Returns the concrete curve rather than the base, so calls chain on NurbCurve2d or
    // NurbCurve3d.
    Derived& setWeightAt(int index, double weight);

    bool setFitPointAt(int index, const P& point);
    bool addFitPointAt(int index, const P& point);
    bool deleteFitPointAt(int index);
    bool setFitTolerance(const Tol& tol);
    bool setFitTangents(const V& start, const V& end);
    bool setFitTangents(const V& start, const V& end, bool startDefined, bool endDefined);
    bool setFitKnotParameterization(KnotParameterization kind);
    bool purgeFitData();

protected:
    // Takes the fit data and builds the definition from it.
    void initFromTangents(ArrayView<P> fitPoints, const V& start, const V& end, bool startDefined, bool endDefined,
                          const Tol& fitTolerance);
    void initFromDerivatives(ArrayView<P> fitPoints, ArrayView<V> derivatives, const Tol& fitTolerance,
                             bool isPeriodic);
    void rebuildFromFitData();

private:
    template <typename Edit>
    bool editFit(Edit&& edit);
    // Downcast to the concrete curve. It is valid only because each curve derives from this
    // template with itself as Derived.
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    Derived& self() { return static_cast<Derived&>(*this); }
};

} // namespace detail

// Binds the shared members to the 2D point and vector types. It also overrides convertTo3dUnique,
// where the 3D curve overrides getSegments instead.
class NurbCurve2d : public detail::NurbCurveMembers<NurbCurve2d, SplineEnt2d, Point2d, Vector2d>
{
    using Base = detail::NurbCurveMembers<NurbCurve2d, SplineEnt2d, Point2d, Vector2d>;

public:
    NurbCurve2d();
    NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> controlPoints, bool isPeriodic = false);
    NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> controlPoints, ArrayView<double> weights,
                bool isPeriodic = false);
    NurbCurve2d(ArrayView<Point2d> fitPoints, const Tol& fitTolerance);
    NurbCurve2d(ArrayView<Point2d> fitPoints, const Vector2d& startTangent, const Vector2d& endTangent,
                bool startTangentDefined, bool endTangentDefined, const Tol& fitTolerance);
    NurbCurve2d(ArrayView<Point2d> fitPoints, ArrayView<Vector2d> derivatives, const Tol& fitTolerance,
                bool isPeriodic);
    // Copy, move and the destructor are declared by hand because m_fit is a unique_ptr to a
    // FitData that is incomplete here. A unique_ptr cannot be copied by default, and the
    // out-of-line definitions need FitData complete.
    NurbCurve2d(const NurbCurve2d& other);
    NurbCurve2d(NurbCurve2d&& other) noexcept;
    NurbCurve2d& operator=(const NurbCurve2d& other);
    NurbCurve2d& operator=(NurbCurve2d&& other) noexcept;
    ~NurbCurve2d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;

protected:
    // Only declared here, so its layout stays out of the header.
    struct FitData;
    FitData& fit();
    const FitData& fit() const;

private:
    // Lets the base template reach m_fit and the protected fit(), which a base class could not
    // otherwise access in a derived class.
    friend Base;
    std::unique_ptr<FitData> m_fit;
};

class NurbCurve3d : public detail::NurbCurveMembers<NurbCurve3d, SplineEnt3d, Point3d, Vector3d>
{
    using Base = detail::NurbCurveMembers<NurbCurve3d, SplineEnt3d, Point3d, Vector3d>;

public:
    NurbCurve3d();
    NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> controlPoints, bool isPeriodic = false);
    NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> controlPoints, ArrayView<double> weights,
                bool isPeriodic = false);
    NurbCurve3d(ArrayView<Point3d> fitPoints, const Tol& fitTolerance);
    NurbCurve3d(ArrayView<Point3d> fitPoints, const Vector3d& startTangent, const Vector3d& endTangent,
                bool startTangentDefined, bool endTangentDefined, const Tol& fitTolerance);
    NurbCurve3d(ArrayView<Point3d> fitPoints, ArrayView<Vector3d> derivatives, const Tol& fitTolerance,
                bool isPeriodic);
    NurbCurve3d(const NurbCurve3d& other);
    NurbCurve3d(NurbCurve3d&& other) noexcept;
    NurbCurve3d& operator=(const NurbCurve3d& other);
    NurbCurve3d& operator=(NurbCurve3d&& other) noexcept;
    ~NurbCurve3d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point3d>& points,
                     ArraySink<double>& params) const override;

protected:
    struct FitData;
    FitData& fit();
    const FitData& fit() const;

private:
    friend Base;
    std::unique_ptr<FitData> m_fit;
};

// Tell including code not to instantiate the template's members itself. Each of these two argument
// sets then needs an explicit instantiation in one translation unit of the program.
extern template class detail::NurbCurveMembers<NurbCurve2d, SplineEnt2d, Point2d, Vector2d>;
extern template class detail::NurbCurveMembers<NurbCurve3d, SplineEnt3d, Point3d, Vector3d>;

} // namespace mervik::geometry
