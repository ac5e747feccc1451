/*
 * Represents a range of reals whose lower and upper ends may each be bounded or open. A tolerance
 * m_tol widens the bounded ends in membership and ordering tests. The set overloads choose which
 * ends are bounded; an open end may still hold a stored value, but every test reads the flags
 * first. So an open side makes ordering tests false and lets containment pass on that side.
 * getMerge and intersectWith copy both operands before clearing result, so result may be one of
 * them.
 */
#include "ShapeKernel/Interval.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

Interval::Interval(bool boundedBelow, double bound, double tol) : m_tol(tol)
{
    set(boundedBelow, bound);
}

// Half-bounded: below-bounded gives [bound, +inf) and also stores bound as the ignored upper
// value; otherwise it gives (-inf, bound] and the stored lower value is ignored.
void Interval::set(bool boundedBelow, double bound)
{
    if (boundedBelow) {
        m_lower = m_upper = bound;
        m_boundedBelow = true;
        m_boundedAbove = false;
    } else {
        m_upper = bound;
        m_boundedAbove = true;
        m_boundedBelow = false;
    }
}

void Interval::set(double lower, double upper)
{
    m_lower = lower;
    m_upper = upper;
    m_boundedAbove = m_boundedBelow = true;
}

void Interval::set()
{
    m_lower = m_upper = 0.0;
    m_boundedAbove = m_boundedBelow = false;
}

void Interval::clearBounds()
{
    set();
}

// Gives the upper bound when present, else the lower, else 0: [2, 5] gives 5 and [2, +inf) gives
// 2.
double Interval::element() const
{
    if (m_boundedAbove)
        return m_upper;
    if (m_boundedBelow)
        return m_lower;
    return 0.0;
}

// Uses a fixed 1e-7 on the stored values, not either tolerance, and also needs matching flags.
bool Interval::operator==(const Interval& o) const
{
    return m_boundedAbove == o.m_boundedAbove && m_boundedBelow == o.m_boundedBelow
        && std::fabs(m_lower - o.m_lower) <= 1e-7 && std::fabs(m_upper - o.m_upper) <= 1e-7;
}

// With [0, 1] and tol 0.01, x = 1.005 is inside and 1.02 is not.
bool Interval::contains(double x) const
{
    return !(m_boundedBelow && x < m_lower - m_tol) && !(m_boundedAbove && x > m_upper + m_tol);
}

// A bounded interval checks both of o's ends against its own widened bounds. A half-bounded one
// needs o bounded on the same side and uses the larger tolerance. An open one contains anything.
bool Interval::contains(const Interval& o) const
{
    const double t = std::max(m_tol, o.m_tol);
    if (isBounded()) {
        if (!o.isBounded())
            return false;
        const double lo = m_lower - m_tol;
        const double hi = m_upper + m_tol;
        return lo <= o.m_lower && o.m_lower <= hi && lo <= o.m_upper && o.m_upper <= hi;
    }
    if (m_boundedBelow)
        return o.m_boundedBelow && o.m_lower > m_lower - t;
    if (m_boundedAbove)
        return o.m_boundedAbove && o.m_upper < m_upper + t;
    return true;
}

bool Interval::operator>(double x) const
{
    return m_boundedBelow && m_lower > x + m_tol;
}
// Compares this interval's near end with o's far end, under this tolerance only: [3, 4] > [0, 2]
// holds, [2, 4] > [0, 2] does not.
bool Interval::operator>(const Interval& o) const
{
    return m_boundedBelow && o.m_boundedAbove && m_lower > o.m_upper + m_tol;
}
// The >= and <= forms loosen the test by the tolerance instead: with tol 0.01, [0.995, 2] >= 1
// holds.
bool Interval::operator>=(double x) const
{
    return m_boundedBelow && m_lower >= x - m_tol;
}
bool Interval::operator>=(const Interval& o) const
{
    return m_boundedBelow && o.m_boundedAbove && m_lower >= o.m_upper - m_tol;
}
bool Interval::operator<(double x) const
{
    return m_boundedAbove && m_upper < x - m_tol;
}
bool Interval::operator<(const Interval& o) const
{
    return m_boundedAbove && o.m_boundedBelow && m_upper < o.m_lower - m_tol;
}
bool Interval::operator<=(double x) const
{
    return m_boundedAbove && m_upper <= x + m_tol;
}
bool Interval::operator<=(const Interval& o) const
{
    return m_boundedAbove && o.m_boundedBelow && m_upper <= o.m_lower + m_tol;
}

bool Interval::isContinuousAtUpper(const Interval& o) const
{
    return m_boundedAbove && o.m_boundedBelow && std::fabs(m_upper - o.m_lower) <= m_tol;
}

bool Interval::isEqualAtUpper(const Interval& o) const
{
    if (!m_boundedAbove)
        return !o.m_boundedAbove;
    if (!o.m_boundedAbove)
        return false;
    return std::fabs(m_upper - o.m_upper) <= std::max(m_tol, o.m_tol);
}

bool Interval::isEqualAtUpper(double x) const
{
    return m_boundedAbove && std::fabs(m_upper - x) <= m_tol;
}

bool Interval::isEqualAtLower(const Interval& o) const
{
    if (!m_boundedBelow)
        return !o.m_boundedBelow;
    if (!o.m_boundedBelow)
        return false;
    return std::fabs(m_lower - o.m_lower) <= std::max(m_tol, o.m_tol);
}

bool Interval::isEqualAtLower(double x) const
{
    return m_boundedBelow && std::fabs(m_lower - x) <= m_tol;
}

