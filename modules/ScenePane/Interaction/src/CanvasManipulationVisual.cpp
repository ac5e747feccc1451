// One manipulation gizmo: colours, the handle and outline geometry, and the scene objects that draw them.
#include "ScenePaneInteraction/CanvasManipulationVisual.h"

#include "InteractionGeometry.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <UxWidgets/UxTheme.h>

#include <QDebug>

#include <cmath>
#include <exception>

using namespace mervik::SceneBridge;
using mervik::geometry::Matrix3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSegments = 32;
// 32 segments of 18 vertices each (shaft 4, bottom 3, head underside 4, head side 4, top 3) give
// 576. Their 8 triangles each give 32 × 24 = 768 indices.
constexpr std::size_t kArrowVertices = 576;
constexpr std::size_t kArrowIndices = 768;
// Factors used by darkened for the halo and ring: RGB scaled by 0.42 and alpha by 0.52.
constexpr float kHaloShade = 0.42f;
constexpr float kHaloAlpha = 0.52f;
const QColor kDefaultAccent(0, 120, 212, 255);

std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

ManipulationColor toFloats(const QColor& color)
{
    // An invalid colour gives a fixed fallback rather than Qt's invalid components.
    if (!color.isValid())
        return {0.0f, 0.47f, 0.83f, 1.0f};
    return {float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF())};
}

QColor opaqueBase(const QColor& accent)
{
    // An invalid accent falls back to the default accent. Alpha is always forced opaque.
    QColor base = accent.isValid() ? accent : kDefaultAccent;
    base.setAlpha(255);
    return base;
}

ManipulationColor darkened(const ManipulationColor& c)
{
    return {c[0] * kHaloShade, c[1] * kHaloShade, c[2] * kHaloShade, c[3] * kHaloAlpha};
}

// Index into the three-entry palettes: 0 for Idle and any unlisted state, 1 for Hovered, 2 for
// Active.
int stateIndex(CanvasManipulationInteractionState state)
{
    switch (state) {
    case CanvasManipulationInteractionState::Hovered: return 1;
    case CanvasManipulationInteractionState::Active: return 2;
    default: return 0;
    }
}

// The unit vector of v, or false when its length is not finite or not above 1e-9.
bool unit(const Vector3d& v, Vector3d& out)
{
    const double length = v.length();
    if (!std::isfinite(length) || length <= 1e-9)
        return false;
    out = v / length;
    return true;
}

// Appends to a geometry whose vertex index is the float count divided by 3. Indices are 16-bit,
// which the 576 arrow vertices fit.
struct ArrowWriter
{
    HandleArrowGeometry& g;

    // Converts the cylindrical point (radius r, angle a, height z) to x, y, z around the z axis
    // and stores its normal alongside.
    std::uint16_t vertex(double r, double a, double z, const Vector3d& n)
    {
        const auto index = std::uint16_t(g.positions.size() / 3);
        g.positions.insert(g.positions.end(), {float(r * std::cos(a)), float(r * std::sin(a)), float(z)});
        g.normals.insert(g.normals.end(), {float(n.x), float(n.y), float(n.z)});
        return index;
    }
    // Indices are offsets from the first vertex of the current patch, as returned by vertex.
    void triangle(std::uint16_t base, int i0, int i1, int i2)
    {
        g.indices.insert(g.indices.end(),
                         {std::uint16_t(base + i0), std::uint16_t(base + i1), std::uint16_t(base + i2)});
    }
};

} // namespace

// ---- Colours ------------------------------------------------------------------------------------------------

