// The section plane's render bridge against the scene bridge over the call-recording engine.
#include "SectionPlaneRenderBridge.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <hexar/HexarRecorder.h>

#include <UxWidgets/UxTheme.h>

#include <set>

#include <gtest/gtest.h>

using namespace mervik::SceneBridge;
using mervik::geometry::Matrix3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// Each test starts from a freshly reset recorder and a 3D scene whose root holds one model node,
// with a camera and stage added to the viewer; the bridge is activated against that node with the
// fixture's bounds and definition.
class SectionPlaneRenderBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before anything is created, so the calls recorded later start from this
        // test; the recorder then reports the box (0, 0, 0)–(10, 10, 4) as world bounding, the
        // same box as the fixture's bounds.
        hexar::recorder::reset();
        const float box[6] = {0, 0, 0, 10, 10, 4};
        hexar::recorder::setNodeWorldBounding(true, box);
        scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
        camera = std::make_shared<Camera>(scene->getId(), freshId(), PerspectiveProjectionParam{});
        stage = std::make_shared<Stage>(camera, scene);
        ASSERT_EQ(viewer.addStage(stage), ResultCode::Success);
        // The model node is the root's only child until activation, which nodeCount relies on: 1
        // means no overlay, 2 means the overlay is there.
        model = scene->createNode();
        // The plane passes through the middle of the bounds; with the +Z normal the first test
        // expects, the clip constant is -(0·5 + 0·5 + 1·2) = -2.
        definition.point = Point3d(5, 5, 2);
    }
    void TearDown() override { viewer.removeStage(stage); }

    bool activate(SectionPlaneRenderBridge& bridge)
    {
        return bridge.activate(scene, model->getId(), bounds, definition, true, CanvasManipulationStyle{});
    }
    // Nodes besides the root's model node: the overlay, when there is one.
    std::size_t nodeCount() const { return scene->getRoot()->getChildCount(); }

    Viewer viewer{freshId(), RenderViewerConfig{0, 320, 240}, false};
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<SceneNode> model;
    SectionPlaneWorldBounds bounds{0, 0, 0, 10, 10, 4};
    SectionPlaneDefinition definition;
};

TEST_F(SectionPlaneRenderBridgeTest, ActivationAddsOneClipAndOneTranslucentOverlay)
{
    SectionPlaneRenderBridge bridge;
    ASSERT_TRUE(activate(bridge));
    const auto clips = model->getData(SceneDataType::Clip);
    ASSERT_EQ(clips.size(), 1u);
    const auto planes = std::static_pointer_cast<SceneClipData>(clips.front())->getClip3d();
    ASSERT_EQ(planes.size(), 1u);
    // Normal (0, 0, 1) through z = 2 gives {0, 0, 1, -2}: the point (5, 5, 2) evaluates to 0 + 0 +
    // 2 - 2 = 0.
    EXPECT_EQ(planes.front(), (Clip3d{0, 0, 1, -2}));

    ASSERT_EQ(nodeCount(), 2u);
    std::shared_ptr<SceneNode> overlay;
    // The overlay is whichever root child isn't the model, cast back to SceneNode to read its
    // layer and data.
    for (const auto& child : scene->getRoot()->getAllChildren())
        if (child->getId() != model->getId())
            overlay = std::dynamic_pointer_cast<SceneNode>(child);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->getLayerMask(), kSectionPlaneOverlayLayerMask);
    const auto models = overlay->getData(SceneDataType::Model);
    ASSERT_EQ(models.size(), 1u);
    auto material = std::dynamic_pointer_cast<UnlitMaterial>(
        std::static_pointer_cast<SceneModelData>(models.front())->getResource(SceneResourceType::Material));
    ASSERT_TRUE(material);
    // The overlay is drawn translucent: alpha 0.2 with blending, no depth writes and no cull face
    // set.
    EXPECT_FLOAT_EQ(material->getAlpha(), 0.2f);
    EXPECT_EQ(material->getAlphaMode(), MaterialAlphaMode::Blend);
    EXPECT_FALSE(material->getDepthWriteEnabled());
    EXPECT_EQ(material->getCullFace(), nullptr);

    // Reversing flips only the clip; the overlay keeps its matrix.
    const Matrix3d before = overlay->getMatrix3d();
    // Reversing negates all four coefficients, {0, 0, 1, -2} becoming {0, 0, -1, 2}, so the other
    // half is kept; the plane hasn't moved, so the overlay's matrix must stay the same.
    EXPECT_EQ(bridge.updateKeepSide(SectionPlaneKeepSide::Reversed), SectionPlaneRenderResult::Applied);
    EXPECT_EQ(std::static_pointer_cast<SceneClipData>(clips.front())->getClip3d().front(), (Clip3d{0, 0, -1, 2}));
    EXPECT_EQ(overlay->getMatrix3d(), before);
    const auto color = material->getColor();
    // Refreshing with the same default style must leave the material's colour unchanged.
    EXPECT_EQ(bridge.refreshAuxiliaryPlaneStyle(CanvasManipulationStyle{}), SectionPlaneRenderResult::Applied);
    EXPECT_EQ(material->getColor(), color);

    EXPECT_TRUE(bridge.deactivate());
    EXPECT_FALSE(model->isDataExist(SceneDataType::Clip));
    EXPECT_EQ(nodeCount(), 1u);
}

