// The PLY reader: header rules and messages on files the tests write, the meta bounds under a
// comma-decimal locale, the SH size cut on sparse files, the probe and the path test.
#include <RadianceLoader/PlyReader.h>

#include "PlyTestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <cstdio>
#include <vector>

namespace {

using namespace plytest;
using radiance::PlyHeader;
using radiance::PlyMappedFile;

// Collects one parse attempt: error is filled either by the failed open or by the header parse,
// and header stays default-built when the open fails.
struct ParseOutcome
{
    bool ok = false;
    PlyHeader header;
    std::string error;
};

// Maps the file first; when the open fails, ok stays false and the header is never parsed, so a
// case that expects a parse message must point at a file that opens.
ParseOutcome parseFile(const std::string& path)
{
    ParseOutcome o;
    PlyMappedFile file;
    if (!file.open(path, o.error))
        return o;
    o.ok = radiance::parsePlyHeader(file, o.header, o.error);
    return o;
}

// The degree-0 Gaussian property set, all float32; the offsets test counts fourteen of them, which
// is where kStride0 comes from.
std::vector<std::string> standard() { return floatPropertyLines(gaussianProperties(0)); }

// A header plus count records of stride bytes (zeros), or fewer/more bytes by delta.
std::string writeWithBody(const std::string& name, const std::string& header, std::size_t bodyBytes)
{
    // The body is bodyBytes zero bytes, so a case picks its own body size: the exact size for
    // acceptance, one byte short for the size check. The bare name returned through scratchPath is
    // the one the error messages quote.
    const std::vector<char> body(bodyBytes, 0);
    writeBytes(scratchPath(name), header, body.data(), body.size());
    return scratchPath(name);
}

// Fourteen float32 properties of 4 bytes give 56 bytes per vertex, the figure the "short" message
// quotes.
constexpr std::size_t kStride0 = 14 * 4;

struct HeaderCase
{
    const char* name;
    std::string header;
    std::size_t bodyBytes;
    std::string error; // empty: accepted
};

TEST(PlyHeader, AcceptsAndRejectsAsTheRulesSay)
{
    std::vector<std::string> doubleX = standard();
    doubleX[0] = "property double x";
    std::vector<std::string> extras = standard();
    extras.insert(extras.begin(), "property uchar red");
    extras.insert(extras.begin() + 4, "property float nx");
    extras.push_back("property float f_dc_3");
    extras.push_back("property short tail");
    // The foreign properties add uchar red (1), float nx (4), float f_dc_3 (4) and short tail (2):
    // 56 + 11 = 67 bytes per vertex.
    const std::size_t extrasStride = kStride0 + 1 + 4 + 4 + 2;
    // Appends f_rest_0 up to f_rest_(count-1), leaving out index skip; skip -1 keeps them all. So
    // rest(9, 4) has eight names with a hole at 4, and rest(8, -1) has eight without a hole. Both
    // are refused, and only the full nine of rest(9, -1) are accepted.
    auto rest = [](int count, int skip) {
        std::vector<std::string> lines = standard();
        for (int i = 0; i < count; ++i)
            if (i != skip)
                lines.push_back("property float f_rest_" + std::to_string(i));
        return lines;
    };
    // A byte-order mark before the magic is reported as text, not skipped.
    std::string bom = "\xEF\xBB\xBF" + plyHeader(2, standard());
    std::string upper = plyHeader(2, standard());
    // Only the magic is upper-cased, and it is refused, so the magic match is case-sensitive.
    upper.replace(0, 3, "PLY");
    std::vector<std::string> list = standard();
    list.push_back("property list uchar int vertex_indices");
    std::string twoVertex = plyHeader(2, standard());
    // The second vertex element goes just before end_header, so the header is otherwise well
    // formed and only the duplicate element can cause the refusal.
    twoVertex.insert(twoVertex.find("end_header"), "element vertex 2\nproperty float x\n");
    std::vector<std::string> unknown = standard();
    unknown.push_back("property half h");
    // No end_header line at all; the expected message quotes this string's exact length as the
    // file size.
    const std::string noEnd = "ply\nformat binary_little_endian 1.0\nelement vertex 1\n";

    // An empty error marks a case that must parse. "count0" shows that a zero vertex count is
    // refused with the missing-properties message, and "short" against "exact" shows that a body
    // one byte short of count times stride is refused.
    const HeaderCase cases[] = {
        {"crlf", plyHeader(2, standard(), "", "\r\n"), 2 * kStride0, ""},
        {"no-end", noEnd, 0,
         "PLY end_header not found: no-end.ply ends after " + std::to_string(noEnd.size()) +
             " bytes without an end_header line"},
        {"ascii", plyHeader(2, standard(), "", "\n", "format ascii 1.0"), 2 * kStride0,
         "3DGS loader only supports binary_little_endian PLY payloads"},
        {"big", plyHeader(2, standard(), "", "\n", "format binary_big_endian 1.0"), 2 * kStride0,
         "3DGS loader only supports binary_little_endian PLY payloads"},
        {"noformat", plyHeader(2, standard(), "", "\n", ""), 2 * kStride0,
         "3DGS loader only supports binary_little_endian PLY payloads"},
        {"upper", upper, 2 * kStride0, "PLY magic header not found: upper.ply holds text"},
        {"bom", bom, 2 * kStride0, "PLY magic header not found: bom.ply holds text"},
        {"zeros", std::string(8, '\0'), 4000, "PLY magic header not found: zeros.ply holds binary data"},
        {"glb", "glTF\x02", 100, "PLY magic header not found: glb.ply holds a GLB file"},
        {"plywood", "plywood\n", 100, "PLY magic header not found: plywood.ply holds text"},
        {"extras", plyHeader(2, extras), 2 * extrasStride, ""},
        {"double-x", plyHeader(2, doubleX), 2 * (kStride0 + 4), "3DGS PLY property must be float32: x"},
        {"rest8", plyHeader(2, rest(8, -1)), 2 * (kStride0 + 32), "PLY header is missing required 3DGS properties"},
        {"rest-gap", plyHeader(2, rest(9, 4)), 2 * (kStride0 + 32), "PLY header is missing required 3DGS properties"},
        {"rest9", plyHeader(2, rest(9, -1)), 2 * (kStride0 + 36), ""},
        {"count0", plyHeader(0, standard()), 8, "PLY header is missing required 3DGS properties"},
        {"short", plyHeader(2, standard()), 2 * kStride0 - 1,
         "PLY vertex buffer exceeds file size: short.ply holds " + std::to_string(plyHeader(2, standard()).size() + 2 * kStride0 - 1) +
             " bytes; its header gives 2 vertices of 56 bytes after " + std::to_string(plyHeader(2, standard()).size()) +
             " header bytes"},
        {"exact", plyHeader(2, standard()), 2 * kStride0, ""},
        {"list", plyHeader(2, list), 2 * kStride0, "PLY vertex list properties are not supported"},
        {"unknown", plyHeader(2, unknown), 2 * kStride0, "unknown PLY scalar property type: half"},
        {"two-vertex", twoVertex, 2 * 4, "PLY header has more than one vertex element"},
        {"nocount", "ply\nformat binary_little_endian 1.0\nelement vertex\nend_header\n", 4,
         "PLY vertex element is missing count"},
    };
    // Each case gets a file named after it, because the messages quote the file name.
    for (const HeaderCase& c : cases) {
        const ParseOutcome o = parseFile(writeWithBody(std::string(c.name) + ".ply", c.header, c.bodyBytes));
        if (!c.error.empty()) {
            EXPECT_FALSE(o.ok) << c.name;
            EXPECT_EQ(o.error, c.error) << c.name;
            // A refused header must also come back with valid cleared, not just with a false
            // return.
            EXPECT_FALSE(o.header.valid) << c.name;
        } else {
            EXPECT_TRUE(o.ok) << c.name << ": " << o.error;
            // On success the vertex data starts right after the end_header line, CRLF endings
            // included, so dataOffset equals the header text's length.
            EXPECT_EQ(o.header.dataOffset, c.header.size()) << c.name;
        }
    }
}

// The leading uchar red shifts every float by one byte. f_dc_3 lies past the three dc slots, so it
// is kept only as a foreign property: it counts in vertexProperties (16) and in the stride (56 +
// 5), but no offset points at it. With no f_rest lines, shDegree is 0.
TEST(PlyHeader, OffsetsSkipForeignPropertiesAndIgnoreOutOfRangeNames)
{
    std::vector<std::string> lines = standard();
    lines.insert(lines.begin(), "property uchar red");
    lines.push_back("property float f_dc_3");
    const ParseOutcome o = parseFile(writeWithBody("offsets.ply", plyHeader(1, lines), kStride0 + 5));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.header.vertexStride, kStride0 + 5);
    EXPECT_EQ(o.header.xOffset, 1);
    EXPECT_EQ(o.header.dcOffsets[2], 1 + 5 * 4);
    EXPECT_EQ(o.header.rotOffsets[3], 1 + 13 * 4);
    EXPECT_EQ(o.header.vertexProperties.size(), 16u);
    EXPECT_EQ(o.header.shDegree, 0);
}

