/*
 * Produces text outlines from the text library and caches them, either for a whole string or for a
 * single glyph. A request is keyed by a hash of its content or codepoint together with every
 * setting the key includes. A hit returns the shared immutable entry; a miss calls the library,
 * copies its result and stores it. geometryCacheMutex guards both maps, and the Locked functions
 * expect the caller to hold it already. Key 0 marks a request that is never cached.
 */
#include "SceneResource/TextOutlineVectorize.h"

#include "SceneResource/GeometryCaches.h"
#include "SceneResource/TextPathImpl.h"
#include "SceneResource/TextSystem.h"

#include <ShapeKernel/PipelineTiming.h>

#include <unordered_map>

namespace mervik::SceneBridge {

namespace {

using OutlineCache = std::unordered_map<std::uint64_t, SharedTextOutline>;

// Both guarded by geometryCacheMutex; values are never changed once stored.
OutlineCache& textOutlineCache()
{
    static OutlineCache cache;
    return cache;
}

OutlineCache& glyphOutlineCache()
{
    static OutlineCache cache;
    return cache;
}

constexpr const char* kHit = "text_glyph_vectorize_cache.hit";
constexpr const char* kMiss = "text_glyph_vectorize_cache.miss";

std::vector<geometry::Point2d> copyPoints(const TextOutlinePoint* points, std::uint64_t count)
{
    std::vector<geometry::Point2d> out;
    // A null point array gives an empty list whatever the count.
    if (!points)
        return out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        out.emplace_back(points[i].x, points[i].y);
    return out;
}

SharedTextOutline lookup(OutlineCache& cache, std::uint64_t key)
{
    // Key 0 stands for an uncacheable request and is answered without taking the lock.
    if (key == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    const auto it = cache.find(key);
    return it == cache.end() ? nullptr : it->second;
}

void store(OutlineCache& cache, std::uint64_t key, const SharedTextOutline& value)
{
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    // Any existing entry under the same key is replaced.
    cache[key] = value;
}

} // namespace

bool TextOutlineCommands::operator==(const TextOutlineCommands& o) const
{
    auto samePoints = [](const std::vector<geometry::Point2d>& a, const std::vector<geometry::Point2d>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y)
                return false;
        return true;
    };
    // Every field is compared exactly, with no tolerance on coordinates.
    return isStroke == o.isStroke && boxMin.x == o.boxMin.x && boxMin.y == o.boxMin.y && boxSize.x == o.boxSize.x
           && boxSize.y == o.boxSize.y && verbs == o.verbs && samePoints(points, o.points)
           && samePoints(overlinePoints, o.overlinePoints) && samePoints(strikethroughPoints, o.strikethroughPoints)
           && samePoints(underlinePoints, o.underlinePoints);
}

std::mutex& textOutlineMutex()
{
    static std::mutex mutex;
    return mutex;
}

TextOutlineCommands generateTextOutlineCommands(TextOutlineManagerHandle manager, const TextOutlineRequest& request,
                                                const TextOutlineLayout& layout, const TextDecorationFlags& flags)
{
    // The view's pointers belong to result. Everything is copied into owned vectors before the
    // result is dropped, so the returned value outlives it.
    TextOutlineResultHandle result = textOutlineGenerateMultiTextPathCommands(manager, &request, &layout, &flags);
    TextOutlineCommandsView view{};
    textOutlineViewOutlineCommandsResult(&view, result);
    TextOutlineCommands out;
    out.isStroke = view.isStroke;
    out.boxMin = geometry::Point2d(view.boxX, view.boxY);
    out.boxSize = geometry::Vector2d(view.boxWidth, view.boxHeight);
    // A null verb array leaves verbs empty.
    if (view.verbs)
        out.verbs.assign(view.verbs, view.verbs + view.verbCount);
    out.points = copyPoints(view.points, view.pointCount);
    out.overlinePoints = copyPoints(view.overlinePoints, view.overlinePointCount);
    out.strikethroughPoints = copyPoints(view.strikethroughPoints, view.strikethroughPointCount);
    out.underlinePoints = copyPoints(view.underlinePoints, view.underlinePointCount);
    textOutlineDropOutlineCommandsResult(result);
    return out;
}

std::uint64_t computeTextOutlineKey(const TextPath& path)
{
    const std::string content = path.getContent();
    // Empty content yields key 0, so an empty string is never cached.
    if (content.empty())
        return 0;
    // The content is hashed byte by byte (xor, then multiply), and then each setting is folded in.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : content) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h = hashCombine(h, path.getFontType());
    h = hashCombine(h, std::uint64_t(std::int64_t(path.getTextType())));
    h = hashCombine(h, path.getBold() ? 1 : 0);
    h = hashCombine(h, quantizeMicro(path.getOblique()));
    h = hashCombine(h, std::uint64_t(std::int64_t(path.getHorizontalAlign())));
    h = hashCombine(h, std::uint64_t(std::int64_t(path.getVerticalAlign())));
    h = hashCombine(h, quantizeMicro(path.getTrackPresent()));
    h = hashCombine(h, quantizeMicro(path.getFontSize()));
    h = hashCombine(h, quantizeMicro(path.getXScale()));
    h = hashCombine(h, quantizeMicro(path.getWidthLimit()));
    h = hashCombine(h, quantizeMicro(path.getLineHeightRatio()));
    return h;
}

std::uint64_t computeGlyphOutlineKey(const TextPath& path, std::uint32_t codepoint)
{
    if (codepoint == 0)
        return 0;
    // No alignment is mixed in, because glyph requests always use a layout with alignment 0.
    std::uint64_t h = codepoint;
    h = hashCombine(h, path.getFontType());
    h = hashCombine(h, std::uint64_t(std::int64_t(path.getTextType())));
    h = hashCombine(h, path.getBold() ? 1 : 0);
    h = hashCombine(h, quantizeMicro(path.getOblique()));
    h = hashCombine(h, quantizeMicro(path.getFontSize()));
    h = hashCombine(h, quantizeMicro(path.getXScale()));
    h = hashCombine(h, quantizeMicro(path.getTrackPresent()));
    // Both go with the glyph request and change its box: glyphs that differ in them do not share.
    h = hashCombine(h, quantizeMicro(path.getLineHeightRatio()));
    h = hashCombine(h, quantizeMicro(path.getWidthLimit()));
    return h;
}

void forEachCachedOutlineLocked(const std::function<void(bool wholeString, const TextOutlineCommands&)>& visit)
{
    // Null entries are skipped. Whole-string entries are visited before glyph entries.
    for (const auto& [key, value] : textOutlineCache())
        if (value)
            visit(true, *value);
    for (const auto& [key, value] : glyphOutlineCache())
        if (value)
            visit(false, *value);
}

void outlineCacheSizesLocked(std::uint64_t& wholeString, std::uint64_t& singleGlyph)
{
    wholeString = textOutlineCache().size();
    singleGlyph = glyphOutlineCache().size();
}

void storeOutlineEntryLocked(bool wholeString, std::uint64_t key, SharedTextOutline outline)
{
    (wholeString ? textOutlineCache() : glyphOutlineCache())[key] = std::move(outline);
}

void clearOutlineCachesLocked()
{
    textOutlineCache().clear();
    glyphOutlineCache().clear();
}

SharedTextOutline sharedTextOutline(const TextPath& path)
{
    const std::uint64_t key = computeTextOutlineKey(path);
    // The lookup takes only the cache mutex, so a hit never waits on textOutlineMutex.
    if (SharedTextOutline hit = lookup(textOutlineCache(), key)) {
        geometry::PipelineTiming::incrementCounter(kHit);
        return hit;
    }
    geometry::PipelineTiming::incrementCounter(kMiss);
    geometry::ScopedPipelineTiming timing("SceneBridge.buildTextPathMeshConfig.vectorize", 2000);
    const std::string content = path.getContent();
    // request.text points into content, which stays alive until this function returns.
    const TextOutlineRequest request = textOutlineRequestFor(*path.impl(), content);
    const TextOutlineLayout layout{0.0, 0.0, textOutlineAlignment(std::int32_t(path.getVerticalAlign())),
                                   textOutlineAlignment(std::int32_t(path.getHorizontalAlign()))};
    const TextDecorationFlags flags{0, 0, 0};
    // Whole-string generation runs one call at a time under this lock. The lock is released on
    // return, after the store.
    std::lock_guard<std::mutex> outlineLock(textOutlineMutex());
    auto result = std::make_shared<const TextOutlineCommands>(
        generateTextOutlineCommands(textSystemManager(), request, layout, flags));
    // An uncacheable result is still returned; it is just not stored.
    if (key != 0)
        store(textOutlineCache(), key, result);
    return result;
}

SharedTextOutline sharedGlyphOutline(const TextPath& path, const std::string& glyphBytes, std::uint32_t codepoint)
{
    const std::uint64_t key = computeGlyphOutlineKey(path, codepoint);
    if (SharedTextOutline hit = lookup(glyphOutlineCache(), key)) {
        geometry::PipelineTiming::incrementCounter(kHit);
        return hit;
    }
    geometry::PipelineTiming::incrementCounter(kMiss);
    // request.text points into glyphBytes, which the caller keeps alive through this call.
    const TextOutlineRequest request = textOutlineRequestFor(*path.impl(), glyphBytes);
    const TextOutlineLayout layout{0.0, 0.0, 0, 0};
    const TextDecorationFlags flags{0, 0, 0};
    // The library serialises its own calls, so no textOutlineMutex here.
    auto result = std::make_shared<const TextOutlineCommands>(
        generateTextOutlineCommands(textSystemManager(), request, layout, flags));
    if (key != 0)
        store(glyphOutlineCache(), key, result);
    return result;
}

TextOutlineCommands vectorizeTextOutline(const TextPath& path)
{
    // Returns a copy, so the cached entry stays unchanged.
    return *sharedTextOutline(path);
}

TextOutlineCommands vectorizeGlyphOutline(const TextPath& path, const std::string& glyphBytes, std::uint32_t codepoint)
{
    return *sharedGlyphOutline(path, glyphBytes, codepoint);
}

std::int32_t textOutlineAlignment(std::int32_t value)
{
    // Example: 1 stays 1, while 3 and -1 both become 0.
    return value >= 0 && value <= 2 ? value : 0;
}

TextOutlineRequest textOutlineRequestFor(const TextPathImpl& path, const std::string& text)
{
    TextOutlineRequest request{};
    request.fontSize = float(path.fontSize);
    request.lineHeightRatio = float(path.lineHeightRatio);
    request.track = path.trackPresent;
    request.xScale = path.xScale;
    request.widthLimit = float(path.widthLimit);
    // This pointer is valid only while text lives and is unchanged.
    request.text = text.c_str();
    request.fontId = path.fontId;
    request.bold = path.bold ? 1 : 0;
    request.oblique = float(path.oblique);
    return request;
}

} // namespace mervik::SceneBridge
