/*
 * Decodes text outline commands into geometry-kernel curves and samples curves into point lists.
 * walkOutline is the single walker: buildFillContourCurves groups its pieces into one composite
 * per contour, while buildStrokeCurves keeps them flat. sampleCurve2dSegments samples a curve with
 * a buffer that doubles until the kernel's sampler fits.
 */
#include "SceneResource/TextOutlineDecode.h"

#include <ShapeKernel/Interval.h>

namespace mervik::SceneBridge {

namespace {

std::size_t pointsOfVerb(std::uint32_t verb)
{
    // Gives the number of points each verb consumes. Close and unknown verbs consume none, so they
    // never stop the walk.
    switch (verb) {
    case MoveTo:
    case LineTo:
        return 1;
    case QuadTo:
        return 2;
    case CubicTo:
        return 3;
    default:
        return 0;
    }
}

// Walks the verbs with the pen and the contour start; calls onMove() before each move and piece(curve)
// for every line or Bézier piece. Stops at the first verb whose points are missing.
template <class OnMove, class OnLine, class OnSpline>
void walkOutline(const TextOutlineCommands& outline, OnMove onMove, OnLine onLine, OnSpline onSpline)
{
    const auto& p = outline.points;
    // The pen starts at (0,0), so any piece drawn before the first MoveTo starts there.
    geometry::Point2d pen(0.0, 0.0), start(0.0, 0.0);
    std::size_t k = 0;
    for (std::uint32_t verb : outline.verbs) {
        const std::size_t need = pointsOfVerb(verb);
        // k never exceeds the point count, because every step is checked before k advances. The
        // unsigned difference therefore cannot wrap.
        if (need > p.size() - k)
            return;
        switch (verb) {
        case MoveTo:
            // onMove runs before start and pen are reset, so the fill builder can finish the
            // previous contour first.
            onMove();
            start = pen = p[k];
            break;
        case LineTo:
            onLine(geometry::LineSeg2d(pen, p[k]));
            pen = p[k];
            break;
        case QuadTo:
            onSpline(makeQuadraticBezier2d(pen, p[k], p[k + 1]));
            pen = p[k + 1];
            break;
        case CubicTo:
            onSpline(makeCubicBezier2d(pen, p[k], p[k + 1], p[k + 2]));
            pen = p[k + 2];
            break;
        case Close:
            // Close does not move the pen back to start. It emits the closing line only when the
            // gap exceeds gTol.
            if (!(pen - start).isZeroLength(geometry::Context::gTol))
                onLine(geometry::LineSeg2d(pen, start));
            break;
        default:
            break;
        }
        k += need;
    }
}

} // namespace

std::vector<geometry::CompositeCurve2d> buildFillContourCurves(const TextOutlineCommands& outline)
{
    std::vector<geometry::CompositeCurve2d> contours;
    geometry::CompositeCurve2d current;
    // Only non-empty composites are kept, so repeated moves add nothing. The final flush keeps a
    // last contour that lacks a Close, left unclosed.
    auto flush = [&] {
        if (current.numCurves() > 0) {
            contours.push_back(std::move(current));
            current = geometry::CompositeCurve2d();
        }
    };
    walkOutline(
        outline, flush,
        [&](geometry::LineSeg2d&& line) { current.appendCurve(std::make_unique<geometry::LineSeg2d>(std::move(line))); },
        [&](geometry::SplineEnt2d&& spline) {
            current.appendCurve(std::make_unique<geometry::SplineEnt2d>(std::move(spline)));
        });
    flush();
    return contours;
}

StrokeCurves buildStrokeCurves(const TextOutlineCommands& outline)
{
    StrokeCurves curves;
    // Strokes are not grouped by contour, so moves need no action.
    walkOutline(
        outline, [] {}, [&](geometry::LineSeg2d&& line) { curves.lines.push_back(std::move(line)); },
        [&](geometry::SplineEnt2d&& spline) { curves.splines.push_back(std::move(spline)); });
    return curves;
}

geometry::SplineEnt2d makeQuadraticBezier2d(const geometry::Point2d& pen, const geometry::Point2d& control,
                                            const geometry::Point2d& end)
{
    const geometry::Point2d points[3] = {pen, control, end};
    // Degree 2 with clamped knots over a single span gives exactly the quadratic Bézier through
    // these three control points.
    return geometry::SplineEnt2d(2, geometry::KnotVector({0, 0, 0, 1, 1, 1}, 1e-9),
                                 geometry::ArrayView<geometry::Point2d>(points, 3), false);
}

geometry::SplineEnt2d makeCubicBezier2d(const geometry::Point2d& pen, const geometry::Point2d& control1,
                                        const geometry::Point2d& control2, const geometry::Point2d& end)
{
    const geometry::Point2d points[4] = {pen, control1, control2, end};
    return geometry::SplineEnt2d(3, geometry::KnotVector({0, 0, 0, 0, 1, 1, 1, 1}, 1e-9),
                                 geometry::ArrayView<geometry::Point2d>(points, 4), false);
}

bool sampleCurve2dSegments(const geometry::Curve2d& curve, double deviation, std::vector<geometry::Point2d>& points,
                           std::vector<double>& parameters)
{
    geometry::Interval interval;
    curve.getInterval(interval);
    // The buffer sizes tried are 256, 512, and so on up to 1048576, which is thirteen attempts.
    // After the 524288 try fails, the size doubles once more before the loop breaks.
    for (std::size_t capacity = 256;; capacity *= 2) {
        points.assign(capacity, geometry::Point2d(0.0, 0.0));
        parameters.assign(capacity, 0.0);
        geometry::ArraySink<geometry::Point2d> pointSink(points);
        geometry::ArraySink<double> parameterSink(parameters);
        // Both sinks write into the pre-sized vectors, and their counts give how much was filled,
        // so the vectors are cut back to that length.
        if (curve.getSegments(interval.lowerBound(), interval.upperBound(), deviation, pointSink, parameterSink)) {
            points.resize(pointSink.count);
            parameters.resize(parameterSink.count);
            return true;
        }
        if (capacity > 524288)
            break;
    }
    points.clear();
    parameters.clear();
    return false;
}

} // namespace mervik::SceneBridge
