// The orientation cube's stage and pieces over the recording engine: creation, layout, attachment,
// turning with the main camera (engine writes counted), the piece registry, the mesh builders, a
// missing face image, and the recolouring of selection changes.
#include <SceneBridge/Camera.h>
#include <SceneBridge/CubeHelperStage.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "support/TestIds.h"

#include "View/CameraImpl.h"
#include "View/StageImpl.h"
#include "engine/EngineUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace mervik::SceneBridge {
namespace {

using geometry::Point3d;
using geometry::Vector3d;
using Action = StageCubeHelperAction;
using CameraAction = CubeHelperCameraActionType;

// Root folder of the face images, built from a build-time macro; CubeRig hands it to the cube
// before creating it.
const char* const kFaceFolder = TARSILON_SOURCE_DIR "/resources";

using test::freshId;

// A main 3D stage of 800 x 600 at (0, 0) of an 800 x 600 viewer, its camera at (0, 0, 10) looking
// along -Z, and a cube made for it.
struct CubeRig
{
    // The resource folder is set and the main stage is added, placed and sized before create().
    // Face nodes are already counted right after creation, and later syncs build nothing more, so
    // the folder must be in place by then.
    explicit CubeRig(const char* faceFolder = kFaceFolder)
    {
        CubeHelperStage::setResourceFolder(faceFolder);
        viewer.resize(800, 600);
        camera->setViewMatrix3d(lookAtView(Point3d(0, 0, 10), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
        viewer.addStage(stage);
        stage->setPosition(0, 0);
        stage->setSize(800, 600);
        cube = CubeHelperStage::create(*stage, StageCubeHelperConfig{});
    }
    // Resets the folder to empty so the next rig does not inherit a folder that its test may since
    // have deleted.
    ~CubeRig() { CubeHelperStage::setResourceFolder({}); }

    // Reaches through the stage implementation for the 3D viewer that attachToViewer3d and
    // detachFromViewer3d take.
    Viewer3dImpl& viewer3d() const { return *stage->impl()->viewer3d; }
    // Counts each child of the cube scene's root plus that child's direct children, two levels
    // only. It is used to show that repeated syncs add no nodes.
    std::size_t sceneNodeCount() const
    {
        std::size_t n = 0;
        for (const auto& child : cube->getScene()->getRoot()->getAllChildren())
            n += 1 + child->getChildCount();
        return n;
    }
    // Returns the action's position in the registry, or the registry size when the action is
    // absent, since find yields end(). With the front face missing there are 27 entries, so Front
    // gives 27.
    std::size_t registryIndex(Action a) const
    {
        const auto& actions = cube->visualActions();
        return std::size_t(std::find(actions.begin(), actions.end(), a) - actions.begin());
    }

    // Members initialise in declaration order: the camera uses the scene's id and the stage uses
    // both, so scene must stay above camera and stage. The cube stays null until the constructor
    // creates it.
    Viewer viewer{freshId(), RenderViewerConfig{0, 800, 600}, false};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    std::shared_ptr<CubeHelperStage> cube;
};

// Compares each component within 1e-9 and tags any failure with the label.
void expectVector(const Vector3d& got, const Vector3d& want, const char* label)
{
    EXPECT_NEAR(got.x, want.x, 1e-9) << label;
    EXPECT_NEAR(got.y, want.y, 1e-9) << label;
    EXPECT_NEAR(got.z, want.z, 1e-9) << label;
}

// A 2D main stage is refused with nullptr. A 3D rig succeeds and gets the fixed cube view matrix.
TEST(CubeHelperStage, CreateRefusesA2dMainStage)
{
    auto scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    auto camera = std::make_shared<Camera>(scene->getId(), freshId(), OrthographicProjectionParam{});
    Stage stage(camera, scene);
    EXPECT_EQ(CubeHelperStage::create(stage, StageCubeHelperConfig{}), nullptr);
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    EXPECT_EQ(rig.cube->getMainStageId(), rig.stage->getId());
    EXPECT_EQ(rig.cube->getCamera()->getViewMatrix3d(), makeCubeCameraViewMatrix());
    geometry::Matrix3d expected = geometry::Matrix3d::kIdentity;
    // The only entry off identity is a translation of -6 along Z.
    expected(2, 3) = -6;
    EXPECT_EQ(makeCubeCameraViewMatrix(), expected);
}

// With the default size of 200 in an 800 x 600 viewer, the cases give x = 800 - 200 - 3 = 597 and
// y = 600 - 200 - 3 = 397. A main stage of 150 x 100, smaller than the cube, puts it at that
// stage's own origin (40, 30) at full size.
TEST(CubeHelperStage, LaysItselfOutInTheChosenCorner)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    auto small = std::make_shared<Stage>(rig.camera, rig.scene);
    rig.viewer.addStage(small);
    small->setPosition(40, 30);
    small->setSize(150, 100);
    const struct {
        std::uint8_t corner;
        const Stage* main;
        std::uint32_t x, y;
    } cases[] = {
        {1, rig.stage.get(), 597, 3}, {0, rig.stage.get(), 3, 3},   {2, rig.stage.get(), 3, 397},
        {3, rig.stage.get(), 597, 397}, {3, small.get(), 40, 30},
    };
    for (const auto& c : cases) {
        StageCubeHelperConfig config;
        config.anchor = c.corner;
        rig.cube->setConfig(config);
        rig.cube->updateLayoutFromMainStage(*c.main, 800, 600);
        EXPECT_EQ(rig.cube->getX(), c.x) << int(c.corner);
        EXPECT_EQ(rig.cube->getY(), c.y) << int(c.corner);
        EXPECT_EQ(rig.cube->getWidth(), 200u);
        EXPECT_EQ(rig.cube->getHeight(), 200u);
    }

    // Zero sizes change nothing.
    StageCubeHelperConfig zero;
    // A cube size of zero and then a viewer width of zero must each leave the layout as it was.
    zero.size = 0;
    rig.cube->setConfig(zero);
    rig.cube->updateLayoutFromMainStage(*rig.stage, 800, 600);
    rig.cube->setConfig(StageCubeHelperConfig{});
    rig.cube->updateLayoutFromMainStage(*rig.stage, 0, 600);
    // X still reads 40 from the small-stage case, which shows that both calls above were ignored.
    EXPECT_EQ(rig.cube->getX(), 40u);
    EXPECT_EQ(rig.cube->getWidth(), 200u);

    // The same arguments again: no engine write at all.
    rig.cube->updateLayoutFromMainStage(*rig.stage, 800, 600);
    // The preceding call moved the cube back to the full stage. Clearing the recorder here leaves
    // only the repeated, unchanged call to be judged.
    test::resetEngine();
    rig.cube->updateLayoutFromMainStage(*rig.stage, 800, 600);
    EXPECT_TRUE(test::engineCallLines().empty());
}

TEST(CubeHelperStage, AttachesOnceAndDetachesOnlyWhenAttached)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    // Detaching first gives a known unattached state before attach is checked.
    rig.cube->detachFromViewer3d(rig.viewer3d());
    EXPECT_FALSE(rig.cube->isAttachedToViewer());
    EXPECT_EQ(rig.cube->attachToViewer3d(rig.viewer3d()), ResultCode::Success);
    test::resetEngine();
    // A second attach still reports Success but sends nothing to the engine.
    EXPECT_EQ(rig.cube->attachToViewer3d(rig.viewer3d()), ResultCode::Success);
    EXPECT_TRUE(test::engineCallLines().empty());
    rig.cube->detachFromViewer3d(rig.viewer3d());
    EXPECT_FALSE(rig.cube->isAttachedToViewer());
    test::resetEngine();
    // Detaching when not attached also sends nothing.
    rig.cube->detachFromViewer3d(rig.viewer3d());
    EXPECT_TRUE(test::engineCallLines().empty());
}

TEST(CubeHelperStage, FollowsTheMainCameraWritingOnlyChanges)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    const auto& cubeCamera = *rig.cube->getCamera();
    rig.cube->syncFromMainStageCamera(*rig.stage);
    EXPECT_FALSE(cubeCamera.isOrthographic());
    // A perspective main camera gives the cube camera a perspective projection with a fovY of 17.
    EXPECT_EQ(cubeCamera.getPerspectiveProjectionParam().fovY, 17.0);

