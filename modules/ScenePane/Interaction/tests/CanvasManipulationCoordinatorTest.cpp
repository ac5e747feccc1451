// The coordinator with scripted targets on a real offscreen viewer: registration rules, the thread
// contract, hover, drags and what a target's answers do to them.
#include "InteractionTestRig.h"
#include "MessageCapture.h"

#include <QThread>

#include <limits>
#include <thread>

using namespace interactiontest;
using State = CanvasManipulationInteractionState;
using Result = CanvasManipulationApplyResult;

namespace {

// Counts captured warnings by text. Later checks rely on a shorter text also counting the longer
// messages that contain it.
int warnings(const MessageCapture& log, const QString& text)
{
    return log.count(QtWarningMsg, text);
}

// Ids start at 1. Registering the same binding again returns its id, while the same target with a
// different context is refused with a warning.
TEST(CanvasManipulationCoordinator, RegistrationRules)
{
    MessageCapture log;
    CanvasManipulationCoordinator coordinator;
    ScriptedManipulationTarget a, b, c;
    QObject otherContext;

    const quint64 first = coordinator.registerTarget(a.binding());
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(coordinator.registerTarget(a.binding()), first) << "the same binding again";
    EXPECT_EQ(coordinator.registerTarget({&a, &otherContext, 1}), 0u) << "another context";
    EXPECT_EQ(warnings(log, "duplicate registration rejected: binding differs"), 1);

    // Each entry is refused with exactly one warning. The flags values 0 and 3 are both
    // unsupported.
    const struct {
        const char* label;
        CanvasManipulationBinding binding;
        QString warning;
    } refusals[] = {
        {"flags 0", b.binding(0), "unsupported primitive flags= 0"},
        {"flags 3", b.binding(3), "unsupported primitive flags= 3"},
        {"no target", {nullptr, &b, 1}, "target and lifetimeContext are required."},
        {"no context", {&b, nullptr, 1}, "target and lifetimeContext are required."},
    };
    for (const auto& r : refusals) {
        // Cleared each round, so each count covers only that one attempt.
        log.clear();
        EXPECT_EQ(coordinator.registerTarget(r.binding), 0u) << r.label;
        EXPECT_EQ(warnings(log, r.warning), 1) << r.label;
    }

    // Ids grow and are never handed out again.
    const quint64 second = coordinator.registerTarget(b.binding());
    EXPECT_EQ(second, 2u);
    EXPECT_TRUE(coordinator.unregisterTarget(second));
    EXPECT_FALSE(coordinator.unregisterTarget(second));
    EXPECT_FALSE(coordinator.unregisterTarget(0));
    EXPECT_FALSE(coordinator.unregisterTarget(99));
    EXPECT_EQ(coordinator.registerTarget(b.binding()), 3u);
    EXPECT_EQ(coordinator.registrationCount(), 2u);

    log.clear();
    // At the maximum id, registration fails with a warning and nothing is added.
    coordinator.setNextRegistrationIdForTesting(std::numeric_limits<quint64>::max());
    EXPECT_EQ(coordinator.registerTarget(c.binding()), 0u);
    EXPECT_EQ(warnings(log, "registration ID space exhausted."), 1);
    EXPECT_EQ(coordinator.registrationCount(), 2u);
}

// Destroying the context ends the registration and requests a render update. The request raised by
// registering is taken first, so the later check proves it came from the destruction.
TEST(CanvasManipulationCoordinator, TheLifetimeContextEndsTheRegistration)
{
    CanvasManipulationCoordinator coordinator;
    ScriptedManipulationTarget target;
    quint64 id = 0;
    {
        QObject context;
        id = coordinator.registerTarget({&target, &context, 1});
        ASSERT_NE(id, 0u);
        (void)coordinator.takeRenderUpdateRequested();
    }
    EXPECT_EQ(coordinator.registrationCount(), 0u);
    EXPECT_FALSE(coordinator.visualRegistry()->hasSlot(id));
    EXPECT_TRUE(coordinator.takeRenderUpdateRequested());
    EXPECT_FALSE(coordinator.unregisterTarget(id));
}

// `answer` starts at 42 so the check proves the worker thread really got 0 back.
TEST(CanvasManipulationCoordinator, OtherThreadsAreRefused)
{
    MessageCapture log;
    CanvasManipulationCoordinator coordinator;
    ScriptedManipulationTarget target;
    quint64 answer = 42;
    std::thread worker([&] { answer = coordinator.registerTarget(target.binding()); });
    worker.join();
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(coordinator.registrationCount(), 0u);
    EXPECT_EQ(warnings(log, "GUI-thread contract violated by registerTarget"), 1);

    // A context living on another thread is refused too.
    QThread thread;
    // Even when called from the GUI thread, a context that lives on another thread is refused.
    QObject context;
    context.moveToThread(&thread);
    EXPECT_EQ(coordinator.registerTarget({&target, &context, 1}), 0u);
    EXPECT_EQ(warnings(log, "lifetimeContext must belong to the Coordinator GUI thread."), 1);
}

// Before `rig.start` there is no render context, so the slot has no visual. Starting it builds and
// shows the visual.
TEST(CanvasManipulationCoordinator, ATargetRegisteredEarlyShowsOnceTheRenderContextExists)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(rig.coordinator.visualRegistry()->visual(id), nullptr);
    ASSERT_TRUE(rig.start());
    const CanvasManipulationVisual* visual = rig.coordinator.visualRegistry()->visual(id);
    ASSERT_NE(visual, nullptr);
    EXPECT_TRUE(visual->isShown());

