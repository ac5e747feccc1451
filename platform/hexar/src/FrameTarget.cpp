#include "FrameTarget.h"

#include "Core.h"
#include "Device.h"
#include "GpuTypes.h"
#include "Renderer.h"
#include "Viewer.h"
#include "X11Put.h"

#include <QEvent>
#include <QOpenGLContext>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace hexar {

namespace {

// A frame the GL finishes within this wait is shown before render() returns, as a swap would;
// HEXAR_PRESENT_WAIT_US sets another (tests: 0 leaves every frame to the GL).
uint64_t initialPresentWaitNs()
{
    bool ok = false;
    const int us = qEnvironmentVariableIntValue("HEXAR_PRESENT_WAIT_US", &ok);
    return ok && us >= 0 ? uint64_t(us) * 1000 : 20'000'000;
}

std::atomic<uint64_t> presentWaitNs{initialPresentWaitNs()};
std::atomic<bool> framesHeld{false};
constexpr int kPendingPollMs = 4;
// How long one poll goes on with a frame still being drawn.
constexpr std::chrono::milliseconds kDrawSlice{2};

} // namespace

uint64_t FrameTarget::setPresentWaitNs(uint64_t ns)
{
    return presentWaitNs.exchange(ns);
}

void FrameTarget::holdFramesInProgress(bool held)
{
    framesHeld = held;
}

bool PresentWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Expose || event->type() == QEvent::Resize) && target_) {
        if (event->type() == QEvent::Resize)
            target_->windowResized();
        auto* win = qobject_cast<QWindow*>(watched);
        if (win && win->isExposed())
            target_->represent(win);
    }
    return false;
}

void PresentWatcher::pollPending()
{
    if (!timer_)
        timer_ = startTimer(kPendingPollMs);
}

void PresentWatcher::timerEvent(QTimerEvent*)
{
    if (!target_ || target_->finishPending()) {
        killTimer(timer_);
        timer_ = 0;
    }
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
    if (pending_ || drawing_) {
        Device* dev = Device::existing();
        if (dev && dev->makeCurrent(nullptr)) {
            if (pending_)
                dev->gl().glDeleteSync(pending_);
            drawing_.reset();
        }
    }
    for (const Buffer& b : buffers_) {
        deferDeleteFramebuffer(b.fbo);
        deferDeleteRenderbuffers(&b.colour, 1);
    }
    deferDeleteRenderbuffers(&depth_, 1);
    deferDeleteBuffers(&packBuffer_, 1);
}

bool FrameTarget::ensure(Device& dev, uint32_t width, uint32_t height)
{
    auto& gl = dev.gl();
    Buffer& b = buffers_[drawn_];
    if (b.fbo && b.width == width && b.height == height && depthWidth_ == width && depthHeight_ == height)
        return true;
    dropPending(dev);
    hasFrame_ = false;
    if (!b.fbo) {
        gl.glGenFramebuffers(1, &b.fbo);
        gl.glGenRenderbuffers(1, &b.colour);
    }
    if (!depth_)
        gl.glGenRenderbuffers(1, &depth_);
    if (b.width != width || b.height != height) {
        gl.glBindRenderbuffer(GL_RENDERBUFFER, b.colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    }
    if (depthWidth_ != width || depthHeight_ != height) {
        gl.glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, GLsizei(width), GLsizei(height));
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, b.colour);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        panic("frame buffer of " + std::to_string(width) + "x" + std::to_string(height) + " is not complete");
        b.width = b.height = depthWidth_ = depthHeight_ = 0;
        return false;
    }
    b.width = depthWidth_ = width;
    b.height = depthHeight_ = height;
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
    dropPending(*dev);
    dropped_ = false;
    // The frame the window shows stays whole, for its exposes, while the next one is drawn.
    if (shown_ == drawn_) {
        drawn_ ^= 1;
        hasFrame_ = false;
    }
    return ensure(*dev, width, height) ? dev : nullptr;
}

std::chrono::steady_clock::time_point FrameTarget::frameDeadline(Surface& surface)
{
    const QWindow* win = surface.window();
    if (!win || !win->isExposed())
        return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::now() + std::chrono::nanoseconds(presentWaitNs.load());
}

void FrameTarget::watch(QWindow* win)
{
    if (win == watched_)
        return;
    if (watched_ && watcher_)
        watched_->removeEventFilter(watcher_);
    if (!watcher_)
        watcher_ = new PresentWatcher(this);
    win->installEventFilter(watcher_);
    watched_ = win;
    windowResized_ = true;
}

void FrameTarget::present(Device& dev, Surface& surface, std::unique_ptr<FrameInFlight> rest, bool forWindow)
{
    hasFrame_ = true;  // prepare() dropped any frame still pending
    forWindow_ = forWindow;
    QWindow* win = surface.window();
    if (win)
        watch(win);
    if (rest && win) {
        drawing_ = std::move(rest);
        pendingWindow_ = win;
        watcher_->pollPending();
        return;
    }
    // Without a window to finish it for, the rest is drawn now.
    if (rest)
        rest->resume(std::chrono::steady_clock::time_point::max());
    show(dev, win);
}

void FrameTarget::show(Device& dev, QWindow* win)
{
    if (!win || !win->isExposed())
        return;
    // The fence flushes the frame's commands; a software rasterizer draws them on its own threads.
    auto& gl = dev.gl();
    GLsync fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence
        && (framesHeld
            || gl.glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, presentWaitNs.load()) == GL_TIMEOUT_EXPIRED)) {
        pending_ = fence;
        pendingWindow_ = win;
        watcher_->pollPending();
        return;
    }
    if (fence)
        gl.glDeleteSync(fence);
    showDrawn(dev, win);
}

