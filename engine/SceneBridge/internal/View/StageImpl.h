// The implementation of a stage: its pixel rectangle in the viewer and its 2D or 3D half, which holds
// the engine scene view and the relative rectangle the engine is given. Render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Records.h>
#include <SceneBridge/StageCubeHelper.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class Camera;
class Camera2dImpl;
class Camera3dImpl;
class CameraMoveToBoxController;
class CubeHelperStage;
struct CubeHelperCameraAction;
class Stage;
class Stage3dImpl;
class Viewer3dImpl;

// A 3D viewer's stage order, for stages that join it without Viewer::addStage (the orientation cube):
// add appends the half unless its id is there (an invalid half is ignored); remove drops every entry of
// the id. Defined with the viewer.
void addStage3dImpl(Viewer3dImpl& viewer, const std::shared_ptr<Stage3dImpl>& half);
void removeStage3dImpl(Viewer3dImpl& viewer, std::uint64_t stageId);

class Stage2dImpl
{
public:
    Stage2dImpl(std::uint64_t sceneId, std::shared_ptr<Camera2dImpl> camera);
    bool isValid() const { return id && sceneId && sceneView; }
    bool update();
    Hxr2dSceneViewHandle viewHandle() const { return sceneView ? sceneView->handle() : nullptr; }

    std::uint64_t id = 0;
    std::uint64_t sceneId = 0;
    double relX = 0, relY = 0, relWidth = 1, relHeight = 1;
    std::shared_ptr<hxr2d::HxrSceneView> sceneView;
    std::shared_ptr<Camera2dImpl> camera;
};

class Stage3dImpl
{
public:
    Stage3dImpl(std::uint64_t sceneId, std::shared_ptr<Camera3dImpl> camera);
    bool isValid() const { return id && sceneId && sceneView; }
    bool update();
    Hxr3dSceneViewHandle viewHandle() const { return sceneView ? sceneView->handle() : nullptr; }

    std::uint64_t id = 0;
    std::uint64_t sceneId = 0;
    float relX = 0, relY = 0, relWidth = 1, relHeight = 1;
    std::shared_ptr<hxr3d::HxrSceneView> sceneView;
    std::shared_ptr<Camera3dImpl> camera;
};

class StageImpl
{
public:
    StageImpl(const std::shared_ptr<Camera>& camera);

    // Lays the stage out for a viewer of that size (on add and on every viewer resize).
    void applyViewerSize(std::uint32_t width, std::uint32_t height);
    void setSize(std::uint32_t width, std::uint32_t height);
    void setPosition(std::uint32_t x, std::uint32_t y);
    void attachViewer3d(Stage* stage, Viewer3dImpl* viewer);
    // Also takes the orientation cube down.
    void detachViewer3d();
    // Per-frame work of a 3D stage: the orientation cube's flight advances (not on a discontinuity)
    // and the cube is laid out and turned with the camera.
    void onFrame(const RenderFrameContext& context);
    bool update();
    // The kind of the scene, when its context is recorded.
    bool sceneKind(SceneType& type) const;

    std::uint64_t id = 0;
    std::uint64_t sceneId = 0;
    std::shared_ptr<Stage2dImpl> half2d;
    std::shared_ptr<Stage3dImpl> half3d;
    std::shared_ptr<Camera> camera;
    std::uint32_t viewerWidth = 0, viewerHeight = 0;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    Stage* owner = nullptr;          // set while attached to a 3D viewer
    Viewer3dImpl* viewer3d = nullptr; // likewise

    // The orientation cube (present means enabled), its running camera flight and its last config
    // (src/View/StageCubeHelper.cpp).
    std::shared_ptr<CubeHelperStage> cube;
    std::shared_ptr<CameraMoveToBoxController> cameraMove;
    StageCubeHelperConfig cubeConfig;

    bool isAttached() const { return owner && viewer3d; }
    ResultCode enableCube(const StageCubeHelperConfig& config);
    void disableCube();
    ResultCode setCubeConfig(const StageCubeHelperConfig& config);
    bool cubeMouseMove(int x, int y);
    bool cubeMousePress(int x, int y);
    bool cubeSelectAction(StageCubeHelperAction action);
    void interruptCubeFlight(StageCubeHelperInterruptSource source);
    // Turns the cube's action into the running flight; whether one was started.
    bool startCubeFlight(const CubeHelperCameraAction& action);
    void relayoutCube();

private:
    void clearCubeHighlight();

    // Pixel rectangle -> relative rectangle of the half, with updates (setSize, setPosition).
    void storeRelative();
    // NDC-to-screen matrix of a 3D stage and the cube's layout.
    void afterLayout();
};

} // namespace mervik::SceneBridge
