// The KSX source over containers written into a fresh folder: the root and its catalog, leaf decoding on
// the pool and inline, own payloads, the catalog cache, release during decoding, SH degrees, containment,
// catalogs that name themselves, and the outside SPZ fixtures.
#include <RadianceLoader/GaussianKsxLodDataSource.h>

#include "KsxWriter.h"
#include "OpenFaults.h"
#include "SplatFixtures.h"
#include "TreeSourceTestSupport.h"

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <future>
#include <limits>

namespace {

using ksxwriter::Node;
using radiance::GaussianKsxLodDataSource;
using radiance::GaussianSplatLodExpandData;
using radiance::GaussianSplatLodLoadData;
using radiance::GaussianSplatLodRootData;
using radiance::GaussianTaskPriority;
using radiance::GaussianThreadPool;
using treetest::attribute;
using treetest::declaredShDegree;
using treetest::state;

// A cube from low to high on every axis, with geometricError set to high - low. For example,
// box(10, 20) has error 10, the value a proxy reports when loaded.
Node box(double low, double high, const std::string& uri = {}, std::vector<Node> children = {})
{
    Node n;
    for (int a = 0; a < 3; ++a) {
        n.min[a] = low;
        n.max[a] = high;
    }
    n.geometricError = high - low;
    n.uri = uri;
    n.children = std::move(children);
    return n;
}

// Each test writes its container into the scratch folder, and path() turns a relative name into a
// file under it.
class KsxSource : public treetest::ScratchFolder
{
protected:
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(ksxwriter::writeText(path(relative), text));
    }
    // A payload of n torus splats; degree and seed vary the content.
    void payload(const std::string& relative, int n = 20, int degree = 1, std::uint32_t seed = 1)
    {
        ASSERT_TRUE(ksxwriter::writePayload(path(relative), spzfixture::makeTorusCloud(n, degree, seed)));
    }
    // "scene.ksx" whose root names catalog (box 0..100), and the catalog with catalogRoot.
    void container(const Node& catalogRoot, int shDegree = 1, const std::string& catalog = "catalog.json")
    {
        // The entry's root box 0..100 only names the catalog; the catalog root's box is what the
        // source reports as the root.
        write("scene.ksx", ksxwriter::entryJson(box(0, 100, catalog), shDegree));
        write(catalog, ksxwriter::catalogJson(catalogRoot));
    }
    std::unique_ptr<GaussianKsxLodDataSource> source(std::shared_ptr<GaussianThreadPool> pool = nullptr,
                                                     const std::string& entry = "scene.ksx")
    {
        return std::make_unique<GaussianKsxLodDataSource>(path(entry), std::move(pool));
    }
    // The box of the positions the source decodes from a payload file.
    std::vector<double> decodedBox(const std::string& relative)
    {
        // Decodes the payload with the same SPZ conversion and takes the per-axis minimum and
        // maximum of positions. The ±1e30 starts let the first splat set both ends. The layout is
        // min xyz then max xyz, as voxel.bounds is compared.
        const auto bytes = splatfixtures::readBytes(path(relative));
        radiance::GaussianSplatArrays arrays;
        EXPECT_TRUE(radiance::convertSpzToArrays(bytes.data(), bytes.size(), arrays)) << relative;
        std::vector<double> b = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
        for (std::size_t i = 0; i < std::size_t(arrays.splatCount); ++i)
            for (std::size_t a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], double(arrays.positions[3 * i + a]));
                b[3 + a] = std::max(b[3 + a], double(arrays.positions[3 * i + a]));
            }
        return b;
    }
    static std::vector<double> boundsOf(const mervik::SceneBridge::LodVoxel& voxel)
    {
        return std::vector<double>(voxel.bounds, voxel.bounds + 6);
    }
};

