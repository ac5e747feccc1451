// GLB splat payloads: container and table checks, the draft, ratified and GSPK forms, the probe's
// agreement with the decode, and the outside ratified fixture against its PLY.
#include <RadianceLoader/GaussianGlbDecoder.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include "GlbWriter.h"
#include "SplatFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using glbwriter::Attribute;
using glbwriter::Bytes;
using glbwriter::bytesOf;
using radiance::GaussianSplatArrays;

// A ratified payload written straight into payload words gives, for every payload degree, the words of
// its arrays packed, bit for bit; a payload that does not decode has no direct layout.
void expectDirectPayloadAgrees(const Bytes& bytes, bool decoded, const GaussianSplatArrays& arrays)
{
    std::int32_t count = 0;
    int degree = -1;
    const bool direct = radiance::readGaussianGlbDirectLayout(bytes.data(), bytes.size(), count, degree);
    if (!decoded || !direct) {
        EXPECT_FALSE(direct && !decoded);
        return;
    }
    EXPECT_EQ(count, arrays.splatCount);
    EXPECT_EQ(degree, arrays.shDegree);
    static radiance::GaussianThreadPool pool(3);
    for (int d = 0; d <= 3; ++d) {
        const std::uint64_t n = radiance::splatPayloadFloatCount(std::uint64_t(count), d);
        std::vector<float> expected(n), actual(n, 7.0f);
        radiance::writeSplatPayload(arrays, d, expected.data());
        ASSERT_TRUE(radiance::writeGaussianGlbPayload(bytes.data(), bytes.size(), d, actual.data(), n,
                                                      d == 3 ? &pool : nullptr));
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), n * sizeof(float)), 0) << "payload degree " << d;
        EXPECT_FALSE(radiance::writeGaussianGlbPayload(bytes.data(), bytes.size(), d, actual.data(), n + 1, nullptr));
    }
}

// Decodes and checks that the probe reaches the same verdict and degree, and the direct payload path
// the same words.
bool decode(const Bytes& bytes, GaussianSplatArrays& out)
{
    const bool ok = radiance::decodeGaussianGlb(bytes.data(), bytes.size(), out);
    int degree = -1;
    EXPECT_EQ(radiance::probeGaussianGlb(bytes.data(), bytes.size(), degree), ok);
    if (ok) {
        EXPECT_EQ(degree, out.shDegree);
    }
    expectDirectPayloadAgrees(bytes, ok, out);
    return ok;
}

bool decodes(const Bytes& bytes)
{
    GaussianSplatArrays out;
    return decode(bytes, out);
}

std::vector<float> iota(std::size_t n)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(i);
    return v;
}

Attribute positions(std::size_t splats) { return {"POSITION", "VEC3", bytesOf(iota(splats * 3)), splats}; }

// A draft payload whose accessor and view tables are given as JSON, over 64 bytes of binary.
Bytes withTables(const std::string& views, const std::string& accessors, std::size_t binary = 64)
{
    return glbwriter::makeGlb("{\"extensionsUsed\":[\"KHR_gaussian_splatting\"],\"bufferViews\":[" + views +
                                  "],\"accessors\":[" + accessors +
                                  "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]}",
                              Bytes(binary, 0));
}

std::string accessor(const std::string& more) { return "{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\"" + more + "}"; }

