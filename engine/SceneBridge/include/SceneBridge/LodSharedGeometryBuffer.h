// A block of float data handed to the render engine once, as an engine-owned shared byte array, so
// that many voxel payloads refer to ranges of it (blockId, offset, length) instead of each carrying a
// copy. Immutable after creation and safe to share across threads; the engine array is released on
// whichever thread drops the last share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace mervik::SceneBridge {

class LodSharedGeometryBufferImpl;

class LodSharedGeometryBuffer
{
public:
    // Null for null data, a zero length, a length not a multiple of 4, or an engine refusal. Any thread.
    [[nodiscard]] static std::shared_ptr<LodSharedGeometryBuffer> createFromFloatBytes(const void* data,
                                                                                       unsigned int byteLength,
                                                                                       std::uint64_t blockId);
    // A buffer of floatCount floats that fill writes (called once with the engine array); null for a
    // zero count, an empty function or an engine refusal. Any thread.
    [[nodiscard]] static std::shared_ptr<LodSharedGeometryBuffer>
    createFloatArray(unsigned int floatCount, const std::function<void(float*)>& fill, std::uint64_t blockId);

    // Copies share the implementation and so the engine array.
    LodSharedGeometryBuffer(const LodSharedGeometryBuffer&) = default;
    LodSharedGeometryBuffer& operator=(const LodSharedGeometryBuffer&) = default;
    ~LodSharedGeometryBuffer();

    // The buffer holds and owns an engine handle.
    bool isValid() const;
    std::uint64_t getBlockId() const;
    unsigned int getByteLength() const;

    const std::shared_ptr<LodSharedGeometryBufferImpl>& impl() const noexcept { return m_impl; }

private:
    LodSharedGeometryBuffer();

    std::shared_ptr<LodSharedGeometryBufferImpl> m_impl;
};

} // namespace mervik::SceneBridge
