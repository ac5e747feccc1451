// The state of ShapePath, PointPath and ShapePath3d. Shape and point paths own an engine path tagged
// with the resource id; every path change goes through PathWriteContext.
#pragma once

#include <SceneBridge/ShapePath.h>

#include "Hexar/Hxr2dObjects.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

// A new engine path, untagged; a null handle when no writer was at hand.
std::shared_ptr<hxr2d::HxrPath> createEnginePath();
// A new engine path, tagged with id; a null handle when no writer was at hand.
std::shared_ptr<hxr2d::HxrPath> createTaggedPath(const std::uint64_t& id);
// Tags path with id when it has a handle.
void tagPath(const std::shared_ptr<hxr2d::HxrPath>& path, const std::uint64_t& id);

class ShapePathImpl
{
public:
    explicit ShapePathImpl(const std::uint64_t& id);

    bool setId(const std::uint64_t& id);
    // False without units; otherwise rewrites path (and varWidthPath) from the units.
    bool update();
    bool isVarLineWidth() const;
    std::shared_ptr<hxr2d::HxrPath> getPath() const { return path; }
    std::array<float, 4> getColor() const { return color; }
    // Makes graphic draw path unless a unit has variable width; through the scene's batch or a fresh
    // scene writer on its 2D engine scene.
    void updateRender(std::shared_ptr<hxr2d::HxrGraphic> graphic, const std::uint64_t& sceneId);

    std::shared_ptr<hxr2d::HxrPath> path;
    std::shared_ptr<hxr2d::HxrPath> varWidthPath;
    std::uint64_t id = 0;
    std::vector<std::shared_ptr<GeometryUnit>> units;
    PathLineWidthType lineWidthType = PathLineWidthType::Default;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
};

class PointPathImpl
{
public:
    explicit PointPathImpl(const std::uint64_t& id);

    bool setId(const std::uint64_t& id);
    // Replaces the path's marker with one at point; without an engine path nothing changes.
    void setPoint(const geometry::Point2d& point);
    geometry::Point2d getPoint() const { return point; }
    std::array<float, 4> getColor() const { return color; }
    std::shared_ptr<hxr2d::HxrPath> getPath() const { return path; }

    std::shared_ptr<hxr2d::HxrPath> path;
    geometry::Point2d point{0.0, 0.0};
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint64_t id = 0;
};

class ShapePath3dImpl
{
public:
    // Clones of the geometry with every other field; the empty path (id 0, defaults) when a clone fails.
    ShapePath3dImpl snapshot() const;

    std::uint64_t id = 0;
    std::vector<std::shared_ptr<geometry::Geometry>> geometry;
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    PathLineWidthType lineWidthType = PathLineWidthType::Default;
    LineEndStyle lineEndStyle = LineEndStyle::Round;
    LineJoinStyle lineJoinStyle = LineJoinStyle::Miter;
    bool fromDrawingPolyline = false;
};

} // namespace mervik::SceneBridge
