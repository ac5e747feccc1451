// SPZ block → splat arrays. The packed arrays are read straight into the output layout: positions and
// rotations through spz's bulk unpackers, the byte-valued attributes through 256-entry tables that hold
// exactly the values of the conversion formulas.
#include <RadianceLoader/GaussianSplatArrays.h>

#include <spz/Spz.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace radiance {

namespace {

constexpr float kShC0 = 0.282094806432724f;
// Points converted per block, so that a block's rotations are still in cache when they are reordered.
constexpr std::size_t kBlock = 4096;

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

void convert(const spz::PackedGaussians& packed, GaussianSplatArrays& out)
{
    const ByteTables& t = tables();
    const spz::CoordinateConverter converter = spz::converterTo(spz::CoordinateSystem::RDF);
    const std::size_t n = std::size_t(packed.numPoints);
    const int decodedCoefficients = spz::shCoefficientsForDegree(packed.shDegree);
    const int degree = std::min(packed.shDegree, 3);
    const int kept = keptShCoefficients(degree);

    out.positions.resize(3 * n);
    out.colors.resize(4 * n);
    out.scaleRotations.resize(7 * n);
    out.shCoefficients.resize(3 * std::size_t(kept) * n);

    const std::uint8_t* alphas = packed.alphas.data();
    const std::uint8_t* colors = packed.colors.data();
    const std::uint8_t* scales = packed.scales.data();
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t count = std::min(kBlock, n - first);
        spz::unpackPositions(packed, converter, first, count, out.positions.data() + 3 * first, 3);
        float* sr = out.scaleRotations.data() + 7 * first;
        spz::unpackRotations(packed, converter, first, count, sr + 3, 7);
        float* rgba = out.colors.data() + 4 * first;
        for (std::size_t i = first; i < first + count; ++i, sr += 7, rgba += 4) {
            for (int c = 0; c < 3; ++c) {
                rgba[c] = t.color[colors[3 * i + std::size_t(c)]];
                sr[c] = t.scale[scales[3 * i + std::size_t(c)]];
            }
            rgba[3] = t.opacity[alphas[i]];
            const float w = sr[6]; // x, y, z, w → w, x, y, z
            sr[6] = sr[5];
            sr[5] = sr[4];
            sr[4] = sr[3];
            sr[3] = w;
        }
    }

    if (kept == 0)
        return;
    const float* coefficientTable[15];
    for (int j = 0; j < kept; ++j)
        coefficientTable[j] = converter.sh[j] < 0 ? t.negatedSh : t.sh;
    const std::uint8_t* src = packed.sh.data();
    float* dst = out.shCoefficients.data();
    const std::size_t srcStride = 3 * std::size_t(decodedCoefficients);
    for (std::size_t i = 0; i < n; ++i, src += srcStride) {
        for (int j = 0; j < kept; ++j, dst += 3) {
            const float* table = coefficientTable[j];
            dst[0] = table[src[3 * j]];
            dst[1] = table[src[3 * j + 1]];
            dst[2] = table[src[3 * j + 2]];
        }
    }
}

} // namespace

bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out)
{
    reset(out);
    if (!bytes || size == 0)
        return false;
    try {
        const spz::PackedGaussians packed = spz::loadSpzPacked(bytes, size);
        if (packed.empty())
            return false;
        convert(packed, out);
        out.splatCount = packed.numPoints;
        out.shDegree = std::min(packed.shDegree, 3);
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
