#pragma once
// Arrays behind LineWeightDiscretizer::Mesh. Library-internal: the producers of meshes fill them
// in place.

#include "ShapeKernel/LineWeightDiscretizer.h"

#include <vector>

namespace mervik::geometry {

struct LineWeightDiscretizer::Mesh::Storage
{
    std::vector<Point3d> vertices;
    std::vector<std::uint32_t> indices;
};

struct LineWeightMeshAccess
{
    static LineWeightDiscretizer::Mesh::Storage& storage(LineWeightDiscretizer::Mesh& mesh) { return *mesh.d; }
    static const LineWeightDiscretizer::Mesh::Storage& storage(const LineWeightDiscretizer::Mesh& mesh)
    {
        return *mesh.d;
    }
};

} // namespace mervik::geometry
