/*
 * Bridges the SceneBridge camera API onto engine camera nodes in 2D or 3D scenes, and supplies the
 * view and projection maths used elsewhere. Camera owns a CameraImpl that holds at most one
 * Camera3dImpl or Camera2dImpl, chosen by the constructor and by the scene type the registries
 * report. Most setters store values on that half. The 3D view matrix and projection settings are
 * sent to the engine at once, while the 2D matrix and frustum wait for update(). Every engine
 * write goes through a scene writer found by scene id, so a camera whose scene is missing keeps
 * its local state but writes nothing.
 */
#include <SceneBridge/Camera.h>

#include "Register/RenderContextRegistry.h"
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/SceneWrites.h"
#include "SceneMath.h"
#include "View/CameraImpl.h"

#include <algorithm>
#include <cmath>

namespace mervik::SceneBridge {

using geometry::Matrix2d;
using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;

namespace {

// Tolerance for lengths, ranges and matrix scales; anything at or below it is treated as zero and
// is replaced or clamped.
constexpr double kEps = 1e-6;

using scenemath::finite;
using scenemath::kPi;

// Normalises v, but returns fallback when its length is within kEps of zero or not finite, so
// degenerate axes never turn into NaN.
Vector3d unit(const Vector3d& v, const Vector3d& fallback)
{
    const double len = v.length();
    return len > kEps && std::isfinite(len) ? v / len : fallback;
}

// First three columns of row r, which is one camera axis of a view matrix's rotation part.
Vector3d row(const Matrix3d& m, unsigned r)
{
    return {m(r, 0), m(r, 1), m(r, 2)};
}

// Packs perspective settings in the order zNear, zFar, fovY, the order the engine's perspective
// calls receive here.
void perspectiveFloats(const PerspectiveProjectionParam& p, float out[3])
{
    out[0] = float(p.zNear);
    out[1] = float(p.zFar);
    out[2] = float(p.fovY);
}

// The order is zNear, zFar, left, right, top, bottom; top comes before bottom.
void orthographicFloats(const OrthographicProjectionParam& p, float out[6])
{
    const double values[6] = {p.zNear, p.zFar, p.left, p.right, p.top, p.bottom};
    for (int i = 0; i < 6; ++i)
        out[i] = float(values[i]);
}

// Packs a rectangle as width, height, x, y for the 2D camera frustum calls.
void frustumFloats(const Rectd& r, float out[4])
{
    out[0] = float(r.width);
    out[1] = float(r.height);
    out[2] = float(r.x);
    out[3] = float(r.y);
}

// Runs write(writer) with a 3D scene writer made for it; false without 3D engine scene.
template <class Write>
bool writeOwn3d(std::uint64_t sceneId, Write&& write)
{
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene)
        return false;
    // The bool only reports that a 3D scene was registered, not whether the engine accepted the
    // write.
    scenewrites::writeOnce3d(scene->handle(), write);
    return true;
}

} // namespace

// ---- Shared maths ----------------------------------------------------------------------------------

bool readViewFrame(const Matrix3d& view, ViewFrame& frame)
{
    // The rows of a view matrix's rotation are the camera's world axes; each is normalised with a
    // world-axis fallback. The axes are written even when the function later returns false.
    frame.x = unit(row(view, 0), {1, 0, 0});
    frame.y = unit(row(view, 1), {0, 1, 0});
    frame.z = unit(row(view, 2), {0, 0, 1});
    const double tx = view(0, 3), ty = view(1, 3), tz = view(2, 3);
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz))
        return false;
    // The translation column holds -R·eye, so eye = -Rᵀt = -(x·tx + y·ty + z·tz). Example:
    // identity rotation with t = (0, 0, -5) gives eye (0, 0, 5).
    const Vector3d eye = -(frame.x * tx + frame.y * ty + frame.z * tz);
    frame.eye = Point3d(eye.x, eye.y, eye.z);
    return finite(eye);
}

Matrix3d lookAtView(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    // z points from the target back to the eye, so the camera looks down -z. eye == target falls
    // back to +Z, and an up parallel to z makes x fall back to +X.
    const Vector3d z = unit(eye - target, {0, 0, 1});
    const Vector3d x = unit(up.crossProduct(z), {1, 0, 0});
    const Vector3d y = unit(z.crossProduct(x), {0, 1, 0});
    const Vector3d e(eye.x, eye.y, eye.z);
    Matrix3d m = Matrix3d::kIdentity;
    const Vector3d* rows[3] = {&x, &y, &z};
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c)
            m(r, c) = (*rows[r])[c];
        // Each row's translation is -axis·eye, the inverse of what readViewFrame decodes. Example:
        // eye (0,0,5), target at the origin and up +Y give rows X, Y, Z and translation column (0,
        // 0, -5).
        m(r, 3) = -rows[r]->dotProduct(e);
    }
    return m;
}

