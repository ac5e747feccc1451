// The manipulation adapter over a state controller with a presented model: registration with the
// canvas's coordinator (routes 79/80 answered by a stub), snapshots and proposed poses.
#include "SliceToolTestSupport.h"

#include "SectionPlaneManipulationAdapter.h"

#include <UxWidgets/UxNotificationManager.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <limits>

namespace {

// The canvas's manipulation coordinator as far as the bus goes.
class CoordinatorStub : public QObject
{
public:
    // The register handler records the binding and answers with `answer`. With the default 0, the
    // adapter's registrationId stays 0, as the first test checks.
    CoordinatorStub()
    {
        m_routes << ZornaEventManager::registerSyncEvent(
                        ZornaEventType::RegisterCanvasManipulationTarget,
                        [this](const QVariant& payload) {
                            // The binding is expected as the first element of a list payload.
                            bindings << payload.toList().value(0).value<CanvasManipulationBinding>();
                            return QVariant::fromValue<quint64>(answer);
                        },
                        this)
                 << ZornaEventManager::registerSyncEvent(
                        ZornaEventType::UnregisterCanvasManipulationTarget,
                        [this](const QVariant& payload) {
                            // Records each unregistered id and always answers true.
                            unregistered << payload.toList().value(0).toULongLong();
                            return QVariant(true);
                        },
                        this);
    }
    ~CoordinatorStub() override
    {
        // The routes are removed so that no later test reaches a destroyed stub.
        for (int id : m_routes)
            ZornaEventManager::removeEvent(id);
    }
    quint64 answer = 0;
    QList<CanvasManipulationBinding> bindings;
    QList<quint64> unregistered;

private:
    QList<int> m_routes;
};

class SectionPlaneAdapterTest : public SectionPlaneSceneTest
{
protected:
    void SetUp() override
    {
        SectionPlaneSceneTest::SetUp();
        adapter = std::make_unique<SectionPlaneManipulationAdapter>(controller.get());
        ASSERT_TRUE(adapter->initialize());
    }
    void TearDown() override
    {
        // The adapter goes before the base fixture tears down the controller it refers to.
        adapter.reset();
        SectionPlaneSceneTest::TearDown();
    }
    // A pose centred at (5, 5, z) with an upward normal. Only z changes between calls.
    CanvasManipulationPose poseAt(double z) const { return {{5, 5, z}, {0, 0, 1}, 1, 1}; }

