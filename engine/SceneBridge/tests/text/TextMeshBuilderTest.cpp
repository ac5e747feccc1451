// Text paths into meshes: input checks, the choice between the glyph-by-glyph and the whole-string
// build, glyph placement and alignment, normals, the fill mesh cache, UTF-8 splitting and builds from
// eight threads at once.
#include "text/TextFonts.h"

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/TextPathMeshBuilder.h"

#include <ShapeKernel/PipelineTiming.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace mervik::SceneBridge {
namespace {

using geometry::PipelineTiming;
using geometry::Point2d;
using geometry::Point3d;
using geometry::Vector3d;
using test::meshText;
using test::TextFonts;

// The counters are shared by the whole process, so the tests compare values before and after a
// build rather than absolute values.
std::uint64_t counter(const char* label)
{
    return PipelineTiming::counter(label);
}

// A build in text coordinates relative to origin, adopted.
OwnedMeshConfig build(const TextPath& text, double z = 0, Vector3d normal = Vector3d::kZAxis,
                      Point3d origin = Point3d(0, 0, 0), double tolerance = 0.01, ResultCode* code = nullptr)
{
    MeshConfig config;
    // The offset is (0, 0), and the origin is passed by address for the positions to be made
    // relative to it.
    const ResultCode result = buildTextPathMeshConfig(text, z, normal, tolerance, config, Point2d(0, 0), &origin);
    if (code)
        *code = result;
    return OwnedMeshConfig::adopt(config);
}

// A stroke font of height 100 whose glyphs a, b, c are vertical strokes at x = 0 with advances 20, 30
// and 50, and a space of advance 40: at font size 10, advances 2, 3, 5 and 4.
std::uint32_t advancesFont()
{
    // The font is written and registered once per process; each glyph is a pen-up at (0, 0)
    // followed by a pen-down to (0, 100), which gives one vertical stroke.
    static const std::uint32_t id = [] {
        using K = strokefont::Op::Kind;
        auto stroke = [](std::uint32_t code, std::int16_t advance) {
            return strokefont::Shape{code, "", advance, {{K::PenUp, {0, 0}}, {K::PenDown, {0, 100}}}};
        };
        const std::string path = test::freshFolder("advances") + "/advances.shx";
        test::writeBytes(path, strokefont::write(100, -20, {stroke('a', 20), stroke('b', 30), stroke('c', 50),
                                                            {' ', "", 40, {}}}));
        // The font is registered from its path first, and then its id is looked up by the same
        // path.
        FontTypeManager::getInstance().loadFont(path, true);
        return FontTypeManager::getInstance().getFontId(path);
    }();
    return id;
}

// The x of every line's first vertex.
std::vector<float> strokeXs(const OwnedMeshConfig& mesh)
{
    std::vector<float> xs;
    // A line list stores two xyz vertices per line, so each line takes 6 floats; stepping by 6
    // visits every line's first x.
    for (std::uint32_t k = 0; k < mesh.positionCount; k += 6)
        xs.push_back(mesh.positions[k]);
    return xs;
}

TEST(TextMeshBuilder, InvalidTextsAndTolerancesAreRefusedUncounted)
{
    const TextPath text = meshText("Valid", TextFonts::get().ttf);
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite tolerances are all refused before any work is counted: the
    // code is InvalidArgument, there are no positions and text_entities is unchanged.
    for (double tolerance : {0.0, -1.0, std::nan(""), inf}) {
        const std::uint64_t entities = counter("text_entities");
        ResultCode code;
        const OwnedMeshConfig mesh = build(text, 0, Vector3d::kZAxis, Point3d(), tolerance, &code);
        EXPECT_EQ(code, ResultCode::InvalidArgument) << tolerance;
        EXPECT_EQ(mesh.positions, nullptr) << tolerance;
        EXPECT_EQ(counter("text_entities"), entities) << tolerance;
    }
    ResultCode code;
    // Empty content is refused in the same way.
    build(meshText("", TextFonts::get().ttf), 0, Vector3d::kZAxis, Point3d(), 0.01, &code);
    EXPECT_EQ(code, ResultCode::InvalidArgument) << "empty content";
}

TEST(TextMeshBuilder, TheStrategyFollowsLinesWidthLimitsAndVisibleGlyphs)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* label;
        std::string content;
        TextType type;
        double widthLimit;
        bool perGlyph;
    };
    // The cases cover each strategy rule: a PerGlyph type, four visible glyphs even as plain text,
    // a line feed or a finite positive width limit forcing the whole-string build, and -1,
    // infinity or 2e38 (above half of FLT_MAX, about 1.7e38) counting as no limit.
    const Case cases[] = {
        {"abc glyph by glyph when asked", "abc", TextType::PerGlyph, 0, true},
        {"abc as text: whole", "abc", TextType::Text, 0, false},
        {"abcd: four visible glyphs", "abcd", TextType::Text, 0, true},
        {"a line feed", "ab\ncd", TextType::PerGlyph, 0, false},
        {"spaces only", "    ", TextType::PerGlyph, 0, false},
        {"width limit 100", "abcd", TextType::Text, 100, false},
        {"width limit -1 is none", "abcd", TextType::Text, -1, true},
        {"width limit infinity is none", "abcd", TextType::Text, inf, true},
        {"width limit above half the largest float is none", "abcd", TextType::Text, 2e38, true},
    };
    for (const Case& c : cases) {
        TextPath text = meshText(c.content, TextFonts::get().ttf, 10.0);
        text.setTextType(c.type);
        text.setWidthLimit(c.widthLimit);
        // Each build must raise exactly one of the two strategy counters by one.
        const std::uint64_t perGlyph = counter("text_per_glyph_path"), whole = counter("text_whole_string_path");
        ResultCode code;
        build(text, 0, Vector3d::kZAxis, Point3d(), 0.01, &code);
        EXPECT_EQ(counter("text_per_glyph_path") - perGlyph, c.perGlyph ? 1u : 0u) << c.label;
        EXPECT_EQ(counter("text_whole_string_path") - whole, c.perGlyph ? 0u : 1u) << c.label;
        const bool blank = c.content == "    ";
        // Content made only of spaces builds nothing visible, so it fails, while every other case
        // succeeds.
        EXPECT_EQ(code, blank ? ResultCode::Failed : ResultCode::Success) << c.label;
    }
}

