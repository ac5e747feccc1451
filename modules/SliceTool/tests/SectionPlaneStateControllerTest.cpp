// The section plane's state controller on the real event bus, over the call-recording engine: the
// candidate-presentation handshake, elevation limits and activation preconditions.
#include "SliceToolTestSupport.h"

#include <ScenePane/CanvasPointerMetaTypes.h>
#include <TarsilonDataLoadRecords.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace mervik::SceneBridge;

namespace {

// Adds nothing to SectionPlaneSceneTest, which supplies controller, stub, present, send104 and
// send105.
class SectionPlaneStateControllerTest : public SectionPlaneSceneTest
{
};

TEST_F(SectionPlaneStateControllerTest, ActivationStartsAtTheTopAndNeedsAFootprint)
{
    EXPECT_FALSE(controller->setActive(true)) << "no presented data";

    // A model with zero height (min z = max z = 2) is still accepted, and the plane starts at the
    // top, elevation 2.
    auto node = present({0, 0, 2, 10, 10, 2});
    ASSERT_TRUE(controller->setActive(true)) << "a flat model is accepted";
    EXPECT_EQ(controller->state().elevation, 2.0);
    EXPECT_EQ(node->getData(SceneDataType::Clip).size(), 1u);
    EXPECT_TRUE(controller->deactivate());
    EXPECT_FALSE(node->isDataExist(SceneDataType::Clip));

    // Zero width in x (both 3) is refused and the phase stays Inactive: the footprint needs extent
    // in x, while zero extent in z is allowed.
    present({3, 0, 0, 3, 10, 4});
    EXPECT_FALSE(controller->setActive(true)) << "minX == maxX";
    EXPECT_EQ(controller->state().phase, SectionPlanePhase::Inactive);
}

TEST_F(SectionPlaneStateControllerTest, CandidatePresentationHandshake)
{
    // Inactive: 104 then 105 restores nothing and reports restored.
    QSignalSpy finished(controller.get(), &SectionPlaneStateController::candidatePresentationSuspensionFinished);
    // A blank id is refused; the pending id may be sent again, but a different id is refused while
    // one is pending, and so is activation.
    EXPECT_FALSE(send104(QStringLiteral("  ")));
    EXPECT_TRUE(send104(QStringLiteral("a")));
    EXPECT_TRUE(send104(QStringLiteral("a"))) << "same id again";
    EXPECT_FALSE(send104(QStringLiteral("b"))) << "another id while pending";
    EXPECT_FALSE(controller->setActive(true));
    // Only the pending id ends the suspension; while inactive there is nothing to restore, so the
    // single finished signal carries true.
    EXPECT_FALSE(send105(QStringLiteral("b")));
    EXPECT_TRUE(send105(QStringLiteral("a")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    EXPECT_TRUE(send105(QStringLiteral("a"))) << "nothing pending";

    // Active: the plane steps aside and comes back with its elevation and side.
    auto node = present();
    ASSERT_TRUE(controller->setActive(true));
    ASSERT_EQ(controller->setElevation(1.5, true), SectionPlaneCommandResult::Applied);
    ASSERT_EQ(controller->setKeepSide(SectionPlaneKeepSide::Reversed), SectionPlaneCommandResult::Applied);
    // While active, 104 removes the clip from the node; 105 brings the plane back with the
    // elevation 1.5 and Reversed side set before.
    EXPECT_TRUE(send104(QStringLiteral("c")));
    EXPECT_FALSE(node->isDataExist(SceneDataType::Clip));
    EXPECT_TRUE(send105(QStringLiteral("c")));
    EXPECT_TRUE(controller->isActive());
    EXPECT_EQ(controller->state().elevation, 1.5);
    EXPECT_EQ(controller->state().definition.keepSide, SectionPlaneKeepSide::Reversed);

    // The presented data changed meanwhile: 105 answers false and the plane stays off.
    EXPECT_TRUE(send104(QStringLiteral("d")));
    // Presenting again during the suspension makes 105 answer false; the plane stays off and
    // nothing is left pending.
    present();
    EXPECT_FALSE(send105(QStringLiteral("d")));
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(controller->isCandidateSuspensionPending());
}

TEST_F(SectionPlaneStateControllerTest, CleanupDiagnosticsNeverBlockTheNextModel)
{
    auto node = present();
    ASSERT_TRUE(controller->setActive(true));
    // Foreign clip data joins the node: cleanup leaves it alone and reports diagnostics.
    auto foreign = std::make_shared<SceneClipData>(IdManager::getInstance().getId(), stub.scene->getId());
    ASSERT_EQ(node->addData(foreign), ResultCode::Success);
    EXPECT_TRUE(send104(QStringLiteral("first")));
    EXPECT_FALSE(controller->isActive());

    // The load fails: the suspension ends, and the next load is accepted.
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadFailed, DataLoadFailure{QStringLiteral("first"), {}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isCandidateSuspensionPending());
    EXPECT_TRUE(send104(QStringLiteral("second")));

    // Success for the pending id ends the suspension without restoring.
    QSignalSpy finished(controller.get(), &SectionPlaneStateController::candidatePresentationSuspensionFinished);
    DataLoadResult loaded;
    loaded.requestId = QStringLiteral("second");
    loaded.sceneNodeId = stub.id;
    // Success for the pending id and the stub's node ends the suspension with one finished signal
    // carrying false: nothing is restored.
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, loaded);
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.first().at(0).toBool());

    // A cancelled load ends a pending suspension too.
    EXPECT_TRUE(send104(QStringLiteral("third")));
    // The cancellation carries no id, yet it ends the pending suspension.
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadCanceled, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isCandidateSuspensionPending());
}

