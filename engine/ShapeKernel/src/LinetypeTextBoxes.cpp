/*
 * Builds placeholder character-box outlines for linetype text and shares them through a
 * process-wide cache. textBoxMetrics turns a shape scale and an optional style into box height,
 * width, slant and advance. appendTextBoxOutline emits one closed box per byte that is not a
 * space. cachedTextBoxOutline keys its result on the text plus the exact bits of every metric and
 * builds the outline outside the lock on a miss. The cache then keeps whichever equal entry
 * arrived first, and since entries are never removed, returned references stay valid.
 */
#include "LinetypeTextBoxes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mervik::geometry::detail {

TextBoxMetrics textBoxMetrics(double shapeScale, const LinetypeApplier::TextStyleInfo* style)
{
    TextBoxMetrics m;
    // A missing style, or a height at or below 1e-6, counts as 1.0; the absolute shape scale is
    // floored at 1e-6 so the height is never zero. Example: scale 2 and style height 2.5 give
    // height 5 and unscaled width 3; with width factor 0.8 and tracking 1 the width is 2.4 and the
    // advance 3.
    const double styleHeight = style && style->height > 1e-6 ? style->height : 1.0;
    m.height = styleHeight * std::max(std::fabs(shapeScale), 1e-6);
    const double w0 = 0.6 * m.height;
    const double factor = style && std::fabs(style->widthFactor) > 1e-6 ? style->widthFactor : 1.0;
    // A product under 1e-6, which includes any negative width factor, falls back to the unscaled
    // width.
    m.width = factor * w0 < 1e-6 ? w0 : factor * w0;
    m.slant = style ? std::tan(style->obliqueAngle) : 0.0;
    // Tracking at or below 1e-6 counts as 1; the factor 1.25 leaves a quarter of a box width
    // between cells.
    const double tracking = style && style->trackingFactor > 1e-6 ? style->trackingFactor : 1.0;
    m.advance = 1.25 * tracking * m.width;
    m.vertical = style && style->vertical;
    return m;
}

void appendTextBoxOutline(std::string_view text, const TextBoxMetrics& m, std::vector<Point2d>& out)
{
    // Each box runs from 0.2 of the height below the baseline to 0.8 above, with its left and
    // right sides shifted by the slant at those two heights.
    const double x0 = -0.2 * m.height * m.slant;
    const double x1 = 0.8 * m.height * m.slant + m.width;
    const double y0 = -0.2 * m.height;
    const double y1 = 0.8 * m.height;
    auto box = [&](double cell) {
        const double dx = m.vertical ? 0.0 : cell;
        const double dy = m.vertical ? cell : 0.0;
        out.push_back({x0 + dx, y0 + dy});
        out.push_back({x1 + dx, y0 + dy});
        out.push_back({x1 + dx, y1 + dy});
        out.push_back({x0 + dx, y1 + dy});
        out.push_back({x0 + dx, y0 + dy});
    };
    if (text.empty()) {
        box(0.0);
        return;
    }
    // Cells are placed by byte index, so a space leaves a gap: "A B" with advance 3 puts boxes at
    // 0 and 6. Vertical text steps along +y instead of +x.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ')
            box(double(i) * m.advance);
}

namespace {

// Exact bit pattern, with -0.0 folded onto 0.0.
std::uint64_t keyBits(double value)
{
    // -0.0 == 0.0 is true, so this stores +0.0 and both zeros key and hash alike.
    if (value == 0.0)
        value = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct TextBoxKey
{
    std::string text;
    bool vertical = false;
    std::uint64_t height = 0, width = 0, slant = 0, advance = 0;

    bool matches(std::string_view t, const TextBoxMetrics& m) const
    {
        return text == t && vertical == m.vertical && height == keyBits(m.height) && width == keyBits(m.width) &&
               slant == keyBits(m.slant) && advance == keyBits(m.advance);
    }
};

struct TextBoxEntry
{
    TextBoxKey key;
    std::vector<Point2d> outline;
};

// Distinct keys may share a hash; findLocked separates them by comparing full keys within the
// bucket.
std::size_t hashKey(std::string_view text, const TextBoxMetrics& m)
{
    std::size_t h = std::hash<std::string_view>()(text);
    for (std::uint64_t v : {keyBits(m.height), keyBits(m.width), keyBits(m.slant), keyBits(m.advance),
                            std::uint64_t(m.vertical)})
        h = (h ^ std::hash<std::uint64_t>()(v)) * 0x9E3779B97F4A7C15ull;
    return h;
}

// Entries are immutable once inserted and never removed, so a found entry is read unlocked.
class TextBoxCache
{
public:
    const TextBoxEntry* find(std::size_t hash, std::string_view text, const TextBoxMetrics& m)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return findLocked(hash, text, m);
    }
    // Keeps the entry already there when an equal key arrived meanwhile.
    const TextBoxEntry* insert(std::size_t hash, std::unique_ptr<TextBoxEntry> entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Metrics rebuilt from the stored bits round-trip exactly, so the duplicate check compares
        // the same way find does. When two threads both missed and built the same outline, the
        // later one's entry is destroyed here and both get the first.
        const TextBoxMetrics m = metricsOf(*entry);
        if (const TextBoxEntry* existing = findLocked(hash, entry->key.text, m))
            return existing;
        // unique_ptr keeps each entry at a fixed address while the map rehashes or the bucket
        // grows, which is what lets callers hold the returned outline reference.
        auto& bucket = m_buckets[hash];
        bucket.push_back(std::move(entry));
        return bucket.back().get();
    }

private:
    static TextBoxMetrics metricsOf(const TextBoxEntry& e)
    {
        auto value = [](std::uint64_t bits) {
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        };
        return {value(e.key.height), value(e.key.width), value(e.key.slant), value(e.key.advance), e.key.vertical};
    }
    const TextBoxEntry* findLocked(std::size_t hash, std::string_view text, const TextBoxMetrics& m) const
    {
        const auto it = m_buckets.find(hash);
        if (it == m_buckets.end())
            return nullptr;
        for (const auto& entry : it->second)
            if (entry->key.matches(text, m))
                return entry.get();
        return nullptr;
    }

    std::mutex m_mutex;
    std::unordered_map<std::size_t, std::vector<std::unique_ptr<TextBoxEntry>>> m_buckets;
};

TextBoxCache& textBoxCache()
{
    // Function-local static: constructed once, thread-safely, on first use.
    static TextBoxCache cache;
    return cache;
}

} // namespace

const std::vector<Point2d>& cachedTextBoxOutline(std::string_view text, const TextBoxMetrics& m)
{
    TextBoxCache& cache = textBoxCache();
    const std::size_t hash = hashKey(text, m);
    if (const TextBoxEntry* hit = cache.find(hash, text, m))
        return hit->outline;
    // The outline is built outside the lock, so concurrent misses may each build one; insert
    // decides which copy survives.
    auto entry = std::make_unique<TextBoxEntry>();
    entry->key = {std::string(text), m.vertical, keyBits(m.height), keyBits(m.width), keyBits(m.slant),
                  keyBits(m.advance)};
    appendTextBoxOutline(text, m, entry->outline);
    return cache.insert(hash, std::move(entry))->outline;
}

} // namespace mervik::geometry::detail
