/*
 * Builds line-type patterns for the 2D engine and compares them. LineTypePatternEntry records each
 * pushed pen or text or shape element. equals and patternsEqual compare those records with a 1e-7
 * tolerance on floats. LineTypeImpl sends each change to its engine line-type style first and
 * records the entry afterwards. toLineTypePathParams folds the config's element type and rotation
 * mode into the values the engine reads.
 */
#include "SceneResource/LineTypeImpl.h"

#include "SceneGraphic/PathWriteContext.h"
#include "SceneResource/TextPathImpl.h"

#include <SceneBridge/TextPath.h>

#include <cmath>
#include <cstddef>

namespace mervik::SceneBridge {

// The element record as the engine reads it: 24 bytes, little-endian, fields at fixed offsets.
using LineTypePathParams = Hxr2dLineTypePathParams;
// These asserts stop the build if the engine record's layout drifts from the fields filled in
// below.
static_assert(sizeof(LineTypePathParams) == 24);
static_assert(offsetof(LineTypePathParams, elementType) == 0 && sizeof(LineTypePathParams::elementType) == 4);
static_assert(offsetof(LineTypePathParams, rotation) == 4 && sizeof(LineTypePathParams::rotation) == 4);
static_assert(offsetof(LineTypePathParams, rotationMode) == 8 && sizeof(LineTypePathParams::rotationMode) == 4);
static_assert(offsetof(LineTypePathParams, scale) == 12 && sizeof(LineTypePathParams::scale) == 4);
static_assert(offsetof(LineTypePathParams, offsetX) == 16 && sizeof(LineTypePathParams::offsetX) == 4);
static_assert(offsetof(LineTypePathParams, offsetY) == 20 && sizeof(LineTypePathParams::offsetY) == 4);

namespace {

bool within(double a, double b)
{
    // An absolute tolerance: 1.0 and 1.00000005 compare equal, 1.0 and 1.0000002 do not.
    return std::fabs(a - b) <= 1e-7;
}

} // namespace

LineTypePatternEntry LineTypePatternEntry::pen(float length)
{
    LineTypePatternEntry entry;
    entry.length = length;
    return entry;
}

LineTypePatternEntry LineTypePatternEntry::element(TextLineTypePatternConfig config)
{
    LineTypePatternEntry entry;
    entry.kind = 1;
    entry.elementType = config.elementType;
    entry.textPath = std::move(config.textPath);
    entry.scale = config.scale;
    entry.offset = config.offset;
    entry.rotation = config.rotation;
    entry.rotationMode = config.rotationMode;
    return entry;
}

bool LineTypePatternEntry::equals(const LineTypePatternEntry& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == 0)
        return within(double(length), double(other.length));
    // A kind other than 0 or 1 compares unequal even to itself, since both kinds already match
    // here.
    if (kind != 1)
        return false;
    // One null and one set text path differ; two set ones compare through TextPath's operator==.
    if (bool(textPath) != bool(other.textPath) || (textPath && !(*textPath == *other.textPath)))
        return false;
    return elementType == other.elementType && rotationMode == other.rotationMode
           && within(double(scale), double(other.scale)) && within(double(rotation), double(other.rotation))
           && offset == other.offset;
}

bool patternsEqual(const std::list<LineTypePatternEntry>& a, const std::list<LineTypePatternEntry>& b)
{
    if (a.size() != b.size())
        return false;
    // The sizes are equal here, so j stays in range while i walks a.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!i->equals(*j))
            return false;
    return true;
}

Hxr2dLineTypePathParams toLineTypePathParams(const TextLineTypePatternConfig& config)
{
    Hxr2dLineTypePathParams params{};
    // Example: element type 2 stays 2, 1 stays 1, and 5 or -1 become 0; rotation mode 3 becomes 1,
    // 2 stays 2 and 0 stays 0.
    params.elementType = config.elementType == 2 ? 2 : config.elementType == 1 ? 1 : 0;
    params.rotation = config.rotation;
    params.rotationMode = config.rotationMode == 2 ? 2 : config.rotationMode != 0 ? 1 : 0;
    params.scale = config.scale;
    params.offsetX = float(config.offset.x);
    params.offsetY = float(config.offset.y);
    return params;
}

LineTypeImpl::LineTypeImpl(const std::uint64_t& newId) : id(newId)
{
    StyleWriteContext context;
    // With no style writer the engine line type wraps a null handle, and isValid is false.
    lineType = std::make_shared<hxr2d::HxrLineType>(context ? hxr2dCreateLineType(context.writer()) : nullptr);
}

bool LineTypeImpl::setId(const std::uint64_t& newId)
{
    writeStyle(lineType->handle(), [&](Hxr2dStyleWriterHandle writer) {
        hxr2dSetLineTypeBusinessId(writer, lineType->handle(), newId);
    });
    id = newId;
    return true;
}

void LineTypeImpl::pushPattern(const float& length)
{
    writeStyle(lineType->handle(), [&](Hxr2dStyleWriterHandle writer) {
        hxr2dPushLineTypePen(writer, lineType->handle(), length);
    });
    patterns.push_back(LineTypePatternEntry::pen(length));
}

void LineTypeImpl::pushPattern(TextLineTypePatternConfig config)
{
    const std::shared_ptr<hxr2d::HxrPath> path = config.textPath ? config.textPath->impl()->getPath() : nullptr;
    if (path && path->handle()) {
        const Hxr2dLineTypePathParams params = toLineTypePathParams(config);
        writeStyle(lineType->handle(), [&](Hxr2dStyleWriterHandle writer) {
            hxr2dPushLineTypePath(writer, lineType->handle(), path->handle(), &params);
        });
    }
    // The entry is recorded whether or not the engine got the element, so patterns can list
    // elements the engine never received.
    patterns.push_back(LineTypePatternEntry::element(std::move(config)));
}

void LineTypeImpl::clearPatterns()
{
    writeStyle(lineType->handle(), [&](Hxr2dStyleWriterHandle writer) {
        hxr2dClearLineTypePattern(lineType->handle(), writer);
    });
    patterns.clear();
}

bool LineTypeImpl::operator==(const LineTypeImpl& other) const
{
    return patternsEqual(patterns, other.patterns) && within(scale, other.scale);
}

bool LineType3dImpl::operator==(const LineType3dImpl& other) const
{
    return within(scale, other.scale) && patternsEqual(patterns, other.patterns);
}

} // namespace mervik::SceneBridge
