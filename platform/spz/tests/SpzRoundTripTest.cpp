// Our writer → our decoder, for every version and SH degree: the decoded values equal the written ones
// within the quantisation of each attribute, and the change of axes flips the right signs.
#include "SpzWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using spz::GaussianCloud;

struct Tolerances
{
    float position;
    float rotationDot;
};

// Turns an opacity into the logit that alphas are stored as; the test of byte 128 compares against
// it.
float logit(float o) { return std::log(o / (1.0f - o)); }
// Inverse of logit: alphas are compared after it, so the half-byte bound of 0.5/255 applies to
// opacity rather than to the unbounded logit.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Sizes are asserted first so the loops below index inside both clouds; each attribute is then
// held to roughly half a quantisation step of its own encoding.
void expectClose(const GaussianCloud& in, const GaussianCloud& out, int version, const std::string& label)
{
    ASSERT_EQ(out.numPoints, in.numPoints) << label;
    ASSERT_EQ(out.shDegree, in.shDegree) << label;
    ASSERT_EQ(out.sh.size(), in.sh.size()) << label;
    // Version 1 gets the looser 4e-3; later versions are held to 1/4096, which is 2^-12.
    const float positionTolerance = version == 1 ? 4e-3f : 1.0f / 4096;
    // Rotations from three bytes (versions 1, 2) are coarser than the smallest-three words.
    const float rotationDot = version <= 2 ? 0.995f : 0.9999f;
    // Values beyond what a byte holds come back clamped.
    const float lowestDc = spz::colorDcFromByte(0), highestDc = spz::colorDcFromByte(255);
    for (int i = 0; i < in.numPoints; ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t j = std::size_t(3 * i + k);
            ASSERT_NEAR(out.positions[j], in.positions[j], positionTolerance) << label << " point " << i;
            // A colour byte step is 1/(255·0.15) ≈ 0.0261 in DC units, so half of it, about
            // 0.0131, plus float slack is allowed.
            ASSERT_NEAR(out.colors[j], std::clamp(in.colors[j], lowestDc, highestDc), 0.5f / 255 / 0.15f + 1e-5f) << label;
            // The clamp bounds are the decoded bytes 0 and 255, with 255/16 − 10 = 5.9375; one
            // step is 1/16, so the bound is half of it, 1/32.
            ASSERT_NEAR(out.scales[j], std::clamp(in.scales[j], -10.0f, 5.9375f), 1.0f / 32 + 1e-5f) << label;
        }
        ASSERT_NEAR(sigmoid(out.alphas[std::size_t(i)]), sigmoid(in.alphas[std::size_t(i)]), 0.5f / 255 + 1e-6f) << label;
        // q and −q give the same rotation, so the absolute dot product is tested, and the bound is
        // looser for the three-byte rotations.
        float dot = 0;
        for (int k = 0; k < 4; ++k)
            dot += out.rotations[std::size_t(4 * i + k)] * in.rotations[std::size_t(4 * i + k)];
        ASSERT_GE(std::fabs(dot), rotationDot) << label << " point " << i;
    }
    // SH bytes decode in steps of 1/128, from −1 at byte 0 to 127/128 at byte 255, so values are
    // clamped to that range and allowed half a step.
    for (std::size_t j = 0; j < in.sh.size(); ++j)
        ASSERT_NEAR(out.sh[j], std::clamp(in.sh[j], -1.0f, 127.0f / 128), 0.5f / 128 + 1e-6f) << label << " sh " << j;
}

// Covers 4 versions × 5 degrees, 20 files in all; each pair gets its own seed, version·10 +
// degree, and odd degrees write the antialiased flag so both of its values are read back.
TEST(SpzRoundTrip, EveryVersionAndDegreeDecodesToWhatWasWritten)
{
    for (int version = 1; version <= 4; ++version) {
        for (int degree = 0; degree <= 4; ++degree) {
            const std::string label = "v" + std::to_string(version) + " degree " + std::to_string(degree);
            GaussianCloud in = spzfixture::makeTorusCloud(200, degree, std::uint32_t(version * 10 + degree));
            spzfixture::WriteOptions options;
            options.version = version;
            options.antialiased = degree % 2 == 1;
            const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(in, options);
            const spz::PackedGaussians packed = spz::loadSpzPacked(bytes.data(), bytes.size());
            ASSERT_EQ(packed.version, version) << label;
            EXPECT_EQ(packed.antialiased, options.antialiased) << label;
            expectClose(in, spz::unpackGaussians(packed, {}), version, label);
        }
    }
}