TEST(GlbContainer, ChunksAndExtensions)
{
    const Bytes good = glbwriter::makeSplatGlb({positions(10)});
    EXPECT_TRUE(decodes(good));
    EXPECT_FALSE(decodes(Bytes(good.begin(), good.begin() + 19)));
    Bytes badMagic = good;
    badMagic[0] = 'G';
    EXPECT_FALSE(decodes(badMagic));

    // A chunk running past the end, after complete JSON and binary chunks.
    Bytes pastEnd = good;
    const Bytes tail = {0xFF, 0xFF, 0, 0, 'X', 'Y', 'Z', 'W'};
    pastEnd.insert(pastEnd.end(), tail.begin(), tail.end());
    EXPECT_FALSE(decodes(pastEnd));
    // A chunk length near 2^32 never wraps.
    Bytes huge = good;
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    EXPECT_FALSE(decodes(huge));
    // The header's total length is checked against the bytes like the chunk lengths: beyond them (up to
    // 0xFFFFFFFF) or below a header and one chunk header, refused; a few bytes after it (no chunk) pass.
    const auto withTotal = [&good](std::uint32_t total, std::size_t extra = 0) {
        Bytes b = good;
        b.resize(b.size() + extra, 0xAB);
        for (int i = 0; i < 4; ++i)
            b[std::size_t(8 + i)] = std::uint8_t(total >> (8 * i));
        return b;
    };
    EXPECT_FALSE(decodes(withTotal(0xFFFFFFFFu)));
    EXPECT_FALSE(decodes(withTotal(std::uint32_t(good.size() + 1))));
    EXPECT_FALSE(decodes(withTotal(12)));
    EXPECT_TRUE(decodes(withTotal(std::uint32_t(good.size()), 5)));
    EXPECT_EQ(radiance::describeGlbTruncation(withTotal(0xFFFFFFFFu).data(), good.size()),
              "the file ends after " + std::to_string(good.size()) + " bytes; its GLB header gives 4294967295");
    EXPECT_EQ(radiance::describeGlbTruncation(good.data(), 100),
              "the file ends after 100 bytes; its GLB header gives " + std::to_string(good.size()));
    EXPECT_EQ(radiance::describeGlbTruncation(good.data(), good.size()), "");
    EXPECT_EQ(radiance::describeGlbTruncation(pastEnd.data(), pastEnd.size()), "");  // its total length is whole

    // Two JSON chunks: the second counts.
    const Bytes bin = bytesOf(iota(30));
    const std::string json = "{\"extensionsUsed\":[\"KHR_gaussian_splatting\"],\"bufferViews\":[{\"byteLength\":120}],"
                             "\"accessors\":[" + accessor(",\"count\":10") + "],"
                             "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]}";
    const Bytes twoJson = glbwriter::makeGlb({{"JSON", Bytes({'[', ']'})},
                                              {std::string("BIN\0", 4), bin},
                                              {"JSON", Bytes(json.begin(), json.end())}});
    EXPECT_TRUE(decodes(twoJson));
    const Bytes noBinary = glbwriter::makeGlb({{"JSON", Bytes(json.begin(), json.end())}});
    EXPECT_FALSE(decodes(noBinary));

    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb({positions(10)}, "[\"KHR_other\"]")));
    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb({positions(10)}, "[]")));
    EXPECT_FALSE(decodes(glbwriter::makeGlb("[1]", bin)));
    EXPECT_FALSE(decodes(glbwriter::makeGlb("{\"a\":1} x", bin)));
    // Both extensions: GSPK wins, so the accessor payload's binary (no "GSPK") fails.
    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb(
        {positions(10)}, "[\"KHR_gaussian_splatting\",\"KHR_gsx_gaussian_splats_compression\"]")));
    EXPECT_TRUE(decodes(glbwriter::makeGspkGlb(
        10, {{"positions", 0, bytesOf(iota(30))}},
        "[\"KHR_gaussian_splatting\",\"KHR_gsx_gaussian_splats_compression\"]")));
}

TEST(GlbDraft, PositionsOnlyGiveDefaults)
{
    GaussianSplatArrays out;
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(10)}), out));
    EXPECT_EQ(out.splatCount, 10);
    EXPECT_EQ(out.positions, iota(30));
    EXPECT_EQ(out.colors, std::vector<float>(40, 1.0f));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::vector<float>(out.scaleRotations.begin() + i * 7, out.scaleRotations.begin() + i * 7 + 7),
                  (std::vector<float>{1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(out.shDegree, 0);
    EXPECT_TRUE(out.shCoefficients.empty());

    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(0), {"_SCALE", "VEC3", bytesOf(iota(3)), 1}}), out));
    EXPECT_EQ(out.splatCount, 0);
}

