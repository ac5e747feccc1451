// The font registry: defaults and their fallback order, one-time init, exact-path keys, and the
// process-wide id counter that every registry object continues.
#include "text/TextFonts.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mervik::SceneBridge {
namespace {

using test::freshFolder;
using test::kDejaVuSans;

std::string copyOfDejaVu(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // copy_file with default options reports an error if the target already exists, so each name
    // can be copied only once per folder.
    std::filesystem::copy_file(kDejaVuSans, path);
    return path;
}

// The id the next successful load gets, learnt by loading one (which uses it).
std::uint32_t nextId()
{
    // The probe file is copied once per process. Every call then loads it into a throwaway
    // registry, which spends one id from the shared counter, and answers that id plus one. Two
    // calls in a row therefore answer values one apart.
    static const std::string probe = copyOfDejaVu(freshFolder("probe"), "probe.ttf");
    FontTypeManager other;
    EXPECT_FALSE(other.loadFont(probe, false).empty());
    return other.getFontId(probe) + 1;
}

TEST(FontRegistry, AFreshRegistryKnowsNoDefaults)
{
    const FontTypeManager registry;
    EXPECT_FALSE(registry.isInitialized());
    EXPECT_EQ(registry.getDefaultTTF(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.getDefaultShx(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.getDefaultBigShx(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.resolveFallbackFontId(true), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.resolveFallbackFontId(false), FontTypeManager::INVALID_ID);
}

TEST(FontRegistry, OnlyTheBigShapeFontPresentTakesOneIdAndServesBothFallbacks)
{
    const std::string folder = freshFolder("bigonly");
    test::writeBytes(folder + "/gbcbig.shx", strokefont::sampleFont());
    // Taken before the registry loads anything, so the next id the registry spends is exactly this
    // value.
    const std::uint32_t expected = nextId();

    FontTypeManager registry;
    registry.init(folder);
    EXPECT_TRUE(registry.isInitialized());
    EXPECT_EQ(registry.getDefaultBigShx(), expected) << "the two missing files use no id";
    EXPECT_EQ(registry.getFontId(folder + "/gbcbig.shx"), expected) << "the joined path is the key";
    EXPECT_EQ(registry.getDefaultShx(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.getDefaultTTF(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(registry.resolveFallbackFontId(false), expected);
    EXPECT_EQ(registry.resolveFallbackFontId(true), expected);

    // A second init loads nothing, even when the other defaults have appeared meanwhile.
    copyOfDejaVu(folder, "arial.ttf");
    registry.init(folder);
    EXPECT_EQ(registry.getDefaultTTF(), FontTypeManager::INVALID_ID);
    // Trace: the probe at the start of the test spent expected-1, and gbcbig took expected. This
    // probe spends expected+1 and answers expected+2, so subtracting one shows that the second
    // init spent no id.
    EXPECT_EQ(nextId() - 1, expected + 1) << "a second registry object continues the ids";
}

TEST(FontRegistry, AllDefaultsResolveInTheirFallbackOrders)
{
    const std::string folder = freshFolder("all");
    copyOfDejaVu(folder, "arial.ttf");
    test::writeBytes(folder + "/simplex.shx", strokefont::sampleFont());
    test::writeBytes(folder + "/gbcbig.shx", strokefont::sampleFont());
    const std::uint32_t first = nextId();
    FontTypeManager registry;
    registry.init(folder + "/"); // a trailing separator is not doubled
    // The ids show the load order: simplex, then gbcbig, then arial.
    EXPECT_EQ(registry.getDefaultShx(), first) << "loaded first";
    EXPECT_EQ(registry.getDefaultBigShx(), first + 1);
    EXPECT_EQ(registry.getDefaultTTF(), first + 2);
    EXPECT_EQ(registry.getFontId(folder + "/arial.ttf"), first + 2);
    // Fallback for true prefers the shape font, and fallback for false prefers the TrueType font.
    // With only the big shape font loaded, as in the earlier test, both fall back to it.
    EXPECT_EQ(registry.resolveFallbackFontId(true), first);
    EXPECT_EQ(registry.resolveFallbackFontId(false), first + 2);
}

TEST(FontRegistry, PathsAreExactKeysAndReloadsTakeNewIds)
{
    const std::string folder = freshFolder("keys");
    const std::string lower = copyOfDejaVu(folder, "font.ttf");
    const std::string upper = copyOfDejaVu(folder, "FONT.ttf");
    FontTypeManager registry;

    // Taken after construction, so constructing the registry spends no id.
    const std::uint32_t n = nextId();
    EXPECT_FALSE(registry.loadFont(lower, false).empty());
    EXPECT_FALSE(registry.loadFont(upper, false).empty());
    EXPECT_EQ(registry.getFontId(lower), n);
    EXPECT_EQ(registry.getFontId(upper), n + 1);
    EXPECT_TRUE(registry.isFontLoader(lower));
    // The case differs from both loaded names, so the exact-key lookup finds nothing.
    EXPECT_FALSE(registry.isFontLoader(folder + "/Font.ttf"));
    EXPECT_EQ(registry.getFontId(folder + "//font.ttf"), FontTypeManager::INVALID_ID) << "not normalised";

    const std::vector<char> bytes = registry.loadFont(lower, false);
    EXPECT_EQ(bytes.size(), std::filesystem::file_size(kDejaVuSans)) << "the file's bytes come back";
    EXPECT_EQ(registry.getFontId(lower), n + 2) << "the same path again: a new id replaces the old";
}

TEST(FontRegistry, UnusableFilesRegisterNothing)
{
    const std::string folder = freshFolder("bad");
    test::writeBytes(folder + "/empty.ttf", {});
    test::writeBytes(folder + "/noise.ttf", std::vector<std::uint8_t>(4096, 0x5a));
    const std::string big = folder + "/huge.ttf";
    {
        std::ofstream(big, std::ios::binary).close();
        // truncate makes the empty file one byte over the limit without writing any data. The
        // ASSERT stops the test if that fails.
        ASSERT_EQ(::truncate(big.c_str(), off_t(FontTypeManager::kMaxFontFileBytes + 1)), 0);
    }
    struct Case
    {
        const char* label;
        std::string path;
        std::uint32_t idsUsed;
    };
    const Case cases[] = {
        {"empty path", "", 0},
        {"missing file", folder + "/missing.ttf", 0},
        {"zero-length file", folder + "/empty.ttf", 0},
        {"file over 64 MiB", big, 0},
        {"bytes the library refuses: the id is spent, never reused", folder + "/noise.ttf", 1},
    };
    FontTypeManager registry;
    for (const Case& c : cases) {
        const std::uint32_t before = nextId();
        EXPECT_TRUE(registry.loadFont(c.path, false).empty()) << c.label;
        EXPECT_FALSE(registry.isFontLoader(c.path)) << c.label;
        EXPECT_EQ(registry.getFontId(c.path), FontTypeManager::INVALID_ID) << c.label;
        // The probe at the loop start spent before-1. A load that takes k ids moves the counter by
        // k, so this probe answers before+1+k. For the noise file, the load takes before, the
        // probe spends before+1 and answers before+2.
        EXPECT_EQ(nextId(), before + 1 + c.idsUsed) << c.label;
    }
}

} // namespace
} // namespace mervik::SceneBridge
