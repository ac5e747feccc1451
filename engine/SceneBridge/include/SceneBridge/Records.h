// Plain value records crossing the scene bridge's public interface. Their layouts and defaults are part
// of the library's exported contract: fields stay in this order.
#pragma once

#include <SceneBridge/Types.h>

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point2d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>

namespace mervik::SceneBridge {

// A box without validity flag: the all-zero box is what producers answer when they have nothing to measure.
struct BoundingBox2D
{
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    bool operator==(const BoundingBox2D& o) const
    {
        return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
    }
    bool operator!=(const BoundingBox2D& o) const { return !(*this == o); }
};

struct BoundingBox3D
{
    double minX = 0;
    double minY = 0;
    double minZ = 0;
    double maxX = 0;
    double maxY = 0;
    double maxZ = 0;

    bool operator==(const BoundingBox3D& o) const
    {
        return minX == o.minX && minY == o.minY && minZ == o.minZ && maxX == o.maxX && maxY == o.maxY
               && maxZ == o.maxZ;
    }
    bool operator!=(const BoundingBox3D& o) const { return !(*this == o); }
};

// Axis-aligned rectangle with y growing upwards: left edge x, top edge y, bottom edge y - height.
// The default is the square from (-1, -1) to (1, 1).
struct Rectd
{
    double x = -1;
    double y = 1;
    double width = 2;
    double height = 2;

    bool operator==(const Rectd& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Rectd& o) const { return !(*this == o); }
};

// A 2D point pick; the tolerance goes to the engine unchanged.
struct PickConfig2d
{
    std::uint16_t layerMask = 0xFFFF;
    float tolerance = 0;

    bool operator==(const PickConfig2d& o) const { return layerMask == o.layerMask && tolerance == o.tolerance; }
    bool operator!=(const PickConfig2d& o) const { return !(*this == o); }
};

// A 2D rectangle pick; areaOption goes to the engine's area pick unchanged.
struct PickArea2d
{
    std::uint16_t layerMask = 0xFFFF;
    std::uint32_t areaOption = 0;

    bool operator==(const PickArea2d& o) const { return layerMask == o.layerMask && areaOption == o.areaOption; }
    bool operator!=(const PickArea2d& o) const { return !(*this == o); }
};

// A 3D nearest pick; both tolerances go to the engine unchanged.
struct PickConfig3d
{
    std::uint16_t layerMask = 0xFFFF;
    float tolerance = 0;
    float secondaryTolerance = 0;

    bool operator==(const PickConfig3d& o) const
    {
        return layerMask == o.layerMask && tolerance == o.tolerance && secondaryTolerance == o.secondaryTolerance;
    }
    bool operator!=(const PickConfig3d& o) const { return !(*this == o); }
};

// One hit of a 2D point pick; nodeId 0 when the graphic belongs to no node.
struct PickResult2d
{
    std::uint64_t nodeId = 0;
    geometry::Point2d position;

    bool operator==(const PickResult2d& o) const
    {
        return nodeId == o.nodeId && position.x == o.position.x && position.y == o.position.y;
    }
    bool operator!=(const PickResult2d& o) const { return !(*this == o); }
};

// Result of a 3D nearest pick; engineKey and engineValue are what the engine reported, unchanged.
struct PickResult3d
{
    bool hit = false;
    std::uint64_t nodeId = 0;
    std::uint64_t engineKey = 0;
    geometry::Point3d position;
    float engineValue = 0;

    bool operator==(const PickResult3d& o) const
    {
        return hit == o.hit && nodeId == o.nodeId && engineKey == o.engineKey && position.x == o.position.x
               && position.y == o.position.y && position.z == o.position.z && engineValue == o.engineValue;
    }
    bool operator!=(const PickResult3d& o) const { return !(*this == o); }
};

// World ray through a screen point.
struct WorldRay3d
{
    bool valid = false;
    geometry::Point3d origin;
    geometry::Vector3d direction = geometry::Vector3d(1, 0, 0);

    bool operator==(const WorldRay3d& o) const
    {
        return valid == o.valid && origin.x == o.origin.x && origin.y == o.origin.y && origin.z == o.origin.z
               && direction.x == o.direction.x && direction.y == o.direction.y && direction.z == o.direction.z;
    }
    bool operator!=(const WorldRay3d& o) const { return !(*this == o); }
};

// A native window: the X11 window id of a QWindow (QWindow::winId()), 0 for none.
using NativeWindowHandle = std::uintptr_t;

// How a viewer is created; the size is in device pixels.
struct RenderViewerConfig
{
    NativeWindowHandle nativeWindow = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    RenderingMode renderingMode = RenderingMode::Default;

    bool operator==(const RenderViewerConfig& o) const
    {
        return nativeWindow == o.nativeWindow && width == o.width && height == o.height
               && renderingMode == o.renderingMode;
    }
    bool operator!=(const RenderViewerConfig& o) const { return !(*this == o); }
};

// The frame a viewer is drawing. frameIndex is 1 on the first frame; deltaSeconds is at most 0.1 and 0
// when discontinuity is set (first frame, clock went backwards or not finite, gap above 0.5 s).
struct RenderFrameContext
{
    std::uint64_t frameIndex = 0;
    double deltaSeconds = 0;
    bool discontinuity = false;

    bool operator==(const RenderFrameContext& o) const
    {
        return frameIndex == o.frameIndex && deltaSeconds == o.deltaSeconds && discontinuity == o.discontinuity;
    }
    bool operator!=(const RenderFrameContext& o) const { return !(*this == o); }
};

// What a camera move that drove a stage's camera from outside hands to the stage's manipulator when it
// ends; target is meaningful only when hasTarget is true.
struct ExternalCameraDriveFinishDesc
{
    geometry::Matrix3d viewMatrix;
    geometry::Point3d target;
    bool hasTarget = false;
};

} // namespace mervik::SceneBridge