// Bounds come from a comment meta line whose min and max arrays may mix commas and spaces and use
// exponents. An inverted box, here min x 1 above max x 0, is dropped without failing the parse.
TEST(PlyHeader, MetaBoundsReadAndInvertedOnesIgnored)
{
    const std::string good = "comment meta {\"min\":[-1.5, 2,3e-1],\"max\":[4 5 6.25]}\n";
    const std::string inverted = "comment meta {\"min\":[1,2,3],\"max\":[0,5,6]}\n";
    ParseOutcome o = parseFile(writeWithBody("meta.ply", plyHeader(1, standard(), good), kStride0));
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_TRUE(o.header.hasBounds);
    // The order is min x, y, z, then max x, y, z.
    const double expected[6] = {-1.5, 2, 0.3, 4, 5, 6.25};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(o.header.bounds[i], expected[i]);
    o = parseFile(writeWithBody("meta-inverted.ply", plyHeader(1, standard(), inverted), kStride0));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_FALSE(o.header.hasBounds);

    // A comma-decimal locale changes nothing.
    const char* comma = nullptr;
    // setlocale returns null for a locale that is not installed, so the first one it accepts is
    // used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            comma = name;
            break;
        }
    if (!comma) {
        // The C locale is restored before failing or skipping, so later tests in the process do
        // not run under a failed or partial setlocale.
        std::setlocale(LC_ALL, "C");
        // Under CI the machine has one (scripts/bootstrap.sh): missing there, it is a failure.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "no comma-decimal locale installed (scripts/bootstrap.sh generates de_DE.UTF-8)";
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    // The file written above is parsed again under the comma locale. The locale is reset before
    // the assertions, so a failure there cannot leave it set for later tests.
    o = parseFile(scratchPath("meta.ply"));
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(o.ok && o.header.hasBounds) << comma;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(o.header.bounds[i], expected[i]) << comma;
}

