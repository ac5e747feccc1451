// The LOD mesh on the recorder: registration and the engine shell, init outputs, expands, loads and
// unloads applied as the runtime's pump would, the setters.
#include "lod/LodFixtures.h"
#include "support/LogCapture.h"

#include "Register/LodRuntimeRegistry.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::BoundMesh;
using test::makeVoxel;

// The recorded calls of the LoD and voxel families, without writer opens and closes.
std::vector<std::string> lodCalls()
{
    // rfind(prefix, 0) == 0 is a starts-with test. Handle-destroy calls are dropped so that
    // expected lists do not depend on when handles are released.
    std::vector<std::string> out;
    for (const rec::Call& c : rec::calls())
        if ((c.name.rfind("hxr3dLodMesh", 0) == 0 || c.name.rfind("hxr3dVoxel", 0) == 0
             || c.name == "hxr3dCreateLodMesh")
            && c.name.find("HandleDestroy") == std::string::npos)
            out.push_back(c.line());
    return out;
}

class SceneBridgeLodMesh : public ::testing::Test
{
protected:
    // A full reset restarts handle numbering, so each test's expected lines can name MW#1, LM#2
    // and so on.
    void SetUp() override { rec::reset(); }
    void TearDown() override {}
};

TEST_F(SceneBridgeLodMesh, RegistrationBuildsTheShellFromTheInfo)
{
    BoundMesh m;
    ASSERT_TRUE(m.bind(test::splatInfo(11)));
    EXPECT_TRUE(m.mesh->isManaged());
    EXPECT_EQ(m.executor->buildCalls, 1);
    EXPECT_NE(LodRuntimeRegistry::instance().findBinding(m.mesh->getId()), nullptr);
    EXPECT_EQ(LodRuntimeRegistry::instance().findBindingByStreamKey(11)->lodMeshId, m.mesh->getId());
    EXPECT_EQ(m.mesh->getSourceAttributes().size(), 3u);
    // The shell is built on the bind's writer MW#1. The info's layout 2 reaches the engine as 1.
    // The root voxel takes the info's box, a geometric error of 1 and no content, and refine mode
    // 1 is sent as true.
    EXPECT_EQ(lodCalls(), (std::vector<std::string>{
                              "hxr3dCreateLodMesh(MW#1, 11, 3) -> LM#2",
                              "hxr3dLodMeshSetLodLayout(MW#1, LM#2, 1)",
                              "hxr3dLodMeshGetRoot(LM#2) -> VX#3",
                              "hxr3dVoxelSetBoundingBox(MW#1, VX#3, [-4, -4, -4, 4, 4, 4])",
                              "hxr3dVoxelSetGeometryError(MW#1, VX#3, 1)",
                              "hxr3dVoxelSetHasContent(MW#1, VX#3, false)",
                              "hxr3dLodMeshSetRefineMode(MW#1, LM#2, true)",
                              "hxr3dLodMeshSetVisibleThreshold(MW#1, LM#2, 10)",
                              "hxr3dLodMeshSetRootSpacing(MW#1, LM#2, 1)",
                              "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#1, LM#2, true, false)",
                          }));
    EXPECT_FALSE(m.mesh->setSource("other")); // managed
    EXPECT_EQ(m.mesh->getSourceLocator(), "memory:" + std::to_string(m.mesh->getId()));

    // A second binding for the same id is refused.
    test::LogCapture log;
    BoundMesh twin;
    // The twin asks for the first mesh's id, so the registry refuses it and Create returns null.
    EXPECT_FALSE(twin.bind(test::splatInfo(12), m.mesh->getId()));
    EXPECT_TRUE(log.contains("[LOD Registry] register executor failed: lodMesh duplicated lodMeshId="));

    const std::uint64_t id = m.mesh->getId();
    // Unregistering tells the executor the mesh id once and drops the stream-key entry. A second
    // unregister finds nothing and returns false.
    EXPECT_TRUE(m.mesh->unregisterBinding());
    EXPECT_EQ(m.executor->released, std::vector<std::uint64_t>{id});
    EXPECT_FALSE(m.mesh->isManaged());
    EXPECT_FALSE(m.mesh->unregisterBinding());
    EXPECT_EQ(LodRuntimeRegistry::instance().findBindingByStreamKey(11), nullptr);
    EXPECT_TRUE(m.mesh->setSource("other"));
    m.mesh.reset();
    twin.mesh.reset();
    // With both meshes gone, the recorder must hold no live engine handle.
    EXPECT_EQ(rec::liveReferences(), 0);
}

