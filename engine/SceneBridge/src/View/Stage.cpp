/*
 * Binds a camera to a scene and keeps a screen rectangle for it, plus picking and projection
 * queries against that scene. StageImpl owns at most one engine-side half, 2D or 3D, chosen from
 * the scene type that RenderContextRegistry reports. Layout is held twice: in pixels on StageImpl,
 * and as fractions of the viewer size on the half. applyViewerSize turns fractions into pixels,
 * while setSize and setPosition turn pixels back into fractions, push them to the engine, then
 * rebuild the 3D NDC-to-screen matrix and the cube layout. Queries on Stage open a short-lived
 * scene reader on the half's view handle; every engine result and handle they receive is destroyed
 * before they return.
 */
#include <SceneBridge/Stage.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/Manipulator.h>
#include <SceneBridge/Scene.h>

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"
#include "Register/RenderContextRegistry.h"
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/SceneWrites.h"
#include "View/CameraImpl.h"
#include "View/StageImpl.h"

#include <cstring>

namespace mervik::SceneBridge {

using geometry::Point2d;
using geometry::Vector2d;

namespace {

using Reader2d = hxrcommon::UniqueHandle<Hxr2dSceneReaderHandle, &hxr2dSceneReaderHandleDestroy>;
using Reader3d = hxrcommon::UniqueHandle<Hxr3dSceneReaderHandle, &hxr3dSceneReaderHandleDestroy>;

// Puts the mask in bits 0–15 and `high` in bits 32–63, leaving bits 16–31 zero; e.g. mask 0x0003
// with floatBits(1.0f) = 0x3F800000 gives 0x3F80000000000003.
std::uint64_t packPick(std::uint16_t mask, std::uint32_t high)
{
    return std::uint64_t(mask) | std::uint64_t(high) << 32;
}

// memcpy copies the IEEE-754 bit pattern without a type-punning cast, so a float tolerance can
// ride in the upper word of a packed pick argument.
std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Returns null when either the wrapper or its inner camera is absent, so callers test one value
// for "no engine camera".
Hxr2dCameraHandle engineCamera(const Camera2dImpl* camera)
{
    return camera && camera->camera ? camera->camera->handle() : nullptr;
}

} // namespace

// ---- Halves ----------------------------------------------------------------------------------------

Stage2dImpl::Stage2dImpl(std::uint64_t sceneId, std::shared_ptr<Camera2dImpl> cam)
    : id(cam->id), sceneId(sceneId), camera(std::move(cam))
{
    // On this early return sceneView stays empty, and update() later logs and refuses.
    if (!SceneRuntimeRegistry::instance().findScene2d(sceneId)) {
        SCENEBRIDGE_LOG_ERROR("[Stage2D] create failed: scene not found sceneId={} cameraId={}", sceneId, id);
        return;
    }
    // make_shared always yields a non-null sceneView here, even when it wraps a null view because
    // no engine camera exists; only the missing-scene path above leaves sceneView empty.
    scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle) {
        const Hxr2dCameraHandle c = engineCamera(camera.get());
        const Hxr2dSceneViewHandle view = c ? hxr2dCreateSceneView(w, c) : nullptr;
        sceneView = std::make_shared<hxr2d::HxrSceneView>(view);
        if (view)
            hxr2dSetSceneViewBusinessId(w, view, id);
    });
}

bool Stage2dImpl::update()
{
    if (!sceneView) {
        SCENEBRIDGE_LOG_WARN("[Stage2D] update skipped: sceneView missing stageId={} sceneId={}", id, sceneId);
        return false;
    }
    if (!SceneRuntimeRegistry::instance().findScene2d(sceneId)) {
        SCENEBRIDGE_LOG_WARN("[Stage2D] update skipped: scene not found stageId={} sceneId={}", id, sceneId);
        return false;
    }
    // The bound is ordered width, height, x, y. With no engine camera the bound write is skipped,
    // but camera->update() still runs.
    if (const Hxr2dCameraHandle c = engineCamera(camera.get())) {
        const float bound[4] = {float(relWidth), float(relHeight), float(relX), float(relY)};
        scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle) {
            hxr2dSetCameraViewBound(w, c, bound);
        });
    }
    camera->update();
    return true;
}

