/*
 * Creates drawing surfaces for 3D viewers, offscreen, directly on an OpenGL window of this
 * process, or as a child OpenGL window over any other window, and drives viewers that render their
 * scene views into them. A Viewer is registered with the LoD code for its lifetime, renders and
 * presents through its FrameTarget, and can report the LoD models its views see to the streaming
 * scheduler without drawing. Resizing a viewer drops a frame not yet shown and resizes the
 * surface's child window.
 */
#include "Viewer.h"

#include "LodRenderer.h"
#include "LodStreaming.h"

#include "Device.h"
#include "Renderer.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWindow>

#include <cmath>
#include <cstring>

namespace hexar {

// ---- Surface ---------------------------------------------------------------------------------------

Ref<Surface> Surface::create(const HxrSurfaceDesc& desc)
{
    Device* dev = Device::instance();
    if (!dev)
        return {};
    Ref<Surface> s = Ref<Surface>::adopt(new Surface);
    // No native window means an offscreen surface.
    if (!desc.nativeWindow)
        return s;
    s->window_ = true;

    QWindow* found = nullptr;
    for (QWindow* w : QGuiApplication::allWindows()) {
        // handle() is checked first because winId() would create a platform window for a window
        // without one.
        if (w->handle() && w->winId() == WId(desc.nativeWindow)) {
            found = w;
            break;
        }
    }
    // An OpenGL window of this process is drawn into directly; any other window gets a child window
    // of our own that lets input through to it.
    if (found && found->surfaceType() == QSurface::OpenGLSurface && dev->makeCurrent(found)) {
        s->target_ = found;
        return s;
    }
    QWindow* parent = found;
    if (!parent) {
        // A window not among this process's Qt windows is wrapped and kept in foreign_, deleted
        // with the surface.
        s->foreign_ = QWindow::fromWinId(WId(desc.nativeWindow));
        parent = s->foreign_;
        if (!parent) {
            panic("cannot wrap native window");
            return {};
        }
    }
    auto* child = new QWindow(parent);
    child->setSurfaceType(QSurface::OpenGLSurface);
    child->setFormat(dev->format());
    child->setFlag(Qt::WindowTransparentForInput, true);
    s->child_ = child;
    s->target_ = child;
    s->resize(desc.width, desc.height);
    child->show();
    if (!dev->makeCurrent(child)) {
        panic("cannot make the OpenGL context current on the window");
        return {};
    }
    return s;
}

Surface::~Surface()
{
    // The context is released from the window before the windows below are deleted.
    if (Device* dev = Device::existing()) {
        QOpenGLContext* ctx = dev->context();
        if (target_ && ctx->surface() == target_.data())
            ctx->doneCurrent();
    }
    // child_ is a QPointer, null if the parent has already deleted the child.
    if (child_)
        delete child_.data();
    delete foreign_;
}

QSurface* Surface::qsurface() const
{
    return target_.data();
}

void Surface::resize(uint32_t width, uint32_t height)
{
    if (!child_)
        return;
    QWindow* parent = child_->parent();
    const qreal dpr = parent ? parent->devicePixelRatio() : child_->devicePixelRatio();
    // Sizes arrive in device pixels and are rounded up in Qt's units to cover them. Example: 1001
    // px at ratio 2 gives 501, so 1002 device pixels.
    child_->setGeometry(0, 0, int(std::ceil(width / dpr)), int(std::ceil(height / dpr)));
}

// ---- Viewer ----------------------------------------------------------------------------------------

Viewer::Viewer(Surface* s) : Object(Kind::Viewer), surface(s)
{
    lodViewerAlive(this, true);
}

Viewer::~Viewer()
{
    lodViewerAlive(this, false);
    LodStreaming::instance().viewerGone(this);
    // Only views still pointing here are unlinked; one may since belong to another viewer.
    for (auto& v : views)
        if (v->viewer == this)
            v->viewer = nullptr;
}

void Viewer::setViews(const Hxr3dSceneViewHandle* list, uint32_t count)
{
    replaceViews(views, list, count, this);
}

void Viewer::resize(uint32_t w, uint32_t h)
{
    if (!w || !h)
        return;
    // A frame not yet shown would be of another size.
    if (w != width || h != height)
        target_.drop();
    width = w;
    height = h;
    if (surface)
        surface->resize(w, h);
}

void Viewer::render()
{
    Device* dev = target_.prepare(surface.get(), width, height);
    if (!dev)
        return;
    // In a shown window, a software rasterizer's heavy frame is finished over later turns of the event
    // loop instead of holding the GUI thread.
    target_.present(*dev, *surface, renderFrame(*dev, *this, target_.fbo(), FrameTarget::frameDeadline(*surface)),
                    framesShown);
}

void Viewer::publishStreamViews()
{
    std::vector<streaming::MeshView> meshViews;
    SceneItems items;
    for (const auto& v : views) {
        ViewSetup vs;
        // Views without a scene or with a degenerate camera or viewport are skipped.
        if (!v->scene || !vs.init(*v, width, height))
            continue;
        // collectItems clears items, so one container serves every view.
        collectItems(*v->scene, items);
        const float cullingScale = v->camera ? v->camera->cullingFovScale : 1.0f;
        // Only LoD models on a main or overlay layer are reported, each with its model-view
        // matrix.
        for (const SceneItem& it : items.items)
            if (it.model->lod && (it.layer & (mainLayers | overlayLayers)))
                meshViews.push_back({it.model->lod->tree, lodViewOf(vs, vs.view * it.world, cullingScale)});
    }
    LodStreaming::instance().viewerDrew(this, std::move(meshViews));
}

bool Viewer::readFrame(uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride)
{
    return target_.read(rgba, w, h, stride);
}

void Viewer::reportGpuInfo(const std::function<void(const char*)>& line)
{
    Device* dev = Device::instance();
    if (!dev || !dev->makeCurrent(nullptr))
        return;
    for (const QString& l : dev->info())
        line(l.toUtf8().constData());
}

} // namespace hexar
