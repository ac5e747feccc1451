// The orientation cube's own stage: a small square stage with its own 3D scene and camera, laid over a
// corner of a main 3D stage and drawn after it. The main stage drives it (enable, layout, hover, press,
// named actions, Stage's cube operations); a chosen piece answers a CubeHelperCameraAction, which the
// main stage turns into a camera flight. Render thread only.
//
// The cube's visuals (pieces, picking, highlight colours, turning with the main camera) are not built
// yet: until they are, create answers an empty pointer and the piece operations below answer false.
// setFactory replaces what create builds (tests script a cube behind the same operations).
#pragma once

#include <SceneBridge/StageCubeHelper.h>
#include <SceneBridge/Stage.h>

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace mervik::SceneBridge {

class Viewer3dImpl;

enum class CubeHelperCameraActionType : std::int32_t { None = 0, ViewFromDirection = 1, RollMinus90 = 2, RollPlus90 = 3 };

// What a chosen piece asks of the main camera. For ViewFromDirection: direction points from the scene
// towards the eye wanted, up is the preferred up. Zero vectors for the rolls.
struct CubeHelperCameraAction
{
    CubeHelperCameraActionType type = CubeHelperCameraActionType::None;
    geometry::Vector3d direction;
    geometry::Vector3d up;
};

class CubeHelperStage : public Stage
{
public:
    using Factory =
        std::function<std::shared_ptr<CubeHelperStage>(const Stage& mainStage, const StageCubeHelperConfig& config)>;

    // A new cube for the main stage with the config, or empty when the main stage is not valid, has no
    // camera or scene, or its scene is not 3D (the factory is not asked then).
    static std::shared_ptr<CubeHelperStage> create(const Stage& mainStage, const StageCubeHelperConfig& config);
    // Replaces what create builds; an empty factory restores the built-in one.
    static void setFactory(Factory factory);

    // Takes the camera and scene (of the cube's own scene) and the id of the main stage.
    CubeHelperStage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene, std::uint64_t mainStageId);
    // Does not detach from the viewer: the main stage does that before dropping the cube.
    ~CubeHelperStage() override;

    void setConfig(const StageCubeHelperConfig& config);
    StageCubeHelperConfig getConfig() const;
    std::uint64_t getMainStageId() const;

    // Adds the cube's 3D half to the viewer's stage order (after the stages there): Success, also when
    // already attached; InvalidArgument when the cube's stage has no implementation or no 3D half.
    ResultCode attachToViewer3d(Viewer3dImpl& viewer);
    // Removes the half again; nothing when not attached.
    void detachFromViewer3d(Viewer3dImpl& viewer);
    bool isAttachedToViewer() const { return m_attached; }
    // Lays the cube stage out for the viewer size and places it as a square of the config's size in the
    // config's anchor corner of the main stage, margin pixels in (clamped to the corner when it does not
    // fit). Nothing for an invalid main stage or any zero size. Writes only what changed.
    void updateLayoutFromMainStage(const Stage& mainStage, std::uint32_t viewerWidth, std::uint32_t viewerHeight);

    // Turns the cube like the main stage's camera.
    virtual void syncFromMainStageCamera(const Stage& mainStage);
    // The action of the piece at the viewer pixel (hover and selection set to it); false on no piece.
    virtual bool pickCameraAction(const geometry::Point2d& point, CubeHelperCameraAction& action);
    // The action of the piece bound to the key (selection set to it); false for a key without piece.
    virtual bool selectCameraAction(StageCubeHelperAction key, CubeHelperCameraAction& action);
    // Highlights the piece at the viewer pixel (or none); whether a piece is there.
    virtual bool updateHover(const geometry::Point2d& point);
    virtual void clearHover();
    virtual void clearSelection();

private:
    std::uint64_t m_mainStageId = 0;
    StageCubeHelperConfig m_config;
    std::uint32_t m_lastViewerWidth = 0;
    std::uint32_t m_lastViewerHeight = 0;
    bool m_attached = false;
};

} // namespace mervik::SceneBridge
