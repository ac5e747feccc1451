// 2D paths drawn for real: every curve command strokes where its geometry lies, clipping outlines keep
// what lies inside, picks answer the graphics under the point or in the rectangle, styles keep what
// they are given, and every object goes when its last reference does.
#include <hexar/hexar.h>

#include <gtest/gtest.h>

#include "Hexar2dTestUtil.h"
#include "TestSupport.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace hexar::test;

constexpr uint32_t kFrameSize = 200;
// 20 x 20 units, 10 px per unit: world (0, 0) at pixel (100, 100), y up.
constexpr float kFrustum[4] = {20, 20, -10, 10};

// Builds the 64-bit pick configuration that pickList sends. The tolerance's float bit pattern goes
// in the high 32 bits and the mask in the low 16, with bits 16..31 left zero. For example,
// packed(1, 5) carries the bits of 5.0f above a low word of 1. The figures answer to mask 1, and
// mask 2 finds nothing.
uint64_t packed(uint16_t mask, float tolerance)
{
    uint32_t bits;
    // memcpy reads the float's bit pattern without breaking the aliasing rules that a pointer cast
    // would.
    std::memcpy(&bits, &tolerance, sizeof bits);
    // The cast to 64 bits must come before the shift, or the tolerance bits would be shifted out
    // of a 32-bit value.
    return uint64_t(bits) << 32 | mask;
}

// Runs write(writer, path) on a fresh path with a temporary path writer; the caller owns the path.
template <class Write>
Hxr2dPathHandle makePath(Write write)
{
    // The writer is needed only while commands are written. It is destroyed before returning, and
    // the path outlives it and is still drawn later.
    Hxr2dPathWriterHandle w = hxr2dCreatePathWriter();
    Hxr2dPathHandle p = hxr2dCreatePath(w);
    write(w, p);
    hxr2dPathWriterHandleDestroy(w);
    return p;
}

// A closed polygon through the points.
void polygon(Hxr2dPathWriterHandle w, Hxr2dPathHandle p, std::initializer_list<Hxr2dPoint> points)
{
    // The list must hold at least one point, because the first is read without a check. Each later
    // point adds a line segment.
    const Hxr2dPoint* pts = points.begin();
    hxr2dPathMoveTo(w, p, &pts[0]);
    for (size_t i = 1; i < points.size(); ++i)
        hxr2dPathLineTo(w, p, &pts[i]);
    // Closing joins the last point back to the first, so four points give a square's four sides.
    hxr2dCloseSubPath(w, p);
}

// The scene of the rendering test: one graphic per figure, each tagged with its own id.
struct Figures {
    // Business ids run from 1 to 8 in this order. Picks report these ids, and 0 is never used.
    enum Id : uint64_t { Circle = 1, Rectangle, Cubic, Arc, ArcTo, Nurbs, Point, Clipped };

