// The PLY source: even leaf splits, bounds and errors of the dataset, the gather's conversions, the
// slots the executor calls, release, the outside fixtures, and a file cut short by another process.
#include <RadianceLoader/GaussianPlyLodDataSource.h>

#include "SplatFixtures.h"
#include "PlyTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

#include <unistd.h>

namespace {

using namespace plytest;
using radiance::GaussianPlyDataset;
using radiance::GaussianPlyLodDataSource;
using radiance::GaussianThreadPool;
using splatfixtures::PlyTable;
using splatfixtures::readPly;

// Each call makes a fresh pool, four workers by default, so tests that take the default never
// share workers.
std::shared_ptr<GaussianThreadPool> pool(std::size_t workers = 4)
{
    return std::make_shared<GaussianThreadPool>(workers);
}

// Vertex i sits at (i, −i, 0.5), so a leaf holding vertices a..b has x running from a to b and y
// from −b to −a. This lets leaf boxes and bounds be checked against vertex indices.
std::vector<Splat> line(std::size_t n)
{
    std::vector<Splat> splats(n);
    for (std::size_t i = 0; i < n; ++i) {
        splats[i].x = float(i);
        splats[i].y = -float(i);
        splats[i].z = 0.5f;
    }
    return splats;
}

// Returns null on failure and leaves the message in error. The pool argument is evaluated per
// call, so each build gets its own pool unless one is passed.
std::unique_ptr<GaussianPlyDataset> build(const std::string& path, std::uint32_t maxLeaf, std::string& error,
                                          const std::shared_ptr<GaussianThreadPool>& p = pool())
{
    auto dataset = std::make_unique<GaussianPlyDataset>();
    if (!dataset->build(path, p, {maxLeaf}, {}, error))
        return nullptr;
    return dataset;
}

// Only constructs the source; nothing is read or built until a slot such as buildMeshInfo or
// initRoot is called. The default leaf limit of 131072 puts every small file in a single leaf.
std::unique_ptr<GaussianPlyLodDataSource> source(const std::string& path, std::uint32_t maxLeaf = 131072,
                                                 std::shared_ptr<GaussianThreadPool> p = pool())
{
    return std::make_unique<GaussianPlyLodDataSource>(path, std::move(p), radiance::PlyBuildOptions{maxLeaf},
                                                      radiance::GaussianPlyDatasetProgress{});
}

// Linear search by exact name, returning null when no attribute matches. voxel.payload is
// dereferenced unchecked, so callers pass only voxels known to carry a payload.
const mervik::SceneBridge::LodVoxelAttribute* attribute(const mervik::SceneBridge::LodVoxel& voxel, const char* name)
{
    for (const auto& a : voxel.payload->attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

// Each case gives a vertex count, a leaf limit and the expected leaf starts and sizes. Leaves
// split evenly, and the first leaves take the remainder. For example, 10 vertices with a limit of
// 4 need 3 leaves, and 10 = 3·3 + 1, so the sizes are 4, 3, 3 starting at 0, 4, 7. Likewise 131073
// over 131072 gives two leaves of 65537 and 65536.
TEST(PlyDataset, EvenLeafSplits)
{
    struct Case
    {
        std::size_t vertices;
        std::uint32_t maxLeaf;
        std::vector<std::uint32_t> firsts, counts;
    };
    const Case cases[] = {
        {131072, 131072, {0}, {131072}},
        {131073, 131072, {0, 65537}, {65537, 65536}},
        {10, 4, {0, 4, 7}, {4, 3, 3}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto dataset = build(writeGaussianPly("split.ply", line(c.vertices)), c.maxLeaf, error);
        ASSERT_TRUE(dataset) << error;
        ASSERT_EQ(dataset->leaves().size(), c.firsts.size()) << c.vertices;
        for (std::size_t i = 0; i < c.firsts.size(); ++i) {
            const auto& leaf = dataset->leaves()[i];
            EXPECT_EQ(leaf.firstVertex, c.firsts[i]);
            EXPECT_EQ(leaf.vertexCount, c.counts[i]);
            EXPECT_EQ(leaf.box[0], double(c.firsts[i])); // x runs with the vertex index
            EXPECT_EQ(leaf.box[3], double(c.firsts[i] + c.counts[i] - 1));
        }
        // The leaves are contiguous runs in file order, so the vertex order must be the identity.
        const auto& order = dataset->vertexOrder();
        ASSERT_EQ(order.size(), c.vertices);
        for (std::size_t v = 0; v < order.size(); ++v)
            ASSERT_EQ(order[v], v);
        // One root plus one node per leaf, with every leaf a direct child of the root. The first
        // leaf's key is the file path followed by "#root/children/0".
        ASSERT_EQ(dataset->nodes().size(), c.firsts.size() + 1);
        EXPECT_EQ(dataset->nodes()[0].children.size(), c.firsts.size());
        EXPECT_EQ(dataset->nodes()[1].key, "" + scratchPath("split.ply") + "#root/children/0");
    }
}

// Without a meta comment the bounds are the union of the leaf boxes: x 0..9, y −9..0, z 0.5. A
// "comment meta" JSON line with min and max replaces them, and the root node's box follows it.
TEST(PlyDataset, BoundsFromMetaOrFromLeaves)
{
    std::string error;
    const auto fromLeaves = build(writeGaussianPly("leaves.ply", line(10)), 4, error);
    ASSERT_TRUE(fromLeaves) << error;
    const double leafUnion[6] = {0, -9, 0.5, 9, 0, 0.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fromLeaves->bounds()[i], leafUnion[i]);

    const auto fromMeta = build(
        writeGaussianPly("meta.ply", line(10), 0, "comment meta {\"min\":[1,1,1],\"max\":[2,2,2]}\n"), 4, error);
    ASSERT_TRUE(fromMeta) << error;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fromMeta->bounds()[i], i < 3 ? 1.0 : 2.0);
    EXPECT_EQ(fromMeta->nodes()[0].box[0], 1.0);
}

// With a limit of 4, vertices 4..6 form exactly the second leaf, so that whole leaf has NaN x and
// the build fails with the scan message.
TEST(PlyDataset, LeafOfNaNFailsTheScan)
{
    std::vector<Splat> splats = line(10);
    for (std::size_t i = 4; i < 7; ++i)
        splats[i].x = std::numeric_limits<float>::quiet_NaN();
    std::string error;
    EXPECT_FALSE(build(writeGaussianPly("nan.ply", splats), 4, error));
    EXPECT_EQ(error, "failed to scan PLY leaf bounds");
}

// All ten splats sit at the origin with zero scale, giving a model with no extent. The root still
// gets an error of 1e-6 and every other node 7.5e-7.
TEST(PlyDataset, ErrorsOfAPointModel)
{
    std::string error;
    const auto dataset = build(writeGaussianPly("point.ply", std::vector<Splat>(10)), 4, error);
    ASSERT_TRUE(dataset) << error;
    EXPECT_FLOAT_EQ(dataset->nodes()[0].geometricError, 1e-6f);
    for (std::size_t i = 1; i < dataset->nodes().size(); ++i)
        EXPECT_FLOAT_EQ(dataset->nodes()[i].geometricError, 7.5e-7f);
}

// The error string is overwritten by each failing build, so each check reads the message of the
// build just before it.
TEST(PlyDataset, BuildErrors)
{
    std::string error;
    EXPECT_FALSE(build(writeGaussianPly("zero.ply", line(3)), 0, error));
    EXPECT_EQ(error, "maxLeafPoints must be greater than zero");
    EXPECT_FALSE(build(scratchPath("absent.ply"), 4, error));
    EXPECT_EQ(error, "failed to open PLY file");
}

// Three records cover the conversions. a has an all-zero quaternion and b a non-unit one; both
// must come out as identity. b also has a red DC that overflows and an opacity of −100. c carries
// a position, a log scale, a quaternion (0,0,0,−3) and nine SH rest values.
TEST(PlyGather, ConvertsTheRecords)
{
    Splat a, b, c;
    a.rot[0] = 0; // (0,0,0,0) → identity
    b.rot[0] = 2; // (2,0,0,0) → identity
    b.dc[0] = 2.0f;
    b.opacity = -100.0f;
    c.x = 1;
    c.y = 2;
    c.z = 3;
    c.scale[1] = std::log(4.0f);
    c.rot[0] = 0;
    c.rot[3] = -3;
    for (int i = 0; i < 9; ++i)
        c.rest.push_back(float(i + 1));
    // Nine rest values are three coefficients times three channels, so the file's SH degree is 1.
    const std::string path = writeGaussianPly("three.ply", {a, b, c}, 9);
    radiance::PlyMappedFile file;
    radiance::PlyHeader header;
    std::string error;
    // open maps the file, and parsePlyHeader fills in dataOffset, where the binary records begin.
    ASSERT_TRUE(file.open(path, error) && radiance::parsePlyHeader(file, header, error)) << error;
    const std::uint32_t order[] = {0, 1, 2};
    radiance::GaussianSplatArrays out;
    ASSERT_EQ(radiance::gatherPlySplats(header, file.view() + header.dataOffset, order, 3, 1, out, nullptr, error),
              radiance::PlyPassResult::Ok) << error;
    ASSERT_EQ(out.splatCount, 3);
    EXPECT_EQ(out.shDegree, 1);
    for (int s = 0; s < 2; ++s) {
        // Each splat takes 7 floats in scaleRotations: three scales, then the quaternion, which
        // starts at offset 3.
        const float* q = &out.scaleRotations[std::size_t(7 * s + 3)];
        EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{1, 0, 0, 0})) << s;
    }
    EXPECT_EQ(out.colors[4], 1.0f);          // 2.0 × C0 + 0.5 clamps to 1
    EXPECT_NEAR(out.colors[7], 0.0f, 1e-30); // sigmoid(-100)
    EXPECT_NEAR(out.colors[3], 0.5f, 1e-6);  // sigmoid(0)
    EXPECT_NEAR(out.colors[0], 0.5f, 1e-6);
    // The positions hold 3 floats per splat, so c's x, y, z are the last three, from index 6.
    EXPECT_EQ(std::vector<float>(out.positions.begin() + 6, out.positions.end()), (std::vector<float>{1, 2, 3}));
    // c's block starts at 14; offset 1 is scale_1, stored as log 4 and turned back into 4 by the
    // exponential.
    EXPECT_NEAR(out.scaleRotations[14 + 1], 4.0f, 1e-5);
    // Offset 6 is the last quaternion component. Normalising (0,0,0,−3) by its length 3 gives −1.
    EXPECT_EQ(out.scaleRotations[14 + 6], -1.0f);
    // f_rest is channel-major (r0 r1 r2 g0 g1 g2 b0 b1 b2); the arrays hold r, g, b per coefficient.
    EXPECT_EQ(std::vector<float>(out.shCoefficients.begin() + 18, out.shCoefficients.end()),
              (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));

    // Index 3 equals the vertex count of the three-record file, one past the last valid index.
    const std::uint32_t beyond[] = {3};
    EXPECT_EQ(radiance::gatherPlySplats(header, file.view() + header.dataOffset, beyond, 1, 1, out, nullptr, error),
              radiance::PlyPassResult::Failed);
    EXPECT_EQ(error, "PLY vertex index is out of range");
    EXPECT_EQ(radiance::gatherPlySplats(header, file.view() + header.dataOffset, order, 0, 1, out, nullptr, error),
              radiance::PlyPassResult::Failed);
    EXPECT_EQ(error, "PLY payload has no vertices");
}

// The payload words gathered in place must equal the arrays packed afterwards, bit for bit, for every
// pairing of the file's and the payload's SH degree, over a shuffled vertex list.
TEST(PlyGather, PayloadWordsMatchTheArraysPacked)
{
    // The file's rest count (0, 9 or 45, meaning degree 0, 1 or 3) is paired with payload degrees
    // both above and below it.
    const struct
    {
        int fileRest, payloadDegree;
    } cases[] = {{0, 0}, {0, 3}, {9, 1}, {9, 3}, {45, 0}, {45, 2}, {45, 3}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.fileRest) + " rest, degree " + std::to_string(c.payloadDegree);
        // Every 97th splat gets all-zero rest values, so some records carry zero SH among nonzero
        // ones.
        std::vector<Splat> splats(5000);
        for (std::size_t i = 0; i < splats.size(); ++i) {
            Splat& s = splats[i];
            const float t = float(i);
            s.x = std::sin(t);
            s.y = std::cos(0.7f * t);
            s.z = 0.001f * t;
            s.dc[0] = std::sin(1.3f * t);
            s.opacity = std::cos(0.1f * t) * 4;
            s.scale[2] = -2.0f + std::sin(t);
            s.rot[1] = std::sin(0.3f * t);
            for (int k = 0; k < c.fileRest; ++k)
                s.rest.push_back(i % 97 == 0 ? 0.0f : std::sin(t + float(k)) * 0.3f);
        }
        const std::string path = writeGaussianPly("words.ply", splats, c.fileRest);
        radiance::PlyMappedFile file;
        radiance::PlyHeader header;
        std::string error;
        ASSERT_TRUE(file.open(path, error) && radiance::parsePlyHeader(file, header, error)) << label << error;
        std::vector<std::uint32_t> order(splats.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = (i * 7919u) % std::uint32_t(order.size()); // a permutation: record-by-record reads
        const std::uint8_t* data = file.view() + header.dataOffset;

        radiance::GaussianSplatArrays arrays;
        ASSERT_EQ(radiance::gatherPlySplats(header, data, order.data(), order.size(), c.payloadDegree, arrays,
                                            nullptr, error),
                  radiance::PlyPassResult::Ok) << label;
        // The reference is built in two steps: gather into the arrays, then pack them with
        // writeSplatPayload.
        std::vector<float> packed(radiance::splatPayloadFloatCount(order.size(), c.payloadDegree));
        radiance::writeSplatPayload(arrays, c.payloadDegree, packed.data());
        // Every word is prefilled with −1, so a word the in-place gather never writes differs from
        // the packed one. memcmp compares bits, so −0 against 0 or differing NaNs also count as
        // mismatches.
        std::vector<float> words(packed.size(), -1.0f);
        ASSERT_EQ(radiance::gatherPlyPayloadWords(header, data, order.data(), order.size(), c.payloadDegree,
                                                  words.data(), nullptr, error),
                  radiance::PlyPassResult::Ok) << label;
        EXPECT_EQ(std::memcmp(words.data(), packed.data(), words.size() * sizeof(float)), 0) << label;
    }
}

// Ten vertices with a limit of 4 make three leaves of 4, 3 and 3, with degree-1 SH from nine rest
// values.
TEST(PlySource, SlotsOverATwoLeafModel)
{
    const std::string path = writeGaussianPly("slots.ply", line(10), 9);
    auto src = source(path, 4);
    EXPECT_EQ(src->sourceKind(), radiance::GaussianSplatSourceKind::Ply);
    std::uint32_t planned = 0;
    std::atomic<std::uint32_t> done{0};
    // The two callbacks add up the counts the source reports as planned and as done. Building the
    // root reports three of each, one per leaf.
    src->bindProgressCallbacks([&](std::uint32_t n) { planned += n; }, [&](std::uint32_t n) { done += n; });

    mervik::SceneBridge::LodMeshInfo info;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    // Four attributes with SH present; the file without SH above the cut yields three.
    EXPECT_EQ(info.attributes.size(), 4u);
    EXPECT_EQ(info.rootSpacing, 1.0);
    EXPECT_EQ(info.visibleThreshold, 10.0);
    EXPECT_FALSE(info.spatialDensityEnabled);
    // The mesh info is built from the header alone, before any scan, so with no meta line the
    // bounds keep their max-double placeholder.
    EXPECT_EQ(info.bounds[0], std::numeric_limits<double>::max()); // header only: no meta line

    radiance::GaussianSplatLodRootData root;
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    EXPECT_EQ(root.voxel.id, info.rootId);
    EXPECT_EQ(root.nodeKey, path + "#root");
    EXPECT_EQ(root.voxel.proxy, 1);
    EXPECT_EQ(root.voxel.contentState, 2);
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(planned, 3u);
    EXPECT_EQ(done.load(), 3u);
    for (const auto& child : root.children) {
        EXPECT_EQ(child.contentState, 2);
        EXPECT_EQ(child.proxy, 0);
        EXPECT_EQ(child.parentId, root.voxel.id);
    }

    radiance::GaussianSplatLodExpandData expanded;
    // Expanding the root returns the same three children and reports its own content state as 1. A
    // leaf has no children and reports nothing, and an unknown key fails.
    ASSERT_TRUE(src->expandNode(root.nodeKey, expanded, error)) << error;
    ASSERT_EQ(expanded.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(expanded.children[i].key, root.children[i].key);
    EXPECT_TRUE(expanded.reportSelfContentState);
    EXPECT_EQ(expanded.selfContentState, 1);
    ASSERT_TRUE(src->expandNode(root.children[1].key, expanded, error));
    EXPECT_TRUE(expanded.children.empty());
    EXPECT_FALSE(expanded.reportSelfContentState);
    EXPECT_FALSE(src->expandNode("nowhere", expanded, error));
    EXPECT_EQ(error, "Gaussian PLY node route is missing");

    radiance::GaussianSplatLodLoadData loaded;
    // The root is a proxy and yields no voxel. Leaf 2 holds vertices 7..9, so it loads three
    // positions and its min x is 7.
    ASSERT_TRUE(src->loadNode(root.nodeKey, loaded, error)) << error;
    EXPECT_FALSE(loaded.hasVoxel);
    ASSERT_TRUE(src->loadNode(root.children[2].key, loaded, error)) << error;
    ASSERT_TRUE(loaded.hasVoxel && loaded.voxel.payload);
    EXPECT_EQ(attribute(loaded.voxel, "POSITION")->elementCount, 3u);
    EXPECT_TRUE(attribute(loaded.voxel, "GAUSSIAN_SH"));
    EXPECT_EQ(loaded.voxel.bounds[0], 7.0);
}

// release lets the next initRoot rebuild under a new mesh id. Once releaseRequested is set,
// initRoot and loadNode fail without writing to error, so it still reads "untouched".
TEST(PlySource, ReleaseDrawsANewMeshIdUnlessReleaseWasRequested)
{
    auto src = source(writeGaussianPly("release.ply", line(5)));
    radiance::GaussianSplatLodRootData first, second;
    std::string error;
    ASSERT_TRUE(src->initRoot(first, error)) << error;
    src->release();
    ASSERT_TRUE(src->initRoot(second, error)) << error;
    EXPECT_NE(first.voxel.id, second.voxel.id);
    src->releaseRequested = true;
    error = "untouched";
    EXPECT_FALSE(src->initRoot(second, error));
    EXPECT_EQ(error, "untouched");
    radiance::GaussianSplatLodLoadData loaded;
    EXPECT_FALSE(src->loadNode(second.nodeKey, loaded, error));
    EXPECT_EQ(error, "untouched");
}

// A null pool does not stop construction; the failure appears at initRoot.
TEST(PlySource, NoPoolIsAnError)
{
    auto src = source(writeGaussianPly("nopool.ply", line(5)), 4, nullptr);
    radiance::GaussianSplatLodRootData root;
    std::string error;
    EXPECT_FALSE(src->initRoot(root, error));
    EXPECT_EQ(error, "Gaussian PLY thread pool is null");
}

// Both fixtures hold 1000 splats, so the default leaf limit gives a single leaf. The gathered
// values are checked against an independent reader: colour is DC·0.2820948 + 0.5 clamped to 0..1,
// alpha is the sigmoid of opacity, scale is the exponential, and rotation is the normalised
// quaternion.
TEST(PlySource, OutsideFixturesLoadWithTheFilesValues)
{
    for (const int degree : {3, 0}) {
        const std::string path = splatfixtures::fixturePath("small-sh" + std::to_string(degree) + ".ply");
        auto src = source(path);
        radiance::GaussianSplatLodRootData root;
        radiance::GaussianSplatLodLoadData loaded;
        std::string error;
        ASSERT_TRUE(src->initRoot(root, error)) << error;
        ASSERT_EQ(root.children.size(), 1u);
        ASSERT_TRUE(src->loadNode(root.children[0].key, loaded, error)) << error;
        EXPECT_EQ(attribute(loaded.voxel, "POSITION")->elementCount, 1000u);
        EXPECT_EQ(attribute(loaded.voxel, "GAUSSIAN_SH") != nullptr, degree == 3);

        // The gather's values against the file read apart from the reader.
        const PlyTable table = readPly(path);
        ASSERT_EQ(table.count, 1000u);
        radiance::PlyMappedFile file;
        radiance::PlyHeader header;
        ASSERT_TRUE(file.open(path, error) && radiance::parsePlyHeader(file, header, error)) << error;
        EXPECT_EQ(header.shDegree, degree);
        std::vector<std::uint32_t> order(1000);
        for (std::uint32_t i = 0; i < 1000; ++i)
            order[i] = i;
        radiance::GaussianSplatArrays out;
        ASSERT_EQ(radiance::gatherPlySplats(header, file.view() + header.dataOffset, order.data(), 1000, degree,
                                            out, nullptr, error),
                  radiance::PlyPassResult::Ok);
        for (std::size_t i = 0; i < 1000; ++i) {
            // Positions pass through unchanged, so they are compared exactly.
            EXPECT_EQ(out.positions[3 * i + 2], table.at(i, "z"));
            EXPECT_FLOAT_EQ(out.colors[4 * i + 1],
                            std::clamp(table.at(i, "f_dc_1") * 0.2820948f + 0.5f, 0.0f, 1.0f));
            EXPECT_FLOAT_EQ(out.colors[4 * i + 3], 1.0f / (1.0f + std::exp(-table.at(i, "opacity"))));
            EXPECT_FLOAT_EQ(out.scaleRotations[7 * i], std::exp(table.at(i, "scale_0")));
            float q[4], length = 0;
            for (int k = 0; k < 4; ++k) {
                q[k] = table.at(i, "rot_" + std::to_string(k));
                length += q[k] * q[k];
            }
            // Index 7i+4 is the second quaternion component, rot_1 divided by the quaternion's
            // length.
            EXPECT_NEAR(out.scaleRotations[7 * i + 4], q[1] / std::sqrt(length), 1e-6);
            if (degree == 3) {
                // Coefficient 2, green: f_rest_(15 + 2).
                EXPECT_EQ(out.shCoefficients[45 * i + 3 * 2 + 1], table.at(i, "f_rest_17"));
            }
        }
    }
}

// The sparse file has 11930465 degree-3 vertices at 59 floats (236 bytes) each, about 2.8 GB of
// holes. The mesh info drops SH to three attributes, and the loaded leaf carries no GAUSSIAN_SH.
TEST(PlySource, DegreeThreeAboveTheCutLoadsWithoutSh)
{
    const std::string path = writeSparsePly("above-cut.ply", 11930465, 45);
    ASSERT_FALSE(path.empty());
    auto src = source(path);
    mervik::SceneBridge::LodMeshInfo info;
    std::string error;
    ASSERT_TRUE(src->buildMeshInfo(info, error)) << error;
    EXPECT_EQ(info.attributes.size(), 3u);
    radiance::GaussianSplatLodRootData root;
    radiance::GaussianSplatLodLoadData loaded;
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    ASSERT_TRUE(src->loadNode(root.children[0].key, loaded, error)) << error;
    EXPECT_FALSE(attribute(loaded.voxel, "GAUSSIAN_SH"));
    // 91 leaves of 131072 hold only 11927552 vertices, so 92 are needed, and 11930465 = 92·129678
    // + 89.
    EXPECT_EQ(attribute(loaded.voxel, "POSITION")->elementCount, 129679u); // 92 leaves, the first 89 one longer
    // The source is destroyed first, then the sparse file is removed here rather than left for the
    // scratch folder's cleanup.
    src.reset();
    std::remove(path.c_str());
}

// 20000 vertices with a limit of 4096 make five leaves of 4000. The last leaf starts 16000 records
// of 236 bytes in, far past the 4096 bytes left after the cut.
TEST(PlySource, FileCutShortAfterTheBuildFailsTheLoad)
{
    const std::string path = writeGaussianPly("cut.ply", line(20000), 45);
    auto src = source(path, 4096);
    radiance::GaussianSplatLodRootData root;
    std::string error;
    ASSERT_TRUE(src->initRoot(root, error)) << error;
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0); // another process cuts the mapped file
    radiance::GaussianSplatLodLoadData loaded;
    EXPECT_FALSE(src->loadNode(root.children.back().key, loaded, error));
    EXPECT_EQ(error, "failed to read PLY vertex data: the file changed on disk");
    EXPECT_FALSE(loaded.hasVoxel);
}

// The file is missing at the first initRoot, so the build fails. It is then written with 40
// vertices, giving ten leaves under the limit of 4, so children 0..5 exist. Six loads then run on
// a two-worker pool, and each may have to rebuild.
TEST(PlySource, BuildOnPoolWorkersAfterAFailedFirstBuild)
{
    const std::string path = scratchPath("late.ply");
    std::remove(path.c_str());
    auto workers = pool(2);
    auto src = source(path, 4, workers);
    radiance::GaussianSplatLodRootData root;
    std::string error;
    ASSERT_FALSE(src->initRoot(root, error));
    writeGaussianPly("late.ply", line(40));
    // Loads on every worker; the one that builds must not run the others while it waits for its scan.
    std::vector<std::future<bool>> loads;
    for (int i = 0; i < 6; ++i)
        loads.push_back(workers->enqueueWithPriority(radiance::GaussianTaskPriority::Low, [&src, &path, i] {
            radiance::GaussianSplatLodLoadData loaded;
            std::string e;
            return src->loadNode(radiance::makeChildKey(path + "#root", std::uint32_t(i)), loaded, e) && loaded.hasVoxel;
        }));
    for (auto& f : loads) {
        // A load that never finishes shows up here as a 30-second timeout rather than as a hang of
        // the whole run.
        ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(f.get());
    }
}

} // namespace
