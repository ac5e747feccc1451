// C entry points: process-wide calls, surfaces, viewers, scenes, nodes, cameras, picks.
#include "LodRenderer.h"
#include "Objects.h"
#include "Pick.h"
#include "View.h"
#include "Viewer.h"

#include <hexar/hexar.h>

#include <atomic>
#include <cmath>
#include <cstring>

using namespace hexar;

namespace {

// Process-wide flag read by preferFastRendering(); it is atomic so any thread may set it while
// another reads it.
std::atomic<bool> g_preferRenderMode{false};

// Collects the world-space box of every model in the subtree under top, top included. It uses an
// explicit stack instead of recursion, so a deep hierarchy does not grow the call stack. Each
// entry carries its node's world matrix, and a child's matrix is the parent's matrix times the
// child's local matrix, so only top.world() is fetched.
Box subtreeBounds(const Node& top)
{
    // Starts empty, so a subtree without models leaves b.empty() true for the caller.
    Box b;
    struct Entry {
        const Node* node;
        Mat4 world;
    };
    std::vector<Entry> stack{{&top, top.world()}};
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        for (const auto& m : e.node->models)
            b.add(m->localBox().transformed(e.world));
        for (const auto& c : e.node->children)
            stack.push_back({c.get(), e.world * c->local});
    }
    return b;
}

} // namespace

namespace hexar {

bool preferFastRendering()
{
    return g_preferRenderMode.load();
}

} // namespace hexar

extern "C" {

// ---- Process-wide, surfaces, viewers ---------------------------------------------------------------

bool hxrSetPreferRenderMode(bool prefer)
{
    // exchange returns the previous setting, which lets a caller restore it afterwards.
    return g_preferRenderMode.exchange(prefer);
}

// Returns null when desc is null or Surface::create fails; the handle carries the single reference
// made by create.
HxrSurfaceHandle hxrCreateSurface(const HxrSurfaceDesc* desc)
{
    if (!desc)
        return nullptr;
    Ref<Surface> s = Surface::create(*desc);
    // The size is copied only on success; a null Ref becomes a null handle in toHandle.
    if (s) {
        s->width = desc->width;
        s->height = desc->height;
    }
    return toHandle<HxrSurfaceHandle>(std::move(s));
}

void hxrSurfaceHandleDestroy(HxrSurfaceHandle surface)
{
    releaseHandle<Surface>(surface);
}

Hxr3dViewerHandle hxr3dCreateViewer(HxrSurfaceHandle surface)
{
    Surface* s = from<Surface>(surface);
    if (!s)
        return nullptr;
    // The viewer starts at the surface's size; hxr3dResizeViewer changes it later.
    auto v = make<Viewer>(s);
    v->width = s->width;
    v->height = s->height;
    return toHandle<Hxr3dViewerHandle>(std::move(v));
}

void hxr3dViewerHandleDestroy(Hxr3dViewerHandle viewer)
{
    releaseHandle<Viewer>(viewer);
}

// The three values are stored as given; an invalid viewer handle is ignored.
void hxr3dSetPipelineLayerConfig(Hxr3dViewerHandle viewer, uint16_t mainLayers, uint16_t flag, uint16_t overlayLayers)
{
    if (Viewer* v = from<Viewer>(viewer)) {
        v->mainLayers = mainLayers;
        v->layerFlag = flag;
        v->overlayLayers = overlayLayers;
    }
}

void hxr3dSetViewerSceneViews(Hxr3dViewerHandle viewer, const Hxr3dSceneViewHandle* views, uint32_t count)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->setViews(views, count);
}

void hxr3dResizeViewer(Hxr3dViewerHandle viewer, uint32_t width, uint32_t height)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->resize(width, height);
}

void hxr3dRenderViewer(Hxr3dViewerHandle viewer)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->render();
}

// A null, destroyed or wrong-kind handle is rejected by from() and reads as false;
// hxr3dViewerFrameDropped does the same.
bool hxr3dViewerFramePending(Hxr3dViewerHandle viewer)
{
    Viewer* v = from<Viewer>(viewer);
    return v && v->framePending();
}

bool hxr3dViewerFrameDropped(Hxr3dViewerHandle viewer)
{
    Viewer* v = from<Viewer>(viewer);
    return v && v->frameDropped();
}

void hxr3dViewerDropFrame(Hxr3dViewerHandle viewer)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->dropFrame();
}

void hxr3dSetViewerFramesShown(Hxr3dViewerHandle viewer, bool shown)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->framesShown = shown;
}

void hxr3dUpdateViewerStreaming(Hxr3dViewerHandle viewer)
{
    if (Viewer* v = from<Viewer>(viewer))
        v->publishStreamViews();
}

