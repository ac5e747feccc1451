// Tileset documents, content-path resolution, containment and the file helpers.
#include <RadianceLoader/TilesetDocument.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using radiance::TilesetNode;

std::string tile(const std::string& box, const std::string& more = "")
{
    return "{\"boundingVolume\":{\"box\":[" + box + "]},\"geometricError\":4" + more + "}";
}

const std::string kBox = "1,2,3, 2,0,0, 0,3,0, 0,0,-4";

bool parse(const std::string& text, TilesetNode& root, const std::string& path = "/models/city/tileset.json")
{
    return radiance::parseTilesetDocument(text, path, root);
}

// The "asset" member is left out here and in most later documents, so a document is accepted with
// "root" alone.
TEST(TilesetDocument, BoxBecomesEnclosingBounds)
{
    TilesetNode root;
    ASSERT_TRUE(parse("{\"asset\":{},\"root\":" + tile(kBox) + "}", root));
    EXPECT_EQ(root.geometricError, 4.0);
    // kBox is centre (1,2,3) with half-axes (2,0,0), (0,3,0) and (0,0,-4); each axis extends by
    // the summed absolute components: x 1±2 gives −1..3, y 2±3 gives −1..5, z 3±4 gives −1..7, so
    // the negative z half-axis still widens the box.
    const double min[3] = {-1, -1, -1}, max[3] = {3, 5, 7};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(root.boundsMin[a], min[a]);
        EXPECT_EQ(root.boundsMax[a], max[a]);
    }
    // A box turned 45° about z: half-axes (1, 1, 0), (−1, 1, 0), (0, 0, 1) enclose ±2, ±2, ±1.
    ASSERT_TRUE(parse("{\"root\":" + tile("0,0,0, 1,1,0, -1,1,0, 0,0,1") + "}", root));
    // The same root is parsed into again, so these values also show that a second parse replaces
    // the first parse's bounds.
    EXPECT_EQ(root.boundsMax[0], 2.0);
    EXPECT_EQ(root.boundsMax[1], 2.0);
    EXPECT_EQ(root.boundsMin[2], -1.0);
    // 13 numbers: the first 12 count.
    ASSERT_TRUE(parse("{\"root\":" + tile(kBox + ",99") + "}", root));
    // The extra 99 changes nothing: max z is still 3 + 4 = 7.
    EXPECT_EQ(root.boundsMax[2], 7.0);
}

TEST(TilesetDocument, MalformedDocumentsAreRefused)
{
    // In order: an array at the top, no root, eleven box numbers, a region volume instead of a
    // box, a string among the box numbers, a boundingVolume that is not an object, children that
    // are not an array, one bad child (an empty object) among good ones, and text after the
    // document.
    const std::string refused[] = {
        "[" + tile(kBox) + "]",
        "{\"asset\":{}}",
        "{\"root\":" + tile("1,2,3,2,0,0,0,3,0,0,0") + "}",
        "{\"root\":{\"boundingVolume\":{\"region\":[0,0,1,1,0,10]}}}",
        "{\"root\":{\"boundingVolume\":{\"box\":[1,2,3,2,0,0,0,3,0,0,0,\"x\"]}}}",
        "{\"root\":{\"boundingVolume\":[]}}",
        "{\"root\":" + tile(kBox, ",\"children\":{}") + "}",
        "{\"root\":" + tile(kBox, ",\"children\":[" + tile(kBox) + ",{}]") + "}",
        "{\"root\":" + tile(kBox) + "} x",
    };
    for (const std::string& text : refused) {
        // A fresh node for each text, so a partly filled root from an earlier case cannot hide a
        // failure.
        TilesetNode root;
        EXPECT_FALSE(parse(text, root)) << text;
    }
}

