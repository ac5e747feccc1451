// The walkthrough's update operator over the recorder, as a continue operation of a viewer: it owns the
// walkthrough's updates, a second one is refused, the end stop modes, the one hand-over to the stage's
// manipulator, frames it skips, and leaving the viewer's continue list when finished.
#include "StageRig.h"

#include <SceneBridge/CameraPathWalkthrough.h>
#include <SceneBridge/UpdateOperation.h>

#include "CameraPathWalkthroughImpl.h"

#include <gtest/gtest.h>

#include <limits>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Matrix3d;
using geometry::Point3d;
using Code = CameraPathWalkthroughErrorCode;
using Keyframe = CameraPathWalkthroughKeyframe;
using Options = CameraPathWalkthroughOptions;
using StopMode = CameraPathWalkthroughStopMode;

Keyframe keyAtX(double x)
{
    Keyframe k;
    k.position = Point3d(x, 0, 0);
    return k;
}

Point3d eyeOf(const Matrix3d& view)
{
    ViewFrame frame;
    readViewFrame(view, frame);
    return frame.eye;
}

// Fixture for the operator tests. Its members are built before SetUp runs, so `before` holds the
// camera's view before anything plays. SetUp gives the walkthrough a linear path from x 0 to x 10.
// The tests below rely on a step of s seconds moving the eye s units along X.
struct WalkthroughOperator : ::testing::Test {
    void SetUp() override
    {
        rec::reset();
        Options o;
        o.interpolation = Options::Linear;
        ASSERT_EQ(walkthrough->setOptions(o), Code::Ok);
        ASSERT_EQ(walkthrough->setPath({keyAtX(0), keyAtX(10)}), Code::Ok);
    }
    // Frames of 1 s until the operator finishes (at most 20).
    int runToTheEnd(CameraPathWalkthroughUpdateOperator& op)
    {
        int frames = 0;
        // Returns the number of 1 s frames the operator takes to finish. The cap of 20 keeps an
        // operator that never finishes from looping forever, and the frame index keeps counting up
        // from the rig's.
        while (!op.isFinished() && frames < 20)
            op.advanceFrame(RenderFrameContext{rig.frameIndex++, 1.0, false}), ++frames;
        return frames;
    }

    test::StageRig rig;
    // The walkthrough is shared, so each test can build several operators over the same object.
    std::shared_ptr<CameraPathWalkthrough> walkthrough = std::make_shared<CameraPathWalkthrough>(rig.camera);
    Matrix3d before = rig.camera->getViewMatrix3d();
};

TEST_F(WalkthroughOperator, OneDriverOwnsTheUpdates)
{
    // While this operator is attached and playing, the walkthrough refuses a direct update with
    // InvalidState.
    auto first = std::make_shared<CameraPathWalkthroughUpdateOperator>(rig.stage, walkthrough);
    ASSERT_TRUE(first->isAttached());
    ASSERT_EQ(first->play(), Code::Ok);
    EXPECT_EQ(walkthrough->update(1), Code::InvalidState);

    // A second operator over the same walkthrough cannot attach. Each of its commands then returns
    // InvalidState, and a frame given to it only marks it finished.
    CameraPathWalkthroughUpdateOperator second(rig.stage, walkthrough);
    EXPECT_FALSE(second.isAttached());
    EXPECT_EQ(second.play(), Code::InvalidState);
    EXPECT_EQ(second.continuePlayback(), Code::InvalidState);
    EXPECT_EQ(second.stop(StopMode::Pause), Code::InvalidState);
    EXPECT_EQ(second.end(), Code::InvalidState);
    EXPECT_EQ(second.setPlaybackSpeed(2), Code::InvalidState);
    second.advanceFrame(RenderFrameContext{1, 1.0, false});
    EXPECT_TRUE(second.isFinished()) << "an operator that is not attached finishes";
    EXPECT_EQ(walkthrough->getCurrentTime(), 0) << "and moves nothing";

    // Without a walkthrough there is no camera to drive, so play reports NoCamera.
    CameraPathWalkthroughUpdateOperator none(rig.stage, nullptr);
    EXPECT_EQ(none.play(), Code::NoCamera);
    EXPECT_FALSE(none.isPlaying());

    // Dropping the only shared pointer destroys the first operator, which gives the walkthrough
    // up. Direct updates work again and a new operator can attach.
    first.reset();
    EXPECT_EQ(walkthrough->update(1), Code::Ok) << "free again once the driver is gone";
    EXPECT_TRUE(CameraPathWalkthroughUpdateOperator(rig.stage, walkthrough).isAttached());
}

