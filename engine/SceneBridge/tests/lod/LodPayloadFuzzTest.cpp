// Random payloads through the upload: nothing crashes or reads past a view (run under ASan to see
// over-reads), and a payload is either sent whole or refused with the voxel cleared.
#include "lod/LodFixtures.h"
#include "lod/PayloadGenerator.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <random>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;

TEST(SceneBridgeLodPayloadFuzz, RandomViewsAndCountsNeverBreakTheUpload)
{
    rec::reset();
    test::BoundMesh m;
    ASSERT_TRUE(m.ready({2}));
    std::mt19937_64 random(20240611);
    test::PayloadGenerator generator([&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); });
    int sent = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        rec::clearCalls();
        LodVoxel voxel = test::makeVoxel(2, 1, 0); // content comes with the payload
        voxel.payload = generator.payload();
        ASSERT_TRUE(m.apply({}, {}, {voxel}));
        const bool uploaded = !m.lastLoads[0].payload.has_value();
        const std::size_t semantics =
            rec::count("hxr3dVoxelSetSemanticBuffer") + rec::count("hxr3dVoxelSetSemanticSharedBuffer");
        if (uploaded) {
            ++sent;
            EXPECT_EQ(rec::count("hxr3dVoxelSetHasContent"), 1u);
            EXPECT_EQ(rec::count("hxr3dVoxelClearAttributes"), 0u);
        } else {
            EXPECT_EQ(semantics, 0u);
            EXPECT_EQ(rec::count("hxr3dVoxelSetIndexBuffer") + rec::count("hxr3dVoxelSetIndexSharedBuffer"), 0u);
        }
    }
    EXPECT_GT(sent, 0); // the generator reaches the sending paths too
    m.mesh.reset();
    EXPECT_EQ(rec::liveReferences(), 2); // the generator's two shared blocks
}

} // namespace
} // namespace mervik::SceneBridge