// Hull of both operands, gaps included: [0, 2] and [5, 7] give [0, 7]; a side open in either
// operand stays open.
void Interval::getMerge(const Interval& o, Interval& result) const
{
    const Interval a = *this;
    const Interval b = o;
    result.clearBounds();
    if (a.m_boundedAbove && b.m_boundedAbove)
        result.setUpper(std::max(a.m_upper, b.m_upper));
    if (a.m_boundedBelow && b.m_boundedBelow)
        result.setLower(std::min(a.m_lower, b.m_lower));
}

// The disjointness test has no tolerance, so [0, 2] and [2, 5] meet in [2, 2]. Each side takes the
// tighter bound, so [0, 5] and [3, +inf) give [3, 5].
bool Interval::intersectWith(const Interval& o, Interval& result) const
{
    if ((m_boundedAbove && o.m_boundedBelow && o.m_lower > m_upper)
        || (m_boundedBelow && o.m_boundedAbove && m_lower > o.m_upper))
        return false;
    const Interval a = *this;
    const Interval b = o;
    result.clearBounds();
    if (a.m_boundedAbove || b.m_boundedAbove) {
        double up = a.m_boundedAbove ? a.m_upper : b.m_upper;
        if (a.m_boundedAbove && b.m_boundedAbove)
            up = std::min(a.m_upper, b.m_upper);
        result.setUpper(up);
    }
    if (a.m_boundedBelow || b.m_boundedBelow) {
        double lo = a.m_boundedBelow ? a.m_lower : b.m_lower;
        if (a.m_boundedBelow && b.m_boundedBelow)
            lo = std::max(a.m_lower, b.m_lower);
        result.setLower(lo);
    }
    return true;
}

// This interval must end inside o, o must start inside this one, and this one must start before o.
// With [0, 5], [3, 9] and tolerances 0.01, the overlap is [3, 5].
bool Interval::isOverlapAtUpper(const Interval& o, Interval& overlap) const
{
    if (!m_boundedAbove || !o.m_boundedBelow)
        return false;
    if (m_tol >= std::fabs(length()) || o.m_tol >= std::fabs(o.length()))
        return false;
    const double a = m_lower, b = m_upper, a2 = o.m_lower, b2 = o.m_upper;
    const double t = m_tol, t2 = o.m_tol;
    if (b < a2 - t2 || (o.m_boundedAbove && b > b2 + t2))
        return false;
    if (m_boundedBelow) {
        if (!(a - t <= a2 && a2 <= b + t))
            return false;
        if (!(a < a2 - t2 || (o.m_boundedAbove && a > b2 + t2)))
            return false;
    } else if (!(a2 <= b + t)) {
        return false;
    }
    overlap.set(a2, b);
    return true;
}

// Returns how many pieces of this interval remain outside o, written to first then second. [0, 10]
// minus [3, 5] gives [0, 3] and [5, 10]; minus [-1, 4] gives [4, 10]; minus [20, 30] leaves [0,
// 10].
int Interval::subtract(const Interval& o, Interval& first, Interval& second) const
{
    const Interval self = *this;
    const double a = m_lower, b = m_upper, t = m_tol;
    const double a2 = o.m_lower, b2 = o.m_upper, t2 = o.m_tol;
    if (self.isBounded()) {
        const bool startsBefore = !o.m_boundedBelow || a2 - t2 <= a;
        const bool endsAfter = !o.m_boundedAbove || b2 + t2 >= b;
        const bool disjoint = (o.m_boundedAbove && b2 + t2 < a) || (o.m_boundedBelow && a2 - t2 > b);
        if (disjoint) {
            first = self;
            return 1;
        }
        if (startsBefore && endsAfter)
            return 0;
        if (startsBefore) {
            first.set(b2, b);
            return 1;
        }
        if (endsAfter) {
            first.set(a, a2);
            return 1;
        }
        const bool inside = a - t <= a2 && a2 <= b + t && a - t <= b2 && b2 <= b + t;
        if (!inside) {
            first = self;
            return 1;
        }
        // Ends within this tolerance of o's ends count as touching, so no sliver piece is produced
        // there.
        const bool lowTouch = std::fabs(a - a2) <= t;
        const bool highTouch = std::fabs(b - b2) <= t;
        if (lowTouch && highTouch)
            return 0;
        if (lowTouch) {
            first.set(b2, b);
            return 1;
        }
        if (highTouch) {
            first.set(a, a2);
            return 1;
        }
        first.set(a, a2);
        second.set(b2, b);
        return 2;
    }
    if (self.m_boundedAbove) {
        if (!o.m_boundedBelow)
            return 0;
        if (a2 < b)
            first.setUpper(a2);
        else
            first = self;
        return 1;
    }
    if (self.m_boundedBelow) {
        if (!o.m_boundedAbove)
            return 0;
        if (b2 > a)
            first.setLower(b2);
        else
            first = self;
        return 1;
    }
    if (o.isBounded()) {
        first.setUpper(a2);
        second.setLower(b2);
        return 2;
    }
    if (o.m_boundedBelow) {
        first.setUpper(a2);
        return 1;
    }
    if (o.m_boundedAbove) {
        first.setLower(b2);
        return 1;
    }
    return 0;
}

// Moves x by whole periods toward the interval and writes it back. With [0, 3] and period 4, x =
// -1 becomes 3 and x = 9 becomes 1, both inside. An interval not bounded on both sides returns
// true with x unchanged.
bool Interval::isPeriodicallyOn(double period, double& x) const
{
    if (!isBounded())
        return true;
    const double a = m_lower, b = m_upper, t = m_tol;
    if (x < a - t)
        x += (std::floor((a - x) / period) + 1.0) * period;
    else if (x > b + t)
        x -= (std::floor((x - b) / period) + 1.0) * period;
    return a - t <= x && x <= b + t;
}

} // namespace mervik::geometry
