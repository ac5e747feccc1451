#pragma once
// First-person navigation: a free-flying eye steered by held keys (move, climb, roll, boost), a
// left-button look, a right-button grab of the scene point under the cursor and the wheel. Input
// only accumulates; stepFrame integrates it once per frame with exponential smoothing. Without
// free roll every orientation stays level (right axis horizontal). GUI thread only; nothing throws
// or logs, and degenerate results leave the pose unchanged.

#include "ScenePaneNavigation/CameraManipulator.h"

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

#include <array>
#include <cstdint>
#include <vector>

enum class FlyAction : std::int32_t {
    MoveForward = 0,
    MoveBackward = 1,
    MoveLeft = 2,
    MoveRight = 3,
    MoveUp = 4,
    MoveDown = 5,
    RollRight = 6,
    RollLeft = 7,
    Boost = 8,
    ResetRoll = 9,
    GoHome = 10,
};

struct FlyKeyBinding
{
    std::int32_t key = 0;    // Qt key code
    std::int32_t action = 0; // FlyAction
};

enum class FlyCommandType : std::int32_t {
    None = 0,
    MouseMove = 1,
    Wheel = 2,
    LeftPress = 3,
    LeftRelease = 4,
    RightPress = 5,
    RightRelease = 6,
    KeyPress = 7,
    KeyRelease = 8,
    UnboundKeyRelease = 9,
    Frame = 10,
};

// One canvas event translated for the fly mode.
struct FlyCommand
{
    FlyCommandType type = FlyCommandType::None;
    std::int32_t action = 0;
    std::int32_t key = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double wheelSteps = 0.0;
    double frameSeconds = 0.0;
};

struct FlyNavigationSettings
{
    std::int32_t keyboardSpeedMode = 1; // 1 absolute, else percent of the scene diagonal
    double keyboardSpeedPercent = 20.0;
    double keyboardSpeedAbsolute = 2.0;
    std::int32_t wheelSpeedMode = 1;
    double wheelSpeedPercent = 20.0;
    double wheelSpeedAbsolute = 2.0;
    bool smoothLook = true;
    bool smoothMove = true;
    bool smoothWheel = true;
    bool smoothPan = true;
    double accelerationMultiplier = 2.0;
    double rotationSpeedFactor = 1.0;
    double wheelDirectionSign = 1.0;
    double rollPeriod = 24.0; // seconds per full roll turn
    bool freeRoll = false;
    bool heightLocked = false;

    bool operator==(const FlyNavigationSettings& o) const;
    bool operator!=(const FlyNavigationSettings& o) const { return !(*this == o); }
};

// Smoothing state; the velocity is in the camera frame (strafe, forward, vertical), units/s.
struct FlyMotionState
{
    double pendingYaw = 0.0;
    double pendingPitch = 0.0;
    double pendingPanX = 0.0;
    double pendingPanY = 0.0;
    double pendingWheel = 0.0;
    mervik::geometry::Vector3d velocity;
    double rollRate = 0.0; // rad/s
};

// One frame's integrated motion: angles in radians, pan in screen pixels, displacement
// (strafe, forward, vertical) and wheel in scene units.
struct FlyMotionStep
{
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    double panX = 0.0;
    double panY = 0.0;
    mervik::geometry::Vector3d displacement;
    double wheel = 0.0;
};

// The input a frame takes: accumulated deltas and the held axes.
struct FlyInputSnapshot
{
    double lookX = 0.0, lookY = 0.0;
    double panX = 0.0, panY = 0.0;
    double wheelSteps = 0.0;
    double forward = 0.0, strafe = 0.0, vertical = 0.0, roll = 0.0;
    bool boost = false;
};

struct FlyBasis
{
    mervik::geometry::Vector3d forward;
    mervik::geometry::Vector3d right;
    mervik::geometry::Vector3d up;
};

class FlyManipulator : public CameraManipulator
{
    Q_OBJECT
public:
    static constexpr int kCountedActions = 9; // MoveForward .. Boost

    FlyManipulator();
    ~FlyManipulator() override;

    // ---- Overrides ----
    void setView(const mervik::geometry::Point3d& eye, const mervik::geometry::Point3d& target,
                 const mervik::geometry::Vector3d& up) override;
    void setViewMatrix(const mervik::geometry::Matrix3d& viewMatrix) override;
    ConstrainedCameraView constrainView(const CameraView& view) override;
    // Does not stop a running transition; callers cancel navigation first.
    bool applyView(const CameraView& view) override;
    void resetToDefaultView(bool immediate) override;
    void cancelNavigation() override;
    // Ends gestures and pending look and wheel; held keys and velocity stay.
    void handleFocusLost() override;
    bool processInputEvent(const CanvasInputEvent& event) override;
    // Rebuilds the held keys from the canvas's list; R and Space are not taken over.
    void syncPressedKeys(const std::vector<int>& keys) override;
    bool levelToPitchLimit() override;
    void onViewTransitionFinished() override;
    void onViewTransitionStarted() override;
    void onViewTransitionCanceled() override;
    CameraViewConstraints viewTransitionConstraints() const override;
    bool isViewAllowed(const CameraView& view) const override;
    bool computeDefaultView(CameraView& out) const override;

