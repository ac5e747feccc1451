// The seven material classes over the recorder: what creation sends, which engine call each setter
// makes with which argument, the LOD materials' mappings, invalid materials and equality.
#include "resource/RecordedCalls.h"

#include "SceneResource/FatlineMaterialImpl.h"
#include "SceneResource/LodMaterialImpl.h"
#include "SceneResource/MaterialImpl.h"
#include "SceneResource/TextureImpl.h"

#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Texture.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::ResourceAccess;
using test::sentCalls;
using Calls = std::vector<std::string>;

// What set(material) sends, without the calls of creation and destruction.
template <class Material, class Set>
Calls sentBy(Material material, Set set)
{
    // The material argument was built before the call, so clearing here leaves only the setter's
    // calls; its destruction comes after sentCalls has run.
    rec::clearCalls();
    set(material);
    return sentCalls();
}

UnlitMaterial unlit()
{
    // Red with alpha 0.3.
    return UnlitMaterial(1, UnlitMaterialConfig{{1, 0, 0, 0.3f}});
}
PhongMaterial phong()
{
    // Diffuse, specular, strength 0.5 and shininess 16, in the order the create call prints them.
    return PhongMaterial(2, PhongMaterialConfig{{0.8f, 0.2f, 0.1f}, {1, 1, 1}, 0.5f, 16});
}
FatlineMaterial fatline()
{
    return FatlineMaterial(3, FatlineMaterialConfig());
}
GaussianMaterial gaussian()
{
    return GaussianMaterial(4, GaussianMaterialConfig());
}
PointCloudMaterial pointCloud()
{
    return PointCloudMaterial(5, PointCloudMaterialConfig());
}
HierarchyMaterial hierarchy()
{
    return HierarchyMaterial(6, HierarchyMaterialConfig());
}
TileUnlitMaterial tileUnlit()
{
    return TileUnlitMaterial(7, TileUnlitMaterialConfig());
}

const MaterialCullFace kFront = MaterialCullFace::Front;
// A raw value, 7, that the unlit and Phong rows pass on unchanged and the LOD rows map.
const MaterialCullFace kSeven = MaterialCullFace(7);

class Materials : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
    // Every case must end with each engine reference it took released.
    void TearDown() override { EXPECT_EQ(rec::liveReferences(), 0) << "an engine reference was not released"; }
};

