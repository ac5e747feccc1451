// Fly navigation on a real offscreen stage: speeds and smoothing with chosen frame times, look,
// roll and its levelling, the pitch limit, height lock, the default pose, and the key bindings.
#include "ManipulatorTestRig.h"
#include "OrbitEvents.h"
#include "TestHelpers.h"

#include <ScenePaneNavigation/FlyManipulator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace navtest;
using mervik::geometry::test::near;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// Degrees-to-radians factor; rollDegrees and pitchDegrees divide by it to report degrees.
constexpr double kDeg = 3.141592653589793 / 180.0;
// Key codes sent by the tests; kW and kUp both hold FlyAction::MoveForward, and kZ with kC pressed
// together give no roll.
constexpr int kW = 0x57, kS = 0x53, kE = 0x45, kZ = 0x5A, kC = 0x43, kR = 0x52, kSpace = 0x20, kUp = 0x1000013;
constexpr int kShiftKey = 0x1000020;

// A release made from a press with only the kind changed, so key and keyCode match the press it
// ends.
CanvasInputEvent keyRelease(int key)
{
    CanvasInputEvent e = keyPress(key);
    e.kind = CanvasInputEvent::KeyRelease;
    return e;
}

// Each test starts on a fresh offscreen rig, level at the origin, looking along +y with +z up.
class FlyTest : public ::testing::Test
{
protected:
    void SetUp() override { level(Point3d(0, 0, 0), Vector3d(0, 1, 0)); }

    FlyManipulator& m() { return *rig.manipulator; }
    // Returns the manipulator's own answer; the tests read true as the event being taken.
    bool send(const CanvasInputEvent& e) { return m().processInputEvent(e); }
    void level(const Point3d& eye, const Vector3d& direction)
    {
        // The target lies one direction length ahead and world +z is the up; feedbackEvents is
        // emptied so nothing queued by setView remains.
        m().setView(eye, eye + direction, Vector3d(0, 0, 1));
        m().feedbackEvents.clear();
    }
    void frames(int count, double seconds)
    {
        for (int i = 0; i < count; ++i)
            rig.frame(seconds);
    }
    // Forward, right and up rebuilt from the current view, so roll and pitch are read from the
    // pose the manipulator wrote.
    FlyBasis basis() { return FlyManipulator::orthonormalBasis(m().view.target - m().view.eye, m().view.up); }
    double rollDegrees() { return FlyManipulator::basisRollAngle(basis()) / kDeg; }
    double pitchDegrees()
    {
        const Vector3d f = basis().forward;
        // Pitch is asin of the unit forward's z; the clamp keeps a rounding step past 1 from
        // turning asin into NaN.
        return std::asin(std::clamp(f.z, -1.0, 1.0)) / kDeg;
    }
    // Scene diagonal of 100.
    void boundsOf100() { m().sceneBounds = {0, 0, 0, 60, 80, 0}; }

    ManipulatorRig<FlyManipulator> rig;
};

// ---- Speeds and smoothing ------------------------------------------------------------------------------------

