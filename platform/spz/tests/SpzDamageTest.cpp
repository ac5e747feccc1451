// Damaged and hostile input: every cut, flipped bytes, implausible headers. The decoder answers an empty
// set or a consistent one, never a crash (SpzFuzz feeds the same decoder under AddressSanitizer and UBSan).
#include "SpzWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A decoded set is empty or has arrays that match its header.
void expectConsistent(const spz::PackedGaussians& p, const std::string& label)
{
    if (p.empty())
        return;
    const std::size_t n = std::size_t(p.numPoints);
    EXPECT_EQ(p.positions.size(), n * (p.version == 1 ? 6 : 9)) << label;
    EXPECT_EQ(p.alphas.size(), n) << label;
    EXPECT_EQ(p.colors.size(), 3 * n) << label;
    EXPECT_EQ(p.scales.size(), 3 * n) << label;
    EXPECT_EQ(p.rotations.size(), n * (p.version >= 3 ? 4 : 3)) << label;
    EXPECT_EQ(p.sh.size(), 3 * n * std::size_t(spz::shCoefficientsForDegree(p.shDegree))) << label;
}

std::vector<std::uint8_t> smallFile(int version)
{
    spzfixture::WriteOptions options;
    options.version = version;
    options.extensions = {{3u, {1, 2, 3}}};
    return spzfixture::writeSpz(spzfixture::makeTorusCloud(12, 1), options);
}

TEST(SpzDamage, EveryCutDecodesToNothing)
{
    for (int version : {3, 4}) {
        const std::vector<std::uint8_t> whole = smallFile(version);
        ASSERT_EQ(spz::loadSpzPacked(whole.data(), whole.size()).numPoints, 12);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(length));
            EXPECT_TRUE(spz::loadSpzPacked(cut.data(), cut.size()).empty()) << "v" << version << " cut at " << length;
        }
    }
}

TEST(SpzDamage, ACutSetSaysHowShortItIs)
{
    // Version 4: the stream table gives the whole length; every cut after the magic says so.
    const std::vector<std::uint8_t> v4 = smallFile(4);
    EXPECT_EQ(spz::describeSpzTruncation(v4.data(), v4.size()), "");
    EXPECT_EQ(spz::describeSpzTruncation(v4.data(), 20), "the file ends after 20 bytes; its header needs 32");
    EXPECT_EQ(spz::describeSpzTruncation(v4.data(), v4.size() - 1),
              "the file ends after " + std::to_string(v4.size() - 1) + " bytes; its stream table gives " +
                  std::to_string(v4.size()));
    for (std::size_t length = 4; length < v4.size(); ++length)
        EXPECT_NE(spz::describeSpzTruncation(v4.data(), length), "") << length;
    // Gzip: inflated as far as the bytes go, against the length the inner header gives.
    spzfixture::WriteOptions options;
    options.version = 3;
    const std::vector<std::uint8_t> v3 = spzfixture::writeSpz(spzfixture::makeTorusCloud(2000, 3), options);
    EXPECT_EQ(spz::describeSpzTruncation(v3.data(), v3.size()), "");
    const std::string cut = spz::describeSpzTruncation(v3.data(), v3.size() / 2);
    EXPECT_EQ(cut.rfind("the gzip stream stops after " + std::to_string(v3.size() / 2) + " bytes, inflated to ", 0), 0u)
        << cut;
    EXPECT_NE(cut.find(" bytes of the " + std::to_string(16 + 2000 * (9 + 1 + 3 + 3 + 4 + 45)) + " its header gives"),
              std::string::npos) << cut;
    // Damage that is not a cut, and what is not SPZ, say nothing.
    std::vector<std::uint8_t> flipped = v3;
    flipped[flipped.size() / 2] ^= 0xFF;
    flipped[flipped.size() / 2 + 1] ^= 0xFF;
    EXPECT_EQ(spz::describeSpzTruncation(flipped.data(), flipped.size()), "");
    const std::uint8_t junk[] = {'j', 'u', 'n', 'k', 0, 0};
    EXPECT_EQ(spz::describeSpzTruncation(junk, sizeof junk), "");
}

