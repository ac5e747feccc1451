// The two kinds of font the library reads: TrueType (through FreeType) and our stroke-font form.
// Coordinates are font units, y up; a font is immutable once loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace textoutline {

inline constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x = 0, y = 0;
};

// Receives outline commands in font units.
class OutlineSink {
public:
    virtual ~OutlineSink() = default;
    virtual void moveTo(Point p) = 0;
    virtual void lineTo(Point p) = 0;
    virtual void quadTo(Point c, Point p) = 0;
    virtual void cubicTo(Point c1, Point c2, Point p) = 0;
    virtual void close() = 0;
};

struct FontMetrics {
    double unitsPerSize = 1; // font units that one font-size unit spans
    double ascent = 0;       // above the baseline, positive
    double descent = 0;      // below the baseline, positive
    double underline = 0;    // offsets from the baseline
    double strikethrough = 0;
};

class Font {
public:
    virtual ~Font() = default;
    virtual bool isStroke() const = 0;
    const FontMetrics& metrics() const { return metrics_; }
    // The glyph of a code point (a fallback glyph when the font has none).
    virtual uint32_t glyph(uint32_t codepoint) const = 0;
    virtual double advance(uint32_t glyph, bool bold) const = 0;
    virtual double kerning(uint32_t left, uint32_t right) const = 0;
    virtual void outline(uint32_t glyph, bool bold, OutlineSink& sink) const = 0;

protected:
    FontMetrics metrics_;
};

// A TrueType/OpenType font over the library's own copy of the bytes; null when FreeType cannot read
// them as a scalable font.
std::unique_ptr<Font> loadTrueType(FT_Library library, const uint8_t* bytes, uint64_t count);

// A stroke font in our form (README.md); null on any malformed or truncated input.
class StrokeFont;
std::unique_ptr<StrokeFont> loadStrokeFont(const uint8_t* bytes, uint64_t count);

class StrokeFont : public Font {
public:
    struct Op {
        uint8_t kind = 0; // 1 pen up to, 2 pen down to, 3 arc
        int16_t a[5] = {};
    };
    struct Shape {
        uint32_t code = 0;
        std::string name;
        int16_t advance = 0;
        std::vector<Op> ops;
    };

    explicit StrokeFont(std::vector<Shape> shapes, int height, int descender);
    bool isStroke() const override { return true; }
    uint32_t glyph(uint32_t codepoint) const override;
    double advance(uint32_t glyph, bool bold) const override;
    double kerning(uint32_t, uint32_t) const override { return 0; }
    void outline(uint32_t glyph, bool bold, OutlineSink& sink) const override;
    // Index of the shape of that name, or -1.
    int shapeNamed(const std::string& name) const;
    double height() const { return metrics_.ascent; }

    static constexpr uint32_t kNoGlyph = 0xFFFFFFFFu;

private:
    double boldOffset() const { return metrics_.ascent * 0.04; }
    std::vector<Shape> shapes_;
    std::map<uint32_t, uint32_t> byCode_;
};

} // namespace textoutline