TEST_F(FlyTest, HeldKeysReachTheConfiguredSpeed)
{
    struct Case
    {
        const char* label;
        int speedMode;
        bool boost;
        double speed;
    };
    // Bounds of 60 by 80 by 0 give a diagonal of sqrt(3600 + 6400) = 100, and percent mode expects
    // 20 units/s on it; absolute mode expects 2 units/s, and Shift doubles either.
    const Case cases[] = {
        {"percent of a diagonal of 100", 0, false, 20.0},
        {"percent with Shift", 0, true, 40.0},
        {"absolute", 1, false, 2.0},
        {"absolute with Shift", 1, true, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        boundsOf100();
        // Fresh default settings per case, changing only the speed mode, so no earlier case's
        // setting carries over.
        FlyNavigationSettings s;
        s.keyboardSpeedMode = c.speedMode;
        m().setSettings(s);
        level(Point3d(0, 0, 0), Vector3d(0, 1, 0));
        if (c.boost)
            send(keyPress(kShiftKey));
        send(keyPress(kW));
        frames(60, 0.05); // three seconds: up to speed
        // Speed is the y distance covered in one more 0.05 s frame, after three seconds have let
        // the smoothing settle.
        const double before = m().view.eye.y;
        rig.frame(0.05);
        // The tolerance scales with the expected speed.
        EXPECT_NEAR((m().view.eye.y - before) / 0.05, c.speed, c.speed * 1e-4);
        // Looking along +y, forward motion must not drift sideways.
        EXPECT_NEAR(m().view.eye.x, 0.0, 1e-9);
        // Ends this case's motion before the next one re-levels the view.
        m().cancelNavigation();
    }
}

TEST_F(FlyTest, LongFramesAreClampedAndReleasedMotionDecaysToRest)
{
    FlyNavigationSettings s;
    // Unsmoothed movement, so the first frame moves exactly speed times the clamped frame time.
    s.smoothMove = false;
    m().setSettings(s);
    send(keyPress(kW));
    send(press(kLeft, 100, 100));
    send(move(100, 100, kLeft));
    send(move(200, 100, kLeft));
    rig.frame(1.0);
    // Movement over 0.1 s at 2 units/s; look over 1/30 s of its 0.035 s half-life.
    const Vector3d moved = m().view.eye - Point3d(0, 0, 0);
    // 2 units/s over the clamped 0.1 s gives 0.2.
    EXPECT_NEAR(moved.length(), 0.2, 1e-9);
    // Share of a smoothed look reached in 1/30 s with a 0.035 s half-life: 1 - 0.5^0.952, about
    // 0.48.
    const double lookShare = 1.0 - std::pow(0.5, (1.0 / 30.0) / 0.035);
    const Vector3d f = basis().forward;
    // The 100 px drag aims at 15 degrees of yaw, so about 7.2 degrees are reached in this frame.
    EXPECT_NEAR(std::atan2(f.x, f.y), 15.0 * kDeg * lookShare, 1e-9);

    // Smoothed release: the velocity halves every 0.055 s, then the view stops being written.
    m().setSettings(FlyNavigationSettings{});
    // Default settings turn smoothing back on; releasing the button leaves only forward movement.
    send(release(kLeft, 200, 100));
    frames(60, 0.05);
    const double speed = m().motion.velocity.length();
    // After three seconds the smoothed speed has reached 2 units/s; the halving check needs it,
    // hence ASSERT.
    ASSERT_NEAR(speed, 2.0, 1e-4);
    send(keyRelease(kW));
    rig.frame(0.055);
    // A frame of exactly the 0.055 s half-life halves the velocity.
    EXPECT_NEAR(m().motion.velocity.length(), speed / 2.0, 1e-9);
    int moving = 0;
    // A frame returns false once nothing changes; the 1000 cap ends the loop if that never
    // happens.
    while (rig.frame(0.05) && moving < 1000)
        ++moving;
    EXPECT_LT(moving, 1000);
    const CameraView rest = m().view;
    const auto cameraBefore = rig.camera->getViewMatrix3d();
    // At rest a frame reports nothing and touches neither the stored view nor the real camera
    // matrix.
    EXPECT_FALSE(rig.frame(0.05));
    EXPECT_EQ(m().view, rest);
    EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(cameraBefore));
}

TEST_F(FlyTest, DragLooksAroundAndVerticalDragsFollowTheInversion)
{
    FlyNavigationSettings s;
    // Unsmoothed look, so one frame applies the whole drag.
    s.smoothLook = false;
    m().setSettings(s);
    send(press(kLeft, 100, 100));
    EXPECT_TRUE(send(move(100, 100, kLeft))); // the first move only records the position
    // 100 px to the right gives 15 degrees of yaw, 0.15 degrees per pixel.
    send(move(200, 100, kLeft));
    rig.frame(1.0 / 60.0);
    const Vector3d f = basis().forward;
    EXPECT_NEAR(std::atan2(f.x, f.y) / kDeg, 15.0, 1e-9) << "a drag to the right turns right";

    // The same 100 px drag downward, once with each setting of yAxisInverted.
    for (const bool inverted : {false, true}) {
        level(Point3d(0, 0, 0), Vector3d(0, 1, 0));
        m().yAxisInverted = inverted;
        send(press(kLeft, 100, 100));
        send(move(100, 100, kLeft));
        send(move(100, 200, kLeft));
        rig.frame(1.0 / 60.0);
        EXPECT_NEAR(pitchDegrees(), inverted ? 15.0 : -15.0, 1e-9) << "inverted " << inverted;
    }
    // Moving without a button changes nothing.
    level(Point3d(0, 0, 0), Vector3d(0, 1, 0));
    // A buttons mask of 0, so these moves are not drags.
    send(move(10, 10, 0));
    send(move(300, 300, 0));
    EXPECT_FALSE(rig.frame(1.0 / 60.0));
}

// ---- Roll and pitch ------------------------------------------------------------------------------------------