    rig.camera->setOrthographicProjectionParam(OrthographicProjectionParam{-5, 5, -4, 4, 0.1, 50});
    rig.cube->syncFromMainStageCamera(*rig.stage);
    ASSERT_TRUE(cubeCamera.isOrthographic());
    const auto box = cubeCamera.getOrthographicProjectionParam();
    // An orthographic main camera gives a fixed unit box with near 0.01 and far 100, not the main
    // box of -5..5 by -4..4.
    EXPECT_EQ(std::vector<double>({box.left, box.right, box.bottom, box.top, box.zNear, box.zFar}),
              std::vector<double>({-1, 1, -1, 1, 0.01, 100}));
    rig.camera->setPerspectiveProjectionParam(PerspectiveProjectionParam{});
    rig.cube->syncFromMainStageCamera(*rig.stage);
    EXPECT_FALSE(cubeCamera.isOrthographic());
    EXPECT_EQ(cubeCamera.getPerspectiveProjectionParam().fovY, 17.0);

    // Only the rotation of the view reaches the cube root.
    rig.camera->setViewMatrix3d(lookAtView(Point3d(3, 4, 10), Point3d(3, 4, 0), Vector3d(0, 1, 0)));
    // The camera was only slid to (3, 4, 10) and still looks along -Z. The rotation is unchanged,
    // so the cube root gets no matrix write.
    test::resetEngine();
    rig.cube->syncFromMainStageCamera(*rig.stage);
    EXPECT_EQ(test::engineCallCount("hxr3dSetNodeMatrix"), 0u);
    // Looking from +X changes the rotation, so exactly one node matrix is written.
    rig.camera->setViewMatrix3d(lookAtView(Point3d(10, 0, 0), Point3d(0, 0, 0), Vector3d(0, 1, 0)));
    test::resetEngine();
    rig.cube->syncFromMainStageCamera(*rig.stage);
    EXPECT_EQ(test::engineCallCount("hxr3dSetNodeMatrix"), 1u);
    const auto root = rig.cube->cubeRootNode()->getMatrix3d();
    // No translation reaches the root.
    EXPECT_NEAR(root(0, 3), 0, 1e-12);
    // Entry (2, 0) of 1 means world +X maps onto view +Z.
    EXPECT_NEAR(root(2, 0), 1, 1e-12) << "+X turns towards the viewer";
}

