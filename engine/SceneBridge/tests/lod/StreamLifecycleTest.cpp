// The LOD runtime's process-wide life: the stream configuration before, during and after the first
// viewer, and what the runtime's destruction at exit does. Runs in a process of its own, since the
// configuration locks for the rest of the process once streaming was set up.
#include "lod/LodFixtures.h"
#include "lod/RecordingExecutor.h"

#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/LodStreaming.h>
#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;

std::atomic<bool> g_initEntered{false};
std::atomic<bool> g_initReturned{false};

// Runs after the runtime was destroyed (registered before the runtime existed).
void checkAfterRuntimeDestruction()
{
    const bool callbacksRemoved = !rec::fireStreamingRequest({1}, {}, {}) && !rec::fireStreamingProgress(1);
    _exit(callbacksRemoved && g_initReturned ? 0 : 3);
}

// First in this program: the runtime must not exist yet when the child forks.
TEST(LodRuntimeLifecycle, ExitRemovesTheCallbacksAfterTheLastViewerAndWaitsForInitThreads)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(
        {
            std::atexit(&checkAfterRuntimeDestruction);
            LodRuntimeRegistry& runtime = LodRuntimeRegistry::instance();
            runtime.attachViewer();
            runtime.detachViewer(); // no viewer left: the callbacks stay installed until exit
            auto* mesh = new std::shared_ptr<LodMesh>(std::make_shared<LodMesh>(77, PrimitiveTopology(3)));
            LodMeshInfo info;
            // submitInit takes a while and fails, so that the init thread is still inside it at exit and
            // then pushes its failure into the runtime's lane: the runtime must still exist then.
            auto executor = std::make_shared<test::RecordingExecutor>(test::splatInfo(1));
            executor->acceptInit = false;
            executor->beforeInit = [] {
                g_initEntered = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                g_initReturned = true;
            };
            if (!runtime.registerExecutor(executor, *mesh, info))
                _exit(4);
            while (!g_initEntered)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LodRuntimeLifecycle, TheConfigurationIsWritableUntilTheFirstViewer)
{
    const StreamConfig defaults = GetLodStreamConfig();
    EXPECT_EQ(defaults, (StreamConfig{5, 1, 1048576, 10, 2147483648ull, true, false}));

    const StreamConfig chosen{7, 8, 9, 10, 11, false, true};
    EXPECT_TRUE(SetLodStreamConfig(chosen));
    EXPECT_EQ(GetLodStreamConfig(), chosen);

    LodRuntimeRegistry& runtime = LodRuntimeRegistry::instance();
    rec::reset();
    runtime.attachViewer();
    // Positions 1, 3, 4, 5 and the flags reach the engine; position 2 stays with the bridge.
    const std::vector<std::string> setups = rec::lines("hxr3dSetupStreamingScheduler");
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], "hxr3dSetupStreamingScheduler({value=[7, 9, 10, 11], flag=[false, true]})");

    const StreamConfig refused{1, 2, 3, 4, 5, true, true};
    EXPECT_FALSE(SetLodStreamConfig(refused));
    EXPECT_EQ(GetLodStreamConfig(), chosen);
    runtime.detachViewer();
    EXPECT_FALSE(SetLodStreamConfig(refused)) << "still locked after every viewer is gone";
    EXPECT_EQ(GetLodStreamConfig(), chosen);

    // The next period's set-up uses the stored configuration again.
    rec::clearCalls();
    runtime.attachViewer();
    EXPECT_EQ(rec::lines("hxr3dSetupStreamingScheduler"), setups);
    runtime.detachViewer();
}

} // namespace
} // namespace mervik::SceneBridge
