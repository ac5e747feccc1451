/*
 * Implements a pattern fill that owns a list of pattern lines behind a pointer, along with a
 * scale, a line weight and flags. The constructors set the fill kind or copy it through Fill.
 * m_lines is allocated in every constructor, so it is never null, even after a move. Lines can be
 * read one at a time as views, copied into a sink, replaced from a view or appended.
 */
#include "ShapeKernel/HatchModel.h"

#include "PatternLines.h"

#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

struct HatchPattern::Lines
{
    std::vector<HatchLine> items;
};

HatchPattern::HatchPattern() : m_lines(std::make_unique<Lines>())
{
    setKind(kFillKindPattern);
}

HatchPattern::HatchPattern(const HatchPattern& other)
    : Fill(other), m_lines(std::make_unique<Lines>(*other.m_lines)), m_scale(other.m_scale),
      m_lineWeight(other.m_lineWeight), m_flags(other.m_flags)
{
}

HatchPattern::HatchPattern(HatchPattern&& other) noexcept
    : Fill(other), m_lines(std::make_unique<Lines>()), m_scale(other.m_scale), m_lineWeight(other.m_lineWeight),
      m_flags(other.m_flags)
{
    // The swap leaves the source with an empty list. Fill is copy-constructed here, because other
    // is a named lvalue.
    m_lines->items.swap(other.m_lines->items);
}

HatchPattern& HatchPattern::operator=(const HatchPattern& other)
{
    if (this != &other) {
        // The lines are copied before anything is assigned, so an exception during that copy
        // leaves this object unchanged.
        std::vector<HatchLine> copy = other.m_lines->items;
        Fill::operator=(other);
        m_scale = other.m_scale;
        m_lineWeight = other.m_lineWeight;
        m_flags = other.m_flags;
        m_lines->items.swap(copy);
    }
    return *this;
}

HatchPattern& HatchPattern::operator=(HatchPattern&& other) noexcept
{
    if (this != &other) {
        // Fill is copy-assigned, and the source's line list ends up empty.
        Fill::operator=(other);
        m_scale = other.m_scale;
        m_lineWeight = other.m_lineWeight;
        m_flags = other.m_flags;
        m_lines->items = std::move(other.m_lines->items);
        other.m_lines->items.clear();
    }
    return *this;
}

HatchPattern::~HatchPattern() = default;

std::uint64_t HatchPattern::patternLineCount() const
{
    return m_lines->items.size();
}

bool HatchPattern::patternLineView(std::uint64_t index, HatchLineView& view) const
{
    if (index >= m_lines->items.size()) {
        // An out-of-range index resets view to empty as well as returning false, so no stale data
        // survives.
        view = HatchLineView{};
        return false;
    }
    const HatchLine& line = m_lines->items[index];
    // The dash view points into the stored line's vector. It goes stale when that line's dashes or
    // the pattern's lines change.
    view = HatchLineView{line.angle(), line.baseX(), line.baseY(), line.offsetX(), line.offsetY(), line.dashesView()};
    return true;
}

bool HatchPattern::copyPatternLines(ArraySink<HatchLine>& sink) const
{
    return mervik::geometry::detail::copyLinesOut(m_lines->items, sink);
}

void HatchPattern::setPatternLines(ArrayView<HatchLine> lines)
{
    mervik::geometry::detail::assignLines(m_lines->items, lines);
}

void HatchPattern::appendPatternLine(const HatchLine& line)
{
    m_lines->items.push_back(line);
}

void HatchPattern::appendPatternLine(double angle, double baseX, double baseY, double offsetX, double offsetY,
                                     ArrayView<double> dashes)
{
    m_lines->items.push_back(HatchLine(angle, baseX, baseY, offsetX, offsetY, dashes));
}
