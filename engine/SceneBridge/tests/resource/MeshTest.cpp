// Static meshes and fat lines over the recorder: owned copies, adoption, the data the engine receives,
// attribute-only updates, equality and the live counters.
#include "resource/RecordedCalls.h"

#include "SceneResource/FatlineMeshImpl.h"
#include "SceneResource/MeshImpl.h"

#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/SceneDiagnostics.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::ResourceAccess;
using test::sentCalls;

// Arrays of a small mesh that the test owns and may change.
struct Arrays
{
    // Nine floats, three vertices of three coordinates each; every count in the configs here is a
    // count of elements, not of vertices.
    std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<std::uint16_t> indices{0, 1, 2};

    // The returned config points into this struct's vectors, so it is valid only while the Arrays
    // lives and its vectors are not resized.
    MeshConfig config()
    {
        MeshConfig c;
        c.topology = PrimitiveTopology::TriangleList;
        c.positions = positions.data();
        c.positionCount = std::uint32_t(positions.size());
        // An empty optional array becomes nullptr rather than the data() of an empty vector, so
        // the recorded engine call prints it as null.
        c.normals = normals.empty() ? nullptr : normals.data();
        c.normalCount = std::uint32_t(normals.size());
        c.uvs = uvs.empty() ? nullptr : uvs.data();
        c.uvCount = std::uint32_t(uvs.size());
        // Only the 16-bit index fields are filled; indices32 keeps its default and is sent as
        // null.
        c.indices16 = indices.data();
        c.index16Count = std::uint32_t(indices.size());
        return c;
    }
};

// A config made as producers make them: every array with array-new.
MeshConfig generatedConfig()
{
    MeshConfig c;
    c.topology = PrimitiveTopology::LineList;
    // Arrays are allocated with array-new because the adopting mesh takes them over; the test
    // never deletes them itself.
    c.positions = new float[6]{0, 0, 0, 2, 2, 2};
    c.positionCount = 6;
    c.indices32 = new std::uint32_t[2]{0, 1};
    c.index32Count = 2;
    c.colors = new float[1]{0.5f}; // present pointer with count 0: absent, freed all the same
    return c;
}

class Meshes : public ::testing::Test
{
protected:
    // The recorder is cleared before each test, so the recorded calls, counts and failNext
    // settings belong to this test only.
    void SetUp() override { rec::reset(); }
};