Stage3dImpl::Stage3dImpl(std::uint64_t sceneId, std::shared_ptr<Camera3dImpl> cam)
    : id(cam->id), sceneId(sceneId), camera(std::move(cam))
{
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene) {
        SCENEBRIDGE_LOG_ERROR("[Stage3D] create failed: scene not found sceneId={} cameraId={}", sceneId, id);
        return;
    }
    // Unlike the 2D half, which writes by scene id, the 3D half writes once through the handle of
    // the scene it just looked up.
    scenewrites::writeOnce3d(scene->handle(), [&](Hxr3dSceneWriterHandle w) {
        const auto c = camera->getEngineCamera();
        const Hxr3dSceneViewHandle view = c && !c->isNull() ? hxr3dCreateSceneView(w, c->handle()) : nullptr;
        sceneView = std::make_shared<hxr3d::HxrSceneView>(view);
        if (view)
            hxr3dSetSceneViewBusinessId(w, view, id);
    });
}

bool Stage3dImpl::update()
{
    if (!sceneView) {
        SCENEBRIDGE_LOG_WARN("[Stage3D] update skipped: sceneView missing stageId={} sceneId={}", id, sceneId);
        return false;
    }
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene) {
        SCENEBRIDGE_LOG_WARN("[Stage3D] update skipped: scene not found stageId={} sceneId={}", id, sceneId);
        return false;
    }
    const float bound[4] = {relWidth, relHeight, relX, relY};
    const auto c = camera->getEngineCamera();
    // Unlike the 2D half, the bound is written even when there is no engine camera, with a null
    // camera handle.
    scenewrites::writeOnce3d(scene->handle(), [&](Hxr3dSceneWriterHandle w) {
        hxr3dSetCameraViewBound(w, c ? c->handle() : nullptr, bound);
    });
    return true;
}

// ---- StageImpl -------------------------------------------------------------------------------------

StageImpl::StageImpl(const std::shared_ptr<Camera>& cam) : id(cam->getId()), camera(cam)
{
    // At most one half is built. A missing render context, or a camera that lacks the member
    // matching the scene type, leaves both halves empty, so Stage::isValid() reports false.
    CameraImpl* c = cam->impl();
    sceneId = c->sceneId;
    const auto context = RenderContextRegistry::instance().find(sceneId);
    if (!context)
        return;
    if (context->getSceneType() == SceneType::Scene3d && c->camera3d)
        half3d = std::make_shared<Stage3dImpl>(sceneId, c->camera3d);
    else if (context->getSceneType() == SceneType::Scene2d && c->camera2d)
        half2d = std::make_shared<Stage2dImpl>(sceneId, c->camera2d);
}

// The context is looked up on every call. Once it is gone from the registry, layout and update
// calls return without doing anything.
bool StageImpl::sceneKind(SceneType& type) const
{
    const auto context = RenderContextRegistry::instance().find(sceneId);
    if (!context)
        return false;
    type = context->getSceneType();
    return true;
}

// Converts the half's fractions to pixels and truncates toward zero, e.g. relX 0.25 × w 800 gives
// x 200, and 0.333 × 800 = 266.4 gives 266. Storing the viewer size first is what lets
// storeRelative divide later.
void StageImpl::applyViewerSize(std::uint32_t w, std::uint32_t h)
{
    SceneType kind;
    if (!sceneKind(kind))
        return;
    viewerWidth = w;
    viewerHeight = h;
    if (half2d) {
        x = std::uint32_t(double(float(half2d->relX * w)));
        y = std::uint32_t(double(float(half2d->relY * h)));
        width = std::uint32_t(double(float(half2d->relWidth * w)));
        height = std::uint32_t(double(float(half2d->relHeight * h)));
    } else if (half3d) {
        x = std::uint32_t(half3d->relX * float(w));
        y = std::uint32_t(half3d->relY * float(h));
        width = std::uint32_t(half3d->relWidth * float(w));
        height = std::uint32_t(half3d->relHeight * float(h));
    }
    afterLayout();
}

void StageImpl::setSize(std::uint32_t w, std::uint32_t h)
{
    width = w;
    height = h;
    storeRelative();
}

