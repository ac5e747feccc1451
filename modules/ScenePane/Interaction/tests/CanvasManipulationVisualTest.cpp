// Gizmo geometry, palettes, the visual registry's render context, device pixel ratio and picks.
#include "InteractionTestRig.h"
#include "MessageCapture.h"

#include <UxWidgets/UxTheme.h>

#include <limits>

using namespace interactiontest;
using mervik::geometry::Matrix3d;
using mervik::geometry::Vector3d;
using State = CanvasManipulationInteractionState;

namespace {

// Runs the arrow checks for two pad values. Counts stay the same, and the pad only widens the z
// range: at pad 0.008, z runs from -0.008 to 0.898. Every normal must be unit length. Every 16-bit
// index must address one of the 576 vertices. It then checks the ring mesh's counts and topology,
// and that arrow and plane-outline meshes can be built.
TEST(ManipulationVisual, HandleGeometry)
{
    for (double pad : {0.0, 0.008}) {
        const HandleArrowGeometry g = buildHandleArrowGeometry(pad, pad);
        EXPECT_EQ(g.positions.size(), 576u * 3) << pad;
        EXPECT_EQ(g.normals.size(), 576u * 3) << pad;
        EXPECT_EQ(g.indices.size(), 768u) << pad;
        float minZ = 1e9f, maxZ = -1e9f;
        // Positions are packed as x, y, z triples, so starting at index 2 with a stride of 3
        // visits only the z values.
        for (std::size_t i = 2; i < g.positions.size(); i += 3) {
            minZ = std::min(minZ, g.positions[i]);
            maxZ = std::max(maxZ, g.positions[i]);
        }
        EXPECT_FLOAT_EQ(minZ, float(-pad)) << pad;
        EXPECT_FLOAT_EQ(maxZ, float(0.89 + pad)) << pad;
        for (std::size_t i = 0; i < g.normals.size(); i += 3)
            EXPECT_NEAR(std::hypot(g.normals[i], g.normals[i + 1], g.normals[i + 2]), 1.0, 1e-6);
        // ASSERT_LT returns from the test at the first out-of-range index, so the other pad value
        // is not checked after a failure.
        for (std::uint16_t index : g.indices)
            ASSERT_LT(index, 576u);
    }
    const auto ring = createHandleRingMesh();
    ASSERT_TRUE(ring);
    const auto config = ring->getConfig();
    // In a line list every two indices make one segment, so 64 indices over 96 positions give 32
    // segments.
    EXPECT_EQ(config.positionCount, 96u);
    EXPECT_EQ(config.index16Count, 64u);
    EXPECT_EQ(config.topology, mervik::SceneBridge::PrimitiveTopology::LineList);
    EXPECT_TRUE(createHandleArrowMesh(0, 0));
    EXPECT_TRUE(createPlaneOutlineMesh());
}

// Expects the handle frame to use the normalised normal as z, the case's u as x and n × u as y,
// placed at the handle position. Expects the plane frame to carry width and height as axis
// lengths, placed at the snapshot origin rather than the handle.
TEST(ManipulationVisual, NodeMatricesTakeTheirInPlaneAxesFromXOrY)
{
    CanvasManipulationSnapshot s;
    s.origin = {1, 2, 3};
    s.width = 4;
    s.height = 2;
    s.handlePosition = {1, 2, 4};
    const struct {
        const char* label;
        Vector3d normal;
        // The third case is a unit normal, since 0.81 + 0.19 = 1, and its expected u is (-0.436,
        // 0.9, 0). This is the normal turned a quarter turn about z, just as (1, 0, 0) becomes (0,
        // 1, 0) in the X case.
        Vector3d u; // first in-plane axis
    } cases[] = {
        {"normal Z", {0, 0, 5}, {1, 0, 0}},
        {"normal X", {3, 0, 0}, {0, 1, 0}},
        {"normal at 0.9 of X", {0.9, std::sqrt(1 - 0.81), 0}, {-std::sqrt(1 - 0.81), 0.9, 0}},
    };
    for (const auto& c : cases) {
        s.normal = c.normal;
        Matrix3d handle, plane;
        ASSERT_TRUE(computeVisualNodeMatrices(s, handle, plane)) << c.label;
        // The snapshot normal (0, 0, 5) is compared as (0, 0, 1), so the handle's z axis is unit
        // length whatever length the target reports.
        const Vector3d n = c.normal / c.normal.length();
        EXPECT_TRUE(handle.getCsXAxis().isEqualTo(c.u)) << c.label;
        EXPECT_TRUE(handle.getCsZAxis().isEqualTo(n)) << c.label;
        EXPECT_TRUE(handle.getCsYAxis().isEqualTo(n.crossProduct(c.u))) << c.label;
        EXPECT_TRUE(handle.getCsOrigin().isEqualTo(s.handlePosition)) << c.label;
        // With width 4 and height 2 the plane's x axis is u scaled by 4 and its y axis is n × u
        // scaled by 2.
        EXPECT_TRUE(plane.getCsXAxis().isEqualTo(c.u * 4)) << c.label;
        EXPECT_TRUE(plane.getCsYAxis().isEqualTo(n.crossProduct(c.u) * 2)) << c.label;
        EXPECT_TRUE(plane.getCsOrigin().isEqualTo(s.origin)) << c.label;
    }
    Matrix3d handle, plane;
    s.normal = {0, 0, 1};
    // One non-finite handle coordinate must make the computation report failure instead of
    // producing a matrix.
    s.handlePosition.x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(computeVisualNodeMatrices(s, handle, plane));
}

TEST(ManipulationVisual, PaletteComesFromTheAccentAndTheTheme)
{
    const ManipulationColorPalette blue = makeManipulationColorPalette(QColor(0, 120, 212));
    // An invalid accent gives the same palette as the accent (0, 120, 212), and the accent's alpha
    // plays no part.
    EXPECT_TRUE(palettesEqual(makeManipulationColorPalette(QColor()), blue)) << "an invalid accent is the default";
    EXPECT_TRUE(palettesEqual(makeManipulationColorPalette(QColor(0, 120, 212, 40)), blue)) << "alpha is ignored";
    EXPECT_FALSE(palettesEqual(makeManipulationColorPalette(QColor(200, 20, 20)), blue));

    UxTheme* theme = UxTheme::getInstance();
    // Each of the three state bodies is expected to be the theme surface blended with that state's
    // fill for the accent, with alpha 1. All three states share the rest outline.
    const QColor surface = theme->getCurrentModeSystemColor(46);
    const QList<QColor> fills = theme->getThemeBackgroundStateColors(QColor(0, 120, 212));
    for (int k = 0; k < 3; ++k) {
        const QColor expected = UxTheme::blendColors(surface, fills[k]);
        EXPECT_NEAR(blue.body[std::size_t(k)][0], expected.redF(), 1e-6) << k;
        EXPECT_NEAR(blue.body[std::size_t(k)][2], expected.blueF(), 1e-6) << k;
        EXPECT_EQ(blue.body[std::size_t(k)][3], 1.0f) << k;
        EXPECT_EQ(blue.outline[std::size_t(k)], blue.outline[0]) << k;
    }
    EXPECT_NE(blue.body[0], blue.body[1]) << "hover differs from rest";

    ManipulationColorPalette nan = blue;
    // A NaN channel makes a palette unequal even to itself, so palettesEqual compares the floats
    // and does not stop at two references to one object.
    nan.body[1][0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(palettesEqual(nan, nan));
}

TEST(ManipulationVisual, StateColoursAndOutlineWidth)
{
    InteractionRig rig;
    ScriptedManipulationTarget a, b;
    const quint64 idA = rig.coordinator.registerTarget(a.binding());
    // Target B sits 3 units along x, so both visuals exist at once and the highlight can move
    // between them.
    b.snapshot.origin = b.snapshot.handlePosition = {3, 0, 0};
    const quint64 idB = rig.coordinator.registerTarget(b.binding());
    ASSERT_TRUE(rig.start());
    CanvasManipulationVisualRegistry& registry = *rig.coordinator.visualRegistry();
    const ManipulationColorPalette palette = makeManipulationColorPalette(QColor(0, 120, 212));
    const CanvasManipulationVisual& va = *registry.visual(idA);
    const CanvasManipulationVisual& vb = *registry.visual(idB);
    EXPECT_EQ(va.bodyColor(), palette.body[0]);
    EXPECT_EQ(va.outlineWidth(), 1.0f);

    EXPECT_TRUE(registry.setHighlight(idA, State::Hovered));
    // setHighlight reports whether anything changed, so repeating the same state returns false.
    EXPECT_FALSE(registry.setHighlight(idA, State::Hovered)) << "nothing changes";
    EXPECT_EQ(va.bodyColor(), palette.body[1]);
    // The halo's red channel is the hover body's red scaled by 0.42.
    EXPECT_EQ(va.haloColor()[0], palette.body[1][0] * 0.42f);
    EXPECT_EQ(va.outlineWidth(), 2.0f);
    EXPECT_TRUE(registry.setHighlight(idA, State::Active));
    EXPECT_EQ(va.bodyColor(), palette.body[2]);
    EXPECT_EQ(va.outlineWidth(), 2.0f);

    // Moving straight to the other target gives the first its idle colours back.
    EXPECT_TRUE(registry.setHighlight(idB, State::Hovered));
    EXPECT_EQ(va.colorState(), State::Idle);
    EXPECT_EQ(va.outlineWidth(), 1.0f);
    EXPECT_EQ(vb.colorState(), State::Hovered);
    // An unknown id still counts as a change because it clears the existing highlight, which
    // leaves highlightedId at 0.
    EXPECT_TRUE(registry.setHighlight(99, State::Hovered)) << "an unknown id clears the highlight";
    EXPECT_EQ(registry.highlightedId(), 0u);

    // A new accent re-colours at once.
    a.snapshot.accentColor = QColor(200, 30, 30);
    // The new accent goes with a revision bump, as moveTo does, before the next frame reads the
    // snapshot.
    ++a.snapshot.revision;
    rig.frame();
    EXPECT_EQ(va.bodyColor(), makeManipulationColorPalette(QColor(200, 30, 30)).body[0]);
    EXPECT_EQ(va.outlineColor(), makeManipulationColorPalette(QColor(200, 30, 30)).outline[0]);

    // A theme switch re-derives the palettes and asks for a frame.
    (void)rig.coordinator.takeRenderUpdateRequested();
    const UxTheme::UxThemeMode mode = UxTheme::getInstance()->getThemeMode();
    UxTheme::getInstance()->setThemeMode(mode == UxTheme::Light ? UxTheme::Dark : UxTheme::Light);
    rig.coordinator.refreshThemeColors();
    EXPECT_TRUE(rig.coordinator.takeRenderUpdateRequested());
    // The expected palette is derived after the mode switch, so it reflects the new theme. The
    // original mode is restored afterwards because UxTheme is a shared instance.
    EXPECT_EQ(vb.bodyColor(), makeManipulationColorPalette(QColor(0, 120, 212)).body[0]);
    UxTheme::getInstance()->setThemeMode(mode);
}

TEST(ManipulationVisual, DevicePixelRatioAndRenderContextLifecycle)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    ASSERT_TRUE(rig.start());
    CanvasManipulationVisualRegistry& registry = *rig.coordinator.visualRegistry();
    const struct {
        double ratio;
        double expected;
    } ratios[] = {{2.0, 2.0}, {2.0, 2.0}, {0.0, 1.0}, {-3.0, 1.0}, {std::nan(""), 1.0}, {1.5, 1.5}};
    for (const auto& r : ratios) {
        registry.setDevicePixelRatio(r.ratio);
        EXPECT_EQ(registry.devicePixelRatio(), r.expected) << r.ratio;
        EXPECT_EQ(registry.visual(id)->devicePixelRatio(), r.expected) << r.ratio;
        EXPECT_TRUE(registry.visual(id)->isScreenSizeRegistered()) << r.ratio;
    }

    const std::uint64_t oldNode = registry.visual(id)->handleNodeId();
    // Releasing removes every visual, its pick entries, its continue operations and its scene
    // nodes.
    registry.releaseRenderContext();
    EXPECT_EQ(registry.visual(id), nullptr);
    EXPECT_EQ(registry.pickEntryCount(), 0u);
    EXPECT_EQ(rig.viewer->getUpdateOperation()->continueOperationCount(), 0u);
    EXPECT_EQ(rig.scene->getNode(oldNode), nullptr);

    // The coordinator notices at the next frame and re-reads after a new set-up.
    rig.frame();
    EXPECT_FALSE(rig.coordinator.isRenderContextReady());
    ASSERT_TRUE(rig.start());
    ASSERT_NE(registry.visual(id), nullptr);
    EXPECT_TRUE(registry.visual(id)->isShown());
    EXPECT_EQ(registry.visual(id)->devicePixelRatio(), 1.5);
    EXPECT_EQ(registry.pickEntryCount(), 3u);

    // A stage showing another scene is no render context.
    auto otherScene = std::make_shared<mervik::SceneBridge::Scene>(navtest::freshId(), mervik::SceneBridge::SceneType::Scene3d);
    // A scene other than the one the rig's stage shows is refused, and the registry stays not
    // ready.
    EXPECT_FALSE(registry.initializeRenderContext(rig.viewer, otherScene, rig.stage));
    EXPECT_FALSE(registry.isRenderContextReady());
}

TEST(ManipulationVisual, PicksHitOnlyShownHandlesInsideTheStage)
{
    InteractionRig rig;
    ScriptedManipulationTarget target;
    target.snapshot.normal = {0, 0, 1};
    target.snapshot.width = 6;
    target.snapshot.height = 6;
    target.snapshot.handlePosition = {0, 0, 0.5};
    target.snapshot.origin = {0, 0, -0.5};
    const quint64 id = rig.coordinator.registerTarget(target.binding());
    // The camera looks down from above and in front, with the handle at z 0.5 and the 6 by 6 plane
    // at z -0.5.
    rig.manipulator->setView({0, -8, 4}, {0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(rig.start());
    CanvasManipulationVisualRegistry& registry = *rig.coordinator.visualRegistry();
    ManipulationPickHit hit;
    ASSERT_TRUE(registry.pickHandle(rig.handlePixel(target.snapshot).x(), rig.handlePixel(target.snapshot).y(), hit));
    EXPECT_EQ(hit.registrationId, id);
    // The expected 1 is the value the target's binding passes as flags by default.
    EXPECT_EQ(hit.primitiveFlags, 1u);

    // The outline's near edge and corner are never picked.
    double x = 0, y = 0;
    // Screen positions are rounded to the nearest device pixel, as handlePixel does.
    ASSERT_TRUE(rig.manipulator->worldToScreen({0, -3, -0.5}, x, y));
    EXPECT_FALSE(registry.pickHandle(int(std::lround(x)), int(std::lround(y)), hit));
    ASSERT_TRUE(rig.manipulator->worldToScreen({3, -3, -0.5}, x, y));
    EXPECT_FALSE(registry.pickHandle(int(std::lround(x)), int(std::lround(y)), hit));

    // Each point lies just past one side of the 400 by 300 viewport.
    for (QPoint outside : {QPoint(400, 150), QPoint(200, 300), QPoint(-1, 150), QPoint(200, -1)})
        EXPECT_FALSE(registry.pickHandle(outside.x(), outside.y(), hit)) << outside.x() << "," << outside.y();

    registry.hideVisual(id);
    const QPoint handle = rig.handlePixel(target.snapshot);
    // A hidden visual drops out of picking, and a failed pick leaves registrationId at 0.
    EXPECT_FALSE(registry.pickHandle(handle.x(), handle.y(), hit));
    EXPECT_EQ(hit.registrationId, 0u);
}

} // namespace
