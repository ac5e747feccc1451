/*
 * Holds a linetype as a pattern length plus an ordered list of dash elements, and converts each
 * element to and from a flat view struct. Every LinetypeDash and Linetype keeps its data in a heap
 * Record behind d. Copies duplicate that record. Moving a dash hands the record over. Moving a
 * linetype keeps the source's record but empties its dash list. Text fields are owned strings: the
 * views returned point into the record, and the copy functions write the raw characters into
 * caller sinks. setDashes rebuilds the whole list from views, while makeLinetypeDashView turns one
 * dash back into a view.
 */
#include "ShapeKernel/Linetype.h"

#include "RecordCopy.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

// The defaults describe a plain dash of zero length with unit shape scale and no flags. Copying a
// dash copies this whole record, strings included.
struct LinetypeDash::Record
{
    ElementType elementType = Dash;
    double length = 0.0;
    double shapeScale = 1.0;
    double shapeRotation = 0.0;
    std::uint16_t flags = 0;
    std::uint16_t shapeNumber = 0;
    offset shapeOffset;
    bool textStyleIsShapeFile = false;
    std::uint64_t styleHandle = 0;
    ComplexSymbolView complexSymbol;
    std::string textString;
    std::string textStyleFileName;
    std::string textStyleBigFontFileName;
    std::string textStyleTypeface;
};

namespace {

// Writes only the characters, with no terminator. The result is whatever the sink's assign
// reports.
bool copyBytes(const std::string& text, ArraySink<char>& sink)
{
    return sink.assign(text.data(), text.size());
}

void setFlag(std::uint16_t& flags, std::uint16_t mask, bool on)
{
    // The casts are needed because | and ~ promote to int. Example: flags 0x0005, mask 0x0004, on
    // false gives 0x0005 & ~0x0004 = 0x0001.
    flags = on ? std::uint16_t(flags | mask) : std::uint16_t(flags & ~mask);
}

} // namespace

