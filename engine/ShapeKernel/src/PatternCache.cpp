/*
 * Builds the keys of the two pattern caches and holds the caches themselves. A KeyWriter turns
 * every input field into little-endian bytes in a fixed order, then hashes those bytes with FNV-1a
 * under a seed for each cache, or with the test hook when one is set. Each cache is a
 * function-local LruCache: a list kept in use order plus a hash-to-iterator index, both guarded by
 * one mutex. The pattern code builds a key, tries a lookup, and on a miss computes the result and
 * stores it under that same key.
 */
#include "PatternCache.h"

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

namespace mervik::geometry::hatch {
namespace {

constexpr std::uint64_t kHatchLineSeed = 0x8c9aef585f433aafull;
constexpr std::uint64_t kPatternMeshSeed = 0xd057eb1a3107f5bull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// XORs in each byte, then multiplies by the prime, wrapping modulo 2^64. An empty byte string
// yields the seed unchanged.
std::uint64_t fnv1a(std::uint64_t seed, std::string_view bytes)
{
    std::uint64_t h = seed;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

// Null selects fnv1a in finish; setPatternCacheHashForTesting swaps it.
std::atomic<PatternCacheHash> g_hash{nullptr};

// Every field as its little-endian bytes.
class KeyWriter
{
public:
    explicit KeyWriter(std::size_t reserve) { m_bytes.reserve(reserve); }

    // Low byte first, whatever the host order: 0x01020304 is written as 04 03 02 01.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // Sign-extended to 32 bits, so -1 is written as FF FF FF FF.
    void i16(std::int16_t v) { i32(v); }
    void flag(bool v) { u32(v ? 1u : 0u); }
    // Sizes are written as 32 bits.
    void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
    // The raw bit pattern is written, so 0.0 and -0.0 produce different keys.
    void real(double v)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void point(const Point2d& p)
    {
        real(p.x);
        real(p.y);
    }
    void point(const Point3d& p)
    {
        real(p.x);
        real(p.y);
        real(p.z);
    }
    void vector(const Vector3d& v)
    {
        real(v.x);
        real(v.y);
        real(v.z);
    }
    // The count comes before the points, so outer [a,b] with hole [c] gives bytes different from
    // [a] with [b,c].
    template <class P>
    void loop(const std::vector<P>& points)
    {
        count(points.size());
        for (const P& p : points)
            point(p);
    }
    template <class P>
    void loops(const std::vector<P>& outer, const std::vector<std::vector<P>>& holes)
    {
        loop(outer);
        count(holes.size());
        for (const auto& h : holes)
            loop(h);
    }
    void holeTypes(const HatchDiscretizer::PatternParams& p)
    {
        const auto types = p.holeLoopTypesView();
        count(types.size());
        for (const std::uint32_t t : types)
            u32(t);
    }
    // For each family: five reals, then its dash count and its dashes.
    void lines(const HatchDiscretizer::PatternParams& p)
    {
        count(p.patternLineCount());
        for (const HatchLine& line : p.patternLinesView()) {
            real(line.angleRadians());
            real(line.baseX());
            real(line.baseY());
            real(line.offsetX());
            real(line.offsetY());
            count(line.dashCount());
            for (const double dash : line.dashesView())
                real(dash);
        }
    }
    // The fields both keys share, from `tolerance` to `maxLinesPerFamily`.
    void common(const HatchDiscretizer::PatternParams& p)
    {
        real(p.tolerance);
        i32(p.boundaryMode);
        vector(p.normal);
        point(p.planeOrigin);
        vector(p.planeXAxis);
        vector(p.planeYAxis);
        i32(p.fillStyle);
        u32(p.outerLoopType);
        holeTypes(p);
        real(p.patternScale);
        real(p.patternAngle);
        point(p.patternOrigin);
        real(p.uvScale);
        i32(p.algorithm);
        flag(p.collectSweepDiagnostics);
        flag(p.forcePointInstances);
        i32(p.patternLineWeight);
        flag(p.skipLineWeightMesh);
        real(p.densityPercent);
        u64(p.maxSegments);
        u64(p.maxLinesPerFamily);
    }
    // patternCounterRotation .. strictDensityCheck, in the order of both keys.
    void evaluation(const HatchDiscretizer::PatternParams& p)
    {
        real(p.patternCounterRotation);
        u32(p.maxHatchLines);
        u32(p.contextId);
        real(p.resolution);
        flag(p.adaptiveTolerance);
        flag(p.recenterLoops);
        flag(p.skipDensityCheck);
        flag(p.ignoreBoundaryPointLimit);
        u32(p.maxBoundaryPoints);
        flag(p.strictDensityCheck);
    }

    // Moves the bytes into the key, so a writer serves exactly one key.
    PatternCacheKey finish(std::uint64_t seed)
    {
        const PatternCacheHash custom = g_hash.load(std::memory_order_relaxed);
        PatternCacheKey key;
        key.hash = custom ? custom(seed, m_bytes) : fnv1a(seed, m_bytes);
        key.bytes = std::move(m_bytes);
        return key;
    }

private:
    std::string m_bytes;
};

// A reservation hint only. Example: 10 outer points, one 4-point hole and one family with 2 dashes
// give 15 * sizeof(P) + 8 * 8 + 512 bytes.
template <class P>
std::size_t keySizeEstimate(const std::vector<P>& outer, const std::vector<std::vector<P>>& holes,
                            const HatchDiscretizer::PatternParams& p)
{
    std::size_t n = outer.size();
    for (const auto& h : holes)
        n += h.size() + 1;
    std::size_t dashes = 0;
    for (const HatchLine& line : p.patternLinesView())
        dashes += line.dashCount() + 6;
    return n * sizeof(P) + dashes * 8 + 512;
}

// The index is keyed by hash alone, so each hash value holds at most one entry. The list runs
// least to most recently used, and a lookup or store moves its entry to the back.
template <class Value, std::size_t Capacity>
class LruCache
{
public:
    // Hands the stored value to read(value) under the lock.
    template <class Read>
    bool lookup(const PatternCacheKey& key, Read&& read)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_index.find(key.hash);
        // A matching hash with different bytes counts as a miss.
        if (it == m_index.end() || it->second->bytes != key.bytes)
            return false;
        // read runs under the lock, so the value is copied out before another thread can overwrite
        // or evict it. read must not call this cache again, because the mutex is not recursive.
        read(it->second->value);
        // splice keeps list iterators valid, so the index still points at the moved entry.
        m_entries.splice(m_entries.end(), m_entries, it->second);
        return true;
    }

    void store(const PatternCacheKey& key, Value value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_index.find(key.hash);
        if (it != m_index.end()) {
            // Same key, or a colliding one: the newer inputs take the entry.
            it->second->bytes = key.bytes;
            it->second->value = std::move(value);
            m_entries.splice(m_entries.end(), m_entries, it->second);
            return;
        }
        m_entries.push_back(Entry{key.hash, key.bytes, std::move(value)});
        m_index.emplace(key.hash, std::prev(m_entries.end()));
        // Evicts from the front, the least recently used entry. With capacity 256, the 257th
        // distinct hash pushes out the oldest entry.
        while (m_entries.size() > Capacity) {
            m_index.erase(m_entries.front().hash);
            m_entries.pop_front();
        }
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index.clear();
        m_entries.clear();
    }

    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    struct Entry
    {
        std::uint64_t hash;
        std::string bytes;
        Value value;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries; // least recently used first
    std::unordered_map<std::uint64_t, typename std::list<Entry>::iterator> m_index;
};

struct HatchLines
{
    std::vector<HatchDiscretizer::StrokeSegment2d> segments;
    std::vector<Point2d> dots;
};

// Constructed on first use; C++ makes initialisation of function-local statics thread-safe.
LruCache<HatchLines, kHatchLineCacheCapacity>& hatchLineCache()
{
    static LruCache<HatchLines, kHatchLineCacheCapacity> cache;
    return cache;
}

LruCache<HatchDiscretizer::PatternResult3d, kPatternMeshCacheCapacity>& patternMeshCache()
{
    static LruCache<HatchDiscretizer::PatternResult3d, kPatternMeshCacheCapacity> cache;
    return cache;
}

} // namespace

// The byte order of the fields defines the key. This key holds the caller's loops and parameters
// and ends with the three extra fields and the pattern lines.
PatternCacheKey hatchLineCacheKey(const Loop& outer, const std::vector<Loop>& holes,
                                  const HatchDiscretizer::PatternParams& p)
{
    KeyWriter w(keySizeEstimate(outer, holes, p));
    w.loops(outer, holes);
    w.common(p);
    w.evaluation(p);
    w.i16(p.contextVariant);
    w.u32(p.adaptiveToleranceMinPoints);
    w.flag(p.useLoopCompatTypes);
    w.lines(p);
    return w.finish(kHatchLineSeed);
}

// Unlike the line key, this adds solidFill before the common fields and the hatch-line cache flag
// after them, and its seed differs.
PatternCacheKey patternMeshCacheKey(const Loop3d& outer, const std::vector<Loop3d>& holes,
                                    const HatchDiscretizer::PatternParams& p)
{
    KeyWriter w(keySizeEstimate(outer, holes, p));
    w.loops(outer, holes);
    w.flag(p.solidFill);
    w.common(p);
    w.flag(p.useHatchLineCache);
    w.flag(p.useLoopCompatTypes);
    w.evaluation(p);
    // Both change the result, so they belong in this key as well.
    w.i16(p.contextVariant);
    w.u32(p.adaptiveToleranceMinPoints);
    w.lines(p);
    return w.finish(kPatternMeshSeed);
}

bool lookupHatchLines(const PatternCacheKey& key, std::vector<HatchDiscretizer::StrokeSegment2d>& segments,
                      std::vector<Point2d>& dots)
{
    // Copies out, so the stored entry stays intact for later hits.
    return hatchLineCache().lookup(key, [&](const HatchLines& value) {
        segments.assign(value.segments.begin(), value.segments.end());
        dots.assign(value.dots.begin(), value.dots.end());
    });
}

void storeHatchLines(const PatternCacheKey& key, std::vector<HatchDiscretizer::StrokeSegment2d> segments,
                     std::vector<Point2d> dots)
{
    hatchLineCache().store(key, HatchLines{std::move(segments), std::move(dots)});
}

bool lookupPatternMesh(const PatternCacheKey& key, HatchDiscretizer::PatternResult3d& result)
{
    return patternMeshCache().lookup(key, [&](const HatchDiscretizer::PatternResult3d& value) { result = value; });
}

void storePatternMesh(const PatternCacheKey& key, HatchDiscretizer::PatternResult3d result)
{
    patternMeshCache().store(key, std::move(result));
}

std::size_t hatchLineCacheSize()
{
    return hatchLineCache().size();
}

std::size_t patternMeshCacheSize()
{
    return patternMeshCache().size();
}

void setPatternCacheHashForTesting(PatternCacheHash hash)
{
    g_hash.store(hash, std::memory_order_relaxed);
}

} // namespace mervik::geometry::hatch

// Drops every entry of the line cache under its lock.
void HatchDiscretizer::clearPatternHatchLineCache()
{
    mervik::geometry::hatch::hatchLineCache().clear();
}

void HatchDiscretizer::clearPatternMeshCache()
{
    mervik::geometry::hatch::patternMeshCache().clear();
}