std::array<ManipulationColor, 3> makeStateBodyColors(const QColor& accent)
{
    // Each of the three theme state colours is blended over the window background colour and made
    // opaque. A missing state colour falls back to the opaque base.
    const QColor base = opaqueBase(accent);
    UxTheme* theme = UxTheme::getInstance();
    const QColor surface = theme->getCurrentModeSystemColor(int(UxTheme::WindowBackGroundColor));
    const QList<QColor> states = theme->getThemeBackgroundStateColors(base);
    std::array<ManipulationColor, 3> body{};
    for (int k = 0; k < 3; ++k) {
        QColor blended = UxTheme::blendColors(surface, states.value(k, base));
        blended.setAlpha(255);
        body[std::size_t(k)] = toFloats(blended);
    }
    return body;
}

ManipulationColorPalette makeManipulationColorPalette(const QColor& accent)
{
    ManipulationColorPalette palette;
    palette.body = makeStateBodyColors(accent);
    const QList<QColor> foreground = UxTheme::getInstance()->getThemeForegroundStateColors(opaqueBase(accent));
    // Every state shares the first foreground colour, with the base as fallback. Alpha is then
    // forced to 1 for both palettes.
    const ManipulationColor outline = toFloats(foreground.value(0, opaqueBase(accent)));
    palette.outline = {outline, outline, outline};
    for (auto* colors : {&palette.body, &palette.outline})
        for (ManipulationColor& c : *colors)
            c[3] = 1.0f;
    return palette;
}

// Exact float comparison over all three states and four channels of both the body and outline
// colours.
bool palettesEqual(const ManipulationColorPalette& a, const ManipulationColorPalette& b)
{
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t c = 0; c < 4; ++c)
            if (!(a.body[k][c] == b.body[k][c]) || !(a.outline[k][c] == b.outline[k][c]))
                return false;
    return true;
}

// ---- Geometry -----------------------------------------------------------------------------------------------

HandleArrowGeometry buildHandleArrowGeometry(double p, double q)
{
    HandleArrowGeometry g;
    g.positions.reserve(kArrowVertices * 3);
    g.normals.reserve(kArrowVertices * 3);
    g.indices.reserve(kArrowIndices);
    ArrowWriter w{g};
    const double rs = 0.065 + p;
    const double R = 0.158 + p;
    const double rt = 0.5 * p + 0.015;
    const double zb = -q;
    const double zh = 0.45;
    const double zt = 0.89 + q;
    const double h = zt - zh;
    const double s = std::hypot(h, R - rt);
    const Vector3d down(0, 0, -1);
    const Vector3d up(0, 0, 1);
    for (int i = 0; i < kSegments; ++i) {
        const double a0 = double(i) * 2.0 * kPi / kSegments;
        const double a1 = double(i + 1) * 2.0 * kPi / kSegments;
        const Vector3d n0(std::cos(a0), std::sin(a0), 0);
        const Vector3d n1(std::cos(a1), std::sin(a1), 0);

        std::uint16_t b = w.vertex(rs, a0, zb, n0); // shaft side
        w.vertex(rs, a1, zb, n1);
        w.vertex(rs, a1, zh, n1);
        w.vertex(rs, a0, zh, n0);
        w.triangle(b, 0, 1, 2);
        w.triangle(b, 0, 2, 3);

        b = w.vertex(0, 0, zb, down); // bottom disc
        w.vertex(rs, a1, zb, down);
        w.vertex(rs, a0, zb, down);
        w.triangle(b, 0, 1, 2);

        // The flat ring under the head rim, between shaft and rim radii, facing down.
        b = w.vertex(R, a0, zh, down); // underside of the head
        w.vertex(rs, a1, zh, down);
        w.vertex(R, a1, zh, down);
        w.vertex(rs, a0, zh, down);
        w.triangle(b, 0, 1, 2);
        w.triangle(b, 0, 3, 1);

        const double m = 0.5 * (a0 + a1); // head side, one normal per segment
        // The slanted cone normal, normalised by s, since h² + (R−rt)² = s².
        const Vector3d side(std::cos(m) * h / s, std::sin(m) * h / s, (R - rt) / s);
        b = w.vertex(R, a0, zh, side);
        w.vertex(R, a1, zh, side);
        w.vertex(rt, a1, zt, side);
        w.vertex(rt, a0, zt, side);
        w.triangle(b, 0, 1, 2);
        w.triangle(b, 0, 2, 3);

        b = w.vertex(0, 0, zt, up); // top disc
        w.vertex(rt, a0, zt, up);
        w.vertex(rt, a1, zt, up);
        w.triangle(b, 0, 1, 2);
    }
    return g;
}

