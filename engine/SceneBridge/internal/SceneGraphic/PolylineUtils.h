// Writes 2D curves of the geometry kernel into engine paths as path commands: circular and elliptic
// arcs, circles, ellipses, segments and splines; variable-width units as their outline polygons.
// Every operation writes through the open write batch's path writer, else a fresh one of its own.
#pragma once

#include <SceneBridge/ShapePath.h>

#include "Hexar/Hxr2dObjects.h"

#include <ShapeKernel/Point2d.h>

#include <memory>
#include <vector>

namespace mervik::geometry {
class EllipArc2d;
}

namespace mervik::SceneBridge {

using GeometryPtr = std::shared_ptr<geometry::Geometry>;
using GeometryUnitPtr = std::shared_ptr<GeometryUnit>;

// An elliptic arc as the engine takes it: parameter angles in degrees in the frame of the major axis
// turned counter-clockwise by rotationDeg from +x.
struct EllipseArcFrame
{
    geometry::Point2d center;
    double startAngleDeg = 0.0;
    double endAngleDeg = 0.0;
    bool clockwise = false;
    double majorRadius = 0.0;
    double minorRadius = 0.0;
    double rotationDeg = 0.0;
};

EllipseArcFrame toEllipseArcFrame(const geometry::EllipArc2d& arc);

class PolylineUtils
{
public:
    // The first geometry of the list as a figure of its own; clear empties the path first.
    static void updateGeometry(std::shared_ptr<hxr2d::HxrPath> path, const std::vector<GeometryPtr>& geometries,
                               bool clear);
    // The list as one figure; an element that does not start where the previous one ended starts anew.
    static void updatePolyline(std::shared_ptr<hxr2d::HxrPath> path, const std::vector<GeometryPtr>& geometries,
                               bool clear);
    // The outlines of variable-width units into path, created on first need; no units releases it.
    static void updateVarWidthPolyline(std::shared_ptr<hxr2d::HxrPath>& path, const std::vector<GeometryUnitPtr>& units,
                                       bool clear);
    // Constant-width units through updateGeometry (updatePolyline), the others into varWidthPath.
    static void updateUnitGeometry(std::shared_ptr<hxr2d::HxrPath> path, std::shared_ptr<hxr2d::HxrPath>& varWidthPath,
                                   const std::vector<GeometryUnitPtr>& units, bool clear);
    static void updateUnitPolyline(std::shared_ptr<hxr2d::HxrPath> path, std::shared_ptr<hxr2d::HxrPath>& varWidthPath,
                                   const std::vector<GeometryUnitPtr>& units, bool clear);
};

} // namespace mervik::SceneBridge
