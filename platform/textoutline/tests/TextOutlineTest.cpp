// TrueType layouts with DejaVu Sans: contours, advances and kerning, line breaks, alignment,
// decorations, bold and oblique, and fonts that cannot be read.
#include "TextOutlineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace {

using namespace textoutline::test;

// Each test gets a fresh manager with DejaVu Sans loaded under font id 1, the id that Text uses by
// default, so lay() needs only the text and its options.
class TrueTypeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = textOutlineCreateTextSystemManager();
        // An ASSERT in SetUp ends the test, but TearDown still runs, and destroying a null manager
        // is allowed (NullArgumentsAnswerNothing checks this).
        ASSERT_NE(manager, nullptr);
        const auto bytes = readFile(kDejaVuSans);
        // readFile returns no bytes when the font file is missing, so a machine without DejaVu
        // Sans fails here, with the path in the message, instead of in a later layout.
        ASSERT_FALSE(bytes.empty()) << kDejaVuSans;
        ASSERT_TRUE(textOutlineLoadTrueTypeFont(manager, bytes.data(), bytes.size(), 1));
    }
    void TearDown() override { textOutlineDestroyTextSystemManager(manager); }

    Layout lay(Text t) { return layout(manager, t); }

    TextOutlineManagerHandle manager = nullptr;
};

TEST_F(TrueTypeText, ALetterIsAnOuterAndAnInnerContourInABoxOfItsAdvance)
{
    const Layout a = lay({"A"});
    EXPECT_EQ(a.isStroke, 0);
    EXPECT_EQ(a.count(0), 2u) << "outer and inner contour";
    EXPECT_EQ(a.count(4), 2u) << "both closed";
    // Every point must belong to a verb: pointsOf counts 1 point for verbs 0 and 1, 2 for verb 2,
    // 3 for verb 3, and none for the close verb 4.
    EXPECT_EQ(a.points.size(), pointsOf(a.verbs));
    // DejaVu Sans "A": advance 1401 of 2048 units; line height (ascender 1901 - descender -483) / 2048.
    EXPECT_NEAR(a.width, 10.0 * 1401 / 2048, 1e-9);
    EXPECT_NEAR(a.height, 10.0 * (1901 + 483) / 2048, 1e-9);
    // Top-aligned at the origin: the box hangs below it and the glyph sits inside the box.
    EXPECT_DOUBLE_EQ(a.x, 0);
    // y is the box's lower edge, so y + height = 0 puts the box top at the origin; the height 10 ×
    // 2384 / 2048 = 11.640625 gives y = -11.640625.
    EXPECT_NEAR(a.y + a.height, 0, 1e-9);
    double minX, minY, maxX, maxY;
    a.bounds(minX, minY, maxX, maxY);
    EXPECT_GE(minX, a.x - 1e-9);
    EXPECT_LE(maxX, a.x + a.width + 1e-9);
    // The glyph's points lie strictly inside the box vertically: above the box bottom at y and
    // below the top at 0.
    EXPECT_GT(minY, a.y);
    EXPECT_LT(maxY, 0);

    // A space has no outline but its advance.
    const Layout space = lay({" "});
    EXPECT_TRUE(space.verbs.empty());
    EXPECT_GT(space.width, 2.0);
}

TEST_F(TrueTypeText, KerningTrackAndXScaleShapeTheAdvances)
{
    const double a = lay({"A"}).width, v = lay({"V"}).width, av = lay({"AV"}).width;
    // Kerning shows only in the pair: the AV advance is shorter than the A and V advances added
    // together.
    EXPECT_LT(av, a + v) << "A and V kern together";
    Text wide{"AV"};
    wide.track = 2;
    // Track scales the advance instead of adding to it: track 2 doubles the width of AV, kerning
    // included.
    EXPECT_NEAR(lay(wide).width, 2 * av, 1e-9);
    Text squeezed{"AV"};
    squeezed.xScale = 0.5f;
    const Layout s = lay(squeezed);
    // xScale 0.5 halves every advance, so AV's width halves while the box height stays the same.
    EXPECT_NEAR(s.width, av / 2, 1e-9);
    EXPECT_NEAR(s.height, lay({"AV"}).height, 1e-9) << "x scale leaves heights";
}