TEST(TextMeshBuilder, GlyphsArePlacedByTheirAdvancesAndAlignment)
{
    struct Case
    {
        const char* label;
        std::string content;
        TextHorizontalAlignment align;
        std::vector<float> xs;
    };
    // With advances 2, 3 and 5 the total width is 10: left places the pen at 0, 2 and 5; centre
    // shifts by -5; right shifts by -10; and in "a b" the space's advance of 4 puts b at 2 + 4 =
    // 6.
    const Case cases[] = {
        {"left", "abc", TextHorizontalAlignment::Left, {0, 2, 5}},
        {"centre: advances 2, 3, 5 at -5, -3, 0", "abc", TextHorizontalAlignment::Center, {-5, -3, 0}},
        {"right", "abc", TextHorizontalAlignment::Right, {-10, -8, -5}},
        {"a space moves the pen and adds no vertex", "a b", TextHorizontalAlignment::Left, {0, 6}},
        {"an alignment above 2 places like left", "abc", TextHorizontalAlignment(9), {0, 2, 5}},
    };
    for (const Case& c : cases) {
        TextPath text = meshText(c.content, advancesFont(), 10.0);
        text.setTextType(TextType::PerGlyph);
        text.setHorizontalAlign(c.align);
        const OwnedMeshConfig mesh = build(text);
        EXPECT_EQ(mesh.topology, PrimitiveTopology::LineList) << c.label;
        EXPECT_EQ(strokeXs(mesh), c.xs) << c.label;
    }
    // positions[1] is the y of the first vertex, so it is compared between a bottom-aligned text
    // and one with the default alignment.
    TextPath bottom = meshText("abc", advancesFont(), 10.0);
    bottom.setTextType(TextType::PerGlyph);
    bottom.setVerticalAlign(TextVerticalAlignment::Bottom);
    TextPath top = meshText("abc", advancesFont(), 10.0);
    top.setTextType(TextType::PerGlyph);
    const OwnedMeshConfig up = build(bottom), down = build(top);
    ASSERT_EQ(up.positionCount, down.positionCount);
    EXPECT_GT(up.positions[1], down.positions[1]) << "vertical alignment 2 lifts by the tallest box";
}

