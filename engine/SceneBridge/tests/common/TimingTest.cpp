// The timing registry and scoped timers, read through a capturing logger.
#include "support/LogCapture.h"

#include <SceneBridge/Timing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mervik::SceneBridge {
namespace {

// Each test clears the registry singleton before and after it runs, so names recorded in one test
// are never seen in another. The fixture's LogCapture collects what dumps and timers log.
class SceneBridgeTiming : public ::testing::Test
{
protected:
    void SetUp() override { TimingRegistry::instance().clear(); }
    void TearDown() override { TimingRegistry::instance().clear(); }
    test::LogCapture log;
};

TEST_F(SceneBridgeTiming, RecordsSumUpAndDumpInOneLinePerName)
{
    TimingRegistry& registry = TimingRegistry::instance();
    registry.record("load", 2.0);
    registry.record("load", 4.0);
    registry.record("drop", -1.0); // negative values never become the maximum
    const auto snapshot = registry.snapshot();
    ASSERT_EQ(snapshot.count("load"), 1u);
    EXPECT_EQ(snapshot.at("load").calls, 2u);
    EXPECT_EQ(snapshot.at("load").totalMs, 6.0);
    EXPECT_EQ(snapshot.at("load").maxMs, 4.0);
    // The maximum starts at 0, so a name that only ever had a negative value reports 0.
    EXPECT_EQ(snapshot.at("drop").maxMs, 0.0);

    // A dump writes the tag line, then one line per name, giving three lines here. The name lines
    // are found with find because their order is not fixed. The average is 6 / 2 = 3.
    registry.dump("[Frame]");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[Frame]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  load: calls=2, avgMs=3.000, maxMs=4.000, totalMs=6.000"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  drop: calls=1, avgMs=-1.000, maxMs=0.000, totalMs=-1.000"),
              lines.end());
    for (const auto& r : log.records())
        EXPECT_EQ(r.level, spdlog::level::info);

    log.clear();
    registry.clear();
    // A null tag falls back to "[Timing]", and an empty registry dumps only that line.
    registry.dump(nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[Timing]"});
}

TEST_F(SceneBridgeTiming, StopReportsOnceAndMovedFromTimersStaySilent)
{
    const ScopedTiming::Options both{true, true, "[Load]"};
    {
        ScopedTiming timing("parse", both);
        const double first = timing.stop();
        // Once stopped, a timer keeps its value: stop and elapsedMs return the first reading
        // again, and the name is recorded and logged just once.
        EXPECT_EQ(timing.stop(), first);
        EXPECT_EQ(timing.elapsedMs(), first);
        EXPECT_GE(first, 0.0);
    } // destroying a stopped timer does nothing more
    EXPECT_EQ(TimingRegistry::instance().snapshot().at("parse").calls, 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with a start of 0 tests for a prefix, here the tag and the name.
    EXPECT_EQ(log.lines()[0].rfind("[Load] parse: ", 0), 0u) << log.lines()[0];
    EXPECT_EQ(log.lines()[0].substr(log.lines()[0].size() - 3), " ms");

    log.clear();
    {
        ScopedTiming source("moved", both);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The move carries the start time to the target and stops the source, so only one report
        // is made for the 20 ms sleep.
        ScopedTiming target(std::move(source));
        EXPECT_EQ(source.stop(), 0.0); // already stopped by the move
        EXPECT_GE(target.stop(), 20.0); // measured from the source's start
    }
    EXPECT_EQ(TimingRegistry::instance().snapshot().at("moved").calls, 1u);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SceneBridgeTiming, OptionsDecideWhatAStopDoes)
{
    {
        // The options read as {log, record, tag}. This timer does neither, and elapsedMs reads 0
        // before any stop.
        ScopedTiming quiet("quiet", ScopedTiming::Options{false, false, nullptr});
        EXPECT_EQ(quiet.elapsedMs(), 0.0);
        quiet.stop();
    }
    { ScopedTiming untagged("untagged", ScopedTiming::Options{true, false, nullptr}); }
    { ScopedTiming plain("plain"); } // logs, does not record
    EXPECT_TRUE(TimingRegistry::instance().snapshot().empty());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[Timing] untagged: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[Timing] plain: ", 0), 0u) << lines[1];
}

TEST_F(SceneBridgeTiming, ConcurrentRecordsSumExactly)
{
    // Four threads write "odd" and four write "even", so each name gets 4 × 20000 = 80000 calls
    // and a total of 40000.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                TimingRegistry::instance().record(t % 2 ? "odd" : "even", 0.5);
        });
    for (std::thread& t : threads)
        t.join();
    const auto snapshot = TimingRegistry::instance().snapshot();
    for (const char* name : {"odd", "even"}) {
        ASSERT_EQ(snapshot.count(name), 1u) << name;
        EXPECT_EQ(snapshot.at(name).calls, std::uint64_t(kThreads / 2) * kPerThread) << name;
        EXPECT_EQ(snapshot.at(name).totalMs, 0.5 * (kThreads / 2) * kPerThread) << name; // exact in binary
        EXPECT_EQ(snapshot.at(name).maxMs, 0.5) << name;
    }
}

} // namespace
} // namespace mervik::SceneBridge
