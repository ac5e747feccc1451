/*
 * Filled by normalizeLoops. valid is set only when a primary outer loop is chosen, and
 * sweepEventCount stays 0 unless counting was requested.
 */
#pragma once
// The record behind GeHatchRawAdapter::Result.

#include "ShapeKernel/GeHatchRawAdapter.h"

struct GeHatchRawAdapter::Result::Record
{
    bool valid = false;
    Loop primaryOuterLoop;
    std::vector<Loop> primaryInnerLoops;
    std::vector<HatchSolidFillComponent2d> components;
    std::vector<SimpleLoop> boundarySimpleLoops;
    std::vector<Loop> fillBoundaries;
    RebuildResult rebuildResult;
    std::uint64_t sweepEventCount = 0;
};
