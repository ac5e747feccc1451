/*
 * Tests the linetype parser on single definition lines, on whole .lin text searched by pattern
 * name, on files, and on listing pattern names. Most cases parse into a Linetype whose pattern
 * length is first set to -7, so a failing case can check that the output was left alone. flatten
 * turns a result into one string that can be compared exactly. The shared kLibrary text and the
 * collectName callback feed several tests. The last tests cover the file-size bound, a
 * comma-decimal locale and randomly mutated input.
 */
#include "ShapeKernel/FileText.h"
#include "ShapeKernel/LinetypeParser.h"
#include "LinetypeTestCurves.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using mervik::geometry::ArraySink;

namespace fs = std::filesystem;

namespace {

using linetypetest::kPi;

using mervik::geometry::test::TempFolder;

// A linetype flattened for comparison: "length" for dashes, "T:text" / "S:name" with settings.
std::string flatten(const Linetype& lt)
{
    // std::to_string prints six decimals, so a length of 0.5 appears as "0.500000" and every
    // expected string is written in that form.
    std::string s = "L=" + std::to_string(lt.patternLength()) + ":";
    for (int i = 0; i < lt.numDashes(); ++i) {
        const LinetypeDash& d = lt.dashAt(i);
        s += " ";
        // Text and Shape elements both print their stored string, and only the T: or S: prefix
        // tells them apart.
        if (d.elementType() == LinetypeDash::Text)
            s += "T:" + std::string(d.textStringView());
        else if (d.elementType() == LinetypeDash::Shape)
            s += "S:" + std::string(d.textStringView());
        else
            s += std::to_string(d.length());
        // Plain lengths carry no settings, including gaps and a zero-length dot, so only text and
        // shape elements get the bracketed scale, rotation and offset.
        if (d.elementType() != LinetypeDash::Dash)
            s += "(s=" + std::to_string(d.shapeScale()) + ",r=" + std::to_string(d.shapeRotation()) +
                 ",x=" + std::to_string(d.shapeOffset().x) + ",y=" + std::to_string(d.shapeOffset().y) + ")";
    }
    return s;
}

// Holds the listing callback's state, which reaches collectName through CallbackContext::userData.
struct NameList
{
    std::vector<std::string> names;
    // SIZE_MAX is never reached in these tests, so listing runs to the end of the file.
    std::size_t stopAfter = SIZE_MAX;
};

// Returns false once the count reaches stopAfter, which asks the lister to stop: with stopAfter 2
// the second name gives 2 < 2, which is false, so the listing ends with two names and reports
// false.
bool collectName(std::string_view name, LinetypeParser::CallbackContext ctx)
{
    // The callers pass {&list}, so userData always points at a NameList here.
    auto* list = static_cast<NameList*>(ctx.userData);
    list->names.emplace_back(name);
    return list->names.size() < list->stopAfter;
}

// DASH shares a prefix with DASHED, which comes before it, and with DASHED2, which comes after it,
// so this library tests exact matches against prefix matches. The first line is a comment.
const std::string kLibrary = "; linetypes\n"
                             "*DASHED,Dashed __ __ __\n"
                             "A,.5,-.25\n"
                             "*DASH,Dash\n"
                             "A,1,-1\n"
                             "*DASHED2,Another\n"
                             "A,2,-2\n";

} // namespace

