// The frame buffer a viewer draws into (colour and depth at the viewer size), its presentation in
// the surface's window and its read-back. GL work on the GUI thread with the device current.
#pragma once

#include "Core.h"

#include <QObject>
#include <qopengl.h>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;

namespace hexar {

class Device;
class FrameInFlight;
class FrameTarget;
class Surface;

// Puts the last finished frame back into a window the system exposes again (after another window covered
// it) or resizes, at once, also while the next frame is still being drawn; and finishes a frame that was
// still being drawn when the render returned.
class PresentWatcher : public QObject {
public:
    explicit PresentWatcher(FrameTarget* target) : target_(target) {}
    void forget() { target_ = nullptr; }
    // Looks every few milliseconds whether the pending frame is done, until it is.
    void pollPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    FrameTarget* target_;
    int timer_ = 0;
};

class FrameTarget {
public:
    FrameTarget() = default;
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;
    ~FrameTarget();

    // (Re)allocates the buffers for that size and binds nothing; false (with a panic) when incomplete.
    bool ensure(Device& dev, uint32_t width, uint32_t height);
    // The device made current on the surface with buffers of that size, or null (nothing to draw into,
    // or a failure reported as a panic). A frame still pending is dropped: a new one replaces it.
    Device* prepare(Surface* surface, uint32_t width, uint32_t height);
    uint32_t fbo() const { return buffers_[drawn_].fbo; }
    // Until when a frame drawn for the surface may hold the GUI thread: a few milliseconds in a shown
    // window, where the rest is finished later; no limit elsewhere (a read follows the render).
    static std::chrono::steady_clock::time_point frameDeadline(Surface& surface);
    // Copies the frame into the surface's window and swaps; marks a frame as drawn.
    // A frame still being drawn (`rest`) is finished over later turns of the event loop first. A frame
    // the GL has not drawn within a few milliseconds (a software rasterizer's heavy frame) is left
    // pending: it is copied once done, without holding the GUI thread meanwhile. A frame not `forWindow`
    // is drawn for a read-back only: it is finished the same way but never reaches the window.
    void present(Device& dev, Surface& surface, std::unique_ptr<FrameInFlight> rest = {}, bool forWindow = true);
    // The watched window changed its size: the GL may still hold the size it took for the window before.
    void windowResized() { windowResized_ = true; }
    // Puts the frame the window showed last back into it (or a whole frame drawn for it that it could
    // not show), never a frame drawn for a read-back; a frame of another size than the window's is
    // scaled to the window's height and centred. On X11 the pixels go to the window past the GL, so the
    // copy never waits behind the work of a frame in progress.
    void represent(QWindow* window);
    // Goes on with a frame still being drawn, for a slice of a few milliseconds, and copies a pending
    // frame into its window when the GL has drawn it; never waits longer. True when no frame is pending
    // any more.
    bool finishPending();
    bool pending() const { return pending_ != nullptr || drawing_ != nullptr; }
    // Gives up a frame not yet shown: nothing more of it goes to the GL, which finishes only what it has
    // queued; the window keeps what it shows.
    void drop();
    // The last frame rendered was dropped before it reached the window (given up, or stale while it was
    // finished); cleared by the next render.
    bool dropped() const { return dropped_; }
    // The last drawn frame, rows top first; false without a frame of exactly that size.
    bool read(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);

    // How long present() waits for the GL before it leaves the frame pending (tests set 0); the wait
    // before.
    static uint64_t setPresentWaitNs(uint64_t ns);
    // Tests: while held, every frame stays in progress (as on a renderer of any slowness) until let go.
    static void holdFramesInProgress(bool held);

private:
    // Shows the drawn frame in the window, or leaves it pending while the GL draws it.
    void show(Device& dev, QWindow* window);
    // Copies buffer `index` into the window and swaps; that buffer is then the one the window shows.
    void blit(Device& dev, QWindow* window, int index);
    // Shows the drawn buffer when its frame was drawn for the window.
    void showDrawn(Device& dev, QWindow* window);
    // Reads buffer `index` (which no frame in progress draws into) and puts it into the X11 window
    // directly; false where that cannot be done (another platform, an unusual visual).
    bool putOnWindow(Device& dev, QWindow* window, int index);
    // Forgets a pending frame (a new frame or new buffers replace it).
    void dropPending(Device& dev);
    void drop(Device& dev);
    void watch(QWindow* window);

    // Two colour buffers: a frame is drawn into one while the other keeps the frame the window shows,
    // for the window's exposes meanwhile. One depth buffer, of the drawing size.
    struct Buffer {
        uint32_t fbo = 0, colour = 0;
        uint32_t width = 0, height = 0;
    };
    Buffer buffers_[2];
    uint32_t depth_ = 0, depthWidth_ = 0, depthHeight_ = 0;
    int drawn_ = 0;   // the buffer frames are drawn into; the last drawn frame's
    int shown_ = -1;  // the buffer last copied into the window
    uint32_t packBuffer_ = 0; // read-back buffer, kept between reads
    size_t packBytes_ = 0;
    bool hasFrame_ = false; // the drawn buffer holds a whole frame
    bool forWindow_ = true; // the drawn buffer's frame was drawn for the window, not for a read-back only
    bool dropped_ = false;
    PresentWatcher* watcher_ = nullptr; // on the GUI thread, filtering the events of watched_
    QPointer<QWindow> watched_;
    GLsync pending_ = nullptr; // fence after the pending frame's commands
    std::unique_ptr<FrameInFlight> drawing_; // the rest of a frame not yet handed to the GL
    QPointer<QWindow> pendingWindow_;
    // The GL takes a window's size when its context is made current on it anew and after a swap, not when the
    // window is resized: a swap after a resize it has not taken shows the frame cut to the older size (its
    // lower rows at the top of the window, the rest black). Set until the first swap to the watched window and
    // again at each of its resizes; the size of that swap.
    bool windowResized_ = true;
    int swappedWidth_ = 0, swappedHeight_ = 0;
};

// Replaces a viewer's scene-view list: the views it leaves forget the viewer, the new ones (valid
// handles only, in the given order) point at it.
template <class View, class Handle, class Owner>
void replaceViews(std::vector<Ref<View>>& views, const Handle* list, uint32_t count, Owner* owner)
{
    for (auto& v : views)
        if (v->viewer == owner)
            v->viewer = nullptr;
    views.clear();
    for (uint32_t i = 0; list && i < count; ++i) {
        if (View* v = from<View>(list[i])) {
            views.emplace_back(v);
            v->viewer = owner;
        }
    }
}

} // namespace hexar
