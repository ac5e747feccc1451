// The process-wide scheduler that rasterizes 2D resources into meshes on worker threads and hands the
// finished meshes to the render thread. Nothing is scheduled yet: the pump has nothing to apply.
#pragma once

namespace mervik::SceneBridge {

class RasterizeMeshScheduler
{
public:
    // Created on first use (thread-safe).
    static RasterizeMeshScheduler& instance();

    // Render thread, once per frame: applies the finished meshes.
    void pumpReadyResults();

    RasterizeMeshScheduler(const RasterizeMeshScheduler&) = delete;
    RasterizeMeshScheduler& operator=(const RasterizeMeshScheduler&) = delete;

private:
    RasterizeMeshScheduler() = default;
};

} // namespace mervik::SceneBridge
