// 2D geometric resources: shape paths (curves with widths, drawn by the engine), 3D shape paths (data
// only, rasterized) and point paths (one marker). Copies share one resource.
#pragma once

#include <SceneBridge/Object.h>

#include <ShapeKernel/Entity.h>
#include <ShapeKernel/LineWeightDiscretizer.h>
#include <ShapeKernel/Linetype.h>
#include <ShapeKernel/Point2d.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class ShapePathImpl;
class PointPathImpl;
class ShapePath3dImpl;

enum class PathLineWidthType : std::int32_t { Default = 0 };

// One piece of a shape path. Constant width when |startWidth - endWidth| <= 1e-7 (in double).
struct GeometryUnit
{
    std::shared_ptr<geometry::Geometry> geometry;
    float startWidth = 0.0f;
    float endWidth = 0.0f;
    double linetypeScale = 1.0;
    Linetype linetype;
    bool linetypeFlag = false;
    std::int32_t reserved0 = 0; // filled by callers, read by nothing here
    std::int32_t reserved1 = 0;
    LineEndStyle lineEndStyle = LineEndStyle::Round;
    LineJoinStyle lineJoinStyle = LineJoinStyle::Miter;

    bool isVarWidth() const;
};

class ShapePath : public SceneResource
{
public:
    explicit ShapePath(const std::uint64_t& id);
    ShapePath(const ShapePath&) = default;
    ShapePath& operator=(const ShapePath&) = default;
    ~ShapePath() override;

    std::uint64_t getId() const override;
    // The engine path exists and has a handle.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::ShapePath; }

    // The unit list itself; fill it, then call update. Units must not be null.
    std::vector<std::shared_ptr<GeometryUnit>>& geometry();
    // False without units; otherwise rewrites the engine paths (true also without an engine path).
    bool update();
    // The first unit's start width; 1 without units or when its magnitude is at most 1e-7.
    float getConstantLineWidth() const;
    bool isVarLineWidth() const;
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;
    void setLineWidthType(const PathLineWidthType& type);
    PathLineWidthType getLineWidthType() const;

    const std::shared_ptr<ShapePathImpl>& impl() const { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<ShapePathImpl> m_impl;
};

class ShapePath3d : public SceneResource
{
public:
    explicit ShapePath3d(const std::uint64_t& id);
    ShapePath3d(const ShapePath3d&) = default;
    ShapePath3d& operator=(const ShapePath3d&) = default;
    ~ShapePath3d() override;

    std::uint64_t getId() const override;
    // Id not 0 and some geometry.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::ShapePath3d; }

    // Deep copy of 3D entities only: InvalidArgument (list unchanged) when one is not 3D or fails to clone.
    ResultCode setGeometry(const std::vector<std::shared_ptr<geometry::Geometry>>& geometry);
    // Deep copy; empty when a clone fails.
    std::vector<std::shared_ptr<geometry::Geometry>> getGeometry() const;
    // The stored list itself, unchecked.
    std::vector<std::shared_ptr<geometry::Geometry>>& geometry();
    const std::vector<std::shared_ptr<geometry::Geometry>>& geometry() const;
    bool update();
    void setLineWidth(const float& start, const float& end);
    void getLineWidth(float& start, float& end) const;
    void setLineWidthType(const PathLineWidthType& type);
    PathLineWidthType getLineWidthType() const;
    void setLineStyle(LineEndStyle endStyle, LineJoinStyle joinStyle);
    void getLineStyle(LineEndStyle& endStyle, LineJoinStyle& joinStyle) const;
    void setFromDrawingPolyline(bool fromPolyline);
    bool isFromDrawingPolyline() const;

    const std::shared_ptr<ShapePath3dImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<ShapePath3dImpl> m_impl;
};

class PointPath : public SceneResource
{
public:
    explicit PointPath(const std::uint64_t& id);
    PointPath(const PointPath&) = default;
    PointPath& operator=(const PointPath&) = default;
    ~PointPath() override;

    std::uint64_t getId() const override;
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::PointPath; }

    // Moves the marker; without an engine path nothing changes.
    void setPoint(const geometry::Point2d& point);
    geometry::Point2d getPoint() const;
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;

    const std::shared_ptr<PointPathImpl>& impl() const { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<PointPathImpl> m_impl;
};

} // namespace mervik::SceneBridge
