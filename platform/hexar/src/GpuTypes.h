// GPU copies of engine resources. The names are released through the device's deferred-delete list,
// so an object may die on any thread and while no context is current.
#pragma once

#include <cstdint>

namespace hexar {

void deferDeleteBuffers(const uint32_t* names, int count) noexcept;
void deferDeleteVertexArray(uint32_t name) noexcept;
void deferDeleteTexture(uint32_t name) noexcept;
void deferDeleteFramebuffer(uint32_t name) noexcept;
void deferDeleteRenderbuffers(const uint32_t* names, int count) noexcept;

struct GpuNoCopy {
    GpuNoCopy() = default;
    GpuNoCopy(const GpuNoCopy&) = delete;
    GpuNoCopy& operator=(const GpuNoCopy&) = delete;
};

struct GpuMesh : GpuNoCopy {
    enum Dirty : uint32_t { Positions = 1, Normals = 2, Uvs = 4, Colors = 8, Indices = 16, All = 31 };
    // positions, normals, uvs, colors, indices
    uint32_t buffers[5] = {0, 0, 0, 0, 0};
    uint32_t vao = 0;
    uint32_t indexType = 0; // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT; 0 = not indexed
    uint32_t drawCount = 0;
    ~GpuMesh()
    {
        deferDeleteBuffers(buffers, 5);
        deferDeleteVertexArray(vao);
    }
};

struct GpuFatline : GpuNoCopy {
    uint32_t buffer = 0;
    uint32_t vao = 0;
    uint32_t segments = 0;
    ~GpuFatline()
    {
        deferDeleteBuffers(&buffer, 1);
        deferDeleteVertexArray(vao);
    }
};

struct GpuTexture : GpuNoCopy {
    uint32_t id = 0;
    ~GpuTexture() { deferDeleteTexture(id); }
};

// The GPU copy of a LoD voxel's payload for the points, tiles and hierarchy drawing (render data of
// the voxel, of kind kKind).
struct GpuVoxel : GpuNoCopy {
    static constexpr uint32_t kKind = 0x56584C47; // "GLXV"
    // positions, colours, scalar (a custom attribute), texture coordinates, indices
    uint32_t buffers[5] = {0, 0, 0, 0, 0};
    uint32_t vao = 0;
    uint32_t points = 0;  // vertices
    uint32_t indices = 0; // 32-bit indices, 0 = not indexed
    uint64_t version = ~0ull;
    int scalarParam = -2; // which custom attribute feeds the scalar
    ~GpuVoxel()
    {
        deferDeleteBuffers(buffers, 5);
        deferDeleteVertexArray(vao);
    }
    void release()
    {
        deferDeleteBuffers(buffers, 5);
        deferDeleteVertexArray(vao);
        for (uint32_t& b : buffers)
            b = 0;
        vao = 0;
        points = indices = 0;
        version = ~0ull;
        scalarParam = -2;
    }
};

} // namespace hexar