TEST_F(KsxSource, RootStandsForItsCatalog)
{
    Node catalogRoot = box(1, 2, {}, {box(1, 1.5, "a.spz")});
    // Raises the catalog root's error from box's 1 to 3, so rootSpacing and the voxel errors can
    // be traced to it.
    catalogRoot.geometricError = 3;
    // Only the entry is written. The catalog is written later, to show that a failed read is not
    // kept.
    write("scene.ksx", ksxwriter::entryJson(box(0, 100, "catalog.json"), 2));
    auto src = source();
    GaussianSplatLodRootData root;
    mervik::SceneBridge::LodMeshInfo info;
    // A value buildMeshInfo would replace, so a failure that leaves info as passed can be seen.
    info.rootSpacing = 42;
    std::string error;
    // The catalog is missing: both fail, and the info stays as passed.
    EXPECT_FALSE(src->initRoot(root, error));
    EXPECT_EQ(error, "KSX catalog read failed: catalog.json does not exist");
    error.clear();
    EXPECT_FALSE(src->buildMeshInfo(info, error));
    EXPECT_EQ(error, "KSX catalog read failed: catalog.json does not exist");
    EXPECT_EQ(info.rootSpacing, 42);

    // Written now: read on the next call.
    write("catalog.json", ksxwriter::catalogJson(catalogRoot));
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    EXPECT_EQ(root.nodeKey, "#root");
    EXPECT_TRUE(root.parentKey.empty());
    EXPECT_TRUE(root.children.empty());
    // These are the catalog root's bounds, 1..2, not the entry root's 0..100.
    EXPECT_EQ(boundsOf(root.voxel), std::vector<double>({1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(root.voxel.geometricError, 3);
    EXPECT_EQ(root.voxel.voxelGeometricError, 3.0f);
    EXPECT_EQ(state(root.voxel), "2 expandable proxy");
    EXPECT_FALSE(root.voxel.hasParent);
    EXPECT_FALSE(root.voxel.payload);
    EXPECT_NE(root.voxel.id, 0u);

    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    EXPECT_EQ(info.rootId, root.voxel.id);
    EXPECT_EQ(std::vector<double>(info.bounds, info.bounds + 6), boundsOf(root.voxel));
    // rootSpacing is the catalog root's geometric error, 3.
    EXPECT_EQ(info.rootSpacing, 3);
    EXPECT_EQ(info.visibleThreshold, 1.0);
    EXPECT_EQ(info.topology, 3);
    EXPECT_EQ(info.refineMode, 1);
    EXPECT_EQ(info.reservedMode, 2);
    EXPECT_EQ(info.lodLayout, 2);
    EXPECT_FALSE(info.spatialDensityEnabled);
    EXPECT_EQ(info.attributes.size(), 4u);
    // Degree 2 comes from the shDegree written into the entry.
    EXPECT_EQ(declaredShDegree(info.attributes), 2);
}

TEST_F(KsxSource, EntryFailuresAndInvalidRootBounds)
{
    struct Case
    {
        const char* label;
        std::string entry; // empty: no file
        std::string initError, meshError;
    };
    // The x range is inverted (min 5, max 4) while y and z stay 0..1.
    const Node inverted = [] {
        Node n = box(0, 1);
        n.min[0] = 5;
        n.max[0] = 4;
        return n;
    }();
    const std::string nanRoot = "{\"format\":\"KSX\",\"formatVersion\":\"0.2\",\"root\":{\"bounds\":{\"min\":[0,-nan,0],"
                                "\"max\":[1,1,1]}}}";
    // The entry that cannot be read and the ones that cannot be parsed fail both calls with one
    // text. "{\"format\":\"KSX\"," is 16 bytes, so the object ends at byte 16 of 16. Root bounds
    // that are inverted or NaN pass initRoot, since that root names no catalog, and fail only
    // buildMeshInfo.
    const Case cases[] = {
        {"no entry", "", "KSX provider initialization failed", "KSX provider initialization failed"},
        {"not an entry", "{\"format\":\"KSX\"}", "KSX entry parse failed: scene.ksx is no KSX entry of format version 0.2",
         "KSX entry parse failed: scene.ksx is no KSX entry of format version 0.2"},
        {"cut entry", "{\"format\":\"KSX\",", "KSX entry parse failed: scene.ksx: unterminated object at byte 16 of 16",
         "KSX entry parse failed: scene.ksx: unterminated object at byte 16 of 16"},
        {"inverted root", ksxwriter::entryJson(inverted, 0), "", "KSX root bounds are invalid"},
        {"NaN in the root", nanRoot, "", "KSX root bounds are invalid"},
    };
    for (const Case& c : cases) {
        // Removed first, so the "no entry" case does not find the file of an earlier case.
        remove("scene.ksx");
        if (!c.entry.empty())
            write("scene.ksx", c.entry);
        auto src = source();
        GaussianSplatLodRootData root;
        std::string error;
        // initRoot succeeds exactly when the case expects no init error.
        EXPECT_EQ(src->initRoot(root, error), c.initError.empty()) << c.label;
        EXPECT_EQ(error, c.initError) << c.label;
        mervik::SceneBridge::LodMeshInfo info;
        error.clear();
        EXPECT_FALSE(src->buildMeshInfo(info, error)) << c.label;
        EXPECT_EQ(error, c.meshError) << c.label;
    }
}

// Three leaves on a one-worker pool: the expansion runs on the worker, a Low task queued before it
// removes the first payload. Leaves queued at Low run after that task and so find it gone; leaves
// decoded inline or at a higher priority would not.
TEST_F(KsxSource, LeavesDecodeInOrderOnThePoolAtLowPriority)
{
    for (int i = 0; i < 3; ++i)
        payload("leaf" + std::to_string(i) + ".spz", 20 + i, 1, std::uint32_t(i + 1));
    container(box(0, 50, {}, {box(0, 10, "leaf0.spz"), box(10, 20, "leaf1.spz"), box(20, 30, "leaf2.spz")}));
    // Taken before any task runs, while every payload still exists; only leaf1 and leaf2 are
    // expected to decode.
    const std::vector<double> boxes[2] = {decodedBox("leaf1.spz"), decodedBox("leaf2.spz")};

    // With one worker, queued tasks run one at a time in priority order.
    auto pool = std::make_shared<GaussianThreadPool>(1);
    auto src = source(pool);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The High task holds the only worker until the gate opens. The Normal expansion and the Low
    // removal are therefore both queued before either starts.
    ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::High, [opened] { opened.wait(); }));
    GaussianSplatLodExpandData out;
    std::string error;
    auto expanded = pool->enqueueWithPriority(GaussianTaskPriority::Normal,
                                              [&] { return src->expandNode("#root", out, error); });
    ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::Low, [this] { remove("leaf0.spz"); }));
    gate.set_value();
    // get() returns the bool of expandNode, run on the worker.
    ASSERT_TRUE(expanded.get()) << error;

    ASSERT_EQ(out.children.size(), 3u);
    EXPECT_EQ(out.nodeKey, "#root");
    for (std::size_t i = 0; i < 3; ++i) {
        // Children are keyed by their index under the parent key.
        EXPECT_EQ(out.children[i].key, "#root/children/" + std::to_string(i));
        EXPECT_EQ(state(out.children[i]), "2 expandable");
        EXPECT_TRUE(out.children[i].hasParent);
    }
    // The removed payload: the catalog's box, no payload, still content state 2.
    EXPECT_FALSE(out.children[0].payload);
    // A child whose payload did not decode keeps the catalog's box, 0..10. Decoded children take
    // the box of their decoded positions.
    EXPECT_EQ(boundsOf(out.children[0]), std::vector<double>({0, 0, 0, 10, 10, 10}));
    for (std::size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE(out.children[i].payload) << i;
        EXPECT_EQ(boundsOf(out.children[i]), boxes[i - 1]) << i;
        // 21 and 22 splats, the sizes written for leaf1 and leaf2.
        EXPECT_EQ(attribute(out.children[i], "POSITION")->elementCount, 20 + i) << i;
    }
    // The root has no payload of its own: it reports content state 1 and no voxel of its own.
    EXPECT_TRUE(out.reportSelfContentState);
    EXPECT_EQ(out.selfContentState, 1);
    EXPECT_FALSE(out.hasSelfVoxel);
}

