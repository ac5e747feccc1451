// The float words of one node payload: the three float regions copied as they are, then the SH of
// each splat packed into 16 words.
#include <RadianceLoader/GaussianSplatArrays.h>

#include "ParallelWork.h"
#include "ShPacking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace radiance {

namespace {

constexpr float kMaxRB = 2047.0f;
constexpr float kMaxG = 1023.0f;
// Splats per parallel packing range.
constexpr std::size_t kPackGrain = 16384;

#if defined(__SSE2__)

// q = clamp(floor((x / s × 0.5 + 0.5) × M + 0.5), 0, M) for four values at once, with the same float
// operations in the same order as the scalar form, so the words are bit for bit the same. For y ≥ 1,
// min(floor(y), M) is trunc(min(y, M)); below 1 (and for NaN) the result is 0.
inline __m128i quantise4(__m128 x, __m128 s, __m128 maximum)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_div_ps(x, s), half), half), maximum), half);
    const __m128i q = _mm_cvttps_epi32(_mm_min_ps(y, maximum));
    return _mm_and_si128(q, _mm_castps_si128(_mm_cmpge_ps(y, _mm_set1_ps(1.0f))));
}

#else

std::uint32_t quantise(float x, float s, float maximum)
{
    const float q = std::floor((x / s * 0.5f + 0.5f) * maximum + 0.5f);
    if (!(q > 0.0f)) // NaN from non-finite input packs like the lowest value
        return 0;
    return std::uint32_t(std::min(q, maximum));
}

#endif

// Calls sink(i, words) for every splat in [begin, end), in order.
template <class Sink>
void forEachPackedSplat(const GaussianSplatArrays& arrays, int degree, std::size_t begin, std::size_t end, Sink&& sink)
{
    const int used = keptShCoefficients(degree);
    const int available = arrays.shCoefficients.empty() ? 0 : keptShCoefficients(arrays.shDegree);
    std::uint32_t words[kPackedShWords] = {};
    const float* coefficients = arrays.shCoefficients.data() + begin * 3 * std::size_t(available);
    for (std::size_t i = begin; i < end; ++i, coefficients += 3 * available) {
        if (used > 0 && available > 0)
            detail::packShSplat(coefficients, available, used, words);
        sink(i, words);
    }
}

std::size_t splatsOf(const GaussianSplatArrays& arrays)
{
    return std::size_t(std::max(arrays.splatCount, 0));
}

} // namespace

namespace detail {

void packShSplat(const float* coefficients, int available, int used, std::uint32_t words[kPackedShWords])
{
    std::fill(words, words + kPackedShWords, 0u);
    const int copied = std::min(available, used);
    // The values in use, then zeros up to a whole number of 4-triplet groups.
    alignas(16) float values[48];
    std::memcpy(values, coefficients, 3 * std::size_t(copied) * sizeof(float));
    const int padded = (3 * used + 11) / 12 * 12;
    std::fill(values + 3 * copied, values + padded, 0.0f);
    alignas(16) std::int32_t q[48];
#if defined(__SSE2__)
    // s = the largest |value|; NaN is passed over, as std::max(s, |x|) does.
    const __m128 signBits = _mm_set1_ps(-0.0f);
    __m128 largest = _mm_setzero_ps();
    for (int k = 0; k < padded; k += 4)
        largest = _mm_max_ps(_mm_andnot_ps(signBits, _mm_load_ps(values + k)), largest);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    float s = 0.0f;
    for (float lane : lanes)
        s = std::max(s, lane);
    if (!(s > 0.0f))
        return;
    // Channels repeat r, g, b: every 12 values the maxima pattern starts again.
    const __m128 scale = _mm_set1_ps(s);
    const __m128 m0 = _mm_setr_ps(kMaxRB, kMaxG, kMaxRB, kMaxRB);
    const __m128 m1 = _mm_setr_ps(kMaxG, kMaxRB, kMaxRB, kMaxG);
    const __m128 m2 = _mm_setr_ps(kMaxRB, kMaxRB, kMaxG, kMaxRB);
    for (int k = 0; k < padded; k += 12) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q + k), quantise4(_mm_load_ps(values + k), scale, m0));
        _mm_store_si128(reinterpret_cast<__m128i*>(q + k + 4), quantise4(_mm_load_ps(values + k + 4), scale, m1));
        _mm_store_si128(reinterpret_cast<__m128i*>(q + k + 8), quantise4(_mm_load_ps(values + k + 8), scale, m2));
    }
#else
    float s = 0.0f;
    for (int k = 0; k < 3 * copied; ++k)
        s = std::max(s, std::fabs(values[k]));
    if (!(s > 0.0f))
        return;
    for (int k = 0; k < padded; ++k)
        q[k] = std::int32_t(quantise(values[k], s, k % 3 == 1 ? kMaxG : kMaxRB));
#endif
    std::memcpy(&words[0], &s, sizeof s);
    for (int j = 0; j < used; ++j)
        words[1 + j] = std::uint32_t(q[3 * j]) << 21 | std::uint32_t(q[3 * j + 1]) << 11 | std::uint32_t(q[3 * j + 2]);
}
} // namespace detail

void packSphericalHarmonics(const GaussianSplatArrays& arrays, int degree, std::uint32_t* out)
{
    forEachPackedSplat(arrays, degree, 0, splatsOf(arrays), [out](std::size_t i, const std::uint32_t* words) {
        std::memcpy(out + i * kPackedShWords, words, kPackedShWords * sizeof *words);
    });
}

std::uint64_t splatPayloadFloatCount(std::uint64_t splatCount, int degree)
{
    return splatCount * (14 + (keptShCoefficients(degree) > 0 ? kPackedShWords : 0));
}

void writeSplatPayload(const GaussianSplatArrays& arrays, int degree, float* out, GaussianThreadPool* pool)
{
    const std::size_t n = splatsOf(arrays);
    const bool packed = keptShCoefficients(degree) > 0;
    // The words are integers in a float buffer: copied as bytes, never through a float.
    unsigned char* sh = reinterpret_cast<unsigned char*>(out + 14 * n);
    runParallelRanges(pool, n, kPackGrain, [&](std::size_t begin, std::size_t end) {
        const std::size_t count = end - begin;
        std::memcpy(out + 3 * begin, arrays.positions.data() + 3 * begin, 3 * count * sizeof(float));
        std::memcpy(out + 3 * n + 4 * begin, arrays.colors.data() + 4 * begin, 4 * count * sizeof(float));
        std::memcpy(out + 7 * n + 7 * begin, arrays.scaleRotations.data() + 7 * begin, 7 * count * sizeof(float));
        if (packed)
            forEachPackedSplat(arrays, degree, begin, end, [sh](std::size_t i, const std::uint32_t* words) {
                std::memcpy(sh + i * kPackedShWords * 4, words, kPackedShWords * 4);
            });
    });
}

void writeSplatPayload(const GaussianSplatArrays& arrays, int degree, float* out)
{
    writeSplatPayload(arrays, degree, out, nullptr);
}

} // namespace radiance
