// The ready-made manipulators on real cameras over the recorder: 3D pan, dolly and orbit about the
// pivot, the orientation cube's share of presses and moves, touch gestures, 2D picking and resizing.
#include "StageRig.h"

#include <SceneBridge/Manipulator2d.h>
#include <SceneBridge/ManipulatorPick2d.h>
#include <SceneBridge/ManipulatorTouch3d.h>
#include <SceneBridge/SceneNode.h>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Vector3d;
using test::freshId;
using test::ScriptedCube;
using test::StageRig;

double distance(const Point3d& a, const Point3d& b)
{
    return (a - b).length();
}

// Checks that the upper-left 3x3 rows are unit length and pairwise orthogonal, so the view carries
// no scale or shear.
void expectOrthonormal(const Matrix3d& view, const std::string& what)
{
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) {
            double dot = 0;
            for (unsigned c = 0; c < 3; ++c)
                dot += view(i, c) * view(j, c);
            ASSERT_NEAR(dot, i == j ? 1 : 0, 1e-9) << what << " rows " << i << "," << j;
        }
}

struct Manipulators : ::testing::Test {
    void SetUp() override
    {
        rec::reset();
        // The box is set statically, before each test builds its rig, so every rig in the test
        // sees the same unit-sized scene.
        StageRig::setSceneBox({-1, -1, -1, 1, 1, 1});
    }
    // A zero tolerance makes this an exact comparison, so even rounding-level drift counts as
    // movement.
    static bool same(const Matrix3d& a, const Matrix3d& b) { return a.isEqualTo(b, geometry::Tol(0, 0)); }
    // One press, one move and one release make up the whole gesture, so each drag applies its full
    // displacement in a single step.
    static void drag(Manipulator& m, unsigned button, int x0, int y0, int x1, int y1)
    {
        m.onMousePress(x0, y0, button, 0);
        m.onMouseMove(x1, y1);
        m.onMouseRelease(x1, y1);
    }
};

// Buttons 1, 2 and 4 are pan, orbit and dolly. Without a pivot, none of them and not the wheel may
// move the camera.
TEST_F(Manipulators, DragsMoveTheCameraOnlyAboutAPivot)
{
    StageRig rig;
    Manipulator3d& m = *rig.manipulator;
    const Matrix3d start = rig.camera->getViewMatrix3d();
    for (unsigned button : {1u, 2u, 4u})
        drag(m, button, 100, 100, 120, 90);
    m.onMouseWheel(100, 100, 120);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), start)) << "no pivot: nothing moves";

    m.useOriginPivot();
    EXPECT_DOUBLE_EQ(m.getOrbitDistance(), 10);
    drag(m, 1, 100, 100, 110, 100); // pan 10 px right: the eye goes left by 10 x 0.002 x 10
    EXPECT_NEAR(rig.view().eye.x, -0.2, 1e-6);
    EXPECT_NEAR(rig.view().eye.z, 10, 1e-12);

    m.setOrbitPivot(Point3d(0, 0, 0));
    rig.camera->setViewMatrix3d(start);
    // Ten pixels turn the orbit by -0.1 rad, which is 0.01 rad per pixel. The eye ends at 10
    // sin(-0.1) on x, still 10 from the pivot.
    drag(m, 2, 100, 100, 110, 100); // orbit about the origin: same distance, still facing it
    const auto v = rig.view();
    EXPECT_NEAR(distance(v.eye, Point3d(0, 0, 0)), 10, 1e-9);
    EXPECT_NEAR(v.eye.x, 10 * std::sin(-0.1), 1e-6);
    const Vector3d toEye = (v.eye - Point3d(0, 0, 0)) / 10;
    EXPECT_NEAR((v.z - toEye).length(), 0, 1e-9) << "backward axis points at the eye";
    m.clearOrbitPivot();
    EXPECT_FALSE(m.hasOrbitPivot());
    // After clearing, the pivot read back has z 0, not the previous pivot's value.
    EXPECT_DOUBLE_EQ(m.getOrbitPivot().z, 0);
}

