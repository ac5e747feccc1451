// KSX entry, catalog and trajectory documents: what each accepts and refuses, the fields it fills,
// content paths, and the one integer conversion of JSON numbers.
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using radiance::KsxEntryDocument;
using radiance::KsxTrajectoryDocument;
using radiance::TilesetNode;

const std::string kBounds = "\"bounds\":{\"min\":[0,0,0],\"max\":[1,1,1]}";
const std::string kRoot = "\"root\":{" + kBounds + "}";

// An entry with the given members before the root (the root is left out when root is empty).
std::string entry(const std::string& members, const std::string& root = kRoot)
{
    // When root is empty no comma is added, so entry(kHead, "") yields
    // {"format":"KSX","formatVersion":"0.2"}, an entry with no root at all.
    return "{" + members + (root.empty() ? "" : "," + root) + "}";
}

// The label and version every accepted entry below is built from; the cases vary one of the two at
// a time.
const std::string kHead = "\"format\":\"KSX\",\"formatVersion\":\"0.2\"";

// The default path puts the entry in the folder /m/city, against which relative content uris
// resolve.
bool parseEntry(const std::string& text, KsxEntryDocument& out, const std::string& path = "/m/city/scene.ksx")
{
    return radiance::parseKsxEntry(text, path, out);
}

TEST(KsxEntry, AcceptsOnlyTheLabelVersionAndAWellFormedRoot)
{
    struct Case
    {
        const char* label;
        std::string text;
        bool accepted;
    };
    // min has two numbers while max has three; a three-number min is needed for the root to count
    // as well-formed.
    const std::string badRoot = "\"root\":{\"bounds\":{\"min\":[0,0],\"max\":[1,1,1]}}";
    // The label is matched ignoring case but not trimmed, and must be a string. The version must
    // be exactly the string "0.2": "0.20" and the number 0.2 are refused. One refused child
    // refuses the whole document, children must be an array, and anything after the object, or a
    // top level other than an object, is refused.
    const Case cases[] = {
        {"label in lower case", entry("\"format\":\"ksx\",\"formatVersion\":\"0.2\""), true},
        {"label in mixed case", entry("\"format\":\"kSx\",\"formatVersion\":\"0.2\""), true},
        {"label with a trailing blank", entry("\"format\":\"KSX \",\"formatVersion\":\"0.2\""), false},
        {"no label", entry("\"formatVersion\":\"0.2\""), false},
        {"label as a number", entry("\"format\":1,\"formatVersion\":\"0.2\""), false},
        {"version with a trailing zero", entry("\"format\":\"KSX\",\"formatVersion\":\"0.20\""), false},
        {"other version", entry("\"format\":\"KSX\",\"formatVersion\":\"0.3\""), false},
        {"version as the number 0.2", entry("\"format\":\"KSX\",\"formatVersion\":0.2"), false},
        {"no version", entry("\"format\":\"KSX\""), false},
        {"no root", entry(kHead, ""), false},
        {"root without bounds", entry(kHead, "\"root\":{\"geometricError\":1}"), false},
        {"min of two numbers", entry(kHead, badRoot), false},
        {"min with a string", entry(kHead, "\"root\":{\"bounds\":{\"min\":[0,\"0\",0],\"max\":[1,1,1]}}"), false},
        {"content as a string", entry(kHead, "\"root\":{" + kBounds + ",\"content\":\"a.spz\"}"), false},
        {"a refused child", entry(kHead, "\"root\":{" + kBounds + ",\"children\":[{" + kBounds + "},{\"content\":\"x\"}]}"),
         false},
        {"children as an object", entry(kHead, "\"root\":{" + kBounds + ",\"children\":{}}"), false},
        {"trailing text", entry(kHead) + " x", false},
        {"top level array", "[" + entry(kHead) + "]", false},
    };
    for (const Case& c : cases) {
        // A fresh document per case, so nothing filled by an earlier case can affect the result.
        KsxEntryDocument out;
        EXPECT_EQ(parseEntry(c.text, out), c.accepted) << c.label;
    }
}

