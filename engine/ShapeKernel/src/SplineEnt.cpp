#include "ShapeKernel/SplineEnt.h"

#include "CurveSampling.h"
#include "CurveDefaults.h"
#include "SplineCore.h"

#include <cmath>

namespace mervik::geometry {

using namespace GeometryDefs;

struct SplineEnt2d::State : detail::SplineCore<Point2d>
{
};
struct SplineEnt3d::State : detail::SplineCore<Point3d>
{
};

namespace {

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
    ok = collectCurveSegments(curve, from, to, deviation, pts, params) && pts.size() >= 2;
    double sum = 0.0;
    for (std::size_t i = 1; ok && i < pts.size(); ++i)
        sum += pts[i].distanceTo(pts[i - 1]);
    return sum;
}

template <typename CurveT, typename P>
bool walkParamAtLength(const CurveT& curve, double start, double length, bool forward, double tol, double& result)
{
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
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
            if (seg <= Context::gTol.equalPoint())
                result = params[i];
            else
                result = params[i - 1] + (params[i] - params[i - 1]) * (length - total) / seg;
            return true;
        }
        total += seg;
    }
    result = params.back();
    return true;
}

// Length through the sampled chords, or the base curve's answer when sampling fails.
template <typename Base, typename P>
double splineLength(const Base& curve, double from, double to, double deviation)
{
    bool ok = false;
    const double len = sampledSplineLength<Base, P>(curve, from, to, deviation, ok);
    return ok ? len : curve.Base::length(from, to, deviation);
}

template <typename Base, typename P>
double splineParamAtLength(const Base& curve, double start, double len, bool forward, double tol)
{
    if (!(len > 0.0))
        return start;
    double result = start;
    if (walkParamAtLength<Base, P>(curve, start, len, forward, tol, result))
        return result;
    return curve.Base::paramAtLength(start, len, forward, tol);
}

template <typename T>
ArrayView<T> viewOf(const std::vector<T>& v)
{
    return ArrayView<T>(v.empty() ? nullptr : v.data(), v.size());
}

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

template <typename P>
bool writeSplineSamples(const std::vector<P>& pts, const std::vector<double>& params, ArraySink<P>& points,
                        ArraySink<double>& paramSink)
{
    points.count = 0;
    paramSink.count = 0;
    if (!points.canTake(pts.size()) || !paramSink.canTake(params.size()))
        return false;
    points.assign(pts.data(), pts.size());
    paramSink.assign(params.data(), params.size());
    return true;
}

} // namespace

// ---- SplineEnt2d

SplineEnt2d::SplineEnt2d() : d(std::make_unique<State>())
{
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
SplineEnt2d::SplineEnt2d(const SplineEnt2d& other) : Curve2d(other), d(std::make_unique<State>(*other.d)) {}
SplineEnt2d::SplineEnt2d(SplineEnt2d&& other) noexcept : Curve2d(other), d(std::move(other.d))
{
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

int SplineEnt2d::degree() const { return d->degree; }
int SplineEnt2d::numKnots() const { return static_cast<int>(d->knots.length()); }
const KnotVector& SplineEnt2d::knots() const { return d->knots; }
int SplineEnt2d::numControlPoints() const { return d->n(); }
ArrayView<Point2d> SplineEnt2d::controlPointsView() const { return viewOf(d->points); }
bool SplineEnt2d::copyControlPoints(ArraySink<Point2d>& sink) const
{
    return sink.assign(d->points.data(), d->points.size());
}
Point2d SplineEnt2d::controlPointAt(int index) const
{
    return indexOk<Point2d>(index, d->points.size()) ? d->points[static_cast<std::size_t>(index)] : Point2d::kOrigin;
}
SplineEnt2d& SplineEnt2d::setControlPointAt(int index, const Point2d& p)
{
    if (indexOk<Point2d>(index, d->points.size()))
        d->points[static_cast<std::size_t>(index)] = p;
    return *this;
}
ArrayView<double> SplineEnt2d::weightsView() const { return viewOf(d->weights); }
bool SplineEnt2d::copyWeights(ArraySink<double>& sink) const
{
    return sink.assign(d->weights.data(), d->weights.size());
}
bool SplineEnt2d::isRational() const { return d->isRational(); }
bool SplineEnt2d::isPeriodic() const { return d->periodic; }
bool SplineEnt2d::hasFitData() const { return false; }
double SplineEnt2d::knotAt(int index) const
{
    return indexOk<double>(index, d->knots.length()) ? d->knots[static_cast<std::uint64_t>(index)] : 0.0;
}
SplineEnt2d& SplineEnt2d::setKnotAt(int index, double value)
{
    d->setKnot(index, value);
    return *this;
}
int SplineEnt2d::continuityAtKnot(int index, const Tol&) const { return d->continuity(index); }
double SplineEnt2d::startParam() const
{
    d->validate();
    return d->start();
}
double SplineEnt2d::endParam() const
{
    d->validate();
    return d->end();
}
Point2d SplineEnt2d::startPoint() const { return evalPoint(startParam()); }
Point2d SplineEnt2d::endPoint() const { return evalPoint(endParam()); }

bool SplineEnt2d::isKindOf(EntityId id) const { return id == kSplineEnt2d || Curve2d::isKindOf(id); }
EntityId SplineEnt2d::type() const { return kSplineEnt2d; }
std::unique_ptr<Geometry> SplineEnt2d::clone() const { return std::make_unique<SplineEnt2d>(*this); }
Extents3d SplineEnt2d::getExtents() const
{
    if (d->points.empty())
        return Extents3d::kInvalid;
    Extents2d e;
    for (const Point2d& p : d->points)
        e.addPoint(p);
    return extentsFrom2d(e);
}
bool SplineEnt2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const SplineEnt2d*>(&other);
    return o && d->equals(*o->d, tol);
}
SplineEnt2d& SplineEnt2d::transformBy(const Matrix2d& m)
{
    transformPoints(d->points, m);
    return *this;
}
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
    d->setInterval(Interval(0.0, 1.0, 1e-12));
    return *this;
}
Point2d SplineEnt2d::closestPointTo(const Point2d& p, const Tol&) const
{
    d->validate();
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
    std::vector<Point3d> pts3;
    std::vector<double> ts;
    if (const std::unique_ptr<Curve3d> c3 = convertTo3dUnique()) {
        detail::segmentCurve(*c3, from, to, deviation, pts3, ts);
    } else {
        pts3 = {Point3d().set(evalPoint(from), 0), Point3d().set(evalPoint(to), 0)};
        ts = {from, to};
    }
    std::vector<Point2d> pts;
    pts.reserve(pts3.size());
    for (const Point3d& p : pts3)
        pts.push_back(p.convert2d());
    return writeSplineSamples(pts, ts, points, params);
}

