/*
 * Implements the 2D and 3D spline entities as thin handles around a heap-held State, which is
 * SplineCore over the matching point type. Accessors common to both are written once in the
 * SplineMembers template. That template reaches the derived object through self() and its d
 * pointer and is instantiated here for both spline classes. Length and parameter-at-length come
 * from sampled chords and fall back to the base curve classes when sampling fails. getSegments
 * passes through SegmentationRetryScope before and after producing points. Copies duplicate State,
 * while moves hand it over and leave the source a fresh State with empty knots.
 */
#include "ShapeKernel/SplineEnt.h"

#include "CurveSampling.h"
#include "CurveDefaults.h"
#include "RecordCopy.h"
#include "SplineCore.h"

#include <cmath>

namespace mervik::geometry {

using namespace GeometryDefs;

// Adds nothing to SplineCore; it exists so the class can keep its definition behind the d pointer.
struct SplineEnt2d::State : detail::SplineCore<Point2d>
{
};
struct SplineEnt3d::State : detail::SplineCore<Point3d>
{
};

namespace {

// Replaces the whole definition from caller arrays. Weights are cleared first, so a null weights
// pointer yields a non-rational spline. validate() only reports, so invalid input is still stored.
template <typename State, typename P>
void defineSpline(State& s, int degree, KnotVector&& knots, ArrayView<P> points, const ArrayView<double>* weights,
                  bool periodic)
{
    s.degree = degree;
    s.knots = std::move(knots);
    s.points.assign(points.begin(), points.end());
    s.weights.clear();
    if (weights)
        s.weights.assign(weights->begin(), weights->end());
    s.periodic = periodic;
    s.validate();
}

// Reports kIndexOutOfRange and returns false when index is not in [0, size).
template <typename P>
bool indexOk(int index, std::size_t size)
{
    if (index >= 0 && static_cast<std::size_t>(index) < size)
        return true;
    Context::reportError(kIndexOutOfRange);
    return false;
}

// Spline length and parameter at length through the sampled chords.
template <typename CurveT, typename P>
double sampledSplineLength(const CurveT& curve, double from, double to, double deviation, bool& ok)
{
    std::vector<P> pts;
    std::vector<double> params;
    // Fewer than two points counts as failure, so the caller uses its fallback instead of a zero
    // length.
    ok = collectCurveSegments(curve, from, to, deviation, pts, params) && pts.size() >= 2;
    double sum = 0.0;
    for (std::size_t i = 1; ok && i < pts.size(); ++i)
        sum += pts[i].distanceTo(pts[i - 1]);
    return sum;
}

// Walks sampled chords from start toward the interval end in the chosen direction until the summed
// length reaches length, then interpolates linearly inside that chord. Example: chord lengths 2
// and 3 at params 0, 0.4, 1 with length 3 pass the first chord (total 2). The second chord gives
// 0.4 + 0.6 * (1/3) = 0.6.
template <typename CurveT, typename P>
bool walkParamAtLength(const CurveT& curve, double start, double length, bool forward, double tol, double& result)
{
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    // An unbounded interval has no end to walk toward; returning false sends the caller to the
    // base curve class.
    if (!range.isBounded())
        return false;
    std::vector<P> pts;
    std::vector<double> params;
    if (!collectCurveSegments(curve, start, forward ? range.upperBound() : range.lowerBound(), tol, pts, params)
        || pts.size() < 2 || pts.size() != params.size())
        return false;
    double total = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const double seg = pts[i].distanceTo(pts[i - 1]);
        if (total + seg >= length) {
            // A chord of near-zero length takes its end parameter rather than dividing by its
            // length.
            if (seg <= Context::gTol.equalPoint())
                result = params[i];
            else
                result = params[i - 1] + (params[i] - params[i - 1]) * (length - total) / seg;
            return true;
        }
        total += seg;
    }
    // A length longer than the sampled curve stops at the last sampled parameter.
    result = params.back();
    return true;
}

// Length through the sampled chords, or the base curve's answer when sampling fails.
template <typename Base, typename P>
double splineLength(const Base& curve, double from, double to, double deviation)
{
    bool ok = false;
    const double len = sampledSplineLength<Base, P>(curve, from, to, deviation, ok);
    // The qualified Base:: call bypasses virtual dispatch, so the fallback cannot call back into
    // the spline override and recurse.
    return ok ? len : curve.Base::length(from, to, deviation);
}

template <typename Base, typename P>
double splineParamAtLength(const Base& curve, double start, double len, bool forward, double tol)
{
    // Written as !(len > 0) so that zero, negative and NaN lengths all return start.
    if (!(len > 0.0))
        return start;
    double result = start;
    if (walkParamAtLength<Base, P>(curve, start, len, forward, tol, result))
        return result;
    return curve.Base::paramAtLength(start, len, forward, tol);
}

using detail::viewOf;

// Swaps in a new definition without validation, and the periodic flag keeps its value.
template <typename State, typename P>
void redefine(State& s, int degree, const KnotVector& knots, std::vector<P>&& cps, std::vector<double>&& weights)
{
    s.degree = degree;
    s.knots = knots;
    s.points = std::move(cps);
    s.weights = std::move(weights);
}

template <typename P, typename M>
void transformPoints(std::vector<P>& points, const M& m)
{
    for (P& p : points)
        p.transformBy(m);
}

} // namespace

