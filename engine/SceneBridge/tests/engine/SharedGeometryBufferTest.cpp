// Shared geometry buffers over either engine: refusals, sizes, and the engine array released once.
#include "engine/EngineUnderTest.h"

#include "SceneResource/LodSharedGeometryBufferImpl.h"

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace mervik::SceneBridge {
namespace {

TEST(SceneBridgeSharedBuffers, FactoriesRefuseWhatCannotBeABlock)
{
    // Four floats are 16 bytes; the cases below pass byte or float counts that cannot form a float
    // block.
    const float data[4] = {1, 2, 3, 4};
    const struct {
        const char* label;
        std::function<std::shared_ptr<LodSharedGeometryBuffer>()> make;
    } cases[] = {
        {"6 bytes", [&] { return LodSharedGeometryBuffer::createFromFloatBytes(data, 6, 1); }},
        {"0 bytes", [&] { return LodSharedGeometryBuffer::createFromFloatBytes(data, 0, 1); }},
        {"null data", [&] { return LodSharedGeometryBuffer::createFromFloatBytes(nullptr, 16, 1); }},
        {"0 floats", [&] { return LodSharedGeometryBuffer::createFloatArray(0, [](float*) {}, 1); }},
        {"no fill", [&] { return LodSharedGeometryBuffer::createFloatArray(4, {}, 1); }},
        // 2^30 floats are 2^32 bytes: the byte length would wrap to 0.
        {"byte length wraps", [&] { return LodSharedGeometryBuffer::createFloatArray(1u << 30, [](float*) {}, 1); }},
    };
    // The engine is reset for each case, so the hxr3dAllocAndLeakFloat count covers only this
    // factory call; a refusal must leave the live count unchanged and, with the recorder, make no
    // allocation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::resetEngine();
        const std::int64_t before = test::liveEngineObjects();
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_EQ(test::liveEngineObjects(), before);
        if (test::engineRecordsCalls())
            EXPECT_EQ(test::engineCallCount("hxr3dAllocAndLeakFloat"), 0u);
    }
}

TEST(SceneBridgeSharedBuffers, AnEngineRefusalGivesNoBuffer)
{
    test::resetEngine();
    // Only the recorder can fail on demand; with the real engine the test is skipped.
    if (!test::failNextEngineCall("hxr3dWrapIntoShared"))
        GTEST_SKIP() << "the engine cannot be made to fail";
    const float data[2] = {1, 2};
    // 8 bytes are two floats; the wrap fails and the factory answers null, and the release check
    // shows that any handle made before the failure was destroyed exactly once.
    EXPECT_EQ(LodSharedGeometryBuffer::createFromFloatBytes(data, 8, 3), nullptr);
    EXPECT_TRUE(test::engineReleaseProblems().empty());
}

TEST(SceneBridgeSharedBuffers, SizesIdsAndOneReleaseAfterTheLastCopy)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    int fills = 0;
    // Three floats make 12 bytes; the fill callback runs once on the engine array, and the buffer
    // adds one live engine object.
    auto buffer = LodSharedGeometryBuffer::createFloatArray(
        3,
        [&](float* out) {
            ++fills;
            out[0] = out[1] = out[2] = 1.5f;
        },
        77);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(buffer->isValid());
    EXPECT_EQ(buffer->getByteLength(), 12u);
    EXPECT_EQ(buffer->getBlockId(), 77u);
    EXPECT_EQ(test::liveEngineObjects(), before + 1);

    const float bytes[5] = {1, 2, 3, 4, 5};
    // sizeof bytes is 20, five floats; resetting it at once releases its engine array, and that is
    // the single destroy counted inside the block below.
    auto fromBytes = LodSharedGeometryBuffer::createFromFloatBytes(bytes, sizeof bytes, 9);
    ASSERT_NE(fromBytes, nullptr);
    EXPECT_EQ(fromBytes->getByteLength(), 20u);
    fromBytes.reset();

    {
        // The heap copy and the value copy both share the array with buffer, so dropping buffer
        // keeps the live count at before + 1.
        auto copy = std::make_shared<LodSharedGeometryBuffer>(*buffer);
        LodSharedGeometryBuffer assigned = *copy;
        EXPECT_EQ(copy->getBlockId(), 77u);
        EXPECT_TRUE(assigned.isValid());
        buffer.reset();
        EXPECT_EQ(test::liveEngineObjects(), before + 1); // the copies still hold it
        if (test::engineRecordsCalls())
            EXPECT_EQ(test::engineCallCount("hxr3dSharedBytesArrayHandleDestroy"), 1u); // fromBytes only
    }
    // Leaving the scope ends the last two holders, and only now is the second destroy made: 2 in
    // all, with no handle released twice.
    EXPECT_EQ(test::liveEngineObjects(), before);
    if (test::engineRecordsCalls()) {
        EXPECT_EQ(test::engineCallCount("hxr3dSharedBytesArrayHandleDestroy"), 2u);
        EXPECT_TRUE(test::engineReleaseProblems().empty());
    }
}

