#pragma once
// Synthetic LoD trees and cameras for the streaming tests.

#include <hexar/streaming/LodSelect.h>
#include <hexar/streaming/LodTree.h>
#include <hexar/streaming/SharedBytes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace hexar::streaming::test {

// Uploads `splats` positions (a splat payload of one attribute) the way the bridge does: one shared
// array, wrapped, set by range, the handle released; then marks the voxel as having content.
inline bool uploadSplats(LodTree& tree, Voxel* v, uint32_t splats)
{
    float* data = SharedBytes::allocFloats(splats * 3);
    if (!data)
        return false;
    for (uint32_t i = 0; i < splats * 3; ++i)
        data[i] = float(i % 7);
    SharedBytes* sb = SharedBytes::wrap(data, splats * 12);
    const bool ok = tree.setSemanticSharedBuffer(v, Semantic{0}, sb, 0, splats * 12);
    sb->release();
    tree.setHasContent(v, true);
    return ok;
}

inline void setBox(LodTree& tree, Voxel* v, Vec3 lo, Vec3 hi)
{
    const float b[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    tree.setBoundingBox(v, b);
}

// A camera at `eye` looking at `target`, 60 degrees vertical field of view, 800 x 600 pixels.
inline LodView cameraView(Vec3 eye, Vec3 target, Mat4 model = Mat4::identity(), uint32_t w = 800, uint32_t h = 600)
{
    LodView v;
    v.modelView = lookAt(eye, target, {0, 1, 0}) * model;
    v.projection = perspective(60.0f * 3.14159265f / 180.0f, float(w) / float(h), 0.05f, 1e4f);
    v.viewportWidth = w;
    v.viewportHeight = h;
    return v;
}

inline std::vector<PreparedView> prepared(std::initializer_list<LodView> views)
{
    std::vector<PreparedView> out;
    for (const LodView& v : views)
        out.push_back(PreparedView::from(v));
    return out;
}

// Quadtree over the square [-size, size]^2 at z in [-1, 1]: voxel id 1 is the root; the children of
// voxel id k are 4k-2 .. 4k+1 (quadrants -x-y, +x-y, -x+y, +x+y). Errors halve per level.
struct QuadSpec {
    uint64_t id;
    Vec3 lo, hi;
    float error;
    int depth;
};

inline QuadSpec quadRoot(float size = 16.0f, float error = 8.0f) { return {1, {-size, -size, -1}, {size, size, 1}, error, 0}; }

inline std::vector<QuadSpec> quadChildren(const QuadSpec& p)
{
    std::vector<QuadSpec> out;
    const float mx = 0.5f * (p.lo.x + p.hi.x), my = 0.5f * (p.lo.y + p.hi.y);
    for (int q = 0; q < 4; ++q) {
        const bool right = q & 1, top = q & 2;
        QuadSpec c;
        c.id = 4 * p.id - 2 + q;
        c.lo = {right ? mx : p.lo.x, top ? my : p.lo.y, p.lo.z};
        c.hi = {right ? p.hi.x : mx, top ? p.hi.y : my, p.hi.z};
        c.error = p.error * 0.5f;
        c.depth = p.depth + 1;
        out.push_back(c);
    }
    return out;
}

// Builds `levels` levels of the quadtree in `tree` (root included), every voxel loaded with
// `splats` splats unless `load` is false; inner voxels are proxies.
inline void buildQuadTree(LodTree& tree, int levels, uint32_t splats, bool load = true)
{
    std::vector<std::pair<Voxel*, QuadSpec>> level{{tree.root(), quadRoot()}};
    setBox(tree, tree.root(), level[0].second.lo, level[0].second.hi);
    tree.setGeometryError(tree.root(), level[0].second.error);
    tree.setHasContent(tree.root(), true);
    for (int l = 0; l < levels; ++l) {
        std::vector<std::pair<Voxel*, QuadSpec>> next;
        for (auto& [v, spec] : level) {
            if (load)
                uploadSplats(tree, v, splats);
            if (l + 1 == levels)
                continue;
            tree.markAsProxy(v);
            for (const QuadSpec& c : quadChildren(spec)) {
                Voxel* cv = tree.createChild(v, c.id);
                setBox(tree, cv, c.lo, c.hi);
                tree.setGeometryError(cv, c.error);
                tree.setHasContent(cv, true);
                next.push_back({cv, c});
            }
        }
        level = std::move(next);
    }
}

inline std::vector<uint64_t> drawnIds(const LodTree& tree, const Selection& s)
{
    std::vector<uint64_t> ids;
    for (uint32_t slot : s.draw)
        ids.push_back(tree.at(slot).id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace hexar::streaming::test
