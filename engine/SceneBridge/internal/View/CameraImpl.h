// The implementation objects of a camera: CameraImpl holds its 2D or its 3D half (or neither for an
// inert camera); each half owns the engine node and camera. Render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Camera.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class Camera2dImpl
{
public:
    Camera2dImpl(std::uint64_t id, std::uint64_t sceneId, const OrthographicProjectionParam& param);
    // The 2D push: node matrix (transposed camera matrix) and frustum; true when the engine camera exists.
    bool update();
    void setId(std::uint64_t id);

    std::uint64_t id;
    std::uint64_t sceneId;
    geometry::Matrix2d cameraMat = geometry::Matrix2d::kIdentity;
    Rectd frustum;
    std::shared_ptr<hxr2d::HxrCamera> camera;
    std::shared_ptr<hxr2d::HxrNode> node;
};

class Camera3dImpl
{
public:
    Camera3dImpl(std::uint64_t id, std::uint64_t sceneId, const PerspectiveProjectionParam& perspective,
                 const OrthographicProjectionParam& orthographic, bool createOrthographic);
    // The 3D push of the view matrix as camera-to-world pose; false without engine node or when the
    // view's translation is not finite (nothing sent: the engine keeps the last pose).
    bool push();
    bool sendPerspective();
    bool sendOrthographic();
    void setId(std::uint64_t id);
    std::shared_ptr<hxr3d::HxrCamera> getEngineCamera() const { return camera; }

    std::uint64_t id;
    std::uint64_t sceneId;
    geometry::Matrix3d viewMatrix;
    geometry::Matrix3d ndcToScreenMatrix = geometry::Matrix3d::kIdentity;
    PerspectiveProjectionParam perspective;
    OrthographicProjectionParam orthographic;
    std::shared_ptr<hxr3d::HxrCamera> camera;
    std::shared_ptr<hxr3d::HxrNode> node;
};

class CameraImpl
{
public:
    CameraImpl(std::uint64_t sceneId, std::uint64_t id) : sceneId(sceneId), id(id) {}
    // Stores m (3D) and derives the perspective aspect |m00| / |m11| from it; nothing is sent.
    void setNdcToScreenMatrix3d(const geometry::Matrix3d& m);

    std::uint64_t sceneId;
    std::uint64_t id;
    bool isOrthographic = false;
    float fitBoxScreenRatio = 0.9f;
    std::shared_ptr<Camera2dImpl> camera2d;
    std::shared_ptr<Camera3dImpl> camera3d;
};

// Camera frame of a view matrix: unit axes (rows 0-2, with fallbacks) and the eye; false when the
// translation is not finite.
struct ViewFrame
{
    geometry::Vector3d x, y, z;
    geometry::Point3d eye;
};
bool readViewFrame(const geometry::Matrix3d& view, ViewFrame& frame);
// The look-at view of eye towards target with the up hint.
geometry::Matrix3d lookAtView(const geometry::Point3d& eye, const geometry::Point3d& target,
                              const geometry::Vector3d& up);
geometry::Matrix3d perspectiveProjection(const PerspectiveProjectionParam& p);
geometry::Matrix3d orthographicProjection(const OrthographicProjectionParam& p);

} // namespace mervik::SceneBridge