TEST_F(SceneBridgeLodMesh, ShellRulesFollowTheInfoAndTheMeshSettings)
{
    struct Case
    {
        const char* label;
        std::uint8_t lodLayout, layoutFlag;
        double infoThreshold, rootSpacing;
        float ownThreshold;
        unsigned vertexCount;
        bool explicitOverlay;
        // Only the lodMesh setter calls are compared here, not the create call or the root voxel's
        // calls.
        std::vector<std::string> expected; // the calls after the root voxel's
    };
    // Worked rows: in row two, the mesh's own threshold 7.5 wins over the info's 100, budget 500
    // adds a vertex-count call, and spacing 2 is sent. Rows with spacing 0, threshold 0 or
    // threshold -5 send no spacing or threshold call.
    const Case cases[] = {
        {"layout 1, info threshold", 1, 0, 100, 0, 0, 0, false,
         {"hxr3dLodMeshSetLodLayout(MW#1, LM#2, 0)", "hxr3dLodMeshSetRefineMode(MW#1, LM#2, false)",
          "hxr3dLodMeshSetVisibleThreshold(MW#1, LM#2, 100)",
          "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#1, LM#2, false, false)"}},
        {"layout 3, own threshold and budget", 3, 0, 100, 2, 7.5f, 500, false,
         {"hxr3dLodMeshSetLodLayout(MW#1, LM#2, 2)", "hxr3dLodMeshSetRefineMode(MW#1, LM#2, false)",
          "hxr3dLodMeshSetVisibleThreshold(MW#1, LM#2, 7.5)", "hxr3dLodMeshSetMaxDrawingVertexCount(MW#1, LM#2, 500)",
          "hxr3dLodMeshSetRootSpacing(MW#1, LM#2, 2)",
          "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#1, LM#2, false, false)"}},
        {"layout 0 with flag, no threshold, explicit overlay", 0, 1, 0, 0, 0, 0, true,
         {"hxr3dLodMeshSetLodLayout(MW#1, LM#2, 0)", "hxr3dLodMeshSetRefineMode(MW#1, LM#2, false)",
          "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#1, LM#2, true, true)"}},
        {"layout 4 without flag", 4, 0, -5, 0, 0, 0, false,
         {"hxr3dLodMeshSetLodLayout(MW#1, LM#2, 1)", "hxr3dLodMeshSetRefineMode(MW#1, LM#2, false)",
          "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#1, LM#2, false, false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rec::reset();
        LodMeshInfo info;
        info.rootId = 5;
        info.lodLayout = c.lodLayout;
        info.layoutFlag = c.layoutFlag;
        info.visibleThreshold = c.infoThreshold;
        info.rootSpacing = c.rootSpacing;
        info.parentTileOverlayDiscard = false;
        auto executor = std::make_shared<test::ScriptedExecutor>();
        executor->info = info;
        // The mesh is made with make_shared, not Create, so its setters can run before any
        // executor is registered.
        auto mesh = std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
        mesh->setVisibleThreshold(c.ownThreshold);
        mesh->setMaxDrawingVertexCount(c.vertexCount);
        if (c.explicitOverlay)
            mesh->setParentTileOverlayDiscardEnabled(true, true);
        // Before registration there is no shell, so no setter may open a writer.
        EXPECT_EQ(rec::count("hxr3dMeshWriter"), 0u); // no shell yet: setters only store
        ASSERT_TRUE(mesh->registerExecutor(executor));
        // The overlay flag read back after registration is the one set explicitly. Otherwise it is
        // the info's false.
        EXPECT_EQ(mesh->getParentTileOverlayDiscardEnabled(), c.explicitOverlay);
        std::vector<std::string> calls; // the mesh's own settings
        for (const std::string& line : lodCalls())
            if (line.rfind("hxr3dLodMeshSet", 0) == 0)
                calls.push_back(line);
        EXPECT_EQ(calls, c.expected);
        mesh.reset();
        // Each case must release every engine handle it made before the next case resets the
        // recorder.
        EXPECT_EQ(rec::liveReferences(), 0);
    }
}

TEST_F(SceneBridgeLodMesh, FailedRegistrationsLeaveNoBinding)
{
    test::LogCapture log;
    BoundMesh m;
    // The executor's build fails, so Create returns null and the registry logs why.
    m.executor->buildSucceeds = false;
    EXPECT_FALSE(m.bind(test::splatInfo(3)));
    EXPECT_TRUE(log.contains("[LOD Registry] register executor failed: buildMeshInfo failed"));

    // The engine gives no root voxel: the shell fails and the binding goes again.
    BoundMesh noRoot;
    // Only the next GetRoot call fails. The shell cannot finish, so the binding is removed again
    // and the executor is told the id was released.
    rec::failNext("hxr3dLodMeshGetRoot");
    const std::uint64_t id = IdManager::getInstance().getId();
    EXPECT_FALSE(noRoot.bind(test::splatInfo(3), id));
    EXPECT_EQ(LodRuntimeRegistry::instance().findBinding(id), nullptr);
    EXPECT_EQ(noRoot.executor->released, std::vector<std::uint64_t>{id});

    auto mesh = std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
    // A null executor is refused outright.
    EXPECT_FALSE(mesh->registerExecutor(nullptr));
    LodMesh unowned(IdManager::getInstance().getId(), PrimitiveTopology(3));
    // A mesh not owned by a shared_ptr throws bad_weak_ptr on registration, since registerExecutor
    // needs a shared reference to the mesh itself.
    EXPECT_THROW(unowned.registerExecutor(std::make_shared<test::ScriptedExecutor>()), std::bad_weak_ptr);
    mesh.reset();
    EXPECT_EQ(rec::liveReferences(), 0);
}

TEST_F(SceneBridgeLodMesh, InitOutputsAreCheckedBeforeTheRootIsApplied)
{
    // This voxel has contentState 0 and an empty payload. Its row expects init to succeed while
    // logging that the root payload is not uploaded.
    LodVoxel withPayload = makeVoxel(7, test::kNoParent, 0);
    withPayload.payload = LodVoxelPayload{};
    const struct {
        const char* label;
        std::uint64_t infoRoot;
        bool success;
        std::vector<LodVoxel> voxels;
        bool expected;
        const char* log;
    } cases[] = {
        {"failed result", 7, false, {makeVoxel(7)}, false, "LodMesh init failed: meshId="},
        {"empty output", 7, true, {}, false, "outputEmpty=true"},
        {"no root", 7, true, {makeVoxel(8, 7)}, false, "LodMesh init failed: root voxel missing or invalid"},
        {"root id 0", 0, true, {makeVoxel(0)}, false, "LodMesh init failed: root voxel missing or invalid"},
        {"root id mismatch", 7, true, {makeVoxel(9)}, false,
         "LodMesh init failed: root voxel id mismatch meshId="},
        {"root with payload", 7, true, {withPayload}, true, "upload root payload can't hold paylod when init()"},
        {"shell made at init", 0, true, {makeVoxel(4, test::kNoParent, 1)}, true, "create lod mesh shell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rec::reset();
        test::LogCapture log;
        BoundMesh m;
        ASSERT_TRUE(m.bind(test::splatInfo(c.infoRoot)));
        // A shell exists right after binding only when the info names a nonzero root id.
        EXPECT_EQ(m.impl().getRuntimeLodMesh() != nullptr, c.infoRoot != 0);
        EXPECT_EQ(m.init(c.voxels, c.success), c.expected);
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_TRUE(m.mesh->isManaged()); // a failed init leaves the binding
        // A root slot exists exactly when init succeeded.
        EXPECT_EQ(m.impl().rootSlot() >= 0, c.expected);
        m.mesh.reset();
        EXPECT_EQ(rec::liveReferences(), 0);
    }
}

TEST_F(SceneBridgeLodMesh, TheRootTakesItsContentFromTheInitVoxel)
{
    BoundMesh m;
    LodMeshInfo info = test::splatInfo(1);
    info.spatialDensityEnabled = true;
    info.spatialDensity = 2.5;
    ASSERT_TRUE(m.bind(info));
    // clearCalls drops the recorded calls but keeps handle numbering running. The init writer is
    // therefore MW#4, after the bind's MW#1, LM#2 and VX#3.
    rec::clearCalls();
    ASSERT_TRUE(m.init({makeVoxel(1, test::kNoParent, 0)}));
    // The root takes the init voxel's box and error, not the info's. Content state 0 marks it as a
    // proxy with content, and the enabled density 2.5 is sent.
    EXPECT_EQ(lodCalls(), (std::vector<std::string>{
                              "hxr3dLodMeshGetRoot(LM#2) -> VX#3",
                              "hxr3dVoxelSetBoundingBox(MW#4, VX#3, [-1, -2, -3, 1, 2, 3])",
                              "hxr3dVoxelSetGeometryError(MW#4, VX#3, 0.5)",
                              "hxr3dVoxelMarkAsProxy(MW#4, VX#3)",
                              "hxr3dVoxelSetHasContent(MW#4, VX#3, true)",
                              "hxr3dVoxelSetSpatialDensity(MW#4, VX#3, 2.5)",
                          }));
}

TEST_F(SceneBridgeLodMesh, AMaterializedDeepVoxelBringsItsAncestorsRootSideFirst)
{
    BoundMesh m;
    ASSERT_TRUE(m.ready());
    rec::clearCalls();
    PumpStats stats;
    // 2 under the root, 3 under 2, 4 under 3; only 4 asks to be materialised, listed first.
    ASSERT_TRUE(m.apply({}, {makeVoxel(4, 3, 2, true), makeVoxel(3, 2, 1), makeVoxel(2, 1, 1)}, {}, &stats));
    std::vector<std::string> creates = rec::lines("hxr3dVoxelCreateChild");
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_NE(creates[0].find(", 2) -> "), std::string::npos) << creates[0];
    EXPECT_NE(creates[1].find(", 3) -> "), std::string::npos) << creates[1];
    EXPECT_NE(creates[2].find(", 4) -> "), std::string::npos) << creates[2];
    // The child of the root hangs under the engine root; the others under their parents.
    EXPECT_NE(creates[1].find(creates[0].substr(creates[0].find("-> ") + 3)), std::string::npos);
    EXPECT_EQ(stats.processedVoxelMaterializations, 3u);
    EXPECT_NE(m.impl().runtimeVoxel(m.impl().findVoxelIndex(4)), nullptr);

    // Known voxels are not made again.
    rec::clearCalls();
    // Re-sending a voxel that already has an engine voxel creates nothing.
    ASSERT_TRUE(m.apply({}, {makeVoxel(4, 3, 2, true)}, {}));
    EXPECT_EQ(rec::count("hxr3dVoxelCreateChild"), 0u);
    m.mesh.reset();
    EXPECT_EQ(rec::liveReferences(), 0);
}

// The topology parent slots a full pass over the table gives: the parent's slot by id, the first slot
// without one is the root, and the root's children (and the root) hang under the engine root.
struct ReferenceTopology
{
    // Ids in the order first seen, which is the slot order the mesh is expected to use.
    std::vector<std::uint64_t> ids; // slot order
    std::map<std::uint64_t, std::pair<bool, std::uint64_t>> parents;

    void store(const LodVoxel& v)
    {
        // A repeated id keeps its first slot, but its parent is replaced by the latest one.
        if (!parents.count(v.id))
            ids.push_back(v.id);
        parents[v.id] = {v.hasParent, v.parentId};
    }
    // Worked case: ids [1, 5, 6] with 5 under unknown 3 and 6 under 5. Slot 0 is the root, slot 1
    // stays -1 because its parent is unknown, and slot 2 points at 1, giving [-1, -1, 1].
    std::vector<std::int32_t> topologyParents() const
    {
        std::map<std::uint64_t, std::int32_t> slotOf;
        for (std::size_t i = 0; i < ids.size(); ++i)
            slotOf[ids[i]] = std::int32_t(i);
        std::vector<std::int32_t> parentSlot(ids.size(), -1);
        std::int32_t root = -1;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto& [has, parent] = parents.at(ids[i]);
            if (has && slotOf.count(parent))
                parentSlot[i] = slotOf[parent];
            if (parentSlot[i] < 0 && root < 0)
                root = std::int32_t(i);
        }
        // Slots that point at the root become -1, so the root's children read like the root
        // itself.
        for (std::int32_t& p : parentSlot)
            p = p == root && root >= 0 ? -1 : p;
        return parentSlot;
    }
};

TEST_F(SceneBridgeLodMesh, ExpandBatchesLinkAsAFullPassWould)
{
    // Each row: batches of (id, parent) applied in turn; kNoParent for none.
    using Batch = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        const char* label;
        std::vector<Batch> batches;
    } cases[] = {
        {"children before their parents", {{{5, 3}, {6, 5}}, {{3, 2}}, {{2, 1}}}},
        {"a voxel moved to another parent", {{{2, 1}, {3, 1}, {4, 2}}, {{4, 3}}, {{3, 2}}}},
        {"the root takes a parent: the next parentless slot is the root",
         {{{2, 1}, {3, 9}, {4, 3}}, {{1, 2}}, {{9, 4}}}},
        {"a batch repeats an id", {{{2, 1}, {2, 1}, {3, 2}, {3, 1}}}},
        {"parents of several orphans arrive in one batch", {{{7, 6}, {8, 6}, {9, 7}}, {{6, 1}, {10, 9}}}},
    };
    // Each case starts from a fresh mesh holding only root 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BoundMesh m;
        ASSERT_TRUE(m.ready());
        ReferenceTopology reference;
        reference.store(makeVoxel(1));
        for (const Batch& batch : c.batches) {
            std::vector<LodVoxel> expands;
            for (const auto& [id, parent] : batch) {
                expands.push_back(makeVoxel(id, parent, 2));
                reference.store(expands.back());
            }
            ASSERT_TRUE(m.apply({}, expands, {}));
            // After every batch, the mesh's parent slots must match a full recomputation from
            // everything sent so far.
            const std::vector<std::int32_t> expected = reference.topologyParents();
            std::vector<std::int32_t> actual;
            for (std::size_t slot = 0; slot < expected.size(); ++slot)
                actual.push_back(m.impl().topologyParentSlot(std::int32_t(slot)));
            EXPECT_EQ(actual, expected);
            // Slots follow first appearance, so a voxel that moves or repeats keeps its slot.
            for (std::size_t slot = 0; slot < reference.ids.size(); ++slot)
                EXPECT_EQ(m.impl().findVoxelIndex(reference.ids[slot]), std::int32_t(slot));
        }
    }
}

