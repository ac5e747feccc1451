/*
 * A composite 2D curve keeps an ordered list of owned member curves and maps one global parameter
 * onto them: member k covers [k, k+1], and the fraction inside that unit span is scaled onto the
 * member's own interval. Evaluation and sampling go through that mapping, and unbounded member
 * intervals are reported or skipped. Copies deep-clone every member; moves hand over the storage
 * and leave the source holding an empty list. The closed flag is only stored, copied and compared;
 * no method here joins the ends.
 */
#include "ShapeKernel/CompositeCurve2d.h"

#include "CurveSampling.h"
#include "SinkWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervik::geometry {

using namespace GeometryDefs;

struct CompositeCurve2d::Data
{
    std::vector<std::unique_ptr<Curve2d>> curves;
    bool closed = false;
};

CompositeCurve2d::CompositeCurve2d() : d(std::make_unique<Data>()) {}

// d must be allocated before delegating, because operator= dereferences it to clear and refill the
// list.
CompositeCurve2d::CompositeCurve2d(const CompositeCurve2d& other) : Curve2d(other), d(std::make_unique<Data>())
{
    *this = other;
}

CompositeCurve2d::CompositeCurve2d(CompositeCurve2d&& other) noexcept : Curve2d(other), d(std::move(other.d))
{
    // The moved-from object gets fresh empty Data, because every method dereferences d without a
    // null check.
    other.d = std::make_unique<Data>();
}

CompositeCurve2d& CompositeCurve2d::operator=(const CompositeCurve2d& other)
{
    // Without this check, clearing our own list would also empty the source before its members are
    // cloned.
    if (this == &other)
        return *this;
    d->curves.clear();
    d->closed = other.d->closed;
    for (const auto& c : other.d->curves)
        d->curves.push_back(c->cloneCurve());
    return *this;
}

CompositeCurve2d& CompositeCurve2d::operator=(CompositeCurve2d&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<Data>();
    }
    return *this;
}

CompositeCurve2d::~CompositeCurve2d() = default;

void CompositeCurve2d::appendCurve(std::unique_ptr<Curve2d> curve)
{
    // Null curves are dropped, so every stored pointer can be dereferenced without a check.
    if (curve)
        d->curves.push_back(std::move(curve));
}

void CompositeCurve2d::setCurves(ArrayView<const Curve2d*> curves)
{
    d->curves.clear();
    for (const Curve2d* c : curves)
        if (c)
            d->curves.push_back(c->cloneCurve());
}

std::uint64_t CompositeCurve2d::numCurves() const
{
    return d->curves.size();
}
bool CompositeCurve2d::isClosed() const
{
    return d->closed;
}
void CompositeCurve2d::setClosed(bool closed)
{
    d->closed = closed;
}

bool CompositeCurve2d::isKindOf(EntityId id) const
{
    return id == kCompositeCurve2d || Curve2d::isKindOf(id);
}
EntityId CompositeCurve2d::type() const
{
    return kCompositeCurve2d;
}
std::unique_ptr<Geometry> CompositeCurve2d::clone() const
{
    return std::make_unique<CompositeCurve2d>(*this);
}

Extents3d CompositeCurve2d::getExtents() const
{
    Extents3d e;
    for (const auto& c : d->curves)
        e.addExt(c->getExtents());
    return e;
}

bool CompositeCurve2d::isEqualTo(const Entity2d& other, const Tol& tol) const
{
    const auto* o = dynamic_cast<const CompositeCurve2d*>(&other);
    if (!o || d->closed != o->d->closed || d->curves.size() != o->d->curves.size())
        return false;
    for (std::size_t i = 0; i < d->curves.size(); ++i)
        if (!d->curves[i]->isEqualTo(*o->d->curves[i], tol))
            return false;
    return true;
}

CompositeCurve2d& CompositeCurve2d::transformBy(const Matrix2d& m)
{
    for (auto& c : d->curves)
        c->transformBy(m);
    return *this;
}

void CompositeCurve2d::getInterval(Interval& interval) const
{
    // The global interval is [0, n] for n members, so an empty composite gives [0, 0].
    interval.set(0.0, double(d->curves.size()));
}

double CompositeCurve2d::localParamAtUnitFraction(const Curve2d& curve, double fraction)
{
    Interval i;
    curve.getInterval(i);
    if (!i.isBounded()) {
        Context::reportError(kUnboundedInterval);
        return i.lowerBound();
    }
    // A fraction is clamped to [0, 1] and scaled linearly; for a member interval [2, 6], fraction
    // 0.25 gives 2 + 4 * 0.25 = 3.
    return i.lowerBound() + (i.upperBound() - i.lowerBound()) * std::clamp(fraction, 0.0, 1.0);
}

double CompositeCurve2d::unitFractionAtLocalParam(const Curve2d& curve, double param)
{
    Interval i;
    curve.getInterval(i);
    const double width = i.upperBound() - i.lowerBound();
    // A member whose width is within the point tolerance maps every parameter to 0, which avoids
    // dividing by a near-zero width.
    if (!i.isBounded() || !(width > Context::gTol.equalPoint()))
        return 0.0;
    return std::clamp((param - i.lowerBound()) / width, 0.0, 1.0);
}