// Each case gives one line, whether parsing must accept it and the expected flattened result. An
// empty expected string checks only the verdict.
TEST(LinParser, DefinitionLines)
{
    struct Case
    {
        const char* label;
        std::string line;
        bool ok;
        std::string want;
    };
    // Rotation R=90 is expected back in radians as π/2, formatted the same way flatten formats it.
    const std::string r90 = std::to_string(kPi / 2);
    // The pattern length is the sum of absolute element lengths: .5 + .25 + 0 = 0.75, and .5 + .2
    // + .25 = 0.95 when a text element is included, because text adds nothing. The accepted limits
    // shown here are 256 elements, a complex element below 257 bytes and a line below 70000 bytes.
    // 0x1p1 is a hexadecimal floating value for 2.
    const std::vector<Case> cases = {
        {"alignment, dash, gap, dot", "A,.5,-.25,0", true,
         "L=0.750000: 0.500000 -0.250000 0.000000"},
        {"lower-case alignment", "a, 1 ,-2", true, "L=3.000000: 1.000000 -2.000000"},
        {"no alignment marker", "1.5,-0.5", true, "L=2.000000: 1.500000 -0.500000"},
        {"word as first field", "B,1,-1", false, ""},
        {"alignment marker only", "A", false, ""},
        {"trailing comma", "A,1,-1,", false, ""},
        {"empty line", "", false, ""},
        {"text element", "A,.5,-.2,[\"HW\",STANDARD,S=.1,R=90,X=-.1,Y=-.05],-.25", true,
         "L=0.950000: 0.500000 -0.200000 T:HW(s=0.100000,r=" + r90 + ",x=-0.100000,y=-0.050000) -0.250000"},
        {"comma inside quotes", "A,1,[\"a,b\",ST]", true,
         "L=1.000000: 1.000000 T:a,b(s=1.000000,r=0.000000,x=0.000000,y=0.000000)"},
        {"shape element", "A,.25,[CIRC1,ltypeshp.shx,x=-.1,s=.1],-.1", true,
         "L=0.350000: 0.250000 S:CIRC1(s=0.100000,r=0.000000,x=-0.100000,y=0.000000) -0.100000"},
        {"ignored settings", "A,1,[BOX,f.shx,SX=2,Q=3,S=1x,R=,Y=2]", true,
         "L=1.000000: 1.000000 S:BOX(s=1.000000,r=0.000000,x=0.000000,y=2.000000)"},
        {"lone quote is a one-byte text", "[\"]", true,
         "L=0.000000: T:\"(s=1.000000,r=0.000000,x=0.000000,y=0.000000)"},
        {"1x is not a number", "A,1x", false, ""},
        {"1e999 overflows", "A,1,-1e999", false, ""},
        {"nan", "A,nan,-1", false, ""},
        {"inf", "A,1,inf", false, ""},
        {"quote left open", "A,1,\"-1", false, ""},
        {"bracket left open", "A,1,[\"X\",ST,S=1", false, ""},
        {"zero byte inside a number", std::string("A,1\0,-1", 7), false, ""},
        {"hexadecimal number", "A,0x1p1,-1", true, "L=3.000000: 2.000000 -1.000000"},
        {"256 elements", "A" + [] { std::string s; for (int i = 0; i < 256; ++i) s += ",1"; return s; }(), true,
         ""},
        {"257 elements", "A" + [] { std::string s; for (int i = 0; i < 257; ++i) s += ",1"; return s; }(), false,
         ""},
        {"complex element of 257 bytes", "A,[" + std::string(257, 'x') + "]", false, ""},
        {"line over 64 KiB", "A,1" + std::string(70000, ' '), false, ""},
    };
    for (const Case& c : cases) {
        Linetype lt;
        // Sentinel: a rejected line must leave this value in place, which proves the parser writes
        // nothing on failure.
        lt.setPatternLength(-7);
        std::string why;
        // The reason string is passed so that every rejected case can require a non-empty
        // explanation.
        EXPECT_EQ(LinetypeParser::parseLinDefinitionLine(c.line, lt, &why), c.ok) << c.label;
        if (!c.ok) {
            EXPECT_EQ(lt.patternLength(), -7) << c.label << ": untouched";
            EXPECT_FALSE(why.empty()) << c.label;
        } else if (!c.want.empty()) {
            EXPECT_EQ(flatten(lt), c.want) << c.label;
        }
    }
}

