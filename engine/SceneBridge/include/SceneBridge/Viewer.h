// What a render window owns to draw: the engine surface on its native window, an engine viewer of
// one kind (2D or 3D, fixed at creation), the stages it shows, its per-frame operation queue and
// frame context. One render() draws one frame: the frame context advances, the queue runs, 3D stages
// do their per-frame work, background results come home within budgets that follow the last frame's
// drawing time, then the engine draws. Used from the one thread that creates and renders it.
#pragma once

#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace mervik::SceneBridge {

class Stage;
class UpdateOperation;
class ViewerImpl;

class Viewer : public Object
{
public:
    // The size is in device pixels; an engine that makes no surface or viewer leaves the viewer
    // invalid (it then renders nothing).
    Viewer(const std::uint64_t& id, const RenderViewerConfig& config, const bool& use2d);
    // Detaches every stage, then releases the engine viewer before the surface.
    ~Viewer() override;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    std::uint64_t getId() const override;
    // The engine viewer handle exists.
    bool isValid() const override;

    // Failed for a null or invalid stage; InvalidArgument when its scene's kind is not the viewer's.
    ResultCode addStage(const std::shared_ptr<Stage>& stage);
    // InvalidArgument for a null stage or one not added (after detaching it all the same).
    ResultCode removeStage(const std::shared_ptr<Stage>& stage);
    std::unordered_map<std::uint64_t, std::shared_ptr<Stage>> getStages() const;
    void cleanStages();

    void render();
    // True while the last rendered frame of a 3D viewer is not in its window yet: render() leaves a heavy
    // frame to later turns of the event loop and the engine shows it once drawn. This call goes on with
    // it and shows it when done; never waits long. Rendering again meanwhile replaces that frame.
    bool isFramePending();
    // True when the last rendered frame never reached the window: the scene, the size or a stage changed
    // before the engine finished it, or it was dropped. The window keeps its previous frame; render again.
    bool isFrameDropped();
    // Gives up a frame not yet in the window (the window's end): the engine queues nothing more of it.
    void dropPendingFrame();
    // While false, frames are drawn for readFrame only: the window keeps, and puts back, the last frame it showed.
    void setFramesShown(bool shown);
    // Frames from now on draw only the nodes on these layers (by default all): each pass, main and overlay,
    // keeps its own share of them.
    void setDrawnLayers(std::uint16_t layers);
    // Between frames, or while none is drawn (a hidden or minimised window): applies the LOD results that
    // wait, a step at a time, until about budgetMs have passed, without drawing. With publishViews the
    // engine's streaming scheduler first learns what the stages see, as a drawn frame tells it. True
    // while results still wait; false for a 2D viewer.
    bool applyStreamingResults(double budgetMs, bool publishViews);
    const RenderFrameContext& getCurrentFrameContext() const;
    std::shared_ptr<UpdateOperation> getUpdateOperation();
    double getLastRenderDurationMs() const;
    // GPU information lines of a 3D viewer joined by newlines; empty for 2D viewers.
    std::string gpuInfoQuery() const;
    // InvalidArgument for a 2D viewer.
    ResultCode setPreferredRenderingMode(RenderingMode mode);
    // InvalidArgument when a side is 0 (nothing changes).
    ResultCode resize(std::uint32_t width, std::uint32_t height);
    // The stage of smallest area containing the pixel (edges included), or empty.
    std::shared_ptr<Stage> pickStage(std::uint32_t x, std::uint32_t y);

    // The last drawn frame as RGBA8 rows, top row first, into rgba (stride bytes per row): false
    // without a frame of exactly that size, a stride below width x 4 or an engine viewer. The Linux
    // form of a window capture.
    bool readFrame(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t stride) const;

protected:
    bool setId(const std::uint64_t& id) override;

private:
    void advanceFrameContext();

    std::unique_ptr<ViewerImpl> m_impl;
    std::shared_ptr<UpdateOperation> m_updateOperation;
    RenderFrameContext m_frameContext;
    double m_lastTimestamp = 0;
    bool m_hasTimestamp = false;
};

} // namespace mervik::SceneBridge
