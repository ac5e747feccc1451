// What the camera-control tests share on the recording engine: a 3D stage on an 800 x 600 viewer
// whose camera sits at (0, 0, 10) looking along -Z, the scripted orientation cube (ScriptedCube.h)
// installed as the cube factory while a rig lives, and a manipulator that records the camera
// hand-overs it is told about.
#pragma once

#include "ScriptedCube.h"
#include "support/TestIds.h"

#include <SceneBridge/Manipulator3d.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "View/CameraImpl.h"
#include "View/CameraMoveToBoxController.h"
#include "View/StageImpl.h"

#include <hexar/HexarRecorder.h>

#include <memory>

namespace mervik::SceneBridge::test {

// Counts the camera hand-overs and keeps the last.
class HandOverManipulator : public Manipulator3d
{
public:
    void onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc) override
    {
        ++handOvers;
        last = desc;
        Manipulator3d::onExternalCameraDriveFinished(desc);
    }
    int handOvers = 0;
    ExternalCameraDriveFinishDesc last;
};

struct StageRig
{
    explicit StageRig(bool addToViewer = true, std::uint32_t width = 800, std::uint32_t height = 600)
        : viewer(freshId(), RenderViewerConfig{0, width, height}, false)
    {
        CubeHelperStage::setFactory([this](const Stage& main, const StageCubeHelperConfig&) {
            if (!cubesAvailable)
                return std::shared_ptr<CubeHelperStage>();
            lastCube = ScriptedCube::make(main.getId());
            return std::shared_ptr<CubeHelperStage>(lastCube);
        });
        viewer.resize(width, height);
        camera->setViewMatrix3d(lookAtView(geometry::Point3d(0, 0, 10), geometry::Point3d(0, 0, 0),
                                           geometry::Vector3d(0, 1, 0)));
        stage->setManipulator(manipulator);
        if (addToViewer)
            viewer.addStage(stage);
    }
    ~StageRig() { CubeHelperStage::setFactory(nullptr); }

    // The scene's box as the engine reports it.
    static void setSceneBox(std::initializer_list<float> box)
    {
        float b[6] = {};
        std::copy(box.begin(), box.end(), b);
        hexar::recorder::setNodeWorldBounding(true, b);
    }
    // One frame's per-frame work of the stage with a chosen step.
    void frame(double deltaSeconds, bool discontinuity = false)
    {
        stage->impl()->onFrame(RenderFrameContext{++frameIndex, deltaSeconds, discontinuity});
    }
    ViewFrame view() const
    {
        ViewFrame f;
        readViewFrame(camera->getViewMatrix3d(), f);
        return f;
    }

    bool cubesAvailable = true;
    std::shared_ptr<ScriptedCube> lastCube;
    Viewer viewer;
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    std::shared_ptr<HandOverManipulator> manipulator = std::make_shared<HandOverManipulator>();
    std::uint64_t frameIndex = 0;
};

} // namespace mervik::SceneBridge::test