TEST(KsxEntry, ALeadingByteOrderMarkIsSkipped)
{
    KsxEntryDocument out;
    // The three bytes before the JSON are skipped by both the entry and the catalog parsers.
    EXPECT_TRUE(parseEntry("\xEF\xBB\xBF" + entry(kHead), out));
    TilesetNode root;
    EXPECT_TRUE(radiance::parseKsxCatalog("\xEF\xBB\xBF{\"format\":\"KSX-Catalog\",\"root\":{" + kBounds + "}}",
                                          "/m/catalog.json", root));
}

TEST(KsxEntry, OptionalFieldsFollowTheirKinds)
{
    struct Case
    {
        const char* label;
        std::string shDegree;
        std::uint32_t expected;
    };
    // Each degree is converted with truncation and saturation: 3.9 becomes 3, -1 clamps to 0, 1e30
    // clamps to the largest uint32. A string and NaN leave the default 0.
    const Case degrees[] = {
        {"3.9", "3.9", 3}, {"negative", "-1", 0}, {"string", "\"3\"", 0}, {"NaN", "-nan", 0},
        {"huge", "1e30", std::numeric_limits<std::uint32_t>::max()}, {"four", "4", 4},
    };
    for (const Case& c : degrees) {
        KsxEntryDocument out;
        ASSERT_TRUE(parseEntry(entry(kHead + ",\"shDegree\":" + c.shDegree), out)) << c.label;
        EXPECT_EQ(out.shDegree, c.expected) << c.label;
    }

    // One document is reused for every parse below. The results show that nothing from an earlier
    // parse survives: a spawn point read at one call is gone after the spawnPoint {} call.
    KsxEntryDocument out;
    // Only "view"."up": position and direction keep their zeros.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"spawnPoint\":{\"view\":{\"up\":[0,1,0]}}"), out));
    ASSERT_TRUE(out.spawnPoint);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(out.spawnPoint->position[a], 0.0);
        EXPECT_EQ(out.spawnPoint->direction[a], 0.0);
        EXPECT_EQ(out.spawnPoint->up[a], a == 1 ? 1.0 : 0.0);
    }
    // Four position numbers are accepted and the first three are used. With no view given, up[2]
    // is 1 rather than 0.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"spawnPoint\":{\"position\":[1,2,3,4]}"), out));
    ASSERT_TRUE(out.spawnPoint);
    EXPECT_EQ(out.spawnPoint->position[2], 3.0);
    EXPECT_EQ(out.spawnPoint->up[2], 1.0);
    // An empty spawnPoint object sets no spawn point at all.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"spawnPoint\":{}"), out));
    EXPECT_FALSE(out.spawnPoint);

    // An empty trajectory string is still a string, so assets is kept. A number in its place drops
    // assets entirely.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"assets\":{\"trajectory\":\"\"}"), out));
    ASSERT_TRUE(out.assets);
    EXPECT_EQ(out.assets->trajectory, "");
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"assets\":{\"trajectory\":5}"), out));
    EXPECT_FALSE(out.assets);

    // 1200000.7 truncates to 1200000. The counts that are not given stay 0.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"summary\":{\"finestSplatCount\":1200000.7}"), out));
    ASSERT_TRUE(out.summary);
    EXPECT_EQ(out.summary->finestSplatCount, 1200000u);
    EXPECT_EQ(out.summary->coarsestSplatCount, 0u);
    EXPECT_EQ(out.summary->totalStoredSplats, 0u);
    EXPECT_EQ(out.summary->totalStoredBytes, 0u);
    // A negative byte total and a string count drop the whole summary instead of filling it in
    // part.
    ASSERT_TRUE(parseEntry(entry(kHead + ",\"summary\":{\"totalStoredBytes\":-5,\"finestSplatCount\":\"7\"}"), out));
    EXPECT_FALSE(out.summary);

    // An origin of two numbers leaves origin at zeros, while srs and upAxis in the same object are
    // still read.
    ASSERT_TRUE(parseEntry(
        entry(kHead + ",\"coordinateSystem\":{\"srs\":\"EPSG:4978\",\"origin\":[1,2],\"upAxis\":\"Y\"}"), out));
    EXPECT_EQ(out.coordinateSystem.srs, "EPSG:4978");
    EXPECT_EQ(out.coordinateSystem.origin[0], 0.0);
    EXPECT_EQ(out.coordinateSystem.upAxis, "Y");
}

