#pragma once
// Spline curves that may carry fit data: points to interpolate, end tangents or a full list of
// derivatives. With fit data the definition is a cubic Hermite interpolant rebuilt on every change.

#include "ShapeKernel/SplineEnt.h"

namespace mervik::geometry {

namespace detail {
template <typename Curve>
struct NurbCurveOps;
} // namespace detail

enum KnotParameterization {
    kChord = 0,
    kUniform = 1,
    kSqrtChord = 2,
};

class NurbCurve2d : public SplineEnt2d
{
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
    NurbCurve2d(const NurbCurve2d& other);
    NurbCurve2d(NurbCurve2d&& other) noexcept;
    NurbCurve2d& operator=(const NurbCurve2d& other);
    NurbCurve2d& operator=(NurbCurve2d&& other) noexcept;
    ~NurbCurve2d() override;

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    std::unique_ptr<Curve3d> convertTo3dUnique() const override;
    bool hasFitData() const override;

    int numFitPoints() const;
    bool getFitPointAt(int index, Point2d& point) const;
    bool getFitTolerance(Tol& tol) const;
    bool getFitTangents(Vector2d& start, Vector2d& end) const;
    bool getFitTangents(Vector2d& start, Vector2d& end, bool& startDefined, bool& endDefined) const;
    bool getFitKnotParameterization(KnotParameterization& kind) const;
    bool getFitData(ArraySink<Point2d>& fitPoints, Tol& fitTolerance, bool& tangentsExist, Vector2d& startTangent,
                    Vector2d& endTangent, KnotParameterization& kind) const;
    bool getDefinitionData(int& degree, bool& rational, bool& periodic, KnotVector& knots,
                           ArraySink<Point2d>& controlPoints, ArraySink<double>& weights) const;
    int numWeights() const;
    double weightAt(int index) const;
    NurbCurve2d& setWeightAt(int index, double weight);

    bool setFitPointAt(int index, const Point2d& point);
    bool addFitPointAt(int index, const Point2d& point);
    bool deleteFitPointAt(int index);
    bool setFitTolerance(const Tol& tol);
    bool setFitTangents(const Vector2d& start, const Vector2d& end);
    bool setFitTangents(const Vector2d& start, const Vector2d& end, bool startDefined, bool endDefined);
    bool setFitKnotParameterization(KnotParameterization kind);
    bool purgeFitData();

protected:
    struct FitData;
    FitData& fit();
    const FitData& fit() const;
    void rebuildFromFitData();

private:
    friend struct detail::NurbCurveOps<NurbCurve2d>;
    std::unique_ptr<FitData> m_fit;
};

class NurbCurve3d : public SplineEnt3d
{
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
    bool hasFitData() const override;

    int numFitPoints() const;
    bool getFitPointAt(int index, Point3d& point) const;
    bool getFitTolerance(Tol& tol) const;
    bool getFitTangents(Vector3d& start, Vector3d& end) const;
    bool getFitTangents(Vector3d& start, Vector3d& end, bool& startDefined, bool& endDefined) const;
    bool getFitKnotParameterization(KnotParameterization& kind) const;
    bool getFitData(ArraySink<Point3d>& fitPoints, Tol& fitTolerance, bool& tangentsExist, Vector3d& startTangent,
                    Vector3d& endTangent, KnotParameterization& kind) const;
    bool getDefinitionData(int& degree, bool& rational, bool& periodic, KnotVector& knots,
                           ArraySink<Point3d>& controlPoints, ArraySink<double>& weights) const;
    int numWeights() const;
    double weightAt(int index) const;
    NurbCurve3d& setWeightAt(int index, double weight);

    bool setFitPointAt(int index, const Point3d& point);
    bool addFitPointAt(int index, const Point3d& point);
    bool deleteFitPointAt(int index);
    bool setFitTolerance(const Tol& tol);
    bool setFitTangents(const Vector3d& start, const Vector3d& end);
    bool setFitTangents(const Vector3d& start, const Vector3d& end, bool startDefined, bool endDefined);
    bool setFitKnotParameterization(KnotParameterization kind);
    bool purgeFitData();

protected:
    struct FitData;
    FitData& fit();
    const FitData& fit() const;
    void rebuildFromFitData();

private:
    friend struct detail::NurbCurveOps<NurbCurve3d>;
    std::unique_ptr<FitData> m_fit;
};

} // namespace mervik::geometry
