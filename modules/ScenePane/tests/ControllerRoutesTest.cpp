// The canvas routes over the real event bus, with and without a canvas.
#include "CanvasTestSupport.h"

#include <ScenePane/CanvasManipulationTarget.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <TarsilonCanvasOpenRecords.h>
#include <ScenePaneCanvas/ViewerCanvasController.h>

#include <SceneBridge/Scene.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QString>

using namespace scenepane::test;

namespace {

// Subscribes to the two bus announcements for as long as it lives. It records each NavModeChanged
// payload as an int and each CanvasFrameRateChanged value, in arrival order. It passes itself as
// the registration context, and the tests clear and compare its lists between steps.
struct BusRecorder : QObject {
    QList<int> navModes;
    QList<double> frameRates;
    BusRecorder()
    {
        // The payload is a list whose first element holds the NavMode. It is stored as an int so
        // that expectations can compare plain numbers. Delivery runs on the GUI thread, so the
        // lists fill only once the event loop turns, which is why the tests use spin or waitUntil
        // before reading them.
        ZornaEventManager::registerEvent(
            ZornaEventType::NavModeChanged,
            [this](const QVariant& p) { navModes << int(p.toList().value(0).value<NavMode>()); }, this,
            EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::CanvasFrameRateChanged,
            [this](const QVariant& p) { frameRates << p.toList().value(0).toDouble(); }, this, EventThreadType::GuiThread);
    }
};

using ViewerPtr = std::shared_ptr<mervik::SceneBridge::Viewer>;
using ScenePtr = std::shared_ptr<mervik::SceneBridge::Scene>;

TEST(ControllerRoutes, WithoutACanvasEveryRouteGivesItsRefusal)
{
    // With a null canvas the controller still answers every route, so each synchronous request
    // returns its refusal value instead of blocking or failing.
    ViewerCanvasController controller(nullptr, nullptr);
    BusRecorder bus;
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ViewerPtr>(ZornaEventType::GetCanvasViewer), nullptr);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ScenePtr>(ZornaEventType::GetCanvasScene), nullptr);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsObservationPointLocked));
    // With no canvas at all the refusal text is "canvas is unavailable". The shown-canvas test
    // gets "viewer is unavailable" before the first show, so the two cases stay distinguishable.
    const auto answer = ZornaEventManager::sendSyncEventValue<RenderControlDomainApplyResult>(
        ZornaEventType::ApplyCanvasRenderSettings, RenderControlCanvasSettings());
    EXPECT_FALSE(answer.applied);
    EXPECT_EQ(answer.message, "canvas is unavailable");
    ViewerCanvasOpenPresentationRequest presentation;
    presentation.requestId = "open-1";
    presentation.sceneNodeId = 7;
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PrepareOpenPresentation, presentation));
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RequestStableFrameCapture,
                                                             ViewerCanvasStableFrameCaptureRequest{"open-1", 7}));
    for (ZornaEventType route : {ZornaEventType::FinalizeOpenPresentation, ZornaEventType::RollbackOpenPresentation})
        EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(route, QString("open-1"))) << int(route);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::UnregisterCanvasManipulationTarget, quint64(1)));
    CanvasManipulationBinding binding;
    // Even a binding with a lifetime context and one primitive flag set gets 0 back, which is the
    // refusal id when no canvas exists.
    binding.lifetimeContext = &bus;
    binding.primitiveFlags = quint32(CanvasManipulationPrimitive::PlaneTranslation);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::RegisterCanvasManipulationTarget, binding), 0u);
    // sendEvent is asynchronous, so spin(50) lets both a valid mode and an out-of-range int be
    // delivered. Without a canvas neither of them leads to a NavModeChanged announcement.
    ZornaEventManager::sendEvent(ZornaEventType::SetNavMode, NavMode::Fly);
    ZornaEventManager::sendEvent(ZornaEventType::SetNavMode, 5);
    spin(50);
    EXPECT_TRUE(bus.navModes.isEmpty());
}

// Constructing the controller is expected to register each payload type under the exact name
// listed. The check compares the id found by name with the id from qMetaTypeId.
TEST(ControllerRoutes, TheControllerRegistersThePayloadTypesByName)
{
    ViewerCanvasController controller(nullptr, nullptr);
    const struct {
        const char* name;
        int id;
    } types[] = {
        {"RenderControlEffectiveSettings", qMetaTypeId<RenderControlEffectiveSettings>()},
        {"RenderControlCanvasSettings", qMetaTypeId<RenderControlCanvasSettings>()},
        {"RenderControlDomainApplyResult", qMetaTypeId<RenderControlDomainApplyResult>()},
        {"ViewerCanvasOpenPresentationRequest", qMetaTypeId<ViewerCanvasOpenPresentationRequest>()},
        {"ViewerCanvasOpenPresentationResult", qMetaTypeId<ViewerCanvasOpenPresentationResult>()},
        {"ViewerCanvasStableFrameCaptureStatus", qMetaTypeId<ViewerCanvasStableFrameCaptureStatus>()},
        {"ViewerCanvasStableFrameCaptureRequest", qMetaTypeId<ViewerCanvasStableFrameCaptureRequest>()},
        {"ViewerCanvasStableFrameCaptureResult", qMetaTypeId<ViewerCanvasStableFrameCaptureResult>()},
        {"NavMode", qMetaTypeId<NavMode>()},
        {"CanvasManipulationBinding", qMetaTypeId<CanvasManipulationBinding>()},
        {"std::shared_ptr<mervik::SceneBridge::Scene>", qMetaTypeId<ScenePtr>()},
        {"std::shared_ptr<mervik::SceneBridge::Viewer>", qMetaTypeId<ViewerPtr>()},
    };
    for (const auto& type : types)
        EXPECT_EQ(QMetaType::type(type.name), type.id) << type.name;
}