    // The scene gets a dark grey background and the 20 x 20 unit frustum. The members are built in
    // declaration order, so out and scene exist before this body uses scene.writer and out.viewer.
    Figures() : scene(0.1f, 0.1f, 0.1f, kFrustum)
    {
        // Each graphic and its path are kept so the destructor can release them. The id is what
        // the picks and area tests compare against.
        auto add = [&](Hxr2dNodeHandle node, uint64_t id, Hxr2dPathHandle path) {
            Hxr2dGraphicHandle g = hxr2dCreateGraphic(scene.writer, node, path);
            hxr2dSetGraphicBusinessId(scene.writer, g, id);
            graphics.push_back(g);
            paths.push_back(path);
        };
        // Centre (-5, 5) with radius 3 maps to pixel centre (50, 50) with a 30 px radius, inside
        // the upper-left quarter.
        add(scene.node, Circle, makePath([](auto w, auto p) {
                const Hxr2dPoint c{-5, 5};
                hxr2dPathCircle(w, p, &c, 3, 0);
            }));
        // A square from 1 to 9 on both axes, which is pixels 110..190 across and 10..90 down.
        add(scene.node, Rectangle, makePath([](auto w, auto p) { polygon(w, p, {{1, 9}, {9, 9}, {9, 1}, {1, 1}}); }));
        // From (-9, -1) to (-1, -1), dipping to (-5, -4) at t = 0.5.
        add(scene.node, Cubic, makePath([](auto w, auto p) {
                const Hxr2dPoint a{-9, -1}, c1{-9, -5}, c2{-1, -5}, b{-1, -1};
                hxr2dPathMoveTo(w, p, &a);
                hxr2dPathCubicTo(w, p, &c1, &c2, &b);
            }));
        // An ellipse centred at (5, -3) with semi-axes 3 and 1.5. The upper half runs from x = 2
        // to x = 8 and peaks at y = -1.5.
        add(scene.node, Arc, makePath([](auto w, auto p) {
                const Hxr2dPoint c{5, -3};
                hxr2dPathEllipticArc(w, p, &c, 3, 1.5, 0, 180, 0, 1); // upper half, counter-clockwise
            }));
        // The move to (8, -4) leaves a gap to the arc's start at (5, -4). The arc-to call draws
        // the lead-in line that the test samples at x = 6.5.
        add(scene.node, ArcTo, makePath([](auto w, auto p) {
                const Hxr2dPoint from{8, -4}, c{5, -7};
                hxr2dPathMoveTo(w, p, &from);
                // Major axis along +y: starts at (5, -4), bulges to -x, ends at (5, -10).
                hxr2dPathEllipticArcTo(w, p, &c, 3, 1.5, 0, 180, 90, 1);
            }));
        // A degree-2 NURBS circle of radius 2 around (-5, -7.5). Control points alternate between
        // on-curve points and square corners weighted sqrt(0.5), and the doubled inner knots make
        // each quarter a separate arc.
        add(scene.node, Nurbs, makePath([](auto w, auto p) {
                const double s = std::sqrt(0.5), cx = -5, cy = -7.5, r = 2;
                const double knots[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
                const double weights[] = {1, s, 1, s, 1, s, 1, s, 1};
                const Hxr2dPoint pts[] = {{cx + r, cy},     {cx + r, cy + r}, {cx, cy + r},
                                          {cx - r, cy + r}, {cx - r, cy},     {cx - r, cy - r},
                                          {cx, cy - r},     {cx + r, cy - r}, {cx + r, cy}};
                // The 12 knots equal 9 points plus degree 2 plus 1, and there is one weight per
                // point.
                hxr2dPathSpline(w, p, 2, knots, 12, pts, 9, weights, 9);
            }));
        // World (0, -9) is pixel (100, 190), near the bottom edge.
        add(scene.node, Point, makePath([](auto w, auto p) {
                const Hxr2dPoint at{0, -9};
                hxr2dPathPoint(w, p, &at);
            }));
        // A node clipped to the square (-2..2, -2..2) showing a line across the whole view.
        clippedNode = hxr2dCreateChildNode(scene.writer, scene.node);
        // Graphics under clippedNode are cut to this outline. The scene node and the other figures
        // are not clipped.
        clipping = hxr2dCreateClipping(scene.writer);
        // The outline is kept in its own member rather than in paths, so the destructor releases
        // it after the graphics.
        clipOutline = makePath([](auto w, auto p) { polygon(w, p, {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}); });
        hxr2dSetClippingPath(scene.writer, clipping, clipOutline);
        hxr2dSetNodeClipping(scene.writer, clippedNode, clipping);
        // The line runs x = -9.5..9.5, which is pixels 5..195. Only the part between -2 and 2,
        // pixels 80..120, should survive the clip.
        add(clippedNode, Clipped, makePath([](auto w, auto p) {
                const Hxr2dPoint a{-9.5, 0}, b{9.5, 0};
                hxr2dPathMoveTo(w, p, &a);
                hxr2dPathLineTo(w, p, &b);
            }));
        // The viewer shows only this one scene view, which is what f.out.render draws.
        const Hxr2dSceneViewHandle views[] = {scene.view};
        hxr2dSetViewerSceneViews(out.viewer, views, 1);
    }
    // Graphics are released first, then their paths, then the clip outline, the clipping and the
    // node. The first test compares live object counts after this runs.
    ~Figures()
    {
        for (auto g : graphics)
            hxr2dGraphicHandleDestroy(g);
        for (auto p : paths)
            hxr2dPathHandleDestroy(p);
        hxr2dPathHandleDestroy(clipOutline);
        hxr2dClippingHandleDestroy(clipping);
        hxr2dNodeHandleDestroy(clippedNode);
    }

    // Declared before scene, so it is constructed first and destroyed last.
    Offscreen2d out{kFrameSize, kFrameSize};
    Scene2d scene;
    std::vector<Hxr2dGraphicHandle> graphics;
    std::vector<Hxr2dPathHandle> paths;
    // This stays null until the constructor creates the child node.
    Hxr2dNodeHandle clippedNode = nullptr;
    Hxr2dClippingHandle clipping = nullptr;
    Hxr2dPathHandle clipOutline = nullptr;
};

// Ink (white on the dark background) within a pixel of (x, y): a 1 px line may land on a neighbour.
bool inkNear(const std::vector<uint8_t>& rgba, double x, double y)
{
    // Flooring picks the pixel that holds the sample. The 3 x 3 loop accepts ink one pixel away in
    // any direction.
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = cx + dx, py = cy + dy;
            // The bounds check keeps samples near the frame edge from reading outside the image.
            if (px >= 0 && py >= 0 && px < int(kFrameSize) && py < int(kFrameSize)
                && pixel(rgba, kFrameSize, px, py) == 0xFFFFFF)
                return true;
        }
    return false;
}

// Maps world to pixel at 10 px per unit, with world (0, 0) at pixel (100, 100) and y flipped. For
// example, (-5, 5) maps to (50, 50) and (0, -9) maps to (100, 190).
Hxr2dPoint toPixel(double wx, double wy)
{
    return {100 + 10 * wx, 100 - 10 * wy};
}

