// The deep copy of a MeshConfig that a mesh (or a builder, cache or queue) owns: the same six arrays,
// each allocated with array-new and freed by the destructor, plus the local origin the positions are
// relative to. Shared through std::shared_ptr and never changed once shared: a change builds a new one.
#pragma once

#include <SceneBridge/MeshConfig.h>

#include <ShapeKernel/Point3d.h>

#include <cstdint>
#include <cstring>

namespace mervik::SceneBridge {

// An array-new copy of a present array (pointer set, count above 0), else null.
template <class T>
T* copyMeshArray(const T* source, std::uint32_t count)
{
    if (!source || count == 0)
        return nullptr;
    T* copy = new T[count];
    std::memcpy(copy, source, std::size_t(count) * sizeof(T));
    return copy;
}

struct OwnedMeshConfig
{
    PrimitiveTopology topology = PrimitiveTopology(0);
    geometry::Point3d origin = geometry::Point3d::kOrigin;
    float* positions = nullptr;
    std::uint32_t positionCount = 0;
    float* normals = nullptr;
    std::uint32_t normalCount = 0;
    float* uvs = nullptr;
    std::uint32_t uvCount = 0;
    float* colors = nullptr;
    std::uint32_t colorCount = 0;
    std::uint16_t* indices16 = nullptr;
    std::uint32_t index16Count = 0;
    std::uint32_t* indices32 = nullptr;
    std::uint32_t index32Count = 0;

    OwnedMeshConfig() = default;
    // Copies each present array (pointer and count both set); absent ones stay null with count 0.
    // The origin is kOrigin.
    explicit OwnedMeshConfig(const MeshConfig& source);
    // Adopts a generated config whose arrays were made with array-new: the owned config holds what a
    // copy would (present arrays; absent ones are freed) and source is reset to all zero, its arrays
    // no longer the caller's.
    static OwnedMeshConfig adopt(MeshConfig& source);
    // Takes the arrays over and leaves other empty.
    OwnedMeshConfig(OwnedMeshConfig&& other) noexcept;
    OwnedMeshConfig& operator=(OwnedMeshConfig&& other) noexcept;
    OwnedMeshConfig(const OwnedMeshConfig&) = delete;
    OwnedMeshConfig& operator=(const OwnedMeshConfig&) = delete;
    ~OwnedMeshConfig();

    // The borrowed view of the arrays (origin left out).
    MeshConfig view() const noexcept;
    // Payload bytes: 4 per element, 2 per 16-bit index.
    std::uint64_t payloadBytes() const noexcept;

private:
    void release() noexcept;
};

// Same topology, float arrays of equal count and equal under == (a NaN is never equal), index arrays of
// equal count and equal bytes. The origin is not compared.
bool sameMeshData(const OwnedMeshConfig& a, const OwnedMeshConfig& b) noexcept;

} // namespace mervik::SceneBridge
