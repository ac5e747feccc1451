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
    if (!desc.nativeWindow)
        return s;
    s->window_ = true;

    QWindow* found = nullptr;
    for (QWindow* w : QGuiApplication::allWindows()) {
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
    if (Device* dev = Device::existing()) {
        QOpenGLContext* ctx = dev->context();
        if (target_ && ctx->surface() == target_.data())
            ctx->doneCurrent();
    }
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
    for (auto& v : views)
        if (v->viewer == this)
            v->viewer = nullptr;
    deferDeleteFramebuffer(fbo_);
    deferDeleteRenderbuffers(renderbuffers_, 2);
}

void Viewer::setViews(const Hxr3dSceneViewHandle* list, uint32_t count)
{
    for (auto& v : views)
        if (v->viewer == this)
            v->viewer = nullptr;
    views.clear();
    for (uint32_t i = 0; list && i < count; ++i) {
        if (SceneView* v = from<SceneView>(list[i])) {
            views.emplace_back(v);
            v->viewer = this;
        }
    }
}

void Viewer::resize(uint32_t w, uint32_t h)
{
    if (!w || !h)
        return;
    width = w;
    height = h;
    if (surface)
        surface->resize(w, h);
}

bool Viewer::ensureTarget(Device& dev)
{
    auto& gl = dev.gl();
    if (fbo_ && fboWidth_ == width && fboHeight_ == height)
        return true;
    if (!fbo_) {
        gl.glGenFramebuffers(1, &fbo_);
        gl.glGenRenderbuffers(2, renderbuffers_);
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, GLsizei(width), GLsizei(height));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        panic("frame buffer of " + std::to_string(width) + "x" + std::to_string(height) + " is not complete");
        fboWidth_ = fboHeight_ = 0;
        return false;
    }
    fboWidth_ = width;
    fboHeight_ = height;
    hasFrame_ = false;
    return true;
}

void Viewer::render()
{
    if (!surface || !width || !height)
        return;
    Device* dev = Device::instance();
    if (!dev)
        return;
    if (!dev->makeCurrent(surface->qsurface())) {
        panic("cannot make the OpenGL context current");
        return;
    }
    if (!ensureTarget(*dev))
        return;
    renderFrame(*dev, *this, fbo_);
    present(*dev);
    hasFrame_ = true;
}

void Viewer::present(Device& dev)
{
    QWindow* win = surface->window();
    if (!win || !win->isExposed())
        return;
    auto& gl = dev.gl();
    const qreal dpr = win->devicePixelRatio();
    const GLint ww = GLint(std::lround(win->width() * dpr));
    const GLint wh = GLint(std::lround(win->height() * dpr));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.context()->defaultFramebufferObject());
    if (ww != GLint(width) || wh != GLint(height)) {
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Anchored at the top left corner.
    gl.glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, wh - GLint(height), GLint(width), wh,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    dev.context()->swapBuffers(win);
}

bool Viewer::readFrame(uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride)
{
    if (!rgba || !hasFrame_ || w != fboWidth_ || h != fboHeight_ || uint64_t(stride) < uint64_t(w) * 4)
        return false;
    Device* dev = Device::instance();
    if (!dev || !dev->makeCurrent(nullptr))
        return false;
    auto& gl = dev->gl();
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(rgba + size_t(row) * stride, pixels.data() + size_t(h - 1 - row) * w * 4, size_t(w) * 4);
    return true;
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
