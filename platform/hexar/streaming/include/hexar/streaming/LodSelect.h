#pragma once
// Which voxels of a LoD tree a set of cameras needs: the refinement by screen-space error within
// the mesh's draw budget, the voxels to draw now (coarser loaded voxels standing in for finer ones
// that are not ready or do not fit), and the expands and loads that would complete the picture.
// The streaming scheduler uses it to make requests, the renderer to choose what it draws.

#include <hexar/streaming/LodTree.h>
#include <hexar/streaming/Math.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace hexar::streaming {

// One LoD model seen through one camera.
struct LodView {
    Mat4 modelView;   // mesh space -> view space (right-handed, looking along -Z)
    Mat4 projection;  // view -> clip, depth in [0, 1]
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    float cullingScale = 1.0f;  // widens the culling frustum (tangent of the half angles)
};

// A LodView made ready for many voxel tests.
struct PreparedView {
    Mat4 modelView;
    Frustum cull;
    float pixelFactor = 0;  // pixels per unit of error: at unit distance (perspective) or anywhere
    float errorScale = 1;   // mesh units -> view units
    bool perspective = true;
    bool valid = false;

    static PreparedView from(const LodView& view);
};

struct VoxelEval {
    bool visible = false;
    float sse = 0;       // screen-space error in pixels, the largest over the views
    float distance = 0;  // view-space distance from the eye, the smallest over the views
};

VoxelEval evaluateVoxel(const Voxel& v, const std::vector<PreparedView>& views);

struct SelectionEntry {
    uint32_t slot = 0;
    float sse = 0;
    float distance = 0;
    bool refined = false;        // its visible children were taken instead of it
    bool wantsExpand = false;    // it should refine but its children are not known
    bool budgetLimited = false;  // refining it (or one of its children) would break the draw budget
    bool complete = false;       // everything it stands for can be drawn
    // The voxel as it was read once for the selection.
    bool loaded = false;
    bool hasContent = false;
    bool mayRefine = false;      // a proxy, or children known
    uint32_t estimate = 0;       // drawable elements it stands for (the mean when not loaded)
    uint32_t firstChild = 0;     // entries of the visible children taken, when refined
    uint32_t childCount = 0;
};

struct Selection {
    std::vector<SelectionEntry> entries;  // visited voxels; children come after their parent
    std::vector<uint32_t> draw;           // slots to draw
    std::vector<uint32_t> expands;        // entries that want an expand
    std::vector<uint32_t> loads;          // entries whose payload is wanted and missing
    uint64_t drawnVertices = 0;
    uint64_t visitedChildren = 0;  // children read while refining: the selection's cost
    bool budgetLimited = false;
    bool abandoned = false;  // given up for a waiting writer: the lists are incomplete

    // Working storage kept between calls.
    struct Scratch {
        std::vector<uint32_t> heap, stack, drawn;

    } scratch;

    void clear();
};

// Selects on `tree` for the views. The caller holds what keeps the tree stable (the render thread,
// or the shared lock). `out` is reused between calls to avoid allocations. With `yieldToWriters` a
// selection over many voxels is given up (out.abandoned) as soon as a change waits for the tree.
void selectLod(const LodTree& tree, const std::vector<PreparedView>& views, Selection& out,
               bool yieldToWriters = false);

} // namespace hexar::streaming