TEST_F(SectionPlaneStateControllerTest, ElevationLimitsAndNotifications)
{
    // Presented heights run from -1 to 4, which become the elevation limits.
    present({0, 0, -1, 10, 10, 4});
    ASSERT_TRUE(controller->setActive(true));
    auto* notifications = UxNotificationManager::getInstance();
    QWidget window;
    window.resize(640, 480);
    window.show();
    notifications->setHostWidget(&window);
    const int before = notifications->getNotificationIds().size();

    EXPECT_EQ(controller->setElevation(std::numeric_limits<double>::quiet_NaN(), false),
              SectionPlaneCommandResult::Rejected);
    // Reaching the minimum with true, the flag the message ties to the flyout, applies without any
    // notice.
    EXPECT_EQ(controller->setElevation(-1.0, true), SectionPlaneCommandResult::Applied);
    EXPECT_EQ(notifications->getNotificationIds().size(), before) << "the flyout shows no limit notice";

    // With false, the minimum itself and anything below it report MinimumReached, clamp to -1 and
    // show a single notice, the second call extending it.
    EXPECT_EQ(controller->setElevation(-1.0, false), SectionPlaneCommandResult::MinimumReached);
    EXPECT_EQ(controller->setElevation(-5.0, false), SectionPlaneCommandResult::MinimumReached);
    EXPECT_EQ(controller->state().elevation, -1.0);
    EXPECT_EQ(notifications->getNotificationIds().size(), before + 1) << "one notice, extended";

    // 9 clamps to the maximum 4; its notice takes the place of the minimum one, so the count
    // doesn't grow.
    EXPECT_EQ(controller->setElevation(9.0, false), SectionPlaneCommandResult::MaximumReached);
    EXPECT_EQ(controller->state().elevation, 4.0);
    EXPECT_EQ(notifications->getNotificationIds().size(), before + 1) << "the other limit replaces it";

    EXPECT_EQ(controller->setElevation(2.0, false), SectionPlaneCommandResult::Applied);
    EXPECT_EQ(notifications->getNotificationIds().size(), before);

    // Another model presented while active switches the plane off.
    DataLoadResult other;
    other.requestId = QStringLiteral("x");
    // A success for another node (stub.id + 1000) switches the active plane off.
    other.sceneNodeId = stub.id + 1000;
    ZornaEventManager::sendEvent(ZornaEventType::DataLoadSucceeded, other);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isActive());
    notifications->removeHostWidget(0);
}

} // namespace
