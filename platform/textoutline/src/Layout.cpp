/*
 * Turns a request's UTF-8 text into outline commands in one font. The text is decoded to code
 * points and split into lines at line feeds and at the width limit. Each line is measured with
 * advances and kerning scaled into text units, and the lines are aligned around the layout
 * position. Each glyph is then emitted through a CommandSink whose map is reset per glyph to place
 * it at the pen and baseline. Decoration segments are added for each non-empty line, and unusable
 * request values fall back to defaults instead of failing.
 */
#include "Layout.h"

#include <algorithm>
#include <cmath>

namespace textoutline {

namespace {

// Emitted once for each rejected lead byte, together with whatever continuation bytes were
// consumed with it.
constexpr uint32_t kReplacement = 0xFFFD;

// These are the break candidates for wrapping and the characters dropped at a wrap; line feed is
// handled before this and is not among them.
bool isSpace(uint32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

struct Item {
    uint32_t codepoint;
    uint32_t glyph;
    double advance; // text units, before kerning
};

struct Line {
    std::vector<Item> items;
    // Kept current as items are appended or moved, so wrapping compares against the limit without
    // re-measuring the line.
    double width = 0; // text units, kerning included
};

// Only finite values above zero pass; 0, negatives and NaN give the fallback, so an xScale of 0
// becomes 1.
double positive(float v, double fallback)
{
    return std::isfinite(v) && v > 0 ? double(v) : fallback;
}

} // namespace

std::vector<uint32_t> decodeUtf8(std::string_view text)
{
    std::vector<uint32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        int len;
        uint32_t cp, min;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Continuation bytes (10xxxxxx) are gathered until the length is reached, the input ends
        // or another byte appears.
        int k = 1;
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = cp << 6 | (s[i + k] & 0x3F);
        // This rejects truncated sequences, overlong forms such as C0 80 (value 0, below the
        // minimum 0x80), values past U+10FFFF and UTF-16 surrogates.
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // For example, E2 82 followed by 'A' stops k at 2: the two bytes become one U+FFFD and
            // 'A' is decoded next.
            out.push_back(kReplacement);
            i += size_t(std::max(k, 1)); // the bytes read so far form one bad sequence
            continue;
        }
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}

void layoutText(const Font* font, const TextOutlineRequest& request, const TextOutlineLayout& layout,
                const TextDecorationFlags& decorations, TextResult& out)
{
    // The box starts at the position, so an early return still reports where the text would be,
    // with zero size.
    const double px = std::isfinite(layout.x) ? layout.x : 0, py = std::isfinite(layout.y) ? layout.y : 0;
    out.box[0] = px;
    out.box[1] = py;
    // No font or an unusable size leaves no commands and isStroke 0.
    if (!font || !std::isfinite(request.fontSize) || request.fontSize <= 0)
        return;
    out.isStroke = font->isStroke() ? 1 : 0;
    const FontMetrics& m = font->metrics();
    // Font units are converted to text units here; a stroke font of height 100 at size 10 gives
    // 0.1.
    const double scale = request.fontSize / m.unitsPerSize;
    const double xScale = positive(request.xScale, 1.0);
    // Tracking scales every advance and kerning value; 0 stacks the glyphs on one pen position,
    // while negative or non-finite values mean 1.
    const double track = std::isfinite(request.track) && request.track >= 0 ? double(request.track) : 1.0;
    const double sx = scale * xScale;
    const double limit = std::isfinite(request.widthLimit) && request.widthLimit > 0 ? request.widthLimit : 0.0;
    const bool bold = request.bold != 0;
    // The clamp keeps tan bounded, and x then shifts by tan(angle) per text unit of height.
    const double obliqueDeg = std::isfinite(request.oblique) ? std::clamp(double(request.oblique), -80.0, 80.0) : 0.0;
    const double shear = std::tan(obliqueDeg * kPi / 180);
    auto kern = [&](const Item& a, const Item& b) { return font->kerning(a.glyph, b.glyph) * sx * track; };

    // Lines: breaks at LF and, with a width limit, at the last space before the limit (else before
    // the glyph that would pass it). The space at a break is dropped.
    std::vector<Line> lines(1);
    for (uint32_t c : decodeUtf8(request.text ? std::string_view(request.text) : std::string_view())) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        const uint32_t g = font->glyph(c);
        Item item{c, g, font->advance(g, bold) * sx * track};
        Line& line = lines.back();
        const double grown = line.width + (line.items.empty() ? 0 : kern(line.items.back(), item)) + item.advance;
        // A line's first item is kept even when it alone passes the limit, so every wrapped line
        // holds at least one glyph.
        if (limit > 0 && !line.items.empty() && grown > limit) {
            // A space that overflows starts the next line and is itself dropped.
            if (isSpace(c)) {
                lines.emplace_back();
                continue;
            }
            Line next;
            auto space = std::find_if(line.items.rbegin(), line.items.rend(), [](const Item& i) {
                return isSpace(i.codepoint);
            });
            // Items after the last space move to the new line and the space is removed; with no
            // space the line stays whole and the new glyph starts the next line alone.
            if (space != line.items.rend()) {
                const auto cut = space.base() - 1; // the space itself
                next.items.assign(cut + 1, line.items.end());
                line.items.erase(cut, line.items.end());
            }
            // Widths are recomputed because the cut removes the kerning pair that spanned it.
            auto width = [&](const Line& l) {
                double w = 0;
                for (size_t i = 0; i < l.items.size(); ++i)
                    w += (i ? kern(l.items[i - 1], l.items[i]) : 0) + l.items[i].advance;
                return w;
            };
            line.width = width(line);
            next.width = width(next);
            lines.push_back(std::move(next));
        }
        Line& cur = lines.back();
        cur.width += (cur.items.empty() ? 0 : kern(cur.items.back(), item)) + item.advance;
        cur.items.push_back(item);
    }