Matrix3d perspectiveProjection(const PerspectiveProjectionParam& p)
{
    // fovY is in degrees; fovY·π/360 is half the angle in radians, so t = tan(fovY/2). Each input
    // is floored at kEps and far is kept beyond near, so no divisor is zero. Example: fovY 90 and
    // aspect 1 give t = 1 and m(0,0) = m(1,1) = 1.
    const double t = std::max(kEps, std::tan(p.fovY * kPi / 360.0));
    const double a = std::max(kEps, p.aspect);
    const double n = std::max(kEps, p.zNear);
    const double f = std::max(n + kEps, p.zFar);
    Matrix3d m;
    m(0, 0) = 1 / (a * t);
    m(1, 1) = 1 / t;
    // After the divide by w = -z, depth maps to [0, 1]: z = -n gives 0 and z = -f gives f/f = 1.
    m(2, 2) = -f / (f - n);
    m(2, 3) = -n * f / (f - n);
    // With m(3,2) = -1 and m(3,3) = 0, clip w equals the view-space distance -z.
    m(3, 2) = -1;
    m(3, 3) = 0;
    return m;
}

Matrix3d orthographicProjection(const OrthographicProjectionParam& p)
{
    // Each range is floored at kEps so a collapsed box never divides by zero. x in [left, right]
    // and y in [bottom, top] map to [-1, 1]; z = -zNear maps to depth 0 and z = -zFar to 1, the
    // same range as the perspective matrix.
    const double w = std::max(kEps, p.right - p.left);
    const double h = std::max(kEps, p.top - p.bottom);
    const double d = std::max(kEps, p.zFar - p.zNear);
    Matrix3d m;
    m(0, 0) = 2 / w;
    m(0, 3) = -(p.left + p.right) / w;
    m(1, 1) = 2 / h;
    m(1, 3) = -(p.bottom + p.top) / h;
    m(2, 2) = -1 / d;
    m(2, 3) = -p.zNear / d;
    return m;
}

// ---- 2D half -----------------------------------------------------------------------------------------

Camera2dImpl::Camera2dImpl(std::uint64_t id, std::uint64_t sceneId, const OrthographicProjectionParam& param)
    : id(id), sceneId(sceneId)
{
    // Without a registered 2D scene the camera is left with no node, no engine camera and the
    // default frustum, and isValid then reports false.
    const auto scene = SceneRuntimeRegistry::instance().findScene2d(sceneId);
    if (!scene)
        return;
    frustum = param.rect();
    scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle s) {
        // The root handle is released when the lambda ends. The new child node and camera are both
        // tagged with this camera's id.
        hxrcommon::UniqueHandle<Hxr2dNodeHandle, &hxr2dNodeHandleDestroy> root(hxr2dGetSceneRoot(s));
        node = std::make_shared<hxr2d::HxrNode>(hxr2dCreateChildNode(w, root.get()));
        hxr2dSetNodeBusinessId(w, node->handle(), id);
        float f[4];
        frustumFloats(frustum, f);
        camera = std::make_shared<hxr2d::HxrCamera>(hxr2dCreateCamera(w, node->handle(), f));
        hxr2dSetCameraBusinessId(w, camera->handle(), id);
    });
}

bool Camera2dImpl::update()
{
    // The result reports only whether an engine camera exists; the node matrix is still sent
    // whenever the node exists, even without a camera.
    const bool hasCamera = camera && !camera->isNull();
    scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle) {
        if (node && !node->isNull()) {
            float m[9];
            // cameraMat is copied column by column: element (r, c) lands at 3c + r, so m holds the
            // 3×3 matrix column-major.
            for (unsigned c = 0; c < 3; ++c)
                for (unsigned r = 0; r < 3; ++r)
                    m[3 * c + r] = float(cameraMat(r, c));
            hxr2dSetNodeMatrix(w, node->handle(), m);
        }
        if (hasCamera) {
            float f[4];
            frustumFloats(frustum, f);
            hxr2dSetCameraFrustumBound(w, camera->handle(), f);
        }
    });
    return hasCamera;
}

