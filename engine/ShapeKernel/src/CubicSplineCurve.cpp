/*
 * Defines 2D and 3D cubic spline curves on top of the NURB curve classes and works through their
 * fit data: fit points, first derivatives per point and parameters. The fit-point constructors
 * pass straight to the base. The knot-vector constructors fill the fit data through fitFromKnots,
 * set periodicity and then rebuild. The accessors check the index, report kIndexOutOfRange through
 * Context on failure and return a neutral value, and a stored derivative triggers a rebuild from
 * the fit data.
 */
#include "ShapeKernel/CubicSplineCurve.h"

#include "NurbFit.h"

namespace mervik::geometry {

using namespace GeometryDefs;

namespace {

// Fit data taken from distinct knots, given points and derivatives.
template <typename Fit, typename P, typename V>
void fitFromKnots(Fit& f, const KnotVector& knots, ArrayView<P> points, ArrayView<V> derivs)
{
    f.points.assign(points.begin(), points.end());
    f.derivs.assign(derivs.begin(), derivs.end());
    f.fitTolerance = Context::gTol;
    f.kind = kChord;
    // Every explicit flag is set, so the rebuild uses the given parameters and derivatives as they
    // stand; both ends count as defined only when derivatives were passed.
    f.hasFitData = f.explicitDerivs = f.explicitParams = true;
    f.startDefined = f.endDefined = derivs.count > 0;
    // The buffer is sized to the full knot count, the most distinct values there can be, and
    // sink.count says how many were written. Knots {0,0,0,0,1,2,2,2,2} give {0,1,2}, one parameter
    // for each of three fit points.
    std::vector<double> distinct(knots.length());
    ArraySink<double> sink(distinct);
    knots.getDistinctKnots(sink);
    f.params.assign(distinct.begin(), distinct.begin() + static_cast<std::ptrdiff_t>(sink.count));
    // End tangents come from the derivative list only when every fit point got a parameter and
    // derivatives exist.
    if (f.params.size() == f.points.size() && derivs.count > 0) {
        f.startTangent = f.derivs.front();
        f.endTangent = f.derivs.back();
    }
}

template <typename Fit, typename V>
bool storeDeriv(Fit& f, int index, const V& v)
{
    if (index < 0 || static_cast<std::size_t>(index) >= f.points.size()) {
        Context::reportError(kIndexOutOfRange);
        return false;
    }
    // The index was checked against the fit points, not against the derivative list, which may be
    // shorter. Resizing gives one entry per fit point, and any new entry is a value-initialised V.
    f.derivs.resize(f.points.size());
    f.derivs[static_cast<std::size_t>(index)] = v;
    // Storing one derivative marks all derivatives as explicit and both ends as defined, and
    // refreshes the end tangents from the first and last entries.
    f.explicitDerivs = f.startDefined = f.endDefined = true;
    f.startTangent = f.derivs.front();
    f.endTangent = f.derivs.back();
    return true;
}

template <typename Fit, typename V>
V derivAt(const Fit& f, int index)
{
    // The bound is the number of stored derivatives, so a curve built without derivatives reports
    // every index and returns V().
    if (index < 0 || static_cast<std::size_t>(index) >= f.derivs.size()) {
        Context::reportError(kIndexOutOfRange);
        return V();
    }
    return f.derivs[static_cast<std::size_t>(index)];
}

template <typename P, typename Curve>
P fitPointOrOrigin(const Curve& curve, int index)
{
    P p;
    if (!curve.getFitPointAt(index, p)) {
        Context::reportError(kIndexOutOfRange);
        return P::kOrigin;
    }
    return p;
}

} // namespace

// ---- CubicSplineCurve2d

CubicSplineCurve2d::CubicSplineCurve2d(ArrayView<Point2d> fitPoints, const Tol& tol) : NurbCurve2d(fitPoints, tol) {}
CubicSplineCurve2d::CubicSplineCurve2d(ArrayView<Point2d> fitPoints, const Vector2d& startDeriv,
                                       const Vector2d& endDeriv, const Tol& tol)
    : NurbCurve2d(fitPoints, startDeriv, endDeriv, true, true, tol)
{
}
CubicSplineCurve2d::CubicSplineCurve2d(const KnotVector& knots, ArrayView<Point2d> fitPoints,
                                       ArrayView<Vector2d> firstDerivs, bool isPeriodic)
{
    fitFromKnots(fit(), knots, fitPoints, firstDerivs);
    // Periodicity is set before rebuildFromFitData so that the rebuild sees it.
    periodicRef() = isPeriodic;
    rebuildFromFitData();
}

bool CubicSplineCurve2d::isKindOf(EntityId id) const
{
    return id == kCubicSplineCurve2d || NurbCurve2d::isKindOf(id);
}
EntityId CubicSplineCurve2d::type() const { return kCubicSplineCurve2d; }
std::unique_ptr<Geometry> CubicSplineCurve2d::clone() const { return std::make_unique<CubicSplineCurve2d>(*this); }

Point2d CubicSplineCurve2d::fitPointAt(int index) const { return fitPointOrOrigin<Point2d>(*this, index); }
CubicSplineCurve2d& CubicSplineCurve2d::setFitPointAt(int index, const Point2d& point)
{
    // The base signals a bad index only by its return value, and this turns that into a
    // kIndexOutOfRange report while still returning *this for chaining.
    if (!NurbCurve2d::setFitPointAt(index, point))
        Context::reportError(kIndexOutOfRange);
    return *this;
}
Vector2d CubicSplineCurve2d::firstDerivAt(int index) const { return derivAt<FitData, Vector2d>(fit(), index); }
CubicSplineCurve2d& CubicSplineCurve2d::setFirstDerivAt(int index, const Vector2d& deriv)
{
    // Only a successful store rebuilds; a bad index leaves the curve unchanged.
    if (storeDeriv(fit(), index, deriv))
        rebuildFromFitData();
    return *this;
}

// ---- CubicSplineCurve3d

CubicSplineCurve3d::CubicSplineCurve3d(ArrayView<Point3d> fitPoints, const Tol& tol) : NurbCurve3d(fitPoints, tol) {}
CubicSplineCurve3d::CubicSplineCurve3d(ArrayView<Point3d> fitPoints, const Vector3d& startDeriv,
                                       const Vector3d& endDeriv, const Tol& tol)
    : NurbCurve3d(fitPoints, startDeriv, endDeriv, true, true, tol)
{
}
CubicSplineCurve3d::CubicSplineCurve3d(const KnotVector& knots, ArrayView<Point3d> fitPoints,
                                       ArrayView<Vector3d> firstDerivs, bool isPeriodic)
{
    fitFromKnots(fit(), knots, fitPoints, firstDerivs);
    // As in the 2D constructor, the fit data and periodicity must be in place before the rebuild.
    periodicRef() = isPeriodic;
    rebuildFromFitData();
}

bool CubicSplineCurve3d::isKindOf(EntityId id) const
{
    return id == kCubicSplineCurve3d || NurbCurve3d::isKindOf(id);
}
EntityId CubicSplineCurve3d::type() const { return kCubicSplineCurve3d; }
std::unique_ptr<Geometry> CubicSplineCurve3d::clone() const { return std::make_unique<CubicSplineCurve3d>(*this); }

Point3d CubicSplineCurve3d::fitPointAt(int index) const { return fitPointOrOrigin<Point3d>(*this, index); }
CubicSplineCurve3d& CubicSplineCurve3d::setFitPointAt(int index, const Point3d& point)
{
    if (!NurbCurve3d::setFitPointAt(index, point))
        Context::reportError(kIndexOutOfRange);
    return *this;
}
Vector3d CubicSplineCurve3d::firstDerivAt(int index) const { return derivAt<FitData, Vector3d>(fit(), index); }
CubicSplineCurve3d& CubicSplineCurve3d::setFirstDerivAt(int index, const Vector3d& deriv)
{
    // Same rule as in 2D: a rebuild happens only when the derivative was stored.
    if (storeDeriv(fit(), index, deriv))
        rebuildFromFitData();
    return *this;
}

} // namespace mervik::geometry
