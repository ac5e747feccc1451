/*
 * Plain value types shared by the section plane's parts. They cover the keep-side flag, the
 * lifecycle phase, the results of commands and renders, and the world bounds with their checks.
 * They also hold the plane definition and the whole state record that the UI controller reads back
 * through state(). The Q_DECLARE_METATYPE at the end lets a keep side be carried in a QVariant.
 */
#pragma once

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <QColor>
#include <QMetaType>

#include <cmath>

// Which side of the plane stays drawn: Normal keeps the side opposite the normal, Reversed flips it.
enum class SectionPlaneKeepSide : int { Normal = 0, Reversed = 1 };

enum class SectionPlanePhase : int { Inactive = 0, Activating = 1, Active = 2, Deactivating = 3 };

enum class SectionPlaneCommandResult : int {
    Applied = 0,
    MinimumReached = 1,
    MaximumReached = 2,
    Rejected = 3,
    Unavailable = 4,
};

enum class SectionPlaneRenderResult : int { Applied = 0, Rejected = 1, Deactivated = 2 };

struct SectionPlaneWorldBounds
{
    double minX = 0;
    double minY = 0;
    double minZ = 0;
    double maxX = 0;
    double maxY = 0;
    double maxZ = 0;

    // NaN or an infinite value anywhere fails, and so does any max below its min. A single point
    // (each min equal to its max) still counts as valid.
    bool isValid() const
    {
        return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(minZ) && std::isfinite(maxX)
            && std::isfinite(maxY) && std::isfinite(maxZ) && maxX >= minX && maxY >= minY && maxZ >= minZ;
    }
    // Valid with a footprint wider than zero in x and y; the height may be zero.
    bool hasFootprint() const { return isValid() && maxX > minX && maxY > minY; }
};

struct SectionPlaneDefinition
{
    mervik::geometry::Point3d point = mervik::geometry::Point3d::kOrigin;
    mervik::geometry::Vector3d normal = mervik::geometry::Vector3d::kZAxis;
    SectionPlaneKeepSide keepSide = SectionPlaneKeepSide::Normal;
};

struct CanvasManipulationStyle
{
    // The adapter test expects this same colour as the snapshot's accent colour.
    QColor accentColor = QColor(0, 120, 212, 255);
};

struct SectionPlaneState
{
    SectionPlanePhase phase = SectionPlanePhase::Inactive;
    quint64 targetNodeId = 0;
    SectionPlaneWorldBounds worldBounds;
    // syncFlyout only shows this value when it is finite and lies within worldBounds.minZ..maxZ.
    double elevation = 0;
    SectionPlaneDefinition definition;
    bool auxiliaryPlaneVisible = true;
    CanvasManipulationStyle style;
};

Q_DECLARE_METATYPE(SectionPlaneKeepSide)
