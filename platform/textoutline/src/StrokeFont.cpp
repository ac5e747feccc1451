/*
 * Reads the library's stroke-font byte form into shapes and turns a shape's pen moves and arcs
 * into outline commands. loadStrokeFont walks the bytes through a bounds-checked Reader and builds
 * a StrokeFont only when every field is valid and every byte is consumed. The constructor derives
 * metrics from the height and descender and indexes the shapes by code point. glyph, advance and
 * outline then work on shape indices, and outline replays a shape's ops through emitShape, a
 * second time shifted for bold.
 */
#include "Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace textoutline {

namespace {

constexpr char kMagic[8] = {'T', 'O', 'S', 'T', 'R', 'O', 'K', 'E'};

// Little-endian reads that fail, rather than read past the end.
class Reader {
public:
    Reader(const uint8_t* p, uint64_t n) : p_(p), n_(n) {}
    bool bytes(void* out, uint64_t count)
    {
        // Comparing against the bytes left keeps pos_ + count from overflowing; a failed read
        // leaves the position unchanged.
        if (count > n_ - pos_)
            return false;
        std::memcpy(out, p_ + pos_, count);
        pos_ += count;
        return true;
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool u16(uint16_t& v)
    {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool i16(int16_t& v)
    {
        uint16_t u;
        if (!u16(u))
            return false;
        v = int16_t(u);
        return true;
    }
    bool u32(uint32_t& v)
    {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    uint64_t remaining() const { return n_ - pos_; }

private:
    const uint8_t* p_;
    uint64_t n_;
    uint64_t pos_ = 0;
};

// Strokes of one shape: pen-up moves start sub-paths, pen-down moves and arcs draw.
void emitShape(const StrokeFont::Shape& s, double dx, OutlineSink& sink)
{
    // Strokes are open paths: close is never emitted.
    Point cur{0, 0};
    bool started = false;
    auto penUp = [&](Point p) {
        sink.moveTo({p.x + dx, p.y});
        cur = p;
        started = true;
    };
    auto penDown = [&](Point p) {
        // A pen-down with no earlier pen-up starts its sub-path at the current point, which is the
        // origin for a shape's first op.
        if (!started)
            penUp(cur);
        sink.lineTo({p.x + dx, p.y});
        cur = p;
    };
    for (const auto& op : s.ops) {
        if (op.kind == 1) {
            penUp({double(op.a[0]), double(op.a[1])});
        } else if (op.kind == 2) {
            penDown({double(op.a[0]), double(op.a[1])});
        } else if (op.kind == 3) {
            const double cx = op.a[0], cy = op.a[1], r = op.a[2];
            const double a0 = op.a[3] * kPi / 180, sweep = op.a[4] * kPi / 180;
            const Point start{cx + r * std::cos(a0), cy + r * std::sin(a0)};
            // An arc continues the current sub-path only when it begins where the pen already is;
            // otherwise it starts a new one.
            if (!started || std::fabs(start.x - cur.x) > 1e-9 || std::fabs(start.y - cur.y) > 1e-9)
                penUp(start);
            // Quadratic pieces of at most 45 degrees: control where the end tangents meet.
            const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 4))));
            // A sweep of 360 gives 8 pieces of 45 degrees, and a zero sweep still gives one
            // degenerate piece; negative sweeps run clockwise.
            const double step = sweep / pieces;
            for (int i = 0; i < pieces; ++i) {
                const double t0 = a0 + i * step, t1 = t0 + step, tm = 0.5 * (t0 + t1);
                // This is the distance along the mid angle to where the tangents at t0 and t1
                // cross; for 45-degree steps it is r/cos(22.5°), about 1.082 r.
                const double k = r / std::cos(step / 2);
                const Point c{cx + k * std::cos(tm), cy + k * std::sin(tm)};
                const Point e{cx + r * std::cos(t1), cy + r * std::sin(t1)};
                sink.quadTo({c.x + dx, c.y}, {e.x + dx, e.y});
                cur = e;
            }
        }
    }
}

} // namespace

