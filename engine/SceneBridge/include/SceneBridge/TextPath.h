// TextPath: a text resource: a UTF-8 string with its font, size, layout, alignment, style and colour.
// The backend is chosen once at construction: an engine path (drawn by the render engine as a 2D path)
// or a mesh (turned into triangles or lines by buildMesh or by a rasterized mesh). Copies share one
// implementation. Setters store any value; nothing is synchronised (one thread at a time).
#pragma once

#include <SceneBridge/MeshConfig.h>
#include <SceneBridge/Object.h>

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Vector2d.h>
#include <ShapeKernel/Vector3d.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class TextPathImpl;

// Every value other than Mesh behaves as EnginePath.
enum class TextPathBackend : std::int32_t { EnginePath = 0, Mesh = 1 };
// PerGlyph asks the mesh build to go glyph by glyph; Shape draws the named shape of the font.
enum class TextType : std::int32_t { PerGlyph = 0, Text = 1, Shape = 2 };
// Values above 2 reach the text outline library as 0.
enum class TextHorizontalAlignment : std::int32_t { Left = 0, Center = 1, Right = 2 };
// 0 top, 1 middle, 2 bottom of the text's box at the position.
enum class TextVerticalAlignment : std::int32_t { Top = 0, Middle = 1, Bottom = 2 };

class TextPath : public SceneResource
{
public:
    // A new text: empty content, font size 12, line height ratio 1, no width limit, font
    // FontTypeManager::INVALID_ID, not bold, x scale and track 1, position (0, 0), alignments 0, text
    // type Text, colour (1, 1, 1, 1), no decorations.
    TextPath(const std::uint64_t& id, TextPathBackend backend);
    TextPath(const TextPath&) = default;
    TextPath& operator=(const TextPath&) = default;
    ~TextPath() override;

    std::uint64_t getId() const override;
    // Mesh backend: font size above 0 and content not empty. Engine backend: the engine path exists and
    // has a handle.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::TextPath; }

    void setContent(const std::string& content);
    std::string getContent() const;
    void setFontSize(const double& size);
    double getFontSize() const;
    void setLineHeightRatio(const double& ratio);
    double getLineHeightRatio() const;
    // 0 (or less) means no limit.
    void setWidthLimit(const double& width);
    double getWidthLimit() const;
    // A font id of FontTypeManager.
    void setFontType(const std::uint32_t& fontId);
    std::uint32_t getFontType() const;
    void setBold(const bool& bold);
    bool getBold() const;
    void setXScale(const float& scale);
    float getXScale() const;
    void setTrackPresent(const float& track);
    float getTrackPresent() const;
    // Shape name, drawn with TextType::Shape.
    void setShape(const std::string& shape);
    std::string getShape() const;
    // Slant in degrees, positive leans right.
    void setOblique(const double& oblique);
    double getOblique() const;
    void setPosition(const geometry::Point2d& position);
    geometry::Point2d getPosition() const;
    void setVerticalAlign(const TextVerticalAlignment& align);
    TextVerticalAlignment getVerticalAlign() const;
    void setHorizontalAlign(const TextHorizontalAlignment& align);
    TextHorizontalAlignment getHorizontalAlign() const;
    void setTextType(const TextType& type);
    TextType getTextType() const;
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;

    // The switches; the getters answer the segments (two points each) of the last engine layout, empty
    // before one and always for the mesh backend.
    void enableOverline(const bool& enable);
    void enableStrikethrough(const bool& enable);
    void enableUnderline(const bool& enable);
    std::vector<geometry::Vector2d> getOverlines() const;
    std::vector<geometry::Vector2d> getStrikethrough() const;
    std::vector<geometry::Vector2d> getUnderline() const;

    // Equal content, font size, line height ratio, width limit, x scale, track, bold, oblique, position,
    // alignments and text type, numbers compared exactly (a NaN is never equal). Font, colour, shape,
    // decorations, backend and id do not count.
    bool operator==(const TextPath& other) const;
    bool operator!=(const TextPath& other) const { return !(*this == other); }

    // Rewrites the engine path: the shape for TextType::Shape, else the laid-out text (engine backend).
    void update();

    // Builds the text into out (cleared first) as a triangle list (filled fonts) or a line list (shape
    // fonts) at height z on the plane of normal, relative to the shared raster local origin, in text
    // coordinates (localCoordinates) or moved by the position. Success with arrays made with array-new
    // that the caller owns (Mesh::adoptGeneratedConfig takes them); InvalidArgument for an invalid text
    // or a tolerance that is not a positive finite number; Failed when nothing could be built. Any thread
    // that owns the text.
    [[nodiscard]] ResultCode buildMesh(double z, const geometry::Vector3d& normal, double tolerance, MeshConfig& out,
                                       bool localCoordinates) const;

    // Marker outlines for line-type text markers; nothing fills them yet.
    const std::vector<std::vector<geometry::Point2d>>& getLinetypeMarkerOutlinePolylines() const;

    const std::shared_ptr<TextPathImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<TextPathImpl> m_impl;
};

} // namespace mervik::SceneBridge
