#pragma once
// The list operations that hatch patterns and pattern parameters share. Library-internal.

#include "ShapeKernel/HatchLine.h"

#include <vector>

namespace mervik::geometry::detail {

// Count 0 first; false (count 0) when the sink is too small or has no buffer; else each line is
// copy-assigned into its constructed slot.
inline bool copyLinesOut(const std::vector<HatchLine>& lines, ArraySink<HatchLine>& sink)
{
    sink.count = 0;
    if (sink.capacity < lines.size())
        return false;
    for (const HatchLine& line : lines) {
        if (sink.data == nullptr || sink.count >= sink.capacity) {
            sink.count = 0;
            return false;
        }
        sink.data[sink.count++] = line;
    }
    return true;
}

// Replaces the list by deep copies of the viewed lines; a null data pointer counts as empty.
inline void assignLines(std::vector<HatchLine>& lines, ArrayView<HatchLine> view)
{
    // Copied first: the view may point into the list itself.
    std::vector<HatchLine> copies;
    if (!view.empty())
        copies.assign(view.begin(), view.end());
    lines.clear();
    lines.reserve(copies.size());
    for (HatchLine& line : copies)
        lines.push_back(std::move(line));
}

} // namespace mervik::geometry::detail