TEST_F(SceneBridgeLodMesh, AHundredThousandChildrenOfTheRootInOneBatch)
{
    constexpr std::uint64_t kChildren = 100000;
    BoundMesh m;
    ASSERT_TRUE(m.ready());
    std::vector<LodVoxel> expands;
    for (std::uint64_t id = 2; id < 2 + kChildren; ++id)
        expands.push_back(makeVoxel(id, 1, 2, true));
    // The last child again, under the first one: it moves, the others stay under the root.
    expands.push_back(makeVoxel(kChildren + 1, 2, 2, false));
    rec::clearCalls();
    PumpStats stats;
    // entryVisits counts reads of voxel entries. Its growth bounds the work a batch does.
    std::uint64_t visits = m.impl().entryVisits();
    ASSERT_TRUE(m.apply({}, expands, {}, &stats));
    // Each voxel of the batch is read a few times (stored, linked, derived, walked up), never once per
    // voxel already touched.
    EXPECT_LE(m.impl().entryVisits() - visits, 5 * (kChildren + 2));
    EXPECT_EQ(stats.processedVoxelMaterializations, kChildren);
    EXPECT_EQ(rec::count("hxr3dVoxelCreateChild"), kChildren);
    const std::int32_t moved = m.impl().findVoxelIndex(kChildren + 1);
    EXPECT_EQ(m.impl().topologyParentSlot(moved), m.impl().findVoxelIndex(2));
    for (std::uint64_t id = 2; id < kChildren + 1; ++id)
        ASSERT_EQ(m.impl().topologyParentSlot(m.impl().findVoxelIndex(id)), -1) << id;

    // A later batch adds to the tree without disturbing it, for the cost of what it brings.
    visits = m.impl().entryVisits();
    ASSERT_TRUE(m.apply({}, {makeVoxel(kChildren + 2, kChildren + 1, 2, true)}, {}));
    // A one-voxel batch must cost at most 8 reads, however large the tree already is.
    EXPECT_LE(m.impl().entryVisits() - visits, 8u) << "a batch of one reads the tree";
    EXPECT_EQ(m.impl().topologyParentSlot(m.impl().findVoxelIndex(kChildren + 2)), moved);
    // Voxel 7, a plain child of the root, is still under the engine root after the later batch.
    EXPECT_EQ(m.impl().topologyParentSlot(m.impl().findVoxelIndex(7)), -1);
}

