// SPZ block → splat arrays. The decoder's chunks go straight into the output layout, without the packed
// arrays: positions and rotations through spz's bulk unpackers, the byte-valued attributes through
// 256-entry tables that hold exactly the values of the conversion formulas.
#include <RadianceLoader/GaussianSplatArrays.h>

#include <spz/Spz.h>

#include <algorithm>
#include <cmath>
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

// Converts each chunk of stored points straight into its place in the arrays.
class ArraysSink : public spz::ChunkSink
{
public:
    explicit ArraysSink(GaussianSplatArrays& out)
        : m_out(out), m_tables(tables()), m_converter(spz::converterTo(spz::CoordinateSystem::RDF))
    {
    }

    bool begin(const spz::SpzInfo& info) override
    {
        m_info = info;
        const std::size_t n = std::size_t(info.numPoints);
        m_degree = std::min(info.shDegree, 3);
        m_kept = keptShCoefficients(m_degree);
        m_decoded = spz::shCoefficientsForDegree(info.shDegree);
        for (int j = 0; j < m_kept; ++j)
            m_coefficientTable[j] = m_converter.sh[j] < 0 ? m_tables.negatedSh : m_tables.sh;
        m_out.positions.resize(3 * n);
        m_out.colors.resize(4 * n);
        m_out.scaleRotations.resize(7 * n);
        m_out.shCoefficients.resize(3 * std::size_t(m_kept) * n);
        return true;
    }

    void chunk(spz::Attribute attribute, std::size_t first, std::size_t count, const std::uint8_t* bytes) override
    {
        switch (attribute) {
        case spz::Attribute::Positions:
            spz::unpackPositions(m_info, m_converter, bytes, count, m_out.positions.data() + 3 * first, 3);
            break;
        case spz::Attribute::Alphas: {
            float* rgba = m_out.colors.data() + 4 * first;
            for (std::size_t i = 0; i < count; ++i)
                rgba[4 * i + 3] = m_tables.opacity[bytes[i]];
            break;
        }
        case spz::Attribute::Colors:
            spread(bytes, count, m_tables.color, m_out.colors.data() + 4 * first, 4);
            break;
        case spz::Attribute::Scales:
            spread(bytes, count, m_tables.scale, m_out.scaleRotations.data() + 7 * first, 7);
            break;
        case spz::Attribute::Rotations: {
            float* sr = m_out.scaleRotations.data() + 7 * first;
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
        case spz::Attribute::Sh: {
            float* dst = m_out.shCoefficients.data() + 3 * std::size_t(m_kept) * first;
            const std::size_t stride = 3 * std::size_t(m_decoded);
            for (std::size_t i = 0; i < count; ++i, bytes += stride)
                for (int j = 0; j < m_kept; ++j, dst += 3) {
                    const float* table = m_coefficientTable[j];
                    dst[0] = table[bytes[3 * j]];
                    dst[1] = table[bytes[3 * j + 1]];
                    dst[2] = table[bytes[3 * j + 2]];
                }
            break;
        }
        }
    }

    int degree() const { return m_degree; }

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

    GaussianSplatArrays& m_out;
    const ByteTables& m_tables;
    const spz::CoordinateConverter m_converter;
    spz::SpzInfo m_info;
    int m_degree = 0, m_kept = 0, m_decoded = 0;
    const float* m_coefficientTable[15] = {};
};

} // namespace

bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out)
{
    reset(out);
    if (!bytes || size == 0)
        return false;
    try {
        ArraysSink sink(out);
        if (!spz::decodeSpzChunks(bytes, size, sink)) {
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
