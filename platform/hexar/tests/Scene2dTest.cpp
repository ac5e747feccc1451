// The 2D scene graph: writers, business ids, background, node tree with world composition, visibility
// and layers inherited along the tree, cycles refused, references released.
#include "src/Objects2d.h"

#include <hexar/hexar.h>

#include <gtest/gtest.h>

namespace {

using hexar::from;
using hexar::Node2d;

// Each test gets a fresh scene, writer and root. TearDown destroys every node handle made through
// child(), then the root, writer and scene handles, and then requires the engine's live object
// count to match the one taken in SetUp, so any object a test leaves alive fails that test.
struct Scene2dFixture : ::testing::Test {
    void SetUp() override
    {
        liveBefore = hxrLiveObjectCount();
        scene = hxr2dCreateScene();
        writer = hxr2dCreateSceneWriter(scene);
        root = hxr2dGetSceneRoot(scene);
    }
    void TearDown() override
    {
        for (Hxr2dNodeHandle n : nodes)
            hxr2dNodeHandleDestroy(n);
        hxr2dNodeHandleDestroy(root);
        hxr2dSceneWriterHandleDestroy(writer);
        hxr2dSceneHandleDestroy(scene);
        EXPECT_EQ(hxrLiveObjectCount(), liveBefore) << "engine objects left behind";
    }
    // Creates the node through the fixture's writer and records its handle for TearDown; a node
    // made any other way must be destroyed by the test itself, or the live count check fails.
    Hxr2dNodeHandle child(Hxr2dNodeHandle parent)
    {
        nodes.push_back(hxr2dCreateChildNode(writer, parent));
        return nodes.back();
    }

    uint64_t liveBefore = 0;
    Hxr2dSceneHandle scene = nullptr;
    Hxr2dSceneWriterHandle writer = nullptr;
    Hxr2dNodeHandle root = nullptr;
    std::vector<Hxr2dNodeHandle> nodes;
};

TEST_F(Scene2dFixture, SceneKeepsItsIdAndBackground)
{
    hxr2dSetSceneBusinessId(writer, scene, 42);
    hxr2dSetSceneBackgroundColor(writer, scene, 2.0f, 0.5f, 0.25f, 1.0f);
    hxr2dSetSceneBackgroundColor(nullptr, scene, 0, 0, 0, 0); // without writer: ignored
    const hexar::Scene2d* s = from<hexar::Scene2d>(scene);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 42u);
    EXPECT_EQ(s->background[0], 2.0f);
    EXPECT_EQ(s->background[1], 0.5f);
    EXPECT_EQ(s->background[2], 0.25f);
    EXPECT_EQ(s->background[3], 1.0f);
}

TEST_F(Scene2dFixture, WorldComposesAlongTheTreeAndFollowsMoves)
{
    Hxr2dNodeHandle a = child(root), b = child(root), c = child(a);
    // World of c is a's matrix times c's: the scale 2 and 3 stays on the diagonal, and a's
    // translation (10, 20) lands in column 2 unscaled, because c's scale acts before a's move.
    const float translate[9] = {1, 0, 0, 0, 1, 0, 10, 20, 1}; // column order: translation at 6 and 7
    const float scale[9] = {2, 0, 0, 0, 3, 0, 0, 0, 1};
    hxr2dSetNodeMatrix(writer, a, translate);
    hxr2dSetNodeMatrix(writer, c, scale);
    const hexar::Mat3 w = from<Node2d>(c)->world();
    EXPECT_EQ(w.at(0, 0), 2.0);
    EXPECT_EQ(w.at(1, 1), 3.0);
    EXPECT_EQ(w.at(0, 2), 10.0);
    EXPECT_EQ(w.at(1, 2), 20.0);

    // The move takes c out of a's children as well, so a node has only one parent; c's world then
    // reads b's identity and its translation drops to 0.
    hxr2dAttachNode(writer, b, c); // moves c below b, whose matrix is the identity
    EXPECT_EQ(from<Node2d>(c)->world().at(0, 2), 0.0);
    EXPECT_EQ(from<Node2d>(a)->children.size(), 0u);
    hxr2dDetachNode(writer, c);
    EXPECT_EQ(from<Node2d>(c)->parent, nullptr);
    hxr2dAttachNode(writer, a, c);
    EXPECT_EQ(from<Node2d>(c)->parent, from<Node2d>(a));
}

