// Packing splat arrays into payload words: the SH word layout and the region order.
#include <RadianceLoader/GaussianSplatArrays.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using radiance::GaussianSplatArrays;
using radiance::kPackedShWords;

// The bits a zero coefficient gets under a nonzero scale. Zero maps to the middle of each field:
// floor(0.5 × 2047 + 0.5) = 1024 for the 11-bit red and blue fields, and floor(0.5 × 1023 + 0.5) =
// 512 for the 10-bit green field.
constexpr std::uint32_t kPackedZero = (1024u << 21) | (512u << 11) | 1024u;

std::uint32_t word(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    // A coefficient word holds red in bits 21–31, green in bits 11–20 and blue in bits 0–10.
    // Nothing is masked, so callers must keep r and b within 2047 and g within 1023.
    return (r << 21) | (g << 11) | b;
}

// n splats of the given degree; splat i's coefficient j channel c is value(i, j, c).
template <class Value>
GaussianSplatArrays arraysOf(int n, int degree, Value value)
{
    // Each splat gets its own position, a fixed colour and a fixed scale-rotation (scales 1, 2, 3
    // and rotation 1, 0, 0, 0). It also gets keptShCoefficients(degree) coefficients of three
    // channels each, stored coefficient after coefficient with the channel innermost.
    GaussianSplatArrays a;
    a.splatCount = n;
    a.shDegree = degree;
    const int k = radiance::keptShCoefficients(degree);
    for (int i = 0; i < n; ++i) {
        a.positions.insert(a.positions.end(), {float(i), float(i) + 0.25f, -float(i)});
        a.colors.insert(a.colors.end(), {0.1f, 0.2f, 0.3f, 0.4f});
        a.scaleRotations.insert(a.scaleRotations.end(), {1, 2, 3, 1, 0, 0, 0});
        for (int j = 0; j < k; ++j)
            for (int c = 0; c < 3; ++c)
                a.shCoefficients.push_back(value(i, j, c));
    }
    return a;
}

std::vector<std::uint32_t> pack(const GaussianSplatArrays& a, int degree)
{
    // Every word starts as 0xdeadbeef, so a word the packer skips can never pass for the 0 or the
    // packed value that the tests expect.
    std::vector<std::uint32_t> words(std::size_t(a.splatCount) * kPackedShWords, 0xdeadbeef);
    radiance::packSphericalHarmonics(a, degree, words.data());
    return words;
}

float scaleOf(const std::uint32_t* words)
{
    float s;
    // The first word of each splat holds the bits of its float scale, and memcpy reads them
    // without a type-punning cast.
    std::memcpy(&s, words, sizeof s);
    return s;
}

TEST(SplatPacking, ExtremesAndZeroPackToTheEndsAndTheMiddle)
{
    // One degree-1 splat: coefficient 0 = (−s, +s, 0), 1 = (+s, −s, −s), 2 = (0, 0, s/2).
    const float s = 0.75f;
    const float values[9] = {-s, s, 0, s, -s, -s, 0, 0, s / 2};
    const GaussianSplatArrays a = arraysOf(1, 1, [&](int, int j, int c) { return values[3 * j + c]; });
    const std::vector<std::uint32_t> w = pack(a, 1);
    // The scale is the largest magnitude, 0.75. Each channel maps as (x / s × 0.5 + 0.5) × maximum
    // + 0.5, floored, so −s gives 0, +s gives 2047 or 1023, and 0 gives the middle.
    EXPECT_EQ(scaleOf(w.data()), s);
    EXPECT_EQ(w[1], word(0, 1023, 1024));
    EXPECT_EQ(w[2], word(2047, 0, 0));
    EXPECT_EQ(w[3], word(1024, 512, 1535)); // s/2: floor(0.75 × 2047 + 0.5)
    // Degree 1 keeps three coefficients, so words 4 to 15 are 0 rather than packed zeros.
    for (std::size_t k = 4; k < kPackedShWords; ++k)
        EXPECT_EQ(w[k], 0u) << "word " << k;
}

