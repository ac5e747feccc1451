#pragma once
// Numeric operations of stroke and pattern hatching: the strokes of one scanline, tolerances from
// a boundary's extents, boundary extents, the pattern density check and the signed loop area.
// All reentrant; bad input gives empty or unchanged outputs.

#include "ShapeKernel/Extents.h"
#include "ShapeKernel/HatchDiscretizer.h"
#include "ShapeKernel/HatchLine.h"
#include "ShapeKernel/SweepLine.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mervik::geometry {

struct PatternTolerances
{
    double pointTolerance = 0.0;
    double lengthTolerance = 0.0;
};

// One vertical stroke at scan x per index pair whose heights differ by more than minimumSpan.
// Pairs with an index that is negative as int32 or not below the segment count are skipped.
void appendScanlineSpans(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                         const std::vector<SweepSwLnSegment>& segments, double scanX, double minimumSpan,
                         std::vector<HatchDiscretizer::StrokeSegment2d>& out);

double extentsToleranceCandidate(const Point2d& minPoint, const Point2d& maxPoint, double lengthValue);
void patternTolerancesFromExtents(PatternTolerances& out, const Point2d& minPoint, const Point2d& maxPoint,
                                  double base);
void tightenLengthTolerance(PatternTolerances& tolerances, double lengthValue);
// Widens extents by the outer loop and then each hole (a repeated closing point left out).
void addLoopsToExtents(ArrayView<Point2d> outer, const std::vector<std::vector<Point2d>>& holes,
                       Extents2d& extents);

// Half the summed line crossings over all boxes; out extents get the turned boxes, the segment
// estimate the dash-weighted crossings.
double estimatePatternLineCount(const std::vector<Extents2d>& boxes, const std::vector<HatchLine>& lines,
                                double scale, double angle, Extents2d& extents, double& segmentEstimate);

// False (with withinBudget false) only when a hatch of 11 or more loops would exceed lineBudget;
// tooDense marks a hatch to be drawn simplified.
bool checkPatternDensity(const std::vector<Extents2d>& boxes, const std::vector<HatchLine>& lines, double scale,
                         double angle, std::uint32_t loopCount, std::uint32_t lineBudget, bool strictBudget,
                         const std::vector<Point2d>* outerLoop, bool& tooDense, bool& withinBudget);

// Shoelace area with the closing edge; positive counter-clockwise, 0 below three points.
double signedPolygonArea(ArrayView<Point2d> points);

} // namespace mervik::geometry
