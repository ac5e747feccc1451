// Payload uploads on the recorder: buffer views over local bytes and shared blocks, index types,
// textures, the payload byte count, and payloads refused whole.
#include "lod/LodFixtures.h"
#include "support/LogCapture.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::attribute;
using test::bytesOf;
using test::layout;
using test::sequence;

const AttributeLayout kPosition = layout("POSITION", 1, 3);
const AttributeLayout kColor = layout("COLOR_0", 2, 4);
const AttributeLayout kScaleRotation = layout("GAUSSIAN_SCALE_ROTATION", 4, 7);

// What one upload reports. Each field is filled from the recorder, the log capture or the stats
// after a single apply on a fresh mesh.
struct Upload
{
    // Derived from `lastLoads[0]` after apply: a payload that went out is taken off the recorded
    // voxel, and a refused one stays on it.
    bool uploaded = false;               // the payload was released from the voxel
    std::vector<std::string> calls;      // voxel data calls, in order
    std::vector<std::string> log;        // what the bridge logged
    // Only `budgetPayloadBytes` is set going in. Apply lowers it by what it sends and reports that
    // amount in `processedPayloadBytes`.
    PumpStats stats;
};

// Loads voxel 2 (materialised under root 1) with the payload on a fresh mesh.
Upload upload(const LodVoxelPayload& payload)
{
    // The reset comes before the mesh is built, so earlier tests leave no counts or live
    // references behind.
    rec::reset();
    test::BoundMesh m;
    EXPECT_TRUE(m.ready({2}));
    // Clearing after `ready` keeps the readiness calls out of `calls` and out of the `rec::count`
    // checks the tests make after this returns.
    rec::clearCalls();
    // The capture starts after `ready`, so `log` holds only what the apply wrote.
    test::LogCapture log;
    Upload out;
    // 1 << 20 = 1048576 bytes, far above any payload here. The shared-block test checks that
    // exactly its 224 bytes come off this.
    out.stats.budgetPayloadBytes = 1u << 20;
    LodVoxel voxel = test::makeVoxel(2, 1, 0); // content comes with the payload
    voxel.payload = payload;
    EXPECT_TRUE(m.apply({}, {}, {voxel}, &out.stats));
    out.uploaded = !m.lastLoads[0].payload.has_value();
    // `rfind` at position 0 is a prefix test. It keeps every `hxr3dVoxelSet*` call plus the clear
    // and texture-creation calls, in recorded order.
    for (const rec::Call& c : rec::calls())
        if (c.name.rfind("hxr3dVoxelSet", 0) == 0 || c.name == "hxr3dVoxelClearAttributes"
            || c.name == "hxr3dCreateTextureFromRawPixels")
            out.calls.push_back(c.line());
    out.log = log.lines();
    return out;
}

LodVoxelPayload withAttributes(std::vector<LodVoxelAttribute> attributes)
{
    LodVoxelPayload p;
    p.attributes = std::move(attributes);
    return p;
}

// This matches a substring, so an expected text may be any piece of a call or log line.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Used only in failure messages, to show everything that was recorded or logged.
std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

