// The orbit manipulator driven through canvas input records and frames of chosen length, on a real
// stage, camera and scene holding two boxes, so that anchors come from real picks.
#include "ManipulatorTestRig.h"
#include "NavigationTestViews.h"
#include "OrbitEvents.h"

#include "ScenePaneNavigation/AnchorOrbitManipulator.h"
#include "ScenePaneNavigation/CameraMath.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace navtest;
using mervik::geometry::test::near;

namespace {

using FeedbackKind = NavigationFeedbackKind;
using Phase = NavigationFeedbackPhase;

// One 60 Hz frame. This is the default step of settle.
constexpr double kFrame = 1.0 / 60.0;
// The centre of the 800 x 600 stage.
constexpr int kCx = 400;
constexpr int kCy = 300;

// Each test starts with two boxes, Z up and the eye 10 units in front of box A along -Y.
class OrbitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Box A around the origin, box B to its right.
        rig.addBox(Point3d(-1, -1, -1), Point3d(1, 1, 1));
        // Box B's front face lies at y = -0.5, where the double-click tests pick (4, -0.5, 0).
        rig.addBox(Point3d(3.5, -0.5, -0.5), Point3d(4.5, 0.5, 0.5));
        // The centre pixel's ray meets box A's front face at (0, -1, 0), the anchor most tests
        // expect.
        lookFrom(Point3d(0, -10, 0), Point3d(0, 0, 0));
    }

    AnchorOrbitManipulator& m() { return *rig.manipulator; }
    bool send(const CanvasInputEvent& e) { return m().processInputEvent(e); }
    void lookFrom(const Point3d& eye, const Point3d& target)
    {
        m().setView(eye, target, Vector3d(0, 0, 1));
        // Cleared so that feedbackOf later sees only steps caused by the test's own input.
        m().feedbackEvents.clear();
    }
    // Frames of the given length until the orbit has nothing more to play; the number of frames.
    int settle(double seconds = kFrame, int maxFrames = 1000)
    {
        int frames = 0;
        // The frame for which rig.frame reports nothing left is not counted. The cap keeps an
        // animation that never settles from hanging the test.
        while (frames < maxFrames && rig.frame(seconds))
            ++frames;
        return frames;
    }
    Point3d screenOf(const Point3d& world)
    {
        double x = 0, y = 0;
        // A failed projection fails the test but still returns a point built from the
        // zero-initialized coordinates.
        EXPECT_TRUE(m().worldToScreen(world, x, y));
        return Point3d(x, y, 0);
    }
    std::vector<FeedbackStep> feedbackOf(FeedbackKind kind)
    {
        std::vector<FeedbackStep> steps;
        // Keeps only steps of the asked kind, in their order.
        for (const FeedbackStep& s : takeFeedback(m()))
            if (s.first == kind)
                steps.push_back(s);
        return steps;
    }

    ManipulatorRig<AnchorOrbitManipulator> rig;
};

// ---- Rotation ------------------------------------------------------------------------------------------------

TEST_F(OrbitTest, HorizontalDragTurnsTheEyeAboutTheAnchorByTheCompensatedAngle)
{
    struct Case
    {
        const char* label;
        double halfDiagonalOverDistance; // half the scene diagonal / the eye's distance to the anchor
        // Expected compensation factor applied to the drag angle at that distance ratio.
        double k;
    };
    const Case cases[] = {
        {"four times farther than half the diagonal", 0.25, 0.5},
        {"64 times farther is held at 0.25", 1.0 / 64.0, 0.25},
        {"very close is held at 1.5", 100.0, 1.5},
    };
    // The eye at (0,-10,0) is 9 from this anchor, the distance the turn must keep.
    const Point3d anchor(0, -1, 0); // the front of box A under the centre
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        lookFrom(Point3d(0, -10, 0), Point3d(0, 0, 0));
        // Half the diagonal of the cube [-s, s]³ is s·√3, so it comes to the case ratio times 9.
        // Example: ratio 0.25 gives a half diagonal of 2.25.
        const double s = c.halfDiagonalOverDistance * 9.0 / std::sqrt(3.0);
        m().sceneBounds = {-s, -s, -s, s, s, s};
        send(press(kLeft, kCx, kCy));
        send(move(kCx + 40, kCy, kLeft));
        send(release(kLeft, kCx + 40, kCy));
        settle();
        EXPECT_TRUE(near(m().rotateAnchor, anchor, 1e-6));
        const Vector3d offset = m().view.eye - anchor;
        EXPECT_NEAR(offset.length(), 9.0, 1e-9) << "the eye keeps its distance to the anchor";
        EXPECT_NEAR(offset.z, 0.0, 1e-9);
        // Angle about Z from the starting offset (0,-9,0). The absolute value leaves the turn's
        // sign unchecked.
        const double turned = std::atan2(std::abs(offset.x), -offset.y);
        // 40 px at 0.15 kDeg per pixel, doubled and scaled by k. In the first case that is 40 ·
        // 0.15 · 2 · 0.5 = 6 kDeg.
        EXPECT_NEAR(turned, 40 * 0.15 * kDeg * 2.0 * c.k, 1e-6);
    }
}

