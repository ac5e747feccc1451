// C entry points of the 2D viewer, scene views, readers, cameras, graphics and picks.
#include "View2d.h"
#include "Strokes2d.h"
#include "Viewer.h"

#include <hexar/hxr2d.h>

#include <cstring>

using namespace hexar;

extern "C" {

// ---- Viewers ---------------------------------------------------------------------------------------

Hxr2dViewerHandle hxr2dCreateViewer(HxrSurfaceHandle surface)
{
    // A viewer needs a resolving surface.
    Surface* s = from<Surface>(surface);
    if (!s)
        return nullptr;
    auto v = make<Viewer2d>(s);
    // Width and height are copied from the surface once, here. After that they change only through
    // hxr2dResizeViewer.
    v->width = s->width;
    v->height = s->height;
    return toHandle<Hxr2dViewerHandle>(std::move(v));
}

void hxr2dViewerHandleDestroy(Hxr2dViewerHandle viewer)
{
    releaseHandle<Viewer2d>(viewer);
}

void hxr2dSetViewerSceneViews(Hxr2dViewerHandle viewer, const Hxr2dSceneViewHandle* views, uint32_t count)
{
    // views and count are handed to setViews unchecked; this entry does not look at them.
    if (Viewer2d* v = from<Viewer2d>(viewer))
        v->setViews(views, count);
}

void hxr2dResizeViewer(Hxr2dViewerHandle viewer, uint32_t width, uint32_t height)
{
    if (Viewer2d* v = from<Viewer2d>(viewer))
        v->resize(width, height);
}

void hxr2dRenderViewer(Hxr2dViewerHandle viewer)
{
    if (Viewer2d* v = from<Viewer2d>(viewer))
        v->render();
}

bool hxr2dReadViewerFrame(Hxr2dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)
{
    Viewer2d* v = from<Viewer2d>(viewer);
    // Returns false when the viewer does not resolve. Otherwise it returns the result of
    // readFrame, which receives the caller's buffer with its width, height and row stride as
    // given.
    return v && v->readFrame(rgba, width, height, stride);
}

// ---- Scene views and readers -----------------------------------------------------------------------

Hxr2dSceneViewHandle hxr2dCreateSceneView(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera)
{
    SceneWriter2d* w = from<SceneWriter2d>(writer);
    Camera2d* c = from<Camera2d>(camera);
    // Both the writer and the camera must resolve, or no view is made.
    if (!w || !c)
        return nullptr;
    // The scene comes from the writer, not from a scene handle, so a view ties the writer's scene
    // to one camera.
    return toHandle<Hxr2dSceneViewHandle>(make<SceneView2d>(w->scene.get(), c));
}

void hxr2dSetSceneViewBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneViewHandle view, uint64_t id)
{
    if (SceneView2d* v = writable2d<SceneView2d>(writer, view))
        v->id = id;
}

void hxr2dSceneViewHandleDestroy(Hxr2dSceneViewHandle view)
{
    releaseHandle<SceneView2d>(view);
}

Hxr2dSceneReaderHandle hxr2dCreateSceneReader(Hxr2dSceneViewHandle view)
{
    SceneView2d* v = from<SceneView2d>(view);
    // Readers are built from a view, not a writer, so projecting and picking need no writer.
    return v ? toHandle<Hxr2dSceneReaderHandle>(make<SceneReader2d>(v)) : nullptr;
}

void hxr2dSceneReaderHandleDestroy(Hxr2dSceneReaderHandle reader)
{
    releaseHandle<SceneReader2d>(reader);
}

// ---- Cameras ---------------------------------------------------------------------------------------

Hxr2dCameraHandle hxr2dCreateCamera(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float f[4])
{
    // The camera is attached to a node that must pass writable2d for this writer. f must be
    // non-null.
    Node2d* n = writable2d<Node2d>(writer, node);
    if (!n || !f)
        return nullptr;
    auto c = make<Camera2d>(n);
    // sizeof c->frustum decides how many bytes are read from f, so f must hold at least that much
    // data.
    std::memcpy(c->frustum, f, sizeof c->frustum);
    return toHandle<Hxr2dCameraHandle>(std::move(c));
}

void hxr2dSetCameraFrustumBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float f[4])
{
    if (Camera2d* c = writable2d<Camera2d>(writer, camera); c && f)
        std::memcpy(c->frustum, f, sizeof c->frustum);
}

void hxr2dSetCameraViewBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float r[4])
{
    // viewBound is copied whole from r in the same way frustum is copied from f.
    if (Camera2d* c = writable2d<Camera2d>(writer, camera); c && r)
        std::memcpy(c->viewBound, r, sizeof c->viewBound);
}

void hxr2dSetCameraBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, uint64_t id)
{
    if (Camera2d* c = writable2d<Camera2d>(writer, camera))
        c->id = id;
}