// One leaf, or no pool: decoded on the calling thread even while the pool's only worker is busy.
TEST_F(KsxSource, OneLeafOrNoPoolDecodesInline)
{
    for (int i = 0; i < 3; ++i)
        payload("leaf" + std::to_string(i) + ".spz", 10, 1, std::uint32_t(i + 1));
    write("one.json", ksxwriter::catalogJson(box(0, 50, {}, {box(0, 10, "leaf0.spz")})));
    container(box(0, 50, {}, {box(0, 10, "leaf0.spz"), box(10, 20, "leaf1.spz"), box(20, 30, "leaf2.spz")}));

    auto pool = std::make_shared<GaussianThreadPool>(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The only worker stays blocked until the gate opens, so any leaf work sent to the pool could
    // not start.
    ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::High, [opened] { opened.wait(); }));
    write("single.ksx", ksxwriter::entryJson(box(0, 100, "one.json"), 1));
    auto single = source(pool, "single.ksx");
    GaussianSplatLodExpandData out;
    std::string error;
    // The expansion runs on its own thread. If it waited for the pool it could not finish before
    // the gate opens, and the 20-second wait would time out.
    auto done = std::async(std::launch::async, [&] { return single->expandNode("#root", out, error); });
    const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Opened before the check, so the blocked worker is released whether or not the expansion
    // finished.
    gate.set_value();
    ASSERT_TRUE(finished) << "the single leaf waited for the pool";
    ASSERT_TRUE(done.get()) << error;
    ASSERT_EQ(out.children.size(), 1u);
    ASSERT_TRUE(out.children[0].payload);
    EXPECT_EQ(boundsOf(out.children[0]), decodedBox("leaf0.spz"));

    // Without a pool, all three leaves decode on the calling thread.
    auto serial = source();
    ASSERT_TRUE(serial->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(out.children[i].payload) << i;
        EXPECT_EQ(boundsOf(out.children[i]), decodedBox("leaf" + std::to_string(i) + ".spz")) << i;
    }
}