TEST_F(OrbitTest, RandomDragsNeverRollAndPitchStopsAtTheLimit)
{
    // A fixed seed makes the 300-step random walk the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-40, 40);
    int x = kCx, y = kCy;
    send(press(kLeft, x, y));
    for (int i = 0; i < 300; ++i) {
        x += step(random);
        y += step(random);
        send(move(x, y, kLeft));
        rig.frame(kFrame);
        // Checked every frame, so a passing roll cannot hide behind a level end view.
        ASSERT_TRUE(isLevelOrthonormalPair(m().viewDirection(), m().view.up, 1e-8)) << "frame " << i;
    }
    send(release(kLeft, x, y));
    settle();

    // Far down, then far up: the pitch stops at the limit.
    for (const int dy : {3000, -6000}) {
        send(press(kLeft, kCx, kCy));
        for (int i = 1; i <= 20; ++i) {
            // Twenty steps, each followed by a frame, so the drag is applied in increments.
            send(move(kCx, kCy + dy * i / 20, kLeft));
            rig.frame(kFrame);
        }
        send(release(kLeft, kCx, kCy + dy));
        settle();
        const double pitch = pitchDegrees(m().view);
        EXPECT_NEAR(std::abs(pitch), 89.0, 1e-6) << "dy " << dy;
        EXPECT_LE(std::abs(pitch), 89.0 + 1e-9);
        EXPECT_TRUE(m().isViewAllowed(m().view));
    }

    // An anchor at the eye moves nothing.
    const CameraView before = m().view;
    // The anchor coincides with the eye, so there is no orbit radius. The call reports false and
    // the view stays as it was.
    EXPECT_FALSE(m().orbitAbout(m().view.eye, 10.0f, 10.0f));
    EXPECT_EQ(m().view, before);
}

// ---- Anchors and the lock ------------------------------------------------------------------------------------

TEST_F(OrbitTest, MissesFallBackToTheTargetWithOneDegradedSignal)
{
    QSignalSpy degraded(&m(), &AnchorOrbitManipulator::anchorPickDegradationChanged);
    // A hit under the cursor.
    const OrbitAnchorPick hit = m().pickAnchor(AnchorOrbitManipulator::RotateInteraction, kCx, kCy);
    EXPECT_TRUE(near(hit.point, Point3d(0, -1, 0), 1e-6));
    EXPECT_FALSE(hit.degraded);
    // A miss under the cursor but a hit under the view target.
    const OrbitAnchorPick underTarget = m().pickAnchor(AnchorOrbitManipulator::RotateInteraction, 5, 5);
    EXPECT_TRUE(near(underTarget.point, Point3d(0, -1, 0), 1e-6));
    EXPECT_TRUE(underTarget.degraded);

    // Looking away from both boxes: the anchor is the view target.
    lookFrom(Point3d(0, -10, 0), Point3d(0, -20, 0));
    m().refreshAnchor(AnchorOrbitManipulator::RotateInteraction, kCx, kCy);
    // Two degraded refreshes raise only one signal, because it is sent on a change of state.
    m().refreshAnchor(AnchorOrbitManipulator::RotateInteraction, kCx + 50, kCy);
    EXPECT_TRUE(near(m().rotateAnchor, Point3d(0, -20, 0), 1e-12));
    ASSERT_EQ(degraded.count(), 1);
    EXPECT_TRUE(degraded.at(0).at(0).toBool());

    // Changing an anchor mode clears it, once.
    AnchorOrbitSettings s = m().settings();
    s.rotateAnchor = AnchorOrbitSettings::kViewportCentre;
    m().setSettings(s);
    // Applying the same settings a second time sends no further signal.
    m().setSettings(s);
    ASSERT_EQ(degraded.count(), 2);
    EXPECT_FALSE(degraded.at(1).at(0).toBool());
}

