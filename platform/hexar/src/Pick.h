// Picking on the CPU: rays against triangles (through a bounding volume hierarchy per mesh), lines, fat
// lines and points by their distance on screen.
#pragma once

#include "Math.h"

#include <hexar/hxr3d.h>

#include <functional>
#include <vector>

namespace hexar {

class SceneView;
class TriMesh;

class Bvh {
public:
    explicit Bvh(const TriMesh& mesh);

    // Calls accept(triangle, t) for every triangle the ray o + t d meets with tMin < t < best, nearest
    // first as far as the hierarchy allows; accept answers whether the hit counts, and the best t
    // shrinks to the accepted hits. Answers the accepted triangle or -1.
    int64_t intersect(const Vec3& o, const Vec3& d, double tMin, double& best,
                      const std::function<bool(uint32_t, double)>& accept) const;

private:
    struct NodeBox {
        float min[3], max[3];
        uint32_t first; // leaf: first triangle in order_; inner: right child
        uint32_t count; // leaf: triangle count; inner: 0
    };
    uint32_t build(uint32_t begin, uint32_t end, std::vector<float>& centroids);

    const TriMesh& mesh_;
    std::vector<NodeBox> nodes_;
    std::vector<uint32_t> order_;
};

// Ray-triangle intersection (both sides); t along d, or false.
bool intersectTriangle(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c, double& t);

void pickNearest(const SceneView& view, float x, float y, const Hxr3dPickConfig& config, Hxr3dPickResult& out);

} // namespace hexar
