/*
 * Sorts splats back to front by view depth. sortSplats gathers the positions of every chunk, can
 * cull them against a widened clip box, packs each survivor into a 64-bit key (ordered depth
 * above, splat index below) and radix-sorts the keys, splitting the work over a WorkerPool when
 * there is enough of it. AsyncSplatSorter runs this on a thread of its own. A newer submit
 * replaces a job that has not started yet. Each result is published as a shared pointer whose
 * deleter hands its buffer back to a Recycler. A process-wide counter tracks jobs queued or
 * running across all sorters.
 */
#include <hexar/streaming/DepthSort.h>

#include <algorithm>
#include <chrono>

namespace hexar::streaming {

namespace {

// Three digits of 11, 11 and 10 bits cover key bits 32..63, the depth half only. The index half is
// never sorted, but each scatter is stable, so splats of equal depth keep their gather order.
constexpr unsigned kDigitBits[3] = {11, 11, 10};
constexpr unsigned kDigitShift[3] = {32, 43, 54};
// 2048 is 2^11, the widest digit; the 10-bit digit uses only the first 1024 buckets.
constexpr unsigned kBuckets = 2048;
constexpr std::size_t kParallelMin = std::size_t(1) << 16;
constexpr std::size_t kMinPartSize = std::size_t(1) << 15;

std::atomic<int32_t> gTotalInFlight{0};

// Example: n = 200000 on a pool of concurrency 8 gives min(8, 200000 / 32768 = 6, 64) = 6 parts;
// below 65536 items the work stays on one thread.
unsigned partsFor(std::size_t n, WorkerPool* pool)
{
    if (!pool || pool->concurrency() < 2 || n < kParallelMin)
        return 1;
    return static_cast<unsigned>(std::min<std::size_t>({pool->concurrency(), n / kMinPartSize, 64}));
}

// Runs the parts inline, in order, when there is one part or no pool.
void runParts(WorkerPool* pool, unsigned parts, const std::function<void(unsigned)>& fn)
{
    if (parts == 1 || !pool)
        for (unsigned p = 0; p < parts; ++p)
            fn(p);
    else
        pool->run(parts, fn);
}

} // namespace

// Uses b (at least n slots) as the ping-pong buffer and returns whichever of a or b holds the
// sorted keys. That depends on how many passes were skipped as trivial; with n < 2 it is a,
// untouched.
uint64_t* radixSortByKey(uint64_t* a, uint64_t* b, std::size_t n, WorkerPool* pool)
{
    if (n < 2)
        return a;
    const unsigned parts = partsFor(n, pool);
    // Part p covers [n*p/parts, n*(p+1)/parts); n = 100 over 3 parts gives the bounds 0, 33, 66,
    // 100.
    auto begin = [&](unsigned p) { return n * p / parts; };

    std::vector<uint32_t> hist(std::size_t(parts) * kBuckets);
    // One thread: the histograms of all digits come from one sweep, as they do not depend on order.
    std::vector<uint32_t> all;
    if (parts == 1) {
        all.assign(3 * kBuckets, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t v = a[i];
            ++all[(v >> kDigitShift[0]) & (kBuckets - 1)];
            ++all[kBuckets + ((v >> kDigitShift[1]) & (kBuckets - 1))];
            ++all[2 * kBuckets + ((v >> kDigitShift[2]) & ((1u << kDigitBits[2]) - 1))];
        }
    }

    for (int pass = 0; pass < 3; ++pass) {
        const unsigned shift = kDigitShift[pass];
        const uint64_t mask = (uint64_t(1) << kDigitBits[pass]) - 1;
        if (parts == 1) {
            std::copy(all.begin() + pass * kBuckets, all.begin() + (pass + 1) * kBuckets, hist.begin());
        } else {
            runParts(pool, parts, [&](unsigned p) {
                uint32_t* h = hist.data() + std::size_t(p) * kBuckets;
                std::fill(h, h + kBuckets, 0u);
                for (std::size_t i = begin(p), e = begin(p + 1); i < e; ++i)
                    ++h[(a[i] >> shift) & mask];
            });
        }
        // Every item in one bucket: this digit does not reorder anything.
        bool trivial = false;
        // Only the first non-empty bucket is checked: if it alone holds all n items, the pass is
        // skipped. That also skips the swap.
        for (unsigned d = 0; d < kBuckets && !trivial; ++d) {
            uint64_t total = 0;
            for (unsigned p = 0; p < parts; ++p)
                total += hist[std::size_t(p) * kBuckets + d];
            trivial = total == n;
            if (total)
                break;
        }
        if (trivial)
            continue;
        // Exclusive prefix sum, bucket-major and part-minor, so the items of part p in digit d
        // land after those of parts before p, which keeps the sort stable. The offsets are 32-bit.
        uint32_t offset = 0;
        for (unsigned d = 0; d < kBuckets; ++d)
            for (unsigned p = 0; p < parts; ++p) {
                uint32_t& h = hist[std::size_t(p) * kBuckets + d];
                const uint32_t count = h;
                h = offset;
                offset += count;
            }
        runParts(pool, parts, [&](unsigned p) {
            uint32_t* h = hist.data() + std::size_t(p) * kBuckets;
            for (std::size_t i = begin(p), e = begin(p + 1); i < e; ++i) {
                const uint64_t v = a[i];
                b[h[(v >> shift) & mask]++] = v;
            }
        });
        // a now holds this pass's output, ready for the next digit.
        std::swap(a, b);
    }
    return a;
}

void sortSplats(const SortJob& job, SortResult& out, std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch,
                WorkerPool* pool)
{
    out.tag = job.tag;
    std::size_t total = 0;
    std::vector<std::size_t> chunkStart;
    chunkStart.reserve(job.chunks.size() + 1);
    for (const SortChunk& c : job.chunks) {
        chunkStart.push_back(total);
        // A chunk without positions adds no items but still gets a start entry, so chunk indices
        // stay aligned.
        total += c.positions ? c.count : 0;
    }
    chunkStart.push_back(total);
    // Both buffers only grow and are reused by the caller across sorts.
    if (keys.size() < total)
        keys.resize(total);
    if (scratch.size() < total)
        scratch.resize(total);

    // Per chunk, computed once: the view-z row of modelView, for depth, and projection *
    // modelView, for culling.
    struct Prepared {
        Vec4 depthRow;
        Mat4 clip;
    };
    std::vector<Prepared> prep(job.chunks.size());
    for (std::size_t c = 0; c < job.chunks.size(); ++c) {
        prep[c].depthRow = job.chunks[c].modelView.row(2);
        prep[c].clip = job.chunks[c].projection * job.chunks[c].modelView;
    }

    const unsigned parts = partsFor(total, pool);
    std::vector<std::size_t> kept(parts, 0);
    runParts(pool, parts, [&](unsigned p) {
        const std::size_t b = total * p / parts, e = total * (p + 1) / parts;
        // Finds the last chunk starting at or before b; the while loop below then steps over
        // chunks that end at or before i, including empty ones.
        std::size_t c = std::upper_bound(chunkStart.begin(), chunkStart.end(), b) - chunkStart.begin() - 1;
        // Each part writes its kept keys packed at the start of its own slice of keys.
        uint64_t* dst = keys.data() + b;
        std::size_t n = 0;
        for (std::size_t i = b; i < e;) {
            while (chunkStart[c + 1] <= i)
                ++c;
            const SortChunk& chunk = job.chunks[c];
            const Prepared& pr = prep[c];
            const std::size_t end = std::min(e, chunkStart[c + 1]);
            const float* pos = chunk.positions + (i - chunkStart[c]) * chunk.strideFloats;
            for (; i < end; ++i, pos += chunk.strideFloats) {
                const float x = pos[0], y = pos[1], z = pos[2];
                if (job.cull) {
                    const Mat4& m = pr.clip;
                    // Behind the eye, or far to the side; depth limits are left to the draw, whatever
                    // the depth convention of the projection.
                    const float cw = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
                    const float cx = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
                    const float cy = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
                    const float lim = 1.5f * cw;
                    if (!(cw > 0) || cx < -lim || cx > lim || cy < -lim || cy > lim)
                        continue;
                }
                const float depth = pr.depthRow.x * x + pr.depthRow.y * y + pr.depthRow.z * z + pr.depthRow.w;
                // Ascending view z is farthest first (the view looks along -Z).
                dst[n++] = (uint64_t(orderedKey(depth)) << 32) | uint32_t(chunk.baseIndex + (i - chunkStart[c]));
            }
        }
        kept[p] = n;
    });
    // Closes the gaps left by culling. Example: total 100 over 2 parts keeping 30 and 40: part 1's
    // keys move from 50 to 30, and count is 70. memmove is used because the ranges may overlap.
    std::size_t count = kept[0];
    for (unsigned p = 1; p < parts; ++p) {
        const std::size_t b = total * p / parts;
        if (kept[p] && b != count)
            std::memmove(keys.data() + count, keys.data() + b, kept[p] * sizeof(uint64_t));
        count += kept[p];
    }

    // sorted may point into keys or into scratch.
    const uint64_t* sorted = radixSortByKey(keys.data(), scratch.data(), count, pool);
    out.order.resize(count);
    const unsigned copyParts = partsFor(count, pool);
    runParts(pool, copyParts, [&](unsigned p) {
        for (std::size_t i = count * p / copyParts, e = count * (p + 1) / copyParts; i < e; ++i)
            out.order[i] = uint32_t(sorted[i]);
    });
    out.culled = static_cast<uint32_t>(total - count);
}

// Finished results come back here when their last reader lets go, so their buffers are reused.
struct AsyncSplatSorter::Recycler {
    std::mutex mutex;
    std::vector<SortResult*> free;

