// A scripted orientation cube: its own 3D scene and orthographic camera, pieces that answer what the
// test scripts, and counts of what the main stage asks of it. Works over either engine.
#pragma once

#include <SceneBridge/Camera.h>
#include <SceneBridge/CubeHelperStage.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>

#include <map>
#include <memory>
#include <vector>

namespace mervik::SceneBridge::test {

// A cube whose pieces answer what the test scripts; it counts what the main stage asks of it.
class ScriptedCube : public CubeHelperStage
{
public:
    static std::shared_ptr<ScriptedCube> make(std::uint64_t mainStageId)
    {
        auto& ids = IdManager::getInstance();
        auto scene = std::make_shared<Scene>(ids.getId(), SceneType::Scene3d);
        auto camera = std::make_shared<Camera>(scene->getId(), ids.getId(),
                                               OrthographicProjectionParam{-1, 1, -1, 1, 0.01, 100});
        return std::make_shared<ScriptedCube>(camera, scene, mainStageId);
    }
    using CubeHelperStage::CubeHelperStage;

    void syncFromMainStageCamera(const Stage&) override { ++syncs; }
    bool pickCameraAction(const geometry::Point2d& p, CubeHelperCameraAction& action) override
    {
        picks.push_back(p);
        if (!pieceUnderPointer)
            return false;
        action = *pieceUnderPointer;
        return true;
    }
    bool selectCameraAction(StageCubeHelperAction key, CubeHelperCameraAction& action) override
    {
        const auto it = actions.find(key);
        if (it == actions.end())
            return false;
        action = it->second;
        return true;
    }
    bool updateHover(const geometry::Point2d& p) override
    {
        hovers.push_back(p);
        return hoverAnswer;
    }
    void clearHover() override { ++hoverClears; }
    void clearSelection() override { ++selectionClears; }

    static CubeHelperCameraAction view(const geometry::Vector3d& direction, const geometry::Vector3d& up)
    {
        return CubeHelperCameraAction{CubeHelperCameraActionType::ViewFromDirection, direction, up};
    }

    std::map<StageCubeHelperAction, CubeHelperCameraAction> actions{
        {StageCubeHelperAction::Front, view({0, 0, 1}, {0, 1, 0})},
        {StageCubeHelperAction::Right, view({1, 0, 0}, {0, 1, 0})},
        {StageCubeHelperAction::Top, view({0, 1, 0}, {0, 0, -1})},
        {StageCubeHelperAction::RollMinus90, CubeHelperCameraAction{CubeHelperCameraActionType::RollMinus90, {}, {}}},
        {StageCubeHelperAction::RollPlus90, CubeHelperCameraAction{CubeHelperCameraActionType::RollPlus90, {}, {}}},
    };
    const CubeHelperCameraAction* pieceUnderPointer = nullptr;
    bool hoverAnswer = true;
    int syncs = 0, hoverClears = 0, selectionClears = 0;
    std::vector<geometry::Point2d> picks, hovers;
};

} // namespace mervik::SceneBridge::test
