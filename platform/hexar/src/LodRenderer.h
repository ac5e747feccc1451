// LoD models: the level of detail chosen per view from the streamed voxel trees, Gaussian splats
// through the splat renderer, and the splat picks.
#pragma once

#include "View.h"

#include <hexar/streaming/LodSelect.h>

#include <hexar/streaming/StreamingScheduler.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace hexar {

class Device;
class Model;
class SceneView;
class SplatPointParts;
class SplatRenderer;
class Viewer;

struct LodPass {
    Device& dev;
    Viewer& viewer;
    const SceneView& view;
    const ViewSetup& setup;
    const std::array<float, 16>& projection;  // the pass's GL projection
    const SceneItems& items;
    uint16_t layers;  // the pass's layer mask
    // A software rasterizer's splat points not handed to the GL by then are left to the caller.
    std::chrono::steady_clock::time_point partsDeadline;
};

// A LoD model as the level-of-detail selection sees it through a view.
streaming::LodView lodViewOf(const ViewSetup& setup, const Mat4& modelView, float cullingScale);

// The voxels (slots) a LoD model draws through a view: the hierarchy visual shows every loaded voxel,
// the other materials the level of detail chosen for the view.
void lodVoxelsToDraw(const Model& model, const streaming::LodView& view, streaming::Selection& scratch,
                     std::vector<uint32_t>& out);

// Draws the splats of the pass's LoD models with a Gaussian material; returns the points left to draw
// after the pass's deadline, if any. Leaves GL state changed: the caller forgets what it cached.
std::unique_ptr<SplatPointParts> drawLodSplats(const LodPass& pass);

// The camera of a view as the LoD selection sees it: the projection with depth in [0, 1].
streaming::Mat4 selectionProjection(const ViewSetup& setup);

// The process's splat renderer (null without a device); released with the device.
SplatRenderer* splatRenderer(Device& dev);
void releaseLodRenderer();
// What the splat renderer holds of splats, in bytes (GUI thread).
uint64_t splatRendererHeldBytes();
// Splat draws so far that left points to draw over later turns of the event loop (tests).
uint64_t splatDrawsLeftUnfinished();
// What gives the heap's free pages back once the last splats went, on a thread of its own (tests; null:
// malloc_trim).
void setHeapTrim(void (*trim)());
// Waits for a heap trim still running (the device's end).
void joinHeapTrim();
// After every rendered frame.
void endLodFrame();
// Where splats are projected: 0 as suits the renderer, 1 in the vertex shader, 2 on the CPU.
void setSplatProjection(int mode);
// Splats uploaded per draw at most (tests); 0 restores the default.
void setSplatUploadBudget(uint32_t splats);
// Keeps track of the viewers alive (GUI thread): redraw requests of late sorts go to live ones only.
void lodViewerAlive(const Viewer* viewer, bool alive);

struct LodHit {
    double depth = 0;  // view-space distance along -Z
    uint64_t voxelId = 0;
    Vec3 world;
};

// The nearest splat of a LoD model with a Gaussian material under viewer pixel (x, y), among what is
// drawn: the point lies inside its ellipse on screen, or within `tolerance` pixels of its centre.
bool pickLodSplats(const ViewSetup& setup, float cullingScale, const SceneItem& item, const ClipSet* clips, double x,
                   double y, double tolerance, LodHit& hit);

// The host prefers speed to quality (splats without view-dependent colour).
bool preferFastRendering();

} // namespace hexar
