/*
 * Implements three drawable path wrappers over shared impls: ShapePath for 2D geometry units,
 * ShapePath3d for 3D geometry with line width and style, and PointPath for a single 2D point.
 * ShapePath and PointPath count as valid only while their impl holds a path with a live handle.
 * ShapePath3d stores deep copies of its geometry and counts as valid only with a nonzero id and at
 * least one geometry. Colors and line-width types are stored as given, without checks.
 */
#include <SceneBridge/ShapePath.h>

#include "SceneResource/RasterSnapshots.h"

#include <cmath>

namespace mervik::SceneBridge {


// ---- ShapePath ---------------------------------------------------------------------------------------

ShapePath::ShapePath(const std::uint64_t& id) : m_impl(std::make_shared<ShapePathImpl>(id)) {}
ShapePath::~ShapePath() = default;

std::uint64_t ShapePath::getId() const { return m_impl->id; }
// The id plays no part in validity; only the path object and its handle do.
bool ShapePath::isValid() const { return m_impl->path && m_impl->path->handle(); }
bool ShapePath::setId(const std::uint64_t& id) { return m_impl->setId(id); }
// The reference exposes the stored units directly, so edits change the impl in place.
std::vector<std::shared_ptr<GeometryUnit>>& ShapePath::geometry() { return m_impl->units; }
bool ShapePath::update() { return m_impl->update(); }

float ShapePath::getConstantLineWidth() const
{
    // With no units, or a null first unit, the width is reported as 1.0.
    if (m_impl->units.empty() || !m_impl->units.front())
        return 1.0f;
    const float width = m_impl->units.front()->startWidth;
    // Widths within 1e-7 of zero count as unset: 0.0 gives 1.0, 2.5 stays 2.5, and -3 stays -3
    // because only the magnitude is tested.
    return std::fabs(double(width)) <= 1e-7 ? 1.0f : width;
}

bool ShapePath::isVarLineWidth() const { return m_impl->isVarLineWidth(); }
void ShapePath::setColor(const std::array<float, 4>& color) { m_impl->color = color; }
std::array<float, 4> ShapePath::getColor() const { return m_impl->color; }
void ShapePath::setLineWidthType(const PathLineWidthType& type) { m_impl->lineWidthType = type; }
PathLineWidthType ShapePath::getLineWidthType() const { return m_impl->lineWidthType; }

// ---- ShapePath3d -------------------------------------------------------------------------------------

ShapePath3d::ShapePath3d(const std::uint64_t& id) : m_impl(std::make_shared<ShapePath3dImpl>())
{
    // The qualified call avoids virtual dispatch while the object is still being built.
    ShapePath3d::setId(id);
}
ShapePath3d::~ShapePath3d() = default;

std::uint64_t ShapePath3d::getId() const { return m_impl->id; }
// A path with id 0 is never valid, whatever geometry it holds.
bool ShapePath3d::isValid() const { return m_impl->id != 0 && !m_impl->geometry.empty(); }

bool ShapePath3d::setId(const std::uint64_t& id)
{
    m_impl->id = id;
    return true;
}

ResultCode ShapePath3d::setGeometry(const std::vector<std::shared_ptr<geometry::Geometry>>& geometry)
{
    std::vector<std::shared_ptr<geometry::Geometry>> copies;
    // Cloning happens before assignment, so a failed clone leaves the stored geometry unchanged.
    if (!cloneGeometryList(geometry, copies))
        return ResultCode::InvalidArgument;
    m_impl->geometry = std::move(copies);
    return ResultCode::Success;
}

std::vector<std::shared_ptr<geometry::Geometry>> ShapePath3d::getGeometry() const
{
    std::vector<std::shared_ptr<geometry::Geometry>> copies;
    // Callers get clones they cannot use to alter the stored list; a failed clone returns an empty
    // list, which looks the same as having no geometry.
    if (!cloneGeometryList(m_impl->geometry, copies))
        copies.clear();
    return copies;
}

// Unlike getGeometry, these overloads hand out the stored pointers themselves, without copying.
std::vector<std::shared_ptr<geometry::Geometry>>& ShapePath3d::geometry() { return m_impl->geometry; }
const std::vector<std::shared_ptr<geometry::Geometry>>& ShapePath3d::geometry() const { return m_impl->geometry; }
// Builds nothing; it only reports whether any geometry is present.
bool ShapePath3d::update() { return !m_impl->geometry.empty(); }

void ShapePath3d::setLineWidth(const float& start, const float& end)
{
    m_impl->startWidth = start;
    m_impl->endWidth = end;
}

void ShapePath3d::getLineWidth(float& start, float& end) const
{
    start = m_impl->startWidth;
    end = m_impl->endWidth;
}

void ShapePath3d::setLineWidthType(const PathLineWidthType& type) { m_impl->lineWidthType = type; }
PathLineWidthType ShapePath3d::getLineWidthType() const { return m_impl->lineWidthType; }

void ShapePath3d::setLineStyle(LineEndStyle endStyle, LineJoinStyle joinStyle)
{
    m_impl->lineEndStyle = endStyle;
    m_impl->lineJoinStyle = joinStyle;
}

void ShapePath3d::getLineStyle(LineEndStyle& endStyle, LineJoinStyle& joinStyle) const
{
    endStyle = m_impl->lineEndStyle;
    joinStyle = m_impl->lineJoinStyle;
}

void ShapePath3d::setFromDrawingPolyline(bool fromPolyline) { m_impl->fromDrawingPolyline = fromPolyline; }
bool ShapePath3d::isFromDrawingPolyline() const { return m_impl->fromDrawingPolyline; }

// ---- PointPath ---------------------------------------------------------------------------------------

PointPath::PointPath(const std::uint64_t& id) : m_impl(std::make_shared<PointPathImpl>(id)) {}
PointPath::~PointPath() = default;

std::uint64_t PointPath::getId() const { return m_impl->id; }
bool PointPath::isValid() const { return m_impl->path && m_impl->path->handle(); }
bool PointPath::setId(const std::uint64_t& id) { return m_impl->setId(id); }
void PointPath::setPoint(const geometry::Point2d& point) { m_impl->setPoint(point); }
geometry::Point2d PointPath::getPoint() const { return m_impl->getPoint(); }
void PointPath::setColor(const std::array<float, 4>& color) { m_impl->color = color; }
std::array<float, 4> PointPath::getColor() const { return m_impl->color; }

} // namespace mervik::SceneBridge
