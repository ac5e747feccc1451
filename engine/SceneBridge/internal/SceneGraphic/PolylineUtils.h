// Writes 2D geometry into an engine path as path commands. Until the geometry writers exist, both only
// clear the path when asked to and write no commands.
#pragma once

#include "Hexar/Hxr2dObjects.h"

#include <ShapeKernel/Entity.h>

#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class PolylineUtils
{
public:
    // The first geometry of the list, into a path writer of its own; clearFirst empties the path first.
    static void updateGeometry(const std::shared_ptr<hxr2d::HxrPath>& path,
                               const std::vector<std::shared_ptr<geometry::Geometry>>& geometries, bool clearFirst);
    // The geometries as one polyline; clearFirst as above.
    static void updatePolyline(const std::shared_ptr<hxr2d::HxrPath>& path,
                               const std::vector<std::shared_ptr<geometry::Geometry>>& geometries, bool clearFirst);
};

} // namespace mervik::SceneBridge