TEST_F(Materials, EverySetterMakesItsEngineCall)
{
    struct Row
    {
        const char* label;
        std::function<Calls()> run;
        Calls expected;
    };
    // Each row builds a fresh material. Unlit and Phong send raw numbers as they are; the LOD rows
    // map them instead: alpha mode 5 becomes 0, cull 7 becomes 1 and front face 3 becomes false.
    // Unlit colour sends the rgb and then the alpha. The id of a Gaussian material, point cloud
    // kind 7, an unchanged kind, the auto clamp, and a hierarchy material's alpha, mode and cutoff
    // all send nothing.
    const Row rows[] = {
        // Unlit and Phong: numbers unchanged.
        {"unlit alpha mode 5", [] { return sentBy(unlit(), [](auto m) { m.setAlphaMode(MaterialAlphaMode(5)); }); },
         {"hxr3dSetMaterialAlphaMode(5)"}},
        {"unlit alpha", [] { return sentBy(unlit(), [](auto m) { m.setAlpha(0.6f); }); }, {"hxr3dSetMaterialAlpha(0.6)"}},
        {"unlit cutoff", [] { return sentBy(unlit(), [](auto m) { m.setAlphaCutoff(0.25f); }); },
         {"hxr3dSetMaterialAlphaCutoff(0.25)"}},
        {"unlit depth write", [] { return sentBy(unlit(), [](auto m) { m.setDepthWriteEnabled(false); }); },
         {"hxr3dSetMaterialDepthWriteEnabled(false)"}},
        {"unlit clockwise", [] { return sentBy(unlit(), [](auto m) { m.setFrontFace(MaterialFrontFace::Clockwise); }); },
         {"hxr3dSetMaterialFrontFace(true)"}},
        {"unlit cull front", [] { return sentBy(unlit(), [](auto m) { m.setCullFace(&kFront); }); },
         {"hxr3dSetMaterialCullFace([0])"}},
        {"unlit cull 7 raw", [] { return sentBy(unlit(), [](auto m) { m.setCullFace(&kSeven); }); },
         {"hxr3dSetMaterialCullFace([7])"}},
        {"unlit no culling", [] { return sentBy(unlit(), [](auto m) { m.setCullFace(nullptr); }); },
         {"hxr3dSetMaterialCullFace(null)"}},
        {"unlit colour", [] { return sentBy(unlit(), [](auto m) { m.setColor({0, 1, 0, 1}); }); },
         {"hxr3dSetUnlitMaterialColor([0, 1, 0])", "hxr3dSetMaterialAlpha(1)"}},
        {"unlit config", [] { return sentBy(unlit(), [](auto m) { m.setConfig({{0, 0, 1, 0.5f}}); }); },
         {"hxr3dSetUnlitMaterialColor([0, 0, 1])", "hxr3dSetMaterialAlpha(0.5)"}},
        {"unlit empty texture", [] { return sentBy(unlit(), [](auto m) { m.setTexture(nullptr); }); },
         {"hxr3dSetUnlitMaterialTextureSampler(null)"}},
        {"unlit id", [] { return sentBy(unlit(), [](auto m) { ResourceAccess::retag(m, 99); }); },
         {"hxr3dSetMaterialBusinessId(99)"}},
        {"phong alpha mode 5", [] { return sentBy(phong(), [](auto m) { m.setAlphaMode(MaterialAlphaMode(5)); }); },
         {"hxr3dSetMaterialAlphaMode(5)"}},
        {"phong diffuse", [] { return sentBy(phong(), [](auto m) { m.setDiffuseColor({0.5f, 0.25f, 1}); }); },
         {"hxr3dSetPhongMaterialDiffuseColor([0.5, 0.25, 1])"}},
        {"phong specular", [] { return sentBy(phong(), [](auto m) { m.setSpecularColor({0, 0.5f, 0}); }); },
         {"hxr3dSetPhongMaterialSpecularColor([0, 0.5, 0])"}},
        {"phong strength", [] { return sentBy(phong(), [](auto m) { m.setSpecularStrength(0.75f); }); },
         {"hxr3dSetPhongMaterialSpecularStrength(0.75)"}},
        {"phong shininess", [] { return sentBy(phong(), [](auto m) { m.setSpecularShininess(32); }); },
         {"hxr3dSetPhongMaterialSpecularShininess(32)"}},
        {"phong config", [] { return sentBy(phong(), [](auto m) { m.setConfig({{1, 1, 1}, {0, 0, 0}, 0.25f, 8}); }); },
         {"hxr3dSetPhongMaterialDiffuseColor([1, 1, 1])", "hxr3dSetPhongMaterialSpecularColor([0, 0, 0])",
          "hxr3dSetPhongMaterialSpecularStrength(0.25)", "hxr3dSetPhongMaterialSpecularShininess(8)"}},
        {"phong empty texture", [] { return sentBy(phong(), [](auto m) { m.setTexture(nullptr); }); },
         {"hxr3dSetPhongMaterialTextureSampler(null)"}},
        // Fat line.
        {"fat-line colour", [] { return sentBy(fatline(), [](auto m) { m.setColor({0.2f, 0.4f, 0.6f, 0.5f}); }); },
         {"hxr3dSetFatlineMaterialColor([0.2, 0.4, 0.6])"}},
        {"fat-line style", [] { return sentBy(fatline(), [](auto m) { m.setStyle(FatlineStyle(3)); }); },
         {"hxr3dSetFatlineMaterialStyle(3)"}},
        {"fat-line config",
         [] { return sentBy(fatline(), [](auto m) { m.setConfig({{0, 1, 0, 1}, FatlineStyle::Solid}); }); },
         {"hxr3dSetFatlineMaterialColor([0, 1, 0])", "hxr3dSetFatlineMaterialStyle(0)"}},
        {"fat-line id", [] { return sentBy(fatline(), [](auto m) { ResourceAccess::retag(m, 98); }); },
         {"hxr3dSetMaterialBusinessId(98)"}},
        // LOD materials: mapped numbers.
        {"gaussian mask", [] { return sentBy(gaussian(), [](auto m) { m.setAlphaMode(MaterialAlphaMode::Mask); }); },
         {"hxr3dSetMaterialAlphaMode(1)"}},
        {"gaussian blend", [] { return sentBy(gaussian(), [](auto m) { m.setAlphaMode(MaterialAlphaMode::Blend); }); },
         {"hxr3dSetMaterialAlphaMode(2)"}},
        {"gaussian mode 5 as 0", [] { return sentBy(gaussian(), [](auto m) { m.setAlphaMode(MaterialAlphaMode(5)); }); },
         {"hxr3dSetMaterialAlphaMode(0)"}},
        {"gaussian cull front", [] { return sentBy(gaussian(), [](auto m) { m.setCullFace(&kFront); }); },
         {"hxr3dSetMaterialCullFace([0])"}},
        {"gaussian cull 7 as 1", [] { return sentBy(gaussian(), [](auto m) { m.setCullFace(&kSeven); }); },
         {"hxr3dSetMaterialCullFace([1])"}},
        {"gaussian front face 3", [] { return sentBy(gaussian(), [](auto m) { m.setFrontFace(MaterialFrontFace(3)); }); },
         {"hxr3dSetMaterialFrontFace(false)"}},
        {"gaussian bands", [] { return sentBy(gaussian(), [](auto m) { m.setShBands(3); }); },
         {"hxr3dSetGaussianMaterialShBands(3)"}},
        {"gaussian id stays local", [] { return sentBy(gaussian(), [](auto m) { ResourceAccess::retag(m, 97); }); }, {}},
        {"tile cutoff in any mode", [] { return sentBy(tileUnlit(), [](auto m) { m.setAlphaCutoff(0.1f); }); },
         {"hxr3dSetMaterialAlphaCutoff(0.1)"}},
        {"tile blend", [] { return sentBy(tileUnlit(), [](auto m) { m.setAlphaMode(MaterialAlphaMode::Blend); }); },
         {"hxr3dSetMaterialAlphaMode(2)"}},
        {"point cloud alpha", [] { return sentBy(pointCloud(), [](auto m) { m.setAlpha(0.5f); }); },
         {"hxr3dSetMaterialAlpha(0.5)"}},
        {"point cloud elevation",
         [] { return sentBy(pointCloud(), [](auto m) { m.setKind(PointCloudMaterialKind::Elevation); }); },
         {"hxr3dSetPointCloudVisualMode({selector=0, selectorArgument=2, subSelector=0, reserved=0, index=0, size=0, "
          "flag=0})"}},
        {"point cloud kind 7", [] { return sentBy(pointCloud(), [](auto m) { m.setKind(PointCloudMaterialKind(7)); }); },
         {}},
        {"point cloud same kind",
         [] { return sentBy(pointCloud(), [](auto m) { m.setKind(PointCloudMaterialKind::PointColor); }); }, {}},
        {"point cloud clamp range",
         [] { return sentBy(pointCloud(), [](auto m) { m.setClampRange({-1, 0, 0}, {5, 0, 0}); }); },
         {"hxr3dSetPointCloudVisualClampRange([-1, 0, 0], [5, 0, 0])"}},
        {"point cloud auto clamp", [] { return sentBy(pointCloud(), [](auto m) { m.setAutoClampRange(false); }); }, {}},
        {"hierarchy alpha stays local", [] { return sentBy(hierarchy(), [](auto m) { m.setAlpha(0.2f); }); }, {}},
        {"hierarchy mode stays local",
         [] { return sentBy(hierarchy(), [](auto m) { m.setAlphaMode(MaterialAlphaMode::Blend); }); }, {}},
        {"hierarchy cutoff stays local", [] { return sentBy(hierarchy(), [](auto m) { m.setAlphaCutoff(0.9f); }); }, {}},
        {"hierarchy depth write", [] { return sentBy(hierarchy(), [](auto m) { m.setDepthWriteEnabled(false); }); },
         {"hxr3dSetMaterialDepthWriteEnabled(false)"}},
        {"hierarchy clockwise",
         [] { return sentBy(hierarchy(), [](auto m) { m.setFrontFace(MaterialFrontFace::Clockwise); }); },
         {"hxr3dSetMaterialFrontFace(true)"}},
        {"hierarchy cull front", [] { return sentBy(hierarchy(), [](auto m) { m.setCullFace(&kFront); }); },
         {"hxr3dSetMaterialCullFace([0])"}},
    };
    // The label names the failing row.
    for (const Row& row : rows)
        EXPECT_EQ(row.run(), row.expected) << row.label;
}

