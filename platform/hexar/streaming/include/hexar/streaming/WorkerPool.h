#pragma once
// A fixed set of worker threads that split one job into parts with the calling thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hexar::streaming {

class WorkerPool {
public:
    // `workers` threads besides the caller; by default one less than the hardware threads.
    explicit WorkerPool(unsigned workers = defaultWorkers());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that work on a job: the workers and the caller.
    unsigned concurrency() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls fn(part) for every part in [0, parts), spread over the workers and the calling thread,
    // and returns when all are done. Jobs from several callers run one after the other.
    void run(unsigned parts, const std::function<void(unsigned)>& fn);

    // The pool the depth sorts share.
    static WorkerPool& shared();
    static unsigned defaultWorkers();

private:
    struct Job;
    void workerMain();

    std::mutex runMutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Job> job_;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace hexar::streaming
