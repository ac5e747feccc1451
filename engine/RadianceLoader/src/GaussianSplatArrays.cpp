// SPZ block → splat arrays or payload words. The decoder's chunks go straight into the output layout,
// without the packed arrays: positions and rotations through spz's bulk unpackers, the byte-valued
// attributes through 256-entry tables that hold exactly the values of the conversion formulas.
#include <RadianceLoader/GaussianSplatArrays.h>

#include "HugePages.h"
#include "ParallelWork.h"
#include "ShPacking.h"

#include <spz/Spz.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace radiance {

namespace {

constexpr float kShC0 = 0.282094806432724f;

struct ByteTables
{
    float color[256];
    float opacity[256];
    float scale[256];
    float sh[256];
    float negatedSh[256];

    ByteTables()
    {
        for (int v = 0; v < 256; ++v) {
            const std::uint8_t b = std::uint8_t(v);
            color[v] = spz::colorDcFromByte(b) * kShC0 + 0.5f;
            opacity[v] = 1.0f / (1.0f + std::exp(-spz::alphaLogitFromByte(b)));
            scale[v] = std::exp(spz::logScaleFromByte(b));
            sh[v] = spz::shFromByte(b);
            negatedSh[v] = -sh[v];
        }
    }
};

const ByteTables& tables()
{
    static const ByteTables t;
    return t;
}

void reset(GaussianSplatArrays& out)
{
    out = GaussianSplatArrays{};
}

spz::ParallelRunner runnerOn(GaussianThreadPool* pool)
{
    if (!pool)
        return {};
    return [pool](std::size_t count, const std::function<void(std::size_t)>& task) { runParallel(pool, count, task); };
}

// Where the converted values go: three float regions with per-splat strides 3, 4 and 7, and the SH
// either as floats (3 × kept per splat) or as packed words (16 per splat) for a degree in use.
struct SplatTargets
{
    float* positions = nullptr;
    float* colors = nullptr;
    float* scaleRotations = nullptr;
    float* sh = nullptr;
    unsigned char* packedSh = nullptr;
    int packedDegree = 0;
};

// Converts each chunk of stored points straight into its place in the targets, which prepare() sets
// once the header is known. Chunks of different attributes may arrive at the same time.
class SplatSink : public spz::ChunkSink
{
public:
    SplatSink() : m_tables(tables()), m_converter(spz::converterTo(spz::CoordinateSystem::RDF)) {}

    bool begin(const spz::SpzInfo& info) override
    {
        m_info = info;
        m_degree = std::min(info.shDegree, 3);
        m_kept = keptShCoefficients(m_degree);
        m_decoded = spz::shCoefficientsForDegree(info.shDegree);
        for (int j = 0; j < m_kept; ++j)
            m_coefficientTable[j] = m_converter.sh[j] < 0 ? m_tables.negatedSh : m_tables.sh;
        return prepare(info, m_targets);
    }

    void chunk(spz::Attribute attribute, std::size_t first, std::size_t count, const std::uint8_t* bytes) override
    {
        switch (attribute) {
        case spz::Attribute::Positions: {
            float* xyz = m_targets.positions + 3 * first;
            spz::unpackPositions(m_info, m_converter, bytes, count, xyz, 3);
            if (m_trackBounds)
                extendBounds(xyz, count);
            break;
        }
        case spz::Attribute::Alphas: {
            float* rgba = m_targets.colors + 4 * first;
            for (std::size_t i = 0; i < count; ++i)
                rgba[4 * i + 3] = m_tables.opacity[bytes[i]];
            break;
        }
        case spz::Attribute::Colors:
            spread(bytes, count, m_tables.color, m_targets.colors + 4 * first, 4);
            break;
        case spz::Attribute::Scales:
            spread(bytes, count, m_tables.scale, m_targets.scaleRotations + 7 * first, 7);
            break;
        case spz::Attribute::Rotations: {
            float* sr = m_targets.scaleRotations + 7 * first;
            spz::unpackRotations(m_info, m_converter, bytes, count, sr + 3, 7);
            for (std::size_t i = 0; i < count; ++i, sr += 7) {
                const float w = sr[6]; // x, y, z, w → w, x, y, z
                sr[6] = sr[5];
                sr[5] = sr[4];
                sr[4] = sr[3];
                sr[3] = w;
            }
            break;
        }
        case spz::Attribute::Sh:
            if (m_targets.sh)
                shToFloats(first, count, bytes);
            if (m_targets.packedSh)
                shToWords(first, count, bytes);
            break;
        }
    }

