// The manipulator base on a real stage and camera: pose validation and the pitch limit, the view
// matrix helpers, the default view, transitions at the frame step, the feedback queue and
// worldToScreen.
#include "ManipulatorTestRig.h"
#include "NavigationTestViews.h"

#include "ScenePaneNavigation/CameraMath.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"
#include "ScenePaneNavigation/ViewMatrix.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace navtest;
using mervik::geometry::Matrix3d;
using mervik::geometry::test::near;

namespace {

using Kind = NavigationFeedbackKind;
using Phase = NavigationFeedbackPhase;

// The camera's view matrix applied to a world point.
Point3d inView(const mervik::SceneBridge::Camera& camera, const Point3d& world)
{
    // The product goes through the camera's own stored matrix rather than the manipulator's pose,
    // so a check that uses it shows the pose reached the camera.
    return camera.getViewMatrix3d() * world;
}

TEST(CameraManipulatorTest, PitchLimitRefusesAndConstrainsSteepViews)
{
    ManipulatorRig<> rig;
    CameraManipulator& m = *rig.manipulator;
    // Looking from 10 units straight above the origin gives a pitch of -90 degrees, one degree
    // past the limit, so isViewAllowed refuses it as given.
    const CameraView down = lookAt(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0));
    EXPECT_FALSE(m.isViewAllowed(down));

    // -90 degrees turns about the eye to -89: 1 degree keeps the orientation.
    const ConstrainedCameraView at90 = m.constrainView(down);
    ASSERT_TRUE(at90.valid);
    EXPECT_TRUE(at90.orientationKept);
    EXPECT_NEAR(pitchDegrees(at90.view), -89.0, 1e-9);
    EXPECT_TRUE(near(at90.view.eye, down.eye, 0.0));
    EXPECT_NEAR((at90.view.target - at90.view.eye).length(), 10.0, 1e-9);
    EXPECT_TRUE(m.isViewAllowed(at90.view));

    // -95 degrees turns by 6: constrained but not kept.
    const CameraView at95 = viewFromAngles(Point3d(1, 2, 3), 0.3, -95.0 * kDeg);
    // A pitch of -95 degrees needs a 6 degree turn to reach -89, and that larger turn comes back
    // with orientationKept false while the view stays valid.
    const ConstrainedCameraView c95 = m.constrainView(at95);
    ASSERT_TRUE(c95.valid);
    EXPECT_FALSE(c95.orientationKept);
    EXPECT_NEAR(pitchDegrees(c95.view), -89.0, 1e-9);

    // Without the limit the straight-down view is fine as it is.
    m.pitchLimitEnabled = false;
    EXPECT_TRUE(m.isViewAllowed(down));
    const ConstrainedCameraView free = m.constrainView(down);
    ASSERT_TRUE(free.valid);
    EXPECT_TRUE(near(free.view.target, down.target, 1e-12));

    // Degenerate and non-finite requests.
    const double nan = std::nan("");
    // The bad views are an eye equal to its target (no direction), a zero up vector and a NaN eye
    // coordinate, and both calls must reject each one.
    for (const CameraView& bad : {lookAt(Point3d(1, 1, 1), Point3d(1, 1, 1)), lookAt(Point3d(0, 0, 0), Point3d(1, 0, 0), Vector3d(0, 0, 0)),
                                  lookAt(Point3d(nan, 0, 0), Point3d(1, 0, 0))}) {
        EXPECT_FALSE(m.constrainView(bad).valid);
        EXPECT_FALSE(m.isViewAllowed(bad));
    }
    // An up that is not perpendicular to the direction is refused as given, levelled by constrainView.
    const CameraView tilted = lookAt(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0.3, 1));
    EXPECT_FALSE(m.isViewAllowed(tilted));
    EXPECT_TRUE(m.constrainView(tilted).valid);
}

