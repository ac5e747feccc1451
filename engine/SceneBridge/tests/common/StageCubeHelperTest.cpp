// The stage's side of the orientation cube over the recorder, with a scripted cube: switching it on and
// off, its layout and place in the engine list, hover and press forwarding, actions turned into
// flights, interrupts and the per-frame step.
#include "StageRig.h"


#include <gtest/gtest.h>


namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Point3d;
using geometry::Vector3d;
using test::ScriptedCube;
using test::StageRig;

// Checks each of the three components on its own so a failure names the axis, and prints the case
// label with it. The default tolerance of 1e-9 is tight enough that only rounding may differ.
void expectVector(const Vector3d& got, const Vector3d& want, const std::string& what, double tol = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The fixture resets the recorder, then gives every test a scene box running from -1 to 1 on each
// axis. That box is what the view flights frame, centred on the origin.
struct CubeStage : ::testing::Test {
    void SetUp() override
    {
        rec::reset();
        StageRig::setSceneBox({-1, -1, -1, 1, 1, 1});
    }
    // Runs frames of 0.25 s until the flight is over (at most 20).
    static void flyToEnd(StageRig& rig)
    {
        // The flight is over once the stage's cameraMove is empty. The cap of 20 frames covers 5
        // s, well past the 0.8 s default and the 2 s used in one test, and it keeps a flight that
        // never ends from looping forever.
        for (int i = 0; i < 20 && rig.stage->impl()->cameraMove; ++i)
            rig.frame(0.25);
    }
    // Builds a config that keeps every default pinned in TheDefaultConfig and changes only the two
    // switches the tests vary.
    static StageCubeHelperConfig config(bool enabled = true, bool interactive = true)
    {
        StageCubeHelperConfig c;
        c.enabled = enabled;
        c.interactive = interactive;
        return c;
    }
};

TEST_F(CubeStage, TheDefaultConfig)
{
    const StageCubeHelperConfig c;
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.interactive);
    EXPECT_FALSE(c.showAxes);
    // Anchor 1 with size 200 and margin 3 are the values behind the expected top-right layout at
    // (597, 3) in EnablingNeedsTheViewerAndACube.
    EXPECT_EQ(c.anchor, 1);
    EXPECT_EQ(c.size, 200u);
    EXPECT_EQ(c.margin, 3u);
    EXPECT_EQ(c.faceColor, (CubeHelperColor{0.86f, 0.86f, 0.86f, 1}));
    EXPECT_EQ(c.edgeColor, (CubeHelperColor{0.76f, 0.76f, 0.76f, 1}));
    EXPECT_EQ(c.cornerColor, (CubeHelperColor{0.66f, 0.66f, 0.66f, 1}));
    EXPECT_EQ(c.hoverColor, (CubeHelperColor{0.25f, 0.62f, 1, 1}));
    EXPECT_EQ(c.selectedColor, (CubeHelperColor{1, 0.74f, 0.2f, 1}));
    EXPECT_EQ(c.opacity, 1.0f);
    EXPECT_EQ(c.moveToBox.durationSeconds, 0.8);
    EXPECT_EQ(c.moveToBox.screenFillRatio, 0.85);
    EXPECT_EQ(c.moveToBox.easing, std::uint8_t(MoveToBoxEasing::EaseOutCubic));
    EXPECT_TRUE(c.moveToBox.interruptible);
    // The table has four entries, indexed by StageCubeHelperInterruptSource. Sources 0 to 2 stop a
    // flight and source 3 does not, which is what InterruptSources expects.
    EXPECT_EQ(std::vector<bool>(c.moveToBox.interruptBySource, c.moveToBox.interruptBySource + 4),
              (std::vector<bool>{true, true, true, false}));
}

