#pragma once

#include <cfloat>
#include <cmath>

// The value records of the data-plug-in contract, standard library only: host and plug-in compile
// this one header, so the records cross the library boundary unchanged.

// An axis-aligned box in scene units. The default is the empty box (minima at the largest finite
// double, maxima at its negation); a box is valid when all six values are finite and max >= min.
struct TarsilonDataBounds
{
    double minX = DBL_MAX;
    double minY = DBL_MAX;
    double minZ = DBL_MAX;
    double maxX = -DBL_MAX;
    double maxY = -DBL_MAX;
    double maxZ = -DBL_MAX;

    bool isValid() const
    {
        return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(minZ) && std::isfinite(maxX)
            && std::isfinite(maxY) && std::isfinite(maxZ) && maxX >= minX && maxY >= minY && maxZ >= minZ;
    }
    bool operator==(const TarsilonDataBounds& o) const
    {
        return minX == o.minX && minY == o.minY && minZ == o.minZ && maxX == o.maxX && maxY == o.maxY
            && maxZ == o.maxZ;
    }
    bool operator!=(const TarsilonDataBounds& o) const { return !(*this == o); }
};

// A viewpoint the data suggests: eye position, viewing direction and up vector (any lengths).
struct TarsilonDataSpawnPoint
{
    double eye[3] = {0.0, 0.0, 0.0};
    double forward[3] = {0.0, 0.0, 0.0};
    double up[3] = {0.0, 0.0, 0.0};

    bool operator==(const TarsilonDataSpawnPoint& o) const
    {
        for (int i = 0; i < 3; ++i)
            if (eye[i] != o.eye[i] || forward[i] != o.forward[i] || up[i] != o.up[i])
                return false;
        return true;
    }
    bool operator!=(const TarsilonDataSpawnPoint& o) const { return !(*this == o); }
};