TEST_F(KsxSource, OwnPayloadsEmptyNodesAndLoads)
{
    payload("root.spz", 30, 1, 4);
    payload("leaf.spz", 10, 1, 5);
    // A file with the .spz name whose bytes are no SPZ stream.
    write("junk.spz", "not an SPZ stream");
    // A catalog whose root itself carries leaf.spz, so the proxy naming it has a payload to load.
    write("sub.json", ksxwriter::catalogJson(box(5, 6, "leaf.spz")));
    // The root has its own payload and children: an inner node without content (over an empty leaf and a
    // payload), a proxy whose catalog root has a payload, a leaf with junk, a leaf with a missing payload.
    container(box(0, 50, "root.spz",
                  {box(0, 10, {}, {box(0, 1), box(1, 2, "leaf.spz")}), box(10, 20, "sub.json"),
                   box(20, 30, "junk.spz"), box(30, 40, "gone.spz")}));
    auto src = source(std::make_shared<GaussianThreadPool>(2));
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    // The expansion succeeds with error left empty; per-leaf decode failures go to payloadFailures
    // instead.
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(out.children.size(), 4u);
    // The leaves that did not decode are told, in child order, each under its node and by its file.
    EXPECT_EQ(out.payloadFailures,
              std::vector<radiance::GaussianSplatPartFailure>(
                  {{"#root/children/2", "KSX payload SPZ decode failed: junk.spz is not a valid SPZ stream"},
                   {"#root/children/3", "KSX payload bytes read failed: gone.spz does not exist"}}));
    // The root's own payload is delivered as its own voxel, and then no separate content state is
    // reported.
    EXPECT_TRUE(out.hasSelfVoxel);
    EXPECT_FALSE(out.reportSelfContentState);
    ASSERT_TRUE(out.selfVoxel.payload);
    EXPECT_EQ(boundsOf(out.selfVoxel), decodedBox("root.spz"));
    EXPECT_EQ(state(out.selfVoxel), "2 expandable proxy");
    EXPECT_EQ(state(out.children[0]), "2 expandable proxy");
    EXPECT_EQ(state(out.children[1]), "2 expandable proxy");
    // Children 2 and 3 failed to decode, so none of children 1..3 carries a payload.
    EXPECT_FALSE(out.children[1].payload); // proxies are not decoded while their parent expands
    EXPECT_FALSE(out.children[2].payload);
    EXPECT_FALSE(out.children[3].payload);
    // The missing payload leaves the catalog's box 30..40.
    EXPECT_EQ(boundsOf(out.children[3]), std::vector<double>({30, 30, 30, 40, 40, 40}));

    GaussianSplatLodExpandData inner;
    // The inner child lists an empty leaf, with state "1", and one payload leaf. That leaf decodes
    // inline because it is the only leaf.
    ASSERT_TRUE(src->expandNode("#root/children/0", inner, error)) << error;
    EXPECT_TRUE(inner.reportSelfContentState);
    EXPECT_EQ(inner.selfContentState, 1);
    EXPECT_FALSE(inner.hasSelfVoxel);
    ASSERT_EQ(inner.children.size(), 2u);
    EXPECT_EQ(state(inner.children[0]), "1");
    EXPECT_EQ(state(inner.children[1]), "2 expandable");
    EXPECT_TRUE(inner.children[1].payload); // a single leaf, inline

    struct Case
    {
        const char* key;
        bool ok, hasVoxel;
        const char* error;
    };
    // Content-less nodes load with no voxel. The proxy loads its catalog root's payload. Failed
    // decodes carry the same text as in payloadFailures. A key must match a handed-out key
    // exactly: a leading zero, a plus sign, 4294967297 (2^32 + 1, while child 1 exists), an empty
    // index, a doubled '/', and a child of the still unexpanded proxy are all refused.
    const Case loads[] = {
        {"#root/children/0", true, false, ""},
        {"#root/children/1", true, true, ""},
        {"#root/children/2", false, false, "KSX payload SPZ decode failed: junk.spz is not a valid SPZ stream"},
        {"#root/children/3", false, false, "KSX payload bytes read failed: gone.spz does not exist"},
        {"#root/children/0/children/0", true, false, ""},
        {"#root/children/9", false, false, "KSX node route is missing"},
        // Only keys as they were handed out: no other spelling of a listed child, none below an unlisted node.
        {"#root/children/01", false, false, "KSX node route is missing"},
        {"#root/children/+1", false, false, "KSX node route is missing"},
        {"#root/children/4294967297", false, false, "KSX node route is missing"},
        {"#root/children/", false, false, "KSX node route is missing"},
        {"#root//children/1", false, false, "KSX node route is missing"},
        {"#root/children/1/children/0", false, false, "KSX node route is missing"},
        {"/children/1", false, false, "KSX node route is missing"},
    };
    for (const Case& c : loads) {
        GaussianSplatLodLoadData loaded;
        // Set before each call, so a load that writes nothing leaves this text.
        loaded.nodeKey = "untouched";
        error.clear();
        EXPECT_EQ(src->loadNode(c.key, loaded, error), c.ok) << c.key;
        EXPECT_EQ(error, c.error) << c.key;
        EXPECT_EQ(loaded.hasVoxel, c.hasVoxel) << c.key;
        // Only a missing route leaves the output as passed.
        EXPECT_EQ(loaded.nodeKey, std::string(c.error) == "KSX node route is missing" ? "untouched" : c.key) << c.key;
    }
    GaussianSplatLodLoadData proxy;
    ASSERT_TRUE(src->loadNode("#root/children/1", proxy, error));
    // The proxy's own box and error, the catalog root's payload.
    EXPECT_EQ(boundsOf(proxy.voxel), decodedBox("leaf.spz"));
    EXPECT_EQ(proxy.voxel.geometricError, 10);
    EXPECT_EQ(state(proxy.voxel), "2 expandable proxy");

    GaussianSplatLodExpandData untouched;
    untouched.nodeKey = "untouched";
    // An unknown key fails the expansion too and leaves its output as passed.
    EXPECT_FALSE(src->expandNode("#root/children/7", untouched, error));
    EXPECT_EQ(error, "KSX node route is missing");
    EXPECT_EQ(untouched.nodeKey, "untouched");
}

