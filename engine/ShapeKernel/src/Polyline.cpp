/*
 * Stores 2D and 3D polylines as an ordered vertex list plus a closed flag, sharing one templated
 * PolylineData for both. The parameter runs from 0 to the segment count: its integer part picks a
 * segment and its fraction moves linearly along it. A closed polyline gets one extra segment from
 * the last vertex back to the first. The detail::PolylineMembers template reaches each class's
 * Data through self().d, so vertex access, evaluation, closest point and sampling are written
 * once. Each class owns its Data through d, and copy and move operations keep d non-null.
 */
#include "ShapeKernel/Polyline.h"

#include "SinkWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervik::geometry {

using namespace GeometryDefs;

namespace {

// Out-of-range indices are reported and then ignored by the callers below.
bool validIndex(int index, std::size_t size)
{
    if (index >= 0 && static_cast<std::size_t>(index) < size)
        return true;
    Context::reportError(kPointIndexOutOfRange);
    return false;
}

template <typename P>
struct PolylineData
{
    std::vector<P> points;
    bool closed = false;

    // An invalid index returns P::kOrigin instead of reading past the vector.
    P pointAt(int index) const { return validIndex(index, points.size()) ? points[index] : P::kOrigin; }
    void setPointAt(int index, const P& p)
    {
        if (validIndex(index, points.size()))
            points[index] = p;
    }
    // An empty list gives a null data pointer with size 0.
    ArrayView<P> view() const { return ArrayView<P>(points.empty() ? nullptr : points.data(), points.size()); }
    template <typename M>
    void transformBy(const M& m)
    {
        for (P& p : points)
            p.transformBy(m);
    }

    int segmentCount() const
    {
        const int n = static_cast<int>(points.size());
        // Fewer than two points give no segments. A closed list of n points has n segments,
        // because the last one wraps back to the first point.
        return n < 2 ? 0 : (closed ? n : n - 1);
    }
    const P& segmentStart(int k) const { return points[k]; }
    // The modulo makes the closing segment k=n−1 end at points[0].
    const P& segmentEnd(int k) const { return points[(k + 1) % points.size()]; }

    // For the open points (0,0),(2,0),(2,2) there are 2 segments, and t=1.5 gives k=1, f=0.5 and
    // the point (2,1). t is clamped to [0, m] first.
    P eval(double t) const
    {
        if (points.empty())
            return P();
        if (points.size() == 1)
            return points[0];
        const int m = segmentCount();
        t = std::clamp(t, 0.0, double(m));
        // t == m would index one segment past the end, so it maps to the end point directly. For a
        // closed list that end point is the first vertex.
        if (t >= m)
            return closed ? points.front() : points.back();
        const int k = static_cast<int>(std::floor(t));
        const double f = t - k;
        return segmentStart(k) + (segmentEnd(k) - segmentStart(k)) * f;
    }

    P closest(const P& q) const
    {
        if (points.empty())
            return P();
        // Starting from vertex 0 covers the single-point case, which has no segments.
        P best = points[0];
        double bestD = best.distanceSqrdTo(q);
        for (int k = 0; k < segmentCount(); ++k) {
            const P& a = segmentStart(k);
            const auto dir = segmentEnd(k) - a;
            const double dd = dir.lengthSqrd();
            // Segments of near-zero length use their start point to avoid dividing by almost zero.
            const P c = dd > 1e-20 ? a + dir * std::clamp((q - a).dotProduct(dir) / dd, 0.0, 1.0) : a;
            const double dist = c.distanceSqrdTo(q);
            // Strict < keeps the earliest segment on ties.
            if (dist < bestD) {
                bestD = dist;
                best = c;
            }
        }
        return best;
    }

    // Samples a, each whole vertex parameter strictly between a and b, then b. A reversed range
    // walks backwards: a=2.5 and b=0.5 give 2.5, 2, 1, 0.5. Points within gTol of the one before
    // are dropped, and any result with fewer than two points yields false and empty sinks.
    bool segments(double a, double b, ArraySink<P>& ps, ArraySink<double>& qs) const
    {
        if (points.size() < 2) {
            ps.count = qs.count = 0;
            return false;
        }
        const double m = segmentCount();
        a = std::clamp(a, 0.0, m);
        b = std::clamp(b, 0.0, m);
        std::vector<P> pts;
        std::vector<double> params;
        auto push = [&](double t) {
            const P p = eval(t);
            if (!pts.empty() && p.isEqualTo(pts.back(), Context::gTol))
                return;
            pts.push_back(p);
            params.push_back(t);
        };
        push(a);
        if (a <= b) {
            for (double i = std::floor(a) + 1; i < b; i += 1)
                push(i);
        } else {
            for (double i = std::ceil(a) - 1; i > b; i -= 1)
                push(i);
        }
        push(b);
        if (pts.size() < 2) {
            ps.count = 0;
            qs.count = 0;
            return false;
        }
        return detail::writeSamples(pts, params, ps, qs);
    }

    template <typename Other>
    bool equals(const Other& o, const Tol& tol) const
    {
        // Vertices are compared in order, so the same closed loop with a different starting vertex
        // is not equal.
        if (closed != o.closed || points.size() != o.points.size())
            return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!points[i].isEqualTo(o.points[i], tol))
                return false;
        return true;
    }
};

} // namespace

struct Polyline2d::Data : PolylineData<Point2d>
{
};
struct Polyline3d::Data : PolylineData<Point3d>
{
};

// ---- Vertex accessors and evaluation, once for both polylines

