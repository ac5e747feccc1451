// Pan, rotate and zoom of a 2D stage's camera: a drag with button 2 pans (the world follows the
// pointer), a drag with button 1 rotates about the stage's centre, the wheel zooms about the last
// pointer position. Event positions are viewer pixels; the camera maths work in pixels of the stage.
#pragma once

#include <SceneBridge/Manipulator.h>

#include <ShapeKernel/Matrix2d.h>

#include <cstdint>

namespace mervik::SceneBridge {

class Manipulator2d : public Manipulator
{
public:
    Manipulator2d() = default;
    Manipulator2d(const Manipulator2d&) = default;
    Manipulator2d& operator=(const Manipulator2d&) = default;

    // Events outside the stage are ignored (a move during a drag is not); without a stage nothing
    // changes.
    void onMouseMove(int x, int y) override;
    void onMouseWheel(int x, int y, int delta) override;
    void onMousePress(int x, int y, unsigned button, unsigned modifiers) override;
    void onMouseRelease(int x, int y) override;
    void onKeyPress(int key, unsigned modifiers) override;
    void onKeyRelease(int key) override;
    // Widens the camera's visible rectangle on one axis, about its centre, to the new aspect; a zero
    // or negative side changes nothing.
    void onResize(int width, int height) override;
    void onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc) override;

    std::uint32_t getDragMode() const { return m_dragMode; }

private:
    void move(float dx, float dy);
    void rotate(float angle);
    void scale(float factor);
    // Normalised coordinates to stage pixels (y down).
    geometry::Matrix2d screenToWorld() const;
    // The camera's view (world to camera: the inverse of the camera matrix, which places the camera)
    // changed by the pixel-space transform, written back as the camera matrix.
    void applyToView(const geometry::Matrix2d& change);

    double m_lastX = 0; // viewer pixels
    double m_lastY = 0;
    std::uint32_t m_dragMode = 0; // button of the press that started the drag; 0 idle
    geometry::Matrix2d m_cameraMat; // the camera's 2D matrix since the last press
};

} // namespace mervik::SceneBridge