// Searches a whole text for a named pattern. The cases show the rules: an exact name beats an
// earlier prefix, names are trimmed and compared without case, a prefix or empty name takes the
// first pattern that has a valid definition, bad definition lines inside a pattern are skipped,
// and CRLF, indentation, a byte-order mark and comment lines are accepted.
TEST(LinParser, FindingPatternsInText)
{
    struct Case
    {
        const char* label;
        std::string text;
        std::string name;
        bool ok;
        std::string usedName;
        std::string want;
        std::uint64_t problemLine;
    };
    const std::vector<Case> cases = {
        {"exact match wins over an earlier prefix", kLibrary, "DASH", true, "DASH", "L=2.000000: 1.000000 -1.000000",
         0},
        {"spaces and case", kLibrary, "  dashed  ", true, "DASHED", "L=0.750000: 0.500000 -0.250000", 0},
        {"prefix takes the first valid pattern", "*DASHED\nB,1\n*DASHED2\nA,2,-2\n", "dash", true, "DASHED2",
         "L=4.000000: 2.000000 -2.000000", 0},
        {"empty name takes the first valid definition and names it",
         "*FIRST\nbad\n*SECOND,desc\nA,3,-1\n", "", true, "SECOND", "L=4.000000: 3.000000 -1.000000", 0},
        {"invalid line skipped within the pattern", "*P\nA,1,\nA,1,-1\n", "p", true, "P",
         "L=2.000000: 1.000000 -1.000000", 0},
        {"CRLF, indentation and a byte-order mark",
         "\xEF\xBB\xBF*CR,x\r\n   A, 1 , -1   \r\n", "cr", true, "CR", "L=2.000000: 1.000000 -1.000000", 0},
        {"comment lines and lines before a header", "A,9\n;*FAKE\n*REAL\nA,1\n", "", true, "REAL",
         "L=1.000000: 1.000000", 0},
        {"missing pattern", kLibrary, "DOT", false, "", "", 0},
        {"no valid definition", "*P\nA,1,\nA,1e999\n", "P", false, "", "", 2},
        {"quote left open", "*Q\nA,1,[\"X,ST],-1\n", "Q", false, "", "", 2},
        {"nan on line 4", "; c\n*N\n\nA,NaN\n", "N", false, "", "", 4},
        {"line over the bound", "*LONG\nA," + std::string(65537, '1') + "\n", "LONG", false, "", "", 2},
        {"NUL bytes", std::string("*Z\nA,\0\0\n", 8), "Z", false, "", "", 2},
        {"a candidate's invalid line", "*DASHX\nA,\n", "DASH", false, "", "", 2},
        {"header past the bound matches nothing", "*" + std::string(70000, 'H') + "\nA,1\n", "", false, "", "", 0},
    };
    for (const Case& c : cases) {
        Linetype lt;
        lt.setPatternLength(-7);
        // The 64-byte buffer holds every expected name, so only the match logic decides the
        // result.
        std::vector<char> buffer(64);
        ArraySink<char> name(buffer.data(), buffer.size());
        // Seeded with 99 so that each failing case proves the parser rewrote the line.
        LinetypeParser::Problem problem{99, "unchanged"};
        const bool ok = LinetypeParser::parseLinText(c.text, c.name, lt, name, &problem);
        // ASSERT ends the test at the first wrong verdict, because the checks that follow depend
        // on which branch applies.
        ASSERT_EQ(ok, c.ok) << c.label;
        if (ok) {
            EXPECT_EQ(std::string(buffer.data(), name.count), c.usedName) << c.label;
            EXPECT_EQ(flatten(lt), c.want) << c.label;
        } else {
            // A failed search must leave nothing in the name sink.
            EXPECT_EQ(name.count, 0u) << c.label;
            EXPECT_EQ(lt.patternLength(), -7) << c.label << ": untouched";
            EXPECT_EQ(problem.line, c.problemLine) << c.label << ": " << problem.reason;
            EXPECT_FALSE(problem.reason.empty()) << c.label;
        }
    }
}

// DASHED2 needs 7 bytes but the sink holds 3. The call reports failure and stores no name, yet the
// linetype is already replaced (length 2 + 2 = 4). A 3-byte name such as ABC fits exactly.
TEST(LinParser, NameSinkTooSmallStillReplacesTheLinetype)
{
    Linetype lt;
    std::vector<char> buffer(3);
    ArraySink<char> name(buffer.data(), buffer.size());
    EXPECT_FALSE(LinetypeParser::parseLinText(kLibrary, "DASHED2", lt, name));
    EXPECT_EQ(name.count, 0u);
    EXPECT_EQ(lt.patternLength(), 4.0);
    // A fresh sink over the same buffer starts its count at zero again.
    ArraySink<char> exact(buffer.data(), buffer.size());
    ASSERT_TRUE(LinetypeParser::parseLinText("*ABC\n1\n", "", lt, exact));
    EXPECT_EQ(std::string(buffer.data(), exact.count), "ABC");
}

