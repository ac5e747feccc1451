#pragma once
// Animated camera moves. createCameraViewTransitionPath analyses a start and an end view, picks
// the path kind that fits the move (constant direction, turn in place, orbit about a fixed
// anchor, free move), times it and returns it only when 65 samples along it keep the
// constraints. Paths are immutable; the caller owns them and samples them once per frame on the
// GUI thread. Nothing here throws (apart from allocation failure) or logs.

#include "ScenePaneNavigation/CameraView.h"

#include <memory>

class CameraViewTransitionPath
{
public:
    virtual ~CameraViewTransitionPath() = default;

    // Seconds, fixed when the path was built.
    virtual double duration() const = 0;
    // The requested end view, unchanged.
    virtual CameraView targetView() const = 0;
    // The view at linear time t (elapsed / duration; the path applies the easing). t <= 0 and
    // t >= 1 give the stored start and end views bit for bit. False for a non-finite t, a
    // degenerate intermediate value or a sample that breaks the path's constraints; `out` is then
    // unspecified.
    virtual bool evaluate(double t, CameraView& out) const = 0;

    // True when the samples at t = i/64, i = 0..64, evaluate and keep the constraints, the pitch
    // stays in the corridor of an upright move and the roll follows the roll mode.
    [[nodiscard]] bool validate(const CameraViewConstraints& constraints) const;

protected:
    CameraViewTransitionPath() = default;
    CameraViewTransitionPath(const CameraViewTransitionPath&) = delete;
    CameraViewTransitionPath& operator=(const CameraViewTransitionPath&) = delete;
};

struct CameraViewTransitionRequest
{
    CameraView from;
    CameraView to;
    double minDuration = 0.0;
    double maxDuration = 0.0;
    CameraViewConstraints constraints;
};

// The path for the request, or null when the durations are not finite or out of order, upright
// is combined with a roll mode, a view breaks the constraints or the roll rule, or no path kind
// passes validation.
[[nodiscard]] std::unique_ptr<CameraViewTransitionPath>
createCameraViewTransitionPath(const CameraViewTransitionRequest& request);