// An expanded node answers about itself too: a report of its content (no parent, no box, no error) or
// its own payload (a box, a parent flag without the parent's id). Either leaves it where it is, for a
// child of the root as for a node deeper down (the root of a nested document).
TEST_F(SceneBridgeLodMesh, AnExpandedNodesAnswerAboutItselfKeepsItsPlace)
{
    // A content report carries only an id, content state 1 and materialise. It has no parent, a
    // zero box and no error.
    const auto contentReport = [](std::uint64_t id) {
        LodVoxel self;
        self.id = id;
        self.contentState = 1;
        self.materialize = 1;
        return self;
    };
    const auto ownPayload = [](std::uint64_t id) {
        // A parent of 0 sets hasParent true with parentId 0, which is the parent flag without the
        // parent's real id.
        LodVoxel self = makeVoxel(id, 0);
        self.bounds[3] = 7; // its decoded box
        return self;
    };
    const struct {
        const char* label;
        std::function<LodVoxel(std::uint64_t)> self;
    } cases[] = {{"content report", contentReport}, {"own payload", ownPayload}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::LogCapture log;
        BoundMesh m;
        ASSERT_TRUE(m.ready({2, 3}));
        // The root, a child of the root and a grandchild are expanded in turn, each answering about itself.
        ASSERT_TRUE(m.apply({}, {makeVoxel(4, 1, 2, true), c.self(1)}, {}));
        ASSERT_TRUE(m.apply({}, {makeVoxel(5, 2, 2, true), makeVoxel(6, 2, 2, true), c.self(2)}, {}));
        rec::clearCalls();
        ASSERT_TRUE(m.apply({}, {makeVoxel(7, 5, 2, true), c.self(5)}, {}));
        ASSERT_TRUE(m.apply({}, {makeVoxel(8, 5, 2, true), makeVoxel(9, 2, 2, true)}, {}));

        const auto slot = [&](std::uint64_t id) { return m.impl().findVoxelIndex(id); };
        // After all four batches the root slot is still voxel 1's, and each node sits under the
        // parent it was first given.
        EXPECT_EQ(m.impl().rootSlot(), slot(1));
        for (std::uint64_t id : {2, 3, 4})
            EXPECT_EQ(m.impl().topologyParentSlot(slot(id)), -1) << id;
        EXPECT_EQ(m.impl().topologyParentSlot(slot(5)), slot(2));
        EXPECT_EQ(m.impl().topologyParentSlot(slot(7)), slot(5));
        EXPECT_EQ(m.impl().topologyParentSlot(slot(8)), slot(5));
        // No answer about a node itself may be logged as a topology mismatch.
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("mismatch"), std::string::npos) << line;
        // The grandchild's engine voxel keeps a box: a report without one sends none.
        for (const std::string& box : rec::lines("hxr3dVoxelSetBoundingBox"))
            EXPECT_EQ(box.find("[0, 0, 0, 0, 0, 0]"), std::string::npos) << box;
    }
}

