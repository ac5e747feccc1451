/*
 * Checks KnotVector's tolerance-based queries, the counting of repeated knots, the folding of
 * near-equal knots into distinct values, and how copies into undersized sinks fail.
 */
#include "ShapeKernel/KnotVector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mervik::geometry;

TEST(KnotVector, ToleranceQueries)
{
    const KnotVector unit{0.0, 1.0};
    // With the default tolerance of 1e-9, -1e-9 and 1 + 1e-9 still count as inside, while -2e-9
    // does not.
    EXPECT_TRUE(unit.contains(-1e-9));
    EXPECT_TRUE(unit.contains(1 + 1e-9));
    EXPECT_FALSE(unit.contains(-2e-9));
    EXPECT_FALSE(KnotVector().contains(0));
    // A drop of 5e-10 is within tolerance; a drop of 0.1 is not.
    EXPECT_TRUE(KnotVector({1.0, 0.9999999995}).isNonDecreasing());
    EXPECT_FALSE(KnotVector({1.0, 0.9}).isNonDecreasing());

    KnotVector k;
    k.setTolerance(1e-3);
    k.append(1).append(0.5);
    EXPECT_FALSE(k.isNonDecreasing());
    k.clear();
    EXPECT_EQ(k.tolerance(), 1e-3);

    // Unlike clear, which keeps 1e-3, moving leaves the source empty and back at the default
    // tolerance.
    KnotVector moved(std::move(k));
    EXPECT_EQ(moved.tolerance(), 1e-3);
    EXPECT_TRUE(k.isEmpty());
    EXPECT_EQ(k.tolerance(), 1e-9);
}

TEST(KnotVector, MultiplicityAndDistinctFolding)
{
    const KnotVector k{0.0, 0.0, 0.5, 1.0, 1.0};
    // Each index reports the size of its run of equal knots; index 5 is past the end and gives 0.
    const int expected[] = {2, 2, 1, 2, 2, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(k.multiplicityAt(static_cast<std::uint64_t>(i)), expected[i]) << i;

    struct Case
    {
        KnotVector knots;
        std::vector<double> values;
        std::vector<int> multiplicities;
    } cases[] = {
        {{0.0, 0.0, 0.5, 1.0, 1.0}, {0, 0.5, 1}, {2, 1, 2}},
        // Folding compares with the last value written, not the previous knot.
        {{0.0, 1e-9, 2e-9}, {0, 2e-9}, {2, 1}},
        {{3.0}, {3}, {1}},
        {KnotVector(), {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> values(8);
        std::vector<int> mult(8);
        ArraySink<double> vs(values);
        ArraySink<int> ms(mult);
        ASSERT_TRUE(c.knots.getDistinctKnots(vs, ms));
        values.resize(vs.count);
        mult.resize(ms.count);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(mult, c.multiplicities);
        ArraySink<double> only(values.data(), values.size());
        EXPECT_TRUE(c.knots.getDistinctKnots(only));
    }

    // k has three distinct values and five knots, so neither fits two slots: both copies fail and
    // reset the count.
    double two[2];
    ArraySink<double> small(two, 2);
    EXPECT_FALSE(k.getDistinctKnots(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<double> copy(two, 2);
    EXPECT_FALSE(k.copyValues(copy));
    EXPECT_EQ(copy.count, 0u);
}
