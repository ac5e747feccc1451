// Texts and single glyphs laid out by the text outline library into outline commands, with the two
// process-wide outline caches (whole texts and single glyphs) keyed by the text's properties.
// Any thread; the caches are guarded by geometryCacheMutex, and the whole-text layout runs under
// textOutlineMutex (taken before geometryCacheMutex, never after it).
#pragma once

#include <SceneBridge/TextPath.h>

#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Vector2d.h>

#include <textoutline/TextOutline.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

enum PathVerb : std::uint32_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CubicTo = 3, Close = 4 };

// One layout's outline, owned: verbs over points (move and line 1 point, quadratic 2, cubic 3, close
// none; other verb values are skipped by the readers), the layout box and decoration segments (two
// points each), in text units.
struct TextOutlineCommands
{
    std::uint8_t isStroke = 0; // 1: single-line strokes (shape fonts); 0: closed contours to fill
    geometry::Point2d boxMin;
    geometry::Vector2d boxSize;
    std::vector<std::uint32_t> verbs;
    std::vector<geometry::Point2d> points;
    std::vector<geometry::Point2d> overlinePoints;
    std::vector<geometry::Point2d> strikethroughPoints;
    std::vector<geometry::Point2d> underlinePoints;

    bool operator==(const TextOutlineCommands& o) const;
};

using SharedTextOutline = std::shared_ptr<const TextOutlineCommands>;

std::mutex& textOutlineMutex();

class TextPathImpl;
// An alignment as the library takes it: 0, 1 and 2 unchanged, anything else 0.
std::int32_t textOutlineAlignment(std::int32_t value);
// The layout request of a text's properties over text (which must outlive the request).
TextOutlineRequest textOutlineRequestFor(const TextPathImpl& path, const std::string& text);

// One library call, copied into an owning record; the library's result is dropped.
TextOutlineCommands generateTextOutlineCommands(TextOutlineManagerHandle manager, const TextOutlineRequest& request,
                                                const TextOutlineLayout& layout, const TextDecorationFlags& flags);

// 0 (not cached) for empty content, else a hash of the content and every layout property except the
// position.
std::uint64_t computeTextOutlineKey(const TextPath& path);
// 0 (not cached) for codepoint 0, else a hash of the codepoint and the glyph's style.
std::uint64_t computeGlyphOutlineKey(const TextPath& path, std::uint32_t codepoint);

// The whole text laid out at (0, 0) with its alignments (above 2 sent as 0), through the text cache.
TextOutlineCommands vectorizeTextOutline(const TextPath& path);
// One glyph (its UTF-8 bytes) in the text's style, unaligned at (0, 0), through the glyph cache.
TextOutlineCommands vectorizeGlyphOutline(const TextPath& path, const std::string& glyphBytes, std::uint32_t codepoint);

// The same as the two above, sharing the cached record instead of copying it (never null).
SharedTextOutline sharedTextOutline(const TextPath& path);
// The outline caches, under geometryCacheMutex held by the caller.
void forEachCachedOutlineLocked(const std::function<void(bool wholeString, const TextOutlineCommands&)>& visit);
void outlineCacheSizesLocked(std::uint64_t& wholeString, std::uint64_t& singleGlyph);
void clearOutlineCachesLocked();
// Test seam: stores an outline under key in the whole-text or the single-glyph cache.
void storeOutlineEntryLocked(bool wholeString, std::uint64_t key, SharedTextOutline outline);
SharedTextOutline sharedGlyphOutline(const TextPath& path, const std::string& glyphBytes, std::uint32_t codepoint);

} // namespace mervik::SceneBridge
