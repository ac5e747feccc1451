/*
 * Checks ZornaWindowDpiCoordinator against real shown windows. Recorder attaches to all five
 * coordinator signals, logging their emission order and counts and the old and new values carried
 * by metricsChanged. The tests cover coalescing of repeated Show events into one sync and one
 * settled sequence, syncs that emit nothing without a change unless forced, a bounded refresh
 * sequence for a window that never stops changing, suspension and forced resynchronisation,
 * fallback to widget geometry without a native window, QWindow expose events, and the signal order
 * when moving to a screen with another pixel ratio.
 */
#include "ZornaWindowDpiCoordinator.h"

#include <TestSupport.h>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Each signal appends a tag to order, so tests can check the sequence as well as counts.
struct Recorder
{
    QStringList order;
    int metrics = 0;
    int refreshes = 0;
    int settled = 0;
    // The sentinels differ from nullptr and 0.0, so the later checks prove that the first
    // metricsChanged really wrote these fields; the pointer is never dereferenced.
    QScreen* firstOldScreen = reinterpret_cast<QScreen*>(1);
    double firstOldRatio = -1.0;
    double lastNewRatio = 0.0;

    void attach(ZornaWindowDpiCoordinator& coordinator)
    {
        QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::screenChanged,
                         [this](QScreen*, QScreen*) { order << "screen"; });
        QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::devicePixelRatioChanged,
                         [this](double, double) { order << "ratio"; });
        QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::metricsChanged,
                         [this](QScreen* oldScreen, QScreen*, double oldRatio, double newRatio) {
                             order << "metrics";
                             // Post-increment makes only the first emission record its old values,
                             // while lastNewRatio follows every emission.
                             if (metrics++ == 0) {
                                 firstOldScreen = oldScreen;
                                 firstOldRatio = oldRatio;
                             }
                             lastNewRatio = newRatio;
                         });
        QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, [this] {
            order << "refresh";
            ++refreshes;
        });
        QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::transitionSettled, [this] {
            order << "settled";
            ++settled;
        });
    }
};

std::unique_ptr<QWidget> shownWindow(const QRect& geometry = QRect(100, 100, 240, 160))
{
    auto window = std::make_unique<QWidget>();
    window->setGeometry(geometry);
    window->show();
    // EXPECT rather than ASSERT, since a gtest fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    return window;
}

} // namespace

TEST(DpiCoordinator, BurstOfShowEventsGivesOneSyncAndOneSettledSequence)
{
    auto window = shownWindow();
    ZornaWindowDpiCoordinator coordinator;
    Recorder recorder;
    recorder.attach(coordinator);

    coordinator.setTargetWidget(window.get());
    QEvent show(QEvent::Show);
    // Three identical Show events in a row must collapse into a single sync.
    for (int i = 0; i < 3; ++i)
        coordinator.notifyWidgetEvent(&show);
    ASSERT_TRUE(waitUntil([&] { return recorder.settled == 1; }));
    // Spinning after settling gives any late duplicate emissions time to show up before the counts
    // are checked.
    spin(120);

    EXPECT_EQ(recorder.metrics, 1);
    EXPECT_EQ(recorder.settled, 1);
    EXPECT_GE(recorder.refreshes, 3);
    // The settle sequence ticks at least three times and no more than six, the cap the
    // moving-window test pins down.
    EXPECT_LE(recorder.refreshes, 6);
    // A new target reports the previous state as unknown.
    EXPECT_EQ(recorder.firstOldScreen, nullptr);
    // A fresh target reports its previous state as null screen and ratio 0.
    EXPECT_EQ(recorder.firstOldRatio, 0.0);
    EXPECT_EQ(coordinator.getCurrentScreen(), window->windowHandle()->screen());
    EXPECT_DOUBLE_EQ(coordinator.getCurrentDevicePixelRatio(), window->windowHandle()->devicePixelRatio());
    EXPECT_EQ(recorder.order.first(), "screen");
    EXPECT_EQ(recorder.order.last(), "settled");
}

TEST(DpiCoordinator, UnforcedSyncWithoutChangeEmitsNothing)
{
    auto window = shownWindow();
    ZornaWindowDpiCoordinator coordinator;
    coordinator.setTargetWidget(window.get());
    QSignalSpy settled(&coordinator, &ZornaWindowDpiCoordinator::transitionSettled);
    ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));

    QSignalSpy metrics(&coordinator, &ZornaWindowDpiCoordinator::metricsChanged);
    // With screen and ratio unchanged an unforced sync stays silent, while a forced one emits
    // metricsChanged anyway.
    coordinator.syncState(false);
    EXPECT_EQ(metrics.count(), 0);
    coordinator.syncState(true);
    EXPECT_EQ(metrics.count(), 1);
}

TEST(DpiCoordinator, WindowThatKeepsMovingSettlesAfterSixTicks)
{
    auto window = shownWindow();
    ZornaWindowDpiCoordinator coordinator;
    coordinator.setTargetWidget(window.get());
    QSignalSpy firstSettled(&coordinator, &ZornaWindowDpiCoordinator::transitionSettled);
    ASSERT_TRUE(waitUntil([&] { return firstSettled.count() == 1; }));

    int refreshes = 0;
    int settled = 0;
    // Each refresh tick widens the window by 7 pixels, so its geometry never stops changing during
    // the sequence.
    QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, window.get(), [&] {
        ++refreshes;
        window->resize(window->width() + 7, window->height());
    });
    QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::transitionSettled, window.get(), [&] { ++settled; });
    // The forced sync starts a new refresh sequence, which must still settle after exactly six
    // ticks.
    coordinator.syncState(true);
    ASSERT_TRUE(waitUntil([&] { return settled == 1; }));
    EXPECT_EQ(refreshes, 6);
}