LinetypeDash::LinetypeDash() : d(std::make_unique<Record>()) {}
LinetypeDash::~LinetypeDash() = default;
// This is a deep copy: the new dash gets its own record, strings included.
LinetypeDash::LinetypeDash(const LinetypeDash& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeDash& LinetypeDash::operator=(const LinetypeDash& other)
{
    if (this != &other)
        mervik::geometry::detail::assignRecord(d, other.d);
    return *this;
}
// Afterwards other.d is null, and every accessor dereferences d. A moved-from dash may therefore
// only be destroyed or move-assigned.
LinetypeDash::LinetypeDash(LinetypeDash&& other) noexcept : d(std::move(other.d)) {}
LinetypeDash& LinetypeDash::operator=(LinetypeDash&& other) noexcept
{
    if (this != &other)
        d = std::move(other.d);
    return *this;
}

LinetypeDash::ElementType LinetypeDash::elementType() const { return d->elementType; }
void LinetypeDash::setElementType(ElementType type) { d->elementType = type; }
double LinetypeDash::length() const { return d->length; }
void LinetypeDash::setLength(double length) { d->length = length; }
double LinetypeDash::shapeScale() const { return d->shapeScale; }
void LinetypeDash::setShapeScale(double scale) { d->shapeScale = scale; }
double LinetypeDash::shapeRotation() const { return d->shapeRotation; }
void LinetypeDash::setShapeRotation(double radians) { d->shapeRotation = radians; }
std::uint16_t LinetypeDash::flags() const { return d->flags; }
void LinetypeDash::setFlags(std::uint16_t flags) { d->flags = flags; }
std::uint16_t LinetypeDash::shapeNumber() const { return d->shapeNumber; }
void LinetypeDash::setShapeNumber(std::uint16_t number) { d->shapeNumber = number; }
LinetypeDash::offset LinetypeDash::shapeOffset() const { return d->shapeOffset; }
void LinetypeDash::setShapeOffset(offset value) { d->shapeOffset = value; }
void LinetypeDash::setShapeOffset(double x, double y) { d->shapeOffset = {x, y}; }
bool LinetypeDash::textStyleIsShapeFile() const { return d->textStyleIsShapeFile; }
void LinetypeDash::setTextStyleIsShapeFile(bool value) { d->textStyleIsShapeFile = value; }
std::uint64_t LinetypeDash::styleHandle() const { return d->styleHandle; }
void LinetypeDash::setStyleHandle(std::uint64_t handle) { d->styleHandle = handle; }
ComplexSymbolView LinetypeDash::complexSymbolView() const { return d->complexSymbol; }
void LinetypeDash::setComplexSymbolView(const ComplexSymbolView& view) { d->complexSymbol = view; }

bool LinetypeDash::isRotationAbsolute() const { return (d->flags & kRotationAbsolute) != 0; }
void LinetypeDash::setRotationAbsolute(bool on) { setFlag(d->flags, kRotationAbsolute, on); }
bool LinetypeDash::isEmbeddedTextString() const { return (d->flags & kEmbeddedTextString) != 0; }
// Turning the flag on also makes the element a Text element. Turning it off leaves the element
// type as it was.
void LinetypeDash::setEmbeddedTextString(bool on)
{
    setFlag(d->flags, kEmbeddedTextString, on);
    if (on)
        d->elementType = Text;
}
bool LinetypeDash::isEmbeddedShape() const { return (d->flags & kEmbeddedShape) != 0; }
// Turning the flag on also makes the element a Shape element. Turning it off leaves the element
// type unchanged.
void LinetypeDash::setEmbeddedShape(bool on)
{
    setFlag(d->flags, kEmbeddedShape, on);
    if (on)
        d->elementType = Shape;
}
bool LinetypeDash::isRotationUpright() const { return (d->flags & kRotationUpright) != 0; }
void LinetypeDash::setRotationUpright(bool on) { setFlag(d->flags, kRotationUpright, on); }
bool LinetypeDash::isComplexSymbol() const { return d->elementType == ComplexSymbol; }
// A complex symbol is marked by element type alone, with no flag bit. Turning it off resets the
// type to Dash only when it is currently ComplexSymbol, so a Text or Shape type survives.
void LinetypeDash::setComplexSymbol(bool on)
{
    if (on)
        d->elementType = ComplexSymbol;
    else if (d->elementType == ComplexSymbol)
        d->elementType = Dash;
}

// The view points into the record's own string. It stays usable until that string is set again or
// the record is freed.
std::string_view LinetypeDash::textStringView() const { return d->textString; }
void LinetypeDash::setTextString(std::string_view text) { d->textString.assign(text.data(), text.size()); }
std::string_view LinetypeDash::textStyleFileNameView() const { return d->textStyleFileName; }
void LinetypeDash::setTextStyleFileName(std::string_view name)
{
    d->textStyleFileName.assign(name.data(), name.size());
}
std::string_view LinetypeDash::textStyleBigFontFileNameView() const { return d->textStyleBigFontFileName; }
void LinetypeDash::setTextStyleBigFontFileName(std::string_view name)
{
    d->textStyleBigFontFileName.assign(name.data(), name.size());
}
std::string_view LinetypeDash::textStyleTypefaceView() const { return d->textStyleTypeface; }
void LinetypeDash::setTextStyleTypeface(std::string_view name)
{
    d->textStyleTypeface.assign(name.data(), name.size());
}

bool LinetypeDash::copyTextString(ArraySink<char>& sink) const { return copyBytes(d->textString, sink); }
bool LinetypeDash::copyTextStyleFileName(ArraySink<char>& sink) const
{
    return copyBytes(d->textStyleFileName, sink);
}
bool LinetypeDash::copyTextStyleBigFontFileName(ArraySink<char>& sink) const
{
    return copyBytes(d->textStyleBigFontFileName, sink);
}
bool LinetypeDash::copyTextStyleTypeface(ArraySink<char>& sink) const
{
    return copyBytes(d->textStyleTypeface, sink);
}

// Copies every field. The four string members are views into the dash's record, so the result must
// not outlive the dash or any change to its strings.
LinetypeDashView makeLinetypeDashView(const LinetypeDash& dash)
{
    LinetypeDashView v;
    v.elementType = dash.elementType();
    v.length = dash.length();
    v.shapeScale = dash.shapeScale();
    v.shapeRotation = dash.shapeRotation();
    v.flags = dash.flags();
    v.shapeNumber = dash.shapeNumber();
    v.shapeOffset = dash.shapeOffset();
    v.textString = dash.textStringView();
    v.textStyleIsShapeFile = dash.textStyleIsShapeFile();
    v.textStyleFileName = dash.textStyleFileNameView();
    v.textStyleBigFontFileName = dash.textStyleBigFontFileNameView();
    v.textStyleTypeface = dash.textStyleTypefaceView();
    v.styleHandle = dash.styleHandle();
    v.complexSymbol = dash.complexSymbolView();
    return v;
}

namespace {

// Uses the plain setters, so the element type and flags are taken exactly as the view gives them,
// with none of the side effects of the setEmbedded… calls. The strings are copied, so the new dash
// does not depend on the view's storage.
LinetypeDash dashFromView(const LinetypeDashView& v)
{
    LinetypeDash dash;
    dash.setElementType(static_cast<LinetypeDash::ElementType>(v.elementType));
    dash.setLength(v.length);
    dash.setShapeScale(v.shapeScale);
    dash.setShapeRotation(v.shapeRotation);
    dash.setFlags(v.flags);
    dash.setShapeNumber(v.shapeNumber);
    dash.setShapeOffset(v.shapeOffset);
    dash.setTextString(v.textString);
    dash.setTextStyleIsShapeFile(v.textStyleIsShapeFile);
    dash.setTextStyleFileName(v.textStyleFileName);
    dash.setTextStyleBigFontFileName(v.textStyleBigFontFileName);
    dash.setTextStyleTypeface(v.textStyleTypeface);
    dash.setStyleHandle(v.styleHandle);
    dash.setComplexSymbolView(v.complexSymbol);
    return dash;
}

} // namespace

// patternLength is the declared length. dashes is the ordered pattern, and an empty list means a
// continuous linetype.
struct Linetype::Record
{
    double patternLength = 0.0;
    std::vector<LinetypeDash> dashes;
};

Linetype::Linetype() : d(std::make_unique<Record>()) {}
Linetype::~Linetype() = default;
// This is a deep copy: the vector copy duplicates every dash record.
Linetype::Linetype(const Linetype& other) : d(std::make_unique<Record>(*other.d)) {}
Linetype& Linetype::operator=(const Linetype& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
// The moved-to object gets a fresh record, and the source keeps its own record and pattern length.
// The source's dashes are cleared explicitly because a moved-from vector's contents are
// unspecified, so the source ends up continuous but still usable.
Linetype::Linetype(Linetype&& other) : d(std::make_unique<Record>())
{
    d->patternLength = other.d->patternLength;
    d->dashes = std::move(other.d->dashes);
    other.d->dashes.clear();
}
Linetype& Linetype::operator=(Linetype&& other)
{
    if (this != &other) {
        d->patternLength = other.d->patternLength;
        d->dashes = std::move(other.d->dashes);
        other.d->dashes.clear();
    }
    return *this;
}

// Only the dash list decides this. A nonzero pattern length with no dashes still counts as
// continuous.
bool Linetype::isContinuous() const { return d->dashes.empty(); }
double Linetype::patternLength() const { return d->patternLength; }
void Linetype::setPatternLength(double length) { d->patternLength = length; }
// The count is narrowed to int. dashCount gives the full unsigned count.
int Linetype::numDashes() const { return static_cast<int>(d->dashes.size()); }
std::uint64_t Linetype::dashCount() const { return d->dashes.size(); }

// Checked access: a negative index or one at or past the count throws std::out_of_range.
const LinetypeDash& Linetype::dashAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= d->dashes.size())
        throw std::out_of_range("invalid vector subscript");
    return d->dashes[static_cast<std::size_t>(index)];
}

