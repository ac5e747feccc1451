/*
 * Builds the on-screen navigation icons. createTextureFromSvg rasterises an SVG into a white glyph
 * over a dark disc and uploads it as a texture. createNavigationFeedbackDiscMesh builds the unit
 * disc that every icon shares. createNavigationFeedbackVisual turns an optional accent into a
 * clamped highlight colour and makes one NavigationFeedbackIconVisual per slot. Each visual must
 * be initialised with a render context before update can show it. Initialising creates a material,
 * model data and a hidden scene node, then registers the node with the AutoTransformOperator.
 * release undoes those steps in reverse order and keeps the mesh and texture, so initialize can
 * run again.
 */
#include "ScenePaneFeedback/NavigationFeedbackVisual.h"

#include "FeedbackGeometry.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>
#include <SceneBridge/Viewer.h>

#include <ShapeKernel/Matrix3d.h>

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace mervik::SceneBridge;
using mervik::geometry::Matrix3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// Side of the square raster in pixels; as RGBA8888 it is 512 x 2048 bytes, 1,048,576 bytes in all.
constexpr int kRasterSize = 512;
constexpr int kDiscSegments = 48;
constexpr double kPi = 3.141592653589793;

// Every engine object made here (texture, mesh, material, model data) takes its own id from the
// shared IdManager.
std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// A non-finite channel falls back instead of being clamped; e.g. accent {1.5, NaN, -0.2, 0.8} over
// the default {1, 0.54, 0, 1} gives {1, 0.54, 0, 0.8}.
float clampColorChannel(float value, float fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

std::optional<NavigationFeedbackIconSlot> navigationFeedbackSlotFor(NavigationFeedbackKind kind)
{
    switch (kind) {
    case NavigationFeedbackKind::Pan: return NavigationFeedbackIconSlot::Pan;
    case NavigationFeedbackKind::Rotate: return NavigationFeedbackIconSlot::Rotate;
    case NavigationFeedbackKind::Zoom: return NavigationFeedbackIconSlot::Zoom;
    case NavigationFeedbackKind::DollyTarget: return NavigationFeedbackIconSlot::DollyTarget;
    case NavigationFeedbackKind::FocusTarget: return NavigationFeedbackIconSlot::FocusTarget;
    case NavigationFeedbackKind::ObservationLock: return NavigationFeedbackIconSlot::ObservationLock;
    default: return std::nullopt;
    }
}

QString navigationFeedbackResourcePath(std::uint64_t slot)
{
    static const char* const kPaths[kNavigationFeedbackSlotCount] = {
        ":/Tarsilon/NavigationFeedback/pan.svg",
        ":/Tarsilon/NavigationFeedback/rotate.svg",
        ":/Tarsilon/NavigationFeedback/zoom.svg",
        ":/Tarsilon/NavigationFeedback/dolly_target.svg",
        ":/Tarsilon/NavigationFeedback/observation_lock.svg",
        ":/Tarsilon/NavigationFeedback/focus_target.svg",
    };
    // Slot 6 or above yields an empty string, which createTextureFromSvg and the presenter's
    // loadTexture both turn into a null texture.
    return slot < std::uint64_t(kNavigationFeedbackSlotCount) ? QString::fromLatin1(kPaths[slot]) : QString();
}

// ---- Textures and the disc ---------------------------------------------------------------------------------

std::shared_ptr<Texture> NavigationFeedbackIconVisual::createTextureFromSvg(const QString& path)
{
    // No warning here, so an empty path is not reported as a failure.
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Navigation feedback SVG cannot be opened:" << path;
        return nullptr;
    }
    // The renderer parses the whole file from memory; the file is no longer needed afterwards.
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid()) {
        qWarning().noquote() << "Navigation feedback SVG is invalid:" << path;
        return nullptr;
    }

    // The glyph, recoloured white with its coverage kept.
    QImage icon(kRasterSize, kRasterSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, kRasterSize, kRasterSize));
        // SourceIn keeps the glyph's alpha coverage and replaces its colour, so the glyph comes
        // out white whatever colours the SVG uses.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(icon.rect(), QColor(255, 255, 255, 255));
    }
    // A dark translucent disc behind it, with a 22 px margin.
    QImage composed(kRasterSize, kRasterSize, QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::transparent);
    {
        QPainter painter(&composed);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        // 22 + 468 = 490, which leaves 22 px between the disc and each edge of the 512 px raster.
        painter.drawEllipse(QRectF(22, 22, 468, 468));
        // The white glyph is drawn over the disc with the default SourceOver mode, so the disc
        // shows only where the glyph is transparent.
        painter.drawImage(0, 0, icon);
    }
    // Converts from premultiplied ARGB32 to straight RGBA bytes before the raw upload.
    const QImage rgba = composed.convertToFormat(QImage::Format_RGBA8888);

    // For the 512 x 512 image this is 2048 bytes per line times 512 lines.
    const auto bytes = std::uint64_t(rgba.bytesPerLine()) * std::uint64_t(rgba.height());
    if (auto texture = Texture::fromRawPixels(rgba.constBits(), bytes, unsigned(rgba.width()), unsigned(rgba.height()),
                                              freshId(), TextureConfig{});
        texture && texture->isValid())
        return texture;

    // The fallback path: if the engine refuses the raw pixels, the image is encoded as PNG in
    // memory and handed to the engine's image decoder.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !rgba.save(&buffer, "PNG")) {
        qWarning().noquote() << "Navigation feedback SVG rasterization failed:" << path;
        return nullptr;
    }
    auto texture = Texture::fromImageBuffer(reinterpret_cast<const unsigned char*>(png.constData()),
                                            std::uint64_t(png.size()), freshId(), TextureConfig{});
    if (texture && texture->isValid())
        return texture;
    qWarning().noquote() << "Navigation feedback SVG texture creation failed:" << path;
    return nullptr;
}

