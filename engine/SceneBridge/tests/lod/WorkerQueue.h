// Worker threads that run posted tasks in order, as a data plug-in's decoder threads would. Tasks not
// yet started when stop() is called are dropped.
#pragma once

#include <SceneBridge/LodTypes.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervik::SceneBridge::test {

class WorkerQueue
{
public:
    explicit WorkerQueue(int threads = 1)
    {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }
    ~WorkerQueue() { stop(); }
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers)
            if (worker.joinable())
                worker.join();
    }

    // The workers' thread ids (they stay valid until stop()).
    std::vector<std::thread::id> threadIds() const
    {
        std::vector<std::thread::id> ids;
        for (const auto& worker : m_workers)
            ids.push_back(worker.get_id());
        return ids;
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping)
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_stopping = false;                    // guarded by m_mutex
    std::vector<std::thread> m_workers;
};

// The voxel ids of a request array.
inline std::vector<std::uint64_t> requestIds(const LodNodeRequest* requests, std::uint64_t count)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(requests[i].nodeId);
    return ids;
}

} // namespace mervik::SceneBridge::test
