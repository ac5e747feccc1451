#include "FrameTarget.h"

#include "Core.h"
#include "Device.h"
#include "GpuTypes.h"
#include "Viewer.h"

#include <QEvent>
#include <QOpenGLContext>
#include <QThread>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace hexar {

bool ExposeWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && target_) {
        auto* win = qobject_cast<QWindow*>(watched);
        if (win && win->isExposed())
            target_->represent(win);
    }
    return false;
}

FrameTarget::~FrameTarget()
{
    if (watcher_) {
        watcher_->forget();
        if (QThread::currentThread() == watcher_->thread())
            delete watcher_;
        else
            watcher_->deleteLater();
    }
    deferDeleteFramebuffer(fbo_);
    deferDeleteRenderbuffers(renderbuffers_, 2);
    deferDeleteBuffers(&packBuffer_, 1);
}

bool FrameTarget::ensure(Device& dev, uint32_t width, uint32_t height)
{
    auto& gl = dev.gl();
    if (fbo_ && width_ == width && height_ == height)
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
        width_ = height_ = 0;
        return false;
    }
    width_ = width;
    height_ = height;
    hasFrame_ = false;
    return true;
}

Device* FrameTarget::prepare(Surface* surface, uint32_t width, uint32_t height)
{
    if (!surface || !width || !height)
        return nullptr;
    Device* dev = Device::instance();
    if (!dev)
        return nullptr;
    if (!dev->makeCurrent(surface->qsurface())) {
        panic("cannot make the OpenGL context current");
        return nullptr;
    }
    return ensure(*dev, width, height) ? dev : nullptr;
}

void FrameTarget::present(Device& dev, Surface& surface)
{
    hasFrame_ = true;
    QWindow* win = surface.window();
    if (win && win != watched_) {
        if (watched_ && watcher_)
            watched_->removeEventFilter(watcher_);
        if (!watcher_)
            watcher_ = new ExposeWatcher(this);
        win->installEventFilter(watcher_);
        watched_ = win;
    }
    if (win && win->isExposed())
        blit(dev, win);
}

void FrameTarget::represent(QWindow* win)
{
    if (!hasFrame_ || !fbo_)
        return;
    const qreal dpr = win->devicePixelRatio();
    if (std::lround(win->width() * dpr) != long(width_) || std::lround(win->height() * dpr) != long(height_))
        return;
    Device* dev = Device::existing();
    if (dev && dev->makeCurrent(win))
        blit(*dev, win);
}

void FrameTarget::blit(Device& dev, QWindow* win)
{
    auto& gl = dev.gl();
    const qreal dpr = win->devicePixelRatio();
    const GLint ww = GLint(std::lround(win->width() * dpr));
    const GLint wh = GLint(std::lround(win->height() * dpr));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.context()->defaultFramebufferObject());
    if (ww != GLint(width_) || wh != GLint(height_)) {
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Anchored at the top left corner.
    gl.glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, wh - GLint(height_), GLint(width_), wh,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    dev.context()->swapBuffers(win);
}

bool FrameTarget::read(uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride)
{
    const size_t rowBytes = size_t(w) * 4;
    if (!rgba || !hasFrame_ || w != width_ || h != height_ || uint64_t(stride) < uint64_t(rowBytes))
        return false;
    Device* dev = Device::instance();
    if (!dev || !dev->makeCurrent(nullptr))
        return false;
    auto& gl = dev->gl();
    const size_t bytes = rowBytes * h;
    if (!packBuffer_)
        gl.glGenBuffers(1, &packBuffer_);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer_);
    if (packBytes_ != bytes) {
        gl.glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
        packBytes_ = bytes;
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Into a pack buffer kept between reads, then one copy that also turns the rows top first.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const auto* pixels = static_cast<const uint8_t*>(
        gl.glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT));
    if (pixels) {
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(rgba + size_t(row) * stride, pixels + size_t(h - 1 - row) * rowBytes, rowBytes);
        gl.glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return pixels != nullptr;
}

} // namespace hexar
