// Stroke fonts in our own form: texts give strokes, named shapes their strokes, and damaged font bytes
// are refused without a read past their end.
#include "TextOutlineTestUtil.h"

#include <StrokeFontWriter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace textoutline::test;

// Holds owned copies of a shape result's commands, taken before its handle is dropped.
struct Shape {
    std::vector<uint32_t> verbs;
    std::vector<TextOutlinePoint> points;
};

// Runs the whole request, view and drop cycle for a named shape and returns copies, since the
// view's pointers die with the result.
Shape shape(TextOutlineManagerHandle m, const char* name, uint32_t fontId)
{
    const ShapeOutlineRequest r{name, fontId, 0};
    ShapeOutlineResultHandle result = textOutlineGenerateShapePathCommands(m, &r);
    ShapeCommandsView v{};
    textOutlineViewShapeCommandsResult(&v, result);
    Shape s{{v.verbs, v.verbs + v.verbCount}, {v.points, v.points + v.pointCount}};
    textOutlineDropShapeCommandsResult(result);
    return s;
}

class StrokeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = textOutlineCreateTextSystemManager();
        const auto bytes = strokefont::sampleFont();
        // The sample font is loaded under id 2, the font id the tests pass.
        ASSERT_TRUE(textOutlineLoadShxFont(manager, bytes.data(), bytes.size(), 2));
    }
    void TearDown() override { textOutlineDestroyTextSystemManager(manager); }
    TextOutlineManagerHandle manager = nullptr;
};

TEST_F(StrokeText, TextGivesTheStrokesOfItsShapes)
{
    // Height 100 font units = font size 10: "A" is 8 wide, its strokes move, line, line, move, line.
    const Layout a = layout(manager, {"A", 2, 10});
    EXPECT_EQ(a.isStroke, 1);
    EXPECT_EQ(a.verbs, (std::vector<uint32_t>{0, 1, 1, 0, 1}));
    ASSERT_EQ(a.points.size(), 5u);
    EXPECT_NEAR(a.width, 8, 1e-12);
    EXPECT_NEAR(a.height, 12, 1e-12) << "height plus descender";
    // With vertical alignment 0 at y 0, the first baseline lies one ascent below the top: 100
    // units × 0.1 = 10.
    const double baseline = -10;
    EXPECT_NEAR(a.points[0].x, 0, 1e-12);
    EXPECT_NEAR(a.points[0].y, baseline, 1e-12);
    EXPECT_NEAR(a.points[1].x, 4, 1e-12);
    EXPECT_NEAR(a.points[1].y, baseline + 10, 1e-12);

    // "A L": the space advances, "L" follows at 8 + 5; an unknown character draws "?".
    const Layout al = layout(manager, {"A L", 2, 10});
    // The space and 'L' advances are 5 and 7; the space draws nothing, so point 5 is the first
    // point of 'L', at pen 13.
    EXPECT_NEAR(al.width, 8 + 5 + 7, 1e-12);
    EXPECT_NEAR(al.points[5].x, 13, 1e-12);
    const Layout unknown = layout(manager, {"Z", 2, 10});
    EXPECT_NEAR(unknown.width, 6, 1e-12);
    // Only arcs produce quadratic verbs, and six pieces mean the arc sweeps more than 225 and at
    // most 270 degrees.
    EXPECT_EQ(unknown.count(2), 6u) << "the arc of \"?\" as quadratic pieces";

    // Bold draws every stroke twice.
    Text bold{"A", 2, 10};
    bold.bold = true;
    // The second copy is shifted by the bold offset but repeats the same verbs.
    EXPECT_EQ(layout(manager, bold).verbs.size(), 2 * a.verbs.size());
}