    CoordinatorStub coordinator;
    std::unique_ptr<SectionPlaneManipulationAdapter> adapter;
};

// The first tryRegister gets 0 back. CanvasWidgetReady makes the adapter try again and receive 7,
// so two bindings are recorded, and the second one carries the adapter.
TEST_F(SectionPlaneAdapterTest, RegistersOnceTheCanvasAnswersAndUnregistersOnShutdown)
{
    adapter->tryRegister();
    EXPECT_EQ(adapter->registrationId(), 0u) << "the canvas is not ready yet";
    coordinator.answer = 7;
    QWidget canvas;
    ZornaEventManager::sendEvent(ZornaEventType::CanvasWidgetReady, &canvas);
    QCoreApplication::processEvents();
    ASSERT_EQ(adapter->registrationId(), 7u);
    ASSERT_EQ(coordinator.bindings.size(), 2);
    const CanvasManipulationBinding& binding = coordinator.bindings.last();
    EXPECT_EQ(binding.target, static_cast<ICanvasManipulationTarget*>(adapter.get()));
    EXPECT_EQ(binding.lifetimeContext, adapter.get());
    EXPECT_EQ(binding.primitiveFlags, 1u);
    adapter->tryRegister();
    EXPECT_EQ(coordinator.bindings.size(), 2) << "an id is held";

    // After shutdown, id 7 is unregistered and the adapter refuses both snapshots and
    // re-initialization.
    adapter->shutdown();
    EXPECT_EQ(coordinator.unregistered, QList<quint64>{7});
    EXPECT_EQ(adapter->registrationId(), 0u);
    CanvasManipulationSnapshot snapshot;
    EXPECT_FALSE(adapter->getManipulationSnapshot(snapshot));
    EXPECT_FALSE(adapter->initialize()) << "a shut-down adapter refuses everything";
}

TEST_F(SectionPlaneAdapterTest, SnapshotDescribesThePlaneAndChangesRevisionOnEveryStep)
{
    CanvasManipulationSnapshot snapshot;
    ASSERT_TRUE(adapter->getManipulationSnapshot(snapshot));
    EXPECT_FALSE(snapshot.visible) << "inactive: invisible, not interactive";
    EXPECT_FALSE(snapshot.interactive);
    EXPECT_EQ(snapshot.width, 0.0);

    // The bounds are read as x 0..10, y 2..6 and z -1..4. The origin (5, 4, 4) is the centre of
    // the footprint at the top elevation, the width of 10 is the x extent and the height of 4 is
    // the y extent.
    present({0, 2, -1, 10, 6, 4});
    ASSERT_TRUE(controller->setActive(true));
    ASSERT_TRUE(adapter->getManipulationSnapshot(snapshot));
    EXPECT_TRUE(snapshot.visible && snapshot.interactive);
    EXPECT_EQ(snapshot.origin, mervik::geometry::Point3d(5, 4, 4));
    EXPECT_EQ(snapshot.handlePosition, snapshot.origin);
    EXPECT_EQ(snapshot.normal, mervik::geometry::Vector3d(0, 0, -1)) << "the kept side is below";
    EXPECT_EQ(snapshot.width, 10.0);
    EXPECT_EQ(snapshot.height, 4.0);
    EXPECT_EQ(snapshot.accentColor, QColor(0, 120, 212));

    quint64 revision = snapshot.revision;
    // Each elevation step must strictly raise the revision.
    for (double z : {3.0, 2.5, 2.0}) {
        ASSERT_EQ(controller->setElevation(z, true), SectionPlaneCommandResult::Applied);
        ASSERT_TRUE(adapter->getManipulationSnapshot(snapshot));
        EXPECT_GT(snapshot.revision, revision) << z;
        revision = snapshot.revision;
    }
    ASSERT_EQ(controller->setKeepSide(SectionPlaneKeepSide::Reversed), SectionPlaneCommandResult::Applied);
    ASSERT_TRUE(adapter->getManipulationSnapshot(snapshot));
    EXPECT_EQ(snapshot.normal, mervik::geometry::Vector3d(0, 0, 1)) << "reversed: the normal flips";
    EXPECT_GT(snapshot.revision, revision);

    // Not initialised: no bump.
    SectionPlaneManipulationAdapter idle(controller.get(), 5);
    ASSERT_EQ(controller->setElevation(1.0, true), SectionPlaneCommandResult::Applied);
    EXPECT_EQ(idle.revision(), 5u);
}

TEST_F(SectionPlaneAdapterTest, ProposedPosesMoveTheVisiblePlaneOnly)
{
    EXPECT_EQ(adapter->applyCandidatePose(poseAt(1)), CanvasManipulationApplyResult::Rejected) << "inactive";
    present({0, 0, -1, 10, 10, 4});
    ASSERT_TRUE(controller->setActive(true));
    // A shown host window lets the clamp notice be counted.
    QWidget window;
    window.resize(640, 480);
    window.show();
    auto* notifications = UxNotificationManager::getInstance();
    notifications->setHostWidget(&window);
    const int before = notifications->getNotificationIds().size();

    EXPECT_EQ(adapter->applyCandidatePose(poseAt(1.5)), CanvasManipulationApplyResult::Applied);
    EXPECT_EQ(controller->state().elevation, 1.5);
    // A pose at 40 is clamped to the top at 4 and adds exactly one notification.
    EXPECT_EQ(adapter->applyCandidatePose(poseAt(40)), CanvasManipulationApplyResult::Applied)
        << "above the top is taken at the top";
    EXPECT_EQ(controller->state().elevation, 4.0);
    EXPECT_EQ(notifications->getNotificationIds().size(), before + 1) << "with the maximum notice";

    // A zero normal or a NaN elevation is reported as Unchanged rather than Rejected.
    CanvasManipulationPose broken = poseAt(1);
    broken.normal = {0, 0, 0};
    EXPECT_EQ(adapter->applyCandidatePose(broken), CanvasManipulationApplyResult::Unchanged);
    broken = poseAt(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(adapter->applyCandidatePose(broken), CanvasManipulationApplyResult::Unchanged);

    // Hiding the auxiliary plane removes the handle, so poses leave the elevation at 4.
    ASSERT_EQ(controller->setAuxiliaryPlaneVisible(false), SectionPlaneCommandResult::Applied);
    CanvasManipulationSnapshot snapshot;
    ASSERT_TRUE(adapter->getManipulationSnapshot(snapshot));
    EXPECT_FALSE(snapshot.visible || snapshot.interactive) << "a hidden plane has no handle";
    EXPECT_EQ(adapter->applyCandidatePose(poseAt(2)), CanvasManipulationApplyResult::Unchanged);
    EXPECT_EQ(controller->state().elevation, 4.0);
    // The host is detached before the local window is destroyed.
    notifications->removeHostWidget(0);
}

TEST_F(SectionPlaneAdapterTest, CallsFromAnotherThreadAreRefused)
{
    present();
    ASSERT_TRUE(controller->setActive(true));
    bool snapshotAnswer = true;
    CanvasManipulationApplyResult applied = CanvasManipulationApplyResult::Applied;
    // The lambda captures by reference, so wait() must finish before the results are read.
    QThread* worker = QThread::create([&] {
        CanvasManipulationSnapshot snapshot;
        snapshotAnswer = adapter->getManipulationSnapshot(snapshot);
        applied = adapter->applyCandidatePose(poseAt(1));
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_FALSE(snapshotAnswer);
    EXPECT_EQ(applied, CanvasManipulationApplyResult::Rejected);
    // The elevation stays at the activated plane's starting 4.0.
    EXPECT_EQ(controller->state().elevation, 4.0);
}

} // namespace