TEST_F(Materials, UnlitAlphaFollowsTheLastCallAndNoRenderStateIsSentAtCreation)
{
    UnlitMaterial m = unlit();
    // Creation sends the rgb, the business id and the config's alpha of 0.3.
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dCreateUnlitMaterial([1, 0, 0])", "hxr3dSetMaterialBusinessId(1)",
                                  "hxr3dSetMaterialAlpha(0.3)"}));
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.getType(), SceneResourceType::Material);
    // The initial render state is the engine's default, reported without being sent.
    EXPECT_EQ(m.getAlpha(), 1.0f);
    EXPECT_EQ(m.getAlphaMode(), MaterialAlphaMode::Opaque);
    EXPECT_EQ(m.getAlphaCutoff(), 0.5f);
    EXPECT_TRUE(m.getDepthWriteEnabled());
    EXPECT_EQ(m.getFrontFace(), MaterialFrontFace::CounterClockwise);
    EXPECT_EQ(m.getCullFace(), nullptr);

    rec::clearCalls();
    // setColor sends its alpha of 1 after the setAlpha, but getAlpha keeps the 0.6 of the last
    // setAlpha.
    m.setAlpha(0.6f);
    m.setColor({1, 0, 0, 1.0f});
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dSetMaterialAlpha(0.6)", "hxr3dSetUnlitMaterialColor([1, 0, 0])",
                                  "hxr3dSetMaterialAlpha(1)"}));
    EXPECT_EQ(m.getAlpha(), 0.6f) << "getAlpha answers the last setAlpha";
    EXPECT_EQ(m.getColor(), (std::array<float, 4>{1, 0, 0, 1}));

    m.setCullFace(&kFront);
    ASSERT_NE(m.getCullFace(), nullptr);
    EXPECT_EQ(*m.getCullFace(), MaterialCullFace::Front);
    m.setCullFace(nullptr);
    EXPECT_EQ(m.getCullFace(), nullptr);

    const PhongMaterial p = phong();
    // The Phong config is printed inside the create call.
    EXPECT_EQ(rec::lines("hxr3dCreatePhongMaterial").back().find(
                  "{diffuse=[0.8, 0.2, 0.1], specular=[1, 1, 1], strength=0.5, shininess=16}")
                  != std::string::npos,
              true);
    // The copy shares one material with p, so a setter on the copy is seen through p.
    PhongMaterial shared = p;
    shared.setSpecularShininess(32);
    EXPECT_EQ(p.getConfig().specularShininess, 32.0f) << "copies share one material";
}

