#pragma once
// Helpers for turning 3D curves into drawable geometry without losing precision: a sampled
// bounding box, a tolerance and local origin from it, and appending a curve's samples to a loop.

#include "ShapeKernel/Point3d.h"

namespace mervik::geometry {

class Curve3d;

struct DiscretizationStabilityHint
{
    double tolerance = 0.001;
    Point3d localOrigin{0.0, 0.0, 0.0}; // subtract before converting to float
};

struct CurveSampleBounds
{
    bool valid = false; // at least one sample was added
    Point3d minPoint{0.0, 0.0, 0.0};
    Point3d maxPoint{0.0, 0.0, 0.0};
};

// Grows `bounds` by at most five samples of the curve (an estimate: bulges between samples are
// missed). Curves with an unbounded or non-finite interval leave it unchanged.
void sampleCurveBounds(const Curve3d& curve, CurveSampleBounds& bounds);

// Tolerance 0.001 / max(scale, 0.1); the box centre as local origin once any coordinate reaches
// `farThreshold` in magnitude.
DiscretizationStabilityHint estimateDiscretizationStability(const Point3d& minPoint, const Point3d& maxPoint,
                                                            bool hasBounds, float scale, double farThreshold);

// Appends the curve's segmentation to `loop` (never cleared), dropping a first sample that repeats
// the loop's last point within max(tolerance, joinTolerance). False, with the loop unchanged,
// when the curve cannot be segmented into 32768 samples, gives fewer than two, or does not fit.
bool appendCurveSamplesToLoop(const Curve3d& curve, double tolerance, ArraySink<Point3d>& loop,
                              double joinTolerance);

} // namespace mervik::geometry