void StageImpl::setPosition(std::uint32_t px, std::uint32_t py)
{
    x = px;
    y = py;
    storeRelative();
}

// Does nothing until applyViewerSize has stored a nonzero viewer size. Example: viewer 800×600
// with x 200 and width 400 gives rx 0.25 and rw 0.5. Position is pushed and applied before size,
// so the engine first gets a bound with the new position and the old size.
void StageImpl::storeRelative()
{
    SceneType kind;
    if (!viewerWidth || !viewerHeight || !sceneKind(kind))
        return;
    const float W = float(viewerWidth), H = float(viewerHeight);
    const float rx = float(x) / W, ry = float(y) / H, rw = float(width) / W, rh = float(height) / H;
    if (half2d) {
        half2d->relX = rx;
        half2d->relY = ry;
        half2d->update();
        half2d->relWidth = rw;
        half2d->relHeight = rh;
        half2d->update();
    } else if (half3d) {
        half3d->relX = rx;
        half3d->relY = ry;
        half3d->update();
        half3d->relWidth = rw;
        half3d->relHeight = rh;
        half3d->update();
    }
    afterLayout();
}

// Maps NDC x −1..1 onto x..x+width and flips y so that NDC +1 lands on pixel row y. E.g. x 100,
// width 400 puts NDC 0 at 300. It applies only to 3D and only for a nonzero size; the cube is
// relaid for both kinds.
void StageImpl::afterLayout()
{
    if (half3d && width && height) {
        const double w = width, h = height;
        geometry::Matrix3d m;
        m(0, 0) = w / 2;
        m(0, 3) = x + w / 2;
        m(1, 1) = -h / 2;
        m(1, 3) = y + h / 2;
        camera->impl()->setNdcToScreenMatrix3d(m);
    }
    relayoutCube();
}

void StageImpl::attachViewer3d(Stage* stage, Viewer3dImpl* viewer)
{
    owner = stage;
    viewer3d = viewer;
}

// The cube is disabled while owner and viewer3d are still set, before the pointers are cleared.
void StageImpl::detachViewer3d()
{
    disableCube();
    owner = nullptr;
    viewer3d = nullptr;
}

// Dispatch follows the scene's current type rather than which half exists, so a half that no
// longer matches that type returns false.
bool StageImpl::update()
{
    SceneType kind;
    if (!sceneKind(kind))
        return false;
    if (kind == SceneType::Scene2d)
        return half2d && half2d->update();
    return half3d && half3d->update();
}

// ---- Stage -----------------------------------------------------------------------------------------

Stage::Stage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene) : m_scene(std::move(scene))
{
    // A null argument or mismatched scene ids leave m_impl null; every accessor below then returns
    // its default (0, false, null).
    if (!camera || !m_scene || camera->getSceneId() != m_scene->getId())
        return;
    // The scene is registered with the LOD registry before the impl and its engine view are built.
    LodRuntimeRegistry::instance().registerScene(m_scene);
    m_impl = std::make_unique<StageImpl>(camera);
}

Stage::~Stage()
{
    // Detaching first lets disableCube run while the impl is still alive; the manipulator is
    // released before the scene.
    if (m_impl)
        m_impl->detachViewer3d();
    m_impl.reset();
    m_manipulator.reset();
    m_scene.reset();
}

std::uint64_t Stage::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool Stage::isValid() const
{
    // A stage needs a nonzero id and one built half. setId(0) therefore makes an otherwise built
    // stage invalid.
    return m_impl && m_impl->id && (m_impl->half2d || m_impl->half3d);
}

bool Stage::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    m_impl->id = id;
    return true;
}

bool Stage::update()
{
    return m_impl && m_impl->update();
}

void Stage::setSize(std::uint32_t width, std::uint32_t height)
{
    if (m_impl)
        m_impl->setSize(width, height);
}

void Stage::setPosition(std::uint32_t x, std::uint32_t y)
{
    if (m_impl)
        m_impl->setPosition(x, y);
}

std::uint32_t Stage::getX() const
{
    return m_impl ? m_impl->x : 0;
}

std::uint32_t Stage::getY() const
{
    return m_impl ? m_impl->y : 0;
}

std::uint32_t Stage::getWidth() const
{
    return m_impl ? m_impl->width : 0;
}