TEST(SceneBridgeLodPayload, BufferViewsSelectTheirBytes)
{
    // `sequence(12)` gives the floats 0 to 11, as the "whole range" case shows. With three floats
    // per position that is 48 bytes, or four positions.
    const auto twelve = bytesOf(sequence(12)); // 48 bytes: four positions
    const auto sixteen = bytesOf(sequence(16)); // four elements of 16 bytes
    // A 48-byte block over the same floats, used in place of local bytes by the shared cases.
    const auto shared = LodSharedGeometryBuffer::createFromFloatBytes(twelve->data(), 48, 5);
    ASSERT_NE(shared, nullptr);
    // Component type 1 is read as bytes and passed by value, so 200 stays 200. Type 5 is read as
    // doubles and narrowed, so 1.5 stays 1.5.
    AttributeLayout bytePosition = kPosition;
    bytePosition.componentType = 1;
    AttributeLayout doublePosition = kPosition;
    doublePosition.componentType = 5;
    const std::vector<double> doubles = {1.5, 2.5, 3.5};
    const struct {
        const char* label;
        LodVoxelAttribute attribute;
        // Worked cases. "clipped length" starts at byte 12 (element 3); its length of 1000 is cut
        // to the 36 bytes left, giving nine floats or three positions. "range not divisible"
        // leaves 44 bytes, which is not a multiple of 12. "count past the range" asks for 5 × 12 =
        // 60 bytes of 48. "stride with local bytes" takes three floats of every four, skipping 3,
        // 7 and 11.
        const char* expected; // a piece of the one semantic call, or the refusal logged
    } cases[] = {
        {"whole range", attribute(kPosition, twelve), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], 4)"},
        {"offset past the end", attribute(kPosition, twelve, nullptr, 48), "no semantic uploaded"},
        {"clipped length", attribute(kPosition, twelve, nullptr, 12, 1000), "[3, 4, 5, 6, 7, 8, 9, 10, 11], 3)"},
        {"explicit count", attribute(kPosition, twelve, nullptr, 0, 0, 2), "[0, 1, 2, 3, 4, 5], 2)"},
        {"count past the range", attribute(kPosition, twelve, nullptr, 0, 0, 5), "no semantic uploaded"},
        {"range not divisible", attribute(kPosition, twelve, nullptr, 4), "no semantic uploaded"},
        {"stride with local bytes", attribute(kPosition, sixteen, nullptr, 0, 0, 0, 16),
         "[0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14], 4)"},
        {"stride below packed", attribute(kPosition, twelve, nullptr, 0, 0, 0, 8), "no semantic uploaded"},
        {"uint8 by value", attribute(bytePosition, bytesOf(std::vector<std::uint8_t>{1, 2, 3, 200, 5, 6})),
         "[1, 2, 3, 200, 5, 6], 2)"},
        {"float64 narrowed", attribute(doublePosition, bytesOf(doubles)), "[1.5, 2.5, 3.5], 1)"},
        {"shared block", attribute(kPosition, nullptr, shared, 12, 36), "hxr3dVoxelSetSemanticSharedBuffer"},
        {"shared stride without local bytes", attribute(kPosition, nullptr, shared, 0, 0, 0, 16),
         "shared attribute cannot be uploaded"},
        {"shared stride with local bytes", attribute(kPosition, sixteen, shared, 0, 0, 0, 16),
         "[0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14], 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Upload u = upload(withAttributes({c.attribute}));
        // Sorts each expected text. One with a space and no bracket is a logged refusal, such as
        // "no semantic uploaded". A bracketed value list, or a bare call name such as
        // `hxr3dVoxelSetSemanticSharedBuffer`, has no space or has a bracket, so it is looked for
        // among the calls.
        const bool refusal = std::string(c.expected).find(' ') != std::string::npos
                             && std::string(c.expected).find('[') == std::string::npos;
        EXPECT_EQ(u.uploaded, !refusal);
        EXPECT_TRUE(contains(refusal ? u.log : u.calls, c.expected)) << joined(u.calls) << joined(u.log);
        if (refusal) {
            // These counts cover everything since `upload` cleared the calls, so a refused
            // attribute may not have sent even a partial semantic.
            EXPECT_EQ(rec::count("hxr3dVoxelSetSemanticBuffer") + rec::count("hxr3dVoxelSetSemanticSharedBuffer"), 0u);
            // A refusal still clears the voxel's attributes instead of leaving its old data.
            EXPECT_TRUE(contains(u.calls, "hxr3dVoxelClearAttributes"));
        } else {
            EXPECT_TRUE(contains(u.calls, "hxr3dVoxelSetHasContent"));
        }
    }
    // The table checked this case only by call name. Here the call must also carry the view's
    // offset 12 and length 36 unchanged.
    const Upload sharedUpload = upload(withAttributes({attribute(kPosition, nullptr, shared, 12, 36)}));
    EXPECT_TRUE(contains(sharedUpload.calls, ", 12, 36)")) << joined(sharedUpload.calls);
}