TEST_F(Scene2dFixture, IdsVisibilityLayersAndCycles)
{
    Hxr2dNodeHandle a = child(root), b = child(a);
    hxr2dSetNodeBusinessId(writer, b, 7);
    // A null writer makes the setter do nothing, so a keeps the default id 0.
    hxr2dSetNodeBusinessId(nullptr, a, 9);
    EXPECT_EQ(hxr2dGetNodeBusinessId(b), 7u);
    EXPECT_EQ(hxr2dGetNodeBusinessId(a), 0u);

    // netVisible folds in the ancestors' flags, while b's own flag stays true; hiding a parent
    // does not write to its children.
    hxr2dSetNodeVisible(writer, a, false);
    EXPECT_FALSE(from<Node2d>(b)->netVisible());
    EXPECT_TRUE(from<Node2d>(b)->visible);

    // With no layer set anywhere, the effective layer is 0x0001; once a has a layer, b, which has
    // none of its own, reports a's 0x8000.
    EXPECT_EQ(from<Node2d>(b)->effectiveLayer(), 0x0001);
    hxr2dSetNodeLayer(writer, a, 0x8000);
    EXPECT_EQ(from<Node2d>(b)->effectiveLayer(), 0x8000);

    // Both attaches would make a cycle or give the root a parent; the checks below show the tree
    // unchanged.
    hxr2dAttachNode(writer, b, a);    // a below its own child: refused
    hxr2dAttachNode(writer, b, root); // the root below anything: refused
    EXPECT_EQ(from<Node2d>(a)->parent, from<Node2d>(root));
    EXPECT_EQ(from<Node2d>(root)->parent, nullptr);
}

TEST_F(Scene2dFixture, NodesOutliveTheirSceneWhileReferencedAndNullsAreIgnored)
{
    Hxr2dNodeHandle a = child(root);
    hxr2dSetNodeBusinessId(writer, a, 5);
    hxr2dSceneWriterHandleDestroy(writer);
    hxr2dSceneHandleDestroy(scene);
    // Nulled so TearDown does not destroy these two handles a second time.
    writer = nullptr;
    scene = nullptr;
    EXPECT_EQ(hxr2dGetNodeBusinessId(a), 5u); // the root still holds it, the handle holds the root

    Hxr2dPathWriterHandle paths = hxr2dCreatePathWriter();
    EXPECT_NE(paths, nullptr);
    hxr2dPathWriterHandleDestroy(paths);
    // Each of these null inputs must come back null or do nothing rather than crash.
    EXPECT_EQ(hxr2dCreateChildNode(nullptr, root), nullptr);
    EXPECT_EQ(hxr2dCreateSceneWriter(nullptr), nullptr);
    EXPECT_EQ(hxr2dGetSceneRoot(nullptr), nullptr);
    hxr2dSetNodeClipping(nullptr, a, nullptr);
    hxr2dNodeHandleDestroy(nullptr);
}

} // namespace

namespace {

using hexar::Clipping2d;
using hexar::Path2d;

TEST_F(Scene2dFixture, AClippingKeepsItsOutlinePathAndAnEmptyOutlineClipsNothing)
{
    Hxr2dPathWriterHandle paths = hxr2dCreatePathWriter();
    Hxr2dPathHandle path = hxr2dCreatePath(paths);
    Hxr2dClippingHandle clipping = hxr2dCreateClipping(writer);
    ASSERT_NE(path, nullptr);
    ASSERT_NE(clipping, nullptr);
    EXPECT_EQ(hxr2dCreatePath(nullptr), nullptr);
    EXPECT_EQ(hxr2dCreateClipping(nullptr), nullptr);

    hxr2dSetClippingBusinessId(writer, clipping, 12);
    hxr2dSetPathBusinessId(paths, path, 13);
    hxr2dSetClippingPath(writer, clipping, path);
    Clipping2d* c = from<Clipping2d>(clipping);
    EXPECT_EQ(c->id, 12u);
    EXPECT_EQ(from<Path2d>(path)->id, 13u);
    ASSERT_EQ(c->outline.get(), from<Path2d>(path));
    // The clipping holds the path object itself (the same pointer, as asserted above), and a path
    // with no commands counts as no clip.
    EXPECT_FALSE(c->clipsAnything()) << "a path without commands";

    // Commands written into the path later change the outline the clipping holds; a clear empties it.
    const Hxr2dPoint origin{0, 0};
    // A single MoveTo is enough for the clipping to start clipping, since it reads the live path
    // rather than a copy taken at setup.
    hxr2dPathMoveTo(paths, path, &origin);
    EXPECT_TRUE(c->clipsAnything());
    hxr2dClearPath(nullptr, path);
    EXPECT_TRUE(c->clipsAnything()) << "a clear without writer is ignored";
    hxr2dClearPath(paths, path);
    EXPECT_FALSE(c->clipsAnything());

    // The clipping holds the path beyond its handle, and a node holds the clipping beyond its handle.
    Hxr2dNodeHandle a = child(root);
    hxr2dSetNodeClipping(writer, a, clipping);
    // After both handles go, the path is still reachable through the node's clipping, so its id 13
    // can still be read.
    hxr2dPathHandleDestroy(path);
    hxr2dClippingHandleDestroy(clipping);
    EXPECT_EQ(from<Node2d>(a)->clipping->outline->id, 13u);
    hxr2dSetClippingPath(writer, nullptr, nullptr);
    // Clearing the node's clipping drops the node's hold on the clipping and path, letting
    // TearDown's live count come back to its starting value.
    hxr2dSetNodeClipping(writer, a, nullptr);
    hxr2dPathWriterHandleDestroy(paths);
    hxr2dClippingHandleDestroy(nullptr);
    hxr2dPathHandleDestroy(nullptr);
}

} // namespace
