// Scenes and their node trees over the recorder: the node table, the tree, the mirrors' engine calls,
// write batches, matrices, bounds, backgrounds and the order of destruction.
#include "support/LogCapture.h"
#include "support/TestIds.h"

#include "Register/LodRuntimeRegistry.h"
#include "Register/RenderContextRegistry.h"
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/PayloadNode2dImpl.h"
#include "SceneGraphic/PayloadNode3dImpl.h"
#include "SceneGraphic/SceneWriteBatchScope.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Texture.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Matrix2d;
using geometry::Matrix3d;
using geometry::Vector3d;

using test::freshId;

// Casts a scene's root, held as a plain Node pointer, to SceneNode; the result is null when the
// object is not a SceneNode, which the caller's ASSERT_TRUE catches.
std::shared_ptr<SceneNode> asSceneNode(const std::shared_ptr<Node>& node)
{
    return std::dynamic_pointer_cast<SceneNode>(node);
}

// Reaches the protected setId of any SceneNode.
struct NodeAccess : SceneNode
{
    // Names setId through the derived class, where protected access is allowed, and gets a pointer
    // to a SceneNode member; calling through that pointer works on any SceneNode, not only
    // NodeAccess objects. Returns whatever setId reports.
    static bool retag(SceneNode& node, std::uint64_t id)
    {
        bool (SceneNode::*setter)(const std::uint64_t&) = &NodeAccess::setId;
        return (node.*setter)(id);
    }
};

// Gives the recorder's name for the node's engine handle, so tests can look for it in recorded
// call lines. The 3D payload wins; otherwise the 2D payload is used unchecked, so the node must
// have one of the two.
std::string engineName(const SceneNode& node)
{
    if (node.payload3d())
        return rec::name(node.payload3d()->engineNode()->handle());
    return rec::name(node.payload2d()->engineNode()->handle());
}

// Keeps the order of the input; callers sort both sides when the order is not what they check.
std::vector<std::uint64_t> ids(const std::vector<std::shared_ptr<Node>>& nodes)
{
    std::vector<std::uint64_t> out;
    for (const auto& n : nodes)
        out.push_back(n->getId());
    return out;
}

// Each test starts with an empty recorder, so counts and line lists only see calls made by that
// test.
class SceneTree : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
};

// ---- The node table and the tree -------------------------------------------------------------------

TEST_F(SceneTree, NodeTableAndTree)
{
    // The root shares the scene's id and is kept apart from the id table, so getNode on the scene
    // id returns null.
    Scene scene(freshId(), SceneType::Scene3d);
    ASSERT_TRUE(scene.isValid());
    auto root = asSceneNode(scene.getRoot());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getId(), scene.getId());
    EXPECT_EQ(scene.getNode(scene.getId()), nullptr) << "the root is not in the table";

    auto a = scene.createNode();
    EXPECT_EQ(scene.getNode(a->getId()), a);
    // A created node is linked below the root at once.
    EXPECT_EQ(a->getParent(), root.get());

    // Id 0 is ignored; a second add of one node leaves one entry and one child link.
    scene.addNode(nullptr);
    // a is already in the table and below the root; the second add must not create a second child
    // link, so the root still has one child.
    scene.addNode(a);
    EXPECT_EQ(root->getChildCount(), 1u);

    // removeNode: the subtree leaves the table but stays intact; unknown ids do nothing.
    auto b = scene.createNode();
    auto b1 = scene.createNode();
    auto b2 = scene.createNode();
    b->addChild(b1);
    b->addChild(b2);
    // b1 and b2 went below b, so the root holds only a and b.
    EXPECT_EQ(root->getChildCount(), 2u);
    // A fresh id is known to no table, so this call must leave everything as it is.
    scene.removeNode(freshId());
    // Removing b takes b1 and b2 out of the table too, cuts b from the root, and keeps b's own
    // child links.
    scene.removeNode(b->getId());
    EXPECT_EQ(scene.getNode(b->getId()), nullptr);
    EXPECT_EQ(scene.getNode(b1->getId()), nullptr);
    EXPECT_EQ(scene.getNode(b2->getId()), nullptr);
    EXPECT_EQ(b->getChildCount(), 2u);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b1->getParent(), b.get());
    EXPECT_EQ(root->getChildCount(), 1u);

    // clear with nodes two levels deep: the table empties, the deeper links stay.
    auto c = scene.createNode();
    auto c1 = scene.createNode();
    c->addChild(c1);
    // Resizing runs before clear, and the checks below show that clear still empties the table
    // afterwards.
    scene.resizeNode(64);
    scene.clear();
    // Both a and c were direct children of the root, and clear removed both links.
    EXPECT_EQ(root->getChildCount(), 0u);
    EXPECT_EQ(scene.getNode(c->getId()), nullptr);
    EXPECT_EQ(scene.getNode(c1->getId()), nullptr);
    // c1 was only below c, and clear does not cut that link.
    EXPECT_EQ(c1->getParent(), c.get());
}

