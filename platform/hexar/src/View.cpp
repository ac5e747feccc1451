/*
 * Turns a 3D camera and a viewer size into a pixel viewport, view and projection matrices and
 * per-pixel rays, and flattens a scene's node tree into drawable items. ViewSetup::init must
 * succeed before projection, ray or toScreen are used, since they read only the fields it fills;
 * ray and toScreen are inverse mappings between viewer pixels and camera space. collectItems walks
 * the tree once, composing world matrices, inheriting layers and building one clip set per
 * clipping node that already holds its ancestors' planes, so each item needs a single index.
 */
#include "View.h"

#include "Objects.h"

#include <cmath>

namespace hexar {

bool Mat4::inverse(Mat4& out) const
{
    const auto& a = m;
    double inv[16];
    // inv is built as the adjugate: each entry is a signed 3x3 minor, so dividing it by the
    // determinant gives the inverse.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14]
             + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14]
             - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13]
             + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13]
              - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14]
             - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14]
             + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13]
             - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13]
              + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14]
             + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14]
             - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13]
              + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13]
              - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10]
             - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10]
             + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9]
              - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9]
              + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, reusing the cofactors already in inv[0], inv[4], inv[8] and
    // inv[12].
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Singular relative to the linear part (translations do not change the determinant).
    double scale = 0;
    // scale is the largest absolute entry of the upper 3x3 part; the threshold grows with its
    // cube, as a 3x3 determinant does. Example: a uniform scale of 1e-5 gives det 1e-15 against a
    // threshold of 1e-27 and still inverts.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            scale = std::max(scale, std::fabs(at(r, c)));
    // On failure out is left untouched.
    if (!std::isfinite(det) || det == 0 || scale == 0 || std::fabs(det) < 1e-12 * scale * scale * scale)
        return false;
    for (int i = 0; i < 16; ++i)
        out.m[i] = inv[i] / det;
    // A usable determinant can still overflow in the division, so the result is checked once more.
    return out.finite();
}

// ---- ViewSetup -------------------------------------------------------------------------------------

bool ViewSetup::init(const SceneView& sv, uint32_t W, uint32_t H)
{
    const Camera* cam = sv.camera.get();
    if (!cam || !cam->node || W == 0 || H == 0)
        return false;
    viewerWidth = W;
    viewerHeight = H;
    const float* vb = cam->viewBound;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(vb[i]))
            return false;
    // viewBound holds fractions of the viewer: [2] and [3] the corner, [0] and [1] the extent.
    // Both edges are clamped and rounded before subtracting, so touching views share an edge
    // exactly. Example: W = 800 and vb = {0.5, 1, 0.25, 0} give x = 200 and w = 400.
    const double x0 = std::clamp(double(vb[2]) * W, 0.0, double(W));
    const double y0 = std::clamp(double(vb[3]) * H, 0.0, double(H));
    const double x1 = std::clamp(double(vb[2] + vb[0]) * W, 0.0, double(W));
    const double y1 = std::clamp(double(vb[3] + vb[1]) * H, 0.0, double(H));
    x = int(std::lround(x0));
    y = int(std::lround(y0));
    w = int(std::lround(x1)) - x;
    h = int(std::lround(y1)) - y;
    // A bound wholly outside the viewer clamps to zero extent and fails here.
    if (w <= 0 || h <= 0)
        return false;

    cameraWorld = cam->node->world();
    if (!cameraWorld.finite() || !cameraWorld.inverse(view))
        return false;
    ortho = cam->orthographic;
    zNear = cam->zNear();
    zFar = cam->zFar();
    if (!std::isfinite(zNear) || !std::isfinite(zFar) || zFar <= zNear)
        return false;
    if (ortho) {
        left = cam->ortho[2];
        right = cam->ortho[3];
        top = cam->ortho[4];
        bottom = cam->ortho[5];
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)
            || left == right || top == bottom)
            return false;
    } else {
        // The angle is in degrees and vertical: fov * pi / 360 is its half in radians. Example:
        // fov 90 on a 400 x 200 viewport gives tanY 1 and tanX 2.
        const double fov = cam->perspective[2];
        if (zNear <= 0 || !(fov > 0 && fov < 180))
            return false;
        tanY = std::tan(fov * kPi / 360.0);
        tanX = tanY * double(w) / double(h);
    }
    // The camera looks down its local -Z, with +X right and +Y up.
    eye = cameraWorld.point({0, 0, 0});
    rightDir = normalized(cameraWorld.vector({1, 0, 0}));
    upDir = normalized(cameraWorld.vector({0, 1, 0}));
    forwardDir = normalized(cameraWorld.vector({0, 0, -1}));
    return true;
}