std::shared_ptr<Mesh> createNavigationFeedbackDiscMesh()
{
    // One centre vertex plus 49 rim vertices (i = 0 to 48). The last rim vertex repeats angle 0 at
    // 2π, which closes the fan.
    constexpr int kVertices = kDiscSegments + 2;
    std::array<float, kVertices * 3> positions{};
    std::array<float, kVertices * 3> normals{};
    std::array<float, kVertices * 2> uvs{};
    std::array<std::uint16_t, kDiscSegments * 3> indices{};
    // Vertex 0 is the centre at the origin, since the arrays start zeroed; its UV is the middle of
    // the image.
    uvs[0] = 0.5f;
    uvs[1] = 0.5f;
    // Every normal is +Z, the disc's facing side.
    for (int v = 0; v < kVertices; ++v)
        normals[std::size_t(v * 3 + 2)] = 1.0f;
    for (int i = 0; i <= kDiscSegments; ++i) {
        const double a = 2.0 * kPi * double(i) / double(kDiscSegments);
        const std::size_t v = std::size_t(i + 1);
        positions[v * 3] = float(std::cos(a));
        positions[v * 3 + 1] = float(std::sin(a));
        // V is flipped against Y. For example, a = π/2 gives position (0, 1) and UV (0.5, 0), the
        // top row of the image.
        uvs[v * 2] = float(0.5 + 0.5 * std::cos(a));
        uvs[v * 2 + 1] = float(0.5 - 0.5 * std::sin(a));
    }
    // Triangle i is (0, i+1, i+2): the centre index stays 0 from the zeroed array. This gives 48
    // triangles and 144 indices, and the last triangle uses rim vertices 48 and 49.
    for (int i = 0; i < kDiscSegments; ++i) {
        indices[std::size_t(i * 3 + 1)] = std::uint16_t(i + 1);
        indices[std::size_t(i * 3 + 2)] = std::uint16_t(i + 2);
    }
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions.data();
    config.positionCount = std::uint32_t(positions.size());
    config.normals = normals.data();
    config.normalCount = std::uint32_t(normals.size());
    config.uvs = uvs.data();
    config.uvCount = std::uint32_t(uvs.size());
    config.indices16 = indices.data();
    config.index16Count = std::uint32_t(indices.size());
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    return mesh->isValid() ? mesh : nullptr;
}

std::unique_ptr<NavigationFeedbackVisual> createNavigationFeedbackVisual(std::uint8_t slot, std::shared_ptr<Mesh> mesh,
                                                                         double size, std::shared_ptr<Texture> texture,
                                                                         const std::optional<NavigationFeedbackColor>& accent)
{
    // No visual is made for slots 6 and above, so the caller gets null.
    if (slot >= kNavigationFeedbackSlotCount)
        return nullptr;
    NavigationFeedbackColor highlight = NavigationFeedbackIconVisual::kDefaultHighlight;
    // Without an accent the default orange is used unchanged; with one, each channel is checked on
    // its own.
    if (accent) {
        for (std::size_t c = 0; c < highlight.size(); ++c)
            highlight[c] = clampColorChannel((*accent)[c], highlight[c]);
    }
    return std::make_unique<NavigationFeedbackIconVisual>(slot, std::move(mesh), size, std::move(texture), highlight);
}

// ---- The visual ---------------------------------------------------------------------------------------------

NavigationFeedbackIconVisual::NavigationFeedbackIconVisual(std::uint8_t slot, std::shared_ptr<Mesh> mesh, double size,
                                                           std::shared_ptr<Texture> texture,
                                                           NavigationFeedbackColor highlightColor)
    : m_slot(slot), m_mesh(std::move(mesh)), m_texture(std::move(texture)), m_size(size),
      m_highlightColor(highlightColor)
{
}

NavigationFeedbackIconVisual::~NavigationFeedbackIconVisual()
{
    release();
}

