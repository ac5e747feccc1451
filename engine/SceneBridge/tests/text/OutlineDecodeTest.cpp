// Outline commands decoded into contour and stroke curves, and 2D curve sampling with its growing buffer.
#include "SceneResource/TextOutlineDecode.h"

#include <ShapeKernel/Interval.h>

#include <gtest/gtest.h>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;

// Verb codes as the cases below use them: 0 starts a contour, 1 draws a line, 2 a quadratic, 3 a
// cubic, 4 closes, and 7 is skipped.
TextOutlineCommands outline(std::vector<std::uint32_t> verbs, std::vector<Point2d> points)
{
    TextOutlineCommands o;
    o.verbs = std::move(verbs);
    o.points = std::move(points);
    return o;
}

void expectAt(const geometry::Curve2d& curve, double param, Point2d p, const char* label)
{
    const Point2d at = curve.evalPoint(param);
    // Compared to 1e-12, which is tight enough that only the exact expected point passes.
    EXPECT_NEAR(at.x, p.x, 1e-12) << label;
    EXPECT_NEAR(at.y, p.y, 1e-12) << label;
}

TEST(OutlineDecode, ContoursAndStrokePiecesFollowTheVerbs)
{
    const std::vector<Point2d> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case
    {
        const char* label;
        TextOutlineCommands commands;
        std::vector<std::uint64_t> piecesPerContour;
        std::size_t lines, splines;
    };
    const Case cases[] = {
        {"square: three lines and the closing line", outline({0, 1, 1, 1, 4}, square), {4}, 4, 0},
        {"a contour already back at its start gets no closing line",
         outline({0, 1, 1, 1, 1, 4}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), {4}, 4, 0},
        {"two moves in a row: the first makes no contour", outline({0, 0, 1, 1, 4}, {{5, 5}, {0, 0}, {1, 0}, {1, 1}}),
         {3}, 3, 0},
        {"a close right after a move adds nothing", outline({0, 4}, {{2, 2}}), {}, 0, 0},
        {"verb 7 is skipped and consumes no point", outline({0, 7, 1, 1, 7, 1, 4}, square), {4}, 4, 0},
        {"two contours", outline({0, 1, 1, 4, 0, 2, 4}, {{0, 0}, {1, 0}, {1, 1}, {5, 5}, {6, 6}, {7, 5}}), {3, 2}, 4,
         1},
        {"a cubic piece", outline({0, 3}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}), {1}, 0, 1},
        {"a verb short of points ends the decoding", outline({0, 1, 3, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), {1}, 1,
         0},
        {"a line with no point left", outline({0, 1, 1}, {{0, 0}, {1, 0}}), {1}, 1, 0},
    };
    for (const Case& c : cases) {
        // Both builders read the same commands, and each case checks both against one set of
        // counts.
        const auto contours = buildFillContourCurves(c.commands);
        ASSERT_EQ(contours.size(), c.piecesPerContour.size()) << c.label;
        for (std::size_t k = 0; k < contours.size(); ++k)
            EXPECT_EQ(contours[k].numCurves(), c.piecesPerContour[k]) << c.label << " contour " << k;
        const StrokeCurves stroke = buildStrokeCurves(c.commands);
        EXPECT_EQ(stroke.lines.size(), c.lines) << c.label;
        EXPECT_EQ(stroke.splines.size(), c.splines) << c.label;
    }
}