// Axes are created only once showAxes is first set. Turning them off hides the same six nodes
// rather than rebuilding them, and the registry stays at 28.
TEST(CubeHelperStage, AxesAreBuiltOnceThenOnlyShownOrHidden)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    EXPECT_TRUE(rig.cube->axisNodes().empty());
    StageCubeHelperConfig config;
    config.showAxes = true;
    rig.cube->setConfig(config);
    ASSERT_EQ(rig.cube->axisNodes().size(), 6u);
    for (const auto& node : rig.cube->axisNodes()) {
        EXPECT_TRUE(node->isVisible());
        EXPECT_EQ(node->getParent(), rig.cube->cubeRootNode().get());
    }
    const auto first = rig.cube->axisNodes().front();
    config.showAxes = false;
    rig.cube->setConfig(config);
    ASSERT_EQ(rig.cube->axisNodes().size(), 6u);
    EXPECT_EQ(rig.cube->axisNodes().front(), first);
    for (const auto& node : rig.cube->axisNodes())
        EXPECT_FALSE(node->isVisible());
    EXPECT_EQ(rig.cube->visualNodeIds().size(), 28u) << "axes are not registered";
}

// Every field set here must come back unchanged through getConfig.
TEST(CubeHelperStage, GetConfigAnswersTheLastRecord)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    StageCubeHelperConfig config;
    config.enabled = false;
    config.interactive = false;
    config.anchor = 2;
    config.size = 120;
    config.margin = 9;
    config.faceColor = {0.1f, 0.2f, 0.3f, 0.4f};
    config.opacity = 0.5f;
    config.moveToBox.durationSeconds = 2;
    config.moveToBox.interruptBySource[3] = true;
    rig.cube->setConfig(config);
    EXPECT_EQ(rig.cube->getConfig(), config);
}

