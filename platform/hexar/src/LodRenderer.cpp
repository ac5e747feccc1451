#include "LodRenderer.h"

#include "Device.h"
#include "Objects.h"
#include "SplatRenderer.h"
#include "Viewer.h"

#include <QCoreApplication>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

namespace hexar {

namespace hs = hexar::streaming;

namespace {

std::unique_ptr<SplatRenderer> g_splats;
bool g_splatsFailed = false;
SplatRenderer::Mode g_splatMode = SplatRenderer::Mode::Auto;
uint32_t g_splatUploadBudget = SplatRenderer::kDefaultUploadBudget;
// Viewers alive on the GUI thread; redraw requests from sorting threads check here first.
std::unordered_set<const Viewer*> g_liveViewers;
std::atomic<bool> g_idleReleasePosted{false};

// Gives the heap's free pages back on a thread of its own: on a heap of GBs of freed small blocks that
// takes a good part of a second. One at a time (GUI thread); joined when the device goes. Not a static
// object: none is joined from a static destructor.
void (*g_heapTrim)() = [] { malloc_trim(0); };
std::thread* g_trimThread = nullptr;
std::atomic<bool> g_trimming{false};

void trimHeapAside()
{
    if (g_trimming.exchange(true))
        return;  // the one running gives back what is free now too
    if (g_trimThread) {
        g_trimThread->join();  // finished: it cleared g_trimming
        delete g_trimThread;
    }
    g_trimThread = new std::thread([trim = g_heapTrim] {
        trim();
        g_trimming.store(false);
    });
}

// A world clip plane set in view space: cut where a·x + b·y + c·z + d > 0.
std::vector<std::array<float, 4>> viewPlanes(const ClipSet& set, const Mat4& cameraWorld)
{
    std::vector<std::array<float, 4>> out;
    for (const Plane& pl : set.planes) {
        std::array<float, 4> v{};
        for (int j = 0; j < 4; ++j) {
            double x = pl.n.x * cameraWorld.at(0, j) + pl.n.y * cameraWorld.at(1, j) + pl.n.z * cameraWorld.at(2, j);
            if (j == 3)
                x += pl.d;
            v[size_t(j)] = float(x);
        }
        out.push_back(v);
    }
    return out;
}

void requestRedraw(const Viewer* viewer)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [viewer] {
            if (!g_liveViewers.count(viewer) || !viewer->surface)
                return;
            if (QWindow* w = viewer->surface->window()) {
                w->requestUpdate();
                if (QWindow* parent = w->parent())
                    parent->requestUpdate();
            }
        },
        Qt::QueuedConnection);
}

// Runs on the GUI thread after the pool's last voxel went: an open cancelled before its canvas draws
// again gives the splats' buffers back without a frame.
void releaseIdleSplats()
{
    g_idleReleasePosted.store(false);
    Device* dev = Device::existing();
    // What a model's splats were drawn with leaves free pages in the heap, as its smaller allocations do
    // (only when the last splats went).
    if (g_splats && dev && dev->makeCurrent(nullptr) && g_splats->releaseIfIdle())
        trimHeapAside();
}

void postIdleRelease()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_idleReleasePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(app, &releaseIdleSplats, Qt::QueuedConnection);
}

} // namespace

hs::Mat4 selectionProjection(const ViewSetup& s)
{
    if (s.ortho)
        return hs::orthographic(float(s.left), float(s.right), float(std::min(s.bottom, s.top)),
                                float(std::max(s.bottom, s.top)), float(s.zNear), float(s.zFar));
    hs::Mat4 p = hs::perspective(2.0f * float(std::atan(s.tanY)), float(s.tanX / s.tanY), float(s.zNear),
                                 float(s.zFar));
    return p;
}

SplatRenderer* splatRenderer(Device& dev)
{
    if (!g_splats && !g_splatsFailed) {
        g_splats = std::make_unique<SplatRenderer>(dev.gl());
        g_splats->setMode(g_splatMode);
        g_splats->setUploadBudget(g_splatUploadBudget);
        g_splats->setIdleCallback(&postIdleRelease);
        if (!g_splats->valid()) {
            panic(g_splats->error().toStdString());
            g_splats.reset();
            g_splatsFailed = true;
        }
    }
    return g_splats.get();
}

void setSplatProjection(int mode)
{
    g_splatMode = mode == 1 ? SplatRenderer::Mode::Gpu : mode == 2 ? SplatRenderer::Mode::Cpu : SplatRenderer::Mode::Auto;
    if (g_splats)
        g_splats->setMode(g_splatMode);
}

void setSplatUploadBudget(uint32_t splats)
{
    g_splatUploadBudget = splats ? splats : SplatRenderer::kDefaultUploadBudget;
    if (g_splats)
        g_splats->setUploadBudget(g_splatUploadBudget);
}