    // Every attribute but the positions (whose bounds are gathered) is written by point alone.
    bool takesConcurrentChunks(spz::Attribute attribute) const override
    {
        return attribute != spz::Attribute::Positions;
    }

    int degree() const { return m_degree; }
    const spz::SpzInfo& info() const { return m_info; }

    // Bounds of the positions delivered so far (valid once a set with points was decoded).
    void trackBounds() { m_trackBounds = true; }
    void bounds(double out[6]) const
    {
        for (int k = 0; k < 3; ++k) {
            out[k] = m_min[k];
            out[3 + k] = m_max[k];
        }
    }

protected:
    // Sets the targets for the checked header; false stops the decoding.
    virtual bool prepare(const spz::SpzInfo& info, SplatTargets& targets) = 0;

    int keptCoefficients() const { return m_kept; }

private:
    // Three byte values per point through a table into out[0..2] of each point's stride.
    static void spread(const std::uint8_t* bytes, std::size_t count, const float* table, float* out, std::size_t stride)
    {
        for (std::size_t i = 0; i < count; ++i, bytes += 3, out += stride) {
            out[0] = table[bytes[0]];
            out[1] = table[bytes[1]];
            out[2] = table[bytes[2]];
        }
    }

    // The kept coefficient triplets of one stored point, as floats.
    void shValues(const std::uint8_t* bytes, float* dst) const
    {
        for (int j = 0; j < m_kept; ++j, dst += 3) {
            const float* table = m_coefficientTable[j];
            dst[0] = table[bytes[3 * j]];
            dst[1] = table[bytes[3 * j + 1]];
            dst[2] = table[bytes[3 * j + 2]];
        }
    }

    void shToFloats(std::size_t first, std::size_t count, const std::uint8_t* bytes) const
    {
        float* dst = m_targets.sh + 3 * std::size_t(m_kept) * first;
        const std::size_t stride = 3 * std::size_t(m_decoded);
        for (std::size_t i = 0; i < count; ++i, bytes += stride, dst += 3 * m_kept)
            shValues(bytes, dst);
    }

    void shToWords(std::size_t first, std::size_t count, const std::uint8_t* bytes) const
    {
        const int used = keptShCoefficients(m_targets.packedDegree);
        const std::size_t stride = 3 * std::size_t(m_decoded);
        unsigned char* dst = m_targets.packedSh + first * kPackedShWords * 4;
        float values[45];
        std::uint32_t words[kPackedShWords];
        for (std::size_t i = 0; i < count; ++i, bytes += stride, dst += kPackedShWords * 4) {
            shValues(bytes, values);
            detail::packShSplat(values, m_kept, used, words);
            std::memcpy(dst, words, sizeof words);
        }
    }

    void extendBounds(const float* xyz, std::size_t count)
    {
        std::size_t i = 0;
        if (!m_boundsStarted && count > 0) {
            for (int k = 0; k < 3; ++k)
                m_min[k] = m_max[k] = xyz[k];
            m_boundsStarted = true;
            i = 1;
        }
        for (; i < count; ++i)
            for (int k = 0; k < 3; ++k) {
                const float v = xyz[3 * i + k];
                m_min[k] = v < m_min[k] ? v : m_min[k];
                m_max[k] = v > m_max[k] ? v : m_max[k];
            }
    }

    const ByteTables& m_tables;
    const spz::CoordinateConverter m_converter;
    spz::SpzInfo m_info;
    SplatTargets m_targets;
    int m_degree = 0, m_kept = 0, m_decoded = 0;
    const float* m_coefficientTable[15] = {};
    bool m_trackBounds = false, m_boundsStarted = false; // positions arrive on one thread at a time
    float m_min[3] = {}, m_max[3] = {};
};

// Sizes the arrays for the header; the large ones are advised to huge pages before their first write.
class ArraysSink : public SplatSink
{
public:
    explicit ArraysSink(GaussianSplatArrays& out) : m_out(out) {}

private:
    bool prepare(const spz::SpzInfo& info, SplatTargets& targets) override
    {
        const std::size_t n = std::size_t(info.numPoints);
        targets.positions = sized(m_out.positions, 3 * n);
        targets.colors = sized(m_out.colors, 4 * n);
        targets.scaleRotations = sized(m_out.scaleRotations, 7 * n);
        targets.sh = sized(m_out.shCoefficients, 3 * std::size_t(keptCoefficients()) * n);
        return true;
    }