// The 28 pieces are 6 faces, 12 edges, 8 corners and 2 overlay arrows. The action values are the
// distinct integers 0..27, with 26 and 27 the two rolls. Every direction is unit length, overlays
// included. Only the overlays are parented outside the cube root.
TEST(CubeHelperStage, RegistersEveryPieceWithItsAction)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    const auto& cube = *rig.cube;
    ASSERT_EQ(cube.visualNodeIds().size(), 28u);
    EXPECT_EQ(cube.faceNodes().size(), 6u);
    EXPECT_EQ(cube.edgeNodes().size(), 12u);
    EXPECT_EQ(cube.cornerNodes().size(), 8u);
    EXPECT_EQ(cube.overlayNodes().size(), 2u);
    std::set<int> actions;
    for (std::size_t i = 0; i < 28; ++i) {
        const int a = int(cube.visualActions()[i]);
        actions.insert(a);
        const CameraAction want = a == 26   ? CameraAction::RollMinus90
                                  : a == 27 ? CameraAction::RollPlus90
                                            : CameraAction::ViewFromDirection;
        EXPECT_EQ(cube.visualActionTypes()[i], want) << a;
        EXPECT_NEAR(cube.visualDirections()[i].length(), 1, 1e-12) << a;
        const bool overlay = a >= 26;
        EXPECT_EQ(cube.visualNodes()[i]->getParent() == cube.cubeRootNode().get(), !overlay) << a;
    }
    EXPECT_EQ(actions.size(), 28u);
    EXPECT_EQ(*actions.rbegin(), 27);

    // With r = sqrt(0.5), (r, r, 0) is a unit diagonal. Each up is perpendicular to its direction,
    // e.g. (1, 1, 1)·(-1, 2, -1) = 0 and (r, r, 0)·(-r, r, 0) = 0.
    const double r = std::sqrt(0.5);
    const struct {
        Action action;
        Vector3d direction, up;
        const char* label;
    } cases[] = {
        {Action::Back, {0, 0, -1}, {0, 1, 0}, "back"},
        {Action::Top, {0, 1, 0}, {0, 0, 1}, "top"},
        {Action::TopRight, {r, r, 0}, {-r, r, 0}, "edge (1, 1, 0)"},
        {Action::TopFrontRight, Vector3d(1, 1, 1).normal(), Vector3d(-1, 2, -1).normal(), "corner (1, 1, 1)"},
    };
    for (const auto& c : cases) {
        const auto i = rig.registryIndex(c.action);
        ASSERT_LT(i, 28u) << c.label;
        expectVector(cube.visualDirections()[i], c.direction, c.label);
        expectVector(cube.visualUpVectors()[i], c.up, c.label);
    }
    // Base colours: faces, edges, corners by the configuration; roll arrows by the edge colour.
    EXPECT_EQ(cube.visualMaterials()[rig.registryIndex(Action::Front)]->getColor(),
              (std::array<float, 4>{0.86f, 0.86f, 0.86f, 1}));
    EXPECT_EQ(cube.visualMaterials()[rig.registryIndex(Action::BottomBackLeft)]->getColor(),
              (std::array<float, 4>{0.66f, 0.66f, 0.66f, 1}));
    EXPECT_EQ(cube.visualMaterials()[rig.registryIndex(Action::RollPlus90)]->getColor(),
              (std::array<float, 4>{0.76f, 0.76f, 0.76f, 1}));
}

// The triangles of a mesh as position triples.
std::vector<std::array<Vector3d, 3>> triangles(const Mesh& mesh)
{
    // Positions are flat xyz triples, so vertex i starts at 3*i. The loop test t + 2 < count drops
    // any trailing partial triple of indices.
    const MeshConfig c = mesh.getConfig();
    std::vector<std::array<Vector3d, 3>> out;
    const auto at = [&](std::uint16_t i) { return Vector3d(c.positions[3 * i], c.positions[3 * i + 1], c.positions[3 * i + 2]); };
    for (std::uint32_t t = 0; t + 2 < c.index16Count; t += 3)
        out.push_back({at(c.indices16[t]), at(c.indices16[t + 1]), at(c.indices16[t + 2])});
    return out;
}