void Camera2dImpl::setId(std::uint64_t newId)
{
    // The local id changes even when no 2D scene is found or no engine objects exist.
    id = newId;
    scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle) {
        if (node)
            hxr2dSetNodeBusinessId(w, node->handle(), newId);
        if (camera)
            hxr2dSetCameraBusinessId(w, camera->handle(), newId);
    });
}

// ---- 3D half -----------------------------------------------------------------------------------------

Camera3dImpl::Camera3dImpl(std::uint64_t id, std::uint64_t sceneId, const PerspectiveProjectionParam& perspective,
                           const OrthographicProjectionParam& orthographic, bool createOrthographic)
    : id(id),
      sceneId(sceneId),
      viewMatrix(lookAtView(Point3d(0, 0, 0), Point3d(1, 0, 0), Vector3d(0, 1, 0))),
      perspective(perspective),
      orthographic(orthographic)
{
    // The initial view looks from the origin along +X with +Y up. Without a registered 3D scene
    // the constructor stops here and no engine objects exist.
    const auto scene = SceneRuntimeRegistry::instance().findScene3d(sceneId);
    if (!scene)
        return;
    hxrcommon::UniqueHandle<Hxr3dNodeHandle, &hxr3dNodeHandleDestroy> root(hxr3dGetSceneRoot(scene->handle()));
    scenewrites::writeOnce3d(scene->handle(), [&](Hxr3dSceneWriterHandle w) {
        node = std::make_shared<hxr3d::HxrNode>(hxr3dCreateChildNode(w, root.get()));
        hxr3dSetNodeBusinessId(w, node->handle(), id);
        Hxr3dCameraHandle made = nullptr;
        // Exactly one engine camera is created, orthographic or perspective; the other parameter
        // set is only kept locally for later projection matrices and switches.
        if (createOrthographic) {
            float p[6];
            orthographicFloats(orthographic, p);
            made = hxr3dCreateOrthogonalCamera(w, node->handle(), p);
        } else {
            float p[3];
            perspectiveFloats(perspective, p);
            made = hxr3dCreatePerspectiveCamera(w, node->handle(), p);
        }
        camera = std::make_shared<hxr3d::HxrCamera>(made);
        hxr3dSetCameraBusinessId(w, made, id);
    });
}

bool Camera3dImpl::push()
{
    if (!node || node->isNull())
        return false;
    ViewFrame f;
    if (!readViewFrame(viewMatrix, f))
        return false;
    // pose is the inverse of the view matrix laid out column-major: the camera's x, y and z axes
    // form the first three columns, the eye the fourth, with a homogeneous last row.
    const float pose[16] = {float(f.x.x),   float(f.x.y),   float(f.x.z),   0, float(f.y.x), float(f.y.y),
                            float(f.y.z),   0,              float(f.z.x),   float(f.z.y), float(f.z.z), 0,
                            float(f.eye.x), float(f.eye.y), float(f.eye.z), 1};
    // Returns false when the node is missing, the view cannot be decoded, or the 3D scene is no
    // longer registered.
    return writeOwn3d(sceneId, [&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeMatrix(w, node->handle(), pose); });
}

bool Camera3dImpl::sendPerspective()
{
    writeOwn3d(sceneId, [&](Hxr3dSceneWriterHandle w) {
        float p[3];
        perspectiveFloats(perspective, p);
        hxr3dSetPerspectiveCameraConfig(w, camera ? camera->handle() : nullptr, p);
    });
    // The return value depends only on the engine camera handle, not on whether a scene writer was
    // found.
    return camera && !camera->isNull();
}

bool Camera3dImpl::sendOrthographic()
{
    writeOwn3d(sceneId, [&](Hxr3dSceneWriterHandle w) {
        float p[6];
        orthographicFloats(orthographic, p);
        hxr3dSetOrthogonalCameraConfig(w, camera ? camera->handle() : nullptr, p);
    });
    return camera && !camera->isNull();
}

void Camera3dImpl::setId(std::uint64_t newId)
{
    id = newId;
    writeOwn3d(sceneId, [&](Hxr3dSceneWriterHandle w) {
        if (node)
            hxr3dSetNodeBusinessId(w, node->handle(), newId);
        if (camera)
            hxr3dSetCameraBusinessId(w, camera->handle(), newId);
    });
}