TEST(SceneBridgeLodPayload, IndicesAreWidenedOrTakenFromTheSharedBlock)
{
    const auto positions = bytesOf(sequence(12)); // four vertices
    // The shared block is built from float bytes, so the four `uint32` indices are copied bit for
    // bit into a float vector rather than converted.
    std::vector<float> packedIndices(4);
    const std::uint32_t raw[4] = {0, 1, 3, 2};
    std::memcpy(packedIndices.data(), raw, sizeof raw);
    // 16 bytes hold four 32-bit indices.
    const auto sharedIndices = LodSharedGeometryBuffer::createFromFloatBytes(packedIndices.data(), 16, 8);
    // Builds an index buffer. `blockId` follows the shared buffer when there is one and is 0
    // otherwise; `count` 0 leaves the count to the byte range.
    const auto index = [](std::uint32_t type, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                          std::shared_ptr<LodSharedGeometryBuffer> shared, std::uint32_t count = 0) {
        LodVoxelIndexBuffer b;
        b.componentType = type;
        b.bytes = std::move(bytes);
        b.sharedBuffer = std::move(shared);
        b.blockId = b.sharedBuffer ? b.sharedBuffer->getBlockId() : 0;
        b.count = count;
        return b;
    };
    // Worked cases. "uint16 odd bytes" has 3 bytes, which is not a whole number of 2-byte indices.
    // "count past the range" wants two `uint8` indices from one byte. "past the vertex count" uses
    // index 4 with only four positions (0 to 3). "shared uint16" reads the `uint32` block as
    // `uint16` and is refused.
    const struct {
        const char* label;
        LodVoxelIndexBuffer indices;
        bool sharedPositions; // positions in the index block too (so the block is the payload's)
        const char* expected;
    } cases[] = {
        {"uint8", index(1, bytesOf(std::vector<std::uint8_t>{0, 1, 3}), nullptr), false, "[0, 1, 3], 3)"},
        {"uint16", index(2, bytesOf(std::vector<std::uint16_t>{3, 2}), nullptr), false, "[3, 2], 2)"},
        {"uint32 with count", index(3, bytesOf(std::vector<std::uint32_t>{1, 2, 3}), nullptr, 2), false,
         "[1, 2], 2)"},
        {"uint16 odd bytes", index(2, bytesOf(std::vector<std::uint8_t>{1, 0, 2}), nullptr), false,
         "index upload failed"},
        {"count past the range", index(1, bytesOf(std::vector<std::uint8_t>{1}), nullptr, 2), false,
         "index upload failed"},
        {"float type", index(4, bytesOf(std::vector<float>{1}), nullptr), false, "index upload failed"},
        {"past the vertex count", index(1, bytesOf(std::vector<std::uint8_t>{0, 4}), nullptr), false,
         "index out of range"},
        {"shared uint32", index(3, nullptr, sharedIndices), false, "hxr3dVoxelSetIndexSharedBuffer"},
        {"shared uint16", index(2, nullptr, sharedIndices), false, "index upload failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LodVoxelPayload payload = withAttributes({attribute(kPosition, positions)});
        payload.indices = c.indices;
        const Upload u = upload(payload);
        // The same split between refusal log texts and expected call text as in the buffer view
        // test.
        const bool refusal = std::string(c.expected).find(' ') != std::string::npos
                             && std::string(c.expected).find('[') == std::string::npos;
        EXPECT_EQ(u.uploaded, !refusal);
        EXPECT_TRUE(contains(refusal ? u.log : u.calls, c.expected)) << joined(u.calls) << joined(u.log);
        // An index refusal refuses the whole payload, so no attribute of it was sent either.
        if (refusal)
            EXPECT_FALSE(contains(u.calls, "hxr3dVoxelSetSemantic"));
    }
}

TEST(SceneBridgeLodPayload, ASharedBlockCountsOnceInThePayloadBytes)
{
    // Four splats in one block: positions, colours, scale-rotations (12 + 16 + 28 bytes each).
    const auto block = LodSharedGeometryBuffer::createFloatArray(
        56, [](float* f) { std::fill(f, f + 56, 1.0f); }, 3);
    // 56 floats make 224 bytes: four splats of 12 + 16 + 28 bytes.
    ASSERT_NE(block, nullptr);
    const auto local = bytesOf(sequence(12));
    LodVoxelPayload payload = withAttributes({
        attribute(kPosition, nullptr, block, 0, 48),
        attribute(kColor, nullptr, block, 48, 64),
        attribute(kScaleRotation, nullptr, block, 112, 112),
    });
    // The three views together cover the block once, 0 to 224: 48 + 64 + 112 bytes.
    EXPECT_EQ(LodMeshImpl::payloadByteSize(payload), 224u);
    // Twelve local floats add their own 48 bytes to the block's 224.
    payload.attributes.push_back(attribute(kPosition, local)); // a local view counts its own range
    EXPECT_EQ(LodMeshImpl::payloadByteSize(payload), 224u + 48u);
    // Removed again, so the upload below sends only views of the shared block.
    payload.attributes.pop_back();

    const Upload u = upload(payload);
    EXPECT_TRUE(u.uploaded);
    EXPECT_EQ(u.stats.processedPayloadBytes, 224u);
    // 1048576 − 224 = 1048352 is left for later voxels.
    EXPECT_EQ(u.stats.budgetPayloadBytes, (1u << 20) - 224u);
    // One shared semantic call per attribute, each naming the same block.
    EXPECT_EQ(std::count_if(u.calls.begin(), u.calls.end(),
                            [](const std::string& l) { return l.find("SetSemanticSharedBuffer") != std::string::npos; }),
              3);
    // The colour and scale-rotation offsets and lengths reach the engine as given.
    EXPECT_TRUE(contains(u.calls, ", 48, 64)"));
    EXPECT_TRUE(contains(u.calls, ", 112, 112)"));
}

TEST(SceneBridgeLodPayload, PayloadsThatDisagreeAreRefusedWhole)
{
    const auto four = bytesOf(sequence(12));
    // Twelve floats with four colour components make three colours against four positions, so the
    // element counts differ.
    const auto threeColours = bytesOf(sequence(12));
    // A 2 × 2 texture at four bytes per pixel needs 16 bytes, and only 15 are given.
    LodVoxelTexture shortTexture;
    shortTexture.width = 2;
    shortTexture.height = 2;
    shortTexture.pixelFormat = 1;
    shortTexture.bytes = bytesOf(std::vector<std::uint8_t>(15, 9));
    LodVoxelPayload withShortTexture = withAttributes({attribute(kPosition, four)});
    withShortTexture.textures.push_back(shortTexture);
    const struct {
        const char* label;
        LodVoxelPayload payload;
        const char* log;
    } cases[] = {
        {"element counts differ", withAttributes({attribute(kPosition, four), attribute(kColor, threeColours)}),
         "attribute element counts differ"},
        {"texture short of width x height x 4", withShortTexture, "texture bytes short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Upload u = upload(c.payload);
        EXPECT_FALSE(u.uploaded);
        EXPECT_TRUE(contains(u.log, c.log)) << joined(u.log);
        // Nothing of the payload was sent; the voxel's data was cleared.
        EXPECT_EQ(u.calls.size(), 1u) << joined(u.calls);
        EXPECT_TRUE(contains(u.calls, "hxr3dVoxelClearAttributes")) << joined(u.calls);
    }
}

TEST(SceneBridgeLodPayload, TexturesAreMadeOnceAndReusedForTheSameBytes)
{
    rec::reset();
    test::BoundMesh m;
    ASSERT_TRUE(m.ready({2}));
    LodVoxelTexture texture;
    texture.width = 1;
    texture.height = 2;
    texture.pixelFormat = 1;
    // 3 shifted into the second byte is 3 × 256 = 768, the value expected in the creation call.
    texture.optionFlag = 3;
    // 1 × 2 pixels × 4 bytes = 8 bytes, the byte count in the creation call.
    texture.bytes = bytesOf(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    LodVoxelPayload payload = withAttributes({attribute(kPosition, bytesOf(sequence(3)))});
    payload.textures.push_back(texture);
    LodVoxel voxel = test::makeVoxel(2, 1, 0); // content comes with the payload
    voxel.payload = payload;
    ASSERT_TRUE(m.apply({}, {}, {voxel}));
    // The second apply brings the same bytes, so it reuses the texture made by the first.
    ASSERT_TRUE(m.apply({}, {}, {voxel}));
    const std::vector<std::string> made = rec::lines("hxr3dCreateTextureFromRawPixels");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].find(", 8, 1, 2, 768, "), std::string::npos) << made[0]; // option flag in the second byte
    // The texture is attached on both applies, but it is created and marked not always resident
    // only once.
    EXPECT_EQ(rec::count("hxr3dVoxelSetBaseColorTexture"), 2u);
    EXPECT_EQ(rec::count("hxr3dMarkTextureNotAlwaysResident"), 1u);

    // A texture of another pixel format is not made; the voxel's texture is dropped and the upload goes on.
    test::LogCapture log;
    // Pixel format 2 is not created, with eight bytes still matching 1 × 2 × 4.
    voxel.payload->textures[0].pixelFormat = 2;
    voxel.payload->textures[0].bytes = bytesOf(std::vector<std::uint8_t>(8, 1));
    ASSERT_TRUE(m.apply({}, {}, {voxel}));
    // The failed texture does not refuse the payload: it is still released from the voxel.
    EXPECT_FALSE(m.lastLoads[0].payload.has_value());
    EXPECT_TRUE(contains(log.lines(), "LodMesh upload payload: texture upload failed"));
    m.mesh.reset();
    // Once the mesh is gone, no reference it held on the engine side remains.
    EXPECT_EQ(rec::liveReferences(), 0);
}

} // namespace
} // namespace mervik::SceneBridge
