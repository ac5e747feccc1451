#pragma once
// Rebuild of raw hatch loops that cross, overlap or repeat into clean, non-crossing boundary
// loops with nesting depth, orientation, type flags and source loop ids.

#include "ShapeKernel/GeHatchRawAdapter.h"
#include "ShapeKernel/RawLoopClassify.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mervik::geometry {

struct VertexTable
{
    std::vector<Point2d> points;
    std::unordered_map<std::uint64_t, std::int32_t> byCell;
};

// Index of the vertex in the point's grid cell; a new cell appends the point.
std::int32_t snapVertex(double tol, VertexTable& table, const Point2d& point);

// Cuts the loops at their crossings, keeps the border between filled and unfilled faces (fill
// rule 0 even-odd, 1 or 2 primary boundary where every loop lies inside a primary one) and writes
// it to out: even-depth loops counter-clockwise, odd-depth loops clockwise. out is emptied first.
// A tolerance below 1e-9 counts as 1e-9; loops with a non-finite point take no part. False when
// no boundary loop results.
bool rebuildBoundaryLoops(const std::vector<RawLoop>& loops, double tol, std::int32_t fillRule,
                          GeHatchRawAdapter::RebuildResult& out);

} // namespace mervik::geometry