TEST_F(TrueTypeText, LineFeedsAndTheWidthLimitStackLinesByTheRatio)
{
    const Layout one = lay({"AB"});
    const double lineHeight = one.height;
    // The Text values in the cases are positional, in Text's field order: text, font id, size,
    // line height ratio, track, x scale, width limit. A limit of 1.2 times the width of AB fits
    // one AB but not two, so "AB AB" breaks at the space and "ABAB", which has no space, breaks
    // inside the word; that last case also sets the ratio to 2.
    struct Case {
        const char* what;
        Text text;
        double pitchRatio;
    } cases[] = {
        {"line feed", {"AB\nAB"}, 1.0},
        {"line feed, ratio 1.5", {"AB\nAB", 1, 10, 1.5f}, 1.5},
        {"width limit between words", {"AB AB", 1, 10, 1, 1, 1, float(one.width * 1.2)}, 1.0},
        {"width limit inside a word", {"ABAB", 1, 10, 2, 1, 1, float(one.width * 1.2)}, 2.0},
    };
    for (const Case& c : cases) {
        const Layout l = lay(c.text);
        // The height is the first line plus one pitch of lineHeight × ratio; with ratio 1.5 and
        // line height h, it is 2.5 h.
        EXPECT_NEAR(l.height, lineHeight * (1 + c.pitchRatio), 1e-9) << c.what;
        // Both lines hold AB, and the space where "AB AB" breaks adds nothing to the width.
        EXPECT_NEAR(l.width, one.width, 1e-9) << c.what << ": the widest line";
        EXPECT_EQ(l.count(4), 2 * one.count(4)) << c.what << ": every glyph drawn once";
        // The second line's outline lies one pitch below the first's.
        const size_t half = l.points.size() / 2;
        ASSERT_EQ(half * 2, l.points.size()) << c.what;
        EXPECT_NEAR(l.points[0].y - l.points[half].y, lineHeight * c.pitchRatio, 1e-9) << c.what;
        EXPECT_NEAR(l.points[0].x, l.points[half].x, 1e-9) << c.what;
    }
}

TEST_F(TrueTypeText, AlignmentPlacesTheBoxAboutThePosition)
{
    // The plain top-left layout at position (5, 7) gives the width, height and reference points
    // that the aligned layouts are measured against.
    const Layout left = lay({"AV", 1, 10, 1, 1, 1, 0, false, 0, 5, 7});
    const double w = left.width, h = left.height;
    const struct {
        int32_t vertical, horizontal;
        double boxX, boxY;
    } cases[] = {
        {0, 0, 5, 7 - h},         {0, 1, 5 - w / 2, 7 - h}, {0, 2, 5 - w, 7 - h},
        {1, 0, 5, 7 - h / 2},     {2, 0, 5, 7},             {7, -1, 5, 7 - h}, // unknown values count as 0
    };
    // Vertical 0, 1 and 2 put the box's top, middle or bottom at y = 7, and horizontal 0, 1 and 2
    // put its left edge, centre or right edge at x = 5; for example, horizontal 2 gives boxX = 5 -
    // w.
    for (const auto& c : cases) {
        Text t{"AV", 1, 10, 1, 1, 1, 0, false, 0, 5, 7, c.vertical, c.horizontal};
        const Layout l = lay(t);
        EXPECT_NEAR(l.x, c.boxX, 1e-9) << c.vertical << "/" << c.horizontal;
        EXPECT_NEAR(l.y, c.boxY, 1e-9) << c.vertical << "/" << c.horizontal;
        // The outline moves by the same offset as the box, so alignment shifts the glyphs without
        // reshaping them.
        EXPECT_NEAR(l.points[0].x - left.points[0].x, c.boxX - 5, 1e-9);
        EXPECT_NEAR(l.points[0].y - left.points[0].y, c.boxY - (7 - h), 1e-9);
    }
    // A single glyph at vertical alignment 0 shifted up by its box height lands where the bottom-aligned
    // layout puts it (per-glyph placement of the mesh builder).
    const Layout glyph = lay({"A"});
    Text bottom{"A"};
    bottom.vertical = 2;
    const Layout b = lay(bottom);
    EXPECT_NEAR(glyph.points[0].y + glyph.height, b.points[0].y, 1e-9);
}

TEST_F(TrueTypeText, DecorationsGiveOneSegmentPerLine)
{
    Text t{"AB\nA"};
    // With all three decorations on, the two lines give each decoration two segments of a start
    // and an end point, which makes four points.
    t.decorations = {1, 1, 1};
    const Layout l = lay(t);
    ASSERT_EQ(l.overline.size(), 4u);
    ASSERT_EQ(l.strikethrough.size(), 4u);
    ASSERT_EQ(l.underline.size(), 4u);
    // The baseline lies one ascender below the top at 0: -10 × 1901 / 2048 ≈ -9.28.
    const double baseline = -10.0 * 1901 / 2048;
    EXPECT_NEAR(l.overline[0].y, 0, 1e-9) << "at the ascender";
    EXPECT_GT(l.strikethrough[0].y, baseline);
    EXPECT_LT(l.underline[0].y, baseline);
    // Each segment spans its own line: AB's advance on the first line and A's on the second.
    EXPECT_NEAR(l.underline[1].x - l.underline[0].x, lay({"AB"}).width, 1e-9);
    EXPECT_NEAR(l.underline[3].x - l.underline[2].x, lay({"A"}).width, 1e-9);
    EXPECT_TRUE(lay({"AB"}).underline.empty()) << "only when asked";
}