// An out-of-range index resets out to a default view and returns false. Otherwise the view's
// strings point into the stored dash and stay usable until the dashes are replaced.
bool Linetype::dashView(std::uint64_t index, LinetypeDashView& out) const
{
    if (index >= d->dashes.size()) {
        out = LinetypeDashView();
        return false;
    }
    out = makeLinetypeDashView(d->dashes[index]);
    return true;
}

// The count is reset first, and again on the first failed append. The sink then never reports a
// partial list, though elements already written stay in its buffer.
bool Linetype::copyDashViews(ArraySink<LinetypeDashView>& sink) const
{
    sink.count = 0;
    for (const LinetypeDash& dash : d->dashes) {
        if (!sink.append(makeLinetypeDashView(dash))) {
            sink.count = 0;
            return false;
        }
    }
    return true;
}

// Appends a copy of the dash at the end of the pattern.
void Linetype::appendDash(const LinetypeDash& dash) { d->dashes.push_back(dash); }

void Linetype::setDashes(ArrayView<LinetypeDashView> views)
{
    // An empty view counts as zero dashes, so its count is never read.
    const std::size_t n = views.empty() ? 0 : views.count;
    // An oversized count clears the existing dashes before throwing, which leaves the linetype
    // continuous.
    if (n > d->dashes.max_size()) {
        d->dashes.clear();
        throw std::length_error("linetype dash count too large");
    }
    // Built aside first: the views may point into the elements being replaced.
    std::vector<LinetypeDash> dashes;
    // Reserving up front means the pushes below never reallocate.
    dashes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        dashes.push_back(dashFromView(views[i]));
    // The old list is replaced only after every new dash is built. If building throws, the
    // linetype keeps its previous dashes.
    d->dashes = std::move(dashes);
}
