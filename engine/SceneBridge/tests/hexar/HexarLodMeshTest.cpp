// The LOD mesh on the real engine: a three-level tree whose loads carry splat payloads from local
// bytes and from shared blocks; every engine object goes again with the mesh.
#include "lod/LodFixtures.h"
#include "support/LogCapture.h"

#include "SceneResource/LodMeshImpl.h"

#include <hexar/hxr.h>

#include <gtest/gtest.h>

#include <optional>

namespace mervik::SceneBridge {
namespace {

// Splats per node in every payload of this file.
constexpr std::uint32_t kSplats = 64;

// One node's splats: positions, colours and scale-rotations, 14 floats each, packed by attribute.
std::vector<float> splatBlock(float seed)
{
    // 14 floats per splat, grouped by attribute: positions (3 each) from 0, colours (4 each) from
    // kSplats * 3, scale-rotations (7 each) from kSplats * 7.
    std::vector<float> f(kSplats * 14);
    for (std::uint32_t i = 0; i < kSplats; ++i) {
        // Seed 2 and i = 3 give the position (2.03, -2.03, 0.5).
        const float x = seed + float(i) * 0.01f;
        std::copy_n(std::initializer_list<float>{x, -x, 0.5f}.begin(), 3, &f[i * 3]);
        std::copy_n(std::initializer_list<float>{0.8f, 0.4f, 0.2f, 0.9f}.begin(), 4, &f[kSplats * 3 + i * 4]);
        std::copy_n(std::initializer_list<float>{0.05f, 0.05f, 0.05f, 1, 0, 0, 0}.begin(), 7, &f[kSplats * 7 + i * 7]);
    }
    return f;
}

LodVoxelPayload sharedPayload(const std::shared_ptr<LodSharedGeometryBuffer>& block)
{
    const LodMeshInfo info = test::splatInfo(1);
    LodVoxelPayload p;
    // Offsets and sizes here are in bytes of the shared block: 64 splats give positions 0..768,
    // colours 768..1792, scale-rotations 1792..3584.
    p.attributes = {test::attribute(info.attributes[0], nullptr, block, 0, kSplats * 12),
                    test::attribute(info.attributes[1], nullptr, block, kSplats * 12, kSplats * 16),
                    test::attribute(info.attributes[2], nullptr, block, kSplats * 28, kSplats * 28)};
    return p;
}

LodVoxelPayload localPayload(const std::vector<float>& block)
{
    const LodMeshInfo info = test::splatInfo(1);
    // Copies a range counted in floats, not bytes, into its own byte buffer.
    const auto part = [&](std::size_t first, std::size_t count) {
        return test::bytesOf(std::vector<float>(block.begin() + long(first), block.begin() + long(first + count)));
    };
    LodVoxelPayload p;
    p.attributes = {test::attribute(info.attributes[0], part(0, kSplats * 3)),
                    test::attribute(info.attributes[1], part(kSplats * 3, kSplats * 4)),
                    test::attribute(info.attributes[2], part(kSplats * 7, kSplats * 7))};
    return p;
}

TEST(SceneBridgeHexarLodMesh, AThreeLevelTreeTakesSplatPayloads)
{
    // Engine objects already alive, so the test can check that the mesh's own objects are all
    // released again.
    const std::uint64_t before = hxrLiveObjectCount();
    test::LogCapture log;
    {
        test::BoundMesh m;
        ASSERT_TRUE(m.ready({2, 3}));
        // Level three under 2 and 3.
        ASSERT_TRUE(m.apply({}, {test::makeVoxel(4, 2, 2, true), test::makeVoxel(5, 2, 2, true),
                                 test::makeVoxel(6, 3, 2, true), test::makeVoxel(7, 3, 2, true)},
                            {}));
        std::vector<std::shared_ptr<LodSharedGeometryBuffer>> blocks;
        std::vector<LodVoxel> loads;
        for (std::uint64_t id = 2; id <= 7; ++id) {
            const std::vector<float> floats = splatBlock(float(id));
            // The second argument is the parent: ids 2 and 3 sit under 1, 4 and 5 under 2, and 6
            // and 7 under 3.
            LodVoxel voxel = test::makeVoxel(id, id <= 3 ? 1 : (id <= 5 ? 2 : 3), 0);
            // Even ids (2, 4, 6) take shared blocks and odd ids (3, 5, 7) local bytes, three of
            // each.
            if (id % 2 == 0) {
                blocks.push_back(LodSharedGeometryBuffer::createFromFloatBytes(
                    floats.data(), unsigned(floats.size() * 4), id));
                ASSERT_NE(blocks.back(), nullptr);
                voxel.payload = sharedPayload(blocks.back());
            } else {
                voxel.payload = localPayload(floats);
            }
            loads.push_back(std::move(voxel));
        }
        PumpStats stats;
        // A 1 GiB budget leaves no upload deferred, so all six are processed in this single apply.
        stats.budgetPayloadBytes = 1u << 30;
        ASSERT_TRUE(m.apply({}, {}, std::move(loads), &stats));
        EXPECT_EQ(stats.processedPayloadUploads, 6u);
        // 6 × 64 × 56 = 21504 bytes, 56 being the 14 floats of one splat.
        EXPECT_EQ(stats.processedPayloadBytes, 6u * kSplats * 56);
        // apply consumes the payloads of the loads it returns.
        for (const LodVoxel& voxel : m.lastLoads)
            EXPECT_FALSE(voxel.payload.has_value()) << voxel.id;
        for (std::uint64_t id = 1; id <= 7; ++id) {
            EXPECT_NE(m.impl().runtimeVoxel(m.impl().findVoxelIndex(id)), nullptr) << id;
        }
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("LodMesh upload payload"), std::string::npos) << line;
        EXPECT_GT(hxrLiveObjectCount(), before);

        // Unloads keep the voxels.
        ASSERT_TRUE(m.apply({4, 5, 6, 7}, {}, {}));
        EXPECT_NE(m.impl().runtimeVoxel(m.impl().findVoxelIndex(6)), nullptr);
    }
    EXPECT_EQ(hxrLiveObjectCount(), before);
}

// A large tree's engine voxels and tables go on a worker when its mesh goes: a mesh bound meanwhile
// builds its own tree undisturbed, and afterwards nothing of either is left in the engine.
TEST(SceneBridgeHexarLodMesh, ALargeTreeGoesAsideWhileTheNextMeshIsBuilt)
{
    const std::uint64_t before = hxrLiveObjectCount();
    // 70000 children of root 1; the last id is 70001.
    constexpr std::uint64_t kChildren = 70000; // over the size released aside
    std::optional<test::BoundMesh> large(std::in_place);
    ASSERT_TRUE(large->ready());
    std::vector<LodVoxel> children;
    children.reserve(kChildren);
    for (std::uint64_t id = 2; id < 2 + kChildren; ++id)
        children.push_back(test::makeVoxel(id, 1, 2, true));
    large->impl().reserveVoxels(children.size());
    ASSERT_TRUE(large->apply({}, std::move(children), {}));
    EXPECT_NE(large->impl().runtimeVoxel(large->impl().findVoxelIndex(kChildren + 1)), nullptr);
    // One child with a base-colour texture: the texture goes with the tree too.
    LodVoxel textured = test::makeVoxel(2, 1, 0);
    textured.payload = localPayload(splatBlock(2));
    LodVoxelTexture texture;
    texture.width = 1;
    texture.height = 2;
    texture.pixelFormat = 1;
    texture.bytes = test::bytesOf(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    textured.payload->textures.push_back(texture);
    ASSERT_TRUE(large->apply({}, {}, {textured}));
    EXPECT_GT(hxrLiveObjectCount(), before + kChildren);
    EXPECT_TRUE(large->mesh->unregisterBinding()); // released aside, without waiting; the mesh stays
    {
        test::BoundMesh next;
        ASSERT_TRUE(next.ready({2, 3}));
        ASSERT_TRUE(next.apply({}, {test::makeVoxel(4, 2, 2, true)}, {}));
        for (std::uint64_t id = 1; id <= 4; ++id)
            EXPECT_NE(next.impl().runtimeVoxel(next.impl().findVoxelIndex(id)), nullptr) << id;
        // Ids of the large tree must not leak into the new mesh's lookup.
        EXPECT_EQ(next.impl().findVoxelIndex(5), -1) << "the large tree's ids stay out of the next one";
        EXPECT_EQ(next.impl().topologyParentSlot(next.impl().findVoxelIndex(4)), next.impl().findVoxelIndex(2));
    }
    // Blocks until the release work started by unregisterBinding has finished.
    LodMeshImpl::waitForReleases();
    EXPECT_EQ(hxrLiveObjectCount(), before) << "nothing of the tree is left while its mesh still exists";
    // Destroying the mesh afterwards frees no further engine objects.
    large.reset();
    EXPECT_EQ(hxrLiveObjectCount(), before);
}

} // namespace
} // namespace mervik::SceneBridge
