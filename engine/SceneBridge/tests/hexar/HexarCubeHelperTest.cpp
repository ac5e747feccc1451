// The orientation cube on the real engine: a main 3D stage of 800 x 600 with the cube enabled through
// the stage, its pieces picked at their viewer pixels, hover and selection colours, and its drawing.
#include "CanvasFixture.h"

#include <SceneBridge/CubeHelperStage.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/ScenePrimitiveHelper.h>
#include <SceneBridge/SceneNode.h>

#include "View/StageImpl.h"
#include "SceneMath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cmath>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Point3d;
using geometry::Vector3d;
using Action = StageCubeHelperAction;
using Type = CubeHelperCameraActionType;

using scenemath::kPi;

// The 800 x 600 canvas with the cube enabled through the main stage. cube is the stage's own
// instance, read from its impl.
struct CubeCanvas : test::Canvas
{
    CubeCanvas() : test::Canvas(800, 600)
    {
        // The resource folder is set before the cube is enabled, and the destructor clears it so
        // later tests do not inherit it.
        CubeHelperStage::setResourceFolder(TARSILON_SOURCE_DIR "/resources");
        // The aspect is fixed at 800 / 600, which matches only when the viewer is 800 x 600
        // pixels; cubeReady requires exactly that, so a device pixel ratio other than 1 fails the
        // test up front.
        camera->setPerspectiveProjectionParam(PerspectiveProjectionParam{40, 800.0 / 600.0, 0.1, 100});
        lookFrom(Vector3d(0, 0, 1), Vector3d(0, 1, 0));
        enabled = stage->enableCubeHelper(StageCubeHelperConfig{}) == ResultCode::Success;
        // After disabling and re-enabling the cube, this pointer must be read again from the
        // stage.
        cube = stage->impl()->cube;
    }
    ~CubeCanvas() { CubeHelperStage::setResourceFolder({}); }

    bool cubeReady() const { return ready() && enabled && cube && w == 800 && h == 600; }

    // The main camera 10 units out along d, looking at the origin with up.
    void lookFrom(const Vector3d& d, const Vector3d& up)
    {
        // The direction is normalised first; for example, d = (1, 1, 1) puts the eye at about
        // (5.77, 5.77, 5.77).
        const Vector3d e = d.normal() * 10;
        camera->setViewMatrix3d(lookAtView(Point3d(e.x, e.y, e.z), Point3d(0, 0, 0), up));
    }
    void sync()
    {
        // Every pose change must be followed by sync before picking or drawing, and the tests call
        // it after each lookFrom.
        stage->impl()->relayoutCube();
        cube->syncFromMainStageCamera(*stage);
    }
    // The viewer pixel of a point of the cube viewport's space (after the root's rotation): the cube
    // camera looks along -Z from (0, 0, 6) with a 17 degree field of view.
    Point2d pixel(double x, double y, double z = 0.5) const
    {
        // t is the half extent visible at depth 6 - z, with 8.5 degrees being half of 17. At z =
        // 0.5, t is about 0.822, so x = 0.45 lands about 155 px from the left of a 200 px
        // viewport.
        const double t = std::tan(8.5 * kPi / 180) * (6 - z);
        return Point2d(cube->getX() + (x / t + 1) * 0.5 * cube->getWidth(),
                       cube->getY() + (1 - y / t) * 0.5 * cube->getHeight());
    }
    Point2d centre() const { return pixel(0, 0); }

    // visualNodeIds, visualMaterials and visualActions are indexed alike. An unknown id gives an
    // all-zero colour.
    std::array<float, 4> colorOf(std::uint64_t id) const
    {
        for (std::size_t i = 0; i < cube->visualNodeIds().size(); ++i)
            if (cube->visualNodeIds()[i] == id)
                return cube->visualMaterials()[i]->getColor();
        return {};
    }
    std::uint64_t idOf(Action a) const
    {
        for (std::size_t i = 0; i < cube->visualActions().size(); ++i)
            if (cube->visualActions()[i] == a)
                return cube->visualNodeIds()[i];
        // 0 means no piece has that action, and 0 is also the value hoveredNodeId and
        // selectedNodeId report for no node.
        return 0;
    }