// Two proxies spell one catalog differently: it is read once (the second resolves with the file gone).
// A proxy whose catalog is missing fails and reads it again on the next expansion.
TEST_F(KsxSource, CatalogsAreReadOnceAndRetriedAfterAFailure)
{
    write("sub/c.json", ksxwriter::catalogJson(box(1, 2, {}, {box(1, 1.5)})));
    // The second spelling collapses to sub/c.json; the third names a catalog not yet written.
    container(box(0, 50, {}, {box(0, 10, "sub/c.json"), box(10, 20, "sub/./x/../c.json"), box(20, 30, "later.json")}));
    auto src = source();
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    // This expansion reads sub/c.json. Removing the file next shows that child 1 resolves through
    // what was read here.
    ASSERT_TRUE(src->expandNode("#root/children/0", out, error)) << error;
    remove("sub/c.json");
    GaussianSplatLodExpandData second;
    ASSERT_TRUE(src->expandNode("#root/children/1", second, error)) << error;
    ASSERT_EQ(second.children.size(), 1u);
    EXPECT_EQ(second.children[0].key, "#root/children/1/children/0");
    // out still holds child 0's expansion, so the one child read for child 1 matches the one read
    // for child 0.
    EXPECT_EQ(boundsOf(second.children[0]), boundsOf(out.children[0]));

    // Each later expansion of child 2 reads later.json again: first missing, then without a root,
    // then cut off. "{\"format\":\"KSX-CATALOG\",\"root\":[1,2" is 35 bytes, so it ends at byte 35
    // of 35.
    EXPECT_FALSE(src->expandNode("#root/children/2", out, error));
    EXPECT_EQ(error, "KSX catalog read failed: later.json does not exist");
    write("later.json", "{\"format\":\"KSX-CATALOG\"}");
    EXPECT_FALSE(src->expandNode("#root/children/2", out, error));
    EXPECT_EQ(error, "KSX catalog parse failed: later.json has no valid root node");
    write("later.json", "{\"format\":\"KSX-CATALOG\",\"root\":[1,2");
    EXPECT_FALSE(src->expandNode("#root/children/2", out, error));
    EXPECT_EQ(error, "KSX catalog parse failed: later.json: unexpected end in array at byte 35 of 35");
    write("later.json", ksxwriter::catalogJson(box(3, 4, {}, {box(3, 3.5), box(3.5, 4)})));
    ASSERT_TRUE(src->expandNode("#root/children/2", out, error)) << error;
    EXPECT_EQ(out.children.size(), 2u);
}