std::uint32_t Stage::getHeight() const
{
    return m_impl ? m_impl->height : 0;
}

bool Stage::hitTest(std::uint32_t x, std::uint32_t y) const
{
    if (!m_impl)
        return false;
    const StageImpl& s = *m_impl;
    // Both edges are inclusive, so a stage at x 100 with width 400 accepts x 500.
    return x >= s.x && y >= s.y && x <= s.x + s.width && y <= s.y + s.height;
}

std::shared_ptr<Scene> Stage::getScene() const
{
    return m_scene;
}

std::shared_ptr<Camera> Stage::getCamera() const
{
    return m_impl ? m_impl->camera : nullptr;
}

void Stage::setManipulator(std::shared_ptr<Manipulator> manipulator)
{
    // A null argument is ignored and the previous manipulator is kept. Otherwise the manipulator
    // gets a raw back-pointer to this stage.
    if (!manipulator)
        return;
    manipulator->stage = this;
    m_manipulator = std::move(manipulator);
}

std::shared_ptr<Manipulator> Stage::getManipulator() const
{
    return m_manipulator;
}

Point2d Stage::worldToScreen(const Point2d& point, bool is2d) const
{
    // Returns (0, 0) unless a 2D query reaches a valid 2D half with an engine camera.
    if (!is2d || !m_impl || !m_impl->half2d || !m_impl->half2d->isValid())
        return Point2d(0, 0);
    const Stage2dImpl& half = *m_impl->half2d;
    const Hxr2dCameraHandle camera = engineCamera(half.camera.get());
    if (!camera)
        return Point2d(0, 0);
    Reader2d reader(hxr2dCreateSceneReader(half.viewHandle()));
    const Hxr2dPoint p = hxr2dCameraProject(reader.get(), camera, Hxr2dPoint{point.x, point.y});
    return Point2d(p.x, p.y);
}

Vector2d Stage::screenToWorld(const Point2d& point, bool is2d) const
{
    // A non-2D request or a missing impl returns (1, 0), while a missing or invalid 2D half or
    // camera returns (0, 0).
    if (!is2d || !m_impl)
        return Vector2d(1, 0);
    if (!m_impl->half2d || !m_impl->half2d->isValid())
        return Vector2d(0, 0);
    const Stage2dImpl& half = *m_impl->half2d;
    const Hxr2dCameraHandle camera = engineCamera(half.camera.get());
    if (!camera)
        return Vector2d(0, 0);
    Reader2d reader(hxr2dCreateSceneReader(half.viewHandle()));
    const Hxr2dPoint p = hxr2dCameraUnproject(reader.get(), camera, Hxr2dPoint{point.x, point.y});
    return Vector2d(p.x, p.y);
}

std::vector<PickResult2d> Stage::pick(const Point2d& point, const PickConfig2d& config) const
{
    std::vector<PickResult2d> hits;
    if (!m_impl || !m_impl->half2d || !m_impl->half2d->isValid())
        return hits;
    Reader2d reader(hxr2dCreateSceneReader(m_impl->half2d->viewHandle()));
    // The tolerance's float bits travel in the upper word of the packed argument, and the layer
    // mask in the low 16 bits.
    const Hxr2dPickListResultHandle result = hxr2dSceneViewPickList(
        reader.get(), float(point.x), float(point.y), packPick(config.layerMask, floatBits(config.tolerance)));
    Hxr2dPickListInfo info{};
    hxr2dGetPickListResultInfo(result, &info);
    // Both arrays are copied before the result handle is destroyed, and null array pointers give
    // empty vectors. Points are x,y pairs, so pointCount is doubled.
    std::vector<Hxr2dGraphicHandle> graphics(info.graphics, info.graphics + (info.graphics ? info.graphicCount : 0));
    std::vector<float> points(info.points, info.points + (info.points ? 2 * std::size_t(info.pointCount) : 0));
    hxr2dPickListResultHandleDestroy(result);

    // Hits are built only when each graphic has exactly one point pair; otherwise the list is
    // returned empty, though the graphics below are still destroyed.
    if (graphics.size() == points.size() / 2) {
        hits.reserve(graphics.size());
        for (std::size_t i = 0; i < graphics.size(); ++i) {
            Reader2d perHit(hxr2dCreateSceneReader(m_impl->half2d->viewHandle()));
            std::uint64_t nodeId = 0;
            // A null graphic or a graphic without a node yields node id 0, and the hit keeps its
            // position in the list.
            if (graphics[i]) {
                hxrcommon::UniqueHandle<Hxr2dNodeHandle, &hxr2dNodeHandleDestroy> node(
                    hxr2dGetGraphicNode(graphics[i]));
                if (node.get())
                    nodeId = hxr2dGetNodeBusinessId(node.get());
            }
            hits.push_back(PickResult2d{nodeId, Point2d(points[2 * i], points[2 * i + 1])});
        }
    }
    for (Hxr2dGraphicHandle g : graphics) // the caller's references, also of a discarded answer
        if (g)
            hxr2dGraphicHandleDestroy(g);
    return hits;
}

