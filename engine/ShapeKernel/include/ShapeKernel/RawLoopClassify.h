#pragma once
// Raw hatch loops and the decision which of them, and which points, are filled: duplicate and
// type filtering of the loops, the applied fill rule, and parity classification of sample points
// swept in x.

#include "ShapeKernel/Point2d.h"

#include <cstdint>
#include <vector>

namespace mervik::geometry {

// One raw hatch loop, closed implicitly. loopTypeFlags: 0x1 open, 0x2 external, 0x4 primary
// boundary, 0x8 and 0x100 further bits.
struct RawLoop
{
    std::vector<Point2d> points;
    std::uint32_t loopTypeFlags = 0;
    std::int32_t sourceLoopId = 0;
};

struct FillClassifyRequest
{
    std::vector<Point2d> points;
    std::vector<RawLoop> loops;
    std::vector<std::int32_t> loopEnabled; // a loop takes part when its entry exists and is nonzero
    std::vector<std::int32_t> loopPrimary;
    std::int32_t requestedMode = 0; // GeHatchRawAdapter::FillMode
    std::int32_t appliedRule = 0;   // GeHatchRawAdapter::RebuildResult::FillRule
    double tolerance = 0.0;
};

struct LoopClassification
{
    std::int32_t appliedFillRule = 0;
    std::int32_t fallbackPolicy = 0;
    std::vector<std::int32_t> fillBoundary;
    std::vector<std::int32_t> outerBoundary;
};

// 1 per filled point, in the order of request.points.
std::vector<std::uint8_t> classifyFillPoints(const FillClassifyRequest& request);

// The same over borrowed data.
std::vector<std::uint8_t> classifyFillPoints(const std::vector<Point2d>& points, const std::vector<RawLoop>& loops,
                                             const std::vector<std::int32_t>& loopEnabled,
                                             const std::vector<std::int32_t>& loopPrimary, std::int32_t requestedMode,
                                             std::int32_t appliedRule, double tolerance);

// Grid cell of a point for tol (tol below 1e-9 counts as 1e-9). The cell grows with the point's
// magnitude so that the rounded coordinates stay within 64 bits; non-finite coordinates fall into
// one cell of their own.
std::uint64_t cellKey(const Point2d& p, double tol);
// Equal for the same rounded points in the same or reversed order.
std::uint64_t loopSignature(const std::vector<Point2d>& points, double tol);

LoopClassification classifyRawLoops(const std::vector<RawLoop>& loops, std::int32_t fillRule, double tol);
std::vector<std::uint8_t> classifyFaceSamples(const std::vector<Point2d>& samples, const std::vector<RawLoop>& loops,
                                              double tol, std::int32_t appliedFillRule, std::int32_t fillRule);

} // namespace mervik::geometry