TEST(Paths2d, EveryCurveStrokesItsGeometryInsideItsClipping)
{
    // The count is taken before the inner block, so Figures has been destroyed by the time the
    // count is checked again at the end.
    const uint64_t liveBefore = hxrLiveObjectCount();
    {
        Figures f;
        // The result holds four bytes per pixel in rows of kFrameSize * 4, matching the QImage
        // stride below.
        const auto rgba = f.out.render(kFrameSize, kFrameSize);
        ASSERT_FALSE(rgba.empty());
        // The saved image is only an artifact for inspection, and no expectation reads it.
        QImage(rgba.data(), kFrameSize, kFrameSize, kFrameSize * 4, QImage::Format_RGBA8888)
            .save(tarsilon::test::artifactPath("hexar-2d-figures.png"));

        const double pi = std::acos(-1.0);
        struct Sample {
            const char* what;
            double x, y; // world
        };
        std::vector<Sample> strokes;
        // Eight samples at 45 degree steps around the circle, for example k = 0 at (-2, 5).
        for (int k = 0; k < 8; ++k)
            strokes.push_back({"circle", -5 + 3 * std::cos(k * pi / 4), 5 + 3 * std::sin(k * pi / 4)});
        // These are the midpoints of the square's four sides.
        for (auto [x, y] : {std::pair{5.0, 9.0}, {9.0, 5.0}, {5.0, 1.0}, {1.0, 5.0}})
            strokes.push_back({"rectangle", x, y});
        // Bernstein form of the cubic. At t = 0.5 the weights 0.125, 0.375, 0.375 and 0.125 give
        // (-5, -4).
        for (double t : {0.25, 0.5, 0.75}) {
            const double u = 1 - t;
            strokes.push_back({"cubic", u * u * u * -9 + 3 * u * u * t * -9 + 3 * u * t * t * -1 + t * t * t * -1,
                               u * u * u * -1 + 3 * u * u * t * -5 + 3 * u * t * t * -5 + t * t * t * -1});
        }
        // Parametric points on the upper half. At 90 degrees the point is (5, -1.5), the top.
        for (double deg : {30.0, 90.0, 150.0})
            strokes.push_back({"elliptic arc, upper half", 5 + 3 * std::cos(deg * pi / 180), -3 + 1.5 * std::sin(deg * pi / 180)});
        // The midpoint of the line from (8, -4) to the arc start (5, -4).
        strokes.push_back({"elliptic arc-to lead-in line", 6.5, -4});
        // A point is the centre plus 3 cos along +y plus 1.5 sin along -x. At 90 degrees that is
        // (3.5, -7), the bulge, and 0 degrees would give the start (5, -4).
        for (double deg : {45.0, 90.0, 135.0}) // u = +y, v = -x
            strokes.push_back({"elliptic arc-to", 5 - 1.5 * std::sin(deg * pi / 180), -7 + 3 * std::cos(deg * pi / 180)});
        // The angles are uneven, so samples fall inside all four quarter arcs and not only on
        // control points.
        for (double deg : {0.0, 45.0, 100.0, 200.0, 290.0})
            strokes.push_back({"NURBS circle", -5 + 2 * std::cos(deg * pi / 180), -7.5 + 2 * std::sin(deg * pi / 180)});
        strokes.push_back({"point", 0, -9});
        strokes.push_back({"clipped line inside", 0, 0});
        // At x = 1.8 the sample is 2 px inside the clip edge at x = 2.
        strokes.push_back({"clipped line inside, near the edge", 1.8, 0});
        for (const Sample& sm : strokes) {
            const Hxr2dPoint p = toPixel(sm.x, sm.y);
            EXPECT_TRUE(inkNear(rgba, p.x, p.y)) << sm.what << " at world (" << sm.x << ", " << sm.y << ")";
        }

        // These spots should show bare background: centres of closed outlines, gaps, and the line
        // where it is clipped away.
        const Sample background[] = {
            {"circle centre", -5, 5},
            {"NURBS circle centre", -5, -7.5},
            {"below the upper half arc", 5, -4.6},
            {"clipped line left of the clip", -5, 0},
            {"clipped line right of the clip", 5, 0},
            {"far from everything", 9, -9},
        };
        // The expectation is an exact pixel value without the 3 x 3 slack, so any spill of ink
        // here fails.
        for (const Sample& sm : background) {
            const Hxr2dPoint p = toPixel(sm.x, sm.y);
            // Every sample here lands on a whole pixel, for example (-5, 0) maps to (50, 100), so
            // the truncating conversion loses nothing.
            EXPECT_EQ(pixel(rgba, kFrameSize, uint32_t(p.x), uint32_t(p.y)), 0x1A1A1Au) << sm.what;
        }
    }
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

// A pick hit holds the graphic's business id and the nearest point on it in scene coordinates.
struct Hit {
    uint64_t id;
    float x, y;
};

// Each call opens its own scene reader and passes the pixel and configuration to the view's point
// pick. It reads the hits out of the result, then releases the result and the reader.
std::vector<Hit> pickList(Hxr2dSceneViewHandle view, float x, float y, uint64_t config)
{
    Hxr2dSceneReaderHandle reader = hxr2dCreateSceneReader(view);
    Hxr2dPickListResultHandle result = hxr2dSceneViewPickList(reader, x, y, config);
    Hxr2dPickListInfo info{};
    hxr2dGetPickListResultInfo(result, &info);
    std::vector<Hit> hits;
    // points holds two floats per graphic, so the loop below needs the two counts to match.
    EXPECT_EQ(info.graphicCount, info.pointCount);
    for (uint32_t i = 0; i < info.graphicCount; ++i) {
        hits.push_back({hxr2dGetGraphicBusinessId(info.graphics[i]), info.points[2 * i], info.points[2 * i + 1]});
        // Each returned graphic handle is released right after its id is read.
        hxr2dGraphicHandleDestroy(info.graphics[i]);
    }
    // The result is destroyed only after info's arrays have been read.
    hxr2dPickListResultHandleDestroy(result);
    hxr2dSceneReaderHandleDestroy(reader);
    return hits;
}

// The corners are in pixels and may come in either order, as the second area check shows. The ids
// are sorted so that comparisons ignore the order in which they come back.
std::vector<uint64_t> pickArea(Hxr2dSceneViewHandle view, float x1, float y1, float x2, float y2, uint64_t config)
{
    Hxr2dSceneReaderHandle reader = hxr2dCreateSceneReader(view);
    Hxr2dPickAreaResultHandle result = hxr2dSceneViewPickArea(reader, x1, y1, x2, y2, config);
    Hxr2dPickAreaInfo info{};
    hxr2dGetPickAreaResultInfo(result, &info);
    std::vector<uint64_t> ids;
    for (uint32_t i = 0; i < info.count; ++i)
        ids.push_back(hxr2dGetGraphicBusinessId(info.graphics[i]));
    hxr2dPickAreaResultHandleDestroy(result);
    hxr2dSceneReaderHandleDestroy(reader);
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(Paths2d, PicksAnswerTheGraphicsUnderThePointOrInTheRectangle)
{
    Figures f;
    using Ids = std::vector<uint64_t>;

    // Near the circle's left-of-right side: the circle, nearest point on it in scene coordinates.
    auto hits = pickList(f.scene.view, 82, 50, packed(1, 5));
    // Pixel (82, 50) is world (-1.8, 5), 2 px inside the circle's rightmost point (-2, 5). That is
    // within the tolerance of 5, so the nearest point is (-2, 5).
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, Figures::Circle);
    EXPECT_NEAR(hits[0].x, -2.0, 0.05);
    EXPECT_NEAR(hits[0].y, 5.0, 0.05);

    // Between the rectangle (x = 9) and nothing else; then where the clipped line was cut away.
    hits = pickList(f.scene.view, 193, 50, packed(1, 5));
    // Pixel (193, 50) is world (9.3, 5), 3 px right of the square's side at x = 9.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, Figures::Rectangle);
    EXPECT_NEAR(hits[0].x, 9.0, 0.05);
    // Pixel (60, 100) is world (-4, 0), on the line but outside the clip. The clip must hide it
    // from picks, as it does from drawing.
    EXPECT_TRUE(pickList(f.scene.view, 60, 100, packed(1, 3)).empty());
    // Pixel (100, 102) is world (0, -0.2), 2 px from the kept part of the line.
    hits = pickList(f.scene.view, 100, 102, packed(1, 3));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, Figures::Clipped);
    EXPECT_NEAR(hits[0].y, 0.0, 0.05);
    // The point marker, and two graphics in reach ordered nearest first.
    hits = pickList(f.scene.view, 101, 189, packed(1, 3));
    // Pixel (101, 189) is one pixel from the point marker at (100, 190).
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, Figures::Point);
    // Pixel (150, 136) is world (5, -3.6). It lies 4 px above the arc-to lead-in line, which is
    // nearer than the upper arc's lowest stretch, so ArcTo must come first.
    hits = pickList(f.scene.view, 150, 136, packed(1, 6)); // arc-to lead-in at y 140, upper arc at y 115..
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].id, Figures::ArcTo);
    // Another layer, a zero tolerance off the stroke.
    EXPECT_TRUE(pickList(f.scene.view, 82, 50, packed(2, 5)).empty());
    // A tolerance of zero misses the circle's stroke, which lies 2 px away.
    EXPECT_TRUE(pickList(f.scene.view, 82, 50, packed(1, 0)).empty());

    // Area: inside (option 0) needs the whole stroke; touching (option 1, as integer or float 1).
    EXPECT_EQ(pickArea(f.scene.view, 15, 15, 85, 85, 1), (Ids{Figures::Circle}));
    // Pixels x 105..199 and y 0..95 hold the whole square from 1 to 9.
    EXPECT_EQ(pickArea(f.scene.view, 199, 0, 105, 95, 1), (Ids{Figures::Rectangle}));
    // This rectangle covers only the circle's upper-left part, so inside mode picks nothing. The
    // next two checks use touching mode, set by integer 1 or by float 1.0 bits in the high word,
    // and both pick the circle.
    EXPECT_EQ(pickArea(f.scene.view, 0, 0, 55, 55, 1), Ids{});
    EXPECT_EQ(pickArea(f.scene.view, 0, 0, 55, 55, uint64_t(1) << 32 | 1), (Ids{Figures::Circle}));
    EXPECT_EQ(pickArea(f.scene.view, 0, 0, 55, 55, uint64_t(0x3F800000) << 32 | 1), (Ids{Figures::Circle}));
    // Touching the clipped line's cut-away part picks nothing; its kept part picks it.
    EXPECT_EQ(pickArea(f.scene.view, 20, 95, 60, 105, uint64_t(1) << 32 | 1), Ids{});
    EXPECT_EQ(pickArea(f.scene.view, 95, 95, 105, 105, uint64_t(1) << 32 | 1), (Ids{Figures::Clipped}));
    // Touching mode with mask 2 finds nothing even across the whole view.
    EXPECT_EQ(pickArea(f.scene.view, 0, 0, 199, 199, uint64_t(1) << 32 | 2), Ids{});
}

