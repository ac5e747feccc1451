/*
 * Builds and maintains the render resources of one active section plane: a clip data object
 * attached to the target node, and an overlay node carrying a translucent unit quad placed on the
 * plane and scaled to the world footprint. activate builds everything into a local ResourceSession
 * and keeps it only when every step succeeds, otherwise cleanupResources undoes the partial work.
 * Each later update first resolves the committed resources against the live scene and deactivates
 * when they are gone, then applies its change and puts back the previous clip, transform,
 * visibility or colour when a step fails. deactivate and the destructor pass the session to
 * cleanupResources, which removes only what the session owns.
 */
#include "SectionPlaneRenderBridge.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/MeshConfig.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

#include <UxWidgets/UxTheme.h>

#include <ShapeKernel/Matrix3d.h>

#include <QDebug>

#include <cfloat>
#include <cmath>
#include <exception>
#include <new>

using namespace mervik::SceneBridge;
using mervik::geometry::Matrix3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// Smallest length treated as nonzero; it is also the singularity tolerance used when inverting the
// node matrix.
constexpr double kLengthTolerance = 1e-12;

// Yields the unit vector, or nothing for non-finite components or a length at or below the
// tolerance; e.g. (3, 0, 4) gives (0.6, 0, 0.8). The quotient is checked once more before it is
// returned.
std::optional<Vector3d> normalised(const Vector3d& v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return std::nullopt;
    const double length = v.length();
    if (!std::isfinite(length) || length <= kLengthTolerance)
        return std::nullopt;
    const Vector3d n(v.x / length, v.y / length, v.z / length);
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        return std::nullopt;
    return n;
}

// Yields null for a missing or invalid scene, id 0, an object that is not a SceneNode or an
// invalid node, so callers need a single null check.
std::shared_ptr<SceneNode> nodeOf(const std::shared_ptr<Scene>& scene, quint64 id)
{
    if (!scene || !scene->isValid() || id == 0)
        return nullptr;
    auto node = std::dynamic_pointer_cast<SceneNode>(scene->getNode(id));
    return node && node->isValid() ? node : nullptr;
}

// Every clip data on the node is ours (the same object or its id), and there is some.
bool carriesOnlyOurClip(const SceneNode& node, const std::shared_ptr<SceneClipData>& clipData)
{
    const auto attached = node.getData(SceneDataType::Clip);
    if (attached.empty())
        return false;
    // An entry counts as ours by pointer identity or by a matching id; any other entry, including
    // a null one, fails the check.
    for (const auto& data : attached)
        if (data != clipData && (!data || data->getId() != clipData->getId()))
            return false;
    return true;
}

void warn(const QString& message)
{
    qWarning().noquote() << message;
}

std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// A unit square centred on the origin in the local xy plane: four vertices of three floats each
// with +z normals, and the two triangles (0, 1, 2) and (0, 2, 3). makePlaneTransform places and
// scales it.
std::shared_ptr<Mesh> makePlaneMesh()
{
    float positions[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions;
    config.positionCount = 12;
    config.normals = normals;
    config.normalCount = 12;
    config.indices16 = indices;
    config.index16Count = 6;
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    return mesh->isValid() ? mesh : nullptr;
}

} // namespace

SectionPlaneRenderBridge::~SectionPlaneRenderBridge()
{
    // The cleanup result is not used here; a failure has already been logged inside
    // cleanupResources.
    if (m_session)
        cleanupResources(*m_session);
}

// Rejects non-finite values and magnitudes above FLT_MAX before narrowing, e.g. 1e39 is refused
// while 1e30 converts; the converted value is checked once more.
std::optional<float> SectionPlaneRenderBridge::toFloatChecked(double value, const char* name)
{
    if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX)) {
        qWarning().noquote() << QStringLiteral("[SectionPlaneRenderBridge] %1 is outside float range.").arg(name);
        return std::nullopt;
    }
    const float f = float(value);
    if (!std::isfinite(f)) {
        qWarning().noquote()
            << QStringLiteral("[SectionPlaneRenderBridge] %1 became non-finite after float conversion.").arg(name);
        return std::nullopt;
    }
    return f;
}