TEST_F(TrueTypeText, BoldAndObliqueChangeTheOutline)
{
    const Layout plain = lay({"I"});
    Text boldText{"I"};
    boldText.bold = true;
    const Layout bold = lay(boldText);
    double pMinX, pMinY, pMaxX, pMaxY, bMinX, bMinY, bMaxX, bMaxY;
    plain.bounds(pMinX, pMinY, pMaxX, pMaxY);
    bold.bounds(bMinX, bMinY, bMaxX, bMaxY);
    // Bold widens the stem's outline by more than 0.1 and widens the advance too.
    EXPECT_GT(bMaxX - bMinX, pMaxX - pMinX + 0.1) << "thicker stem";
    EXPECT_GT(bold.width, plain.width);

    Text slanted{"I"};
    slanted.oblique = 20;
    const Layout o = lay(slanted);
    // Oblique keeps the point count and order, so the two layouts' points can be matched by index.
    ASSERT_EQ(o.points.size(), plain.points.size());
    // tan of 20° ≈ 0.364, with degrees turned to radians through acos(-1) = π.
    const double t = std::tan(20 * std::acos(-1.0) / 180);
    const double baseline = -10.0 * 1901 / 2048;
    for (size_t i = 0; i < o.points.size(); ++i) {
        EXPECT_NEAR(o.points[i].y, plain.points[i].y, 1e-9);
        // The slant shears about the baseline: y stays the same and x moves by (y - baseline) ×
        // tan, so a point 7 above the baseline moves about 2.55 to the right and a point on the
        // baseline stays put.
        EXPECT_NEAR(o.points[i].x, plain.points[i].x + (plain.points[i].y - baseline) * t, 1e-9);
    }
}

TEST_F(TrueTypeText, BadUtf8ReadsAsReplacementCharacters)
{
    // The explicit length 8 keeps every byte as written. The malformed input must give the same
    // verbs and width as the text that has a replacement character in each bad spot.
    const Layout bad = lay({std::string("A\xC3(\xED\xA0\x80\xF8Z", 8)});
    const Layout good = lay({"A\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBDZ"});
    EXPECT_EQ(bad.verbs, good.verbs);
    EXPECT_NEAR(bad.width, good.width, 1e-9);
}

TEST(TextOutlineFonts, UnreadableFontsAreRefusedAndLeaveNothing)
{
    // This test creates its own manager because it loads fonts under ids 3 and 4 instead of the
    // fixture's id 1.
    TextOutlineManagerHandle m = textOutlineCreateTextSystemManager();
    const auto bytes = readFile(kDejaVuSans);
    // A real font goes under id 3 first, so the empty layouts below show that a refused load
    // leaves no font under that id.
    ASSERT_TRUE(textOutlineLoadTrueTypeFont(m, bytes.data(), bytes.size(), 3));
    // The fixed seed makes the noise and the damage the same on every run.
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise)
        b = uint8_t(rng());
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 12);
    const struct {
        const char* what;
        const uint8_t* data;
        uint64_t count;
    } cases[] = {
        {"truncated to its table directory", bytes.data(), 200},
        {"truncated to 12 bytes", header.data(), header.size()},
        {"random bytes", noise.data(), noise.size()},
        {"no bytes", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Both the TrueType and the SHX loader must refuse each input, including a null pointer
        // with a zero count.
        EXPECT_FALSE(textOutlineLoadTrueTypeFont(m, c.data, c.count, 3)) << c.what;
        EXPECT_FALSE(textOutlineLoadShxFont(m, c.data, c.count, 3)) << c.what;
        const Layout l = layout(m, {"A", 3});
        EXPECT_TRUE(l.verbs.empty()) << c.what << ": nothing under the id";
        EXPECT_EQ(l.width, 0) << c.what;
    }
    // Random damage inside a real font: accepted or refused, never a crash; a layout still works.
    for (int round = 0; round < 40; ++round) {
        // Each round overwrites 64 random bytes in a fresh copy and, on odd rounds, cuts the copy
        // at a random length, which can be zero.
        std::vector<uint8_t> damaged(bytes);
        for (int k = 0; k < 64; ++k)
            damaged[rng() % damaged.size()] = uint8_t(rng());
        const size_t cut = rng() % damaged.size();
        damaged.resize(round % 2 ? cut : damaged.size());
        // Only an accepted font is laid out, and its layout is thrown away: a damaged font may
        // draw anything, so the test only asks that the call returns.
        if (textOutlineLoadTrueTypeFont(m, damaged.data(), damaged.size(), 4))
            (void)layout(m, {"AVg\xE2\x82\xAC", 4});
    }
    textOutlineDestroyTextSystemManager(m);
}

