// The state of a TextPath. The public class reads and writes the fields directly; a mesh-backend text
// owns no engine object.
#pragma once

#include <SceneBridge/FontTypeManager.h>
#include <SceneBridge/TextPath.h>

#include "Hexar/Hxr2dObjects.h"

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Vector2d.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

// What an engine-backend text keeps of its last layout: the box, the outline points (the verbs live in
// TextPathImpl::verbs) and the decoration segments, two points each.
struct TextOutline
{
    std::uint8_t isStroke = 0;
    geometry::Point2d boxMin;
    geometry::Point2d boxMax;
    std::vector<geometry::Point2d> points;
    std::vector<geometry::Vector2d> overlinePoints;
    std::vector<geometry::Vector2d> strikethroughPoints;
    std::vector<geometry::Vector2d> underlinePoints;
};

class TextPathImpl
{
public:
    TextPathImpl(const std::uint64_t& id, bool meshBackend);

    // Stores the id and tags the engine path with it.
    bool setId(const std::uint64_t& id);
    // Engine backend: lays the text out and replaces the engine path with one holding the outline.
    void updateText();
    // Outlines the shape of `shape`; a shape the library cannot resolve changes nothing.
    void updateShape();
    std::shared_ptr<hxr2d::HxrPath> getPath() const { return path; }
    bool isValid() const;
    // The layout properties compared exactly; see TextPath::operator==.
    bool operator==(const TextPathImpl& other) const;

    const bool meshBackend;
    std::uint64_t id;
    std::string content;
    double fontSize = 12.0;
    double lineHeightRatio = 1.0;
    double widthLimit = 0.0;
    std::uint32_t fontId = FontTypeManager::INVALID_ID;
    bool bold = false;
    float xScale = 1.0f;
    float trackPresent = 1.0f;
    std::string shape;
    double oblique = 0.0;
    geometry::Point2d position{0.0, 0.0};
    TextVerticalAlignment verticalAlign = TextVerticalAlignment(0);
    TextHorizontalAlignment horizontalAlign = TextHorizontalAlignment::Left;
    TextType textType = TextType::Text;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    bool overline = false;
    bool strikethrough = false;
    bool underline = false;
    TextOutline outline;
    // Engine backend only; null for the mesh backend.
    std::shared_ptr<hxr2d::HxrPath> path;
    std::vector<std::uint32_t> verbs;
    std::vector<std::vector<geometry::Point2d>> markerOutlinePolylines;
};

// Replays verbs over points as path commands (a null writer consumes them without engine calls); stops
// at the first verb whose points are missing, skips unknown verbs.
void emitOutlineCommands(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const std::vector<std::uint32_t>& verbs,
                         const std::vector<geometry::Point2d>& points);

} // namespace mervik::SceneBridge
