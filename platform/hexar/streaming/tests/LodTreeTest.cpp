#include "TreeFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace hexar::streaming;

TEST(LodTree, ChildrenHaveUniqueNonZeroIds)
{
    LodTree tree(7, Topology::Splats);
    EXPECT_EQ(tree.root()->id, 7u);
    Voxel* a = tree.createChild(tree.root(), 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, 0);
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(tree.createChild(a, 8), nullptr);  // taken
    EXPECT_EQ(tree.createChild(a, 7), nullptr);  // the root's
    EXPECT_EQ(tree.createChild(a, 0), nullptr);
    Voxel* b = tree.createChild(a, 9);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->depth, 2);
    EXPECT_EQ(tree.find(9), b);
    EXPECT_EQ(tree.root()->children, std::vector<uint32_t>{a->slot});
    // Growing the tree keeps earlier voxels where they are (handles point at them).
    for (uint64_t id = 100; id < 2000; ++id)
        tree.createChild(b, id);
    EXPECT_EQ(tree.find(8), a);
}

TEST(LodTree, SharedRangesAreCheckedAndCounted)
{
    auto account = std::make_shared<CacheAccount>();
    const uint64_t blocksBefore = SharedBytes::liveBlocks();
    {
        LodTree tree(1, Topology::Splats, account);
        Voxel* v = tree.root();
        float* data = SharedBytes::allocFloats(30);  // 10 positions or 7.5 colours
        SharedBytes* sb = SharedBytes::wrap(data, 120);

        struct Case {
            Semantic s;
            uint32_t offset, length;
            bool ok;
        } cases[] = {
            {{0}, 0, 120, true},
            {{0}, 12, 108, true},
            {{0}, 0, 124, false},  // past the end
            {{0}, 2, 12, false},   // not float-aligned
            {{0}, 0, 16, false},   // not whole positions
            {{1}, 0, 120, false},  // not whole colours
            {{9}, 0, 120, false},  // unknown semantic
            {{4, 0, 0, 5, 77}, 0, 120, true},   // custom, 5 components
            {{4, 0, 0, 0, 77}, 0, 120, false},  // custom without components
        };
        for (const Case& c : cases)
            EXPECT_EQ(tree.setSemanticSharedBuffer(v, c.s, sb, c.offset, c.length), c.ok)
                << int(c.s.kind) << " " << c.offset << " " << c.length;
        EXPECT_EQ(tree.setIndexSharedBuffer(v, sb, 4, 8), true);
        EXPECT_EQ(tree.setIndexSharedBuffer(v, sb, 4, 120), false);

        // The last accepted position range (108 bytes = 9 positions) counts; the custom attribute and
        // the indices add their bytes.
        EXPECT_EQ(v->vertexCount, 9u);
        EXPECT_FALSE(v->loaded());  // no content flag yet
        tree.setHasContent(v, true);
        EXPECT_TRUE(v->loaded());
        EXPECT_EQ(tree.heldBytes(), 108u + 120u + 8u);
        EXPECT_EQ(account->heldBytes.load(), tree.heldBytes());
        EXPECT_EQ(tree.meanLoadedVertexCount(), 9u);

        sb->release();
        EXPECT_EQ(SharedBytes::liveBlocks(), blocksBefore + 1);  // held by the voxel
        const uint32_t rev = v->revision;
        tree.clearAttributes(v);
        EXPECT_GT(v->revision, rev);
        EXPECT_FALSE(v->loaded());
        EXPECT_TRUE(v->hasContent);  // the voxel can be loaded again
        EXPECT_EQ(tree.heldBytes(), 0u);
        EXPECT_EQ(account->heldBytes.load(), 0u);
        EXPECT_EQ(SharedBytes::liveBlocks(), blocksBefore);
        EXPECT_TRUE(v->hadPayload);
    }
    EXPECT_EQ(account->heldBytes.load(), 0u);
}

TEST(LodTree, LocalBuffersAreCopiedAndReplaceTheirSlot)
{
    LodTree tree(1, Topology::Splats);
    Voxel* v = tree.root();
    std::vector<float> pos(3 * 4, 1.0f);
    ASSERT_TRUE(tree.setSemanticBuffer(v, Semantic{0}, pos.data(), 4));
    pos.assign(pos.size(), 9.0f);  // the caller's scratch is reused
    EXPECT_EQ(v->payload.find(SemanticKind::Position)->floats()[0], 1.0f);
    std::vector<float> colours(4 * 4, 0.5f);
    ASSERT_TRUE(tree.setSemanticBuffer(v, Semantic{1, 0}, colours.data(), 4));
    ASSERT_TRUE(tree.setSemanticBuffer(v, Semantic{1, 1}, colours.data(), 2));  // a second colour set
    ASSERT_TRUE(tree.setSemanticBuffer(v, Semantic{0}, pos.data(), 2));         // replaces the positions
    EXPECT_EQ(v->payload->attributes.size(), 3u);
    EXPECT_EQ(v->vertexCount, 2u);
    EXPECT_EQ(tree.heldBytes(), (2 * 3 + 4 * 4 + 2 * 4) * 4u);
    EXPECT_FALSE(tree.setSemanticBuffer(v, Semantic{0}, nullptr, 3));
}

