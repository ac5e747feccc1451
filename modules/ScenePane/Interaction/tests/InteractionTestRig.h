// A coordinator on a real offscreen viewer, stage and camera, with a manipulator as projector: the
// handles are really drawn, scaled by the screen-size operator and picked by the engine.
#pragma once

#include "ManipulatorTestRig.h"
#include "ScriptedManipulationTarget.h"

#include <ScenePaneInteraction/CanvasManipulationCoordinator.h>

#include <QPoint>

#include <gtest/gtest.h>

#include <cmath>

namespace interactiontest {

struct InteractionRig : navtest::ManipulatorRig<>
{
    InteractionRig() : navtest::ManipulatorRig<>(400, 300)
    {
        manipulator->setView({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    }

    // Builds the gizmos and draws once, so that the handles have their screen size.
    bool start()
    {
        const bool ready = coordinator.initializeRenderContext(viewer, scene, stage);
        frame();
        return ready;
    }
    // One canvas frame: snapshots read, gizmos placed, the viewer drawn.
    void frame()
    {
        coordinator.synchronizeVisuals();
        viewer->render();
    }

    // Device pixel of the middle of the target's arrow (it grows about that point).
    QPoint handlePixel(const CanvasManipulationSnapshot& s)
    {
        const double length = s.normal.length();
        double x = 0, y = 0;
        EXPECT_TRUE(manipulator->worldToScreen(s.handlePosition + s.normal * (0.445 / length), x, y));
        return QPoint(int(std::lround(x)), int(std::lround(y)));
    }

    bool send(int kind, QPoint at, int button, int buttons)
    {
        CanvasInputEvent e;
        e.kind = kind;
        e.x = at.x();
        e.y = at.y();
        e.button = button;
        e.buttons = buttons;
        return coordinator.handleInputEvent(e, manipulator.get());
    }
    bool move(QPoint at, int buttons = 0) { return send(CanvasInputEvent::MouseMove, at, 0, buttons); }
    bool press(QPoint at, int button = 1, int buttons = 1) { return send(CanvasInputEvent::MousePress, at, button, buttons); }
    bool release(QPoint at, int button = 1, int buttons = 0)
    {
        return send(CanvasInputEvent::MouseRelease, at, button, buttons);
    }
    bool wheel(QPoint at, int buttons = 1) { return send(CanvasInputEvent::Wheel, at, 0, buttons); }

    CanvasManipulationCoordinator coordinator;
};

} // namespace interactiontest