    bool enabled = false;
    std::shared_ptr<CubeHelperStage> cube;
};

void expectVector(const Vector3d& got, const Vector3d& want, const std::string& label)
{
    EXPECT_NEAR(got.x, want.x, 1e-6) << label;
    EXPECT_NEAR(got.y, want.y, 1e-6) << label;
    EXPECT_NEAR(got.z, want.z, 1e-6) << label;
}

TEST(HexarCubeHelper, PicksEveryKindOfPieceWhenTheMainCameraFacesIt)
{
    CubeCanvas canvas;
    ASSERT_TRUE(canvas.cubeReady());
    // These are the parts of unit vectors. The corner up (-r6, 2 r6, -r6) has length 1 and is
    // perpendicular to (r3, r3, r3), since r3 r6 (-1 + 2 - 1) = 0.
    const double r2 = std::sqrt(0.5), r3 = 1 / std::sqrt(3.0), r6 = 1 / std::sqrt(6.0);
    const struct {
        const char* label;
        Vector3d direction, up;
        Action action;
    } cases[] = {
        {"front", {0, 0, 1}, {0, 1, 0}, Action::Front},   {"back", {0, 0, -1}, {0, 1, 0}, Action::Back},
        {"left", {-1, 0, 0}, {0, 1, 0}, Action::Left},    {"right", {1, 0, 0}, {0, 1, 0}, Action::Right},
        {"top", {0, 1, 0}, {0, 0, 1}, Action::Top},       {"bottom", {0, -1, 0}, {0, 0, 1}, Action::Bottom},
        {"top right edge", {r2, r2, 0}, {-r2, r2, 0}, Action::TopRight},
        {"front left edge", {-r2, 0, r2}, {0, 1, 0}, Action::FrontLeft},
        {"top front right corner", {r3, r3, r3}, {-r6, 2 * r6, -r6}, Action::TopFrontRight},
        {"bottom back left corner", {-r3, -r3, -r3}, {-r6, 2 * r6, -r6}, Action::BottomBackLeft},
    };
    // Each case points the main camera from a piece's direction so that piece fills the cube's
    // centre. Picking it must give back that same direction and up, and both the selection and the
    // hover move to it.
    for (const auto& c : cases) {
        canvas.lookFrom(c.direction, c.up);
        canvas.sync();
        CubeHelperCameraAction action;
        ASSERT_TRUE(canvas.cube->pickCameraAction(canvas.centre(), action)) << c.label;
        EXPECT_EQ(action.type, Type::ViewFromDirection) << c.label;
        expectVector(action.direction, c.direction, c.label);
        expectVector(action.up, c.up, c.label);
        const std::uint64_t id = canvas.idOf(c.action);
        EXPECT_EQ(canvas.cube->selectedNodeId(), id) << c.label;
        EXPECT_EQ(canvas.cube->hoveredNodeId(), id) << c.label;
        const auto sel = StageCubeHelperConfig{}.selectedColor;
        // The alpha is compared with 1, not with the config's own; the green config below, with
        // alpha 0.5, also reads back as 1.
        EXPECT_EQ(canvas.colorOf(id), (std::array<float, 4>{sel.r, sel.g, sel.b, 1.0f})) << c.label;
    }

    // The roll arrows keep their place whatever the main camera's pose.
    const struct {
        // The point tested is 0.37 from (cx, cy) at angle mid. For the first arrow, 1.125 pi gives
        // about (-0.662, -0.352). These checks run with the camera still at the last case's pose.
        double cx, cy, mid;
        Type type;
    } arrows[] = {{-0.32, -0.21, 1.125 * kPi, Type::RollMinus90}, {-0.22, -0.31, 1.375 * kPi, Type::RollPlus90}};
    for (const auto& a : arrows) {
        CubeHelperCameraAction action;
        const Point2d at = canvas.pixel(a.cx + 0.37 * std::cos(a.mid), a.cy + 0.37 * std::sin(a.mid));
        ASSERT_TRUE(canvas.cube->pickCameraAction(at, action)) << int(a.type);
        EXPECT_EQ(action.type, a.type);
        // Roll actions carry zero direction and up vectors.
        expectVector(action.direction, {}, "roll");
        expectVector(action.up, {}, "roll");
    }

    // Outside every piece: false, selection kept.
    const auto selected = canvas.cube->selectedNodeId();
    CubeHelperCameraAction none;
    // (0.75, 0.75) lies off every piece, so the pick fails, leaves the type as None and keeps the
    // corner selected by the last case.
    EXPECT_FALSE(canvas.cube->pickCameraAction(canvas.pixel(0.75, 0.75), none));
    EXPECT_EQ(none.type, Type::None);
    EXPECT_EQ(canvas.cube->selectedNodeId(), selected);
}

