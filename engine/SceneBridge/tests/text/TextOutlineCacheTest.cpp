// Text and glyph outlines through their caches, read through the hit and miss counters: a miss is the
// one path that calls the text outline library.
#include "text/TextFonts.h"

#include "SceneResource/TextOutlineVectorize.h"

#include <ShapeKernel/PipelineTiming.h>

#include <gtest/gtest.h>

#include <functional>

namespace mervik::SceneBridge {
namespace {

using geometry::PipelineTiming;
using test::meshText;
using test::TextFonts;

// The constructor snapshots both process-wide counters, so since() reports only what happened
// after the snapshot.
struct Counts
{
    std::uint64_t hits = PipelineTiming::counter("text_glyph_vectorize_cache.hit");
    std::uint64_t misses = PipelineTiming::counter("text_glyph_vectorize_cache.miss");

    // Hits and misses since construction.
    std::pair<std::uint64_t, std::uint64_t> since() const
    {
        return {PipelineTiming::counter("text_glyph_vectorize_cache.hit") - hits,
                PipelineTiming::counter("text_glyph_vectorize_cache.miss") - misses};
    }
};

using HitsMisses = std::pair<std::uint64_t, std::uint64_t>;

TEST(TextOutlineCache, RepeatsHitAndHandOutIndependentCopies)
{
    const TextPath text = meshText("Cache me", TextFonts::get().ttf, 11.0);
    Counts counts;
    // The first call for this text is a miss, and a TrueType font gives a fill outline (isStroke
    // 0).
    const TextOutlineCommands first = vectorizeTextOutline(text);
    EXPECT_EQ(counts.since(), HitsMisses(0, 1));
    ASSERT_FALSE(first.verbs.empty());
    EXPECT_EQ(first.isStroke, 0);

    TextOutlineCommands second = vectorizeTextOutline(text);
    EXPECT_EQ(counts.since(), HitsMisses(1, 1)) << "a hit makes no library call";
    EXPECT_TRUE(second == first);
    // The cache's stored outline must not change when a returned copy is changed.
    second.points.clear();
    second.verbs.push_back(99);
    EXPECT_TRUE(vectorizeTextOutline(text) == first) << "changing a copy leaves the cache alone";
}

TEST(TextOutlineCache, TheTextKeyLeavesOutThePositionOnly)
{
    struct Case
    {
        const char* label;
        std::function<void(TextPath&)> change;
        bool shares;
    };
    // Only position and colour leave the key unchanged; a 4e-7 change in font size rounds away but
    // 1e-6 does not, and vertical alignment 5 keys as 5 even though it lays out as 0.
    const Case cases[] = {
        {"position", [](TextPath& t) { t.setPosition({5, -7}); }, true},
        {"colour", [](TextPath& t) { t.setColor({1, 0, 0, 1}); }, true},
        {"font size 12.0000004 rounds to the same millionth", [](TextPath& t) { t.setFontSize(12.0000004); }, true},
        {"font size 12.000001", [](TextPath& t) { t.setFontSize(12.000001); }, false},
        {"horizontal alignment", [](TextPath& t) { t.setHorizontalAlign(TextHorizontalAlignment::Center); }, false},
        {"vertical alignment 5 enters the key as 5", [](TextPath& t) { t.setVerticalAlign(TextVerticalAlignment(5)); },
         false},
        {"text type", [](TextPath& t) { t.setTextType(TextType::PerGlyph); }, false},
        {"font", [](TextPath& t) { t.setFontType(TextFonts::get().shx); }, false},
        {"width limit", [](TextPath& t) { t.setWidthLimit(30); }, false},
        {"line height ratio", [](TextPath& t) { t.setLineHeightRatio(1.5); }, false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // A numbered content for each case keeps an earlier case's cache entry from turning this
        // case's miss into a hit.
        const TextPath base = meshText("Key " + std::to_string(++serial), TextFonts::get().ttf, 12.0);
        TextPath changed = meshText(base.getContent(), TextFonts::get().ttf, 12.0);
        c.change(changed);
        EXPECT_NE(computeTextOutlineKey(base), 0u) << c.label;
        EXPECT_EQ(computeTextOutlineKey(base) == computeTextOutlineKey(changed), c.shares) << c.label;
        (void)vectorizeTextOutline(base);
        Counts counts;
        (void)vectorizeTextOutline(changed);
        EXPECT_EQ(counts.since(), c.shares ? HitsMisses(1, 0) : HitsMisses(0, 1)) << c.label;
    }
}

TEST(TextOutlineCache, AlignmentsAboveTwoAreSentAsZero)
{
    TextPath plain = meshText("Wide text", TextFonts::get().ttf, 10.0);
    TextPath odd = meshText("Wide text", TextFonts::get().ttf, 10.0);
    TextPath centred = meshText("Wide text", TextFonts::get().ttf, 10.0);
    // Horizontal alignment 5 and vertical alignment 7 are both outside range and must lay out
    // exactly like the defaults.
    odd.setHorizontalAlign(TextHorizontalAlignment(5));
    odd.setVerticalAlign(TextVerticalAlignment(7));
    centred.setHorizontalAlign(TextHorizontalAlignment::Center);
    const TextOutlineCommands a = vectorizeTextOutline(plain), b = vectorizeTextOutline(odd);
    EXPECT_TRUE(a == b) << "laid out as alignment 0";
    // Centring moves the box left by half its width.
    EXPECT_NEAR(vectorizeTextOutline(centred).boxMin.x, a.boxMin.x - a.boxSize.x / 2, 1e-9);
}

TEST(TextOutlineCache, EmptyContentAndCodepointZeroAreNeverCached)
{
    const TextPath empty = meshText("", TextFonts::get().ttf, 10.0);
    // Empty content has key 0, which bypasses the cache.
    EXPECT_EQ(computeTextOutlineKey(empty), 0u);
    Counts counts;
    const TextOutlineCommands none = vectorizeTextOutline(empty);
    (void)vectorizeTextOutline(empty);
    EXPECT_EQ(counts.since(), HitsMisses(0, 2)) << "no lookup; every call counts a miss";
    EXPECT_TRUE(none.verbs.empty());

    const TextPath text = meshText("x", TextFonts::get().ttf, 10.0);
    EXPECT_EQ(computeGlyphOutlineKey(text, 0), 0u);
    Counts glyphCounts;
    (void)vectorizeGlyphOutline(text, std::string(1, '\0'), 0);
    (void)vectorizeGlyphOutline(text, std::string(1, '\0'), 0);
    EXPECT_EQ(glyphCounts.since(), HitsMisses(0, 2));
}

TEST(TextOutlineCache, GlyphsShareEntriesAcrossTextsOfOneStyle)
{
    // Two texts with different content but the same font and size must share a cached glyph.
    const TextPath a = meshText("Ab", TextFonts::get().ttf, 13.25), b = meshText("bA", TextFonts::get().ttf, 13.25);
    Counts counts;
    const TextOutlineCommands glyph = vectorizeGlyphOutline(a, "A", 'A');
    EXPECT_EQ(counts.since(), HitsMisses(0, 1));
    EXPECT_TRUE(vectorizeGlyphOutline(b, "A", 'A') == glyph) << "another text, same style";
    EXPECT_EQ(counts.since(), HitsMisses(1, 1));
    EXPECT_GT(glyph.boxSize.x, 0.0) << "a glyph's box is its advance";

    // The glyph key also covers what changes a glyph's box: the line height ratio and the width limit.
    TextPath taller = meshText("Ab", TextFonts::get().ttf, 13.25);
    taller.setLineHeightRatio(2.0);
    TextPath limited = meshText("Ab", TextFonts::get().ttf, 13.25);
    limited.setWidthLimit(50);
    EXPECT_NE(computeGlyphOutlineKey(taller, 'A'), computeGlyphOutlineKey(a, 'A'));
    EXPECT_NE(computeGlyphOutlineKey(limited, 'A'), computeGlyphOutlineKey(a, 'A'));
    TextPath moved = meshText("Ab", TextFonts::get().ttf, 13.25);
    moved.setHorizontalAlign(TextHorizontalAlignment::Right);
    moved.setPosition({3, 3});
    EXPECT_EQ(computeGlyphOutlineKey(moved, 'A'), computeGlyphOutlineKey(a, 'A')) << "glyphs are laid out unaligned";
}

} // namespace
} // namespace mervik::SceneBridge
