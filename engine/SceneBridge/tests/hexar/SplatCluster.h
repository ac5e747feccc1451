// Square clusters of Gaussian splats for pixel tests: the splat plug-in's three attributes plus zero
// spherical-harmonics coefficients of degree 1.
#pragma once

#include "lod/LodFixtures.h"

#include <array>

namespace mervik::SceneBridge::test {

inline constexpr std::uint32_t kClusterSide = 8; // splats per row of a square cluster
inline constexpr std::uint32_t kClusterSplats = kClusterSide * kClusterSide;

inline AttributeLayout shLayout()
{
    return layout("GAUSSIAN_SH", 3, 16, 0, 1); // 16 coefficients, degree 1
}

// A square cluster of splats centred at (cx, 0, 0) in the XZ plane, one colour, no view-dependent
// colour (the SH coefficients are zero).
inline LodVoxelPayload cluster(float cx, const std::array<float, 4>& rgba)
{
    std::vector<float> positions, colours, shapes, sh(kClusterSplats * 16, 0.0f);
    for (std::uint32_t i = 0; i < kClusterSplats; ++i) {
        const float u = (float(i % kClusterSide) - (kClusterSide - 1) / 2.0f) * 0.06f;
        const float v = (float(i / kClusterSide) - (kClusterSide - 1) / 2.0f) * 0.06f;
        positions.insert(positions.end(), {cx + u, 0.0f, v});
        colours.insert(colours.end(), rgba.begin(), rgba.end());
        shapes.insert(shapes.end(), {0.05f, 0.05f, 0.05f, 1, 0, 0, 0});
    }
    const LodMeshInfo info = splatInfo(1);
    LodVoxelPayload p;
    p.attributes = {attribute(info.attributes[0], bytesOf(positions)),
                    attribute(info.attributes[1], bytesOf(colours)),
                    attribute(info.attributes[2], bytesOf(shapes)),
                    attribute(shLayout(), bytesOf(sh))};
    return p;
}

} // namespace mervik::SceneBridge::test