TEST_F(StrokeText, NamedShapesGiveTheirStrokesInUnitsOfTheFontHeight)
{
    const Shape circle = shape(manager, "CIRCLE", 2);
    ASSERT_FALSE(circle.verbs.empty());
    EXPECT_EQ(circle.verbs[0], 0u);
    EXPECT_EQ(circle.verbs.size(), 9u) << "one move and eight 45-degree quadratic pieces";
    // Each quadratic piece stores its control point and then its end point, so after the move at
    // index 0 the end points sit at even indices.
    EXPECT_EQ(circle.points.size(), pointsOf(circle.verbs));
    // End points lie on the circle of radius 0.4 about (0.5, 0.5).
    for (size_t i = 0; i < circle.points.size(); i += 2)
        EXPECT_NEAR(std::hypot(circle.points[i].x - 0.5, circle.points[i].y - 0.5), 0.4, 1e-9) << i;
    const Shape box = shape(manager, "BOX", 2);
    EXPECT_EQ(box.verbs, (std::vector<uint32_t>{0, 1, 1, 1, 1}));
    EXPECT_NEAR(box.points[2].x, 1.0, 1e-12);

    // An unknown name, a font id never loaded and an empty name each give an empty but valid
    // result.
    for (const auto& [name, font] : {std::pair{"NOPE", 2u}, {"CIRCLE", 9u}, {"", 2u}}) {
        const Shape none = shape(manager, name, font);
        EXPECT_TRUE(none.verbs.empty()) << name << " in font " << font;
        EXPECT_TRUE(none.points.empty());
    }
    // A null name also gives a handle that views as empty and must still be dropped.
    const ShapeOutlineRequest noName{nullptr, 2, 0};
    ShapeOutlineResultHandle r = textOutlineGenerateShapePathCommands(manager, &noName);
    ShapeCommandsView v{};
    textOutlineViewShapeCommandsResult(&v, r);
    EXPECT_EQ(v.verbCount, 0u);
    textOutlineDropShapeCommandsResult(r);
}

TEST_F(StrokeText, ResultsOutliveTheirManagerAndFonts)
{
    const TextOutlineRequest req{10, 1, 1, 1, 0, 0, "AL", 2, 0, {}, 0, 0};
    const TextOutlineLayout l{0, 0, 0, 0};
    const TextDecorationFlags d{0, 0, 1};
    TextOutlineResultHandle result = textOutlineGenerateMultiTextPathCommands(manager, &req, &l, &d);
    // The manager, and the font with it, is destroyed before the result is viewed; the counts show
    // the result kept its own data.
    textOutlineDestroyTextSystemManager(manager);
    manager = textOutlineCreateTextSystemManager();
    TextOutlineCommandsView v{};
    textOutlineViewOutlineCommandsResult(&v, result);
    // Five verbs for 'A' plus three for 'L', and one two-point underline segment for the single
    // line.
    EXPECT_EQ(v.verbCount, 8u);
    EXPECT_EQ(v.underlinePointCount, 2u);
    textOutlineDropOutlineCommandsResult(result);
}

TEST(StrokeFontBytes, DamagedFontsAreRefused)
{
    TextOutlineManagerHandle m = textOutlineCreateTextSystemManager();
    const auto good = strokefont::sampleFont();
    using K = strokefont::Op::Kind;
    auto withOp = [](strokefont::Op op) { return strokefont::write(100, -20, {{'A', "", 10, {op}}}); };
    auto badMagic = good;
    badMagic[0] = 'X';
    auto trailing = good;
    trailing.push_back(0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", badMagic},
        {"trailing bytes", trailing},
        {"zero height", strokefont::write(0, 0, {})},
        {"positive descender", strokefont::write(100, 5, {})},
        {"unknown op", withOp({K(9), {}})},
        {"negative radius", withOp({K::Arc, {0, 0, -5, 0, 90}})},
    };
    for (const auto& c : cases) {
        // Each refused load also clears id 1, so a layout with it afterwards gives no commands.
        EXPECT_FALSE(textOutlineLoadShxFont(m, c.bytes.data(), c.bytes.size(), 1)) << c.what;
        EXPECT_TRUE(layout(m, {"A", 1}).verbs.empty()) << c.what;
    }
    // Every truncation is refused (reads are bounds-checked; ASan runs catch any over-read).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n); // exact length: an over-read leaves it
        ASSERT_FALSE(textOutlineLoadShxFont(m, cut.data(), cut.size(), 1)) << n << " bytes";
    }
    // Random damage: accepted or refused, never a crash.
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        auto damaged = good;
        // Damage starts past the 8-byte magic, so each round reaches the field checks instead of
        // failing at the first compare.
        damaged[8 + rng() % (damaged.size() - 8)] = uint8_t(rng());
        // Fonts that still load are laid out too, which runs their ops.
        if (textOutlineLoadShxFont(m, damaged.data(), damaged.size(), 1))
            (void)layout(m, {"A L?", 1});
    }
    // Damaged loads leave no lasting state: the good bytes still load under the same id.
    EXPECT_TRUE(textOutlineLoadShxFont(m, good.data(), good.size(), 1));
    textOutlineDestroyTextSystemManager(m);
}

} // namespace