    // A second target registered now gets its gizmo at once.
    ScriptedManipulationTarget late;
    const quint64 lateId = rig.coordinator.registerTarget(late.binding());
    ASSERT_NE(rig.coordinator.visualRegistry()->visual(lateId), nullptr);
    EXPECT_TRUE(rig.coordinator.visualRegistry()->visual(lateId)->isShown());
}

// `move` returning false means the event was left to the camera. `target.states` records each
// state the target was told.
TEST(CanvasManipulationCoordinator, HoverFollowsTheMouseOnlyAndTheTargetsChanges)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    const QPoint handle = rig.handlePixel(target.snapshot);

    EXPECT_FALSE(rig.move(handle)) << "the camera still sees a hover move";
    EXPECT_EQ(rig.coordinator.hoveredId(), id);
    EXPECT_EQ(target.states, (std::vector<State>{State::Hovered}));
    EXPECT_EQ(rig.coordinator.visualRegistry()->highlightedState(), State::Hovered);
    EXPECT_TRUE(rig.coordinator.takeRenderUpdateRequested());

    // Frames alone keep the hover; a move elsewhere ends it.
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.coordinator.hoveredId(), id);
    rig.move(QPoint(5, 5));
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u);
    EXPECT_EQ(target.states.back(), State::Idle);

    // cancelSession and a hidden target clear it too.
    rig.move(handle);
    rig.coordinator.cancelSession();
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u);
    rig.move(handle);
    // The revision is bumped together with the change so the next frame picks up the new snapshot.
    target.snapshot.visible = false;
    ++target.snapshot.revision;
    rig.frame();
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u);
    EXPECT_FALSE(rig.coordinator.visualRegistry()->visual(id)->isShown());
    rig.move(handle);
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u) << "a hidden handle is not picked";

    // A shown but not interactive target is drawn and never hovered.
    target.snapshot.visible = true;
    target.snapshot.interactive = false;
    ++target.snapshot.revision;
    rig.frame();
    EXPECT_TRUE(rig.coordinator.visualRegistry()->visual(id)->isShown());
    rig.move(handle);
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u);
}

// `press(at, button, buttons)` starts a drag only for the left button alone. Left together with
// right, or right alone, starts nothing.
TEST(CanvasManipulationCoordinator, ALeftDragMovesThePlaneAlongItsNormal)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    const QPoint handle = rig.handlePixel(target.snapshot);

    EXPECT_FALSE(rig.press(handle, 1, 1 | 2)) << "left and right together start nothing";
    EXPECT_FALSE(rig.press(handle, 2, 2));
    EXPECT_FALSE(rig.coordinator.hasActiveSession());
    ASSERT_TRUE(rig.press(handle));
    EXPECT_EQ(rig.coordinator.draggedId(), id);
    EXPECT_EQ(target.states.back(), State::Active);
    EXPECT_EQ(rig.coordinator.visualRegistry()->highlightedState(), State::Active);

    // The normal points up the screen: one world step is some pixels upward.
    const double sx = rig.coordinator.dragScreenAxisX();
    const double sy = rig.coordinator.dragScreenAxisY();
    const double step = rig.coordinator.dragWorldStep();
    EXPECT_DOUBLE_EQ(step, 0.04);
    EXPECT_NEAR(sx, 0.0, 0.5);
    EXPECT_LT(sy, -1.0);

    // During the drag everything of the mouse is taken.
    EXPECT_TRUE(rig.wheel(handle));
    EXPECT_TRUE(rig.press(handle, 2, 1 | 2));
    EXPECT_TRUE(rig.release(handle, 2, 1));
    EXPECT_TRUE(rig.coordinator.hasActiveSession());

    ASSERT_TRUE(rig.move(handle + QPoint(0, -40), 1));
    ASSERT_EQ(target.candidates.size(), 1u);
    // Steps are the mouse delta projected on the axis, divided by its squared length, times the
    // step. Example with sx=0 and sy=-10: -40*-10/100*0.04 = 0.16.
    const double t = -40.0 * sy / (sx * sx + sy * sy) * step;
    EXPECT_NEAR(target.candidates[0].origin.z, t, 1e-9);
    EXPECT_NEAR(target.candidates[0].origin.x, 0.0, 1e-12);
    EXPECT_EQ(target.candidates[0].width, 4.0);
    EXPECT_NEAR(target.snapshot.origin.z, t, 1e-9);

    // Candidates are relative to the press, not to the last move; frames keep the drag going.
    rig.frame();
    ASSERT_TRUE(rig.move(handle + QPoint(0, -20), 1));
    EXPECT_NEAR(target.candidates.back().origin.z, t / 2, 1e-9);
    EXPECT_TRUE(rig.coordinator.hasActiveSession());

    EXPECT_TRUE(rig.release(handle + QPoint(0, -20)));
    EXPECT_FALSE(rig.coordinator.hasActiveSession());
    // After the release the wheel and a release without a drag both pass through.
    EXPECT_FALSE(rig.wheel(handle, 0));
    EXPECT_FALSE(rig.release(handle)) << "a release without a drag goes to the camera";
}