TEST(PlyHeader, ShCutAtTheDegreeThreeLimitOnSparseFiles)
{
    // A sparse file of count vertices with 45 extra floats, read through the summary only. The
    // pair straddles count × 45 × 4 = 2^31 − 1: 11930464 × 180 = 2147483520 keeps degree 3, and
    // one more vertex gives 2147483700 and a cut to 0.
    for (const std::uint64_t count : {std::uint64_t(11930464), std::uint64_t(11930465)}) {
        const std::string path = writeSparsePly("cut-" + std::to_string(count) + ".ply", count, 45);
        ASSERT_FALSE(path.empty());
        radiance::PlyHeaderSummary summary;
        std::string error;
        ASSERT_TRUE(radiance::readPlyHeaderSummary(path, summary, error)) << error;
        EXPECT_EQ(summary.vertexCount, count);
        EXPECT_EQ(summary.dataShDegree, 3);
        EXPECT_EQ(summary.effectiveShDegree, count == 11930464 ? 3 : 0);
        EXPECT_EQ(summary.bounds[0], std::numeric_limits<double>::max()); // no meta line: the empty box
        // The sparse files are removed, so the next run writes them fresh.
        std::remove(path.c_str());
    }
    // The same crossing holds for 9 floats at degree 1 (59652323 × 36 = 2147483628) and 24 at
    // degree 2 (22369621 × 96 = 2147483616); one more vertex drops either to 0.
    EXPECT_EQ(radiance::effectivePlyShDegree(1, 59652323), 1);
    EXPECT_EQ(radiance::effectivePlyShDegree(1, 59652324), 0);
    EXPECT_EQ(radiance::effectivePlyShDegree(2, 22369621), 2);
    EXPECT_EQ(radiance::effectivePlyShDegree(2, 22369622), 0);
}

TEST(PlyProbe, PathsAndStatus)
{
    // The extension match ignores case but must be the last suffix, and a bare "ply" with no dot
    // is not a PLY path.
    EXPECT_TRUE(radiance::isPlyPath("/a/model.PLY"));
    EXPECT_FALSE(radiance::isPlyPath("/a/model.ply.bak"));
    EXPECT_FALSE(radiance::isPlyPath("ply"));
    std::int32_t status = -1;
    std::string message;
    // A path that fails the extension test gets status 1 before any open.
    EXPECT_FALSE(radiance::probePlySource("/a/model.ply.bak", status, message));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "source is not a PLY file");
    EXPECT_FALSE(radiance::probePlySource(scratchPath("missing.ply"), status, message));
    EXPECT_EQ(message, "failed to open PLY file");
    // A file with zero bytes opens but fails at the size query, and the message names the file.
    writeBytes(scratchPath("empty.ply"), "", nullptr, 0);
    EXPECT_FALSE(radiance::probePlySource(scratchPath("empty.ply"), status, message));
    EXPECT_EQ(message, "failed to query PLY file size: empty.ply is empty");
    // A file holding one default Splat is the baseline: status 0 and an empty message.
    const std::string good = writeGaussianPly("probe.ply", {Splat{}});
    EXPECT_TRUE(radiance::probePlySource(good, status, message));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(message.empty());
}