TEST(TextMeshBuilder, ShapeFontTextsAreLineListsAndFilledFontsTriangleLists)
{
    const OwnedMeshConfig lines = build(meshText("ALLA", TextFonts::get().shx, 10.0));
    EXPECT_EQ(lines.topology, PrimitiveTopology::LineList);
    // "ALLA" has 3 + 2 + 2 + 3 = 10 strokes, and each line takes 6 floats.
    EXPECT_EQ(lines.positionCount, 6u * (3 + 2 + 2 + 3)) << "A has three strokes, L two";
    // The line feed forces the whole-string build, which must still produce the same stroke lines:
    // 3 for A and 2 for L.
    const OwnedMeshConfig wholeLines = build(meshText("A\nL", TextFonts::get().shx, 10.0));
    EXPECT_EQ(wholeLines.topology, PrimitiveTopology::LineList);
    EXPECT_EQ(wholeLines.positionCount, 6u * 5);

    // A filled font gives triangles with 16-bit indices and one normal per vertex, and the merged
    // result has no uvs or colours.
    const OwnedMeshConfig filled = build(meshText("Fill", TextFonts::get().ttf, 10.0));
    EXPECT_EQ(filled.topology, PrimitiveTopology::TriangleList);
    EXPECT_GT(filled.index16Count, 0u);
    EXPECT_EQ(filled.normalCount, filled.positionCount);
    EXPECT_EQ(filled.uvs, nullptr) << "merged glyph meshes carry no uvs";
    EXPECT_EQ(filled.colors, nullptr);
}

