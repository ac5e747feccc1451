/*
 * Buffer of float data for level-of-detail geometry, built through two factories. Each factory
 * checks its arguments, creates an empty buffer and lets the implementation fill it, returning
 * null when either step fails. The accessors tolerate a null implementation and report block id 0
 * and length 0.
 */
#include <SceneBridge/LodSharedGeometryBuffer.h>

#include "SceneResource/LodSharedGeometryBufferImpl.h"

namespace mervik::SceneBridge {

LodSharedGeometryBuffer::LodSharedGeometryBuffer() : m_impl(std::make_shared<LodSharedGeometryBufferImpl>()) {}

LodSharedGeometryBuffer::~LodSharedGeometryBuffer() = default;

std::shared_ptr<LodSharedGeometryBuffer> LodSharedGeometryBuffer::createFromFloatBytes(const void* data,
                                                                                       unsigned int byteLength,
                                                                                       std::uint64_t blockId)
{
    // byteLength must be a positive multiple of 4, the size of one float: 12 passes as three
    // floats, while 10 and 0 are rejected.
    if (!data || byteLength == 0 || byteLength % 4 != 0)
        return nullptr;
    std::shared_ptr<LodSharedGeometryBuffer> buffer(new LodSharedGeometryBuffer());
    if (!buffer->m_impl->initializeFromFloatBytes(data, byteLength, blockId))
        return nullptr;
    return buffer;
}

std::shared_ptr<LodSharedGeometryBuffer>
LodSharedGeometryBuffer::createFloatArray(unsigned int floatCount, const std::function<void(float*)>& fill,
                                          std::uint64_t blockId)
{
    // A zero count or an empty fill function is rejected before any buffer is created.
    if (floatCount == 0 || !fill)
        return nullptr;
    std::shared_ptr<LodSharedGeometryBuffer> buffer(new LodSharedGeometryBuffer());
    if (!buffer->m_impl->initializeFloatArray(floatCount, fill, blockId))
        return nullptr;
    return buffer;
}

bool LodSharedGeometryBuffer::isValid() const
{
    // A buffer is valid only when its implementation holds a non-null native handle and also owns
    // it.
    return m_impl && m_impl->nativeHandle() && m_impl->ownsHandle();
}

std::uint64_t LodSharedGeometryBuffer::getBlockId() const
{
    return m_impl ? m_impl->blockId() : 0;
}

unsigned int LodSharedGeometryBuffer::getByteLength() const
{
    return m_impl ? m_impl->byteLength() : 0;
}

} // namespace mervik::SceneBridge