std::array<float, 16> ViewSetup::projection(bool clipControl) const
{
    Mat4 p;
    const double n = zNear, f = zFar;
    if (ortho) {
        // Maps left..right and bottom..top to -1..1; depth sends z = -zNear to 1 and z = -zFar to
        // 0 with clip control, else to -1. Unset entries keep Mat4's defaults.
        p.at(0, 0) = 2.0 / (right - left);
        p.at(0, 3) = -(right + left) / (right - left);
        p.at(1, 1) = 2.0 / (top - bottom);
        p.at(1, 3) = -(top + bottom) / (top - bottom);
        p.at(2, 2) = clipControl ? 1.0 / (f - n) : 2.0 / (f - n);
        p.at(2, 3) = clipControl ? f / (f - n) : (f + n) / (f - n);
    } else {
        // After dividing by w = -z, z = -n gives (n*f - n*n) / (f - n) / n = 1 and z = -f gives 0
        // with clip control, or -1 without.
        p.at(0, 0) = 1.0 / tanX;
        p.at(1, 1) = 1.0 / tanY;
        p.at(2, 2) = clipControl ? n / (f - n) : (n + f) / (f - n);
        p.at(2, 3) = clipControl ? n * f / (f - n) : 2.0 * n * f / (f - n);
        // Row 3 makes w = -z, so (3,3) must be cleared.
        p.at(3, 2) = -1.0;
        p.at(3, 3) = 0.0;
    }
    std::array<float, 16> out;
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = float(p.m[size_t(i)]);
    return out;
}

bool ViewSetup::ray(double px, double py, Vec3& origin, Vec3& dir) const
{
    // Bounds are inclusive, so the right and bottom edges map to nx = 1 and ny = -1.
    if (px < x || py < y || px > x + w || py > y + h)
        return false;
    // y is flipped because pixel rows grow downward. Example: x = 200, w = 400 and px = 400 give
    // nx = 0.
    const double nx = (px - x) / w * 2.0 - 1.0;
    const double ny = 1.0 - (py - y) / h * 2.0;
    Vec3 o, d;
    if (ortho) {
        // Orthographic rays are parallel, starting on the near plane at the pixel's point of the
        // rectangle.
        o = {left + (nx + 1.0) * 0.5 * (right - left), bottom + (ny + 1.0) * 0.5 * (top - bottom), -zNear};
        d = {0, 0, -1};
    } else {
        // Perspective rays all share the start o; the direction passes through the pixel's point
        // on the z = -1 plane.
        d = {nx * tanX, ny * tanY, -1.0};
    }
    origin = cameraWorld.point(o);
    dir = normalized(cameraWorld.vector(d));
    return finite(origin) && finite(dir) && length(dir) > 0;
}

void ViewSetup::toScreen(const Vec3& v, double& sx, double& sy) const
{
    double nx, ny;
    if (ortho) {
        // Inverts ray's mapping; in perspective v.z must be below zero, the point's distance in
        // front. Example: tanX 2 and v = (2, 0, -1) give nx = 1, the right edge.
        nx = (2.0 * v.x - (left + right)) / (right - left);
        ny = (2.0 * v.y - (top + bottom)) / (top - bottom);
    } else {
        nx = v.x / (-v.z * tanX);
        ny = v.y / (-v.z * tanY);
    }
    sx = x + (nx + 1.0) * 0.5 * w;
    sy = y + (1.0 - ny) * 0.5 * h;
}

// ---- Scene traversal -------------------------------------------------------------------------------

void collectItems(const Scene& scene, SceneItems& out)
{
    // Both outputs are cleared, so one SceneItems can be reused.
    out.items.clear();
    out.clipSets.clear();
    struct Entry {
        const Node* node;
        Mat4 parentWorld;
        uint16_t parentLayer;
        int clipSet;
    };
    std::vector<Entry> stack;
    // The root starts from Mat4(), layer 1 and no clip set.
    stack.push_back({scene.root.get(), Mat4(), uint16_t(0x0001), -1});
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        const Node* n = e.node;
        // Skipping here also skips the whole subtree, as its children are never pushed.
        if (!n->visible)
            continue;
        const Mat4 world = e.parentWorld * n->local;
        // Layer 0 inherits the parent's layer.
        const uint16_t layer = n->layer ? n->layer : e.parentLayer;
        int clipSet = e.clipSet;
        // If the world matrix cannot be inverted, the node's own planes are dropped and the
        // inherited set stays.
        if (n->clipping && !n->clipping->planes.empty()) {
            Mat4 inv;
            if (world.inverse(inv)) {
                ClipSet set;
                // Copied by value before push_back, so growth of clipSets cannot invalidate it.
                if (clipSet >= 0)
                    set = out.clipSets[size_t(clipSet)];
                // A local plane L becomes L . (W^-1 p) in world space.
                for (const Hxr3dClip& c : n->clipping->planes) {
                    const double l[4] = {c.normalX, c.normalY, c.normalZ, c.constant};
                    double wp[4];
                    for (int j = 0; j < 4; ++j)
                        wp[j] = l[0] * inv.at(0, j) + l[1] * inv.at(1, j) + l[2] * inv.at(2, j) + l[3] * inv.at(3, j);
                    Plane p{{wp[0], wp[1], wp[2]}, wp[3]};
                    // Planes that turned non-finite are left out.
                    if (finite(p.n) && std::isfinite(p.d))
                        set.planes.push_back(p);
                }
                out.clipSets.push_back(std::move(set));
                clipSet = int(out.clipSets.size()) - 1;
            }
        }
        for (const auto& m : n->models)
            if (m->material && (m->mesh || m->lod))
                out.items.push_back({m.get(), world, layer, clipSet});
        // Pushed in reverse so children pop in their own order, the pre-order of a recursive walk.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back({it->get(), world, layer, clipSet});
    }
}

} // namespace hexar