TEST_F(CubeStage, EnablingNeedsTheViewerAndACube)
{
    // The rig is built without adding the stage to its viewer, so the first enable has no viewer
    // to attach to.
    StageRig rig(false);
    EXPECT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::InvalidArgument) << "not on a viewer yet";
    EXPECT_FALSE(rig.stage->isCubeHelperEnabled());

    ASSERT_EQ(rig.viewer.addStage(rig.stage), ResultCode::Success);
    // With this flag off, the rig's factory returns an empty pointer, and enabling reports Failed.
    rig.cubesAvailable = false;
    EXPECT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Failed) << "no cube made";
    rig.cubesAvailable = true;
    // The calls are cleared here so the view lists read below come only from the successful
    // enable.
    rec::clearCalls();
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    EXPECT_TRUE(rig.stage->isCubeHelperEnabled());
    // Drawn after the main stage, in the top-right corner, 3 px in.
    const auto views = rec::lines("hxr3dSetViewerSceneViews");
    ASSERT_FALSE(views.empty());
    const std::string mainView = rec::name(rig.stage->impl()->half3d->viewHandle());
    const std::string cubeView = rec::name(rig.lastCube->impl()->half3d->viewHandle());
    // The last list sent must hold the main view followed by the cube's view, so the cube is drawn
    // over the stage.
    EXPECT_NE(views.back().find("[" + mainView + ", " + cubeView + "]"), std::string::npos) << views.back();
    // Worked numbers: the viewer is 800 wide, so x = 800 - 200 - 3 = 597, and y is the 3 px margin
    // from the top.
    EXPECT_EQ((std::vector<std::uint32_t>{rig.lastCube->getX(), rig.lastCube->getY(), rig.lastCube->getWidth(),
                                          rig.lastCube->getHeight()}),
              (std::vector<std::uint32_t>{597, 3, 200, 200}));
    // The cube follows the stage's rectangle.
    rig.stage->setPosition(100, 100);
    rig.stage->setSize(150, 100);
    // Worked numbers: the stage spans x 100 to 250, so the corner position 250 - 200 - 3 = 47
    // would lie left of the stage, and x is held at the stage's left edge, 100. The y value is 100
    // + 3.
    EXPECT_EQ(rig.lastCube->getX(), 100u) << "clamped to the corner when it does not fit";
    EXPECT_EQ(rig.lastCube->getY(), 103u);
}

TEST_F(CubeStage, ADisabledConfigKeepsADetachedCube)
{
    StageRig rig;
    // A disabled config still makes a cube, and the helper counts as enabled, but the cube stays
    // off the viewer until the config enables it.
    ASSERT_EQ(rig.stage->enableCubeHelper(config(false)), ResultCode::Success);
    EXPECT_TRUE(rig.stage->isCubeHelperEnabled());
    EXPECT_FALSE(rig.lastCube->isAttachedToViewer());
    ASSERT_EQ(rig.stage->setCubeHelperConfig(config(true)), ResultCode::Success);
    EXPECT_TRUE(rig.lastCube->isAttachedToViewer());
    // The width of 200 is only read after attaching, since that is when the layout is applied.
    EXPECT_EQ(rig.lastCube->getWidth(), 200u) << "laid out on attaching";
    ASSERT_EQ(rig.stage->setCubeHelperConfig(config(false)), ResultCode::Success);
    EXPECT_FALSE(rig.lastCube->isAttachedToViewer());
}

TEST_F(CubeStage, DisablingDropsTheCubeAndResetsTheConfig)
{
    StageRig rig;
    StageCubeHelperConfig c = config();
    c.anchor = 3;
    c.size = 120;
    c.moveToBox.durationSeconds = 2;
    ASSERT_EQ(rig.stage->enableCubeHelper(c), ResultCode::Success);
    // The full config, including the flight settings, comes back unchanged from the getter.
    EXPECT_EQ(rig.stage->getCubeHelperConfig(), c);
    const std::weak_ptr<ScriptedCube> cube = rig.lastCube;
    // The test drops its own reference, so the weak pointer expiring proves the stage released the
    // last owner.
    rig.lastCube.reset();
    ASSERT_EQ(rig.stage->disableCubeHelper(), ResultCode::Success);
    EXPECT_FALSE(rig.stage->isCubeHelperEnabled());
    EXPECT_TRUE(cube.expired());
    EXPECT_EQ(rig.stage->getCubeHelperConfig(), StageCubeHelperConfig{});

    // Leaving the viewer takes the cube down the same way.
    ASSERT_EQ(rig.stage->enableCubeHelper(c), ResultCode::Success);
    // Removing the stage from the viewer disables the helper. After that, enabling fails just as
    // it does for a stage that was never added.
    ASSERT_EQ(rig.viewer.removeStage(rig.stage), ResultCode::Success);
    EXPECT_FALSE(rig.stage->isCubeHelperEnabled());
    EXPECT_EQ(rig.stage->enableCubeHelper(c), ResultCode::InvalidArgument);
}

