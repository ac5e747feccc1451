// Navigation on the real canvas window embedded in a widget: real mouse and key events, the real
// engine drawing a box, and frame seconds from the test clock. Runs again on a screen scaled by two
// (logical Qt pixels become device pixels).
#include "CanvasTestSupport.h"
#include "ManipulatorTestRig.h"

#include <ScenePaneCanvas/ViewerCanvasController.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <SceneBridge/Scene.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

using namespace scenepane::test;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;
const Point3d kBoxFront(0, -1, 0);

class CanvasNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        CanvasClock::setSourceForTesting([this] { return nowMs; });
        host = std::make_unique<QWidget>();
        canvas = new HexarCanvas();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(QWidget::createWindowContainer(canvas, host.get()));
        host->resize(400, 300);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas));
        ASSERT_TRUE(waitUntil([&] { return bool(canvas->viewer()); }, 30000));
        box = navtest::addBoxTo(*canvas->scene(), Point3d(-1, -1, -1), Point3d(1, 1, 1));
        orbit = canvas->orbitManipulator();
        fly = canvas->flyManipulator();
        // Half the diagonal a quarter of the distance to the box's front: the rotation factor is 0.5.
        const double s = 0.25 * 9.0 / std::sqrt(3.0);
        orbit->sceneBounds = {-s, -s, -s, s, s, s};
        orbit->setView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1));
        ratio = canvas->devicePixelRatio();
        play(2, 0);
    }
    void TearDown() override
    {
        host.reset();
        CanvasClock::setSourceForTesting({});
    }

    // Frames each `ms` after the one before; waits until each is drawn.
    void play(int frames, qint64 ms)
    {
        for (int i = 0; i < frames; ++i) {
            nowMs += ms;
            const std::uint64_t start = frameIndex(*canvas);
            canvas->requestFrame();
            ASSERT_TRUE(waitUntil([&] { return frameIndex(*canvas) > start; }, 30000));
        }
    }
    QPoint centre() const { return QPoint(canvas->width() / 2, canvas->height() / 2); }
    // A drag in steps of about ten logical pixels.
    void drag(Qt::MouseButton button, QPoint from, QPoint by, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(canvas, button, modifiers, from);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(canvas, from + by * i / 10);
        QTest::mouseRelease(canvas, button, modifiers, from + by);
    }
    Point3d screenOf(const Point3d& world)
    {
        double x = 0, y = 0;
        EXPECT_TRUE(canvas->activeManipulator()->worldToScreen(world, x, y));
        return Point3d(x, y, 0);
    }

    qint64 nowMs = 1000;
    std::unique_ptr<QWidget> host;
    HexarCanvas* canvas = nullptr; // owned by the container
    std::shared_ptr<mervik::SceneBridge::SceneNode> box;
    std::shared_ptr<AnchorOrbitManipulator> orbit;
    std::shared_ptr<FlyManipulator> fly;
    double ratio = 1.0;
};

TEST_F(CanvasNavigationTest, OrbitGesturesFollowTheMouseAndTheWheel)
{
    // A 100 px left drag turns the eye about the picked front of the box.
    drag(Qt::LeftButton, centre(), QPoint(100, 0));
    play(60, 16);
    const Vector3d offset = orbit->view.eye - kBoxFront;
    EXPECT_NEAR(offset.length(), 9.0, 1e-6);
    EXPECT_NEAR(std::atan2(std::abs(offset.x), -offset.y), 100 * ratio * 0.15 * kDeg * 2.0 * 0.5, 1e-6);

    // A middle drag keeps the grabbed point under the cursor (device pixels).
    orbit->setView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1));
    play(1, 0);
    const QPoint press = centre();
    drag(Qt::MiddleButton, press, QPoint(40, 25));
    play(60, 16);
    const Point3d seen = screenOf(kBoxFront);
    EXPECT_NEAR(seen.x, (press.x() + 40) * ratio, 1.0);
    EXPECT_NEAR(seen.y, (press.y() + 25) * ratio, 1.0);

    // A wheel notch moves towards the point under the cursor.
    orbit->setView(Point3d(0, -10, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1));
    play(1, 0);
    QWheelEvent wheel(QPointF(centre()), QPointF(canvas->mapToGlobal(centre())), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    play(60, 16);
    EXPECT_LT((orbit->view.eye - kBoxFront).length(), 9.0 - 1e-3);
    EXPECT_NEAR(orbit->view.eye.x, 0.0, 1e-6);
    EXPECT_NEAR(orbit->view.eye.z, 0.0, 1e-6);

    // Space animates to the default view.
    QTest::keyClick(canvas, Qt::Key_Space);
    EXPECT_TRUE(orbit->transitionActive);
    for (int i = 0; i < 200 && orbit->transitionActive; ++i)
        play(1, 16);
    CameraView home;
    ASSERT_TRUE(orbit->currentDefaultView(home));
    EXPECT_FALSE(orbit->transitionActive);
    EXPECT_LT((orbit->view.eye - home.eye).length(), 1e-6);
}