TEST(HexarCubeHelper, HoverAndSelectionFollowTheStateTable)
{
    CubeCanvas canvas;
    ASSERT_TRUE(canvas.cubeReady());
    canvas.sync();
    auto& cube = *canvas.cube;
    const auto config = StageCubeHelperConfig{};
    const std::array<float, 4> hover{config.hoverColor.r, config.hoverColor.g, config.hoverColor.b, 1.0f};
    const std::array<float, 4> selected{config.selectedColor.r, config.selectedColor.g, config.selectedColor.b, 1.0f};
    const std::array<float, 4> faceBase{0.86f, 0.86f, 0.86f, 1.0f};
    const std::uint64_t front = canvas.idOf(Action::Front), topEdge = canvas.idOf(Action::TopFront);
    // onTopEdge sits straight above the front face's centre, on the edge the front shares with the
    // top; nowhere is off the cube.
    const Point2d onFront = canvas.centre(), onTopEdge = canvas.pixel(0, 0.45), nowhere = canvas.pixel(0.75, 0.75);

    EXPECT_TRUE(cube.updateHover(onFront));
    EXPECT_EQ(cube.hoveredNodeId(), front);
    EXPECT_EQ(canvas.colorOf(front), hover);
    // updateHover keeps returning true while over a piece, even when the hovered node does not
    // change.
    EXPECT_TRUE(cube.updateHover(onFront)) << "same node again";
    EXPECT_FALSE(cube.updateHover(nowhere));
    EXPECT_EQ(cube.hoveredNodeId(), 0u);
    EXPECT_EQ(canvas.colorOf(front), faceBase);

    // Selected front, hover elsewhere: clearing the selection keeps that hover.
    CubeHelperCameraAction action;
    // Selecting by action also moves the hover to that node, and the selected colour takes
    // priority over the hover colour.
    ASSERT_TRUE(cube.selectCameraAction(Action::Front, action));
    EXPECT_EQ(cube.selectedNodeId(), front);
    EXPECT_EQ(cube.hoveredNodeId(), front);
    EXPECT_EQ(canvas.colorOf(front), selected) << "selected wins over hovered";
    EXPECT_TRUE(cube.updateHover(onTopEdge));
    EXPECT_EQ(cube.hoveredNodeId(), topEdge);
    EXPECT_EQ(canvas.colorOf(topEdge), hover);
    // With the hover on the top edge, clearing the selection leaves that hover and puts front back
    // to its base grey.
    cube.clearSelection();
    EXPECT_EQ(cube.selectedNodeId(), 0u);
    EXPECT_EQ(cube.hoveredNodeId(), topEdge);
    EXPECT_EQ(canvas.colorOf(front), faceBase);

    // Hover equal to the selection: clearing the selection clears both.
    ASSERT_TRUE(cube.pickCameraAction(onFront, action));
    cube.clearSelection();
    EXPECT_EQ(cube.hoveredNodeId(), 0u);
    EXPECT_EQ(canvas.colorOf(front), faceBase);
    EXPECT_EQ(canvas.colorOf(topEdge), (std::array<float, 4>{0.76f, 0.76f, 0.76f, 1.0f}));

    // A new configuration recolours the selected node at once.
    ASSERT_TRUE(cube.selectCameraAction(Action::Front, action));
    StageCubeHelperConfig green;
    green.selectedColor = {0, 1, 0, 0.5f};
    // setConfig recolours the currently selected node straight away; the selection is cleared at
    // the end so no state remains.
    cube.setConfig(green);
    EXPECT_EQ(canvas.colorOf(front), (std::array<float, 4>{0, 1, 0, 1}));
    cube.clearSelection();
}

