// A manager with fonts loaded, and layouts copied out of their results, for the library's tests.
#pragma once

#include <textoutline/TextOutline.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace textoutline::test {

// Reading through stream iterators returns every byte of the file, or none when the file cannot be
// opened.
inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A layout copied out of a result handle, so it outlives the handle and can be compared by value.
struct Layout {
    uint8_t isStroke = 0;
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> verbs;
    std::vector<TextOutlinePoint> points, overline, strikethrough, underline;

    // Counts how often `verb` occurs; count(4), for example, counts the closed contours.
    size_t count(uint32_t verb) const
    {
        size_t n = 0;
        for (uint32_t v : verbs)
            n += v == verb;
        return n;
    }
    // Bounds of the outline points.
    void bounds(double& minX, double& minY, double& maxX, double& maxY) const
    {
        // With no points the bounds stay inverted, with min at 1e300 and max at -1e300.
        minX = minY = 1e300;
        maxX = maxY = -1e300;
        for (const auto& p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
};

// The test side's request with its defaults; tests initialize it by position, so the field order
// matters.
struct Text {
    std::string text;
    uint32_t fontId = 1;
    float fontSize = 10;
    float lineHeightRatio = 1;
    float track = 1;
    float xScale = 1;
    float widthLimit = 0;
    bool bold = false;
    float oblique = 0;
    double x = 0, y = 0;
    int32_t vertical = 0, horizontal = 0;
    TextDecorationFlags decorations{0, 0, 0};
};

inline Layout layout(TextOutlineManagerHandle manager, const Text& t)
{
    // Starts from a zeroed request so that fields Text does not set stay zero.
    TextOutlineRequest r{};
    r.fontSize = t.fontSize;
    r.lineHeightRatio = t.lineHeightRatio;
    r.track = t.track;
    r.xScale = t.xScale;
    r.widthLimit = t.widthLimit;
    // r.text points into t.text, which stays valid for the whole call.
    r.text = t.text.c_str();
    r.fontId = t.fontId;
    r.bold = t.bold;
    r.oblique = t.oblique;
    // Positional initialization: x, y, vertical, horizontal.
    const TextOutlineLayout l{t.x, t.y, t.vertical, t.horizontal};
    TextOutlineResultHandle result = textOutlineGenerateMultiTextPathCommands(manager, &r, &l, &t.decorations);
    TextOutlineCommandsView v{};
    // The null-argument test expects a null result to give a view with no verbs.
    textOutlineViewOutlineCommandsResult(&v, result);
    Layout out;
    out.isStroke = v.isStroke;
    out.x = v.boxX;
    out.y = v.boxY;
    out.width = v.boxWidth;
    out.height = v.boxHeight;
    // Every array is copied out before the result is dropped, so nothing in the returned Layout
    // refers to the handle afterwards.
    out.verbs.assign(v.verbs, v.verbs + v.verbCount);
    out.points.assign(v.points, v.points + v.pointCount);
    out.overline.assign(v.overlinePoints, v.overlinePoints + v.overlinePointCount);
    out.strikethrough.assign(v.strikethroughPoints, v.strikethroughPoints + v.strikethroughPointCount);
    out.underline.assign(v.underlinePoints, v.underlinePoints + v.underlinePointCount);
    textOutlineDropOutlineCommandsResult(result);
    return out;
}

// Points each verb consumes; the verbs and points of a layout must agree.
inline size_t pointsOf(const std::vector<uint32_t>& verbs)
{
    // For example, verbs 0, 1, 2, 3, 4 need 1 + 1 + 2 + 3 + 0 = 7 points.
    size_t n = 0;
    for (uint32_t v : verbs)
        n += v == 0 || v == 1 ? 1 : v == 2 ? 2 : v == 3 ? 3 : 0;
    return n;
}

} // namespace textoutline::test
