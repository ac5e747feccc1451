// The engine's LoD streaming: one scheduler for the process, fed after every frame with the LoD
// meshes each viewer drew, talking to the host through the C callbacks.
#pragma once

#include <hexar/hxr3d.h>
#include <hexar/streaming/StreamingScheduler.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace hexar {

class LodStreaming {
public:
    static LodStreaming& instance();

    // The account every LoD tree is created with (the cache the scheduler keeps under its capacity).
    const std::shared_ptr<streaming::CacheAccount>& account() const { return scheduler_.account(); }

    static Hxr3dStreamConfig defaults();
    // Starts the scheduler, or gives a running one the new configuration.
    void setup(const Hxr3dStreamConfig& config);
    void setRequestCallback(Hxr3dStreamingRequestCallback callback);
    void setProgressCallback(Hxr3dStreamingProgressCallback callback);
    // Used and capacity in MiB (bytes would not fit 32 bits).
    void cacheUsage(uint32_t* usedMiB, uint32_t* capacityMiB) const;

    // Render thread: the LoD meshes a viewer drew in its last frame, with their cameras.
    void viewerDrew(const void* viewer, std::vector<streaming::MeshView> views);
    // Render thread: a viewer went away.
    void viewerGone(const void* viewer);
    // A mesh went away: the views drawn last no longer hold its tree, so that it goes now, whether or
    // not a frame is drawn again (a hidden canvas draws none).
    void meshGone(const streaming::LodTree* tree);
    // Results were applied to a tree: look again soon.
    void treesChanged() { scheduler_.wake(); }

    streaming::StreamingScheduler& scheduler() { return scheduler_; }

private:
    LodStreaming() = default;
    void publish();

    streaming::StreamingScheduler scheduler_;
    mutable std::mutex mutex_;
    bool setUp_ = false;
    std::map<const void*, std::vector<streaming::MeshView>> perViewer_;
};

} // namespace hexar