    const double ratio = positive(request.lineHeightRatio, 1.0);
    // pitch is the distance between baselines; the first line counts its full height and each
    // later line adds one pitch. For example, ascent 100, descent 20, scale 0.1, ratio 1.5 and
    // three lines give 12 + 2·18 = 48.
    const double lineHeight = (m.ascent + m.descent) * scale, pitch = lineHeight * ratio;
    double width = 0;
    for (const Line& l : lines)
        width = std::max(width, l.width);
    const double height = lineHeight + double(lines.size() - 1) * pitch;
    // Out-of-range values mean 0. With y pointing up, vertical 0 puts the position at the top of
    // the box, 1 at its middle and 2 at its bottom.
    const int va = layout.verticalAlign >= 0 && layout.verticalAlign <= 2 ? layout.verticalAlign : 0;
    const int ha = layout.horizontalAlign >= 0 && layout.horizontalAlign <= 2 ? layout.horizontalAlign : 0;
    const double top = py + height * (va == 0 ? 0.0 : va == 1 ? 0.5 : 1.0);
    // Each line is aligned by its own width, while the box uses the widest line.
    const double along = ha == 0 ? 0.0 : ha == 1 ? 0.5 : 1.0;
    out.box[0] = px - width * along;
    out.box[1] = top - height;
    out.box[2] = width;
    out.box[3] = height;

    CommandSink sink(out.verbs, out.points);
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        // The first baseline sits one ascent below the top, and each later line steps down by
        // pitch.
        const double baseline = top - m.ascent * scale - double(li) * pitch;
        const double start = px - line.width * along;
        double pen = start;
        for (size_t i = 0; i < line.items.size(); ++i) {
            const Item& item = line.items[i];
            if (i)
                pen += kern(line.items[i - 1], item);
            // Shear is divided by sx because the map multiplies it by sx again, so the slant is
            // shear·scale·y in text units whatever xScale is.
            sink.setMap(sx, scale, shear * scale / sx, pen, baseline);
            font->outline(item.glyph, bold, sink);
            pen += item.advance;
        }
        // Empty lines still take vertical space but get no decorations.
        if (line.items.empty())
            continue;
        auto segment = [&](std::vector<TextOutlinePoint>& list, double y) {
            list.push_back({start, y});
            list.push_back({start + line.width, y});
        };
        if (decorations.overline)
            segment(out.overline, baseline + m.ascent * scale);
        if (decorations.strikethrough)
            segment(out.strikethrough, baseline + m.strikethrough * scale);
        if (decorations.underline)
            segment(out.underline, baseline + m.underline * scale);
    }
}

} // namespace textoutline