void CameraImpl::setNdcToScreenMatrix3d(const Matrix3d& m)
{
    if (!camera3d)
        return;
    camera3d->ndcToScreenMatrix = m;
    // The ratio of the x and y screen scales becomes the perspective aspect. Example: m(0,0) = 960
    // and m(1,1) = 540 give aspect ≈ 1.778. Only the stored parameter changes; nothing is sent to
    // the engine here.
    if (std::fabs(m(0, 0)) > kEps && std::fabs(m(1, 1)) > kEps) {
        const double a = std::fabs(m(0, 0)) / std::fabs(m(1, 1));
        if (a > kEps && std::isfinite(a) && std::fabs(a - camera3d->perspective.aspect) > kEps)
            camera3d->perspective.aspect = a;
    }
}

// ---- Camera ----------------------------------------------------------------------------------------

Camera::Camera(std::uint64_t sceneId, const std::uint64_t& id, const PerspectiveProjectionParam& param)
    : m_impl(std::make_unique<CameraImpl>(sceneId, id))
{
    // The perspective constructor builds a 3D half without checking the scene type; Camera3dImpl
    // itself creates nothing when no 3D scene exists.
    m_impl->camera3d = std::make_shared<Camera3dImpl>(id, sceneId, param, OrthographicProjectionParam{}, false);
}

Camera::Camera(std::uint64_t sceneId, const std::uint64_t& id, const OrthographicProjectionParam& param)
    : m_impl(std::make_unique<CameraImpl>(sceneId, id))
{
    // isOrthographic is set before the context lookup, so it reads true even when no scene is
    // registered and neither half exists.
    m_impl->isOrthographic = true;
    const auto context = RenderContextRegistry::instance().find(sceneId);
    if (!context)
        return;
    // The scene type picks the half: either a 3D engine camera built orthographic, or a 2D camera
    // using the same box as its frustum.
    if (context->getSceneType() == SceneType::Scene3d)
        m_impl->camera3d = std::make_shared<Camera3dImpl>(id, sceneId, PerspectiveProjectionParam{}, param, true);
    else if (context->getSceneType() == SceneType::Scene2d)
        m_impl->camera2d = std::make_shared<Camera2dImpl>(id, sceneId, param);
}

Camera::~Camera() = default;

std::uint64_t Camera::getId() const
{
    return m_impl->id;
}

std::uint64_t Camera::getSceneId() const
{
    return m_impl->sceneId;
}

bool Camera::isValid() const
{
    // A 3D half takes precedence. Validity means an engine camera handle exists and is not null.
    if (const auto& c = m_impl->camera3d)
        return c->camera && !c->camera->isNull();
    if (const auto& c = m_impl->camera2d)
        return c->camera && !c->camera->isNull();
    return false;
}

bool Camera::setId(const std::uint64_t& id)
{
    // The id is stored and true is returned in every case; engine tags change only when the
    // registered scene type matches the half that exists.
    m_impl->id = id;
    const auto context = RenderContextRegistry::instance().find(m_impl->sceneId);
    if (context && context->getSceneType() == SceneType::Scene3d && m_impl->camera3d)
        m_impl->camera3d->setId(id);
    else if (context && context->getSceneType() == SceneType::Scene2d && m_impl->camera2d)
        m_impl->camera2d->setId(id);
    return true;
}

void Camera::setViewMatrix3d(const Matrix3d& view)
{
    if (!m_impl->camera3d)
        return;
    // The view is stored first, so getViewMatrix3d reflects it even if push fails; push's result
    // is not reported.
    m_impl->camera3d->viewMatrix = view;
    m_impl->camera3d->push();
}

Matrix3d Camera::getViewMatrix3d() const
{
    return m_impl->camera3d ? m_impl->camera3d->viewMatrix : Matrix3d::kIdentity;
}

Matrix3d Camera::getNdcToScreenMatrix3d() const
{
    return m_impl->camera3d ? m_impl->camera3d->ndcToScreenMatrix : Matrix3d::kIdentity;
}

Matrix3d Camera::getProjectionMatrix3d() const
{
    const auto& c = m_impl->camera3d;
    if (!c)
        return Matrix3d::kIdentity;
    // The projection follows the isOrthographic flag and is built on demand from the stored
    // parameters, not read back from the engine.
    return m_impl->isOrthographic ? orthographicProjection(c->orthographic) : perspectiveProjection(c->perspective);
}