TEST(CanvasManipulationCoordinator, WhatEndsOrKeepsADrag)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    const QPoint handle = rig.handlePixel(target.snapshot);
    // Takes a fresh frame and handle pixel, because earlier rounds move or hide the gizmo.
    auto startDrag = [&] {
        rig.frame();
        const QPoint at = rig.handlePixel(target.snapshot);
        rig.move(at);
        return rig.press(at);
    };

    // A move without the left button cancels the drag and is still taken.
    ASSERT_TRUE(startDrag());
    EXPECT_TRUE(rig.move(handle + QPoint(0, -10), 0));
    EXPECT_FALSE(rig.coordinator.hasActiveSession());

    // Unchanged keeps it.
    ASSERT_TRUE(startDrag());
    target.applyResult = Result::Unchanged;
    rig.move(handle + QPoint(0, -10), 1);
    EXPECT_TRUE(rig.coordinator.hasActiveSession());
    rig.release(handle);

    // Rejected and throwing both hide the gizmo until the next frame reads it again.
    for (auto thrown : {ScriptedManipulationTarget::Throw::Nothing, ScriptedManipulationTarget::Throw::StdException,
                        ScriptedManipulationTarget::Throw::OtherValue}) {
        MessageCapture log;
        target.applyResult = Result::Rejected;
        target.throwOnApply = thrown;
        ASSERT_TRUE(startDrag()) << int(thrown);
        rig.move(handle + QPoint(0, -10), 1);
        EXPECT_FALSE(rig.coordinator.hasActiveSession()) << int(thrown);
        EXPECT_FALSE(rig.coordinator.visualRegistry()->visual(id)->isShown()) << int(thrown);
        // Only the std exception's message carries `what()`. The shorter text covers both kinds of
        // throw.
        EXPECT_EQ(warnings(log, QString("candidate apply threw for registration %1: apply broke").arg(id)),
                  thrown == ScriptedManipulationTarget::Throw::StdException ? 1 : 0);
        EXPECT_EQ(warnings(log, "candidate apply threw for registration"),
                  thrown == ScriptedManipulationTarget::Throw::Nothing ? 0 : 1);
        // Moving away and a new frame show the gizmo again from a fresh snapshot read.
        rig.move(QPoint(1, 1));
        rig.frame();
        EXPECT_TRUE(rig.coordinator.visualRegistry()->visual(id)->isShown()) << int(thrown);
    }
    target.throwOnApply = ScriptedManipulationTarget::Throw::Nothing;
    target.applyResult = Result::Applied;

    // A change the drag did not cause ends it at the next frame.
    ASSERT_TRUE(startDrag());
    target.moveTo({0, 0, 1});
    rig.frame();
    EXPECT_FALSE(rig.coordinator.hasActiveSession());

    // Unregistering the dragged target ends the drag and tells it nothing.
    ASSERT_TRUE(startDrag());
    const std::size_t told = target.states.size();
    EXPECT_TRUE(rig.coordinator.unregisterTarget(id));
    EXPECT_FALSE(rig.coordinator.hasActiveSession());
    EXPECT_EQ(target.states.size(), told);
    EXPECT_EQ(rig.coordinator.visualRegistry()->slotCount(), 0u);
    EXPECT_EQ(rig.coordinator.visualRegistry()->pickEntryCount(), 0u);
}