Point2d CompositeCurve2d::evalPoint(double t) const
{
    const std::size_t n = d->curves.size();
    if (n == 0)
        return Point2d(0, 0);
    const double e = Context::gTol.equalPoint();
    t = std::clamp(t, 0.0, double(n));
    // At or just below n, the last member is evaluated at its upper bound; otherwise floor(3.0)
    // with n = 3 would give index 3, one past the end.
    if (t >= n - e) {
        const Curve2d& last = *d->curves.back();
        Interval i;
        last.getInterval(i);
        if (!i.isBounded()) {
            Context::reportError(kUnboundedInterval);
            return Point2d(0, 0);
        }
        return last.evalPoint(i.upperBound());
    }
    // For example, t = 1.5 selects member 1 and passes fraction 0.5 to it; the min guards against
    // rounding up to n.
    const std::size_t k = std::min(n - 1, static_cast<std::size_t>(std::floor(t)));
    return d->curves[k]->evalPoint(localParamAtUnitFraction(*d->curves[k], t - double(k)));
}

Point2d CompositeCurve2d::closestPointTo(const Point2d& q, const Tol& tol) const
{
    if (d->curves.empty())
        return Point2d(0, 0);
    // The point at t = 0 seeds the search, so a result still exists when every member has an
    // unbounded interval and is skipped.
    Point2d best = evalPoint(0);
    double bestD = best.distanceSqrdTo(q);
    for (const auto& c : d->curves) {
        Interval i;
        c->getInterval(i);
        if (!i.isBounded())
            continue;
        const Point2d p = c->closestPointTo(q, tol);
        const double dist = p.distanceSqrdTo(q);
        if (dist < bestD) {
            bestD = dist;
            best = p;
        }
    }
    return best;
}

bool CompositeCurve2d::getSegments(double a, double b, double deviation, ArraySink<Point2d>& points,
                                   ArraySink<double>& params) const
{
    const std::size_t n = d->curves.size();
    const double e = Context::gTol.equalPoint();
    const double lo = std::clamp(std::min(a, b), 0.0, double(n));
    const double hi = std::clamp(std::max(a, b), 0.0, double(n));
    if (n == 0 || lo >= hi || hi - lo <= e) {
        points.count = 0;
        params.count = 0;
        return false;
    }
    std::vector<Point2d> pts;
    std::vector<double> ts;
    // Members up to ceil(hi - e) are visited, exclusive; with lo = 0.5 and hi = 2 that is members
    // 0 and 1, and member 2 is not touched for a zero-length piece.
    const std::size_t last = std::min<std::size_t>(n, static_cast<std::size_t>(std::ceil(hi - e)));
    for (std::size_t i = static_cast<std::size_t>(std::floor(lo)); i < last; ++i) {
        const double s = std::max(double(i), lo);
        const double w = std::min(double(i) + 1, hi);
        if (s >= w || w - s <= e)
            continue;
        const Curve2d& member = *d->curves[i];
        const double from = localParamAtUnitFraction(member, s - double(i));
        const double to = localParamAtUnitFraction(member, w - double(i));
        std::size_t capacity = 256;
        std::vector<Point2d> buf;
        std::vector<double> bufParams;
        ArraySink<Point2d> ps;
        ArraySink<double> qs;
        bool sampled = false;
        detail::SegmentationRetryScope retry;
        // Each failed attempt doubles the buffer, from 256 slots up to 32768 over eight tries; a
        // member that still fails is skipped rather than failing the whole call.
        for (int attempt = 0; attempt < 8 && !sampled; ++attempt, capacity *= 2) {
            buf.assign(capacity, Point2d());
            bufParams.assign(capacity, 0.0);
            ps = ArraySink<Point2d>(buf);
            qs = ArraySink<double>(bufParams);
            sampled = member.getSegments(from, to, deviation, ps, qs);
        }
        if (!sampled)
            continue;
        // Joints shared with the previous member appear once.
        for (std::size_t k = 0; k < ps.count && k < qs.count; ++k) {
            if (!pts.empty() && buf[k].isEqualTo(pts.back(), Context::gTol))
                continue;
            pts.push_back(buf[k]);
            // The member's local parameter is turned back into a global one as i plus its unit
            // fraction.
            ts.push_back(double(i) + unitFractionAtLocalParam(member, bufParams[k]));
        }
    }
    // When the range was given backwards, both lists are reversed so the samples run from a to b.
    if (a > b) {
        std::reverse(pts.begin(), pts.end());
        std::reverse(ts.begin(), ts.end());
    }
    // Fewer than two points form no segment, so the sinks are emptied and the call reports
    // failure.
    if (pts.size() < 2 || pts.size() != ts.size()) {
        points.count = 0;
        params.count = 0;
        return false;
    }
    return detail::writeSamples(pts, ts, points, params);
}

} // namespace mervik::geometry