// An expand answer that describes a known placeholder as none (its expansion failed for good, or gave
// nothing to draw) clears the engine voxel's mark, so that the engine asks for no more expansions of it.
// An answer that keeps the mark, a new voxel without one and a load answer clear nothing.
TEST_F(SceneBridgeLodMesh, AnAnswerEndingAPlaceholderClearsItsMark)
{
    const auto placeholder = [](std::uint64_t id, std::uint8_t contentState, bool proxy) {
        // Each placeholder hangs under root 1, asks to be materialised and carries the given proxy
        // flag.
        LodVoxel v = makeVoxel(id, 1, contentState, true);
        v.proxy = proxy ? 1 : 0;
        return v;
    };
    BoundMesh m;
    ASSERT_TRUE(m.ready());
    // Voxels 2 and 3 start as proxies with content state 2.
    ASSERT_TRUE(m.apply({}, {placeholder(2, 2, true), placeholder(3, 2, true)}, {}));
    // The engine handle of a voxel is read from its create line, which ends in ", <id>) ->
    // <handle>". A voxel never created gives "none".
    const auto engineVoxel = [&](std::uint64_t id) {
        for (const std::string& line : rec::lines("hxr3dVoxelCreateChild"))
            if (line.find(", " + std::to_string(id) + ") -> ") != std::string::npos)
                return line.substr(line.find("-> ") + 3);
        return std::string("none");
    };
    const std::string failed = engineVoxel(2);
    rec::clearCalls();
    // In this batch, 3 keeps its mark and 2 turns into state 1 without the mark. 4 is new without
    // one, and the load of 3 drops the mark. Only 2's answer may clear anything.
    ASSERT_TRUE(m.apply({}, {placeholder(3, 2, true), placeholder(2, 1, false), placeholder(4, 2, false)},
                        {placeholder(3, 1, false)}));
    const std::vector<std::string> cleared = rec::lines("hxr3dVoxelClearProxy");
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_NE(cleared[0].find(failed + ")"), std::string::npos) << cleared[0] << " is not " << failed;
    // Told again, it stays cleared without another call.
    rec::clearCalls();
    // Voxel 2's mark is already cleared, so repeating the same answer sends no second clear call.
    ASSERT_TRUE(m.apply({}, {placeholder(2, 1, false)}, {}));
    EXPECT_TRUE(rec::lines("hxr3dVoxelClearProxy").empty());
}