    ~Recycler()
    {
        for (SortResult* r : free)
            delete r;
    }
    SortResult* take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (free.empty())
            return new SortResult;
        SortResult* r = free.back();
        free.pop_back();
        return r;
    }
    void give(SortResult* r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // At most three results wait for reuse; the rest are deleted.
        if (free.size() < 3)
            free.push_back(r);
        else
            delete r;
    }
};

// The Recycler is shared so that results outliving the sorter can still be handed back.
AsyncSplatSorter::AsyncSplatSorter(WorkerPool* pool) : pool_(pool), recycler_(std::make_shared<Recycler>())
{
    thread_ = std::thread([this] { threadMain(); });
}

AsyncSplatSorter::~AsyncSplatSorter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // A job that never started is dropped and uncounted. A running one finishes before the
        // thread sees stop_, so join waits for it.
        if (queued_) {
            queued_.reset();
            inFlight_.fetch_sub(1, std::memory_order_acq_rel);
            gTotalInFlight.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    cv_.notify_all();
    thread_.join();
}

void AsyncSplatSorter::submit(SortJob job)
{
    std::unique_ptr<SortJob> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counters rise only when the slot was empty, so a replaced job is never counted twice;
        // the replaced job is destroyed after the lock is released.
        if (!queued_) {
            inFlight_.fetch_add(1, std::memory_order_acq_rel);
            gTotalInFlight.fetch_add(1, std::memory_order_acq_rel);
        }
        old = std::move(queued_);
        queued_ = std::make_unique<SortJob>(std::move(job));
    }
    cv_.notify_all();
}