// The flags and resolved path of one child node, read through a catalog.
struct NodeCase
{
    const char* label;
    std::string content;
    std::string path;
    bool hasContent, isCatalog, absolute;
};

TEST(KsxNode, ContentDecidesPayloadOrCatalog)
{
    // A .json suffix in any case, or a format of KSX-CATALOG in any case, marks a catalog; other
    // content is a payload. Backslashes become '/' and "." and ".." are collapsed. A drive letter
    // or a leading '/' makes the reference absolute. A URL is kept exactly as written. A missing,
    // non-string or empty uri gives no content.
    const NodeCase cases[] = {
        {"uri ending in .JSON", "{\"uri\":\"sub/Next.JSON\"}", "/m/city/sub/Next.JSON", true, true, false},
        {"format KSX-CATALOG", "{\"uri\":\"next.bin\",\"format\":\"KSX-CATALOG\"}", "/m/city/next.bin", true, true, false},
        {"payload", "{\"uri\":\"a.spz\",\"format\":\"spz\"}", "/m/city/a.spz", true, false, false},
        {"format without uri", "{\"format\":\"ksx-catalog\"}", "", false, false, false},
        {"uri as a number", "{\"uri\":5}", "", false, false, false},
        {"empty uri", "{\"uri\":\"\"}", "", false, false, false},
        {"dot-dot components", "{\"uri\":\"cat\\\\..\\\\catalog.json\"}", "/m/city/catalog.json", true, true, false},
        {"absolute on a drive", "{\"uri\":\"C:\\\\data\\\\.\\\\a.spz\"}", "C:/data/a.spz", true, false, true},
        {"absolute path", "{\"uri\":\"/data/../a.spz\"}", "/a.spz", true, false, true},
        {"URL as written", "{\"uri\":\"https://h/x/../a.spz\"}", "https://h/x/../a.spz", true, false, false},
    };
    for (const NodeCase& c : cases) {
        TilesetNode root;
        // The content object under test is the only child of a catalog read from
        // /m/city/catalog.json.
        const std::string text = "{\"format\":\"ksx-catalog\",\"root\":{" + kBounds + ",\"children\":[{" + kBounds +
                                 ",\"content\":" + c.content + "}]}}";
        ASSERT_TRUE(radiance::parseKsxCatalog(text, "/m/city/catalog.json", root)) << c.label;
        ASSERT_EQ(root.children.size(), 1u) << c.label;
        const TilesetNode& node = root.children[0];
        EXPECT_EQ(node.contentPath(), c.path) << c.label;
        EXPECT_EQ(node.hasContent, c.hasContent) << c.label;
        EXPECT_EQ(node.contentIsTileset, c.isCatalog) << c.label;
        EXPECT_EQ(node.contentReferenceAbsolute, c.absolute) << c.label;
    }

    // Against a URL base, a relative uri is appended after the base's last '/'.
    TilesetNode root;
    ASSERT_TRUE(radiance::parseKsxCatalog("{\"format\":\"KSX-CATALOG\",\"root\":{" + kBounds +
                                              ",\"content\":{\"uri\":\"../a.spz\"}}}",
                                          "https://h/m/catalog.json", root));
    EXPECT_EQ(root.contentPath(), "https://h/m/../a.spz");
    // A Windows-style entry path: the uri is normalised against its folder.
    KsxEntryDocument out;
    // The entry's folder is D:\models\city, and cat\..\catalog.json collapses to catalog.json
    // under it, written with '/'.
    ASSERT_TRUE(radiance::parseKsxEntry(
        entry(kHead, "\"root\":{" + kBounds + ",\"content\":{\"uri\":\"cat\\\\..\\\\catalog.json\"}}"),
        "D:\\models\\city\\scene.ksx", out));
    EXPECT_EQ(out.root.contentPath(), "D:/models/city/catalog.json");
    // A catalog must carry the KSX-Catalog label (a plain KSX entry label is refused) and must
    // have a root.
    EXPECT_FALSE(radiance::parseKsxCatalog("{\"format\":\"KSX\",\"root\":{" + kBounds + "}}", "/c.json", root));
    EXPECT_FALSE(radiance::parseKsxCatalog("{\"format\":\"KSX-CATALOG\"}", "/c.json", root));

    // Trees deeper than the tile limit are refused, not recursed into without end.
    std::string deep;
    // kMaxTilesetDepth + 1 nested nodes with a children array each, closed by one leaf:
    // kMaxTilesetDepth + 2 levels in all.
    for (int i = 0; i < radiance::kMaxTilesetDepth + 1; ++i)
        deep += "{" + kBounds + ",\"children\":[";
    deep += "{" + kBounds + "}";
    for (int i = 0; i < radiance::kMaxTilesetDepth + 1; ++i)
        deep += "]}";
    EXPECT_FALSE(radiance::parseKsxCatalog("{\"format\":\"KSX-CATALOG\",\"root\":" + deep + "}", "/c.json", root));
}

