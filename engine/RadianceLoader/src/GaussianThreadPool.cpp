#include <RadianceLoader/GaussianThreadPool.h>

#include <algorithm>
#include <system_error>

namespace radiance {

namespace {

constexpr std::size_t kMaxWorkers = 8;
constexpr unsigned kThreadsLeftToTheProcess = 4;

// The pool whose worker runs on this thread; null elsewhere.
thread_local const GaussianThreadPool* t_ownerPool = nullptr;
// Set when the pool of this worker was destroyed by a task it ran; the worker then leaves without
// touching the pool again.
thread_local bool t_ownerPoolDestroyed = false;

} // namespace

std::size_t GaussianThreadPool::workerCountFor(std::size_t requested, unsigned hardwareThreads)
{
    if (requested > 0)
        return std::min(requested, kMaxWorkers);
    const unsigned hardware = hardwareThreads == 0 ? 4 : hardwareThreads;
    const std::size_t count = hardware >= 5 ? hardware - kThreadsLeftToTheProcess : 1;
    return std::min(count, kMaxWorkers);
}

GaussianThreadPool::GaussianThreadPool(std::size_t requestedWorkers)
{
    const std::size_t count = workerCountFor(requestedWorkers, std::thread::hardware_concurrency());
    m_workers.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            m_workers.emplace_back([this] { workerLoop(); });
    } catch (...) {
        stop(); // the workers already started end before the error leaves
        throw;
    }
}

GaussianThreadPool::~GaussianThreadPool()
{
    if (isOwnWorker()) {
        // The last owner went away inside a task: this worker leaves its loop once the task returns.
        endWorkers();
        t_ownerPoolDestroyed = true;
        return;
    }
    try {
        stop();
    } catch (...) {
        // A destructor cannot report a failed join.
    }
}

void GaussianThreadPool::pushLocked(GaussianTaskPriority priority, std::function<void()> body)
{
    m_queue.push_back(Task{priority, m_nextSequence++, std::move(body)});
    std::push_heap(m_queue.begin(), m_queue.end(), RunsLater{});
}

std::function<void()> GaussianThreadPool::popLocked()
{
    std::pop_heap(m_queue.begin(), m_queue.end(), RunsLater{});
    std::function<void()> body = std::move(m_queue.back().body);
    m_queue.pop_back();
    return body;
}

bool GaussianThreadPool::enqueue(GaussianTaskPriority priority, std::function<void()> body)
{
    if (!body)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        pushLocked(priority, std::move(body));
    }
    m_taskAvailable.notify_one();
    return true;
}

bool GaussianThreadPool::enqueueAfter(GaussianTaskPriority priority, std::chrono::milliseconds delay,
                                      std::function<void()> body)
{
    if (!body)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_delayed.push_back(
            Delayed{std::chrono::steady_clock::now() + delay, priority, m_nextSequence++, std::move(body)});
        std::push_heap(m_delayed.begin(), m_delayed.end(), FallsDueLater{});
    }
    // A worker waiting for a later due time (or for nothing) looks again.
    m_taskAvailable.notify_all();
    return true;
}

void GaussianThreadPool::expediteDelayed()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_delayed.empty())
            return;
        promoteDelayedLocked(true);
    }
    m_taskAvailable.notify_all();
}

void GaussianThreadPool::promoteDelayedLocked(bool everything)
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_delayed.empty() && (everything || m_delayed.front().due <= now)) {
        std::pop_heap(m_delayed.begin(), m_delayed.end(), FallsDueLater{});
        Delayed& next = m_delayed.back();
        pushLocked(next.priority, std::move(next.body));
        m_delayed.pop_back();
    }
}

bool GaussianThreadPool::runPendingTask()
{
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        promoteDelayedLocked(m_stopping);
        if (m_queue.empty())
            return false;
        body = popLocked();
    }
    try {
        if (body)
            body();
    } catch (...) {
    }
    return true;
}

bool GaussianThreadPool::isOwnWorker() const
{
    return t_ownerPool == this;
}

void GaussianThreadPool::workerLoop()
{
    t_ownerPool = this;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        promoteDelayedLocked(m_stopping);
        if (m_queue.empty()) {
            if (m_stopping)
                break; // nothing left to run
            if (m_delayed.empty()) {
                m_taskAvailable.wait(lock);
            } else {
                // The timed wait reads its time point again once it has the lock back, when another
                // thread may have moved the delayed heap: it gets a copy of its own.
                const std::chrono::steady_clock::time_point due = m_delayed.front().due;
                m_taskAvailable.wait_until(lock, due);
            }
            continue;
        }
        std::function<void()> body = popLocked();
        lock.unlock();
        try {
            if (body)
                body();
        } catch (...) {
        }
        body = nullptr; // captured state goes before the lock is taken again
        if (t_ownerPoolDestroyed) {
            t_ownerPoolDestroyed = false;
            t_ownerPool = nullptr;
            return;
        }
        lock.lock();
    }
    t_ownerPool = nullptr;
}

void GaussianThreadPool::endWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_taskAvailable.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (std::thread& worker : m_workers) {
        if (worker.get_id() == self)
            worker.detach();
        else if (worker.joinable())
            worker.join();
    }
    m_workers.clear();
}

void GaussianThreadPool::stop()
{
    if (m_workers.empty())
        return;
    if (isOwnWorker())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    endWorkers();
    std::vector<Task> left;
    std::vector<Delayed> leftDelayed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_queue);
        leftDelayed.swap(m_delayed);
    }
    // Bodies of discarded tasks are destroyed outside the lock.
}

} // namespace radiance