TEST_F(FlyTest, RollKeyUnlocksRollAndResetLevelsOverATransition)
{
    FlyNavigationSettings s;
    s.smoothMove = false;
    m().setSettings(s);
    // Holding C starts a roll and switches freeRoll on.
    send(keyPress(kC));
    // After one second of holding C the roll is 15 degrees either way.
    frames(30, 1.0 / 30.0);
    EXPECT_TRUE(m().settings().freeRoll);
    EXPECT_NEAR(std::abs(rollDegrees()), 15.0, 1e-6);
    EXPECT_GT(basis().up.x, 0.0) << "C tilts the up to the right";
    send(keyRelease(kC));

    // R is taken, locks roll again and levels through a transition instead of at once.
    EXPECT_TRUE(send(keyPress(kR)));
    EXPECT_TRUE(m().transitionActive);
    EXPECT_FALSE(m().settings().freeRoll);
    rig.frame(0.1); // a transition advances 1/30 s at most per frame
    EXPECT_GT(std::abs(rollDegrees()), 0.1) << "still levelling";
    // Nine frames in all advance at most 9/30 s, and the levelling has finished within that.
    frames(8, 1.0 / 30.0);
    EXPECT_FALSE(m().transitionActive);
    EXPECT_NEAR(rollDegrees(), 0.0, 1e-9);
}

TEST_F(FlyTest, PitchStopsAtTheLimitAndARollPastItIsShortened)
{
    FlyNavigationSettings s;
    s.smoothLook = false;
    m().setSettings(s);
    // The drag runs from y 1000 up to y 0.
    send(press(kLeft, 0, 1000));
    send(move(0, 1000, kLeft));
    send(move(0, 0, kLeft)); // 150 degrees up
    rig.frame(1.0 / 60.0);
    // 1000 px upward asks for 150 degrees at 0.15 degrees per pixel, but pitch stops at 89.
    EXPECT_NEAR(pitchDegrees(), 89.0, 1e-6);

    // At 89 degrees any roll about the view direction would lift the pitch: bisection keeps it.
    s.freeRoll = true;
    m().setSettings(s);
    // limitRoll cuts a 10 degree roll request to about zero here.
    EXPECT_NEAR(m().limitRoll(m().orientation, 10.0 * kDeg), 0.0, 1e-3);
    send(keyPress(kC));
    frames(10, 1.0 / 30.0);
    // Holding C still leaves the pitch at the limit.
    EXPECT_LE(pitchDegrees(), 89.0 + 1e-6);
}

TEST_F(FlyTest, RandomInputWithoutFreeRollStaysLevelWithinThePitchLimit)
{
    // Fixed seed, so every run replays the same 300 steps.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pixel(-400, 400);
    std::uniform_int_distribution<int> keyIndex(0, 5);
    // Three named movement keys and three further codes, drawn at random.
    const int keys[] = {kW, kS, kE, 0x41, 0x44, 0x51};
    // The left button stays down throughout, so each random move is a look drag of up to 400 px
    // per axis.
    send(press(kLeft, 0, 0));
    send(move(0, 0, kLeft));
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        send(move(pixel(random), pixel(random), kLeft));
        const int key = keys[keyIndex(random)];
        // One step in three presses a key and the rest release one, so keys are often released
        // without being held.
        send(step % 3 == 0 ? keyPress(key) : keyRelease(key));
        rig.frame(1.0 / 60.0);
        // Without freeRoll, no mix of look and movement may leave a roll or pass the pitch limit.
        EXPECT_NEAR(rollDegrees(), 0.0, 1e-6);
        EXPECT_LE(std::abs(pitchDegrees()), 89.0 + 1e-6);
    }
}

// ---- Height lock and default pose ----------------------------------------------------------------------------

TEST_F(FlyTest, HeightLockKeepsForwardAndWheelHorizontalWhileClimbing)
{
    // Height lock on, with movement and wheel unsmoothed so each frame's step is exact.
    FlyNavigationSettings s;
    s.heightLocked = true;
    s.smoothMove = s.smoothWheel = false;
    m().setSettings(s);
    level(Point3d(0, 0, 0), Vector3d(0, 1, -1)); // 45 degrees down
    send(keyPress(kW));
    rig.frame(0.1);
    EXPECT_NEAR(m().view.eye.z, 0.0, 1e-12);
    // All of the 0.2 goes into y, not 0.2*cos 45 (about 0.141), so forward motion is horizontal at
    // full speed.
    EXPECT_NEAR(m().view.eye.y, 0.2, 1e-9);
    send(keyRelease(kW));
    // This frame after the release adds no movement; y stays 0.2 below.
    rig.frame(0.1);
    // One notch of 120.
    send(wheel(0, 0, 120));
    rig.frame(0.1);
    EXPECT_NEAR(m().view.eye.z, 0.0, 1e-12);
    EXPECT_NEAR(m().view.eye.y, 0.2 + 0.5, 1e-9) << "one notch moves a quarter of 2 units";
    // E climbs straight up despite the height lock: 2 units/s over 0.1 s.
    send(keyPress(kE));
    rig.frame(0.1);
    EXPECT_NEAR(m().view.eye.z, 0.2, 1e-9);
}

