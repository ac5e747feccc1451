#include "TreeFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <shared_mutex>
#include <thread>

using namespace hexar::streaming;
using namespace hexar::streaming::test;

namespace {

// The quadtree seen from (0, 0, d) straight down the z axis.
std::vector<PreparedView> fromAbove(float d) { return prepared({cameraView({0, 0, d}, {0, 0, 0})}); }

// The level-2 voxels that touch the origin, one in each level-1 quadrant 2, 3, 4, 5.
const std::vector<uint64_t> kInnerLeaves = {9, 12, 15, 18};

} // namespace

// Root error 8, level 1 error 4, level 2 error 2; 800 x 600 at 60 degrees gives 519.6 px per unit of
// error at unit distance, so the root refines below a distance of 41.6 and level 1 below 20.8.
TEST(LodSelect, ScreenSpaceErrorPicksTheLevel)
{
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 3, 100);
    Selection s;

    selectLod(tree, fromAbove(101), s);
    EXPECT_EQ(drawnIds(tree, s), std::vector<uint64_t>{1});
    EXPECT_NEAR(s.entries[0].sse, 8 * 519.615f / 100, 0.1f);

    selectLod(tree, fromAbove(31), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{2, 3, 4, 5}));

    // Close up only the leaves around the origin are inside the frustum.
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), kInnerLeaves);
    EXPECT_EQ(s.drawnVertices, 400u);
    EXPECT_TRUE(s.loads.empty());
    EXPECT_TRUE(s.expands.empty());

    // A threshold above every error keeps the root; looking away sees nothing.
    tree.setVisibleThreshold(5000);
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), std::vector<uint64_t>{1});
    selectLod(tree, prepared({cameraView({0, 0, 6}, {0, 0, 12})}), s);
    EXPECT_TRUE(s.draw.empty());
    EXPECT_TRUE(s.entries.empty());
}

// A flat tile set: of many children of the root only those with content, a placeholder's refinement or
// children of their own are visited, whatever the order in which they became so or stopped being so.
TEST(LodSelect, OnlyActiveChildrenAreVisited)
{
    LodTree tree(1, Topology::Splats);
    setBox(tree, tree.root(), {-16, -16, -1}, {16, 16, 1});
    tree.setGeometryError(tree.root(), 8);
    std::vector<Voxel*> kids;
    for (uint64_t id = 2; id < 202; ++id) {
        Voxel* v = tree.createChild(tree.root(), id);
        setBox(tree, v, {-1, -1, -1}, {1, 1, 1});
        kids.push_back(v);
    }
    struct Step {
        const char* label;
        uint64_t id;
        int change;  // 1 content, 0 content cleared, 2 placeholder, 3 a child of its own
    };
    const Step steps[] = {
        {"content late in the list", 150, 1}, {"content first", 2, 1},      {"placeholder", 77, 2},
        {"content again", 150, 1},           {"content cleared", 2, 0},    {"grandchild", 120, 3},
        {"content at the end", 201, 1},      {"cleared at the end", 201, 0}, {"content", 3, 1},
    };
    std::set<uint64_t> active;
    uint64_t nextId = 1000;
    for (const Step& st : steps) {
        Voxel* v = tree.find(st.id);
        if (st.change == 2)
            tree.markAsProxy(v);
        else if (st.change == 3)
            tree.createChild(v, nextId++);
        else
            tree.setHasContent(v, st.change == 1);
        if (st.change == 0 && !v->proxy && v->children.empty())
            active.erase(st.id);
        else
            active.insert(st.id);
        const Voxel& root = *tree.root();
        ASSERT_EQ(root.activeChildren, active.size()) << st.label;
        for (uint32_t k = 0; k < root.children.size(); ++k) {
            const Voxel& c = tree.at(root.children[k]);
            ASSERT_EQ(c.indexInParent, k) << st.label;
            ASSERT_EQ(k < root.activeChildren, active.count(c.id) == 1) << st.label << " id " << c.id;
        }
        Selection s;
        selectLod(tree, fromAbove(20), s);
        std::set<uint64_t> visited;
        for (std::size_t e = 1; e < s.entries.size(); ++e)
            if (tree.at(s.entries[e].slot).parent == 0)
                visited.insert(tree.at(s.entries[e].slot).id);
        EXPECT_EQ(visited, active) << st.label;
        // The cost: the active children and the one grandchild at most, not the 200 children.
        EXPECT_LE(s.visitedChildren, active.size() + 1) << st.label;
    }
}