namespace detail {

template <typename D, typename C, typename P>
int PolylineMembers<D, C, P>::numFitPoints() const { return static_cast<int>(self().d->points.size()); }
template <typename D, typename C, typename P>
P PolylineMembers<D, C, P>::fitPointAt(int index) const { return self().d->pointAt(index); }
template <typename D, typename C, typename P>
C& PolylineMembers<D, C, P>::setFitPointAt(int index, const P& p)
{
    self().d->setPointAt(index, p);
    return *this;
}
template <typename D, typename C, typename P>
C& PolylineMembers<D, C, P>::setFitPoints(ArrayView<P> points)
{
    self().d->points.assign(points.begin(), points.end());
    return *this;
}
template <typename D, typename C, typename P>
ArrayView<P> PolylineMembers<D, C, P>::fitPointsView() const { return self().d->view(); }
template <typename D, typename C, typename P>
bool PolylineMembers<D, C, P>::isClosed() const { return self().d->closed; }
template <typename D, typename C, typename P>
void PolylineMembers<D, C, P>::setClosed(bool closed) { self().d->closed = closed; }
// The parameter range is [0, segmentCount]: [0, 2] for three open points and [0, 3] when closed.
template <typename D, typename C, typename P>
void PolylineMembers<D, C, P>::getInterval(Interval& interval) const { interval.set(0.0, double(self().d->segmentCount())); }
template <typename D, typename C, typename P>
P PolylineMembers<D, C, P>::closestPointTo(const P& p, const Tol&) const { return self().d->closest(p); }
template <typename D, typename C, typename P>
P PolylineMembers<D, C, P>::evalPoint(double t) const { return self().d->eval(t); }
template <typename D, typename C, typename P>
bool PolylineMembers<D, C, P>::getSegments(double from, double to, double, ArraySink<P>& points, ArraySink<double>& params) const
{
    return self().d->segments(from, to, points, params);
}

template class PolylineMembers<Polyline2d, Curve2d, Point2d>;
template class PolylineMembers<Polyline3d, Curve3d, Point3d>;

} // namespace detail

// ---- Polyline2d

Polyline2d::Polyline2d() : d(std::make_unique<Data>()) {}
Polyline2d::Polyline2d(ArrayView<Point2d> points, bool closed) : d(std::make_unique<Data>())
{
    d->points.assign(points.begin(), points.end());
    d->closed = closed;
}
Polyline2d::Polyline2d(const Polyline2d& other) : Base(other), d(std::make_unique<Data>(*other.d)) {}
// other gets a fresh empty Data so that every object keeps a non-null d after a move.
Polyline2d::Polyline2d(Polyline2d&& other) noexcept : Base(other), d(std::move(other.d))
{
    other.d = std::make_unique<Data>();
}
Polyline2d& Polyline2d::operator=(const Polyline2d& other)
{
    // Copies into the existing Data, so this object's d stays valid.
    if (this != &other)
        *d = *other.d;
    return *this;
}
Polyline2d& Polyline2d::operator=(Polyline2d&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<Data>();
    }
    return *this;
}
Polyline2d::~Polyline2d() = default;

bool Polyline2d::isKindOf(EntityId id) const { return id == kPolyline2d || Curve2d::isKindOf(id); }
EntityId Polyline2d::type() const { return kPolyline2d; }
std::unique_ptr<Geometry> Polyline2d::clone() const { return std::make_unique<Polyline2d>(*this); }
Extents3d Polyline2d::getExtents() const
{
    // Extents are found in 2D and then converted by extentsFrom2d.
    Extents2d e;
    for (const Point2d& p : d->points)
        e.addPoint(p);
    return extentsFrom2d(e);
}
bool Polyline2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const Polyline2d*>(&other);
    return o && d->equals(*o->d, tol);
}
Polyline2d& Polyline2d::transformBy(const Matrix2d& m)
{
    d->transformBy(m);
    return *this;
}

// ---- Polyline3d

Polyline3d::Polyline3d() : d(std::make_unique<Data>()) {}
Polyline3d::Polyline3d(ArrayView<Point3d> points, bool closed) : d(std::make_unique<Data>())
{
    d->points.assign(points.begin(), points.end());
    d->closed = closed;
}
Polyline3d::Polyline3d(const Polyline3d& other) : Base(other), d(std::make_unique<Data>(*other.d)) {}
// As in Polyline2d, the moved-from object gets an empty Data so that d is never null.
Polyline3d::Polyline3d(Polyline3d&& other) noexcept : Base(other), d(std::move(other.d))
{
    other.d = std::make_unique<Data>();
}
Polyline3d& Polyline3d::operator=(const Polyline3d& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
Polyline3d& Polyline3d::operator=(Polyline3d&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<Data>();
    }
    return *this;
}
Polyline3d::~Polyline3d() = default;

bool Polyline3d::isKindOf(EntityId id) const { return id == kPolyline3d || Curve3d::isKindOf(id); }
EntityId Polyline3d::type() const { return kPolyline3d; }
std::unique_ptr<Geometry> Polyline3d::clone() const { return std::make_unique<Polyline3d>(*this); }
Extents3d Polyline3d::getExtents() const
{
    Extents3d e;
    for (const Point3d& p : d->points)
        e.addPoint(p);
    return e;
}
bool Polyline3d::isEqualTo(const Entity3d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const Polyline3d*>(&other);
    return o && d->equals(*o->d, tol);
}
Polyline3d& Polyline3d::transformBy(const Matrix3d& m)
{
    d->transformBy(m);
    return *this;
}

} // namespace mervik::geometry