TEST(GlbDraft, ComponentConversionsAndRotationOrder)
{
    const Bytes u8 = {255, 255, 255, 255};
    const Bytes i8 = {0x80, 0x80, 0x80, 0x80};
    struct Case
    {
        Attribute color;
        float expected;
    };
    const Case cases[] = {
        {{"COLOR_0", "VEC4", u8, 1, 5121, true}, 1.0f},
        {{"COLOR_0", "VEC4", u8, 1, 5121, false}, 255.0f},
        {{"COLOR_0", "VEC4", i8, 1, 5120, true}, float(-128.0 / 127.0)},
        {{"COLOR_0", "VEC4", bytesOf(std::vector<std::uint16_t>(4, 65535)), 1, 5123, true}, 1.0f},
        {{"COLOR_0", "VEC4", bytesOf(std::vector<std::int32_t>(4, -7)), 1, 5124, true}, -7.0f},
    };
    for (const Case& c : cases) {
        GaussianSplatArrays out;
        ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(1), c.color}), out));
        EXPECT_EQ(out.colors, std::vector<float>(4, c.expected)) << c.color.componentType;
    }
    GaussianSplatArrays out;
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(1), {"_ROTATION", "VEC4", bytesOf(std::vector<float>{0, 0, 0, 1}), 1},
                                                {"_SCALE", "VEC3", bytesOf(std::vector<float>{2, 3, 4}), 1}}),
                       out));
    EXPECT_EQ(out.scaleRotations, (std::vector<float>{2, 3, 4, 1, 0, 0, 0}));
    // An unreadable optional attribute falls back; a short one is refused.
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(2), {"_SCALE", "VEC7", bytesOf(iota(6)), 2}}), out));
    EXPECT_EQ(out.scaleRotations[0], 1.0f);
    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb({positions(2), {"_SCALE", "VEC3", bytesOf(iota(3)), 1}})));
    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb({positions(2), {"COLOR_0", "VEC4", bytesOf(iota(4)), 1}})));
}

TEST(GlbDraft, AccessorAndViewTables)
{
    const std::string view = "{\"byteLength\":12}";
    // Past its view but inside the chunk: read. Past the chunk: refused.
    EXPECT_TRUE(decodes(withTables(view, accessor(",\"count\":5"))));
    EXPECT_FALSE(decodes(withTables(view, accessor(",\"count\":6"))));
    EXPECT_FALSE(decodes(withTables("{\"byteLength\":12,\"byteOffset\":8}", accessor(",\"count\":5"))));
    const std::string refused[][2] = {
        {view, accessor(",\"count\":1,\"byteOffset\":-1")},
        {"{\"byteOffset\":0}", accessor(",\"count\":1")},
        {view, accessor(",\"count\":-nan")},
        {view, accessor(",\"count\":1e999")},
        {view, accessor(",\"count\":1,\"byteOffset\":-nan")},
        {view, accessor(",\"count\":6148914691236517206")},  // × 12 bytes wraps 2^64
        {view, accessor(",\"count\":1,\"byteOffset\":18446744073709551615")},
        {"{\"byteLength\":12,\"byteOffset\":9007199254740990}", accessor(",\"count\":1,\"byteOffset\":9007199254740990")},
        {view, "{\"componentType\":5126,\"type\":\"VEC3\",\"count\":1}"},
        {view, accessor(",\"count\":1") + ",{\"bufferView\":0}"},  // an unused malformed accessor
        {view, "{\"bufferView\":0,\"componentType\":5130,\"type\":\"VEC3\",\"count\":1}"},
        {view, "{\"bufferView\":3,\"componentType\":5126,\"type\":\"VEC3\",\"count\":1}"},
    };
    for (const auto& tables : refused)
        EXPECT_FALSE(decodes(withTables(tables[0], tables[1]))) << tables[0] << " " << tables[1];
}

// The GSPK packing of one SH coefficient word.
std::uint32_t shWord(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 11 | b << 21; }

