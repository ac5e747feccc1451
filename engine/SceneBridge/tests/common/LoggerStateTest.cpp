// The library logger: silent until configured, replaceable, safe to hold across a replacement.
#include "support/LogCapture.h"

#include "LoggerState.h"

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

TEST(SceneBridgeLogger, StartsSilentAndCapturesWhatCallSitesLog)
{
    LoggerState& state = LoggerState::instance();
    auto initial = state.logger();
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->name(), "scenebridge_null_logger");
    EXPECT_EQ(initial->level(), spdlog::level::off);

    {
        test::LogCapture log;
        SCENEBRIDGE_LOG_DEBUG("[Viewer] created viewerId={}", 7);
        SCENEBRIDGE_LOG_WARN("[Mesh] skipped meshId={} reason={}", 8, "empty");
        const auto records = log.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, spdlog::level::debug);
        EXPECT_EQ(records[0].text, "[Viewer] created viewerId=7");
        EXPECT_EQ(records[1].level, spdlog::level::warn);
        EXPECT_EQ(records[1].text, "[Mesh] skipped meshId=8 reason=empty");
    }
    EXPECT_EQ(state.logger(), initial); // the capture put the previous logger back

    // An empty logger installs a fresh null logger; a held copy keeps working after the swap.
    auto held = state.logger();
    auto replaced = state.setLogger(nullptr);
    EXPECT_EQ(replaced, initial);
    ASSERT_NE(state.logger(), nullptr);
    EXPECT_EQ(state.logger()->name(), "scenebridge_null_logger");
    held->info("still fine");
    state.setLogger(initial);
}

} // namespace
} // namespace mervik::SceneBridge
