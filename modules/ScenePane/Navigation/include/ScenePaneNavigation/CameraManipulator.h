#pragma once
// The common base of the canvas's camera navigation modes. It owns the pose the active mode drives
// and writes it to the stage camera, validates and constrains poses (finite, non-degenerate,
// upright within +-89 degrees of pitch), computes the default view, plays animated transitions and
// queues navigation feedback for the canvas's icons. GUI thread only; nothing throws or logs.
//
// Input reaches a manipulator only through processInputEvent: the stage's input slots are empty.
// The stage pointer is set by Stage::setManipulator; without a stage a manipulator stores no pose
// and answers false wherever it needs the camera.

#include "ScenePaneNavigation/CameraView.h"
#include "ScenePaneNavigation/NavigationFeedback.h"

#include <ScenePaneCanvas/CanvasInputEvent.h>
#include <SceneBridge/Manipulator.h>
#include <SceneBridge/Records.h>

#include <ShapeKernel/Matrix3d.h>

#include <QObject>

#include <array>
#include <memory>
#include <vector>

class CameraViewTransitionPath;

// What made a manipulator's view change, for the controller's notifications.
enum class ViewerCanvasViewChangeType : int {
    DefaultViewSet = 0,
    ReturnedToDefaultView = 1,
    PitchLimitApplied = 2,
    FlightViewEnabled = 3,
    ViewAdjustedToModeLimits = 4,
    ModeSwitchDefaultViewRestored = 5,
};

// The result of constrainView. `view` and `orientationKept` mean something only when valid.
struct ConstrainedCameraView
{
    CameraView view;
    // The result's direction and up are both within 3 degrees of the request's.
    bool orientationKept = false;
    bool valid = false;
};

class CameraManipulator : public QObject, public mervik::SceneBridge::Manipulator
{
    Q_OBJECT
public:
    // Pitch limit of the constraints, 89 degrees.
    static constexpr double kPitchLimit = 1.5533430342749532;
    // Duration of the animated return to the default view, seconds.
    static constexpr double kDefaultViewTransitionSeconds = 0.28;

    CameraManipulator();
    ~CameraManipulator() override;
    CameraManipulator(const CameraManipulator&) = delete;
    CameraManipulator& operator=(const CameraManipulator&) = delete;

    // The stage's input slots: input arrives through processInputEvent instead.
    void onMouseMove(int, int) override {}
    void onMouseWheel(int, int, int) override {}
    void onMousePress(int, int, unsigned, unsigned) override {}
    void onMouseRelease(int, int) override {}
    void onKeyPress(int, unsigned) override {}
    void onKeyRelease(int) override {}
    void onResize(int, int) override {}
    void onExternalCameraDriveFinished(const mervik::SceneBridge::ExternalCameraDriveFinishDesc&) override {}

    // Ends navigation and applies the pose; nothing for an invalid triple.
    virtual void setView(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                         const mervik::geometry::Vector3d& up);
    // Applies the pose of a view matrix; nothing when it does not decompose.
    virtual void setViewMatrix(const mervik::geometry::Matrix3d& viewMatrix);
    // The view turned about its eye into the pitch range with a perpendicular up; invalid for
    // non-finite or degenerate input or a result isViewAllowed refuses.
    virtual ConstrainedCameraView constrainView(const CameraView& view);
    // False, nothing changed, unless isViewAllowed accepts the view.
    virtual bool applyView(const CameraView& view);
    // constrainView, then applyView of a valid result.
    virtual bool restoreView(const CameraView& view);
    // To the default view, at once (type DefaultViewSet) or animated (ReturnedToDefaultView).
    virtual void resetToDefaultView(bool immediate);
    virtual void setViewTransitionsEnabled(bool enabled);
    // Cancels a running transition and every open feedback kind but ObservationLock.
    virtual void cancelNavigation();
    virtual void handleFocusLost();
    // The base advances a running transition on frame events; answers whether the event was used.
    virtual bool processInputEvent(const CanvasInputEvent& event);
    virtual void syncPressedKeys(const std::vector<int>& keys);
    virtual void setPitchLimitEnabled(bool enabled);
    // Turns the current view back into the pitch range; false when nothing had to change.
    virtual bool levelToPitchLimit();
    virtual void onViewTransitionFinished();
    virtual void onViewTransitionStarted();
    virtual void onViewTransitionCanceled();
    virtual CameraViewConstraints viewTransitionConstraints() const;
    // Finite, non-degenerate, up perpendicular to the direction, and within the pitch range while
    // the limit is on.
    virtual bool isViewAllowed(const CameraView& view) const;
    // The isometric Z-up view of the scene bounds (or of the origin without bounds); false without a
    // stage.
    virtual bool computeDefaultView(CameraView& out) const;

