#include "ParallelWork.h"

#include <RadianceLoader/GaussianThreadPool.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace radiance {

namespace {

// Shared by the caller and the helper tasks; a helper that starts after the last item was taken
// touches only the counters, never the task (which lives on the caller's stack).
struct Batch
{
    explicit Batch(std::size_t n, const std::function<void(std::size_t)>& t) : count(n), task(&t) {}

    const std::size_t count;
    const std::function<void(std::size_t)>* task;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t finished = 0;     // guarded by mutex
    std::exception_ptr error;     // guarded by mutex

    // Takes and runs items until none is left.
    void work()
    {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            std::exception_ptr failure;
            try {
                (*task)(i);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (failure && !error)
                error = failure;
            if (++finished == count)
                allDone.notify_all();
        }
    }
};

} // namespace

void runParallel(GaussianThreadPool* pool, std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (!pool || pool->workerCount() == 0 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    const auto batch = std::make_shared<Batch>(count, task);
    const std::size_t helpers = std::min(count - 1, pool->workerCount());
    for (std::size_t h = 0; h < helpers; ++h)
        if (!pool->enqueue(GaussianTaskPriority::High, [batch] { batch->work(); }))
            break; // a stopping pool: the caller does the rest
    batch->work();
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->allDone.wait(lock, [&] { return batch->finished == count; });
    if (batch->error)
        std::rethrow_exception(batch->error);
}

void runParallelRanges(GaussianThreadPool* pool, std::size_t total, std::size_t grain,
                       const std::function<void(std::size_t, std::size_t)>& body)
{
    if (total == 0)
        return;
    const std::size_t threads = pool ? pool->workerCount() + 1 : 1;
    const std::size_t pieces = std::max<std::size_t>(1, std::min(total / std::max<std::size_t>(grain, 1), 4 * threads));
    const std::size_t step = (total + pieces - 1) / pieces;
    runParallel(pool, (total + step - 1) / step, [&](std::size_t k) {
        const std::size_t begin = k * step;
        body(begin, std::min(total, begin + step));
    });
}

} // namespace radiance