TEST(SplatPacking, DegreesMeetAsTheLayoutSays)
{
    struct Case
    {
        const char* label;
        int dataDegree;
        int degreeInUse;
    };
    const Case cases[] = {
        {"degree 2 packed for 3", 2, 3},
        {"degree 3 packed for 1", 3, 1},
        {"degree 3 packed for 3", 3, 3},
        {"degree 1 packed for 2", 1, 2},
    };
    for (const Case& c : cases) {
        // Magnitudes grow with j, so the scale is set by the last coefficient that is both present
        // and in use. With degree-3 data packed for 1, splat 0's scale is 0.01 × 3 = 0.03, however
        // large the unused coefficients are.
        const GaussianSplatArrays a = arraysOf(3, c.dataDegree, [](int i, int j, int ch) {
            return 0.01f * float((i + 1) * (j + 1)) * (ch == 1 ? -1.0f : 1.0f);
        });
        const std::vector<std::uint32_t> w = pack(a, c.degreeInUse);
        const int used = radiance::keptShCoefficients(c.degreeInUse);
        const int available = radiance::keptShCoefficients(c.dataDegree);
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t* splat = &w[std::size_t(i) * kPackedShWords];
            const float largest = 0.01f * float((i + 1) * std::min(used, available));
            EXPECT_FLOAT_EQ(scaleOf(splat), largest) << c.label;
            for (int j = 0; j < 15; ++j) {
                const std::uint32_t got = splat[1 + j];
                // Each word falls into one of three cases: past the degree in use it is 0; in use
                // but absent from the data it is kPackedZero; otherwise it carries data. For
                // example, degree-2 data packed for 3 has data up to the data's count and
                // kPackedZero after that, up to word 15.
                if (j >= used)
                    EXPECT_EQ(got, 0u) << c.label << " word " << 1 + j;
                else if (j >= available)
                    EXPECT_EQ(got, kPackedZero) << c.label << " word " << 1 + j;
                else
                    EXPECT_NE(got, kPackedZero) << c.label << " word " << 1 + j;
            }
        }
    }
}

TEST(SplatPacking, MissingOrZeroCoefficientsGiveZeroWords)
{
    // Degree-0 arrays packed for degree 2: the words exist and are all 0.
    const GaussianSplatArrays none = arraysOf(4, 0, [](int, int, int) { return 0.0f; });
    // No coefficients are available, so even the scale word is 0, written over the 0xdeadbeef
    // fill.
    for (std::uint32_t w : pack(none, 2))
        EXPECT_EQ(w, 0u);
    // A splat whose coefficients in use are all 0 has 16 zero words, not packed zeros; its neighbour
    // with data in an unused coefficient only (degree 3 data, degree 1 in use) also counts as zero.
    const GaussianSplatArrays a = arraysOf(2, 3, [](int i, int j, int) { return i == 0 || j < 3 ? 0.0f : 0.5f; });
    for (std::uint32_t w : pack(a, 1))
        EXPECT_EQ(w, 0u);
}

TEST(SplatPacking, PayloadRegionsFollowEachOther)
{
    const GaussianSplatArrays a = arraysOf(5, 3, [](int i, int j, int c) { return 0.1f * float(i - j + c); });
    struct Case
    {
        int degree;
        std::uint64_t floats;
    };
    // Each splat takes 3 + 4 + 7 = 14 floats without SH and 14 + 16 = 30 with it. Degrees 0 and 4
    // add no SH region, while 1 and 3 add one.
    for (const Case c : {Case{0, 5 * 14}, Case{1, 5 * 30}, Case{3, 5 * 30}, Case{4, 5 * 14}}) {
        ASSERT_EQ(radiance::splatPayloadFloatCount(5, c.degree), c.floats);
        std::vector<float> out(c.floats);
        radiance::writeSplatPayload(a, c.degree, out.data());
        // Each attribute is one block for all splats: positions at 0, colours at 5 × 3 = 15,
        // scale-rotations at 15 + 5 × 4 = 35 and SH words at 35 + 5 × 7 = 70.
        EXPECT_TRUE(std::equal(a.positions.begin(), a.positions.end(), out.begin()));
        EXPECT_TRUE(std::equal(a.colors.begin(), a.colors.end(), out.begin() + 15));
        EXPECT_TRUE(std::equal(a.scaleRotations.begin(), a.scaleRotations.end(), out.begin() + 35));
        if (c.floats > 70) {
            const std::vector<std::uint32_t> words = pack(a, c.degree);
            // The SH region is compared byte for byte, because its words are bit patterns stored
            // in float slots.
            EXPECT_EQ(std::memcmp(out.data() + 70, words.data(), words.size() * 4), 0) << "degree " << c.degree;
        }
    }
    // 4 GiB boundaries of one node: 35,791,394 splats with SH stay below, one more reaches it.
    EXPECT_LT(radiance::splatPayloadFloatCount(35791394, 3) * 4, std::uint64_t(1) << 32);
    EXPECT_GE(radiance::splatPayloadFloatCount(35791395, 3) * 4, std::uint64_t(1) << 32);
    EXPECT_LT(radiance::splatPayloadFloatCount(76695844, 0) * 4, std::uint64_t(1) << 32);
    EXPECT_GE(radiance::splatPayloadFloatCount(76695845, 0) * 4, std::uint64_t(1) << 32);
}