// Nothing is reported when either the viewer or the callback is missing.
void hxr3dReportViewerGpuInfo(Hxr3dViewerHandle viewer, Hxr3dGpuInfoCallback callback)
{
    Viewer* v = from<Viewer>(viewer);
    if (!v || !callback)
        return;
    v->reportGpuInfo([callback](const char* line) {
        // Null and empty lines are filtered out, so the callback only ever receives text.
        if (line && *line)
            callback(line);
    });
}

// Returns false for an invalid handle; otherwise the result of readFrame decides.
bool hxr3dReadViewerFrame(Hxr3dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)
{
    Viewer* v = from<Viewer>(viewer);
    return v && v->readFrame(rgba, width, height, stride);
}

// ---- Scenes, scene views, backgrounds --------------------------------------------------------------

Hxr3dSceneHandle hxr3dCreateScene(void)
{
    // The handle holds the only reference from make; give it back with hxr3dSceneHandleDestroy.
    return toHandle<Hxr3dSceneHandle>(make<Scene>());
}

void hxr3dSceneHandleDestroy(Hxr3dSceneHandle scene)
{
    releaseHandle<Scene>(scene);
}

void hxr3dSetSceneBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, uint64_t id)
{
    if (Scene* s = writable<Scene>(writer, scene))
        s->id = id;
}

Hxr3dSceneWriterHandle hxr3dCreateSceneWriter(Hxr3dSceneHandle scene)
{
    Scene* s = from<Scene>(scene);
    // Returns null for an invalid scene handle, so no writer exists without a scene.
    return s ? toHandle<Hxr3dSceneWriterHandle>(make<SceneWriter>(s)) : nullptr;
}

void hxr3dSceneWriterHandleDestroy(Hxr3dSceneWriterHandle writer)
{
    releaseHandle<SceneWriter>(writer);
}

Hxr3dNodeHandle hxr3dGetSceneRoot(Hxr3dSceneHandle scene)
{
    Scene* s = from<Scene>(scene);
    // toHandle on a raw pointer retains it, so each call hands out a new reference to the root
    // that must be returned with hxr3dNodeHandleDestroy.
    return s ? toHandle<Hxr3dNodeHandle>(s->root.get()) : nullptr;
}

Hxr3dSceneViewHandle hxr3dCreateSceneView(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera)
{
    SceneWriter* w = from<SceneWriter>(writer);
    Camera* c = from<Camera>(camera);
    if (!w || !c)
        return nullptr;
    // The view is built on the writer's own scene rather than on a scene handle, so it always
    // belongs to the scene the writer was made for.
    return toHandle<Hxr3dSceneViewHandle>(make<SceneView>(w->scene.get(), c));
}

void hxr3dSetSceneViewBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneViewHandle view, uint64_t id)
{
    if (SceneView* v = writable<SceneView>(writer, view))
        v->id = id;
}

void hxr3dSceneViewHandleDestroy(Hxr3dSceneViewHandle view)
{
    releaseHandle<SceneView>(view);
}

Hxr3dSceneReaderHandle hxr3dCreateSceneReader(Hxr3dSceneViewHandle view)
{
    SceneView* v = from<SceneView>(view);
    return v ? toHandle<Hxr3dSceneReaderHandle>(make<SceneReader>(v)) : nullptr;
}

void hxr3dSceneReaderHandleDestroy(Hxr3dSceneReaderHandle reader)
{
    releaseHandle<SceneReader>(reader);
}

void hxr3dSetSceneBackgroundColor(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, float r, float g, float b,
                                  float a)
{
    // Components are stored as given, with no clamping, in r, g, b, a order.
    Scene* s = writable<Scene>(writer, scene);
    if (!s)
        return;
    s->background[0] = r;
    s->background[1] = g;
    s->background[2] = b;
    s->background[3] = a;
}

Hxr3dEquirectangularHandle hxr3dCreateEquirectangularBackground(Hxr3dSceneWriterHandle writer)
{
    // The writer is only checked for validity; the new panorama stays unattached until
    // hxr3dSetSceneEquirectangularBackground links it.
    return from<SceneWriter>(writer) ? toHandle<Hxr3dEquirectangularHandle>(make<Equirect>()) : nullptr;
}

void hxr3dSetEquirectangularTextureSampler(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                           Hxr3dTextureSamplerHandle sampler)
{
    // Ref(T*) takes its own reference, so the caller may destroy its sampler handle afterwards; a
    // null or invalid sampler handle clears the field.
    if (Equirect* e = writable<Equirect>(writer, panorama))
        e->sampler = Ref<Sampler>(from<Sampler>(sampler));
}

