// Outline commands as geometry-kernel curves: one closed composite per contour for filling, or the
// flat pieces for stroking; Bézier pieces as B-splines; and sampling a 2D curve with a growing buffer.
// Decoding reads only verbs and points and stops at the first verb whose points are missing.
#pragma once

#include "SceneResource/TextOutlineVectorize.h"

#include <ShapeKernel/CompositeCurve2d.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/SplineEnt.h>

#include <vector>

namespace mervik::SceneBridge {

struct StrokeCurves
{
    std::vector<geometry::SplineEnt2d> splines;
    std::vector<geometry::LineSeg2d> lines;
};

// One composite per contour with at least one piece, in verb order; a close adds the closing line
// unless the pen is already at the contour's start.
std::vector<geometry::CompositeCurve2d> buildFillContourCurves(const TextOutlineCommands& outline);
// Lines (closing lines included) and Bézier pieces, each in verb order.
StrokeCurves buildStrokeCurves(const TextOutlineCommands& outline);

geometry::SplineEnt2d makeQuadraticBezier2d(const geometry::Point2d& pen, const geometry::Point2d& control,
                                            const geometry::Point2d& end);
geometry::SplineEnt2d makeCubicBezier2d(const geometry::Point2d& pen, const geometry::Point2d& control1,
                                        const geometry::Point2d& control2, const geometry::Point2d& end);

// Samples the whole curve within deviation into points and parameters, starting with room for 256
// points and doubling up to 1048576. False, with both vectors empty, when even that does not fit or
// the curve cannot be sampled.
bool sampleCurve2dSegments(const geometry::Curve2d& curve, double deviation, std::vector<geometry::Point2d>& points,
                           std::vector<double>& parameters);

} // namespace mervik::SceneBridge