TEST(Paths2d, ClippingOutlinesAreEvenOddAndNestedOnesIntersect)
{
    // The background is black, so inkNear's white test sees only the line.
    Scene2d scene(0, 0, 0, kFrustum);
    Offscreen2d out(kFrameSize, kFrameSize);
    // &scene.view serves as an array of one view.
    hxr2dSetViewerSceneViews(out.viewer, &scene.view, 1);
    // Returns a writer callback that draws a closed square of the given half-size around the
    // origin.
    auto square = [](double half) {
        return [half](Hxr2dPathWriterHandle w, Hxr2dPathHandle p) {
            polygon(w, p, {{-half, -half}, {half, -half}, {half, half}, {-half, half}});
        };
    };
    // Outer node: a ring (square of 8 with a hole of 4); inner node: a circle of radius 6.
    Hxr2dPathHandle ring = makePath([&](auto w, auto p) {
        // Two squares in one path. Under even-odd filling the inner square is a hole, so the kept
        // ring is 4 < |x| < 8 along the line.
        square(8)(w, p);
        square(4)(w, p);
    });
    Hxr2dPathHandle disc = makePath([](auto w, auto p) {
        const Hxr2dPoint c{0, 0};
        hxr2dPathCircle(w, p, &c, 6, 0);
    });
    Hxr2dPathHandle line = makePath([](auto w, auto p) {
        const Hxr2dPoint a{-9.5, 0}, b{9.5, 0};
        hxr2dPathMoveTo(w, p, &a);
        hxr2dPathLineTo(w, p, &b);
    });
    Hxr2dClippingHandle outer = hxr2dCreateClipping(scene.writer), inner = hxr2dCreateClipping(scene.writer);
    hxr2dSetClippingPath(scene.writer, outer, ring);
    hxr2dSetClippingPath(scene.writer, inner, disc);
    // b is a child of a, so b's graphic is clipped by a's ring and, when set, by b's own disc.
    Hxr2dNodeHandle a = hxr2dCreateChildNode(scene.writer, scene.node);
    Hxr2dNodeHandle b = hxr2dCreateChildNode(scene.writer, a);
    hxr2dSetNodeClipping(scene.writer, a, outer);
    // The line lies on b, the innermost node, so both clips apply to it.
    Hxr2dGraphicHandle g = hxr2dCreateGraphic(scene.writer, b, line);
    const struct {
        const char* what;
        bool innerClip;
        double worldX;
        bool kept;
    } cases[] = {
        {"ring", false, -6, true},          {"hole", false, 0, false},        {"outside", false, -9, false},
        {"ring inside the disc", true, -5, true}, {"ring outside the disc", true, -7, false},
        {"hole, with both clips", true, 0, false},
    };
    for (const auto& c : cases) {
        // Clears b's clip or sets it before each case. The disc keeps |x| < 6, so -5 survives both
        // clips and -7 is cut by the disc alone.
        hxr2dSetNodeClipping(scene.writer, b, c.innerClip ? inner : nullptr);
        const auto rgba = out.render(kFrameSize, kFrameSize);
        const Hxr2dPoint p = toPixel(c.worldX, 0);
        EXPECT_EQ(inkNear(rgba, p.x, p.y), c.kept) << c.what;
        // A pick at the same pixel with tolerance 1 must agree with the rendering: one hit where
        // ink is kept, none where it is cut.
        EXPECT_EQ(pickList(scene.view, float(p.x), float(p.y), packed(1, 1)).size(), c.kept ? 1u : 0u) << c.what;
    }
    // Release the graphic, then the child, the parent, the clippings and the paths.
    hxr2dGraphicHandleDestroy(g);
    hxr2dNodeHandleDestroy(b);
    hxr2dNodeHandleDestroy(a);
    for (auto h : {outer, inner})
        hxr2dClippingHandleDestroy(h);
    for (auto h : {ring, disc, line})
        hxr2dPathHandleDestroy(h);
}

