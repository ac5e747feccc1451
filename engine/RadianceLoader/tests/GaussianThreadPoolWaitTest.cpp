// The pool's waits for delayed tasks, on a pool compiled without optimisation (as a Debug build has
// it): there the standard library's timed wait reads its time point again after the wait, as written,
// where an optimised build drops that read. GuardedHeap makes a read of freed memory fault.
#include <RadianceLoader/GaussianThreadPool.h>

#include "GuardedHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using radiance::GaussianTaskPriority;
using radiance::GaussianThreadPool;
using tarsilon::test::GuardedHeap;

// The thread ids of a pool's workers, each caught inside a task of its own.
std::vector<pid_t> workerThreads(GaussianThreadPool& pool, std::size_t workers)
{
    struct Arrivals
    {
        std::mutex mutex;
        std::condition_variable all;
        std::vector<pid_t> ids;
    };
    auto arrivals = std::make_shared<Arrivals>();
    const auto allIn = [arrivals, workers] { return arrivals->ids.size() == workers; };
    for (std::size_t i = 0; i < workers; ++i)
        EXPECT_TRUE(pool.enqueue(GaussianTaskPriority::High, [arrivals, allIn] {
            std::unique_lock<std::mutex> lock(arrivals->mutex);
            arrivals->ids.push_back(pid_t(::syscall(SYS_gettid)));
            arrivals->all.notify_all();
            arrivals->all.wait(lock, allIn);
        }));
    std::unique_lock<std::mutex> lock(arrivals->mutex);
    arrivals->all.wait(lock, allIn);
    return arrivals->ids;
}

// True once every thread sleeps (state S: blocked in a wait), false after 30 s. Reads without allocating.
bool waitUntilAsleep(const std::vector<pid_t>& threads)
{
    const auto asleep = [](pid_t thread) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(thread));
        char text[512];
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
        if (fd >= 0)
            ::close(fd);
        if (n <= 0)
            return false;
        text[n] = 0;
        const char* end = nullptr; // the state follows the name's closing parenthesis
        for (const char* c = text; *c; ++c)
            end = *c == ')' ? c : end;
        return end && end[1] == ' ' && end[2] == 'S';
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        bool all = true;
        for (pid_t thread : threads)
            all = all && asleep(thread);
        if (all)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
}

TEST(GuardedHeap, AnAccessToAFreedBlockFaults)
{
    if (!GuardedHeap::available())
        GTEST_SKIP() << "under a sanitizer, which owns the allocator and checks freed memory itself";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            GuardedHeap heap;
            auto* value = new volatile long(7);
            delete value;
            std::printf("%ld\n", long(*value));
        },
        "GuardedHeap: access to a freed block at 0x");
}

// Delayed tasks posted while the workers wait for the earliest one's time, as the executor's retries
// are: the delayed queue moves to larger buffers under the waiting workers, which must not read the old
// ones when they wake (a fault here; under AddressSanitizer, its report).
TEST(GaussianThreadPool, DelayedTasksPostedWhileWorkersWaitReadNoFreedMemory)
{
    GuardedHeap heap;
    constexpr std::size_t kWorkers = 2;
    constexpr int kPosted = 64;
    GaussianThreadPool pool(kWorkers);
    std::atomic<int> ran{0};
    const auto count = [&ran] { ran.fetch_add(1); };
    ASSERT_TRUE(pool.enqueueAfter(GaussianTaskPriority::Low, std::chrono::hours(1), count));
    const std::vector<pid_t> workers = workerThreads(pool, kWorkers);
    ASSERT_EQ(workers.size(), kWorkers);
    for (int i = 0; i < kPosted; ++i) {
        ASSERT_TRUE(waitUntilAsleep(workers)) << "before post " << i;
        // Every other one falls due at once and runs between the posts.
        const std::chrono::milliseconds delay = i % 2 ? std::chrono::hours(1) : std::chrono::milliseconds(1);
        ASSERT_TRUE(pool.enqueueAfter(GaussianTaskPriority::Low, delay, count));
    }
    pool.stop();
    EXPECT_EQ(ran.load(), kPosted + 1);
    if (GuardedHeap::available()) {
        EXPECT_GT(heap.guardedBlocks(), 0u) << "the queue's buffers were not guarded";
    }
}

} // namespace
