// Node payloads over the scene bridge's records: one shared buffer, four attribute views, the layouts
// of the mesh info, and child keys.
#include <RadianceLoader/GaussianSplatLodDataSource.h>

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include "SpzWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mervik::SceneBridge::LodMeshInfo;
using mervik::SceneBridge::LodVoxelPayload;
using radiance::GaussianSplatArrays;

// Every attribute is filled with a single constant and sized for n splats. SH gets 3 floats per
// kept coefficient of the given degree.
GaussianSplatArrays arrays(int n, int degree)
{
    GaussianSplatArrays a;
    a.splatCount = n;
    a.shDegree = degree;
    a.positions.assign(std::size_t(3 * n), 1.0f);
    a.colors.assign(std::size_t(4 * n), 0.5f);
    a.scaleRotations.assign(std::size_t(7 * n), 0.25f);
    a.shCoefficients.assign(std::size_t(3 * radiance::keptShCoefficients(degree) * n), 0.125f);
    return a;
}

// Offsets and lengths are per splat, so for n splats a view starts at offsetPerSplat × n. Each
// attribute is therefore one contiguous block, not interleaved.
struct Expected
{
    const char* name;
    std::int32_t semantic, components;
    std::uint64_t offsetPerSplat, bytesPerSplat;
};

TEST(SplatPayload, OneBufferWithFourViewsAsTheTableSays)
{
    const int n = 10;
    // These sizes add up to 12 + 16 + 28 = 56 bytes a splat without SH. Adding 64 bytes for
    // sixteen 32-bit SH words makes 120.
    const Expected all[] = {
        {"POSITION", 1, 3, 0, 12},
        {"COLOR_0", 2, 4, 12, 16},
        {"GAUSSIAN_SCALE_ROTATION", 4, 7, 28, 28},
        {"GAUSSIAN_SH", 3, 16, 56, 64},
    };
    struct Case
    {
        int dataDegree, degreeInUse;
        std::size_t attributes;
        std::uint32_t bytesPerSplat;
    };
    // The SH view appears whenever the degree in use is 1 to 3, even over degree-0 data. A degree
    // in use of 0 or 4 drops the fourth view and shrinks the buffer to 56 bytes a splat.
    for (const Case c : {Case{3, 3, 4, 120}, Case{2, 3, 4, 120}, Case{0, 2, 4, 120}, Case{3, 0, 3, 56}, Case{1, 4, 3, 56}}) {
        const std::string label = "data " + std::to_string(c.dataDegree) + ", in use " + std::to_string(c.degreeInUse);
        LodVoxelPayload payload;
        ASSERT_TRUE(radiance::buildVoxelPayload(arrays(n, c.dataDegree), c.degreeInUse, payload)) << label;
        ASSERT_EQ(payload.attributes.size(), c.attributes) << label;
        const auto& buffer = payload.attributes[0].sharedBuffer;
        ASSERT_TRUE(buffer && buffer->isValid()) << label;
        EXPECT_EQ(buffer->getByteLength(), c.bytesPerSplat * n) << label;
        EXPECT_EQ(buffer->getBlockId(), 1u) << label;
        for (std::size_t k = 0; k < c.attributes; ++k) {
            const auto& a = payload.attributes[k];
            const Expected& e = all[k];
            EXPECT_EQ(a.name, e.name) << label;
            EXPECT_EQ(a.semantic, e.semantic) << label << " " << e.name;
            EXPECT_EQ(a.setIndex, 0) << label;
            EXPECT_EQ(a.componentType, 4) << label;
            EXPECT_EQ(a.componentCount, e.components) << label;
            // Only the SH view carries a parameter, and it is the degree in use, not the data's
            // degree.
            EXPECT_EQ(a.semanticParam, k == 3 ? c.degreeInUse : 0) << label;
            EXPECT_EQ(a.sharedBuffer, buffer) << label;
            EXPECT_EQ(a.blockId, 1u) << label;
            // No view owns bytes of its own; all data lives in the one shared buffer, reached
            // through offset and length.
            EXPECT_FALSE(a.bytes) << label;
            EXPECT_EQ(a.offset, e.offsetPerSplat * n) << label << " " << e.name;
            EXPECT_EQ(a.length, e.bytesPerSplat * n) << label << " " << e.name;
            EXPECT_EQ(a.elementCount, std::uint32_t(n)) << label;
            EXPECT_EQ(a.stride, std::uint32_t(e.components * 4)) << label;
        }
    }
}

TEST(SplatPayload, InconsistentArraysLeaveThePayloadUntouched)
{
    LodVoxelPayload payload;
    // A successful build first fills the payload with four views, so each refusal below can be
    // seen to leave them in place.
    ASSERT_TRUE(radiance::buildVoxelPayload(arrays(2, 1), 1, payload));
    struct Case
    {
        const char* label;
        GaussianSplatArrays arrays;
    };
    std::vector<Case> cases;
    cases.push_back({"no splats", arrays(0, 0)});
    GaussianSplatArrays negative = arrays(2, 0);
    negative.splatCount = -2;
    cases.push_back({"negative count", negative});
    GaussianSplatArrays shortColors = arrays(2, 0);
    shortColors.colors.pop_back();
    cases.push_back({"short colours", shortColors});
    GaussianSplatArrays stray = arrays(2, 0);
    // Eighteen floats are the degree-1 amount for two splats, while shDegree 0 expects none.
    stray.shCoefficients.assign(18, 0.0f);
    cases.push_back({"coefficients at degree 0", stray});
    GaussianSplatArrays wrongDegree = arrays(2, 2);
    // Relabelled as degree 3, the stored degree-2 floats fall short of what the stated degree
    // needs.
    wrongDegree.shDegree = 3;
    cases.push_back({"degree-2 coefficients called 3", wrongDegree});
    for (const Case& c : cases) {
        EXPECT_FALSE(radiance::buildVoxelPayload(c.arrays, 3, payload)) << c.label;
        EXPECT_EQ(payload.attributes.size(), 4u) << c.label;
    }
}