TEST(Paths2d, SplinesWhoseKnotsDoNotFitDrawNothing)
{
    Figures f;
    // With 3 points and degree 2, a clamped spline needs 3 + 2 + 1 = 6 knots. This vector meets
    // that with one span from 0 to 1.
    const double knots[] = {0, 0, 0, 1, 1, 1};
    // The knots drop from 1 to 0.5 at the fourth entry.
    const double decreasing[] = {0, 0, 1, 0.5, 1, 1};
    // All knots are equal, which leaves no parameter range to draw.
    const double flat[] = {1, 1, 1, 1, 1, 1};
    // A zero weight sits on the middle point.
    const double badWeights[] = {1, 0, 1};
    const double weights[] = {1, 2, 1};
    const Hxr2dPoint pts[] = {{-8, -9}, {0, -5}, {8, -9}};
    const struct {
        const char* what;
        int32_t degree;
        const double* knots;
        uint32_t knotCount;
        const double* weights;
        uint32_t weightCount;
        bool draws;
    } cases[] = {
        {"a quadratic Bezier as a B-spline", 2, knots, 6, nullptr, 0, true},
        {"rational with positive weights", 2, knots, 6, weights, 3, true},
        {"one knot too few", 2, knots, 5, nullptr, 0, false},
        {"degree too high for the points", 3, knots, 6, nullptr, 0, false},
        {"decreasing knots", 2, decreasing, 6, nullptr, 0, false},
        {"empty domain", 2, flat, 6, nullptr, 0, false},
        {"a zero weight", 2, knots, 6, badWeights, 3, false},
        {"weights of another count", 2, knots, 6, weights, 2, false},
    };
    for (const auto& c : cases) {
        Hxr2dPathHandle path = makePath([&](auto w, auto p) {
            hxr2dPathSpline(w, p, c.degree, c.knots, c.knotCount, pts, 3, c.weights, c.weightCount);
        });
        // Id 99 is not used by any figure, so counting it isolates this spline.
        Hxr2dGraphicHandle g = hxr2dCreateGraphic(f.scene.writer, f.scene.node, path);
        hxr2dSetGraphicBusinessId(f.scene.writer, g, 99);
        // The whole view is picked in touching mode, which finds any drawn spline.
        const auto ids = pickArea(f.scene.view, 0, 0, 199, 199, uint64_t(1) << 32 | 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 99u), c.draws ? 1 : 0) << c.what;
        // Detaching takes the graphic off its node, as the null node check shows, before the
        // handle is released for the next case.
        hxr2dDetachGraphic(f.scene.writer, g);
        EXPECT_EQ(hxr2dGetGraphicNode(g), nullptr) << c.what;
        hxr2dGraphicHandleDestroy(g);
        hxr2dPathHandleDestroy(path);
    }
}