TEST(TilesetDocument, TreesDeeperThanTheLimitAreRefused)
{
    // nested(depth) builds a chain of depth tiles, each the only child of the one above; nested(1)
    // is the root alone.
    const auto nested = [](int depth) {
        std::string text = tile(kBox);
        for (int i = 1; i < depth; ++i)
            text = tile(kBox, ",\"children\":[" + text + "]");
        return "{\"root\":" + text + "}";
    };
    TilesetNode root;
    // The root counts as the first level: exactly kMaxTilesetDepth levels parse, one more is
    // refused.
    EXPECT_TRUE(parse(nested(radiance::kMaxTilesetDepth), root));
    EXPECT_FALSE(parse(nested(radiance::kMaxTilesetDepth + 1), root));
}

TEST(TilesetDocument, ContentLocations)
{
    struct Case
    {
        std::string content;
        std::string path;  // empty: no content
        bool isTileset;
    };
    // A uri that is not a string means no content even when a url is also present; url alone is
    // used; an empty uri and a content that is not an object both mean no content, yet the
    // document still parses; a ".JSON" ending marks a nested tileset whatever its case; dot
    // segments are collapsed while the query and percent escapes stay as written.
    const Case cases[] = {
        {"{\"uri\":\"tiles/a.glb\"}", "/models/city/tiles/a.glb", false},
        {"{\"uri\":7,\"url\":\"b.glb\"}", "", false},
        {"{\"url\":\"b.glb\"}", "/models/city/b.glb", false},
        {"{\"uri\":\"\"}", "", false},
        {"\"a.glb\"", "", false},
        {"{\"uri\":\"sub/Next.JSON\"}", "/models/city/sub/Next.JSON", true},
        {"{\"uri\":\"../x/./c.glb?v=1%20\"}", "/models/x/c.glb?v=1%20", false},
    };
    for (const Case& c : cases) {
        TilesetNode root;
        // Each case adds a second, string-valued geometricError of "2"; the checks below expect
        // the numeric 4 to remain.
        ASSERT_TRUE(parse("{\"root\":" + tile(kBox, ",\"geometricError\":\"2\",\"content\":" + c.content) + "}", root))
            << c.content;
        EXPECT_EQ(root.geometricError, 4.0);
        EXPECT_EQ(root.contentPath(), c.path) << c.content;
        EXPECT_EQ(root.hasContent, !c.path.empty()) << c.content;
        EXPECT_EQ(root.contentIsTileset, c.isTileset) << c.content;
        // A payload counts as renderable only when the tile has content that is not a nested
        // tileset.
        EXPECT_EQ(root.hasRenderablePayload(), !c.path.empty() && !c.isTileset) << c.content;
    }
    TilesetNode root;
    // With a URL as the document's path, the reference is placed after the URL's folder.
    ASSERT_TRUE(parse("{\"root\":" + tile(kBox, ",\"content\":{\"uri\":\"t/a.glb\"}") + "}", root,
                      "https://example.test/m/tileset.json"));
    EXPECT_EQ(root.contentPath(), "https://example.test/m/t/a.glb");
}

// A tile's content is resolved as resolveContentPath resolves the reference against the document's path,
// whether the reference is plain (taken after the document's folder as written) or needs normalising.
TEST(TilesetDocument, ContentReferencesResolveAsTheResolverDoes)
{
    // The document paths cover absolute, relative, bare, root-level, dotted, folder-only (trailing
    // slash), URL and empty forms.
    const std::string documents[] = {"/models/city/tileset.json", "rel/tileset.json", "tileset.json", "/tileset.json",
                                     "../up/tileset.json", "/m/./b/../c/tileset.json", "/m/dir/",
                                     "https://example.test/m/tileset.json", ""};
    const std::string references[] = {"a.glb", "t/1/2.glb", "./a.glb", "../a.glb", "t//a.glb", "t\\a.glb", "/abs.glb",
                                      "C:/x.glb", "http://h/a.glb", "sub/Next.JSON", "t/", "t/./a.glb", "a..b.glb",
                                      ".hidden.glb"};
    for (const std::string& document : documents)
        for (const std::string& reference : references) {
            // Backslashes are doubled so that the JSON string decodes back to the reference
            // exactly as listed.
            std::string escaped;
            for (const char c : reference)
                escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
            TilesetNode root;
            ASSERT_TRUE(parse("{\"root\":" + tile(kBox, ",\"content\":{\"uri\":\"" + escaped + "\"}") + "}", root, document))
                << document << " " << reference;
            // For every document and reference pair, the tile's resolved path must match the free
            // function, and its absolute flag must match isAbsoluteReference on the raw reference.
            EXPECT_EQ(root.contentPath(), radiance::resolveContentPath(document, reference)) << document << " " << reference;
            EXPECT_EQ(root.contentReferenceAbsolute, radiance::isAbsoluteReference(reference)) << document << " " << reference;
        }
}

