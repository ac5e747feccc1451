#pragma once
// Orbit navigation: the camera turns about, pans across and moves toward an anchor picked in the
// scene under the cursor (or the view centre, or the locked observation point). Input adds to
// remainders that the frame step plays out by half-lives; every applied view is roll-free and
// inside the pitch limit. GUI thread only; nothing throws.

#include "ScenePaneNavigation/CameraManipulator.h"
#include "ScenePaneNavigation/OrbitInputBindings.h"

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>

enum class OrbitInteractionMode : std::int32_t { Idle = 0, Pan = 1, PanPending = 2, Rotate = 3, ZoomDrag = 4 };

enum class OrbitDollyResult : std::int32_t { NotMoved = 0, Moved = 1, MovedToMinimum = 2, AtMinimum = 3 };

struct AnchorOrbitSettings
{
    // Anchor modes: 0 the point under the cursor, 1 the viewport centre.
    static constexpr std::int32_t kViewportCentre = 1;
    // Double-click focus modes.
    static constexpr std::int32_t kViewPlaneFocus = 0;
    static constexpr std::int32_t kEqualDistanceFocus = 1;
    static constexpr std::int32_t kLookAtFocus = 2;

    std::int32_t zoomDragAxis = 0;
    bool wheelZoomReversed = false;
    bool zoomDragReversed = false;
    double zoomSensitivity = 1.0;
    bool fixedZoomStep = true;
    std::int32_t fixedZoomStepDivisor = 30;
    double zoomStepBase = 1.1;
    double zoomDragPixelsPerStep = 50.0;
    double dollySpeed = 2.0;
    double rotationSensitivity = 2.0;
    bool rotationDistanceCompensation = true;
    bool yawInverted = false;
    bool pitchInverted = false;
    bool smoothPan = true;
    std::int32_t panAnchor = 0;
    std::int32_t rotateAnchor = 0;
    std::int32_t zoomAnchor = 0;
    std::int32_t doubleClickFocusMode = 0;

    bool operator==(const AnchorOrbitSettings& o) const;
    bool operator!=(const AnchorOrbitSettings& o) const { return !(*this == o); }
};

struct OrbitAnchorPick
{
    mervik::geometry::Point3d point;
    bool degraded = false;
};

// Motion still to be played out: the drag remainders or a running dolly.
struct OrbitInertia
{
    enum class Kind : std::uint8_t { None = 0, Drag = 1, Dolly = 2 };
    struct DragState
    {
        double panX = 0.0, panY = 0.0;
        double panScreenX = 0.0, panScreenY = 0.0;
        bool panActive = false;
        mervik::geometry::Point3d panAnchor;
        bool panAnchorValid = false;
        double rotateX = 0.0, rotateY = 0.0;
        double wheel = 0.0; // zoom steps
        mervik::geometry::Point3d wheelAnchor;
        bool wheelAnchorValid = false;
        double wheelScreenX = 0.0, wheelScreenY = 0.0;
        bool wheelScreenValid = false;
    };
    struct DollyState
    {
        mervik::geometry::Vector3d direction; // unit, eye to anchor
        double anchorDistance = 0.0;
        double screenX = 0.0, screenY = 0.0;
        bool projected = false;
        double remaining = 0.0;
        bool moved = false;
    };

    // Every field zero and false, kind Drag.
    void reset()
    {
        *this = OrbitInertia{};
        kind = Kind::Drag;
    }

    Kind kind = Kind::None;
    DragState drag;
    DollyState dolly;
};

class AnchorOrbitManipulator : public CameraManipulator
{
    Q_OBJECT
public:
    // Interactions of the anchor and feedback functions.
    enum Interaction : int { NoInteraction = 0, PanInteraction = 1, RotateInteraction = 2, ZoomInteraction = 3, DollyInteraction = 4 };

    static constexpr double kMinimumAnchorDistance = 0.1;
    static constexpr double kPanLockReleasePixels = 10.0;

    AnchorOrbitManipulator();
    ~AnchorOrbitManipulator() override;

    // View control: every accepted view is levelled and inside the pitch limit; an outside change
    // ends the interaction, releases the lock and moves the anchors to the new target.
    void setView(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                 const mervik::geometry::Vector3d& up) override;
    void setViewMatrix(const mervik::geometry::Matrix3d& viewMatrix) override;
    ConstrainedCameraView constrainView(const CameraView& view) override;
    bool applyView(const CameraView& view) override;
    void resetToDefaultView(bool immediate) override;
    // Ends drags and motion, keeps the observation-point lock.
    void cancelNavigation() override;
    bool processInputEvent(const CanvasInputEvent& event) override;
    CameraViewConstraints viewTransitionConstraints() const override;
    bool isViewAllowed(const CameraView& view) const override;

