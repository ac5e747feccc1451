// The fixed set of threads on which the rasterize scheduler builds mesh configs: a first-in first-out
// queue served by one to eight threads. Tasks queued before stop() all run before it returns; tasks
// submitted afterwards are dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervik::SceneBridge {

class RasterizeWorkerPool
{
public:
    // Created with its threads on first call; stopped and joined at process exit.
    static RasterizeWorkerPool& instance();

    // reportedThreads is what the platform reports; 0 gives one thread, at most eight.
    explicit RasterizeWorkerPool(unsigned reportedThreads);
    ~RasterizeWorkerPool();
    RasterizeWorkerPool(const RasterizeWorkerPool&) = delete;
    RasterizeWorkerPool& operator=(const RasterizeWorkerPool&) = delete;

    static std::size_t threadCountFor(unsigned reportedThreads);
    // The hardware concurrency, or TARSILON_TEST_RASTER_THREADS when set (tests only).
    static unsigned reportedHardwareThreads();

    void submit(std::function<void()> task);
    void stop();
    std::size_t threadCount() const { return m_threads.size(); }

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace mervik::SceneBridge