TEST_F(CubeStage, HoverAndPressReachTheCubeOnlyOverIt)
{
    StageRig rig;
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    ScriptedCube& cube = *rig.lastCube;
    // The scripted cube reports this action as the piece under the pointer for every hover and
    // press it is asked about.
    const auto front = ScriptedCube::view({0, 0, 1}, {0, 1, 0});
    cube.pieceUnderPointer = &front;

    // (700, 100) lies inside the cube's rectangle, which runs from 597 to 797 across and from 3 to
    // 203 down.
    EXPECT_TRUE(rig.stage->handleCubeHelperMouseMove(700, 100));
    EXPECT_EQ(cube.syncs, 1) << "turned with the camera first";
    EXPECT_FALSE(rig.stage->handleCubeHelperMouseMove(100, 100)) << "outside the cube";
    EXPECT_FALSE(rig.stage->handleCubeHelperMouseMove(-1, 100));
    // Each of the two moves that miss clears the hover, so the count is 2.
    EXPECT_EQ(cube.hoverClears, 2);

    const struct {
        int x, y;
    } presses[] = {{-700, 100}, {700, -100}, {100, 100}};
    for (const auto& p : presses)
        EXPECT_FALSE(rig.stage->handleCubeHelperMousePress(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_TRUE(cube.picks.empty());
    EXPECT_FALSE(rig.stage->impl()->cameraMove);

    // A press inside hands the same point to the cube and turns the returned action into a flight.
    EXPECT_TRUE(rig.stage->handleCubeHelperMousePress(700, 100));
    ASSERT_EQ(cube.picks.size(), 1u);
    EXPECT_EQ(cube.picks[0].x, 700);
    EXPECT_TRUE(rig.stage->impl()->cameraMove);

    // Not interactive: hover and press are ignored, a named action still flies.
    ASSERT_EQ(rig.stage->setCubeHelperConfig(config(true, false)), ResultCode::Success);
    // The flight started above is dropped by hand, so the stage has no flight before the
    // non-interactive checks.
    rig.stage->impl()->cameraMove.reset();
    EXPECT_FALSE(rig.stage->handleCubeHelperMouseMove(700, 100));
    EXPECT_FALSE(rig.stage->handleCubeHelperMousePress(700, 100));
    EXPECT_EQ(cube.picks.size(), 1u);
    EXPECT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
    // The scripted cube gives no action for this key, so the stage reports it as not taken.
    EXPECT_FALSE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::BottomBackLeft)) << "no such piece";
}

TEST_F(CubeStage, AViewFlightEndsFramingTheSceneAndHandsTheCameraOver)
{
    StageRig rig;
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
    const int cleared = rig.lastCube->selectionClears;
    flyToEnd(rig);
    EXPECT_FALSE(rig.stage->impl()->cameraMove);
    // The manipulator is told once, when the flight ends, and the finish it gets carries no
    // target.
    EXPECT_EQ(rig.manipulator->handOvers, 1);
    EXPECT_FALSE(rig.manipulator->last.hasTarget);
    EXPECT_EQ(rig.lastCube->selectionClears, cleared + 1) << "the highlight goes with the flight";
    const auto v = rig.view();
    // The scene box is centred on the origin, so the unit eye position tells which side the camera
    // ended on.
    expectVector(Vector3d(v.eye.x, v.eye.y, v.eye.z).normal(), {1, 0, 0}, "on the +X side");
    // The view's z axis points from the centre back to the eye, so looking at the centre from +X
    // gives +X.
    expectVector(v.z, {1, 0, 0}, "looking back at the centre");
    expectVector(v.y, {0, 1, 0}, "up snapped to +Y");
}