// unitsPerSize equals the height, so the font size equals the glyph height in text units; the
// loader refuses positive descenders, so descent is never negative.
StrokeFont::StrokeFont(std::vector<Shape> shapes, int height, int descender) : shapes_(std::move(shapes))
{
    metrics_.unitsPerSize = height;
    metrics_.ascent = height;
    metrics_.descent = -descender;
    metrics_.underline = -0.15 * height;
    metrics_.strikethrough = 0.5 * height;
    // Shapes with code 0 are reachable only by name; among duplicate codes the first shape wins,
    // as emplace keeps existing keys.
    for (uint32_t i = 0; i < shapes_.size(); ++i)
        if (shapes_[i].code)
            byCode_.emplace(shapes_[i].code, i);
}

uint32_t StrokeFont::glyph(uint32_t codepoint) const
{
    auto it = byCode_.find(codepoint);
    // A missing code point falls back to the '?' shape. Without one, kNoGlyph is returned, which
    // advance and outline treat as out of range (width 0, nothing drawn).
    if (it == byCode_.end())
        it = byCode_.find('?');
    return it == byCode_.end() ? kNoGlyph : it->second;
}

double StrokeFont::advance(uint32_t glyph, bool bold) const
{
    if (glyph >= shapes_.size())
        return 0;
    return shapes_[glyph].advance + (bold ? boldOffset() : 0.0);
}

void StrokeFont::outline(uint32_t glyph, bool bold, OutlineSink& sink) const
{
    if (glyph >= shapes_.size())
        return;
    emitShape(shapes_[glyph], 0, sink);
    // The second copy is shifted right by 4% of the height, the same amount added to the advance.
    if (bold)
        emitShape(shapes_[glyph], boldOffset(), sink);
}

int StrokeFont::shapeNamed(const std::string& name) const
{
    for (size_t i = 0; i < shapes_.size(); ++i)
        if (!shapes_[i].name.empty() && shapes_[i].name == name)
            return int(i);
    return -1;
}

std::unique_ptr<StrokeFont> loadStrokeFont(const uint8_t* bytes, uint64_t count)
{
    if (!bytes)
        return nullptr;
    Reader r(bytes, count);
    char magic[8];
    uint16_t version = 0, height = 0, shapeCount = 0;
    int16_t descender = 0;
    // The header holds an 8-byte magic, then version (must be 1), height (non-zero), descender
    // (not positive) and shape count, all little-endian.
    if (!r.bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !r.u16(version) || version != 1 || !r.u16(height)
        || height == 0 || !r.i16(descender) || descender > 0 || !r.u16(shapeCount))
        return nullptr;
    std::vector<StrokeFont::Shape> shapes;
    shapes.reserve(shapeCount);
    for (uint16_t i = 0; i < shapeCount; ++i) {
        StrokeFont::Shape s;
        uint8_t nameLength = 0;
        uint16_t opCount = 0;
        if (!r.u32(s.code) || !r.u8(nameLength))
            return nullptr;
        s.name.resize(nameLength);
        // Each op takes at least one byte, so a count above the bytes left cannot be met; refusing
        // it first keeps the resize bounded by the input size.
        if (!r.bytes(s.name.data(), nameLength) || !r.i16(s.advance) || !r.u16(opCount) || opCount > r.remaining())
            return nullptr;
        s.ops.resize(opCount);
        for (auto& op : s.ops) {
            if (!r.u8(op.kind))
                return nullptr;
            // Kinds 1 and 2 carry x and y; kind 3 carries centre, radius, start angle and sweep in
            // degrees; any other kind is refused.
            const int args = op.kind == 1 || op.kind == 2 ? 2 : op.kind == 3 ? 5 : -1;
            if (args < 0)
                return nullptr;
            for (int k = 0; k < args; ++k)
                if (!r.i16(op.a[k]))
                    return nullptr;
            if (op.kind == 3 && op.a[2] < 0)
                return nullptr;
        }
        shapes.push_back(std::move(s));
    }
    // Trailing bytes make the font invalid, so the byte count must match the content exactly.
    if (r.remaining() != 0)
        return nullptr;
    return std::make_unique<StrokeFont>(std::move(shapes), height, descender);
}

} // namespace textoutline