TEST(ControllerRoutes, CanvasRoutesOverTheBus)
{
    // Runs only when TARSILON_OWN_DISPLAY is set, because it needs a real window to be exposed.
    if (!onOwnDisplay())
        GTEST_SKIP();
    HexarCanvas canvas;
    ViewerCanvasController controller(&canvas, nullptr);
    BusRecorder bus;
    // Before the first show: empty pointers, and the settings answer is the viewer's refusal.
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ViewerPtr>(ZornaEventType::GetCanvasViewer), nullptr);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ScenePtr>(ZornaEventType::GetCanvasScene), nullptr);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<RenderControlDomainApplyResult>(
                  ZornaEventType::ApplyCanvasRenderSettings, RenderControlCanvasSettings())
                  .message,
              "viewer is unavailable");

    canvas.resize(160, 120);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // Once the window is exposed, the bus routes return the very pointers the canvas holds.
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ViewerPtr>(ZornaEventType::GetCanvasViewer), canvas.viewer());
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<ScenePtr>(ZornaEventType::GetCanvasScene), canvas.scene());
    EXPECT_NE(canvas.viewer(), nullptr);
    RenderControlCanvasSettings settings;
    settings.fieldOfView = 40;
    // Applying a field of view of 40 succeeds, and the canvas afterwards reports settings equal to
    // the ones sent.
    const auto answer = ZornaEventManager::sendSyncEventValue<RenderControlDomainApplyResult>(
        ZornaEventType::ApplyCanvasRenderSettings, settings);
    EXPECT_TRUE(answer.applied);
    EXPECT_EQ(canvas.renderControlSettings(), settings);

    // SetNavMode: another mode switches, the current one re-announces, an invalid value and an
    // unconvertible payload announce the current mode without switching.
    struct Case { QVariant payload; ViewerCanvasManipulatorMode mode; int announced; };
    // The cases run in order and each starts from the mode the previous one left. The first
    // switches to Fly and announces 1; the repeat only re-announces 1. The value 7 and the string
    // leave Fly in place and still announce 1. The last returns to Orbit, announcing 0, so the
    // next block starts in orbit mode.
    const Case cases[] = {
        {QVariant::fromValue(NavMode::Fly), ViewerCanvasManipulatorMode::Fly, 1},
        {QVariant::fromValue(NavMode::Fly), ViewerCanvasManipulatorMode::Fly, 1},
        {QVariant(7), ViewerCanvasManipulatorMode::Fly, 1},
        {QVariant(QStringLiteral("sideways")), ViewerCanvasManipulatorMode::Fly, 1},
        {QVariant::fromValue(NavMode::Orbit), ViewerCanvasManipulatorMode::Orbit, 0},
    };
    for (const Case& c : cases) {
        bus.navModes.clear();
        ZornaEventManager::sendEvent(ZornaEventType::SetNavMode, c.payload);
        // After the first announcement arrives, spin(20) gives a second one time to show up. That
        // way the list equality also catches duplicate announcements.
        ASSERT_TRUE(waitUntil([&] { return !bus.navModes.isEmpty(); })) << c.payload.toString().toStdString();
        spin(20);
        EXPECT_EQ(canvas.manipulatorMode(), c.mode);
        EXPECT_EQ(bus.navModes, QList<int>{c.announced}) << c.payload.toString().toStdString();
    }

    // OrbitAroundCurrentPosition: nothing in orbit mode, back to orbit from fly.
    bus.navModes.clear();
    // The canvas is in orbit mode here, so the request changes nothing and announces nothing.
    ZornaEventManager::sendEvent(ZornaEventType::OrbitAroundCurrentPosition, true);
    spin(50);
    EXPECT_TRUE(bus.navModes.isEmpty());
    // Leaves orbit mode directly on the canvas, without the bus, so that the next request has a
    // mode to bring back to orbit and must announce it.
    canvas.switchManipulatorMode(ViewerCanvasManipulatorMode::Orbit, ViewerCanvasManipulatorMode::Fly, true);
    ZornaEventManager::sendEvent(ZornaEventType::OrbitAroundCurrentPosition, true);
    ASSERT_TRUE(waitUntil([&] { return !bus.navModes.isEmpty(); }));
    EXPECT_EQ(canvas.manipulatorMode(), ViewerCanvasManipulatorMode::Orbit);

    // Frame rates reach the bus (66); hiding reports -1.
    ASSERT_TRUE(waitUntil([&] { return !bus.frameRates.isEmpty(); }, 30000));
    // The first rate reported once frames are running must be positive.
    EXPECT_GT(bus.frameRates.first(), 0.0);
    canvas.hide();
    // Hiding stops the loop; the last reported rate becomes -1.
    ASSERT_TRUE(waitUntil([&] { return bus.frameRates.last() == -1.0; }));
}

} // namespace