TEST_F(Manipulators, TheWheelDolliesAboutThePivot)
{
    // The factor is computed in float, as the wheel computes it, so the expected values carry the
    // same rounding.
    const double factor = double(std::pow(1.15f, 1.2f)); // as the wheel computes it
    {
        StageRig rig;
        rig.manipulator->setOrbitPivot(Point3d(0, 0, 0)); // 10 ahead
        rig.manipulator->onMouseWheel(400, 300, 120);
        const auto v = rig.view();
        // A positive delta of 120 moves the perspective eye away from the pivot, by the factor: 10
        // becomes about 11.9.
        EXPECT_NEAR(v.eye.z, 10 * factor, 1e-5);
        EXPECT_NEAR(v.eye.x, 0, 1e-12);
        EXPECT_NEAR(rig.manipulator->getOrbitDistance(), 10 * factor, 1e-5);
    }
    {
        StageRig rig;
        ASSERT_TRUE(rig.camera->setOrthographicProjectionParam(OrthographicProjectionParam{-4, 4, -3, 3, 0.1, 100}));
        rig.manipulator->setOrbitPivot(Point3d(2, 1, 0));
        rig.manipulator->onMouseWheel(400, 300, 120);
        const OrthographicProjectionParam o = rig.camera->getOrthographicProjectionParam();
        // In orthographic mode the window is scaled by 1/factor about the pivot's x and y instead.
        // For example, left becomes (left - 2) / factor + 2, while the eye stays where it was.
        EXPECT_NEAR(o.left, (-4 - 2) / factor + 2, 1e-5);
        EXPECT_NEAR(o.right, (4 - 2) / factor + 2, 1e-5);
        EXPECT_NEAR(o.bottom, (-3 - 1) / factor + 1, 1e-5);
        EXPECT_NEAR(o.top, (3 - 1) / factor + 1, 1e-5);
        EXPECT_NEAR(rig.view().eye.z, 10, 1e-12) << "the eye stays";
    }
}

TEST_F(Manipulators, DollyFromThePivotAndItsClamps)
{
    // Each case reads as the pivot, a wheel delta or a 10 px upward button-4 drag, and the eye's
    // expected distance from the pivot afterwards.
    const struct {
        const char* label;
        Point3d pivot;
        int wheel; // delta, or 0 for a button-4 drag of 10 px up
        double want; // distance of the eye from the pivot afterwards
    } cases[] = {
        {"eye on the pivot", {0, 0, 10}, 0, double(std::pow(1.01f, 10.0f))},
        {"far in", {0, 0, 0}, -100000, 1e-5},
        {"far out", {0, 0, 0}, 10000000, double(1e8f)},
    };
    for (const auto& c : cases) {
        StageRig rig;
        rig.manipulator->setOrbitPivot(c.pivot);
        if (c.wheel)
            rig.manipulator->onMouseWheel(400, 300, c.wheel);
        else
            drag(*rig.manipulator, 4, 400, 300, 400, 290);
        const auto v = rig.view();
        EXPECT_NEAR(distance(v.eye, c.pivot), c.want, c.want * 1e-6) << c.label;
        // However far it moves, the eye stays on the +Z side of the pivot, on the same line of
        // sight.
        EXPECT_GT(v.eye.z, c.pivot.z) << c.label << ": behind the pivot, along the view";
        EXPECT_NEAR(v.eye.x, 0, 1e-9) << c.label;
    }
}

TEST_F(Manipulators, OrbitKeepsTheDistanceAndAnOrthonormalView)
{
    StageRig rig;
    rig.camera->setViewMatrix3d(lookAtView(Point3d(3, -4, 7), Point3d(1, 1, 1), Vector3d(0, 0, 1)));
    const Point3d pivot(1, 1, 1);
    rig.manipulator->setOrbitPivot(pivot);
    const double d0 = distance(rig.view().eye, pivot);
    // Three hundred random steps of up to 60 px each, clamped to 800 x 600, look for drift that
    // builds up over many orbit moves.
    std::mt19937 random(28);
    std::uniform_int_distribution<int> step(-60, 60);
    int x = 400, y = 300;
    rig.manipulator->onMousePress(x, y, 2, 0);
    for (int i = 0; i < 300; ++i) {
        x = std::clamp(x + step(random), 0, 800);
        y = std::clamp(y + step(random), 0, 600);
        rig.manipulator->onMouseMove(x, y);
        const auto v = rig.view();
        // The tolerance is relative to the starting distance, and every intermediate view is
        // checked, not just the last one.
        ASSERT_NEAR(distance(v.eye, pivot), d0, 1e-9 * d0) << "drag " << i;
        expectOrthonormal(rig.camera->getViewMatrix3d(), "drag " + std::to_string(i));
        ASSERT_NEAR((v.z - (v.eye - pivot) / d0).length(), 0, 1e-9) << "drag " << i << ": facing the pivot";
    }
}