    void setObservationPointLocked(bool locked);
    bool isObservationPointLocked() const { return observationPointLocked; }
    const AnchorOrbitSettings& settings() const { return m_settings; }
    // Clamps the numbers to their ranges; an anchor-mode change resets that interaction.
    void setSettings(const AnchorOrbitSettings& settings);
    bool isAnchorPickDegraded() const { return anchorPickDegraded; }
    OrbitInputBindings& inputBindings() { return m_bindings; }

    // Anchors.
    OrbitAnchorPick pickAnchor(int interaction, double x, double y);
    void refreshAnchor(int interaction, double x, double y);
    bool beginPan(double x, double y);
    void setAnchorsTo(const mervik::geometry::Point3d& point);
    void applyObservationPoint(const mervik::geometry::Point3d& point, bool locked);

    // Moves; false or NotMoved leave the camera where it was.
    bool orbitAbout(const mervik::geometry::Point3d& anchor, float dx, float dy);
    double zoomStepDistance(double steps) const;
    OrbitDollyResult dollyTowardAnchor(const mervik::geometry::Point3d& anchor, double distance);
    OrbitDollyResult zoomByMotion(float dx, float dy);
    bool chooseWheelAnchor(OrbitInertia& state, double x, double y);
    bool translateAlong(double distance, const mervik::geometry::Vector3d& direction);
    void beginDolly(int wheelDelta, double x, double y);
    void finishDolly();
    void stopDolly();
    bool reanchorAfterDolly(const OrbitInertia::DollyState& dolly);

    // View checks.
    bool isOrbitViewAcceptable(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                               const mervik::geometry::Vector3d& up) const;
    bool normalizeOrbitView(mervik::geometry::Point3d& eye, mervik::geometry::Point3d& target,
                            mervik::geometry::Vector3d& up) const;
    bool focusOnScreenPoint(int x, int y, int focusMode);
    // The eye stays and turns to look at the point; false beyond the pitch limit.
    bool lookAtPoint(const mervik::geometry::Point3d& point, CameraView& out) const;

    // Frame step.
    bool advanceFrame(double seconds);
    bool stepInertia(double seconds);
    bool hasPendingMotion() const;
    bool isAnimating() const;

    // State and feedback bookkeeping.
    void resetPanState();
    void resetRotateState();
    void resetZoomState();
    void cancelDragFeedback();
    void endFinishedFeedback();
    NavigationFeedbackPayload feedbackPayload(int interaction) const;

    // Gesture handlers.
    bool onDragStart(const OrbitGesture& gesture);
    bool onDragMove(const OrbitGesture& gesture);
    bool onDragEnd(const OrbitGesture& gesture);
    bool onDragAborted(const OrbitGesture& gesture);
    bool onWheel(const OrbitGesture& gesture);

    // State, public to the handlers' tests.
    OrbitInteractionMode interactionMode = OrbitInteractionMode::Idle;
    double pressX = 0.0;
    double pressY = 0.0;
    mervik::geometry::Point3d panAnchor;
    mervik::geometry::Point3d rotateAnchor;
    mervik::geometry::Point3d zoomAnchor;
    mervik::geometry::Point3d observationPoint;
    bool observationPointLocked = false;
    mervik::geometry::Vector3d rotationRight;
    mervik::geometry::Vector3d rotationUp;
    mervik::geometry::Vector3d rotationBack;
    bool rotationBasisValid = false;
    OrbitInertia inertia;
    bool anchorPickDegraded = false;

signals:
    void observationPointLockedChanged(bool locked);
    void zoomMinimumDistanceReached();
    void anchorPickDegradationChanged(bool degraded);

private:
    bool applyLevelledView(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                           const mervik::geometry::Vector3d& up);
    void setAnchorPickDegraded(bool degraded);
    void storeRotationStartBasis();
    void endOutsideViewChange();
    void cancelFeedbackOf(NavigationFeedbackKind kind, const NavigationFeedbackPayload& payload = {});
    // Back to Idle: the ended drag's open feedback is cancelled, finished kinds end.
    void endDrag();
    void ensureDragInertia();
    bool panStep(double seconds, bool& abortFrame);
    bool wheelStep(double seconds);
    void dollyStep(double seconds, bool& moved);
    mervik::geometry::Point3d activeAnchor(const mervik::geometry::Point3d& anchor) const;

    AnchorOrbitSettings m_settings;
    OrbitInputBindings m_bindings;
};
