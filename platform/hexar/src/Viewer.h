// Drawing surfaces (a window or offscreen) and viewers that draw scene views into them.
#pragma once

#include "FrameTarget.h"
#include "Objects.h"

#include <hexar/hxr.h>

#include <QPointer>
#include <QWindow>

#include <functional>

class QSurface;

namespace hexar {

class Device;

class Surface : public Object, public KindOf<Kind::Surface> {
public:
    // Null when no OpenGL device exists or the window cannot be used.
    static Ref<Surface> create(const HxrSurfaceDesc& desc);
    ~Surface() override;

    // The surface the context is made current on; null for offscreen surfaces.
    QSurface* qsurface() const;
    QWindow* window() const { return target_.data(); }
    bool offscreen() const { return !window_; }
    void resize(uint32_t width, uint32_t height);

    uint32_t width = 0, height = 0; // as created

private:
    Surface() : Object(Kind::Surface) {}
    bool window_ = false;
    QPointer<QWindow> target_;  // the window drawn into
    QPointer<QWindow> child_;   // our child window, when the given one cannot take OpenGL
    QWindow* foreign_ = nullptr; // wrapper of a window of another process or toolkit
};

class Viewer : public Object, public KindOf<Kind::Viewer> {
public:
    explicit Viewer(Surface* surface);
    ~Viewer() override;

    void setViews(const Hxr3dSceneViewHandle* views, uint32_t count);
    void resize(uint32_t width, uint32_t height);
    void render();
    // Tells the streaming scheduler the LoD models the views see, as a drawn frame does, without drawing.
    void publishStreamViews();
    // True while the last frame is not in the window yet; goes on with it and copies it into the window
    // once done. Never waits long.
    bool framePending() { return !target_.finishPending(); }
    // The last frame rendered never reached the window: it was dropped, or the scene, the viewer's size,
    // its views or a view's viewport changed before it was finished.
    bool frameDropped() const { return target_.dropped(); }
    // Gives up a frame not yet shown (the viewer's end): nothing more of it is queued.
    void dropFrame() { target_.drop(); }
    bool readFrame(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);
    void reportGpuInfo(const std::function<void(const char*)>& line);

    Ref<Surface> surface;
    std::vector<Ref<SceneView>> views;
    uint32_t width = 0, height = 0;
    uint16_t mainLayers = 0x7FFF, layerFlag = 0, overlayLayers = 0x8000;
    bool framesShown = true; // false: frames are drawn for a read-back only

private:
    FrameTarget target_;
};

} // namespace hexar
