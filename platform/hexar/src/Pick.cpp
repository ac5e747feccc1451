/*
 * Finds the nearest thing under a screen point. pickNearest builds the view ray through that pixel
 * and sends each scene item in the pick layers to one Picker method: LoD models go to lod, fat
 * lines to segments with their half width, triangle lists to triangles, and other topologies are
 * treated as line segments. Triangle lists are ray-tested through a Bvh that is built on first
 * pick and kept on the mesh. Every method reports hits through offer, which keeps only the
 * smallest view depth in Picker::best. The result is written only if that candidate has a model
 * and a finite depth.
 */
#include "Pick.h"

#include "LodRenderer.h"

#include "Objects.h"
#include "View.h"
#include "Viewer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace hexar {

namespace {

// A range of this many triangles or fewer becomes a leaf and is not split further.
constexpr uint32_t kLeafSize = 4;

// Positions hold packed x, y, z floats, so vertex i starts at float i*3.
Vec3 vertex(const TriMesh& m, uint32_t i)
{
    const float* p = m.positions.data() + size_t(i) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

// Writes the hit as a + u e1 + v e2 = o + t d and solves it with det = e1·(d×e2). The sign of det
// is never checked, so both windings hit. t may be negative, meaning behind o, and callers filter
// it by range.
bool intersectTriangle(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c, double& t)
{
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = cross(d, e2);
    const double det = dot(e1, p);
    // The parallel test is relative to the edge and ray lengths, so scaling the triangle or d does
    // not change the verdict. Because the test is written as !(>), a NaN det is also rejected.
    const double scale = length(e1) * length(e2) * length(d);
    if (!(std::fabs(det) > 1e-12 * scale))
        return false;
    const double inv = 1.0 / det;
    const Vec3 s = o - a;
    const double u = dot(s, p) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    const Vec3 q = cross(s, e1);
    const double v = dot(d, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    t = dot(e2, q) * inv;
    return std::isfinite(t);
}

// ---- Bvh -------------------------------------------------------------------------------------------

Bvh::Bvh(const TriMesh& mesh) : mesh_(mesh)
{
    // Only triangle lists get a hierarchy. For any other topology n is 0, nodes_ stays empty, and
    // intersect answers -1.
    const uint32_t n = mesh.topology == HXR3D_TOPOLOGY_TRIANGLE_LIST ? mesh.primitiveCount() : 0;
    order_.resize(n);
    // order_ starts as the identity. build permutes it so that each leaf's triangles sit in one
    // contiguous run.
    std::iota(order_.begin(), order_.end(), 0u);
    // Centroids are indexed by the original triangle number, not by position in order_, so
    // permuting order_ never needs to move them.
    std::vector<float> centroids(size_t(n) * 3);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v[3];
        mesh.primitive(i, v);
        for (int k = 0; k < 3; ++k)
            centroids[size_t(i) * 3 + size_t(k)] =
                (mesh.positions[size_t(v[0]) * 3 + size_t(k)] + mesh.positions[size_t(v[1]) * 3 + size_t(k)]
                 + mesh.positions[size_t(v[2]) * 3 + size_t(k)])
                / 3.0f;
    }
    nodes_.reserve(n / 2 + 1);
    if (n)
        build(0, n, centroids);
}

// Lays nodes out in pre-order. The left child is pushed right after its parent at index + 1, and
// the right child's index is returned and stored in first. The box covers every vertex in the
// range. The split axis is the one with the widest spread of centroids.
uint32_t Bvh::build(uint32_t begin, uint32_t end, std::vector<float>& centroids)
{
    const auto index = uint32_t(nodes_.size());
    nodes_.push_back({});
    float bmin[3] = {INFINITY, INFINITY, INFINITY}, bmax[3] = {-INFINITY, -INFINITY, -INFINITY};
    float cmin[3] = {INFINITY, INFINITY, INFINITY}, cmax[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = begin; i < end; ++i) {
        uint32_t v[3];
        mesh_.primitive(order_[i], v);
        for (uint32_t k : v)
            for (int a = 0; a < 3; ++a) {
                const float p = mesh_.positions[size_t(k) * 3 + size_t(a)];
                bmin[a] = std::min(bmin[a], p);
                bmax[a] = std::max(bmax[a], p);
            }
        for (int a = 0; a < 3; ++a) {
            const float c = centroids[size_t(order_[i]) * 3 + size_t(a)];
            cmin[a] = std::min(cmin[a], c);
            cmax[a] = std::max(cmax[a], c);
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis])
            axis = a;
    NodeBox node{};
    std::copy(bmin, bmin + 3, node.min);
    std::copy(bmax, bmax + 3, node.max);
    // A range stops splitting when it is small enough, or when all its centroids coincide on the
    // widest axis and so on every axis. The !(>) form also stops on NaN.
    if (end - begin <= kLeafSize || !(cmax[axis] > cmin[axis])) {
        node.first = begin;
        node.count = end - begin;
        nodes_[index] = node;
        return index;
    }
    // Median split by count. For example, begin 0 and end 10 give mid 5, and nth_element puts the
    // five smallest centroids on that axis first, unordered among themselves.
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](uint32_t l, uint32_t r) {
                         return centroids[size_t(l) * 3 + size_t(axis)] < centroids[size_t(r) * 3 + size_t(axis)];
                     });
    build(begin, mid, centroids);
    node.first = build(mid, end, centroids);
    node.count = 0;
    // The node is written through its index, because the recursive push_back calls may have
    // reallocated nodes_.
    nodes_[index] = node;
    return index;
}

