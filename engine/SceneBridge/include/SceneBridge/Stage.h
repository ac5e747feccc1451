// A rectangle of a viewer showing one scene through one camera; its kind (2D or 3D) is its scene's.
// The entry point for what needs both: picks, 2D screen/world conversion, 3D world rays and the
// manipulator that steers the camera. Screen points are viewer pixels, origin top left, y down.
// Render thread only.
#pragma once

#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>
#include <SceneBridge/StageCubeHelper.h>

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Vector2d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class Camera;
class Manipulator;
class Scene;
class StageImpl;

class Stage : public Object
{
public:
    // Without implementation (invalid, id 0, default answers) unless both are given and the camera
    // belongs to the scene.
    Stage(std::shared_ptr<Camera> camera, std::shared_ptr<Scene> scene);
    ~Stage() override;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The camera's id.
    std::uint64_t getId() const override;
    bool isValid() const override;

    // Sends the view bound of the stage's half (2D: then pushes the camera); false without scene
    // view or engine scene.
    bool update();
    // Pixel size and position in the viewer. Lost when set before the stage is added to a viewer.
    void setSize(std::uint32_t width, std::uint32_t height);
    void setPosition(std::uint32_t x, std::uint32_t y);
    std::uint32_t getX() const;
    std::uint32_t getY() const;
    std::uint32_t getWidth() const;
    std::uint32_t getHeight() const;
    // The pixel lies in the rectangle, all four edges included.
    bool hitTest(std::uint32_t x, std::uint32_t y) const;

    std::shared_ptr<Scene> getScene() const;
    // Empty without implementation.
    std::shared_ptr<Camera> getCamera() const;
    // Keeps a non-null manipulator and points it at this stage; null is ignored.
    void setManipulator(std::shared_ptr<Manipulator> manipulator);
    std::shared_ptr<Manipulator> getManipulator() const;

    // 2D conversions through the engine camera; (0, 0) and (1, 0) when is2d is false or the stage
    // has no valid 2D half.
    geometry::Point2d worldToScreen(const geometry::Point2d& point, bool is2d) const;
    geometry::Vector2d screenToWorld(const geometry::Point2d& point, bool is2d) const;
    // 2D picks: node ids per hit graphic (0 without node; empty when the engine's counts differ), and
    // the ids of the graphics in a rectangle.
    std::vector<PickResult2d> pick(const geometry::Point2d& point, const PickConfig2d& config) const;
    std::vector<std::uint64_t> pickArea(const geometry::Point2d& corner1, const geometry::Point2d& corner2,
                                        const PickArea2d& config) const;
    // 3D nearest pick; nodeId is the business id of the hit model's node.
    PickResult3d pick(const geometry::Point2d& point, const PickConfig3d& config) const;
    // World ray through the pixel (direction not normalised).
    WorldRay3d castWorldRay3d(const geometry::Point2d& point) const;

    // The orientation cube of a 3D stage on a 3D viewer (see CubeHelperStage.h); answers in brackets
    // are those of a stage without implementation.
    // InvalidArgument unless attached to a 3D viewer with a 3D half; Failed when no cube can be made;
    // else the cube's attach answer. With `enabled` clear the cube is kept but not drawn.
    ResultCode enableCubeHelper(const StageCubeHelperConfig& config);
    // Drops the cube and resets the config to the defaults; a running flight goes on. (InvalidArgument)
    ResultCode disableCubeHelper();
    // A cube exists, drawn or not. (false)
    bool isCubeHelperEnabled() const;
    // Stores the config and gives it to the cube, attaching or detaching it. (InvalidArgument)
    ResultCode setCubeHelperConfig(const StageCubeHelperConfig& config);
    // The cube's config, else the stored one. (the defaults)
    StageCubeHelperConfig getCubeHelperConfig() const;
    // Hover at a viewer pixel: whether the cube took it (enabled, interactive, over the cube). (false)
    bool handleCubeHelperMouseMove(int x, int y);
    // Press at a viewer pixel: whether the cube took it, i.e. a camera flight was started or a roll was
    // swallowed by a running one. (false)
    bool handleCubeHelperMousePress(int x, int y);
    // A named cube action, whatever the enabled and interactive switches: whether a flight was started
    // (true also for a roll swallowed by a running flight).
    bool selectCubeHelperAction(StageCubeHelperAction action);
    // Cuts a running flight short when the config lets that source do so; values of 4 and above are
    // ignored. The camera stays where the last frame put it.
    void interruptCubeHelperCameraMove(StageCubeHelperInterruptSource source);

    // Library internals (viewers); null without implementation.
    StageImpl* impl() const noexcept { return m_impl.get(); }

protected:
    // Changes only the implementation's id; always true with implementation.
    bool setId(const std::uint64_t& id) override;

private:
    std::unique_ptr<StageImpl> m_impl;
    std::shared_ptr<Scene> m_scene;
    std::shared_ptr<Manipulator> m_manipulator;
};

} // namespace mervik::SceneBridge