TEST(HexarCubeHelper, PickingAnAxisYieldsNoAction)
{
    CubeCanvas canvas;
    ASSERT_TRUE(canvas.cubeReady());
    StageCubeHelperConfig config;
    config.showAxes = true;
    ASSERT_EQ(canvas.stage->setCubeHelperConfig(config), ResultCode::Success);
    // From the front, the X axis cone reaches past the cube's right face.
    canvas.sync();
    CubeHelperCameraAction action;
    // At depth z = 0, x = 0.78 is past the front face's right side and on the X axis cone, so the
    // pick fails and sets no selection.
    EXPECT_FALSE(canvas.cube->pickCameraAction(canvas.pixel(0.78, 0, 0), action));
    EXPECT_EQ(canvas.cube->selectedNodeId(), 0u);
}

// The cube viewport against its golden image: a few pixels may move between rasterizers.
// CUBE_UPDATE_GOLDEN=1 rewrites the golden images.
void expectMatchesGolden(const QImage& viewport, const QString& name)
{
    const QString path = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/hexar/golden/") + name;
    // With CUBE_UPDATE_GOLDEN set, the image is written and nothing is compared.
    if (qEnvironmentVariableIsSet("CUBE_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).path());
        viewport.save(path);
        return;
    }
    // The golden image is converted to the same RGBA8888 format that readBack produces.
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(golden.isNull()) << "no golden image " << path.toStdString();
    ASSERT_EQ(golden.size(), viewport.size()) << name.toStdString();
    int bad = 0;
    double sum = 0;
    for (int y = 0; y < golden.height(); ++y)
        for (int x = 0; x < golden.width(); ++x) {
            const QColor a = viewport.pixelColor(x, y), b = golden.pixelColor(x, y);
            // d is the largest colour channel difference, on a 0 to 255 scale; alpha is ignored.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            sum += d;
            bad += d > 48 ? 1 : 0;
        }
    const int pixels = golden.width() * golden.height();
    // For the 200 x 200 viewport, that allows fewer than 400 pixels off by more than 48, with a
    // mean difference under 2.
    EXPECT_LT(bad, pixels / 100) << name.toStdString();
    EXPECT_LT(sum / pixels, 2.0) << name.toStdString();
}

// Pixels outside the rectangle that differ between the two frames.
int changedOutside(const QImage& a, const QImage& b, const QRect& rect)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += !rect.contains(x, y) && a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return changed;
}

