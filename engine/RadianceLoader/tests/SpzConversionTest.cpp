// SPZ blocks → splat arrays: the outside fixtures against the PLY they were made from, and the
// conversion formulas against spz's own unpacking of sets written by our writer.
#include <RadianceLoader/GaussianSplatArrays.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include "SplatFixtures.h"
#include "SpzWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

using radiance::GaussianSplatArrays;

using splatfixtures::fixturePath;
using splatfixtures::PlyTable;
using splatfixtures::readBytes;
using splatfixtures::readPly;

// Colours are compared after clamping to [0, 1], so values outside that range only need to agree
// at the bound.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Checks each splat of the arrays against the PLY row it came from. The tolerances allow for the
// loss in the SPZ encoding.
void compareWithPly(const GaussianSplatArrays& a, const PlyTable& ply, int degree, const std::string& label)
{
    ASSERT_EQ(std::size_t(a.splatCount), ply.count) << label;
    for (std::size_t i = 0; i < ply.count; ++i) {
        const char* axes[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(a.positions[3 * i + std::size_t(k)], ply.at(i, axes[k]), 1.0 / 4096) << label << " splat " << i;
            const float dc = ply.at(i, "f_dc_" + std::to_string(k));
            // Colour comes from the PLY's f_dc_k through a scale and a +0.5 offset and is compared
            // within 0.005.
            ASSERT_NEAR(clamp01(a.colors[4 * i + std::size_t(k)]), clamp01(dc * 0.2820948f + 0.5f), 0.005f) << label;
            // The arrays hold linear scales while the PLY stores their logarithms, so the log is
            // taken before comparing.
            ASSERT_NEAR(std::log(a.scaleRotations[7 * i + std::size_t(k)]), ply.at(i, "scale_" + std::to_string(k)),
                        1.0 / 32) << label << " splat " << i;
        }
        // Opacity in the PLY is a logit, and the arrays hold its sigmoid.
        ASSERT_NEAR(clamp01(a.colors[4 * i + 3]), clamp01(sigmoid(ply.at(i, "opacity"))), 1.0 / 255) << label;
        float dot = 0, lengthA = 0, lengthB = 0;
        for (int k = 0; k < 4; ++k) {
            const float qa = a.scaleRotations[7 * i + 3 + std::size_t(k)];
            const float qb = ply.at(i, "rot_" + std::to_string(k));
            dot += qa * qb;
            lengthA += qa * qa;
            lengthB += qb * qb;
        }
        // Quaternions are compared by the cosine of the angle between them, so q and −q count as
        // equal, and differences in length are ignored.
        ASSERT_GE(std::fabs(dot) / std::sqrt(lengthA * lengthB), 0.9999f) << label << " splat " << i;
        const int coefficients = radiance::keptShCoefficients(degree);
        for (int j = 0; j < coefficients; ++j)
            for (int c = 0; c < 3; ++c) {
                // PLY keeps channel after channel; the arrays coefficient after coefficient.
                const float expected = ply.at(i, "f_rest_" + std::to_string(c * 15 + j));
                // For example, coefficient 2, channel 1 of splat i is f_rest_17 in the PLY and
                // element (i × coefficients + 2) × 3 + 1 in the arrays. Coefficients from 3 on get
                // the looser 1/8.
                ASSERT_NEAR(a.shCoefficients[(i * std::size_t(coefficients) + std::size_t(j)) * 3 + std::size_t(c)],
                            expected, j < 3 ? 1.0 / 16 : 1.0 / 8)
                    << label << " splat " << i << " coefficient " << j << " channel " << c;
            }
    }
}

