// Presenting a candidate model on the real canvas: saving and restoring both manipulators, the
// spawn point as home view, the first-frame report and the bus routes.
#include "CanvasTestSupport.h"
#include "ManipulatorTestRig.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QSignalSpy>

using namespace scenepane::test;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

class CanvasOpenPresentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        // Each test gets its own embedded canvas, so no presentation, mode or lock carries over
        // from an earlier test.
        ui = std::make_unique<EmbeddedCanvas>();
        canvas = ui->canvas;
        // The group becomes the box's parent: it is hidden to test an ancestor's visibility, and
        // its id stands in as a second node for the refused-request checks.
        group = canvas->scene()->createNode();
        box = navtest::addBoxTo(*canvas->scene(), Point3d(-1, -1, -1), Point3d(1, 1, 1));
        group->addChild(box);
        orbit = canvas->orbitManipulator();
        fly = canvas->flyManipulator();
        // Looking away from the box.
        orbit->setView(Point3d(0, 0, 20), Point3d(0, 0, 30), Vector3d(0, 1, 0));
        // Two drawn frames put the away-facing view on screen before any presentation, and setup
        // fails if they never come.
        ASSERT_TRUE(ui->frames(2));
    }
    // The request always names the box and the box's own bounds; spawnPoint is left default so
    // each caller fills it when spawn is true.
    ViewerCanvasOpenPresentationRequest request(const QString& id, bool spawn = false) const
    {
        ViewerCanvasOpenPresentationRequest r;
        r.requestId = id;
        r.sceneNodeId = box->getId();
        r.bounds = {-1, -1, -1, 1, 1, 1};
        r.hasSpawnPoint = spawn;
        return r;
    }
    // An invalid QColor comes back when no frame could be captured, rather than reading a pixel of
    // a null image.
    QColor centrePixel()
    {
        const QImage frame = drawnFrame(*canvas);
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    }

    // Members are destroyed in reverse order, so the shared manipulators and nodes are released
    // before ui goes; canvas is only a raw pointer into ui and must not be used after it.
    std::unique_ptr<EmbeddedCanvas> ui;
    HexarCanvas* canvas = nullptr;
    std::shared_ptr<mervik::SceneBridge::SceneNode> group;
    std::shared_ptr<mervik::SceneBridge::SceneNode> box;
    std::shared_ptr<AnchorOrbitManipulator> orbit;
    std::shared_ptr<FlyManipulator> fly;
};

// While a presentation is pending, its id matches after trimming whitespace, so " open-1 " repeats
// it; a new id or the same id on another node is refused.
TEST_F(CanvasOpenPresentationTest, RepeatedRequestKeepsTheFirstSaveAndAnotherIdIsRefused)
{
    const CameraView before = orbit->view;
    const CameraView flyBefore = fly->view;
    ASSERT_TRUE(canvas->presentOpenCandidate(request("open-1")));
    EXPECT_NE(orbit->view, before);
    // The view is moved in between so the rollback below can show that it restores the state saved
    // by the first call, not this one.
    orbit->setView(Point3d(5, 5, 5), Point3d(0, 0, 0), Vector3d(0, 0, 1));
    EXPECT_TRUE(canvas->presentOpenCandidate(request(" open-1 ")));
    EXPECT_FALSE(canvas->presentOpenCandidate(request("open-2")));
    auto otherNode = request("open-1");
    otherNode.sceneNodeId = group->getId();
    EXPECT_FALSE(canvas->presentOpenCandidate(otherNode));
    EXPECT_TRUE(canvas->hasPendingOpenPresentation());

    // The states saved by the first call come back, not the view set in between.
    EXPECT_FALSE(canvas->rollbackOpenPresentation("open-2"));
    // An empty id matches nothing, even with a presentation pending.
    EXPECT_FALSE(canvas->finalizeOpenPresentation(""));
    EXPECT_TRUE(canvas->rollbackOpenPresentation("\topen-1  "));
    EXPECT_FALSE(canvas->hasPendingOpenPresentation());
    EXPECT_EQ(orbit->view, before);
    EXPECT_EQ(fly->view, flyBefore);

    // Finalize keeps the presented view and ends the presentation.
    ASSERT_TRUE(canvas->presentOpenCandidate(request("open-3")));
    const CameraView presented = orbit->view;
    EXPECT_TRUE(canvas->finalizeOpenPresentation(" open-3\n"));
    // After finalize nothing is pending, so a second finalize and a rollback under the same id
    // both answer false.
    EXPECT_FALSE(canvas->finalizeOpenPresentation("open-3"));
    EXPECT_FALSE(canvas->rollbackOpenPresentation("open-3"));
    EXPECT_EQ(orbit->view, presented);
}