TEST_F(Materials, TexturesSendTheirSamplerOrNull)
{
    const unsigned char pixel[4] = {255, 0, 0, 255};
    // One red pixel: 4 bytes, 1 by 1, id 40.
    const auto texture = Texture::fromRawPixels(pixel, 4, 1, 1, 40, TextureConfig());
    ASSERT_TRUE(texture);
    // The recorded name of the texture's sampler handle, which the setter is expected to send.
    const std::string sampler = rec::name(texture->impl()->getSampler()->handle());
    UnlitMaterial m = unlit();
    EXPECT_EQ(sentBy(m, [&](auto x) { x.setTexture(texture); }),
              Calls{"hxr3dSetUnlitMaterialTextureSampler(" + sampler + ")"});
    EXPECT_EQ(m.getTexture(), texture);
}

TEST_F(Materials, LodMaterialsSendTheirCommonBlockAtCreation)
{
    // The defaults sent after creation: opaque mode 0, alpha 1, depth write on, front face false
    // and no culling.
    const Calls block = {"hxr3dSetMaterialAlphaMode(0)",          "hxr3dSetMaterialAlpha(1)",
                         "hxr3dSetMaterialDepthWriteEnabled(true)", "hxr3dSetMaterialFrontFace(false)",
                         "hxr3dSetMaterialCullFace(null)"};
    // Appends tail to a copy of head.
    const auto with = [](Calls head, const Calls& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    GaussianMaterialConfig mask;
    mask.alphaMode = MaterialAlphaMode::Mask;
    GaussianMaterialConfig blend;
    blend.alphaMode = MaterialAlphaMode::Blend;
    blend.cullFaceEnabled = true;
    blend.frontFace = MaterialFrontFace::Clockwise;
    struct Row
    {
        const char* label;
        std::function<void()> make;
        Calls expected;
    };
    // Mask adds the cutoff of 0.5 after the alpha. Blend with culling on and clockwise sends front
    // face true and cull [1] from the default face. A plain hierarchy material sends no common
    // block.
    const Row rows[] = {
        {"gaussian defaults", [] { gaussian(); },
         with(with({"hxr3dCreateGaussianMaterial()"}, block), {"hxr3dSetGaussianMaterialShBands(0)"})},
        {"gaussian mask sends the cutoff", [&] { GaussianMaterial(4, mask); },
         {"hxr3dCreateGaussianMaterial()", "hxr3dSetMaterialAlphaMode(1)", "hxr3dSetMaterialAlpha(1)",
          "hxr3dSetMaterialAlphaCutoff(0.5)", "hxr3dSetMaterialDepthWriteEnabled(true)",
          "hxr3dSetMaterialFrontFace(false)", "hxr3dSetMaterialCullFace(null)", "hxr3dSetGaussianMaterialShBands(0)"}},
        {"gaussian blend, back culling, clockwise", [&] { GaussianMaterial(4, blend); },
         {"hxr3dCreateGaussianMaterial()", "hxr3dSetMaterialAlphaMode(2)", "hxr3dSetMaterialAlpha(1)",
          "hxr3dSetMaterialDepthWriteEnabled(true)", "hxr3dSetMaterialFrontFace(true)",
          "hxr3dSetMaterialCullFace([1])", "hxr3dSetGaussianMaterialShBands(0)"}},
        {"tile unlit", [] { tileUnlit(); }, with({"hxr3dCreateTileUnlitVisual()"}, block)},
        {"point cloud defaults", [] { pointCloud(); },
         with({"hxr3dCreatePointCloudMaterial({selector=1, selectorArgument=1, subSelector=1, reserved=0, index=0, "
               "size=0, flag=0}, [0, 0, 0], [1, 1, 1])"},
              block)},
        {"hierarchy plain: no common block", [] { hierarchy(); }, {"hxr3dCreateHierarchyVisual(false)"}},
    };
    for (const Row& row : rows) {
        rec::reset();
        row.make();
        Calls sent = sentCalls();
        sent.pop_back(); // the handle's release when the temporary goes
        EXPECT_EQ(sent, row.expected) << row.label;
    }
}

TEST_F(Materials, GradientTexturesAreReadAtCreation)
{
    // Two pixels, blue then red, 2 by 1, id 41.
    const unsigned char ramp[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    const auto texture = Texture::fromRawPixels(ramp, 8, 2, 1, 41, TextureConfig());
    ASSERT_TRUE(texture);
    const std::string sampler = rec::name(texture->impl()->getSampler()->handle());

    PointCloudMaterialConfig cloud;
    cloud.gradientTexture = texture;
    rec::clearCalls();
    PointCloudMaterial withRamp(5, cloud);
    // Call 1, right after the create, sets the gradient sampler.
    EXPECT_EQ(sentCalls().at(1), "hxr3dSetPointCloudVisualTexture(" + sampler + ")");
    EXPECT_EQ(withRamp.getGradientTexture(), texture);

    HierarchyMaterialConfig boxes;
    boxes.kind = HierarchyMaterialKind::WithVoxelBoxes;
    boxes.gradientTexture = texture;
    rec::clearCalls();
    // Voxel boxes without a gradient range send only the create, even with a texture set.
    HierarchyMaterial noRange(6, boxes);
    EXPECT_EQ(sentCalls(), Calls{"hxr3dCreateHierarchyVisual(true)"}) << "no range, no gradient";
    boxes.hasGradientRange = true;
    boxes.gradientMin = -2;
    boxes.gradientMax = 8;
    rec::clearCalls();
    HierarchyMaterial ranged(6, boxes);
    // With the range on, the gradient is sent with min -2, max 8 and the sampler.
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dCreateHierarchyVisual(true)",
                                  "hxr3dSetHierarchyVisualGradientTexture(-2, 8, " + sampler + ")"}));
    EXPECT_TRUE(ranged.hasGradientRange());
    EXPECT_EQ(ranged.getGradientMax(), 8.0f);
}

