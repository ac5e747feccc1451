#pragma once
// Writing collected samples into a pair of caller sinks.

#include "ShapeKernel/Context.h"

#include <vector>

namespace mervik::geometry::detail {

// Points first, then parameters; a sink that is too small ends the call with false (the
// parameter sink untouched when the points did not fit).
template <typename P>
bool writeSamples(const std::vector<P>& pts, const std::vector<double>& params, ArraySink<P>& points,
                  ArraySink<double>& paramSink)
{
    if (!points.assign(pts.data(), pts.size()))
        return false;
    return paramSink.assign(params.data(), params.size());
}

} // namespace mervik::geometry::detail