int64_t Bvh::intersect(const Vec3& o, const Vec3& d, double tMin, double& best,
                       const std::function<bool(uint32_t, double)>& accept) const
{
    if (nodes_.empty())
        return -1;
    // An axis-parallel ray divides by zero and gets ±infinity, which the slab test handles. The
    // NaN from 0·infinity is handled inside entry.
    const Vec3 inv{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};
    // Clips [tMin, best] by each axis slab and answers the entering t. best is read by reference,
    // so boxes beyond the current nearest hit are pruned as it shrinks.
    auto entry = [&](const NodeBox& n, double& tEnter) {
        double t0 = tMin, t1 = best;
        for (int a = 0; a < 3; ++a) {
            double ta = (n.min[a] - o[a]) * inv[a];
            double tb = (n.max[a] - o[a]) * inv[a];
            if (std::isnan(ta) || std::isnan(tb)) { // ray parallel to and on a slab plane
                ta = -INFINITY;
                tb = INFINITY;
            }
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            // The exit is widened by a relative 1e-9 and an absolute 1e-12. This keeps a triangle
            // lying exactly on a face of its float box from being lost to rounding.
            t1 = std::min(t1, tb * (1.0 + 1e-9) + 1e-12);
            if (t0 > t1)
                return false;
        }
        tEnter = t0;
        return true;
    };
    int64_t hit = -1;
    uint32_t stack[128];
    int top = 0;
    double t0;
    if (!entry(nodes_[0], t0))
        return -1;
    stack[top++] = 0;
    while (top > 0) {
        const NodeBox& n = nodes_[stack[--top]];
        // A node is tested again when popped, because best may have shrunk since it was pushed.
        if (!entry(n, t0))
            continue;
        if (n.count) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                uint32_t v[3];
                mesh_.primitive(order_[i], v);
                double t;
                if (intersectTriangle(o, d, vertex(mesh_, v[0]), vertex(mesh_, v[1]), vertex(mesh_, v[2]), t)
                    && t > tMin && t < best && accept(order_[i], t)) {
                    best = t;
                    hit = order_[i];
                }
            }
            continue;
        }
        // The left child is the next slot in the pre-order layout, and the right child's index was
        // stored in first.
        const uint32_t left = uint32_t(&n - nodes_.data()) + 1, right = n.first;
        double tl, tr;
        const bool hl = entry(nodes_[left], tl), hr = entry(nodes_[right], tr);
        // Stops instead of overflowing the fixed stack and answers the best hit found so far.
        if (top + 2 > int(sizeof stack / sizeof *stack))
            break; // deeper than any tree built here
        if (hl && hr) {
            // The far child is pushed first so that the near child is popped first. Its hits
            // shrink best, which lets the far child be pruned when it is popped.
            stack[top++] = tl < tr ? right : left; // nearer child on top
            stack[top++] = tl < tr ? left : right;
        } else if (hl) {
            stack[top++] = left;
        } else if (hr) {
            stack[top++] = right;
        }
    }
    return hit;
}