TEST_F(SceneTree, ChildrenMoveBetweenParents)
{
    Scene scene(freshId(), SceneType::Scene3d);
    auto p = scene.createNode(), q = scene.createNode(), child = scene.createNode();
    p->addChild(child);
    // Clearing here keeps the first attach out of the log, so only the calls made by the move are
    // counted.
    rec::clearCalls();
    q->addChild(child);
    EXPECT_EQ(p->getChildCount(), 0u);
    EXPECT_EQ(q->getChildCount(), 1u);
    EXPECT_EQ(child->getParent(), q.get());
    const std::string childNode = engineName(*child);
    // Detached below the old parent, attached below the new one.
    EXPECT_EQ(rec::lines("hxr3dDetachNode").size(), 1u);
    ASSERT_EQ(rec::lines("hxr3dAttachNode").size(), 1u);
    // The attach line names the new parent's engine node first and the child's second.
    EXPECT_NE(rec::lines("hxr3dAttachNode")[0].find(engineName(*q) + ", " + childNode), std::string::npos)
        << rec::lines("hxr3dAttachNode")[0];

    // Empty pointers and unknown ids change nothing; removing a real child clears its parent.
    q->addChild(nullptr);
    q->removeChild(freshId());
    EXPECT_EQ(q->getChildCount(), 1u);
    q->removeChild(child->getId());
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(q->getChildCount(), 0u);

    // A 3D node below a 2D node: in the table, no engine link.
    Scene flat(freshId(), SceneType::Scene2d);
    auto flatNode = flat.createNode();
    rec::clearCalls();
    flatNode->addChild(child);
    EXPECT_TRUE(flatNode->isChildExist(child->getId()));
    EXPECT_EQ(rec::count("hxr3dAttachNode") + rec::count("hxr2dAttachNode"), 0u);
}

TEST_F(SceneTree, CyclesAreRefusedAndUnsharedParentsThrowFirst)
{
    Scene scene(freshId(), SceneType::Scene3d);
    auto a = scene.createNode(), b = scene.createNode();
    a->addChild(b);
    // Captures log output from here on; each refused cycle below is expected to log one line.
    test::LogCapture log;
    // A node cannot be its own child; the call is refused and a keeps its place below the root.
    a->addChild(a);
    b->addChild(a); // a is b's parent
    EXPECT_EQ(a->getParent(), scene.getRoot().get());
    EXPECT_EQ(b->getParent(), a.get());
    EXPECT_EQ(b->getChildCount(), 0u);
    // One log line for the self-add and one for the ancestor-add.
    EXPECT_EQ(log.lines().size(), 2u);

    // A copy is not owned by a shared pointer: it throws before b leaves a.
    SceneNode copy(*a);
    // std::bad_weak_ptr is what the standard library throws when a shared pointer is asked for an
    // object that has no owning shared pointer.
    EXPECT_THROW(copy.addChild(b), std::bad_weak_ptr);
    EXPECT_EQ(b->getParent(), a.get());
    EXPECT_TRUE(a->isChildExist(b->getId()));
}