void hxr2dCameraHandleDestroy(Hxr2dCameraHandle camera)
{
    releaseHandle<Camera2d>(camera);
}

Hxr2dPoint hxr2dCameraProject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point)
{
    SceneReader2d* r = from<SceneReader2d>(reader);
    // The camera must be the very one this reader's view uses. Any other camera, or a reader or
    // camera that does not resolve, yields (0, 0), which looks the same as a real result at the
    // origin.
    if (!r || !from<Camera2d>(camera) || r->view->camera.get() != from<Camera2d>(camera))
        return {0, 0};
    // A fresh View2dSetup is built from the view on every call, so it reflects the view as it
    // stands at that moment.
    return View2dSetup(*r->view).project(point);
}

Hxr2dPoint hxr2dCameraUnproject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point)
{
    SceneReader2d* r = from<SceneReader2d>(reader);
    if (!r || !from<Camera2d>(camera) || r->view->camera.get() != from<Camera2d>(camera))
        return {0, 0};
    // Same guard as hxr2dCameraProject. The inverse mapping comes from a View2dSetup built the
    // same way.
    return View2dSetup(*r->view).unproject(point);
}

// ---- Graphics and picks ----------------------------------------------------------------------------

uint64_t hxr2dGetGraphicBusinessId(Hxr2dGraphicHandle graphic)
{
    Graphic2d* g = from<Graphic2d>(graphic);
    return g ? g->id : 0;
}

Hxr2dNodeHandle hxr2dGetGraphicNode(Hxr2dGraphicHandle graphic)
{
    Graphic2d* g = from<Graphic2d>(graphic);
    // g->node is wrapped as a node handle of its own, which is released with
    // hxr2dNodeHandleDestroy.
    return g ? toHandle<Hxr2dNodeHandle>(g->node) : nullptr;
}

void hxr2dGraphicHandleDestroy(Hxr2dGraphicHandle graphic)
{
    releaseHandle<Graphic2d>(graphic);
}

Hxr2dPickListResultHandle hxr2dSceneViewPickList(Hxr2dSceneReaderHandle reader, float x, float y, uint64_t packed)
{
    SceneReader2d* r = from<SceneReader2d>(reader);
    if (!r)
        return nullptr;
    auto result = make<PickList2d>();
    // packed goes to pickList unchanged. Once the reader resolves, a result handle is returned
    // even if nothing was hit.
    pickList(*r->view, x, y, packed, *result);
    return toHandle<Hxr2dPickListResultHandle>(std::move(result));
}

void hxr2dGetPickListResultInfo(Hxr2dPickListResultHandle result, Hxr2dPickListInfo* info)
{
    // A null info is ignored.
    if (!info)
        return;
    *info = Hxr2dPickListInfo{};
    // info is zeroed before the result is resolved, so an unresolved result handle leaves both
    // counts at 0 and both pointers empty.
    PickList2d* r = from<PickList2d>(result);
    if (!r)
        return;
    info->graphicCount = uint32_t(r->graphics.size());
    // These pointers refer to the result's own vectors. They stay usable only while that result
    // handle lives and its vectors are not changed.
    info->graphics = r->graphics.data();
    // points is flat with two floats per point, so its size is halved: 6 floats give a pointCount
    // of 3.
    info->pointCount = uint32_t(r->points.size() / 2);
    info->points = r->points.data();
}

void hxr2dPickListResultHandleDestroy(Hxr2dPickListResultHandle result)
{
    releaseHandle<PickList2d>(result);
}

Hxr2dPickAreaResultHandle hxr2dSceneViewPickArea(Hxr2dSceneReaderHandle reader, float x1, float y1, float x2,
                                                 float y2, uint64_t packed)
{
    SceneReader2d* r = from<SceneReader2d>(reader);
    if (!r)
        return nullptr;
    auto result = make<PickArea2d>();
    // Same flow as the list pick. The rectangle corners and packed go to pickArea unchanged.
    pickArea(*r->view, x1, y1, x2, y2, packed, *result);
    return toHandle<Hxr2dPickAreaResultHandle>(std::move(result));
}

void hxr2dGetPickAreaResultInfo(Hxr2dPickAreaResultHandle result, Hxr2dPickAreaInfo* info)
{
    if (!info)
        return;
    *info = Hxr2dPickAreaInfo{};
    PickArea2d* r = from<PickArea2d>(result);
    if (!r)
        return;
    // Area results carry only graphics, so only count and graphics are filled. The same lifetime
    // rule applies to the graphics pointer.
    info->count = uint32_t(r->graphics.size());
    info->graphics = r->graphics.data();
}

void hxr2dPickAreaResultHandleDestroy(Hxr2dPickAreaResultHandle result)
{
    releaseHandle<PickArea2d>(result);
}

} // extern "C"
