// A text mesh drawn for real: "Tarsilon 3D" built by its text path, drawn unlit in white on black
// through the engine. Ink lies inside the text's layout box and nowhere else, and the counters of "a"
// and "o" stay background.
#include "hexar/CanvasFixture.h"
#include "text/TextFonts.h"

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/TextOutlineDecode.h"
#include "SceneResource/TextPathMeshBuilder.h"

#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

#include <QRect>

#include <algorithm>

namespace mervik::SceneBridge {
namespace {

using geometry::Point2d;
using geometry::Point3d;
using test::Canvas;
using test::freshId;

bool ink(const QColor& c)
{
    return c.red() > 96 && c.green() > 96 && c.blue() > 96;
}

// The centre of the bounding box of a glyph's smallest contour: inside its counter.
Point2d counterCentre(const TextOutlineCommands& glyph)
{
    double best = 1e300;
    Point2d centre;
    std::vector<Point2d> samples;
    std::vector<double> params;
    for (const auto& contour : buildFillContourCurves(glyph)) {
        if (!sampleCurve2dSegments(contour, 0.001, samples, params))
            continue;
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const Point2d& p : samples) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        if ((maxX - minX) * (maxY - minY) < best) {
            best = (maxX - minX) * (maxY - minY);
            centre = Point2d((minX + maxX) / 2, (minY + maxY) / 2);
        }
    }
    return centre;
}

TEST(HexarTextMesh, TarsilonDrawsInsideItsLayoutBoxWithOpenCounters)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());

    TextPath text = test::meshText("Tarsilon 3D", test::TextFonts::get().ttf, 1.0);
    text.setHorizontalAlign(TextHorizontalAlignment::Center);
    text.setVerticalAlign(TextVerticalAlignment::Bottom);
    text.setPosition({0.0, -0.35});
    MeshConfig config;
    ASSERT_EQ(text.buildMesh(0.0, geometry::Vector3d::kZAxis, 0.002, config, false), ResultCode::Success);
    auto mesh = std::make_shared<Mesh>(freshId(), config);
    OwnedMeshConfig::adopt(config); // the built arrays are ours: freed once the mesh has its copy
    auto material = std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{{1, 1, 1, 1}});
    auto model = std::make_shared<SceneModelData>(freshId(), canvas.scene->getId(), mesh, material);
    ASSERT_TRUE(model->isValid());
    const auto node = canvas.scene->createNode();
    // The text lies in the x-y plane; the canvas camera looks along +y with z up: stand it up (y -> z).
    geometry::Matrix3d standUp;
    standUp.entry[1][1] = 0, standUp.entry[1][2] = -1, standUp.entry[2][1] = 1, standUp.entry[2][2] = 0;
    node->setMatrix3d(standUp);
    ASSERT_EQ(node->addData(model), ResultCode::Success);
    auto onCanvas = [&](const Point2d& p) { return canvas.project(Point3d(p.x, 0.0, p.y)); };

    QImage frame;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        frame = canvas.draw();
        return !frame.isNull() && Canvas::count(frame, ink) > 500;
    })) << "ink pixels: " << (frame.isNull() ? -1 : Canvas::count(frame, ink));
    frame.save(tarsilon::test::artifactPath("text-mesh.png"));

    // The glyph-by-glyph layout of the build ("Tarsilon 3D" has more than three visible glyphs): pens
    // from the glyphs' advances, centred, lifted by the tallest glyph box (vertical alignment 2), moved
    // by the position. Its box spans the advances and the tallest box; it is as tall as the library's
    // whole-text box and as wide as it without kerning.
    const std::vector<Utf8Glyph> glyphs = splitUtf8Glyphs(text.getContent());
    std::vector<TextOutlineCommands> outlines;
    double total = 0.0, tallest = 0.0;
    for (const Utf8Glyph& g : glyphs) {
        outlines.push_back(vectorizeGlyphOutline(text, g.bytes, g.codepoint));
        total += std::max(0.0, outlines.back().boxSize.x);
        tallest = std::max(tallest, outlines.back().boxSize.y);
    }
    const Point2d position = text.getPosition();
    const TextOutlineCommands whole = vectorizeTextOutline(text);
    EXPECT_NEAR(whole.boxSize.y, tallest, 1e-9);
    EXPECT_NEAR(whole.boxMin.y, 0.0, 1e-9) << "bottom-aligned at the position";
    EXPECT_LE(whole.boxSize.x, total) << "kerning only narrows";
    const Point2d low(-total / 2 + position.x, position.y), high(total / 2 + position.x, tallest + position.y);
    const QRect box = QRect(onCanvas(Point2d(low.x, high.y)), onCanvas(Point2d(high.x, low.y))).adjusted(-2, -2, 2, 2);
    ASSERT_GT(box.width(), 200) << "the text spans a good part of the canvas";
    int outside = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            outside += !box.contains(x, y) && ink(frame.pixelColor(x, y)) ? 1 : 0;
    EXPECT_EQ(outside, 0) << "ink outside the layout box";

    double pen = -total / 2;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].codepoint == 'a' || glyphs[i].codepoint == 'o') {
            const Point2d c = counterCentre(outlines[i]);
            const QPoint at = onCanvas(Point2d(c.x + pen + position.x, c.y + tallest + position.y));
            EXPECT_FALSE(ink(frame.pixelColor(at))) << "counter of " << char(glyphs[i].codepoint) << " at "
                                                    << at.x() << "," << at.y();
            bool rim = false; // the stroke above the counter, in the same column
            for (int y = at.y(); y > box.top() && !rim; --y)
                rim = ink(frame.pixelColor(at.x(), y));
            EXPECT_TRUE(rim) << "the counter of " << char(glyphs[i].codepoint) << " lies inside its glyph";
        }
        pen += std::max(0.0, outlines[i].boxSize.x);
    }
    EXPECT_EQ(node->removeData(SceneDataType::Model), ResultCode::Success);
}

} // namespace
} // namespace mervik::SceneBridge
