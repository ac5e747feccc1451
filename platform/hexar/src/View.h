// What drawing and picking share: the viewport and projection of a scene view, and the visible models
// of a scene with their world matrices, layers and clipping planes.
#pragma once

#include "Math.h"

#include <array>
#include <cstdint>
#include <vector>

namespace hexar {

class Model;
class Scene;
class SceneView;

struct ViewSetup {
    int x = 0, y = 0, w = 0, h = 0; // viewport in viewer pixels, origin top left
    uint32_t viewerWidth = 0, viewerHeight = 0;
    Mat4 cameraWorld; // camera to world
    Mat4 view;        // world to camera
    bool ortho = false;
    double zNear = 0, zFar = 0;
    double tanX = 0, tanY = 0;                     // perspective half-angle tangents
    double left = 0, right = 0, top = 0, bottom = 0; // orthographic rectangle
    Vec3 eye, forwardDir, rightDir, upDir;          // world

    // False when the camera, its pose or the viewport is degenerate.
    bool init(const SceneView& view, uint32_t viewerWidth, uint32_t viewerHeight);
    // GL projection with reversed depth (1 at the near plane): [0, 1] with clip control, else [-1, 1].
    std::array<float, 16> projection(bool clipControl) const;
    // World ray through a viewer pixel; false outside the viewport.
    bool ray(double px, double py, Vec3& origin, Vec3& dir) const;
    // Viewer pixel of a view-space point in front of the camera.
    void toScreen(const Vec3& viewPos, double& sx, double& sy) const;
    // GL viewport rectangle (origin bottom left).
    int glY() const { return int(viewerHeight) - y - h; }
};

// A plane of world space; points with dot(n, p) + d > 0 are cut away.
struct Plane {
    Vec3 n;
    double d = 0;
    double eval(const Vec3& p) const { return dot(n, p) + d; }
};

struct ClipSet {
    std::vector<Plane> planes;
    bool keeps(const Vec3& p, double eps = 1e-9) const
    {
        for (const Plane& pl : planes)
            if (pl.eval(p) > eps * (1.0 + std::fabs(pl.d)))
                return false;
        return true;
    }
};

struct SceneItem {
    Model* model = nullptr;
    Mat4 world;
    uint16_t layer = 1;
    int clipSet = -1; // index into the clip sets, -1 = none
};

struct SceneItems {
    std::vector<SceneItem> items;
    std::vector<ClipSet> clipSets;
    const ClipSet* clips(const SceneItem& i) const { return i.clipSet >= 0 ? &clipSets[size_t(i.clipSet)] : nullptr; }
};

// The models of the visible part of the scene that have something to draw.
void collectItems(const Scene& scene, SceneItems& out);

} // namespace hexar