TEST(LodSelect, OrthographicErrorDoesNotDependOnDistance)
{
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 2, 100);
    Selection s;
    for (float height : {64.0f, 32.0f}) {  // 9.4 and 18.8 px per unit: root error 75 and 150 px
        for (float d : {5.0f, 500.0f}) {
            LodView v = cameraView({0, 0, d}, {0, 0, 0});
            v.projection = orthographic(-height * 2 / 3, height * 2 / 3, -height / 2, height / 2, 0.05f, 1e4f);
            selectLod(tree, prepared({v}), s);
            EXPECT_EQ(drawnIds(tree, s).size(), height > 40 ? 1u : 4u) << height << " " << d;
        }
    }
}

TEST(LodSelect, LoadedParentStandsInForChildrenThatAreNotReady)
{
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 3, 100);
    Voxel* missing = tree.find(kInnerLeaves[0]);
    tree.clearAttributes(missing);
    Selection s;
    selectLod(tree, fromAbove(6), s);
    // Level-1 voxel 2 covers its quadrant until its leaf arrives; the other quadrants show leaves.
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{2, kInnerLeaves[1], kInnerLeaves[2], kInnerLeaves[3]}));
    ASSERT_EQ(s.loads.size(), 1u);
    EXPECT_EQ(tree.at(s.entries[s.loads[0]].slot).id, kInnerLeaves[0]);

    // Without a loaded parent the region shows what it has; the root would stand in next and is wanted.
    tree.clearAttributes(tree.find(2));
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{1}));
    tree.clearAttributes(tree.root());
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{kInnerLeaves[1], kInnerLeaves[2], kInnerLeaves[3]}));
    std::vector<uint64_t> wanted;
    for (uint32_t e : s.loads)
        wanted.push_back(tree.at(s.entries[e].slot).id);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, (std::vector<uint64_t>{1, 2, kInnerLeaves[0]}));

    // A load that was given up stops holding the region back: the root no longer stands in.
    uploadSplats(tree, tree.root(), 100);
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{1}));
    missing->loadAbandoned = true;
    selectLod(tree, fromAbove(6), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{kInnerLeaves[1], kInnerLeaves[2], kInnerLeaves[3]}));
}

TEST(LodSelect, DrawBudgetKeepsCoarserVoxels)
{
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 2, 100);
    Selection s;
    tree.setMaxDrawingVertexCount(250);  // four children would draw 400
    selectLod(tree, fromAbove(31), s);
    EXPECT_EQ(drawnIds(tree, s), std::vector<uint64_t>{1});
    EXPECT_TRUE(s.budgetLimited);
    EXPECT_TRUE(s.loads.empty());

    tree.setMaxDrawingVertexCount(400);
    selectLod(tree, fromAbove(31), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{2, 3, 4, 5}));
    EXPECT_FALSE(s.budgetLimited);

    // A parent with nothing to show is replaced anyway; its children share the budget, nearest first.
    tree.clearAttributes(tree.root());
    tree.setMaxDrawingVertexCount(150);
    selectLod(tree, prepared({cameraView({10, 10, 31}, {10, 10, 0})}), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{5}));  // the quadrant under the camera
    EXPECT_EQ(s.drawnVertices, 100u);
}