TEST_F(Manipulators, TheCubeTakesALeftPressAndTheNextMoveOnlyHovers)
{
    StageRig rig;
    ASSERT_EQ(rig.stage->enableCubeHelper(StageCubeHelperConfig{}), ResultCode::Success);
    const auto front = ScriptedCube::view({0, 0, 1}, {0, 1, 0});
    // The scripted cube reports this piece for any pick, so a press anywhere it is asked about
    // lands on the front view.
    rig.lastCube->pieceUnderPointer = &front;
    Manipulator3d& m = *rig.manipulator;
    m.useOriginPivot();
    const Matrix3d start = rig.camera->getViewMatrix3d();

    // The left press lands on the cube: the manipulator records no buttons and the stage holds a
    // camera flight. `useOriginPivot` above means an unconsumed press would have moved the camera.
    m.onMousePress(700, 100, 1, 0);
    EXPECT_EQ(m.getButtons(), 0u) << "consumed";
    EXPECT_TRUE(rig.stage->impl()->cameraMove) << "a flight started";
    // The move after a consumed press only hovers the cube, once, and leaves the view unchanged.
    m.onMouseMove(650, 150);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), start));
    EXPECT_EQ(rig.lastCube->hovers.size(), 1u);

    // A press elsewhere cuts the flight short and starts a drag; a release ends it.
    m.onMousePress(100, 100, 2, 0);
    EXPECT_FALSE(rig.stage->impl()->cameraMove);
    EXPECT_EQ(m.getButtons(), 2u);
    m.onMouseRelease(100, 100);

    // Another button on the cube is a plain press.
    m.onMousePress(700, 100, 4, 0);
    // Button 4 on the cube is not consumed, so it is recorded like any other drag button.
    EXPECT_EQ(m.getButtons(), 4u);
}

// A roll arrow pressed (or touched) while a cube flight runs is taken by the cube: no drag of the main
// camera starts and the flight goes on to its end.
TEST_F(Manipulators, ARollArrowDuringACubeFlightLeavesTheFlightRunning)
{
    // Both roll directions are covered. The trailing fields are left empty because only the action
    // type matters here.
    const CubeHelperCameraAction rolls[] = {{CubeHelperCameraActionType::RollMinus90, {}, {}},
                                            {CubeHelperCameraActionType::RollPlus90, {}, {}}};
    for (const bool touch : {false, true})
        for (const auto& roll : rolls) {
            SCOPED_TRACE(std::string(touch ? "touch" : "mouse") + " roll " + std::to_string(int(roll.type)));
            StageRig rig;
            auto finger = std::make_shared<ManipulatorTouch3d>();
            // In touch runs the stage's manipulator is replaced by the touch one. Mouse runs keep
            // the rig's own manipulator.
            if (touch)
                rig.stage->setManipulator(finger);
            ASSERT_EQ(rig.stage->enableCubeHelper(StageCubeHelperConfig{}), ResultCode::Success);
            // Both manipulators get a pivot, so a press the cube failed to take would visibly
            // start a drag.
            rig.manipulator->useOriginPivot();
            finger->useOriginPivot();
            ASSERT_TRUE(rig.stage->selectCubeHelperAction(StageCubeHelperAction::Right));
            rig.frame(0.2);
            // The pointer is kept to check below that the very same flight object is still
            // running, not one started afresh.
            const auto flight = rig.stage->impl()->cameraMove;
            ASSERT_TRUE(flight) << "the view flight runs";

            rig.lastCube->pieceUnderPointer = &roll;
            if (touch) {
                finger->beginTouch(700, 100);
                EXPECT_EQ(finger->getTouchGestureMode(), Touch3dGestureMode::None);
                finger->updateTouch(650, 150); // only hovers the cube
                finger->endTouch();
            } else {
                rig.manipulator->onMousePress(700, 100, 1, 0);
                EXPECT_EQ(rig.manipulator->getButtons(), 0u) << "no drag of the main camera";
                rig.manipulator->onMouseMove(650, 150);
                rig.manipulator->onMouseRelease(650, 150);
            }
            EXPECT_EQ(rig.stage->impl()->cameraMove, flight) << "the same flight still runs";
            // The loop is bounded at ten frames, so a flight that never ends fails the next check
            // instead of hanging the test.
            for (int i = 0; i < 10 && rig.stage->impl()->cameraMove; ++i)
                rig.frame(0.2);
            EXPECT_FALSE(rig.stage->impl()->cameraMove) << "the flight ended by itself";
            // The flight selected `Right`, so it ends with the backward axis along +X.
            EXPECT_NEAR(rig.view().z.x, 1, 1e-9) << "and arrived at the view it flew to";
        }
}