TEST_F(SceneTree, LeavesAreCurrentAndNetVisibilityFollowsAncestors)
{
    Scene scene(freshId(), SceneType::Scene3d);
    auto top = scene.createNode();
    auto a = scene.createNode(), b = scene.createNode(), a1 = scene.createNode();
    top->addChild(a);
    top->addChild(b);
    a->addChild(a1);
    // Tree: top has children a and b, and a has child a1; the leaves are b and a1.
    auto leaves = ids(top->getAllLeafChildrenRecursion());
    std::sort(leaves.begin(), leaves.end());
    std::vector<std::uint64_t> want{b->getId(), a1->getId()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(leaves, want);

    // Adding below the leaf b: b is a leaf no more, its child is one.
    auto b1 = scene.createNode();
    b->addChild(b1);
    leaves = ids(top->getAllLeafChildrenRecursion());
    std::sort(leaves.begin(), leaves.end());
    want = {a1->getId(), b1->getId()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(leaves, want);
    // A node with no children gives an empty list, not itself.
    EXPECT_TRUE(b1->getAllLeafChildrenRecursion().empty());

    // Net visibility needs the node and every ancestor to be visible.
    EXPECT_TRUE(a1->isNetVisible());
    top->setVisible(false);
    // The node's own flag is untouched; only the derived net value changes with top.
    EXPECT_TRUE(a1->isVisible());
    EXPECT_FALSE(a1->isNetVisible());
    EXPECT_FALSE(top->isNetVisible());
    top->setVisible(true);
    EXPECT_TRUE(a1->isNetVisible());
}

TEST_F(SceneTree, SetIdRekeysEveryTable)
{
    Scene scene(freshId(), SceneType::Scene3d);
    auto parent = scene.createNode(), node = scene.createNode();
    parent->addChild(node);
    const std::uint64_t oldId = node->getId(), newId = freshId();

    // Id 0 is refused.
    EXPECT_FALSE(NodeAccess::retag(*node, 0));
    rec::clearCalls();
    // Setting the same id succeeds but sends no business-id call to the engine.
    EXPECT_TRUE(NodeAccess::retag(*node, oldId));
    EXPECT_EQ(rec::count("hxr3dSetNodeBusinessId"), 0u);

    // A new id rekeys the scene table and the parent's child table and sends one business-id call.
    EXPECT_TRUE(NodeAccess::retag(*node, newId));
    EXPECT_EQ(node->getId(), newId);
    EXPECT_EQ(scene.getNode(newId), node);
    EXPECT_EQ(scene.getNode(oldId), nullptr);
    EXPECT_EQ(parent->getChild(newId), node);
    EXPECT_FALSE(parent->isChildExist(oldId));
    EXPECT_EQ(rec::lines("hxr3dSetNodeBusinessId").size(), 1u);

    // The parent mirror follows too: removing by the new id detaches the engine node.
    rec::clearCalls();
    // The parent's engine-side record was rekeyed as well, since removing by the new id still
    // sends the detach.
    parent->removeChild(newId);
    EXPECT_EQ(rec::count("hxr3dDetachNode"), 1u);
}

TEST_F(SceneTree, ADuplicateSceneIdIsRefused)
{
    const std::uint64_t id = freshId();
    Scene first(id, SceneType::Scene3d);
    auto node = first.createNode();
    test::LogCapture log;
    {
        // The second scene reuses the first id with another type; it stays invalid, reports id 0,
        // has no root and creates no nodes.
        Scene second(id, SceneType::Scene2d);
        EXPECT_FALSE(second.isValid());
        EXPECT_EQ(second.getId(), 0u);
        EXPECT_EQ(second.getRoot(), nullptr);
        EXPECT_EQ(second.createNode(), nullptr);
        // The refusal logs exactly one error-level record.
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].level, spdlog::level::err);
    }
    EXPECT_TRUE(first.isValid());
    // After the refused scene is destroyed, the first scene's entries in both registries are still
    // there, and the 3D type is unchanged.
    EXPECT_NE(SceneRuntimeRegistry::instance().findScene3d(id), nullptr);
    EXPECT_EQ(RenderContextRegistry::instance().find(id)->getSceneType(), SceneType::Scene3d);
    EXPECT_EQ(first.getNode(node->getId()), node);
}