TEST_F(Meshes, TheMeshKeepsItsOwnCopyOfTheCallersArrays)
{
    Arrays a;
    Mesh mesh(7, a.config());
    ASSERT_TRUE(mesh.isValid());
    EXPECT_EQ(sentCalls(), std::vector<std::string>{"hxr3dCreateMesh({topology=1, positions=[0, 0, 0, 1, 0, 0, 0, 1, 0], "
                                                    "normals=null, uvs=null, colors=null, indices16=[0, 1, 2], "
                                                    "indices32=null})"});
    // The pointer handed to the engine is compared with the caller's array to show that the mesh
    // copied it.
    const float* engineArray = mesh.getConfig().positions;
    EXPECT_NE(engineArray, a.positions.data());

    // The caller's arrays are overwritten after construction; the kept config must still hold the
    // original values, which proves a deep copy.
    a.positions.assign(9, 42.0f);
    a.indices.assign(3, 9);
    const MeshConfig kept = mesh.getConfig();
    EXPECT_EQ(std::vector<float>(kept.positions, kept.positions + kept.positionCount),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::vector<std::uint16_t>(kept.indices16, kept.indices16 + kept.index16Count),
              (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(kept.positions, engineArray); // the array the engine was given is the mesh's own

    // A present pointer with count 0 is absent.
    MeshConfig zero = a.config();
    // A non-null pointer with count 0 is stored as absent; setConfig then sends one
    // hxr3dSetMeshConfig to the existing engine mesh and creates nothing.
    zero.positionCount = 0;
    mesh.setConfig(zero);
    EXPECT_EQ(mesh.getConfig().positions, nullptr);
    EXPECT_EQ(mesh.getConfig().positionCount, 0u);
    EXPECT_EQ(rec::count("hxr3dSetMeshConfig"), 1u);
    EXPECT_EQ(rec::count("hxr3dCreateMesh"), 1u); // same engine mesh, whole new data
}

TEST_F(Meshes, AdoptingEmptiesTheSourceAndTheOriginSurvivesAttributeChanges)
{
    Arrays a;
    Mesh mesh(8, a.config());
    MeshConfig generated = generatedConfig();
    const geometry::Point3d origin(1e6, -2e6, 5);
    // Adoption takes over the generated arrays and records the local origin alongside them.
    mesh.adoptGeneratedConfig(generated, origin);

    // After adoption the source config is emptied, with pointers null and counts and topology
    // zero, so the caller has nothing left to free or reuse.
    EXPECT_EQ(generated.positions, nullptr);
    EXPECT_EQ(generated.indices32, nullptr);
    EXPECT_EQ(generated.colors, nullptr);
    EXPECT_EQ(generated.positionCount + generated.index32Count + generated.colorCount, 0u);
    EXPECT_EQ(std::uint32_t(generated.topology), 0u);

    const MeshConfig now = mesh.getConfig();
    EXPECT_EQ(now.topology, PrimitiveTopology::LineList);
    EXPECT_EQ(now.positionCount, 6u);
    EXPECT_EQ(now.index32Count, 2u);
    // Colours were passed with count 0, so they are dropped as absent even though their array was
    // allocated.
    EXPECT_EQ(now.colors, nullptr);
    // Exact comparison works here because each origin coordinate is a small integer multiple that
    // a double holds exactly.
    const auto sameOrigin = [&](const geometry::Point3d& p) { return p.x == 1e6 && p.y == -2e6 && p.z == 5; };
    EXPECT_TRUE(sameOrigin(mesh.impl()->getLocalOrigin()));

    const float normals[6] = {0, 0, 1, 0, 0, 1};
    // Attribute setters keep the adopted origin and the rest of the config, and they copy the
    // normals: the stored pointer differs from the local array.
    mesh.setNormals(normals, 6);
    mesh.setUVs(nullptr, 0);
    EXPECT_TRUE(sameOrigin(mesh.impl()->getLocalOrigin()));
    EXPECT_EQ(mesh.getConfig().positionCount, 6u); // the rest is kept
    ASSERT_NE(mesh.getNormals(), nullptr);
    EXPECT_NE(mesh.getNormals(), normals);
    EXPECT_EQ(mesh.getNormals()[2], 1.0f);
}

TEST_F(Meshes, AttributeDataSendsOneBufferAndNullSendsTheWholeConfig)
{
    Arrays a;
    // The mesh starts with normals, so the later null call has something to remove.
    a.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    Mesh mesh(9, a.config());
    rec::clearCalls();

    const float five[5] = {1, 2, 3, 4, 5};
    // Non-null attribute data sends only hxr3dMeshSetAttributeBuffer with the count passed
    // unchanged; five floats are accepted although five is not a multiple of three.
    mesh.setNormals(five, 5);
    EXPECT_EQ(sentCalls(), std::vector<std::string>{"hxr3dMeshSetAttributeBuffer([2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                                    "0, 0, 0, 0, 0, 0, 0, 0], [1, 2, 3, 4, 5], 5)"});
    rec::clearCalls();
    mesh.setUVs(five, 4);
    // Only the leading value of the buffer's first argument is checked; it reads 3 for UVs where
    // the normals call read 2.
    EXPECT_EQ(rec::calls().at(1).args.at(2).substr(0, 2), "[3");

    rec::clearCalls();
    // A null attribute removes that attribute and falls back to a full hxr3dSetMeshConfig; the
    // sent config already carries the UVs set just before, so attribute updates also land in the
    // stored config.
    mesh.setNormals(nullptr, 0);
    EXPECT_EQ(mesh.getNormals(), nullptr);
    EXPECT_EQ(sentCalls(), std::vector<std::string>{"hxr3dSetMeshConfig({topology=1, positions=[0, 0, 0, 1, 0, 0, 0, 1, 0], "
                                                    "normals=null, uvs=[1, 2, 3, 4], colors=null, indices16=[0, 1, 2], "
                                                    "indices32=null})"});
}

TEST_F(Meshes, AFailedEngineCreationLeavesTheMeshInvalidAndUpdatesGoToTheNullHandle)
{
    // Only the next engine creation fails; the mesh is then invalid and holds no engine handle.
    rec::failNext("hxr3dCreateMesh");
    Arrays a;
    Mesh mesh(10, a.config());
    EXPECT_FALSE(mesh.isValid());
    rec::clearCalls();
    // setConfig on an invalid mesh still sends hxr3dSetMeshConfig, with null as its handle
    // argument, and does not try creating again.
    mesh.setConfig(a.config());
    ASSERT_EQ(rec::count("hxr3dSetMeshConfig"), 1u);
    EXPECT_EQ(rec::calls().at(1).args.at(1), "null");
    EXPECT_EQ(rec::count("hxr3dCreateMesh"), 0u);
}

TEST_F(Meshes, RasterizeMeshesHoldNoDataAndIgnoreStaticChanges)
{
    // A mesh built from an id alone is a rasterize mesh: static setters are ignored, nothing is
    // stored or sent, and the topology stays zero.
    Mesh raster(11);
    Arrays a;
    raster.setConfig(a.config());
    raster.setNormals(a.positions.data(), 9);
    EXPECT_FALSE(raster.isValid());
    EXPECT_EQ(raster.getConfig().positions, nullptr);
    EXPECT_EQ(std::uint32_t(raster.getConfig().topology), 0u);
    EXPECT_EQ(raster.getNormals(), nullptr);
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_TRUE(raster.impl()->isRasterizeMesh());
    EXPECT_EQ(raster.getType(), SceneResourceType::Mesh);
}

TEST_F(Meshes, EqualityComparesIdsNamesAndDataButNotTheOrigin)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* label;
        // Each case changes only the right side's arrays, id or name before construction; the left
        // side is always id 5, named "mesh", with the default arrays.
        void (*change)(Arrays& a, std::uint64_t& id, std::string& name);
        bool equal;
    };
    const Case cases[] = {
        {"the same data", [](Arrays&, std::uint64_t&, std::string&) {}, true},
        {"another id", [](Arrays&, std::uint64_t& id, std::string&) { ++id; }, false},
        {"another name", [](Arrays&, std::uint64_t&, std::string& n) { n = "other"; }, false},
        {"one position differs", [](Arrays& a, std::uint64_t&, std::string&) { a.positions[4] = 2; }, false},
        {"fewer indices", [](Arrays& a, std::uint64_t&, std::string&) { a.indices.pop_back(); }, false},
        {"an index differs", [](Arrays& a, std::uint64_t&, std::string&) { a.indices[0] = 2; }, false},
        {"normals on one side", [](Arrays& a, std::uint64_t&, std::string&) { a.normals = {0, 0, 1}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Arrays left, right;
        std::uint64_t id = 5;
        std::string name = "mesh";
        c.change(right, id, name);
        // Both meshes copy their configs at construction, so every change has to happen before
        // this line.
        Mesh a(5, left.config()), b(id, right.config());
        a.setName("mesh");
        b.setName(name);
        EXPECT_EQ(a == b, c.equal);
    }

    Arrays left;
    Mesh a(5, left.config()), b(5, left.config());
    MeshConfig generated = generatedConfig(), same = generatedConfig();
    // Identical adopted data with different origins must compare equal.
    a.adoptGeneratedConfig(generated, geometry::Point3d(1, 2, 3));
    b.adoptGeneratedConfig(same, geometry::Point3d(9, 9, 9));
    EXPECT_TRUE(a == b) << "the origin is not compared";

    Arrays withNan;
    // NaN never equals itself, so two separately built meshes holding a NaN position compare
    // unequal.
    withNan.positions[0] = nan;
    Mesh n1(5, withNan.config()), n2(5, withNan.config());
    EXPECT_FALSE(n1 == n2);
    // A copy shares the implementation and compares equal despite the NaN.
    const Mesh copy = n1;
    EXPECT_TRUE(copy == n1) << "one implementation is equal to itself";
    // Rasterize meshes have no data to compare, so equality falls to their ids.
    EXPECT_TRUE(Mesh(12) == Mesh(12)) << "rasterize meshes without data";
    EXPECT_FALSE(Mesh(12) == Mesh(13));
}

TEST_F(Meshes, SetIdStoresTheIdWithoutReTagging)
{
    Arrays a;
    Mesh mesh(14, a.config());
    rec::clearCalls();
    // The protected setId changes the stored id and sends nothing to the engine.
    EXPECT_TRUE(ResourceAccess::retag(mesh, 15));
    EXPECT_EQ(mesh.getId(), 15u);
    EXPECT_TRUE(rec::calls().empty());
}

TEST_F(Meshes, ElementCountersFollowTheCurrentData)
{
    // The counters are process-wide, so every check is a difference from these baselines.
    const MeshMemoryStats before = MeshImpl::memoryStats();
    const MeshGpuLiveStats pipelineBefore = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
    std::vector<float> positions(72, 1.0f), fewer(30, 2.0f);
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions.data();
    config.positionCount = 72;
    {
        Mesh mesh(16, config);
        // The copy shares the implementation, so the alive counters rise by one, not two.
        Mesh copy = mesh; // shares the implementation: counted once
        MeshMemoryStats now = MeshImpl::memoryStats();
        EXPECT_EQ(now.positionElements, before.positionElements + 72);
        EXPECT_EQ(now.meshImplAlive, before.meshImplAlive + 1);
        EXPECT_EQ(now.meshRuntimeAlive, before.meshRuntimeAlive + 1);
        // 72 floats at 4 bytes each make 288 bytes.
        EXPECT_EQ(now.meshConfigBytes(), before.meshConfigBytes() + 288);

        config.positions = fewer.data();
        config.positionCount = 30;
        // Changing the config through the copy replaces the shared data: the counter moves from
        // baseline+72 to baseline+30.
        copy.setConfig(config);
        now = MeshImpl::memoryStats();
        EXPECT_EQ(now.positionElements, before.positionElements + 30) << "72 -> 30 lowers the counter by 42";

        const MeshGpuLiveStats live = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
        EXPECT_EQ(live.meshImplLive, pipelineBefore.meshImplLive + 1);
        EXPECT_EQ(live.meshRuntimeLive, pipelineBefore.meshRuntimeLive + 1);
        EXPECT_EQ(live.meshImplCreate, pipelineBefore.meshImplCreate + 1);
        EXPECT_EQ(live.meshRuntimeCreate, pipelineBefore.meshRuntimeCreate + 1);
    }
    // Both handles are gone here, so the alive counts return to baseline and each destroy counter
    // has risen by one.
    const MeshMemoryStats after = MeshImpl::memoryStats();
    EXPECT_EQ(after.positionElements, before.positionElements) << "destruction lowers it by another 30";
    EXPECT_EQ(after.meshImplAlive, before.meshImplAlive);
    EXPECT_EQ(after.meshRuntimeAlive, before.meshRuntimeAlive);
    const MeshGpuLiveStats pipeline = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
    EXPECT_EQ(pipeline.meshImplLive, pipelineBefore.meshImplLive);
    EXPECT_EQ(pipeline.meshImplDestroy, pipelineBefore.meshImplDestroy + 1);
    EXPECT_EQ(pipeline.meshRuntimeDestroy, pipelineBefore.meshRuntimeDestroy + 1);

    {
        // A rasterize mesh counts under rasterMeshImplAlive and never creates a runtime mesh.
        Mesh raster(17);
        EXPECT_EQ(MeshImpl::memoryStats().rasterMeshImplAlive, before.rasterMeshImplAlive + 1);
        EXPECT_EQ(MeshImpl::memoryStats().meshRuntimeAlive, before.meshRuntimeAlive);
    }
    EXPECT_EQ(MeshImpl::memoryStats().rasterMeshImplAlive, before.rasterMeshImplAlive);
}

TEST_F(Meshes, LiveCountsStopAtZeroWhileDestroyCountersRise)
{
    // The test needs both live counts at zero, since a mesh still alive from another test would
    // make the extra destroy calls below lower a real count.
    ASSERT_EQ(ScenePipelineDiagnostics::collectMeshGpuLiveStats().meshImplLive, 0u) << "a mesh of another test lives";
    ASSERT_EQ(ScenePipelineDiagnostics::collectMeshGpuLiveStats().meshRuntimeLive, 0u);
    const MeshGpuLiveStats before = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
    // Destroy hooks called at a live count of zero leave it at zero instead of wrapping, while the
    // destroy counters still rise and the create counter stays put.
    ScenePipelineDiagnostics::onMeshImplDestroyed();
    ScenePipelineDiagnostics::onRuntimeMeshDestroyed();
    const MeshGpuLiveStats after = ScenePipelineDiagnostics::collectMeshGpuLiveStats();
    EXPECT_EQ(after.meshImplLive, 0u);
    EXPECT_EQ(after.meshRuntimeLive, 0u);
    EXPECT_EQ(after.meshImplDestroy, before.meshImplDestroy + 1);
    EXPECT_EQ(after.meshRuntimeDestroy, before.meshRuntimeDestroy + 1);
    EXPECT_EQ(after.meshImplCreate, before.meshImplCreate);
}

TEST_F(Meshes, TheEngineMeshOutlivesTheMeshWhileSomeoneHoldsIt)
{
    // Holding the engine mesh's shared_ptr keeps the engine handle alive after the Mesh is gone;
    // hxr3dMeshHandleDestroy is recorded only when the last holder lets go.
    std::shared_ptr<hxr3d::HxrMesh> held;
    {
        Arrays a;
        Mesh mesh(18, a.config());
        held = mesh.impl()->getHxrMesh();
    }
    EXPECT_EQ(rec::count("hxr3dMeshHandleDestroy"), 0u);
    held.reset();
    EXPECT_EQ(rec::count("hxr3dMeshHandleDestroy"), 1u);
}

// ---- Fat lines -------------------------------------------------------------------------------------

TEST_F(Meshes, AFatLineCopiesItsArraysAndSetConfigMakesANewEngineObject)
{
    // Two points of three floats each, joined by one segment.
    std::vector<float> points{0, 0, 0, 1, 1, 1};
    std::vector<std::uint16_t> segment{0, 1};
    FatlineMeshConfig config;
    config.positions = points.data();
    config.positionCount = 6;
    config.indices = segment.data();
    config.indexCount = 2;
    config.lineWidth = 2.5f;
    // The recorded creation shows the default line settings, flag=true with both values 1, next to
    // the given width of 2.5.
    FatlineMesh line(20, config);
    ASSERT_TRUE(line.isValid());
    EXPECT_EQ(line.getType(), SceneResourceType::FatlineMesh);
    EXPECT_EQ(sentCalls(), std::vector<std::string>{"hxr3dCreateFatlineMesh({positions=[0, 0, 0, 1, 1, 1], indices=[0, 1], "
                                                    "extra=null, flag=true, value0=1, value1=1, width=2.5})"});
    points[0] = 9;
    EXPECT_EQ(line.getConfig().positions[0], 0.0f);
    EXPECT_NE(line.getConfig().positions, points.data());

    // Holding the old engine fat line shows that setConfig builds a new engine object instead of
    // updating this one.
    const std::shared_ptr<hxr3d::HxrFatlineMesh> modelHeld = line.impl()->getHxrMesh();
    rec::clearCalls();
    line.setConfig(FatlineMeshConfig());
    EXPECT_NE(line.impl()->getHxrMesh(), modelHeld);
    EXPECT_EQ(rec::count("hxr3dCreateFatlineMesh"), 1u);
    EXPECT_EQ(rec::count("hxr3dMeshHandleDestroy"), 0u) << "the old engine fat line lives on with its holder";
    EXPECT_EQ(line.getConfig().positions, nullptr);
    // The default config carries width 1.0, so replacing the config also resets the width.
    EXPECT_EQ(line.getLineWidth(), 1.0f);

    rec::clearCalls();
    // Width and line config are separate engine calls, sent in the order the setters run.
    line.setLineWidth(3.0f);
    line.setLineConfig(LineConfig{false, 0.5f, 2.0f});
    EXPECT_EQ(sentCalls(), (std::vector<std::string>{"hxr3dSetFatlineMeshWidth(3)",
                                                     "hxr3dSetFatlineMeshLineConfig({flag=false, value0=0.5, value1=2})"}));
    EXPECT_EQ(line.getLineConfig(), (LineConfig{false, 0.5f, 2.0f}));
    // A fat line built from the same id alone compares equal, so data and settings play no part.
    EXPECT_TRUE(line == FatlineMesh(20)) << "fat lines compare by id";
}

TEST_F(Meshes, AFatLineWithoutEngineHandleOnlyStores)
{
    // The engine creation fails, so the setters below only store their values and send nothing.
    rec::failNext("hxr3dCreateFatlineMesh");
    FatlineMesh line(21);
    EXPECT_FALSE(line.isValid());
    rec::clearCalls();
    line.setLineWidth(4.0f);
    line.setLineConfig(LineConfig{false, 2, 3});
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_EQ(line.getLineWidth(), 4.0f);
    line.setConfig(FatlineMeshConfig());
    // setConfig creates a new engine object, so a fat line whose creation failed becomes valid
    // again.
    EXPECT_TRUE(line.isValid()) << "setConfig makes a new engine fat line";
}

} // namespace
} // namespace mervik::SceneBridge
