// A manipulation target registered over the bus on the real canvas: its gizmo drawn over a model,
// hovered and dragged with real mouse events. Runs again on a screen scaled by two.
#include "CanvasTestSupport.h"
#include "ManipulatorTestRig.h"
#include "ScriptedManipulationTarget.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneInteraction/CanvasManipulationCoordinator.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QFocusEvent>

using namespace scenepane::test;
using interactiontest::ScriptedManipulationTarget;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

const Point3d kEye(0, -8, 4);

class CanvasManipulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        embedded = std::make_unique<EmbeddedCanvas>(400, 300);
        canvas = embedded->canvas;
        ASSERT_TRUE(canvas->viewer());
        controller = std::make_unique<ViewerCanvasController>(canvas, nullptr);
        canvas->setCanvasBackground(CanvasRenderBackground{});
        box = navtest::addBoxTo(*canvas->scene(), Point3d(-1, -1, -1), Point3d(1, 1, 1), {0.8f, 0.8f, 0.8f, 1.0f});
        canvas->orbitManipulator()->setView(kEye, Point3d(0, 0, 0), Vector3d(0, 0, 1));
        ratio = canvas->devicePixelRatio();
        target.snapshot.origin = {0, 0, 0};
        target.snapshot.width = 3;
        target.snapshot.height = 3;
        target.snapshot.handlePosition = {0, 0, 1.2};
        id = ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::RegisterCanvasManipulationTarget,
                                                           target.binding());
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(frames(3));
    }
    void TearDown() override
    {
        controller.reset();
        embedded.reset();
    }

    bool frames(int count) { return embedded->frames(count); }
    CanvasManipulationCoordinator& coordinator() { return *canvas->manipulationCoordinator(); }
    // Device pixel of a world point.
    QPointF device(const Point3d& world)
    {
        double x = 0, y = 0;
        EXPECT_TRUE(canvas->activeManipulator()->worldToScreen(world, x, y));
        return QPointF(x, y);
    }
    // The window point (logical pixels) over the middle of the arrow.
    QPoint handlePoint()
    {
        const CanvasManipulationSnapshot& s = target.snapshot;
        return (device(s.handlePosition + s.normal * (0.445 / s.normal.length())) / ratio).toPoint();
    }
    QColor pixel(const QImage& frame, QPointF at) { return frame.pixelColor(int(at.x()), int(at.y())); }
    // Rows of one column around `at` (device pixels) that show the outline colour.
    int outlineRows(const QImage& frame, QPointF at, const ManipulationColor& colour)
    {
        int rows = 0;
        for (int dy = -4; dy <= 4; ++dy)
            rows += near(frame.pixelColor(int(at.x()), int(at.y()) + dy), colour[0], colour[1], colour[2], 3.0 / 255) ? 1 : 0;
        return rows;
    }
    // A left drag from the handle, `by` logical pixels in ten steps; answers the screen axis of the drag.
    QPointF dragHandle(QPoint by)
    {
        const QPoint from = handlePoint();
        QTest::mouseMove(canvas, from);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        EXPECT_TRUE(coordinator().hasActiveSession());
        EXPECT_TRUE(canvas->manipulationMouseGrab());
        const QPointF axis(coordinator().dragScreenAxisX(), coordinator().dragScreenAxisY());
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(canvas, from + by * i / 10);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + by);
        return axis;
    }

    std::unique_ptr<EmbeddedCanvas> embedded;
    HexarCanvas* canvas = nullptr; // owned by the embedding
    std::unique_ptr<ViewerCanvasController> controller;
    std::shared_ptr<mervik::SceneBridge::SceneNode> box;
    ScriptedManipulationTarget target;
    quint64 id = 0;
    double ratio = 1.0;
};

