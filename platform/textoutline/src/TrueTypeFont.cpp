/*
 * Wraps a FreeType face as a Font that works wholly in unscaled font units. loadTrueType copies
 * the bytes, opens a face over the copy and keeps only scalable faces with a non-zero em. The font
 * then owns both the copy and the face. advance and outline each load the glyph into the face's
 * single glyph slot, so every call reloads it rather than reusing an earlier load.
 */
#include "Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace textoutline {

namespace {

class TrueTypeFont : public Font {
public:
    TrueTypeFont(std::vector<uint8_t> bytes, FT_Face face) : bytes_(std::move(bytes)), face_(face)
    {
        // When the face reports no value, metrics fall back to fractions of the em: ascent 0.8,
        // descent 0.2, underline -0.1 and strikethrough 0.25. Strikethrough is taken from the OS/2
        // table when that holds a positive position.
        const double em = face_->units_per_EM;
        metrics_.unitsPerSize = em;
        metrics_.ascent = face_->ascender > 0 ? face_->ascender : 0.8 * em;
        metrics_.descent = face_->descender < 0 ? -double(face_->descender) : 0.2 * em;
        metrics_.underline = face_->underline_position ? face_->underline_position : -0.1 * em;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        metrics_.strikethrough = os2 && os2->yStrikeoutPosition > 0 ? os2->yStrikeoutPosition : 0.25 * em;
    }
    ~TrueTypeFont() override { FT_Done_Face(face_); }

    bool isStroke() const override { return false; }
    // Missing characters map to glyph 0, the font's .notdef, so they still take width.
    uint32_t glyph(uint32_t codepoint) const override { return FT_Get_Char_Index(face_, codepoint); }

    double advance(uint32_t glyph, bool bold) const override
    {
        if (!load(glyph))
            return 0;
        // With FT_LOAD_NO_SCALE the advance is in font units, the same units as the em/24 bold
        // allowance.
        return double(face_->glyph->advance.x) + (bold ? boldStrength() : 0.0);
    }

    double kerning(uint32_t left, uint32_t right) const override
    {
        FT_Vector k{0, 0};
        if (!FT_HAS_KERNING(face_) || FT_Get_Kerning(face_, left, right, FT_KERNING_UNSCALED, &k) != 0)
            return 0;
        return double(k.x);
    }

    void outline(uint32_t glyph, bool bold, OutlineSink& sink) const override
    {
        if (!load(glyph) || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return;
        FT_Outline* o = &face_->glyph->outline;
        // Emboldening changes the outline in the glyph slot; the next load replaces it, so bold
        // never accumulates.
        if (bold)
            FT_Outline_EmboldenXY(o, FT_Pos(boldStrength()), FT_Pos(boldStrength()));
        struct Ctx {
            OutlineSink& sink;
            bool open = false;
        } ctx{sink};
        FT_Outline_Funcs funcs{};
        // Contour ends arrive only as the next move_to, so the previous contour is closed here and
        // the last one after decomposition.
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* c = static_cast<Ctx*>(user);
            if (c->open)
                c->sink.close();
            c->sink.moveTo({double(to->x), double(to->y)});
            c->open = true;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            static_cast<Ctx*>(user)->sink.lineTo({double(to->x), double(to->y)});
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
            static_cast<Ctx*>(user)->sink.quadTo({double(c->x), double(c->y)}, {double(to->x), double(to->y)});
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            static_cast<Ctx*>(user)->sink.cubicTo({double(c1->x), double(c1->y)}, {double(c2->x), double(c2->y)},
                                                  {double(to->x), double(to->y)});
            return 0;
        };
        FT_Outline_Decompose(o, &funcs, &ctx);
        if (ctx.open)
            sink.close();
    }

private:
    bool load(uint32_t glyph) const
    {
        return FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    }
    double boldStrength() const { return face_->units_per_EM / 24.0; }

    std::vector<uint8_t> bytes_; // FreeType reads the face from these for its whole life
    FT_Face face_;
};

} // namespace

std::unique_ptr<Font> loadTrueType(FT_Library library, const uint8_t* bytes, uint64_t count)
{
    // The size must fit FT_Long, the type FreeType takes it as.
    if (!library || !bytes || count == 0 || count > uint64_t(FT_LONG_MAX))
        return nullptr;
    // FreeType reads a memory face in place, so the font keeps this copy; moving the vector keeps
    // its buffer at the same address.
    std::vector<uint8_t> copy(bytes, bytes + count);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, copy.data(), FT_Long(copy.size()), 0, &face) != 0)
        return nullptr;
    // Bitmap-only faces have no outlines, and a zero em would make the layout scale divide by
    // zero.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return std::make_unique<TrueTypeFont>(std::move(copy), face);
}

} // namespace textoutline
