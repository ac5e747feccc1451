// Laying a text out in one font: UTF-8 decoding, line breaking, alignment and the outline commands.
#pragma once

#include "Fonts.h"

#include <textoutline/TextOutline.h>

#include <string_view>
#include <vector>

namespace textoutline {

struct TextResult {
    uint8_t isStroke = 0;
    double box[4] = {0, 0, 0, 0}; // x, y, width, height
    std::vector<uint32_t> verbs;
    std::vector<TextOutlinePoint> points;
    std::vector<TextOutlinePoint> overline, strikethrough, underline;
};

struct ShapeResult {
    std::vector<uint32_t> verbs;
    std::vector<TextOutlinePoint> points;
};

// Code points of UTF-8 text; malformed, overlong, surrogate or out-of-range sequences become U+FFFD.
std::vector<uint32_t> decodeUtf8(std::string_view text);

// The whole layout. font may be null (an empty result at the position).
void layoutText(const Font* font, const TextOutlineRequest& request, const TextOutlineLayout& layout,
                const TextDecorationFlags& decorations, TextResult& out);

// Collects outline commands through an affine map (font units -> text units).
class CommandSink : public OutlineSink {
public:
    CommandSink(std::vector<uint32_t>& verbs, std::vector<TextOutlinePoint>& points) : verbs_(verbs), points_(points) {}
    // x' = (x + shear y) sx + dx, y' = y sy + dy.
    void setMap(double sx, double sy, double shear, double dx, double dy)
    {
        sx_ = sx;
        sy_ = sy;
        shear_ = shear;
        dx_ = dx;
        dy_ = dy;
    }
    void moveTo(Point p) override { add(0, {p}); }
    void lineTo(Point p) override { add(1, {p}); }
    void quadTo(Point c, Point p) override { add(2, {c, p}); }
    void cubicTo(Point c1, Point c2, Point p) override { add(3, {c1, c2, p}); }
    void close() override { verbs_.push_back(4); }

private:
    void add(uint32_t verb, std::initializer_list<Point> pts)
    {
        verbs_.push_back(verb);
        for (Point p : pts)
            points_.push_back({(p.x + shear_ * p.y) * sx_ + dx_, p.y * sy_ + dy_});
    }
    std::vector<uint32_t>& verbs_;
    std::vector<TextOutlinePoint>& points_;
    double sx_ = 1, sy_ = 1, shear_ = 0, dx_ = 0, dy_ = 0;
};

} // namespace textoutline