// ---- Definition accessors, once for both splines

namespace detail {

// Each accessor below reaches the State through self(), the derived spline, and its d pointer.
template <typename D, typename C, typename P>
int SplineMembers<D, C, P>::degree() const { return self().d->degree; }
template <typename D, typename C, typename P>
int SplineMembers<D, C, P>::numKnots() const { return static_cast<int>(self().d->knots.length()); }
template <typename D, typename C, typename P>
const KnotVector& SplineMembers<D, C, P>::knots() const { return self().d->knots; }
template <typename D, typename C, typename P>
int SplineMembers<D, C, P>::numControlPoints() const { return self().d->n(); }
template <typename D, typename C, typename P>
ArrayView<P> SplineMembers<D, C, P>::controlPointsView() const { return viewOf(self().d->points); }
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::copyControlPoints(ArraySink<P>& sink) const
{
    return sink.assign(self().d->points.data(), self().d->points.size());
}
template <typename D, typename C, typename P>
P SplineMembers<D, C, P>::controlPointAt(int index) const
{
    const auto& pts = self().d->points;
    // An out-of-range index is reported and yields P::kOrigin.
    return indexOk<P>(index, pts.size()) ? pts[static_cast<std::size_t>(index)] : P::kOrigin;
}
template <typename D, typename C, typename P>
D& SplineMembers<D, C, P>::setControlPointAt(int index, const P& p)
{
    auto& pts = self().d->points;
    if (indexOk<P>(index, pts.size()))
        pts[static_cast<std::size_t>(index)] = p;
    // The derived object is returned for chaining even when the index was rejected.
    return self();
}
template <typename D, typename C, typename P>
ArrayView<double> SplineMembers<D, C, P>::weightsView() const { return viewOf(self().d->weights); }
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::copyWeights(ArraySink<double>& sink) const
{
    return sink.assign(self().d->weights.data(), self().d->weights.size());
}
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::isRational() const { return self().d->isRational(); }
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::isPeriodic() const { return self().d->periodic; }
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::hasFitData() const { return false; }
template <typename D, typename C, typename P>
double SplineMembers<D, C, P>::knotAt(int index) const
{
    const KnotVector& k = self().d->knots;
    // An out-of-range index is reported and yields 0.
    return indexOk<double>(index, k.length()) ? k[static_cast<std::uint64_t>(index)] : 0.0;
}
template <typename D, typename C, typename P>
D& SplineMembers<D, C, P>::setKnotAt(int index, double value)
{
    // A value that would break knot order is refused and the knots stay unchanged.
    self().d->setKnot(index, value);
    return self();
}
template <typename D, typename C, typename P>
int SplineMembers<D, C, P>::continuityAtKnot(int index, const Tol&) const { return self().d->continuity(index); }
template <typename D, typename C, typename P>
double SplineMembers<D, C, P>::startParam() const
{
    // Any validation error is reported, but the knot is still returned.
    self().d->validate();
    return self().d->start();
}
template <typename D, typename C, typename P>
double SplineMembers<D, C, P>::endParam() const
{
    self().d->validate();
    return self().d->end();
}
template <typename D, typename C, typename P>
P SplineMembers<D, C, P>::startPoint() const { return this->evalPoint(startParam()); }
template <typename D, typename C, typename P>
P SplineMembers<D, C, P>::endPoint() const { return this->evalPoint(endParam()); }
template <typename D, typename C, typename P>
bool SplineMembers<D, C, P>::validateData() const { return self().d->validate(); }
// These references give direct write access that bypasses validation, so callers must keep the
// knot-count and weight-count rules themselves.
template <typename D, typename C, typename P>
int& SplineMembers<D, C, P>::degreeRef() { return self().d->degree; }
template <typename D, typename C, typename P>
KnotVector& SplineMembers<D, C, P>::knotsRef() { return self().d->knots; }
template <typename D, typename C, typename P>
bool& SplineMembers<D, C, P>::periodicRef() { return self().d->periodic; }
template <typename D, typename C, typename P>
std::vector<double>& SplineMembers<D, C, P>::weightsRef() { return self().d->weights; }
template <typename D, typename C, typename P>
double SplineMembers<D, C, P>::weightAtIndex(int index) const { return self().d->weight(index); }
template <typename D, typename C, typename P>
void SplineMembers<D, C, P>::replaceDefinition(int degree, const KnotVector& knots, std::vector<P> cps,
                                           std::vector<double> weights)
{
    redefine(*self().d, degree, knots, std::move(cps), std::move(weights));
}

// The member definitions live only in this file, so these lines emit them for the two spline
// classes used elsewhere.
template class SplineMembers<SplineEnt2d, Curve2d, Point2d>;
template class SplineMembers<SplineEnt3d, Curve3d, Point3d>;

} // namespace detail

