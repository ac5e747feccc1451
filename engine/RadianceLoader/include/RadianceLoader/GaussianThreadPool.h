// The one pool of worker threads of the Gaussian-splat data plug-in. Tasks run by priority (lowest
// value first) and, within a priority, in the order they were queued. A worker that waits for a future
// of its own pool runs other queued tasks meanwhile (waitInPool), so nested work completes even on one
// worker.
//
// A task may be queued to run after a delay (enqueueAfter); it joins the queue when it falls due, or at
// once when the pool stops or expediteDelayed is called, so that its owner's bookkeeping always runs.
//
// Threads: every member may be called from any thread, workers included, except that stop (and so the
// destructor) must not run on one of the pool's own workers. The mutex guards the queues, the sequence
// counter and the stopping flag only; it is never held while a task runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace radiance {

enum class GaussianTaskPriority : std::uint8_t {
    High = 0,   // releases, PLY dataset builds
    Normal = 1, // expansions
    Low = 2,    // loads, KSX leaf decodes
};

class GaussianThreadPool
{
public:
    // Starts the workers at once: min(requested, 8) when requested > 0, else workerCountFor(0,
    // hardware threads). A thread that cannot start throws std::system_error.
    explicit GaussianThreadPool(std::size_t requestedWorkers = 0);
    // stop(), then the queue and the thread list go. When the last owner is released by a task on one
    // of the pool's own workers, the other workers finish the queue and are joined, and that worker
    // is detached and ends once the task has returned.
    ~GaussianThreadPool();
    GaussianThreadPool(const GaussianThreadPool&) = delete;
    GaussianThreadPool& operator=(const GaussianThreadPool&) = delete;

    // The worker count for a request and a reported hardware thread count: requested > 0 gives
    // min(requested, 8); 0 gives hardware − 4 from 5 hardware threads on, else 1, at most 8 (a report
    // of 0 counts as 4).
    static std::size_t workerCountFor(std::size_t requested, unsigned hardwareThreads);

    std::size_t workerCount() const { return m_workers.size(); }

    // Queues body; false (body dropped unrun) for an empty body or a stopping pool. Exceptions of the
    // body are swallowed by the worker.
    [[nodiscard]] bool enqueue(GaussianTaskPriority priority, std::function<void()> body);
    // As enqueue, the body joining the queue once delay has passed (or earlier, see above).
    [[nodiscard]] bool enqueueAfter(GaussianTaskPriority priority, std::chrono::milliseconds delay,
                                    std::function<void()> body);
    // Lets every delayed task join the queue now (their owners are going away and skip their work).
    void expediteDelayed();

    // Queues work and returns the future of its result; the work's exception reaches the future.
    // Throws std::runtime_error("GaussianThreadPool is stopping") on a stopping pool.
    template <class Work>
    auto enqueueWithPriority(GaussianTaskPriority priority, Work&& work)
        -> std::future<std::invoke_result_t<std::decay_t<Work>>>
    {
        using Result = std::invoke_result_t<std::decay_t<Work>>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
        std::future<Result> future = task->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                throw std::runtime_error("GaussianThreadPool is stopping");
            pushLocked(priority, [task] { (*task)(); });
        }
        m_taskAvailable.notify_one();
        return future;
    }

    // Runs the next queued task on the calling thread (its exceptions are swallowed); false when the
    // queue was empty.
    bool runPendingTask();

    // Waits for future: on one of this pool's workers it runs queued tasks while the future is not
    // ready; elsewhere it simply waits. Returns the result (or rethrows the work's exception).
    template <class T>
    T waitInPool(std::future<T>& future)
    {
        if (isOwnWorker()) {
            while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (!runPendingTask())
                    std::this_thread::yield();
            }
        }
        return future.get();
    }

    // True on a worker thread of this pool.
    bool isOwnWorker() const;

    // Refuses new work, lets the workers run everything already queued, joins them and discards what
    // is left. A second call does nothing. On one of the pool's own workers it throws
    // std::system_error (resource deadlock would occur); a failed join throws its system error.
    void stop();

private:
    struct Task
    {
        GaussianTaskPriority priority;
        std::uint64_t sequence;
        std::function<void()> body;
    };
    // Heap order: the task that runs next is on top.
    struct RunsLater
    {
        bool operator()(const Task& a, const Task& b) const
        {
            if (a.priority != b.priority)
                return a.priority > b.priority;
            return a.sequence > b.sequence;
        }
    };

    struct Delayed
    {
        std::chrono::steady_clock::time_point due;
        GaussianTaskPriority priority;
        std::uint64_t sequence;
        std::function<void()> body;
    };
    struct FallsDueLater
    {
        bool operator()(const Delayed& a, const Delayed& b) const
        {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    void pushLocked(GaussianTaskPriority priority, std::function<void()> body);
    // Moves the delayed tasks that are due (all of them with everything) into the queue.
    void promoteDelayedLocked(bool everything);
    // Moves the top task's body out and pops it; call with the mutex held and the queue non-empty.
    std::function<void()> popLocked();
    void workerLoop();
    // Refuses new work, wakes the workers and joins every one but the calling thread, which is
    // detached (the pool ended by one of its own tasks); the others finish the queue first.
    void endWorkers();

    std::mutex m_mutex;
    std::condition_variable m_taskAvailable;
    std::vector<Task> m_queue; // heap under RunsLater, guarded by m_mutex
    std::vector<Delayed> m_delayed; // heap under FallsDueLater, guarded by m_mutex
    std::vector<std::thread> m_workers;
    std::uint64_t m_nextSequence = 0; // guarded by m_mutex
    bool m_stopping = false;          // guarded by m_mutex; never cleared
};

} // namespace radiance