TEST_F(OrbitTest, TheLockHoldsAShortPanAndALongOneReleasesIt)
{
    QSignalSpy locked(&m(), &AnchorOrbitManipulator::observationPointLockedChanged);
    // Locking during a transition locks on its end target.
    m().resetToDefaultView(false);
    ASSERT_TRUE(m().transitionActive);
    m().setObservationPointLocked(true);
    // Tolerance 0: the lock takes the transition's end target exactly, not the current view's
    // target.
    EXPECT_TRUE(near(m().observationPoint, m().transitionTargetView.target, 0.0));
    ASSERT_EQ(locked.count(), 1);
    EXPECT_EQ(feedbackOf(FeedbackKind::ObservationLock), (std::vector<FeedbackStep>{{FeedbackKind::ObservationLock, Phase::Begin}}));
    settle();

    const CameraView before = m().view;
    send(press(kMiddle, kCx, kCy));
    send(move(kCx + 5, kCy, kMiddle));
    // The cursor is about 9.4 px from the press, still inside the 10 px hold.
    send(move(kCx + 8, kCy + 5, kMiddle));
    settle();
    EXPECT_EQ(m().view, before) << "within 10 px nothing moves";
    EXPECT_TRUE(m().isObservationPointLocked());

    // 11 px passes the hold. The lock is released at once, without waiting for a frame.
    send(move(kCx + 11, kCy, kMiddle));
    EXPECT_FALSE(m().isObservationPointLocked());
    ASSERT_EQ(locked.count(), 2);
    send(move(kCx + 40, kCy + 10, kMiddle));
    settle();
    EXPECT_NE(m().view, before) << "the pan started";
    send(release(kMiddle, kCx + 40, kCy + 10));
}

// ---- Pan -----------------------------------------------------------------------------------------------------

TEST_F(OrbitTest, PanKeepsThePickedPointUnderTheCursor)
{
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth pan" : "immediate pan");
        lookFrom(Point3d(0, -10, 0), Point3d(0, 0, 0));
        AnchorOrbitSettings s = m().settings();
        s.smoothPan = smooth;
        m().setSettings(s);
        send(press(kMiddle, kCx, kCy));
        send(move(kCx + 50, kCy + 20, kMiddle));
        // Picked at the press under the centre pixel: box A's front face.
        const Point3d anchor = m().panAnchor;
        EXPECT_TRUE(near(anchor, Point3d(0, -1, 0), 1e-6));
        if (!smooth) {
            rig.frame(kFrame);
            // An immediate pan needs one frame to put the picked point back under the cursor,
            // within half a pixel.
            EXPECT_TRUE(near(screenOf(anchor), Point3d(kCx + 50, kCy + 20, 0), 0.5));
        } else {
            // Half the remaining distance every 0.025 s.
            rig.frame(0.025);
            // Halfway after 0.025 s: (+25, +10) of the (+50, +20) move.
            EXPECT_TRUE(near(screenOf(anchor), Point3d(kCx + 25, kCy + 10, 0), 0.5));
            rig.frame(0.025);
            // Three quarters after a second 0.025 s.
            EXPECT_TRUE(near(screenOf(anchor), Point3d(kCx + 37.5, kCy + 15, 0), 0.5));
            settle();
            EXPECT_TRUE(near(screenOf(anchor), Point3d(kCx + 50, kCy + 20, 0), 0.5));
        }
        send(move(kCx - 30, kCy + 60, kMiddle));
        send(release(kMiddle, kCx - 30, kCy + 60));
        settle();
        EXPECT_TRUE(near(screenOf(anchor), Point3d(kCx - 30, kCy + 60, 0), 0.5));
        // Panning must not roll the camera either.
        EXPECT_TRUE(isLevelOrthonormalPair(m().viewDirection(), m().view.up, 1e-8));
    }
}

// ---- Zoom and dolly ------------------------------------------------------------------------------------------

