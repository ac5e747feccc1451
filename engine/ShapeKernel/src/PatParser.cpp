// PAT hatch pattern text: a header line "*NAME[,description]" followed by one definition line per
// family of parallel dashed lines: angle, base x, base y, offset x, offset y[, dash...].

#include "ShapeKernel/FileText.h"
#include "ShapeKernel/HatchDiscretizer.h"

#include "TextFields.h"

#include <string>
#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using Problem = HatchDiscretizer::PatProblem;
using PatternLine = HatchDiscretizer::PatternParams::PatternLine;

bool isBlank(char c)
{
    return mervik::geometry::text::isSpace(c) || c == '\x1A';
}

// Strips blanks from both ends one byte at a time; an all-blank view ends up empty without reading
// past it.
std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

void report(Problem* problem, std::uint64_t line, std::string reason)
{
    if (problem) {
        problem->line = line;
        problem->reason = std::move(reason);
    }
}

// Calls visit(line, number) for every line, numbered from 1, one trailing carriage return removed;
// a final line feed adds no line and an empty text has none. False from visit stops the walk.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit)
{
    // Pre-incremented at each visit, so the first line is numbered 1.
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A missing line feed means this was the last line. A final line feed instead sets start
        // to text.size(), and the loop condition then ends the walk with no extra empty line.
        if (!visit(line, ++number) || end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

// Precondition: a view starting with '*'. Drops the '*' and keeps the trimmed text up to the first
// comma, e.g. "*BRICK , red" gives "BRICK"; a bare "*" gives an empty name.
std::string_view headerName(std::string_view trimmedHeader)
{
    const std::string_view body = trimmedHeader.substr(1);
    return trimBlanks(body.substr(0, body.find(',')));
}

bool parseLine(std::string_view line, PatternLine& out, std::string& why)
{
    // A single comma at the very end adds no field.
    if (!line.empty() && line.back() == ',')
        line.remove_suffix(1);
    // Fields are counted before splitting: n commas make n + 1 fields, so 4 commas are the minimum
    // for the five numbers, and commas - 4 is the dash count. Example: "0,0,0,0,1,0.5,-0.25,"
    // loses its trailing comma, has 6 commas, and so 2 dashes.
    std::size_t commas = 0;
    for (const char c : line)
        commas += c == ',' ? 1 : 0;
    if (commas < 4) {
        why = "fewer than 5 fields";
        return false;
    }
    if (commas - 4 > HatchDiscretizer::kMaxPatDashFields) {
        why = "more than 256 dash fields";
        return false;
    }
    std::vector<std::string_view> fields;
    fields.reserve(commas + 1);
    std::size_t start = 0;
    // The index runs to line.size() inclusive, so the text after the last comma is emitted as the
    // final field.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            fields.push_back(trimBlanks(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    // All five leading numbers are parsed before any setter runs. A bad dash field, however, fails
    // after out has been partly rewritten.
    double numbers[5];
    for (int i = 0; i < 5; ++i) {
        if (!mervik::geometry::text::parseNumber(fields[i], numbers[i])) {
            why = "field " + std::to_string(i + 1) + " is not a number";
            return false;
        }
    }
    // The angle is read in degrees and stored in radians; 90 becomes about 1.5708.
    out.setAngleRadians(numbers[0] * kDegreesToRadians);
    out.setBaseX(numbers[1]);
    out.setBaseY(numbers[2]);
    out.setOffsetX(numbers[3]);
    out.setOffsetY(numbers[4]);
    // Clears any dashes left in a reused out from an earlier line.
    out.clearDashes();
    for (std::size_t i = 5; i < fields.size(); ++i) {
        double dash = 0.0;
        if (!mervik::geometry::text::parseNumber(fields[i], dash)) {
            why = "field " + std::to_string(i + 1) + " is not a number";
            return false;
        }
        out.appendDash(dash);
    }
    return true;
}

// The first pattern of the text: the definition lines up to the second header, under the first
// header's name. `params` changes only on success.
bool parseText(std::string_view text, HatchDiscretizer::PatternParams& params, std::string& name, Problem* problem)
{
    // The byte order mark is skipped only at the very start of the text.
    if (text.size() >= 3 && text.substr(0, 3) == kByteOrderMark)
        text.remove_prefix(3);
    if (text.empty()) {
        report(problem, 0, "empty text");
        return false;
    }
    std::vector<PatternLine> lines;
    bool haveHeader = false;
    bool failed = false;
    std::string why;
    forEachLine(text, [&](std::string_view raw, std::uint64_t number) {
        const std::string_view t = trimBlanks(raw);
        // Blank and ';' lines are skipped before the length check, so an overlong comment line is
        // never reported.
        if (t.empty() || t.front() == ';')
            return true;
        // The limit applies to the raw line after carriage-return removal but before trimming.
        if (raw.size() > HatchDiscretizer::kMaxPatLineBytes) {
            report(problem, number, "line longer than 65536 bytes");
            failed = true;
            return false;
        }
        // The first header names the pattern. A second header ends the walk without failure, so
        // later patterns are ignored. Definition lines that come before any header are still
        // parsed, and name then stays as the caller passed it.
        if (t.front() == '*') {
            if (haveHeader)
                return false; // the next pattern starts here
            haveHeader = true;
            name.assign(headerName(t));
            return true;
        }
        // Checked before parsing, so at most kMaxPatDefinitionLines lines are collected.
        if (lines.size() >= HatchDiscretizer::kMaxPatDefinitionLines) {
            report(problem, number, "more than 4096 definition lines");
            failed = true;
            return false;
        }
        PatternLine line;
        if (!parseLine(t, line, why)) {
            report(problem, number, std::move(why));
            failed = true;
            return false;
        }
        lines.push_back(std::move(line));
        return true;
    });
    if (failed)
        return false;
    if (lines.empty()) {
        report(problem, 0, "no definition line");
        return false;
    }
    // The only write to params, reached after every check has passed.
    params.assignPatternLines(ArrayView<PatternLine>(lines.data(), lines.size()));
    return true;
}

} // namespace

bool HatchDiscretizer::parsePatPatternLine(std::string_view line, PatternParams::PatternLine& out,
                                           std::string* reason)
{
    std::string why;
    if (parseLine(line, out, why))
        return true;
    if (reason)
        *reason = std::move(why);
    return false;
}

bool HatchDiscretizer::parsePatPatternText(std::string_view text, PatternParams& params, PatProblem* problem)
{
    std::string name;
    return parseText(text, params, name, problem);
}

// The sink is emptied first, so no name is left in it after any failure. When the name does not
// fit, params already holds the parsed pattern even though the result is false.
bool HatchDiscretizer::parsePatPatternText(std::string_view text, PatternParams& params, ArraySink<char>& name,
                                           PatProblem* problem)
{
    std::string found;
    const bool ok = parseText(text, params, found, problem);
    name.count = 0;
    if (!ok)
        return false;
    if (!name.assign(found.data(), found.size())) {
        report(problem, 0, "name does not fit");
        return false;
    }
    return true;
}

// Unlike parseText, this keeps walking past every header, never parses definition lines, and
// applies the length limit only to header lines. Headers with an empty name are skipped and not
// counted.
bool HatchDiscretizer::listPatPatternNamesFromFile(std::string_view path, ArraySink<char>& names,
                                                   PatProblem* problem)
{
    names.count = 0;
    std::string text;
    mervik::geometry::FileTextStatus status;
    if (!mervik::geometry::readFileText(path, text, mervik::geometry::kMaxTextFileBytes, &status)) {
        report(problem, 0,
               status == mervik::geometry::FileTextStatus::TooLarge ? "file larger than 16 MiB"
                                                                    : "cannot read the file");
        return false;
    }
    std::string_view body = text;
    // Same test as size() >= 3: the byte order mark is dropped when present.
    if (body.size() > 2 && body.substr(0, 3) == kByteOrderMark)
        body.remove_prefix(3);
    std::string joined;
    std::size_t count = 0;
    bool failed = false;
    forEachLine(body, [&](std::string_view raw, std::uint64_t number) {
        const std::string_view t = trimBlanks(raw);
        if (t.empty() || t.front() != '*')
            return true;
        if (raw.size() > kMaxPatLineBytes) {
            report(problem, number, "line longer than 65536 bytes");
            failed = true;
            return false;
        }
        const std::string_view n = headerName(t);
        if (n.empty())
            return true;
        // Incremented before the comparison, so the (kMaxPatListedNames + 1)th name fails.
        if (++count > kMaxPatListedNames) {
            report(problem, number, "more than 65536 names");
            failed = true;
            return false;
        }
        // Names are separated by a single line feed with none trailing, e.g. "A\nB".
        if (!joined.empty())
            joined.push_back('\n');
        joined.append(n);
        return true;
    });
    if (failed)
        return false;
    if (count == 0) {
        report(problem, 0, "no pattern name");
        return false;
    }
    if (!names.assign(joined.data(), joined.size())) {
        report(problem, 0, "names do not fit");
        return false;
    }
    return true;
}
