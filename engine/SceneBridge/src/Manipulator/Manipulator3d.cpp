/*
 * Moves a 3D camera around an orbit pivot from mouse input: button bit 1 pans, bit 4 dollies, bit
 * 2 orbits, and the wheel dollies. Each move reads the view matrix into an eye and unit axes,
 * rebuilds them as an orthonormal basis, changes them and writes a new view matrix. m_hasPivot
 * gates every move. m_orbitDistance, the eye's distance to the pivot, is refreshed after each move
 * and scales panning. Presses on the cube helper go to it, and presses, the wheel and keys
 * otherwise interrupt the stage's cube helper camera move first.
 */
#include <SceneBridge/Manipulator3d.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>

#include "View/ViewBasis.h"

#include <algorithm>
#include <cmath>

namespace mervik::SceneBridge {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;

namespace {

// Zero length as the geometry kernel's default tolerance decides it (1e-10).
constexpr double kZeroSquared = 1e-20;

// The camera's eye and unit axes.
struct CameraFrame
{
    Point3d eye;
    Vector3d forward, right, up;
};

Vector3d frameUnit(const Vector3d& v, const Vector3d& fallback)
{
    return viewbasis::unitOr(v, fallback, kZeroSquared);
}

// Rows 0, 1 and 2 of the rotation part are right, up and backward, as viewMatrix writes them; the
// eye is recovered as -(R^T t), undoing the translation -row . eye. Degenerate rows fall back to
// axes; the result is false only when the eye is not finite.
bool readFrame(const Matrix3d& view, CameraFrame& frame)
{
    const Vector3d r0 = frameUnit({view(0, 0), view(0, 1), view(0, 2)}, {1, 0, 0});
    const Vector3d r1 = frameUnit({view(1, 0), view(1, 1), view(1, 2)}, {0, 1, 0});
    const Vector3d r2 = frameUnit({view(2, 0), view(2, 1), view(2, 2)}, {0, 0, 1});
    const Vector3d eye = -(r0 * view(0, 3) + r1 * view(1, 3) + r2 * view(2, 3));
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z))
        return false;
    frame.eye = Point3d(eye.x, eye.y, eye.z);
    frame.forward = frameUnit(-r2, {0, 0, -1});
    frame.right = r0;
    frame.up = frameUnit(r1, {0, 1, 0});
    return true;
}

// Rebuilds forward, right and up as an orthonormal basis.
void rebase(CameraFrame& frame, bool zUp)
{
    // worldUp serves only as the fallback for a degenerate up hint; the hint is the current up, so
    // the camera's roll is kept.
    const Vector3d worldUp = zUp ? Vector3d(0, 0, 1) : Vector3d(0, 1, 0);
    const viewbasis::Basis b =
        viewbasis::fromForward(frame.forward, frame.up, viewbasis::BasisRule{{0, 0, 1}, worldUp, kZeroSquared});
    frame.forward = b.forward;
    frame.right = b.right;
    frame.up = b.up;
}

// Takes the frame by value, so the rebase here leaves the caller's copy untouched.
void writeFrame(Camera& camera, CameraFrame frame, bool zUp)
{
    rebase(frame, zUp);
    camera.setViewMatrix3d(viewbasis::viewMatrix({frame.forward, frame.right, frame.up}, frame.eye));
}

// Rodrigues' rotation of v about the unit axis k by a.
Vector3d rotateAbout(const Vector3d& v, const Vector3d& k, double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return v * c + k.crossProduct(v) * s + k * (k.dotProduct(v) * (1 - c));
}

// The single-precision constants of the moves, widened.
const double kPanScale = double(0.002f);
const double kOrbitStep = double(0.01f);

} // namespace

Manipulator3d::~Manipulator3d() = default;

// Distance from pivot to eye, or 1 when it is not finite or at most 1e-12.
void Manipulator3d::applyDistanceRule(const Point3d& eye)
{
    const double d = (m_pivot - eye).length();
    m_orbitDistance = std::isfinite(d) && d > 1e-12 ? d : 1.0;
}

