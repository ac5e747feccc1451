// The tileset source over tilesets written into a fresh folder: missing files, nested tilesets at the
// root and below it, shared documents, empty leaves, undecodable payloads, the model's SH degree, bounds,
// routes, release, containment, documents naming each other, and the outside GLB fixture.
#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>
#include <RadianceLoader/GaussianSplatLodExecutor.h>

#include "GlbWriter.h"
#include "KsxWriter.h"
#include "OpenFaults.h"
#include "SplatFixtures.h"
#include "SplatModelFixtures.h"
#include "TreeSourceTestSupport.h"

#include <RadianceLoader/GaussianThreadPool.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <set>

namespace {

using radiance::GaussianJsonTilesetLodDataSource;
using radiance::GaussianSplatLodExpandData;
using radiance::GaussianSplatLodLoadData;
using radiance::GaussianSplatLodRootData;
using treetest::attribute;
using treetest::declaredShDegree;
using treetest::state;

// A tile whose box spans low..high on every axis.
std::string tile(double low, double high, const std::string& uri = {}, const std::vector<std::string>& children = {},
                 double error = -1)
{
    // The box spans low..high on each axis and, unless error is given, the geometric error is the
    // box's width, so tile(0, 4) has error 4.
    return splatmodels::tileJson({low, low, low, high, high, high}, uri, children, error < 0 ? high - low : error);
}

// The version string is fixed; the tests pass only the root tile.
std::string tileset(const std::string& root) { return "{\"asset\":{\"version\":\"1.1\"},\"root\":" + root + "}"; }

class TilesetSource : public treetest::ScratchFolder
{
protected:
    void write(const std::string& relative, const std::string& text)
    {
        // ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on.
        ASSERT_TRUE(ksxwriter::writeText(path(relative), text));
    }
    void glb(const std::string& relative, int n, int degree)
    {
        // Writes a GLB holding n sample splats with spherical-harmonic degree `degree`.
        ASSERT_TRUE(ksxwriter::writeBytes(path(relative),
                                          glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(n, degree))));
    }
    std::unique_ptr<GaussianJsonTilesetLodDataSource> source(const std::string& relative = "tileset.json")
    {
        // No thread pool is passed here; the one test that needs a pool builds its source
        // directly.
        return std::make_unique<GaussianJsonTilesetLodDataSource>(path(relative));
    }
    static std::vector<double> boundsOf(const mervik::SceneBridge::LodVoxel& voxel)
    {
        // The six values are the three minimum coordinates and then the three maximum ones, as the
        // checks against tile(0, 4) = {0,0,0,4,4,4} show.
        return std::vector<double>(voxel.bounds, voxel.bounds + 6);
    }
};

