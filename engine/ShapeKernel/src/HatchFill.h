#pragma once
// Library-internal machinery of solid fills and stroke hatches: loop preparation, the loop
// nesting tree, plane frames, the stroke scanline core and the region fill.

#include "ShapeKernel/HatchDiscretizer.h"
#include "ShapeKernel/HatchSolidFillComponent2d.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct StrokeDiagnosticsAccess
{
    static void setLists(HatchDiscretizer::StrokeResult2d& result,
                         std::vector<HatchDiscretizer::SweepMismatchSample> samples,
                         std::vector<HatchDiscretizer::SweepMismatchHotspot> hotspots,
                         std::vector<HatchDiscretizer::SweepMismatchHotspot> fillHotspots,
                         std::vector<HatchDiscretizer::SweepMismatchHotspot> textboxHotspots);
};

namespace mervik::geometry::hatch {

using Loop = std::vector<Point2d>;
using Loop3d = std::vector<Point3d>;

// Absolute distance within which a point counts as on a loop edge.
inline constexpr double kOnEdge = 1e-9;

// One accepted loop of a fill; element 0 of a list is always the outer loop.
struct PreparedLoop
{
    Loop points;             // close points merged, counter-clockwise
    double area = 0.0;       // absolute shoelace area
    std::int32_t parent = -1;
    std::int32_t depth = 0;
    bool isHole = false;     // set by the filling code from the hole classification
    std::vector<std::int32_t> children; // ascending
    std::int32_t sourceIndex = -1;      // index in the caller's hole list; -1 for the outer loop
};

// Right-handed plane frame: yAxis = normal x xAxis, all unit length.
struct PlaneFrame
{
    Point3d origin;
    Vector3d xAxis;
    Vector3d yAxis;
    Vector3d normal;

    Point2d toPlane(const Point3d& p) const
    {
        const Vector3d v = p - origin;
        return {v.dotProduct(xAxis), v.dotProduct(yAxis)};
    }
    // A z of the plane point is ignored.
    Point3d toWorld(double x, double y) const { return origin + xAxis * x + yAxis * y; }
};

struct LoopNode
{
    Loop points;
    std::vector<std::unique_ptr<LoopNode>> children;
};
using LoopTree = std::vector<std::unique_ptr<LoopNode>>;

inline double effectiveTolerance(double tolerance)
{
    return tolerance > 1e-9 ? tolerance : 1e-9;
}

// True when every coordinate of every point is finite.
bool allFinite(ArrayView<Point2d> points);
bool allFinite(ArrayView<Point3d> points);

// Drops points within t of the last kept one, then a last point within t of the first.
void mergeClosePoints(Loop& points, double t);
// Merged, at least 3 points, |area| > t^2, counter-clockwise; false otherwise.
bool normalizeLoop2d(ArrayView<Point2d> source, double t, Loop& out);
// On an edge within an absolute 1e-9, or inside by crossing parity. A loop needs 3 points.
bool pointInOrOnLoop(const Point2d& p, const Loop& loop);
// True when a lies at least partly inside or on b.
bool loopTouchesLoop(const Loop& a, const Loop& b);
// The outer loop (already normalised) and the used holes with parents, depths and children.
// strict: holes excluded by type or outside the outer loop fail; lenient: only text boxes are
// skipped and outside holes dropped.
bool buildPreparedLoops(const Loop& outer, const std::vector<Loop>& holes, ArrayView<std::uint32_t> holeTypes,
                        std::int32_t fillStyle, double t, bool strict, std::vector<PreparedLoop>& out);
// One bit per depth, true = cut out. False for an unknown fill style (out unchanged).
bool classifyHoleLoops(std::int32_t fillStyle, const std::vector<std::int32_t>& depths, std::vector<bool>& out);
// classifyHoleLoops over loops 1.. of the list, written into isHole.
bool markHoleLoops(std::int32_t fillStyle, std::vector<PreparedLoop>& loops);

// Compatibility words of the typed span rules, one per prepared loop: the outer loop's from
// outerType, each hole's from its type word (2 without one); under fill style 1 holes deeper than
// 1 lose their type bits 1 and 2.
std::vector<std::uint32_t> loopCompatWords(const std::vector<PreparedLoop>& loops,
                                           const std::vector<std::uint32_t>& holeTypes, std::uint32_t outerType,
                                           std::int32_t fillStyle);

void insertLoop(LoopTree& tree, Loop points);
void insertLoopNode(LoopTree& siblings, std::unique_ptr<LoopNode> node);

PlaneFrame buildPlaneFrame(const Point3d& origin, const Vector3d& normal);
// Every point of a planar 3D loop in the frame's plane coordinates.
Loop toPlane(const PlaneFrame& frame, ArrayView<Point3d> loop);

// Span on a scanline: lower and upper ordinate in the hatch frame.
using Interval = std::pair<double, double>;

// The final intervals of one scanline record as seen from each side of the scanline: right holds
// what the region covers just beyond it (towards larger x), left what it covers just before it.
// Between two scanlines with no vertex in between, the right intervals of the first and the left
// intervals of the second bound the same trapezoids.
struct ScanlineSideIntervals
{
    std::vector<Interval> right;
    std::vector<Interval> left;
};

// The stroke hatch workers (the scanline core takes prepared loops with isHole and depth set).
bool hatchStroke2d(const Loop& outer, const std::vector<Loop>& holes, const HatchDiscretizer::StrokeParams& params,
                   HatchDiscretizer::StrokeResult2d& result);
// sideIntervals, when given, receives one entry per scanline record of the result; extraScanlines,
// when given, holds further scanline positions in the hatch frame, ascending.
bool sweepStrokeScanlines(const std::vector<PreparedLoop>& loops, const std::vector<Loop>& textBoxes,
                          const HatchDiscretizer::StrokeParams& params, HatchDiscretizer::StrokeResult2d& result,
                          std::vector<ScanlineSideIntervals>* sideIntervals = nullptr,
                          const std::vector<double>* extraScanlines = nullptr);
bool hatchStroke3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const HatchDiscretizer::StrokeParams& params,
                   HatchDiscretizer::StrokeResult3d& result);

