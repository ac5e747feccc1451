// The worker pool: sizing, order by priority then queueing, nested waits, stopping.
#include <RadianceLoader/GaussianThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using radiance::GaussianTaskPriority;
using radiance::GaussianThreadPool;

// The cases expect every result to lie between 1 and 8: with a request of 0 the count follows the
// hardware figure (up to 5 gives 1, 6 gives 2, 12 and 64 give 8), while a request of 3 is kept
// whatever the hardware and a request of 20 comes back as 8.
TEST(GaussianThreadPool, WorkerCountFollowsHardwareAndRequest)
{
    struct Case
    {
        std::size_t requested;
        unsigned hardware;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, 0, 1}, {0, 1, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 2}, {0, 12, 8}, {0, 64, 8},
        {3, 64, 3}, {3, 1, 3}, {20, 64, 8}, {20, 2, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GaussianThreadPool::workerCountFor(c.requested, c.hardware), c.expected)
            << "requested " << c.requested << ", hardware " << c.hardware;
    GaussianThreadPool pool(3);
    EXPECT_EQ(pool.workerCount(), 3u);
}

// Holds every worker of a pool until released.
class Gate
{
public:
    // Queues one High task per worker; each task counts itself in and then blocks on the shared
    // future. The spin returns only once all of them are running, so no worker is free when the
    // caller queues more. `workers` must equal the pool's worker count: with a larger number the
    // extra tasks never start, and the spin never ends.
    void hold(GaussianThreadPool& pool, std::size_t workers)
    {
        for (std::size_t i = 0; i < workers; ++i)
            ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::High, [this] {
                m_arrived.fetch_add(1);
                m_open.wait();
            }));
        while (m_arrived.load() < int(workers))
            std::this_thread::yield();
    }
    // A promise can be set only once, so a Gate opens once; a second call throws
    // std::future_error.
    void open() { m_promise.set_value(); }

private:
    std::promise<void> m_promise;
    // Initialised after m_promise because it is declared after it; the shared future lets every
    // held task wait on the one promise.
    std::shared_future<void> m_open = m_promise.get_future().share();
    std::atomic<int> m_arrived{0};
};

// The names of the tasks that ran, in the order they ran.
class Journal
{
public:
    // The closure keeps `this` and the raw `name` pointer, so the Journal and the string must
    // outlive every task made here; string literals meet that.
    std::function<void()> task(const char* name)
    {
        return [this, name] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_names.push_back(name);
        };
    }
    // The names once n have run, or after 20 s.
    std::vector<std::string> after(std::size_t n)
    {
        // With this deadline, a task that never runs shows up as a short vector in the failure
        // message instead of a hung test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_names.size() >= n || std::chrono::steady_clock::now() >= until)
                    return m_names;
            }
            // Sleeps outside the lock so that running tasks can append in the meantime.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// The one worker is held by the gate, so all four tasks are queued before any can run, and the
// order seen is the pool's choice alone: High, then Normal, then the two Low tasks in the order
// they were queued.
TEST(GaussianThreadPool, LowerPriorityRunsFirstThenQueueOrder)
{
    GaussianThreadPool pool(1);
    Gate gate;
    gate.hold(pool, 1);
    Journal journal;
    const auto task = [&](const char* name) { return journal.task(name); };
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Low, task("low-a")));
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Normal, task("normal")));
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Low, task("low-b")));
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::High, task("high")));
    gate.open();
    pool.stop();
    EXPECT_EQ(journal.after(4), (std::vector<std::string>{"high", "normal", "low-a", "low-b"}));
}

// An empty std::function is refused with false, and with nothing queued runPendingTask returns
// false at once.
TEST(GaussianThreadPool, EmptyBodiesAndEmptyQueuesAreRefusedAtOnce)
{
    GaussianThreadPool pool(1);
    EXPECT_FALSE(pool.enqueue(GaussianTaskPriority::High, {}));
    EXPECT_FALSE(pool.runPendingTask());
}

// With one worker, the outer task waits for an inner task that only that same worker can run, so
// the test can finish only if waitInPool runs pending work while it waits.
TEST(GaussianThreadPool, NestedFutureCompletesOnOneWorker)
{
    GaussianThreadPool pool(1);
    std::future<int> outer = pool.enqueueWithPriority(GaussianTaskPriority::Normal, [&pool] {
        EXPECT_TRUE(pool.isOwnWorker());
        std::future<int> inner = pool.enqueueWithPriority(GaussianTaskPriority::Low, [] { return 41; });
        return pool.waitInPool(inner) + 1;
    });
    // The test thread is not a worker, and waitInPool also serves callers from outside the pool.
    EXPECT_FALSE(pool.isOwnWorker());
    EXPECT_EQ(pool.waitInPool(outer), 42);
}

// An exception thrown by a task from enqueueWithPriority is rethrown by its future. A task from
// enqueue that throws a non-standard value (7) does not stop the pool: the later task still runs.
TEST(GaussianThreadPool, ExceptionsReachTheFutureOrAreSwallowed)
{
    GaussianThreadPool pool(2);
    std::future<void> failing = pool.enqueueWithPriority(GaussianTaskPriority::Normal, [] {
        throw std::logic_error("broken work");
    });
    EXPECT_THROW(failing.get(), std::logic_error);
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Normal, [] { throw 7; }));
    std::future<int> after = pool.enqueueWithPriority(GaussianTaskPriority::Low, [] { return 1; });
    EXPECT_EQ(after.get(), 1);
}