bool Camera::setPerspectiveProjectionParam(const PerspectiveProjectionParam& param)
{
    if (!m_impl->camera3d)
        return false;
    // A field of view that is not finite or not inside (0, 180) degrees projects nothing.
    if (!std::isfinite(param.fovY) || param.fovY <= 0.0 || param.fovY >= 180.0)
        return false;
    // The parameter is stored before sending, so it stays even when sending fails; the mode
    // switches to perspective only on success.
    m_impl->camera3d->perspective = param;
    const bool ok = m_impl->camera3d->sendPerspective();
    if (ok)
        m_impl->isOrthographic = false;
    return ok;
}

bool Camera::setOrthographicProjectionParam(const OrthographicProjectionParam& param)
{
    if (!m_impl->camera3d)
        return false;
    // As with perspective, the stored box is kept on failure, and isOrthographic becomes true only
    // on success.
    m_impl->camera3d->orthographic = param;
    const bool ok = m_impl->camera3d->sendOrthographic();
    if (ok)
        m_impl->isOrthographic = true;
    return ok;
}

PerspectiveProjectionParam Camera::getPerspectiveProjectionParam() const
{
    return m_impl->camera3d ? m_impl->camera3d->perspective : PerspectiveProjectionParam{};
}

OrthographicProjectionParam Camera::getOrthographicProjectionParam() const
{
    return m_impl->camera3d ? m_impl->camera3d->orthographic : OrthographicProjectionParam{};
}

bool Camera::isOrthographic() const
{
    return m_impl->isOrthographic;
}

bool Camera::setCullingFovScale(float scale)
{
    const auto& c = m_impl->camera3d;
    // !(scale > 0) also rejects NaN. The write is attempted even without an engine camera, and the
    // result reports only whether that camera exists.
    if (!c || !(scale > 0) || !std::isfinite(scale))
        return false;
    writeOwn3d(c->sceneId, [&](Hxr3dSceneWriterHandle w) {
        hxr3dSetCameraCullingFovScale(w, c->camera ? c->camera->handle() : nullptr, scale);
    });
    return c->camera && !c->camera->isNull();
}

void Camera::setCameraMat2d(const Matrix2d& matrix)
{
    // The 2D matrix and frustum are only stored here; update() sends them to the engine.
    if (m_impl->camera2d)
        m_impl->camera2d->cameraMat = matrix;
}

void Camera::setCameraFrustum2d(const Rectd& frustum)
{
    if (m_impl->camera2d)
        m_impl->camera2d->frustum = frustum;
}

Matrix2d Camera::getCameraMat2d() const
{
    return m_impl->camera2d ? m_impl->camera2d->cameraMat : Matrix2d::kIdentity;
}

Rectd Camera::getCameraFrustum2d() const
{
    return m_impl->camera2d ? m_impl->camera2d->frustum : Rectd{};
}

bool Camera::update()
{
    // A 3D half has its view pushed; otherwise the 2D matrix and frustum are sent. A camera with
    // neither half reports false.
    if (m_impl->camera3d)
        return m_impl->camera3d->push();
    if (m_impl->camera2d)
        return m_impl->camera2d->update();
    return false;
}

void Camera::setFitBoxScreenRatio(float ratio)
{
    // Clamps the share of the screen the fitted box should fill: a non-finite value becomes 0.9,
    // above 1 becomes 1, and below 0.05, including negatives, becomes 0.05 (so 0.01 → 0.05).
    if (!std::isfinite(ratio))
        m_impl->fitBoxScreenRatio = 0.9f;
    else if (ratio > 1.0f)
        m_impl->fitBoxScreenRatio = 1.0f;
    else
        m_impl->fitBoxScreenRatio = std::max(0.05f, ratio);
}

float Camera::getFitBoxScreenRatio() const
{
    return m_impl->fitBoxScreenRatio;
}