namespace {

// A mesh of positions, normals and 16-bit indices (copied by the mesh); null when it is not valid.
std::shared_ptr<Mesh> makeMesh(PrimitiveTopology topology, float* positions, float* normals, std::uint32_t floatCount,
                               std::uint16_t* indices, std::uint32_t indexCount)
{
    MeshConfig config;
    config.topology = topology;
    config.positions = positions;
    config.positionCount = floatCount;
    config.normals = normals;
    config.normalCount = floatCount;
    config.indices16 = indices;
    config.index16Count = indexCount;
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    return mesh->isValid() ? mesh : nullptr;
}

} // namespace

std::shared_ptr<Mesh> createHandleArrowMesh(double radiusPad, double lengthPad)
{
    HandleArrowGeometry g = buildHandleArrowGeometry(radiusPad, lengthPad);
    return makeMesh(PrimitiveTopology::TriangleList, g.positions.data(), g.normals.data(),
                    std::uint32_t(g.positions.size()), g.indices.data(), std::uint32_t(g.indices.size()));
}

std::shared_ptr<Mesh> createHandleRingMesh()
{
    // A closed loop of 32 line segments at radius 0.1595 and height 0.4515, just beyond the
    // unpadded head rim at 0.158 and 0.45. Index (i+1)%32 joins vertex 31 back to 0.
    std::array<float, kSegments * 3> positions{};
    std::array<float, kSegments * 3> normals{};
    std::array<std::uint16_t, kSegments * 2> indices{};
    for (int i = 0; i < kSegments; ++i) {
        const double a = double(i) * 2.0 * kPi / kSegments;
        const auto v = std::size_t(i) * 3;
        positions[v] = float(0.1595 * std::cos(a));
        positions[v + 1] = float(0.1595 * std::sin(a));
        positions[v + 2] = 0.4515f;
        normals[v + 2] = 1.0f;
        indices[std::size_t(i) * 2] = std::uint16_t(i);
        indices[std::size_t(i) * 2 + 1] = std::uint16_t((i + 1) % kSegments);
    }
    return makeMesh(PrimitiveTopology::LineList, positions.data(), normals.data(), std::uint32_t(positions.size()),
                    indices.data(), std::uint32_t(indices.size()));
}