TEST_F(FlyTest, DefaultPoseWithAndWithoutBounds)
{
    // No bounds set yet, so the fly pose falls back to the base view.
    CameraView fallback;
    ASSERT_TRUE(m().computeDefaultView(fallback));
    CameraView isometric;
    // The base class version, called explicitly for comparison.
    ASSERT_TRUE(m().CameraManipulator::computeDefaultView(isometric));
    EXPECT_EQ(fallback, isometric) << "no bounds: the base isometric view";

    m().sceneBounds = {-10, -10, 0, 10, 10, 4};
    CameraView v;
    ASSERT_TRUE(m().computeDefaultView(v));
    // Horizontal diagonal sqrt(800), about 28.28, so the eye sits about 2.26 above the bottom at z
    // 0.
    const double c = std::hypot(20.0, 20.0);
    EXPECT_NEAR(v.eye.z, 0.08 * c, 1e-9) << "0.08 x the horizontal diagonal above the bottom";
    // The eye stands beyond the +x +y corner, looking at the box centre.
    EXPECT_GT(v.eye.x, 10.0);
    EXPECT_GT(v.eye.y, 10.0);
    EXPECT_TRUE(near(v.target, Point3d(0, 0, 2), 1e-9));
    // The default pose has no roll.
    EXPECT_NEAR(FlyManipulator::basisRollAngle(FlyManipulator::orthonormalBasis(v.target - v.eye, v.up)), 0.0, 1e-12);
}

TEST_F(FlyTest, GoHomeDuringARollEndsItAndReturnsLevel)
{
    m().sceneBounds = {-10, -10, 0, 10, 10, 4};
    int returned = 0;
    // Counts only ReturnedToDefaultView notifications.
    QObject::connect(&m(), &CameraManipulator::viewChanged, [&](ViewerCanvasViewChangeType t) {
        returned += t == ViewerCanvasViewChangeType::ReturnedToDefaultView ? 1 : 0;
    });
    send(keyPress(kC));
    // Two thirds of a second of roll.
    frames(20, 1.0 / 30.0);
    ASSERT_GT(std::abs(rollDegrees()), 1.0);
    EXPECT_TRUE(send(keyPress(kSpace)));
    EXPECT_EQ(returned, 1);
    EXPECT_TRUE(m().pressedKeys.empty()) << "the roll key is forgotten and Space is never held";
    EXPECT_FALSE(m().settings().freeRoll);
    ASSERT_TRUE(m().transitionActive);
    EXPECT_GE(m().transitionDuration, 0.2);
    EXPECT_LE(m().transitionDuration, 2.0);
    // 70 frames of 1/30 s is about 2.33 s, beyond the 2 s upper bound, so the transition must be
    // over.
    frames(70, 1.0 / 30.0);
    EXPECT_FALSE(m().transitionActive);
    CameraView home;
    ASSERT_TRUE(m().computeDefaultView(home));
    EXPECT_TRUE(near(m().view.eye, home.eye, 1e-9));
    EXPECT_NEAR(rollDegrees(), 0.0, 1e-9);
}

// ---- Bindings ------------------------------------------------------------------------------------------------