TEST(LinParser, FilesAndNameLists)
{
    const TempFolder dir;
    const std::string lib = dir.write("lib.lin", kLibrary);
    const std::string dupes = dir.write("dupes.lin", "\xEF\xBB\xBF*ONE\n*,empty\n* TWO ,x\n\xEF*SKIP\n*ONE\n");
    const std::string empty = dir.write("empty.lin", "");
    const std::string none = dir.write("none.lin", "; only a comment\nA,1\n");
    // This path is never written, so it names a file that does not exist.
    const std::string missing = (dir.path() / "missing.lin").string();

    Linetype lt;
    ASSERT_TRUE(LinetypeParser::parseLinFile(lib, "dashed2", lt));
    EXPECT_EQ(flatten(lt), "L=4.000000: 2.000000 -2.000000");
    std::vector<char> buffer(16);
    ArraySink<char> name(buffer.data(), buffer.size());
    ASSERT_TRUE(LinetypeParser::parseLinFile(lib, "", lt, name));
    EXPECT_EQ(std::string(buffer.data(), name.count), "DASHED");

    LinetypeParser::Problem problem;
    EXPECT_FALSE(LinetypeParser::parseLinFile(missing, "DASH", lt, &problem));
    EXPECT_EQ(problem.line, 0u);
    EXPECT_FALSE(LinetypeParser::parseLinFile(dir.path().string(), "DASH", lt, &problem)) << "a folder";
    // A valid path followed by a NUL byte must be refused rather than cut short at the NUL and
    // opened.
    EXPECT_FALSE(LinetypeParser::parseLinFile(lib + std::string("\0x", 2), "DASH", lt, &problem));

    struct ListCase
    {
        const char* label;
        std::string path;
        std::size_t stopAfter;
        bool ok;
        std::vector<std::string> names;
    };
    const std::vector<ListCase> lists = {
        {"names in order", lib, SIZE_MAX, true, {"DASHED", "DASH", "DASHED2"}},
        {"duplicates kept, empty and broken marks skipped", dupes, SIZE_MAX, true, {"ONE", "TWO", "ONE"}},
        {"callback stops", lib, 2, false, {"DASHED", "DASH"}},
        {"no names", none, SIZE_MAX, false, {}},
        {"empty file", empty, SIZE_MAX, false, {}},
        {"missing file", missing, SIZE_MAX, false, {}},
    };
    for (const ListCase& c : lists) {
        NameList list;
        list.stopAfter = c.stopAfter;
        EXPECT_EQ(LinetypeParser::listLinPatternNamesFromFile(c.path, collectName, {&list}), c.ok) << c.label;
        EXPECT_EQ(list.names, c.names) << c.label;
    }
    // A null callback fails even on a readable file.
    EXPECT_FALSE(LinetypeParser::listLinPatternNamesFromFile(lib, nullptr, {}));

    std::string many;
    // Writes kMaxListedNames + 1 headers, one per line, so the first name over the bound sits on
    // line kMaxListedNames + 1.
    for (std::size_t i = 0; i <= LinetypeParser::kMaxListedNames; ++i)
        many += "*N" + std::to_string(i) + "\n";
    NameList list;
    EXPECT_FALSE(LinetypeParser::listLinPatternNamesFromFile(dir.write("many.lin", many), collectName, {&list},
                                                             &problem));
    // No names reach the callback at all when the file holds more than the bound.
    EXPECT_TRUE(list.names.empty());
    EXPECT_EQ(problem.line, LinetypeParser::kMaxListedNames + 1);
}

TEST(LinParser, FileOverTheSizeBound)
{
    const TempFolder dir;
    std::string big = "*BIG\nA,1,-1\n";
    // Padding with ';' turns the tail into one comment line, so only the size is wrong; a valid
    // pattern still starts the file.
    big.resize(mervik::geometry::kMaxTextFileBytes + 1, ';');
    const std::string path = dir.write("big.lin", big);
    Linetype lt;
    LinetypeParser::Problem problem{5, ""};
    EXPECT_FALSE(LinetypeParser::parseLinFile(path, "BIG", lt, &problem));
    EXPECT_EQ(problem.line, 0u);
    // A size failure blames no line, and its reason names the bound as "16 MiB".
    EXPECT_NE(problem.reason.find("16 MiB"), std::string::npos);
    // The linetype keeps its default continuous form because the file was never parsed.
    EXPECT_TRUE(lt.isContinuous());

    std::string text;
    mervik::geometry::FileTextStatus status{};
    // Over the bound, readFileText reports TooLarge and leaves the text empty.
    EXPECT_FALSE(mervik::geometry::readFileText(path, text, mervik::geometry::kMaxTextFileBytes, &status));
    EXPECT_EQ(status, mervik::geometry::FileTextStatus::TooLarge);
    EXPECT_TRUE(text.empty());
    const std::string crlf = dir.write("crlf.txt", std::string("a\r\n\0b", 5));
    ASSERT_TRUE(mervik::geometry::readFileText(crlf, text));
    // Within the bound the bytes come back unchanged: CR stays and the embedded NUL is kept.
    EXPECT_EQ(text, std::string("a\r\n\0b", 5)) << "bytes unchanged";
}