// Builds the plane equation in the target node's local space. The kept-side direction d is the
// unit normal or its negation, the world point is taken into local space by the inverse node
// matrix, and c makes n·p + c zero on the plane; e.g. a local normal (0, 0, 1) through p.z = 5
// gives c = -5.
std::optional<Clip3d> SectionPlaneRenderBridge::makeClip3d(const SceneNode& node,
                                                           const SectionPlaneDefinition& definition)
{
    const Point3d& point = definition.point;
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return std::nullopt;
    const auto n = normalised(definition.normal);
    if (!n)
        return std::nullopt;
    Vector3d d;
    switch (definition.keepSide) {
    case SectionPlaneKeepSide::Normal: d = *n; break;
    case SectionPlaneKeepSide::Reversed: d = Vector3d(-n->x, -n->y, -n->z); break;
    default: return std::nullopt;
    }

    const Matrix3d m = node.getMatrix3d();
    Matrix3d inverse;
    // A node matrix that cannot be inverted within the tolerance gives no clip, so activation or
    // the update is refused.
    if (!m.inverse(inverse, kLengthTolerance)) {
        qWarning().noquote() << QStringLiteral("[SectionPlaneRenderBridge] target node matrix is singular.");
        return std::nullopt;
    }
    const Point3d p = inverse * point;
    // Clearing row and column 3 except the corner drops the translation, leaving only the linear
    // part. Because n·(Mx) equals (Mᵀn)·x, the transpose of that part maps the world direction
    // onto the local one, and the result is renormalised since scale changes its length.
    Matrix3d linear = m;
    for (unsigned i = 0; i < 3; ++i) {
        linear(i, 3) = 0;
        linear(3, i) = 0;
    }
    linear(3, 3) = 1;
    const auto local = normalised(linear.transpose() * d);
    if (!local)
        return std::nullopt;

    const double constant = -(local->x * p.x + local->y * p.y + local->z * p.z);
    // Each conversion runs only after the previous one succeeded, so a single warning names the
    // first component out of float range.
    const auto nx = toFloatChecked(local->x, "clip.normalX");
    const auto ny = nx ? toFloatChecked(local->y, "clip.normalY") : std::nullopt;
    const auto nz = ny ? toFloatChecked(local->z, "clip.normalZ") : std::nullopt;
    const auto c = nz ? toFloatChecked(constant, "clip.constant") : std::nullopt;
    if (!c)
        return std::nullopt;
    return Clip3d{*nx, *ny, *nz, *c};
}

// Builds a frame on the plane. The helper axis is X unless |n·X| reaches 0.9, then Y, so it is
// never nearly parallel to n. Removing its n component gives u, v is n × u, and the quad's axes
// are scaled by the footprint's x and y extents; e.g. normal (0, 0, 1) gives u = X and v = Y, and
// the quad spans maxX - minX by maxY - minY centred on the point.
std::optional<Matrix3d> SectionPlaneRenderBridge::makePlaneTransform(const SectionPlaneWorldBounds& bounds,
                                                                    const SectionPlaneDefinition& definition)
{
    if (!bounds.hasFootprint())
        return std::nullopt;
    const Point3d& point = definition.point;
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return std::nullopt;
    const auto n = normalised(definition.normal);
    if (!n)
        return std::nullopt;
    const Vector3d h = std::fabs(n->dotProduct(Vector3d::kXAxis)) < 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis;
    const auto u = normalised(h - *n * h.dotProduct(*n));
    if (!u)
        return std::nullopt;
    const auto v = normalised(n->crossProduct(*u));
    if (!v)
        return std::nullopt;
    Matrix3d m;
    m.setCoordSystem(point, *u * (bounds.maxX - bounds.minX), *v * (bounds.maxY - bounds.minY), *n);
    return m;
}

