#pragma once
// Character boxes that stand in for a linetype text marker without a text outline.
// Library-internal.

#include "ShapeKernel/LinetypeApplier.h"
#include "ShapeKernel/Point2d.h"

#include <string_view>
#include <vector>

namespace mervik::geometry::detail {

// Metrics of the boxes of one text, in model units.
struct TextBoxMetrics
{
    double height = 1.0;
    double width = 0.6;
    double slant = 0.0;
    double advance = 0.75;
    bool vertical = false;
};

// Metrics from the element's (scaled) shape scale and the resolved style, or null for none.
TextBoxMetrics textBoxMetrics(double shapeScale, const LinetypeApplier::TextStyleInfo* style);

// Appends the closed five-point box outlines in marker-local (x, y): one per byte that is not a
// space, or a single box for an empty text.
void appendTextBoxOutline(std::string_view text, const TextBoxMetrics& metrics, std::vector<Point2d>& out);

// The outline of appendTextBoxOutline from the process-wide cache, computing and inserting it on
// a miss. The reference stays valid for the life of the process. Thread-safe.
const std::vector<Point2d>& cachedTextBoxOutline(std::string_view text, const TextBoxMetrics& metrics);

} // namespace mervik::geometry::detail