TEST_F(Materials, PointCloudModeRecordsPerKindAndAxis)
{
    struct Row
    {
        std::uint8_t kind;
        PointCloudElevationAxis axis;
        const char* record;
    };
    // Kind 0 is the default record. Kind 1 varies the selector argument by axis, and axis 7 gives
    // the same record as Z. Kinds 2 to 5 differ in index and size, and kind 6 uses selector 2.
    const Row rows[] = {
        {0, PointCloudElevationAxis::Z, "selector=1, selectorArgument=1, subSelector=1, reserved=0, index=0, size=0, flag=0"},
        {1, PointCloudElevationAxis::X, "selector=0, selectorArgument=0, subSelector=0, reserved=0, index=0, size=0, flag=0"},
        {1, PointCloudElevationAxis::Y, "selector=0, selectorArgument=1, subSelector=0, reserved=0, index=0, size=0, flag=0"},
        {1, PointCloudElevationAxis::Z, "selector=0, selectorArgument=2, subSelector=0, reserved=0, index=0, size=0, flag=0"},
        {1, PointCloudElevationAxis(7), "selector=0, selectorArgument=2, subSelector=0, reserved=0, index=0, size=0, flag=0"},
        {2, PointCloudElevationAxis::Z, "selector=1, selectorArgument=1, subSelector=4, reserved=0, index=0, size=2, flag=1"},
        {3, PointCloudElevationAxis::Z, "selector=1, selectorArgument=1, subSelector=4, reserved=0, index=1, size=1, flag=1"},
        {4, PointCloudElevationAxis::Z, "selector=1, selectorArgument=1, subSelector=4, reserved=0, index=2, size=1, flag=1"},
        {5, PointCloudElevationAxis::Z, "selector=1, selectorArgument=1, subSelector=4, reserved=0, index=3, size=8, flag=1"},
        {6, PointCloudElevationAxis::Z, "selector=2, selectorArgument=1, subSelector=0, reserved=0, index=0, size=0, flag=0"},
    };
    for (const Row& row : rows) {
        rec::reset();
        PointCloudMaterialConfig config;
        config.kind = PointCloudMaterialKind(row.kind);
        config.elevationAxis = row.axis;
        PointCloudMaterial m(5, config);
        // Call 0 is the create with the mode record.
        EXPECT_EQ(sentCalls().at(0),
                  std::string("hxr3dCreatePointCloudMaterial({") + row.record + "}, [0, 0, 0], [1, 1, 1])")
            << "kind " << int(row.kind) << ", axis " << int(row.axis);
    }
}