bool NavigationFeedbackIconVisual::initialize(const NavigationFeedbackRenderContext& context)
{
    // Releasing first drops any earlier node and registration, so calling initialize twice does
    // not leave a second node in a scene.
    release();
    if (!context.viewer || !context.viewer->isValid() || !context.scene || !context.scene->isValid()
        || !context.autoTransformOperator || !m_mesh || !m_mesh->isValid() || !m_texture || !m_texture->isValid())
        return false;
    m_scene = context.scene;
    m_operator = context.autoTransformOperator;
    if (!createNode()) {
        release();
        return false;
    }
    AutoTransformConfig config;
    // Every slot but Rotate is turned to face the screen, which is why update places those icons
    // with identity axes.
    config.rotateMode = m_slot == std::uint8_t(NavigationFeedbackIconSlot::Rotate) ? AutoRotateMode::None
                                                                                   : AutoRotateMode::FaceScreen;
    config.keepScreenSize = true;
    // The disc's bounding diagonal is 2 sqrt 2 units: drawn sqrt 2 x size long, the disc is size across.
    config.size = std::sqrt(2.0) * m_size;
    // On failure, release also removes the node that createNode has just added to the scene.
    if (m_operator->addTarget(m_node, config) != ResultCode::Success) {
        release();
        return false;
    }
    // isReady requires this flag, so update shows nothing until registration has succeeded.
    m_registered = true;
    return true;
}

bool NavigationFeedbackIconVisual::createNode()
{
    // The base colour starts white, matching m_highlightApplied being false; update switches it to
    // the highlight colour when needed.
    m_material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1.0f, 1.0f, 1.0f, 1.0f}});
    if (!m_material->isValid())
        return false;
    m_material->setAlphaMode(MaterialAlphaMode::Blend);
    m_material->setAlpha(1.0f);
    // The disc is blended and writes no depth, so its transparent parts leave the scene behind it
    // visible.
    m_material->setDepthWriteEnabled(false);
    m_material->setTexture(m_texture);
    m_material->setCullFace(nullptr);

    // The material carries the texture: model data take only the mesh and the material.
    m_modelData = std::make_shared<SceneModelData>(freshId(), m_scene->getId());
    if (m_modelData->addResource(m_mesh) != ResultCode::Success
        || m_modelData->addResource(m_material) != ResultCode::Success) {
        qWarning().noquote() << "Navigation feedback SVG model resource creation failed";
        return false;
    }
    m_node = m_scene->createNode();
    if (!m_node || m_node->addData(m_modelData) != ResultCode::Success)
        return false;
    // The node starts hidden; only update makes it visible, once a valid item has been placed.
    m_node->setLayerMask(kLayerMask);
    m_node->setVisible(false);
    m_visible = false;
    // The result of committing the node's changes decides whether createNode succeeds.
    return m_node->update();
}

bool NavigationFeedbackIconVisual::isReady() const
{
    return m_registered && m_mesh && m_texture && m_scene && m_node && m_modelData && m_material && m_operator;
}

void NavigationFeedbackIconVisual::update(const NavigationFeedbackItem& item)
{
    // A wrong kind, a visual that is not ready or a non-finite position hides the icon instead of
    // leaving it at an old place.
    if (!isReady() || item.kind != m_slot || m_slot >= kNavigationFeedbackSlotCount || !isFinitePoint(item.position)) {
        setVisible(false);
        return;
    }
    Matrix3d matrix;
    // Only the Rotate slot may carry a frame, and only an orthonormal one; any other framed item
    // is hidden rather than drawn tilted.
    if (item.hasFrame) {
        if (m_slot != std::uint8_t(NavigationFeedbackIconSlot::Rotate)
            || !isOrthonormalFrame(item.axisX, item.axisY, item.axisZ)) {
            setVisible(false);
            return;
        }
        matrix.setCoordSystem(item.position, item.axisX, item.axisY, item.axisZ);
    } else {
        matrix.setCoordSystem(item.position, Vector3d::kXAxis, Vector3d::kYAxis, Vector3d::kZAxis);
    }
    m_node->setMatrix3d(matrix);
    // setColor is only called when the highlight state changes, not on every frame.
    if (item.highlighted != m_highlightApplied) {
        m_material->setColor(item.highlighted ? m_highlightColor : NavigationFeedbackColor{1.0f, 1.0f, 1.0f, 1.0f});
        m_highlightApplied = item.highlighted;
    }
    setVisible(true);
}

void NavigationFeedbackIconVisual::setVisible(bool visible)
{
    // m_visible mirrors the node's state, so repeated calls with the same value do not touch the
    // node.
    if (!m_node || visible == m_visible)
        return;
    m_node->setVisible(visible);
    m_visible = visible;
}

void NavigationFeedbackIconVisual::release()
{
    // The node is unregistered from the operator before it leaves the scene.
    if (m_registered && m_operator && m_node && m_operator->hasTarget(m_node))
        (void)m_operator->removeTarget(m_node);
    m_registered = false;
    if (m_scene && m_node)
        m_scene->removeNode(m_node->getId());
    // The mesh, texture, size and highlight colour are kept, so the same visual can be initialised
    // again.
    m_operator.reset();
    m_material.reset();
    m_modelData.reset();
    m_node.reset();
    m_scene.reset();
    m_highlightApplied = false;
    m_visible = false;
}