TEST_F(SectionPlaneRenderBridgeTest, UnusableInputIsRefusedWithNothingLeftBehind)
{
    struct Case
    {
        const char* name;
        Matrix3d matrix;
        Vector3d normal;
    };
    Matrix3d singular;
    singular(0, 0) = 0;
    // Each case must be refused: a singular node matrix, a normal of length 1e-13, and a
    // translation of -1e39 along z, beyond the largest float (about 3.4e38), so the clip constant
    // can't be held as one.
    const std::vector<Case> cases = {
        {"singular node matrix", singular, Vector3d::kZAxis},
        {"normal too short", Matrix3d(), Vector3d(0, 0, 1e-13)},
        {"constant beyond float range", Matrix3d::translation(Vector3d(0, 0, -1e39)), Vector3d::kZAxis},
    };
    for (const Case& c : cases) {
        model->setMatrix3d(c.matrix);
        definition.normal = c.normal;
        SectionPlaneRenderBridge bridge;
        EXPECT_FALSE(activate(bridge)) << c.name;
        // A refusal leaves neither clip data nor an overlay behind.
        EXPECT_FALSE(model->isDataExist(SceneDataType::Clip)) << c.name;
        EXPECT_EQ(nodeCount(), 1u) << c.name;
    }

    model->setMatrix3d(Matrix3d());
    definition.normal = Vector3d::kZAxis;
    // With usable input restored, clip data already on the node makes activation refuse, and that
    // data stays the only one.
    ASSERT_EQ(model->addData(std::make_shared<SceneClipData>(freshId(), scene->getId())), ResultCode::Success);
    SectionPlaneRenderBridge bridge;
    EXPECT_FALSE(activate(bridge)) << "the node already carries clip data";
    EXPECT_EQ(model->getData(SceneDataType::Clip).size(), 1u);
}

TEST_F(SectionPlaneRenderBridgeTest, ForeignClipDataDeactivatesWithoutTouchingIt)
{
    SectionPlaneRenderBridge bridge;
    ASSERT_TRUE(activate(bridge));
    auto ours = std::static_pointer_cast<SceneClipData>(model->getData(SceneDataType::Clip).front());
    auto foreign = std::make_shared<SceneClipData>(freshId(), scene->getId());
    foreign->setClip3d({Clip3d{1, 0, 0, 0}});
    ASSERT_EQ(model->addData(foreign), ResultCode::Success);

    definition.point.z = 1;
    // Once another clip data shares the node, an update doesn't apply: the bridge deactivates
    // itself and reports that.
    EXPECT_EQ(bridge.updatePlane(definition), SectionPlaneRenderResult::Deactivated);
    EXPECT_FALSE(bridge.hasCommittedResources());
    // Its own clip data stays on the node but empty, so the node still holds two; the foreign
    // plane {1, 0, 0, 0} is untouched.
    EXPECT_TRUE(ours->getClip3d().empty()) << "ours clips nothing";
    EXPECT_EQ(foreign->getClip3d(), (std::vector<Clip3d>{Clip3d{1, 0, 0, 0}}));
    EXPECT_EQ(model->getData(SceneDataType::Clip).size(), 2u);
    EXPECT_EQ(nodeCount(), 1u) << "the overlay went";
}

