#pragma once
// Linetypes: an ordered list of dashes, gaps, dots, text, shapes and complex symbols repeated
// along a curve, with the declared length of one repetition.
//
// LinetypeDash and Linetype are value handles over one owned heap record: copies are deep.
// A moved-from LinetypeDash holds no record and may only be destroyed or move-assigned; a
// moved-from Linetype keeps its pattern length and has no dashes. Neither type is synchronised.

#include "ShapeKernel/Context.h"

#include <cstdint>
#include <memory>
#include <string_view>

// Opaque complex-symbol data: stored, copied and handed on unchanged, never read here.
struct ComplexSymbolView
{
    std::int32_t kind = 0;
    std::uint64_t symbol = 0;
    std::int32_t variant = 0;
    std::uint64_t data0 = 0;
    std::uint64_t data1 = 0;
    std::uint64_t data2 = 0;
    double scale = 1.0;
};

class LinetypeDash
{
public:
    enum ElementType : std::int32_t { Dash = 0, Text = 1, Shape = 2, ComplexSymbol = 3 };

    // Offset of an embedded symbol from its anchor, in the symbol's rotated frame.
    struct offset
    {
        double x = 0.0;
        double y = 0.0;
    };

    // Flag word bits.
    static constexpr std::uint16_t kRotationAbsolute = 0x1;
    static constexpr std::uint16_t kEmbeddedTextString = 0x2;
    static constexpr std::uint16_t kEmbeddedShape = 0x4;
    static constexpr std::uint16_t kRotationUpright = 0x8;

    LinetypeDash();
    ~LinetypeDash();
    LinetypeDash(const LinetypeDash& other);
    LinetypeDash& operator=(const LinetypeDash& other);
    // Takes the source's record; the source holds none afterwards.
    LinetypeDash(LinetypeDash&& other) noexcept;
    LinetypeDash& operator=(LinetypeDash&& other) noexcept;

    ElementType elementType() const;
    // Raw access: does not make the flags agree.
    void setElementType(ElementType type);
    // > 0 dash, < 0 gap of the absolute length, 0 dot.
    double length() const;
    void setLength(double length);
    double shapeScale() const;
    void setShapeScale(double scale);
    // Radians.
    double shapeRotation() const;
    void setShapeRotation(double radians);
    std::uint16_t flags() const;
    // Raw access: does not make the element type agree.
    void setFlags(std::uint16_t flags);
    std::uint16_t shapeNumber() const;
    void setShapeNumber(std::uint16_t number);
    offset shapeOffset() const;
    void setShapeOffset(offset value);
    void setShapeOffset(double x, double y);
    bool textStyleIsShapeFile() const;
    void setTextStyleIsShapeFile(bool value);
    std::uint64_t styleHandle() const;
    void setStyleHandle(std::uint64_t handle);
    ComplexSymbolView complexSymbolView() const;
    void setComplexSymbolView(const ComplexSymbolView& view);

    bool isRotationAbsolute() const;
    void setRotationAbsolute(bool on);
    bool isEmbeddedTextString() const;
    // Setting also makes the element a Text; clearing leaves the type.
    void setEmbeddedTextString(bool on);
    bool isEmbeddedShape() const;
    // Setting also makes the element a Shape; clearing leaves the type.
    void setEmbeddedShape(bool on);
    bool isRotationUpright() const;
    void setRotationUpright(bool on);
    bool isComplexSymbol() const;
    // True: type ComplexSymbol. False: a ComplexSymbol becomes a Dash, other types stay.
    void setComplexSymbol(bool on);

    // Byte strings of any content, zero bytes included. A view stays valid until that string is
    // set again or the element is destroyed or assigned.
    std::string_view textStringView() const;
    void setTextString(std::string_view text);
    std::string_view textStyleFileNameView() const;
    void setTextStyleFileName(std::string_view name);
    std::string_view textStyleBigFontFileNameView() const;
    void setTextStyleBigFontFileName(std::string_view name);
    std::string_view textStyleTypefaceView() const;
    void setTextStyleTypeface(std::string_view name);

    // Copy the bytes without a terminating zero; false with count 0 when the sink cannot take
    // them all.
    [[nodiscard]] bool copyTextString(mervik::geometry::ArraySink<char>& sink) const;
    [[nodiscard]] bool copyTextStyleFileName(mervik::geometry::ArraySink<char>& sink) const;
    [[nodiscard]] bool copyTextStyleBigFontFileName(mervik::geometry::ArraySink<char>& sink) const;
    [[nodiscard]] bool copyTextStyleTypeface(mervik::geometry::ArraySink<char>& sink) const;

private:
    struct Record;
    std::unique_ptr<Record> d;
};

// Flat snapshot of one element. Exchanged in arrays with callers: keep the member order.
// The string views point into the element they were taken from.
struct LinetypeDashView
{
    std::int32_t elementType = LinetypeDash::Dash;
    double length = 0.0;
    double shapeScale = 1.0;
    double shapeRotation = 0.0;
    std::uint16_t flags = 0;
    std::uint16_t shapeNumber = 0;
    LinetypeDash::offset shapeOffset;
    std::string_view textString;
    bool textStyleIsShapeFile = false;
    std::string_view textStyleFileName;
    std::string_view textStyleBigFontFileName;
    std::string_view textStyleTypeface;
    std::uint64_t styleHandle = 0;
    ComplexSymbolView complexSymbol;
};

// The view of one element; its strings point into `dash`.
LinetypeDashView makeLinetypeDashView(const LinetypeDash& dash);

class Linetype
{
public:
    Linetype();
    ~Linetype();
    Linetype(const Linetype& other);
    Linetype& operator=(const Linetype& other);
    // The source keeps its pattern length and loses its dashes.
    Linetype(Linetype&& other);
    Linetype& operator=(Linetype&& other);

    // No dashes: drawn as a continuous line.
    bool isContinuous() const;
    double patternLength() const;
    void setPatternLength(double length);
    int numDashes() const;
    std::uint64_t dashCount() const;
    // Throws std::out_of_range for an index outside [0, count).
    const LinetypeDash& dashAt(int index) const;
    // False and a default view for an index outside [0, count).
    bool dashView(std::uint64_t index, LinetypeDashView& out) const;
    // One view per element; false with count 0 when they do not all fit. Views are invalidated
    // by setDashes, appendDash, assignment and destruction.
    [[nodiscard]] bool copyDashViews(mervik::geometry::ArraySink<LinetypeDashView>& sink) const;
    void appendDash(const LinetypeDash& dash);
    // Replaces every element by deep copies of the views (which may point into this linetype's
    // own elements); the pattern length stays. A count beyond what a vector can hold throws
    // std::length_error after the old elements are gone.
    void setDashes(mervik::geometry::ArrayView<LinetypeDashView> views);

private:
    struct Record;
    std::unique_ptr<Record> d;
};