std::shared_ptr<FatlineMesh> createPlaneOutlineMesh()
{
    // Unit square centred on the origin in the xy-plane, drawn as four edge pairs. The plane
    // matrix scales it to width by height.
    std::array<float, 12> points{-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    std::array<std::uint16_t, 8> indices{0, 1, 1, 2, 2, 3, 3, 0};
    FatlineMeshConfig config;
    config.positions = points.data();
    config.positionCount = std::uint32_t(points.size());
    config.indices = indices.data();
    config.indexCount = std::uint32_t(indices.size());
    auto mesh = std::make_shared<FatlineMesh>(freshId(), config);
    return mesh->isValid() ? mesh : nullptr;
}

// Builds an orthonormal frame from the normal. The reference is the X axis unless the normal is
// within |dot| ≥ 0.9 of it, then Y. u is the reference with its normal part removed, and v = n ×
// u. The handle frame is unscaled, because its size comes from the screen-size target. The plane
// frame is scaled by width along u and height along v.
bool computeVisualNodeMatrices(const CanvasManipulationSnapshot& snapshot, Matrix3d& handle, Matrix3d& plane)
{
    if (!snapshot.pose().isValid() || !finite(snapshot.handlePosition))
        return false;
    Vector3d n, u, v;
    if (!unit(snapshot.normal, n))
        return false;
    const Vector3d reference = std::abs(n.dotProduct(Vector3d::kXAxis)) < 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis;
    if (!unit(reference - n * reference.dotProduct(n), u) || !unit(n.crossProduct(u), v))
        return false;
    handle.setCoordSystem(snapshot.handlePosition, u, v, n);
    plane.setCoordSystem(snapshot.origin, u * snapshot.width, v * snapshot.height, n);
    return true;
}

// ---- The visual ---------------------------------------------------------------------------------------------

CanvasManipulationVisual::CanvasManipulationVisual(std::uint64_t registrationId) : m_registrationId(registrationId) {}

CanvasManipulationVisual::~CanvasManipulationVisual()
{
    release();
}

// Releases any earlier resources first, so it can be called again. A device pixel ratio that is
// not finite and positive becomes 1. Any failure or exception leaves the visual fully released.
bool CanvasManipulationVisual::initialize(std::shared_ptr<Scene> scene, std::shared_ptr<AutoTransformOperator> autoTransform,
                                          double devicePixelRatio, const ManipulationColorPalette& palette)
{
    try {
        release();
        if (!scene || !scene->isValid() || !autoTransform)
            return false;
        m_scene = std::move(scene);
        m_autoTransform = std::move(autoTransform);
        m_devicePixelRatio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
        if (!createResources(palette)
            || m_autoTransform->addScreenSizeOnlyTarget(m_handleNode, kManipulationHandleScreenSize * m_devicePixelRatio,
                                                        0.0, 0.0)
                   != ResultCode::Success) {
            release();
            return false;
        }
        m_screenSizeRegistered = true;
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CanvasManipulationVisualRegistry] visual %1 creation failed: %2")
                                    .arg(m_registrationId)
                                    .arg(QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning() << "[CanvasManipulationVisualRegistry] visual creation failed for registration" << m_registrationId;
    }
    release();
    return false;
}

bool CanvasManipulationVisual::createResources(const ManipulationColorPalette& palette)
{
    if (!m_scene)
        return false;
    m_arrowMesh = createHandleArrowMesh(0.0, 0.0);
    // The halo is the same arrow padded by 0.008. Its front faces are culled, so only its inner
    // faces show around the body.
    m_haloMesh = createHandleArrowMesh(0.008, 0.008);
    m_ringMesh = createHandleRingMesh();
    m_outlineMesh = createPlaneOutlineMesh();
    if (!m_arrowMesh || !m_haloMesh || !m_ringMesh || !m_outlineMesh)
        return false;

    const ManipulationColor body = palette.body[0];
    const ManipulationColor halo = darkened(body);
    m_bodyMaterial = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{body});
    m_haloMaterial = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{halo});
    m_ringMaterial = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{halo});
    m_outlineMaterial = std::make_shared<FatlineMaterial>(freshId(), FatlineMaterialConfig{palette.outline[0], FatlineStyle::Solid});

    const std::uint64_t sceneId = m_scene->getId();
    m_bodyModel = std::make_shared<SceneModelData>(freshId(), sceneId);
    m_haloModel = std::make_shared<SceneModelData>(freshId(), sceneId);
    m_ringModel = std::make_shared<SceneModelData>(freshId(), sceneId);
    m_outlineModel = std::make_shared<SceneModelData>(freshId(), sceneId);
    m_handleNode = m_scene->createNode();
    m_planeNode = m_scene->createNode();
    if (!m_handleNode || !m_planeNode || !m_bodyMaterial->isValid() || !m_haloMaterial->isValid()
        || !m_ringMaterial->isValid() || !m_outlineMaterial->isValid())
        return false;

    const MaterialCullFace back = MaterialCullFace::Back;
    const MaterialCullFace front = MaterialCullFace::Front;
    // The three handle materials blend and write no depth. Only the outline material keeps its
    // default settings.
    for (const auto& material : {m_bodyMaterial, m_haloMaterial, m_ringMaterial}) {
        material->setAlphaMode(MaterialAlphaMode::Blend);
        material->setDepthWriteEnabled(false);
    }
    m_bodyMaterial->setAlpha(body[3]);
    m_haloMaterial->setAlpha(kHaloAlpha);
    m_ringMaterial->setAlpha(kHaloAlpha);
    m_bodyMaterial->setCullFace(&back);
    m_haloMaterial->setCullFace(&front);
    m_ringMaterial->setCullFace(nullptr);

    const struct {
        const std::shared_ptr<SceneModelData>& model;
        std::shared_ptr<SceneResource> mesh;
        std::shared_ptr<SceneResource> material;
    } models[] = {
        {m_haloModel, m_haloMesh, m_haloMaterial},
        {m_bodyModel, m_arrowMesh, m_bodyMaterial},
        {m_ringModel, m_ringMesh, m_ringMaterial},
        {m_outlineModel, m_outlineMesh, m_outlineMaterial},
    };
    for (const auto& m : models)
        if (m.model->addResource(m.mesh) != ResultCode::Success
            || m.model->addResource(m.material) != ResultCode::Success || !m.model->isValid())
            return false;

    for (const auto& model : {m_haloModel, m_bodyModel, m_ringModel})
        if (m_handleNode->addData(model) != ResultCode::Success)
            return false;
    if (m_planeNode->addData(m_outlineModel) != ResultCode::Success)
        return false;
    // Both nodes start hidden on the manipulation layer. Only a successful updatePose shows them.
    for (const auto& node : {m_handleNode, m_planeNode}) {
        node->setLayerMask(kManipulationLayerMask);
        node->setVisible(false);
    }
    m_shown = false;
    return m_handleNode->update() && m_planeNode->update();
}