// ---- Picking ---------------------------------------------------------------------------------------

namespace {

// An infinite depth means nothing has been offered yet. key is a triangle, segment or voxel id,
// depending on the path that offered it.
struct Candidate {
    double depth = std::numeric_limits<double>::infinity();
    Model* model = nullptr;
    uint64_t key = 0;
    Vec3 point;
};

class Picker {
public:
    Picker(const ViewSetup& vs, double px, double py, const Hxr3dPickConfig& cfg, const Vec3& o, const Vec3& d)
        : vs_(vs), px_(px), py_(py), o_(o), d_(d)
    {
        // Non-finite tolerances become 0 and negative ones are clamped to 0.
        tolerance_ = std::isfinite(cfg.tolerance) ? std::max(0.0, double(cfg.tolerance)) : 0.0;
        secondary_ = std::isfinite(cfg.secondaryTolerance) ? std::max(0.0, double(cfg.secondaryTolerance)) : 0.0;
    }

    void triangles(const SceneItem& item, TriMesh& mesh, const ClipSet* clips);
    // Segments given as point pairs in model space; halfWidth in pixels.
    void segments(const SceneItem& item, const float* pairs, uint32_t count, double halfWidth, const ClipSet* clips);
    // Splats of a LoD model (by their ellipse on screen), points or triangles, among the voxels the
    // view draws; cullingScale is the camera's.
    void lod(const SceneItem& item, const ClipSet* clips, float cullingScale);

    Candidate best;

private:
    // View space looks down -z, so depth is the negated z.
    double depthOf(const Vec3& world) const { return -vs_.view.point(world).z; }
    void offer(double depth, const SceneItem& item, uint64_t key, const Vec3& p)
    {
        // The comparison is strict, so on equal depth the earlier offer stays.
        if (depth < best.depth) {
            best.depth = depth;
            best.model = item.model;
            best.key = key;
            best.point = p;
        }
    }