TEST_F(WalkthroughOperator, TheDefaultEndReturnsToStartAndLeavesTheViewer)
{
    // The operator is pushed into the viewer's continue list, so the viewer holds it as well as
    // this test.
    auto op = std::make_shared<CameraPathWalkthroughUpdateOperator>(rig.stage, walkthrough);
    EXPECT_EQ(op->getEndStopMode(), StopMode::ReturnToStart);
    rig.viewer.getUpdateOperation()->pushContinueOperation(op);
    ASSERT_EQ(op->play(), Code::Ok);

    // Frames that move nothing: a discontinuity, a zero or NaN step, no viewer.
    op->advanceFrame(RenderFrameContext{1, 0.5, true});
    op->advanceFrame(RenderFrameContext{2, 0.0, false});
    op->advanceFrame(RenderFrameContext{3, std::numeric_limits<double>::quiet_NaN(), false});
    (*op)(nullptr);
    // After the discontinuity, the zero and NaN steps and the call without a viewer, the time is
    // still 0 and the operator still runs.
    EXPECT_EQ(walkthrough->getCurrentTime(), 0);
    EXPECT_FALSE(op->isFinished());

    // One 2.5 s step moves the eye to x 2.5. No hand-over happens yet because playback goes on.
    op->advanceFrame(RenderFrameContext{4, 2.5, false});
    EXPECT_NEAR(eyeOf(rig.camera->getViewMatrix3d()).x, 2.5, 1e-9);
    EXPECT_EQ(rig.manipulator->handOvers, 0);
    // The times run 3.5, 4.5, … 10.5, so the eighth frame is the first to reach 10. ReturnToStart
    // then restores the view from before play, leaves the walkthrough neither playing nor paused,
    // and hands that view to the manipulator once, without a target.
    EXPECT_EQ(runToTheEnd(*op), 8) << "2.5 + 8 x 1 s passes 10 on the eighth frame";
    EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(1e-12, 1e-12)));
    EXPECT_FALSE(walkthrough->isPlaying());
    EXPECT_FALSE(walkthrough->impl()->isPaused());
    EXPECT_EQ(rig.manipulator->handOvers, 1);
    EXPECT_TRUE(rig.manipulator->last.viewMatrix.isEqualTo(before, geometry::Tol(1e-12, 1e-12)));
    EXPECT_FALSE(rig.manipulator->last.hasTarget);

    // A frame after the finish is ignored and does not hand over a second time.
    op->advanceFrame(RenderFrameContext{20, 1.0, false});
    EXPECT_EQ(rig.manipulator->handOvers, 1) << "told once";
    // A finished operator stays in the continue list until the viewer renders. The render then
    // drops it.
    EXPECT_EQ(rig.viewer.getUpdateOperation()->continueOperationCount(), 1u);
    rig.viewer.render();
    EXPECT_EQ(rig.viewer.getUpdateOperation()->continueOperationCount(), 0u) << "a finished operator leaves";
}

TEST_F(WalkthroughOperator, EndStopModes)
{
    // The "an advance error pauses" row feeds an infinite step. The operator finishes with the
    // walkthrough paused at 2.5 instead of returning to the start. end with Stay keeps 2.5
    // unpaused, while end with Pause moves to 10 and pauses.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* label;
        StopMode mode;
        double lastStep;  // the step of the frame after 2.5 s
        bool byEnd;       // the operator's end instead of frames
        double eyeX;      // NaN: the view from before play
        bool paused;
    } cases[] = {
        {"path end, Pause", StopMode::Pause, 10, false, 10, true},
        {"path end, Stay", StopMode::Stay, 10, false, 10, true},
        {"path end, ReturnToStart", StopMode::ReturnToStart, 10, false, std::nan(""), false},
        {"an advance error pauses", StopMode::ReturnToStart, inf, false, 2.5, true},
        {"end, Pause", StopMode::Pause, 0, true, 10, true},
        {"end, Stay", StopMode::Stay, 0, true, 2.5, false},
        {"end, ReturnToStart", StopMode::ReturnToStart, 0, true, std::nan(""), false},
    };
    // The operator is a local of the loop body. It is destroyed at the end of each case, so the
    // next case's operator can attach to the same walkthrough.
    for (const auto& c : cases) {
        // The view and the hand-over counter are reset so each case is judged from the same start.
        rig.camera->setViewMatrix3d(before);
        rig.manipulator->handOvers = 0;
        CameraPathWalkthroughUpdateOperator op(rig.stage, walkthrough);
        op.setEndStopMode(c.mode);
        ASSERT_EQ(op.play(), Code::Ok) << c.label;
        // The first frame moves to 2.5. A second frame of 10 s then passes the end at 12.5, or the
        // row calls end directly.
        op.advanceFrame(RenderFrameContext{1, 2.5, false});
        if (c.byEnd)
            EXPECT_EQ(op.end(), Code::Ok) << c.label;
        else
            op.advanceFrame(RenderFrameContext{2, c.lastStep, false});
        EXPECT_TRUE(op.isFinished()) << c.label;
        EXPECT_FALSE(op.isPlaying()) << c.label;
        EXPECT_EQ(walkthrough->impl()->isPaused(), c.paused) << c.label;
        if (std::isnan(c.eyeX))
            EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(1e-12, 1e-12))) << c.label;
        else
            EXPECT_NEAR(eyeOf(rig.camera->getViewMatrix3d()).x, c.eyeX, 1e-9) << c.label;
        // Every way of finishing hands over exactly once.
        EXPECT_EQ(rig.manipulator->handOvers, 1) << c.label;
    }
}

