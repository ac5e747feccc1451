// Scene diagnostics: the GML export of a scene's node tree and its labels, the mesh pipeline line and
// the memory snapshot line with the process figures.
#include "SceneGraphic/SceneGraphLabel.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneDiagnostics.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>

#include "support/TestIds.h"

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/LinearEnt.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace mervik::SceneBridge {
namespace {

using test::freshId;

// Answers an empty string when the file cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The nine floats are three xyz vertices of one triangle; positionCount counts floats, not
// vertices.
std::shared_ptr<Mesh> triangleMesh()
{
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions;
    config.positionCount = 9;
    return std::make_shared<Mesh>(freshId(), config);
}

TEST(SceneExport, ThreeNodeSceneWithEdgesAfterEachSubtree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("scene.gml").toStdString();

    auto scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    const auto a = scene->createNode();
    const auto b = scene->createNode();
    // b becomes a's child; the expected edge from the root shows that createNode attaches a new
    // node under the root.
    a->addChild(b);
    auto material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}});
    auto model = std::make_shared<SceneModelData>(freshId(), scene->getId(), triangleMesh(), material);
    ASSERT_EQ(b->addData(model), ResultCode::Success);
    // The ids are taken as strings to assemble the expected text.
    const std::string root = std::to_string(scene->getRoot()->getId()), ida = std::to_string(a->getId()),
                      idb = std::to_string(b->getId()), idm = std::to_string(model->getId());
    {
        // The export is scoped so the SceneExport is gone before the file is read back.
        SceneExport out(path);
        out.exportScene(scene);
    }
    // Nodes appear in preorder (root, a, b), and each subtree's edges follow it, so the deeper
    // edge a to b comes before root to a; the model's label names its id and one ResourceType line
    // for each of its two resources.
    const std::string expected = "graph [\n"
                                 "directed 1\n"
                                 "label \" Scene\"\n"
                                 "  node [\n    id " + root + "\n    label \"NodeId: " + root + "\\nDataType: Empty\"\n  ]\n"
                                 "  node [\n    id " + ida + "\n    label \"NodeId: " + ida + "\\nDataType: Empty\"\n  ]\n"
                                 "  node [\n    id " + idb + "\n    label \"NodeId: " + idb + "\\nDataType: Model, Id: " + idm +
                                 "\\n  ResourceType: Unknown\\n  ResourceType: Unknown\"\n  ]\n"
                                 "  edge [\n    source " + ida + "\n    target " + idb + "\n  ]\n"
                                 "  edge [\n    source " + root + "\n    target " + ida + "\n  ]\n"
                                 "]\n";
    EXPECT_EQ(readFile(path), expected);
    // The model is removed after the export has been checked.
    EXPECT_EQ(b->removeData(SceneDataType::Model), ResultCode::Success);

    // Nothing at all for an empty scene pointer or a file that cannot be opened.
    {
        SceneExport out(path);
        // A null scene writes nothing, and the file is truncated to empty.
        out.exportScene(nullptr);
    }
    EXPECT_EQ(readFile(path), "");
    // A file in a missing folder cannot be opened, and exporting to it is expected to write
    // nothing.
    SceneExport nowhere(dir.filePath("missing/scene.gml").toStdString());
    nowhere.exportScene(scene);
}

TEST(SceneExport, LabelEscapingAndGeometrySummaries)
{
    // Quotes and backslashes get a backslash, a newline becomes the two characters \n, and a
    // carriage return is dropped.
    EXPECT_EQ(escapeGmlLabel("a\"b\\c\nd\re"), "a\\\"b\\\\c\\nde");

    ShapePath path(freshId());
    EXPECT_EQ(shapePathGeometrySummary(path), "None");
    auto unit = [](std::shared_ptr<geometry::Geometry> g) {
        auto u = std::make_shared<GeometryUnit>();
        u->geometry = std::move(g);
        return u;
    };
    path.geometry() = {unit(std::make_shared<geometry::Line2d>(geometry::Point2d{0, 0}, geometry::Point2d{1, 0})),
                       unit(std::make_shared<geometry::Line2d>(geometry::Point2d{0, 1}, geometry::Point2d{1, 1})),
                       unit(std::make_shared<geometry::CircleArc2d>(geometry::Point2d{0, 0}, 1.0))};
    // Types are counted in the order they first appear.
    EXPECT_EQ(shapePathGeometrySummary(path), "Line2d x2, CircleArc x1");
    // A unit with no geometry and a null unit both count as Null, and the LineSeg2d is reported as
    // Unknown.
    path.geometry().push_back(unit(nullptr));
    path.geometry().push_back(nullptr);
    path.geometry().push_back(
        unit(std::make_shared<geometry::LineSeg2d>(geometry::Point2d{0, 0}, geometry::Point2d{1, 0})));
    EXPECT_EQ(shapePathGeometrySummary(path), "Line2d x2, CircleArc x1, Null x2, Unknown x1");
}

