// MeshConfig: the borrowed, non-owning description of a triangle or line mesh, as meshes take it, hand
// it back and send it to the engine.
#pragma once

#include <SceneBridge/Types.h>

#include <cstdint>

namespace mervik::SceneBridge {

// The index width rule of every producer: up to this many vertices 16-bit indices, above it 32-bit ones.
inline constexpr std::uint64_t kMaxIndex16Vertices = 65536;

inline constexpr bool needsIndices32(std::uint64_t vertexCount)
{
    return vertexCount > kMaxIndex16Vertices;
}

// Six arrays with their element counts (floats or indices, not vertices: three position floats per
// vertex, two uv floats). The record owns nothing and copies copy the pointers. An array whose pointer
// is null or whose count is 0 is absent. Producers fill one index array: 16-bit indices for small
// meshes, 32-bit ones above 65536 vertices. Counts and indices reach the engine as given; the engine
// draws nothing it would have to read past an array for.
struct MeshConfig
{
    // 0 until a producer sets it ("not built").
    PrimitiveTopology topology = PrimitiveTopology(0);
    float* positions = nullptr;
    std::uint32_t positionCount = 0;
    float* normals = nullptr;
    std::uint32_t normalCount = 0;
    float* uvs = nullptr;
    std::uint32_t uvCount = 0;
    // Per-vertex colours, 3 or 4 floats per vertex; passed to the engine unchanged. No builder fills
    // them; copies carry them along.
    float* colors = nullptr;
    std::uint32_t colorCount = 0;
    std::uint16_t* indices16 = nullptr;
    std::uint32_t index16Count = 0;
    std::uint32_t* indices32 = nullptr;
    std::uint32_t index32Count = 0;
};

} // namespace mervik::SceneBridge