TEST_F(SceneTree, TheLodRuntimeFindsScenesById)
{
    auto scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    LodRuntimeRegistry::instance().registerScene(scene);
    // The registry hands back the same shared pointer it was given.
    EXPECT_EQ(LodRuntimeRegistry::instance().findScene(scene->getId()), scene);
    const std::uint64_t id = scene->getId();
    scene.reset();
    // Once the last owner drops the scene, a lookup by its id gives null.
    EXPECT_EQ(LodRuntimeRegistry::instance().findScene(id), nullptr);
}

// ---- Write batches ---------------------------------------------------------------------------------

TEST_F(SceneTree, BatchesRouteWritesToTheInnermostScope)
{
    const std::uint64_t id = freshId();
    Scene scene(id, SceneType::Scene3d);
    rec::clearCalls();
    std::string outer, inner;
    {
        // Opening a scope makes a writer set that findActive finds by scene id; outer holds the
        // recorder name of its 3D writer.
        SceneWriteBatchScope outerScope(id);
        outer = rec::name(SceneWriteBatchScope::findActive(id)->scene3d.get());
        auto node = scene.createNode();
        const auto created = rec::lines("hxr3dCreateChildNode");
        ASSERT_EQ(created.size(), 1u);
        // Node creation passes the active batch's writer as the first argument, with no writer of
        // its own.
        EXPECT_EQ(created[0].find("hxr3dCreateChildNode(" + outer), 0u) << created[0];
        ASSERT_EQ(rec::lines("hxr3dSetNodeBusinessId").size(), 1u);
        // The business id goes through the same writer; the arguments are writer, engine node,
        // then the decimal id.
        EXPECT_EQ(rec::lines("hxr3dSetNodeBusinessId")[0],
                  "hxr3dSetNodeBusinessId(" + outer + ", " + engineName(*node) + ", " + std::to_string(node->getId())
                      + ")");
        {
            // A second scope on the same id hides the outer one while it is open.
            SceneWriteBatchScope innerScope(id);
            inner = rec::name(SceneWriteBatchScope::findActive(id)->scene3d.get());
            node->setVisible(false);
            EXPECT_EQ(rec::lines("hxr3dSetNodeVisible").back().find("hxr3dSetNodeVisible(" + inner), 0u);
        }
        // After the inner scope closes, writes go to the outer writer again, so scopes nest like a
        // stack for each id.
        node->setVisible(true);
        EXPECT_EQ(rec::lines("hxr3dSetNodeVisible").back().find("hxr3dSetNodeVisible(" + outer), 0u);
        // Only the two scopes opened writers so far.
        EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 2u);
        // The node is removed while the outer scope is still open.
        scene.removeNode(node->getId());
    }
    // Closing the last scope leaves nothing active for the id.
    EXPECT_EQ(SceneWriteBatchScope::findActive(id), nullptr);

    // Without a scope every write opens and closes one writer: the engine node, its link below the
    // root, the layer.
    rec::clearCalls();
    auto node = scene.createNode();
    node->setLayerMask(0x8000);
    EXPECT_EQ(node->getLayerMask(), 0x8000);
    // Each of the three unbatched writes opens a writer and destroys it, so the two counts match.
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 3u);
    EXPECT_EQ(rec::count("hxr3dSceneWriterHandleDestroy"), 3u);
}

TEST_F(SceneTree, ABatchOpenedBeforeItsSceneUsesOneOffWriters)
{
    const std::uint64_t id = freshId();
    SceneWriteBatchScope early(id);
    // The set exists, but its 3D writer is empty because no engine scene existed for the id when
    // the scope opened.
    EXPECT_FALSE(SceneWriteBatchScope::findActive(id)->scene3d);
    Scene scene(id, SceneType::Scene3d);
    rec::clearCalls();
    auto node = scene.createNode();
    EXPECT_TRUE(node->isValid());
    for (const auto& line : rec::lines("hxr3dCreateChildNode"))
        EXPECT_EQ(line.find("hxr3dCreateChildNode(null"), std::string::npos) << line;
    // Each one-off writer opened is destroyed again.
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), rec::count("hxr3dSceneWriterHandleDestroy"));
}

