// A 2D or 3D world the engine draws: it owns the engine scene, the root node of its tree, a table of
// the nodes added to it by id and the background. Render thread only; no locks.
#pragma once

#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>

#include <ShapeKernel/Matrix2d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class SceneImpl;
class SceneNode;
class Texture;

enum class SceneBackgroundMode : std::uint8_t { Color = 0, Equirectangular = 1 };

// A panorama background; copies share the texture.
struct EquirectangularBackgroundConfig
{
    std::shared_ptr<Texture> texture;
    geometry::Matrix2d panoramaSpaceTransform = geometry::Matrix2d::kIdentity;
    bool samplingFlipU = false;
    bool samplingFlipV = false;
};

class Scene : public Object
{
public:
    // Builds the engine scene of the kind and the root node (which bears the scene's id). An id that a
    // live scene already uses is refused with an error log: the scene then has no implementation
    // (id 0, isValid false, empty answers) and the first scene is untouched.
    Scene(const std::uint64_t& id, SceneType type);
    // Removes the scene's engine-scene entries and render context first, then releases its nodes.
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::uint64_t getId() const override;
    // The render context exists and the engine scene of its kind has a live handle.
    bool isValid() const override;
    std::shared_ptr<Node> getRoot() const;
    SceneType getSceneType() const;

    // A new node with a fresh id, already below the root; empty without implementation.
    std::shared_ptr<SceneNode> createNode();
    // Enters the node in the table (replacing an entry of its id) and moves it below the root; empty
    // pointers and id 0 are ignored.
    void addNode(std::shared_ptr<Node> node);
    // The table entry, or empty; the root is not in the table.
    std::shared_ptr<Node> getNode(const std::uint64_t& id);
    // Detaches the node from its parent and erases it and its subtree from the table; the subtree
    // itself stays intact for whoever still holds it.
    void removeNode(const std::uint64_t& id);
    // Reserves the node table for that many nodes.
    void resizeNode(const std::uint64_t& count);
    // Detaches every child of the root and empties the table.
    void clear();

    // Alpha is clamped to [0, 1], the colour sent as given; on a 3D scene the panorama goes.
    void setBackground(const geometry::Vector3d& color, float alpha);
    geometry::Vector3d getBackground() const;
    // InvalidArgument on a scene that is not 3D (nothing sent); Failed without engine scene, texture,
    // sampler or engine panorama (the background stays as it was).
    ResultCode setEquirectangularBackground(const EquirectangularBackgroundConfig& config);
    void clearEquirectangularBackground();
    SceneBackgroundMode getBackgroundMode() const;
    // 3D: the root's world box after an update; 2D: all zero.
    BoundingBox3D getBoundingBox() const;

protected:
    // The id of a scene never changes: always false.
    bool setId(const std::uint64_t& id) override;

private:
    std::unique_ptr<SceneImpl> m_impl;
    SceneType m_type; // the constructor argument, also for a refused scene
};

} // namespace mervik::SceneBridge