    // ---- Own operations ----
    const FlyNavigationSettings& settings() const { return m_settings; }
    // Limits the values; switching free roll off levels the view at once.
    void setSettings(const FlyNavigationSettings& settings);
    // One frame; true when the view changed or a transition ran.
    bool stepFrame(double seconds);
    // Levels the roll (animated over 0.28 s or at once); false when already level.
    bool resetRoll(bool animated);
    bool syncPoseFromView();
    void applyPose();
    void clearMotion();
    void endPanGesture();
    // Called by the canvas when it leaves fly mode.
    void resetForModeExit();
    bool flyPoseForView(const CameraView& view, CameraView& outView, mervik::geometry::Point3d& outPosition,
                        mervik::geometry::Quaternion& outOrientation);
    bool flyDefaultPose(mervik::geometry::Point3d& eye, mervik::geometry::Quaternion& orientation,
                        mervik::geometry::Point3d& centre) const;

    // ---- Input ----
    FlyCommand translateInput(const CanvasInputEvent& event) const;
    void bindKey(int action, int key);
    void setDefaultKeyBindings();
    const std::vector<FlyKeyBinding>& keyBindings() const { return m_keyBindings; }
    mervik::geometry::Point3d pickPanAnchor(double x, double y);
    int holdCount(FlyAction action) const;

    // ---- Geometry (tolerance 1e-10 everywhere) ----
    static FlyBasis orthonormalBasis(const mervik::geometry::Vector3d& forward, const mervik::geometry::Vector3d& upHint);
    static mervik::geometry::Vector3d perpendicularComponent(const mervik::geometry::Vector3d& direction,
                                                             const mervik::geometry::Vector3d& v);
    static FlyBasis levelBasis(const mervik::geometry::Vector3d& forward, const mervik::geometry::Vector3d& upHint);
    static FlyBasis levelBasisUpright(const mervik::geometry::Vector3d& forward, const mervik::geometry::Vector3d& upHint);
    static mervik::geometry::Quaternion orientationFromBasis(const FlyBasis& basis);
    static FlyBasis basisFromOrientation(const mervik::geometry::Quaternion& q);
    // Signed roll of the basis against its upright level form, radians.
    static double basisRollAngle(const FlyBasis& basis);
    FlyBasis cameraBasis(const mervik::geometry::Quaternion& q) const;
    mervik::geometry::Vector3d movementForward() const;
    mervik::geometry::Quaternion levelOrientation(const mervik::geometry::Quaternion& q) const;
    mervik::geometry::Quaternion clampOrientationPitch(const mervik::geometry::Quaternion& q) const;
    mervik::geometry::Quaternion normalizeOrientation(const mervik::geometry::Quaternion& q) const;
    mervik::geometry::Quaternion rotateOrientation(const mervik::geometry::Quaternion& q, double yaw, double pitch,
                                                   double roll) const;
    double limitRoll(const mervik::geometry::Quaternion& q, double roll) const;
    FlyMotionStep integrateFlyMotion(const FlyInputSnapshot& snapshot, double a, double b, double sceneSize);
    void applyMotion(const FlyMotionStep& step);

    // ---- State, public to the canvas and the tests ----
    bool poseValid = false;
    mervik::geometry::Point3d position;
    mervik::geometry::Quaternion orientation{1.0, 0.0, 0.0, 0.0};
    FlyMotionState motion;
    int transitionRollOverride = 0; // 0 none, 1 armed, 2 running
    CameraRollMode transitionRollMode = CameraRollMode::Level;

    std::vector<FlyKeyBinding> pressedKeys;
    std::array<int, kCountedActions> actionHoldCounts{};
    int lookDeltaX = 0, lookDeltaY = 0;
    int panDeltaX = 0, panDeltaY = 0;
    double wheelSteps = 0.0;
    double lastMouseX = 0.0, lastMouseY = 0.0;
    bool hasLastMouse = false;
    bool lookDragActive = false;
    bool panActive = false;
    double panScreenX = 0.0, panScreenY = 0.0;
    bool panScreenPointValid = false;
    mervik::geometry::Point3d panAnchor;

private:
    CameraRollMode rollRule() const;
    const FlyKeyBinding* findBinding(int key) const;
    void recordKey(int key, int action);
    void releaseKey(int key);
    void storeMouse(double x, double y);
    bool trackMouseMove(double x, double y);
    bool startGrab(double x, double y);
    bool handlePanning(const FlyCommand& command);
    void stepPan(const FlyMotionStep& step);

    FlyNavigationSettings m_settings;
    std::vector<FlyKeyBinding> m_keyBindings;
};