TEST(SpzRoundTrip, ExtensionRecordsAreSkippedAndMustBeWhole)
{
    const GaussianCloud in = spzfixture::makeTorusCloud(50, 2);
    for (int version : {3, 4}) {
        spzfixture::WriteOptions options;
        options.version = version;
        // Covers a short record, an empty one and the largest type id with 300 bytes, all of which
        // must be stepped over without touching the arrays.
        options.extensions = {{0xADu, {1, 2, 3, 4, 5}}, {7u, {}}, {0xFFFFFFFFu, std::vector<std::uint8_t>(300, 9)}};
        const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(in, options);
        expectClose(in, spz::loadSpz(bytes.data(), bytes.size(), {}), version, "v" + std::to_string(version));
    }
    // Version 4 keeps its records in plain bytes: a record longer than its room is refused.
    spzfixture::WriteOptions options;
    options.extensions = {{1u, {1, 2, 3, 4}}};
    // Offset 32 + 4 assumes records start right after a 32-byte plain header with a four-byte type
    // ahead of the length; 200 is far more than the four payload bytes.
    std::vector<std::uint8_t> bytes = spzfixture::writeSpz(in, options);
    bytes[32 + 4] = 200; // the record's length
    EXPECT_TRUE(spz::loadSpzPacked(bytes.data(), bytes.size()).empty());
}

TEST(SpzRoundTrip, PositionsKeepTheirFractionalBits)
{
    GaussianCloud in = spzfixture::makeTorusCloud(1, 0);
    // −1000.25 needs two fractional bits, 2047.5 one bit, and 0.001953125 = 2^-9 nine bits. With 0
    // bits 2047.5 may be off by exactly 0.5, the bound; with 4 bits 2^-9 rounds to 0, within 1/32.
    in.positions = {-1000.25f, 0.001953125f, 2047.5f};
    for (int bits : {0, 4, 12}) {
        spzfixture::WriteOptions options;
        options.fractionalBits = bits;
        const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(in, options);
        const GaussianCloud out = spz::loadSpz(bytes.data(), bytes.size(), {});
        ASSERT_EQ(out.numPoints, 1);
        // For example, 4 bits gives a step of 1/16 and a tolerance of 1/32.
        const float step = std::ldexp(1.0f, -bits);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out.positions[std::size_t(k)], in.positions[std::size_t(k)], step / 2) << bits << " bits";
    }
}

TEST(SpzRoundTrip, UnpackingToRdfTurnsHalfAboutX)
{
    GaussianCloud in = spzfixture::makeTorusCloud(20, 4, 7);
    const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(in, {});
    const GaussianCloud rub = spz::loadSpz(bytes.data(), bytes.size(), {spz::CoordinateSystem::RUB});
    const GaussianCloud rdf = spz::loadSpz(bytes.data(), bytes.size(), {spz::CoordinateSystem::RDF});
    const GaussianCloud none = spz::loadSpz(bytes.data(), bytes.size(), {});
    ASSERT_EQ(rdf.numPoints, 20);
    EXPECT_EQ(rub.positions, none.positions);
    // Half a turn about x negates y and z; quaternion and SH signs follow from that turn.
    const float positionSigns[3] = {1, -1, -1};
    const float rotationSigns[4] = {1, -1, -1, 1};
    // Degree 4 has 24 coefficients past the DC term, three colours each, hence 72 floats per
    // point.
    const float shSigns[24] = {-1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, -1, 1, -1, 1,
                               -1, 1, -1, 1, 1, -1, 1, -1, 1};
    for (std::size_t i = 0; i < 20; ++i) {
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(rdf.positions[3 * i + k], positionSigns[k] * rub.positions[3 * i + k]);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(rdf.rotations[4 * i + k], rotationSigns[k] * rub.rotations[4 * i + k]);
        for (std::size_t j = 0; j < 24; ++j)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_EQ(rdf.sh[72 * i + 3 * j + c], shSigns[j] * rub.sh[72 * i + 3 * j + c]) << "coefficient " << j;
        // Colours and scales don't depend on axes; one component of each is checked as a sample.
        EXPECT_EQ(rdf.colors[3 * i], rub.colors[3 * i]);
        EXPECT_EQ(rdf.scales[3 * i + 1], rub.scales[3 * i + 1]);
    }
}

TEST(SpzRoundTrip, ExtremeBytesDecodeToTheFormulas)
{
    // Bytes 0 and 255 are opacities 0 and 1, whose logits are infinite.
    EXPECT_EQ(spz::alphaLogitFromByte(0), -INFINITY);
    EXPECT_EQ(spz::alphaLogitFromByte(255), INFINITY);
    EXPECT_NEAR(spz::alphaLogitFromByte(128), logit(128.0f / 255), 1e-6f);
    EXPECT_FLOAT_EQ(spz::colorDcFromByte(0), -0.5f / 0.15f);
    EXPECT_FLOAT_EQ(spz::logScaleFromByte(255), 255.0f / 16 - 10);
    EXPECT_EQ(spz::shFromByte(128), 0.0f);
    EXPECT_EQ(spz::shFromByte(0), -1.0f);
}

} // namespace