TEST(SpzConversion, OutsideFixturesMatchTheirPly)
{
    struct Case
    {
        const char* spz;
        const char* ply;
        int degree;
    };
    // These are version 3 and 4 encodings of one degree-3 PLY, plus a degree-0 set.
    const Case cases[] = {
        {"small-sh3.v3.spz", "small-sh3.ply", 3},
        {"small-sh3.v4.spz", "small-sh3.ply", 3},
        {"small-sh0.v4.spz", "small-sh0.ply", 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = readBytes(fixturePath(c.spz));
        ASSERT_FALSE(bytes.empty()) << c.spz;
        GaussianSplatArrays arrays;
        ASSERT_TRUE(radiance::convertSpzToArrays(bytes.data(), bytes.size(), arrays)) << c.spz;
        EXPECT_EQ(arrays.splatCount, 1000) << c.spz;
        EXPECT_EQ(arrays.shDegree, c.degree) << c.spz;
        EXPECT_TRUE(radiance::hasConsistentSizes(arrays)) << c.spz;
        compareWithPly(arrays, readPly(fixturePath(c.ply)), c.degree, c.spz);
    }
}

// The arrays hold exactly the conversion formulas applied to spz's unpacked floats in RDF axes.
TEST(SpzConversion, ArraysFollowTheFormulasForEveryDegree)
{
    for (int version : {2, 3, 4}) {
        for (int degree = 0; degree <= 4; ++degree) {
            const std::string label = "v" + std::to_string(version) + " degree " + std::to_string(degree);
            spzfixture::WriteOptions options;
            options.version = version;
            const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(spzfixture::makeTorusCloud(300, degree, 9), options);
            // spz's own loader, asked for RDF axes, gives the reference floats that the formulas
            // are applied to.
            const spz::GaussianCloud cloud = spz::loadSpz(bytes.data(), bytes.size(), {spz::CoordinateSystem::RDF});
            GaussianSplatArrays a;
            ASSERT_TRUE(radiance::convertSpzToArrays(bytes.data(), bytes.size(), a)) << label;
            ASSERT_EQ(a.splatCount, 300) << label;
            // Degree-4 data is cut down to degree 3 in the arrays.
            ASSERT_EQ(a.shDegree, std::min(degree, 3)) << label;
            EXPECT_EQ(a.positions, cloud.positions) << label;
            const int kept = radiance::keptShCoefficients(a.shDegree);
            const int decoded = spz::shCoefficientsForDegree(degree);
            // The strides differ: the arrays hold 3 × kept floats per splat and the cloud holds 3
            // × decoded. For degree 4 the arrays keep only the leading 3 × kept floats of each
            // splat.
            ASSERT_EQ(a.shCoefficients.size(), std::size_t(300 * 3 * kept)) << label;
            for (std::size_t i = 0; i < 300; ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    // The comparison is exact, so the conversion must use the very same float
                    // expression, constant and order of operations; any rounding difference fails.
                    ASSERT_EQ(a.colors[4 * i + c], cloud.colors[3 * i + c] * 0.282094806432724f + 0.5f) << label;
                    ASSERT_EQ(a.scaleRotations[7 * i + c], std::exp(cloud.scales[3 * i + c])) << label;
                }
                ASSERT_EQ(a.colors[4 * i + 3], 1.0f / (1.0f + std::exp(-cloud.alphas[i]))) << label;
                const float* q = &cloud.rotations[4 * i];
                // spz gives x, y, z, w, and the arrays put w first.
                const float expected[4] = {q[3], q[0], q[1], q[2]};
                for (std::size_t k = 0; k < 4; ++k)
                    ASSERT_EQ(a.scaleRotations[7 * i + 3 + k], expected[k]) << label;
                for (int j = 0; j < 3 * kept; ++j)
                    ASSERT_EQ(a.shCoefficients[i * std::size_t(3 * kept) + std::size_t(j)],
                              cloud.sh[i * std::size_t(3 * decoded) + std::size_t(j)]) << label;
            }
        }
    }
}

// Decoding straight into payload words gives the words of the arrays packed afterwards, bit for bit,
// for every version, data degree and degree in use, on one thread and on the pool.
TEST(SpzConversion, DirectPayloadWordsEqualTheArraysPacked)
{
    radiance::GaussianThreadPool pool(3);
    // Versions 1–4 and degrees 0–4 are each written for every degree in use from 0 to 3.
    for (int version = 1; version <= 4; ++version) {
        for (int degree = 0; degree <= 4; ++degree) {
            spzfixture::WriteOptions options;
            options.version = version;
            // Enough points for several chunks per attribute.
            const std::vector<std::uint8_t> bytes = spzfixture::writeSpz(spzfixture::makeTorusCloud(12000, degree, 5), options);
            GaussianSplatArrays a;
            ASSERT_TRUE(radiance::convertSpzToArrays(bytes.data(), bytes.size(), a));
            for (int inUse = 0; inUse <= 3; ++inUse) {
                const std::string label = "v" + std::to_string(version) + " degree " + std::to_string(degree)
                                          + " in use " + std::to_string(inUse);
                // The floats that writeSplatPayload writes from the arrays are the reference the
                // direct decode must reproduce.
                const std::uint64_t floats = radiance::splatPayloadFloatCount(std::uint64_t(a.splatCount), inUse);
                std::vector<float> expected(floats);
                radiance::writeSplatPayload(a, inUse, expected.data());
                // Each case runs once without a pool (nullptr) and once with it, and both runs
                // must give the same bytes.
                for (radiance::GaussianThreadPool* p : {static_cast<radiance::GaussianThreadPool*>(nullptr), &pool}) {
                    // The buffer is filled with 7.0f so that any float the direct writer leaves
                    // unwritten breaks the byte comparison.
                    std::vector<float> direct(floats, 7.0f);
                    double bounds[6] = {};
                    ASSERT_TRUE(radiance::writeSpzPayload(bytes.data(), bytes.size(), inUse, direct.data(), floats,
                                                          bounds, p)) << label;
                    ASSERT_EQ(std::memcmp(direct.data(), expected.data(), floats * sizeof(float)), 0)
                        << label << (p ? " on the pool" : "");
                    for (int k = 0; k < 3; ++k) {
                        // Bounds must be the exact per-axis minimum (entries 0–2) and maximum
                        // (3–5) of the decoded positions; lo and hi start from splat 0.
                        float lo = a.positions[std::size_t(k)], hi = lo;
                        for (std::size_t i = 0; i < std::size_t(a.splatCount); ++i) {
                            lo = std::min(lo, a.positions[3 * i + std::size_t(k)]);
                            hi = std::max(hi, a.positions[3 * i + std::size_t(k)]);
                        }
                        EXPECT_EQ(bounds[k], lo) << label << " axis " << k;
                        EXPECT_EQ(bounds[3 + k], hi) << label << " axis " << k;
                    }
                }
            }
            GaussianSplatArrays pooled;
            // The array conversion on the pool must match the one without it, element for element.
            ASSERT_TRUE(radiance::convertSpzToArrays(bytes.data(), bytes.size(), pooled, &pool));
            EXPECT_TRUE(pooled.positions == a.positions && pooled.colors == a.colors
                        && pooled.scaleRotations == a.scaleRotations && pooled.shCoefficients == a.shCoefficients)
                << "v" << version << " degree " << degree << " arrays on the pool";
        }
    }
}