void FrameTarget::showDrawn(Device& dev, QWindow* win)
{
    if (forWindow_)
        blit(dev, win, drawn_);
}

bool FrameTarget::finishPending()
{
    if (!pending())
        return true;
    if (framesHeld)
        return false;
    Device* dev = Device::existing();
    QWindow* win = pendingWindow_.data();
    if (!dev || !dev->makeCurrent(win && win->isExposed() ? static_cast<QSurface*>(win) : nullptr)) {
        // No context to ask any more (the device went): nothing is left to show.
        pending_ = nullptr;
        drawing_.reset();
        pendingWindow_.clear();
        dropped_ = true;
        hasFrame_ = false;
        return true;
    }
    if (drawing_) {
        switch (drawing_->resume(std::chrono::steady_clock::now() + kDrawSlice)) {
        case FrameInFlight::Step::Left:
            return false;
        case FrameInFlight::Step::Stale:
            drop(*dev);
            return true;
        case FrameInFlight::Step::Done:
            break;
        }
        drawing_.reset();
        show(*dev, win);
        if (!pending_)
            pendingWindow_.clear();
        return !pending_;
    }
    auto& gl = dev->gl();
    if (gl.glClientWaitSync(pending_, 0, 0) == GL_TIMEOUT_EXPIRED)
        return false;
    gl.glDeleteSync(pending_);
    pending_ = nullptr;
    pendingWindow_.clear();
    if (win && win->isExposed())
        showDrawn(*dev, win);
    return true;
}

void FrameTarget::drop()
{
    if (!pending())
        return;
    Device* dev = Device::existing();
    if (dev && dev->makeCurrent(nullptr)) {
        drop(*dev);
    } else {
        // No context any more: nothing of it can be queued or shown.
        pending_ = nullptr;
        drawing_.reset();
        pendingWindow_.clear();
        dropped_ = true;
        hasFrame_ = false;
    }
}

void FrameTarget::drop(Device& dev)
{
    dropPending(dev);
    dropped_ = true;
    hasFrame_ = false;  // the buffers hold a part of it
}

void FrameTarget::dropPending(Device& dev)
{
    drawing_.reset();
    if (!pending_)
        return;
    dev.gl().glDeleteSync(pending_);
    pending_ = nullptr;
    pendingWindow_.clear();
}

void FrameTarget::represent(QWindow* win)
{
    // A whole frame drawn for the window that never reached it (it was finished while the window could
    // not be seen) is newer than the one the window had; a frame drawn for a read-back never goes there.
    const int index = hasFrame_ && forWindow_ && !pending() ? drawn_ : shown_;
    if (index < 0 || !buffers_[index].width)
        return;
    Device* dev = Device::existing();
    if (!dev)
        return;
    // The context as it is: making it current elsewhere would hand the frame's queued work to the GL.
    if (QOpenGLContext::currentContext() != dev->context() && !dev->makeCurrent(nullptr))
        return;
    if (putOnWindow(*dev, win, index)) {
        shown_ = index;
        return;
    }
    if (dev->makeCurrent(win))
        blit(*dev, win, index);
}

bool FrameTarget::putOnWindow(Device& dev, QWindow* win, int index)
{
    const Buffer& b = buffers_[index];
    return putOnX11Window(win, b.width, b.height, [&](uint8_t* rgba) {
        // Not the buffer a frame in progress draws into: a software rasterizer maps it for the read
        // without waiting for that frame's queued work. That frame finds its bindings as it left them.
        auto& gl = dev.gl();
        GLint readFbo = 0, packBuffer = 0;
        gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
        gl.glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, b.fbo);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glReadPixels(0, 0, GLsizei(b.width), GLsizei(b.height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFbo));
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    });
}

void FrameTarget::blit(Device& dev, QWindow* win, int index)
{
    const Buffer& b = buffers_[index];
    const qreal dpr = win->devicePixelRatio();
    const GLint ww = GLint(std::lround(win->width() * dpr));
    const GLint wh = GLint(std::lround(win->height() * dpr));
    if (ww < 1 || wh < 1)
        return;
    // Made current on the window anew, the GL takes the window's size as it is now.
    if ((windowResized_ || ww != swappedWidth_ || wh != swappedHeight_)
        && (!dev.makeCurrent(nullptr) || !dev.makeCurrent(win)))
        return;
    auto& gl = dev.gl();
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.context()->defaultFramebufferObject());
    gl.glViewport(0, 0, ww, wh); // a software driver takes the window's size anew from here
    GLint x0 = 0, x1 = ww;
    const bool scaled = ww != GLint(b.width) || wh != GLint(b.height);
    if (scaled) {
        // Cameras keep their vertical field of view: a frame of another size, scaled to the window's height
        // and centred, shows what the next frame will, but for the sides.
        const GLint w = GLint(std::lround(double(b.width) * double(wh) / double(b.height)));
        x0 = (ww - w) / 2;
        x1 = x0 + w;
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, b.fbo);
    gl.glBlitFramebuffer(0, 0, GLint(b.width), GLint(b.height), x0, 0, x1, wh, GL_COLOR_BUFFER_BIT,
                         scaled ? GL_LINEAR : GL_NEAREST);
    dev.context()->swapBuffers(win);
    shown_ = index;
    windowResized_ = false;
    swappedWidth_ = ww;
    swappedHeight_ = wh;
}

bool FrameTarget::read(uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride)
{
    const size_t rowBytes = size_t(w) * 4;
    const Buffer& b = buffers_[drawn_];
    if (!rgba || !hasFrame_ || drawing_ || w != b.width || h != b.height || uint64_t(stride) < uint64_t(rowBytes))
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
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, b.fbo);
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