TEST_F(CubeStage, TheUpSnapsToTheAxisNearestTheCurrentUp)
{
    // Camera up and view direction -> the up of the flight.
    const struct {
        const char* label;
        Vector3d cameraUp, cameraForward, direction, actionUp, want;
    } cases[] = {
        {"view +X from -Z/+Y", {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"view +X from a tilted up", {0.3, 0.9, 0.1}, {0, -0.1, -1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"view +Y keeps the forward-most axis", {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {0, 0, -1}},
        {"view +Z from a camera rolled to +X", {1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {"diagonal view", {0, 1, 0}, {0, 0, -1}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        StageRig rig;
        // The camera is placed 10 units back along the reverse of the case's forward, looking at
        // the origin with the case's up.
        rig.camera->setViewMatrix3d(lookAtView(Point3d(0, 0, 0) - c.cameraForward * 10, Point3d(0, 0, 0), c.cameraUp));
        ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success) << c.label;
        const auto action = ScriptedCube::view(c.direction, c.actionUp);
        rig.lastCube->pieceUnderPointer = &action;
        // (700, 100) is inside the cube, so the press yields the case's action and starts a flight
        // whose target up is read at once.
        ASSERT_TRUE(rig.stage->handleCubeHelperMousePress(700, 100)) << c.label;
        const Vector3d up = rig.stage->impl()->cameraMove->targetUp();
        // The target up is the snapped axis made perpendicular to the view.
        const Vector3d n = c.direction.normal();
        // Worked example for the diagonal case: n = (1, 1, 1)/√3 and want·n = 1/√3, so (0, 1, 0) -
        // (1/3, 1/3, 1/3) = (-1/3, 2/3, -1/3), which normalises to (-1, 2, -1)/√6.
        const Vector3d want = (c.want - n * c.want.dotProduct(n)).normal();
        expectVector(up, want, c.label);
    }
}

TEST_F(CubeStage, ADegenerateCameraUpFallsBackToTheActionUp)
{
    StageRig rig;
    // A view whose up row is zero: the current up reads as +Y, and viewing along +Y leaves nothing
    // across the view, so the action's up decides.
    geometry::Matrix3d view = rig.camera->getViewMatrix3d();
    // All four entries of row 1 are zeroed, translation included.
    for (unsigned c = 0; c < 4; ++c)
        view(1, c) = 0;
    rig.camera->setViewMatrix3d(view);
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    const auto action = ScriptedCube::view({0, 1, 0}, {1, 0, 0});
    rig.lastCube->pieceUnderPointer = &action;
    ASSERT_TRUE(rig.stage->handleCubeHelperMousePress(700, 100));
    expectVector(rig.stage->impl()->cameraMove->targetUp(), {1, 0, 0}, "the action's up");
}

TEST_F(CubeStage, RollsTurnTheUpAQuarterAboutTheView)
{
    const struct {
        StageCubeHelperAction key;
        Vector3d want;
    } cases[] = {{StageCubeHelperAction::RollMinus90, {1, 0, 0}}, {StageCubeHelperAction::RollPlus90, {-1, 0, 0}}};
    for (const auto& c : cases) {
        StageRig rig;
        ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
        ASSERT_TRUE(rig.stage->selectCubeHelperAction(c.key));
        flyToEnd(rig);
        const auto v = rig.view();
        expectVector(v.y, c.want, "rolled up");
        expectVector(v.z, {0, 0, 1}, "same direction");
    }
}

TEST_F(CubeStage, ActionsDuringAFlight)
{
    StageRig rig;
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
    // One frame leaves the first flight partway through.
    rig.frame(0.25);
    // The pointer is copied so later checks compare the flight's identity rather than its state.
    const auto first = rig.stage->impl()->cameraMove;

    // A roll is swallowed (taken, so true): nothing starts, the highlight goes.
    const int cleared = rig.lastCube->hoverClears;
    EXPECT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::RollPlus90));
    EXPECT_EQ(rig.stage->impl()->cameraMove, first);
    EXPECT_EQ(rig.lastCube->hoverClears, cleared + 1);

    // A view replaces the flight; the first one never tells the manipulator.
    ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Top));
    EXPECT_NE(rig.stage->impl()->cameraMove, first);
    flyToEnd(rig);
    // Only the replacing flight reaches its end, so there is exactly one hand-over and not two.
    EXPECT_EQ(rig.manipulator->handOvers, 1);
    expectVector(rig.view().z, {0, 1, 0}, "seen from the top");
}

TEST_F(CubeStage, ActionsThatStartNoFlight)
{
    const struct {
        const char* label;
        CubeHelperCameraAction action;
        bool emptyScene;
    } cases[] = {
        {"empty scene box", ScriptedCube::view({0, 0, 1}, {0, 1, 0}), true},
        {"zero direction", ScriptedCube::view({0, 0, 0}, {0, 1, 0}), false},
        {"no action", CubeHelperCameraAction{}, false},
        {"unknown kind", CubeHelperCameraAction{CubeHelperCameraActionType(7), {0, 0, 1}, {0, 1, 0}}, false},
    };
    for (const auto& c : cases) {
        StageRig rig;
        if (c.emptyScene)
            StageRig::setSceneBox({0, 0, 0, 0, 0, 0});
        ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success) << c.label;
        // The pointer targets the cases array, which outlives each pass of the loop.
        rig.lastCube->pieceUnderPointer = &c.action;
        const int cleared = rig.lastCube->selectionClears;
        EXPECT_FALSE(rig.stage->handleCubeHelperMousePress(700, 100)) << c.label;
        EXPECT_FALSE(rig.stage->impl()->cameraMove) << c.label;
        // Even when no flight starts, the press still clears the cube's selection exactly once.
        EXPECT_EQ(rig.lastCube->selectionClears, cleared + 1) << c.label << ": highlight cleared";
    }
}