// Leaves that name one payload file hold one decoded payload between them, however many are loaded at
// once and kept (as the engine keeps what it draws): the bytes held do not grow with the tile count.
TEST_F(TilesetSource, LeavesNamingOneFileShareItsDecodedPayload)
{
    constexpr int kLeaves = 200;
    glb("one.glb", 2000, 1);
    std::vector<std::string> leaves;
    for (int i = 0; i < kLeaves; ++i)
        leaves.push_back(tile(i, i + 1, i % 2 ? "one.glb" : "./one.glb"));
    write("tileset.json", tileset(tile(0, kLeaves, {}, leaves)));
    // The source and the loads below share these four workers.
    auto pool = std::make_shared<radiance::GaussianThreadPool>(4);
    auto src = std::make_unique<GaussianJsonTilesetLodDataSource>(path("tileset.json"), pool);
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodExpandData expanded;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    ASSERT_TRUE(src->expandNode("#root", expanded, error)) << error;
    ASSERT_EQ(expanded.children.size(), std::size_t(kLeaves));

    // Every result is kept alive until the end, so a decoded buffer cannot be dropped and decoded
    // again between loads.
    std::vector<GaussianSplatLodLoadData> kept(kLeaves);
    std::vector<std::future<bool>> loads;
    for (int i = 0; i < kLeaves; ++i)
        loads.push_back(pool->enqueueWithPriority(radiance::GaussianTaskPriority::Low, [&, i] {
            std::string text;
            return src->loadNode(expanded.children[std::size_t(i)].key, kept[std::size_t(i)], text);
        }));
    for (auto& load : loads)
        ASSERT_TRUE(load.get());
    std::set<const mervik::SceneBridge::LodSharedGeometryBuffer*> buffers;
    std::uint64_t heldBytes = 0, oneBytes = 0;
    for (const GaussianSplatLodLoadData& load : kept) {
        ASSERT_TRUE(load.hasVoxel && load.voxel.payload);
        const auto& buffer = load.voxel.payload->attributes.front().sharedBuffer;
        ASSERT_TRUE(buffer);
        oneBytes = buffer->getByteLength();
        // Each distinct buffer is counted once, by its address.
        if (buffers.insert(buffer.get()).second)
            heldBytes += buffer->getByteLength();
    }
    // One, whatever the spelling of the file's name; a load that a worker runs inside its own decode of
    // the file (while it waits for the decode's parallel parts) decodes a copy of its own.
    EXPECT_GE(buffers.size(), 1u);
    // With 4 workers the test allows up to four buffers and four files' worth of bytes, however
    // many of the 200 tiles are loaded.
    EXPECT_LE(buffers.size(), pool->workerCount());
    EXPECT_LE(heldBytes, pool->workerCount() * oneBytes);
    // The pool is stopped while src and kept are still alive.
    pool->stop();
}