// Each request breaks one rule: blank id, node id 0, an id with no node, minY 2 above maxY 1, and
// an infinite maxZ.
TEST_F(CanvasOpenPresentationTest, InvalidRequestsChangeNothing)
{
    const CameraView before = orbit->view;
    auto noId = request("  ");
    auto noNode = request("a");
    noNode.sceneNodeId = 0;
    auto unknownNode = request("a");
    unknownNode.sceneNodeId = 0xFFFFFFF0u;
    auto inverted = request("a");
    inverted.bounds.minY = 2;
    auto infinite = request("a");
    infinite.bounds.maxZ = std::numeric_limits<double>::infinity();
    // Every refusal must leave no pending presentation and the orbit view untouched.
    for (const auto& r : {noId, noNode, unknownNode, inverted, infinite})
        EXPECT_FALSE(canvas->presentOpenCandidate(r)) << r.requestId.toStdString();
    EXPECT_FALSE(canvas->hasPendingOpenPresentation());
    EXPECT_EQ(orbit->view, before);
}

// Bounds {1,2,3,1,2,3} enclose a single point, so they have zero extent on every axis and are
// refused after the canvas has begun changing state.
TEST_F(CanvasOpenPresentationTest, UnusableBoundsRollBackModeViewsBoundsAndLock)
{
    // From fly mode: the mode, both views and both bounds come back.
    canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Orbit, ViewerCanvasManipulatorMode::Fly, true);
    ASSERT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    // Fly bounds are set to a distinctive box so that their restoration is visible after the
    // failed presentation.
    fly->sceneBounds = {-4, -4, -4, 4, 4, 4};
    const CameraView orbitView = orbit->view;
    const CameraView flyView = fly->view;
    const auto orbitBounds = orbit->sceneBounds;
    auto flat = request("flat-1");
    flat.bounds = {1, 2, 3, 1, 2, 3};
    {
        // The warning names both the request id and the box's node id; the recorder collects it
        // only within this block.
        WarningRecorder log;
        EXPECT_FALSE(canvas->presentOpenCandidate(flat));
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot present Canvas candidate with unusable bounds: requestId=flat-1, sceneNodeId=%1")
                                     .arg(box->getId())))
            << log.warnings().join('\n').toStdString();
    }
    EXPECT_FALSE(canvas->hasPendingOpenPresentation());
    EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    EXPECT_EQ(orbit->view, orbitView);
    EXPECT_EQ(fly->view, flyView);
    EXPECT_EQ(orbit->sceneBounds, orbitBounds);
    EXPECT_EQ(fly->sceneBounds, (mervik::SceneBridge::BoundingBox3D{-4, -4, -4, 4, 4, 4}));

    // From a locked orbit: the rollback's mode set releases the lock.
    canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Fly, ViewerCanvasManipulatorMode::Orbit, true);
    // The lock set here is released by the rollback's mode switch, even though the presentation
    // itself fails.
    orbit->setObservationPointLocked(true);
    ASSERT_TRUE(orbit->isObservationPointLocked());
    flat.requestId = "flat-2";
    EXPECT_FALSE(canvas->presentOpenCandidate(flat));
    EXPECT_FALSE(orbit->isObservationPointLocked());
}