// A catalog whose read fails for a reason that may pass fails the expansion as one to try again; the
// next try reads it. A missing catalog is final.
TEST_F(KsxSource, ACatalogThatFailsForAPassingReasonIsReadOnTheNextTry)
{
    write("sub/c.json", ksxwriter::catalogJson(box(1, 2, {}, {box(1, 1.5)})));
    container(box(0, 50, {}, {box(0, 10, "sub/c.json"), box(20, 30, "gone.json")}));
    auto src = source();
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    // Makes the next open of /sub/c.json fail once with ENOMEM; failedOpens() counts the opens
    // that were made to fail.
    tarsilon::test::failOpens("/sub/c.json", ENOMEM, 1);
    GaussianSplatLodExpandData failed;
    EXPECT_FALSE(src->expandNode("#root/children/0", failed, error));
    EXPECT_EQ(tarsilon::test::failedOpens(), 1);
    // The failed expansion is marked retryable, and the next expansion of the same child reads the
    // catalog.
    EXPECT_TRUE(failed.retryable) << error;
    GaussianSplatLodExpandData listed;
    ASSERT_TRUE(src->expandNode("#root/children/0", listed, error)) << error;
    EXPECT_EQ(listed.children.size(), 1u);
    GaussianSplatLodExpandData gone;
    EXPECT_FALSE(src->expandNode("#root/children/1", gone, error));
    // A catalog that does not exist is not marked retryable.
    EXPECT_FALSE(gone.retryable);

    // The entry and its catalog, read where the load starts, are tried again there: failing on every
    // try, the model fails after the bound; failing once, they are read.
    for (const std::string document : {"entry/scene.ksx", "catalog/catalog.json"}) {
        SCOPED_TRACE(document);
        // A container of its own (in the folder named first): no document kept from another case.
        const std::string folder = document.substr(0, document.find('/'));
        write(folder + "/catalog.json", ksxwriter::catalogJson(box(0, 1, {}, {box(0, 0.5)})));
        write(folder + "/scene.ksx", ksxwriter::entryJson(box(0, 1, "catalog.json"), 1));
        // 1000 failures outlast every attempt, so initRoot fails after kReadAttempts opens. With 1
        // failure, the second attempt reads the file. failedOpens() is min(times, kReadAttempts),
        // so kReadAttempts and then 1.
        for (const int times : {1000, 1}) {
            // A new source for each run, so no document read in an earlier run is reused.
            auto own = source(nullptr, folder + "/scene.ksx");
            tarsilon::test::failOpens("/" + document, ENOMEM, times);
            GaussianSplatLodRootData root;
            error.clear();
            EXPECT_EQ(own->initRoot(root, error), times == 1) << error;
            EXPECT_EQ(tarsilon::test::failedOpens(), std::min(times, int(radiance::kReadAttempts)));
        }
    }
    // Clears the injected open failures so later tests open files normally.
    tarsilon::test::failOpens({}, 0, 0);
}

// The release is requested by a Low task queued before the leaves: they skip their decoding, and the
// expansion answers false with the error text as it was, once every task has ended.
TEST_F(KsxSource, ReleaseDuringLeafDecodingFailsAfterAllTasksEnded)
{
    for (int i = 0; i < 3; ++i)
        payload("leaf" + std::to_string(i) + ".spz");
    container(box(0, 50, {}, {box(0, 10, "leaf0.spz"), box(10, 20, "leaf1.spz"), box(20, 30, "leaf2.spz")}));
    auto pool = std::make_shared<GaussianThreadPool>(1);
    auto src = source(pool);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::High, [opened] { opened.wait(); }));
    GaussianSplatLodExpandData out;
    // A preset text the failing expansion must leave unchanged.
    std::string error = "as it was";
    auto expanded = pool->enqueueWithPriority(GaussianTaskPriority::Normal,
                                              [&] { return src->expandNode("#root", out, error); });
    // Queued at Low before the expansion queues its leaf tasks, also at Low. The release is
    // therefore set before any leaf task runs.
    ASSERT_TRUE(pool->enqueue(GaussianTaskPriority::Low, [&src] { src->releaseRequested = true; }));
    gate.set_value();
    EXPECT_FALSE(expanded.get());
    EXPECT_EQ(error, "as it was");
    // Nothing is left in the queue when expandNode returns, so every leaf task has already ended.
    EXPECT_FALSE(pool->runPendingTask()) << "a leaf task outlived the expansion";
    for (const auto& child : out.children)
        EXPECT_FALSE(child.payload);
}

TEST_F(KsxSource, PayloadsArePackedForTheDeclaredDegreeAtMostThree)
{
    struct Case
    {
        int declared, payloadDegree, inUse;
    };
    // Each case is {declared degree, payload degree, degree in use}. The degree in use is the
    // declared one capped at 3, whatever the payload carries: declared 3 over degree-2 payloads
    // gives 3, declared 4 gives 3, declared 0 gives 0.
    for (const Case c : {Case{3, 2, 3}, Case{4, 4, 3}, Case{0, 3, 0}}) {
        const std::string label = "declared " + std::to_string(c.declared);
        // Both payloads and the container are rewritten under the same names for each case.
        payload("a.spz", 12, c.payloadDegree, 1);
        payload("b.spz", 12, c.payloadDegree, 2);
        container(box(0, 50, {}, {box(0, 10, "a.spz"), box(10, 20, "b.spz")}), c.declared);
        auto src = source(std::make_shared<GaussianThreadPool>(2));
        mervik::SceneBridge::LodMeshInfo info;
        GaussianSplatLodExpandData out;
        std::string error;
        ASSERT_TRUE(src->buildMeshInfo(info, error)) << label << error;
        EXPECT_EQ(declaredShDegree(info.attributes), c.inUse) << label;
        ASSERT_TRUE(src->expandNode("#root", out, error)) << label << error;
        for (const auto& child : out.children) {
            ASSERT_TRUE(child.payload) << label;
            EXPECT_EQ(declaredShDegree(child.payload->attributes), c.inUse) << label;
            // The buffer behind POSITION holds 120 bytes per splat at degree 3 and 56 at degree 0,
            // so 1440 or 672 bytes for 12 splats.
            EXPECT_EQ(attribute(child, "POSITION")->sharedBuffer->getByteLength(), (c.inUse ? 120u : 56u) * 12)
                << label;
        }
    }
}

