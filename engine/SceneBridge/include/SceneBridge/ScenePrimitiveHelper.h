// Ready-to-draw boxes and spheres in one call: a triangle mesh, an unlit material of one colour, model
// data binding them and a new node of the scene placed at the centre. Fresh ids come from IdManager
// (mesh, material, model data, then the node). An empty answer means nothing was added to the scene.
// Runs on the thread that owns the scene.
#pragma once

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <array>
#include <memory>

namespace mervik::SceneBridge {

class Scene;
class SceneNode;

class ScenePrimitiveHelper
{
public:
    // A box of the size's absolute extents centred on center; 24 vertices with per-face normals.
    static std::shared_ptr<SceneNode> createCuber(const std::shared_ptr<Scene>& scene, const geometry::Point3d& center,
                                                  const geometry::Vector3d& size, const std::array<float, 4>& color);
    static std::shared_ptr<SceneNode> createCuber(const std::shared_ptr<Scene>& scene, const geometry::Point3d& center,
                                                  const geometry::Vector3d& size, float red, float green, float blue,
                                                  float alpha);
    // A UV sphere of |radius| with its poles on z: max(segments, 3) rings when segments < 4, else
    // segments rings, and twice as many longitude segments.
    static std::shared_ptr<SceneNode> createSphere(const std::shared_ptr<Scene>& scene,
                                                   const geometry::Point3d& center, double radius,
                                                   const std::array<float, 4>& color, unsigned segments);
    static std::shared_ptr<SceneNode> createSphere(const std::shared_ptr<Scene>& scene,
                                                   const geometry::Point3d& center, double radius, float red,
                                                   float green, float blue, float alpha, unsigned segments);
};

} // namespace mervik::SceneBridge
