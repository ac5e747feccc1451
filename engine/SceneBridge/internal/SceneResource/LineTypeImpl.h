// The state of LineType (an engine line-type style and the pattern it was sent) and of LineType3d (data
// only). Every style change opens a fresh style writer; the engine call comes first and the pattern list
// changes afterwards whatever the engine did, so the list always says what was pushed.
#pragma once

#include <SceneBridge/LineType.h>

#include "Hexar/Hxr2dObjects.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

// One element of a line-type pattern: a pen (kind 0, a dash or gap of length; the other fields zero) or a
// text or shape element (kind 1, length 0) with its config's fields and a shared reference to its text path.
struct LineTypePatternEntry
{
    std::int32_t kind = 0;
    float length = 0.0f;
    std::int32_t elementType = 0;
    std::shared_ptr<TextPath> textPath;
    float scale = 0.0f;
    geometry::Vector2d offset{0.0, 0.0};
    float rotation = 0.0f;
    std::int32_t rotationMode = 0;

    static LineTypePatternEntry pen(float length);
    static LineTypePatternEntry element(TextLineTypePatternConfig config);

    // Kinds equal; pens: lengths within 1e-7; elements: text paths both null or equal, element types and
    // rotation modes equal, scales and rotations within 1e-7, offsets within the geometry tolerance.
    bool equals(const LineTypePatternEntry& other) const;
};

// Element counts equal and entries pairwise equal.
bool patternsEqual(const std::list<LineTypePatternEntry>& a, const std::list<LineTypePatternEntry>& b);

// The engine form of a text or shape element: element type 2, 1 or else 0; rotation mode 2, 1 for any
// other non-zero value, 0.
Hxr2dLineTypePathParams toLineTypePathParams(const TextLineTypePatternConfig& config);

class LineTypeImpl
{
public:
    // Creates the engine style; the id is not written to it here (setId does that).
    explicit LineTypeImpl(const std::uint64_t& id);

    bool setId(const std::uint64_t& id);
    void pushPattern(const float& length);
    // Without an engine path to name (no text path, a mesh-backend text) the engine gets no element.
    void pushPattern(TextLineTypePatternConfig config);
    void clearPatterns();
    bool isValid() const { return lineType && lineType->handle(); }
    // Entries equal in order and scales within 1e-7; id, name and continuence do not count.
    bool operator==(const LineTypeImpl& other) const;
    const std::string& getName() const { return name; }
    double getScale() const { return scale; }
    bool getContinuence() const { return continuence; }
    std::shared_ptr<hxr2d::HxrLineType> getLineType() const { return lineType; }

    std::uint64_t id;
    std::string name;
    double scale = 1.0;
    bool continuence = false;
    std::shared_ptr<hxr2d::HxrLineType> lineType;
    std::list<LineTypePatternEntry> patterns;
};

struct LineTypeSnapshot;

class LineType3dImpl
{
public:
    explicit LineType3dImpl(const std::uint64_t& newId) : id(newId) {}

    void pushPattern(float length) { patterns.push_back(LineTypePatternEntry::pen(length)); }
    void pushPattern(TextLineTypePatternConfig config)
    {
        patterns.push_back(LineTypePatternEntry::element(std::move(config)));
    }
    void clearPatterns() { patterns.clear(); }
    // Id, name, scale and the entries in order, text paths copied.
    LineTypeSnapshot snapshot() const;
    // As LineTypeImpl::operator==.
    bool operator==(const LineType3dImpl& other) const;

    std::uint64_t id;
    std::string name;
    double scale = 1.0;
    std::list<LineTypePatternEntry> patterns;
};

} // namespace mervik::SceneBridge
