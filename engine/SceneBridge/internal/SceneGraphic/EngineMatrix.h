// The engine form of a 3D matrix: sixteen floats column after column (row r, column c at 4c + r).
#pragma once

#include <ShapeKernel/Matrix3d.h>

namespace mervik::SceneBridge {

inline void toColumnFloats(const geometry::Matrix3d& m, float out[16])
{
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned r = 0; r < 4; ++r)
            out[4 * c + r] = float(m(r, c));
}

} // namespace mervik::SceneBridge