TEST(OutlineDecode, AQuadraticBecomesADegreeTwoSplineAndMovesThePen)
{
    const StrokeCurves curves = buildStrokeCurves(outline({0, 2, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 0}}));
    ASSERT_EQ(curves.splines.size(), 1u);
    ASSERT_EQ(curves.lines.size(), 1u);
    const geometry::SplineEnt2d& spline = curves.splines.front();
    EXPECT_EQ(spline.degree(), 2);
    EXPECT_EQ(spline.numControlPoints(), 3);
    expectAt(spline, spline.startParam(), {0, 0}, "through the pen");
    expectAt(spline, spline.endParam(), {2, 0}, "through the end point");
    // At the middle parameter the quadratic is 0.25*(0,0) + 0.5*(1,1) + 0.25*(2,0), which is (1,
    // 0.5).
    expectAt(spline, 0.5 * (spline.startParam() + spline.endParam()), {1, 0.5}, "the quadratic's middle");
    // The line command after the quadratic starts at (2,0), showing that the spline moved the pen
    // to its end.
    EXPECT_EQ(curves.lines.front().startPoint().x, 2.0) << "the next line starts at the spline's end";

    const geometry::SplineEnt2d cubic = makeCubicBezier2d({0, 0}, {0, 1}, {1, 1}, {1, 0});
    EXPECT_EQ(cubic.degree(), 3);
    // At parameter 0.5 the cubic is (1/8)(0,0) + (3/8)(0,1) + (3/8)(1,1) + (1/8)(1,0), which is
    // (0.5, 0.75).
    expectAt(cubic, 0.5, {0.5, 0.75}, "the cubic's middle");
}

// A curve whose sampling yields exactly `need` points and fails while the sinks hold fewer; it records
// the capacities it was offered.
class DemandingCurve final : public geometry::Curve2d
{
public:
    explicit DemandingCurve(std::size_t need) : m_need(need) {}
    // Mutable so the const getSegments can record each capacity it is offered.
    mutable std::vector<std::size_t> offered;

    std::unique_ptr<geometry::Geometry> clone() const override { return std::make_unique<DemandingCurve>(m_need); }
    void getInterval(geometry::Interval& interval) const override { interval = geometry::Interval(0.0, 1.0); }
    Point2d closestPointTo(const Point2d& p, const geometry::Tol&) const override { return p; }
    Point2d evalPoint(double t) const override { return {t, 0.0}; }
    bool getSegments(double, double, double, geometry::ArraySink<Point2d>& points,
                     geometry::ArraySink<double>& params) const override
    {
        offered.push_back(points.capacity);
        // Counts are reset first, so a failed call leaves both sinks empty.
        points.count = params.count = 0;
        if (points.capacity < m_need || params.capacity < m_need)
            return false;
        for (std::size_t k = 0; k < m_need; ++k) {
            points.append(Point2d(double(k), 0.0));
            params.append(double(k));
        }
        return true;
    }

private:
    std::size_t m_need;
};

TEST(OutlineDecode, SamplingGrowsItsBufferUntilTheCurveFits)
{
    std::vector<Point2d> points;
    std::vector<double> params;
    const DemandingCurve three00(300);
    ASSERT_TRUE(sampleCurve2dSegments(three00, 0.01, points, params));
    EXPECT_EQ(points.size(), 300u);
    EXPECT_EQ(params.size(), 300u);
    // 256 is too small for 300 points, so the buffer doubles to 512, which fits. Exactly two
    // offers are made.
    EXPECT_EQ(three00.offered, (std::vector<std::size_t>{256, 512}));

    const DemandingCurve tooMany(1048577);
    EXPECT_FALSE(sampleCurve2dSegments(tooMany, 0.01, points, params));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(params.empty());
    // The offers run from 2^8 to 2^20, which is 13 tries. All of them are short of 1048577, so
    // sampling gives up and leaves both outputs empty.
    ASSERT_EQ(tooMany.offered.size(), 13u) << "256 doubled up to 1048576";
    EXPECT_EQ(tooMany.offered.back(), 1048576u);

    // A real curve: a line sampled into its end points.
    ASSERT_TRUE(sampleCurve2dSegments(geometry::LineSeg2d(Point2d(0, 0), Point2d(3, 4)), 0.01, points, params));
    EXPECT_EQ(points.size(), params.size());
    EXPECT_EQ(points.back().x, 3.0);
}

} // namespace
} // namespace mervik::SceneBridge