// Asks the theme for the background state colours derived from the accent, falling back to a fixed
// accent when the style's accent is invalid. The first state colour is used as opaque RGB and
// always paired with kSectionPlaneAlpha; with no theme or no colour a fixed fallback is returned.
std::array<float, 4> SectionPlaneRenderBridge::planeColor(const CanvasManipulationStyle& style)
{
    QColor accent = style.accentColor.isValid() ? style.accentColor : QColor(0, 120, 212);
    accent.setAlpha(255);
    QColor color;
    if (UxTheme* theme = UxTheme::getInstance()) {
        const QList<QColor> states = theme->getThemeBackgroundStateColors(accent);
        if (!states.isEmpty())
            color = states.first();
    }
    if (!color.isValid())
        return {0.0f, 0.47f, 0.83f, kSectionPlaneAlpha};
    color.setAlpha(255);
    return {float(color.redF()), float(color.greenF()), float(color.blueF()), kSectionPlaneAlpha};
}

bool SectionPlaneRenderBridge::activate(const std::shared_ptr<Scene>& scene, quint64 targetNodeId,
                                        const SectionPlaneWorldBounds& bounds,
                                        const SectionPlaneDefinition& definition, bool auxiliaryPlaneVisible,
                                        const CanvasManipulationStyle& style)
{
    // A second activation is refused while a session exists.
    if (m_session || !scene || !scene->isValid() || targetNodeId == 0 || !bounds.hasFootprint())
        return false;
    auto session = std::make_unique<ResourceSession>();
    try {
        // A target that already carries clip data is refused, so the bridge never shares a clip
        // with another owner. Returns before anything is attached need no rollback.
        const auto node = nodeOf(scene, targetNodeId);
        if (!node || node->isDataExist(SceneDataType::Clip)) {
            warn(QStringLiteral("[SectionPlaneRenderBridge] activation target is invalid or already has a Clip."));
            return false;
        }
        const auto clip = makeClip3d(*node, definition);
        const auto transform = clip ? makePlaneTransform(bounds, definition) : std::nullopt;
        if (!transform)
            return false;
        session->scene = scene;
        session->targetNodeId = targetNodeId;
        session->worldBounds = bounds;
        session->definition = definition;
        session->clip = *clip;
        session->planeTransform = *transform;

        // Resources are built into the local session and moved into m_session only at the end, so
        // any failed step or exception leaves the bridge inactive after cleanupResources undoes
        // whatever was attached.
        session->clipData = std::make_shared<SceneClipData>(freshId(), scene->getId());
        if (!session->clipData->isValid()) {
            cleanupResources(*session);
            return false;
        }
        // The clip is set and committed on the data before it is attached; the node update must
        // succeed as well.
        session->clipData->setClip3d({*clip});
        session->clipData->update();
        if (node->addData(session->clipData) != ResultCode::Success || !node->update()) {
            warn(QStringLiteral("[SectionPlaneRenderBridge] failed to attach ClipData; rolling back."));
            cleanupResources(*session);
            return false;
        }
        if (!buildOverlay(*session, *scene, auxiliaryPlaneVisible, style)) {
            cleanupResources(*session);
            return false;
        }
    } catch (const std::bad_alloc& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] activation allocation failed: %1").arg(e.what()));
        cleanupResources(*session);
        return false;
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] activation failed with an unknown exception."));
        cleanupResources(*session);
        return false;
    }
    m_session = std::move(session);
    return true;
}

// Creates material, mesh, model data and a scene node, all of which must exist before anything is
// configured. Every false return leaves the rollback to activate.
bool SectionPlaneRenderBridge::buildOverlay(ResourceSession& session, Scene& scene, bool visible,
                                            const CanvasManipulationStyle& style)
{
    session.material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{planeColor(style)});
    session.mesh = makePlaneMesh();
    session.modelData = std::make_shared<SceneModelData>(freshId(), scene.getId());
    session.overlayNode = scene.createNode();
    if (!session.material->isValid() || !session.mesh || !session.overlayNode || session.overlayNode->getId() == 0) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] failed to create overlay resources; rolling back."));
        return false;
    }
    session.material->setAlphaMode(MaterialAlphaMode::Blend);
    session.material->setAlpha(kSectionPlaneAlpha);
    // With depth writes off, the translucent quad does not hide geometry drawn behind it.
    session.material->setDepthWriteEnabled(false);
    session.material->setCullFace(nullptr);
    if (session.modelData->addResource(session.mesh) != ResultCode::Success
        || session.modelData->addResource(session.material) != ResultCode::Success || !session.modelData->isValid()
        || session.overlayNode->addData(session.modelData) != ResultCode::Success) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] failed to attach overlay resources; rolling back."));
        return false;
    }
    session.overlayNode->setLayerMask(kSectionPlaneOverlayLayerMask);
    session.overlayNode->setVisible(visible);
    session.overlayNode->setMatrix3d(session.planeTransform);
    // The node must be registered in the scene under its own id and must update successfully.
    if (scene.getNode(session.overlayNode->getId()) != session.overlayNode || !session.overlayNode->update()) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] overlay node was not registered or failed to update; "
                            "rolling back."));
        return false;
    }
    return true;
}