// References outside the entry's folder, or written as absolute paths, are refused like URLs.
TEST_F(KsxSource, ReferencesStayInsideTheEntrysFolder)
{
    payload("outside.spz");
    write("outside.json", ksxwriter::catalogJson(box(0, 1, "outside.spz")));
    payload("model/payloads/in.spz");
    write("model/scene.ksx", ksxwriter::entryJson(box(0, 100, "sub/catalog.json"), 1));
    write("model/sub/catalog.json",
          ksxwriter::catalogJson(box(0, 50, {}, {box(0, 1, "../../outside.spz"), box(0, 1, path("model/payloads/in.spz")),
                                                 box(0, 1, "../payloads/in.spz"), box(0, 1, "../../outside.json")})));
    auto src = source(nullptr, "model/scene.ksx");
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 4u);
    EXPECT_FALSE(out.children[0].payload);
    EXPECT_FALSE(out.children[1].payload);
    // Only the relative reference that stays inside decodes.
    EXPECT_TRUE(out.children[2].payload);
    GaussianSplatLodLoadData loaded;
    // The error names the file relative to the model folder, even for the absolute spelling of a
    // file inside it.
    for (const auto& [key, name] : {std::pair{"#root/children/0", "outside.spz"}, std::pair{"#root/children/1", "payloads/in.spz"}}) {
        EXPECT_FALSE(src->loadNode(key, loaded, error)) << key;
        EXPECT_EQ(error, std::string("KSX payload bytes read failed: ") + name +
                             " is not a relative reference inside the model's folder") << key;
    }
    EXPECT_FALSE(src->expandNode("#root/children/3", out, error));
    // A catalog outside the folder fails with the bare read-failure text and no reason appended.
    EXPECT_EQ(error, "KSX catalog read failed");
}

// A catalog that names itself, below its root or as its root's content, ends; so does a long chain.
TEST_F(KsxSource, SelfNamingCatalogsAndDeepTreesEnd)
{
    // The only child names the catalog it sits in.
    write("loop.json", ksxwriter::catalogJson(box(0, 50, {}, {box(0, 10, "./loop.json")})));
    // The root's own content is this same catalog.
    write("self.json", ksxwriter::catalogJson(box(0, 50, "self.json")));
    Node deep = box(0, 1);
    // 80 wrappings around one leaf: 81 nested nodes in all.
    for (int i = 0; i < 80; ++i)
        deep = box(0, 1, {}, {deep});
    write("deep.json", ksxwriter::catalogJson(deep));
    write("loop.ksx", ksxwriter::entryJson(box(0, 100, "loop.json"), 0));
    write("self.ksx", ksxwriter::entryJson(box(0, 100, "self.json"), 0));
    write("deep.ksx", ksxwriter::entryJson(box(0, 100, "deep.json"), 0));
    GaussianSplatLodExpandData out;
    std::string error;

    auto loop = source(nullptr, "loop.ksx");
    ASSERT_TRUE(loop->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 1u);
    // The child naming its own catalog gets state "1", and expanding it yields no children.
    EXPECT_EQ(state(out.children[0]), "1");
    ASSERT_TRUE(loop->expandNode("#root/children/0", out, error)) << error;
    EXPECT_TRUE(out.children.empty());

    auto self = source(nullptr, "self.ksx");
    ASSERT_TRUE(self->expandNode("#root", out, error)) << error;
    // A root whose content is its own catalog lists no children but still reports a content state.
    EXPECT_TRUE(out.children.empty());
    EXPECT_TRUE(out.reportSelfContentState);

    auto chain = source(nullptr, "deep.ksx");
    std::string key = "#root";
    int levels = 0;
    // Follows the first child down for at most 100 levels. Here 64 expansions yield a child and
    // the 65th yields none, though the catalog nests 81 nodes.
    for (; levels < 100; ++levels) {
        ASSERT_TRUE(chain->expandNode(key, out, error)) << levels << error;
        if (out.children.empty())
            break;
        key = out.children[0].key;
    }
    EXPECT_EQ(levels, 64);
}