    const ViewSetup& vs_;
    double px_, py_;
    Vec3 o_, d_;
    double tolerance_ = 0;
    double secondary_ = 0;
};

// The world ray is mapped into model space by the inverse world matrix. Because the map is affine,
// lo + t ld lands on the same point as o + t d, so a t found in model space applies directly to
// the world ray. An item whose world matrix cannot be inverted is skipped.
void Picker::triangles(const SceneItem& item, TriMesh& mesh, const ClipSet* clips)
{
    Mat4 inv;
    if (!item.world.inverse(inv))
        return;
    const Vec3 lo = inv.point(o_), ld = inv.vector(d_);
    if (!mesh.bvh)
        mesh.bvh = std::make_unique<Bvh>(mesh);
    const Material& m = *item.model->material;
    double tBest = std::numeric_limits<double>::infinity();
    // A hit is rejected when it lies outside the near and far planes, is removed by the clips, or
    // faces the culled side. A nearer rejected hit therefore lets a farther one win.
    const int64_t tri = mesh.bvh->intersect(lo, ld, 0.0, tBest, [&](uint32_t t, double dist) {
        const Vec3 p = o_ + d_ * dist;
        const double depth = depthOf(p);
        if (depth < vs_.zNear || depth > vs_.zFar || (clips && !clips->keeps(p)))
            return false;
        if (m.cullFace >= 0) {
            uint32_t v[3];
            mesh.primitive(t, v);
            const Vec3 a = vertex(mesh, v[0]);
            const Vec3 n = cross(vertex(mesh, v[1]) - a, vertex(mesh, v[2]) - a);
            // The geometric normal opposing the ray marks a counter-clockwise front face, and
            // clockwise flips that. The normal and ld are both in model space, so the test is
            // consistent.
            const bool front = (dot(n, ld) < 0) != m.clockwise;
            if ((m.cullFace == HXR3D_CULL_BACK && !front) || (m.cullFace == HXR3D_CULL_FRONT && front))
                return false;
        }
        return true;
    });
    if (tri >= 0) {
        const Vec3 p = o_ + d_ * tBest;
        offer(depthOf(p), item, uint64_t(tri), p);
    }
}

// Each segment goes to view space and is clipped at the near plane. It is then projected to the
// screen, and the pick point's pixel distance to it is compared with tolerance plus halfWidth.
void Picker::segments(const SceneItem& item, const float* pairs, uint32_t count, double halfWidth,
                      const ClipSet* clips)
{
    const Mat4 mv = vs_.view * item.world;
    const double reach = tolerance_ + halfWidth;
    for (uint32_t s = 0; s < count; ++s) {
        const float* f = pairs + size_t(s) * 6;
        Vec3 a = mv.point({f[0], f[1], f[2]}), b = mv.point({f[3], f[4], f[5]});
        double da = -a.z, db = -b.z;
        // Skips a segment only when both ends are in front of the near plane. Written as !(||), a
        // NaN depth also skips.
        if (!(da >= vs_.zNear || db >= vs_.zNear))
            continue;
        // Moves the end that is too near onto the near plane. For example, with da 0.5, db 2.5 and
        // zNear 1, a moves 0.25 of the way toward b and its depth becomes 1.
        if (da < vs_.zNear) {
            a = a + (b - a) * ((vs_.zNear - da) / (db - da));
            da = vs_.zNear;
        } else if (db < vs_.zNear) {
            b = b + (a - b) * ((vs_.zNear - db) / (da - db));
            db = vs_.zNear;
        }
        double ax, ay, bx, by;
        vs_.toScreen(a, ax, ay);
        vs_.toScreen(b, bx, by);
        const double ex = bx - ax, ey = by - ay;
        const double len2 = ex * ex + ey * ey;
        // ts is the parameter of the closest screen point, clamped to the segment. A segment that
        // is a single pixel uses its end a.
        const double ts = len2 > 0 ? std::clamp(((px_ - ax) * ex + (py_ - ay) * ey) / len2, 0.0, 1.0) : 0.0;
        const double dx = px_ - (ax + ex * ts), dy = py_ - (ay + ey * ts);
        if (!(dx * dx + dy * dy <= reach * reach))
            continue;
        // Screen interpolation is linear in 1/depth under perspective.
        const double tv = vs_.ortho ? ts : (ts / db) / ((1.0 - ts) / da + ts / db);
        // For example, ts 0.5 with da 1 and db 3 gives tv 0.25. The screen midpoint lies a quarter
        // of the way along in view space, nearer the close end.
        const Vec3 pv = a + (b - a) * tv;
        const double depth = -pv.z;
        if (depth > vs_.zFar)
            continue;
        // Converted to world space for the clip test and for the reported point. The key is the
        // segment index.
        const Vec3 pw = vs_.cameraWorld.point(pv);
        if (clips && !clips->keeps(pw))
            continue;
        offer(depth, item, s, pw);
    }
}

void Picker::lod(const SceneItem& item, const ClipSet* clips, float cullingScale)
{
    const Model& model = *item.model;
    const LodMesh& lod = *model.lod;
    const Material& m = *model.material;
    // Gaussian splats are delegated to pickLodSplats with the primary tolerance.
    if (m.kind == MaterialKind::Gaussian && lod.topology == HXR3D_TOPOLOGY_SPLATS) {
        LodHit hit;
        if (pickLodSplats(vs_, cullingScale, item, clips, px_, py_, tolerance_, hit))
            offer(hit.depth, item, hit.voxelId, hit.world);
        return;
    }
    // Only tile-unlit triangle lists are ray-tested. Every other material or topology is picked as
    // points.
    const bool triangles = m.kind == MaterialKind::TileUnlit && lod.topology == HXR3D_TOPOLOGY_TRIANGLE_LIST;
    // The point reach is half the point size, taken as at least 1 pixel, plus the secondary
    // tolerance. For example, size 4 with tolerance 2 gives 4 pixels. The voxel box test below
    // uses this reach for triangles too.
    const double reach = secondary_ + std::max<uint32_t>(model.pointSize, 1) * 0.5;
    const Mat4 mv = vs_.view * item.world;
    Mat4 inv;
    const bool invertible = item.world.inverse(inv);
    streaming::Selection selection;
    std::vector<uint32_t> voxels;
    // Only voxels the draw path would select for this view and culling scale are searched.
    lodVoxelsToDraw(model, lodViewOf(vs_, mv, cullingScale), selection, voxels);
    for (uint32_t slot : voxels) {
        const streaming::Voxel* v = &lod.tree->at(slot);
        const streaming::Attribute* pos = v->payload.find(streaming::SemanticKind::Position);
        if (!pos)
            continue;
        // Skip voxels whose box lies entirely in front of the near plane or away from the point.
        if (v->box.valid()) {
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            bool behind = false, allBehind = true;
            // Bits 0, 1 and 2 of i choose min or max on x, y and z, giving all 8 corners.
            for (int i = 0; i < 8; ++i) {
                const Vec3 c = mv.point({(i & 1) ? v->box.max.x : v->box.min.x, (i & 2) ? v->box.max.y : v->box.min.y,
                                         (i & 4) ? v->box.max.z : v->box.min.z});
                if (-c.z < vs_.zNear) {
                    behind = true;
                    continue;
                }
                allBehind = false;
                double sx, sy;
                vs_.toScreen(c, sx, sy);
                x0 = std::min(x0, sx);
                y0 = std::min(y0, sy);
                x1 = std::max(x1, sx);
                y1 = std::max(y1, sy);
            }
            if (allBehind)
                continue;
            // If any corner lies in front of the near plane, the projected rectangle cannot be
            // trusted and the voxel is kept. Otherwise the voxel is skipped when the point lies
            // outside its rectangle grown by reach.
            if (!behind && (px_ < x0 - reach || px_ > x1 + reach || py_ < y0 - reach || py_ > y1 + reach))
                continue;
        }
        const float* p = pos->floats();
        const uint32_t points = pos->floatCount() / 3;
        if (triangles) {
            if (!invertible)
                continue;
            const Vec3 lo = inv.point(o_), ld = inv.vector(d_);
            const uint32_t* idx = v->payload->indices.data();
            const size_t count = v->payload->indices.count();
            // A voxel with no indices is read as consecutive triples of positions.
            const size_t tris = count ? count / 3 : points / 3;
            for (size_t t = 0; t < tris; ++t) {
                uint32_t k[3];
                for (int j = 0; j < 3; ++j)
                    k[j] = count ? idx[t * 3 + size_t(j)] : uint32_t(t * 3 + size_t(j));
                if (k[0] >= points || k[1] >= points || k[2] >= points)
                    continue;
                auto at = [&](uint32_t i) { return Vec3{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
                double dist;
                // dist must be positive, so hits behind the ray origin are dropped. The key
                // offered is the voxel id, not the triangle.
                if (!intersectTriangle(lo, ld, at(k[0]), at(k[1]), at(k[2]), dist) || dist <= 0)
                    continue;
                const Vec3 w = o_ + d_ * dist;
                const double depth = depthOf(w);
                if (depth >= vs_.zNear && depth <= vs_.zFar && (!clips || clips->keeps(w)))
                    offer(depth, item, v->id, w);
            }
            continue;
        }
        for (uint32_t i = 0; i < points; ++i) {
            const Vec3 pv = mv.point({p[i * 3], p[i * 3 + 1], p[i * 3 + 2]});
            const double depth = -pv.z;
            // A point no nearer than the current best cannot win, so it is skipped before
            // projection.
            if (!(depth >= vs_.zNear && depth <= vs_.zFar) || depth >= best.depth)
                continue;
            double sx, sy;
            vs_.toScreen(pv, sx, sy);
            const double dx = sx - px_, dy = sy - py_;
            if (dx * dx + dy * dy > reach * reach)
                continue;
            const Vec3 w = vs_.cameraWorld.point(pv);
            if (!clips || clips->keeps(w))
                offer(depth, item, v->id, w);
        }
    }
}

} // namespace

void pickNearest(const SceneView& view, float x, float y, const Hxr3dPickConfig& cfg, Hxr3dPickResult& out)
{
    // out is reset first, so every early return reports no hit.
    out = Hxr3dPickResult{};
    const Viewer* viewer = view.viewer;
    ViewSetup vs;
    Vec3 o, d;
    if (!viewer || !view.scene || !vs.init(view, viewer->width, viewer->height) || !vs.ray(x, y, o, d))
        return;
    SceneItems items;
    collectItems(*view.scene, items);
    Picker picker(vs, x, y, cfg, o, d);
    std::vector<float> pairs;
    for (const SceneItem& item : items.items) {
        if (!(item.layer & cfg.layerMask))
            continue;
        const ClipSet* clips = items.clips(item);
        if (item.model->lod) {
            // Without a camera, the culling scale defaults to 1.
            picker.lod(item, clips, view.camera ? view.camera->cullingFovScale : 1.0f);
            continue;
        }
        MeshBase& mesh = *item.model->mesh;
        if (mesh.kind() == Kind::FatlineMesh) {
            auto& fat = static_cast<FatlineMesh&>(mesh);
            // A negative width is clamped to 0, and half the width is passed as the pixel reach.
            picker.segments(item, fat.segments.data(), fat.segmentCount(), std::max(0.0f, fat.width) * 0.5, clips);
            continue;
        }
        auto& tri = static_cast<TriMesh&>(mesh);
        if (tri.topology == HXR3D_TOPOLOGY_TRIANGLE_LIST) {
            picker.triangles(item, tri, clips);
            continue;
        }
        // For other topologies, each primitive's first two vertices form a segment picked at half
        // a pixel. pairs is reused from item to item.
        pairs.resize(size_t(tri.primitiveCount()) * 6);
        for (uint32_t s = 0; s < tri.primitiveCount(); ++s) {
            uint32_t v[3];
            tri.primitive(s, v);
            std::copy_n(tri.positions.data() + size_t(v[0]) * 3, 3, pairs.data() + size_t(s) * 6);
            std::copy_n(tri.positions.data() + size_t(v[1]) * 3, 3, pairs.data() + size_t(s) * 6 + 3);
        }
        picker.segments(item, pairs.data(), tri.primitiveCount(), 0.5, clips);
    }
    const Candidate& c = picker.best;
    if (!c.model || !std::isfinite(c.depth))
        return;
    out.hit = 1;
    out.model = toHandle<Hxr3dModelHandle>(c.model);
    out.key = c.key;
    out.point[0] = float(c.point.x);
    out.point[1] = float(c.point.y);
    out.point[2] = float(c.point.z);
    // value carries the view depth of the hit.
    out.value = float(c.depth);
}

} // namespace hexar