bool Camera::fit2Box(const BoundingBox3D& box)
{
    const auto& c = m_impl->camera3d;
    if (!c)
        return false;
    // Non-finite or inverted boxes are rejected. A flat or point box is accepted, and its half
    // sizes are floored at kEps below.
    const double v[6] = {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
    for (double d : v)
        if (!std::isfinite(d))
            return false;
    if (!(box.minX <= box.maxX && box.minY <= box.maxY && box.minZ <= box.maxZ))
        return false;
    const Point3d centre((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2, (box.minZ + box.maxZ) / 2);
    ViewFrame frame;
    if (!readViewFrame(c->viewMatrix, frame))
        return false;

    // frame.z points from the scene back toward the eye, so the new eye is placed along +F from
    // the box centre and the current viewing direction is kept.
    const Vector3d F = unit(frame.z, {0, 0, 1});
    const Vector3d u = unit(frame.y, {0, 1, 0});
    Vector3d R = u.crossProduct(F);
    // When the old up is parallel to F, a helper axis stands in: +Y unless F is nearly vertical,
    // then +X. R and up are then rebuilt at right angles to F.
    if (R.length() <= kEps) {
        const Vector3d A = std::fabs(F.y) < 0.99 ? Vector3d(0, 1, 0) : Vector3d(1, 0, 0);
        R = A.crossProduct(F);
    }
    R = unit(R, {1, 0, 0});
    const Vector3d up = unit(F.crossProduct(R), {0, 1, 0});

    const double hx = std::max(kEps, (box.maxX - box.minX) / 2);
    const double hy = std::max(kEps, (box.maxY - box.minY) / 2);
    const double hz = std::max(kEps, (box.maxZ - box.minZ) / 2);
    // extent(axis) is the half-size of the axis-aligned box projected on axis: |ax|·hx + |ay|·hy +
    // |az|·hz. M is the depth half-extent; W and H are the on-screen half-width and half-height.
    auto extent = [&](const Vector3d& axis) {
        return std::max(kEps, std::fabs(axis.x) * hx + std::fabs(axis.y) * hy + std::fabs(axis.z) * hz);
    };
    const double M = extent(F);
    double W = extent(R), H = extent(up);
    // J is the fill ratio; dividing by it leaves a margin, so 0.9 makes the box take 90% of the
    // view.
    const double J = std::max(kEps, double(m_impl->fitBoxScreenRatio));

    if (!m_impl->isOrthographic) {
        const double a = std::max(kEps, c->perspective.aspect);
        const double fov = std::max(1.0, c->perspective.fovY) * kPi / 180.0;
        const double halfV = fov / 2;
        // halfH is the horizontal half-angle, from tan(halfH) = aspect·tan(halfV), with fovY
        // floored at 1°. The eye backs off by the depth half-extent plus the larger of the two
        // fitting distances. Example: a 2-unit cube viewed along Z with fovY 90, aspect 1 and J
        // 0.9 gives W = H = M = 1, dW = dH ≈ 1.111 and D ≈ 2.111.
        const double halfH = std::atan(std::tan(halfV) * a);
        const double dW = W / (J * std::max(kEps, std::tan(halfH)));
        const double dH = H / (J * std::max(kEps, std::tan(halfV)));
        const double D = M + std::max(dW, dH);
        c->viewMatrix = lookAtView(centre + F * D, centre, up);
    } else {
        const OrthographicProjectionParam& o = c->orthographic;
        // r is the projection's width-to-height ratio, or 1 when the current box is degenerate. W
        // or H is enlarged to that ratio so nothing is cropped. Example: W = 2, H = 1, r = 1 gives
        // H = 2.
        const double r = (o.right - o.left > kEps && o.top - o.bottom > kEps)
                             ? (o.right - o.left) / (o.top - o.bottom)
                             : 1.0;
        if (r > kEps) {
            if (W / H <= r)
                W = H * r;
            else
                H = W / r;
        }
        // Orthographic size does not depend on distance, so the current distance is kept unless it
        // is less than the depth half-extent plus one unit.
        const double D = std::max(M + 1, (frame.eye - centre).length());
        c->viewMatrix = lookAtView(centre + F * D, centre, up);
        OrthographicProjectionParam fitted = o;
        fitted.left = -W / J;
        fitted.right = W / J;
        fitted.bottom = -H / J;
        fitted.top = H / J;
        // Near and far bracket the box depth with a margin of half the depth half-extent; near is
        // never below kEps.
        const double m = std::max(kEps, M / 2);
        fitted.zNear = D - M - m > kEps ? D - M - m : kEps;
        fitted.zFar = std::max(D + M + m, fitted.zNear + kEps);
        // c->viewMatrix has already been replaced here, but a failed send returns before the new
        // view is pushed.
        if (!setOrthographicProjectionParam(fitted))
            return false;
    }
    return c->push();
}

bool Camera::fit2Box(const BoundingBox2D&)
{
    // 2D boxes are not fitted; this overload always reports false.
    return false;
}

} // namespace mervik::SceneBridge