TEST_F(SceneBridgeLodMesh, LoadsKeepTheTopologyAndUnloadsKeepTheVoxel)
{
    test::LogCapture log;
    BoundMesh m;
    ASSERT_TRUE(m.ready({2, 3}));
    rec::clearCalls();
    // Voxel 3 was expanded under 1, but this load names 2. The load is still uploaded and a
    // mismatch is logged, and the known parent is kept.
    LodVoxel moved = makeVoxel(3, 2); // known under 1
    moved.payload = LodVoxelPayload{};
    moved.payload->attributes.push_back(
        test::attribute(test::layout("POSITION", 1, 3), test::bytesOf(test::sequence(6))));
    PumpStats stats;
    // The payload is 6 floats, or 24 bytes, against a budget of 10. The unsigned budget must stop
    // at 0 instead of wrapping around.
    stats.budgetPayloadBytes = 10;
    ASSERT_TRUE(m.apply({}, {}, {moved, makeVoxel(99, 1)}, &stats)); // 99 is unknown: skipped
    EXPECT_TRUE(log.contains("LodMesh load topology mismatch: handle=3 knownParent=1 loadParent=2"));
    EXPECT_EQ(rec::count("hxr3dVoxelSetSemanticBuffer"), 1u);
    EXPECT_EQ(stats.processedPayloadUploads, 1u);
    EXPECT_EQ(stats.processedPayloadBytes, 24u);
    EXPECT_EQ(stats.budgetPayloadBytes, 0u); // not below 0
    EXPECT_FALSE(m.lastLoads[0].payload.has_value()); // released once uploaded
    EXPECT_EQ(m.impl().findVoxelIndex(99), -1);
    const std::int32_t slot = m.impl().findVoxelIndex(3);

    rec::clearCalls();
    const auto voxel = m.impl().runtimeVoxel(slot);
    // Unloading 3 clears its attributes but keeps its engine voxel and slot. Unknown id 42 is
    // ignored.
    ASSERT_TRUE(m.apply({3, 42}, {}, {}));
    const std::vector<std::string> cleared = rec::lines("hxr3dVoxelClearAttributes");
    ASSERT_EQ(cleared.size(), 1u); // 42 is unknown
    EXPECT_NE(cleared[0].find(rec::name(voxel)), std::string::npos) << cleared[0];
    EXPECT_EQ(rec::count("hxr3dVoxelHandleDestroy"), 0u);
    EXPECT_EQ(m.impl().runtimeVoxel(slot), voxel);
    EXPECT_EQ(m.impl().findVoxelIndex(3), slot);

    // Without a shell nothing is applied.
    BoundMesh bare;
    // Root id 0 means no shell at bind, so a stream batch cannot be applied.
    ASSERT_TRUE(bare.bind(test::splatInfo(0)));
    EXPECT_FALSE(bare.apply({}, {makeVoxel(2, 1)}, {}));
}