TEST_F(CanvasManipulationTest, TheGizmoIsDrawnOverTheModelAndHighlightsUnderTheMouse)
{
    const ManipulationColorPalette palette = makeManipulationColorPalette(target.snapshot.accentColor);
    const QPointF arrow = device(target.snapshot.handlePosition + Vector3d(0, 0, 0.445));
    const QPointF frontEdge = device(Point3d(0.5, -1.5, 0)); // over the box's front face
    QImage frame = drawnFrame(*canvas);
    ASSERT_FALSE(frame.isNull());
    frame.save(tarsilon::test::artifactPath("manipulation-gizmo.png"));
    const ManipulationColor& body = palette.body[0];
    EXPECT_TRUE(near(pixel(frame, arrow), body[0], body[1], body[2], 3.0 / 255)) << pixel(frame, arrow).name().toStdString();
    EXPECT_EQ(outlineRows(frame, frontEdge, palette.outline[0]), 1);

    QTest::mouseMove(canvas, handlePoint());
    EXPECT_EQ(coordinator().hoveredId(), id);
    EXPECT_EQ(target.states.back(), CanvasManipulationInteractionState::Hovered);
    frame = drawnFrame(*canvas);
    const ManipulationColor& hovered = palette.body[1];
    EXPECT_TRUE(near(pixel(frame, arrow), hovered[0], hovered[1], hovered[2], 3.0 / 255))
        << pixel(frame, arrow).name().toStdString();
    EXPECT_EQ(outlineRows(frame, frontEdge, palette.outline[1]), 2);

    QTest::mouseMove(canvas, QPoint(10, 10));
    EXPECT_EQ(coordinator().hoveredId(), 0u);

    // A binding the coordinator refuses answers 0 over the bus.
    ScriptedManipulationTarget other;
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::RegisterCanvasManipulationTarget,
                                                             other.binding(3)),
              0u);

    // Unregistering over the bus takes the gizmo away.
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::UnregisterCanvasManipulationTarget, id));
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::UnregisterCanvasManipulationTarget, id));
    frame = drawnFrame(*canvas);
    EXPECT_FALSE(near(pixel(frame, arrow), body[0], body[1], body[2], 20.0 / 255));
    EXPECT_EQ(outlineRows(frame, frontEdge, palette.outline[0]), 0);
}

TEST_F(CanvasManipulationTest, DraggingTheHandleMovesThePlaneAndNotTheCamera)
{
    const CameraView view = canvas->orbitManipulator()->view;
    const QPointF axis = dragHandle(QPoint(0, -40));
    ASSERT_FALSE(target.candidates.empty());
    // The plane moved along its normal by the projected step of the pointer's device-pixel motion.
    const double l = axis.x() * axis.x() + axis.y() * axis.y();
    const double t = (-40.0 * ratio * axis.y()) / l * 0.03;
    EXPECT_NEAR(target.snapshot.origin.z, t, 0.03 * 2.0 / std::sqrt(l));
    EXPECT_GT(target.snapshot.origin.z, 0.2);
    EXPECT_NEAR(target.snapshot.origin.x, 0.0, 1e-12);
    EXPECT_FALSE(coordinator().hasActiveSession());
    EXPECT_FALSE(canvas->manipulationMouseGrab());
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(canvas->orbitManipulator()->view.eye.isEqualTo(view.eye));
    EXPECT_TRUE(canvas->orbitManipulator()->view.target.isEqualTo(view.target));

    // Losing the focus ends a drag and its grab; the plane keeps its last pose.
    const QPoint from = handlePoint();
    QTest::mouseMove(canvas, from);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, from + QPoint(0, -10));
    ASSERT_TRUE(coordinator().hasActiveSession());
    const Point3d kept = target.snapshot.origin;
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(canvas, &focusOut);
    EXPECT_FALSE(coordinator().hasActiveSession());
    EXPECT_FALSE(canvas->manipulationMouseGrab());
    QTest::mouseMove(canvas, from + QPoint(0, -30));
    EXPECT_TRUE(target.snapshot.origin.isEqualTo(kept));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(0, -30));
}

TEST_F(CanvasManipulationTest, AHandlePointingAtTheCameraDragsUpward)
{
    // Far away and tiny, no world axis moves a pixel: 96 device pixels upward make one world step.
    const Vector3d toward = (kEye - Point3d(0, 0, 0)) / (kEye - Point3d(0, 0, 0)).length();
    target.moveTo(kEye - toward * 1e6);
    target.snapshot.normal = toward;
    target.snapshot.width = target.snapshot.height = 1e-5;
    ASSERT_TRUE(frames(2));
    const Point3d start = target.snapshot.origin;
    const QPointF axis = dragHandle(QPoint(0, -int(std::lround(96 / ratio))));
    EXPECT_EQ(axis, QPointF(0, -96));
    ASSERT_FALSE(target.candidates.empty());
    EXPECT_NEAR((target.snapshot.origin - start).dotProduct(toward), 1e-6, 1e-9);
}

} // namespace
