// Pan, dolly and orbit of a 3D stage's camera about an orbit pivot: a drag with button 1 pans, 4
// dollies, 2 orbits; the wheel dollies. Without a pivot the camera does not move. Presses, wheel and
// keys also reach the stage's orientation cube (hover, press, cutting its camera flight short).
// Event positions are viewer pixels.
#pragma once

#include <SceneBridge/Manipulator.h>

#include <ShapeKernel/Point3d.h>

#include <cstdint>

namespace mervik::SceneBridge {

class Manipulator3d : public Manipulator
{
public:
    Manipulator3d() = default;
    Manipulator3d(const Manipulator3d&) = default;
    Manipulator3d& operator=(const Manipulator3d&) = default;
    ~Manipulator3d() override;

    // Sets the pivot and measures the orbit distance from the camera's eye (1.0 when it cannot).
    void setOrbitPivot(const geometry::Point3d& pivot);
    void useOriginPivot();
    // Clears the flag only; getOrbitPivot still answers the stored point.
    void clearOrbitPivot();
    bool hasOrbitPivot() const { return m_hasPivot; }
    geometry::Point3d getOrbitPivot() const { return m_pivot; }
    double getOrbitDistance() const { return m_orbitDistance; }
    std::uint32_t getButtons() const { return m_buttons; }

    void onMouseMove(int x, int y) override;
    void onMouseWheel(int x, int y, int delta) override;
    void onMousePress(int x, int y, unsigned button, unsigned modifiers) override;
    void onMouseRelease(int x, int y) override;
    void onKeyPress(int key, unsigned modifiers) override;
    void onKeyRelease(int key) override;
    void onResize(int width, int height) override;
    // Takes the camera where a flight or walkthrough left it (rebuilt orthonormal) and measures the
    // orbit distance to the target, or to the pivot; the pivot stays.
    void onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc) override;

protected:
    // Moves the eye across the view: pixels times 0.002 of the orbit distance (or of the
    // orthographic window's width).
    void pan(float dx, float dy);
    // Perspective: the eye to factor times its distance from the pivot (kept within 1e-5 .. 1e8);
    // orthographic: the view window divided by factor about the pivot.
    void dolly(float factor);
    // Turns the camera about the pivot: dx about its up, dy about its right, 0.01 rad a pixel.
    void orbit(float dx, float dy);

private:
    void applyDistanceRule(const geometry::Point3d& eye);

    std::uint32_t m_buttons = 0;
    std::uint32_t m_modifiers = 0;
    bool m_zUp = false; // chooses the fallback world up (+Z when set, +Y when clear)
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_hasPivot = false;
    geometry::Point3d m_pivot;
    double m_orbitDistance = 1.0;
};

} // namespace mervik::SceneBridge