TEST_F(SceneBridgeLodMesh, SettersStoreSaneValuesAndReachTheShell)
{
    auto mesh = std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
    const struct {
        float given, stored;
    } thresholds[] = {{-1.f, 0.f}, {std::nanf(""), 0.f}, {0.f, 0.f}, {12.5f, 12.5f}};
    for (const auto& t : thresholds) {
        mesh->setVisibleThreshold(t.given);
        EXPECT_EQ(mesh->getVisibleThreshold(), t.stored) << t.given;
    }
    // Before any info exists, the density is dropped and no writer is opened.
    mesh->setSpatialDensity(3.0); // no info yet: ignored
    EXPECT_EQ(rec::count("hxr3dMeshWriter"), 0u);

    BoundMesh m;
    LodMeshInfo info = test::splatInfo(1);
    info.spatialDensityEnabled = true;
    ASSERT_TRUE(m.bind(info));
    rec::clearCalls();
    // Non-finite densities change nothing in the engine. 0.25 is stored in the info and sent.
    m.mesh->setSpatialDensity(std::nan(""));
    m.mesh->setSpatialDensity(INFINITY);
    EXPECT_EQ(rec::count("hxr3dLodMeshSetSpatialDensity"), 0u);
    m.mesh->setSpatialDensity(0.25);
    EXPECT_EQ(m.impl().info()->spatialDensity, 0.25);
    // The negative threshold reaches the shell as 0, as the expected list shows.
    m.mesh->setVisibleThreshold(-3);
    m.mesh->setMaxDrawingVertexCount(9);
    m.mesh->setParentTileOverlayDiscardEnabled(false, true);
    // Each setter writes through its own writer, MW#4 to MW#7, each destroyed after its call.
    EXPECT_EQ(lodCalls(), (std::vector<std::string>{
                              "hxr3dLodMeshSetSpatialDensity(MW#4, LM#2, 0.25)",
                              "hxr3dLodMeshSetVisibleThreshold(MW#5, LM#2, 0)",
                              "hxr3dLodMeshSetMaxDrawingVertexCount(MW#6, LM#2, 9)",
                              "hxr3dLodMeshSetParentTileOverlayDiscardEnabled(MW#7, LM#2, false, true)",
                          }));
    EXPECT_EQ(rec::count("hxr3dMeshWriterHandleDestroy"), 4u); // each on a writer of its own
    // The fragment-discard getter reports the second argument given to the overlay setter.
    EXPECT_TRUE(m.mesh->getParentTileOverlayFragmentDiscardEnabled());
    EXPECT_EQ(m.mesh->getMaxDrawingVertexCount(), 9u);
}