TEST(GlbGspk, Streams)
{
    using S = glbwriter::GspkStream;
    GaussianSplatArrays out;
    ASSERT_TRUE(decode(glbwriter::makeGspkGlb(0, {{"positions", 0, bytesOf(iota(30))}}), out));
    EXPECT_EQ(out.splatCount, 10);
    EXPECT_EQ(out.colors, std::vector<float>(40, 1.0f));

    std::vector<double> doubles = {1.5, 2.5, 3.5};
    ASSERT_TRUE(decode(glbwriter::makeGspkGlb(1, {{"positions", 6, bytesOf(doubles)}}), out));
    EXPECT_EQ(out.positions, (std::vector<float>{1.5f, 2.5f, 3.5f}));
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(1, {{"positions", 2, bytesOf(iota(3))}})));
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(1, {})));

    // Scales without a range stay 1; with one they are dequantised. RGBA bytes / 255.
    const Bytes scales = bytesOf(std::vector<std::uint16_t>{0, 65535, 32768});
    ASSERT_TRUE(decode(glbwriter::makeGspkGlb(1, {{"positions", 0, bytesOf(iota(3))}, {"scales", 2, scales}}), out));
    EXPECT_EQ(std::vector<float>(out.scaleRotations.begin(), out.scaleRotations.begin() + 3), std::vector<float>(3, 1.0f));
    ASSERT_TRUE(decode(glbwriter::makeGspkGlb(1, {{"positions", 0, bytesOf(iota(3))}, {"scales", 2, scales},
                                                  {"scales_range", 0, bytesOf(std::vector<float>{2, 4})},
                                                  {"rgba", 3, Bytes{0, 51, 255, 102}}}),
                       out));
    EXPECT_EQ(out.scaleRotations[0], 2.0f);
    EXPECT_EQ(out.scaleRotations[1], 4.0f);
    EXPECT_NEAR(out.scaleRotations[2], 3.0f, 1e-4);
    EXPECT_EQ(out.colors, (std::vector<float>{0.0f, 0.2f, 1.0f, 0.4f}));

    // Rotation word 0: x = y = z = −0.7071 before, w clamped to 0, then normalised.
    ASSERT_TRUE(decode(glbwriter::makeGspkGlb(1, {{"positions", 0, bytesOf(iota(3))},
                                                  {"rotations", 3, bytesOf(std::vector<std::uint32_t>{0})}}),
                       out));
    EXPECT_EQ(out.scaleRotations[3], 0.0f);
    for (int c = 4; c < 7; ++c)
        EXPECT_NEAR(out.scaleRotations[std::size_t(c)], -0.57735f, 1e-5);

    // SH: 10 splats × 8 words = degree 2; 75 and 40 words refused; ranges must be 6k floats.
    const auto withSh = [](std::size_t words, std::size_t ranges) {
        std::vector<float> range(ranges, 0.0f);
        for (std::size_t i = ranges / 2; i < ranges; ++i)
            range[i] = 2.0f;
        return glbwriter::makeGspkGlb(10, {{"positions", 0, bytesOf(iota(30))},
                                           {"sh_coeffs", 3, bytesOf(std::vector<std::uint32_t>(words, shWord(2047, 0, 1023)))},
                                           {"sh_ranges", 0, bytesOf(range)}});
    };
    ASSERT_TRUE(decode(withSh(80, 48), out));
    EXPECT_EQ(out.shDegree, 2);
    ASSERT_EQ(out.shCoefficients.size(), 240u);
    EXPECT_EQ(out.shCoefficients[0], 2.0f);
    EXPECT_EQ(out.shCoefficients[1], 0.0f);
    EXPECT_NEAR(out.shCoefficients[2], 2.0f * 1023 / 2047, 1e-6);
    EXPECT_FALSE(decodes(withSh(75, 48)));
    EXPECT_FALSE(decodes(withSh(40, 24)));
    EXPECT_FALSE(decodes(withSh(80, 47)));
    EXPECT_FALSE(decodes(withSh(0, 48)));
    EXPECT_TRUE(decodes(withSh(150, 90)));

    // Lists shorter than the count, and streams outside the container, are refused.
    const S pos = {"positions", 0, bytesOf(iota(30))};
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(11, {pos})));
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(10, {pos, {"rgba", 3, Bytes(36, 0)}})));
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(10, {pos, {"rotations", 3, Bytes(36, 0)}})));
    EXPECT_FALSE(decodes(glbwriter::makeGspkGlb(
        10, {pos, {"scales", 2, Bytes(58, 0)}, {"scales_range", 0, bytesOf(std::vector<float>{0, 1})}})));
    Bytes outside = glbwriter::makeGspkGlb(10, {pos});
    // The entry's length field (after the GLB header, the JSON chunk and 24 + 44 bytes of container).
    const std::size_t jsonLength = outside[12] | outside[13] << 8;
    const std::size_t lengthField = 20 + jsonLength + 8 + 24 + 44;
    for (int i = 0; i < 8; ++i)
        outside[lengthField + std::size_t(i)] = 0xFF;
    EXPECT_FALSE(decodes(outside));
    outside = glbwriter::makeGspkGlb(10, {pos});
    outside[20 + jsonLength + 8 + 16] = 3;  // a third table entry past the end
    EXPECT_FALSE(decodes(outside));
}

