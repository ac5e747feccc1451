// Fork-join over the pool: every item runs once, nested splits finish on a single worker, failures
// come back after the last item, and a stopping pool leaves the work to the caller.
#include "../src/ParallelWork.h"

#include <RadianceLoader/GaussianThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using radiance::GaussianThreadPool;

TEST(ParallelWork, EveryItemRunsOnce)
{
    GaussianThreadPool pool(3);
    // The null pointer is cast so the braced list has one element type; the null pool is the case
    // the failure message calls "inline".
    for (GaussianThreadPool* p : {static_cast<GaussianThreadPool*>(nullptr), &pool}) {
        for (std::size_t count : {0u, 1u, 2u, 97u}) {
            // Atomic counters, since items may run on several threads at once; any count above 1
            // would show an item ran twice.
            std::vector<std::atomic<int>> runs(count);
            radiance::runParallel(p, count, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << (p ? "pool" : "inline") << ", " << count << " items, item " << i;
        }
        // Ranges cover [0, total) once, whatever the grain.
        for (std::size_t grain : {1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> seen(1000);
            radiance::runParallelRanges(p, 1000, grain, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    seen[i].fetch_add(1);
            });
            for (std::size_t i = 0; i < seen.size(); ++i)
                ASSERT_EQ(seen[i].load(), 1) << "grain " << grain << ", item " << i;
        }
    }
}

TEST(ParallelWork, NestedSplitsFinishOnOneWorker)
{
    // One worker only: the outer task holds it, so the nested calls can finish only if the calling
    // thread runs its own items. The 30-second wait turns a deadlock into a failure rather than a
    // hang.
    GaussianThreadPool pool(1);
    std::atomic<int> leaves{0};
    std::future<void> done = pool.enqueueWithPriority(radiance::GaussianTaskPriority::Low, [&] {
        radiance::runParallel(&pool, 4, [&](std::size_t) {
            radiance::runParallel(&pool, 4, [&](std::size_t) { leaves.fetch_add(1); });
        });
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // 4 outer items each split into 4 inner ones: 16 leaves.
    EXPECT_EQ(leaves.load(), 16);
}

TEST(ParallelWork, AFailureComesBackAfterEveryItemEnded)
{
    GaussianThreadPool pool(2);
    std::atomic<int> ended{0};
    try {
        radiance::runParallel(&pool, 40, [&](std::size_t i) {
            ended.fetch_add(1);
            // Items 3, 13, 23 and 33 all throw; the test accepts whichever one comes back, as long
            // as its text starts with "item ".
            if (i % 10 == 3)
                throw std::runtime_error("item " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("item ", 0), 0u);
    }
    // All 40 items ended despite four throws, so the exception was held until the last item
    // finished.
    EXPECT_EQ(ended.load(), 40);
}

TEST(ParallelWork, AStoppedPoolLeavesTheWorkToTheCaller)
{
    GaussianThreadPool pool(2);
    // Stopped before any work is handed over: all 10 items must still run, on the calling thread.
    pool.stop();
    std::atomic<int> runs{0};
    radiance::runParallel(&pool, 10, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 10);
}

} // namespace
