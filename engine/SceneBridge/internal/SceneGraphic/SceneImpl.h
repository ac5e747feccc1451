// The implementation record of a Scene, and the table of live scenes by id through which nodes reach
// their scene's node table. Render thread only.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>

#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace mervik::SceneBridge {

class SceneImpl
{
public:
    std::shared_ptr<hxr2d::HxrScene> engineScene2d;
    std::shared_ptr<hxr3d::HxrScene> engineScene3d;
    std::shared_ptr<SceneNode> root;
    std::unordered_map<std::uint64_t, std::shared_ptr<Node>> nodes; // the root is not entered
    geometry::Vector3d backgroundColor{0, 0, 0};
    SceneBackgroundMode backgroundMode = SceneBackgroundMode::Color;
    std::shared_ptr<Texture> panoramaTexture; // keeps the panorama image alive while it is shown
    std::shared_ptr<hxr3d::HxrEquirectangular> panorama;
    SceneType sceneType = SceneType::Scene3d;
    std::uint64_t id = 0;

    // The live scene of the id, or null.
    static SceneImpl* find(std::uint64_t sceneId);
    // Moves the table entry of node from oldId to newId, when the entry is that node.
    void rekeyNode(const Node& node, std::uint64_t oldId, std::uint64_t newId);
};

} // namespace mervik::SceneBridge