// The payload decoded straight from an SPZ block has the views of the one built from its arrays; a
// block whose header does not decode leaves the payload as it was, one that breaks later resets it.
TEST(SplatPayload, SpzBlocksDecodeStraightIntoAPayload)
{
    spzfixture::WriteOptions options;
    options.version = 4;
    const std::vector<std::uint8_t> good = spzfixture::writeSpz(spzfixture::makeTorusCloud(40, 2), options);
    for (int inUse = 0; inUse <= 3; ++inUse) {
        GaussianSplatArrays a;
        ASSERT_TRUE(radiance::convertSpzToArrays(good.data(), good.size(), a));
        LodVoxelPayload expected, direct;
        // The reference payload goes through the arrays first. The direct build must give the same
        // views over a buffer of the same length.
        ASSERT_TRUE(radiance::buildVoxelPayload(a, inUse, expected));
        // bounds receives the per-axis minimum in entries 0–2 and the maximum in 3–5.
        double bounds[6] = {};
        ASSERT_TRUE(radiance::buildSpzVoxelPayload(good.data(), good.size(), inUse, direct, bounds)) << inUse;
        ASSERT_EQ(direct.attributes.size(), expected.attributes.size()) << inUse;
        EXPECT_EQ(direct.attributes[0].sharedBuffer->getByteLength(), expected.attributes[0].sharedBuffer->getByteLength());
        for (std::size_t k = 0; k < direct.attributes.size(); ++k) {
            const auto &d = direct.attributes[k], &e = expected.attributes[k];
            EXPECT_EQ(d.name, e.name);
            EXPECT_EQ(d.semanticParam, e.semanticParam) << d.name;
            EXPECT_EQ(d.offset, e.offset) << d.name;
            EXPECT_EQ(d.length, e.length) << d.name;
            EXPECT_EQ(d.elementCount, e.elementCount) << d.name;
            EXPECT_EQ(d.sharedBuffer, direct.attributes[0].sharedBuffer) << d.name;
        }
        EXPECT_LE(bounds[0], bounds[3]);
    }
    LodVoxelPayload payload;
    ASSERT_TRUE(radiance::buildSpzVoxelPayload(good.data(), good.size(), 3, payload));
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Junk fails at the header, so the four views from the previous build remain.
    EXPECT_FALSE(radiance::buildSpzVoxelPayload(junk, sizeof junk, 3, payload));
    EXPECT_EQ(payload.attributes.size(), 4u);
    // A gzip block cut short: its header inflates, its arrays do not.
    options.version = 3;
    const std::vector<std::uint8_t> gzip = spzfixture::writeSpz(spzfixture::makeTorusCloud(40, 2), options);
    // This failure comes after the header has decoded, and the payload ends with no views rather
    // than the old four.
    EXPECT_FALSE(radiance::buildSpzVoxelPayload(gzip.data(), gzip.size() - 20, 3, payload));
    EXPECT_TRUE(payload.attributes.empty());
}

TEST(SplatPayload, MeshInfoLayoutsPerDegree)
{
    for (int degree = 0; degree <= 4; ++degree) {
        LodMeshInfo info;
        // A placeholder attribute shows that the layouts are appended after existing ones,
        // starting at index 1.
        info.attributes.push_back({});
        radiance::appendSplatAttributeLayouts(info, degree);
        // Degrees 1–3 add an SH layout, while degrees 0 and 4 add only the other three.
        const std::size_t expected = degree >= 1 && degree <= 3 ? 4 : 3;
        ASSERT_EQ(info.attributes.size(), 1 + expected) << degree;
        ASSERT_EQ(info.auxiliaryRecords.size(), expected) << degree;
        EXPECT_EQ(info.attributes[1].name, "POSITION");
        EXPECT_EQ(info.attributes[3].name, "GAUSSIAN_SCALE_ROTATION");
        if (expected == 4) {
            EXPECT_EQ(info.attributes[4].name, "GAUSSIAN_SH");
            EXPECT_EQ(info.attributes[4].semanticParam, degree);
            EXPECT_EQ(info.attributes[4].componentCount, 16);
        }
        // Each appended layout gets one auxiliary record whose id is that layout's semantic.
        for (std::size_t k = 0; k < expected; ++k)
            EXPECT_EQ(info.auxiliaryRecords[k].id, std::uint64_t(info.attributes[1 + k].semantic));
    }
}

TEST(SplatPayload, ChildKeysAppendTheDecimalIndex)
{
    EXPECT_EQ(radiance::makeChildKey("#root", 10), "#root/children/10");
    EXPECT_EQ(radiance::makeChildKey(radiance::makeChildKey("#root", 10), 10), "#root/children/10/children/10");
    EXPECT_EQ(radiance::makeChildKey("/data/a.ply#root", 0), "/data/a.ply#root/children/0");
    // The largest 32-bit index is printed in full as an unsigned decimal.
    EXPECT_EQ(radiance::makeChildKey("#root", 4294967295u), "#root/children/4294967295");
}

} // namespace