bool SplineEnt2d::validateData() const { return d->validate(); }
int& SplineEnt2d::degreeRef() { return d->degree; }
KnotVector& SplineEnt2d::knotsRef() { return d->knots; }
bool& SplineEnt2d::periodicRef() { return d->periodic; }
std::vector<double>& SplineEnt2d::weightsRef() { return d->weights; }
double SplineEnt2d::weightAtIndex(int index) const { return d->weight(index); }
void SplineEnt2d::replaceDefinition(int degree, const KnotVector& knots, std::vector<Point2d> cps,
                                    std::vector<double> weights)
{
    redefine(*d, degree, knots, std::move(cps), std::move(weights));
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
SplineEnt3d::SplineEnt3d(const SplineEnt3d& other) : Curve3d(other), d(std::make_unique<State>(*other.d)) {}
SplineEnt3d::SplineEnt3d(SplineEnt3d&& other) noexcept : Curve3d(other), d(std::move(other.d))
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

int SplineEnt3d::degree() const { return d->degree; }
int SplineEnt3d::numKnots() const { return static_cast<int>(d->knots.length()); }
const KnotVector& SplineEnt3d::knots() const { return d->knots; }
int SplineEnt3d::numControlPoints() const { return d->n(); }
ArrayView<Point3d> SplineEnt3d::controlPointsView() const { return viewOf(d->points); }
bool SplineEnt3d::copyControlPoints(ArraySink<Point3d>& sink) const
{
    return sink.assign(d->points.data(), d->points.size());
}
Point3d SplineEnt3d::controlPointAt(int index) const
{
    return indexOk<Point3d>(index, d->points.size()) ? d->points[static_cast<std::size_t>(index)] : Point3d::kOrigin;
}
SplineEnt3d& SplineEnt3d::setControlPointAt(int index, const Point3d& p)
{
    if (indexOk<Point3d>(index, d->points.size()))
        d->points[static_cast<std::size_t>(index)] = p;
    return *this;
}
ArrayView<double> SplineEnt3d::weightsView() const { return viewOf(d->weights); }
bool SplineEnt3d::copyWeights(ArraySink<double>& sink) const
{
    return sink.assign(d->weights.data(), d->weights.size());
}
bool SplineEnt3d::isRational() const { return d->isRational(); }
bool SplineEnt3d::isPeriodic() const { return d->periodic; }
bool SplineEnt3d::hasFitData() const { return false; }
double SplineEnt3d::knotAt(int index) const
{
    return indexOk<double>(index, d->knots.length()) ? d->knots[static_cast<std::uint64_t>(index)] : 0.0;
}
SplineEnt3d& SplineEnt3d::setKnotAt(int index, double value)
{
    d->setKnot(index, value);
    return *this;
}
int SplineEnt3d::continuityAtKnot(int index, const Tol&) const { return d->continuity(index); }
double SplineEnt3d::startParam() const
{
    d->validate();
    return d->start();
}
double SplineEnt3d::endParam() const
{
    d->validate();
    return d->end();
}
Point3d SplineEnt3d::startPoint() const { return evalPoint(startParam()); }
Point3d SplineEnt3d::endPoint() const { return evalPoint(endParam()); }

bool SplineEnt3d::isKindOf(EntityId id) const { return id == kSplineEnt3d || Curve3d::isKindOf(id); }
EntityId SplineEnt3d::type() const { return kSplineEnt3d; }
std::unique_ptr<Geometry> SplineEnt3d::clone() const { return std::make_unique<SplineEnt3d>(*this); }
Extents3d SplineEnt3d::getExtents() const
{
    Extents3d e;
    for (const Point3d& p : d->points)
        e.addPoint(p);
    return e;
}
bool SplineEnt3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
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
    detail::subdivideCurve(*this, from, to, deviation, pts, ts);
    return writeSplineSamples(pts, ts, points, params);
}

bool SplineEnt3d::validateData() const { return d->validate(); }
int& SplineEnt3d::degreeRef() { return d->degree; }
KnotVector& SplineEnt3d::knotsRef() { return d->knots; }
bool& SplineEnt3d::periodicRef() { return d->periodic; }
std::vector<double>& SplineEnt3d::weightsRef() { return d->weights; }
double SplineEnt3d::weightAtIndex(int index) const { return d->weight(index); }
void SplineEnt3d::replaceDefinition(int degree, const KnotVector& knots, std::vector<Point3d> cps,
                                    std::vector<double> weights)
{
    redefine(*d, degree, knots, std::move(cps), std::move(weights));
}

} // namespace mervik::geometry
