// The 3D camera moves driven by touch: one finger orbits, two fingers pan with their centre and dolly
// as they spread or pinch. Changing the number of fingers restarts the gesture without moving the
// camera. A one-finger touch that starts on the orientation cube only presses and hovers the cube.
#pragma once

#include <SceneBridge/Manipulator3d.h>

#include <cstdint>

namespace mervik::SceneBridge {

enum class Touch3dGestureMode : std::uint8_t { None = 0, SingleFinger = 1, TwoFinger = 2 };

class ManipulatorTouch3d : public Manipulator3d
{
public:
    ManipulatorTouch3d() = default;
    ManipulatorTouch3d(const ManipulatorTouch3d&) = default;
    ManipulatorTouch3d& operator=(const ManipulatorTouch3d&) = default;
    ~ManipulatorTouch3d() override;

    // Positions are viewer pixels.
    void beginTouch(float x, float y);
    void beginTouch2(float x1, float y1, float x2, float y2);
    void updateTouch(float x, float y);
    void updateTouch2(float x1, float y1, float x2, float y2);
    void endTouch();
    void resetTouchState() { endTouch(); }
    Touch3dGestureMode getTouchGestureMode() const { return m_mode; }

private:
    Touch3dGestureMode m_mode = Touch3dGestureMode::None;
    float m_lastX = 0, m_lastY = 0; // single finger
    float m_lastCentreX = 0, m_lastCentreY = 0;
    float m_lastDistance = 0;
    bool m_cubeTouch = false; // the current one-finger touch belongs to the orientation cube
};

} // namespace mervik::SceneBridge