void hxr3dSetEquirectangularPanoramaSpaceTransform(Hxr3dSceneWriterHandle writer,
                                                   Hxr3dEquirectangularHandle panorama, const float m[9])
{
    // Copies sizeof e->rows bytes from m; a null m leaves the previous transform in place.
    if (Equirect* e = writable<Equirect>(writer, panorama); e && m)
        std::memcpy(e->rows, m, sizeof e->rows);
}

void hxr3dSetEquirectangularSamplingFlipU(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip)
{
    if (Equirect* e = writable<Equirect>(writer, panorama))
        e->flipU = flip;
}

void hxr3dSetEquirectangularSamplingFlipV(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip)
{
    if (Equirect* e = writable<Equirect>(writer, panorama))
        e->flipV = flip;
}

void hxr3dSetSceneEquirectangularBackground(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene,
                                            Hxr3dEquirectangularHandle panorama)
{
    // As with the sampler, the scene takes its own reference, and a null or invalid panorama
    // handle removes the panorama background.
    if (Scene* s = writable<Scene>(writer, scene))
        s->panorama = Ref<Equirect>(from<Equirect>(panorama));
}

void hxr3dEquirectangularHandleDestroy(Hxr3dEquirectangularHandle panorama)
{
    releaseHandle<Equirect>(panorama);
}

// ---- Nodes -----------------------------------------------------------------------------------------

Hxr3dNodeHandle hxr3dCreateChildNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent)
{
    // Returns null when the parent is not writable through this writer; the returned handle keeps
    // the reference from make.
    Node* p = writable<Node>(writer, parent);
    if (!p)
        return nullptr;
    auto n = make<Node>();
    p->attach(n.get());
    return toHandle<Hxr3dNodeHandle>(std::move(n));
}

void hxr3dSetNodeBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint64_t id)
{
    if (Node* n = writable<Node>(writer, node))
        n->id = id;
}

uint64_t hxr3dGetNodeBusinessId(Hxr3dNodeHandle node)
{
    Node* n = from<Node>(node);
    // 0 is also the answer for an invalid handle, so a node whose id is 0 cannot be told apart
    // from a failure.
    return n ? n->id : 0;
}

void hxr3dSetNodeVisible(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, bool visible)
{
    if (Node* n = writable<Node>(writer, node))
        n->visible = visible;
}

void hxr3dSetNodeLayer(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint16_t mask)
{
    if (Node* n = writable<Node>(writer, node))
        n->layer = mask;
}

void hxr3dSetNodeMatrix(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float m[16])
{
    // Checks the writer itself instead of using writable<Node>, because whether the change is
    // reported depends on what the node carries.
    SceneWriter* w = writerOf(writer);
    Node* n = w ? from<Node>(node) : nullptr;
    if (!n || !m)
        return;
    // The matrix is stored even for a bare node; only the change notice is conditional.
    n->local = Mat4::fromFloats(m);
    // A camera's node carries nothing drawn: moving it changes the view, not the scene.
    if (!n->children.empty() || !n->models.empty() || n->clipping || n->carriesLight)
        noteChange(w);
}

void hxr3dAttachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent, Hxr3dNodeHandle child)
{
    Node* p = writable<Node>(writer, parent);
    // Only the parent has to be writable through writer; the child only has to be a live node.
    Node* c = from<Node>(child);
    if (p && c)
        p->attach(c);
}

void hxr3dDetachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node)
{
    if (Node* n = writable<Node>(writer, node))
        n->detach();
}

void hxr3dSetNodeClipping(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dClippingHandle clipping)
{
    if (Node* n = writable<Node>(writer, node))
        n->clipping = Ref<Clipping>(from<Clipping>(clipping));
}

bool hxr3dGetNodeWorldBounding(Hxr3dSceneReaderHandle reader, Hxr3dNodeHandle node, float out[6])
{
    if (!out)
        return false;
    // Output is zeroed before any check, so on a false return the caller reads six zeros, not
    // stale data.
    std::fill(out, out + 6, 0.0f);
    Node* n = from<Node>(node);
    if (!from<SceneReader>(reader) || !n)
        return false;
    // The subtree's models count too, not just the node's own; out receives min x,y,z then max
    // x,y,z, so a box spanning x from 4 to 6 gives out[0]=4 and out[3]=6.
    const Box b = subtreeBounds(*n);
    // A subtree with no models, or a box with non-finite corners, reports false.
    if (b.empty() || !finite(b.min) || !finite(b.max))
        return false;
    for (int i = 0; i < 3; ++i) {
        out[i] = float(b.min[i]);
        out[3 + i] = float(b.max[i]);
    }
    return true;
}