TEST_F(Materials, InvalidKindsGiveMaterialsWhoseSettersOnlyStore)
{
    PointCloudMaterialConfig cloud;
    // Point cloud kind 9 and hierarchy kind 2 both make invalid materials: no writer is opened and
    // no engine material is made.
    cloud.kind = PointCloudMaterialKind(9);
    PointCloudMaterial badCloud(5, cloud);
    HierarchyMaterialConfig tree;
    tree.kind = HierarchyMaterialKind(2);
    HierarchyMaterial badTree(6, tree);
    EXPECT_TRUE(rec::calls().empty()) << "no writer, no engine material";
    EXPECT_FALSE(badCloud.isValid());
    EXPECT_FALSE(badTree.isValid());

    badCloud.setAlpha(0.5f);
    badCloud.setKind(PointCloudMaterialKind::Elevation);
    badCloud.setClampRange({1, 1, 1}, {2, 2, 2});
    badCloud.setCullFace(&kFront);
    badTree.setDepthWriteEnabled(false);
    // The setters on invalid materials store their values without any call.
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_EQ(badCloud.getAlpha(), 0.5f);
    EXPECT_EQ(badCloud.getKind(), PointCloudMaterialKind::Elevation);
    EXPECT_EQ(badCloud.getClampMax(), (std::array<float, 3>{2, 2, 2}));
    EXPECT_FALSE(badTree.getDepthWriteEnabled());
    // An invalid material has no engine material to hand out.
    EXPECT_EQ(badCloud.impl()->getRuntimeMaterial(), nullptr);
}

