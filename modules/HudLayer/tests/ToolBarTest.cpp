/*
 * Tests the tool bar overlay and its controller. The lock and orbit-here buttons' tooltips and
 * enabled states follow navigation mode, loaded data and the view anchors, and the controller
 * sends requests over the event bus. The fixture sets both anchors to the mouse point and gives
 * the notification manager a host so notices can open. It records the two events the controller
 * sends and registers the controller's bus handlers. Tests drive it with real bus events settled
 * through sendAndSettle and read its outgoing requests from the BusRecorder.
 */
#include "HudTestSupport.h"

#include "ToolBarController.h"
#include "ToolBarOverlay.h"

#include <TestSupport.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ViewControlSettingsManager.h>

#include <QDir>

#include <memory>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;
using VC = ViewControlSettingsManager;

namespace {

class ToolBarTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        // Mouse-point anchors are the state in which locking applies. Later tests move both
        // anchors to the viewport centre on the shared settings manager, so TearDown puts them
        // back.
        VC::instance()->setZoomAnchor(VC::MousePoint);
        VC::instance()->setRotateAnchor(VC::MousePoint);
        host.resize(900, 600);
        // Notices need a host widget to open in; the host registered under id 0 here is removed
        // under the same id in TearDown.
        UxNotificationManager::getInstance()->setHostWidget(&host, 0);
        // Recording starts before the controller exists, so every send it makes is captured.
        bus.record(ZornaEventType::SetObservationPointLocked);
        bus.record(ZornaEventType::OrbitAroundCurrentPosition);
        controller = std::make_unique<ToolBarController>(overlay.get());
        // Without its bus handlers registered, the controller would not react to the events the
        // tests send.
        controller->registerEvents();
    }
    void TearDown() override
    {
        // The controller goes before the notification host is removed and the anchors are reset.
        controller.reset();
        UxNotificationManager::getInstance()->removeHostWidget(0);
        VC::instance()->setZoomAnchor(VC::MousePoint);
        VC::instance()->setRotateAnchor(VC::MousePoint);
        HudTest::TearDown();
    }

    QWidget host;
    BusRecorder bus;
    std::unique_ptr<ToolBarOverlay> overlay = std::make_unique<ToolBarOverlay>();
    std::unique_ptr<ToolBarController> controller;
};

TEST_F(ToolBarTest, ToolTipsAndEnabledStatesFollowTheSixStates)
{
    struct Case {
        const char* what;
        int navMode;
        bool dataLoaded;
        bool applicable;
        bool locked;
        const char* lockTip;
        const char* orbitTip;
        bool lockEnabled;
        bool orbitEnabled;
    };
    // Six states built from nav mode (0 orbit, 1 fly), data loaded, applicability and the lock
    // check. In these cases the lock button is enabled only in orbit mode with data where locking
    // applies, and orbit-here only in fly mode with data.
    const Case cases[] = {
        {"no data", 0, false, true, false,
         "After loading data, lock the current viewport target for continuous orbit viewing.",
         "After loading data, use the current fly position as an orbit target.", false, false},
        {"fly locked", 1, true, true, true, "Unlock the current viewport target. Switch to orbit mode to use it.",
         "Use the current fly position as an orbit target, then return to orbit mode.", false, true},
        {"fly unlocked", 1, true, true, false,
         "Lock the current viewport target for continuous orbit viewing. Switch to orbit mode to use it.",
         "Use the current fly position as an orbit target, then return to orbit mode.", false, true},
        {"orbit locked", 0, true, true, true, "Press L to unlock the current viewport target.",
         "Use a fly position as an orbit target. Switch to fly mode and move to the target position first.", true,
         false},
        {"orbit unlocked", 0, true, true, false,
         "Press L to lock the current viewport target for continuous orbit viewing.",
         "Use a fly position as an orbit target. Switch to fly mode and move to the target position first.", true,
         false},
        {"orbit not applicable", 0, true, false, false,
         "Rotation and zoom already use the viewport center; locking the viewport target is not needed.",
         "Use a fly position as an orbit target. Switch to fly mode and move to the target position first.", false,
         false},
    };
    ToolBarOverlay bar;
    for (const Case& c : cases) {
        // The check state is set before setToolState, because the lock tooltip's wording depends
        // on whether the button is checked.
        bar.lockButton()->setChecked(c.locked);
        bar.setToolState(c.navMode, c.dataLoaded, c.applicable);
        EXPECT_EQ(bar.lockButton()->toolTip(), QString::fromUtf8(c.lockTip)) << c.what;
        EXPECT_EQ(bar.orbitButton()->toolTip(), QString::fromUtf8(c.orbitTip)) << c.what;
        EXPECT_EQ(bar.lockButton()->isEnabled(), c.lockEnabled) << c.what;
        EXPECT_EQ(bar.orbitButton()->isEnabled(), c.orbitEnabled) << c.what;
    }
}

