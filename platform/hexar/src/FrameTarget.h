// The frame buffer a viewer draws into (colour and depth at the viewer size), its presentation in
// the surface's window and its read-back. GL work on the GUI thread with the device current.
#pragma once

#include "Core.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <vector>

class QWindow;

namespace hexar {

class Device;
class FrameTarget;
class Surface;

// Puts the last frame back into a window the system exposes again (after another window covered it),
// without waiting for a new frame.
class ExposeWatcher : public QObject {
public:
    explicit ExposeWatcher(FrameTarget* target) : target_(target) {}
    void forget() { target_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameTarget* target_;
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
    // or a failure reported as a panic).
    Device* prepare(Surface* surface, uint32_t width, uint32_t height);
    uint32_t fbo() const { return fbo_; }
    // Copies the frame into the surface's window (anchored top left) and swaps; marks a frame as drawn.
    void present(Device& dev, Surface& surface);
    // Copies the last frame into the window again when it is of the window's size.
    void represent(QWindow* window);
    // The last drawn frame, rows top first; false without a frame of exactly that size.
    bool read(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);

private:
    void blit(Device& dev, QWindow* window);

    uint32_t fbo_ = 0;
    uint32_t renderbuffers_[2] = {0, 0}; // colour, depth
    uint32_t width_ = 0, height_ = 0;
    uint32_t packBuffer_ = 0; // read-back buffer, kept between reads
    size_t packBytes_ = 0;
    bool hasFrame_ = false;
    ExposeWatcher* watcher_ = nullptr; // on the GUI thread, filtering the events of watched_
    QPointer<QWindow> watched_;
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
