// C entry points of the 2D scene graph: scenes, scene and path writers, nodes.
#include "Objects2d.h"

#include <hexar/hxr2d.h>

using namespace hexar;

extern "C" {

// ---- Scenes and writers ----------------------------------------------------------------------------

Hxr2dSceneHandle hxr2dCreateScene(void)
{
    return toHandle<Hxr2dSceneHandle>(make<Scene2d>());
}

void hxr2dSceneHandleDestroy(Hxr2dSceneHandle scene)
{
    releaseHandle<Scene2d>(scene);
}

Hxr2dSceneWriterHandle hxr2dCreateSceneWriter(Hxr2dSceneHandle scene)
{
    Scene2d* s = from<Scene2d>(scene);
    // A writer is made only when the scene handle resolves, and it is built around that Scene2d.
    // The scene, node, clipping and view setters below all take a writer, so one must exist before
    // anything in the scene can change.
    return s ? toHandle<Hxr2dSceneWriterHandle>(make<SceneWriter2d>(s)) : nullptr;
}

void hxr2dSceneWriterHandleDestroy(Hxr2dSceneWriterHandle writer)
{
    releaseHandle<SceneWriter2d>(writer);
}

void hxr2dSetSceneBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, uint64_t id)
{
    // Scene setters go through writable2d with both the writer and the scene handle. When it
    // yields no Scene2d, the call returns without writing anything.
    if (Scene2d* s = writable2d<Scene2d>(writer, scene))
        s->id = id;
}

void hxr2dSetSceneBackgroundColor(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, float r, float g, float b,
                                  float a)
{
    Scene2d* s = writable2d<Scene2d>(writer, scene);
    if (!s)
        return;
    // Components are stored in r, g, b, a order at indices 0 to 3 with no clamping, so a value
    // such as 1.5 or -0.2 is kept as given.
    s->background[0] = r;
    s->background[1] = g;
    s->background[2] = b;
    s->background[3] = a;
}

Hxr2dPathWriterHandle hxr2dCreatePathWriter(void)
{
    // Path writers take no scene. The path setters below only check that some path writer
    // resolves, so a path is not tied to the writer that created it.
    return toHandle<Hxr2dPathWriterHandle>(make<PathWriter2d>());
}

void hxr2dPathWriterHandleDestroy(Hxr2dPathWriterHandle writer)
{
    releaseHandle<PathWriter2d>(writer);
}

Hxr2dPathHandle hxr2dCreatePath(Hxr2dPathWriterHandle writer)
{
    // The writer is only checked for existence and is not stored in the new Path2d.
    return from<PathWriter2d>(writer) ? toHandle<Hxr2dPathHandle>(make<Path2d>()) : nullptr;
}

void hxr2dSetPathBusinessId(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, uint64_t id)
{
    // Unlike the scene objects, paths skip writable2d. The id is set whenever both the writer and
    // the path resolve.
    if (Path2d* p = from<PathWriter2d>(writer) ? from<Path2d>(path) : nullptr)
        p->id = id;
}

void hxr2dClearPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path)
{
    // Only the command list is emptied. The Path2d object and its id stay, so a clipping whose
    // outline refers to it still refers to the same object.
    if (Path2d* p = from<PathWriter2d>(writer) ? from<Path2d>(path) : nullptr)
        p->commands.clear();
}

void hxr2dPathHandleDestroy(Hxr2dPathHandle path)
{
    releaseHandle<Path2d>(path);
}

// ---- Clipping --------------------------------------------------------------------------------------

Hxr2dClippingHandle hxr2dCreateClipping(Hxr2dSceneWriterHandle writer)
{
    // The clipping starts with no outline. Its outline is set afterwards through
    // hxr2dSetClippingPath.
    return from<SceneWriter2d>(writer) ? toHandle<Hxr2dClippingHandle>(make<Clipping2d>()) : nullptr;
}

void hxr2dSetClippingPath(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, Hxr2dPathHandle path)
{
    // A path handle that does not resolve gives a Ref around null, so the outline is emptied
    // rather than left unchanged.
    if (Clipping2d* c = writable2d<Clipping2d>(writer, clipping))
        c->outline = Ref<Path2d>(from<Path2d>(path));
}

void hxr2dSetClippingBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, uint64_t id)
{
    if (Clipping2d* c = writable2d<Clipping2d>(writer, clipping))
        c->id = id;
}

void hxr2dClippingHandleDestroy(Hxr2dClippingHandle clipping)
{
    releaseHandle<Clipping2d>(clipping);
}

// ---- Nodes -----------------------------------------------------------------------------------------

Hxr2dNodeHandle hxr2dGetSceneRoot(Hxr2dSceneHandle scene)
{
    Scene2d* s = from<Scene2d>(scene);
    // The root comes from the scene's own root member; the handle wraps s->root.get().
    return s ? toHandle<Hxr2dNodeHandle>(s->root.get()) : nullptr;
}

Hxr2dNodeHandle hxr2dCreateChildNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent)
{
    // The parent must pass writable2d for this writer, or no node is created at all.
    Node2d* p = writable2d<Node2d>(writer, parent);
    if (!p)
        return nullptr;
    auto n = make<Node2d>();
    // The child is attached before its handle exists, so it is already in the tree when the caller
    // first sees it. The raw pointer from n.get() is passed before n is moved into the handle.
    p->attach(n.get());
    return toHandle<Hxr2dNodeHandle>(std::move(n));
}

void hxr2dSetNodeBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint64_t id)
{
    if (Node2d* n = writable2d<Node2d>(writer, node))
        n->id = id;
}

uint64_t hxr2dGetNodeBusinessId(Hxr2dNodeHandle node)
{
    Node2d* n = from<Node2d>(node);
    // An unresolved handle returns 0, which the caller cannot tell apart from a node whose id is
    // 0.
    return n ? n->id : 0;
}

void hxr2dSetNodeVisible(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, bool visible)
{
    if (Node2d* n = writable2d<Node2d>(writer, node))
        n->visible = visible;
}

void hxr2dSetNodeLayer(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint16_t mask)
{
    // The mask is stored as given, with all 16 bits kept.
    if (Node2d* n = writable2d<Node2d>(writer, node))
        n->layer = mask;
}

void hxr2dAttachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent, Hxr2dNodeHandle child)
{
    Node2d* p = writable2d<Node2d>(writer, parent);
    // Only the parent goes through writable2d; the child is looked up with plain from.
    if (p)
        p->attach(from<Node2d>(child));
}

void hxr2dDetachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node)
{
    // detach takes no parent argument, so the node is taken off whatever parent it currently has.
    if (Node2d* n = writable2d<Node2d>(writer, node))
        n->detach();
}

void hxr2dSetNodeMatrix(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float m[9])
{
    // m must point at 9 floats read by Mat3::fromFloats. A null m leaves the local matrix
    // unchanged.
    if (Node2d* n = writable2d<Node2d>(writer, node); n && m)
        n->local = Mat3::fromFloats(m);
}

void hxr2dSetNodeClipping(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dClippingHandle clipping)
{
    // As with clipping outlines, a clipping handle that does not resolve stores a Ref around null,
    // which removes the node's clipping.
    if (Node2d* n = writable2d<Node2d>(writer, node))
        n->clipping = Ref<Clipping2d>(from<Clipping2d>(clipping));
}

void hxr2dNodeHandleDestroy(Hxr2dNodeHandle node)
{
    releaseHandle<Node2d>(node);
}

} // extern "C"