TEST(HexarCubeHelper, DrawsTheCubeInItsCornerOverTheMainScene)
{
    CubeCanvas canvas;
    ASSERT_TRUE(canvas.cubeReady());
    canvas.scene->setBackground(Vector3d(0.2, 0.3, 0.4), 1.0f);
    // A coloured background and three boxes give the main scene something behind the cube's corner
    // to show.
    ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(0, 0, 0), Vector3d(2, 2, 2), {0.9f, 0.3f, 0.2f, 1});
    ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(3, 0, -1), Vector3d(1, 3, 1), {0.2f, 0.8f, 0.3f, 1});
    ScenePrimitiveHelper::createCuber(canvas.scene, Point3d(-3, 1, 1), Vector3d(1.5, 1, 1.5), {0.9f, 0.8f, 0.2f, 1});
    const QRect viewport(int(canvas.cube->getX()), int(canvas.cube->getY()), 200, 200);
    const struct {
        const char* name;
        Vector3d from, up;
    } poses[] = {
        {"front", {0, 0, 1}, {0, 1, 0}},
        {"above", {0, 1, 0}, {0, 0, -1}},
        {"corner", {1, 1, 1}, {0, 1, 0}},
    };
    for (const auto& pose : poses) {
        canvas.lookFrom(pose.from, pose.up);
        canvas.sync();
        const QImage withCube = canvas.draw();
        ASSERT_FALSE(withCube.isNull()) << pose.name;
        const QString name = QStringLiteral("orientation-cube-%1.png").arg(pose.name);
        withCube.save(tarsilon::test::artifactPath(name));
        // 597 = 800 - 200 - 3, so the viewport sits 3 px in from the right and top edges.
        EXPECT_EQ(viewport, QRect(597, 3, 200, 200));
        expectMatchesGolden(withCube.copy(viewport), name);

        // Redrawing without the cube must leave every pixel outside the viewport unchanged, so the
        // cube draws only inside its viewport.
        ASSERT_EQ(canvas.stage->disableCubeHelper(), ResultCode::Success);
        const QImage without = canvas.draw();
        EXPECT_EQ(changedOutside(withCube, without, viewport), 0) << pose.name;
        // The cube's background is clear: the viewport's corner shows the main scene.
        EXPECT_EQ(withCube.pixel(viewport.right() - 2, viewport.top() + 2),
                  without.pixel(viewport.right() - 2, viewport.top() + 2)) << pose.name;
        // The cube is re-enabled and the pointer re-read for the next pose.
        ASSERT_EQ(canvas.stage->enableCubeHelper(StageCubeHelperConfig{}), ResultCode::Success);
        canvas.cube = canvas.stage->impl()->cube;
    }

    // Head-on, the front face shows its light image tinted by the face colour, and dark lettering.
    canvas.lookFrom(Vector3d(0, 0, 1), Vector3d(0, 1, 0));
    canvas.sync();
    const auto light = [&](const QImage& image) {
        // This point is on the front face's upper left, away from the lettering in the middle.
        const Point2d p = canvas.pixel(-0.3, 0.3);
        return image.pixelColor(int(p.x), int(p.y));
    };
    QImage image = canvas.draw();
    const QColor plain = light(image);
    // 245 * 0.86 is about 210.7; the face is grey, so blue stays within 4 of red.
    EXPECT_NEAR(plain.red(), 245 * 0.86, 8);
    EXPECT_NEAR(plain.blue(), plain.red(), 4);
    int dark = 0;
    // About 61 samples cross the middle row, and more than 3 of them with red below 120 show the
    // lettering.
    for (double x = -0.3; x <= 0.3; x += 0.01) {
        const Point2d p = canvas.pixel(x, 0);
        dark += image.pixelColor(int(p.x), int(p.y)).red() < 120 ? 1 : 0;
    }
    EXPECT_GT(dark, 3) << "the lettering across the middle";

    ASSERT_TRUE(canvas.cube->updateHover(canvas.centre()));
    const QColor hovered = light(canvas.draw());
    // Hovering tints the face so that blue leads red by more than 40 and exceeds green.
    EXPECT_GT(hovered.blue(), hovered.red() + 40);
    EXPECT_GT(hovered.blue(), hovered.green());
    // clearHover brings back exactly the colour drawn before the hover.
    canvas.cube->clearHover();
    EXPECT_EQ(light(canvas.draw()), plain);
}

} // namespace
} // namespace mervik::SceneBridge