TEST(KsxTrajectory, FormsAndRefusals)
{
    // A valid keyframe: a position of three numbers and a rotation of four.
    const std::string frame = "{\"position\":[1,2,3],\"rotation\":[0.5,0.25,0.125,1]}";
    struct Case
    {
        const char* label;
        std::string text;
        std::size_t keyframes; // 0: refused
    };
    // The list may sit under keyframes, frames or path, or be the top-level array. The label is
    // optional, but if present it must be KSX-TRAJECTORY with '-' or '_' in any case. A keyframes
    // member of the wrong kind refuses the document even when frames is valid. Each element must
    // be an object with a position of three and a rotation of four numbers, or the whole list is
    // refused.
    const Case cases[] = {
        {"bare array", "[" + frame + "," + frame + "]", 2},
        {"underscore label in lower case under frames", "{\"format\":\"ksx_trajectory\",\"frames\":[" + frame + "]}", 1},
        {"dash label under path", "{\"format\":\"KSX-Trajectory\",\"path\":[" + frame + "]}", 1},
        {"no label", "{\"keyframes\":[" + frame + "]}", 1},
        {"other label", "{\"format\":\"KSX-PATH\",\"keyframes\":[" + frame + "]}", 0},
        {"keyframes as an object before valid frames", "{\"keyframes\":{},\"frames\":[" + frame + "]}", 0},
        {"no list", "{\"format\":\"KSX-TRAJECTORY\"}", 0},
        {"empty list", "{\"keyframes\":[]}", 0},
        {"keyframe without rotation", "[{\"position\":[1,2,3]}]", 0},
        {"rotation of three numbers", "[{\"position\":[1,2,3],\"rotation\":[0,0,1]}]", 0},
        {"position of two numbers", "[{\"position\":[1,2],\"rotation\":[0,0,0,1]}]", 0},
        {"a keyframe that is no object", "[" + frame + ",7]", 0},
        {"top level string", "\"frames\"", 0},
    };
    for (const Case& c : cases) {
        KsxTrajectoryDocument out;
        // A keyframe count of 0 marks a case that must be refused.
        EXPECT_EQ(radiance::parseKsxTrajectory(c.text, out), c.keyframes > 0) << c.label;
        if (c.keyframes > 0) {
            EXPECT_EQ(out.keyframes.size(), c.keyframes) << c.label;
        }
    }
}

