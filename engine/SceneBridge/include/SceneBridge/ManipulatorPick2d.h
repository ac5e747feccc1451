// 2D picking: a primary press picks the stage's scene at the pointer (layer 1, 5 px tolerance) and
// keeps the nodes hit, in the engine's order; any press first empties the list.
#pragma once

#include <SceneBridge/Manipulator.h>

#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class SceneNode;

class ManipulatorPick2d : public Manipulator
{
public:
    ManipulatorPick2d() = default;
    ManipulatorPick2d(const ManipulatorPick2d&) = default;
    ManipulatorPick2d& operator=(const ManipulatorPick2d&) = default;
    ~ManipulatorPick2d() override;

    void onMouseMove(int x, int y) override;
    void onMouseWheel(int x, int y, int delta) override;
    // Without a stage or scene nothing happens. A hit whose node is unknown (or no SceneNode) gives an
    // empty entry; a miss logs "Pick miss" at debug level.
    void onMousePress(int x, int y, unsigned button, unsigned modifiers) override;
    void onMouseRelease(int x, int y) override;
    void onKeyPress(int key, unsigned modifiers) override;
    void onKeyRelease(int key) override;
    // As Manipulator2d::onResize.
    void onResize(int width, int height) override;
    void onExternalCameraDriveFinished(const ExternalCameraDriveFinishDesc& desc) override;

    std::vector<std::shared_ptr<SceneNode>> getPickResult() const { return m_picked; }

private:
    std::vector<std::shared_ptr<SceneNode>> m_picked;
};

} // namespace mervik::SceneBridge
