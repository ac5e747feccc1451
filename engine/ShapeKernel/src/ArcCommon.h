#pragma once
// Helpers shared by the circular and elliptical arcs.

#include "ArcSampler.h"

#include "ShapeKernel/Interval.h"

#include <initializer_list>

namespace mervik::geometry::detail {

// Keeps candidates that lie on both entities, skipping repeats; at most two are taken.
template <typename P, typename A, typename B>
bool keepCommonPoints(std::initializer_list<const P*> candidates, const A& a, const B& b, int& count, P& p1, P& p2,
                      const Tol& tol)
{
    count = 0;
    for (const P* c : candidates) {
        if (!c || !a.isOn(*c, tol) || !b.isOn(*c, tol))
            continue;
        if ((count >= 1 && c->isEqualTo(p1, tol)) || (count >= 2 && c->isEqualTo(p2, tol)))
            continue;
        if (count == 0)
            p1 = *c;
        else if (count == 1)
            p2 = *c;
        else
            break;
        ++count;
    }
    return count > 0;
}

inline bool inRange(double x, double lo, double hi)
{
    return lo <= x && x <= hi;
}

// Raises the end angle until it is not below the start.
inline void raiseEndAngle(double& s, double& e)
{
    while (s > e)
        e += kTwoPi;
}

// As raiseEndAngle, but (nearly) equal angles make a full turn.
inline void raiseEndAngleOrFullTurn(double& s, double& e)
{
    if (std::fabs(s - e) <= 1e-7)
        e = s + kTwoPi;
    raiseEndAngle(s, e);
}

// Takes a bounded interval as the angle range under the arc's ordering rule; false when unbounded.
template <typename Rule>
bool setAngleRange(const Interval& interval, double& start, double& end, Rule rule)
{
    if (!interval.isBounded())
        return false;
    double s = interval.lowerBound(), e = interval.upperBound();
    rule(s, e);
    start = s;
    end = e;
    return true;
}

// The point of the arc at `angle` (any turn) when it falls in [lo, hi], else the arc end nearer to p.
template <typename Arc, typename P>
P onArcOrNearerEnd(const Arc& arc, const P& p, double angle, double lo, double hi)
{
    const double a = nearestTurn(angle, (lo + hi) / 2);
    if (inRange(a, lo, hi))
        return arc.evalPoint(a);
    const P s = arc.startPoint(), e = arc.endPoint();
    return p.distanceSqrdTo(s) <= p.distanceSqrdTo(e) ? s : e;
}

// Line and arc-carrier intersections kept where on both: the touching point alone when the line
// is tangent, else up to two crossings.
template <typename P, typename Line, typename Arc>
bool keepLineHits(const Line& line, const Arc& arc, bool tangentFound, const P& tangentPoint, int n, const P& c1,
                  const P& c2, int& count, P& p1, P& p2, const Tol& tol)
{
    if (tangentFound)
        return keepCommonPoints<P>({&tangentPoint}, line, arc, count, p1, p2, tol);
    return keepCommonPoints<P>({n >= 1 ? &c1 : nullptr, n >= 2 ? &c2 : nullptr}, line, arc, count, p1, p2, tol);
}

// Parameters in [lo, hi] where one world coordinate of C + X a cos t + Y b sin t is extreme.
template <typename V, typename F>
void forEachAxisExtreme(const V& x, const V& y, double a, double b, unsigned dims, F&& f)
{
    for (unsigned i = 0; i < dims; ++i) {
        const double cx = a * x[i], cy = b * y[i];
        if (cx == 0.0 && cy == 0.0)
            continue;
        const double t = std::atan2(cy, cx);
        f(t);
        f(t + kPi);
    }
}

// Adds the arc's end points and those axis extremes of its carrier (at eccentric parameters less
// `offset`) that fall within [lo, hi].
template <typename Arc, typename E, typename V>
void addArcExtents(const Arc& arc, E& e, const V& x, const V& y, double a, double b, unsigned dims, double lo,
                   double hi, double offset = 0.0)
{
    e.addPoint(arc.startPoint());
    e.addPoint(arc.endPoint());
    const double mid = (lo + hi) / 2;
    const double g = Context::gTol.equalPoint();
    forEachAxisExtreme(x, y, a, b, dims, [&](double eccentric) {
        const double t = nearestTurn(eccentric - offset, mid);
        if (inRange(t, lo - g, hi + g))
            e.addPoint(arc.evalPoint(t));
    });
}

} // namespace mervik::geometry::detail