std::vector<std::uint64_t> Stage::pickArea(const Point2d& corner1, const Point2d& corner2,
                                           const PickArea2d& config) const
{
    std::vector<std::uint64_t> ids;
    if (!m_impl || !m_impl->half2d || !m_impl->half2d->isValid())
        return ids;
    Reader2d reader(hxr2dCreateSceneReader(m_impl->half2d->viewHandle()));
    // The area option takes the high word that holds the tolerance in the point pick.
    const Hxr2dPickAreaResultHandle result =
        hxr2dSceneViewPickArea(reader.get(), float(corner1.x), float(corner1.y), float(corner2.x), float(corner2.y),
                               packPick(config.layerMask, config.areaOption));
    Hxr2dPickAreaInfo info{};
    hxr2dGetPickAreaResultInfo(result, &info);
    // A null graphic entry becomes id 0, keeping ids aligned with the engine's order; a null array
    // yields no ids.
    for (std::uint32_t i = 0; info.graphics && i < info.count; ++i)
        ids.push_back(info.graphics[i] ? hxr2dGetGraphicBusinessId(info.graphics[i]) : 0);
    hxr2dPickAreaResultHandleDestroy(result);
    return ids;
}

PickResult3d Stage::pick(const Point2d& point, const PickConfig3d& config) const
{
    PickResult3d answer;
    if (!m_impl || !m_impl->half3d || !m_impl->half3d->isValid())
        return answer;
    Reader3d reader(hxr3dCreateSceneReader(m_impl->half3d->viewHandle()));
    // The engine config is filled field by field from the caller's config. The result is
    // zero-initialised, so fields the engine leaves unset read as no hit.
    const Hxr3dPickConfig engineConfig{config.layerMask, config.tolerance, config.secondaryTolerance};
    Hxr3dPickResult result{};
    hxr3dSceneViewPickNearestScreen(reader.get(), float(point.x), float(point.y), &engineConfig, &result);
    answer.hit = result.hit != 0;
    answer.engineKey = result.key;
    answer.position = geometry::Point3d(result.point[0], result.point[1], result.point[2]);
    answer.engineValue = result.value;
    // result.model comes back as a handle that this call destroys. The node handle is destroyed
    // right after its business id is read, and the model after that.
    if (result.model) {
        if (const Hxr3dNodeHandle node = hxr3dGetModelNode(result.model)) {
            answer.nodeId = hxr3dGetNodeBusinessId(node);
            hxr3dNodeHandleDestroy(node);
        }
        hxr3dModelHandleDestroy(result.model);
    }
    return answer;
}

WorldRay3d Stage::castWorldRay3d(const Point2d& point) const
{
    WorldRay3d ray;
    if (!m_impl || !m_impl->half3d || !m_impl->half3d->isValid())
        return ray;
    Reader3d reader(hxr3dCreateSceneReader(m_impl->half3d->viewHandle()));
    // out holds the origin xyz followed by the direction xyz. On failure the ray keeps its default
    // origin and direction.
    float out[6] = {};
    ray.valid = hxr3dSceneViewCastRay(reader.get(), float(point.x), float(point.y), out);
    if (ray.valid) {
        ray.origin = geometry::Point3d(out[0], out[1], out[2]);
        ray.direction = geometry::Vector3d(out[3], out[4], out[5]);
    }
    return ray;
}

} // namespace mervik::SceneBridge
