// After the last test of a program every mesh is gone: the mesh layer's live counters and the
// pipeline's live counts are back to 0.
#include "SceneResource/MeshImpl.h"

#include <SceneBridge/SceneDiagnostics.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

class MeshCountersBackToZero : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const MeshMemoryStats s = MeshImpl::memoryStats();
        EXPECT_EQ(s.meshImplAlive, 0u);
        EXPECT_EQ(s.rasterMeshImplAlive, 0u);
        EXPECT_EQ(s.meshRuntimeAlive, 0u);
        EXPECT_EQ(s.meshConfigBytes(), 0u) << "positions " << s.positionElements << ", normals " << s.normalElements
                                           << ", uvs " << s.uvElements << ", colours " << s.colorElements
                                           << ", 16-bit " << s.index16Elements << ", 32-bit " << s.index32Elements;
        const MeshGpuLiveStats live = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
        EXPECT_EQ(live.meshImplLive, 0u);
        EXPECT_EQ(live.meshRuntimeLive, 0u);
    }
};

[[maybe_unused]] const ::testing::Environment* const g_meshCounters =
    ::testing::AddGlobalTestEnvironment(new MeshCountersBackToZero);

} // namespace
} // namespace mervik::SceneBridge