std::shared_ptr<const SortResult> AsyncSplatSorter::latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

bool AsyncSplatSorter::waitIdle(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True once nothing is queued or running, false if the timeout passes first.
    return idleCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queued_ && !running_; });
}

void AsyncSplatSorter::setFinishedCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    onFinished_ = std::move(callback);
}

int32_t AsyncSplatSorter::totalInFlight() { return gTotalInFlight.load(std::memory_order_acquire); }

void AsyncSplatSorter::threadMain()
{
    std::vector<uint64_t> keys, scratch;
    for (;;) {
        std::unique_ptr<SortJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return stop_ || queued_; });
            if (stop_)
                return;
            job = std::move(queued_);
            // running_ is set under the same lock that empties queued_, so waitIdle never sees the
            // gap between them as idle.
            running_ = true;
        }
        SortResult* raw = recycler_->take();
        sortSplats(*job, *raw, keys, scratch, pool_);
        job.reset();  // the chunks' keep-alive references go before the job counts as done
        std::shared_ptr<Recycler> recycler = recycler_;
        // The deleter's captured Recycler lives as long as any result does.
        std::shared_ptr<const SortResult> result(raw, [recycler](SortResult* r) { recycler->give(r); });
        std::shared_ptr<const SortResult> previous;
        std::function<void()> callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raw->sequence = ++sequence_;
            // The replaced result is released after the lock is dropped, so its deleter never runs
            // under mutex_.
            previous = std::move(latest_);
            latest_ = std::move(result);
            running_ = false;
            inFlight_.fetch_sub(1, std::memory_order_acq_rel);
            gTotalInFlight.fetch_sub(1, std::memory_order_acq_rel);
            // The callback is copied and called outside the lock, so it may call latest() or
            // submit().
            callback = onFinished_;
        }
        idleCv_.notify_all();
        if (callback)
            callback();
    }
}

} // namespace hexar::streaming
