// The float words of one node payload: the three float regions copied as they are, then the SH of
// each splat packed into 16 words.
#include <RadianceLoader/GaussianSplatArrays.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace radiance {

namespace {

constexpr float kMaxRB = 2047.0f;
constexpr float kMaxG = 1023.0f;

std::uint32_t quantise(float x, float s, float maximum)
{
    const float q = std::floor((x / s * 0.5f + 0.5f) * maximum + 0.5f);
    if (!(q > 0.0f)) // NaN from non-finite input packs like the lowest value
        return 0;
    return std::uint32_t(std::min(q, maximum));
}

// One splat: coefficients holds `available` triplets; `used` (3, 8 or 15) are packed.
void packSplat(const float* coefficients, int available, int used, std::uint32_t words[kPackedShWords])
{
    std::fill(words, words + kPackedShWords, 0u);
    const int copied = std::min(available, used);
    float s = 0.0f;
    for (int k = 0; k < 3 * copied; ++k)
        s = std::max(s, std::fabs(coefficients[k]));
    if (!(s > 0.0f))
        return;
    std::memcpy(&words[0], &s, sizeof s);
    for (int j = 0; j < used; ++j) {
        const float r = j < copied ? coefficients[3 * j] : 0.0f;
        const float g = j < copied ? coefficients[3 * j + 1] : 0.0f;
        const float b = j < copied ? coefficients[3 * j + 2] : 0.0f;
        words[1 + j] = ((quantise(r, s, kMaxRB) << 10 | quantise(g, s, kMaxG)) << 11) | quantise(b, s, kMaxRB);
    }
}

// Calls sink(i, words) for every splat, in order.
template <class Sink>
void forEachPackedSplat(const GaussianSplatArrays& arrays, int degree, Sink&& sink)
{
    const std::size_t n = std::size_t(std::max(arrays.splatCount, 0));
    const int used = keptShCoefficients(degree);
    const int available = arrays.shCoefficients.empty() ? 0 : keptShCoefficients(arrays.shDegree);
    std::uint32_t words[kPackedShWords] = {};
    const float* coefficients = arrays.shCoefficients.data();
    for (std::size_t i = 0; i < n; ++i, coefficients += 3 * available) {
        if (used > 0 && available > 0)
            packSplat(coefficients, available, used, words);
        sink(i, words);
    }
}

} // namespace

void packSphericalHarmonics(const GaussianSplatArrays& arrays, int degree, std::uint32_t* out)
{
    forEachPackedSplat(arrays, degree, [out](std::size_t i, const std::uint32_t* words) {
        std::memcpy(out + i * kPackedShWords, words, kPackedShWords * sizeof *words);
    });
}

std::uint64_t splatPayloadFloatCount(std::uint64_t splatCount, int degree)
{
    return splatCount * (14 + (keptShCoefficients(degree) > 0 ? kPackedShWords : 0));
}

void writeSplatPayload(const GaussianSplatArrays& arrays, int degree, float* out)
{
    const std::size_t n = std::size_t(arrays.splatCount);
    std::memcpy(out, arrays.positions.data(), 3 * n * sizeof(float));
    std::memcpy(out + 3 * n, arrays.colors.data(), 4 * n * sizeof(float));
    std::memcpy(out + 7 * n, arrays.scaleRotations.data(), 7 * n * sizeof(float));
    if (keptShCoefficients(degree) == 0)
        return;
    // The words are integers in a float buffer: copied as bytes, never through a float.
    unsigned char* sh = reinterpret_cast<unsigned char*>(out + 14 * n);
    forEachPackedSplat(arrays, degree, [sh](std::size_t i, const std::uint32_t* words) {
        std::memcpy(sh + i * kPackedShWords * 4, words, kPackedShWords * 4);
    });
}

} // namespace radiance