// ---- SplineEnt2d

SplineEnt2d::SplineEnt2d() : d(std::make_unique<State>())
{
    // With the default degree 1 and knots {0,0,1,1}, these two points form a valid line from (0,0)
    // to (1,0).
    d->points = {Point2d(0, 0), Point2d(1, 0)};
}
SplineEnt2d::SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> cps, bool periodic)
    : d(std::make_unique<State>())
{
    defineSpline(*d, degree, std::move(knots), cps, nullptr, periodic);
}
SplineEnt2d::SplineEnt2d(int degree, KnotVector knots, ArrayView<Point2d> cps, ArrayView<double> weights,
                         bool periodic)
    : d(std::make_unique<State>())
{
    defineSpline(*d, degree, std::move(knots), cps, &weights, periodic);
}
// Copies the whole State, so the two splines share no arrays.
SplineEnt2d::SplineEnt2d(const SplineEnt2d& other) : Base(other), d(std::make_unique<State>(*other.d)) {}
SplineEnt2d::SplineEnt2d(SplineEnt2d&& other) noexcept : Base(other), d(std::move(other.d))
{
    // Gives the moved-from spline a fresh State so d is never null. Emptying the knots and having
    // no points makes it fail valid(), and eval then returns a default point.
    other.d = std::make_unique<State>();
    other.d->knots.clear();
}
SplineEnt2d& SplineEnt2d::operator=(const SplineEnt2d& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
SplineEnt2d& SplineEnt2d::operator=(SplineEnt2d&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<State>();
        other.d->knots.clear();
    }
    return *this;
}
SplineEnt2d::~SplineEnt2d() = default;