TEST_F(WalkthroughOperator, StoppingThroughItHandsOverOncePerPlayback)
{
    CameraPathWalkthroughUpdateOperator op(rig.stage, walkthrough);
    ASSERT_EQ(op.play(), Code::Ok);
    op.advanceFrame(RenderFrameContext{1, 2.5, false});
    // Stopping through the operator hands over the paused view at x 2.5 but keeps the operator
    // running.
    ASSERT_EQ(op.stop(StopMode::Pause), Code::Ok);
    EXPECT_EQ(rig.manipulator->handOvers, 1);
    EXPECT_NEAR(eyeOf(rig.manipulator->last.viewMatrix).x, 2.5, 1e-9);
    EXPECT_FALSE(op.isFinished()) << "a stop keeps the operator";
    op.advanceFrame(RenderFrameContext{2, 1.0, false});
    EXPECT_EQ(walkthrough->getCurrentTime(), 2.5) << "paused: nothing moves";
    // A second stop in the same playback does not tell the manipulator again.
    ASSERT_EQ(op.stop(StopMode::Stay), Code::Ok);
    EXPECT_EQ(rig.manipulator->handOvers, 1) << "already told";

    // play starts from the beginning, not from the paused 2.5: at speed 4 one 1 s frame gives 0 +
    // 4 = 4.
    ASSERT_EQ(op.play(), Code::Ok);
    ASSERT_EQ(op.setPlaybackSpeed(4), Code::Ok);
    op.advanceFrame(RenderFrameContext{3, 1.0, false});
    EXPECT_NEAR(eyeOf(rig.camera->getViewMatrix3d()).x, 4, 1e-9);
    ASSERT_EQ(op.stop(StopMode::Pause), Code::Ok);
    EXPECT_EQ(rig.manipulator->handOvers, 2) << "a new playback, a new hand-over";
    ASSERT_EQ(op.continuePlayback(), Code::Ok);
    // Continuing from 4 at speed 4 gives 8 and then 12, so the second frame reaches the end and
    // the third hand-over follows.
    EXPECT_EQ(runToTheEnd(op), 2);
    EXPECT_EQ(rig.manipulator->handOvers, 3);
}

TEST_F(WalkthroughOperator, AGoneStageFinishesIt)
{
    // The local copy keeps the stage alive until the viewer's and the rig's references are gone as
    // well.
    auto stage = rig.stage;
    CameraPathWalkthroughUpdateOperator op(stage, walkthrough);
    ASSERT_EQ(op.play(), Code::Ok);
    rig.viewer.cleanStages();
    rig.stage.reset();
    stage.reset();
    // The operator's stage reads null once every shared owner is gone.
    EXPECT_EQ(op.getStage(), nullptr);
    // With no stage the operator only finishes. The walkthrough keeps playing at time 0.
    op.advanceFrame(RenderFrameContext{1, 1.0, false});
    EXPECT_TRUE(op.isFinished());
    EXPECT_TRUE(walkthrough->isPlaying()) << "the walkthrough is left as it was";
    EXPECT_EQ(walkthrough->getCurrentTime(), 0);
}

} // namespace
} // namespace mervik::SceneBridge