void endLodFrame()
{
    if (g_splats)
        g_splats->endFrame();
}

uint64_t splatRendererHeldBytes()
{
    return g_splats ? g_splats->heldBytes() : 0;
}

uint64_t splatDrawsLeftUnfinished()
{
    return g_splats ? g_splats->stats().drawsLeftUnfinished : 0;
}

void releaseLodRenderer()
{
    g_splats.reset();
    g_splatsFailed = true;
}

void joinHeapTrim()
{
    if (g_trimThread) {
        g_trimThread->join();
        delete g_trimThread;
        g_trimThread = nullptr;
    }
}

void setHeapTrim(void (*trim)())
{
    joinHeapTrim();
    g_heapTrim = trim ? trim : [] { malloc_trim(0); };
}

void lodViewerAlive(const Viewer* viewer, bool alive)
{
    if (alive)
        g_liveViewers.insert(viewer);
    else
        g_liveViewers.erase(viewer);
}

hs::LodView lodViewOf(const ViewSetup& vs, const Mat4& modelView, float cullingScale)
{
    hs::LodView lv;
    float mv[16];
    toFloats(modelView, mv);
    lv.modelView = hs::Mat4::fromColumnMajor(mv);
    lv.projection = selectionProjection(vs);
    lv.viewportWidth = uint32_t(std::max(vs.w, 0));
    lv.viewportHeight = uint32_t(std::max(vs.h, 0));
    lv.cullingScale = cullingScale;
    return lv;
}

void lodVoxelsToDraw(const Model& model, const hs::LodView& view, hs::Selection& scratch, std::vector<uint32_t>& out)
{
    out.clear();
    if (!model.lod || !model.material)
        return;
    const hs::LodTree& tree = *model.lod->tree;
    if (model.material->kind == MaterialKind::Hierarchy) {
        for (const hs::Voxel& v : tree.voxels())
            if (v.loaded())
                out.push_back(v.slot);
        return;
    }
    hs::selectLod(tree, {hs::PreparedView::from(view)}, scratch);
    out = scratch.draw;
}

std::unique_ptr<SplatPointParts> drawLodSplats(const LodPass& pass)
{
    const ViewSetup& vs = pass.setup;
    const Camera* camera = pass.view.camera.get();
    const float cullingScale = camera ? camera->cullingFovScale : 1.0f;
    static hs::Selection selection;  // render thread only; reused
    std::vector<SplatDrawItem> splats;
    for (const SceneItem& it : pass.items.items) {
        const Model& model = *it.model;
        if (!model.lod || !model.material || !(it.layer & pass.layers) || model.material->kind != MaterialKind::Gaussian
            || model.lod->topology != HXR3D_TOPOLOGY_SPLATS)
            continue;
        const Mat4 mv = vs.view * it.world;
        SplatDrawItem item;
        lodVoxelsToDraw(model, lodViewOf(vs, mv, cullingScale), selection, item.voxels);
        if (item.voxels.empty())
            continue;
        item.tree = model.lod->tree;
        toFloats(mv, item.modelView.data());
        item.shBands = model.material->shBands;
        item.alpha = std::clamp(model.material->alpha, 0.0f, 1.0f);
        item.clipSet = it.clipSet;
        splats.push_back(std::move(item));
    }
    if (splats.empty())
        return {};
    SplatRenderer* renderer = splatRenderer(pass.dev);
    if (!renderer)
        return {};
    SplatFrame frame;
    frame.viewKey = uint64_t(reinterpret_cast<uintptr_t>(&pass.viewer)) * 1000003u
                    ^ uint64_t(reinterpret_cast<uintptr_t>(&pass.view));
    frame.projection = pass.projection;
    frame.focalX = 0.5f * float(vs.w) * pass.projection[0];
    frame.focalY = 0.5f * float(vs.h) * pass.projection[5];
    frame.orthographic = vs.ortho;
    frame.x = vs.x;
    frame.y = vs.glY();
    frame.width = vs.w;
    frame.height = vs.h;
    for (const ClipSet& set : pass.items.clipSets)
        frame.clipSets.push_back(viewPlanes(set, vs.cameraWorld));
    frame.noSh = preferFastRendering();
    frame.partsDeadline = pass.partsDeadline;
    const Viewer* viewer = &pass.viewer;
    frame.requestRedraw = [viewer] { requestRedraw(viewer); };
    auto& gl = pass.dev.gl();
    for (int i = 0; i < 8; ++i)
        gl.glDisable(GL_CLIP_DISTANCE0 + i);  // the splat programs clip by centre themselves
    return renderer->draw(frame, splats);
}

} // namespace hexar
