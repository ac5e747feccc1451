// Self-contained copies of the 3D path, line-type and hatch data that a rasterize worker builds from
// while the editing thread goes on changing the resources: every geometry is a private clone, and
// line-type text elements carry private copies of their text paths.
#pragma once

#include "SceneResource/HatchImpl.h"
#include "SceneResource/LineTypeImpl.h"
#include "SceneResource/ShapePathImpl.h"

#include <SceneBridge/Hatch.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

using GeometryPtrList = std::vector<std::shared_ptr<geometry::Geometry>>;

// Clones each entry into out (emptied first). False, with out empty, when an entry is not a 3D entity
// or its clone fails.
bool cloneGeometryList(const GeometryPtrList& source, GeometryPtrList& out);

// The snapshot of a 3D shape path has exactly the fields of the path; its geometry holds clones.
using ShapePathSnapshot = ShapePath3dImpl;

struct LineTypeSnapshot
{
    std::uint64_t id = 0;
    std::string name;
    double scale = 1.0;
    std::vector<LineTypePatternEntry> patterns; // text elements hold private copies of their text paths
};

struct HatchSnapshot
{
    std::uint64_t id = 0;
    HatchType hatchType = HatchType::Pattern;
    float scale = 1.0f;
    float angle = 0.0f;
    GeometryPtrList outerLoop;
    std::vector<GeometryPtrList> innerLoops;
    Hatch3dPattern pattern;
};

// A new mesh-backend text path with the content and layout of source (not its shape, decorations or
// engine objects), so that later changes of source do not reach the copy.
std::shared_ptr<TextPath> copyTextPathForRaster(const TextPath& source);

} // namespace mervik::SceneBridge
