// Picking the splats of LoD models on the CPU, among the voxels the view draws.
#include "LodRenderer.h"

#include "Objects.h"

#include <hexar/streaming/LodSelect.h>
#include <hexar/streaming/SplatMath.h>

#include <algorithm>
#include <cmath>

namespace hexar {

namespace hs = hexar::streaming;

namespace {

// Opacity a splat must show at the pixel to be hit.
constexpr float kMinPickAlpha = 0.02f;

} // namespace

// Rebuilds the same voxel selection the draw uses, then tests every splat of those voxels. A splat
// counts if it is within `tolerance` pixels of its centre or if its projected Gaussian still
// reaches `kMinPickAlpha` at the pixel. Among the hits, the one with the smallest view depth that
// the clip set keeps wins. `hit` is written only when a nearer hit is found.
bool pickLodSplats(const ViewSetup& vs, float cullingScale, const SceneItem& item, const ClipSet* clips, double x,
                   double y, double tolerance, LodHit& hit)
{
    const Model& model = *item.model;
    if (!model.lod || !model.material || vs.w <= 0 || vs.h <= 0)
        return false;
    const hs::LodTree& tree = *model.lod->tree;
    // The item's world matrix is folded into the view so the selection sees the model in view
    // space.
    const hs::LodView lv = lodViewOf(vs, vs.view * item.world, cullingScale);
    hs::Selection selection;
    std::vector<uint32_t> voxels;
    lodVoxelsToDraw(model, lv, selection, voxels);
    if (voxels.empty())
        return false;

    const hs::ScreenMapping screen = hs::ScreenMapping::from(lv.projection, uint32_t(vs.w), uint32_t(vs.h));
    // The pick point is made relative to the viewport's origin, in the same y-down pixels as cx
    // and cy below.
    const float px = float(x - vs.x), py = float(y - vs.y);  // pixels of the view, y down
    // Converts the model-space splat scales into view-space lengths for the cheap bound.
    const float scale = lv.modelView.maxAxisScale();
    bool found = false;
    float bestDepth = std::numeric_limits<float>::infinity();
    for (uint32_t slot : voxels) {
        const hs::Voxel& v = tree.at(slot);
        const hs::Attribute* pos = v.payload.find(hs::SemanticKind::Position);
        if (!pos)
            continue;
        const hs::Attribute* col = v.payload.find(hs::SemanticKind::Color, 0);
        const hs::Attribute* shape = v.payload.find(hs::SemanticKind::ScaleRotation, 0);
        const uint32_t n = v.vertexCount;
        // Colour and shape counts are clamped to the vertex count; splats past a shorter attribute
        // fall back to material alpha and the centre test only.
        const uint32_t nc = col ? std::min(n, col->elementCount()) : 0;
        const uint32_t ns = shape ? std::min(n, shape->elementCount()) : 0;
        const float* p = pos->floats();
        for (uint32_t i = 0; i < n; ++i) {
            const hs::Vec3 local{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
            const hs::Vec3 t = lv.modelView.transformPoint(local);
            const float depth = -t.z;
            // Drops points outside the near/far range and any point not strictly nearer than the
            // best so far; on equal depth the first one found stays.
            if (!(depth >= float(vs.zNear) && depth <= float(vs.zFar)) || depth >= bestDepth)
                continue;
            const hs::Vec4 clip = lv.projection.transform({t.x, t.y, t.z, 1});
            // NDC to pixels with y flipped: clip.y/clip.w = 1 gives cy = 0 (top row), and
            // clip.x/clip.w = 0 gives cx = w/2.
            const float cx = (clip.x / clip.w * 0.5f + 0.5f) * float(vs.w);
            const float cy = (0.5f - clip.y / clip.w * 0.5f) * float(vs.h);
            const float dx = px - cx, dy = py - cy;
            const float dist2 = dx * dx + dy * dy;
            // Colour alpha sits at float 3 of each RGBA element and is scaled by the material's
            // alpha.
            const float opacity = i < nc ? col->floats()[4 * i + 3] * model.material->alpha : model.material->alpha;
            bool isHit = false;
            if (opacity >= kMinPickAlpha) {
                if (dist2 <= float(tolerance * tolerance)) {
                    isHit = true;
                } else if (i < ns) {
                    // Each splat has 7 floats; the first three are passed as scales and the rest,
                    // from s+3, as the rotation.
                    const float* s = shape->floats() + 7 * i;
                    // Cheap bound first: three of the largest scales, at this depth.
                    const float big = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) * scale;
                    const float f = std::max(std::fabs(screen.fx), std::fabs(screen.fy));
                    // This is a three-sigma radius in pixels plus a 2-pixel margin. For example,
                    // big = 0.01, f = 1000 and depth = 5 give 3·0.01·1000/5 + 2 = 8 px.
                    // Orthographic views skip the depth divide.
                    const float bound = (screen.perspective ? 3 * big * f / depth : 3 * big * f) + 2;
                    if (dist2 <= bound * bound) {
                        // The exact test moves the covariance into view space, projects it and
                        // evaluates the splat's alpha at the pick pixel.
                        const hs::Cov3 cov =
                            hs::transformCovariance(hs::covarianceFromScaleRotation(s, s + 3), lv.modelView);
                        const hs::ProjectedSplat ps = hs::projectSplat(t, cov, screen);
                        isHit = ps.visible && hs::splatAlpha(ps, px, py, opacity) >= kMinPickAlpha;
                    }
                }
            }
            if (!isHit)
                continue;
            const Vec3 world = item.world.point({local.x, local.y, local.z});
            // Clipping is checked after the hit test and before the best depth is updated, so a
            // clipped splat in front cannot hide a kept one behind it.
            if (clips && !clips->keeps(world))
                continue;
            found = true;
            // Narrows the depth test for every later point, including those in later voxels.
            bestDepth = depth;
            hit.depth = depth;
            hit.voxelId = v.id;
            hit.world = world;
        }
    }
    return found;
}

} // namespace hexar
