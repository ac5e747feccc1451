// The engine side of LodSharedGeometryBuffer: one engine shared byte array, destroyed with the last
// share of the implementation when it is owned.
#pragma once

#include <hexar/hxr3d.h>

#include <cstdint>
#include <functional>

namespace mervik::SceneBridge {

class LodSharedGeometryBufferImpl
{
public:
    LodSharedGeometryBufferImpl() = default;
    LodSharedGeometryBufferImpl(const LodSharedGeometryBufferImpl&) = delete;
    LodSharedGeometryBufferImpl& operator=(const LodSharedGeometryBufferImpl&) = delete;
    ~LodSharedGeometryBufferImpl();

    // Copies the bytes into a new engine array. False (nothing changed) for null data, a zero length,
    // a length not a multiple of 4 or an engine refusal; on success a handle held before is destroyed.
    bool initializeFromFloatBytes(const void* data, std::uint32_t byteLength, std::uint64_t blockId);
    // The same with floatCount floats written by fill; false for a zero count, a count whose bytes do
    // not fit in 32 bits, or an empty function.
    bool initializeFloatArray(std::uint32_t floatCount, const std::function<void(float*)>& fill,
                              std::uint64_t blockId);

    // The handle the voxel shared-buffer setters take; null before a successful initialisation.
    Hxr3dSharedBytesHandle nativeHandle() const noexcept { return m_handle; }
    bool ownsHandle() const noexcept { return m_ownsHandle; }
    std::uint64_t blockId() const noexcept { return m_blockId; }
    std::uint32_t byteLength() const noexcept { return m_byteLength; }

private:
    std::uint64_t m_blockId = 0;
    std::uint32_t m_byteLength = 0;
    Hxr3dSharedBytesHandle m_handle = nullptr;
    bool m_ownsHandle = false;
};

} // namespace mervik::SceneBridge