TEST(TextOutlineFonts, NullArgumentsAnswerNothing)
{
    EXPECT_FALSE(textOutlineLoadTrueTypeFont(nullptr, nullptr, 0, 1));
    EXPECT_FALSE(textOutlineLoadShxFont(nullptr, nullptr, 0, 1));
    TextOutlineManagerHandle m = textOutlineCreateTextSystemManager();
    const TextOutlineRequest r{};
    const TextOutlineLayout l{};
    const TextDecorationFlags d{};
    // A null manager or a null request gives a null result.
    EXPECT_EQ(textOutlineGenerateMultiTextPathCommands(nullptr, &r, &l, &d), nullptr);
    EXPECT_EQ(textOutlineGenerateMultiTextPathCommands(m, nullptr, &l, &d), nullptr);
    EXPECT_EQ(textOutlineGenerateShapePathCommands(m, nullptr), nullptr);
    TextOutlineCommandsView v;
    // Filling the views with 0xAB bytes first shows that viewing a null result overwrites the
    // fields instead of leaving them as they were.
    std::memset(&v, 0xAB, sizeof v);
    textOutlineViewOutlineCommandsResult(&v, nullptr);
    EXPECT_EQ(v.verbs, nullptr);
    EXPECT_EQ(v.verbCount, 0u);
    ShapeCommandsView sv;
    std::memset(&sv, 0xAB, sizeof sv);
    textOutlineViewShapeCommandsResult(&sv, nullptr);
    EXPECT_EQ(sv.pointCount, 0u);
    // Null views and null handles must be accepted without a crash.
    textOutlineViewOutlineCommandsResult(nullptr, nullptr);
    textOutlineViewShapeCommandsResult(nullptr, nullptr);
    textOutlineDropOutlineCommandsResult(nullptr);
    textOutlineDropShapeCommandsResult(nullptr);
    // A request without text or with an unknown font: an empty result at the position.
    TextOutlineResultHandle empty = textOutlineGenerateMultiTextPathCommands(m, &r, &l, &d);
    ASSERT_NE(empty, nullptr);
    textOutlineViewOutlineCommandsResult(&v, empty);
    EXPECT_EQ(v.verbCount, 0u);
    textOutlineDropOutlineCommandsResult(empty);
    textOutlineDestroyTextSystemManager(m);
    textOutlineDestroyTextSystemManager(nullptr);
}

TEST(TextOutlineFonts, EightThreadsGetTheResultsOfOne)
{
    TextOutlineManagerHandle m = textOutlineCreateTextSystemManager();
    const auto bytes = readFile(kDejaVuSans);
    ASSERT_TRUE(textOutlineLoadTrueTypeFont(m, bytes.data(), bytes.size(), 1));
    // Together the three texts use a line feed, a width limit, track, x scale, line ratio, bold
    // and oblique, with the Text fields given by position.
    const std::vector<Text> texts = {{"AV Wa\nfiffi", 1, 12}, {"Tarsilon 3D", 1, 8, 1.2f, 1.1f, 0.9f, 30},
                                     {"\xC3\xA9t\xC3\xA9", 1, 20, 1, 1, 1, 0, true, 12}};
    // Results computed on this thread before any worker starts serve as the reference.
    std::vector<Layout> expected;
    for (const Text& t : texts)
        expected.push_back(layout(m, t));
    // Each thread counts only into its own slot, so the counters need no lock; a race inside the
    // manager shows up as a nonzero count.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 30; ++round)
                for (size_t i = 0; i < texts.size(); ++i) {
                    const Layout l = layout(m, texts[i]);
                    const Layout& e = expected[i];
                    // Values are compared exactly, not within a tolerance: the same request must
                    // give identical numbers on every thread.
                    if (l.verbs != e.verbs || l.points.size() != e.points.size() || l.width != e.width
                        || !std::equal(l.points.begin(), l.points.end(), e.points.begin(),
                                       [](const TextOutlinePoint& a, const TextOutlinePoint& b) {
                                           return a.x == b.x && a.y == b.y;
                                       }))
                        ++mismatches[k];
                }
        });
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(mismatches[k], 0) << "thread " << k;
    textOutlineDestroyTextSystemManager(m);
}

} // namespace