bool SplineEnt2d::isKindOf(EntityId id) const { return id == kSplineEnt2d || Curve2d::isKindOf(id); }
EntityId SplineEnt2d::type() const { return kSplineEnt2d; }
std::unique_ptr<Geometry> SplineEnt2d::clone() const { return std::make_unique<SplineEnt2d>(*this); }
Extents3d SplineEnt2d::getExtents() const
{
    // With no control points there is nothing to bound.
    if (d->points.empty())
        return Extents3d::kInvalid;
    // Bounds the control points, not sampled curve points.
    Extents2d e;
    for (const Point2d& p : d->points)
        e.addPoint(p);
    return extentsFrom2d(e);
}
bool SplineEnt2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    // Anything that is not a 2D spline compares unequal.
    const auto* o = dynamic_cast<const SplineEnt2d*>(&other);
    return o && d->equals(*o->d, tol);
}
SplineEnt2d& SplineEnt2d::transformBy(const Matrix2d& m)
{
    transformPoints(d->points, m);
    return *this;
}
// Lifts each control point to z = 0 and keeps degree, knots and periodic flag. Weights are passed
// on only when present, so a non-rational spline stays non-rational.
std::unique_ptr<Curve3d> SplineEnt2d::convertTo3dUnique() const
{
    std::vector<Point3d> pts;
    pts.reserve(d->points.size());
    for (const Point2d& p : d->points)
        pts.emplace_back(p.x, p.y, 0.0);
    if (d->weights.empty())
        return std::make_unique<SplineEnt3d>(d->degree, d->knots, ArrayView<Point3d>(pts), d->periodic);
    return std::make_unique<SplineEnt3d>(d->degree, d->knots, ArrayView<Point3d>(pts),
                                         ArrayView<double>(d->weights), d->periodic);
}
void SplineEnt2d::getInterval(Interval& interval) const
{
    d->validate();
    // The interval is knot(degree) to knot(n()), read with clamped indices even when validation
    // failed.
    interval.set(d->start(), d->end());
}
SplineEnt2d& SplineEnt2d::reverseParam()
{
    d->validate();
    d->reverse();
    return *this;
}
bool SplineEnt2d::setInterval(const Interval& interval) { return d->setInterval(interval); }
SplineEnt2d& SplineEnt2d::setInterval()
{
    // Rescales the knots to the domain [0,1].
    d->setInterval(Interval(0.0, 1.0, 1e-12));
    return *this;
}
Point2d SplineEnt2d::closestPointTo(const Point2d& p, const Tol&) const
{
    d->validate();
    // Returns a sampled nearest point, not an exact projection.
    return d->closest(p);
}
Point2d SplineEnt2d::evalPoint(double u) const
{
    d->validate();
    return d->eval(u);
}
double SplineEnt2d::length(double from, double to, double deviation) const
{
    return splineLength<Curve2d, Point2d>(*this, from, to, deviation);
}
double SplineEnt2d::paramAtLength(double start, double len, bool forward, double tol) const
{
    return splineParamAtLength<Curve2d, Point2d>(*this, start, len, forward, tol);
}
bool SplineEnt2d::getSegments(double from, double to, double deviation, ArraySink<Point2d>& points,
                              ArraySink<double>& params) const
{
    std::vector<Point2d> pts;
    std::vector<double> ts;
    // When take supplies no points, the 2D spline is segmented through its 3D copy and each point
    // is projected back by dropping z.
    if (!detail::SegmentationRetryScope::take(this, from, to, deviation, pts, ts)) {
        std::vector<Point3d> pts3;
        if (const std::unique_ptr<Curve3d> c3 = convertTo3dUnique()) {
            detail::segmentCurve(*c3, from, to, deviation, pts3, ts);
        } else {
            // Without a 3D copy, a single chord from the point at from to the point at to is used.
            pts3 = {Point3d().set(evalPoint(from), 0), Point3d().set(evalPoint(to), 0)};
            ts = {from, to};
        }
        pts.reserve(pts3.size());
        for (const Point3d& p : pts3)
            pts.push_back(p.convert2d());
    }
    // deliver receives the points whichever path produced them and fills the caller's sinks.
    return detail::SegmentationRetryScope::deliver(this, from, to, deviation, pts, ts, points, params);
}