// The gate holds the only worker while ten tasks are queued. The gate is opened from another
// thread because stop, once called here, waits for the queued work.
TEST(GaussianThreadPool, StopRunsWhatWasQueuedThenRefusesWork)
{
    GaussianThreadPool pool(1);
    Gate gate;
    gate.hold(pool, 1);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Low, [&ran] { ran.fetch_add(1); }));
    std::thread opener([&gate] { gate.open(); });
    pool.stop();
    opener.join();
    EXPECT_EQ(ran.load(), 10);
    // After stop there are no workers. enqueue reports the refusal with false, while
    // enqueueWithPriority, which returns a future, throws runtime_error with this exact text.
    EXPECT_EQ(pool.workerCount(), 0u);
    EXPECT_FALSE(pool.enqueue(GaussianTaskPriority::High, [] {}));
    try {
        (void)pool.enqueueWithPriority(GaussianTaskPriority::High, [] { return 0; });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GaussianThreadPool is stopping");
    }
    pool.stop(); // a second stop does nothing
}

// A delayed task waits for its time without holding a worker, joins the queue when due, and runs at
// once when it is expedited or the pool stops.
TEST(GaussianThreadPool, DelayedTasksRunWhenDueExpeditedOrStopping)
{
    GaussianThreadPool pool(1);
    Journal journal;
    const auto task = [&](const char* name) { return journal.task(name); };
    const auto ran = [&](std::size_t n) { return journal.after(n); };
    // A one-hour delay; if the waiting task held the single worker, "now" and "due" could not run
    // before it.
    ASSERT_TRUE(pool.enqueueAfter(GaussianTaskPriority::High, std::chrono::hours(1), task("expedited")));
    ASSERT_TRUE(pool.enqueueAfter(GaussianTaskPriority::High, std::chrono::milliseconds(30), task("due")));
    ASSERT_TRUE(pool.enqueue(GaussianTaskPriority::Low, task("now")));
    EXPECT_EQ(ran(2), (std::vector<std::string>{"now", "due"})) << "the hour-long wait held the worker";
    // Makes the hour-long task run now instead of at its time.
    pool.expediteDelayed();
    EXPECT_EQ(ran(3), (std::vector<std::string>{"now", "due", "expedited"}));

    // stop is expected to run this task without waiting out its hour, and afterwards enqueueAfter
    // refuses with false.
    ASSERT_TRUE(pool.enqueueAfter(GaussianTaskPriority::Low, std::chrono::hours(1), task("at stop")));
    pool.stop();
    EXPECT_EQ(journal.after(4).back(), "at stop");
    EXPECT_FALSE(pool.enqueueAfter(GaussianTaskPriority::Low, std::chrono::milliseconds(1), task("late")));
}

// The task calls stop on its own worker and reports through the future whether it got
// resource_deadlock_would_occur, so the check itself runs on the test thread.
TEST(GaussianThreadPool, StopFromOwnWorkerIsAnError)
{
    GaussianThreadPool pool(1);
    std::future<bool> refused = pool.enqueueWithPriority(GaussianTaskPriority::High, [&pool] {
        try {
            pool.stop();
        } catch (const std::system_error& e) {
            return e.code() == std::errc::resource_deadlock_would_occur;
        }
        return false;
    });
    EXPECT_TRUE(refused.get());
}

// A task that holds the last owner of the pool ends it on one of its own workers (a load object
// released by its final task): the other workers finish, nothing terminates the process.
TEST(GaussianThreadPool, LastOwnerReleasedInsideOwnTask)
{
    // Fifty rounds, because whether the last owner drops on a busy worker or an idle one depends
    // on timing.
    for (int round = 0; round < 50; ++round) {
        auto pool = std::make_shared<GaussianThreadPool>(3);
        std::promise<void> released;
        std::future<void> done = released.get_future();
        std::atomic<int> others{0};
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::Low, [&others] { others.fetch_add(1); }));
        // Ends the pool first, then reports, all on the worker that drops the task.
        struct LastOwner
        {
            std::shared_ptr<GaussianThreadPool> pool;
            std::promise<void>* released = nullptr;
            ~LastOwner()
            {
                // Resetting here runs the pool's destructor on one of its own workers; the report
                // comes after it, so `done` being ready means the destructor returned.
                pool.reset();
                if (released)
                    released->set_value();
            }
        };
        // Kept because the shared_ptr moves into the task below and is no longer reachable from
        // here.
        GaussianThreadPool* raw = pool.get();
        auto owner = std::make_shared<LastOwner>();
        owner->pool = std::move(pool);
        owner->released = &released;
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        // The task holds the only owner; it runs once enqueue has returned.
        ASSERT_TRUE(raw->enqueue(GaussianTaskPriority::Low, [owner = std::move(owner), started] { started.wait(); }));
        go.set_value();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The six earlier tasks all ran even though the pool was destroyed from inside a task.
        EXPECT_EQ(others.load(), 6);
    }
}

// Four threads queue at once, and `i % 3` cycles the priority through its three values. stop waits
// for all the work, so 4 × 500 = 2000 increments are expected.
TEST(GaussianThreadPool, ManyProducersOnManyWorkers)
{
    GaussianThreadPool pool(4);
    std::atomic<int> sum{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                ASSERT_TRUE(pool.enqueue(GaussianTaskPriority(i % 3), [&sum] { sum.fetch_add(1); }));
        });
    for (std::thread& t : producers)
        t.join();
    pool.stop();
    EXPECT_EQ(sum.load(), 2000);
}

} // namespace
