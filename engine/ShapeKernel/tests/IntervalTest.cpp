/*
 * Checks Interval, a range that may be unbounded on either side and carries its own tolerance:
 * equality and containment within tolerance, merging, intersecting, subtracting one interval from
 * another into up to two pieces, and folding a value into the range by a period. below and above
 * build half-infinite intervals through the (bool, bound) constructor.
 */
#include "ShapeKernel/Interval.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mervik::geometry;

namespace {
constexpr double kTwoPi = 6.283185307179586;

Interval below(double b) // (-inf, b]
{
    return Interval(false, b);
}
Interval above(double a) // [a, +inf)
{
    return Interval(true, a);
}
} // namespace

TEST(Interval, ConstructionAndComparison)
{
    // The default interval is unbounded both ways with tolerance 1e-12, and it reports length -1
    // and element 0.
    const Interval open;
    EXPECT_TRUE(open.isUnBounded());
    EXPECT_EQ(open.tolerance(), 1e-12);
    EXPECT_EQ(open.length(), -1);
    EXPECT_EQ(open.element(), 0);

    EXPECT_TRUE(Interval(0.0, 10.0, 0.5) == Interval(1e-8, 10.0, 1e-12));
    EXPECT_FALSE(Interval(0.0, 10.0, 0.5) == Interval(1e-6, 10.0, 0.5));
    const Interval tol(0.0, 10.0, 0.01);
    // Containment allows the tolerance past the bound: 10.005 lies within 0.01 of 10, while 10.02
    // does not.
    EXPECT_TRUE(tol.contains(10.005));
    EXPECT_FALSE(tol.contains(10.02));
    EXPECT_TRUE(above(3).contains(1e9));
    EXPECT_TRUE(Interval(0.0, 10.0).contains(Interval(2.0, 3.0)));
    // A bounded range cannot contain a half-infinite one.
    EXPECT_FALSE(Interval(0.0, 10.0).contains(above(2)));
    EXPECT_TRUE(above(0).contains(above(1)));
    EXPECT_TRUE(Interval(0.0, 1.0) < Interval(2.0, 3.0));
    EXPECT_TRUE(Interval(2.0, 3.0) > 1.0);
    // above(2) reaches past 5, so it is not below 5.
    EXPECT_FALSE(above(2) < 5.0);
}

TEST(Interval, MergeAndIntersect)
{
    // r's own tolerance of 0.5 survives the merge, which runs from 0 up to +inf.
    Interval r(0.5);
    Interval(0.0, 1.0).getMerge(above(5), r);
    EXPECT_TRUE(r.isBoundedBelow());
    EXPECT_FALSE(r.isBoundedAbove());
    EXPECT_EQ(r.lowerBound(), 0);
    EXPECT_EQ(r.tolerance(), 0.5);

    Interval x;
    // Ranges touching at 1 intersect in the single point 1; disjoint ones return false and leave
    // the output as it was.
    EXPECT_TRUE(Interval(0.0, 1.0).intersectWith(Interval(1.0, 2.0), x));
    EXPECT_TRUE(x == Interval(1.0, 1.0));
    Interval untouched(7.0, 8.0);
    EXPECT_FALSE(Interval(0.0, 1.0).intersectWith(Interval(1.1, 2.0), untouched));
    EXPECT_TRUE(untouched == Interval(7.0, 8.0));
    EXPECT_TRUE(below(4).intersectWith(above(1), x));
    EXPECT_TRUE(x == Interval(1.0, 4.0));

    Interval overlap;
    EXPECT_TRUE(Interval(0.0, 5.0).isOverlapAtUpper(Interval(3.0, 9.0), overlap));
    EXPECT_TRUE(overlap == Interval(3.0, 5.0));
    EXPECT_FALSE(Interval(0.0, 5.0).isOverlapAtUpper(Interval(6.0, 9.0), overlap));
}

TEST(Interval, SubtractBoundedCases)
{
    struct Case
    {
        // count is how many pieces subtract writes: 2 when other sits strictly inside, 1 when it
        // covers one end or misses, and 0 when it covers everything.
        Interval self, other;
        int count;
        Interval first, second;
    } cases[] = {
        {{0.0, 10.0}, {3.0, 7.0}, 2, {0.0, 3.0}, {7.0, 10.0}},
        {{0.0, 10.0}, {-5.0, 3.0}, 1, {3.0, 10.0}, {}},
        {{0.0, 10.0}, {5.0, 15.0}, 1, {0.0, 5.0}, {}},
        {{0.0, 10.0}, {-5.0, 15.0}, 0, {}, {}},
        {{0.0, 10.0}, {12.0, 15.0}, 1, {0.0, 10.0}, {}},
        {{0.0, 10.0, 0.01}, {-5.0, -0.005, 0.01}, 1, {-0.005, 10.0}, {}},
        {{0.0, 10.0, 0.01}, {-5.0, -0.005, 1e-12}, 1, {0.0, 10.0}, {}},
        // Inside, but touching the lower end within this interval's tolerance.
        {{0.0, 10.0, 0.5}, {0.2, 7.0, 0.01}, 1, {7.0, 10.0}, {}},
        {{0.0, 10.0, 0.5}, {0.2, 9.8, 0.01}, 0, {}, {}},
        {{0.0, 10.0}, above(4), 1, {0.0, 4.0}, {}},
    };
    for (const Case& c : cases) {
        Interval first, second;
        ASSERT_EQ(c.self.subtract(c.other, first, second), c.count);
        // Only the pieces that subtract reports are compared.
        if (c.count >= 1) {
            EXPECT_TRUE(first == c.first) << first.lowerBound() << " " << first.upperBound();
        }
        if (c.count == 2) {
            EXPECT_TRUE(second == c.second) << second.lowerBound() << " " << second.upperBound();
        }
    }
}

TEST(Interval, SubtractUnboundedCases)
{
    Interval first, second;
    // Removing [3, 7] from the whole line leaves (-inf, 3] and [7, +inf).
    ASSERT_EQ(Interval().subtract(Interval(3.0, 7.0), first, second), 2);
    EXPECT_TRUE(first.isBoundedAbove() && !first.isBoundedBelow());
    EXPECT_EQ(first.upperBound(), 3);
    EXPECT_TRUE(second.isBoundedBelow() && !second.isBoundedAbove());
    EXPECT_EQ(second.lowerBound(), 7);

    Interval f1, s1;
    EXPECT_EQ(below(5).subtract(above(2), f1, s1), 1);
    EXPECT_EQ(f1.upperBound(), 2);
    Interval f2, s2;
    EXPECT_EQ(below(5).subtract(above(9), f2, s2), 1);
    EXPECT_TRUE(f2 == below(5));
    Interval f3, s3;
    EXPECT_EQ(above(5).subtract(Interval(), f3, s3), 0);
}

TEST(Interval, PeriodicPlacement)
{
    const Interval turn(0.0, kTwoPi);
    // 7 lies above [0, 2*pi] and is folded down by one period, while -1 is folded up by one.
    double x = 7;
    EXPECT_TRUE(turn.isPeriodicallyOn(kTwoPi, x));
    EXPECT_DOUBLE_EQ(x, 7 - kTwoPi);
    x = -1;
    EXPECT_TRUE(turn.isPeriodicallyOn(kTwoPi, x));
    EXPECT_DOUBLE_EQ(x, -1 + kTwoPi);
    // The assertion ties the return value to whether the folded x lands in [0, 1], whichever way
    // that goes.
    x = 30;
    EXPECT_TRUE(Interval(0.0, 1.0).isPeriodicallyOn(kTwoPi, x) == (x >= 0 && x <= 1));
}
