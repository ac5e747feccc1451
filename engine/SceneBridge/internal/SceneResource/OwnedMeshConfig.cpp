/*
 * Builds and compares the deep-copied mesh data that a mesh shares once it is filled. A config
 * enters either by copy, where each present array is duplicated with array-new, or by adopt, which
 * takes over generated arrays and resets the source so they are freed only once. After that the
 * object is only moved, viewed or compared, and release() is the one place that frees arrays, used
 * by the destructor, move-assignment and a failed copy.
 */
#include "SceneResource/OwnedMeshConfig.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mervik::SceneBridge {

namespace {

// Copies one present source array into (target, targetCount).
template <class T>
void copyInto(const T* source, std::uint32_t count, T*& target, std::uint32_t& targetCount)
{
    // A null source or a count of 0 yields null, so target and count end up null/0 together; a
    // pointer with a count of 0 is never kept.
    target = copyMeshArray(source, count);
    targetCount = target ? count : 0;
}

// Takes one generated source array over when present, else frees it.
template <class T>
void takeInto(T* source, std::uint32_t count, T*& target, std::uint32_t& targetCount)
{
    // Target is left as it was (null/0 in a fresh config) when the array is absent, and delete[]
    // on a null source does nothing.
    if (source && count) {
        target = source;
        targetCount = count;
    } else {
        delete[] source;
    }
}

template <class T>
bool sameFloats(const T* a, std::uint32_t na, const T* b, std::uint32_t nb)
{
    // The empty case returns before touching the pointers; -0.0 equals 0.0 here, and a mesh
    // holding a NaN never equals even itself.
    return na == nb && (na == 0 || std::equal(a, a + na, b)); // element-wise ==: NaN never equal
}

template <class T>
bool sameBytes(const T* a, std::uint32_t na, const T* b, std::uint32_t nb)
{
    // The count-0 guard keeps memcmp from being called with possibly null pointers, which it does
    // not allow even for zero bytes.
    return na == nb && (na == 0 || std::memcmp(a, b, std::size_t(na) * sizeof(T)) == 0);
}

} // namespace

OwnedMeshConfig::OwnedMeshConfig(const MeshConfig& s) : topology(s.topology)
{
    // A throwing constructor does not run its destructor, so arrays already copied before a failed
    // allocation would leak without this release.
    try {
        copyInto(s.positions, s.positionCount, positions, positionCount);
        copyInto(s.normals, s.normalCount, normals, normalCount);
        copyInto(s.uvs, s.uvCount, uvs, uvCount);
        copyInto(s.colors, s.colorCount, colors, colorCount);
        copyInto(s.indices16, s.index16Count, indices16, index16Count);
        copyInto(s.indices32, s.index32Count, indices32, index32Count);
    } catch (...) {
        release();
        throw;
    }
}

OwnedMeshConfig OwnedMeshConfig::adopt(MeshConfig& source)
{
    // The arrays are array-new allocations handed over with the config: a present one is taken as it
    // is (the same contents a copy would hold, without copying millions of floats), an absent one with
    // a pointer is freed.
    OwnedMeshConfig owned;
    owned.topology = source.topology;
    takeInto(source.positions, source.positionCount, owned.positions, owned.positionCount);
    takeInto(source.normals, source.normalCount, owned.normals, owned.normalCount);
    takeInto(source.uvs, source.uvCount, owned.uvs, owned.uvCount);
    takeInto(source.colors, source.colorCount, owned.colors, owned.colorCount);
    takeInto(source.indices16, source.index16Count, owned.indices16, owned.index16Count);
    takeInto(source.indices32, source.index32Count, owned.indices32, owned.index32Count);
    // Resetting the source stops the caller from freeing arrays that are now owned, including
    // absent ones already deleted by takeInto.
    source = MeshConfig();
    return owned;
}

OwnedMeshConfig::OwnedMeshConfig(OwnedMeshConfig&& other) noexcept
{
    *this = std::move(other);
}

OwnedMeshConfig& OwnedMeshConfig::operator=(OwnedMeshConfig&& o) noexcept
{
    if (this == &o)
        return *this;
    // This object's current arrays are freed before the other's are taken, and the exchanges leave
    // the source empty but still destructible.
    release();
    topology = o.topology;
    origin = o.origin;
    positions = std::exchange(o.positions, nullptr);
    positionCount = std::exchange(o.positionCount, 0);
    normals = std::exchange(o.normals, nullptr);
    normalCount = std::exchange(o.normalCount, 0);
    uvs = std::exchange(o.uvs, nullptr);
    uvCount = std::exchange(o.uvCount, 0);
    colors = std::exchange(o.colors, nullptr);
    colorCount = std::exchange(o.colorCount, 0);
    indices16 = std::exchange(o.indices16, nullptr);
    index16Count = std::exchange(o.index16Count, 0);
    indices32 = std::exchange(o.indices32, nullptr);
    index32Count = std::exchange(o.index32Count, 0);
    return *this;
}

OwnedMeshConfig::~OwnedMeshConfig()
{
    release();
}

void OwnedMeshConfig::release() noexcept
{
    delete[] std::exchange(positions, nullptr);
    delete[] std::exchange(normals, nullptr);
    delete[] std::exchange(uvs, nullptr);
    delete[] std::exchange(colors, nullptr);
    delete[] std::exchange(indices16, nullptr);
    delete[] std::exchange(indices32, nullptr);
    // Zeroing counts keeps every pointer and count pair consistent after the arrays are gone.
    positionCount = normalCount = uvCount = colorCount = index16Count = index32Count = 0;
}

// The pointers are borrowed and stay valid only while this object lives and is not moved from.
MeshConfig OwnedMeshConfig::view() const noexcept
{
    MeshConfig v;
    v.topology = topology;
    v.positions = positions;
    v.positionCount = positionCount;
    v.normals = normals;
    v.normalCount = normalCount;
    v.uvs = uvs;
    v.uvCount = uvCount;
    v.colors = colors;
    v.colorCount = colorCount;
    v.indices16 = indices16;
    v.index16Count = index16Count;
    v.indices32 = indices32;
    v.index32Count = index32Count;
    return v;
}

std::uint64_t OwnedMeshConfig::payloadBytes() const noexcept
{
    // Widening to 64 bits before adding keeps large counts from wrapping; e.g. 9 positions and 6
    // 16-bit indices give 4*9 + 2*6 = 48.
    return 4 * (std::uint64_t(positionCount) + normalCount + uvCount + colorCount + index32Count)
           + 2 * std::uint64_t(index16Count);
}

bool sameMeshData(const OwnedMeshConfig& a, const OwnedMeshConfig& b) noexcept
{
    return a.topology == b.topology && sameFloats(a.positions, a.positionCount, b.positions, b.positionCount)
           && sameFloats(a.normals, a.normalCount, b.normals, b.normalCount)
           && sameFloats(a.uvs, a.uvCount, b.uvs, b.uvCount)
           && sameFloats(a.colors, a.colorCount, b.colors, b.colorCount)
           && sameBytes(a.indices16, a.index16Count, b.indices16, b.index16Count)
           && sameBytes(a.indices32, a.index32Count, b.indices32, b.index32Count);
}

} // namespace mervik::SceneBridge