void hxr3dNodeHandleDestroy(Hxr3dNodeHandle node)
{
    releaseHandle<Node>(node);
}

// ---- Cameras ---------------------------------------------------------------------------------------

Hxr3dCameraHandle hxr3dCreatePerspectiveCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float p[3])
{
    Node* n = writable<Node>(writer, node);
    if (!n || !p)
        return nullptr;
    auto c = make<Camera>();
    // The camera keeps its own reference to the node through Ref(T*).
    c->node = Ref<Node>(n);
    // Only the perspective block is filled; ortho keeps its default until an orthogonal config
    // call sets it.
    std::memcpy(c->perspective, p, sizeof c->perspective);
    return toHandle<Hxr3dCameraHandle>(std::move(c));
}

Hxr3dCameraHandle hxr3dCreateOrthogonalCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float p[6])
{
    Node* n = writable<Node>(writer, node);
    if (!n || !p)
        return nullptr;
    auto c = make<Camera>();
    c->node = Ref<Node>(n);
    c->orthographic = true;
    // Only the ortho block is filled; perspective keeps its default until a perspective config
    // call sets it.
    std::memcpy(c->ortho, p, sizeof c->ortho);
    return toHandle<Hxr3dCameraHandle>(std::move(c));
}

void hxr3dSetPerspectiveCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[3])
{
    Camera* c = writable<Camera>(writer, camera);
    if (!c || !p)
        return;
    std::memcpy(c->perspective, p, sizeof c->perspective);
    // Setting the perspective config also switches the projection type back; the stored ortho
    // values remain for a later switch.
    c->orthographic = false;
}

void hxr3dSetOrthogonalCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[6])
{
    Camera* c = writable<Camera>(writer, camera);
    if (!c || !p)
        return;
    std::memcpy(c->ortho, p, sizeof c->ortho);
    // Likewise this switches the camera to orthographic while leaving the perspective values
    // stored.
    c->orthographic = true;
}

void hxr3dSetCameraCullingFovScale(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, float scale)
{
    // NaN, infinities, zero and negative scales are ignored, and the previous scale stays.
    if (Camera* c = writable<Camera>(writer, camera); c && std::isfinite(scale) && scale > 0)
        c->cullingFovScale = scale;
}

void hxr3dSetCameraViewBound(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float r[4])
{
    // A null r leaves the current bound unchanged.
    if (Camera* c = writable<Camera>(writer, camera); c && r)
        std::memcpy(c->viewBound, r, sizeof c->viewBound);
}

void hxr3dSetCameraBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, uint64_t id)
{
    if (Camera* c = writable<Camera>(writer, camera))
        c->id = id;
}

void hxr3dCameraHandleDestroy(Hxr3dCameraHandle camera)
{
    releaseHandle<Camera>(camera);
}

// ---- Picking and rays ------------------------------------------------------------------------------

void hxr3dSceneViewPickNearestScreen(Hxr3dSceneReaderHandle reader, float x, float y, const Hxr3dPickConfig* config,
                                     Hxr3dPickResult* result)
{
    // A null result makes the call do nothing; otherwise the result is reset first, so every early
    // return below leaves a defined empty pick.
    if (!result)
        return;
    *result = Hxr3dPickResult{};
    SceneReader* r = from<SceneReader>(reader);
    // Missing config or non-finite coordinates end with that empty result.
    if (!r || !config || !std::isfinite(x) || !std::isfinite(y))
        return;
    pickNearest(*r->view, x, y, *config, *result);
}

bool hxr3dSceneViewCastRay(Hxr3dSceneReaderHandle reader, float x, float y, float out[6])
{
    if (!out)
        return false;
    // Zeroed first; on success out holds the ray origin in out[0..2] and its direction in
    // out[3..5].
    std::fill(out, out + 6, 0.0f);
    SceneReader* r = from<SceneReader>(reader);
    // A view without a viewer has no pixel size to map x and y against, so the ray fails.
    if (!r || !r->view->viewer || !std::isfinite(x) || !std::isfinite(y))
        return false;
    ViewSetup vs;
    Vec3 o, d;
    // ViewSetup uses the viewer's current width and height; a false return from init or ray leaves
    // out zeroed.
    if (!vs.init(*r->view, r->view->viewer->width, r->view->viewer->height) || !vs.ray(x, y, o, d))
        return false;
    for (int i = 0; i < 3; ++i) {
        out[i] = float(o[i]);
        out[3 + i] = float(d[i]);
    }
    return true;
}

} // extern "C"