TEST(SceneDiagnostics, MeshPipelineLineEndsWithItsNote)
{
    const std::string plain = "meshRuntimeDestroy=";
    auto line = [](const char* label) {
        std::ostringstream out;
        ScenePipelineDiagnostics::printMeshGpuLiveStats(out, label);
        return out.str();
    };
    // The live counts are process-wide, so the test needs no mesh left by an earlier test.
    ASSERT_EQ(ScenePipelineDiagnostics::collectMeshGpuLiveStats().meshImplLive, 0u) << "meshes left by another test";
    const std::string none = line(nullptr);
    EXPECT_EQ(none.rfind("[RenderDiag] gpu_mesh_live: meshImplLive=0 meshRuntimeLive=0 meshImplCreate=", 0), 0u);
    // With the first and last '[' at the same place, only the line's prefix bracket is present and
    // no note follows.
    EXPECT_EQ(none.find('['), none.rfind('[')) << "no note: " << none;
    EXPECT_EQ(none.back(), '\n');
    {
        // A Mesh made from an id alone has its implementation but no runtime mesh, which gives the
        // NOTE.
        Mesh rasterize(freshId());
        const std::string note = line("after");
        EXPECT_EQ(note.rfind("[RenderDiag] after: meshImplLive=1 meshRuntimeLive=0", 0), 0u) << note;
        EXPECT_NE(note.find(" [NOTE: MeshImpl alive without runtime mesh (not yet rasterized or static config)]\n"),
                  std::string::npos)
            << note;
        // A mesh built from a configuration gives the WARN instead, and no NOTE.
        const auto fixed = triangleMesh();
        const std::string warn = line("after");
        EXPECT_NE(warn.find(" [WARN: live HxrMesh > 0, GPU buffers may still be held]\n"), std::string::npos) << warn;
        EXPECT_EQ(warn.find("NOTE"), std::string::npos);
    }
}

TEST(SceneDiagnostics, MemorySnapshotLineAndProcessFigures)
{
    // dumpMemorySnapshot prints to stdout, so the output is captured; a null tag leaves "tag="
    // empty.
    testing::internal::CaptureStdout();
    dumpMemorySnapshot(nullptr);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line.rfind("[MemorySnapshot] tag= meshImplAlive=", 0), 0u) << line;
    EXPECT_NE(line.find(" rasterRegisterLiveMeshes="), std::string::npos);
    EXPECT_NE(line.find(" geomCacheBytes="), std::string::npos);
    // The process working set is read from the live process and must not be zero.
    EXPECT_EQ(line.find(" processWorkingSetBytes=0 "), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');

    const ProcessMemoryFigures self = readProcessMemoryFigures();
    EXPECT_GT(self.workingSetBytes, 0u);
    EXPECT_GE(self.peakWorkingSetBytes, self.workingSetBytes);
    EXPECT_GT(self.privateBytes, 0u);

    QTemporaryDir dir;
    const std::string status = dir.filePath("status").toStdString();
    // The fixture follows the kB layout of a status file; each figure is multiplied by 1024.
    std::ofstream(status) << "Name:\tx\nVmHWM:\t   200 kB\nVmRSS:\t   100 kB\nVmData:\t  50 kB\nVmSwap:\t 3 kB\n";
    const ProcessMemoryFigures fixture = readProcessMemoryFigures(status);
    EXPECT_EQ(fixture.workingSetBytes, 100u * 1024);
    EXPECT_EQ(fixture.peakWorkingSetBytes, 200u * 1024);
    // Without RssAnon, the private figure is taken from VmData.
    EXPECT_EQ(fixture.privateBytes, 50u * 1024) << "VmData without RssAnon";
    EXPECT_EQ(fixture.pagefileBytes, 3u * 1024);
    // Once RssAnon is present it is used instead: 40 kB rather than VmData's 50.
    std::ofstream(status, std::ios::app) << "RssAnon:\t 40 kB\n";
    EXPECT_EQ(readProcessMemoryFigures(status).privateBytes, 40u * 1024);
    // An unreadable file leaves every figure at zero.
    const ProcessMemoryFigures missing = readProcessMemoryFigures(dir.filePath("none").toStdString());
    EXPECT_EQ(missing.workingSetBytes + missing.peakWorkingSetBytes + missing.privateBytes + missing.pagefileBytes, 0u);
}

} // namespace
} // namespace mervik::SceneBridge