// The gzip trailer (CRC-32 and length of the inflated bytes) must agree with the stream: a set whose
// arrays inflate whole but whose trailer is wrong or cut is refused, and only a cut one is called short.
TEST(SpzDamage, AGzipTrailerThatDisagreesIsRefused)
{
    struct Case
    {
        const char* label;
        std::size_t cut;       // bytes dropped from the end
        std::size_t at;        // byte of the trailer changed, counted from its start
        std::uint8_t flip;     // bits flipped there (0: none)
    };
    const Case cases[] = {
        {"CRC-32 with one bit flipped", 0, 0, 0x01},
        {"CRC-32 with its top byte flipped", 0, 3, 0xFF},
        {"length one more", 0, 4, 0x01},
        {"length off by 2^24", 0, 7, 0x01},
        {"trailer cut by one byte", 1, 0, 0},
        {"trailer cut to its CRC-32", 4, 0, 0},
        {"no trailer", 8, 0, 0},
    };
    for (int version : {2, 3}) {
        for (bool extensions : {false, true}) {
            spzfixture::WriteOptions options;
            options.version = version;
            if (extensions)
                options.extensions = {{3u, {1, 2, 3}}};
            const std::vector<std::uint8_t> whole = spzfixture::writeSpz(spzfixture::makeTorusCloud(300, 2), options);
            ASSERT_EQ(spz::loadSpzPacked(whole.data(), whole.size()).numPoints, 300);
            for (const Case& c : cases) {
                const std::string label = std::string(c.label) + ", v" + std::to_string(version) +
                                          (extensions ? " with extensions" : "");
                std::vector<std::uint8_t> bytes(whole.begin(), whole.end() - long(c.cut));
                if (c.flip)
                    bytes[whole.size() - 8 + c.at] ^= c.flip;
                EXPECT_TRUE(spz::loadSpzPacked(bytes.data(), bytes.size()).empty()) << label;
                spz::SpzInfo info;
                EXPECT_TRUE(spz::readSpzInfo(bytes.data(), bytes.size(), info)) << label; // the header is fine
                const std::string told = spz::describeSpzTruncation(bytes.data(), bytes.size());
                if (c.cut > 0)
                    EXPECT_EQ(told, "the gzip stream stops after " + std::to_string(bytes.size()) +
                                        " bytes, inside the CRC-32 and length that end it")
                        << label;
                else
                    EXPECT_EQ(told, "") << label;
            }
        }
    }
}

TEST(SpzDamage, FlippedBytesGiveNothingOrAConsistentSet)
{
    std::mt19937 rng(46);
    for (int version : {1, 2, 3, 4}) {
        const std::vector<std::uint8_t> whole = smallFile(version);
        std::uniform_int_distribution<std::size_t> at(0, whole.size() - 1);
        for (int round = 0; round < 400; ++round) {
            std::vector<std::uint8_t> bytes = whole;
            for (int k = 0; k <= round % 3; ++k)
                bytes[at(rng)] ^= std::uint8_t(1u << (rng() % 8));
            const spz::PackedGaussians p = spz::loadSpzPacked(bytes.data(), bytes.size());
            expectConsistent(p, "v" + std::to_string(version) + " round " + std::to_string(round));
            spz::unpackGaussians(p, {spz::CoordinateSystem::RDF});
        }
    }
}

TEST(SpzDamage, ImplausibleHeadersAreRefusedBeforeAllocating)
{
    const std::vector<std::uint8_t> v4 = smallFile(4);
    struct Case
    {
        const char* label;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"2^31 points", 8, 0x80000000u},
        {"2^31 - 1 points", 8, 0x7fffffffu},
        {"zero points", 8, 0},
        {"version 5", 4, 5},
        {"version 3 in a plain header", 4, 3},
        {"table of contents past the end", 16, 0xfffffff0u},
        {"table of contents inside the header", 16, 8},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = v4;
        putU32(bytes, c.at, c.value);
        EXPECT_TRUE(spz::loadSpzPacked(bytes.data(), bytes.size()).empty()) << c.label;
    }
    std::vector<std::uint8_t> degree = v4;
    degree[12] = 5;
    EXPECT_TRUE(spz::loadSpzPacked(degree.data(), degree.size()).empty()) << "degree 5";
    std::vector<std::uint8_t> streams = v4;
    streams[15] = 5; // degree 1 needs six streams
    EXPECT_TRUE(spz::loadSpzPacked(streams.data(), streams.size()).empty()) << "stream count";

    // A 40-byte file whose header claims 2^31 − 1 points of degree 4, in both containers.
    std::vector<std::uint8_t> tiny(40, 0);
    putU32(tiny, 0, 0x5053474e);
    putU32(tiny, 4, 4);
    putU32(tiny, 8, 0x7fffffffu);
    tiny[12] = 4;
    tiny[15] = 6;
    putU32(tiny, 16, 32);
    EXPECT_TRUE(spz::loadSpzPacked(tiny.data(), tiny.size()).empty());
    std::vector<std::uint8_t> legacyHeader(16, 0);
    putU32(legacyHeader, 0, 0x5053474e);
    putU32(legacyHeader, 4, 3);
    putU32(legacyHeader, 8, 0x7fffffffu);
    legacyHeader[12] = 4;
    const std::vector<std::uint8_t> gz = spzfixture::gzipBytes(legacyHeader);
    ASSERT_LE(gz.size(), 40u);
    EXPECT_TRUE(spz::loadSpzPacked(gz.data(), gz.size()).empty());
}

TEST(SpzDamage, ForeignBytesAreNotSpz)
{
    const std::uint8_t text[] = "ply\nformat binary_little_endian 1.0\n";
    EXPECT_TRUE(spz::loadSpzPacked(text, sizeof text).empty());
    EXPECT_TRUE(spz::loadSpzPacked(nullptr, 100).empty());
    const std::uint8_t gzipOnly[] = {0x1f, 0x8b};
    EXPECT_TRUE(spz::loadSpzPacked(gzipOnly, sizeof gzipOnly).empty());
}

} // namespace
