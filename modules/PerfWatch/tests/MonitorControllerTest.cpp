/*
 * Runs the frame-rate capsule, the performance flyout and the monitor controller together, wired
 * as in MonitorScene, and checks what the user would see. MonitorScene builds a window, the
 * capsule, a flyout anchored to the capsule and a controller over both, connects the capsule's
 * click to toggleFlyout, and then activates the controller. The tests push frame rates through the
 * controller's FrameRateMonitor, open and close the flyout to start and stop the sampling worker
 * thread, flip the settings singleton's switches, and minimise the window. The settings manager is
 * a process-wide instance, so every test starts from all switches on.
 */
#include "MonitorWorker.h"
#include "SystemMonitorController.h"
#include "SystemPerformanceFlyout.h"
#include "TarsilonPerformanceStatusButton.h"

#include <SystemMonitorSettingsManager.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using tarsilon::test::waitUntil;

namespace {
// A main window holding the capsule, the flyout anchored to it and the controller, as the module wires them.
struct MonitorScene
{
    // Declaration order is construction order: the flyout and the controller receive the capsule
    // pointer, so the capsule must exist before them. Destruction runs in reverse, so the
    // controller goes first and the window goes last.
    QWidget window;
    // Allocated bare; the layout below reparents it to the window, which then deletes it.
    TarsilonPerformanceStatusButton* button = new TarsilonPerformanceStatusButton;
    SystemPerformanceFlyout flyout{button, true};
    SystemMonitorController controller{button, &flyout};

    MonitorScene()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(button);
        window.resize(400, 200);
        window.show();
        // The window has to be exposed before the mouse clicks in the tests can reach the capsule.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QObject::connect(button, &QAbstractButton::clicked, &controller, &SystemMonitorController::toggleFlyout);
        // Connected before activation, so a click always reaches toggleFlyout.
        controller.activate();
    }
};

// The frame-rate switch is set on whatever `on` is. With every other switch off, the flyout
// therefore still has the frame rate to show.
void setAllSwitches(bool on)
{
    auto* s = SystemMonitorSettingsManager::instance();
    s->setMonitorFrameRateVisible(true);
    s->setMonitorCpuVisible(on);
    s->setMonitorMemoryVisible(on);
    s->setMonitorGpuVisible(on);
    s->setMonitorProcessMetricsEnabled(on);
    s->setMonitorCpuSystemUsageVisible(on);
    s->setMonitorCpuFrequencyVisible(on);
    s->setMonitorCpuStaticDetailsVisible(on);
    s->setMonitorCpuProcessUsageVisible(on);
    s->setMonitorMemorySystemUsageVisible(on);
    s->setMonitorMemoryProcessUsageVisible(on);
    s->setMonitorGpuSystemUsageVisible(on);
    s->setMonitorGpuMemoryVisible(on);
    s->setMonitorGpuDedicatedSharedMemoryVisible(on);
    s->setMonitorGpuProcessMemoryVisible(on);
}
} // namespace

class MonitorController : public ::testing::Test
{
protected:
    // Runs once per suite. The guard is there because another suite in the same process may
    // already have initialised the application.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    // The settings instance outlives each test, so each test begins from a known state with
    // everything shown.
    void SetUp() override { setAllSwitches(true); }
};

TEST_F(MonitorController, FrameRatesSetTextAndLevelOnceAndOnlyWhileActive)
{
    MonitorScene scene;
    FrameRateMonitor* monitor = scene.controller.frameRateMonitor();
    QSignalSpy changes(monitor, &FrameRateMonitor::frameRateChanged);
    struct Case
    {
        double fps;
        const char* text;
        int level;
    };
    // Text and level come from the unrounded rate: 49.99 reads "FPS 50.0" but stays at level 1,
    // while exactly 50.0 gives level 0. A value of 29.9 drops to level 2.
    for (const Case& c : {Case{49.99, "FPS 50.0", 1}, Case{50.0, "FPS 50.0", 0}, Case{29.9, "FPS 29.9", 2}}) {
        monitor->updateFrameRate(c.fps);
        EXPECT_EQ(scene.button->text(), c.text) << c.fps;
        EXPECT_EQ(scene.button->level(), c.level) << c.fps;
    }
    // This value differs from the previous 29.9, so it is the fourth change. The following 60.0 is
    // fuzzy-equal to it and emits nothing.
    monitor->updateFrameRate(60.000000000001);
    monitor->updateFrameRate(60.0);
    EXPECT_EQ(changes.count(), 4) << "a fuzzy-equal rate is not passed on";

    // After shutdown the capsule shows the unknown rate at level 1, and further updates no longer
    // reach it.
    scene.controller.shutdown();
    EXPECT_EQ(scene.button->text(), "FPS N/A");
    EXPECT_EQ(scene.button->level(), 1);
    monitor->updateFrameRate(30.0);
    EXPECT_EQ(scene.button->text(), "FPS N/A") << "rates after shutdown are dropped";
}

