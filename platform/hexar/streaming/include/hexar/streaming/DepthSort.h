#pragma once
// Back-to-front ordering of splats: 32-bit depth keys sorted by a least-significant-digit radix
// sort (parallel for large counts), run as asynchronous jobs off the render thread. A frame draws
// with the latest finished order.

#include <hexar/streaming/Math.h>
#include <hexar/streaming/WorkerPool.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hexar::streaming {

// Maps a float to an unsigned key with the same order (negative values below positive ones).
inline uint32_t orderedKey(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Stable sort of n items by their high 32 bits (the key; the low 32 bits ride along). `scratch`
// holds n items too. Answers the buffer that holds the result: `items` or `scratch`.
uint64_t* radixSortByKey(uint64_t* items, uint64_t* scratch, std::size_t n, WorkerPool* pool = nullptr);

// A run of splat positions to order, in a space of its own.
struct SortChunk {
    std::shared_ptr<const void> keepAlive;  // keeps `positions` valid while a job uses them
    const float* positions = nullptr;       // x, y, z of each splat, `strideFloats` apart
    uint32_t count = 0;
    uint32_t strideFloats = 3;
    uint32_t baseIndex = 0;  // index of the first splat in the combined order
    Mat4 modelView;          // chunk space -> view space
    Mat4 projection;         // view -> clip, for dropping splats far to the side of the view
};

struct SortJob {
    std::vector<SortChunk> chunks;
    uint64_t tag = 0;   // the caller's name for what was sorted (e.g. a view and a splat set)
    bool cull = true;   // drop splats behind the eye or well to the side of the view
};

struct SortResult {
    std::vector<uint32_t> order;  // combined indices, farthest first
    uint64_t tag = 0;
    uint64_t sequence = 0;        // increases with every finished job of a sorter
    uint32_t culled = 0;
};

// Sorts on the calling thread (using `pool` for large counts); `keys` and `scratch` are working
// buffers kept by the caller between calls.
void sortSplats(const SortJob& job, SortResult& out, std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch,
                WorkerPool* pool);

class AsyncSplatSorter {
public:
    explicit AsyncSplatSorter(WorkerPool* pool = &WorkerPool::shared());
    ~AsyncSplatSorter();  // waits for a running job
    AsyncSplatSorter(const AsyncSplatSorter&) = delete;
    AsyncSplatSorter& operator=(const AsyncSplatSorter&) = delete;

    // Queues a job; a job still waiting is replaced (only the newest view matters).
    void submit(SortJob job);
    // The newest finished order, or null before the first one.
    std::shared_ptr<const SortResult> latest() const;
    // Jobs queued or running.
    int32_t inFlight() const { return inFlight_.load(std::memory_order_acquire); }
    // Waits until no job is queued or running, at most `timeoutMs`; true when idle.
    bool waitIdle(uint32_t timeoutMs);
    // Called on the sorter's thread after each finished job.
    void setFinishedCallback(std::function<void()> callback);

    // Jobs queued or running in every sorter of the process.
    static int32_t totalInFlight();

private:
    struct Recycler;
    void threadMain();

    WorkerPool* pool_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::unique_ptr<SortJob> queued_;
    bool running_ = false;
    bool stop_ = false;
    std::shared_ptr<const SortResult> latest_;
    std::function<void()> onFinished_;
    std::atomic<int32_t> inFlight_{0};
    uint64_t sequence_ = 0;
    std::shared_ptr<Recycler> recycler_;
    std::thread thread_;
};

} // namespace hexar::streaming