TEST(GlbRatified, RoundTripsThroughTheWriter)
{
    for (int degree = 0; degree <= 3; ++degree) {
        const GaussianSplatArrays source = glbwriter::makeSampleSplats(50, degree);
        GaussianSplatArrays out;
        ASSERT_TRUE(decode(glbwriter::writeRatifiedGlb(source, degree % 2 == 1), out));
        // Both the ratified and the packed form take the direct payload path (checked by decode()).
        for (const Bytes& bytes : {glbwriter::writeRatifiedGlb(source), glbwriter::writeGspkGlb(source)}) {
            std::int32_t count = 0;
            int layoutDegree = -1;
            EXPECT_TRUE(radiance::readGaussianGlbDirectLayout(bytes.data(), bytes.size(), count, layoutDegree));
            EXPECT_EQ(count, 50);
            GaussianSplatArrays packed;
            EXPECT_TRUE(decode(bytes, packed));
        }
        ASSERT_EQ(out.splatCount, 50);
        EXPECT_EQ(out.shDegree, degree);
        EXPECT_EQ(out.positions, source.positions);
        ASSERT_EQ(out.shCoefficients.size(), source.shCoefficients.size());
        for (std::size_t i = 0; i < out.shCoefficients.size(); ++i)
            ASSERT_EQ(out.shCoefficients[i], source.shCoefficients[i]) << i;
        for (std::size_t i = 0; i < out.colors.size(); ++i)
            ASSERT_NEAR(out.colors[i], source.colors[i], 1e-6) << i;
        for (std::size_t i = 0; i < out.scaleRotations.size(); ++i)
            ASSERT_NEAR(out.scaleRotations[i], source.scaleRotations[i], 1e-6) << i;
    }
}