// Sets the pivot even without a camera; the distance is then kept, and reset to 1 only when it was
// invalid.
void Manipulator3d::setOrbitPivot(const Point3d& pivot)
{
    m_hasPivot = true;
    m_pivot = pivot;
    CameraFrame frame;
    if (const auto camera = stage ? stage->getCamera() : nullptr; camera && readFrame(camera->getViewMatrix3d(), frame))
        applyDistanceRule(frame.eye);
    if (!std::isfinite(m_orbitDistance) || !(m_orbitDistance > 1e-12))
        m_orbitDistance = 1.0;
}

void Manipulator3d::useOriginPivot()
{
    setOrbitPivot(Point3d(0, 0, 0));
}

// Without a pivot, pan, dolly, orbit and finished external drives all return without change.
void Manipulator3d::clearOrbitPivot()
{
    m_hasPivot = false;
}

void Manipulator3d::pan(float dx, float dy)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    CameraFrame frame;
    if (!camera || !readFrame(camera->getViewMatrix3d(), frame) || !m_hasPivot)
        return;
    rebase(frame, m_zUp);
    // The step per pixel is 0.002 of the orbit distance, or of the ortho width. Example: distance
    // 10 and dx = 5 move the eye 0.1 along -right; the pivot stays put, so the distance is
    // refreshed afterwards.
    double s = m_orbitDistance;
    if (camera->isOrthographic()) {
        const OrthographicProjectionParam o = camera->getOrthographicProjectionParam();
        s = o.right - o.left;
    }
    s *= kPanScale;
    frame.eye = frame.eye + (frame.up * double(dy) - frame.right * double(dx)) * s;
    writeFrame(*camera, frame, m_zUp);
    applyDistanceRule(frame.eye);
}

void Manipulator3d::dolly(float factor)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera || !m_hasPivot)
        return;
    CameraFrame frame;
    // An orthographic camera is still scaled when the view matrix is unreadable, but then about
    // the view origin.
    const bool haveFrame = readFrame(camera->getViewMatrix3d(), frame);
    if (haveFrame)
        rebase(frame, m_zUp);
    const double k = factor;

    if (camera->isOrthographic()) {
        OrthographicProjectionParam o = camera->getOrthographicProjectionParam();
        if (haveFrame) {
            // About the pivot's place in the view plane; the eye stays.
            const Vector3d v = m_pivot - frame.eye;
            const double px = frame.right.dotProduct(v), py = frame.up.dotProduct(v);
            // Each bound is divided by k about the pivot's point in the view plane. Example: left
            // -10, right 10, px 2 and k 2 give -4 and 6, so the width 20 becomes 10 and px stays
            // at 2.
            o.left = (o.left - px) / k + px;
            o.right = (o.right - px) / k + px;
            o.bottom = (o.bottom - py) / k + py;
            o.top = (o.top - py) / k + py;
            applyDistanceRule(frame.eye);
        } else {
            o.left /= k;
            o.right /= k;
            o.bottom /= k;
            o.top /= k;
        }
        camera->setOrthographicProjectionParam(o);
        return;
    }

    if (!haveFrame)
        return;
    // With the eye on the pivot or an unusable length, the eye restarts one unit behind the pivot
    // along -forward.
    double len = (frame.eye - m_pivot).length();
    Point3d from = frame.eye;
    if (!(len > 1e-12) || !std::isfinite(len)) {
        len = 1;
        from = m_pivot - frame.forward;
    }
    // New distance = old distance times factor, kept in float within 1e-5 to 1e8. Example: 10 and
    // a factor of 1.1 give 11, and the eye moves out along the same ray.
    const float newLen = std::clamp(float(len) * factor, 1e-5f, 1e8f);
    const double h = double(newLen) / len;
    frame.eye = m_pivot + (from - m_pivot) * h;
    writeFrame(*camera, frame, m_zUp);
    applyDistanceRule(frame.eye);
}