TEST(TilesetDocument, TilesKeepTheirReferenceAsWrittenAndResolveItWhenAsked)
{
    // However long the document's folder path, a tile holds its reference as written and shares the
    // folder with every other tile of the document.
    const std::string folder = "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    // Each child below appends its uri after this prefix and closes the content object with "\"}".
    const std::string content = ",\"content\":{\"uri\":\"";
    TilesetNode root;
    ASSERT_TRUE(parse("{\"root\":" +
                          tile(kBox, ",\"children\":[" + tile(kBox, content + "x\"}") + "," +
                                         tile(kBox, content + "../y.json\"}") + "," + tile(kBox, content + "./\"}") + "]") +
                          "}",
                      root, folder + "/tileset.json"));
    ASSERT_EQ(root.children.size(), 3u);
    const TilesetNode& plain = root.children[0];
    const TilesetNode& up = root.children[1];
    const TilesetNode& none = root.children[2];
    EXPECT_EQ(plain.contentReference, "x");
    EXPECT_EQ(up.contentReference, "../y.json");
    // Both children point to one shared base object, so the long folder string is held once for
    // the whole document.
    EXPECT_EQ(plain.contentBase.get(), up.contentBase.get());
    EXPECT_EQ(plain.contentPath(), folder + "/x");
    // ".." drops the last folder (the 200 'c's), leaving the 'a' and 'b' folders.
    EXPECT_EQ(up.contentPath(), "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/y.json");
    EXPECT_TRUE(plain.hasRenderablePayload());
    EXPECT_TRUE(up.contentIsTileset);
    // A reference of "./" resolves to the folder itself with a trailing slash.
    EXPECT_EQ(none.contentPath(), folder + "/");
    // A copied tile resolves alike.
    const TilesetNode copy = up;
    EXPECT_EQ(copy.contentPath(), up.contentPath());
}

TEST(TilesetDocument, ALeadingByteOrderMarkIsSkipped)
{
    const std::string document = "{\"root\":" + tile(kBox) + "}";
    TilesetNode root;
    // A UTF-8 byte order mark comes before the document.
    EXPECT_TRUE(parse("\xEF\xBB\xBF" + document, root));
    EXPECT_EQ(root.boundsMax[2], 7.0);
    // Only once, and only at the very start.
    std::string problem;
    EXPECT_FALSE(radiance::parseTilesetDocument(" \xEF\xBB\xBF" + document, "/m/tileset.json", root, &problem));
    // The message gives the file name alone, the byte offset 1 (just past the leading space) and
    // the total length, which is the document plus one space and three mark bytes.
    EXPECT_EQ(problem, "tileset.json: unexpected token at byte 1 of " + std::to_string(document.size() + 4));
    // Only the first mark is skipped; the second is an unexpected token.
    EXPECT_FALSE(parse("\xEF\xBB\xBF\xEF\xBB\xBF" + document, root));
}

TEST(TilesetDocument, RenderablePayload)
{
    TilesetNode node;
    // A default node has no content.
    EXPECT_FALSE(node.hasRenderablePayload());
    node.hasContent = true;
    node.setContentPath("a.glb");
    EXPECT_TRUE(node.hasRenderablePayload());
    node.contentIsTileset = true;
    // The tileset flag rules the node out even though its path ends in ".glb".
    EXPECT_FALSE(node.hasRenderablePayload());
    node.contentIsTileset = false;
    node.setContentPath("x.Json");
    // The flag is off, yet a ".Json" ending alone is enough to rule the payload out; "json" with
    // no dot has no such ending, so it is renderable.
    EXPECT_FALSE(node.hasRenderablePayload());
    node.setContentPath("json");
    EXPECT_TRUE(node.hasRenderablePayload());
}