TEST_F(FlyTest, HeldKeyBookkeeping)
{
    // W and Up both count; releasing one keeps moving.
    send(keyPress(kW));
    // holdCount counts held keys per action, so two keys for one action count twice.
    send(keyPress(kUp));
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 2);
    send(keyRelease(kW));
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 1);
    // One key still holds the action, so the frame moves forward.
    rig.frame(0.1);
    EXPECT_GT(m().view.eye.y, 0.0);
    send(keyRelease(kUp));
    // A second release of Up with nothing held.
    send(keyRelease(kUp));
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 0) << "never below zero";

    // Z and C together: no roll, free roll stays locked.
    m().cancelNavigation();
    // Pressed together, the two roll keys give no roll and do not switch freeRoll on.
    level(Point3d(0, 0, 0), Vector3d(0, 1, 0));
    send(keyPress(kZ));
    send(keyPress(kC));
    frames(5, 1.0 / 30.0);
    EXPECT_FALSE(m().settings().freeRoll);
    EXPECT_NEAR(rollDegrees(), 0.0, 1e-12);
    m().cancelNavigation();

    // R on a level view: stops motion, is held, changes nothing.
    send(keyPress(kW));
    // W held for a quarter second to build up velocity.
    frames(5, 0.05);
    const CameraView before = m().view;
    EXPECT_TRUE(send(keyPress(kR)));
    // R stops the velocity at once but leaves the view as it was.
    EXPECT_EQ(m().motion.velocity.lengthSqrd(), 0.0);
    // R is kept as a held key.
    EXPECT_EQ(m().pressedKeys.back().key, kR);
    EXPECT_EQ(m().view, before);
    send(keyRelease(kR));
    // After R is released, only W remains.
    EXPECT_EQ(m().pressedKeys.size(), 1u);

    // syncPressedKeys takes W and Shift over, not R or Space.
    m().syncPressedKeys({kR, kSpace, kW, kShiftKey, 0x1234});
    // Of five codes, only W and Shift are taken over.
    ASSERT_EQ(m().pressedKeys.size(), 2u);
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 1);
    EXPECT_EQ(m().holdCount(FlyAction::Boost), 1);

    // Focus loss keeps W held.
    m().handleFocusLost();
    // Losing focus leaves W counted as held.
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 1);
}

TEST_F(FlyTest, WCancelsTheReturnHomeAndBlocksTheGrab)
{
    m().sceneBounds = {-10, -10, 0, 10, 10, 4};
    // Eye 30 units along -y from the box, level and looking along +y.
    level(Point3d(0, -30, 2), Vector3d(0, 1, 0));
    send(keyPress(kSpace));
    ASSERT_TRUE(m().transitionActive);
    // A movement key cancels the return home and is still counted as held.
    send(keyPress(kW));
    EXPECT_FALSE(m().transitionActive);
    EXPECT_EQ(m().holdCount(FlyAction::MoveForward), 1);

    // 400, 300 is the centre of the 800 by 600 stage.
    send(press(kRight, 400, 300));
    EXPECT_FALSE(m().panActive) << "no grab while W is held";
    send(release(kRight, 400, 300));
    send(keyRelease(kW));
    send(press(kLeft, 400, 300));
    // A right press during a left-button look.
    send(press(kRight, 400, 300));
    EXPECT_FALSE(m().panActive) << "no grab during a look";
    send(release(kLeft, 400, 300));
    // With no key held and no look, the right press starts the grab.
    send(press(kRight, 400, 300));
    EXPECT_TRUE(m().panActive);
}

TEST_F(FlyTest, WheelStepsAndRightButtonGrab)
{
    // One notch of 120 adds one wheel step and is taken.
    EXPECT_TRUE(send(wheel(0, 0, 120)));
    EXPECT_DOUBLE_EQ(m().wheelSteps, 1.0);
    // Only deltaX set: not taken, and the step count stays.
    EXPECT_FALSE(send(wheel(0, 0, 0, 0, 120))) << "horizontal-only wheel";
    EXPECT_DOUBLE_EQ(m().wheelSteps, 1.0);
    // Clears the pending wheel step before the pan.
    m().clearMotion();

    // The grabbed point stays under the cursor as the pan plays out after the release.
    level(Point3d(0, -10, 0), Vector3d(0, 1, 0));
    send(press(kRight, 400, 300));
    ASSERT_TRUE(m().panActive);
    // The world point under the press.
    const Point3d anchor = m().panAnchor;
    send(move(400, 300, kRight));
    send(move(460, 330, kRight));
    // Released after a drag of 60 by 30 px; the pan keeps playing out in the frames after.
    send(release(kRight, 460, 330));
    int frames = 0;
    // Frames run until nothing changes, capped at 1000.
    while (rig.frame(1.0 / 60.0) && frames < 1000)
        ++frames;
    double x = 0, y = 0;
    // Projected through the rig's real camera matrices.
    ASSERT_TRUE(m().worldToScreen(anchor, x, y));
    EXPECT_NEAR(x, 460.0, 0.5);
    EXPECT_NEAR(y, 330.0, 0.5);
    // The grab's screen point is dropped once the pan has finished.
    EXPECT_FALSE(m().panScreenPointValid);
}

} // namespace
