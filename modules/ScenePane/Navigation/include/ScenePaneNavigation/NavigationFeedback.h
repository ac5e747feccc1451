#pragma once
// The navigation feedback stream: what a manipulator reports while the user navigates (a gesture
// beginning, moving on, ending or being cancelled, with the world point where it acts), and what
// the canvas's feedback icons draw. Plain records; no Qt.

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>

enum class NavigationFeedbackKind : std::uint8_t {
    Pan = 0,
    Rotate = 1,
    Zoom = 2,
    DollyTarget = 3,
    FocusTarget = 4,
    DefaultView = 5,
    ViewTransition = 6,
    ObservationLock = 7,
};
inline constexpr int kNavigationFeedbackKindCount = 8;

enum class NavigationFeedbackPhase : std::uint8_t { Begin = 0, Update = 1, End = 2, Cancel = 3 };

struct NavigationFeedbackPayload
{
    // World point where the feedback is shown; meaningful only with hasPosition.
    mervik::geometry::Point3d position;
    // Orientation of the icon; meaningful only with hasFrame.
    mervik::geometry::Vector3d axisX;
    mervik::geometry::Vector3d axisY;
    mervik::geometry::Vector3d axisZ;
    bool hasFrame = false;
    // The orbit's anchor pick fell back to a guess when this was reported.
    bool anchorPickDegraded = false;
    bool hasPosition = false;
};

struct NavigationFeedbackEvent
{
    NavigationFeedbackKind kind = NavigationFeedbackKind::Pan;
    NavigationFeedbackPhase phase = NavigationFeedbackPhase::Begin;
    NavigationFeedbackPayload payload;
};

// All nine values finite, unit axes and pairwise perpendicular within 1e-4, right-handed
// (x cross y within a squared distance of 1e-4 of z).
[[nodiscard]] bool isOrthonormalFrame(const mervik::geometry::Vector3d& axisX, const mervik::geometry::Vector3d& axisY,
                                      const mervik::geometry::Vector3d& axisZ);