TEST(GlbRatified, FallbacksAndIncompleteDegrees)
{
    const std::string p = "KHR_gaussian_splatting:";
    // No opacity: COLOR_0's alpha; no DC: COLOR_0's colour; zero rotation: identity.
    GaussianSplatArrays out;
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(1),
                                                {"COLOR_0", "VEC4", bytesOf(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}), 1},
                                                {p + "ROTATION", "VEC4", bytesOf(std::vector<float>(4, 0.0f)), 1}}),
                       out));
    EXPECT_EQ(out.colors, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(std::vector<float>(out.scaleRotations.begin() + 3, out.scaleRotations.end()),
              (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(out.positions, (std::vector<float>{-0.0f, -1.0f, 2.0f}));
    // Normalised i16 rotation; DC clamped.
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb({positions(1),
                                                {p + "ROTATION", "VEC4", bytesOf(std::vector<std::int16_t>{0, 0, 0, 16384}), 1, 5122, true},
                                                {p + "SH_DEGREE_0_COEF_0", "VEC3", bytesOf(std::vector<float>{-9, 0, 9}), 1}}),
                       out));
    EXPECT_EQ(std::vector<float>(out.scaleRotations.begin() + 3, out.scaleRotations.end()),
              (std::vector<float>{-0.0f, -0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(out.colors, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
    // Degree 2 with a coefficient missing: degree 1.
    std::vector<Attribute> attributes = {positions(2)};
    for (const char* name : {"SH_DEGREE_1_COEF_0", "SH_DEGREE_1_COEF_1", "SH_DEGREE_1_COEF_2", "SH_DEGREE_2_COEF_0"})
        attributes.push_back({p + name, "VEC3", bytesOf(iota(6)), 2});
    ASSERT_TRUE(decode(glbwriter::makeSplatGlb(attributes), out));
    EXPECT_EQ(out.shDegree, 1);
    EXPECT_EQ(out.shCoefficients.size(), 18u);
    EXPECT_EQ(out.shCoefficients[0], -0.0f);
    EXPECT_EQ(out.shCoefficients[4], 1.0f);
    EXPECT_EQ(out.shCoefficients[9], -3.0f);  // second splat, first coefficient, red
    attributes.push_back({p + "SH_DEGREE_1_COEF_0", "VEC3", bytesOf(iota(3)), 1});
    attributes.erase(attributes.begin() + 1);
    EXPECT_FALSE(decodes(glbwriter::makeSplatGlb(attributes)));  // a short coefficient list
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

TEST(GlbRatified, OutsideFixtureMatchesItsPly)
{
    const splatfixtures::PlyTable ply = splatfixtures::readPly(splatfixtures::fixturePath("small-sh3.ply"));
    const Bytes glb = splatfixtures::readBytes(splatfixtures::fixturePath("small-sh3.glb"));
    GaussianSplatArrays out;
    ASSERT_TRUE(decode(glb, out));
    ASSERT_EQ(out.splatCount, 1000);
    ASSERT_EQ(ply.count, 1000u);
    ASSERT_EQ(out.shDegree, 3);
    const char* axes[3] = {"x", "y", "z"};
    for (std::size_t i = 0; i < ply.count; ++i) {
        for (std::size_t a = 0; a < 3; ++a) {
            ASSERT_NEAR(out.positions[i * 3 + a], ply.at(i, axes[a]), 1e-5) << i;
            const float scale = std::exp(ply.at(i, "scale_" + std::to_string(a)));
            ASSERT_NEAR(out.scaleRotations[i * 7 + a] / scale, 1.0f, 1e-5) << i;
            const float dc = ply.at(i, "f_dc_" + std::to_string(a));
            ASSERT_NEAR(out.colors[i * 4 + a], std::clamp(dc * 0.2820948f + 0.5f, 0.0f, 1.0f), 1e-5) << i;
            for (std::size_t k = 0; k < 15; ++k)
                ASSERT_NEAR(out.shCoefficients[(i * 15 + k) * 3 + a], ply.at(i, "f_rest_" + std::to_string(a * 15 + k)),
                            1e-5)
                    << i << " " << k;
        }
        ASSERT_NEAR(out.colors[i * 4 + 3], sigmoid(ply.at(i, "opacity")), 1e-5) << i;
        double q[4], length = 0, dot = 0;
        for (int c = 0; c < 4; ++c) {
            q[c] = ply.at(i, "rot_" + std::to_string(c));
            length += q[c] * q[c];
        }
        for (int c = 0; c < 4; ++c)
            dot += q[c] / std::sqrt(length) * out.scaleRotations[i * 7 + 3 + std::size_t(c)];
        ASSERT_NEAR(std::abs(dot), 1.0, 1e-5) << i;
    }
}

} // namespace

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The file probe reads the structure only: header and JSON of an accessor payload, and also the
// container header and stream table of a packed one. Its buffer for the rest of the file must cost no
// page per 4 KiB, however malloc would serve a block of that size, and the verdict is the decoder's.
TEST(GlbFileProbe, LeavesTheBinaryChunkUntouched)
{
    const struct
    {
        const char* label;
        Bytes (*write)(const radiance::GaussianSplatArrays&);
        int degree;
    } cases[] = {{"accessors", glbwriter::writeRatifiedGlb, 0}, {"packed", glbwriter::writeGspkGlb, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = ::testing::TempDir() + "probe-large.glb";
        std::size_t fileBytes = 0;
        {
            const Bytes glb = c.write(glbwriter::makeSampleSplats(200000, c.degree));
            fileBytes = glb.size();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(glb.data()), std::streamsize(glb.size()));
        }
        ASSERT_GT(fileBytes, std::size_t(8) << 20);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const long before = minorFaults();
            int degree = -1;
            EXPECT_EQ(radiance::probeGaussianGlbFile(path, degree), radiance::GlbFileProbe::Supported);
            EXPECT_EQ(degree, c.degree);
            EXPECT_LT(minorFaults() - before, long(fileBytes / 4096 / 8));
        }
        std::remove(path.c_str());
    }
}

// A JSON chunk is held to the bounds of a JSON document: above 64 MiB it is refused from its length
// (the file is sparse: nothing of the chunk is read), above the count of values while it is parsed; the
// probe's problem says which, after the file's name.
TEST(GlbFileProbe, OversizedJsonChunksAreRefusedWithTheReason)
{
    const std::string base = std::filesystem::temp_directory_path().string() + "/glb-json-XXXXXX";
    std::vector<char> folder(base.begin(), base.end());
    folder.push_back('\0');
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string dir = folder.data();
    const auto writeFile = [](const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };

    const Bytes good = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(10, 0));
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, good.data() + 12, 4);
    std::string json(reinterpret_cast<const char*>(good.data() + 20), jsonLength);
    std::string zeros = ",\"extras\":[0";
    for (std::size_t i = 0; i < radiance::kMaxJsonValues; ++i)
        zeros += ",0";
    json.insert(json.rfind('}'), zeros + "]");
    const Bytes binary(good.begin() + 20 + jsonLength + 8, good.end());
    const Bytes numbers = glbwriter::makeGlb(json, binary);
    GaussianSplatArrays decoded;
    EXPECT_FALSE(radiance::decodeGaussianGlb(numbers.data(), numbers.size(), decoded));
    writeFile(dir + "/numbers.glb", numbers);

    // Header and a JSON chunk header claiming 65 MiB, the rest of the file a hole.
    const std::uint32_t claimed = (65u << 20);
    Bytes huge(20, 0);
    std::memcpy(huge.data(), "glTF", 4);
    huge[4] = 2;
    const std::uint32_t total = 20 + claimed + 8 + 16;
    std::memcpy(huge.data() + 8, &total, 4);
    std::memcpy(huge.data() + 12, &claimed, 4);
    std::memcpy(huge.data() + 16, "JSON", 4);
    writeFile(dir + "/huge.glb", huge);
    ASSERT_EQ(::truncate((dir + "/huge.glb").c_str(), off_t(total)), 0);

    const struct
    {
        const char* name;
        std::string problem;
    } cases[] = {
        {"numbers.glb", std::string("does not parse (its JSON chunk: ") + radiance::kJsonTooManyValues + " at byte "},
        {"huge.glb", "has a JSON chunk of " + std::to_string(claimed) +
                         " bytes, more than the 64 MiB a JSON document may have"},
    };
    for (const auto& c : cases) {
        int degree = -1;
        std::string problem;
        EXPECT_EQ(radiance::probeGaussianGlbFile(dir + "/" + c.name, degree, &problem), radiance::GlbFileProbe::Unsupported)
            << c.name;
        EXPECT_EQ(problem.compare(0, c.problem.size(), c.problem), 0) << c.name << ": " << problem;
    }
    // Verdicts are kept per file identity: the same file judged again gives the same answer without a
    // second parse, a file rewritten in its place is judged anew.
    int degree = -1;
    std::string problem;
    writeFile(dir + "/numbers.glb", good);
    EXPECT_EQ(radiance::probeGaussianGlbFile(dir + "/numbers.glb", degree, &problem), radiance::GlbFileProbe::Supported);
    EXPECT_EQ(problem, "");
    writeFile(dir + "/numbers.glb", Bytes(good.begin(), good.begin() + 100));
    EXPECT_EQ(radiance::probeGaussianGlbFile(dir + "/numbers.glb", degree, &problem), radiance::GlbFileProbe::Unsupported);
    EXPECT_EQ(problem, "is cut short (the file ends after 100 bytes; its GLB header gives " + std::to_string(good.size()) + ")");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