// What is not a regular file is refused before it is opened for good: a FIFO would block the open (and
// the GUI thread with it) until a writer came, /dev/zero would map endless zeros.
TEST(PlyProbe, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    const std::string fifo = scratchPath("fifo.ply");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = scratchPath("devzero.ply");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string folder = scratchPath("folder.ply");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The same three refusals hold for the probe and for readPlyHeaderSummary; message is reused
    // as the summary's error output.
    for (const auto& [path, name] : {std::pair{fifo, "fifo.ply"}, std::pair{zero, "devzero.ply"}, std::pair{folder, "folder.ply"}}) {
        std::int32_t status = -1;
        std::string message;
        EXPECT_FALSE(radiance::probePlySource(path, status, message)) << name;
        EXPECT_EQ(status, 1) << name;
        EXPECT_EQ(message, std::string("failed to open PLY file: ") + name + " is not a regular file");
        radiance::PlyHeaderSummary summary;
        EXPECT_FALSE(radiance::readPlyHeaderSummary(path, summary, message)) << name;
    }
}

// Headers are bounded: a file whose header runs on past 1 MiB (here comments, in a sparse file of 64 MiB)
// is refused after reading that much, not read whole.
TEST(PlyHeader, HeaderLongerThanTheBoundIsRefused)
{
    // Each comment line is 1009 bytes; lines are added until the header text passes
    // kMaxPlyHeaderBytes, and it still has no end_header.
    std::string header = "ply\nformat binary_little_endian 1.0\n";
    const std::string comment = "comment " + std::string(1000, 'c') + "\n";
    while (header.size() <= radiance::kMaxPlyHeaderBytes)
        header += comment;
    const std::string path = writeWithBody("long-header.ply", header, 0);
    // Extending the file to 64 MiB sparse makes it far longer than the bound, so the refusal shows
    // the search stops at the bound rather than at the end of the file.
    ASSERT_EQ(::truncate(path.c_str(), off_t(64) << 20), 0);
    ParseOutcome o = parseFile(path);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "PLY end_header not found: long-header.ply has none in its first 1 MiB");
    // Just inside the bound it is a header like any other.
    std::string fits = "ply\nformat binary_little_endian 1.0\n";
    // The margin of two comment lines leaves room for the format, element and property lines that
    // plyHeader adds, and the ASSERT_LT checks the total stays under the bound.
    while (fits.size() + 2 * comment.size() < radiance::kMaxPlyHeaderBytes)
        fits += comment;
    // The substr drops the magic and format lines, because plyHeader writes its own.
    const std::string within = plyHeader(1, standard(), fits.substr(fits.find("comment")));
    ASSERT_LT(within.size(), radiance::kMaxPlyHeaderBytes);
    o = parseFile(writeWithBody("long-ok.ply", within, kStride0));
    EXPECT_TRUE(o.ok) << o.error;
    // The same bound holds for bytes without a file.
    const std::string bytes = header + std::string(kStride0, '\0');
    PlyHeader parsed;
    std::string error;
    EXPECT_FALSE(radiance::parsePlyHeaderBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                               parsed, error));
    EXPECT_EQ(error, "PLY end_header not found: the data has none in its first 1 MiB");
}

TEST(PlyHeader, ByteRangesWithoutAFile)
{
    PlyHeader header;
    std::string error;
    // A null range of length zero is refused as unmapped rather than parsed.
    EXPECT_FALSE(radiance::parsePlyHeaderBytes(nullptr, 0, header, error));
    EXPECT_EQ(error, "PLY file is not mapped");
    const std::string h = plyHeader(1, standard());
    std::string bytes = h + std::string(kStride0, '\0');
    ASSERT_TRUE(radiance::parsePlyHeaderBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                              header, error)) << error;
    // For raw bytes, dataOffset is still measured from the start of the range, the same as for a
    // mapped file.
    EXPECT_EQ(header.dataOffset, h.size());
}

} // namespace