TEST_F(OrbitTest, ProportionalWheelNotchMovesAnEleventhOfTheDistance)
{
    AnchorOrbitSettings s = m().settings();
    s.fixedZoomStep = false;
    m().setSettings(s);
    // Distance 10 from the eye to box A's front face, which the notch picks as its anchor.
    lookFrom(Point3d(0, -11, 0), Point3d(0, 0, 0));
    send(wheel(kCx, kCy, 120));
    rig.frame(kFrame);
    const double firstFrame = m().view.eye.y + 11.0;
    EXPECT_GT(firstFrame, 0.0);
    // The first frame covers well under the whole step, so the zoom eases in.
    EXPECT_LT(firstFrame, 0.5);
    settle();
    // The frames stop once less than a thousandth of a step is pending.
    EXPECT_NEAR(m().view.eye.y + 11.0, 10.0 - 10.0 / 1.1, 2e-3);
    EXPECT_TRUE(near(m().view.target, Point3d(0, -1, 0), 1e-9)) << "the target moves to the anchor's depth";
    const auto zoom = feedbackOf(FeedbackKind::Zoom);
    ASSERT_GE(zoom.size(), 2u);
    EXPECT_EQ(zoom.front().second, Phase::Begin);
    EXPECT_EQ(zoom.back().second, Phase::End);

    // The 0.11 rule: one step moves 1/11 of the distance, so the limit is met within 0.11.
    QSignalSpy minimum(&m(), &AnchorOrbitManipulator::zoomMinimumDistanceReached);
    const Point3d anchor(0, -1, 0);
    // Distance 0.115: a step of 0.115/11 ≈ 0.0105 leaves about 0.1045, above the 0.1 minimum, so
    // the move is not clamped.
    lookFrom(Point3d(0, -1.115, 0), Point3d(0, 0, 0));
    // lookFrom picks nothing, so the anchor is set here by hand.
    m().zoomAnchor = anchor;
    EXPECT_EQ(m().dollyTowardAnchor(anchor, m().zoomStepDistance(1.0)), OrbitDollyResult::Moved);
    EXPECT_EQ(minimum.count(), 0);
    // Distance 0.105: a step of about 0.0095 would leave about 0.0955, so the eye is clamped at
    // 0.1.
    lookFrom(Point3d(0, -1.105, 0), Point3d(0, 0, 0));
    m().zoomAnchor = anchor;
    EXPECT_EQ(m().dollyTowardAnchor(anchor, m().zoomStepDistance(1.0)), OrbitDollyResult::MovedToMinimum);
    EXPECT_NEAR((anchor - m().view.eye).length(), 0.1, 1e-12);
    EXPECT_EQ(minimum.count(), 1);
}

TEST_F(OrbitTest, FixedStepsStopAtTheMinimumDistanceAndZoomOutFreely)
{
    // A scene diagonal of 30: one notch is 1 unit times the sensitivity.
    const double h = 15.0 / std::sqrt(3.0);
    m().sceneBounds = {-h, -h, -h, h, h, h};
    EXPECT_DOUBLE_EQ(m().zoomStepDistance(1.0), 1.0);
    AnchorOrbitSettings s = m().settings();
    s.zoomSensitivity = 2.0;
    m().setSettings(s);
    lookFrom(Point3d(0, -10, 0), Point3d(0, 0, 0));
    // A step of 1 at sensitivity 2 moves the eye 2 units, from -10 to -8.
    EXPECT_EQ(m().dollyTowardAnchor(Point3d(0, -1, 0), 1.0), OrbitDollyResult::Moved);
    EXPECT_NEAR(m().view.eye.y, -8.0, 1e-12);
    s.zoomSensitivity = 1.0;
    m().setSettings(s);

    QSignalSpy minimum(&m(), &AnchorOrbitManipulator::zoomMinimumDistanceReached);
    lookFrom(Point3d(0, -1.5, 0), Point3d(0, 0, 0));
    // Three notches of 1 unit each, but only 0.4 is left before the eye reaches 0.1 from the front
    // face at y = -1.
    send(wheel(kCx, kCy, 360));
    settle();
    EXPECT_NEAR(m().view.eye.y, -1.1, 1e-9) << "the eye stops 0.1 from the anchor";
    EXPECT_EQ(minimum.count(), 1);
    EXPECT_EQ(m().inertia.drag.wheel, 0.0) << "the rest of the notches is dropped";
    const double stopped = m().view.eye.y;
    send(wheel(kCx, kCy, 120));
    settle();
    EXPECT_GE(minimum.count(), 2) << "a further notch signals again";
    EXPECT_NEAR(m().view.eye.y, stopped, 1e-9);

    // Forty notches outward at 1 unit each move the eye 40 units back.
    send(wheel(kCx, kCy, -120 * 40));
    settle();
    EXPECT_NEAR(m().view.eye.y, stopped - 40.0, 2e-3) << "zooming out is not limited";
}