void Manipulator3d::orbit(float dx, float dy)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    CameraFrame frame;
    if (!camera || !readFrame(camera->getViewMatrix3d(), frame) || !m_hasPivot)
        return;
    rebase(frame, m_zUp);
    // The offset from pivot to eye rotates with the axes, so the eye keeps its distance to the
    // pivot.
    Vector3d offset = frame.eye - m_pivot;

    // First a turn about the camera's own up by -dx * 0.01 radians, then a rebase so right follows
    // before the second turn.
    const Vector3d k1 = frameUnit(frame.up, {0, 0, 1});
    const double a1 = double(dx) * -kOrbitStep;
    frame.forward = rotateAbout(frame.forward, k1, a1);
    frame.up = rotateAbout(frame.up, k1, a1);
    offset = rotateAbout(offset, k1, a1);
    rebase(frame, m_zUp);

    // Then a turn about the new right by dy * 0.01 radians; 100 pixels of drag turn the camera by
    // 1 radian.
    const Vector3d k2 = frameUnit(frame.right, {0, 0, 1});
    const double a2 = double(dy) * kOrbitStep;
    frame.forward = rotateAbout(frame.forward, k2, a2);
    frame.up = rotateAbout(frame.up, k2, a2);
    offset = rotateAbout(offset, k2, a2);
    rebase(frame, m_zUp);

    frame.eye = m_pivot + offset;
    writeFrame(*camera, frame, m_zUp);
    applyDistanceRule(frame.eye);
}

// Adopts the view matrix of a finished external drive while the pivot stays. The orbit distance
// becomes the distance to the drive's target, else to the pivot, and keeps its old value (or 1)
// when that distance is zero or not finite.
void Manipulator3d::onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    CameraFrame frame;
    if (!camera || !m_hasPivot || !readFrame(desc.viewMatrix, frame))
        return;
    writeFrame(*camera, frame, m_zUp);
    const Point3d target = desc.hasTarget ? desc.target : m_pivot;
    const double d = (target - frame.eye).length();
    if (std::isfinite(d) && d > 1e-12)
        m_orbitDistance = d;
    else if (!std::isfinite(m_orbitDistance) || !(m_orbitDistance > 1e-12))
        m_orbitDistance = 1.0;
}

void Manipulator3d::onMousePress(int x, int y, unsigned button, unsigned modifiers)
{
    // A left press on the cube helper belongs to it; the buttons are cleared so later moves do not
    // drag the camera.
    if (stage && button == 1 && stage->handleCubeHelperMousePress(x, y)) {
        m_buttons = 0;
        m_modifiers = 0;
        return;
    }
    if (stage && !stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
        return;
    if (stage)
        stage->interruptCubeHelperCameraMove(StageCubeHelperInterruptSource::MousePress);
    m_lastX = x;
    m_lastY = y;
    m_buttons = button;
    m_modifiers = modifiers;
}

void Manipulator3d::onMouseMove(int x, int y)
{
    // With no button held, moves reach the cube helper first; outside the stage they stop there
    // and keep the last position.
    if (stage && m_buttons == 0) {
        stage->handleCubeHelperMouseMove(x, y);
        if (!stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
            return;
    }
    // Subtracting in 64 bits avoids int overflow before the conversion to float.
    const float dx = float(std::int64_t(x) - m_lastX), dy = float(std::int64_t(y) - m_lastY);
    // One mode per move, pan before dolly before orbit when bits combine; dragging up 10 pixels
    // gives a dolly factor of 1.01^10, about 1.105.
    if (m_buttons & 1)
        pan(dx, dy);
    else if (m_buttons & 4)
        dolly(std::pow(1.01f, -dy));
    else if (m_buttons & 2)
        orbit(dx, dy);
    m_lastX = x;
    m_lastY = y;
}

void Manipulator3d::onMouseWheel(int x, int y, int delta)
{
    if (stage) {
        if (!stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
            return;
        stage->interruptCubeHelperCameraMove(StageCubeHelperInterruptSource::MouseWheel);
    }
    // A delta of 120 gives 1.15^1.2, about 1.18.
    dolly(std::pow(1.15f, float(delta) / 100.0f));
}

void Manipulator3d::onMouseRelease(int, int)
{
    m_buttons = 0;
    m_modifiers = 0;
}

void Manipulator3d::onKeyPress(int, unsigned modifiers)
{
    if (stage)
        stage->interruptCubeHelperCameraMove(StageCubeHelperInterruptSource::KeyPress);
    m_modifiers = modifiers;
}

void Manipulator3d::onKeyRelease(int)
{
    m_modifiers = 0;
}

void Manipulator3d::onResize(int, int) {}

} // namespace mervik::SceneBridge
