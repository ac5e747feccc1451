/*
 * Wraps a shared TextPathImpl that holds text layout settings: content, font, size, spacing,
 * alignment, decorations and color. The setters only store values. update() regenerates the
 * outline, through the shape path or the text path depending on the text type. The decoration
 * getters and marker outlines read results that the impl holds. buildMesh passes this path,
 * together with an offset taken from its position, to a mesh builder that fills a MeshConfig.
 */
#include <SceneBridge/TextPath.h>

#include "SceneResource/TextPathImpl.h"
#include "SceneResource/TextPathMeshBuilder.h"

namespace mervik::SceneBridge {

TextPath::TextPath(const std::uint64_t& id, TextPathBackend backend)
    : m_impl(std::make_shared<TextPathImpl>(id, backend == TextPathBackend::Mesh))
{
}

TextPath::~TextPath() = default;

std::uint64_t TextPath::getId() const
{
    return m_impl->id;
}

bool TextPath::isValid() const
{
    return m_impl->isValid();
}

void TextPath::update()
{
    // Shape-type text goes through updateShape; every other text type goes through updateText.
    if (m_impl->textType == TextType::Shape)
        m_impl->updateShape();
    else
        m_impl->updateText();
}

bool TextPath::setId(const std::uint64_t& id)
{
    return m_impl->setId(id);
}

void TextPath::setContent(const std::string& content) { m_impl->content = content; }
std::string TextPath::getContent() const { return m_impl->content; }
void TextPath::setFontSize(const double& size) { m_impl->fontSize = size; }
double TextPath::getFontSize() const { return m_impl->fontSize; }
void TextPath::setLineHeightRatio(const double& ratio) { m_impl->lineHeightRatio = ratio; }
double TextPath::getLineHeightRatio() const { return m_impl->lineHeightRatio; }
void TextPath::setWidthLimit(const double& width) { m_impl->widthLimit = width; }
double TextPath::getWidthLimit() const { return m_impl->widthLimit; }
void TextPath::setFontType(const std::uint32_t& fontId) { m_impl->fontId = fontId; }
std::uint32_t TextPath::getFontType() const { return m_impl->fontId; }
void TextPath::setBold(const bool& bold) { m_impl->bold = bold; }
bool TextPath::getBold() const { return m_impl->bold; }
void TextPath::setXScale(const float& scale) { m_impl->xScale = scale; }
float TextPath::getXScale() const { return m_impl->xScale; }
void TextPath::setTrackPresent(const float& track) { m_impl->trackPresent = track; }
float TextPath::getTrackPresent() const { return m_impl->trackPresent; }
void TextPath::setShape(const std::string& shape) { m_impl->shape = shape; }
std::string TextPath::getShape() const { return m_impl->shape; }
void TextPath::setOblique(const double& oblique) { m_impl->oblique = oblique; }
double TextPath::getOblique() const { return m_impl->oblique; }
void TextPath::setPosition(const geometry::Point2d& position) { m_impl->position = position; }
geometry::Point2d TextPath::getPosition() const { return m_impl->position; }
void TextPath::setVerticalAlign(const TextVerticalAlignment& align) { m_impl->verticalAlign = align; }
TextVerticalAlignment TextPath::getVerticalAlign() const { return m_impl->verticalAlign; }
void TextPath::setHorizontalAlign(const TextHorizontalAlignment& align) { m_impl->horizontalAlign = align; }
TextHorizontalAlignment TextPath::getHorizontalAlign() const { return m_impl->horizontalAlign; }
void TextPath::setTextType(const TextType& type) { m_impl->textType = type; }
TextType TextPath::getTextType() const { return m_impl->textType; }
void TextPath::setColor(const std::array<float, 4>& color) { m_impl->color = color; }
std::array<float, 4> TextPath::getColor() const { return m_impl->color; }

// Enabling a decoration only stores its flag; nothing is recomputed here.
void TextPath::enableOverline(const bool& enable) { m_impl->overline = enable; }
void TextPath::enableStrikethrough(const bool& enable) { m_impl->strikethrough = enable; }
void TextPath::enableUnderline(const bool& enable) { m_impl->underline = enable; }
// Each call returns a copy of the point list held in the impl's outline.
std::vector<geometry::Vector2d> TextPath::getOverlines() const { return m_impl->outline.overlinePoints; }
std::vector<geometry::Vector2d> TextPath::getStrikethrough() const
{
    return m_impl->outline.strikethroughPoints;
}
std::vector<geometry::Vector2d> TextPath::getUnderline() const { return m_impl->outline.underlinePoints; }

bool TextPath::operator==(const TextPath& other) const
{
    // Compares impl contents, not pointers, so two TextPaths with separate impls can still be
    // equal.
    return *m_impl == *other.m_impl;
}

ResultCode TextPath::buildMesh(double z, const geometry::Vector3d& normal, double tolerance, MeshConfig& out,
                               bool localCoordinates) const
{
    // Local coordinates place the text at the origin; otherwise its position is the offset, e.g.
    // position (10, 5) shifts the mesh by (10, 5).
    const geometry::Point2d offset = localCoordinates ? geometry::Point2d(0.0, 0.0) : m_impl->position;
    // The builder writes into out and decides the result code.
    return buildTextPathMeshConfig(*this, z, normal, tolerance, out, offset, nullptr);
}

const std::vector<std::vector<geometry::Point2d>>& TextPath::getLinetypeMarkerOutlinePolylines() const
{
    // The reference points into the impl and stays usable only while that impl exists.
    return m_impl->markerOutlinePolylines;
}

} // namespace mervik::SceneBridge
