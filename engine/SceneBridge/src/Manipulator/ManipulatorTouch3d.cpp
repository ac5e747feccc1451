/*
 * Turns touch gestures into camera moves: one finger orbits, and two fingers pan by the motion of
 * their centre and dolly by their spread. m_mode records the gesture. A touch that starts on the
 * cube helper sets m_cubeTouch and sends its moves there instead. A change in finger count
 * re-anchors without moving: updateTouch after a two-finger phase restarts as a new touch, and the
 * first updateTouch2 of a phase only stores the centre and spread. endTouch clears all state.
 */
#include <SceneBridge/ManipulatorTouch3d.h>

#include <SceneBridge/Stage.h>

#include <cmath>
#include <limits>

namespace mervik::SceneBridge {

namespace {

// Nearest integer, halves away from zero; what is not a finite int lies outside every stage.
int roundPixel(float v)
{
    // NaN fails the comparison too and also yields int min.
    if (!(std::fabs(v) < float(std::numeric_limits<int>::max() / 2)))
        return std::numeric_limits<int>::min();
    return int(std::lround(v));
}

} // namespace

ManipulatorTouch3d::~ManipulatorTouch3d() = default;

void ManipulatorTouch3d::beginTouch(float x, float y)
{
    m_cubeTouch = false;
    if (stage) {
        const int ix = roundPixel(x), iy = roundPixel(y);
        if (stage->handleCubeHelperMousePress(ix, iy)) {
            m_mode = Touch3dGestureMode::None;
            m_cubeTouch = true;
            return;
        }
        // A touch outside the stage leaves the mode None, so each later updateTouch retries
        // beginTouch.
        if (!stage->hitTest(std::uint32_t(ix), std::uint32_t(iy))) {
            m_mode = Touch3dGestureMode::None;
            return;
        }
    }
    m_mode = Touch3dGestureMode::SingleFinger;
    m_lastX = x;
    m_lastY = y;
}

void ManipulatorTouch3d::updateTouch(float x, float y)
{
    if (m_cubeTouch) {
        if (stage)
            stage->handleCubeHelperMouseMove(roundPixel(x), roundPixel(y));
        return;
    }
    if (m_mode != Touch3dGestureMode::SingleFinger) {
        beginTouch(x, y);
        return;
    }
    if (stage)
        stage->interruptCubeHelperCameraMove(StageCubeHelperInterruptSource::Touch);
    orbit(x - m_lastX, y - m_lastY);
    m_lastX = x;
    m_lastY = y;
}

void ManipulatorTouch3d::beginTouch2(float x1, float y1, float x2, float y2)
{
    m_cubeTouch = false;
    m_mode = Touch3dGestureMode::TwoFinger;
    m_lastCentreX = (x1 + x2) * 0.5f;
    m_lastCentreY = (y1 + y2) * 0.5f;
    m_lastDistance = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

void ManipulatorTouch3d::updateTouch2(float x1, float y1, float x2, float y2)
{
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const float distance = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (m_mode == Touch3dGestureMode::TwoFinger) {
        if (stage)
            stage->interruptCubeHelperCameraMove(StageCubeHelperInterruptSource::Touch);
        // The pan follows the centre's motion. Spreading the fingers gives a dolly factor below 1:
        // a spread from 100 to 150 pixels gives 1.006^-50, about 0.74.
        pan(cx - m_lastCentreX, cy - m_lastCentreY);
        // Fingers closer than a pixel give no usable spread.
        if (distance > 1.0f && m_lastDistance > 1.0f)
            dolly(std::pow(1.006f, m_lastDistance - distance));
    } else {
        // Coming from a single touch or no gesture, this update only anchors the centre and
        // spread.
        m_cubeTouch = false;
        m_mode = Touch3dGestureMode::TwoFinger;
    }
    m_lastCentreX = cx;
    m_lastCentreY = cy;
    m_lastDistance = distance;
}

void ManipulatorTouch3d::endTouch()
{
    m_mode = Touch3dGestureMode::None;
    m_lastX = m_lastY = 0;
    m_lastCentreX = m_lastCentreY = 0;
    m_lastDistance = 0;
    m_cubeTouch = false;
}

} // namespace mervik::SceneBridge