TEST_F(SceneTree, A2dBatchHoldsASceneAndAPathWriter)
{
    const std::uint64_t id = freshId();
    Scene scene(id, SceneType::Scene2d);
    rec::clearCalls();
    {
        SceneWriteBatchScope scope(id);
        const SceneWriterSet* set = SceneWriteBatchScope::findActive(id);
        ASSERT_NE(set, nullptr);
        // A 2D scope holds both a 2D scene writer and a path writer, and no 3D writer.
        EXPECT_TRUE(set->scene2d);
        EXPECT_TRUE(set->path2d);
        EXPECT_FALSE(set->scene3d);
    }
    // The last two recorded calls come from closing the scope: the path writer is destroyed first,
    // the scene writer last.
    const std::vector<std::string> closes = {rec::lines()[rec::lines().size() - 2], rec::lines().back()};
    EXPECT_EQ(closes[0].find("hxr2dPathWriterHandleDestroy"), 0u);
    EXPECT_EQ(closes[1].find("hxr2dSceneWriterHandleDestroy"), 0u);
}

// ---- Matrices --------------------------------------------------------------------------------------

TEST_F(SceneTree, MatricesGoColumnAfterColumnAndEqualOnesOnce)
{
    Scene scene3(freshId(), SceneType::Scene3d);
    auto node = scene3.createNode();
    Matrix3d m = Matrix3d::kIdentity;
    // Column-major index is column times 4 plus row: 3*4+0 = 12.
    m(0, 3) = 5;  // row 0, column 3 → index 12
    m(1, 0) = 2;  // row 1, column 0 → index 1
    rec::clearCalls();
    node->setMatrix3d(m);
    // An equal matrix sent a second time makes no engine call, so only one line is recorded.
    node->setMatrix3d(m);
    ASSERT_EQ(rec::lines("hxr3dSetNodeMatrix").size(), 1u);
    const std::string sent = rec::lines("hxr3dSetNodeMatrix")[0];
    // Identity with 2 at index 1 and 5 at index 12, sent column after column.
    EXPECT_NE(sent.find("[1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1]"), std::string::npos) << sent;
    EXPECT_EQ(node->getMatrix3d(), m);

    Scene scene2(freshId(), SceneType::Scene2d);
    auto flat = scene2.createNode();
    Matrix2d t = Matrix2d::kIdentity;
    // With 3 columns the index is column times 3 plus row: (0,2) goes to 6 and (1,2) to 7, while
    // (2,2) stays 1 at index 8.
    t(0, 2) = 3;
    t(1, 2) = 4;
    t(2, 2) = 1;
    rec::clearCalls();
    flat->setMatrix2d(t);
    ASSERT_EQ(rec::lines("hxr2dSetNodeMatrix").size(), 1u);
    EXPECT_NE(rec::lines("hxr2dSetNodeMatrix")[0].find("[1, 0, 0, 0, 1, 0, 3, 4, 1]"), std::string::npos)
        << rec::lines("hxr2dSetNodeMatrix")[0];
    EXPECT_EQ(flat->getMatrix2d(), t);
}

// ---- Bounds ----------------------------------------------------------------------------------------

// A scene with a 3D stage view registered for it, so bounds can be read.
struct ViewedScene
{
    // Builds a camera node below the engine root through a one-off writer, then registers a scene
    // view on that camera for the id under key 1. The node, root and writer handles are released
    // at the end, and the camera is kept as a member.
    explicit ViewedScene(std::uint64_t id) : scene(id, SceneType::Scene3d)
    {
        auto engineScene = SceneRuntimeRegistry::instance().findScene3d(id);
        Hxr3dSceneWriterHandle w = hxr3dCreateSceneWriter(engineScene->handle());
        Hxr3dNodeHandle root = hxr3dGetSceneRoot(engineScene->handle());
        Hxr3dNodeHandle cameraNode = hxr3dCreateChildNode(w, root);
        // The three floats are passed as given to the perspective camera.
        const float p[3] = {0.05f, 100.0f, 60.0f};
        camera = std::make_shared<hxr3d::HxrCamera>(hxr3dCreatePerspectiveCamera(w, cameraNode, p));
        SceneRuntimeRegistry::instance().setSceneView3d(
            id, 1, std::make_shared<hxr3d::HxrSceneView>(hxr3dCreateSceneView(w, camera->handle())));
        hxr3dNodeHandleDestroy(cameraNode);
        hxr3dNodeHandleDestroy(root);
        hxr3dSceneWriterHandleDestroy(w);
    }
    Scene scene;
    std::shared_ptr<hxr3d::HxrCamera> camera;
};

