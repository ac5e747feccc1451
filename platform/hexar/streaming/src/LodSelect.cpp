#include <hexar/streaming/LodSelect.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hexar::streaming {

PreparedView PreparedView::from(const LodView& view)
{
    PreparedView p;
    p.modelView = view.modelView;
    const Mat4& proj = view.projection;
    if (!view.modelView.isFinite() || !proj.isFinite() || view.viewportWidth == 0 || view.viewportHeight == 0
        || proj(1, 1) == 0.0f)
        return p;
    const float scale = std::isfinite(view.cullingScale) && view.cullingScale > 0 ? view.cullingScale : 1.0f;
    Mat4 cull = proj;
    for (int c = 0; c < 4; ++c) {
        cull(0, c) /= scale;
        cull(1, c) /= scale;
    }
    p.cull = Frustum::fromMatrix(cull);
    p.perspective = proj(3, 2) != 0.0f;
    p.pixelFactor = 0.5f * float(view.viewportHeight) * std::fabs(proj(1, 1));
    p.errorScale = view.modelView.maxAxisScale();
    p.valid = p.errorScale > 0 && std::isfinite(p.errorScale);
    return p;
}

VoxelEval evaluateVoxel(const Voxel& v, const std::vector<PreparedView>& views)
{
    VoxelEval r;
    r.distance = std::numeric_limits<float>::infinity();
    if (!v.box.valid()) {
        // Unknown extent: always visible, and always worth refining.
        for (const PreparedView& view : views)
            if (view.valid) {
                r.visible = true;
                r.sse = std::numeric_limits<float>::infinity();
                r.distance = 0;
            }
        return r;
    }
    for (const PreparedView& view : views) {
        if (!view.valid)
            continue;
        const Box vb = transformBox(view.modelView, v.box);
        if (!view.cull.intersects(vb))
            continue;
        const float d = distanceToBox(vb, Vec3{});
        const float err = v.geometricError * view.errorScale * view.pixelFactor;
        const float sse = view.perspective ? (d > 1e-6f ? err / d : std::numeric_limits<float>::infinity()) : err;
        r.visible = true;
        r.sse = std::max(r.sse, sse);
        r.distance = std::min(r.distance, d);
    }
    return r;
}

void Selection::clear()
{
    entries.clear();
    draw.clear();
    expands.clear();
    loads.clear();
    drawnVertices = 0;
    visitedChildren = 0;
    budgetLimited = false;
    abandoned = false;
}

namespace {

struct HeapOrder {
    const std::vector<SelectionEntry>* entries;
    bool operator()(uint32_t a, uint32_t b) const
    {
        const SelectionEntry& x = (*entries)[a];
        const SelectionEntry& y = (*entries)[b];
        if (x.sse != y.sse)
            return x.sse < y.sse;  // largest error first
        return x.distance > y.distance;  // then nearest
    }
};

} // namespace

