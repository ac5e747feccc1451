/*
 * Builds simple primitive meshes and places each on a new scene node. createCuber and createSphere
 * fill position, normal, UV and index arrays around the origin and wrap them in a Mesh. They hand
 * it to buildNode, which adds an unlit material and a model to a freshly created node translated
 * to the requested centre. The overloads taking separate colour channels only pack them into an
 * array and forward. Every mesh, material and model takes its own id from IdManager.
 */
#include <SceneBridge/ScenePrimitiveHelper.h>

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

#include <ShapeKernel/Matrix3d.h>

#include "SceneMath.h"

#include <cmath>
#include <vector>

namespace mervik::SceneBridge {

namespace {

using scenemath::kPi;

// Each call draws the next id from the IdManager singleton, so one primitive uses three ids: mesh,
// material and model.
std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// The node carrying mesh and an unlit material of the colour at the placement; empty, with nothing left
// in the scene, when any step fails.
std::shared_ptr<SceneNode> buildNode(const std::shared_ptr<Scene>& scene, const std::shared_ptr<Mesh>& mesh,
                                     const std::array<float, 4>& color, const geometry::Matrix3d& placement)
{
    if (!scene || !mesh)
        return nullptr;
    // Material and model exist before the node does; if createNode fails they are simply released
    // with their shared pointers.
    auto material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{color});
    auto model = std::make_shared<SceneModelData>(freshId(), scene->getId(), mesh, material);
    std::shared_ptr<SceneNode> node = scene->createNode();
    if (!node)
        return nullptr;
    // Removing the node on failure keeps the scene free of an empty node.
    if (node->addData(model) != ResultCode::Success) {
        scene->removeNode(node->getId());
        return nullptr;
    }
    // Placement and update come only after the model is attached, so a failed attach leaves
    // nothing further to undo.
    node->setMatrix3d(placement);
    node->update();
    return node;
}

// The box's faces: four corners each as signs of the half extents, and the face normal.
struct BoxFace
{
    float corners[4][3];
    float normal[3];
};
// Every face lists its corners counter-clockwise as seen from outside the box, so the two
// triangles per face built below face outward too.
constexpr BoxFace kBoxFaces[6] = {
    {{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}, {0, 0, 1}},
    {{{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}, {1, 0, 0}},
    {{{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {0, 1, 0}},
    {{{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {-1, 0, 0}},
    {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {0, -1, 0}},
    {{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, {0, 0, -1}},
};
// Two UV values per vertex, for 4 vertices per face and 6 faces, in the same vertex order as
// kBoxFaces.
constexpr float kBoxUvs[48] = {1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1,
                               1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0};

} // namespace

std::shared_ptr<SceneNode> ScenePrimitiveHelper::createCuber(const std::shared_ptr<Scene>& scene,
                                                             const geometry::Point3d& center,
                                                             const geometry::Vector3d& size,
                                                             const std::array<float, 4>& color)
{
    // The absolute value makes a negative size give the same box; size (2, 4, 6) gives half
    // extents (1, 2, 3), so the first corner of the +z face is (1, 2, 3).
    const float half[3] = {float(std::fabs(size.x) * 0.5), float(std::fabs(size.y) * 0.5),
                           float(std::fabs(size.z) * 0.5)};
    // Six faces of 4 vertices with 3 floats each give 72 floats, and 6 faces of 2 triangles with 3
    // indices give 36. Vertices are not shared between faces, so each face keeps its own normal.
    // The config only points at these local arrays.
    float positions[72], normals[72], uvs[48];
    std::uint16_t indices[36];
    for (int f = 0; f < 6; ++f) {
        for (int v = 0; v < 4; ++v)
            for (int a = 0; a < 3; ++a) {
                positions[(4 * f + v) * 3 + a] = kBoxFaces[f].corners[v][a] * half[a];
                normals[(4 * f + v) * 3 + a] = kBoxFaces[f].normal[a];
            }
        const std::uint16_t first = std::uint16_t(4 * f);
        // The quad 0-1-2-3 splits into triangles (0, 1, 2) and (2, 3, 0), which share the diagonal
        // from corner 0 to corner 2.
        const std::uint16_t tri[6] = {first, std::uint16_t(first + 1), std::uint16_t(first + 2),
                                      std::uint16_t(first + 2), std::uint16_t(first + 3), first};
        std::copy(tri, tri + 6, indices + 6 * f);
    }
    std::copy(kBoxUvs, kBoxUvs + 48, uvs);

    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions;
    config.positionCount = 72;
    config.normals = normals;
    config.normalCount = 72;
    config.uvs = uvs;
    config.uvCount = 48;
    config.indices16 = indices;
    config.index16Count = 36;
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    // The mesh stays centred on the origin; the node's translation by centre minus origin places
    // it.
    return buildNode(scene, mesh, color, geometry::Matrix3d::translation(center - geometry::Point3d::kOrigin));
}

std::shared_ptr<SceneNode> ScenePrimitiveHelper::createCuber(const std::shared_ptr<Scene>& scene,
                                                             const geometry::Point3d& center,
                                                             const geometry::Vector3d& size, float red, float green,
                                                             float blue, float alpha)
{
    return createCuber(scene, center, size, std::array<float, 4>{red, green, blue, alpha});
}

std::shared_ptr<SceneNode> ScenePrimitiveHelper::createSphere(const std::shared_ptr<Scene>& scene,
                                                              const geometry::Point3d& center, double radius,
                                                              const std::array<float, 4>& color, unsigned segments)
{
    const double r = std::fabs(radius);
    // Segments below 4 become 3 rings; otherwise the value is the ring count. Segments 8 gives h =
    // 8, n = 16 and (8 + 1) * (16 + 1) = 153 vertices.
    const unsigned h = segments >= 4 ? segments : 3; // rings
    const unsigned n = 2 * h;                        // longitude segments
    const double step = 2.0 * kPi / double(n);
    const unsigned vertexCount = (h + 1) * (n + 1);

    std::vector<float> positions, normals, uvs;
    positions.reserve(3 * vertexCount);
    normals.reserve(3 * vertexCount);
    uvs.reserve(2 * vertexCount);
    // Latitude runs from +pi/2 at k = 0 (top pole, z = r) to -pi/2 at k = h; each ring has n + 1
    // vertices, the last repeating the first position at theta = 2 pi so u can reach 1 without
    // wrapping.
    for (unsigned k = 0; k <= h; ++k) {
        const double phi = (0.5 - double(k) / double(h)) * kPi;
        for (unsigned m = 0; m <= n; ++m) {
            const double theta = double(m) * step;
            const double nx = std::cos(theta) * std::cos(phi), ny = std::sin(theta) * std::cos(phi),
                         nz = std::sin(phi);
            positions.insert(positions.end(), {float(r * nx), float(r * ny), float(r * nz)});
            normals.insert(normals.end(), {float(nx), float(ny), float(nz)});
            // u goes from 0 to 1 around the ring, and v from 0 at the top pole to 1 at the bottom.
            uvs.insert(uvs.end(), {float(m) / float(n), float(double(k) / double(h))});
        }
    }
    const auto ring = [n](unsigned k, unsigned m) { return k * (n + 1) + m; };
    std::vector<std::uint32_t> indices;
    // The top and bottom caps need 3n indices each and the h - 2 middle bands 6n each, which sums
    // to exactly 6n(h - 1); for h = 8, n = 16 that is 672.
    indices.reserve(6 * n * (h - 1));
    // Ring 0 holds n + 1 copies of the pole, so the cap uses one triangle per segment instead of a
    // degenerate quad.
    for (unsigned j = 0; j < n; ++j)
        indices.insert(indices.end(), {ring(0, j + 1), ring(1, j), ring(1, j + 1)});
    // Each middle band splits the quad between rings k - 1 and k into two triangles.
    for (unsigned k = 2; k <= h - 1; ++k)
        for (unsigned j = 0; j < n; ++j)
            indices.insert(indices.end(), {ring(k - 1, j), ring(k, j), ring(k - 1, j + 1), ring(k - 1, j + 1),
                                           ring(k, j), ring(k, j + 1)});
    for (unsigned j = 0; j < n; ++j)
        indices.insert(indices.end(), {ring(h - 1, j), ring(h, j), ring(h - 1, j + 1)});

    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions.data();
    config.positionCount = std::uint32_t(positions.size());
    config.normals = normals.data();
    config.normalCount = std::uint32_t(normals.size());
    config.uvs = uvs.data();
    config.uvCount = std::uint32_t(uvs.size());
    // 32-bit indices, so ring counts whose vertex total passes 65535 still index correctly.
    config.indices32 = indices.data();
    config.index32Count = std::uint32_t(indices.size());
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    return buildNode(scene, mesh, color, geometry::Matrix3d::translation(center - geometry::Point3d::kOrigin));
}

std::shared_ptr<SceneNode> ScenePrimitiveHelper::createSphere(const std::shared_ptr<Scene>& scene,
                                                              const geometry::Point3d& center, double radius,
                                                              float red, float green, float blue, float alpha,
                                                              unsigned segments)
{
    return createSphere(scene, center, radius, std::array<float, 4>{red, green, blue, alpha}, segments);
}

} // namespace mervik::SceneBridge