void CanvasManipulationVisual::hide()
{
    for (const auto& node : {m_handleNode, m_planeNode})
        if (node)
            node->setVisible(false);
    m_shown = false;
}

// Nodes are removed from the scene only if it is still valid. All shared resources are then
// dropped, and the colour state goes back to Idle.
void CanvasManipulationVisual::release()
{
    if (m_shown)
        hide();
    detachScreenSize();
    if (m_scene && m_scene->isValid()) {
        for (const auto& node : {m_handleNode, m_planeNode})
            if (node)
                m_scene->removeNode(node->getId());
    }
    m_handleNode.reset();
    m_planeNode.reset();
    m_bodyModel.reset();
    m_haloModel.reset();
    m_ringModel.reset();
    m_outlineModel.reset();
    m_bodyMaterial.reset();
    m_haloMaterial.reset();
    m_ringMaterial.reset();
    m_outlineMaterial.reset();
    m_arrowMesh.reset();
    m_haloMesh.reset();
    m_ringMesh.reset();
    m_outlineMesh.reset();
    m_autoTransform.reset();
    m_scene.reset();
    m_colorState = CanvasManipulationInteractionState::Idle;
}

void CanvasManipulationVisual::detachScreenSize()
{
    // Removes the target only if it was registered and the operator still holds it. The flag is
    // cleared in every case.
    if (m_screenSizeRegistered && m_autoTransform && m_handleNode && m_autoTransform->hasTarget(m_handleNode))
        (void)m_autoTransform->removeTarget(m_handleNode);
    m_screenSizeRegistered = false;
}

// Re-registers the handle's screen size at the new ratio. The result tells whether the handle is
// registered, which updatePose requires.
bool CanvasManipulationVisual::attachScreenSize(double devicePixelRatio)
{
    m_devicePixelRatio = devicePixelRatio;
    detachScreenSize();
    if (!m_handleNode || !m_autoTransform)
        return false;
    m_screenSizeRegistered = m_autoTransform->addScreenSizeOnlyTarget(
                                 m_handleNode, kManipulationHandleScreenSize * devicePixelRatio, 0.0, 0.0)
                             == ResultCode::Success;
    return m_screenSizeRegistered;
}