TEST(ContentPath, Resolution)
{
    struct Case
    {
        std::string base, reference, expected;
    };
    // The cases show that an empty reference resolves to empty, that ".." stops at "/" on absolute
    // paths, that backslashes become slashes, that absolute and drive references are normalised
    // but not rebased, that URL references are kept whole, that under a URL base ".." is kept as
    // written, and that on a relative base a ".." that climbs past its start is kept ("rel/" +
    // "../../a.glb" gives "../a.glb").
    const Case cases[] = {
        {"/m/tileset.json", "", ""},
        {"/m/tileset.json", "a/b.glb", "/m/a/b.glb"},
        {"/m/sub/tileset.json", "../a.glb", "/m/a.glb"},
        {"/m/tileset.json", "../../../a.glb", "/a.glb"},
        {"/m/tileset.json", "tiles\\a\\b.glb", "/m/tiles/a/b.glb"},
        {"/m/dir/", "a.glb", "/m/dir/a.glb"},
        {"/m//x/./tileset.json", "a.glb", "/m/x/a.glb"},
        {"/m/tileset.json", "/abs/./x/../a.glb", "/abs/a.glb"},
        {"/m/tileset.json", "C:\\data\\a.glb", "C:/data/a.glb"},
        {"/m/tileset.json", "http://h/a.glb", "http://h/a.glb"},
        {"https://h/m/tileset.json", "../a.glb", "https://h/m/../a.glb"},
        {"tileset.json", "a.glb", "a.glb"},
        {"rel/tileset.json", "../../a.glb", "../a.glb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(radiance::resolveContentPath(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

TEST(ContentPath, Containment)
{
    struct Case
    {
        std::string root, path;
        bool inside;
    };
    // The path is normalised before it is compared, and matching is by whole segments ("/mx" is
    // not inside "/m"); a relative path never lies inside an absolute root, nor does a URL, a
    // drive path or an empty path; "/" holds every absolute path, and "." holds relative paths
    // that do not climb out.
    const Case cases[] = {
        {"/m", "/m/a.glb", true},
        {"/m/", "/m/sub/../a.glb", true},
        {"/m", "/m", true},
        {"/m", "/m/../n/a.glb", false},
        {"/m", "/mx/a.glb", false},
        {"/m", "/etc/passwd", false},
        {"/m", "m/a.glb", false},
        {"/m", "http://h/m/a.glb", false},
        {"/m", "C:/m/a.glb", false},
        {"/m", "", false},
        {"/", "/anything", true},
        {"rel", "rel/a.glb", true},
        {"rel", "rel/../../a.glb", false},
        {".", "a.glb", true},
        {".", "../a.glb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(radiance::isPathInsideRoot(c.root, c.path), c.inside) << c.root << " ∋ " << c.path;
}

class FileHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under the program's own temporary folder, which the test wrapper removes even after a kill.
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/tilesetXXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed and
        // then kept as the folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // The single quotes keep the shell from splitting the path; TearDown removes the whole folder,
    // FIFO included.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(FileHelpers, ReadsRegularFilesOnly)
{
    const std::string file = dir + "/a.bin", empty = dir + "/empty", fifo = dir + "/fifo";
    // The length-4 constructor keeps the embedded NUL, so the check below shows that reads are not
    // cut at it.
    std::ofstream(file, std::ios::binary) << std::string("ab\0c", 4);
    std::ofstream(empty).close();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Starting from "old" shows that a successful read replaces the contents and that a failed one
    // clears them.
    std::string text = "old";
    EXPECT_TRUE(radiance::readTextFile(file, text));
    EXPECT_EQ(text, std::string("ab\0c", 4));
    radiance::FileBytes bytes;
    EXPECT_TRUE(radiance::readBinaryFile(file, bytes));
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::string("ab\0c", 4));

    // An empty file, a FIFO nobody writes to (returns at once), a folder, a missing file, a URL.
    for (const std::string& path : {empty, fifo, dir, dir + "/missing", std::string("file:///etc/hostname"),
                                    std::string()}) {
        // Every refused path must leave both outputs empty, not holding the earlier file's bytes.
        EXPECT_FALSE(radiance::readTextFile(path, text)) << path;
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(radiance::readBinaryFile(path, bytes)) << path;
        EXPECT_TRUE(bytes.empty());
    }

    EXPECT_TRUE(radiance::pathExists(file));
    // pathExists is true for the FIFO even though both readers refuse it.
    EXPECT_TRUE(radiance::pathExists(fifo));
    EXPECT_FALSE(radiance::pathExists(dir + "/missing"));
    // A name below a regular file does not exist.
    EXPECT_FALSE(radiance::pathExists(file + "/below"));
    EXPECT_FALSE(radiance::pathExists("file:///"));
    EXPECT_FALSE(radiance::pathExists(""));
    // UTF-8 text survives the round trip through the platform path type byte for byte.
    EXPECT_EQ(radiance::pathToUtf8(radiance::pathFromUtf8("/a/\xC3\xA9")), "/a/\xC3\xA9");
}

TEST_F(FileHelpers, JsonDocumentsAreJudgedByTheirFirstBytesAndSize)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* problem;  // "" when read
    } cases[] = {
        {"plain.json", "{\"a\":1}", ""},
        {"spaced.json", " \r\n\t {}", ""},
        {"bom.json", "\xEF\xBB\xBF{}", ""},
        {"model.glb", std::string("glTF\x02\0\0\0", 8) + std::string(40, '\0'), "model.glb holds a GLB file, not a JSON document"},
        {"cloud.ply", "ply\nformat binary_little_endian 1.0\n", "cloud.ply holds a PLY file, not a JSON document"},
        {"set.spz", std::string("NGSP\x04\0\0\0", 8), "set.spz holds an SPZ file, not a JSON document"},
        {"set.gz", "\x1f\x8b\x08", "set.gz holds gzip data, not a JSON document"},
        {"array.json", "[1,2]", "array.json holds text, not a JSON document"},
        {"junk.json", std::string("\x99\x01\xFF\0abc", 7), "junk.json holds binary data, not a JSON document"},
        {"empty.json", "", "empty.json holds an empty file, not a JSON document"},
        {"blank.json", std::string(5000, ' ') + "{}", "blank.json starts with more than 4 KiB of whitespace, not a JSON document"},
        {"\xC3\xA9t\xE9.json", "x", "\xC3\xA9t\xEF\xBF\xBD.json holds text, not a JSON document"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        // Both outputs start as "old", so the checks show that each is overwritten on success and
        // on failure.
        std::string text = "old", problem = "old";
        EXPECT_EQ(radiance::readJsonDocumentFile(path, text, problem), *c.problem == '\0') << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        // On success the text is the whole file, leading whitespace and byte order mark included;
        // on failure it is empty.
        EXPECT_EQ(text, *c.problem ? "" : c.bytes) << c.name;
    }
    // Larger than the limit: refused from its size, before a byte past the first few is read.
    const std::string large = dir + "/large.json";
    // Only a short prefix is written; truncate then extends the file to one byte over the limit.
    std::ofstream(large) << "{\"pad\":\"";
    ASSERT_EQ(truncate(large.c_str(), off_t(radiance::kMaxJsonDocumentBytes + 1)), 0);
    std::string text, problem;
    EXPECT_FALSE(radiance::readJsonDocumentFile(large, text, problem));
    // 67108865 is 64 MiB (67108864) plus one.
    EXPECT_EQ(problem, "large.json is 67108865 bytes, more than the 64 MiB a JSON document may have");
    // Unreadable: no problem text, as readTextFile.
    EXPECT_FALSE(radiance::readJsonDocumentFile(dir + "/missing.json", text, problem));
    // A file that cannot be read yields no message, only false.
    EXPECT_EQ(problem, "");
    EXPECT_FALSE(radiance::readJsonDocumentFile(dir, text, problem));
    EXPECT_EQ(problem, "");
}

} // namespace
