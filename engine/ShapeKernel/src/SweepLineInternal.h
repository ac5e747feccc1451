#pragma once
// The sweep with a selectable status repair, for tests that compare the incremental repair with
// the full walk.

#include "ShapeKernel/SweepLine.h"

namespace mervik::geometry::detail {

// fullRepair: walk the whole status at every repair instead of checking the entries changed
// since the last one.
void runSweepSwLn(SweepSwLnEventCatcher& catcher, std::vector<SweepSwLnSegment>& segments,
                  const SweepSwLnTolerance& tolerance, bool fullRepair);

} // namespace mervik::geometry::detail