// Checks that every session resource is present and valid, then re-resolves the target and overlay
// through the live scene. The target must carry only our clip data and the overlay must still hold
// our model data; an exception counts as unavailable.
bool SectionPlaneRenderBridge::resolveCommittedResources(ResolvedResources& out) const
{
    try {
        const ResourceSession* s = m_session.get();
        if (!s || s->targetNodeId == 0 || !s->clipData || !s->clipData->isValid() || !s->overlayNode
            || s->overlayNode->getId() == 0 || !s->modelData || !s->modelData->isValid() || !s->mesh
            || !s->mesh->isValid() || !s->material || !s->material->isValid())
            return false;
        out.scene = s->scene.lock();
        out.target = nodeOf(out.scene, s->targetNodeId);
        if (!out.target || !carriesOnlyOurClip(*out.target, s->clipData))
            return false;
        out.overlay = nodeOf(out.scene, s->overlayNode->getId());
        if (!out.overlay)
            return false;
        for (const auto& data : out.overlay->getData(SceneDataType::Model))
            if (data == s->modelData)
                return true;
        return false;
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] resource validation failed: %1").arg(e.what()));
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] resource validation failed with an unknown exception."));
    }
    return false;
}

// Logs, tears the session down and reports Deactivated, for resources that can no longer be
// trusted to match the session.
SectionPlaneRenderResult SectionPlaneRenderBridge::deactivateWith(const char* message)
{
    warn(QString::fromUtf8(message));
    deactivate();
    return SectionPlaneRenderResult::Deactivated;
}

SectionPlaneRenderResult SectionPlaneRenderBridge::validateCommittedResources()
{
    ResolvedResources resolved;
    if (!resolveCommittedResources(resolved))
        return deactivateWith("[SectionPlaneRenderBridge] committed resources are unavailable; deactivating.");
    return SectionPlaneRenderResult::Applied;
}

// Succeeds only when both updates pass and reading the clip back gives exactly the one clip that
// was sent.
bool SectionPlaneRenderBridge::setClip(const ResolvedResources& resolved, const Clip3d& clip)
{
    m_session->clipData->setClip3d({clip});
    return m_session->clipData->update() && resolved.target->update()
        && m_session->clipData->getClip3d() == std::vector<Clip3d>{clip};
}

bool SectionPlaneRenderBridge::applyClipWithRollback(const ResolvedResources& resolved, const Clip3d& clip,
                                                     const Clip3d& previous)
{
    // On failure the previous clip is put back; if that fails too, the session is torn down, which
    // callers detect by m_session being null.
    if (setClip(resolved, clip))
        return true;
    if (!setClip(resolved, previous)) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] failed to restore ClipData after update failure."));
        deactivate();
    }
    return false;
}

