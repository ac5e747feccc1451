#include <hexar/streaming/DepthSort.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <limits>
#include <random>

using namespace hexar::streaming;

TEST(DepthSort, OrderedKeysFollowTheFloatOrder)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-inf, -1e30f, -2, -1, -0.5f, -1e-30f, -0.0f, 0.0f, 1e-30f, 0.5f, 1, 2, 1e30f, inf};
    for (std::size_t i = 1; i < std::size(values); ++i)
        EXPECT_LT(orderedKey(values[i - 1]), orderedKey(values[i])) << values[i];
}

TEST(DepthSort, RadixSortMatchesAStableSort)
{
    WorkerPool pool(3);
    std::mt19937_64 rng(11);
    struct Case {
        std::size_t n;
        uint64_t keyMask;  // few distinct keys test stability; narrow ones skip passes
        WorkerPool* pool;
    } cases[] = {
        {0, ~0ull, nullptr},        {1, ~0ull, nullptr},         {2, ~0ull, nullptr},
        {1000, ~0ull, nullptr},     {1000, 0xF, nullptr},        {300000, ~0ull, &pool},
        {300000, 0x3F, &pool},      {300000, 0, &pool},          {300000, 0xFFFull << 20, &pool},
        {70000, ~0ull, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> items(c.n), scratch(c.n);
        for (std::size_t i = 0; i < c.n; ++i)
            items[i] = ((rng() & c.keyMask & 0xFFFFFFFFull) << 32) | uint32_t(i);
        std::vector<uint64_t> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
        const uint64_t* sorted = radixSortByKey(items.data(), scratch.data(), c.n, c.pool);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorted)) << c.n << " " << c.keyMask;
    }
}

TEST(DepthSort, SplatsComeFarthestFirstAcrossChunks)
{
    // Chunk A: points along -z in view space; chunk B: the same points moved 2.5 units further away.
    std::vector<float> pts = {0, 0, -1, 0, 0, -4, 0, 0, -2, 0, 0, 3 /* behind */, 50, 0, -5 /* far outside */};
    SortJob job;
    SortChunk a;
    a.positions = pts.data();
    a.count = 5;
    a.baseIndex = 0;
    a.projection = perspective(1.0f, 1.0f, 0.05f, 100.0f);
    SortChunk b = a;
    b.baseIndex = 100;
    b.modelView = Mat4::translation({0, 0, -2.5f});
    job.chunks = {a, b};
    job.tag = 42;

    SortResult result;
    std::vector<uint64_t> keys, scratch;
    sortSplats(job, result, keys, scratch, nullptr);
    EXPECT_EQ(result.tag, 42u);
    // Depths: A 1, 4, 2; B 3.5, 6.5, 4.5, and B's "behind" point at -0.5 is in front of the eye now.
    EXPECT_EQ(result.order, (std::vector<uint32_t>{101, 102, 1, 100, 2, 0}));
    EXPECT_EQ(result.culled, 4u);  // A's behind point, both far-outside points, B's point at depth -0.5 (z 0.5)

    job.cull = false;
    sortSplats(job, result, keys, scratch, nullptr);
    EXPECT_EQ(result.order.size(), 10u);
    EXPECT_EQ(result.order.front(), 104u);  // the far-outside point of B is the farthest
    EXPECT_EQ(result.order.back(), 3u);     // the point behind the eye comes last
}

TEST(DepthSort, LargeParallelSortIsOrdered)
{
    WorkerPool pool(3);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-50, 50);
    const uint32_t n = 200000;
    std::vector<float> pts(3 * n);
    for (float& v : pts)
        v = d(rng);
    SortJob job;
    SortChunk c;
    c.positions = pts.data();
    c.count = n;
    c.modelView = Mat4::translation({0, 0, -60});
    c.projection = perspective(1.5f, 1.0f, 0.05f, 1000.0f);
    job.chunks = {c};
    SortResult result;
    std::vector<uint64_t> keys, scratch;
    sortSplats(job, result, keys, scratch, &pool);
    ASSERT_GT(result.order.size(), n / 4);
    EXPECT_EQ(result.order.size() + result.culled, n);
    for (std::size_t i = 1; i < result.order.size(); ++i)
        ASSERT_LE(pts[3 * result.order[i - 1] + 2] - 60.0f, pts[3 * result.order[i] + 2] - 60.0f) << i;  // view z ascending
}

TEST(DepthSort, AsyncSorterKeepsOnlyTheNewestJobAndCountsInFlight)
{
    std::vector<float> pts(3 * 50000, 0.0f);
    for (std::size_t i = 0; i < 50000; ++i)
        pts[3 * i + 2] = -1.0f - float(i % 977);
    auto keep = std::make_shared<int>(0);
    std::atomic<int> finished{0};
    {
        AsyncSplatSorter sorter;
        sorter.setFinishedCallback([&] { ++finished; });
        EXPECT_EQ(sorter.latest(), nullptr);
        for (uint64_t tag = 1; tag <= 20; ++tag) {
            SortJob job;
            SortChunk c;
            c.keepAlive = keep;
            c.positions = pts.data();
            c.count = 50000;
            c.projection = perspective(1.0f, 1.0f, 0.05f, 1e4f);
            job.chunks = {c};
            job.tag = tag;
            sorter.submit(std::move(job));
            EXPECT_LE(sorter.inFlight(), 2);  // one running, at most one waiting
        }
        ASSERT_TRUE(sorter.waitIdle(20000));
        EXPECT_EQ(sorter.inFlight(), 0);
        EXPECT_EQ(AsyncSplatSorter::totalInFlight(), 0);
        auto latest = sorter.latest();
        ASSERT_NE(latest, nullptr);
        EXPECT_EQ(latest->tag, 20u);
        EXPECT_EQ(latest->order.size(), 50000u);
        EXPECT_EQ(keep.use_count(), 1);  // jobs let go of their data
        for (int i = 0; i < 5000 && finished == 0; ++i)  // called right after the job counts as done
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(finished.load(), 1);
        EXPECT_LE(finished.load(), 20);
        // A result stays valid for its holder while newer ones arrive.
        SortJob again;
        again.tag = 21;
        sorter.submit(std::move(again));
        ASSERT_TRUE(sorter.waitIdle(20000));
        EXPECT_EQ(latest->order.size(), 50000u);
        EXPECT_EQ(sorter.latest()->tag, 21u);
        EXPECT_GT(sorter.latest()->sequence, latest->sequence);
    }
    EXPECT_EQ(AsyncSplatSorter::totalInFlight(), 0);
}