TEST(TextMeshBuilder, NormalsAlongZLieFlatAtHeightZero)
{
    struct Case
    {
        const char* label;
        Vector3d normal;
        double z;
        float height;
        std::array<float, 3> expected;
    };
    // A normal along ±Z, or a zero normal, becomes +Z and drops the height to 0; (2, 0, 0) is
    // normalised to (1, 0, 0) and keeps z = 7.
    const Case cases[] = {
        {"flipped: (0, 0, -1) at z 7", Vector3d(0, 0, -1), 7, 0, {0, 0, 1}},
        {"zero length: +Z", Vector3d(0, 0, 0), 3, 0, {0, 0, 1}},
        {"(1, 0, 0) is kept and z stays", Vector3d(2, 0, 0), 7, 7, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const OwnedMeshConfig mesh = build(meshText("Flat", TextFonts::get().ttf, 10.0), c.z, c.normal);
        ASSERT_GT(mesh.positionCount, 0u) << c.label;
        ASSERT_EQ(mesh.normalCount, mesh.positionCount) << c.label;
        EXPECT_EQ(mesh.positions[2], c.height) << c.label;
        EXPECT_EQ((std::array<float, 3>{mesh.normals[0], mesh.normals[1], mesh.normals[2]}), c.expected) << c.label;
    }
}

TEST(TextMeshBuilder, WholeStringFillMeshesAreCachedPerOriginAndToleranceBucket)
{
    // The line feed sends this text down the whole-string build, where the fill mesh cache sits;
    // each legacy build counted is a cache miss.
    TextPath text = meshText("Two\nlines", TextFonts::get().ttf, 10.0);
    auto legacyBuilds = [] { return counter("text_glyph_fill_legacy_build"); };
    const std::uint64_t before = legacyBuilds();
    const OwnedMeshConfig first = build(text, 0, Vector3d::kZAxis, Point3d(0, 0, 0), 0.002);
    EXPECT_EQ(legacyBuilds() - before, 1u);
    // 0.0021 falls in the same tolerance bucket as 0.002, so the cached mesh is returned
    // unchanged.
    const OwnedMeshConfig again = build(text, 0, Vector3d::kZAxis, Point3d(0, 0, 0), 0.0021);
    EXPECT_EQ(legacyBuilds() - before, 1u) << "same tolerance bucket: a hit";
    EXPECT_TRUE(sameMeshData(first, again));

    // Another origin is another mesh: the cached one would sit at the first build's origin.
    const OwnedMeshConfig moved = build(text, 0, Vector3d::kZAxis, Point3d(100, 0, 0), 0.002);
    EXPECT_EQ(legacyBuilds() - before, 2u);
    ASSERT_EQ(moved.positionCount, first.positionCount);
    EXPECT_FLOAT_EQ(moved.positions[0], first.positions[0] - 100.0f);
    (void)build(text, 0, Vector3d::kZAxis, Point3d(0, 0, 0), 0.02);
    EXPECT_EQ(legacyBuilds() - before, 3u) << "another tolerance bucket";

    // A hit still takes the caller's offset.
    MeshConfig offsetConfig;
    const Point3d origin(0, 0, 0);
    // An offset of (1, 2) on a cache hit must still shift y by 2 without a new build.
    ASSERT_EQ(buildTextPathMeshConfig(text, 0, Vector3d::kZAxis, 0.002, offsetConfig, Point2d(1, 2), &origin),
              ResultCode::Success);
    const OwnedMeshConfig offset = OwnedMeshConfig::adopt(offsetConfig);
    EXPECT_EQ(legacyBuilds() - before, 3u);
    EXPECT_FLOAT_EQ(offset.positions[1], first.positions[1] + 2.0f);
}

TEST(TextMeshBuilder, Utf8SplitsIntoCodepointsWithReplacementForBadBytes)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        std::vector<std::uint32_t> codepoints;
    };
    // Valid sequences of one to four bytes decode to their codepoints; each bad, stray or
    // truncated byte becomes a separate U+FFFD.
    const Case cases[] = {
        {"ASCII", "aZ", {'a', 'Z'}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
        {"0xFF", "a\xFF" "b", {'a', 0xFFFD, 'b'}},
        {"a stray continuation byte", "\x80", {0xFFFD}},
        {"a truncated sequence: each byte alone", "\xE2\x82", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> codepoints;
        std::string joined;
        for (const Utf8Glyph& g : splitUtf8Glyphs(c.bytes)) {
            codepoints.push_back(g.codepoint);
            joined += g.bytes;
        }
        EXPECT_EQ(codepoints, c.codepoints) << c.label;
        // Joining the glyphs' bytes must give back the input exactly, so every byte, replaced ones
        // included, belongs to exactly one glyph.
        EXPECT_EQ(joined, c.bytes) << c.label;
    }
}

TEST(TextMeshBuilder, EightThreadsBuildingAtOnceGetWhatOneThreadGets)
{
    std::vector<TextPath> texts;
    // The texts include duplicates, a line feed and, in the last slot, the stroke font, so threads
    // share cache entries and take both build strategies.
    for (const char* content : {"Threads one", "Threads two", "Same text", "Same text", "Line\nbreak", "abc",
                                "Threads one", "Shape A"})
        texts.push_back(meshText(content, TextFonts::get().ttf, 9.5));
    texts.back().setFontType(TextFonts::get().shx);
    std::vector<OwnedMeshConfig> expected;
    // The reference meshes are built on one thread before any worker starts.
    for (const TextPath& text : texts)
        expected.push_back(build(text));

    std::vector<std::thread> threads;
    std::vector<int> mismatches(texts.size(), 0);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // Each thread writes only its own element of mismatches, so no two threads write the same
        // memory.
        threads.emplace_back([&, t] {
            // Each thread its own copy of the text, as a rasterize worker gets one.
            TextPath own = meshText(texts[t].getContent(), texts[t].getFontType(), 9.5);
            // Twenty rounds per thread give cache hits and misses a chance to interleave across
            // threads.
            for (int round = 0; round < 20; ++round)
                mismatches[t] += sameMeshData(build(own), expected[t]) ? 0 : 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < texts.size(); ++t)
        EXPECT_EQ(mismatches[t], 0) << texts[t].getContent();
}

} // namespace
} // namespace mervik::SceneBridge