TEST(SpzConversion, DirectPayloadRefusals)
{
    spzfixture::WriteOptions gzip;
    gzip.version = 3; // a cut gzip block still has its header
    const std::vector<std::uint8_t> good = spzfixture::writeSpz(spzfixture::makeTorusCloud(50, 2), gzip);
    // The count is for 50 splats at degree 2. The writer refuses any other count for the degree it
    // is given, so floats + 1 and degree 0 with this count both fail.
    const std::uint64_t floats = radiance::splatPayloadFloatCount(50, 2);
    // One spare float keeps the floats + 1 call inside the vector.
    std::vector<float> out(floats + 1);
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 3);
    EXPECT_TRUE(radiance::writeSpzPayload(good.data(), good.size(), 2, out.data(), floats, nullptr, nullptr));
    EXPECT_FALSE(radiance::writeSpzPayload(good.data(), good.size(), 2, out.data(), floats + 1, nullptr, nullptr));
    EXPECT_FALSE(radiance::writeSpzPayload(good.data(), good.size(), 0, out.data(), floats, nullptr, nullptr));
    EXPECT_FALSE(radiance::writeSpzPayload(cut.data(), cut.size(), 2, out.data(), floats, nullptr, nullptr));
    EXPECT_FALSE(radiance::writeSpzPayload(good.data(), good.size(), 2, nullptr, floats, nullptr, nullptr));
    std::int32_t count = 0, degree = 0;
    // The header read returns the values that were written: 50 splats of degree 2.
    EXPECT_TRUE(radiance::readSpzBlockHeader(good.data(), good.size(), count, degree));
    EXPECT_EQ(count, 50);
    EXPECT_EQ(degree, 2);
    // Five bytes are too few for a header.
    EXPECT_FALSE(radiance::readSpzBlockHeader(good.data(), 5, count, degree));
}

TEST(SpzConversion, UndecodableBlocksLeaveNothing)
{
    const std::vector<std::uint8_t> good = spzfixture::writeSpz(spzfixture::makeTorusCloud(5, 1), {});
    GaussianSplatArrays a;
    ASSERT_TRUE(radiance::convertSpzToArrays(good.data(), good.size(), a));
    // Each refusal also clears what the arrays held before.
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6};
    struct Case
    {
        const char* label;
        const std::uint8_t* bytes;
        std::size_t size;
    };
    const Case cases[] = {
        {"null", nullptr, 10}, {"no bytes", good.data(), 0}, {"cut", cut.data(), cut.size()}, {"junk", junk, sizeof junk},
    };
    for (const Case& c : cases) {
        // Before each call the arrays get a nonzero count, positions and degree, so clearing is
        // visible after every refusal.
        a.splatCount = 3;
        a.positions.assign(9, 1.0f);
        a.shDegree = 2;
        EXPECT_FALSE(radiance::convertSpzToArrays(c.bytes, c.size, a)) << c.label;
        EXPECT_EQ(a.splatCount, 0) << c.label;
        EXPECT_EQ(a.shDegree, 0) << c.label;
        EXPECT_TRUE(a.positions.empty() && a.colors.empty() && a.scaleRotations.empty() && a.shCoefficients.empty())
            << c.label;
    }
}

} // namespace
