/*
 * Runs a function over a count of parts on fixed worker threads plus the calling thread. run
 * publishes a shared Job under mutex_ and bumps generation_. Each woken worker copies the job and
 * pulls part indices from its atomic counter, while the caller does the same. The caller then
 * waits until pending reaches zero. runMutex_ lets only one run proceed at a time.
 */
#include <hexar/streaming/WorkerPool.h>

#include <algorithm>
#include <atomic>

namespace hexar::streaming {

struct WorkerPool::Job {
    const std::function<void(unsigned)>* fn = nullptr;
    unsigned parts = 0;
    std::atomic<unsigned> next{0};
    std::atomic<unsigned> pending{0};
    std::mutex doneMutex;
    std::condition_variable doneCv;

    // Runs parts until none is left; a thread that comes late only finds the counter exhausted and
    // never touches `fn`, which may be gone by then.
    void work()
    {
        for (;;) {
            const unsigned part = next.fetch_add(1, std::memory_order_relaxed);
            if (part >= parts)
                return;
            (*fn)(part);
            // Whoever finishes the last part wakes run; taking doneMutex first keeps the notify
            // from falling between run's check and its wait.
            if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(doneMutex);
                doneCv.notify_all();
            }
        }
    }
};

unsigned WorkerPool::defaultWorkers()
{
    const unsigned hw = std::thread::hardware_concurrency();
    // Leaves one core for the caller, capped at 31; e.g. 8 hardware threads give 7 workers, while
    // 0 (unknown) or 1 give none.
    return hw > 1 ? std::min(hw - 1, 31u) : 0;
}

WorkerPool::WorkerPool(unsigned workers)
{
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this] { workerMain(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool;
    return pool;
}

void WorkerPool::run(unsigned parts, const std::function<void(unsigned)>& fn)
{
    if (parts == 0)
        return;
    if (threads_.empty() || parts == 1) {
        for (unsigned i = 0; i < parts; ++i)
            fn(i);
        return;
    }
    std::lock_guard<std::mutex> runLock(runMutex_);
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->parts = parts;
    job->pending.store(parts, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        ++generation_;
    }
    cv_.notify_all();
    job->work();
    {
        std::unique_lock<std::mutex> lock(job->doneMutex);
        // fn is held only by pointer to the caller's argument, so run must not return before every
        // part has finished.
        job->doneCv.wait(lock, [&] { return job->pending.load(std::memory_order_acquire) == 0; });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    job_.reset();
}

void WorkerPool::workerMain()
{
    uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A worker that sleeps through a whole run sees generation_ changed but job_ already
            // reset, so it gets null and skips.
            cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            job = job_;
        }
        if (job)
            job->work();
    }
}

} // namespace hexar::streaming