// Builds both the clip and the transform first, so a bad definition is Rejected with nothing
// changed. The clip is applied before the overlay moves, and the session record changes only after
// both succeed. An overlay failure restores the transform and the clip and reports Rejected, and
// the bridge deactivates when that restore fails.
SectionPlaneRenderResult SectionPlaneRenderBridge::updatePlane(const SectionPlaneDefinition& definition)
{
    ResolvedResources resolved;
    if (!resolveCommittedResources(resolved))
        return deactivateWith("[SectionPlaneRenderBridge] update target resources are unavailable; deactivating.");
    const Clip3d oldClip = m_session->clip;
    const Matrix3d oldTransform = m_session->planeTransform;
    const auto clip = makeClip3d(*resolved.target, definition);
    // The footprint stays the one captured at activation; only the definition changes.
    const auto transform = clip ? makePlaneTransform(m_session->worldBounds, definition) : std::nullopt;
    if (!transform)
        return SectionPlaneRenderResult::Rejected;
    if (!applyClipWithRollback(resolved, *clip, oldClip))
        return m_session ? SectionPlaneRenderResult::Rejected : SectionPlaneRenderResult::Deactivated;
    resolved.overlay->setMatrix3d(*transform);
    if (resolved.overlay->update()) {
        m_session->definition = definition;
        m_session->clip = *clip;
        m_session->planeTransform = *transform;
        return SectionPlaneRenderResult::Applied;
    }
    resolved.overlay->setMatrix3d(oldTransform);
    const bool transformBack = resolved.overlay->update();
    if (transformBack && setClip(resolved, oldClip))
        return SectionPlaneRenderResult::Rejected;
    return deactivateWith("[SectionPlaneRenderBridge] failed to restore resources after overlay update failure.");
}

// Only the clip changes, because the overlay transform does not depend on the keep side.
SectionPlaneRenderResult SectionPlaneRenderBridge::updateKeepSide(SectionPlaneKeepSide keepSide)
{
    ResolvedResources resolved;
    if (!resolveCommittedResources(resolved))
        return deactivateWith(
            "[SectionPlaneRenderBridge] keep-side update resources are unavailable; deactivating.");
    SectionPlaneDefinition next = m_session->definition;
    next.keepSide = keepSide;
    const auto clip = makeClip3d(*resolved.target, next);
    if (!clip)
        return SectionPlaneRenderResult::Rejected;
    if (!applyClipWithRollback(resolved, *clip, m_session->clip))
        return m_session ? SectionPlaneRenderResult::Rejected : SectionPlaneRenderResult::Deactivated;
    m_session->definition = next;
    m_session->clip = *clip;
    return SectionPlaneRenderResult::Applied;
}

// Already at the requested visibility counts as Applied without a call. A change that throws or
// does not take is undone and reported as Rejected, and the bridge deactivates when the old
// visibility cannot be restored.
SectionPlaneRenderResult SectionPlaneRenderBridge::setAuxiliaryPlaneVisible(bool visible)
{
    ResolvedResources resolved;
    if (!resolveCommittedResources(resolved))
        return deactivateWith(
            "[SectionPlaneRenderBridge] auxiliary plane resource context is unavailable; deactivating.");
    const bool old = resolved.overlay->isVisible();
    if (old == visible)
        return SectionPlaneRenderResult::Applied;
    try {
        resolved.overlay->setVisible(visible);
        if (resolved.overlay->isVisible() == visible)
            return SectionPlaneRenderResult::Applied;
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] auxiliary plane visibility update failed: %1").arg(e.what()));
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] auxiliary plane visibility update failed."));
    }
    try {
        resolved.overlay->setVisible(old);
        if (resolved.overlay->isVisible() == old)
            return SectionPlaneRenderResult::Rejected;
        return deactivateWith(
            "[SectionPlaneRenderBridge] auxiliary plane visibility restore was not applied; deactivating.");
    } catch (...) {
        return deactivateWith(
            "[SectionPlaneRenderBridge] failed to restore auxiliary plane visibility; deactivating.");
    }
}