TEST_F(ToolBarTest, LockInFlyModeRefreshesOneNoticeAndLockFollowsTheCanvas)
{
    sendAndSettle(ZornaEventType::DataLoadSucceeded, DataLoadResult());
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode::Fly);
    // In fly mode an L request is taken (returns true) but only opens the orbit-only notice. A
    // second request keeps the same notice id rather than opening another, and nothing is sent on
    // the bus.
    EXPECT_TRUE(controller->onLockRequested());
    const int notice = controller->orbitOnlyNoticeId();
    ASSERT_GT(notice, 0);
    EXPECT_TRUE(controller->onLockRequested());
    EXPECT_EQ(controller->orbitOnlyNoticeId(), notice);
    EXPECT_TRUE(UxNotificationManager::getInstance()->hasNotification(notice));
    EXPECT_EQ(bus.count(ZornaEventType::SetObservationPointLocked), 0);

    // Orbit-here is sent in fly mode only.
    overlay->orbitButton()->click();
    // One round of processEvents lets the click's send reach the recorder.
    QCoreApplication::processEvents();
    EXPECT_EQ(bus.count(ZornaEventType::OrbitAroundCurrentPosition), 1);

    // Back to orbit closes the notice; a click asks for the lock but leaves the button until 67 arrives.
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode::Orbit);
    // -1 marks that no orbit-only notice is open.
    EXPECT_EQ(controller->orbitOnlyNoticeId(), -1);
    overlay->lockButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(bus.count(ZornaEventType::SetObservationPointLocked), 1);
    EXPECT_TRUE(bus.argument(ZornaEventType::SetObservationPointLocked).toBool());
    // The click only asks for the lock. The check state comes from ObservationPointLockedChanged,
    // which also opens the lock notice.
    EXPECT_FALSE(overlay->lockButton()->isChecked());
    sendAndSettle(ZornaEventType::ObservationPointLockedChanged, true);
    EXPECT_TRUE(overlay->lockButton()->isChecked());
    EXPECT_GT(controller->lockNoticeId(), 0);
    // A mode above 1 is ignored.
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode(2));
    EXPECT_TRUE(overlay->lockButton()->isEnabled());
}

TEST_F(ToolBarTest, BothAnchorsAtViewportCentreUnlockWithoutANotice)
{
    // Data is loaded and the canvas reports locked. The lock notice is then closed and the
    // recorded sends are cleared, so the counts below start from zero.
    sendAndSettle(ZornaEventType::DataLoadSucceeded, DataLoadResult());
    sendAndSettle(ZornaEventType::ObservationPointLockedChanged, true);
    const int lockNotice = controller->lockNoticeId();
    UxNotificationManager::getInstance()->closeNotification(lockNotice);
    QCoreApplication::processEvents();
    bus.sent.clear();

    // With only one anchor moved the lock stays. Once both sit at the viewport centre, the
    // controller unlocks, sends false, drops the notice id and disables the button.
    VC::instance()->setZoomAnchor(VC::ViewportCenter);
    EXPECT_TRUE(controller->isLocked());
    VC::instance()->setRotateAnchor(VC::ViewportCenter);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isLocked());
    ASSERT_EQ(bus.count(ZornaEventType::SetObservationPointLocked), 1);
    EXPECT_FALSE(bus.argument(ZornaEventType::SetObservationPointLocked).toBool());
    EXPECT_EQ(controller->lockNoticeId(), -1);
    EXPECT_FALSE(overlay->lockButton()->isEnabled());
    // L now passes on and sends nothing more.
    EXPECT_FALSE(controller->onLockRequested());
    QCoreApplication::processEvents();
    EXPECT_EQ(bus.count(ZornaEventType::SetObservationPointLocked), 1);
}

TEST_F(ToolBarTest, StartUpLockStateIsReadAndDroppedWhenNotApplicable)
{
    // The canvas answers the synchronous lock query with true, so the first initializeLockState
    // reads the lock as set.
    bus.answer(ZornaEventType::IsObservationPointLocked, [](const QVariant&) { return QVariant(true); });
    controller->initializeLockState();
    EXPECT_TRUE(controller->isLocked());
    VC::instance()->setZoomAnchor(VC::ViewportCenter);
    VC::instance()->setRotateAnchor(VC::ViewportCenter);
    // The anchor changes already send an unlock, as the previous test shows, so the count is
    // checked as at least one.
    controller->initializeLockState();
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isLocked());
    EXPECT_GE(bus.count(ZornaEventType::SetObservationPointLocked), 1);
}

} // namespace
