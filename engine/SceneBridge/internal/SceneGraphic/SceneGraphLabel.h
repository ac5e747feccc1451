// The texts of the scene graph export: a node's label, a shape path's geometry summary and the GML
// label escaping.
#pragma once

#include <string>

namespace mervik::SceneBridge {

class SceneNode;
class ShapePath;

// "NodeId: <id>", then per graphic or model data "\nDataType: …" with its resources, or
// "\nDataType: Empty" for a node with neither.
std::string sceneNodeLabel(const SceneNode& node);
// Units named by their geometry type and counted in order of first appearance ("Line2d x2,
// CircleArc x1"); "None" without units.
std::string shapePathGeometrySummary(ShapePath& path);
// Line feeds as \n, quotes and backslashes behind a backslash, carriage returns dropped.
std::string escapeGmlLabel(const std::string& text);

} // namespace mervik::SceneBridge