// The outside SPZ fixtures as two payloads: both arrive with small-sh3.ply's splats, SH of degree 3.
TEST_F(KsxSource, OutsideFixturesDeliverThePlysSplats)
{
    for (const char* name : {"small-sh3.v3.spz", "small-sh3.v4.spz"})
        ASSERT_TRUE(ksxwriter::writeBytes(path(name), splatfixtures::readBytes(splatfixtures::fixturePath(name))));
    container(box(-10, 10, {}, {box(-10, 10, "small-sh3.v3.spz"), box(-10, 10, "small-sh3.v4.spz")}), 3);
    const splatfixtures::PlyTable ply = splatfixtures::readPly(splatfixtures::fixturePath("small-sh3.ply"));
    ASSERT_EQ(ply.count, 1000u);
    // The expected box is the per-axis extremes of the PLY's x, y and z over its 1000 splats.
    double expected[6] = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
    const char* axes[3] = {"x", "y", "z"};
    for (std::size_t i = 0; i < ply.count; ++i)
        for (int a = 0; a < 3; ++a) {
            expected[a] = std::min(expected[a], double(ply.at(i, axes[a])));
            expected[3 + a] = std::max(expected[3 + a], double(ply.at(i, axes[a])));
        }

    auto src = source(std::make_shared<GaussianThreadPool>(2));
    GaussianSplatLodExpandData out;
    std::string error;
    ASSERT_TRUE(src->expandNode("#root", out, error)) << error;
    ASSERT_EQ(out.children.size(), 2u);
    for (const auto& child : out.children) {
        ASSERT_TRUE(child.payload) << child.key;
        EXPECT_EQ(attribute(child, "POSITION")->elementCount, 1000u);
        EXPECT_EQ(declaredShDegree(child.payload->attributes), 3);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(child.bounds[k], expected[k], 1.0 / 4096) << child.key << " bound " << k;
    }
}

// A node whose own payload the expansion delivers and the runtime also loads is decoded once: both
// results share one engine buffer while either is held, and the expansion and the load may race.
TEST_F(KsxSource, AnOwnPayloadExpandedAndLoadedIsDecodedOnce)
{
    payload("payloads/own.spz", 500, 1);
    container(box(0, 10, "payloads/own.spz"));
    // Runs once with the expansion and the load one after another, and once with them on two
    // threads at the same time.
    for (const bool concurrent : {false, true}) {
        auto pool = std::make_shared<GaussianThreadPool>(2);
        auto src = source(pool);
        GaussianSplatLodExpandData expanded;
        GaussianSplatLodLoadData loaded;
        std::string expandError, loadError;
        if (concurrent) {
            // The expansion runs on another thread while the load runs on this one.
            auto expand = std::async(std::launch::async, [&] { return src->expandNode("#root", expanded, expandError); });
            ASSERT_TRUE(src->loadNode("#root", loaded, loadError)) << loadError;
            ASSERT_TRUE(expand.get()) << expandError;
        } else {
            ASSERT_TRUE(src->expandNode("#root", expanded, expandError)) << expandError;
            ASSERT_TRUE(src->loadNode("#root", loaded, loadError)) << loadError;
        }
        ASSERT_TRUE(expanded.hasSelfVoxel && expanded.selfVoxel.payload);
        ASSERT_TRUE(loaded.hasVoxel && loaded.voxel.payload);
        const auto& a = expanded.selfVoxel.payload->attributes;
        const auto& b = loaded.voxel.payload->attributes;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The same buffer object, offset and length for each attribute shows one decode
            // feeding both results.
            EXPECT_EQ(a[i].sharedBuffer, b[i].sharedBuffer) << i;
            EXPECT_EQ(a[i].offset, b[i].offset);
            EXPECT_EQ(a[i].length, b[i].length);
        }
        EXPECT_EQ(std::vector<double>(expanded.selfVoxel.bounds, expanded.selfVoxel.bounds + 6),
                  std::vector<double>(loaded.voxel.bounds, loaded.voxel.bounds + 6));
        // Once nobody holds it, a later load decodes afresh.
        expanded = GaussianSplatLodExpandData();
        loaded = GaussianSplatLodLoadData();
        ASSERT_TRUE(src->loadNode("#root", loaded, loadError)) << loadError;
        ASSERT_TRUE(loaded.voxel.payload);
        // The fresh load's buffer is valid, so the decode done once nobody holds the old one
        // succeeded.
        EXPECT_TRUE(loaded.voxel.payload->attributes.front().sharedBuffer->isValid());
    }
}

} // namespace