TEST(CanvasManipulationCoordinator, ThrowingReadsAndNotificationsAreLogged)
{
    MessageCapture log;
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    const QPoint handle = rig.handlePixel(target.snapshot);

    // A throwing notify is logged, yet the hover is still set.
    target.throwOnNotify = ScriptedManipulationTarget::Throw::StdException;
    rig.move(handle);
    EXPECT_EQ(rig.coordinator.hoveredId(), id);
    EXPECT_EQ(warnings(log, QString("interaction state update threw for registration %1: notify broke").arg(id)), 1);

    // A throwing snapshot read is logged, hides the gizmo and clears the hover.
    target.throwOnSnapshot = ScriptedManipulationTarget::Throw::StdException;
    rig.frame();
    EXPECT_EQ(warnings(log, QString("snapshot read threw for registration %1: snapshot broke").arg(id)), 1);
    EXPECT_FALSE(rig.coordinator.visualRegistry()->visual(id)->isShown());
    EXPECT_EQ(rig.coordinator.hoveredId(), 0u);

    target.throwOnSnapshot = ScriptedManipulationTarget::Throw::OtherValue;
    rig.frame();
    // The log is not cleared, so the count includes the earlier std exception warning: 2.
    EXPECT_EQ(warnings(log, QString("snapshot read threw for registration %1").arg(id)), 2);

    target.throwOnSnapshot = ScriptedManipulationTarget::Throw::Nothing;
    rig.frame();
    EXPECT_TRUE(rig.coordinator.visualRegistry()->visual(id)->isShown());
}

// The normal is only scaled; drags along it move origin.y.
TEST(CanvasManipulationCoordinator, AnAxisPointingAtTheViewerDragsUpward)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    target.snapshot.normal = {0, -2, 0};
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    QPoint handle = rig.handlePixel(target.snapshot);
    rig.move(handle);
    ASSERT_TRUE(rig.press(handle));
    // g is the largest screen step of a world axis: here X or Z at 10 units.
    const double g = -rig.coordinator.dragScreenAxisY();
    // The axis has no horizontal component.
    EXPECT_EQ(rig.coordinator.dragScreenAxisX(), 0.0);
    EXPECT_NEAR(g, 0.04 * 150.0 / std::tan(30.0 * 3.141592653589793 / 180.0) / 10.0, 0.05);
    // The move is rounded to whole pixels, so the expected y is scaled by lround(10g)/(10g).
    // Example: g=10.39 gives 104/103.9.
    rig.move(handle + QPoint(0, -int(std::lround(10 * g))), 1);
    ASSERT_FALSE(target.candidates.empty());
    EXPECT_NEAR(target.candidates.back().origin.y, -10 * 0.04 * (std::lround(10 * g) / (10 * g)), 1e-9);
    rig.release(handle);

    // Far away and tiny, every probe is below a pixel: g is 96.
    target.moveTo({0, 1e6, 0});
    target.snapshot.width = target.snapshot.height = 1e-5;
    rig.frame();
    handle = rig.handlePixel(target.snapshot);
    rig.move(handle);
    ASSERT_EQ(rig.coordinator.hoveredId(), id);
    ASSERT_TRUE(rig.press(handle));
    EXPECT_EQ(rig.coordinator.dragWorldStep(), 1e-6);
    EXPECT_EQ(rig.coordinator.dragScreenAxisY(), -96.0);
    rig.move(handle + QPoint(0, -96), 1);
    EXPECT_NEAR(target.candidates.back().origin.y, 1e6 - 1e-6, 1e-9);
}

// After shutdown nothing is told to the target, and no registration remains or can be added. Input
// is not consumed, no render update is requested, and no continue operation remains on the viewer.
TEST(CanvasManipulationCoordinator, NothingHappensAfterShutdown)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    ASSERT_NE(rig.coordinator.registerTarget(target.binding()), 0u);
    ASSERT_TRUE(rig.start());
    const QPoint handle = rig.handlePixel(target.snapshot);
    rig.move(handle);
    ASSERT_TRUE(rig.press(handle));
    const std::size_t told = target.states.size();

    rig.coordinator.shutdown();
    EXPECT_TRUE(rig.coordinator.isShutDown());
    EXPECT_EQ(target.states.size(), told) << "no notification";
    EXPECT_EQ(rig.coordinator.registrationCount(), 0u);
    EXPECT_EQ(rig.coordinator.registerTarget(target.binding()), 0u);
    EXPECT_FALSE(rig.press(handle));
    EXPECT_FALSE(rig.wheel(handle));
    rig.coordinator.cancelSession();
    rig.frame();
    EXPECT_FALSE(rig.coordinator.takeRenderUpdateRequested());
    EXPECT_EQ(rig.viewer->getUpdateOperation()->continueOperationCount(), 0u);
}

} // namespace