TEST_F(TilesetSource, MissingFileFailsUntilItExists)
{
    // The source is made before tileset.json exists.
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodRootData root;
    GaussianSplatLodExpandData expanded;
    GaussianSplatLodLoadData loaded;
    // All four entry points report the same error string while the file is missing.
    const char* expected = "Gaussian JSON provider initialization failed";
    std::string error;
    EXPECT_FALSE(src->buildMeshInfo(info, error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(src->initRoot(root, error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(src->expandNode("#root", expanded, error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(src->loadNode("#root", loaded, error));
    EXPECT_EQ(error, expected);

    // Once the file appears, the same source reads it; the earlier failure is not kept.
    write("tileset.json", tileset(tile(0, 4)));
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    EXPECT_EQ(state(root.voxel), "2 expandable proxy");
    EXPECT_EQ(boundsOf(root.voxel), std::vector<double>({0, 0, 0, 4, 4, 4}));
    // tile(0, 4) has no children, so this route names nothing.
    EXPECT_FALSE(src->expandNode("#root/children/0", expanded, error));
    EXPECT_EQ(error, "Gaussian JSON node route is missing");
}

TEST_F(TilesetSource, NestedTilesetAtTheRoot)
{
    write("tileset.json", tileset(tile(0, 100, "sub/tileset.json")));
    // The outer tile's box 0..100 gives way to the nested root: the bounds are 1..2 and
    // rootSpacing is 3, the nested root's explicit error.
    write("sub/tileset.json", tileset(tile(1, 2, {}, {tile(1, 1.5, "a.glb"), tile(1.5, 2, "b.glb")}, 3)));
    glb("sub/a.glb", 10, 1);
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    EXPECT_EQ(std::vector<double>(info.bounds, info.bounds + 6), std::vector<double>({1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(info.rootSpacing, 3);
    EXPECT_EQ(info.visibleThreshold, 1.0);
    // The degree comes from sub/a.glb; b.glb is never written.
    EXPECT_EQ(declaredShDegree(info.attributes), 1);
    GaussianSplatLodRootData root;
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    EXPECT_EQ(root.voxel.id, info.rootId);
    GaussianSplatLodExpandData out;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 2u);
    // Child keys are routes: the parent's key followed by "/children/" and the index.
    EXPECT_EQ(out.children[1].key, "#root/children/1");
    EXPECT_EQ(state(out.children[0]), "2 expandable");
    EXPECT_TRUE(out.reportSelfContentState);
}

// A nested document whose read fails for a reason that may pass fails the expansion as one to try
// again; the next expansion reads it. A document that is not there is no such failure.
TEST_F(TilesetSource, ANestedDocumentThatFailsForAPassingReasonIsReadOnTheNextTry)
{
    write("nested/tileset.json", tileset(tile(0, 1, {}, {tile(0, 0.5), tile(0.5, 1)})));
    // gone/tileset.json is never written.
    write("tileset.json", tileset(tile(0, 4, {}, {tile(0, 1, "nested/tileset.json"), tile(1, 2, "gone/tileset.json")})));
    auto src = source();
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    for (const int failure : {EMFILE, ENOMEM}) {
        // One open of the nested document is made to fail with the given errno; the checks expect
        // exactly one failed open and a retryable expansion.
        tarsilon::test::failOpens("/nested/tileset.json", failure, 1);
        GaussianSplatLodExpandData failed;
        EXPECT_FALSE(src->expandNode("#root/children/0", failed, error));
        EXPECT_EQ(tarsilon::test::failedOpens(), 1);
        EXPECT_TRUE(failed.retryable) << error;
    }
    GaussianSplatLodExpandData nested;
    // After the faults end, the same route expands, so the failed read was not kept as a result.
    ASSERT_TRUE(src->expandNode("#root/children/0", nested, error)) << error;
    EXPECT_EQ(nested.children.size(), 2u);
    GaussianSplatLodExpandData gone;
    EXPECT_FALSE(src->expandNode("#root/children/1", gone, error));
    // A document that does not exist is not marked as worth retrying.
    EXPECT_FALSE(gone.retryable);

    // The model's own document, read where the load starts, is tried again there: failing on every
    // try, the model fails after the bound; failing once, it is read.
    write("own/tileset.json", tileset(tile(0, 1, {}, {tile(0, 0.5)})));
    // With 1000 failures every try fails, so initRoot gives up after kReadAttempts tries; with 1,
    // the second try reads the document.
    for (const int times : {1000, 1}) {
        auto own = source("own/tileset.json");
        tarsilon::test::failOpens("/own/tileset.json", EMFILE, times);
        GaussianSplatLodRootData root;
        error.clear();
        EXPECT_EQ(own->initRoot(root, error), times == 1) << error;
        // The failed-open count is 1 for times = 1 and kReadAttempts for 1000.
        EXPECT_EQ(tarsilon::test::failedOpens(), std::min(times, int(radiance::kReadAttempts)));
    }
    // Clears the fault so that later tests open files normally.
    tarsilon::test::failOpens({}, 0, 0);
}

// Tile 2 names a nested document whose root has its own GLB; tile 3 names the same document.
TEST_F(TilesetSource, NestedTilesetBelowTheRootIsSharedAndReadOnce)
{
    glb("a.glb", 10, 1);
    // The root payload holds 10 splats and the nested root's own payload 25, so the counts below
    // show which file was decoded.
    glb("nested/own.glb", 25, 1);
    write("nested/tileset.json", tileset(tile(5, 6, "own.glb", {tile(5, 5.5), tile(5.5, 6)})));
    write("tileset.json", tileset(tile(0, 100, {},
                                       {tile(0, 1, "a.glb"), tile(1, 2), tile(2, 3, "nested/tileset.json"),
                                        tile(3, 4, "nested/./tileset.json")})));
    auto src = source();
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 4u);
    EXPECT_EQ(state(out.children[0]), "2 expandable");
    EXPECT_EQ(state(out.children[1]), "1");
    // Before its document is read, the nested tile shows the outer tile's box 2..3 and error 1,
    // the default 3 − 2.
    EXPECT_EQ(state(out.children[2]), "2 expandable proxy");
    EXPECT_EQ(boundsOf(out.children[2]), std::vector<double>({2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(out.children[2].geometricError, 1);

    GaussianSplatLodExpandData nested;
    ASSERT_TRUE(src->expandNode("#root/children/2", nested, error)) << error;
    ASSERT_EQ(nested.children.size(), 2u);
    EXPECT_EQ(nested.children[0].key, "#root/children/2/children/0");
    EXPECT_EQ(nested.children[1].key, "#root/children/2/children/1");
    ASSERT_TRUE(nested.hasSelfVoxel);
    EXPECT_EQ(attribute(nested.selfVoxel, "POSITION")->elementCount, 25u);
    // The self voxel carries the outer tile's box, not the nested root's 5..6.
    EXPECT_EQ(boundsOf(nested.selfVoxel), std::vector<double>({2, 2, 2, 3, 3, 3})); // the tile's own box
    EXPECT_FALSE(nested.reportSelfContentState);

    // With the file deleted, tile 3's "nested/./tileset.json" (the same path once normalised)
    // still expands, so the document parsed for tile 2 is reused.
    remove("nested/tileset.json");
    GaussianSplatLodExpandData shared;
    ASSERT_TRUE(src->expandNode("#root/children/3", shared, error)) << error;
    ASSERT_EQ(shared.children.size(), 2u);
    EXPECT_EQ(shared.children[0].key, "#root/children/3/children/0");
    EXPECT_TRUE(shared.hasSelfVoxel);

    // The leaf without content.
    GaussianSplatLodExpandData empty;
    ASSERT_TRUE(src->expandNode("#root/children/1", empty, error)) << error;
    EXPECT_TRUE(empty.children.empty());
    EXPECT_TRUE(empty.reportSelfContentState);
    // An empty leaf reports content state 1.
    EXPECT_EQ(empty.selfContentState, 1);
    GaussianSplatLodLoadData loaded;
    ASSERT_TRUE(src->loadNode("#root/children/1", loaded, error)) << error;
    // Loading a tile without content succeeds but yields no voxel.
    EXPECT_FALSE(loaded.hasVoxel);
    ASSERT_TRUE(src->loadNode("#root/children/0", loaded, error)) << error;
    ASSERT_TRUE(loaded.hasVoxel);
    EXPECT_EQ(attribute(loaded.voxel, "POSITION")->elementCount, 10u);
}

// The first payload in depth-first order that decodes gives the degree every payload is packed for.
TEST_F(TilesetSource, ShDegreeComesFromTheFirstDecodablePayload)
{
    // old.b3dm is not a GLB, and plain.glb is a valid GLB with no splats, so neither decodes as a
    // payload.
    write("old.b3dm", "b3dm\x01\0\0\0 not a GLB at all");
    ASSERT_TRUE(ksxwriter::writeBytes(path("plain.glb"), glbwriter::makeGlb("{\"asset\":{\"version\":\"2.0\"}}", {})));
    glb("sh2.glb", 8, 2);
    glb("sh3.glb", 8, 3);
    glb("sh0.glb", 8, 0);
    write("tileset.json",
          tileset(tile(0, 10, {}, {tile(0, 1, "old.b3dm"), tile(1, 2, "plain.glb", {tile(1, 2, "sh2.glb")}),
                                   tile(2, 3, "sh3.glb"), tile(3, 4, "sh0.glb")})));
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    // Depth first, child 0 and child 1's own payload both fail, so child 1's child sh2.glb is
    // reached before sh3.glb and sh0.glb.
    EXPECT_EQ(declaredShDegree(info.attributes), 2);
    GaussianSplatLodExpandData out;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    // A tile whose own payload does not decode still lists its children; the failure names the file.
    ASSERT_TRUE(src->expandNode("#root/children/1", out, error)) << error;
    // Each failure pairs the tile's key with a message that names the file relative to the
    // document.
    EXPECT_EQ(out.payloadFailures,
              (std::vector<radiance::GaussianSplatPartFailure>{
                  {"#root/children/1", "Gaussian JSON payload GLB decode failed: plain.glb is not a valid Gaussian GLB payload"}}));
    EXPECT_FALSE(out.hasSelfVoxel);
    EXPECT_EQ(out.children.size(), 1u);
    struct Case
    {
        const char* key;
        const char* error;
    };
    const Case loads[] = {
        {"#root/children/0", "Gaussian JSON payload GLB decode failed: old.b3dm is not a valid Gaussian GLB payload"},
        {"#root/children/1", "Gaussian JSON payload GLB decode failed: plain.glb is not a valid Gaussian GLB payload"},
        {"#root/children/1/children/0", ""},
        {"#root/children/2", ""},
        {"#root/children/3", ""},
    };
    for (const Case& c : loads) {
        GaussianSplatLodLoadData loaded;
        error.clear();
        // A load is expected to succeed exactly when its expected error is empty.
        EXPECT_EQ(src->loadNode(c.key, loaded, error), *c.error == '\0') << c.key;
        EXPECT_EQ(error, c.error) << c.key;
        if (loaded.hasVoxel) {
            // sh3.glb and sh0.glb are also packed at degree 2, the model's degree.
            EXPECT_EQ(declaredShDegree(loaded.voxel.payload->attributes), 2) << c.key;
        }
    }

    // No payload decodes here, so the degree falls back to 0 with three attributes.
    write("none.json", tileset(tile(0, 10, {}, {tile(0, 1, "old.b3dm"), tile(1, 2, "missing.glb")})));
    auto none = source("none.json");
    ASSERT_TRUE(none->buildMeshInfo(info, error)) << error;
    EXPECT_EQ(declaredShDegree(info.attributes), 0);
    EXPECT_EQ(info.attributes.size(), 3u);
}

TEST_F(TilesetSource, InvalidRootBoundsFailOnlyTheMeshInfo)
{
    // The box's first number is a NaN.
    write("tileset.json", "{\"root\":{\"boundingVolume\":{\"box\":[-nan,0,0,1,0,0,0,1,0,0,0,1]}}}");
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodRootData root;
    std::string error;
    EXPECT_FALSE(src->buildMeshInfo(info, error));
    EXPECT_EQ(error, "Gaussian JSON root bounds are invalid");
    // initRoot still succeeds with these bounds.
    EXPECT_TRUE(src->initRoot(root, error));
}

TEST_F(TilesetSource, ReleaseStartsOver)
{
    write("tileset.json", tileset(tile(0, 4, {}, {tile(0, 1)})));
    auto src = source();
    GaussianSplatLodRootData first, second;
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->initRoot(first, error)) << error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    // release drops the parsed document and every route made from it.
    src->release();
    write("tileset.json", tileset(tile(0, 8)));
    // The old child route is gone after release, before any new read.
    EXPECT_FALSE(src->expandNode("#root/children/0", out, error));
    EXPECT_EQ(error, "Gaussian JSON node route is missing");
    // The rewritten file is read afresh: a new root id and a maximum of 8.
    ASSERT_TRUE(src->initRoot(second, error)) << error;
    EXPECT_NE(second.voxel.id, first.voxel.id);
    EXPECT_EQ(second.voxel.bounds[3], 8);
}

// The documents the readers keep parsed of a model, its own and the nested ones, go when the model is
// closed (the next open parses them again), and stay when a source made only to describe it is released.
TEST_F(TilesetSource, AClosedModelLeavesNoKeptDocuments)
{
    write("nested/tileset.json", tileset(tile(0, 1, {}, {tile(0, 0.5)})));
    write("tileset.json", tileset(tile(0, 4, {}, {tile(0, 1, "nested/tileset.json")})));
    // openTree parses both documents and returns the source, which keeps them alive.
    const auto openTree = [this] {
        auto src = source();
        GaussianSplatLodExpandData out;
        std::string error;
        EXPECT_TRUE(src->expandNode("#root", out, error)) << error;
        EXPECT_TRUE(src->expandNode("#root/children/0", out, error)) << error;
        EXPECT_EQ(out.children.size(), 1u);
        return src;
    };
    const struct
    {
        const char* label;
        bool close;
        std::uint64_t parsesAfter;
    } cases[] = {{"released after a description", false, 0}, {"closed", true, 2}};
    for (const auto& c : cases) {
        // Each case starts with no kept documents, so its counts do not depend on the case before.
        radiance::forgetDocumentFiles();
        // The executor takes ownership of the source that openTree returns.
        auto executor = std::make_shared<radiance::GaussianSplatLodExecutor>(openTree(), nullptr);
        // The count is taken after the first open, so only the reopen below adds to it.
        const std::uint64_t parsed = radiance::documentFileParseCount();
        if (c.close)
            executor->notifyLodMeshReleased(0);
        else
            executor->requestRelease();
        // The release must finish before the tree is opened again, or the documents could still be
        // there.
        executor->waitForReleased();
        openTree();
        EXPECT_EQ(radiance::documentFileParseCount() - parsed, c.parsesAfter) << c.label;
    }
}

// Two tilesets naming each other end: the tile naming a document above it stays an empty leaf.
TEST_F(TilesetSource, DocumentsNamingEachOtherEnd)
{
    write("a.json", tileset(tile(0, 10, {}, {tile(0, 1, "b.json")})));
    // a.json and b.json name each other.
    write("b.json", tileset(tile(0, 10, {}, {tile(0, 1, "a.json")})));
    auto src = source("a.json");
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_TRUE(src->expandNode("#root/children/0", out, error)) << error;
    ASSERT_EQ(out.children.size(), 1u);
    // Inside b.json, the tile naming a.json is only a leaf (state "1").
    EXPECT_EQ(state(out.children[0]), "1");
    ASSERT_TRUE(src->expandNode("#root/children/0/children/0", out, error)) << error;
    // Expanding that leaf gives nothing, so the cycle ends there.
    EXPECT_TRUE(out.children.empty());
}

// A child tileset that is not there is named when its parent expands, and becomes a leaf without
// content; one that does not parse is named when it is expanded.
TEST_F(TilesetSource, MissingAndBrokenChildTilesetsAreNamed)
{
    glb("a.glb", 5, 0);
    // broken.json stops partway through its JSON.
    write("sub/broken.json", "{\"asset\":");
    write("tileset.json", tileset(tile(0, 10, {}, {tile(0, 1, "a.glb"), tile(0, 1, "sub/tileset.json"),
                                                    tile(0, 1, "sub/broken.json")})));
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 3u);
    EXPECT_EQ(out.payloadFailures,
              (std::vector<radiance::GaussianSplatPartFailure>{
                  {"#root/children/1", "Gaussian JSON document read failed: sub/tileset.json does not exist"}}));
    EXPECT_EQ(state(out.children[1]), "1");
    // The leaf made from the missing document has no proxy.
    EXPECT_EQ(out.children[1].proxy, 0);
    EXPECT_EQ(state(out.children[2]), "2 expandable proxy");
    EXPECT_FALSE(src->expandNode("#root/children/2", out, error));
    EXPECT_EQ(error, "Gaussian JSON document read failed: sub/broken.json does not parse");
    // A document that does not parse is not marked as worth retrying.
    EXPECT_FALSE(out.retryable);
}

TEST_F(TilesetSource, ReferencesStayInsideTheTilesetsFolder)
{
    glb("outside.glb", 5, 0);
    write("outside.json", tileset(tile(0, 1, "outside.glb")));
    glb("model/in.glb", 5, 0);
    write("model/tileset.json", tileset(tile(0, 10, {}, {tile(0, 1, "../outside.json"), tile(0, 1, "../outside.glb"),
                                                         tile(0, 1, path("model/in.glb")), tile(0, 1, "in.glb")})));
    auto src = source("model/tileset.json");
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    EXPECT_FALSE(src->expandNode("#root/children/0", out, error));
    // A nested document outside the folder fails with a message that names no file.
    EXPECT_EQ(error, "Gaussian JSON document read failed");
    GaussianSplatLodLoadData loaded;
    for (const auto& [key, name] : {std::pair{"#root/children/1", "outside.glb"}, std::pair{"#root/children/2", "in.glb"}}) {
        // The absolute path is refused even though it points inside the folder: only relative
        // references inside it are accepted.
        EXPECT_FALSE(src->loadNode(key, loaded, error)) << key;
        EXPECT_EQ(error, std::string("Gaussian JSON payload bytes read failed: ") + name +
                             " is not a relative reference inside the model's folder") << key;
    }
    EXPECT_TRUE(src->loadNode("#root/children/3", loaded, error)) << error;
}

TEST_F(TilesetSource, OutsideGlbFixtureLoadsAThousandSplatsOfDegreeThree)
{
    ASSERT_TRUE(ksxwriter::writeBytes(path("small-sh3.glb"),
                                      splatfixtures::readBytes(splatfixtures::fixturePath("small-sh3.glb"))));
    write("tileset.json", tileset(tile(-10, 10, "small-sh3.glb")));
    auto src = source();
    mervik::SceneBridge::LodMeshInfo info;
    GaussianSplatLodLoadData loaded;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    EXPECT_EQ(declaredShDegree(info.attributes), 3);
    ASSERT_TRUE(src->loadNode("#root", loaded, error)) << error;
    ASSERT_TRUE(loaded.hasVoxel);
    EXPECT_EQ(attribute(loaded.voxel, "POSITION")->elementCount, 1000u);
    EXPECT_EQ(declaredShDegree(loaded.voxel.payload->attributes), 3);
    EXPECT_EQ(state(loaded.voxel), "2 expandable proxy");
}

// A root tile with content: its expansion and its load share one decoded buffer.
TEST_F(TilesetSource, AnOwnPayloadExpandedAndLoadedIsDecodedOnce)
{
    glb("model.glb", 300, 3);
    write("tileset.json", tileset(tile(0, 10, "model.glb")));
    auto src = source();
    GaussianSplatLodExpandData expanded;
    GaussianSplatLodLoadData loaded;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", expanded, error)) << error;
    ASSERT_TRUE(src->loadNode("#root", loaded, error)) << error;
    ASSERT_TRUE(expanded.selfVoxel.payload && loaded.voxel.payload);
    // Each of the four attributes points to the same shared buffer in both results.
    ASSERT_EQ(expanded.selfVoxel.payload->attributes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(expanded.selfVoxel.payload->attributes[i].sharedBuffer, loaded.voxel.payload->attributes[i].sharedBuffer);
}

// Cut and overlong GLB payloads say so, with the lengths.
TEST_F(TilesetSource, CutPayloadsNameTheFileAndTheLengths)
{
    glbwriter::Bytes whole = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(40, 1));
    // The first payload keeps only the first 500 bytes of a whole GLB.
    ASSERT_TRUE(ksxwriter::writeBytes(path("cut.glb"), glbwriter::Bytes(whole.begin(), whole.begin() + 500)));
    glbwriter::Bytes claimed = whole;
    // Bytes 8 to 11 of a GLB header hold its total length; all 0xFF reads as 4294967295.
    claimed[8] = claimed[9] = claimed[10] = claimed[11] = 0xFF;
    ASSERT_TRUE(ksxwriter::writeBytes(path("long.glb"), claimed));
    write("tileset.json", tileset(tile(0, 10, {}, {tile(0, 1, "cut.glb"), tile(1, 2, "long.glb")})));
    auto src = source();
    GaussianSplatLodExpandData root;
    std::string rootError;
    ASSERT_TRUE(src->expandNode("#root", root, rootError)) << rootError;
    // The messages give lengths as decimal byte counts.
    const std::string size = std::to_string(whole.size());
    const struct
    {
        const char* key;
        std::string error;
    } cases[] = {
        {"#root/children/0", "Gaussian JSON payload GLB decode failed: cut.glb is cut short (the file ends after 500 "
                             "bytes; its GLB header gives " + size + ")"},
        {"#root/children/1", "Gaussian JSON payload GLB decode failed: long.glb is cut short (the file ends after " +
                                 size + " bytes; its GLB header gives 4294967295)"},
    };
    for (const auto& c : cases) {
        GaussianSplatLodLoadData out;
        std::string error;
        EXPECT_FALSE(src->loadNode(c.key, out, error)) << c.key;
        EXPECT_EQ(error, c.error) << c.key;
    }
}

} // namespace