// Scripts the world box that the recorder returns to the next bounds query; ok false makes the
// query fail. Values are laid out as min x, y, z then max x, y, z, and any values not given stay
// zero, so an empty list gives an all-zero box.
void setWorldBox(bool ok, std::initializer_list<float> box)
{
    float b[6] = {};
    std::copy(box.begin(), box.end(), b);
    rec::setNodeWorldBounding(ok, b);
}

// Compares component by component in the order min x, y, z, max x, y, z, within 1e-9, and names
// the component that differs.
void expectBox(const BoundingBox3D& got, const BoundingBox3D& want)
{
    const double g[6] = {got.minX, got.minY, got.minZ, got.maxX, got.maxY, got.maxZ};
    const double w[6] = {want.minX, want.minY, want.minZ, want.maxX, want.maxY, want.maxZ};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(g[i], w[i], 1e-9) << "component " << i;
}

TEST_F(SceneTree, TheNodeBoxMapsTheWorldBoxThroughTheWorldMatrix)
{
    ViewedScene viewed(freshId());
    auto parent = viewed.scene.createNode(), node = viewed.scene.createNode();
    parent->addChild(node);
    // Parent: scale 2, then translate (10, 0, 0); the node: translate (0, 1, 0).
    Matrix3d pm = Matrix3d::translation(Vector3d(10, 0, 0)) * Matrix3d::scaling(2.0);
    parent->setMatrix3d(pm);
    node->setMatrix3d(Matrix3d::translation(Vector3d(0, 1, 0)));
    // Content box (-1, -1, -1)..(1, 1, 1) in the node's space lands at x 8..12, y 0..4, z -2..2.
    setWorldBox(true, {8, 0, -2, 12, 4, 2});
    // update reports success when the scripted query succeeds with a valid box.
    EXPECT_TRUE(node->update());
    // A null argument is rejected with InvalidArgument.
    EXPECT_EQ(node->applyAutoTransform3d(nullptr, Matrix3d::kIdentity), ResultCode::InvalidArgument);
    expectBox(node->getBounding3d(), {8, 0, -2, 12, 4, 2});

    // Enabling auto-transform changes nothing until it is applied.
    AutoTransformConfig config;
    config.size = 3.0;
    EXPECT_EQ(node->setAutoTransformConfig3d(config), ResultCode::Success);
    EXPECT_EQ(node->enableAutoTransform3d(), ResultCode::Success);
    // The node's matrix still equals its base matrix, so no auto-transform matrix has been applied
    // yet.
    EXPECT_EQ(node->getMatrix3d(), node->getBaseMatrix3dInternal()) << "enabling sends nothing new";

    // A bounds call that gives nothing leaves the box invalid; broken boxes read as all zero.
    setWorldBox(false, {});
    // A failed query makes update report false.
    EXPECT_FALSE(node->update());
    const struct
    {
        const char* label;
        std::initializer_list<float> box;
    } broken[] = {
        {"not finite", {0, 0, 0, std::numeric_limits<float>::infinity(), 1, 1}},
        {"not a number", {0, std::numeric_limits<float>::quiet_NaN(), 0, 1, 1, 1}},
        {"unordered", {2, 0, 0, 1, 1, 1}},
    };
    // Each row scripts a successful query that returns a bad box: an infinite max, a NaN, or a min
    // above the max.
    for (const auto& row : broken) {
        setWorldBox(true, row.box);
        // A broken box reads as all zero.
        expectBox(node->getBounding3d(), {});
        EXPECT_FALSE(node->update()) << row.label;
    }
}