TEST_F(OrbitTest, WheelAnchorIsKeptWithinTwoPixelsAndPickedAnewBeyond)
{
    send(wheel(kCx, kCy, 120));
    // A shift of 2 px keeps the anchor and adds to the pending notches.
    send(wheel(kCx + 2, kCy, 120));
    EXPECT_DOUBLE_EQ(m().inertia.drag.wheel, 2.0) << "the same anchor, both notches pending";
    // At 3 px the anchor is picked again and the pending amount restarts at this notch.
    send(wheel(kCx + 3, kCy, 120));
    EXPECT_DOUBLE_EQ(m().inertia.drag.wheel, 1.0) << "a new pick drops what was pending";
    EXPECT_TRUE(m().inertia.drag.wheelAnchorValid);
    EXPECT_DOUBLE_EQ(m().inertia.drag.wheelScreenX, kCx + 3);
}

TEST_F(OrbitTest, AltWheelReleasesTheLockAndDolliesHalfAUnitPerNotch)
{
    // Locked before the spy exists, so the spy counts only the release.
    m().setObservationPointLocked(true);
    QSignalSpy locked(&m(), &AnchorOrbitManipulator::observationPointLockedChanged);
    send(wheel(kCx, kCy, 120, kAlt));
    ASSERT_EQ(locked.count(), 1);
    EXPECT_FALSE(locked.at(0).at(0).toBool());
    settle();
    // Half a unit per notch: the eye goes from -10 to -9.5 and the target from 0 to 0.5.
    EXPECT_NEAR(m().view.eye.y, -9.5, 1e-6);
    EXPECT_TRUE(near(m().view.target, Point3d(0, 0.5, 0), 1e-6)) << "eye and target move together";
    EXPECT_EQ(m().inertia.kind, OrbitInertia::Kind::None);
    // The new anchor is picked ahead: the front of box A.
    EXPECT_TRUE(near(m().zoomAnchor, Point3d(0, -1, 0), 1e-6));
    EXPECT_FALSE(m().isAnchorPickDegraded());
    const auto dolly = feedbackOf(FeedbackKind::DollyTarget);
    ASSERT_GE(dolly.size(), 2u);
    EXPECT_EQ(dolly.back().second, Phase::End);

    // Backwards too.
    send(wheel(kCx, kCy, -240, kAlt));
    settle();
    EXPECT_NEAR(m().view.eye.y, -10.5, 1e-6);
}

TEST_F(OrbitTest, DollyReanchoring)
{
    // Ending on empty space: the old anchor distance along the dolly, degraded.
    lookFrom(Point3d(0, -10, 0), Point3d(0, -20, 0));
    send(wheel(kCx, kCy, 120, kAlt));
    settle();
    EXPECT_NEAR(m().view.eye.y, -10.5, 1e-6);
    // The eye moves to -10.5 and the anchor keeps its distance of 10, at -20.5.
    EXPECT_TRUE(near(m().zoomAnchor, Point3d(0, -20.5, 0), 1e-6));
    EXPECT_TRUE(m().isAnchorPickDegraded());

    // Viewport-centre mode: the target moves to the depth of the new point and the flag clears.
    AnchorOrbitSettings s = m().settings();
    s.zoomAnchor = AnchorOrbitSettings::kViewportCentre;
    m().setSettings(s);
    // The target lies beyond box A. After the dolly it moves to the depth of the new hit at y =
    // -1.
    lookFrom(Point3d(0, -11, 0), Point3d(0, 5, 0));
    // Forced on so that the clearing shows as exactly one signal.
    m().anchorPickDegraded = true;
    QSignalSpy degraded(&m(), &AnchorOrbitManipulator::anchorPickDegradationChanged);
    send(wheel(kCx, kCy, 120, kAlt));
    settle();
    EXPECT_NEAR(m().view.eye.y, -10.5, 1e-6);
    EXPECT_TRUE(near(m().view.target, Point3d(0, -1, 0), 1e-6));
    EXPECT_FALSE(m().isAnchorPickDegraded());
    EXPECT_EQ(degraded.count(), 1);
}

// ---- View control --------------------------------------------------------------------------------------------