TEST(LinParser, CommaDecimalLocaleReadsTheSameLinetypes)
{
    // The test is skipped when no comma-decimal locale exists, unless commaDecimalLocaleRequired
    // makes that a failure.
    if (!mervik::geometry::test::setCommaDecimalLocale()) {
        if (mervik::geometry::test::commaDecimalLocaleRequired())
            FAIL() << "no comma-decimal locale is installed (scripts/bootstrap.sh generates de_DE.UTF-8)";
        GTEST_SKIP() << "no comma-decimal locale is installed (tried de_DE, fr_FR, nl_NL, ru_RU)";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    Linetype underLocale;
    const bool ok = LinetypeParser::parseLinText("*P\nA,.5,-.25,[\"X\",ST,S=.1,R=1.5]\n", "P", underLocale);
    Linetype commaField;
    // "0,5" is a quoted field that only a locale-aware number reader would take as 0.5.
    const bool commaOk = LinetypeParser::parseLinDefinitionLine("A,\"0,5\"", commaField);
    // The results under the comma locale are stored and the C locale is restored before they are
    // asserted, so a failed assertion cannot leave the process in the comma locale.
    std::setlocale(LC_ALL, "C");
    Linetype classic;
    ASSERT_TRUE(LinetypeParser::parseLinText("*P\nA,.5,-.25,[\"X\",ST,S=.1,R=1.5]\n", "P", classic));
    ASSERT_TRUE(ok);
    EXPECT_EQ(flatten(underLocale), flatten(classic));
    EXPECT_FALSE(commaOk) << "a comma is never a decimal point";
}

// Random mutations of a valid library: every call returns, nothing reads out of bounds (run this
// under the address and undefined-behaviour sanitizers).
TEST(LinParser, RandomlyMutatedFilesAreReadSafely)
{
    const TempFolder dir;
    // The seed adds text and shape elements and CRLF endings, so mutations reach the bracket and
    // quote handling.
    const std::string seed = kLibrary + "*TEXT\nA,.5,-.2,[\"HW\",STANDARD,S=.1,R=90,X=-.1,Y=-.05],-.25\n"
                                        "*SHAPE\r\nA,.25,[CIRC1,ltypeshp.shx,x=-.1,s=.1],-.1,1\r\n";
    // The literal ends in an explicit NUL. sizeof - 1 drops only the implicit terminator, so NUL
    // stays among the replacement bytes.
    const char alphabet[] = "*;,[]\"=.-+eE0123456789AaRSXY \t\r\n\xEF\xBB\xBF\0";
    // A fixed seed makes each failing round reproducible.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + int(rng() % 12);
        for (int e = 0; e < edits; ++e) {
            // Position 0 on empty text avoids taking a remainder by zero.
            const std::size_t at = text.empty() ? 0 : rng() % text.size();
            switch (rng() % 4) {
            case 0: if (!text.empty()) text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: text.insert(at, 1, char(rng() % 256)); break;
            case 2: if (!text.empty()) text.erase(at, 1 + rng() % 8); break;
            // Duplicates up to 15 bytes from a random start. A start equal to the size yields an
            // empty insert, and substr clips the count at the end.
            default: text.insert(at, text.substr(rng() % (text.size() + 1), rng() % 16)); break;
            }
        }
        Linetype lt;
        // Empty, exact, lower-case and one-letter prefix names take different search paths on each
        // mutated text.
        for (const char* name : {"", "DASH", "text", "S"}) {
            // An 8-byte sink makes longer mutated names hit the too-small path.
            std::vector<char> buffer(8);
            ArraySink<char> sink(buffer.data(), buffer.size());
            LinetypeParser::Problem problem;
            // The same Linetype is reused across names, so a success is checked only for finite
            // lengths.
            if (LinetypeParser::parseLinText(text, name, lt, sink, &problem)) {
                for (int i = 0; i < lt.numDashes(); ++i)
                    ASSERT_TRUE(std::isfinite(lt.dashAt(i).length()));
            }
        }
        // Listing runs on every hundredth round, 30 of the 3000, through a file rewritten each
        // time.
        if (round % 100 == 0) {
            NameList list;
            LinetypeParser::listLinPatternNamesFromFile(dir.write("m.lin", text), collectName, {&list});
        }
    }
}