TEST(CameraManipulatorTest, LookAtMatrixAndItsFallbacks)
{
    const Point3d eye(1, 2, 3);
    // Regular: the eye goes to the origin and the view direction to -Z.
    const Matrix3d m = lookAtMatrix(eye, Vector3d(0, 0, 1), Vector3d(0, 5, 0));
    EXPECT_TRUE(near(m * eye, Point3d(0, 0, 0), 1e-12));
    EXPECT_TRUE(near(m * Point3d(1, 7, 3), Point3d(0, 0, -5), 1e-12));
    EXPECT_TRUE(near(m * Point3d(1, 2, 4), Point3d(0, 1, 0), 1e-12));

    struct Case
    {
        const char* label;
        Vector3d up;
        Vector3d direction;
        Vector3d expectedRight; // first row of the rotation
    };
    // Each case gives an up that is parallel to the direction or zero, so the matrix must choose a
    // fallback axis. The expected right row follows from that choice: for a -Z direction the Y
    // fallback gives right = +X.
    const Case cases[] = {
        {"up along a Z direction uses the Y axis", Vector3d(0, 0, 1), Vector3d(0, 0, -1), Vector3d(1, 0, 0)},
        {"up along a Y direction uses the X axis", Vector3d(0, 1, 0), Vector3d(0, 1, 0), Vector3d(0, 0, -1)},
        {"zero up uses the Y axis", Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Matrix3d r = lookAtMatrix(Point3d(0, 0, 0), c.up, c.direction);
        EXPECT_TRUE(near(Vector3d(r(0, 0), r(0, 1), r(0, 2)), c.expectedRight, 1e-12));
        // In every case the third row, negated, equals the normalized direction, which is the -Z
        // convention checked above.
        EXPECT_TRUE(near(Vector3d(-r(2, 0), -r(2, 1), -r(2, 2)), c.direction.normal(), 1e-12));
    }
    // A zero direction gives no rotation at all, and the identity also drops the eye translation.
    EXPECT_TRUE(lookAtMatrix(eye, Vector3d(0, 0, 1), Vector3d(0, 0, 0)).isEqualTo(Matrix3d::kIdentity));

    // decomposeViewMatrix reads the pose back; a singular matrix does not decompose.
    Point3d e;
    Vector3d forward, right, up;
    // Decomposing m recovers the eye and the unit forward (0, 1, 0), even though m was built from
    // a direction of length 5.
    ASSERT_TRUE(decomposeViewMatrix(m, e, forward, right, up));
    EXPECT_TRUE(near(e, eye, 1e-12));
    EXPECT_TRUE(near(forward, Vector3d(0, 1, 0), 1e-12));
    EXPECT_TRUE(near(up, Vector3d(0, 0, 1), 1e-12));
    EXPECT_TRUE(near(right, Vector3d(1, 0, 0), 1e-12));
    // Zeroing one diagonal entry of the identity makes the matrix singular, and
    // decomposeViewMatrix reports that by returning false.
    Matrix3d singular = Matrix3d::kIdentity;
    singular(2, 2) = 0.0;
    EXPECT_FALSE(decomposeViewMatrix(singular, e, forward, right, up));
}

TEST(CameraManipulatorTest, ImmediateDefaultViewWithoutBoundsIsTheIsometricView)
{
    ManipulatorRig<> rig;
    CameraManipulator& m = *rig.manipulator;
    QSignalSpy changed(&m, &CameraManipulator::viewChanged);
    // Passing true applies the view at once instead of animating it. Because no scene bounds are
    // set, the manipulator uses the fallback view checked below.
    m.resetToDefaultView(true);

    // The eye lies on the (1, 1, 1) diagonal at distance 10 from the origin, as the camera check
    // below confirms, so each coordinate is 10 / sqrt(3). The expected up is perpendicular to (1,
    // 1, 1) and has a positive z.
    const double e = 5.773502691896258;
    EXPECT_DOUBLE_EQ(m.view.eye.x, e);
    EXPECT_DOUBLE_EQ(m.view.eye.y, e);
    EXPECT_DOUBLE_EQ(m.view.eye.z, e);
    EXPECT_TRUE(near(m.view.target, Point3d(0, 0, 0), 0.0));
    EXPECT_DOUBLE_EQ(m.view.up.x, -0.4082482904638631);
    EXPECT_DOUBLE_EQ(m.view.up.y, -0.4082482904638631);
    EXPECT_DOUBLE_EQ(m.view.up.z, 0.8164965809277261);
    ASSERT_EQ(changed.count(), 1);
    // An immediate reset reports DefaultViewSet, while the animated reset in the transition test
    // reports ReturnedToDefaultView.
    EXPECT_EQ(changed.at(0).at(0).value<ViewerCanvasViewChangeType>(), ViewerCanvasViewChangeType::DefaultViewSet);
    EXPECT_EQ(takeFeedback(m), (std::vector<FeedbackStep>{{Kind::DefaultView, Phase::Begin},
                                                            {Kind::DefaultView, Phase::End}}));
    // The camera took it: the origin lies straight ahead at the eye's distance.
    EXPECT_TRUE(near(inView(*rig.camera, Point3d(0, 0, 0)), Point3d(0, 0, -10), 1e-9));

    // A home view replaces the computed one.
    ASSERT_TRUE(m.setHomeView(Point3d(0, -5, 1), Point3d(0, 0, 1), Vector3d(0, 0, 1)));
    EXPECT_FALSE(m.defaultViewFromBounds);
    m.resetToDefaultView(true);
    EXPECT_TRUE(near(m.view.eye, Point3d(0, -5, 1), 0.0));
    EXPECT_FALSE(m.setHomeView(Point3d(0, 0, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
}

TEST(CameraManipulatorTest, DefaultViewFitsTheBoundingSphereInTheNarrowerFieldOfView)
{
    struct Case
    {
        const char* label;
        std::uint32_t width, height;
    };
    for (const Case c : {Case{"landscape", 800, 600}, Case{"portrait", 300, 600}}) {
        SCOPED_TRACE(c.label);
        ManipulatorRig<> rig(c.width, c.height);
        CameraManipulator& m = *rig.manipulator;
        // The bounds read as min x, y, z followed by max x, y, z, so the box runs from (-2, -1, 0)
        // to (4, 3, 2). That gives centre (1, 1, 1), extents 6, 4 and 2, and a sphere radius of
        // half the diagonal, sqrt(56) / 2 ≈ 3.74.
        m.sceneBounds = {-2, -1, 0, 4, 3, 2};
        m.resetToDefaultView(true);
        const Point3d centre(1, 1, 1);
        const double radius = std::sqrt(36.0 + 16.0 + 4.0) / 2.0;
        EXPECT_TRUE(near(m.view.target, centre, 1e-12));
        // The sphere's silhouette touches the narrower half angle.
        const double halfTan = std::tan(30.0 * kDeg);
        const double narrow = std::atan(std::min(halfTan, halfTan * double(c.width) / double(c.height)));
        const double distance = (m.view.eye - centre).length();
        // The eye sits where the sphere exactly fills the narrow half angle, so the distance is
        // radius / sin(narrow).
        EXPECT_NEAR(std::asin(radius / distance), narrow, 1e-12);
        EXPECT_TRUE(near((m.view.eye - centre).normal(), Vector3d(1, 1, 1).normal(), 1e-12));
    }
}

TEST(CameraManipulatorTest, TransitionsAdvanceAtMostOneThirtiethPerFrame)
{
    ManipulatorRig<> rig;
    RecordingManipulator& m = *rig.manipulator;
    // Starting far from the default pose makes sure the move is real, so every frame below must
    // change the view. Draining the feedback leaves only the transition's own events.
    ASSERT_TRUE(m.applyView(lookAt(Point3d(0, -20, 2), Point3d(0, 0, 2))));
    takeFeedback(m);
    QSignalSpy changed(&m, &CameraManipulator::viewChanged);
    m.resetToDefaultView(false);
    ASSERT_TRUE(m.transitionActive);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ViewerCanvasViewChangeType>(), ViewerCanvasViewChangeType::ReturnedToDefaultView);
    // With at most 1/30 s counted per frame, 0.28 s takes 0.28 × 30 = 8.4 frames, which rounds up
    // to the 9 counted below. The cap of 100 frames only stops a runaway loop.
    EXPECT_DOUBLE_EQ(m.transitionDuration, 0.28);
    EXPECT_EQ(m.started, 1);
    ASSERT_EQ(m.feedbackEvents.size(), 1u);
    // Only Begin is queued while the transition runs, and it carries a position; End is added when
    // the transition finishes.
    EXPECT_TRUE(m.feedbackEvents[0].payload.hasPosition);

    // Non-positive steps change nothing; a 0.5 s frame counts as 1/30 s.
    EXPECT_TRUE(rig.frame(0.0));
    EXPECT_TRUE(rig.frame(std::nan("")));
    EXPECT_DOUBLE_EQ(m.transitionElapsed, 0.0);
    int frames = 0;
    while (m.transitionActive && frames < 100) {
        const CameraView before = m.view;
        EXPECT_TRUE(rig.frame(0.5));
        ++frames;
        if (frames == 1) {
            EXPECT_DOUBLE_EQ(m.transitionElapsed, 1.0 / 30.0);
        }
        EXPECT_NE(m.view, before) << "frame " << frames;
    }
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(m.view, m.transitionTargetView);
    EXPECT_EQ(m.finished, 1);
    EXPECT_FALSE(rig.frame(0.5)) << "no transition runs any more";
    EXPECT_EQ(takeFeedback(m), (std::vector<FeedbackStep>{{Kind::DefaultView, Phase::Begin},
                                                            {Kind::DefaultView, Phase::End}}));
}

TEST(CameraManipulatorTest, TransitionToTheCurrentViewAppliesAtOnce)
{
    ManipulatorRig<> rig;
    RecordingManipulator& m = *rig.manipulator;
    const CameraView here = lookAt(Point3d(3, -10, 2), Point3d(0, 0, 1));
    // The view goes through constrainView first, so applyView receives a pose it accepts.
    ASSERT_TRUE(m.applyView(m.constrainView(here).view));
    takeFeedback(m);
    const CameraView current = m.view;
    // Asking for the exact current pose finishes at once: start and finish are each counted once,
    // and no transition stays active.
    ASSERT_TRUE(m.startViewTransition(current.eye, current.target, current.up, 0.5, Kind::FocusTarget));
    EXPECT_FALSE(m.transitionActive);
    EXPECT_EQ(m.started, 1);
    EXPECT_EQ(m.finished, 1);
    EXPECT_EQ(takeFeedback(m), (std::vector<FeedbackStep>{{Kind::FocusTarget, Phase::Begin},
                                                            {Kind::FocusTarget, Phase::End}}));

    // With transitions off a real move applies at once too; switching them off mid-way ends the move.
    m.viewTransitionsEnabled = false;
    ASSERT_TRUE(m.startViewTransition(Point3d(0, -30, 1), Point3d(0, 0, 1), Vector3d(0, 0, 1), 0.5, Kind::ViewTransition));
    EXPECT_FALSE(m.transitionActive);
    EXPECT_TRUE(near(m.view.eye, Point3d(0, -30, 1), 1e-12));
    m.viewTransitionsEnabled = true;
    ASSERT_TRUE(m.startViewTransition(Point3d(0, -40, 1), Point3d(0, 0, 1), Vector3d(0, 0, 1), 0.5, Kind::ViewTransition));
    ASSERT_TRUE(m.transitionActive);
    // Switching transitions off through the setter while one runs finishes it at its target eye
    // instead of leaving it part-way.
    m.setViewTransitionsEnabled(false);
    EXPECT_FALSE(m.transitionActive);
    EXPECT_TRUE(near(m.view.eye, Point3d(0, -40, 1), 1e-12));

    // A refused end view changes nothing.
    takeFeedback(m);
    const CameraView before = m.view;
    // The straight-down end view breaks the pitch limit, so the request is refused before any view
    // change or feedback.
    EXPECT_FALSE(m.startViewTransition(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0), 0.5, Kind::ViewTransition));
    EXPECT_EQ(m.view, before);
    EXPECT_TRUE(m.feedbackEvents.empty());
}

TEST(CameraManipulatorTest, FeedbackQueueCollapsesUpdatesAndCancelSparesTheLock)
{
    ManipulatorRig<> rig;
    CameraManipulator& m = *rig.manipulator;
    NavigationFeedbackPayload first;
    first.position = Point3d(1, 0, 0);
    first.hasPosition = true;
    NavigationFeedbackPayload second = first;
    second.position = Point3d(2, 0, 0);

    // Begin and the Update after it in one frame stay apart; two Updates collapse into the second.
    m.reportFeedback(Kind::Zoom, first, false);
    m.reportFeedback(Kind::Zoom, first, false);
    ASSERT_EQ(m.feedbackEvents.size(), 2u);
    EXPECT_EQ(m.feedbackEvents[1].phase, Phase::Update);
    takeFeedback(m);
    // Zoom is still open while Pan is new, so Pan queues a Begin. The later Zoom Update overwrites
    // the earlier one at index 0, ahead of the Pan entry, and carries the newer x of 2.
    m.reportFeedback(Kind::Zoom, first, false);
    m.reportFeedback(Kind::Pan, first, false);
    m.reportFeedback(Kind::Zoom, second, false);
    ASSERT_EQ(m.feedbackEvents.size(), 2u);
    EXPECT_EQ(m.feedbackEvents[0].kind, Kind::Zoom);
    EXPECT_EQ(m.feedbackEvents[0].phase, Phase::Update);
    EXPECT_DOUBLE_EQ(m.feedbackEvents[0].payload.position.x, 2.0);
    takeFeedback(m);

    // Restart cancels the open gesture first.
    m.reportFeedback(Kind::Zoom, first, true);
    EXPECT_EQ(takeFeedback(m), (std::vector<FeedbackStep>{{Kind::Zoom, Phase::Cancel}, {Kind::Zoom, Phase::Begin}}));

    // Ending the lock is not this class's business; cancelling spares it.
    m.reportFeedback(Kind::ObservationLock, first, false);
    m.endFeedback(Kind::ObservationLock, first);
    takeFeedback(m);
    // cancelNavigation cancels the open Pan and Zoom gestures. It leaves ObservationLock flagged
    // in feedbackActive, which is indexed by the kind's enum value.
    m.cancelNavigation();
    EXPECT_EQ(takeFeedback(m), (std::vector<FeedbackStep>{{Kind::Pan, Phase::Cancel}, {Kind::Zoom, Phase::Cancel}}));
    EXPECT_TRUE(m.feedbackActive[std::size_t(Kind::ObservationLock)]);
    // The cancel already closed Zoom, so ending it again queues nothing.
    m.endFeedback(Kind::Zoom, first);
    EXPECT_TRUE(m.feedbackEvents.empty()) << "a closed kind ends nothing";
}

TEST(CameraManipulatorTest, WorldToScreenProjectsOnlyInFrontOfTheEye)
{
    ManipulatorRig<> rig;
    CameraManipulator& m = *rig.manipulator;
    // The eye is 10 units down -y and looks at the origin. The origin projects to (400, 300), the
    // centre of the rig's viewport.
    ASSERT_TRUE(m.applyView(lookAt(Point3d(0, -10, 0), Point3d(0, 0, 0))));
    double x = 0, y = 0;
    ASSERT_TRUE(m.worldToScreen(Point3d(0, 0, 0), x, y));
    EXPECT_NEAR(x, 400.0, 1e-6);
    EXPECT_NEAR(y, 300.0, 1e-6);
    // Up in the world is up on the screen (y down), right is right.
    ASSERT_TRUE(m.worldToScreen(Point3d(1, 0, 1), x, y));
    EXPECT_GT(x, 400.0);
    EXPECT_LT(y, 300.0);
    // Points behind the eye or exactly at it have no projection, so the call returns false.
    EXPECT_FALSE(m.worldToScreen(Point3d(0, -20, 0), x, y)) << "behind the eye";
    EXPECT_FALSE(m.worldToScreen(Point3d(0, -10, 0), x, y)) << "at the eye";
    EXPECT_FALSE(m.worldToScreen(Point3d(std::nan(""), 0, 0), x, y));

    // Without a stage: no pose is stored and nothing projects.
    RecordingManipulator loose;
    loose.drivesCamera = true;
    const CameraView before = loose.view;
    (void)loose.applyView(lookAt(Point3d(0, -10, 0), Point3d(0, 0, 0)));
    EXPECT_EQ(loose.view, before);
    EXPECT_FALSE(loose.worldToScreen(Point3d(0, 0, 0), x, y));
    CameraView out;
    EXPECT_FALSE(loose.computeDefaultView(out));
    EXPECT_TRUE(loose.projectionMatrix().isEqualTo(Matrix3d::kIdentity));
}

TEST(CameraManipulatorTest, OnlyTheManipulatorThatDrivesTheCameraWritesIt)
{
    ManipulatorRig<> rig;
    ASSERT_TRUE(rig.manipulator->applyView(lookAt(Point3d(0, -10, 0), Point3d(0, 0, 0))));
    // The matrix is saved so the test can show later that a manipulator that does not drive leaves
    // the camera untouched.
    const Matrix3d driven = rig.camera->getViewMatrix3d();

    // A second manipulator on the same stage that does not drive keeps its own pose.
    auto other = std::make_shared<RecordingManipulator>();
    // Installing other on the stage does not make it drive. Its applyView still stores the pose in
    // its own view only.
    rig.stage->setManipulator(other);
    ASSERT_TRUE(other->applyView(lookAt(Point3d(10, 0, 0), Point3d(0, 0, 0))));
    EXPECT_TRUE(near(other->view.eye, Point3d(10, 0, 0), 0.0));
    EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(driven));

    // Once drivesCamera is set, the same apply moves the camera: from (10, 0, 0) the origin lies
    // 10 units ahead, at (0, 0, -10).
    other->drivesCamera = true;
    ASSERT_TRUE(other->applyView(lookAt(Point3d(10, 0, 0), Point3d(0, 0, 0))));
    EXPECT_TRUE(near(inView(*rig.camera, Point3d(0, 0, 0)), Point3d(0, 0, -10), 1e-9));
    // This puts the rig's own manipulator back on the stage.
    rig.stage->setManipulator(rig.manipulator);
}

TEST(CameraManipulatorTest, SwitchingThePitchLimitOnLevelsOnlyViewsOutsideIt)
{
    ManipulatorRig<> rig;
    CameraManipulator& m = *rig.manipulator;
    QSignalSpy changed(&m, &CameraManipulator::viewChanged);
    m.pitchLimitEnabled = false;
    // A pitch of -60 degrees is inside the limit, so switching the limit on emits no viewChanged.
    ASSERT_TRUE(m.applyView(viewFromAngles(Point3d(0, 0, 5), 0.2, -60.0 * kDeg)));
    m.setPitchLimitEnabled(true);
    EXPECT_EQ(changed.count(), 0) << "inside +-89 degrees nothing changes";

    m.setPitchLimitEnabled(false);
    // With the limit off, the straight-down view is accepted. Switching the limit on then raises
    // it to -89 degrees and emits one PitchLimitApplied change.
    ASSERT_TRUE(m.applyView(lookAt(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0))));
    m.setPitchLimitEnabled(true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ViewerCanvasViewChangeType>(), ViewerCanvasViewChangeType::PitchLimitApplied);
    EXPECT_NEAR(pitchDegrees(m.view), -89.0, 1e-9);
    EXPECT_TRUE(m.isViewAllowed(m.view));

    // The pitch delta keeps the range, and a view outside it may only move back.
    const Vector3d d = m.viewDirection();
    // At -89 degrees a further -5 degree step would leave the range and is cut to 0, while a +5
    // degree step back passes whole. From straight down with up +y, a +3 degree step is cut to 1
    // degree, and a NaN delta gives 0.
    EXPECT_NEAR(m.clampPitchDelta(d, m.view.up, -5.0 * kDeg), 0.0, 1e-12);
    EXPECT_NEAR(m.clampPitchDelta(d, m.view.up, 5.0 * kDeg), 5.0 * kDeg, 1e-12);
    EXPECT_NEAR(m.clampPitchDelta(Vector3d(0, 0, -1), Vector3d(0, 1, 0), 3.0 * kDeg), 1.0 * kDeg, 1e-12);
    EXPECT_EQ(m.clampPitchDelta(d, m.view.up, std::nan("")), 0.0);
}

} // namespace
