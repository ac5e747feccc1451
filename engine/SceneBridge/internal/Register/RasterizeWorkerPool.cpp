/*
 * Runs submitted tasks on a fixed set of threads that share one deque guarded by m_lock. submit
 * appends a task and wakes one thread, and each thread takes the front task and runs it outside
 * the lock. stop sets m_stopping, wakes every thread and joins them all.
 */
#include "Register/RasterizeWorkerPool.h"

#include <algorithm>
#include <cstdlib>

namespace mervik::SceneBridge {

RasterizeWorkerPool& RasterizeWorkerPool::instance()
{
    static RasterizeWorkerPool pool(reportedHardwareThreads());
    return pool;
}

unsigned RasterizeWorkerPool::reportedHardwareThreads()
{
    if (const char* value = std::getenv("TARSILON_TEST_RASTER_THREADS"))
        return unsigned(std::strtoul(value, nullptr, 10));
    return std::thread::hardware_concurrency();
}

std::size_t RasterizeWorkerPool::threadCountFor(unsigned reportedThreads)
{
    // Example: a report of 0 gives 1 thread, 4 gives 4, and 16 gives 8.
    return std::clamp<std::size_t>(reportedThreads, 1, 8);
}

RasterizeWorkerPool::RasterizeWorkerPool(unsigned reportedThreads)
{
    const std::size_t count = threadCountFor(reportedThreads);
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_threads.emplace_back([this] { run(); });
}

RasterizeWorkerPool::~RasterizeWorkerPool() { stop(); }

void RasterizeWorkerPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // The queue is empty here only when the pool is stopping, so a stopping pool still
            // drains its queued tasks before its threads exit.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        if (task)
            task();
    }
}

void RasterizeWorkerPool::submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void RasterizeWorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

} // namespace mervik::SceneBridge