    // False for an invalid triple; otherwise the home view replaces the bounds-based default view.
    bool setHomeView(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                     const mervik::geometry::Vector3d& up);
    [[nodiscard]] bool currentDefaultView(CameraView& out) const;
    // Unit view direction, (0, 0, -1) for a degenerate view.
    mervik::geometry::Vector3d viewDirection() const;
    // Screen pixels of the stage for a world point in front of the eye; false behind it, without a
    // stage or a valid camera, or for non-finite values.
    [[nodiscard]] bool worldToScreen(const mervik::geometry::Point3d& world, double& x, double& y) const;
    // The stage camera's matrices; the identity without stage or camera.
    mervik::geometry::Matrix3d projectionMatrix() const;
    mervik::geometry::Matrix3d ndcToScreenMatrix() const;
    // Stores the pose (needs a stage) and, on the manipulator that drives the camera, writes it.
    void applyViewToCamera(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                           const mervik::geometry::Vector3d& up);
    void applyViewToCamera(const CameraView& view) { applyViewToCamera(view.eye, view.target, view.up); }

    // Builds a path of the given duration (clamped to [0, 1] s) from the current view and installs it.
    bool startViewTransition(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                             const mervik::geometry::Vector3d& up, double duration, NavigationFeedbackKind kind);
    // Consumes the path. False, changing nothing, without stage or path or for a refused start or end
    // view. A path of no length, no duration or with transitions off applies its end at once.
    bool installViewTransition(std::unique_ptr<CameraViewTransitionPath> path, NavigationFeedbackKind kind);
    // Advances the running transition by at most 1/30 s; false when none runs or it was cancelled.
    bool advanceViewTransition(double seconds);
    // False when none runs. The view stays where the last sample put it.
    bool cancelViewTransition();
    void finishViewTransition();

    // Opens the kind with Begin or, while open, queues an Update (one per frame: a queued Update of
    // the kind is overwritten). restart cancels an open kind first.
    void reportFeedback(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload, bool restart);
    // Closes an open kind with End; never ObservationLock.
    void endFeedback(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload);
    void beginTransitionFeedback(NavigationFeedbackKind kind, const mervik::geometry::Point3d& position);

    // Signed angle that brings the pitch of (direction, up) back into the range; 0 inside it or
    // while the limit is off.
    double pitchCorrection(const mervik::geometry::Vector3d& direction, const mervik::geometry::Vector3d& up) const;
    // The part of a pitch change delta that keeps the range; a view outside it may only move back.
    double clampPitchDelta(const mervik::geometry::Vector3d& direction, const mervik::geometry::Vector3d& up,
                           double delta) const;

    // State shared with the canvas and the controller, which write some of it directly.
    CameraView view;
    CameraView homeView;
    bool transitionActive = false;
    double transitionElapsed = 0.0;
    double transitionDuration = 0.0;
    CameraView transitionTargetView;
    NavigationFeedbackKind transitionFeedbackKind = NavigationFeedbackKind::ViewTransition;
    std::unique_ptr<CameraViewTransitionPath> transitionPath;
    // Events not yet taken by the canvas, oldest first.
    std::vector<NavigationFeedbackEvent> feedbackEvents;
    // A Begin was queued for the kind and no End or Cancel since.
    std::array<bool, kNavigationFeedbackKindCount> feedbackActive{};
    mervik::SceneBridge::BoundingBox3D sceneBounds;
    bool defaultViewFromBounds = true;
    bool viewTransitionsEnabled = true;
    bool pitchLimitEnabled = true;
    bool yAxisInverted = false;
    // Only the manipulator that drives the camera writes poses to it.
    bool drivesCamera = false;

signals:
    void viewChanged(ViewerCanvasViewChangeType type);

protected:
    // The animated return home: a path of 0.2 to 2 s under viewTransitionConstraints, with the
    // DefaultView feedback; false, changing nothing, when no path is found or it is refused.
    bool startDefaultViewTransition(const CameraView& target);
    // The nearest scene hit (layers 0 to 12, the icons excluded) at a stage pixel, rounded to single
    // precision; false without a stage or on a miss.
    bool pickAt(double x, double y, mervik::geometry::Point3d& hit) const;
    // The nearest hit under the current view target's pixel; false when it does not project or misses.
    bool pickAtViewTarget(mervik::geometry::Point3d& hit) const;
    // Decomposes the matrix and hands the pose to the virtual setView; nothing when it does not
    // decompose.
    void setViewFromMatrix(const mervik::geometry::Matrix3d& viewMatrix);
    void queueFeedback(NavigationFeedbackKind kind, NavigationFeedbackPhase phase,
                       const NavigationFeedbackPayload& payload = {});

private:
    void clearTransition();
};

Q_DECLARE_METATYPE(ViewerCanvasViewChangeType)