TEST_F(CubeStage, InterruptSources)
{
    // The cast lets the cases use plain ints, including 4, which lies past the four-entry table.
    const auto source = [](int v) { return StageCubeHelperInterruptSource(v); };
    const struct {
        const char* label;
        int source;
        bool interruptible;
        bool stops;
    } cases[] = {
        {"mouse press", 0, true, true}, {"wheel", 1, true, true},   {"touch", 2, true, true},
        {"key press", 3, true, false},  {"source 4", 4, true, false}, {"not interruptible", 0, false, false},
    };
    for (const auto& c : cases) {
        StageRig rig;
        StageCubeHelperConfig cfg = config();
        cfg.moveToBox.interruptible = c.interruptible;
        ASSERT_EQ(rig.stage->enableCubeHelper(cfg), ResultCode::Success);
        ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
        // One frame has already moved the camera, so the check below proves the interrupt itself
        // moves nothing.
        rig.frame(0.25);
        const auto viewBefore = rig.camera->getViewMatrix3d();
        const int syncs = rig.lastCube->syncs;
        rig.stage->interruptCubeHelperCameraMove(source(c.source));
        EXPECT_EQ(!rig.stage->impl()->cameraMove, c.stops) << c.label;
        // A stopped flight syncs the cube to the camera once more. A flight that is not stopped
        // leaves the count alone.
        EXPECT_EQ(rig.lastCube->syncs, syncs + (c.stops ? 1 : 0)) << c.label;
        EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(viewBefore, geometry::Tol(0, 0)))
            << c.label << ": the camera stays where the last frame put it";
        flyToEnd(rig);
        // An interrupted flight never hands the camera over. A flight that goes on does so once,
        // when it ends.
        EXPECT_EQ(rig.manipulator->handOvers, c.stops ? 0 : 1) << c.label;
    }
}

TEST_F(CubeStage, ADiscontinuityFrameDoesNotAdvanceTheFlight)
{
    StageRig rig;
    ASSERT_EQ(rig.stage->enableCubeHelper(config()), ResultCode::Success);
    ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
    const auto before = rig.camera->getViewMatrix3d();
    const int syncs = rig.lastCube->syncs;
    // The stage now spans x 0 to 400, so after layout the cube's x is 400 - 200 - 3 = 197.
    rig.stage->setSize(400, 300); // the cube moves with the next layout
    // A discontinuity frame still syncs the cube and applies the layout, but it does not step the
    // flight.
    rig.frame(0.25, true);
    EXPECT_TRUE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(0, 0)));
    EXPECT_EQ(rig.lastCube->syncs, syncs + 1) << "still synced";
    EXPECT_EQ(rig.lastCube->getX(), 197u) << "still laid out";
    rig.frame(0.25);
    // The next ordinary frame moves the camera again.
    EXPECT_FALSE(rig.camera->getViewMatrix3d().isEqualTo(before, geometry::Tol(0, 0)));
}

} // namespace
} // namespace mervik::SceneBridge