TEST_F(OrbitTest, OutsideViewsAreLevelledAndKeptInsideThePitchLimit)
{
    // A rolled up vector is levelled; an up along the view is refused.
    m().setView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0.3, 0, 1));
    // A tilted up is levelled to Z.
    EXPECT_TRUE(near(m().view.up, Vector3d(0, 0, 1), 1e-12));
    const CameraView before = m().view;
    // An up along the view direction gives no frame, so the call leaves the view unchanged.
    m().setView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 1, 0));
    EXPECT_EQ(m().view, before);

    // Straight down swings the eye about the fixed target to -89 degrees.
    m().setView(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0));
    EXPECT_TRUE(near(m().view.target, Point3d(0, 0, 0), 0.0));
    EXPECT_NEAR(pitchDegrees(m().view), -89.0, 1e-9);
    EXPECT_NEAR((m().view.eye - m().view.target).length(), 10.0, 1e-9);

    // A rolled view is refused by applyView and levelled by constrainView.
    const CameraView rolled = viewFromAngles(Point3d(0, -10, 2), 0.5, -0.2, 0.3);
    const CameraView current = m().view;
    // applyView refuses a rolled view outright.
    EXPECT_FALSE(m().applyView(rolled));
    EXPECT_EQ(m().view, current);
    const ConstrainedCameraView levelled = m().constrainView(rolled);
    ASSERT_TRUE(levelled.valid);
    // orientationKept is false because levelling changed the orientation.
    EXPECT_FALSE(levelled.orientationKept);
    EXPECT_TRUE(m().applyView(levelled.view));
    EXPECT_TRUE(near(m().rotateAnchor, levelled.view.target, 0.0)) << "anchors restart at the new target";
}

TEST_F(OrbitTest, SpaceReturnsToTheDefaultViewSmoothlyAndReleasesTheLock)
{
    // Bounds that hold both boxes.
    m().sceneBounds = {-1, -1, -1, 4.5, 1, 1};
    lookFrom(Point3d(2, -12, 3), Point3d(1, 0, 0));
    m().setObservationPointLocked(true);
    takeFeedback(m());
    QSignalSpy changed(&m(), &CameraManipulator::viewChanged);
    QSignalSpy locked(&m(), &AnchorOrbitManipulator::observationPointLockedChanged);
    // 0x20 is the space key. With Ctrl held the press is not handled and returns false.
    EXPECT_TRUE(send(keyPress(0x20)));
    EXPECT_FALSE(send(keyPress(0x20, kControl)));
    ASSERT_TRUE(m().transitionActive);
    EXPECT_GE(m().transitionDuration, 0.2);
    EXPECT_LE(m().transitionDuration, 2.0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ViewerCanvasViewChangeType>(), ViewerCanvasViewChangeType::ReturnedToDefaultView);
    ASSERT_EQ(locked.count(), 1);
    EXPECT_FALSE(m().isObservationPointLocked());

    const CameraView start = m().view;
    const CameraView end = m().transitionTargetView;
    const double duration = m().transitionDuration;
    const double span = (end.eye - start.eye).length();
    CameraView previous = start;
    int frames = 0;
    while (m().transitionActive && frames < 200) {
        rig.frame(kFrame);
        ++frames;
        const double jump = (m().view.eye - previous.eye).length();
        // No frame moves the eye by a fifth or more of the whole span.
        EXPECT_LT(jump, 0.2 * span) << "frame " << frames;
        if (m().transitionActive) {
            EXPECT_NE(m().view, start);
            EXPECT_NE(m().view, end);
        }
        previous = m().view;
    }
    EXPECT_EQ(m().view, end) << "the last frame is the end view exactly";
    // The number of frames matches the duration to within one frame.
    EXPECT_NEAR(frames * kFrame, duration, kFrame + 1e-9);
    EXPECT_EQ(feedbackOf(FeedbackKind::DefaultView),
              (std::vector<FeedbackStep>{{FeedbackKind::DefaultView, Phase::Begin}, {FeedbackKind::DefaultView, Phase::End}}));
}