TEST_F(Manipulators, EventsOutsideTheStageAreIgnored)
{
    StageRig rig;
    // The stage is now 400 x 300, so (500, 400) and (-5, 10) lie outside it.
    rig.stage->setSize(400, 300);
    Manipulator3d& m = *rig.manipulator;
    m.useOriginPivot();
    const Matrix3d start = rig.camera->getViewMatrix3d();
    m.onMousePress(500, 400, 1, 0);
    EXPECT_EQ(m.getButtons(), 0u) << "no drag from outside";
    m.onMouseMove(520, 420);
    m.onMouseWheel(500, 400, 120);
    m.onMousePress(-5, 10, 1, 0);
    EXPECT_EQ(m.getButtons(), 0u);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), start));
    // A press inside starts the drag: 10 px to the right pans.
    m.onMousePress(100, 100, 1, 0);
    m.onMouseMove(110, 100);
    // A press inside pans at the same rate as before: 10 px x 0.002 x 10 = 0.2.
    EXPECT_NEAR(rig.view().eye.x, -0.2, 1e-6);
    // A drag may leave the stage.
    m.onMouseMove(600, 100);
    // From x 100 to 600 is 500 px, which is about -10 on x, so moves outside the stage still drive
    // a drag that began inside.
    EXPECT_LT(rig.view().eye.x, -1);
}

TEST_F(Manipulators, TouchChangesFingersWithoutAJump)
{
    StageRig rig;
    auto touch = std::make_shared<ManipulatorTouch3d>();
    rig.stage->setManipulator(touch);
    touch->useOriginPivot();

    touch->beginTouch(100, 100);
    EXPECT_EQ(touch->getTouchGestureMode(), Touch3dGestureMode::SingleFinger);
    touch->updateTouch(110, 100);
    const Matrix3d afterOrbit = rig.camera->getViewMatrix3d();
    // One finger orbits at the mouse orbit's 0.01 rad per pixel.
    EXPECT_NEAR(rig.view().eye.x, 10 * std::sin(-0.1), 1e-6) << "one finger orbits";

    // Each change in finger count only restarts the gesture, so the view has to match the
    // post-orbit one exactly.
    touch->updateTouch2(300, 300, 400, 300); // a second finger arrives: restart only
    EXPECT_EQ(touch->getTouchGestureMode(), Touch3dGestureMode::TwoFinger);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), afterOrbit));
    touch->updateTouch(500, 500); // back to one finger: restart only
    EXPECT_EQ(touch->getTouchGestureMode(), Touch3dGestureMode::SingleFinger);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), afterOrbit));

    // Two fingers closer than a pixel pan but do not zoom.
    touch->endTouch();
    rig.camera->setViewMatrix3d(lookAtView(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
    touch->useOriginPivot();
    // Fingers 0.5 px apart are treated as having no usable spread. The move then pans by 10 px,
    // the same 0.2 as the mouse pan, with no change of distance.
    touch->beginTouch2(100, 100, 100.5f, 100);
    touch->updateTouch2(110, 100, 110.5f, 100);
    EXPECT_NEAR(rig.view().eye.x, -0.2, 1e-6);
    EXPECT_NEAR(rig.view().eye.z, 10, 1e-12);
    // Spreading them dollies in (factor below 1).
    touch->beginTouch2(100, 100, 200, 100);
    touch->updateTouch2(100, 100, 300, 100);
    EXPECT_LT(rig.view().eye.z, 10);
    touch->endTouch();
    EXPECT_EQ(touch->getTouchGestureMode(), Touch3dGestureMode::None);
}

TEST_F(Manipulators, ATouchOnTheCubeOnlyPressesAndHoversIt)
{
    StageRig rig;
    auto touch = std::make_shared<ManipulatorTouch3d>();
    rig.stage->setManipulator(touch);
    touch->useOriginPivot();
    ASSERT_EQ(rig.stage->enableCubeHelper(StageCubeHelperConfig{}), ResultCode::Success);
    const auto front = ScriptedCube::view({0, 0, 1}, {0, 1, 0});
    rig.lastCube->pieceUnderPointer = &front;
    // The touch point is rounded before picking: 699.5 becomes 700 and 100.4 becomes 100.
    touch->beginTouch(699.5f, 100.4f);
    ASSERT_EQ(rig.lastCube->picks.size(), 1u);
    EXPECT_EQ(rig.lastCube->picks[0].x, 700) << "rounded half away from zero";
    EXPECT_EQ(rig.lastCube->picks[0].y, 100);
    // A touch the cube took starts no camera gesture, so the later move only hovers.
    EXPECT_EQ(touch->getTouchGestureMode(), Touch3dGestureMode::None);
    const Matrix3d start = rig.camera->getViewMatrix3d();
    touch->updateTouch(650, 150);
    EXPECT_TRUE(same(rig.camera->getViewMatrix3d(), start));
    EXPECT_EQ(rig.lastCube->hovers.size(), 1u);
    EXPECT_TRUE(rig.stage->impl()->cameraMove) << "the flight the cube started runs";
}

// ---- 2D ----------------------------------------------------------------------------------------------

struct Stage2dRig {
    // The stage sits at (100, 50) inside the 800 x 600 viewer, which lets the picking test tell
    // viewer pixels from stage pixels.
    Stage2dRig()
    {
        viewer.resize(800, 600);
        viewer.addStage(stage);
        stage->setPosition(100, 50);
        stage->setSize(400, 300);
        stage->setManipulator(picker);
    }
    Viewer viewer{freshId(), RenderViewerConfig{0, 800, 600}, true};
    // Members are initialised in declaration order, and the camera and stage read `scene`, so it
    // must stay declared before them.
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    std::shared_ptr<Camera> camera =
        std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{-4, 4, -3, 3});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    std::shared_ptr<ManipulatorPick2d> picker = std::make_shared<ManipulatorPick2d>();
};