// The quad is a rectangle in the plane x + y = 0.9, 0.1*sqrt(2) wide by 0.8 tall, about its unit
// normal (1, 1, 0)/sqrt(2). Sorting first lets next_permutation, with the same comparator, walk
// all 4! = 24 input orders.
TEST(CubeHelperMeshes, PolygonsWindCounterClockwiseAboutTheirNormal)
{
    const Vector3d normal = Vector3d(1, 1, 0).normal();
    std::vector<Point3d> quad{{0.5, 0.4, -0.4}, {0.5, 0.4, 0.4}, {0.4, 0.5, 0.4}, {0.4, 0.5, -0.4}};
    std::sort(quad.begin(), quad.end(), [](const Point3d& a, const Point3d& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    int orders = 0;
    do {
        const auto mesh = buildConvexPolygonMesh(quad, normal);
        ASSERT_TRUE(mesh);
        const auto tris = triangles(*mesh);
        ASSERT_EQ(tris.size(), 2u);
        double area = 0;
        for (const auto& t : tris) {
            // Half the cross product dotted with the normal is positive only when the triangle
            // winds counter-clockwise about that normal.
            const double signedArea = (t[1] - t[0]).crossProduct(t[2] - t[0]).dotProduct(normal) / 2;
            EXPECT_GT(signedArea, 0) << "order " << orders;
            area += signedArea;
        }
        EXPECT_NEAR(area, 0.8 * 0.1 * std::sqrt(2.0), 1e-6) << "the whole quad, no overlap";
        ++orders;
    } while (std::next_permutation(quad.begin(), quad.end(), [](const Point3d& a, const Point3d& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    }));
    EXPECT_EQ(orders, 24);
    // Two points make no polygon and yield nullptr, and so do empty buffers.
    EXPECT_EQ(buildConvexPolygonMesh({{0, 0, 0}, {1, 0, 0}}, Vector3d(0, 0, 1)), nullptr);
    EXPECT_EQ(createMeshFromBuffers(CubeMeshBuffers{}), nullptr);

    // The expected counts put three position values per index.
    const auto arrow = buildRotateArrowMesh(-0.32, -0.21, 3.14159265358979323846);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->getConfig().positionCount, 111u * 3);
    EXPECT_EQ(arrow->getConfig().index16Count, 111u);
}

TEST(CubeHelperStage, AMissingFaceImageLeavesAHoleAndNothingIsBuiltTwice)
{
    namespace fs = std::filesystem;
    // A fresh id in the folder name keeps repeated or parallel runs from sharing a directory.
    const fs::path base = fs::path(TARSILON_TEST_BIN_DIR) / ("cube-faces-" + std::to_string(freshId()));
    const fs::path source = fs::path(kFaceFolder) / "SceneBridge" / "res";
    fs::create_directories(base / "res");
    fs::create_directories(base / "none");
    // All six face images except front.png are copied, so exactly the front face lacks its image.
    for (const char* name : {"back.png", "right.png", "left.png", "top.png", "bottom.png"})
        fs::copy_file(source / name, base / "res" / name);
    // A file of the right name below the current directory is not looked at.
    std::error_code ec;
    // A front.png is planted under the current directory to show the loader does not fall back to
    // it. The && skips the copy when create_directories returns false, and cleanup runs only when
    // planted is true.
    const bool planted = fs::create_directories("res", ec) && fs::copy_file(source / "front.png", "res/front.png", ec);

    // The folder is given as base/res/.., which resolves to base.
    CubeRig rig((base / "res" / "..").string().c_str());
    if (planted)
        fs::remove_all("res", ec);
    ASSERT_TRUE(rig.cube);
    // Five faces, with edges and corners unaffected.
    EXPECT_EQ(rig.cube->faceNodes().size(), 5u);
    EXPECT_EQ(rig.cube->edgeNodes().size(), 12u);
    EXPECT_EQ(rig.cube->cornerNodes().size(), 8u);
    EXPECT_EQ(rig.registryIndex(Action::Front), 27u) << "no registry entry for the front";
    const std::size_t nodes = rig.sceneNodeCount();
    // Three more syncs leave the node count unchanged, so no piece is built twice.
    for (int i = 0; i < 3; ++i)
        rig.cube->syncFromMainStageCamera(*rig.stage);
    EXPECT_EQ(rig.sceneNodeCount(), nodes);
    // 27 = 28 minus the front face.
    EXPECT_EQ(rig.cube->visualNodeIds().size(), 27u);
    CubeHelperCameraAction action;
    // Selecting an action with no registry entry fails.
    EXPECT_FALSE(rig.cube->selectCameraAction(Action::Front, action));

    // With no image anywhere, edges and corners are still built once.
    CubeRig bare((base / "none").string().c_str());
    // The empty "none" folder yields no faces, leaving 12 edges, 8 corners and 2 overlays: 22
    // entries.
    ASSERT_TRUE(bare.cube);
    for (int i = 0; i < 3; ++i)
        bare.cube->syncFromMainStageCamera(*bare.stage);
    EXPECT_TRUE(bare.cube->faceNodes().empty());
    EXPECT_EQ(bare.cube->edgeNodes().size(), 12u);
    EXPECT_EQ(bare.cube->visualNodeIds().size(), 22u);
    // The error_code overload keeps cleanup failures from throwing.
    fs::remove_all(base, ec);
}

TEST(CubeHelperStage, SelectingByKeyRecoloursEachChangedPieceOnce)
{
    CubeRig rig;
    ASSERT_TRUE(rig.cube);
    auto& cube = *rig.cube;
    CubeHelperCameraAction action;
    test::resetEngine();
    // The first selection writes one colour and sets both the selected and hovered ids to the
    // front piece.
    ASSERT_TRUE(cube.selectCameraAction(Action::Front, action));
    EXPECT_EQ(action.type, CameraAction::ViewFromDirection);
    expectVector(action.direction, {0, 0, 1}, "front");
    expectVector(action.up, {0, 1, 0}, "front");
    EXPECT_EQ(test::engineCallCount("hxr3dSetUnlitMaterialColor"), 1u);
    const auto front = cube.visualNodeIds()[rig.registryIndex(Action::Front)];
    EXPECT_EQ(cube.selectedNodeId(), front);
    EXPECT_EQ(cube.hoveredNodeId(), front);

    test::resetEngine();
    // Moving the selection writes twice: the old piece is restored and the new piece is coloured.
    ASSERT_TRUE(cube.selectCameraAction(Action::Top, action));
    EXPECT_EQ(test::engineCallCount("hxr3dSetUnlitMaterialColor"), 2u) << "front back to normal, top selected";
    // The restored front is back at its base face colour.
    EXPECT_EQ(cube.visualMaterials()[rig.registryIndex(Action::Front)]->getColor(),
              (std::array<float, 4>{0.86f, 0.86f, 0.86f, 1}));

    CubeHelperCameraAction roll;
    // A roll action carries a zero direction.
    ASSERT_TRUE(cube.selectCameraAction(Action::RollMinus90, roll));
    EXPECT_EQ(roll.type, CameraAction::RollMinus90);
    expectVector(roll.direction, {}, "roll");
    CubeHelperCameraAction untouched;
    // Value 28 is past the last action, so the call fails and leaves the output at None.
    EXPECT_FALSE(cube.selectCameraAction(StageCubeHelperAction(28), untouched));
    EXPECT_EQ(untouched.type, CameraAction::None);

    test::resetEngine();
    // Clearing writes once, to restore the last selected piece, and zeroes both ids.
    cube.clearSelection();
    EXPECT_EQ(cube.selectedNodeId(), 0u);
    EXPECT_EQ(cube.hoveredNodeId(), 0u);
    EXPECT_EQ(test::engineCallCount("hxr3dSetUnlitMaterialColor"), 1u);
    test::resetEngine();
    // With nothing selected or hovered, both clears send nothing to the engine.
    cube.clearHover();
    cube.clearSelection();
    EXPECT_TRUE(test::engineCallLines().empty());
}

} // namespace
} // namespace mervik::SceneBridge
