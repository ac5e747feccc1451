// A camera flight that ends framing a box from a chosen side: the stage's orientation cube makes one per
// view or roll action, advances it once per frame and drops it when it reports its end or user input
// cuts it short. The eye moves linearly, forward and up turn along the shortest arc, both on an easing
// curve; an orthographic camera's window follows. When the flight ends the stage's manipulator is told
// where the camera was left. Render thread only.
#pragma once

#include <SceneBridge/Camera.h>
#include <SceneBridge/Records.h>
#include <SceneBridge/StageCubeHelper.h>

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <memory>

namespace mervik::SceneBridge {

class Stage;

namespace movetobox {

// p in [0, 1] on the easing curve (values other than the named ones are linear).
double ease(std::uint8_t easing, double p);
// Unit vector on the shortest arc from a to b at e (normalised linear close to parallel).
geometry::Vector3d slerpUnit(const geometry::Vector3d& a, const geometry::Vector3d& b, double e);
// Up for a forward that the up hint runs along: +Y, or +Z when the forward is within 0.98 of +-Y.
geometry::Vector3d fallbackUp(const geometry::Vector3d& forward);

} // namespace movetobox

class CameraMoveToBoxController
{
public:
    // Plans the flight of the stage's camera to frame box from the side direction points to (from the
    // box centre towards the eye) with upHint as wanted up. Invalid (and never flies) without stage or
    // valid camera, for a duration that is not positive and finite, a zero direction, an empty box (all
    // zero) or one that is not finite.
    CameraMoveToBoxController(Stage* stage, const BoundingBox3D& box, const geometry::Vector3d& direction,
                              const geometry::Vector3d& upHint, const MoveToBoxOptions& options);

    bool isValid() const { return m_valid; }
    // Moves the camera by deltaSeconds of flight. True when the flight is over (on its last frame, which
    // tells the manipulator, and at once on every later call) or there is nothing to fly; deltaSeconds
    // <= 0 changes nothing and answers false.
    bool advance(double deltaSeconds);

    const geometry::Point3d& targetEye() const { return m_targetEye; }
    const geometry::Vector3d& targetForward() const { return m_targetForward; }
    const geometry::Vector3d& targetUp() const { return m_targetUp; }
    const OrthographicProjectionParam& targetOrthographic() const { return m_targetOrthographic; }

private:
    bool plan(const BoundingBox3D& box, const geometry::Vector3d& direction, const geometry::Vector3d& upHint);
    double fitDistance(const BoundingBox3D& box, const geometry::Point3d& centre, const geometry::Vector3d& D,
                       const geometry::Vector3d& up) const;
    OrthographicProjectionParam fitOrthographic(const BoundingBox3D& box, const geometry::Point3d& centre,
                                                const geometry::Vector3d& D, const geometry::Vector3d& up,
                                                double distance) const;
    double fillScale() const;
    void finish();

    Stage* m_stage; // not owning: the stage owns this flight
    std::shared_ptr<Camera> m_camera;
    MoveToBoxOptions m_options;
    geometry::Point3d m_startEye;
    geometry::Vector3d m_startForward{0, 0, -1};
    geometry::Vector3d m_startUp{0, 1, 0};
    geometry::Point3d m_targetEye;
    geometry::Vector3d m_targetForward{0, 0, -1};
    geometry::Vector3d m_targetUp{0, 1, 0};
    OrthographicProjectionParam m_startOrthographic;
    OrthographicProjectionParam m_targetOrthographic;
    double m_elapsedSeconds = 0;
    bool m_isOrthographic = false;
    bool m_valid = false;
};

} // namespace mervik::SceneBridge