// ---- SplineEnt3d

SplineEnt3d::SplineEnt3d() : d(std::make_unique<State>())
{
    d->points = {Point3d(0, 0, 0), Point3d(1, 0, 0)};
}
SplineEnt3d::SplineEnt3d(int degree, KnotVector knots, ArrayView<Point3d> cps, bool periodic)
    : d(std::make_unique<State>())
{
    defineSpline(*d, degree, std::move(knots), cps, nullptr, periodic);
}
SplineEnt3d::SplineEnt3d(int degree, KnotVector knots, ArrayView<Point3d> cps, ArrayView<double> weights,
                         bool periodic)
    : d(std::make_unique<State>())
{
    defineSpline(*d, degree, std::move(knots), cps, &weights, periodic);
}
SplineEnt3d::SplineEnt3d(const SplineEnt3d& other) : Base(other), d(std::make_unique<State>(*other.d)) {}
SplineEnt3d::SplineEnt3d(SplineEnt3d&& other) noexcept : Base(other), d(std::move(other.d))
{
    other.d = std::make_unique<State>();
    other.d->knots.clear();
}
SplineEnt3d& SplineEnt3d::operator=(const SplineEnt3d& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
SplineEnt3d& SplineEnt3d::operator=(SplineEnt3d&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<State>();
        other.d->knots.clear();
    }
    return *this;
}
SplineEnt3d::~SplineEnt3d() = default;

bool SplineEnt3d::isKindOf(EntityId id) const { return id == kSplineEnt3d || Curve3d::isKindOf(id); }
EntityId SplineEnt3d::type() const { return kSplineEnt3d; }
std::unique_ptr<Geometry> SplineEnt3d::clone() const { return std::make_unique<SplineEnt3d>(*this); }
// Bounds the control points rather than the curve. With no points the default Extents3d is
// returned.
Extents3d SplineEnt3d::getExtents() const
{
    Extents3d e;
    for (const Point3d& p : d->points)
        e.addPoint(p);
    return e;
}
bool SplineEnt3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    // Anything that is not a 3D spline compares unequal.
    const auto* o = dynamic_cast<const SplineEnt3d*>(&other);
    return o && d->equals(*o->d, tol);
}
SplineEnt3d& SplineEnt3d::transformBy(const Matrix3d& m)
{
    transformPoints(d->points, m);
    return *this;
}
void SplineEnt3d::getInterval(Interval& interval) const
{
    d->validate();
    interval.set(d->start(), d->end());
}
SplineEnt3d& SplineEnt3d::reverseParam()
{
    d->validate();
    d->reverse();
    return *this;
}
bool SplineEnt3d::setInterval(const Interval& interval) { return d->setInterval(interval); }
SplineEnt3d& SplineEnt3d::setInterval()
{
    d->setInterval(Interval(0.0, 1.0, 1e-12));
    return *this;
}
Point3d SplineEnt3d::closestPointTo(const Point3d& p, const Tol&) const
{
    d->validate();
    return d->closest(p);
}
Point3d SplineEnt3d::evalPoint(double u) const
{
    d->validate();
    return d->eval(u);
}
double SplineEnt3d::length(double from, double to, double deviation) const
{
    return splineLength<Curve3d, Point3d>(*this, from, to, deviation);
}
double SplineEnt3d::paramAtLength(double start, double len, bool forward, double tol) const
{
    return splineParamAtLength<Curve3d, Point3d>(*this, start, len, forward, tol);
}
bool SplineEnt3d::getSegments(double from, double to, double deviation, ArraySink<Point3d>& points,
                              ArraySink<double>& params) const
{
    std::vector<Point3d> pts;
    std::vector<double> ts;
    if (!detail::SegmentationRetryScope::take(this, from, to, deviation, pts, ts))
        detail::subdivideCurve(*this, from, to, deviation, pts, ts);
    return detail::SegmentationRetryScope::deliver(this, from, to, deviation, pts, ts, points, params);
}

} // namespace mervik::geometry
