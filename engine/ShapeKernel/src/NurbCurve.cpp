/*
 * Implements the shared fit-data and weight members of the 2D and 3D NURBS curves once, as a
 * template over the curve, its spline base, point and vector types, plus the constructors and
 * entity plumbing of each concrete curve. Each curve owns a FitData record through m_fit. Fit
 * constructors and fit edits store points, tangents or derivatives there and then call
 * rebuildFromFitData, which asks the record for a cubic definition and replaces the curve's knots
 * and control points only when that succeeds. Edits go through editFit, so an edit that rejects
 * its input leaves both the fit data and the curve untouched. Constructors and moves keep m_fit
 * non-null, since every member dereferences it without a check.
 */
#include "ShapeKernel/NurbCurve.h"

#include "CurveSampling.h"
#include "NurbFit.h"

namespace mervik::geometry {

using namespace GeometryDefs;

namespace detail {

namespace {

// True only when fit data exists and index addresses a stored fit point; with three points, 0 to 2
// pass while -1 and 3 fail.
template <typename Fit>
bool validFitIndex(const Fit& f, int index)
{
    return f.hasFitData && index >= 0 && static_cast<std::size_t>(index) < f.points.size();
}

// Reads the end tangents from the first and last derivative, which a successful rebuild or
// explicit derivatives fill; returns false and leaves start and end untouched when there is no fit
// data or derivs is empty.
template <typename Fit, typename V>
bool fitTangents(const Fit& f, V& start, V& end)
{
    if (!f.hasFitData || f.derivs.empty())
        return false;
    start = f.derivs.front();
    end = f.derivs.back();
    return true;
}

// Replaces the stored points, tangents, end flags and tolerance and marks the record as holding
// fit data; params, derivs and kind are not touched here, so callers that need derivatives set
// them afterwards.
template <typename Fit, typename P, typename V>
void initFit(Fit& f, ArrayView<P> points, const V& start, const V& end, bool startDefined, bool endDefined,
             const Tol& tol)
{
    f.points.assign(points.begin(), points.end());
    f.startTangent = start;
    f.endTangent = end;
    f.startDefined = startDefined;
    f.endDefined = endDefined;
    f.fitTolerance = tol;
    f.hasFitData = true;
}

} // namespace

// ---- Fit-data and weight members, once for both curves

template <typename D, typename S, typename P, typename V>
template <typename Edit>
bool NurbCurveMembers<D, S, P, V>::editFit(Edit&& edit)
{
    // The edit works directly on the fit record and returns false to reject, in which case no
    // rebuild runs and false is returned. Once the edit is applied the result is true even when
    // the rebuild then reports an error; the previous curve definition then stays in place.
    if (!edit(*self().m_fit))
        return false;
    rebuildFromFitData();
    return true;
}

// Stores fit points with optional end tangents and treats the curve as periodic when there are at
// least three points and the last lies within the tolerance's equal-point distance of the first.
// The flag must be set before the rebuild, which builds a closed or an open fit from it.
template <typename D, typename S, typename P, typename V>
void NurbCurveMembers<D, S, P, V>::initFromTangents(ArrayView<P> points, const V& start, const V& end, bool startDefined,
                                             bool endDefined, const Tol& tol)
{
    auto& f = *self().m_fit;
    initFit(f, points, start, end, startDefined, endDefined, tol);
    this->periodicRef() =
        f.points.size() >= 3 && f.points.front().distanceTo(f.points.back()) <= f.fitTolerance.equalPoint();
    rebuildFromFitData();
}

template <typename D, typename S, typename P, typename V>
void NurbCurveMembers<D, S, P, V>::initFromDerivatives(ArrayView<P> points, ArrayView<V> derivs, const Tol& tol, bool periodic)
{
    auto& f = *self().m_fit;
    // With an empty derivative list the end tangents default to zero vectors and are marked
    // undefined.
    const bool any = derivs.count > 0;
    initFit(f, points, any ? derivs[0] : V(), any ? derivs[derivs.count - 1] : V(), any, any, tol);
    // Marking the derivatives explicit makes rebuild use them as given, one per fit point; a count
    // that differs from the point count makes rebuild report invalid input and keep the old
    // definition.
    f.derivs.assign(derivs.begin(), derivs.end());
    f.explicitDerivs = true;
    // Periodicity here comes from the caller instead of being inferred from the points; rebuild
    // still rejects it when the ends do not meet.
    this->periodicRef() = periodic;
    rebuildFromFitData();
}

template <typename D, typename S, typename P, typename V>
void NurbCurveMembers<D, S, P, V>::rebuildFromFitData()
{
    // Builds into locals so a failed rebuild leaves the current knots and control points as they
    // were; on success the curve becomes a degree-3 definition.
    KnotVector knots;
    std::vector<P> cps;
    if (self().m_fit->rebuild(this->isPeriodic(), knots, cps))
        this->replaceDefinition(3, knots, std::move(cps), {});
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::hasFitData() const { return self().m_fit->hasFitData; }

template <typename D, typename S, typename P, typename V>
int NurbCurveMembers<D, S, P, V>::numFitPoints() const { return static_cast<int>(self().m_fit->points.size()); }

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitPointAt(int index, P& point) const
{
    const auto& f = *self().m_fit;
    // Leaves point unchanged and returns false for an out-of-range index or when no fit data
    // exists.
    if (!validFitIndex(f, index))
        return false;
    point = f.points[static_cast<std::size_t>(index)];
    return true;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitTolerance(Tol& tol) const
{
    const auto& f = *self().m_fit;
    // tol is written only when fit data exists, so callers must check the result before reading
    // it; the same holds for kind below.
    if (f.hasFitData)
        tol = f.fitTolerance;
    return f.hasFitData;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitTangents(V& start, V& end) const
{
    return fitTangents(*self().m_fit, start, end);
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitTangents(V& start, V& end, bool& startDefined, bool& endDefined) const
{
    const auto& f = *self().m_fit;
    if (!fitTangents(f, start, end))
        return false;
    // Explicit derivatives count as defined tangents even without end flags, since rebuild uses
    // them exactly as given.
    startDefined = f.startDefined || f.explicitDerivs;
    endDefined = f.endDefined || f.explicitDerivs;
    return true;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitKnotParameterization(KnotParameterization& kind) const
{
    const auto& f = *self().m_fit;
    if (f.hasFitData)
        kind = f.kind;
    return f.hasFitData;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getFitData(ArraySink<P>& pts, Tol& tol, bool& tangentsExist, V& start, V& end,
                                              KnotParameterization& kind) const
{
    const auto& f = *self().m_fit;
    // The sink count is reset first so a false result leaves an empty sink; when assign fails
    // nothing else is written.
    pts.count = 0;
    if (!f.hasFitData || !pts.assign(f.points.data(), f.points.size()))
        return false;
    tol = f.fitTolerance;
    kind = f.kind;
    // Points, tolerance and kind are returned even when no tangents exist yet; tangentsExist is
    // then false and start and end keep the caller's values.
    tangentsExist = fitTangents(f, start, end);
    return true;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::getDefinitionData(int& degree, bool& rational, bool& periodic, KnotVector& knots,
                                                     ArraySink<P>& cps, ArraySink<double>& weights) const
{
    const ArrayView<P> points = this->controlPointsView();
    const ArrayView<double> w = this->weightsView();
    // Both sinks are checked before any output is written, so on false every out-parameter keeps
    // its value.
    if (!cps.canTake(points.count) || !weights.canTake(w.count))
        return false;
    degree = this->degree();
    rational = this->isRational();
    periodic = this->isPeriodic();
    knots = this->knots();
    cps.assign(points.data, points.count);
    weights.assign(w.data, w.count);
    return true;
}

template <typename D, typename S, typename P, typename V>
int NurbCurveMembers<D, S, P, V>::numWeights() const { return static_cast<int>(this->weightsView().count); }

template <typename D, typename S, typename P, typename V>
double NurbCurveMembers<D, S, P, V>::weightAt(int index) const
{
    // Out-of-range indices report kIndexOutOfRange and yield 0.0 instead of reading; with four
    // weights only indices 0 to 3 are read.
    if (index < 0 || index >= numWeights()) {
        Context::reportError(kIndexOutOfRange);
        return 0.0;
    }
    return this->weightsView()[static_cast<std::size_t>(index)];
}

template <typename D, typename S, typename P, typename V>
D& NurbCurveMembers<D, S, P, V>::setWeightAt(int index, double weight)
{
    // An invalid index only reports the error and changes nothing; the concrete curve is returned
    // either way so calls can be chained.
    if (index < 0 || index >= numWeights())
        Context::reportError(kIndexOutOfRange);
    else
        this->weightsRef()[static_cast<std::size_t>(index)] = weight;
    return self();
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::setFitPointAt(int index, const P& point)
{
    // Moving a point keeps the count, so stored parameters and derivatives, explicit ones
    // included, stay in use for the rebuild.
    return editFit([&](auto& f) {
        if (!validFitIndex(f, index))
            return false;
        f.points[static_cast<std::size_t>(index)] = point;
        return true;
    });
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::addFitPointAt(int index, const P& point)
{
    return editFit([&](auto& f) {
        // index may equal the point count, which appends; with three points, 3 appends and 4 is
        // rejected.
        if (!f.hasFitData || index < 0 || static_cast<std::size_t>(index) > f.points.size())
            return false;
        f.points.insert(f.points.begin() + index, point);
        // Parameters and derivatives are per point, so once the count changes they are discarded
        // and rebuild recomputes both; kept as they were, they would fail its size checks.
        f.clearDerived();
        return true;
    });
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::deleteFitPointAt(int index)
{
    return editFit([&](auto& f) {
        // At least two fit points must remain, the minimum that rebuild accepts for an open curve.
        if (!validFitIndex(f, index) || f.points.size() <= 2)
            return false;
        f.points.erase(f.points.begin() + index);
        f.clearDerived();
        return true;
    });
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::setFitTolerance(const Tol& tol)
{
    // Only the tolerance changes and no rebuild runs, so the current definition stays until
    // another fit edit rebuilds it.
    auto& f = *self().m_fit;
    if (f.hasFitData)
        f.fitTolerance = tol;
    return f.hasFitData;
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::setFitTangents(const V& start, const V& end)
{
    // Both tangents are marked defined.
    return setFitTangents(start, end, true, true);
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::setFitTangents(const V& start, const V& end, bool startDefined, bool endDefined)
{
    return editFit([&](auto& f) {
        if (!f.hasFitData)
            return false;
        f.startTangent = start;
        f.endTangent = end;
        f.startDefined = startDefined;
        f.endDefined = endDefined;
        // Dropping explicit derivatives makes rebuild derive the interior derivatives again and
        // use the new tangents at the defined ends.
        f.explicitDerivs = false;
        f.derivs.clear();
        return true;
    });
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::setFitKnotParameterization(KnotParameterization kind)
{
    return editFit([&](auto& f) {
        if (!f.hasFitData)
            return false;
        f.kind = kind;
        // Clearing the parameters, explicit ones included, makes rebuild recompute them with the
        // new parameterization.
        f.params.clear();
        f.explicitParams = false;
        return true;
    });
}

template <typename D, typename S, typename P, typename V>
bool NurbCurveMembers<D, S, P, V>::purgeFitData()
{
    auto& f = *self().m_fit;
    // Empties the fit record but leaves the curve definition as it is; the result tells whether
    // fit data existed before, and later fit edits fail until new fit data is stored.
    const bool had = f.hasFitData;
    f.points.clear();
    f.clearDerived();
    f.hasFitData = f.startDefined = f.endDefined = false;
    return had;
}

// Explicit instantiations compile the member templates of this file for the 2D and 3D curves.
template class NurbCurveMembers<NurbCurve2d, SplineEnt2d, Point2d, Vector2d>;
template class NurbCurveMembers<NurbCurve3d, SplineEnt3d, Point3d, Vector3d>;

} // namespace detail

// ---- NurbCurve2d

NurbCurve2d::NurbCurve2d() : m_fit(std::make_unique<FitData>()) {}
NurbCurve2d::NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> cps, bool periodic)
    : Base(degree, knots, cps, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve2d::NurbCurve2d(int degree, const KnotVector& knots, ArrayView<Point2d> cps, ArrayView<double> weights,
                         bool periodic)
    : Base(degree, knots, cps, weights, periodic), m_fit(std::make_unique<FitData>())
{
}
// Fit points alone give a fit whose end tangents are derived from the points.
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, const Tol& tol)
    : NurbCurve2d(fitPoints, Vector2d(), Vector2d(), false, false, tol)
{
}
// The base part is default-constructed; initFromTangents then sets the definition from the fit
// points, and a failed rebuild keeps what the default construction gave.
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, const Vector2d& start, const Vector2d& end, bool startDefined,
                         bool endDefined, const Tol& tol)
    : m_fit(std::make_unique<FitData>())
{
    initFromTangents(fitPoints, start, end, startDefined, endDefined, tol);
}
NurbCurve2d::NurbCurve2d(ArrayView<Point2d> fitPoints, ArrayView<Vector2d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    initFromDerivatives(fitPoints, derivs, tol, periodic);
}
// Copies duplicate the fit record, so two curves never share one.
NurbCurve2d::NurbCurve2d(const NurbCurve2d& other) : Base(other), m_fit(std::make_unique<FitData>(*other.m_fit))
{
}
NurbCurve2d::NurbCurve2d(NurbCurve2d&& other) noexcept
    : Base(std::move(other)), m_fit(std::move(other.m_fit))
{
    // The moved-from curve gets a fresh empty record, keeping the non-null m_fit that every fit
    // member dereferences.
    other.m_fit = std::make_unique<FitData>();
}
NurbCurve2d& NurbCurve2d::operator=(const NurbCurve2d& other)
{
    if (this != &other) {
        Base::operator=(other);
        *m_fit = *other.m_fit;
    }
    return *this;
}
NurbCurve2d& NurbCurve2d::operator=(NurbCurve2d&& other) noexcept
{
    if (this != &other) {
        Base::operator=(std::move(other));
        m_fit = std::move(other.m_fit);
        // As in the move constructor, the source keeps a valid empty fit record.
        other.m_fit = std::make_unique<FitData>();
    }
    return *this;
}
NurbCurve2d::~NurbCurve2d() = default;

NurbCurve2d::FitData& NurbCurve2d::fit() { return *m_fit; }
const NurbCurve2d::FitData& NurbCurve2d::fit() const { return *m_fit; }

bool NurbCurve2d::isKindOf(EntityId id) const { return id == kNurbCurve2d || SplineEnt2d::isKindOf(id); }
EntityId NurbCurve2d::type() const { return kNurbCurve2d; }
std::unique_ptr<Geometry> NurbCurve2d::clone() const { return std::make_unique<NurbCurve2d>(*this); }
// Lifts the control points into the z = 0 plane and keeps degree, knots, periodicity and, when
// present, the weights; fit data is not carried over.
std::unique_ptr<Curve3d> NurbCurve2d::convertTo3dUnique() const
{
    std::vector<Point3d> pts;
    for (const Point2d& p : controlPointsView())
        pts.emplace_back(p.x, p.y, 0.0);
    if (weightsView().count == 0)
        return std::make_unique<NurbCurve3d>(degree(), knots(), ArrayView<Point3d>(pts), isPeriodic());
    return std::make_unique<NurbCurve3d>(degree(), knots(), ArrayView<Point3d>(pts), weightsView(), isPeriodic());
}

// ---- NurbCurve3d

NurbCurve3d::NurbCurve3d() : m_fit(std::make_unique<FitData>()) {}
NurbCurve3d::NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> cps, bool periodic)
    : Base(degree, knots, cps, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve3d::NurbCurve3d(int degree, const KnotVector& knots, ArrayView<Point3d> cps, ArrayView<double> weights,
                         bool periodic)
    : Base(degree, knots, cps, weights, periodic), m_fit(std::make_unique<FitData>())
{
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, const Tol& tol)
    : NurbCurve3d(fitPoints, Vector3d(), Vector3d(), false, false, tol)
{
}
// Same order as the 2D curve: default base, then a rebuild from the fit points.
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, const Vector3d& start, const Vector3d& end, bool startDefined,
                         bool endDefined, const Tol& tol)
    : m_fit(std::make_unique<FitData>())
{
    initFromTangents(fitPoints, start, end, startDefined, endDefined, tol);
}
NurbCurve3d::NurbCurve3d(ArrayView<Point3d> fitPoints, ArrayView<Vector3d> derivs, const Tol& tol, bool periodic)
    : m_fit(std::make_unique<FitData>())
{
    initFromDerivatives(fitPoints, derivs, tol, periodic);
}
NurbCurve3d::NurbCurve3d(const NurbCurve3d& other) : Base(other), m_fit(std::make_unique<FitData>(*other.m_fit))
{
}
NurbCurve3d::NurbCurve3d(NurbCurve3d&& other) noexcept
    : Base(std::move(other)), m_fit(std::move(other.m_fit))
{
    // The source keeps a valid empty fit record, as in the 2D curve.
    other.m_fit = std::make_unique<FitData>();
}
NurbCurve3d& NurbCurve3d::operator=(const NurbCurve3d& other)
{
    if (this != &other) {
        Base::operator=(other);
        *m_fit = *other.m_fit;
    }
    return *this;
}
NurbCurve3d& NurbCurve3d::operator=(NurbCurve3d&& other) noexcept
{
    if (this != &other) {
        Base::operator=(std::move(other));
        m_fit = std::move(other.m_fit);
        other.m_fit = std::make_unique<FitData>();
    }
    return *this;
}
NurbCurve3d::~NurbCurve3d() = default;

NurbCurve3d::FitData& NurbCurve3d::fit() { return *m_fit; }
const NurbCurve3d::FitData& NurbCurve3d::fit() const { return *m_fit; }

bool NurbCurve3d::isKindOf(EntityId id) const { return id == kNurbCurve3d || SplineEnt3d::isKindOf(id); }
EntityId NurbCurve3d::type() const { return kNurbCurve3d; }
std::unique_ptr<Geometry> NurbCurve3d::clone() const { return std::make_unique<NurbCurve3d>(*this); }
// Segmentation is computed into local buffers only when take returns false; deliver then writes
// the points and parameters to the sinks and supplies the result.
bool NurbCurve3d::getSegments(double from, double to, double deviation, ArraySink<Point3d>& points,
                              ArraySink<double>& params) const
{
    std::vector<Point3d> pts;
    std::vector<double> ts;
    if (!detail::SegmentationRetryScope::take(this, from, to, deviation, pts, ts))
        detail::segmentCurve(*this, from, to, deviation, pts, ts);
    return detail::SegmentationRetryScope::deliver(this, from, to, deviation, pts, ts, points, params);
}

} // namespace mervik::geometry
