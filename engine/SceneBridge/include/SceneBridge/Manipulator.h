// The input interface through which a stage's camera is steered: the window forwards its pointer,
// wheel, key, resize and touch events to the manipulator installed in the stage
// (Stage::setManipulator). Positions are viewer pixels, y down.
#pragma once

#include <SceneBridge/Records.h>

namespace mervik::SceneBridge {

class Stage;

class Manipulator
{
public:
    Manipulator() = default;
    Manipulator(const Manipulator&) = default;
    Manipulator& operator=(const Manipulator&) = default;
    virtual ~Manipulator();

    virtual void onMouseMove(int x, int y) = 0;
    virtual void onMouseWheel(int x, int y, int delta) = 0;
    // button: 1 primary, 2 and 4 the others.
    virtual void onMousePress(int x, int y, unsigned button, unsigned modifiers) = 0;
    virtual void onMouseRelease(int x, int y) = 0;
    virtual void onKeyPress(int key, unsigned modifiers) = 0;
    virtual void onKeyRelease(int key) = 0;
    virtual void onResize(int width, int height) = 0;
    virtual void onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc) = 0;

    // The stage that installed this manipulator, or null.
    Stage* getStage() const { return stage; }

protected:
    friend class Stage;
    // Non-owning back-pointer: the stage owns the manipulator, never the reverse.
    Stage* stage = nullptr;
};

} // namespace mervik::SceneBridge