TEST(DpiCoordinator, SuspensionStopsTheSequenceAndResumingForcesASync)
{
    auto window = shownWindow();
    ZornaWindowDpiCoordinator coordinator;
    Recorder recorder;
    recorder.attach(coordinator);
    coordinator.setTargetWidget(window.get());
    // Suspend right after the first tick of the sequence.
    QMetaObject::Connection suspendOnce;
    // The connection disconnects itself on first use, so later ticks after resuming are not
    // suspended again.
    suspendOnce = QObject::connect(&coordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested,
                                   &coordinator, [&] {
                                       QObject::disconnect(suspendOnce);
                                       coordinator.setRefreshSuspended(true);
                                   });
    ASSERT_TRUE(waitUntil([&] { return recorder.refreshes == 1; }));
    EXPECT_TRUE(coordinator.getRefreshSuspended());

    QEvent show(QEvent::Show);
    // A Show event and a native DPI change arriving while suspended must not start ticks or emit
    // metrics.
    coordinator.notifyWidgetEvent(&show);
    coordinator.notifyNativeDpiChanged();
    spin(150);
    EXPECT_EQ(recorder.refreshes, 1);
    EXPECT_EQ(recorder.settled, 0);
    EXPECT_EQ(recorder.metrics, 1);

    // Resuming forces a sync, so metricsChanged fires a second time although nothing changed.
    coordinator.setRefreshSuspended(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.settled == 1; }));
    EXPECT_EQ(recorder.metrics, 2);
}

TEST(DpiCoordinator, TargetWithoutNativeWindowFallsBackToWidgetGeometry)
{
    QWidget widget;
    widget.setGeometry(30, 40, 100, 80);
    // The widget is never shown, so it has no native window.
    ASSERT_EQ(widget.windowHandle(), nullptr);
    ZornaWindowDpiCoordinator coordinator;
    QSignalSpy metrics(&coordinator, &ZornaWindowDpiCoordinator::metricsChanged);
    coordinator.setTargetWidget(&widget);
    ASSERT_TRUE(waitUntil([&] { return metrics.count() == 1; }));
    // The coordinator must not create a native window for the widget while resolving its screen.
    EXPECT_EQ(widget.windowHandle(), nullptr);
    // Without a native window the screen is the one under the centre of the frame geometry.
    EXPECT_EQ(coordinator.getCurrentScreen(), QGuiApplication::screenAt(widget.frameGeometry().center()));
}

TEST(DpiCoordinator, QWindowTargetFollowsExposeEvents)
{
    QWindow window;
    window.setGeometry(50, 50, 120, 90);
    ZornaWindowDpiCoordinator coordinator;
    coordinator.setTargetWindow(&window);
    QSignalSpy metrics(&coordinator, &ZornaWindowDpiCoordinator::metricsChanged);
    ASSERT_TRUE(waitUntil([&] { return metrics.count() == 1; }));

    QEvent expose(QEvent::Expose);
    QEvent unrelated(QEvent::Resize);
    // A Resize event is ignored; only Expose makes the coordinator resynchronise.
    coordinator.notifyWindowEvent(&unrelated);
    spin(30);
    EXPECT_EQ(metrics.count(), 1);
    coordinator.notifyWindowEvent(&expose);
    ASSERT_TRUE(waitUntil([&] { return metrics.count() == 2; }));
    EXPECT_EQ(coordinator.getTargetWindow(), &window);
    EXPECT_EQ(coordinator.getTargetWidget(), nullptr);
}

TEST(TwoScreensDpiCoordinator, MoveToScreenWithOtherRatioEmitsInOrderAndSettles)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs two screens";
    QScreen* other = screens.at(1);
    auto window = shownWindow();
    ZornaWindowDpiCoordinator coordinator;
    coordinator.setTargetWidget(window.get());
    QSignalSpy first(&coordinator, &ZornaWindowDpiCoordinator::transitionSettled);
    ASSERT_TRUE(waitUntil([&] { return first.count() == 1; }));
    const double before = coordinator.getCurrentDevicePixelRatio();
    // The test is meaningful only when the second screen has a different pixel ratio.
    ASSERT_FALSE(qFuzzyCompare(before, other->devicePixelRatio())) << "the screens must differ in pixel ratio";

    Recorder recorder;
    recorder.attach(coordinator);
    window->windowHandle()->setScreen(other);
    ASSERT_TRUE(waitUntil([&] { return recorder.settled == 1; }));
    spin(60);

    ASSERT_GE(recorder.order.size(), 4);
    // Screen, ratio and metrics must come first and in this order, before any refresh ticks.
    EXPECT_EQ(recorder.order.mid(0, 3), (QStringList{"screen", "ratio", "metrics"}));
    EXPECT_GE(recorder.refreshes, 3);
    EXPECT_EQ(recorder.settled, 1);
    EXPECT_EQ(coordinator.getCurrentScreen(), other);
    EXPECT_DOUBLE_EQ(recorder.lastNewRatio, other->devicePixelRatio());
}