TEST_F(OrbitTest, DoubleClickFocusModesKeepTheirInvariants)
{
    struct Case
    {
        const char* label;
        int mode;
    };
    const Case cases[] = {{"view plane", AnchorOrbitSettings::kViewPlaneFocus},
                          {"equal distance", AnchorOrbitSettings::kEqualDistanceFocus},
                          {"look at", AnchorOrbitSettings::kLookAtFocus}};
    // The pixel is truncated to whole numbers, which is why x gets a 0.02 tolerance below.
    const Point3d onB(4, -0.5, 0); // the front of box B
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        lookFrom(Point3d(1, -10, 1), Point3d(1, 0, 0));
        AnchorOrbitSettings s = m().settings();
        s.doubleClickFocusMode = c.mode;
        m().setSettings(s);
        const CameraView before = m().view;
        const Vector3d direction = m().viewDirection();
        const Point3d screen = screenOf(onB);
        ASSERT_TRUE(send(doubleClick(kLeft, int(screen.x), int(screen.y))));
        EXPECT_TRUE(m().transitionActive);
        // Every focus mode gets the same fixed duration.
        EXPECT_DOUBLE_EQ(m().transitionDuration, 0.28);
        settle();
        const Point3d hit = m().view.target;
        EXPECT_NEAR(hit.y, -0.5, 1e-6) << "the target is the picked point";
        EXPECT_NEAR(hit.x, 4.0, 0.02);
        switch (c.mode) {
        case AnchorOrbitSettings::kViewPlaneFocus:
            EXPECT_TRUE(near(m().viewDirection(), direction, 1e-9));
            // View-plane focus keeps the direction and the hit's depth along it.
            EXPECT_NEAR((hit - m().view.eye).dotProduct(direction), (hit - before.eye).dotProduct(direction), 1e-9);
            break;
        case AnchorOrbitSettings::kEqualDistanceFocus:
            // Equal-distance focus moves the eye by the same offset it had from the old target.
            EXPECT_TRUE(near(Point3d::kOrigin + (m().view.eye - hit), Point3d::kOrigin + (before.eye - before.target), 1e-9));
            break;
        default:
            // Look-at focus keeps the eye and only turns the view.
            EXPECT_TRUE(near(m().view.eye, before.eye, 1e-9));
            break;
        }
        EXPECT_TRUE(near(m().zoomAnchor, hit, 1e-9));
        const auto focus = feedbackOf(FeedbackKind::FocusTarget);
        EXPECT_EQ(focus, (std::vector<FeedbackStep>{{FeedbackKind::FocusTarget, Phase::Begin}, {FeedbackKind::FocusTarget, Phase::End}}));
    }

    // A double click while locked moves the lock; one on empty space does nothing.
    lookFrom(Point3d(1, -10, 1), Point3d(1, 0, 0));
    // Locked: the double click moves the lock to the new target instead of releasing it.
    m().setObservationPointLocked(true);
    const Point3d screen = screenOf(onB);
    ASSERT_TRUE(send(doubleClick(kLeft, int(screen.x), int(screen.y))));
    settle();
    EXPECT_TRUE(m().isObservationPointLocked());
    EXPECT_TRUE(near(m().observationPoint, m().view.target, 1e-9));
    EXPECT_NEAR(m().observationPoint.y, -0.5, 1e-6);
    const CameraView before = m().view;
    // Empty space: the click is not handled and the view stays.
    EXPECT_FALSE(send(doubleClick(kLeft, 2, 2)));
    EXPECT_EQ(m().view, before);
}

TEST_F(OrbitTest, LookAtBeyondThePitchLimitDoesNothing)
{
    AnchorOrbitSettings s = m().settings();
    s.doubleClickFocusMode = AnchorOrbitSettings::kLookAtFocus;
    m().setSettings(s);
    // Looking steeply down past box A's top, whose centre lies beyond the vertical.
    const Point3d eye(0, 0.2, 10);
    // The eye sits 10 above the ground and looks 80° down toward +Y, 9 units along that line.
    lookFrom(eye, eye + Vector3d(0, std::cos(80 * kDeg), -std::sin(80 * kDeg)) * 9.0);
    // The top's centre has y = 0, behind the eye's 0.2, so it lies past the vertical from the
    // current heading.
    const Point3d screen = screenOf(Point3d(0, 0, 1));
    const OrbitAnchorPick picked = m().pickAnchor(AnchorOrbitManipulator::RotateInteraction, screen.x, screen.y);
    ASSERT_FALSE(picked.degraded) << "the box top is under the cursor";
    EXPECT_NEAR(picked.point.z, 1.0, 1e-6);
    const CameraView before = m().view;
    // The turn would exceed the pitch limit, so the click is refused and no transition starts.
    EXPECT_FALSE(send(doubleClick(kLeft, int(screen.x), int(screen.y))));
    EXPECT_FALSE(m().transitionActive);
    EXPECT_EQ(m().view, before);
}

} // namespace
