/*
 * Tests the PAT hatch-pattern reader in HatchDiscretizer at four levels. Single definition lines
 * are parsed into PatternLine records. A whole text yields its first pattern, with the name going
 * to an ArraySink. A malformed text reports the 1-based line at fault in a PatProblem. A file's
 * header names come back as a list separated by newlines. The tests also check that number parsing
 * ignores the C locale, and that randomly mutated libraries never produce non-finite values or
 * sink overruns.
 */
#include "ShapeKernel/HatchDiscretizer.h"
#include "TempFolder.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <stdlib.h>

namespace mervik::geometry::test {
namespace {

namespace fs = std::filesystem;
using HD = HatchDiscretizer;
using PatternLine = HD::PatternParams::PatternLine;

// Radians per degree: the angle field is read in degrees, so each expected angle is written as its
// degree value times kDeg.
constexpr double kDeg = 0.017453292519943295;


// Three patterns with mixed LF and CRLF endings, a comment line, and headers with and without a
// description after a comma. It serves both as a valid library and as the seed text for mutations.
const std::string kLibrary = ";; sample patterns\n"
                             "*ANSI31, ANSI Iron, Brick, Stone masonry\n"
                             "45, 0,0, 0,3.175\n"
                             "*BRICK,Brick pattern\r\n"
                             "0, 0,0, 0,6.35\r\n"
                             "90, 0,0, 6.35,6.35, 6.35,-6.35\r\n"
                             "*DOTS\n"
                             "0, 0,0, 0.79375,1.5875, 0,-1.5875\n";

// Lists the names in the file at path into a buffer of capacity bytes and returns only the
// sink.count bytes written. When ok is given, it receives the call's result. Example: kLibrary
// with capacity 5 cannot fit its names, so count stays 0 and "" is returned.
std::string names(const std::string& path, std::size_t capacity = 256, bool* ok = nullptr)
{
    // The buffer starts filled with NULs, and the sink writes into buffer.data(), so substr cuts
    // off the unused tail.
    std::string buffer(capacity, '\0');
    ArraySink<char> sink(buffer.data(), buffer.size());
    const bool r = HD::listPatPatternNamesFromFile(path, sink);
    if (ok)
        *ok = r;
    return buffer.substr(0, sink.count);
}

TEST(PatParser, DefinitionLines)
{
    // One row per input line: whether it must parse, then the expected angle in radians, base
    // point, offset and dash list.
    struct Case
    {
        const char* line;
        bool valid;
        double angle, baseX, baseY, offsetX, offsetY;
        std::vector<double> dashes;
    };
    // The rows set the grammar's edges. A final comma with nothing after it passes, but a final
    // comma followed by a space fails. Exponents and spaces or tabs around fields are accepted. An
    // empty field, fewer than five fields, trailing junk on a number, nan, overflow to infinity
    // and a doubled trailing comma are all rejected.
    const Case cases[] = {
        {"30,0,0,0,0.5", true, 30 * kDeg, 0, 0, 0, 0.5, {}},
        {"60, 1,2, 0.25,0.5, 0.75,-0.25,0", true, 60 * kDeg, 1, 2, 0.25, 0.5, {0.75, -0.25, 0}},
        {"90,0,0,0,1,", true, 90 * kDeg, 0, 0, 0, 1, {}},
        {"1e1, 0 ,\t0\t, 0 , 1 ", true, 10 * kDeg, 0, 0, 0, 1, {}},
        {"90,0,0,0,1, ", false, 0, 0, 0, 0, 0, {}},
        {"90,0,,0,1", false, 0, 0, 0, 0, 0, {}},
        {"90,0,0,0", false, 0, 0, 0, 0, 0, {}},
        {"0.5x,0,0,0,1", false, 0, 0, 0, 0, 0, {}},
        {"nan,0,0,0,1", false, 0, 0, 0, 0, 0, {}},
        {"0,0,0,0,1e999", false, 0, 0, 0, 0, 0, {}},
        {"0,0,0,0,1,,", false, 0, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Every field starts at 1, so a valid parse that skipped writing a field would show up as
        // a mismatch against the expected values.
        PatternLine line(1, 1, 1, 1, 1);
        std::string reason;
        ASSERT_EQ(HD::parsePatPatternLine(c.line, line, &reason), c.valid) << c.line;
        if (!c.valid) {
            EXPECT_FALSE(reason.empty()) << c.line;
            continue;
        }
        EXPECT_NEAR(line.angleRadians(), c.angle, 1e-15) << c.line;
        EXPECT_EQ(line.baseX(), c.baseX);
        EXPECT_EQ(line.baseY(), c.baseY);
        EXPECT_EQ(line.offsetX(), c.offsetX);
        EXPECT_EQ(line.offsetY(), c.offsetY);
        EXPECT_EQ(std::vector<double>(line.dashesView().begin(), line.dashesView().end()), c.dashes) << c.line;
    }

    // Bad leading numbers leave the line as it was; a bad dash keeps what came before it.
    PatternLine kept(1, 2, 3, 4, 5);
    // "x" fails on the angle, the very first field, so baseX keeps its earlier value of 2.
    EXPECT_FALSE(HD::parsePatPatternLine("x,0,0,0,1", kept));
    EXPECT_EQ(kept.baseX(), 2.0);
    EXPECT_FALSE(HD::parsePatPatternLine("0,7,0,0,1,0.5,bad", kept));
    EXPECT_EQ(kept.baseX(), 7.0);
    EXPECT_EQ(kept.dashCount(), 1u);

    // Five leading fields followed by exactly 256 dashes of 1, the largest dash count the parser
    // accepts here.
    std::string many = "0,0,0,0,1";
    for (int i = 0; i < 256; ++i)
        many += ",1";
    EXPECT_TRUE(HD::parsePatPatternLine(many, kept));
    EXPECT_EQ(kept.dashCount(), 256u);
    EXPECT_FALSE(HD::parsePatPatternLine(many + ",1", kept)) << "more than 256 dash fields";
}

TEST(PatParser, TextsTakeTheirFirstPattern)
{
    HD::PatternParams p;
    p.tolerance = 0.5;
    // The same 16-byte sink is passed to every call below. After "DIAG" the count becomes 6 for
    // "ANSI31", not 10, so each call rewrites the sink from its start instead of appending.
    char buffer[16];
    ArraySink<char> name(buffer, sizeof buffer);
    ASSERT_TRUE(HD::parsePatPatternText("; comment\n*DIAG, diagonal lines\n30,0,0,0,0.5\n", p, name));
    EXPECT_EQ(std::string(buffer, name.count), "DIAG");
    ASSERT_EQ(p.patternLineCount(), 1u);
    EXPECT_NEAR(p.patternLineAt(0).angleRadians(), 30 * kDeg, 1e-15);
    EXPECT_EQ(p.tolerance, 0.5) << "only the lines change";

    // kLibrary holds three patterns, but only ANSI31's single line is taken. Taking BRICK's lines
    // instead would give a count of 2.
    ASSERT_TRUE(HD::parsePatPatternText(kLibrary, p, name));
    EXPECT_EQ(std::string(buffer, name.count), "ANSI31") << "the first pattern, not the last header";
    EXPECT_EQ(p.patternLineCount(), 1u);

    ASSERT_TRUE(HD::parsePatPatternText("\xEF\xBB\xBF*A\n0,0,0,0,1\n", p, name));
    EXPECT_EQ(std::string(buffer, name.count), "A") << "a byte-order mark is skipped";

    // This overload takes no name sink.
    ASSERT_TRUE(HD::parsePatPatternText("0,0,0,0,1\n90,0,0,0,1", p));
    EXPECT_EQ(p.patternLineCount(), 2u) << "lines without a header, name empty";

    // "SIXSIX" needs six bytes but the sink holds three. The call returns false and leaves count
    // at 0, yet p already holds the new 45-degree line.
    char three[3];
    ArraySink<char> small(three, 3);
    EXPECT_FALSE(HD::parsePatPatternText("*SIXSIX\n45,0,0,0,2\n", p, small));
    EXPECT_EQ(small.count, 0u);
    EXPECT_NEAR(p.patternLineAt(0).angleRadians(), 45 * kDeg, 1e-15) << "the lines were taken all the same";
}

TEST(PatParser, MalformedTextsNameTheirLine)
{
    // Each case pairs a text with the problem line it must report; 0 means no single line is to
    // blame.
    struct Case
    {
        std::string text;
        std::uint64_t line;
    };
    const std::string longLine = "0,0,0,0,1," + std::string(70000, ' ') + "1";
    std::string tooManyLines = "*MANY\n";
    for (int i = 0; i < 4097; ++i)
        tooManyLines += "0,0,0,0,1\n";
    const Case cases[] = {
        {"", 0},
        {"; only comments\n*HEADER\n", 0},
        {"*A\n0,0,0,0,1\n0,0,0,0\n", 3},
        {"*A\r\n\r\n45,0,0,0,1\r\n45,0,0,zero,1\r\n*B\n", 4},
        {"*A\n" + longLine + "\n", 2},
        {tooManyLines, 4098},
    };
    for (const Case& c : cases) {
        HD::PatternParams p;
        // A marker line with baseX 2 shows that p keeps its old contents after every failing text.
        p.appendPatternLine(PatternLine(1, 2, 3, 4, 5));
        HD::PatProblem problem;
        EXPECT_FALSE(HD::parsePatPatternText(c.text, p, &problem)) << c.text.substr(0, 40);
        EXPECT_EQ(problem.line, c.line) << c.text.substr(0, 40);
        EXPECT_FALSE(problem.reason.empty());
        ASSERT_EQ(p.patternLineCount(), 1u) << "untouched";
        EXPECT_EQ(p.patternLineAt(0).baseX(), 2.0);
    }
    // A bad line in a later pattern does not spoil the first.
    HD::PatternParams p;
    // Only the first pattern decides success here: "broken" under *B does not make the call fail.
    EXPECT_TRUE(HD::parsePatPatternText("*A\n0,0,0,0,1\n*B\nbroken\n", p));
}

TEST(PatParser, NamesOfAFile)
{
    const TempFolder dir;
    // Names are joined by '\n' with no trailing separator, and any description after a comma is
    // dropped.
    EXPECT_EQ(names(dir.write("lib.pat", kLibrary)), "ANSI31\nBRICK\nDOTS");
    // A bare "*" header adds no name, and a repeated name is listed again in file order.
    EXPECT_EQ(names(dir.write("a.pat", "*A,x\n0,0,0,0,1\n*B\n*\n*A\n")), "A\nB\nA");
    EXPECT_EQ(names(dir.write("bom.pat", "\xEF\xBB\xBF*A\n")), "A");

    bool ok = true;
    // A text with lines but no header lists nothing and returns false, and so does a path that
    // cannot be opened.
    EXPECT_EQ(names(dir.write("none.pat", "; nothing\n0,0,0,0,1\n"), 256, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(names((fs::temp_directory_path() / "no-such-dir" / "x.pat").string(), 256, &ok), "");
    EXPECT_FALSE(ok);
    // Five bytes cannot hold the list, so nothing at all is written rather than a cut-off list.
    EXPECT_EQ(names(dir.write("lib2.pat", kLibrary), 5, &ok), "");
    EXPECT_FALSE(ok) << "the names do not fit";
}

TEST(PatParser, ResultsDoNotDependOnTheLocale)
{
    // If no comma-decimal locale can be set, the test fails only when commaDecimalLocaleRequired
    // says so; otherwise it is skipped.
    if (!mervik::geometry::test::setCommaDecimalLocale()) {
        if (mervik::geometry::test::commaDecimalLocaleRequired())
            FAIL() << "no comma-decimal locale is installed (scripts/bootstrap.sh generates de_DE.UTF-8)";
        GTEST_SKIP() << "no comma-decimal locale is installed (tried de_DE, fr_FR, nl_NL, ru_RU)";
    }
    PatternLine underLocale;
    // The result is kept and asserted only after setlocale restores "C", so a failed assertion
    // cannot leave the test with the comma locale still set.
    const bool ok = HD::parsePatPatternLine("37.5, 0.25,-1.5, 0.125,2.5, 0.75,-0.25", underLocale);
    std::setlocale(LC_ALL, "C");
    PatternLine classic;
    ASSERT_TRUE(HD::parsePatPatternLine("37.5, 0.25,-1.5, 0.125,2.5, 0.75,-0.25", classic));
    ASSERT_TRUE(ok);
    // Angles that are exactly equal and a baseY of -1.5 show that "37.5" and "-1.5" were read with
    // '.' as the separator despite the locale.
    EXPECT_EQ(underLocale.angleRadians(), classic.angleRadians());
    EXPECT_EQ(underLocale.baseY(), -1.5);
    EXPECT_EQ(underLocale.dashCount(), 2u);
}

// Random cuts, flips and splices of a valid library: every call returns, a success holds finite
// numbers, and nothing reads out of bounds (run under the address and undefined-behaviour sanitizers).
TEST(PatParser, RandomlyMutatedTextsAreReadSafely)
{
    const TempFolder dir;
    // The alphabet holds the PAT syntax characters, digits, whitespace, control and high bytes,
    // and an embedded NUL. The sizeof - 1 below excludes only the implicit terminator, so the
    // explicit "\0" can still be picked.
    const char alphabet[] = "*;,.-+eE0123456789 \t\r\n\x1A\xEF\xBB\xBF\0";
    // A fixed seed makes every run produce the same mutations.
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        std::string text = kLibrary;
        const int edits = 1 + int(rng() % 12);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = text.empty() ? 0 : rng() % text.size();
            // There are five edit kinds: replace a byte from the alphabet, flip one bit, insert a
            // random byte, truncate at `at`, or splice in up to 15 bytes copied from a random
            // position in the text.
            switch (rng() % 5) {
            case 0: if (!text.empty()) text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: if (!text.empty()) text[at] = char(text[at] ^ (1 << (rng() % 8))); break;
            case 2: text.insert(at, 1, char(rng() % 256)); break;
            case 3: text.resize(at); break;
            default: text.insert(at, text.substr(rng() % (text.size() + 1), rng() % 16)); break;
            }
        }
        HD::PatternParams p;
        // Eight bytes is shorter than some names, so the sink-too-small path is exercised as well.
        char buffer[8];
        ArraySink<char> sink(buffer, sizeof buffer);
        HD::PatProblem problem;
        if (HD::parsePatPatternText(text, p, sink, &problem)) {
            for (const PatternLine& line : p.patternLinesView()) {
                ASSERT_TRUE(std::isfinite(line.angleRadians()) && std::isfinite(line.offsetY()));
                for (double d : line.dashesView())
                    ASSERT_TRUE(std::isfinite(d));
            }
        }
        // Every 100th round, the mutated text is written to a file and listed. The check confirms
        // the sink never reports more bytes than its 64-byte capacity.
        if (round % 100 == 0) {
            std::string list(64, '\0');
            ArraySink<char> names(list.data(), list.size());
            HD::listPatPatternNamesFromFile(dir.write("m.pat", text), names);
            ASSERT_LE(names.count, list.size());
        }
    }
}

} // namespace
} // namespace mervik::geometry::test