TEST(SceneBridgeSharedBuffers, ReinitialisingReplacesTheHandleAndAFailedWrapKeepsIt)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    {
        // The implementation is driven directly so that one object can be re-initialised in place.
        LodSharedGeometryBufferImpl impl;
        const float three[3] = {1, 2, 3};
        ASSERT_TRUE(impl.initializeFromFloatBytes(three, 12, 5));
        EXPECT_EQ(impl.byteLength(), 12u);
        // Re-initialising with two floats (8 bytes, id 6) destroys the first 12-byte handle, so
        // still only one engine object is live.
        ASSERT_TRUE(impl.initializeFloatArray(2, [](float* f) { f[0] = f[1] = 0; }, 6));
        EXPECT_NE(impl.nativeHandle(), nullptr);
        EXPECT_EQ(impl.blockId(), 6u);
        EXPECT_EQ(impl.byteLength(), 8u);
        EXPECT_EQ(test::liveEngineObjects(), before + 1) << "the first handle was released";
        if (test::engineRecordsCalls())
            EXPECT_EQ(test::engineCallCount("hxr3dSharedBytesArrayHandleDestroy"), 1u);

        // With the recorder, a failed wrap leaves the handle, id and length from the last
        // successful initialisation.
        if (test::failNextEngineCall("hxr3dWrapIntoShared")) {
            const Hxr3dSharedBytesHandle kept = impl.nativeHandle();
            EXPECT_FALSE(impl.initializeFromFloatBytes(three, 12, 7));
            EXPECT_EQ(impl.nativeHandle(), kept);
            EXPECT_EQ(impl.blockId(), 6u);
            EXPECT_EQ(impl.byteLength(), 8u);
        }
    }
    // The impl's destructor releases the handle it still holds.
    EXPECT_EQ(test::liveEngineObjects(), before);
}

TEST(SceneBridgeSharedBuffers, MadeOnOneWorkerAndReleasedOnAnother)
{
    // Plug-in workers make blocks and the last holder may be any thread.
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    // The 64 slots are split by index modulo 4, so each thread writes only its own; block ids are
    // index + 1, and each 256-float array is filled with its index.
    std::vector<std::shared_ptr<LodSharedGeometryBuffer>> made(64);
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
        makers.emplace_back([&, t] {
            for (std::size_t i = std::size_t(t); i < made.size(); i += 4)
                made[i] = LodSharedGeometryBuffer::createFloatArray(
                    256, [i](float* f) { std::fill(f, f + 256, float(i)); }, i + 1);
        });
    for (auto& t : makers)
        t.join();
    for (const auto& buffer : made)
        ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(test::liveEngineObjects(), before + 64);
    std::vector<std::thread> releasers;
    for (int t = 0; t < 4; ++t)
        releasers.emplace_back([&, t] {
            // Thread t drops the slots made by thread 3 - t, so every array is released on a
            // different thread from the one that made it.
            for (std::size_t i = std::size_t(3 - t); i < made.size(); i += 4)
                made[i].reset();
        });
    for (auto& t : releasers)
        t.join();
    EXPECT_EQ(test::liveEngineObjects(), before);
    if (test::engineRecordsCalls())
        EXPECT_TRUE(test::engineReleaseProblems().empty());
}

} // namespace
} // namespace mervik::SceneBridge