void selectLod(const LodTree& tree, const std::vector<PreparedView>& views, Selection& out, bool yieldToWriters)
{
    out.clear();
    const LodSettings& settings = tree.settings();
    const Voxel& root = tree.at(0);
    const VoxelEval rootEval = evaluateVoxel(root, views);
    if (!rootEval.visible)
        return;

    const uint64_t budget = settings.maxDrawingVertexCount ? settings.maxDrawingVertexCount
                                                           : std::numeric_limits<uint64_t>::max();
    const bool replace = settings.refineReplace;
    const float threshold = settings.visibleThreshold;
    const uint32_t mean = tree.meanLoadedVertexCount();
    auto estimate = [&](const Voxel& v) -> uint32_t { return v.loaded() ? v.vertexCount : v.hasContent ? mean : 0; };
    auto entryOf = [&](uint32_t slot, const Voxel& v, const VoxelEval& eval) {
        SelectionEntry en{slot, eval.sse, eval.distance};
        en.loaded = v.loaded();
        en.hasContent = v.hasContent;
        en.mayRefine = v.proxy || !v.children.empty();
        en.estimate = estimate(v);
        return en;
    };

    // Every voxel is read once, when it is evaluated; the passes below work on the entries.
    std::vector<SelectionEntry>& entries = out.entries;
    entries.push_back(entryOf(0, root, rootEval));
    uint64_t total = entries[0].estimate;

    // Pass 1: refine by screen-space error, largest first, within the budget. The visible children of
    // a voxel are appended as entries and dropped again when they are not taken.
    std::vector<uint32_t>& heap = out.scratch.heap;
    heap.assign(1, 0);
    const HeapOrder order{&entries};
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), order);
        const uint32_t e = heap.back();
        heap.pop_back();
        const Voxel& v = tree.at(entries[e].slot);
        const bool loaded = entries[e].loaded;
        // A voxel without data of its own defers to its children; one with data refines when its
        // error on screen is too large.
        const bool wantsRefine = entries[e].mayRefine && (entries[e].sse > threshold || !loaded);
        if (!wantsRefine)
            continue;
        if (v.children.empty()) {
            entries[e].wantsExpand = true;
            continue;
        }
        const std::size_t first = entries.size();
        uint64_t add = 0;
        // Children with nothing to draw, load or refine would change no pass: only the active ones,
        // which come first, are visited. Most tiles of a flat tileset are inactive.
        for (uint32_t k = 0; k < v.activeChildren; ++k) {
            ++out.visitedChildren;
            if (yieldToWriters && (out.visitedChildren & 4095) == 0 && tree.writerWaiting()) {
                out.abandoned = true;
                return;
            }
            const uint32_t c = v.children[k];
            const Voxel& cv = tree.at(c);
            const VoxelEval ce = evaluateVoxel(cv, views);
            if (!ce.visible)
                continue;
            entries.push_back(entryOf(c, cv, ce));
            add += entries.back().estimate;
        }
        const auto kids = entries.begin() + std::ptrdiff_t(first);
        if (loaded) {
            // All or nothing: the children replace (or join) a voxel that is drawn now.
            const uint64_t removed = replace ? entries[e].estimate : 0;
            const uint64_t next = total - std::min(total, removed) + add;
            if (next > budget) {
                entries.resize(first);
                entries[e].budgetLimited = true;
                out.budgetLimited = true;
                continue;
            }
            total = next;
        } else {
            // Nothing to lose: the children are admitted one by one, most important first.
            if (replace)
                total -= std::min<uint64_t>(total, entries[e].estimate);
            if (add > budget - std::min(budget, total)) {
                // Not all fit: the order of admission decides (otherwise it changes nothing).
                std::sort(kids, entries.end(), [](const SelectionEntry& a, const SelectionEntry& b) {
                    return a.sse != b.sse ? a.sse > b.sse : a.distance < b.distance;
                });
                std::size_t kept = first;
                for (std::size_t k = first; k < entries.size(); ++k) {
                    const uint32_t est = entries[k].estimate;
                    if (est > 0 && total + est > budget) {
                        entries[e].budgetLimited = true;
                        out.budgetLimited = true;
                        continue;
                    }
                    total += est;
                    entries[kept++] = entries[k];
                }
                entries.resize(kept);
            } else {
                total += add;
            }
        }
        entries[e].refined = true;
        entries[e].firstChild = static_cast<uint32_t>(first);
        entries[e].childCount = static_cast<uint32_t>(entries.size() - first);
        // Only a voxel that may refine has anything to do in this pass.
        for (std::size_t k = first; k < entries.size(); ++k)
            if (entries[k].mayRefine) {
                heap.push_back(static_cast<uint32_t>(k));
                std::push_heap(heap.begin(), heap.end(), order);
            }
    }

    // Pass 2, children before parents: what can be drawn completely, and what is missing.
    for (std::size_t i = entries.size(); i-- > 0;) {
        SelectionEntry& en = entries[i];
        const bool loaded = en.loaded;
        const bool missing = en.hasContent && !loaded;
        if (!en.refined) {
            en.complete = !missing || tree.at(en.slot).loadAbandoned.load(std::memory_order_relaxed);
            if (missing)
                out.loads.push_back(static_cast<uint32_t>(i));
            if (en.wantsExpand)
                out.expands.push_back(static_cast<uint32_t>(i));
            continue;
        }
        bool kidsComplete = true;
        for (uint32_t k = 0; k < en.childCount && kidsComplete; ++k)
            kidsComplete = entries[en.firstChild + k].complete;
        // With replacement a loaded parent covers for children that are not ready.
        en.complete = kidsComplete || (replace && loaded);
        // Its own data is wanted while it has to stand in (or always, when children add to it).
        if (missing && (!kidsComplete || !replace))
            out.loads.push_back(static_cast<uint32_t>(i));
    }

    // Pass 3, parents first: the draw list.
    std::vector<uint32_t>& drawn = out.scratch.drawn;  // entries
    drawn.clear();
    std::vector<uint32_t>& stack = out.scratch.stack;
    stack.assign(1, 0);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        const SelectionEntry& en = entries[i];
        if (!en.refined) {
            if (en.loaded)
                drawn.push_back(i);
            continue;
        }
        bool kidsComplete = true;
        for (uint32_t k = 0; k < en.childCount && kidsComplete; ++k)
            kidsComplete = entries[en.firstChild + k].complete;
        if (en.loaded && (!replace || !kidsComplete)) {
            drawn.push_back(i);
            if (replace)
                continue;  // stands in for its whole subtree
        }
        for (uint32_t k = en.childCount; k-- > 0;)
            stack.push_back(en.firstChild + k);
    }

    uint64_t drawnTotal = 0;
    for (uint32_t i : drawn)
        drawnTotal += tree.at(entries[i].slot).vertexCount;
    if (drawnTotal > budget) {
        // Stand-ins larger than the estimates: keep the most important voxels that fit.
        std::stable_sort(drawn.begin(), drawn.end(), [&](uint32_t a, uint32_t b) { return entries[a].sse > entries[b].sse; });
        std::size_t kept = 0;
        drawnTotal = 0;
        for (uint32_t i : drawn) {
            const uint32_t n = tree.at(entries[i].slot).vertexCount;
            if (drawnTotal + n > budget)
                continue;
            drawnTotal += n;
            drawn[kept++] = i;
        }
        drawn.resize(kept);
        out.budgetLimited = true;
    }
    out.drawnVertices = drawnTotal;
    for (uint32_t i : drawn)
        out.draw.push_back(entries[i].slot);
}

} // namespace hexar::streaming