TEST_F(Manipulators, ThePickerKeepsTheNodesHit)
{
    Stage2dRig rig;
    const auto node = rig.scene->createNode();
    // Three graphics come back: one with a known node id, one whose id matches no node, and one
    // flagged as having no node.
    rec::setPickList2dResult({{11, true, node->getId()}, {12, true, 999999}, {13, false, 0}}, {1, 2, 3, 4, 5, 6});
    rec::clearCalls();
    rig.picker->onMousePress(150, 75, 1, 0);
    const auto picks = rec::lines("hxr2dSceneViewPickList");
    ASSERT_EQ(picks.size(), 1u);
    // The pick is issued at (150, 75), not offset by the stage position (100, 50).
    EXPECT_NE(picks[0].find(", 150, 75, "), std::string::npos) << "viewer pixels, unchanged: " << picks[0];
    const auto picked = rig.picker->getPickResult();
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[0], node);
    EXPECT_EQ(picked[1], nullptr) << "unknown node id";
    EXPECT_EQ(picked[2], nullptr) << "graphic without node";

    rec::clearCalls();
    rig.picker->onMousePress(150, 75, 2, 0);
    // A press with another button clears the previous result and issues no pick call at all.
    EXPECT_TRUE(rig.picker->getPickResult().empty()) << "another button empties the list";
    EXPECT_EQ(rec::count("hxr2dSceneViewPickList"), 0u);

    test::LogCapture log;
    rec::setPickList2dResult({}, {});
    rig.picker->onMousePress(150, 75, 1, 0);
    EXPECT_TRUE(rig.picker->getPickResult().empty());
    // An empty pick result is logged as a miss and leaves the list empty.
    EXPECT_TRUE(log.contains("Pick miss"));

    ManipulatorPick2d detached;
    detached.onMousePress(150, 75, 1, 0); // no stage: nothing to pick
    EXPECT_TRUE(detached.getPickResult().empty());
}

TEST_F(Manipulators, Resizing2dKeepsTheHeightOrWidthAboutTheCentre)
{
    const struct {
        const char* label;
        int width, height;
        // The expected frustum is x, y, width and height, with y at the top edge: the starting
        // window is {-4, 3, 8, 6}.
        Rectd want;
    } cases[] = {
        {"4:3 to 16:9 widens", 1600, 900, Rectd{-16.0 / 3, 3, 32.0 / 3, 6}},
        {"4:3 to 1:1 grows the height", 600, 600, Rectd{-4, 4, 8, 8}},
        {"zero height changes nothing", 600, 0, Rectd{-4, 3, 8, 6}},
        {"zero width changes nothing", 0, 600, Rectd{-4, 3, 8, 6}},
    };
    for (const auto& c : cases) {
        // Both `Manipulator2d` and the picker must resize in the same way.
        for (int picker = 0; picker < 2; ++picker) {
            Stage2dRig rig;
            std::shared_ptr<Manipulator> m = picker ? std::shared_ptr<Manipulator>(rig.picker)
                                                    : std::make_shared<Manipulator2d>();
            rig.stage->setManipulator(m);
            m->onResize(c.width, c.height);
            const Rectd f = rig.camera->getCameraFrustum2d();
            EXPECT_NEAR(f.x, c.want.x, 1e-12) << c.label << (picker ? " (picker)" : "");
            EXPECT_NEAR(f.y, c.want.y, 1e-12) << c.label;
            EXPECT_NEAR(f.width, c.want.width, 1e-12) << c.label;
            EXPECT_NEAR(f.height, c.want.height, 1e-12) << c.label;
        }
    }
}

} // namespace
} // namespace mervik::SceneBridge
