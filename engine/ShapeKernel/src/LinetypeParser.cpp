/*
 * Reads linetype definitions from line-oriented text. Each line is classified as empty, comment,
 * '*' header naming a pattern, or comma-separated definition, and the first definition that parses
 * under the wanted header becomes the linetype's dashes and pattern length. Name lookup ignores
 * case. When no header matches exactly, the first pattern whose name starts with the wanted text
 * and parses serves as a fallback, and an empty name takes the first parsable definition. Failures
 * go to an optional Problem with the line of the first bad definition, or 0 for whole-file
 * trouble. File entry points read the whole file under a size bound first, and the name lister
 * calls back only after a full scan.
 */
#include "ShapeKernel/LinetypeParser.h"

#include "ShapeKernel/FileText.h"

#include "AngleConstants.h"
#include "TextFields.h"

#include <cmath>
#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

namespace {

using mervik::geometry::detail::kPi;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using mervik::geometry::text::isSpace;
using mervik::geometry::text::parseNumber;
using mervik::geometry::text::trim;

// ASCII-only upper-casing, so comparisons do not depend on the locale.
char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = toUpper(c);
    return out;
}

// `upperText` is already upper case.
bool equalsUpper(std::string_view s, std::string_view upperText)
{
    if (s.size() != upperText.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (toUpper(s[i]) != upperText[i])
            return false;
    return true;
}
// Case-insensitive prefix test used to find fallback patterns: FOO matches foo and FOOBAR but not
// FO.
bool startsWithUpper(std::string_view s, std::string_view upperText)
{
    return s.size() >= upperText.size() && equalsUpper(s.substr(0, upperText.size()), upperText);
}

// Fields split at commas outside quotes and brackets, each trimmed; the last field always comes.
// False when there would be more than `maxFields`.
bool splitFields(std::string_view text, std::vector<std::string_view>& fields, std::size_t maxFields)
{
    fields.clear();
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quote marks toggle the quoted state, and commas inside quotes never split. Brackets nest
        // by depth, and an unmatched ']' is ignored rather than driving the depth negative.
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == ',' && depth == 0) {
            // The limit is checked before each push, so exactly maxFields fields are allowed.
            if (fields.size() >= maxFields)
                return false;
            fields.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (fields.size() >= maxFields)
        return false;
    // Even empty text or a trailing comma yields a last, possibly empty, field, so fields is never
    // empty on success.
    fields.push_back(trim(text.substr(start)));
    return true;
}

bool hasQuotesAround(std::string_view s)
{
    return !s.empty() && s.front() == '"' && s.back() == '"';
}

// field still carries its brackets. The first part inside is either a quoted text string or a
// shape name, and later key=value parts set rotation, scale and x or y offset. Parts without '=',
// keys longer than one character, non-numeric values and unknown letters are skipped.
bool parseComplexElement(std::string_view field, LinetypeDash& dash, std::string& why)
{
    const std::string_view inner = field.substr(1, field.size() - 2);
    if (inner.size() > LinetypeParser::kMaxComplexElementBytes) {
        why = "complex element longer than 256 bytes";
        return false;
    }
    std::vector<std::string_view> parts;
    // The bound inner.size() + 1 can never be exceeded, and at least one part always comes back,
    // so front() always has a part.
    splitFields(inner, parts, inner.size() + 1);
    const std::string_view head = parts.front();
    if (hasQuotesAround(head)) {
        dash.setEmbeddedTextString(true);
        // Surrounding quotes are stripped from the text; a lone quote mark is kept as it is.
        dash.setTextString(head.size() > 1 ? head.substr(1, head.size() - 2) : head);
    } else {
        dash.setEmbeddedShape(true);
        dash.setTextString(head);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(parts[i].substr(0, eq));
        double value = 0.0;
        if (key.size() != 1 || !parseNumber(trim(parts[i].substr(eq + 1)), value))
            continue;
        // The current offset is read so that X and Y each replace only their own coordinate.
        const LinetypeDash::offset off = dash.shapeOffset();
        switch (toUpper(key[0])) {
        // R is given in degrees and stored in radians.
        case 'R': dash.setShapeRotation(value * kPi / 180.0); break;
        case 'S': dash.setShapeScale(value); break;
        case 'X': dash.setShapeOffset(value, off.y); break;
        case 'Y': dash.setShapeOffset(off.x, value); break;
        default: break;
        }
    }
    return true;
}

// Numbers become dash lengths and bracketed fields become complex elements; a leading single A
// field is an alignment marker that produces no dash.
bool parseDefinition(std::string_view line, Linetype& linetype, std::string& why)
{
    if (line.size() > LinetypeParser::kMaxLineBytes) {
        why = "line longer than 65536 bytes";
        return false;
    }
    std::vector<std::string_view> fields;
    // One more field than elements for the alignment marker.
    if (!splitFields(line, fields, LinetypeParser::kMaxElementsPerLine + 1)) {
        why = "more than 256 elements";
        return false;
    }
    std::size_t first = 0;
    if (fields.front().size() == 1 && toUpper(fields.front()[0]) == 'A')
        first = 1;
    // A line holding only the alignment marker has no elements.
    if (first == fields.size()) {
        why = "no elements";
        return false;
    }
    if (fields.size() - first > LinetypeParser::kMaxElementsPerLine) {
        why = "more than 256 elements";
        return false;
    }
    // The pattern length adds the absolute values of the numeric lengths only: A,.5,-.25,0,-.25
    // gives four dashes and length 1.0, and complex elements add nothing.
    std::vector<LinetypeDash> dashes(fields.size() - first);
    double sum = 0.0;
    for (std::size_t i = first; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        LinetypeDash& dash = dashes[i - first];
        double value = 0.0;
        if (parseNumber(f, value)) {
            dash.setLength(value);
            sum += std::fabs(value);
        } else if (f.size() >= 2 && f.front() == '[' && f.back() == ']') {
            if (!parseComplexElement(f, dash, why))
                return false;
        } else {
            // Field numbers count from 1 and include the alignment marker.
            why = "field " + std::to_string(i + 1) + " is neither a number nor a bracketed element";
            return false;
        }
    }
    std::vector<LinetypeDashView> views;
    views.reserve(dashes.size());
    for (const LinetypeDash& dash : dashes)
        views.push_back(makeLinetypeDashView(dash));
    linetype.setDashes(ArrayView<LinetypeDashView>(views.data(), views.size()));
    linetype.setPatternLength(sum);
    return true;
}

enum class LineKind { Empty, Comment, Header, Definition };

struct LinLine
{
    LineKind kind = LineKind::Empty;
    std::string_view body; // header: the text after '*'; definition: the whole line
    bool tooLong = false;
};

// Strips one trailing carriage return so CRLF text works, and measures the length bound on the
// untrimmed line; the too-long flag is left for callers to act on.
LinLine classify(std::string_view raw)
{
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    LinLine line;
    line.tooLong = raw.size() > LinetypeParser::kMaxLineBytes;
    std::string_view t = trim(raw);
    if (t.empty())
        return line;
    if (t.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    // A byte order mark is skipped once, before the header test, on a line that starts with it. If
    // the text after it does not start with '*', the line becomes a definition.
    if (t.size() > 2 && t.substr(0, 3) == kByteOrderMark)
        t.remove_prefix(3);
    else if (t.front() != '*') {
        line.kind = LineKind::Definition;
        line.body = t;
        return line;
    }
    if (!t.empty() && t.front() == '*') {
        line.kind = LineKind::Header;
        line.body = t.substr(1);
    } else {
        line.kind = LineKind::Definition;
        line.body = t;
    }
    return line;
}

// The name is the header text up to the first comma, trimmed; a header without a comma is all
// name.
std::string_view headerName(std::string_view body)
{
    return trim(body.substr(0, body.find(',')));
}

// Calls `visit(line, number)` for every line of the text, numbered from 1; false from it stops.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit)
{
    std::uint64_t number = 0;
    std::size_t start = 0;
    // The loop condition lets empty text, and text ending in a newline, produce one final empty
    // line.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (!visit(classify(text.substr(start, stop - start)), ++number))
            return;
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

void report(LinetypeParser::Problem* problem, std::uint64_t line, std::string reason)
{
    if (problem) {
        problem->line = line;
        problem->reason = std::move(reason);
    }
}

struct FirstInvalid
{
    std::uint64_t line = 0;
    std::string reason;

    // Only the first failure is kept; later ones are ignored.
    void note(std::uint64_t number, std::string& why)
    {
        if (line == 0) {
            line = number;
            reason = std::move(why);
        }
    }
};

// The pattern search; on success `linetype` is replaced and `nameUsed` names the pattern taken.
bool findPattern(std::string_view text, std::string_view name, Linetype& linetype, std::string& nameUsed,
                 LinetypeParser::Problem* problem)
{
    // Matching ignores case and surrounding spaces in the requested name.
    const std::string wanted = upper(trim(name));
    std::string_view current;
    bool usable = false; // false after a header past the line bound: nothing in it can match
    bool inPattern = false;
    bool found = false;
    bool haveFallback = false;
    Linetype fallback;
    std::string_view fallbackName;
    FirstInvalid inWanted, inCandidates;
    std::string why;

    forEachLine(text, [&](const LinLine& line, std::uint64_t number) {
        // Each header starts a new pattern scope. A too-long header makes the definitions under it
        // unusable until the next header, and definitions before any header are never used.
        if (line.kind == LineKind::Header) {
            usable = !line.tooLong;
            current = usable ? headerName(line.body) : std::string_view();
            // An empty name makes every header a match, so the first definition that parses wins.
            inPattern = usable && (wanted.empty() || equalsUpper(current, wanted));
            return true;
        }
        if (line.kind != LineKind::Definition)
            return true;
        auto parse = [&](Linetype& into) {
            if (!line.tooLong)
                return parseDefinition(line.body, into, why);
            why = "line longer than 65536 bytes";
            return false;
        };
        // A failed parse inside the wanted pattern does not end the search; later definition lines
        // under the same or another matching header are still tried.
        if (inPattern) {
            Linetype parsed;
            if (parse(parsed)) {
                linetype = std::move(parsed);
                nameUsed.assign(current);
                found = true;
                // Returning false stops forEachLine at the first exact match, which outranks any
                // fallback found earlier.
                return false;
            }
            inWanted.note(number, why);
        } else if (!wanted.empty() && !haveFallback && usable && startsWithUpper(current, wanted)) {
            if (parse(fallback)) {
                haveFallback = true;
                fallbackName = current;
            } else {
                inCandidates.note(number, why);
            }
        }
        return true;
    });
    if (found)
        return true;
    if (haveFallback) {
        linetype = std::move(fallback);
        nameUsed.assign(fallbackName);
        return true;
    }
    if (inWanted.line != 0)
        report(problem, inWanted.line, std::move(inWanted.reason));
    else if (inCandidates.line != 0)
        report(problem, inCandidates.line, std::move(inCandidates.reason));
    else
        report(problem, 0, wanted.empty() ? "no pattern" : "no pattern named " + wanted);
    return false;
}

bool copyName(const std::string& name, ArraySink<char>& sink)
{
    return sink.assign(name.data(), name.size());
}

// The whole file is read under the shared size bound, and a file that is too large gets its own
// reason.
bool readLinFile(std::string_view path, std::string& text, LinetypeParser::Problem* problem)
{
    mervik::geometry::FileTextStatus status;
    if (mervik::geometry::readFileText(path, text, mervik::geometry::kMaxTextFileBytes, &status))
        return true;
    report(problem, 0,
           status == mervik::geometry::FileTextStatus::TooLarge ? "file larger than 16 MiB" : "cannot read the file");
    return false;
}

} // namespace

bool LinetypeParser::parseLinDefinitionLine(std::string_view line, Linetype& linetype, std::string* reason)
{
    std::string why;
    if (parseDefinition(line, linetype, why))
        return true;
    if (reason)
        *reason = std::move(why);
    return false;
}

bool LinetypeParser::parseLinText(std::string_view text, std::string_view name, Linetype& linetype,
                                  Problem* problem)
{
    std::string used;
    return findPattern(text, name, linetype, used, problem);
}

bool LinetypeParser::parseLinText(std::string_view text, std::string_view name, Linetype& linetype,
                                  ArraySink<char>& nameUsed, Problem* problem)
{
    // The name sink is emptied first, so a failure leaves no name; if only the copy fails,
    // linetype has already been replaced.
    nameUsed.count = 0;
    std::string used;
    return findPattern(text, name, linetype, used, problem) && copyName(used, nameUsed);
}

bool LinetypeParser::parseLinFile(std::string_view path, std::string_view name, Linetype& linetype,
                                  Problem* problem)
{
    std::string text;
    return readLinFile(path, text, problem) && parseLinText(text, name, linetype, problem);
}

bool LinetypeParser::parseLinFile(std::string_view path, std::string_view name, Linetype& linetype,
                                  ArraySink<char>& nameUsed, Problem* problem)
{
    nameUsed.count = 0;
    std::string text;
    return readLinFile(path, text, problem) && parseLinText(text, name, linetype, nameUsed, problem);
}

bool LinetypeParser::listLinPatternNamesFromFile(std::string_view path, NameCallback callback, CallbackContext ctx,
                                                 Problem* problem)
{
    // Without a callback there is nothing to report names to, so the file is not read.
    if (!callback) {
        report(problem, 0, "no callback");
        return false;
    }
    std::string text;
    if (!readLinFile(path, text, problem))
        return false;
    std::vector<std::string_view> names;
    bool tooMany = false;
    // Names are views into text, which lives until the callbacks finish. Headers that are too long
    // or have an empty name are skipped, and duplicates are kept.
    forEachLine(text, [&](const LinLine& line, std::uint64_t number) {
        if (line.kind != LineKind::Header || line.tooLong)
            return true;
        const std::string_view name = headerName(line.body);
        if (name.empty())
            return true;
        // Going over the limit fails before any callback runs, because names are delivered only
        // after the whole scan.
        if (names.size() >= kMaxListedNames) {
            report(problem, number, "more than 65536 pattern names");
            tooMany = true;
            return false;
        }
        names.push_back(name);
        return true;
    });
    if (tooMany)
        return false;
    if (names.empty()) {
        report(problem, 0, "no pattern names");
        return false;
    }
    // A callback returning false stops the listing and makes the call fail.
    for (const std::string_view name : names)
        if (!callback(name, ctx))
            return false;
    return true;
}
