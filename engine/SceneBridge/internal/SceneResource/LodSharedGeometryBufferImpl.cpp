#include "SceneResource/LodSharedGeometryBufferImpl.h"

#include <cstring>

namespace mervik::SceneBridge {

LodSharedGeometryBufferImpl::~LodSharedGeometryBufferImpl()
{
    if (m_handle && m_ownsHandle)
        hxr3dSharedBytesArrayHandleDestroy(m_handle);
}

bool LodSharedGeometryBufferImpl::initializeFromFloatBytes(const void* data, std::uint32_t byteLength,
                                                           std::uint64_t blockId)
{
    if (!data || byteLength == 0 || byteLength % 4 != 0)
        return false;
    return initializeFloatArray(
        byteLength / 4, [&](float* array) { std::memcpy(array, data, byteLength); }, blockId);
}

bool LodSharedGeometryBufferImpl::initializeFloatArray(std::uint32_t floatCount,
                                                       const std::function<void(float*)>& fill,
                                                       std::uint64_t blockId)
{
    // The byte length is a uint32 in the engine interface: a count of 2^30 or more cannot be described.
    if (floatCount == 0 || floatCount >= (1u << 30) || !fill)
        return false;
    float* array = hxr3dAllocAndLeakFloat(floatCount);
    if (!array)
        return false; // nothing may be written when the engine gave no array
    fill(array);
    const std::uint32_t byteLength = floatCount * 4;
    Hxr3dSharedBytesHandle handle = hxr3dWrapIntoShared(array, byteLength); // owns the array from here on
    if (!handle)
        return false;
    if (m_handle && m_ownsHandle)
        hxr3dSharedBytesArrayHandleDestroy(m_handle);
    m_blockId = blockId;
    m_byteLength = byteLength;
    m_handle = handle;
    m_ownsHandle = true;
    return true;
}

} // namespace mervik::SceneBridge
