/*
 * Writes a scene's node tree as a GML graph: exportScene opens the graph block and recurses from
 * the root through exportNode, which emits one node block per SceneNode and then one
 * parent-to-child edge per child. Each node's label comes from sceneNodeLabel, which lists the
 * node's Graphic data, then its Model data, with one line per resource. escapeGmlLabel makes that
 * text fit inside a quoted GML string. shapePathGeometrySummary tallies a path's geometry units by
 * type for those resource lines.
 */
#include <SceneBridge/SceneDiagnostics.h>

#include "SceneGraphic/SceneGraphLabel.h"

#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>

#include <ShapeKernel/Entity.h>

#include <utility>
#include <vector>

namespace mervik::SceneBridge {

namespace {

// Gives Null for a missing unit or geometry, and Unknown for any type code not listed.
const char* unitName(const GeometryUnit* unit)
{
    if (!unit || !unit->geometry)
        return "Null";
    switch (int(unit->geometry->type())) {
    case 10: return "CircleArc";
    case 16: return "EllipArc";
    case 18: return "Line2d";
    case 33: return "Spline";
    default: return "Unknown";
    }
}

} // namespace

std::string shapePathGeometrySummary(ShapePath& path)
{
    // A vector rather than a map keeps types in first-seen order: units Line2d, Spline, Line2d
    // give "Line2d x2, Spline x1".
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    for (const std::shared_ptr<GeometryUnit>& unit : path.geometry()) {
        const std::string name = unitName(unit.get());
        auto it = counts.begin();
        while (it != counts.end() && it->first != name)
            ++it;
        if (it == counts.end())
            counts.emplace_back(name, 1);
        else
            ++it->second;
    }
    // A path with no geometry units reads None.
    if (counts.empty())
        return "None";
    std::string out;
    for (const auto& [name, count] : counts)
        out += (out.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    return out;
}

namespace {

std::string resourceText(const std::shared_ptr<SceneResource>& resource)
{
    if (!resource)
        return "Unknown";
    const std::string id = std::to_string(resource->getId());
    switch (resource->getType()) {
    case SceneResourceType::ShapePath: {
        // If the type tag says ShapePath but the object is not one, the cast yields null and the
        // summary falls back to None.
        auto* path = dynamic_cast<ShapePath*>(resource.get());
        return "ShapePath, Id: " + id + ", GeometryType: " + (path ? shapePathGeometrySummary(*path) : std::string("None"));
    }
    case SceneResourceType::TextPath: return "TextPath, Id: " + id + ", GeometryType: Text2d";
    case SceneResourceType::PointPath: return "PointPath, Id: " + id + ", GeometryType: Point2d";
    case SceneResourceType::LineType: return "LineType, Id: " + id;
    case SceneResourceType::Hatch: return "HatchType, Id: " + id + ", GeometryType: Hatch2d";
    default: return "Unknown";
    }
}

} // namespace

std::string sceneNodeLabel(const SceneNode& node)
{
    std::string label = "NodeId: " + std::to_string(node.getId());
    std::vector<std::shared_ptr<SceneData>> items = node.getData(SceneDataType::Graphic);
    for (std::shared_ptr<SceneData>& model : node.getData(SceneDataType::Model))
        items.push_back(std::move(model));
    bool any = false;
    for (const std::shared_ptr<SceneData>& item : items) {
        // Null entries are skipped and do not count, so a node whose data are all null is labelled
        // Empty.
        if (!item)
            continue;
        any = true;
        const SceneDataType type = item->getType();
        const std::string id = std::to_string(item->getId());
        label += "\nDataType: ";
        label += type == SceneDataType::Graphic ? "Graphic, Id: " + id
                 : type == SceneDataType::Model ? "Model, Id: " + id
                                                : std::string("Unknown");
        for (const std::shared_ptr<SceneResource>& resource : item->getAllResources())
            label += "\n  ResourceType: " + resourceText(resource);
    }
    if (!any)
        label += "\nDataType: Empty";
    return label;
}

// Newlines, quotes and backslashes become backslash escapes and carriage returns are dropped, so a
// CR-LF pair collapses to the two characters backslash and n.
std::string escapeGmlLabel(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': break;
        default: out += c; break;
        }
    }
    return out;
}

// The file is truncated on open; if opening fails, every export call returns without writing.
SceneExport::SceneExport(const std::string& path) : m_out(path, std::ios::out | std::ios::trunc) {}

SceneExport::~SceneExport()
{
    if (m_out.is_open())
        m_out.close();
}

void SceneExport::exportScene(const std::shared_ptr<Scene>& scene)
{
    if (!m_out.is_open() || !scene)
        return;
    m_out << "graph [\n" << "directed 1\n" << "label \" Scene\"\n";
    // A root that is not a SceneNode leaves just the empty graph block.
    if (auto root = std::dynamic_pointer_cast<SceneNode>(scene->getRoot()))
        exportNode(root);
    m_out << "]\n";
}

void SceneExport::exportNode(const std::shared_ptr<SceneNode>& node)
{
    if (!m_out.is_open() || !node)
        return;
    const std::uint64_t id = node->getId();
    m_out << "  node [\n" << "    id " << id << '\n';
    m_out << "    label \"" << escapeGmlLabel(sceneNodeLabel(*node)) << "\"\n";
    m_out << "  ]\n";
    // Children that are not SceneNodes are skipped together with their whole subtrees; each
    // child's subtree is written before its edge, and the recursion goes as deep as the tree.
    for (const std::shared_ptr<Node>& child : node->getAllChildren()) {
        auto sceneChild = std::dynamic_pointer_cast<SceneNode>(child);
        if (!sceneChild)
            continue;
        exportNode(sceneChild);
        m_out << "  edge [\n" << "    source " << id << '\n' << "    target " << sceneChild->getId() << '\n' << "  ]\n";
    }
}

} // namespace mervik::SceneBridge
