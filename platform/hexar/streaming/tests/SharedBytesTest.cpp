#include <hexar/streaming/SharedBytes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using hexar::streaming::SharedBytes;
using hexar::streaming::SharedBytesRef;

TEST(SharedBytes, BlockLivesUntilTheLastReferenceGoes)
{
    const uint64_t before = SharedBytes::liveBlocks();
    float* a = SharedBytes::allocFloats(4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    for (int i = 0; i < 4; ++i)
        a[i] = float(i) + 0.5f;
    SharedBytes* sb = SharedBytes::wrap(a, 16);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->byteLength(), 16u);
    EXPECT_EQ(SharedBytes::liveBlocks(), before + 1);

    SharedBytesRef held = SharedBytesRef::share(sb);
    sb->release();  // the handle goes; the voxel's reference keeps the data
    EXPECT_EQ(SharedBytes::liveBlocks(), before + 1);
    EXPECT_EQ(held->floats()[3], 3.5f);
    held.reset();
    EXPECT_EQ(SharedBytes::liveBlocks(), before);
}

TEST(SharedBytes, RefusedArgumentsAnswerNullAndLeakNothing)
{
    const uint64_t before = SharedBytes::liveBlocks();
    EXPECT_EQ(SharedBytes::allocFloats(0), nullptr);
    EXPECT_EQ(SharedBytes::allocFloats(1u << 30), nullptr);  // byte length would not fit 32 bits

    float foreign[4] = {};
    EXPECT_EQ(SharedBytes::wrap(nullptr, 4), nullptr);
    EXPECT_EQ(SharedBytes::wrap(foreign, 4), nullptr);  // not ours: untouched

    // Our arrays with a bad length are refused and freed (the caller never frees them).
    for (uint32_t bad : {0u, 6u, 20u}) {
        float* a = SharedBytes::allocFloats(4);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(SharedBytes::wrap(a, bad), nullptr) << bad;
    }
    EXPECT_EQ(SharedBytes::liveBlocks(), before);

    // Wrapping twice: the second one is refused and the first handle stays good.
    float* a = SharedBytes::allocFloats(2);
    SharedBytes* sb = SharedBytes::wrap(a, 8);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(SharedBytes::wrap(a, 8), nullptr);
    sb->release();
    EXPECT_EQ(SharedBytes::liveBlocks(), before);
}

TEST(SharedBytes, RangeChecksDoNotOverflow)
{
    float* a = SharedBytes::allocFloats(4);
    SharedBytes* sb = SharedBytes::wrap(a, 16);
    EXPECT_TRUE(sb->containsRange(0, 16));
    EXPECT_TRUE(sb->containsRange(16, 0));
    EXPECT_FALSE(sb->containsRange(4, 16));
    EXPECT_FALSE(sb->containsRange(17, 0));
    EXPECT_FALSE(sb->containsRange(8, 0xFFFFFFFCu));  // offset + length wraps in 32 bits
    sb->release();
}

// Worker threads make, fill and wrap arrays while others share and drop them.
TEST(SharedBytes, WorkerThreadsCreateAndDropConcurrently)
{
    const uint64_t before = SharedBytes::liveBlocks();
    constexpr int kThreads = 6, kPerThread = 300;
    std::vector<std::vector<SharedBytesRef>> handedOver(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &handedOver] {
            for (int i = 0; i < kPerThread; ++i) {
                const uint32_t n = 1 + (i % 64);
                float* a = SharedBytes::allocFloats(n);
                for (uint32_t k = 0; k < n; ++k)
                    a[k] = float(t * 1000 + i);
                SharedBytes* sb = SharedBytes::wrap(a, n * 4);
                if (i % 2)
                    handedOver[t].push_back(SharedBytesRef::share(sb));
                sb->release();
            }
        });
    for (auto& th : threads)
        th.join();
    // The shared halves are released on other threads than the ones that made them.
    threads.clear();
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            auto& mine = handedOver[(t + 1) % kThreads];
            for (const SharedBytesRef& r : mine)
                if (r->floats()[0] < 0)
                    ++bad;
            mine.clear();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(SharedBytes::liveBlocks(), before);
}