    static float* sized(std::vector<float>& v, std::size_t count)
    {
        detail::resizeFresh(v, count);
        return v.data();
    }

    GaussianSplatArrays& m_out;
};

// Writes into payload words the caller sized for the header it read before.
class PayloadSink : public SplatSink
{
public:
    PayloadSink(float* out, int degree, std::int32_t splatCount, std::int32_t keptDegree)
        : m_out(out), m_degree(degree), m_splatCount(splatCount), m_keptDegree(keptDegree)
    {
    }

private:
    bool prepare(const spz::SpzInfo& info, SplatTargets& targets) override
    {
        if (info.numPoints != m_splatCount || std::min(info.shDegree, 3) != m_keptDegree)
            return false;
        const std::size_t n = std::size_t(info.numPoints);
        targets.positions = m_out;
        targets.colors = m_out + 3 * n;
        targets.scaleRotations = m_out + 7 * n;
        if (keptShCoefficients(m_degree) > 0) {
            targets.packedSh = reinterpret_cast<unsigned char*>(m_out + 14 * n);
            targets.packedDegree = m_degree;
            // A set without SH delivers no SH chunks: its words are all 0.
            if (keptCoefficients() == 0)
                std::memset(targets.packedSh, 0, n * kPackedShWords * 4);
        }
        return true;
    }

    float* m_out;
    const int m_degree;
    const std::int32_t m_splatCount, m_keptDegree;
};

} // namespace

bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out, GaussianThreadPool* pool)
{
    reset(out);
    if (!bytes || size == 0)
        return false;
    try {
        ArraysSink sink(out);
        if (!spz::decodeSpzChunks(bytes, size, sink, runnerOn(pool))) {
            reset(out);
            return false;
        }
        out.splatCount = std::int32_t(out.colors.size() / 4);
        out.shDegree = sink.degree();
    } catch (const std::bad_alloc&) {
        reset(out);
        return false;
    }
    return true;
}

bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out)
{
    return convertSpzToArrays(bytes, size, out, nullptr);
}

bool readSpzBlockHeader(const std::uint8_t* bytes, std::size_t size, std::int32_t& splatCount, std::int32_t& shDegree)
{
    spz::SpzInfo info;
    if (!bytes || size == 0 || !spz::readSpzInfo(bytes, size, info) || info.numPoints <= 0)
        return false;
    splatCount = info.numPoints;
    shDegree = std::min(info.shDegree, 3);
    return true;
}

std::string describeSpzBlockTruncation(const std::uint8_t* bytes, std::size_t size)
{
    return spz::describeSpzTruncation(bytes, size);
}

bool writeSpzPayload(const std::uint8_t* bytes, std::size_t size, int degree, float* out, std::uint64_t floatCount,
                     double bounds[6], GaussianThreadPool* pool, const SpzInputRelease& releaseInput)
{
    std::int32_t splatCount = 0, keptDegree = 0;
    if (!out || !readSpzBlockHeader(bytes, size, splatCount, keptDegree)
        || floatCount != splatPayloadFloatCount(std::uint64_t(splatCount), degree))
        return false;
    try {
        PayloadSink sink(out, degree, splatCount, keptDegree);
        if (bounds)
            sink.trackBounds();
        if (!spz::decodeSpzChunks(bytes, size, sink, runnerOn(pool), releaseInput))
            return false;
        if (bounds)
            sink.bounds(bounds);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool hasConsistentSizes(const GaussianSplatArrays& a)
{
    if (a.splatCount <= 0)
        return false;
    const std::size_t n = std::size_t(a.splatCount);
    if (a.positions.size() != 3 * n || a.colors.size() != 4 * n || a.scaleRotations.size() != 7 * n)
        return false;
    if (a.shDegree >= 1 && a.shDegree <= 3)
        return a.shCoefficients.size() == 3 * std::size_t(keptShCoefficients(a.shDegree)) * n;
    return a.shCoefficients.empty();
}

} // namespace radiance