TEST_F(SectionPlaneRenderBridgeTest, AVanishedSceneCleansUpTrue)
{
    SectionPlaneRenderBridge bridge;
    ASSERT_TRUE(activate(bridge));
    // Every reference the test holds to the scene, model, camera and stage is dropped, and
    // deactivation must still succeed.
    viewer.removeStage(stage);
    stage.reset();
    camera.reset();
    model.reset();
    scene.reset();
    EXPECT_TRUE(bridge.deactivate());
}

TEST_F(SectionPlaneRenderBridgeTest, EveryEngineFailureDuringActivationRollsBackCompletely)
{
    // The engine functions a clean activation calls, each made to fail once in turn.
    std::set<std::string> functions;
    {
        SectionPlaneRenderBridge bridge;
        hexar::recorder::clearCalls();
        ASSERT_TRUE(activate(bridge));
        for (const auto& call : hexar::recorder::calls())
            functions.insert(call.name);
        ASSERT_TRUE(bridge.deactivate());
    }
    ASSERT_GT(functions.size(), 5u);
    int refused = 0;
    for (const std::string& function : functions) {
        // failNext arms one failure for the next call of that function, then a fresh bridge tries
        // to activate.
        hexar::recorder::failNext(function);
        SectionPlaneRenderBridge bridge;
        // Two end states are allowed: a whole plane (one clip data, one overlay) or a refusal with
        // nothing committed; either way nothing is left afterwards.
        if (activate(bridge)) {
            // A failure the engine shrugged off: the plane must then be whole.
            EXPECT_EQ(model->getData(SceneDataType::Clip).size(), 1u) << function;
            EXPECT_EQ(nodeCount(), 2u) << function;
            EXPECT_TRUE(bridge.deactivate()) << function;
        } else {
            ++refused;
            EXPECT_FALSE(bridge.hasCommittedResources()) << function;
        }
        EXPECT_FALSE(model->isDataExist(SceneDataType::Clip)) << function;
        EXPECT_EQ(nodeCount(), 1u) << function;
    }
    // At least one injected failure must make activation refuse, so the rollback path is
    // exercised.
    EXPECT_GT(refused, 0);
}

TEST_F(SectionPlaneRenderBridgeTest, PlaneColourIsTheThemeAccentAtOneFifth)
{
    CanvasManipulationStyle style;
    style.accentColor = QColor(10, 200, 30);
    // planeColor takes red, green and blue from the first theme background state colour for the
    // accent, with alpha 0.2.
    const auto rgba = SectionPlaneRenderBridge::planeColor(style);
    QColor expected = UxTheme::getInstance()->getThemeBackgroundStateColors(QColor(10, 200, 30)).value(0);
    EXPECT_FLOAT_EQ(rgba[0], float(expected.redF()));
    EXPECT_FLOAT_EQ(rgba[1], float(expected.greenF()));
    EXPECT_FLOAT_EQ(rgba[2], float(expected.blueF()));
    EXPECT_FLOAT_EQ(rgba[3], 0.2f);
    // An invalid accent must give the same colour as the accent (0, 120, 212).
    style.accentColor = QColor();
    const auto fallback = SectionPlaneRenderBridge::planeColor(style);
    expected = UxTheme::getInstance()->getThemeBackgroundStateColors(QColor(0, 120, 212)).value(0);
    EXPECT_FLOAT_EQ(fallback[0], float(expected.redF())) << "an invalid accent counts as the default";
}

} // namespace
