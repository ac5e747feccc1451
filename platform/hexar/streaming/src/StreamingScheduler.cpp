#include <hexar/streaming/StreamingScheduler.h>

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <unordered_map>

namespace hexar::streaming {

struct StreamingScheduler::Outstanding {
    std::weak_ptr<LodTree> tree;
    LodTree* raw = nullptr;
    Voxel* voxel = nullptr;  // stable for the tree's life
    SchedulerState::Request kind = SchedulerState::None;
    uint64_t bytes = 0;      // unloads: payload bytes when asked
    bool done = false;
};

struct StreamingScheduler::Candidate {
    Voxel* voxel = nullptr;
    float sse = 0;
    float distance = 0;
};

struct StreamingScheduler::MeshWork {
    std::shared_ptr<LodTree> tree;
    std::vector<PreparedView> views;
    std::vector<std::size_t> outstanding;  // indices into outstanding_
};

namespace {

uint64_t steadyMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

StreamingScheduler::StreamingScheduler(std::shared_ptr<CacheAccount> account)
    : account_(account ? std::move(account) : std::make_shared<CacheAccount>())
{
}

StreamingScheduler::~StreamingScheduler() { stop(); }

void StreamingScheduler::configure(const StreamConfig& config)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = config;
        wakeRequested_ = true;
    }
    wakeCv_.notify_all();
}

void StreamingScheduler::start(const StreamConfig& config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
    wakeRequested_ = true;
    if (!thread_.joinable()) {
        stopRequested_ = false;
        thread_ = std::thread([this] { threadMain(); });
    }
    wakeCv_.notify_all();
}

void StreamingScheduler::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            return;
        stopRequested_ = true;
        wakeCv_.notify_all();
        if (thread_.get_id() == std::this_thread::get_id())
            return;  // asked from a callback: the loop ends after it
        t = std::move(thread_);
    }
    t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
}

bool StreamingScheduler::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable() && !stopRequested_;
}

StreamConfig StreamingScheduler::config() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

void StreamingScheduler::setRequestCallback(RequestCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    requestCallback_ = std::move(callback);
}

void StreamingScheduler::setProgressCallback(ProgressCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    progressCallback_ = std::move(callback);
}

void StreamingScheduler::setViews(std::vector<MeshView> views)
{
    std::vector<MeshView> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(views_);
        views_ = std::move(views);
        wakeRequested_ = true;
    }
    wakeCv_.notify_all();
    // `old` may hold the last references of trees; they go outside the lock.
}

void StreamingScheduler::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeRequested_ = true;
    }
    wakeCv_.notify_all();
}

CacheUsage StreamingScheduler::cacheUsage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {account_->heldBytes.load(std::memory_order_relaxed), config_.cacheCapacityBytes};
}

void StreamingScheduler::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(cycleMutex_);
    clock_ = std::move(clock);
}

uint64_t StreamingScheduler::now() const { return clock_ ? clock_() : steadyMs(); }

void StreamingScheduler::runCycle() { cycle(); }

void StreamingScheduler::threadMain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto ready = [this] { return wakeRequested_ || stopRequested_; };
        if (idle_)
            wakeCv_.wait(lock, ready);
        else
            wakeCv_.wait_for(lock, std::chrono::milliseconds(config_.pollMs), ready);
        if (stopRequested_)
            return;
        wakeRequested_ = false;
        lock.unlock();
        cycle();
        lock.lock();
    }
}

