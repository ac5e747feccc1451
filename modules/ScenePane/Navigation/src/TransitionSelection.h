#pragma once
// Analysis of a transition request and the builders of the four path kinds, in the order
// createCameraViewTransitionPath tries them. Each builder returns a validated path or null.

#include "ScenePaneNavigation/CameraViewTransitionPath.h"
#include "TransitionPaths.h"

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>

#include <memory>

// The request with both frames and the measures that choose and time the path.
struct TransitionAnalysis
{
    CameraViewTransitionRequest request;
    CameraFrame fromFrame;
    CameraFrame toFrame;
    double dolly = 0.0;         // eye travel along the end direction, signed
    double rotationAngle = 0.0; // angle of the rotation between the frames
    double lateralOffset = 0.0; // these four in [0, 1], relative to the move's scale
    double eyeTravel = 0.0;
    double targetTravel = 0.0;
    double distanceRatio = 0.0;
    double eyeToEndTarget = 0.0;
    mervik::geometry::Quaternion fromOrientation;
    mervik::geometry::Quaternion toOrientation;
    double fromRoll = 0.0;
    double toRoll = 0.0;
};

// A point the move turns about.
struct AnchorSolution
{
    enum Kind { PureRotation = 0, ViewRayIntersection = 1 };

    mervik::geometry::Point3d anchor;
    mervik::geometry::Quaternion q0;
    mervik::geometry::Quaternion q1;
    double radius0 = 0.0;
    double radius1 = 0.0;
    double distance0 = 0.0;
    double distance1 = 0.0;
    Kind kind = PureRotation;
};

// |value| / scale clamped to [0, 1]; 1 when either is not finite or the scale is not positive.
double normalizedMagnitude(double value, double scale);
// |ln(d1 / d0)| / ln 16 clamped to [0, 1]; 0 for a non-finite or non-positive distance.
double distanceRatioFactor(double d0, double d1);

// False when the request is refused: bad durations, upright with a roll mode, a view outside the
// constraints, a degenerate frame or a roll the roll mode forbids.
bool prepareTransition(const CameraViewTransitionRequest& request, TransitionAnalysis& out);
bool buildOrientationPlan(const TransitionAnalysis& analysis, OrientationPlan& out);

bool solveRotationAnchor(const TransitionAnalysis& analysis, AnchorSolution& out);
bool solveScaledRotationAnchor(const TransitionAnalysis& analysis, AnchorSolution& out);

std::unique_ptr<CameraViewTransitionPath> buildDirectionConstantPath(const TransitionAnalysis& analysis);
std::unique_ptr<CameraViewTransitionPath> buildFixedEyeOrientationPath(const TransitionAnalysis& analysis);
std::unique_ptr<CameraViewTransitionPath> buildFixedAnchorPath(const TransitionAnalysis& analysis,
                                                               const AnchorSolution& solution);
std::unique_ptr<CameraViewTransitionPath> buildFreePath(const TransitionAnalysis& analysis);