TEST_F(CanvasNavigationTest, KeysAndDoubleClicksSwitchModes)
{
    QSignalSpy modes(canvas, &HexarCanvas::manipulatorModeChanged);
    // Ctrl+W, keys outside the motion actions and a repeat without its press stay in orbit.
    QTest::keyClick(canvas, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Shift);
    QTest::keyClick(canvas, Qt::Key_R);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(canvas, &repeat);
    EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Orbit);
    EXPECT_EQ(modes.count(), 0);

    // W switches to fly; the next frame moves the eye by the integrated distance.
    QTest::keyPress(canvas, Qt::Key_W);
    ASSERT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(canvas->activeManipulator(), fly);
    EXPECT_EQ(fly->holdCount(FlyAction::MoveForward), 1);
    const Point3d start = fly->view.eye;
    EXPECT_LT((start - Point3d(0, -10, 0)).length(), 1e-9);
    play(1, 100);
    const double h = 0.083, b = 0.1, v = 2.0;
    const double expected = v * b - v * (1.0 - std::pow(0.5, b / h)) / (std::log(2.0) / h);
    EXPECT_NEAR((fly->view.eye - start).length(), expected, 1e-9);
    EXPECT_NEAR(fly->view.eye.y - start.y, expected, 1e-9);
    QTest::keyRelease(canvas, Qt::Key_W);
    fly->cancelNavigation();

    // A left drag turns the fly view: 0.15 degrees per device pixel.
    const Vector3d before = fly->viewDirection();
    drag(Qt::LeftButton, centre(), QPoint(60, 0));
    play(60, 16);
    const Vector3d after = fly->viewDirection();
    EXPECT_NEAR(std::atan2(after.x, after.y) - std::atan2(before.x, before.y), 60 * ratio * 0.15 * kDeg, 1e-6);

    // A double click with Shift stays in fly; a plain one returns to orbit.
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::ShiftModifier, centre());
    EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, centre());
    EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Orbit);
    EXPECT_EQ(canvas->activeManipulator(), orbit);
    EXPECT_EQ(qvariant_cast<ViewerCanvasManipulatorMode>(modes.last().at(0)), ViewerCanvasManipulatorMode::Orbit);
}

TEST_F(CanvasNavigationTest, BusRoutesSwitchModesAndOrbitAroundTheFlyEye)
{
    ViewerCanvasController controller(canvas, nullptr);
    QList<bool> locks;
    QObject receiver;
    ZornaEventManager::registerEvent(
        ZornaEventType::ObservationPointLockedChanged, [&](const QVariant& p) { locks << p.toList().value(0).toBool(); },
        &receiver, EventThreadType::GuiThread);

    ZornaEventManager::sendEvent(ZornaEventType::SetNavMode, NavMode::Fly);
    ASSERT_TRUE(waitUntil([&] { return canvas->manipulatorMode() == ViewerCanvasManipulatorMode::Fly; }));
    // Locking is ignored in fly mode.
    ZornaEventManager::sendEvent(ZornaEventType::SetObservationPointLocked, true);
    spin(50);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsObservationPointLocked));

    fly->setView(Point3d(2, -12, 1), Point3d(2, 0, 1), Vector3d(0, 0, 1));
    const Point3d flyEye = fly->view.eye;
    ZornaEventManager::sendEvent(ZornaEventType::OrbitAroundCurrentPosition);
    ASSERT_TRUE(waitUntil([&] { return canvas->manipulatorMode() == ViewerCanvasManipulatorMode::Orbit; }));
    ASSERT_TRUE(orbit->transitionActive);
    EXPECT_NEAR(orbit->transitionDuration, 0.28, 1e-9);
    EXPECT_TRUE(orbit->isObservationPointLocked());
    play(12, 30);
    EXPECT_FALSE(orbit->transitionActive);
    EXPECT_LT((orbit->view.target - flyEye).length(), 1e-6) << "the fly eye became the orbit target";
    EXPECT_LT((orbit->view.eye - flyEye).length(), 12.0);
    EXPECT_GT(orbit->view.eye.y, -12.0 - 12.0);
    EXPECT_LT(orbit->view.eye.y, flyEye.y) << "the eye moved back along the view direction";
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsObservationPointLocked));
    ASSERT_TRUE(waitUntil([&] { return !locks.isEmpty(); }));
    EXPECT_TRUE(locks.last());

    ZornaEventManager::sendEvent(ZornaEventType::SetObservationPointLocked, false);
    ASSERT_TRUE(waitUntil([&] { return !orbit->isObservationPointLocked(); }));
}

TEST_F(CanvasNavigationTest, FocusLossEndsADrag)
{
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre());
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(canvas, centre() + QPoint(10 * i, 0));
    ASSERT_EQ(orbit->interactionMode, OrbitInteractionMode::Rotate);
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(canvas, &focusOut);
    EXPECT_EQ(orbit->interactionMode, OrbitInteractionMode::Idle);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre() + QPoint(50, 0));
}

} // namespace
