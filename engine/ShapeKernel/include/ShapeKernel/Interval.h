/*
 * A one-dimensional parameter range that stores two bounds, a comparison tolerance and one bounded
 * flag per side. The inline accessors read the stored bounds directly; comparison, merging,
 * intersection and subtraction are declared here without their code. A side's flag is set only by
 * a constructor or setter that gives that side a value, so a default interval is unbounded on both
 * sides with bounds 0.
 */
#pragma once

namespace mervik::geometry {

// A parameter range with its own tolerance; either side may be unbounded.
class Interval
{
public:
    // Both sides unbounded, bounds 0, tolerance 1e-12.
    Interval() = default;
    // Sets only the tolerance; both sides stay unbounded.
    explicit Interval(double tol) : m_tol(tol) {}
    Interval(double lower, double upper, double tol = 1e-12)
        : m_lower(lower), m_upper(upper), m_tol(tol), m_boundedAbove(true), m_boundedBelow(true)
    {
    }
    // boundedBelow true: [bound, +inf); false: (-inf, bound].
    Interval(bool boundedBelow, double bound, double tol = 1e-12);

    void set(bool boundedBelow, double bound);
    void set(double lower, double upper);
    void set();
    // Marks only this side bounded, so setUpper and then setLower make a default interval fully
    // bounded.
    void setUpper(double upper) { m_upper = upper; m_boundedAbove = true; }
    void setLower(double lower) { m_lower = lower; m_boundedBelow = true; }
    void setTolerance(double tol) { m_tol = tol; }

    double lowerBound() const { return m_lower; }
    double upperBound() const { return m_upper; }
    double tolerance() const { return m_tol; }
    void getBounds(double& lower, double& upper) const { lower = m_lower; upper = m_upper; }
    // Any nonzero argument selects the upper bound, not just 1.
    double getEnd(int which) const { return which != 0 ? m_upper : m_lower; }
    // Averages the stored bounds even when a side is unbounded.
    double middle() const { return (m_lower + m_upper) / 2; }
    // -1 marks an unbounded side; [2,6] gives 4.
    double length() const { return isBounded() ? m_upper - m_lower : -1.0; }
    // Linear with no clamping or bound check: on [2,6], t=0.25 gives 3 and t=1.5 gives 8.
    double eval(double t) const { return m_lower + (m_upper - m_lower) * t; }
    double element() const;
    bool isBounded() const { return m_boundedAbove && m_boundedBelow; }
    bool isFinite() const { return isBounded(); }
    bool isBoundedAbove() const { return m_boundedAbove; }
    bool isBoundedBelow() const { return m_boundedBelow; }
    bool isUnBounded() const { return !m_boundedAbove && !m_boundedBelow; }

    bool operator==(const Interval& o) const;
    bool operator!=(const Interval& o) const { return !(*this == o); }
    bool contains(double x) const;
    bool contains(const Interval& o) const;
    bool operator>(double x) const;
    bool operator>(const Interval& o) const;
    bool operator>=(double x) const;
    bool operator>=(const Interval& o) const;
    bool operator<(double x) const;
    bool operator<(const Interval& o) const;
    bool operator<=(double x) const;
    bool operator<=(const Interval& o) const;
    bool isContinuousAtUpper(const Interval& o) const;
    bool isEqualAtUpper(const Interval& o) const;
    bool isEqualAtUpper(double x) const;
    bool isEqualAtLower(const Interval& o) const;
    bool isEqualAtLower(double x) const;

    void getMerge(const Interval& o, Interval& result) const;
    bool intersectWith(const Interval& o, Interval& result) const;
    bool isOverlapAtUpper(const Interval& o, Interval& overlap) const;
    int subtract(const Interval& o, Interval& first, Interval& second) const;
    bool isPeriodicallyOn(double period, double& x) const;

private:
    void clearBounds();

    double m_lower = 0.0;
    double m_upper = 0.0;
    double m_tol = 1e-12;
    bool m_boundedAbove = false;
    bool m_boundedBelow = false;
};

} // namespace mervik::geometry
