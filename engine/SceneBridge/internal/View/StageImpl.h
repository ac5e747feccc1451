// The implementation of a stage: its pixel rectangle in the viewer and its 2D or 3D half, which holds
// the engine scene view and the relative rectangle the engine is given. Render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Records.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class Camera;
class Camera2dImpl;
class Camera3dImpl;
class Stage;
class Viewer3dImpl;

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
    // Per-frame work of a 3D stage (the orientation cube's flight and layout).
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

private:
    // Pixel rectangle -> relative rectangle of the half, with updates (setSize, setPosition).
    void storeRelative();
    // NDC-to-screen matrix of a 3D stage and the cube's layout.
    void afterLayout();
};

} // namespace mervik::SceneBridge