TEST(Paths2d, LineTypesAndHatchesKeepCopiesOfWhatTheyAreGiven)
{
    const uint64_t liveBefore = hxrLiveObjectCount();
    Hxr2dStyleWriterHandle w = hxr2dCreateStyleWriter();
    // This path has no commands and serves only as the line type's path element.
    Hxr2dPathHandle text = makePath([](auto, auto) {});
    Hxr2dLineTypeHandle lt = hxr2dCreateLineType(w);
    hxr2dSetLineTypeBusinessId(w, lt, 7);
    hxr2dPushLineTypePen(w, lt, 2.5f);
    Hxr2dLineTypePathParams params{1, 45.0f, 2, 0.5f, 1.0f, -1.0f};
    hxr2dPushLineTypePath(w, lt, text, &params);
    // The line type has already copied the params. Element 1 still reads scale 0.5 and not 99.
    params.scale = 99; // the line type holds its own copy
    hxr2dPushLineTypePen(w, lt, -1.0f);
    // Element 1 still reports a non-null path after this release.
    hxr2dPathHandleDestroy(text); // the line type keeps the path alive
    // The pattern holds pen, path and pen in push order.
    ASSERT_EQ(hxr2dGetLineTypeElementCount(lt), 3u);
    Hxr2dLineTypeElement e{};
    ASSERT_TRUE(hxr2dGetLineTypeElement(lt, 0, &e));
    EXPECT_EQ(e.length, 2.5f);
    // Pen elements carry a length but no path.
    EXPECT_EQ(e.path, nullptr);
    ASSERT_TRUE(hxr2dGetLineTypeElement(lt, 1, &e));
    EXPECT_NE(e.path, nullptr);
    EXPECT_EQ(e.params.elementType, 1);
    EXPECT_EQ(e.params.rotationMode, 2);
    EXPECT_EQ(e.params.scale, 0.5f);
    EXPECT_EQ(e.params.offsetY, -1.0f);
    // Index 3 is past the last element, so the getter reports false.
    EXPECT_FALSE(hxr2dGetLineTypeElement(lt, 3, &e));
    // This call takes the line type first and the writer second, the reverse of the other calls.
    hxr2dClearLineTypePattern(lt, w);
    EXPECT_EQ(hxr2dGetLineTypeElementCount(lt), 0u);

    Hxr2dHatchHandle hatch = hxr2dCreateHatch(w);
    std::vector<float> dashes{3, -1, 0, -1};
    // Reading back shows angle 30 and offsetY 2 at the first and third places. The dash array is
    // passed by pointer with its count.
    Hxr2dHatchPatternLine line{30, 0.5f, 2, 1, 1, 0, dashes.data(), dashes.size()};
    hxr2dPushHatchPattern(w, hatch, &line);
    // Changing the source dashes after the push must not alter the stored pattern, which still
    // reads 3, -1, 0, -1.
    dashes.assign({8, 8, 8, 8}); // copied during the call
    // The second pattern reuses the fields but has no dashes.
    line.dashCount = 0;
    hxr2dPushHatchPattern(w, hatch, &line);
    ASSERT_EQ(hxr2dGetHatchPatternCount(hatch), 2u);
    Hxr2dHatchPatternLine back{};
    ASSERT_TRUE(hxr2dGetHatchPattern(hatch, 0, &back));
    EXPECT_EQ(back.angle, 30.0f);
    EXPECT_EQ(back.offsetY, 2.0f);
    ASSERT_EQ(back.dashCount, 4u);
    EXPECT_EQ(std::vector<float>(back.dashes, back.dashes + 4), (std::vector<float>{3, -1, 0, -1}));
    ASSERT_TRUE(hxr2dGetHatchPattern(hatch, 1, &back));
    EXPECT_EQ(back.dashCount, 0u);
    hxr2dClearHatchPattern(w, hatch);
    EXPECT_EQ(hxr2dGetHatchPatternCount(hatch), 0u);

    // Without a style writer nothing changes.
    hxr2dPushLineTypePen(nullptr, lt, 1);
    // Both patterns were cleared above, so the counts show that these writer-less pushes added
    // nothing.
    hxr2dPushHatchPattern(nullptr, hatch, &line);
    EXPECT_EQ(hxr2dGetLineTypeElementCount(lt), 0u);
    EXPECT_EQ(hxr2dGetHatchPatternCount(hatch), 0u);

    hxr2dLineTypeHandleDestroy(lt);
    hxr2dHatchHandleDestroy(hatch);
    hxr2dStyleWriterHandleDestroy(w);
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

TEST(Paths2d, NullArgumentsDoNothingAndAnswerNothing)
{
    const uint64_t liveBefore = hxrLiveObjectCount();
    Hxr2dPathWriterHandle w = hxr2dCreatePathWriter();
    Hxr2dPathHandle p = hxr2dCreatePath(w);
    const Hxr2dPoint pt{1, 1};
    const double knots[] = {0, 0, 1, 1};
    // Two rounds: the first pairs a real writer with a null path, the second a null writer with
    // the real path.
    for (Hxr2dPathWriterHandle writer : {w, static_cast<Hxr2dPathWriterHandle>(nullptr)}) {
        Hxr2dPathHandle path = writer ? nullptr : p; // one of the two is null each round
        hxr2dPathPoint(writer, path, &pt);
        hxr2dPathText(writer, path, &pt, &pt, 1);
        hxr2dPathMoveTo(writer, path, &pt);
        hxr2dPathLineTo(writer, path, &pt);
        hxr2dPathQuadTo(writer, path, &pt, &pt);
        hxr2dPathCubicTo(writer, path, &pt, &pt, &pt);
        hxr2dCloseSubPath(writer, path);
        hxr2dPathArcTo(writer, path, &pt, &pt);
        hxr2dPathCircle(writer, path, &pt, 1, 0);
        hxr2dPathEllipse(writer, path, &pt, 2, 1, 0, 0);
        hxr2dPathEllipticArc(writer, path, &pt, 2, 1, 0, 90, 0, 1);
        hxr2dPathEllipticArcTo(writer, path, &pt, 2, 1, 0, 90, 0, 1);
        hxr2dPathSpline(writer, path, 1, knots, 4, &pt, 1, nullptr, 0);
    }
    // Null points on a valid path and writer.
    hxr2dPathMoveTo(w, p, nullptr);
    // Null point arguments on a valid writer and path must also add nothing.
    hxr2dPathQuadTo(w, p, &pt, nullptr);
    // A null knot array with 4 knots claimed.
    hxr2dPathSpline(w, p, 1, nullptr, 4, &pt, 2, nullptr, 0);
    hxr2dPathText(w, p, nullptr, &pt, 1);

    // With no writer and no node, no graphic is created.
    EXPECT_EQ(hxr2dCreateGraphic(nullptr, nullptr, p), nullptr);
    hxr2dSetGraphicPath(nullptr, nullptr, p);
    hxr2dSetGraphicBusinessId(nullptr, nullptr, 1);
    hxr2dAttachGraphic(nullptr, nullptr, nullptr);
    hxr2dDetachGraphic(nullptr, nullptr);
    EXPECT_EQ(hxr2dCreateLineType(nullptr), nullptr);
    EXPECT_EQ(hxr2dCreateHatch(nullptr), nullptr);
    hxr2dSetLineTypeBusinessId(nullptr, nullptr, 1);
    hxr2dPushLineTypePen(nullptr, nullptr, 1);
    hxr2dPushLineTypePath(nullptr, nullptr, p, nullptr);
    hxr2dClearLineTypePattern(nullptr, nullptr);
    hxr2dPushHatchPattern(nullptr, nullptr, nullptr);
    hxr2dClearHatchPattern(nullptr, nullptr);
    hxr2dStyleWriterHandleDestroy(nullptr);
    hxr2dLineTypeHandleDestroy(nullptr);
    hxr2dHatchHandleDestroy(nullptr);
    EXPECT_EQ(hxr2dGetLineTypeElementCount(nullptr), 0u);
    EXPECT_EQ(hxr2dGetHatchPatternCount(nullptr), 0u);
    Hxr2dLineTypeElement e{};
    // The length is set to 5 first, so the expectation below shows that a failed get zeroes the
    // output.
    e.length = 5;
    EXPECT_FALSE(hxr2dGetLineTypeElement(nullptr, 0, &e));
    EXPECT_EQ(e.length, 0.0f);
    // A null output pointer is allowed and still gives false.
    EXPECT_FALSE(hxr2dGetLineTypeElement(nullptr, 0, nullptr));
    Hxr2dHatchPatternLine l{};
    // The angle is set to 5 first, for the same reason as the length above.
    l.angle = 5;
    EXPECT_FALSE(hxr2dGetHatchPattern(nullptr, 0, &l));
    EXPECT_EQ(l.angle, 0.0f);

    {
        // A graphic of that path strokes nothing: none of the calls above added a command.
        Scene2d scene(0, 0, 0, kFrustum);
        Offscreen2d out(kFrameSize, kFrameSize);
        hxr2dSetViewerSceneViews(out.viewer, &scene.view, 1);
        Hxr2dGraphicHandle g = hxr2dCreateGraphic(scene.writer, scene.node, p);
        const auto rgba = out.render(kFrameSize, kFrameSize);
        hxr2dGraphicHandleDestroy(g);
        ASSERT_FALSE(rgba.empty());
        // Every colour byte must be zero, with alpha bytes skipped by i % 4 == 3. On a black
        // background that means the empty path drew nothing.
        EXPECT_TRUE(
            std::all_of(rgba.begin(), rgba.end(), [i = 0](uint8_t b) mutable { return i++ % 4 == 3 || b == 0; }));
    }
    hxr2dPathHandleDestroy(p);
    hxr2dPathWriterHandleDestroy(w);
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

TEST(Paths2d, ObjectsDestroyedInAnyOrderAllGo)
{
    const uint64_t liveBefore = hxrLiveObjectCount();
    // A fixed seed makes each round's shuffled order repeatable.
    std::mt19937 rng(62);
    for (int round = 0; round < 20; ++round) {
        Hxr2dSceneHandle scene = hxr2dCreateScene();
        Hxr2dSceneWriterHandle sw = hxr2dCreateSceneWriter(scene);
        Hxr2dPathWriterHandle pw = hxr2dCreatePathWriter();
        Hxr2dStyleWriterHandle yw = hxr2dCreateStyleWriter();
        // The root handle is released with the others, so it counts among the objects that must
        // go.
        Hxr2dNodeHandle root = hxr2dGetSceneRoot(scene);
        Hxr2dNodeHandle node = hxr2dCreateChildNode(sw, root);
        std::vector<std::function<void()>> destroys;
        for (int i = 0; i < 4; ++i) {
            Hxr2dPathHandle p = hxr2dCreatePath(pw);
            const Hxr2dPoint c{double(i), 0};
            hxr2dPathCircle(pw, p, &c, 1, 0);
            Hxr2dGraphicHandle g = hxr2dCreateGraphic(sw, node, p);
            Hxr2dLineTypeHandle lt = hxr2dCreateLineType(yw);
            const Hxr2dLineTypePathParams params{0, 0, 0, 1, 0, 0};
            hxr2dPushLineTypePath(yw, lt, p, &params);
            Hxr2dHatchHandle h = hxr2dCreateHatch(yw);
            const float dash[] = {1, -1};
            const Hxr2dHatchPatternLine line{0, 0, 1, 0, 0, 0, dash, 2};
            hxr2dPushHatchPattern(yw, h, &line);
            // Four loop rounds of four handles plus the six shared handles give 22 destroy calls
            // per round.
            destroys.push_back([p] { hxr2dPathHandleDestroy(p); });
            destroys.push_back([g] { hxr2dGraphicHandleDestroy(g); });
            destroys.push_back([lt] { hxr2dLineTypeHandleDestroy(lt); });
            destroys.push_back([h] { hxr2dHatchHandleDestroy(h); });
        }
        destroys.push_back([root] { hxr2dNodeHandleDestroy(root); });
        destroys.push_back([node] { hxr2dNodeHandleDestroy(node); });
        destroys.push_back([scene] { hxr2dSceneHandleDestroy(scene); });
        destroys.push_back([sw] { hxr2dSceneWriterHandleDestroy(sw); });
        destroys.push_back([pw] { hxr2dPathWriterHandleDestroy(pw); });
        destroys.push_back([yw] { hxr2dStyleWriterHandleDestroy(yw); });
        // A random order covers cases such as destroying a scene before its nodes, or a path
        // before the graphic and line type that hold it.
        std::shuffle(destroys.begin(), destroys.end(), rng);
        for (auto& d : destroys)
            d();
    }
    // After 20 rounds of any-order destruction, the live count must match its starting value.
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

} // namespace