TEST(KsxTrajectory, KeyframeFieldsAndDefaults)
{
    KsxTrajectoryDocument out;
    // Numeric fields go through the same truncating, saturating conversion: id 7.9 becomes 7,
    // source_type 1e12 becomes the largest int32, -nan becomes 0, and -1e300 becomes the smallest
    // int64. A string fovy keeps 0. Extra position and rotation numbers are ignored.
    ASSERT_TRUE(radiance::parseKsxTrajectory(
        "{\"format\":\"KSX-TRAJECTORY\",\"formatVersion\":1,\"keyframes\":["
        "{\"id\":7.9,\"img_name\":\"../a.jpg\",\"source_type\":1e12,\"fovx\":0.5,\"fovy\":\"x\","
        "\"position\":[1,2,3,4],\"rotation\":[0.5,0.25,0.125,1,9]},"
        "{\"id\":-nan,\"project_id\":-1e300,\"position\":[0,0,0],\"rotation\":[1,0,0,0]}]}",
        out));
    EXPECT_EQ(out.format, "KSX-TRAJECTORY");
    // A numeric formatVersion is not taken as a string and leaves the field empty.
    EXPECT_EQ(out.formatVersion, "");
    ASSERT_EQ(out.keyframes.size(), 2u);
    const auto& first = out.keyframes[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.img_name, "../a.jpg");
    EXPECT_EQ(first.source_type, std::numeric_limits<std::int32_t>::max());
    // project_id is absent from the first keyframe, so it keeps its default of -1.
    EXPECT_EQ(first.project_id, -1);
    EXPECT_EQ(first.fovx, 0.5);
    EXPECT_EQ(first.fovy, 0.0);
    EXPECT_EQ(first.position[2], 3.0);
    const double rotation[4] = {0.5, 0.25, 0.125, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(first.rotation[k], rotation[k]);
    EXPECT_EQ(out.keyframes[1].id, 0);
    EXPECT_EQ(out.keyframes[1].project_id, std::numeric_limits<std::int64_t>::min());
}

TEST(JsonInteger, TruncatesAndSaturates)
{
    // NaN is the one input for which the conversion fails.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double number;
        std::int64_t asInt64;
        std::int32_t asInt32;
        std::uint64_t asUint64;
    };
    // Values truncate toward zero and clamp to each target's range. 2^63 is exact in uint64 but
    // clamps in int64. 2^64 clamps everywhere. 2147483648 clamps only in int32. Negatives become 0
    // in uint64.
    const Case cases[] = {
        {7.9, 7, 7, 7},
        {-7.9, -7, -7, 0},
        {9223372036854775808.0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(),
         9223372036854775808ull},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min(), 0},
        {18446744073709551616.0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::uint64_t>::max()},
        {2147483648.0, 2147483648ll, std::numeric_limits<std::int32_t>::max(), 2147483648ull},
        {-inf, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min(), 0},
        {inf, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        // Each output starts at 1, so a call that left it unchanged would show up as a wrong
        // value.
        std::int64_t i64 = 1;
        std::int32_t i32 = 1;
        std::uint64_t u64 = 1;
        ASSERT_TRUE(radiance::saturateJsonInteger(c.number, i64) && radiance::saturateJsonInteger(c.number, i32) &&
                    radiance::saturateJsonInteger(c.number, u64));
        EXPECT_EQ(i64, c.asInt64) << c.number;
        EXPECT_EQ(i32, c.asInt32) << c.number;
        EXPECT_EQ(u64, c.asUint64) << c.number;
    }
    std::int64_t untouched = 5;
    // On NaN the call returns false and leaves the output as it was.
    EXPECT_FALSE(radiance::saturateJsonInteger(nan, untouched));
    EXPECT_EQ(untouched, 5);
}

TEST(KsxPath, SuffixIgnoringCase)
{
    // The path must end in ".ksx" in any case. ".ksx" alone is accepted, while "ksx" without the
    // dot, a trailing blank, or a further suffix are refused.
    EXPECT_TRUE(radiance::isKsxPath("/m/scene.ksx"));
    EXPECT_TRUE(radiance::isKsxPath("/m/SCENE.KsX"));
    EXPECT_TRUE(radiance::isKsxPath(".ksx"));
    EXPECT_FALSE(radiance::isKsxPath("ksx"));
    EXPECT_FALSE(radiance::isKsxPath("/m/scene.ksx "));
    EXPECT_FALSE(radiance::isKsxPath("/m/scene.ksx.json"));
}

} // namespace