TEST_F(Materials, CullingOffKeepsTheStoredFaceAndCopiesShareState)
{
    GaussianMaterial m = gaussian();
    GaussianMaterial copy = m;
    // The copy shares state with m, so m reports the cull face of 7 set through the copy.
    copy.setCullFace(&kSeven);
    ASSERT_NE(m.getCullFace(), nullptr);
    EXPECT_EQ(*m.getCullFace(), MaterialCullFace(7));
    copy.setCullFace(&kFront);
    // Turning culling off keeps Front as the stored face, so a later enable would use it again.
    copy.setCullFace(nullptr);
    EXPECT_EQ(m.getCullFace(), nullptr);
    EXPECT_EQ(m.getConfig().cullFace, MaterialCullFace::Front);
    EXPECT_FALSE(m.getConfig().cullFaceEnabled);

    HierarchyMaterial h = hierarchy();
    h.setAlpha(0.2f);
    EXPECT_EQ(h.getAlpha(), 0.2f);
    EXPECT_EQ(h.getConfig().alpha, 0.2f);
    // The LOD materials report LodMaterial as their type, not Material.
    EXPECT_EQ(m.getType(), SceneResourceType::LodMaterial);
}

TEST_F(Materials, RuntimeMaterialIsANewReferenceEachTime)
{
    GaussianMaterial m = gaussian();
    rec::clearCalls();
    {
        // Each call hands out a new clone: two distinct references with the same recorded name.
        const auto first = m.impl()->getRuntimeMaterial();
        const auto second = m.impl()->getRuntimeMaterial();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->handle(), m.impl()->getHxrMaterial()->handle()); // the recorder clones to the same name
        EXPECT_EQ(rec::count("hxr3dMaterialHandleClone"), 2u);
    }
    // Both clones are released when first and second go out of scope.
    EXPECT_EQ(rec::count("hxr3dMaterialHandleDestroy"), 2u) << "each reference released by its holder";
}

TEST_F(Materials, EqualityByClass)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UnlitMaterial a = unlit(), b = unlit();
    b.setAlphaMode(MaterialAlphaMode::Blend);
    // Equality ignores the render state but does compare the name.
    EXPECT_TRUE(a == b) << "render state is not compared";
    b.setName("other");
    EXPECT_FALSE(a == b);

    FatlineMaterial f1 = fatline(), f2(3, FatlineMaterialConfig{{0, 0, 0, 1}, FatlineStyle::Solid});
    EXPECT_TRUE(f1 == f2) << "fat-line materials compare by id";

    GaussianMaterialConfig config;
    // The same id and config compare equal; a change in shBands makes them unequal.
    EXPECT_TRUE(GaussianMaterial(4, config) == GaussianMaterial(4, config));
    config.shBands = 2;
    EXPECT_FALSE(GaussianMaterial(4, config) == gaussian());
    config.alpha = nan;
    // A NaN alpha is unequal to itself, so the config differs from its copy and the material from
    // itself.
    EXPECT_FALSE(config == GaussianMaterialConfig(config)) << "a NaN config is not equal to its copy";
    const GaussianMaterial withNan(4, config);
    EXPECT_FALSE(withNan == withNan);

    PointCloudMaterialConfig one, other;
    // Only other holds a texture, so the two configs differ on the texture pointer.
    other.gradientTexture = Texture::fromRawPixels(std::array<unsigned char, 4>{}.data(), 4, 1, 1, 42, {});
    EXPECT_FALSE(one == other) << "textures compare by pointer";
}

TEST_F(Materials, AFatLineMaterialWithoutEngineObjectIsMadeAgainBySetConfig)
{
    FatlineMaterial plain = fatline();
    EXPECT_EQ(sentCalls(), (Calls{"hxr3dCreateFatlineMaterial([1, 1, 1], 0)", "hxr3dSetMaterialBusinessId(3)"}));

    // Makes the next fat-line create fail, leaving the material without an engine object.
    rec::failNext("hxr3dCreateFatlineMaterial");
    FatlineMaterial failed = fatline();
    EXPECT_FALSE(failed.isValid());
    // The setter only stores the colour and sends nothing.
    EXPECT_EQ(sentBy(failed, [](auto m) { m.setColor({0.2f, 0.4f, 0.6f, 0.5f}); }), Calls{});
    EXPECT_EQ(failed.getColor(), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f}));
    // setConfig makes the engine material again with the default white and style 0, and tags it
    // with the id 3.
    EXPECT_EQ(sentBy(failed, [](auto m) { m.setConfig(FatlineMaterialConfig()); }),
              (Calls{"hxr3dCreateFatlineMaterial([1, 1, 1], 0)", "hxr3dSetMaterialBusinessId(3)"}));
    EXPECT_TRUE(failed.isValid());
}

} // namespace
} // namespace mervik::SceneBridge