TEST_F(SceneBridgeLodMesh, StreamingChainsCreateVoxelsByParentSlot)
{
    BoundMesh m;
    ASSERT_TRUE(m.bind(test::splatInfo(1)));
    hxr3d::HxrMeshWriteContext writer;
    const Hxr3dVoxelHandle none = nullptr;
    // The out slots start at 5 so the test can see them overwritten, with -1 on refusal.
    std::int32_t rootSlot = 5, childSlot = 5, badSlot = 5;
    // The root has no parent handle, and its parent slot is uint32 -1.
    ASSERT_TRUE(m.impl().createVoxelByParent(makeVoxel(1), writer, none, std::uint32_t(-1), rootSlot));
    EXPECT_EQ(rootSlot, m.impl().rootSlot());
    const auto root = m.impl().runtimeVoxel(rootSlot);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(m.impl().createVoxelByParent(makeVoxel(2), writer, root, std::uint32_t(rootSlot), childSlot));
    EXPECT_EQ(m.impl().findVoxelIndex(2), childSlot);
    // A parent slot outside the table, or no outer parent: refused.
    EXPECT_FALSE(m.impl().createVoxelByParent(makeVoxel(3), writer, root, 40, badSlot));
    EXPECT_EQ(badSlot, -1);
    // A valid parent slot without an engine parent handle is refused too.
    EXPECT_FALSE(m.impl().createVoxelByParent(makeVoxel(3), writer, none, std::uint32_t(childSlot), badSlot));
}

} // namespace
} // namespace mervik::SceneBridge
