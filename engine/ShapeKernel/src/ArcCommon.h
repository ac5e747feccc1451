#pragma once
// Helpers shared by the circular and elliptical arcs.

#include "ArcSampler.h"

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

} // namespace mervik::geometry::detail