// Region fill: triangulates the filled loops of the tree rooted at loop 0 into mesh (appends).
bool fillByRegions(const std::vector<PreparedLoop>& loops, std::int32_t fillStyle, double tolerance,
                   LineWeightDiscretizer::Mesh& mesh);
bool segmentsIntersect2d(const Point2d& p1, const Point2d& p2, const Point2d& q1, const Point2d& q2);

// Solid fill workers.
bool fillSolid2d(const Loop& outer, const std::vector<Loop>& holes, const HatchDiscretizer::Params& params,
                 HatchDiscretizer::Result& result);
bool fillComponents(const std::vector<HatchSolidFillComponent2d>& components, const HatchDiscretizer::Params& params,
                    HatchDiscretizer::Result& result, bool buildRenderMesh);
bool fillByScanlines(const std::vector<PreparedLoop>& loops, const HatchDiscretizer::Params& params, double t,
                     LineWeightDiscretizer::Mesh& mesh);
bool fillSolidLoops2d(const std::vector<HatchDiscretizer::BoundaryLoop2d>& loops,
                      const HatchDiscretizer::Params& params, HatchDiscretizer::Result& result);
bool fillSolid3d(const Loop3d& outer, const std::vector<Loop3d>& holes, const HatchDiscretizer::Params& params,
                 HatchDiscretizer::Result& result);
bool fillSolidLoops3d(const std::vector<HatchDiscretizer::BoundaryLoop3d>& loops,
                      const HatchDiscretizer::Params& params, HatchDiscretizer::Result& result);

// Pattern hatch workers (the pattern caches are theirs).
bool hatchPattern2d(const Loop& outer, const std::vector<Loop>& holes, const HatchDiscretizer::PatternParams& params,
                    HatchDiscretizer::PatternResult2d& result);
bool hatchPattern3d(const Loop3d& outer, const std::vector<Loop3d>& holes,
                    const HatchDiscretizer::PatternParams& params, HatchDiscretizer::PatternResult3d& result);

} // namespace mervik::geometry::hatch
