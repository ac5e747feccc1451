/*
 * Drives a 2D camera from mouse input and keeps its visible rectangle matched to the viewer's
 * aspect. A press records the camera matrix, the pointer and the button. Later moves rotate about
 * the frustum centre (button 1) or pan (button 2), and the wheel scales the frustum about the last
 * pointer position. Pan and rotate build a change in view space and pass it to applyToView, which
 * rewrites m_cameraMat and pushes it to the camera. Scaling keeps the matrix and replaces the
 * frustum rectangle instead. Pixel offsets reach view space through the frustum's ortho matrix and
 * the pixel mapping of screenToWorld.
 */
#include <SceneBridge/Manipulator2d.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/Stage.h>

#include "Frustum2d.h"

#include <ShapeKernel/Scale.h>

#include <cmath>

namespace mervik::SceneBridge {

using geometry::Matrix2d;
using geometry::Point2d;
using geometry::Scale2d;
using geometry::Vector2d;

namespace {

Matrix2d frustumOrtho(const Rectd& f)
{
    return Matrix2d::ortho(f.x, f.y, f.width, f.height);
}

// Guards move and scale, which invert the ortho matrix built from the rectangle; a zero side or
// any non-finite field rules that rectangle out.
bool usableFrustum(const Rectd& f)
{
    return f.width != 0 && f.height != 0 && std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width)
           && std::isfinite(f.height);
}

} // namespace

void fitCameraFrustumToAspect(Stage* stage, int width, int height)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera || width <= 0 || height <= 0)
        return;
    const double r = double(width) / double(height);
    const Rectd f = camera->getCameraFrustum2d();
    // y is the top edge and the rectangle extends down by height, so the centre lies height / 2
    // below it; fitted.y is rebuilt the same way.
    const double cx = f.x + f.width / 2, cy = f.y - f.height / 2;
    Rectd fitted = f;
    // The side that is too short for r grows and the other stays: a 4 x 2 rectangle in a 300 x 100
    // viewer (r = 3) becomes 6 x 2, and in a 100 x 100 viewer (r = 1) becomes 4 x 4.
    if (f.width / f.height > r)
        fitted.height = f.width / r;
    else
        fitted.width = f.height * r;
    fitted.x = cx - fitted.width / 2;
    fitted.y = cy + fitted.height / 2;
    camera->setFitBoxScreenRatio(float(r));
    camera->setCameraFrustum2d(fitted);
    camera->update();
}