// The packing against the word layout written out plainly, over random values with the cases that
// sit on rounding edges: ±s, 0, halves of s, tiny and non-finite values, every degree pairing.
TEST(SplatPacking, WordsMatchTheLayoutFormulaForRandomSplats)
{
    // This is the reference for one field. It maps [−s, s] onto [0, maximum] with rounding half up
    // and clamps results above maximum; negatives and NaN fail q > 0 and become 0.
    const auto quantise = [](float x, float s, float maximum) -> std::uint32_t {
        const float q = std::floor((x / s * 0.5f + 0.5f) * maximum + 0.5f);
        return q > 0.0f ? std::uint32_t(std::min(q, maximum)) : 0u;
    };
    std::mt19937 rng(46);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const float special[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1e-30f, -1e-30f, 0.25f,
                             std::numeric_limits<float>::infinity(), NAN};
    const auto value = [&](int, int, int) {
        // Picks 0–10 choose one of the eleven special values, 11–14 a uniform value within ±3, and
        // 15 a value within ±1e-6. The arguments are ignored, so values follow arraysOf's loop
        // order under the fixed seed.
        const unsigned pick = rng() % 16;
        if (pick < std::size(special))
            return special[pick];
        return uniform(rng) * (pick == 15 ? 1e-6f : 3.0f);
    };
    for (int dataDegree = 0; dataDegree <= 3; ++dataDegree) {
        const GaussianSplatArrays a = arraysOf(500, dataDegree, value);
        for (int inUse = 1; inUse <= 3; ++inUse) {
            const std::vector<std::uint32_t> w = pack(a, inUse);
            const int available = radiance::keptShCoefficients(dataDegree), used = radiance::keptShCoefficients(inUse);
            for (std::size_t i = 0; i < 500; ++i) {
                // The data's stride is 3 × available floats per splat, whatever degree is packed.
                const float* c = a.shCoefficients.data() + i * std::size_t(3 * available);
                float s = 0.0f;
                // The scale covers only coefficients that are both in the data and in use. A NaN
                // never raises it, because std::max keeps s when the comparison with NaN is false.
                for (int k = 0; k < 3 * std::min(available, used); ++k)
                    s = std::max(s, std::fabs(c[k]));
                const std::uint32_t* got = &w[i * kPackedShWords];
                const std::string label = "data " + std::to_string(dataDegree) + ", in use " + std::to_string(inUse)
                                          + ", splat " + std::to_string(i);
                // A zero scale, or data without coefficients, makes all 16 words 0, the scale word
                // included.
                if (!(s > 0.0f) || available == 0) {
                    for (std::size_t k = 0; k < kPackedShWords; ++k)
                        ASSERT_EQ(got[k], 0u) << label;
                    continue;
                }
                ASSERT_EQ(scaleOf(got), s) << label;
                for (int j = 0; j < 15; ++j) {
                    std::uint32_t expected = 0;
                    if (j < used) {
                        // Coefficients that are in use but missing from the data quantise as 0,
                        // which lands in the middle of each field.
                        const auto at = [&](int ch) { return j < available ? c[3 * j + ch] : 0.0f; };
                        expected = word(quantise(at(0), s, 2047), quantise(at(1), s, 1023), quantise(at(2), s, 2047));
                    }
                    ASSERT_EQ(got[1 + j], expected) << label << " word " << 1 + j;
                }
            }
        }
    }
}

TEST(SplatPacking, NonFiniteCoefficientsStayInTheirBits)
{
    const GaussianSplatArrays a = arraysOf(1, 1, [](int, int j, int c) {
        // Coefficient 0 is (NaN, 0, 0), coefficient 1 is (1, 1, 1) and fixes the scale at 1, and
        // coefficient 2 is all 0.
        return j == 0 && c == 0 ? NAN : j == 1 ? 1.0f : 0.0f;
    });
    const std::vector<std::uint32_t> w = pack(a, 1);
    EXPECT_EQ(scaleOf(w.data()), 1.0f);
    EXPECT_EQ(w[1] >> 21, 0u);       // NaN packs to the lowest value of its own field
    // The low 21 bits hold coefficient 0's green and blue, both packed zeros, so the NaN in red
    // spills into neither.
    EXPECT_EQ(w[1] & 0x1fffff, (512u << 11) | 1024u);
}

} // namespace