TEST_F(MonitorController, OpenFlyoutSamplesThisMachineAndDropsOldGenerations)
{
    MonitorScene scene;
    // A click opens the flyout, checks the capsule and starts the sampling worker thread.
    QTest::mouseClick(scene.button, Qt::LeftButton);
    ASSERT_TRUE(scene.flyout.isVisible());
    EXPECT_TRUE(scene.button->isChecked());
    ASSERT_NE(scene.controller.workerThread(), nullptr);
    // The first sample arrives and fills the memory and CPU rows.
    EXPECT_TRUE(waitUntil([&] { return scene.flyout.valueLabel(7)->text() != "N/A"; }));
    EXPECT_TRUE(scene.flyout.valueLabel(7)->text().endsWith("%)"));
    EXPECT_NE(scene.flyout.valueLabel(3)->text(), "N/A");

    // A result of an older worker is dropped.
    MonitorResult stale;
    stale.cpuModel = "Stale CPU";
    // Results tagged with an earlier generation than the controller's current one are ignored. A
    // result with the current generation is applied, so its CPU model lands in row 1.
    scene.controller.deliverResult(stale, scene.controller.generation() - 1);
    EXPECT_NE(scene.flyout.valueLabel(1)->text(), "Stale CPU");
    scene.controller.deliverResult(stale, scene.controller.generation());
    EXPECT_EQ(scene.flyout.valueLabel(1)->text(), "Stale CPU");

    // A second click closes the flyout and unchecks the capsule. The worker thread is already gone
    // by the time the click returns.
    QTest::mouseClick(scene.button, Qt::LeftButton);
    EXPECT_FALSE(scene.flyout.isVisible());
    EXPECT_FALSE(scene.button->isChecked());
    EXPECT_EQ(scene.controller.workerThread(), nullptr);
}

TEST_F(MonitorController, SwitchesOffStartNoThreadAndFiveChangesRestartOnce)
{
    MonitorScene scene;
    // With only the frame rate on, opening the flyout starts no worker. Card 1 is hidden while
    // card 0, the frame-rate card, stays visible.
    setAllSwitches(false);
    scene.controller.toggleFlyout();
    EXPECT_EQ(scene.controller.workerThread(), nullptr) << "only the frame rate is shown";
    EXPECT_FALSE(scene.flyout.cardOf(1)->isVisibleTo(&scene.flyout));
    EXPECT_TRUE(scene.flyout.cardOf(0)->isVisibleTo(&scene.flyout));
    scene.controller.closeFlyout();

    setAllSwitches(true);
    scene.controller.toggleFlyout();
    const int started = scene.controller.workersStarted();
    auto* s = SystemMonitorSettingsManager::instance();
    // Five switch changes in a row must cause exactly one worker restart. The qWait after the wait
    // gives any extra restart time to show up.
    s->setMonitorGpuVisible(false);
    s->setMonitorCpuFrequencyVisible(false);
    s->setMonitorMemorySystemUsageVisible(false);
    s->setMonitorGpuMemoryVisible(false);
    s->setMonitorCpuStaticDetailsVisible(false);
    EXPECT_TRUE(waitUntil([&] { return scene.controller.workersStarted() == started + 1; }));
    QTest::qWait(50);
    EXPECT_EQ(scene.controller.workersStarted(), started + 1);
    EXPECT_FALSE(scene.flyout.isMetricVisible(9));
    scene.controller.closeFlyout();
}

TEST_F(MonitorController, MinimisingStopsSamplingAndRestoringResumesIt)
{
    MonitorScene scene;
    scene.controller.toggleFlyout();
    ASSERT_NE(scene.controller.workerThread(), nullptr);
    // Minimising stops sampling and hides the flyout but keeps the request, so restoring the
    // window reopens the flyout and restarts the worker.
    scene.window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(waitUntil([&] { return scene.controller.workerThread() == nullptr; }));
    EXPECT_FALSE(scene.flyout.isVisible());
    EXPECT_TRUE(scene.controller.isFlyoutRequested());

    scene.window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(waitUntil([&] { return scene.controller.workerThread() != nullptr; }));
    EXPECT_TRUE(scene.flyout.isVisible());
    // Only an explicit close clears the request.
    scene.controller.closeFlyout();
    EXPECT_FALSE(scene.controller.isFlyoutRequested());
}
