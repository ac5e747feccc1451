// The eye through which a stage shows a scene: a 2D camera (a 2D transform and a visible rectangle) or
// a 3D camera (a view matrix and a perspective or orthographic projection). It belongs to one scene and
// owns its engine node and engine camera there; it also answers the view, projection and NDC-to-screen
// matrices that picking helpers, manipulators and auto-transformed nodes need. Render thread only.
//
// Matrices: row-major, acting on column vectors; view space right-handed looking along -Z with +Y up;
// projections map depth to [0, 1]; NDC-to-screen maps to viewer pixels, y down.
#pragma once

#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>

#include <ShapeKernel/Matrix2d.h>
#include <ShapeKernel/Matrix3d.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class CameraImpl;

struct PerspectiveProjectionParam
{
    double fovY = 60.0; // full vertical field of view, degrees
    double aspect = 1.0; // width / height
    double zNear = 0.1;
    double zFar = 10000.0;
};

struct OrthographicProjectionParam
{
    double left = -1.0;
    double right = 1.0;
    double bottom = -1.0;
    double top = 1.0;
    double zNear = 0.1;
    double zFar = 10000.0;

    // x = left, y = top, width = right - left, height = top - bottom.
    Rectd rect() const { return Rectd{left, top, right - left, top - bottom}; }
};

class Camera : public Object
{
public:
    // Always a 3D camera. Its engine objects exist when the scene's 3D engine scene does.
    Camera(std::uint64_t sceneId, const std::uint64_t& id, const PerspectiveProjectionParam& param);
    // A 3D camera on a 3D scene, a 2D camera on a 2D scene, else an inert camera (no scene context).
    Camera(std::uint64_t sceneId, const std::uint64_t& id, const OrthographicProjectionParam& param);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    std::uint64_t getId() const override;
    std::uint64_t getSceneId() const;
    // A 2D or 3D camera whose engine camera exists.
    bool isValid() const override;

    // 3D. The view matrix is sent to the engine at once (as the camera node's camera-to-world pose).
    void setViewMatrix3d(const geometry::Matrix3d& view);
    geometry::Matrix3d getViewMatrix3d() const;
    geometry::Matrix3d getNdcToScreenMatrix3d() const;
    // From the current parameters of the projection kind in use; identity without 3D camera.
    geometry::Matrix3d getProjectionMatrix3d() const;
    // Store the parameters (3D cameras); true when the engine camera took them, which also switches
    // the projection kind. False for 2D and inert cameras.
    bool setPerspectiveProjectionParam(const PerspectiveProjectionParam& param);
    bool setOrthographicProjectionParam(const OrthographicProjectionParam& param);
    PerspectiveProjectionParam getPerspectiveProjectionParam() const;
    OrthographicProjectionParam getOrthographicProjectionParam() const;
    bool isOrthographic() const;
    // False unless a 3D camera with an engine camera and a finite scale above 0. Not stored.
    bool setCullingFovScale(float scale);

    // 2D: stored only, sent at the next update.
    void setCameraMat2d(const geometry::Matrix2d& matrix);
    void setCameraFrustum2d(const Rectd& frustum);
    geometry::Matrix2d getCameraMat2d() const;
    Rectd getCameraFrustum2d() const;

    // Sends pending state to the engine; false for an inert camera or without engine objects.
    bool update();
    // Share of the view a fitted box takes: NaN or infinite -> 0.9, above 1 -> 1, below 0.05 -> 0.05.
    void setFitBoxScreenRatio(float ratio);
    float getFitBoxScreenRatio() const;
    // Moves a 3D camera so that the box fills the fit ratio of the view; false for an inverted or
    // non-finite box, a non-finite view or without 3D camera (nothing changes then).
    bool fit2Box(const BoundingBox3D& box);
    // How a 2D camera frames a box is not settled: always false, nothing changes.
    bool fit2Box(const BoundingBox2D& box);

    // Library internals (stages); never null.
    CameraImpl* impl() const noexcept { return m_impl.get(); }

protected:
    // Re-tags the engine node and camera; always true.
    bool setId(const std::uint64_t& id) override;

private:
    std::unique_ptr<CameraImpl> m_impl;
};

} // namespace mervik::SceneBridge
