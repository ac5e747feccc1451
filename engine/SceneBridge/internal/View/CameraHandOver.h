// What a camera move driven from outside the manipulator (a flight, a walkthrough) does when it stops
// driving: it tells the stage's manipulator, if any, the camera's current view, without a target.
#pragma once

#include <SceneBridge/Camera.h>
#include <SceneBridge/Manipulator.h>
#include <SceneBridge/Records.h>
#include <SceneBridge/Stage.h>

namespace mervik::SceneBridge {

inline void handCameraToManipulator(const Stage& stage, const Camera& camera)
{
    if (const auto manipulator = stage.getManipulator()) {
        ExternalCameraDriveFinishDesc desc;
        desc.viewMatrix = camera.getViewMatrix3d();
        desc.hasTarget = false;
        manipulator->onExternalCameraDriveFinished(desc);
    }
}

} // namespace mervik::SceneBridge
