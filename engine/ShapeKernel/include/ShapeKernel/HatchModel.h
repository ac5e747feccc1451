#pragma once
// Caller-facing description of how a closed region is filled: a plain fill, or a hatch pattern
// made of families of parallel dashed lines. Pure data: nothing is validated or computed.

#include "ShapeKernel/HatchLine.h"
#include "ShapeKernel/LineWeightDiscretizer.h"

#include <cstdint>
#include <memory>

enum FillKind : std::int32_t { kFillKindPlain = 0, kFillKindPattern = 2 };

class Fill
{
public:
    double deviation() const { return m_deviation; }
    void setDeviation(double value) { m_deviation = value; }
    FillKind kind() const { return m_kind; }
    void setKind(FillKind kind) { m_kind = kind; }
    std::uint32_t solidColor() const { return m_solidColor; }
    void setSolidColor(std::uint32_t color) { m_solidColor = color; }

private:
    double m_deviation = 0.0;
    FillKind m_kind = kFillKindPlain;
    std::uint32_t m_solidColor = 0xFFFFFFFFu;
};

// A read-only look at one line of a pattern; the dash view points into the line's own storage
// and stays valid while the pattern and that line are unchanged.
struct HatchLineView
{
    double angle = 0.0;
    double baseX = 0.0;
    double baseY = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    mervik::geometry::ArrayView<double> dashes;
};

// Copies are deep; a move takes the lines over and leaves the source its scalar fields and no lines.
class HatchPattern : public Fill
{
public:
    HatchPattern();
    HatchPattern(const HatchPattern& other);
    HatchPattern(HatchPattern&& other) noexcept;
    HatchPattern& operator=(const HatchPattern& other);
    HatchPattern& operator=(HatchPattern&& other) noexcept;
    ~HatchPattern();

    double patternScale() const { return m_scale; }
    void setPatternScale(double scale) { m_scale = scale; }
    LineWeight patternLineWeight() const { return m_lineWeight; }
    void setPatternLineWeight(LineWeight weight) { m_lineWeight = weight; }

    bool isDraft() const { return flag(kDraft); }
    void setDraft(bool on) { setFlag(kDraft, on); }
    bool isExternal() const { return flag(kExternal); }
    void setExternal(bool on) { setFlag(kExternal, on); }
    bool isAlignedToCenter() const { return flag(kAlignedToCenter); }
    void setAlignedToCenter(bool on) { setFlag(kAlignedToCenter, on); }
    bool isEmpty() const { return flag(kEmpty); }
    void setEmpty(bool on) { setFlag(kEmpty, on); }
    bool isSolid() const { return flag(kSolid); }
    void setSolid(bool on) { setFlag(kSolid, on); }

    std::uint64_t patternLineCount() const;
    // False, with every member of the view zeroed, when the index is out of range.
    bool patternLineView(std::uint64_t index, HatchLineView& view) const;
    // Copy-assigns each line into the sink's constructed slots; count 0 and false when it cannot take all.
    bool copyPatternLines(mervik::geometry::ArraySink<HatchLine>& sink) const;
    void setPatternLines(mervik::geometry::ArrayView<HatchLine> lines);
    void appendPatternLine(const HatchLine& line);
    void appendPatternLine(double angle, double baseX, double baseY, double offsetX, double offsetY,
                           mervik::geometry::ArrayView<double> dashes);

private:
    enum : std::uint32_t { kDraft = 1u, kExternal = 2u, kAlignedToCenter = 4u, kEmpty = 8u, kSolid = 16u };
    bool flag(std::uint32_t bit) const { return (m_flags & bit) != 0; }
    void setFlag(std::uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    struct Lines;
    std::unique_ptr<Lines> m_lines;
    double m_scale = 1.0;
    LineWeight m_lineWeight = kLineWeightByLayer;
    std::uint32_t m_flags = 0;
};
