// Lights over the recorder: creation order, the directional light's own node under the root, setters
// in scene writers of their own, and lights without a scene.
#include "resource/RecordedCalls.h"

#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/LightImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Light.h>
#include <SceneBridge/Scene.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::ResourceAccess;
using test::sentCalls;
using Calls = std::vector<std::string>;

class Lights : public ::testing::Test
{
protected:
    // Resets the recorder so that each case starts with empty calls and counts.
    void SetUp() override { rec::reset(); }
};

TEST_F(Lights, AnAmbientLightSendsColourIntensityAndIdInItsOwnSceneWriter)
{
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene3d);
    // Drops the scene's own creation calls, so that only the light's are compared.
    rec::clearCalls();
    AmbientLight light(30, scene.getId(), {0.2f, 0.2f, 0.2f});
    // Creation sends the colour with intensity 1, then the business id, then a clone of the light
    // handle that the light keeps.
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dCreateAmbientLight([0.2, 0.2, 0.2], 1)", "hxr3dSetLightBusinessId(30)",
                                  "hxr3dLightHandleClone()"}));
    // The construction opens one scene writer and releases it.
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 1u);
    EXPECT_EQ(rec::count("hxr3dSceneWriterHandleDestroy"), 1u);
    EXPECT_TRUE(light.isValid());
    EXPECT_EQ(light.getType(), SceneResourceType::Light);
    EXPECT_EQ(light.getColor(), (std::array<float, 3>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(light.getIntensity(), 1.0f);

    rec::clearCalls();
    light.setIntensity(0.5f);
    light.setColor({1, 0.5f, 0});
    ResourceAccess::retag(light, 31);
    light.attach(12345);
    light.detach();
    // The attach to 12345 adds no call to the list; the other four changes each send one.
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dSetLightIntensity(0.5)", "hxr3dSetLightColor([1, 0.5, 0])",
                                  "hxr3dSetLightBusinessId(31)", "hxr3dDetachLight()"}));
    // Four writers for the four changes that sent a call, since attach sent none.
    EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 4u) << "one scene writer per change";
    EXPECT_EQ(light.getIntensity(), 0.5f);
    EXPECT_EQ(light.getId(), 31u);
    EXPECT_TRUE(light.isValid()) << "a detached light stays valid";

    // Even inside an open write batch, a light writes through its own writer.
    {
        SceneWriteBatchScope batch(scene.getId());
        rec::clearCalls();
        light.setIntensity(0.25f);
        // The open batch still leaves the light to create a writer of its own.
        EXPECT_EQ(rec::count("hxr3dCreateSceneWriter"), 1u);
    }
    // The colours differ, yet the two compare equal because both have id 31.
    EXPECT_TRUE(light == AmbientLight(31, scene.getId(), {0, 0, 0})) << "lights compare by id";
}

TEST_F(Lights, ADirectionalLightHangsOnItsOwnChildOfTheRoot)
{
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene3d);
    rec::clearCalls();
    DirectionalLight light(32, scene.getId(), {1, 1, 0.5f});
    ASSERT_TRUE(light.isValid());
    // Call 1 is hxr3dGetSceneRoot, and its recorded result names the root handle that the expected
    // calls below use.
    const std::string rootName = rec::calls().at(1).result; // the engine scene's root, not the bridge's root node
    EXPECT_EQ(rec::calls().at(1).name, "hxr3dGetSceneRoot");
    const auto& impl = static_cast<const DirectionalLightImpl&>(*light.impl());
    // The name of the light's own node handle, which appears in the expected calls as node.
    const std::string node = rec::name(impl.node->handle());
    // The light's node is a new child of the root, tagged with the light's id; the light is
    // created on that node, and the root handle is destroyed at the end.
    EXPECT_EQ(sentCalls({"W3#", "LI#", "S3#"}),
              (Calls{"hxr3dGetSceneRoot()", "hxr3dCreateChildNode(" + rootName + ")",
                     "hxr3dSetNodeBusinessId(" + node + ", 32)",
                     "hxr3dCreateDirectionalLight(" + node + ", [1, 1, 0.5], 1)", "hxr3dSetLightBusinessId(32)",
                     "hxr3dLightHandleClone()", "hxr3dNodeHandleDestroy(" + rootName + ")"}));
    EXPECT_EQ(rec::count("hxr3dSetNodeMatrix"), 0u) << "the light's node is never transformed";
}

TEST_F(Lights, WithoutAThreeDSceneALightIsInvalidAndOnlyStores)
{
    Scene flat(IdManager::getInstance().getId(), SceneType::Scene2d);
    rec::clearCalls();
    // 987654321 is not the id of any scene here, and flat is a 2D scene; both lights end up
    // invalid.
    AmbientLight noScene(33, 987654321, {1, 1, 1});
    DirectionalLight in2d(34, flat.getId(), {1, 1, 1});
    EXPECT_FALSE(noScene.isValid());
    EXPECT_FALSE(in2d.isValid());
    noScene.setColor({0.1f, 0.2f, 0.3f});
    in2d.setIntensity(3.0f);
    noScene.detach();
    // Neither construction nor the setters call the engine; the values are only stored.
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_EQ(noScene.getColor(), (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(in2d.getIntensity(), 3.0f);
}

TEST_F(Lights, ReferencesAreReleasedWhenTheLastHandleGoes)
{
    {
        Scene scene(IdManager::getInstance().getId(), SceneType::Scene3d);
        DirectionalLight light(35, scene.getId(), {1, 1, 1});
        const DirectionalLight copy = light;
        AmbientLight ambient(36, scene.getId(), {1, 1, 1});
        EXPECT_EQ(rec::count("hxr3dLightHandleDestroy"), 0u);
    }
    // Four destroys: the two lights' handles and the two clones. The copy of the directional light
    // adds none.
    EXPECT_EQ(rec::count("hxr3dLightHandleDestroy"), 4u) << "each light and its clone";
    // No engine reference is still held once the scope closes.
    EXPECT_EQ(rec::liveReferences(), 0);
}

} // namespace
} // namespace mervik::SceneBridge