// Only a press inside the stage starts a drag; m_dragMode takes the raw button, so 1 later
// rotates, 2 pans and any other value only tracks the pointer.
void Manipulator2d::onMousePress(int x, int y, unsigned button, unsigned)
{
    // Without a stage there is no camera to drag.
    if (!stage || !stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
        return;
    // Captured at press and then rewritten by each applyToView, so a drag compounds step by step
    // from this matrix.
    if (const auto camera = stage->getCamera())
        m_cameraMat = camera->getCameraMat2d();
    m_lastX = x;
    m_lastY = y;
    m_dragMode = button;
}

void Manipulator2d::onMouseMove(int x, int y)
{
    // Outside a drag, moves beyond the stage are dropped and leave the last position unchanged;
    // the wheel scales about that position.
    if (stage && m_dragMode == 0 && !stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
        return;
    if (stage && m_dragMode == 1) {
        // About the stage's centre, in stage pixels.
        const float cx = float(stage->getWidth() * 0.5), cy = float(stage->getHeight() * 0.5);
        const double ox = stage->getX(), oy = stage->getY();
        // Turn between the previous and current pointer directions seen from the stage centre,
        // after both are shifted by the stage origin. Example: a pointer moving from right of the
        // centre to directly below it gives atan2(d, 0) - atan2(0, d) = pi/2.
        const double angle = std::atan2(y - oy - cy, x - ox - cx) - std::atan2(m_lastY - oy - cy, m_lastX - ox - cx);
        rotate(float(angle));
    } else if (stage && m_dragMode == 2) {
        move(float(x - m_lastX), float(y - m_lastY));
    }
    m_lastX = x;
    m_lastY = y;
}

void Manipulator2d::onMouseRelease(int, int)
{
    // Any release ends the drag, whatever the button.
    m_dragMode = 0;
}

void Manipulator2d::onMouseWheel(int x, int y, int delta)
{
    if (!stage || !stage->hitTest(std::uint32_t(x), std::uint32_t(y)))
        return;
    // Each 100 wheel units scale by 1.2; a delta of 120 gives 1.2^1.2, about 1.245.
    scale(std::pow(1.2f, float(delta) / 100.0f));
}

void Manipulator2d::onKeyPress(int, unsigned) {}

void Manipulator2d::onKeyRelease(int) {}

void Manipulator2d::onResize(int width, int height)
{
    fitCameraFrustumToAspect(stage, width, height);
}

void Manipulator2d::onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc&) {}

// Maps normalised coordinates to stage pixels, applied right to left: y flipped, halved, shifted
// by 0.5, then scaled by the stage size. Example: (-1, 1) goes to pixel (0, 0) and (1, -1) to
// (width, height). Without a stage both sizes are 0, which is why move and scale check the size
// first.
Matrix2d Manipulator2d::screenToWorld() const
{
    const double w = stage ? stage->getWidth() : 0, h = stage ? stage->getHeight() : 0;
    return Matrix2d::scaling(Scale2d(w, h)) * Matrix2d::translation(Vector2d(0.5, 0.5))
           * Matrix2d::scaling(Scale2d(0.5, 0.5)) * Matrix2d::scaling(Scale2d(1, -1));
}

void Manipulator2d::applyToView(const Matrix2d& change)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera)
        return;
    // change acts on the view, the inverse of the camera matrix: new view = change * old view, and
    // its inverse is stored back as the camera matrix.
    const Matrix2d view = m_cameraMat.inverse();
    m_cameraMat = (change * view).inverse();
    camera->setCameraMat2d(m_cameraMat);
}

void Manipulator2d::move(float dx, float dy)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera || !stage->getWidth() || !stage->getHeight() || !usableFrustum(camera->getCameraFrustum2d()))
        return;
    // A world point at stage pixel S.O.view.p moves by (dx, dy) with the pointer.
    const Matrix2d O = frustumOrtho(camera->getCameraFrustum2d());
    const Matrix2d S = screenToWorld();
    applyToView(O.inverse() * S.inverse() * Matrix2d::translation(Vector2d(dx, dy)) * S * O);
}

void Manipulator2d::rotate(float angle)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera)
        return;
    const Rectd f = camera->getCameraFrustum2d();
    const Vector2d centre(f.x + f.width / 2, f.y - f.height / 2);
    applyToView(Matrix2d::translation(centre) * Matrix2d::rotation(-double(angle)) * Matrix2d::translation(-centre));
}

void Manipulator2d::scale(float factor)
{
    const auto camera = stage ? stage->getCamera() : nullptr;
    if (!camera || !stage->getWidth() || !stage->getHeight() || !usableFrustum(camera->getCameraFrustum2d()))
        return;
    // About the last pointer position in stage pixels; the camera matrix stays.
    const Vector2d at(m_lastX - stage->getX(), m_lastY - stage->getY());
    // Z scales stage pixels about the pointer; D carries that back through S onto the ortho
    // matrix, and frustumBound reads the resulting rectangle out of D.
    const Matrix2d Z = Matrix2d::translation(at) * Matrix2d::scaling(double(factor)) * Matrix2d::translation(-at);
    const Matrix2d S = screenToWorld();
    const Matrix2d D = S.inverse() * Z * S * frustumOrtho(camera->getCameraFrustum2d());
    Rectd f;
    D.frustumBound(f.x, f.y, f.width, f.height);
    camera->setCameraFrustum2d(f);
}

} // namespace mervik::SceneBridge
