// Ids in a fresh process: 1 first, then one by one, distinct across threads.
#include <SceneBridge/IdManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace mervik::SceneBridge {
namespace {

TEST(SceneBridgeIds, ConcurrentIdsAreOneGapFreeSetFromOne)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100000;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            IdManager& ids = IdManager::getInstance(); // first use races between the threads too
            drawn[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                drawn[t].push_back(ids.getId());
        });
    for (std::thread& t : threads)
        t.join();

    std::vector<std::uint64_t> all;
    for (const auto& d : drawn) {
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end())); // each thread sees its ids grow
        all.insert(all.end(), d.begin(), d.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), std::size_t(kThreads) * kPerThread);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i + 1) << "at " << i;

    // Every instance draws from the one counter.
    IdManager other;
    EXPECT_EQ(other.getId(), all.size() + 1);
    EXPECT_EQ(IdManager::getInstance().getId(), all.size() + 2);
}

} // namespace
} // namespace mervik::SceneBridge