void StreamingScheduler::cycle()
{
    StreamRequests requests;
    uint32_t progress = 0;
    bool progressChanged = false;
    {
        std::lock_guard<std::mutex> cycleLock(cycleMutex_);
        StreamConfig cfg;
        std::vector<MeshView> views;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cfg = config_;
            views = views_;
        }
        const uint64_t cycle = ++cycleNumber_;
        const uint64_t t = now();

        // Group the views by tree; every tree with outstanding requests is visited too.
        std::vector<MeshWork> work;
        std::unordered_map<LodTree*, std::size_t> index;
        auto workFor = [&](const std::shared_ptr<LodTree>& tree) -> MeshWork& {
            auto [it, inserted] = index.emplace(tree.get(), work.size());
            if (inserted)
                work.push_back({tree, {}, {}});
            return work[it->second];
        };
        for (const MeshView& mv : views)
            if (mv.mesh)
                workFor(mv.mesh).views.push_back(PreparedView::from(mv.view));
        for (std::size_t i = 0; i < outstanding_.size(); ++i) {
            std::shared_ptr<LodTree> tree = outstanding_[i].tree.lock();
            if (!tree) {
                outstanding_[i].done = true;
                continue;
            }
            workFor(tree).outstanding.push_back(i);
        }
        known_.erase(std::remove_if(known_.begin(), known_.end(), [](auto& k) { return k.expired(); }), known_.end());
        for (const MeshWork& w : work) {
            const bool known = std::any_of(known_.begin(), known_.end(),
                                           [&](const std::weak_ptr<LodTree>& k) { return k.lock() == w.tree; });
            if (!known)
                known_.push_back(w.tree);
        }

        auto byPriority = [](const Candidate& a, const Candidate& b) {
            return a.sse != b.sse ? a.sse > b.sse : a.distance < b.distance;
        };
        std::vector<Candidate> allExpands, allLoads;
        uint64_t pendingUnloadBytes = 0;
        bool waiting = false;  // something will need another look without a wake
        bool deferred = false;  // a tree was left alone while a writer changes it
        Selection& selection = selection_;
        std::vector<Candidate> expands, loads;

        for (MeshWork& w : work) {
            LodTree& tree = *w.tree;
            std::shared_lock lock(tree.mutex());
            if (tree.changing()) {
                // Half of an answer (children without the payload that comes with them) would read as
                // new needs; the writer's close wakes the next cycle.
                deferred = true;
                continue;
            }

            // Answers and expiries of what was asked before.
            uint32_t expandsInFlight = 0, loadsInFlight = 0;
            for (std::size_t i : w.outstanding) {
                Outstanding& o = outstanding_[i];
                Voxel& v = *o.voxel;
                SchedulerState& s = v.sched;
                const uint64_t askedAt = o.kind == SchedulerState::Unload ? s.unloadAtMs : s.requestedAtMs;
                const bool expired = t - askedAt >= cfg.requestTimeoutMs;
                if (o.kind == SchedulerState::Expand) {
                    if (v.revision != s.requestRevision) {
                        s.expandAnswered = true;
                        o.done = true;
                    } else if (expired) {
                        s.expandGivenUp = v.children.empty();
                        o.done = true;
                    } else {
                        ++expandsInFlight;
                    }
                    if (o.done)
                        s.outstanding = SchedulerState::None;
                } else if (o.kind == SchedulerState::Load) {
                    if (v.loaded() || !v.hasContent) {
                        s.loadFailures = 0;
                        o.done = true;
                    } else if (expired) {
                        ++s.loadFailures;
                        if (cfg.maxLoadAttempts != 0 && s.loadFailures >= cfg.maxLoadAttempts) {
                            s.loadGivenUp = true;
                        } else {
                            const uint64_t backoff = std::min<uint64_t>(
                                cfg.maxRetryBackoffMs,
                                uint64_t(cfg.retryBackoffMs) << std::min<uint32_t>(s.loadFailures - 1, 20));
                            s.retryAtMs = t + backoff;
                        }
                        v.loadAbandoned.store(true, std::memory_order_relaxed);
                        o.done = true;
                    } else {
                        ++loadsInFlight;
                    }
                    if (o.done)
                        s.outstanding = SchedulerState::None;
                } else {
                    if (v.payload.byteSize() == 0 || v.revision != s.unloadRevision || expired) {
                        s.unloadPending = false;
                        o.done = true;
                    } else {
                        pendingUnloadBytes += o.bytes;
                    }
                }
            }

            if (w.views.empty())
                continue;
            selectLod(tree, w.views, selection, true);
            if (selection.abandoned) {
                deferred = true;  // the render thread waits to change the tree; the writer's close wakes us
                continue;
            }

            // Selected voxels are in use, also those loaded while they wait for their siblings: evicting
            // them first (never drawn, so the oldest) would keep a refinement from ever completing.
            // Only voxels with content can hold a payload to keep.
            for (const SelectionEntry& en : selection.entries)
                if (!en.refined && en.hasContent)
                    tree.at(en.slot).sched.lastUsedCycle = cycle;
            for (uint32_t slot : selection.draw) {
                Voxel& v = tree.at(slot);
                v.sched.lastUsedCycle = cycle;
                if (v.loadAbandoned.load(std::memory_order_relaxed))
                    v.loadAbandoned.store(false, std::memory_order_relaxed);
            }

            expands.clear();
            loads.clear();
            for (uint32_t e : selection.expands) {
                const SelectionEntry& en = selection.entries[e];
                Voxel& v = tree.at(en.slot);
                SchedulerState& s = v.sched;
                if (s.expandGivenUp)
                    continue;  // expired without an answer: a leaf
                if (s.wantedCycle != cycle) {
                    s.wantedCycle = cycle;
                    ++progress;
                }
                if (s.outstanding == SchedulerState::None)
                    expands.push_back({&v, en.sse, en.distance});
            }
            for (uint32_t e : selection.loads) {
                const SelectionEntry& en = selection.entries[e];
                Voxel& v = tree.at(en.slot);
                SchedulerState& s = v.sched;
                // A placeholder's own payload comes with its expand; ask for it only once its content
                // is known to exist apart from that.
                if (v.proxy && !(s.expandAnswered || s.expandGivenUp || v.hadPayload))
                    continue;
                if (!cfg.standInLoads && en.refined)
                    continue;
                if (s.loadGivenUp)
                    continue;  // expired too often: drawn without it
                // Still wanted while it waits for its retry: the views are not complete before it.
                if (s.wantedCycle != cycle) {
                    s.wantedCycle = cycle;
                    ++progress;
                }
                if (s.retryAtMs > t) {
                    waiting = true;
                    continue;
                }
                if (s.outstanding == SchedulerState::None)
                    loads.push_back({&v, en.sse, en.distance});
            }

            // A cycle costs a walk over the visited voxels, so a large tree asks for more loads per
            // cycle than the configured cap: about one per kVisitsPerLoad children read. At the mean
            // size of the payloads held by the visited voxels, the extra loads stay within the cache
            // room and within kScaledLoadBytes, so a batch of large payloads is read in good time;
            // with none held yet the cap holds.
            uint64_t loadCap = cfg.maxLoadsInFlight;
            if (loadCap != 0) {
                const uint64_t scaled = selection.visitedChildren / kVisitsPerLoad;
                if (scaled > loadCap) {
                    uint64_t heldBytes = 0, heldCount = 0;
                    for (const SelectionEntry& en : selection.entries) {
                        const uint64_t bytes = en.hasContent ? tree.at(en.slot).payload.byteSize() : 0;
                        if (bytes) {
                            heldBytes += bytes;
                            ++heldCount;
                        }
                    }
                    if (heldCount) {
                        const uint64_t mean = std::max<uint64_t>(1, heldBytes / heldCount);
                        const uint64_t held = account_->heldBytes.load(std::memory_order_relaxed);
                        const uint64_t room = cfg.cacheCapacityBytes > held ? cfg.cacheCapacityBytes - held : 0;
                        loadCap = std::max(loadCap, std::min(scaled, std::min(room, kScaledLoadBytes) / mean));
                    }
                }
            }

            auto issue = [&](std::vector<Candidate>& cands, uint64_t cap, uint32_t inFlight,
                             SchedulerState::Request kind, std::vector<Candidate>& into) {
                std::sort(cands.begin(), cands.end(), byPriority);
                const uint64_t room = cap == 0 ? UINT64_MAX : cap > inFlight ? cap - inFlight : 0;
                for (std::size_t i = 0; i < cands.size() && i < room; ++i) {
                    Voxel& v = *cands[i].voxel;
                    v.sched.outstanding = kind;
                    v.sched.requestRevision = v.revision;
                    v.sched.requestedAtMs = t;
                    outstanding_.push_back({w.tree, &tree, &v, kind, 0, false});
                    into.push_back(cands[i]);
                }
            };
            issue(expands, cfg.maxExpandsInFlight, expandsInFlight, SchedulerState::Expand, allExpands);
            issue(loads, loadCap, loadsInFlight, SchedulerState::Load, allLoads);
        }

        std::sort(allExpands.begin(), allExpands.end(), byPriority);
        std::sort(allLoads.begin(), allLoads.end(), byPriority);
        uint64_t room = cfg.maxIdsPerCall ? cfg.maxIdsPerCall : UINT64_MAX;
        auto take = [&](const std::vector<Candidate>& from, std::vector<uint64_t>& to) {
            for (const Candidate& c : from) {
                if (room == 0) {
                    // Over the per-call cap: not asked after all; the next cycle asks again.
                    c.voxel->sched.outstanding = SchedulerState::None;
                    for (Outstanding& o : outstanding_)
                        if (o.voxel == c.voxel && !o.done && o.kind != SchedulerState::Unload)
                            o.done = true;
                    continue;
                }
                to.push_back(c.voxel->id);
                --room;
            }
        };
        take(allExpands, requests.expands);
        take(allLoads, requests.loads);

        // Least recently needed payloads go while the cache holds more than its capacity.
        const uint64_t held = account_->heldBytes.load(std::memory_order_relaxed);
        const uint64_t effective = held - std::min(held, pendingUnloadBytes);
        if (effective > cfg.cacheCapacityBytes && room > 0) {
            struct Victim {
                std::shared_ptr<LodTree> tree;
                Voxel* voxel;
                uint64_t lastUsed;
                uint16_t depth;
                uint64_t bytes;
            };
            std::vector<Victim> victims;
            for (const std::weak_ptr<LodTree>& weak : known_) {
                std::shared_ptr<LodTree> tree = weak.lock();
                if (!tree)
                    continue;
                std::shared_lock lock(tree->mutex());
                if (tree->changing())
                    continue;  // what it draws now was not marked as used in this cycle
                for (Voxel& v : tree->voxels()) {
                    const uint64_t bytes = v.payload.byteSize();
                    if (bytes && v.sched.lastUsedCycle != cycle && !v.sched.unloadPending)
                        victims.push_back({tree, &v, v.sched.lastUsedCycle, v.depth, bytes});
                }
            }
            std::sort(victims.begin(), victims.end(), [](const Victim& a, const Victim& b) {
                if (a.lastUsed != b.lastUsed)
                    return a.lastUsed < b.lastUsed;
                if (a.depth != b.depth)
                    return a.depth > b.depth;
                return a.bytes > b.bytes;
            });
            uint64_t over = effective - cfg.cacheCapacityBytes;
            for (const Victim& vic : victims) {
                if (over == 0 || room == 0)
                    break;
                std::shared_lock lock(vic.tree->mutex());
                Voxel& v = *vic.voxel;
                v.sched.unloadPending = true;
                v.sched.unloadRevision = v.revision;
                v.sched.unloadAtMs = t;
                outstanding_.push_back({vic.tree, vic.tree.get(), &v, SchedulerState::Unload, vic.bytes, false});
                requests.unloads.push_back(v.id);
                --room;
                over -= std::min(over, vic.bytes);
            }
        }

        outstanding_.erase(std::remove_if(outstanding_.begin(), outstanding_.end(), [](const Outstanding& o) { return o.done; }),
                           outstanding_.end());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_ = outstanding_.empty() && !waiting && !deferred;
        }

        if (views.empty())
            progress = 0;
        // Without the trees left alone the count is incomplete: the last one stands until they are seen.
        if (!deferred || views.empty()) {
            progressChanged = !reportedOnce_ || progress != lastReported_;
            reportedOnce_ = true;
            lastReported_ = progress;
            progress_.store(progress, std::memory_order_release);
        }
        cycles_.fetch_add(1, std::memory_order_acq_rel);
    }
    deliver(requests, progress, progressChanged);
}

void StreamingScheduler::deliver(StreamRequests& requests, uint32_t progress, bool progressChanged)
{
    // No tree lock is held here: the receiver may take locks the render thread holds in engine calls.
    // The progress goes first: a host that sees a request never reads the count of an earlier cycle,
    // which may be 0 from before the views changed.
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    if (progressChanged && progressCallback_) {
        ProgressCallback callback = progressCallback_;  // survives being replaced from inside
        try {
            callback(progress);
        } catch (...) {
        }
    }
    if (!requests.empty() && requestCallback_) {
        RequestCallback callback = requestCallback_;
        try {
            callback(requests);
        } catch (...) {
        }
    }
}

} // namespace hexar::streaming