TEST(LodSelect, AdditiveRefinementDrawsParentAndChildren)
{
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 2, 100);
    tree.setRefineMode(false);
    Selection s;
    selectLod(tree, fromAbove(31), s);
    EXPECT_EQ(drawnIds(tree, s), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(LodSelect, PlaceholdersAndUnknownBoxesRefine)
{
    // A loaded placeholder without children asks for an expand when its error is too large.
    LodTree tree(1, Topology::Splats);
    buildQuadTree(tree, 1, 100);
    tree.markAsProxy(tree.root());
    Selection s;
    selectLod(tree, fromAbove(101), s);
    EXPECT_TRUE(s.expands.empty());
    selectLod(tree, fromAbove(6), s);
    ASSERT_EQ(s.expands.size(), 1u);
    EXPECT_EQ(drawnIds(tree, s), std::vector<uint64_t>{1});

    // One with nothing of its own refines at any distance.
    LodTree empty(1, Topology::Splats);
    buildQuadTree(empty, 2, 100, false);
    empty.setHasContent(empty.root(), false);
    selectLod(empty, fromAbove(1000), s);
    EXPECT_EQ(s.entries.size(), 5u);
    EXPECT_EQ(s.loads.size(), 4u);

    // A box never set (or the empty box) is visible everywhere with an unbounded error.
    LodTree unknown(1, Topology::Splats);
    const float inf = std::numeric_limits<float>::infinity();
    const float emptyBox[6] = {inf, inf, inf, -inf, -inf, -inf};
    unknown.setBoundingBox(unknown.root(), emptyBox);
    test::uploadSplats(unknown, unknown.root(), 10);
    unknown.markAsProxy(unknown.root());
    selectLod(unknown, prepared({cameraView({0, 0, 6}, {0, 0, 12})}), s);
    EXPECT_EQ(s.expands.size(), 1u);
}

// A flat tileset: 120,000 tiles under one placeholder root, one in a hundred loaded, one in ten with
// content still to load, the rest empty.
namespace {

constexpr uint32_t kTiles = 120000, kSide = 400;

void buildFlatTree(LodTree& tree)
{
    setBox(tree, tree.root(), {0, 0, -1}, {float(kSide), float(kTiles / kSide), 1});
    tree.setGeometryError(tree.root(), 1000);
    tree.markAsProxy(tree.root());
    for (uint32_t i = 0; i < kTiles; ++i) {
        Voxel* v = tree.createChild(tree.root(), 2 + i);
        const float x = float(i % kSide), y = float(i / kSide);
        setBox(tree, v, {x, y, -0.1f}, {x + 1, y + 1, 0.1f});
        if (i % 100 == 0)
            uploadSplats(tree, v, 1);
        else if (i % 10 == 0)
            tree.setHasContent(v, true);
    }
}

} // namespace

TEST(LodSelect, AFlatTreeOfManyTilesDrawsWhatIsLoadedAndAdmitsTheNearestWithinTheBudget)
{
    LodTree tree(1, Topology::Splats);
    buildFlatTree(tree);
    const auto views = prepared({cameraView({100, -80, 60}, {150, 100, 0})});

    std::vector<uint64_t> loadedVisible, missingVisible;
    for (uint32_t i = 0; i < kTiles; ++i) {
        const Voxel& v = *tree.find(2 + i);
        if (!evaluateVoxel(v, views).visible)
            continue;
        if (v.loaded())
            loadedVisible.push_back(v.id);
        else if (v.hasContent)
            missingVisible.push_back(v.id);
    }
    ASSERT_GT(loadedVisible.size(), 100u);
    ASSERT_LT(loadedVisible.size() + missingVisible.size(), kTiles / 10 + 1);  // some are off screen

    Selection s;
    selectLod(tree, views, s);
    EXPECT_EQ(drawnIds(tree, s), loadedVisible);
    std::vector<uint64_t> loads;
    for (uint32_t e : s.loads)
        loads.push_back(tree.at(s.entries[e].slot).id);
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, missingVisible);
    EXPECT_TRUE(s.expands.empty());
    EXPECT_FALSE(s.budgetLimited);

    // Half the drawn splats fit. Every tile with content counts one splat (the loaded ones have one,
    // the others are estimated at the mean), all have the same error: the nearest are admitted.
    tree.setMaxDrawingVertexCount(uint32_t(s.drawnVertices / 2));
    for (int pass = 0; pass < 2; ++pass) {
        selectLod(tree, views, s);
        SCOPED_TRACE(pass);
        EXPECT_TRUE(s.budgetLimited);
        EXPECT_LE(s.drawnVertices, tree.settings().maxDrawingVertexCount);
        ASSERT_FALSE(s.draw.empty());
        float farthestDrawn = 0, nearestLeftOut = std::numeric_limits<float>::infinity();
        const std::vector<uint64_t> drawn = drawnIds(tree, s);
        for (const SelectionEntry& en : s.entries) {
            const Voxel& v = tree.at(en.slot);
            if (en.slot == 0 || !v.hasContent)
                continue;
            if (std::binary_search(drawn.begin(), drawn.end(), v.id))
                farthestDrawn = std::max(farthestDrawn, en.distance);
        }
        for (uint64_t id : loadedVisible)
            if (!std::binary_search(drawn.begin(), drawn.end(), id))
                nearestLeftOut = std::min(nearestLeftOut, evaluateVoxel(*tree.find(id), views).distance);
        EXPECT_LE(farthestDrawn, nearestLeftOut);
    }
}

// The scheduler's selection holds the shared lock; a change of the render thread waits for it.
TEST(LodSelect, ASelectionOverManyTilesGivesWayToAWaitingChange)
{
    LodTree tree(1, Topology::Splats);
    buildFlatTree(tree);
    const auto views = prepared({cameraView({100, -80, 60}, {150, 100, 0})});
    Selection s;
    std::shared_lock reading(tree.mutex());
    std::thread change([&] { tree.setGeometryError(tree.root(), 999); });
    for (int i = 0; i < 5000 && !tree.writerWaiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(tree.writerWaiting());
    selectLod(tree, views, s, true);
    EXPECT_TRUE(s.abandoned);
    selectLod(tree, views, s);  // the render thread's own selection runs to the end
    EXPECT_FALSE(s.abandoned);
    EXPECT_FALSE(s.draw.empty());
    reading.unlock();
    change.join();
    EXPECT_FALSE(tree.writerWaiting());
    selectLod(tree, views, s, true);
    EXPECT_FALSE(s.abandoned);
}