TEST_F(SceneTree, WithoutAStageTheBoundsWarnAndAnswerZero)
{
    // No scene view is registered for this id, so the bounds cannot be read.
    Scene scene(freshId(), SceneType::Scene3d);
    test::LogCapture log;
    expectBox(scene.getBoundingBox(), {});
    ASSERT_EQ(log.records().size(), 1u);
    // One warning naming the scene id, and an all-zero box.
    EXPECT_EQ(log.records()[0].level, spdlog::level::warn);
    EXPECT_EQ(log.records()[0].text,
              "PayloadNode3dImpl::updateBoundingBox3d: no scene view available for sceneId="
                  + std::to_string(scene.getId()));
}

// ---- Data dispatch ---------------------------------------------------------------------------------

// Data of a given type without implementation.
class BareData : public SceneData
{
public:
    // Data stub that fixes only its type: id 1, no resources, update fails and setId refuses.
    // Dispatch can then be tested by type alone.
    explicit BareData(SceneDataType type) : m_type(type) {}
    std::uint64_t getId() const override { return 1; }
    bool isValid() const override { return true; }
    SceneDataType getType() override { return m_type; }
    std::shared_ptr<SceneResource> getResource(const SceneResourceType&) override { return nullptr; }
    std::vector<std::shared_ptr<SceneResource>> getAllResources() override { return {}; }
    ResultCode addResource(std::shared_ptr<SceneResource>) override { return ResultCode::Failed; }
    void removeResource(const SceneResourceType&) override {}
    bool isResourceExist(const SceneResourceType&) const override { return false; }
    bool update() override { return false; }

protected:
    bool setId(const std::uint64_t&) override { return false; }

private:
    SceneDataType m_type;
};

TEST_F(SceneTree, DataIsDispatchedByKind)
{
    Scene scene3(freshId(), SceneType::Scene3d);
    Scene scene2(freshId(), SceneType::Scene2d);
    auto node3 = scene3.createNode(), node2 = scene2.createNode();
    const auto graphic = std::make_shared<BareData>(SceneDataType::Graphic);
    const auto model = std::make_shared<BareData>(SceneDataType::Model);
    const auto clip = std::make_shared<BareData>(SceneDataType::Clip);
    const struct
    {
        const char* label;
        std::shared_ptr<SceneNode> node;
        std::shared_ptr<SceneData> data;
        ResultCode want;
    } rows[] = {
        {"graphic on 3D", node3, graphic, ResultCode::InvalidArgument},
        {"model on 2D", node2, model, ResultCode::Failed},
        {"model without implementation on 3D", node3, model, ResultCode::Failed},
        {"clip without clipping on 3D", node3, clip, ResultCode::Failed},
        {"graphic without engine graphic on 2D", node2, graphic, ResultCode::Failed},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.node->addData(row.data), row.want) << row.label;
    // Nothing was added, so removing fails and nothing is found afterwards.
    EXPECT_EQ(node3->removeData(SceneDataType::Model), ResultCode::Failed);
    EXPECT_FALSE(node3->isDataExist(SceneDataType::Model));
    EXPECT_TRUE(node2->getData(SceneDataType::Graphic).empty());
}

// ---- Backgrounds -----------------------------------------------------------------------------------

