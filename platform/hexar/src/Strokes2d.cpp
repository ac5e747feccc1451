/*
 * Turns a 2D scene into per-graphic stroke lists in viewer pixels. collectStrokes starts a
 * depth-first walk at the root, and visit carries each node's world matrix down, flattens each
 * graphic's path to a quarter pixel and clips it. The Walk keeps a stack of clip regions, one per
 * clipping ancestor. A region is pushed before a node's graphics and children and popped after
 * them, so a segment or marker survives only inside every region on the current path.
 */
#include "Strokes2d.h"

#include <algorithm>
#include <cmath>

namespace hexar {

namespace {

using Region = std::vector<std::vector<Vec2>>; // closed polygons, even-odd

// State shared by the whole walk; worldToPixel is a reference, so the matrix it names must outlive
// the walk, as the local in collectStrokes does.
struct Walk {
    const Mat3& worldToPixel;
    std::vector<Region> clips;
    std::vector<GraphicStroke> out;
};

bool insideAll(const std::vector<Region>& clips, Vec2 p)
{
    // True for an empty stack, so with no clipping every marker is kept.
    return std::all_of(clips.begin(), clips.end(), [&](const Region& r) { return insideEvenOdd(r, p); });
}

// Appends the parts of segment a-b inside every region.
void clipSegment(const std::vector<Region>& clips, Vec2 a, Vec2 b, std::vector<Vec2>& out)
{
    // With no clipping ancestor the segment is kept whole as one pair.
    if (clips.empty()) {
        out.push_back(a);
        out.push_back(b);
        return;
    }
    // Cuts the segment at each t in (0, 1) where it crosses a polygon edge with u in [0, 1];
    // parallel edges (den 0) give no cut. E.g. a=(0,0), b=(10,0) against a square spanning x 2 to
    // 6 yields ts {0, 0.2, 0.6, 1}.
    std::vector<double> ts{0.0, 1.0};
    const double dx = b.x - a.x, dy = b.y - a.y;
    for (const Region& region : clips)
        for (const auto& poly : region)
            for (size_t i = 0, n = poly.size(), j = n - 1; i < n; j = i++) {
                const Vec2 c = poly[j], d = poly[i];
                const double ex = d.x - c.x, ey = d.y - c.y;
                const double den = dx * ey - dy * ex;
                if (den == 0)
                    continue;
                const double t = ((c.x - a.x) * ey - (c.y - a.y) * ex) / den;
                const double u = ((c.x - a.x) * dy - (c.y - a.y) * dx) / den;
                if (t > 0 && t < 1 && u >= 0 && u <= 1)
                    ts.push_back(t);
            }
    // Each interval between sorted cuts lies wholly in or out, so its midpoint decides; in the
    // example only [0.2, 0.6], midpoint x 4, is kept, giving the pair (2,0)-(6,0).
    std::sort(ts.begin(), ts.end());
    // Whether the previous interval was kept, so consecutive kept intervals become one pair.
    bool open = false;
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        const double t0 = ts[i], t1 = ts[i + 1];
        // A crossing through a polygon vertex is found on both its edges; the empty interval
        // between the duplicates is skipped.
        if (t1 <= t0)
            continue;
        const double tm = 0.5 * (t0 + t1);
        const bool keep = insideAll(clips, {a.x + tm * dx, a.y + tm * dy});
        const Vec2 p0{a.x + t0 * dx, a.y + t0 * dy}, p1{a.x + t1 * dx, a.y + t1 * dy};
        if (keep && open) {
            out.back() = p1; // extends the piece kept just before
        } else if (keep) {
            out.push_back(p0);
            out.push_back(p1);
        }
        open = keep;
    }
}

Region outlineRegion(const Path2d& path, const Mat3& toPixel)
{
    Region r;
    // Only polylines of three points or more enclose area; shorter ones are left out of the
    // region.
    for (auto& line : flattenPath(path, toPixel, 0.25).lines)
        if (line.points.size() >= 3)
            r.push_back(std::move(line.points));
    return r;
}

void visit(Walk& w, const Node2d& node, const Mat3& world)
{
    // An invisible node hides its whole subtree, graphics and children alike.
    if (!node.visible)
        return;
    const Mat3 toPixel = w.worldToPixel * world;
    // A clipping that clips nothing pushes no region.
    const bool clipped = node.clipping && node.clipping->clipsAnything();
    if (clipped)
        w.clips.push_back(outlineRegion(*node.clipping->outline, toPixel));
    for (const auto& g : node.graphics) {
        GraphicStroke s;
        s.graphic = g.get();
        s.layer = node.effectiveLayer();
        if (g->path) {
            const FlatPath flat = flattenPath(*g->path, toPixel, 0.25);
            for (const auto& line : flat.lines)
                for (size_t i = 0; i + 1 < line.points.size(); ++i)
                    clipSegment(w.clips, line.points[i], line.points[i + 1], s.segments);
            for (const Vec2& m : flat.markers)
                if (insideAll(w.clips, m))
                    s.markers.push_back(m);
        }
        // Every graphic yields a stroke, even one without a path, whose segments and markers stay
        // empty.
        w.out.push_back(std::move(s));
    }
    for (const auto& child : node.children)
        visit(w, *child, world * child->local);
    // Popped after the children, so later siblings are not cut by this node's outline.
    if (clipped)
        w.clips.pop_back();
}

} // namespace

std::vector<GraphicStroke> collectStrokes(const SceneView2d& view, const View2dSetup& setup)
{
    // An invalid setup or a scene without a root yields no strokes.
    if (!setup.valid() || !view.scene || !view.scene->root)
        return {};
    const Mat3 toPixel = setup.worldToPixel();
    Walk w{toPixel, {}, {}};
    const Node2d& root = *view.scene->root;
    visit(w, root, root.local);
    return std::move(w.out);
}

} // namespace hexar
