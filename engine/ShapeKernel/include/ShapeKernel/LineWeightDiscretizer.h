#pragma once
// Triangle meshes of the line-weight code.

#include "ShapeKernel/Point3d.h"

#include <cstdint>
#include <memory>

namespace mervik::geometry {

class TtfFillTriangulator;

class LineWeightDiscretizer
{
public:
    // Vertices and 32-bit indices, three per triangle.
    class Mesh
    {
    public:
        Mesh();
        ~Mesh();
        Mesh(Mesh&& other) noexcept;
        Mesh& operator=(Mesh&& other) noexcept;
        Mesh(const Mesh&) = delete;
        Mesh& operator=(const Mesh&) = delete;

        void clear();
        std::uint64_t vertexCount() const;
        std::uint64_t indexCount() const;
        // Valid until the mesh changes.
        ArrayView<Point3d> verticesView() const;
        ArrayView<std::uint32_t> indicesView() const;

    private:
        friend class TtfFillTriangulator;
        struct Storage;
        std::unique_ptr<Storage> d;
    };
};

} // namespace mervik::geometry