TEST_F(SceneTree, BackgroundsClampAlphaOnlyAndPanoramasFollowTheirStateMachine)
{
    Scene scene(freshId(), SceneType::Scene3d);
    rec::clearCalls();
    // Colour components pass through unclamped (2 is sent as 2); only alpha is clamped, so 1.7 is
    // sent as 1 and -0.2 as 0.
    scene.setBackground(Vector3d(2.0, 0.5, 0.5), 1.7f);
    scene.setBackground(Vector3d(0.1, 0.2, 0.3), -0.2f);
    const auto colours = rec::lines("hxr3dSetSceneBackgroundColor");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_NE(colours[0].find(", 2, 0.5, 0.5, 1)"), std::string::npos) << colours[0];
    EXPECT_NE(colours[1].find(", 0.1, 0.2, 0.3, 0)"), std::string::npos) << colours[1];
    // The getter returns the last colour set.
    EXPECT_EQ(scene.getBackground(), Vector3d(0.1, 0.2, 0.3));

    Scene flat(freshId(), SceneType::Scene2d);
    rec::clearCalls();
    EquirectangularBackgroundConfig config;
    // A 2D scene refuses a panorama before any engine call, and its mode stays Color.
    EXPECT_EQ(flat.setEquirectangularBackground(config), ResultCode::InvalidArgument);
    EXPECT_TRUE(rec::lines().empty());
    EXPECT_EQ(flat.getBackgroundMode(), SceneBackgroundMode::Color);
    // A 3D scene with no texture in the config fails.
    EXPECT_EQ(scene.setEquirectangularBackground(config), ResultCode::Failed);

    const unsigned char pixels[16] = {};
    // 16 bytes for a 2 by 2 texture is 4 bytes per pixel.
    config.texture = Texture::fromRawPixels(pixels, 16, 2, 2, freshId(), TextureConfig{0, 1});
    ASSERT_TRUE(config.texture);
    config.panoramaSpaceTransform(0, 1) = 7; // row 0, column 1: sent at index 1 (row order)
    rec::clearCalls();
    EXPECT_EQ(scene.setEquirectangularBackground(config), ResultCode::Success);
    EXPECT_EQ(scene.getBackgroundMode(), SceneBackgroundMode::Equirectangular);
    ASSERT_EQ(rec::lines("hxr3dSetEquirectangularPanoramaSpaceTransform").size(), 1u);
    EXPECT_NE(rec::lines("hxr3dSetEquirectangularPanoramaSpaceTransform")[0].find("[1, 7, 0, 0, 1, 0, 0, 0, 1]"),
              std::string::npos);

    rec::clearCalls();
    // Setting a colour leaves panorama mode, so the panorama is cleared with a null argument.
    scene.setBackground(Vector3d(0, 0, 0), 1.0f);
    EXPECT_EQ(scene.getBackgroundMode(), SceneBackgroundMode::Color);
    const auto calls = rec::lines();
    // The first recorded call that sets the panorama with null as its last argument.
    const auto clearAt = std::find_if(calls.begin(), calls.end(), [](const std::string& l) {
        return l.find("hxr3dSetSceneEquirectangularBackground") == 0 && l.find(", null)") != std::string::npos;
    });
    const auto colourAt = std::find_if(calls.begin(), calls.end(), [](const std::string& l) {
        return l.find("hxr3dSetSceneBackgroundColor") == 0;
    });
    EXPECT_LT(clearAt, colourAt) << "the panorama goes before the colour is sent";
}

// ---- Destruction -----------------------------------------------------------------------------------

TEST_F(SceneTree, DestructionRemovesEntriesBeforeReleasingNodes)
{
    std::shared_ptr<SceneNode> kept;
    const std::uint64_t id = freshId();
    std::string keptEngineNode;
    {
        // The scene holds a, kept, and a child below a; only kept outlives the scope.
        Scene scene(id, SceneType::Scene3d);
        auto a = scene.createNode();
        kept = scene.createNode();
        a->addChild(scene.createNode());
        keptEngineNode = engineName(*kept);
        // Only calls made while the scene is destroyed are counted.
        rec::clearCalls();
    }
    // Destroying the scene removes its entries from both registries.
    EXPECT_EQ(RenderContextRegistry::instance().find(id), nullptr);
    EXPECT_EQ(SceneRuntimeRegistry::instance().findScene3d(id), nullptr);
    // No detach calls and no writers: the node mirrors find no engine scene left to write to.
    EXPECT_EQ(rec::count("hxr3dDetachNode"), 0u) << "released mirrors find no engine scene";
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 0u);
    // A node that outlives its scene reports itself invalid.
    EXPECT_FALSE(kept->isValid());
    kept.reset();
    const auto released = rec::lines("hxr3dNodeHandleDestroy");
    // Dropping the last owner destroys kept's engine node handle, which is the last node-handle
    // destroy recorded.
    EXPECT_EQ(released.back(), "hxr3dNodeHandleDestroy(" + keptEngineNode + ")");
    // No recorder handles are left alive.
    EXPECT_EQ(rec::liveReferences(), 0);
}

} // namespace
} // namespace mervik::SceneBridge
