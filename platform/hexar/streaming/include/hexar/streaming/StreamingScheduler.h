#pragma once
// The LoD streaming scheduler. On a thread of its own it walks every LoD tree drawn by the latest
// views and asks, through the request callback, for expands (children of voxels whose error on screen
// is too large), loads (payloads of voxels it needs) and unloads (least recently needed payloads once
// the cache holds more than its capacity). It reports a progress value that is 0 exactly when nothing
// is wanted or outstanding for what the views see. A tree that a writer is changing
// (LodTree::changing) is left alone until the writer closes.

#include <hexar/streaming/LodSelect.h>
#include <hexar/streaming/LodTree.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hexar::streaming {

struct StreamConfig {
    // The four values and two flags a host may set; a count of 0 means no limit.
    uint64_t maxExpandsInFlight = 5;       // per mesh
    uint64_t maxIdsPerCall = 1048576;      // ids in one callback invocation, all three arrays together
    uint64_t maxLoadsInFlight = 10;        // per mesh; more in a large tree (kVisitsPerLoad)
    uint64_t cacheCapacityBytes = 2147483648ull;
    bool standInLoads = true;              // load coarser voxels that stand in while finer ones stream
    bool reserved = false;
    // The scheduler's own settings.
    uint32_t requestTimeoutMs = 10000;     // an unanswered request expires after this
    uint32_t retryBackoffMs = 500;         // first wait before an expired load is asked again (doubles)
    uint32_t maxRetryBackoffMs = 4000;
    // A load that expired unanswered this many times in a row is given up: the voxel is drawn without
    // its payload and not asked for again (0: no limit). Until then it counts in the progress, also
    // while it waits for its retry. A plug-in answers a load that can never pass (its file is missing or
    // broken, or still failing after the plug-in's own retries) by clearing the voxel's content flag;
    // expiries are for a plug-in that stays silent.
    uint32_t maxLoadAttempts = 4;
    uint32_t pollMs = 100;                 // cycle period while requests are outstanding
};

// A cycle walks the children its selection reads; a tree may have up to one load in flight per this
// many of them when that is more than maxLoadsInFlight, so that loading a large tree costs a bounded
// walk per load rather than one walk per maxLoadsInFlight loads.
inline constexpr uint64_t kVisitsPerLoad = 16;
// The bytes that such extra loads may ask for at once, at the mean payload size.
inline constexpr uint64_t kScaledLoadBytes = 64ull << 20;

struct StreamRequests {
    std::vector<uint64_t> loads;
    std::vector<uint64_t> unloads;
    std::vector<uint64_t> expands;
    bool empty() const { return loads.empty() && unloads.empty() && expands.empty(); }
};

// One LoD mesh as drawn by one camera.
struct MeshView {
    std::shared_ptr<LodTree> mesh;
    LodView view;
};

struct CacheUsage {
    uint64_t usedBytes = 0;
    uint64_t capacityBytes = 0;
};

class StreamingScheduler {
public:
    using RequestCallback = std::function<void(const StreamRequests&)>;
    using ProgressCallback = std::function<void(uint32_t)>;
    using Clock = std::function<uint64_t()>;  // milliseconds, monotonic

    explicit StreamingScheduler(std::shared_ptr<CacheAccount> account = {});
    ~StreamingScheduler();
    StreamingScheduler(const StreamingScheduler&) = delete;
    StreamingScheduler& operator=(const StreamingScheduler&) = delete;

    // The account that the trees of this scheduler must be created with.
    const std::shared_ptr<CacheAccount>& account() const { return account_; }

    // Replaces the configuration; a running scheduler uses it from its next cycle.
    void configure(const StreamConfig& config);
    // Configures and starts the scheduler thread (or just reconfigures a running one).
    void start(const StreamConfig& config);
    // Stops and joins the thread; trees and their bookkeeping stay.
    void stop();
    bool running() const;
    StreamConfig config() const;

    // Replace the callbacks. Unless called from inside a callback, they return only once a running
    // invocation of the old callback has returned. Null removes.
    void setRequestCallback(RequestCallback callback);
    void setProgressCallback(ProgressCallback callback);

    // The LoD meshes drawn now, with their cameras (render thread, once per frame). Wakes the thread.
    void setViews(std::vector<MeshView> views);
    // Something changed in a tree (e.g. results were applied): run a cycle soon.
    void wake();

    CacheUsage cacheUsage() const;
    uint32_t progress() const { return progress_.load(std::memory_order_acquire); }
    uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }

    // One scheduling cycle on the calling thread; for a scheduler whose thread is not running.
    void runCycle();
    // Replaces the time source (tests).
    void setClock(Clock clock);

private:
    struct Candidate;
    struct MeshWork;
    struct Outstanding;

    void threadMain();
    void cycle();
    uint64_t now() const;
    void deliver(StreamRequests& requests, uint32_t progress, bool progressChanged);

    std::shared_ptr<CacheAccount> account_;

    mutable std::mutex mutex_;  // config, views, wake flag, thread state
    std::condition_variable wakeCv_;
    StreamConfig config_;
    std::vector<MeshView> views_;
    bool wakeRequested_ = false;
    bool stopRequested_ = false;
    std::thread thread_;

    std::recursive_mutex callbackMutex_;  // held while a callback runs; re-entered from inside one
    RequestCallback requestCallback_;
    ProgressCallback progressCallback_;

    Clock clock_;
    std::mutex cycleMutex_;  // one cycle at a time; guards the fields below
    uint64_t cycleNumber_ = 0;
    std::vector<std::weak_ptr<LodTree>> known_;  // trees seen in views, for the LRU
    std::vector<Outstanding> outstanding_;
    Selection selection_;  // reused between cycles
    uint32_t lastReported_ = 0;
    bool reportedOnce_ = false;
    bool idle_ = true;  // nothing outstanding or waiting for a retry

    std::atomic<uint32_t> progress_{0};
    std::atomic<uint64_t> cycles_{0};
};

} // namespace hexar::streaming
