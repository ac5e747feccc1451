// The orbit's translation of canvas input into gestures: event sequences and what each event gives.
#include "OrbitEvents.h"

#include "ScenePaneNavigation/OrbitInputBindings.h"

#include <gtest/gtest.h>

#include <vector>

using namespace navtest;

namespace {

using Status = OrbitGestureStatus;
using GestureKind = OrbitGestureKind;

// One input and the status expected for it; kind is compared only when a gesture is produced.
struct Step
{
    CanvasInputEvent event;
    Status status;
    GestureKind kind = GestureKind::None;
};

Step ignored(const CanvasInputEvent& e)
{
    return {e, Status::Ignored};
}
Step consumed(const CanvasInputEvent& e)
{
    return {e, Status::Consumed};
}
Step produced(const CanvasInputEvent& e, GestureKind kind)
{
    return {e, Status::Produced, kind};
}

TEST(OrbitInputBindingsTest, EventSequencesGiveTheirGestures)
{
    struct Case
    {
        const char* label;
        std::vector<Step> steps;
    };
    // Drags start past 3 px from the press: 2 px stays a click, 4 px starts one.
    const Case cases[] = {
        {"a 2 px click gives no gesture",
         {consumed(press(kLeft, 100, 100)), consumed(move(102, 100, kLeft)), consumed(release(kLeft, 102, 100))}},
        {"a drag starts beyond 3 px, moves and ends",
         {consumed(press(kLeft, 100, 100)), produced(move(104, 100, kLeft), GestureKind::DragStart),
          produced(move(106, 101, kLeft), GestureKind::DragMove), produced(release(kLeft, 106, 101), GestureKind::DragEnd),
          ignored(move(110, 110, 0))}},
        {"shift with the left button is not bound", {ignored(press(kLeft, 100, 100, kShift))}},
        {"the wheel is swallowed while a button waits for its drag",
         {consumed(press(kLeft, 100, 100)), consumed(wheel(100, 100, 120)), produced(move(110, 100, kLeft), GestureKind::DragStart),
          produced(wheel(110, 100, 120), GestureKind::Wheel)}},
        {"alt wheel is bound, control wheel is not",
         {produced(wheel(5, 5, 120, kAlt), GestureKind::Wheel), ignored(wheel(5, 5, 120, kControl))}},
        {"space alone is the home key, control+space is not",
         {produced(keyPress(0x20), GestureKind::HomeKey), ignored(keyPress(0x20, kControl)), ignored(keyPress('A'))}},
        {"another button's release is consumed and the drag goes on",
         {consumed(press(kLeft, 100, 100)), produced(move(110, 100, kLeft), GestureKind::DragStart),
          consumed(release(kMiddle, 110, 100, kLeft)), produced(move(120, 100, kLeft), GestureKind::DragMove)}},
        {"a move without the button aborts the drag",
         {consumed(press(kMiddle, 100, 100)), produced(move(110, 100, kMiddle), GestureKind::DragStart),
          produced(move(130, 100, 0), GestureKind::DragAborted), ignored(release(kMiddle, 130, 100))}},
        {"a press while dragging is consumed",
         {consumed(press(kRight, 100, 100)), produced(move(110, 100, kRight), GestureKind::DragStart),
          consumed(press(kLeft, 110, 100))}},
        {"right or modified double clicks are ignored, a left one focuses",
         {ignored(doubleClick(kRight, 5, 5)), ignored(doubleClick(kLeft, 5, 5, kShift)),
          produced(doubleClick(kLeft, 5, 5), GestureKind::DoubleClick)}},
    };
    // Fresh bindings per case, so no held button or drag leaks into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OrbitInputBindings bindings;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Steps run in order on one bindings object, so each result depends on the earlier
            // ones.
            const OrbitGesture g = bindings.translate(c.steps[i].event);
            EXPECT_EQ(g.status, c.steps[i].status) << "event " << i;
            if (c.steps[i].status == Status::Produced) {
                EXPECT_EQ(g.kind, c.steps[i].kind) << "event " << i;
            }
        }
    }
}

TEST(OrbitInputBindingsTest, GestureFieldsCarryActionMotionAndWheelDelta)
{
    OrbitInputBindings bindings;
    (void)bindings.translate(press(kLeft, 100, 100));
    // The first move past the threshold: dx from the press at 100 to 104.
    const OrbitGesture start = bindings.translate(move(104, 100, kLeft));
    EXPECT_EQ(start.action, OrbitAction::Rotate);
    EXPECT_DOUBLE_EQ(start.dx, 4.0) << "the motion counts from the press point";
    EXPECT_DOUBLE_EQ(start.dy, 0.0);
    EXPECT_DOUBLE_EQ(start.pressX, 100.0);
    const OrbitGesture next = bindings.translate(move(107, 98, kLeft));
    // Later moves count from the previous move: 107 - 104 = 3 and 98 - 100 = -2.
    EXPECT_DOUBLE_EQ(next.dx, 3.0);
    EXPECT_DOUBLE_EQ(next.dy, -2.0);
    (void)bindings.translate(release(kLeft, 107, 98));

    (void)bindings.translate(press(kRight, 0, 0));
    // A right-button drag pans.
    EXPECT_EQ(bindings.translate(move(0, 9, kRight)).action, OrbitAction::Pan);

    OrbitInputBindings wheels;
    // With only deltaX set, wheelDelta takes the horizontal 240; with both set, the vertical -120
    // is used.
    EXPECT_EQ(wheels.translate(wheel(1, 2, 0, 0, 240)).wheelDelta, 240) << "horizontal-only wheel";
    EXPECT_EQ(wheels.translate(wheel(1, 2, -120, 0, 240)).wheelDelta, -120);
    // Alt with the wheel dollies, the plain wheel zooms.
    EXPECT_EQ(wheels.translate(wheel(1, 2, 120, kAlt)).action, OrbitAction::Dolly);
    EXPECT_EQ(wheels.translate(wheel(1, 2, 120)).action, OrbitAction::Zoom);

    // Rebinding replaces; None unbinds.
    wheels.bindWheel(kControl, OrbitAction::Zoom);
    // After bindWheel, the control wheel is bound.
    EXPECT_EQ(wheels.translate(wheel(1, 2, 120, kControl)).status, Status::Produced);
    // Binding None to the left button removes it.
    wheels.bindButton(kLeft, OrbitAction::None);
    EXPECT_EQ(wheels.translate(press(kLeft, 0, 0)).status, Status::Ignored);
    // resetToDefaults drops the control wheel and restores the left button.
    wheels.resetToDefaults();
    EXPECT_EQ(wheels.translate(wheel(1, 2, 120, kControl)).status, Status::Ignored);
    EXPECT_EQ(wheels.translate(press(kLeft, 0, 0)).status, Status::Consumed);
}

} // namespace