TEST(LodTree, RequestAnswersBumpTheVoxelRevision)
{
    LodTree tree(1, Topology::Splats);
    Voxel* root = tree.root();
    uint32_t rev = root->revision;
    auto changed = [&] {
        const bool c = root->revision != rev;
        rev = root->revision;
        return c;
    };
    tree.createChild(root, 2);
    EXPECT_TRUE(changed());
    tree.setHasContent(root, false);
    EXPECT_TRUE(changed());
    test::uploadSplats(tree, root, 3);
    EXPECT_TRUE(changed());
    tree.setGeometryError(root, 2.0f);  // description only: no answer
    tree.markAsProxy(root);
    EXPECT_FALSE(changed());
}

TEST(LodTree, ClearingEverythingReleasesWhatPayloadsHold)
{
    auto account = std::make_shared<CacheAccount>();
    const uint64_t blocksBefore = SharedBytes::liveBlocks();
    auto tree = std::make_shared<LodTree>(1, Topology::Splats, account);
    test::buildQuadTree(*tree, 2, 10);
    auto texture = std::make_shared<int>(7);
    tree->setBaseColorTexture(tree->find(3), texture, 64);
    tree->find(4)->renderData = std::make_shared<int>(1);
    auto stillHeld = tree;  // e.g. a scheduler cycle in progress
    tree->clearAllAttributes();
    EXPECT_EQ(texture.use_count(), 1);
    EXPECT_EQ(account->heldBytes.load(), 0u);
    EXPECT_EQ(SharedBytes::liveBlocks(), blocksBefore);
    EXPECT_EQ(tree->loadedVoxelCount(), 0u);
    EXPECT_EQ(tree->voxels().size(), 5u);  // the voxels stay
}

// Whichever thread lets a shared tree go last, the tree and what its payloads hold are released: a
// large one on the release worker, a small one at once.
TEST(LodTree, ASharedTreeLetGoOnAnyThreadIsReleased)
{
    for (const uint64_t extra : {uint64_t(10), uint64_t(70000)}) {
        SCOPED_TRACE(extra);
        auto account = std::make_shared<CacheAccount>();
        auto tree = LodTree::makeShared(1, Topology::Splats, account);
        for (uint64_t id = 2; id < 2 + extra; ++id)
            ASSERT_NE(tree->createChild(tree->root(), id), nullptr);
        auto texture = std::make_shared<int>(7);
        tree->setBaseColorTexture(tree->find(3), texture, 64);
        EXPECT_EQ(account->heldBytes.load(), 64u);
        std::weak_ptr<LodTree> watch = tree;
        std::thread([held = std::move(tree)]() mutable { held.reset(); }).join();
        EXPECT_TRUE(watch.expired());
        LodTree::waitForReleases();
        EXPECT_EQ(texture.use_count(), 1) << "the payload went with the tree";
        EXPECT_EQ(account->heldBytes.load(), 0u);
    }
}

TEST(LodTree, ManyIdsAreFoundByTheirSlots)
{
    LodTree tree(7, Topology::Splats);
    std::vector<uint64_t> ids;
    // Ids that share their low and high bits, and sequential ones.
    for (uint64_t i = 1; i <= 60000; ++i)
        ids.push_back(i << 32);
    for (uint64_t i = 1; i <= 60000; ++i)
        ids.push_back(i * 0x100000001ull + 3);
    for (uint64_t i = 8; i < 8 + 60000; ++i)
        ids.push_back(i);
    Voxel* parent = tree.root();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Voxel* v = tree.createChild(parent, ids[i]);
        ASSERT_NE(v, nullptr) << ids[i];
        if (i % 1000 == 0)
            parent = v;
    }
    EXPECT_EQ(tree.createChild(tree.root(), ids[12345]), nullptr);  // already in the tree
    EXPECT_EQ(tree.createChild(tree.root(), 7), nullptr);           // the root's id
    ASSERT_EQ(tree.voxels().size(), ids.size() + 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Voxel* v = tree.find(ids[i]);
        ASSERT_NE(v, nullptr) << ids[i];
        ASSERT_EQ(v->slot, i + 1);
    }
    EXPECT_EQ(tree.find(7), tree.root());
    EXPECT_EQ(tree.find(6), nullptr);
    EXPECT_EQ(tree.find(uint64_t(60001) << 32), nullptr);
    EXPECT_EQ(tree.maxDepth(), 181u);  // a new parent every 1,000 children
}
