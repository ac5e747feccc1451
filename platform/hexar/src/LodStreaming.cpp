/*
 * Keeps one process-wide streaming scheduler and feeds it with the views the LoD meshes were drawn
 * with. Each viewer's last list of mesh views sits in a map under a mutex. Whenever a viewer
 * draws, a viewer goes or a mesh goes, the lists are joined and handed to the scheduler. The C
 * configuration and callbacks of the host are translated into the scheduler's own types. Once
 * `setup` has run, `cacheUsage` reports the capacity the scheduler runs with rather than the
 * default one.
 */
#include "LodStreaming.h"

#include <algorithm>

namespace hexar {

namespace hs = hexar::streaming;

LodStreaming& LodStreaming::instance()
{
    // The instance is never deleted, so code that still reaches it during static destruction finds
    // it alive. The static Stopper's destructor only stops the scheduler at exit.
    static LodStreaming* streaming = new LodStreaming;  // stopped at exit, below
    static struct Stopper {
        ~Stopper() { streaming->scheduler_.stop(); }
    } stopper;
    return *streaming;
}

Hxr3dStreamConfig LodStreaming::defaults()
{
    const hs::StreamConfig d;
    Hxr3dStreamConfig c{};
    // The slot indices here must match those `setup` reads back, or a round trip through the host
    // swaps settings.
    c.value[0] = d.maxExpandsInFlight;
    c.value[1] = d.maxIdsPerCall;
    c.value[2] = d.maxLoadsInFlight;
    c.value[3] = d.cacheCapacityBytes;
    c.flag[0] = d.standInLoads;
    c.flag[1] = d.reserved;
    return c;
}

void LodStreaming::setup(const Hxr3dStreamConfig& c)
{
    hs::StreamConfig cfg;
    cfg.maxExpandsInFlight = c.value[0];
    cfg.maxIdsPerCall = c.value[1];
    cfg.maxLoadsInFlight = c.value[2];
    cfg.cacheCapacityBytes = c.value[3];
    cfg.standInLoads = c.flag[0];
    cfg.reserved = c.flag[1];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setUp_ = true;
    }
    scheduler_.start(cfg);
}

void LodStreaming::setRequestCallback(Hxr3dStreamingRequestCallback callback)
{
    // A null callback clears the scheduler's callback rather than wrapping a null pointer.
    if (!callback) {
        scheduler_.setRequestCallback(nullptr);
        return;
    }
    // The host gets raw pointers into the request vectors, so they are valid only for the duration
    // of the call.
    scheduler_.setRequestCallback([callback](const hs::StreamRequests& r) {
        callback(r.loads.data(), r.loads.size(), r.unloads.data(), r.unloads.size(), r.expands.data(),
                 r.expands.size());
    });
}

void LodStreaming::setProgressCallback(Hxr3dStreamingProgressCallback callback)
{
    if (!callback) {
        scheduler_.setProgressCallback(nullptr);
        return;
    }
    scheduler_.setProgressCallback([callback](uint32_t progress) { callback(progress); });
}

void LodStreaming::cacheUsage(uint32_t* usedMiB, uint32_t* capacityMiB) const
{
    const hs::CacheUsage u = scheduler_.cacheUsage();
    bool setUp;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setUp = setUp_;
    }
    // Before `setup`, the capacity reported is that of a default-constructed config.
    const uint64_t capacity = setUp ? u.capacityBytes : hs::StreamConfig().cacheCapacityBytes;
    if (usedMiB)
        *usedMiB = uint32_t(std::min<uint64_t>((u.usedBytes + (1u << 20) - 1) >> 20, UINT32_MAX));
    if (capacityMiB)
        *capacityMiB = uint32_t(std::min<uint64_t>(capacity >> 20, UINT32_MAX));
}

void LodStreaming::viewerDrew(const void* viewer, std::vector<hs::MeshView> views)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the viewer's previous list, so only its latest frame counts.
        perViewer_[viewer] = std::move(views);
    }
    publish();
}

void LodStreaming::viewerGone(const void* viewer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unknown viewer changes nothing, so nothing is published.
        if (!perViewer_.erase(viewer))
            return;
    }
    publish();
}

void LodStreaming::meshGone(const hs::LodTree* tree)
{
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [viewer, views] : perViewer_) {
            // Strips the tree from every viewer's list, and publishes only if some list actually
            // held it.
            const auto drawn = std::remove_if(views.begin(), views.end(),
                                              [tree](const hs::MeshView& view) { return view.mesh.get() == tree; });
            held = held || drawn != views.end();
            views.erase(drawn, views.end());
        }
    }
    if (held)
        publish();
}

void LodStreaming::publish()
{
    // The lists are copied under the lock, and `setViews` runs outside it. A mesh drawn by two
    // viewers appears twice, in the order of the map's pointer keys.
    std::vector<hs::MeshView> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [viewer, views] : perViewer_)
            all.insert(all.end(), views.begin(), views.end());
    }
    scheduler_.setViews(std::move(all));
}

} // namespace hexar
