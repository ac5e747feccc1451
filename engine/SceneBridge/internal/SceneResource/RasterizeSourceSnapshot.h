// What a rasterize mesh captures of its sources, and the worker-side dispatch that builds a mesh config
// from it.
#pragma once

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/RasterSnapshots.h"

#include <SceneBridge/Types.h>

#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class TextPath;

struct RasterizeSourceSnapshot
{
    std::uint64_t sourceVersion = 0;
    bool hasShapePath = false;
    ShapePathSnapshot shapePath;
    bool hasLineType = false;
    LineTypeSnapshot lineType;
    bool hasHatch = false;
    HatchSnapshot hatch;
    bool hasTextPath = false;
    std::shared_ptr<TextPath> textPath; // a private mesh-backend copy
    geometry::Point3d origin = geometry::Point3d::kOrigin; // the local origin of a text's data
};

// Hatch, shape path with line type, shape path alone, else the text path; clears out first. The
// builder's code; InvalidArgument when nothing is there to build.
ResultCode buildMeshConfigFromSnapshot(const RasterizeSourceSnapshot& snapshot, float tessellationRatio,
                                       std::shared_ptr<OwnedMeshConfig>& out);

} // namespace mervik::SceneBridge