// The nodes show only when every resource exists, the screen size is registered, the frame can be
// built and both node updates succeed. Otherwise a shown visual is hidden and false is returned.
bool CanvasManipulationVisual::updatePose(const CanvasManipulationSnapshot& snapshot)
{
    Matrix3d handle, plane;
    const bool complete = m_arrowMesh && m_haloMesh && m_ringMesh && m_outlineMesh && m_bodyMaterial
                          && m_haloMaterial && m_ringMaterial && m_outlineMaterial && m_bodyModel && m_haloModel
                          && m_ringModel && m_outlineModel && m_handleNode && m_planeNode;
    if (complete && m_screenSizeRegistered && computeVisualNodeMatrices(snapshot, handle, plane)) {
        m_handleNode->setMatrix3d(handle);
        m_planeNode->setMatrix3d(plane);
        const bool handleUpdated = m_handleNode->update();
        const bool planeUpdated = m_planeNode->update();
        if (handleUpdated && planeUpdated) {
            if (!m_shown) {
                m_handleNode->setVisible(true);
                m_planeNode->setVisible(true);
            }
            m_shown = true;
            return true;
        }
    }
    if (m_shown)
        hide();
    return false;
}

bool CanvasManipulationVisual::applyColorState(CanvasManipulationInteractionState state,
                                               const ManipulationColorPalette& palette, bool force)
{
    // Returns false with no change when the state is unchanged and force is not set. Force lets a
    // new palette be applied in the same state.
    if (!force && state == m_colorState)
        return false;
    m_colorState = state;
    const auto k = std::size_t(stateIndex(state));
    const ManipulationColor body = palette.body[k];
    if (m_bodyMaterial) {
        m_bodyMaterial->setColor(body);
        m_bodyMaterial->setAlpha(body[3]);
    }
    for (const auto& material : {m_haloMaterial, m_ringMaterial})
        if (material) {
            // Halo and ring follow the body colour darkened, with alpha 0.52 times the body alpha.
            material->setColor(darkened(body));
            material->setAlpha(kHaloAlpha * body[3]);
        }
    if (m_outlineMaterial)
        m_outlineMaterial->setColor(palette.outline[k]);
    if (m_outlineMesh)
        m_outlineMesh->setLineWidth(k == 0 ? 1.0f : 2.0f);
    if (m_outlineModel)
        (void)m_outlineModel->update();
    if (m_planeNode)
        (void)m_planeNode->update();
    return true;
}

std::array<std::uint64_t, 3> CanvasManipulationVisual::handleModelIds() const
{
    // Missing models report id 0.
    auto id = [](const std::shared_ptr<SceneModelData>& m) { return m ? m->getId() : std::uint64_t(0); };
    return {id(m_bodyModel), id(m_haloModel), id(m_ringModel)};
}

std::uint64_t CanvasManipulationVisual::handleNodeId() const
{
    return m_handleNode ? m_handleNode->getId() : 0;
}

std::uint64_t CanvasManipulationVisual::planeNodeId() const
{
    return m_planeNode ? m_planeNode->getId() : 0;
}

float CanvasManipulationVisual::outlineWidth() const
{
    return m_outlineMesh ? m_outlineMesh->getLineWidth() : 0.0f;
}

ManipulationColor CanvasManipulationVisual::bodyColor() const
{
    return m_bodyMaterial ? m_bodyMaterial->getColor() : ManipulationColor{};
}

ManipulationColor CanvasManipulationVisual::haloColor() const
{
    return m_haloMaterial ? m_haloMaterial->getColor() : ManipulationColor{};
}

ManipulationColor CanvasManipulationVisual::outlineColor() const
{
    return m_outlineMaterial ? m_outlineMaterial->getColor() : ManipulationColor{};
}