// Colour and alpha are compared exactly, so an unchanged style costs nothing. A failed or
// unconfirmed change restores the previous colour and alpha and reports Rejected without
// deactivating.
SectionPlaneRenderResult SectionPlaneRenderBridge::refreshAuxiliaryPlaneStyle(const CanvasManipulationStyle& style)
{
    ResolvedResources resolved;
    if (!resolveCommittedResources(resolved))
        return deactivateWith(
            "[SectionPlaneRenderBridge] auxiliary plane material context is unavailable; deactivating.");
    UnlitMaterial& material = *m_session->material;
    const std::array<float, 4> wanted = planeColor(style);
    const std::array<float, 4> oldColor = material.getColor();
    const float oldAlpha = material.getAlpha();
    if (oldColor == wanted && oldAlpha == wanted[3])
        return SectionPlaneRenderResult::Applied;
    try {
        material.setColor(wanted);
        material.setAlpha(wanted[3]);
        if (material.getColor() == wanted && material.getAlpha() == wanted[3])
            return SectionPlaneRenderResult::Applied;
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] auxiliary plane material update failed: %1").arg(e.what()));
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] auxiliary plane material update failed."));
    }
    material.setColor(oldColor);
    material.setAlpha(oldAlpha);
    return SectionPlaneRenderResult::Rejected;
}

bool SectionPlaneRenderBridge::deactivate()
{
    if (!m_session)
        return true;
    // Moving the session out first leaves the bridge inactive even when cleanup leaves something
    // behind, and a second call returns true at once.
    std::unique_ptr<ResourceSession> session = std::move(m_session);
    return cleanupResources(*session);
}

namespace {

// Our clip data clips nothing any more; false when even that cannot be sent.
bool emptyClipFallback(SceneClipData& clipData, SceneNode& node, quint64 targetNodeId)
{
    clipData.setClip3d({});
    if (clipData.update() && node.update())
        return true;
    qCritical().noquote() << QStringLiteral(
                                 "[SectionPlaneRenderBridge] empty Clip fallback update also failed. targetNodeId:")
                          << targetNodeId;
    return false;
}

} // namespace

// Returns false when anything stays behind; a scene that is gone or invalid counts as clean, since
// it no longer holds the resources.
bool SectionPlaneRenderBridge::cleanupResources(ResourceSession& session)
{
    std::shared_ptr<Scene> scene;
    try {
        scene = session.scene.lock();
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] failed to resolve Scene for cleanup: %1").arg(e.what()));
        return false;
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] failed to resolve Scene for cleanup."));
        return false;
    }
    if (!scene || !scene->isValid())
        return true; // the scene took everything with it

    bool clean = true;
    try {
        const auto node = std::dynamic_pointer_cast<SceneNode>(scene->getNode(session.targetNodeId));
        if (node && session.clipData) {
            const auto attached = node->getData(SceneDataType::Clip);
            bool ours = false;
            for (const auto& data : attached)
                ours = ours || data == session.clipData;
            // removeData takes the whole Clip type, so it is used only when our data is the single
            // entry. With other clip data present, ours is left attached but emptied, and a failed
            // removal falls back to emptying as well.
            if (ours && attached.size() == 1) {
                if (node->removeData(SceneDataType::Clip) != ResultCode::Success || !node->update()) {
                    warn(QStringLiteral(
                        "[SectionPlaneRenderBridge] failed to remove owned ClipData; applying empty Clip fallback."));
                    emptyClipFallback(*session.clipData, *node, session.targetNodeId);
                    clean = false;
                }
            } else if (ours) {
                warn(QStringLiteral(
                    "[SectionPlaneRenderBridge] foreign Clip detected; refusing to remove shared Clip data."));
                emptyClipFallback(*session.clipData, *node, session.targetNodeId);
                clean = false;
            }
        }
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] Clip cleanup failed: %1").arg(e.what()));
        clean = false;
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] Clip cleanup failed with an unknown exception."));
        clean = false;
    }

    try {
        // The overlay node is removed only if the scene still has it, and is looked up again
        // afterwards to confirm that it is gone.
        if (session.overlayNode && scene->getNode(session.overlayNode->getId())) {
            scene->removeNode(session.overlayNode->getId());
            if (scene->getNode(session.overlayNode->getId())) {
                warn(QStringLiteral("[SectionPlaneRenderBridge] auxiliary overlay node was not removed."));
                clean = false;
            }
        }
    } catch (const std::exception& e) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] overlay cleanup failed: %1").arg(e.what()));
        clean = false;
    } catch (...) {
        warn(QStringLiteral("[SectionPlaneRenderBridge] overlay cleanup failed with an unknown exception."));
        clean = false;
    }
    return clean;
}