TEST_F(CanvasOpenPresentationTest, SpawnPointBecomesHomeViewOrFallsBackToTheBounds)
{
    struct Case
    {
        const char* id;
        bool hasSpawn;
        TarsilonDataSpawnPoint spawn;
        bool spawnUsed;
        const char* warning;
    };
    // Forward (0,3,0) and up (0,0,2) are not unit length and are still accepted; only a zero
    // forward is rejected, with a warning.
    const TarsilonDataSpawnPoint front{{0, -8, 0}, {0, 3, 0}, {0, 0, 2}};
    const TarsilonDataSpawnPoint zeroForward{{0, -8, 0}, {0, 0, 0}, {0, 0, 1}};
    const Case cases[] = {
        {"spawn-front", true, front, true, nullptr},
        {"spawn-none", false, front, false, nullptr},
        {"spawn-zero", true, zeroForward, false, "Ignoring invalid data spawn point: requestId=spawn-zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Start in fly mode and away from the box: the presentation switches to orbit.
        canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Orbit, ViewerCanvasManipulatorMode::Fly, true);
        // The spy is created after the switch to fly, so it counts only the presentation's own
        // switch to orbit.
        QSignalSpy modes(canvas, &HexarCanvas::manipulatorModeChanged);
        auto r = request(c.id, c.hasSpawn);
        r.spawnPoint = c.spawn;
        WarningRecorder log;
        ASSERT_TRUE(canvas->presentOpenCandidate(r));
        EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Orbit);
        ASSERT_EQ(modes.count(), 1);
        EXPECT_EQ(modes.at(0).at(0).value<ViewerCanvasManipulatorMode>(), ViewerCanvasManipulatorMode::Orbit);
        EXPECT_EQ(orbit->sceneBounds, (mervik::SceneBridge::BoundingBox3D{-1, -1, -1, 1, 1, 1}));
        EXPECT_EQ(fly->sceneBounds, orbit->sceneBounds);
        if (c.warning)
            EXPECT_TRUE(log.contains(c.warning)) << log.warnings().join('\n').toStdString();
        else
            EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join('\n').toStdString();
        // defaultViewFromBounds is false only when the spawn point is used as home view.
        EXPECT_EQ(orbit->defaultViewFromBounds, !c.spawnUsed);
        if (c.spawnUsed) {
            // Eye at the spawn point, looking along its direction at the bounds-clamped distance.
            EXPECT_NEAR((orbit->view.eye - Point3d(0, -8, 0)).length(), 0.0, 1e-9);
            EXPECT_EQ(orbit->homeView.eye.y, -8.0);
            // With the -1..1 box its diagonal is 2√3, so the target sits twice that, 4√3, ahead of
            // the eye along +Y.
            EXPECT_NEAR(orbit->homeView.target.y - orbit->homeView.eye.y, 4.0 * std::sqrt(3.0), 1e-9);
            EXPECT_EQ(fly->homeView, orbit->homeView);
        } else {
            CameraView fitted;
            ASSERT_TRUE(orbit->currentDefaultView(fitted));
            EXPECT_NEAR((orbit->view.eye - fitted.eye).length(), 0.0, 1e-9);
            EXPECT_NEAR((orbit->view.target - fitted.target).length(), 0.0, 1e-9);
        }
        // The camera looks at the box: its unlit grey fills the centre.
        EXPECT_TRUE(near(centrePixel(), 0.8, 0.8, 0.8, 3.0 / 255.0)) << c.id;
        // Rollback returns the canvas to fly; the next two lines restore orbit and the away view
        // so each case starts from the same place as the first.
        EXPECT_TRUE(canvas->rollbackOpenPresentation(c.id));
        EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
        canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Fly, ViewerCanvasManipulatorMode::Orbit, true);
        orbit->setView(Point3d(0, 0, 20), Point3d(0, 0, 30), Vector3d(0, 1, 0));
    }
}

// The box is hidden through its group before presenting, so the report must wait for both the
// group and the box to be visible.
TEST_F(CanvasOpenPresentationTest, FirstFrameIsReportedOnceInALaterFrameWhileVisible)
{
    QSignalSpy presented(canvas, &HexarCanvas::openPresentationFramePresented);
    group->setVisible(false);
    ASSERT_TRUE(canvas->presentOpenCandidate(request("first")));
    // Recording the frame index here lets the test show that the report comes from a later frame,
    // not the one current at the call.
    const std::uint64_t presentedAt = frameIndex(*canvas);
    EXPECT_EQ(presented.count(), 0);
    ASSERT_TRUE(ui->frames(3));
    EXPECT_EQ(presented.count(), 0) << "reported while an ancestor is hidden";
    group->setVisible(true);
    box->setVisible(false);
    ASSERT_TRUE(ui->frames(3));
    EXPECT_EQ(presented.count(), 0) << "reported while the node is hidden";
    box->setVisible(true);
    ASSERT_TRUE(ui->frames(3));
    // Three visible frames produce exactly one report, carrying the request id and the box's node
    // id.
    ASSERT_EQ(presented.count(), 1);
    const auto result = presented.at(0).at(0).value<ViewerCanvasOpenPresentationResult>();
    EXPECT_EQ(result, (ViewerCanvasOpenPresentationResult{"first", box->getId()}));
    EXPECT_GT(frameIndex(*canvas), presentedAt);
    EXPECT_TRUE(canvas->finalizeOpenPresentation("first"));
}

TEST_F(CanvasOpenPresentationTest, RoutesOverTheBus)
{
    // The controller lives on the stack, so its bus routes to this canvas last only for this test.
    ViewerCanvasController controller(canvas, nullptr);
    QList<ViewerCanvasOpenPresentationResult> reported;
    QObject receiver;
    ZornaEventManager::registerEvent(
        ZornaEventType::OpenPresentationFramePresented,
        [&](const QVariant& p) { reported << p.toList().value(0).value<ViewerCanvasOpenPresentationResult>(); },
        &receiver, EventThreadType::GuiThread);
    using T = ZornaEventType;
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(T::PrepareOpenPresentation, request("bus-1")));
    // Prepare answers synchronously, but the first-frame report arrives later over the bus, so the
    // test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 30000));
    EXPECT_EQ(reported.value(0), (ViewerCanvasOpenPresentationResult{"bus-1", box->getId()}));
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(T::FinalizeOpenPresentation, QString("bus-2")));
    // The rollback route trims the id just as the direct call does, and afterwards bus-3 can be
    // prepared and finalized.
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(T::RollbackOpenPresentation, QString(" bus-1 ")));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(T::PrepareOpenPresentation, request("bus-3")));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(T::FinalizeOpenPresentation, QString("bus-3")));
}

} // namespace
