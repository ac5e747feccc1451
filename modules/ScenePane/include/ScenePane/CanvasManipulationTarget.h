#pragma once

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <QColor>
#include <QMetaType>

#include <cmath>
#include <cstdint>

class QObject;

// Lets another module put a draggable gizmo into the 3D canvas: it implements
// ICanvasManipulationTarget on one of its objects and registers a CanvasManipulationBinding over the
// bus (RegisterCanvasManipulationTarget). Everything here is called on the GUI thread.

// The gizmo primitives a target can offer; the only one is a plane dragged along its normal.
enum class CanvasManipulationPrimitive : std::uint32_t { PlaneTranslation = 1 };

enum class CanvasManipulationInteractionState : std::int32_t { Idle = 0, Hovered = 1, Active = 2 };

enum class CanvasManipulationApplyResult : std::int32_t { Applied = 0, Unchanged = 1, Rejected = 2 };

// A candidate pose of the plane: centre, normal (any length, the drag axis) and extents.
struct CanvasManipulationPose
{
    mervik::geometry::Point3d origin;
    mervik::geometry::Vector3d normal{0.0, 0.0, 1.0};
    double width = 0.0;
    double height = 0.0;

    // Finite origin and normal, a normal longer than 1e-9, finite extents above 0.
    bool isValid() const
    {
        const double length = std::sqrt(normal.lengthSqrd());
        return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z)
            && std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z)
            && std::isfinite(length) && length > 1e-9 && std::isfinite(width) && width > 0.0
            && std::isfinite(height) && height > 0.0;
    }
};

// The target's current state. `revision` changes whenever anything else in the record changes.
struct CanvasManipulationSnapshot
{
    std::uint64_t revision = 0;
    bool visible = false;
    bool interactive = false;
    mervik::geometry::Point3d origin;
    mervik::geometry::Vector3d normal{0.0, 0.0, 1.0};
    double width = 0.0;
    double height = 0.0;
    mervik::geometry::Point3d handlePosition;
    QColor accentColor{0, 120, 212, 255};

    CanvasManipulationPose pose() const { return {origin, normal, width, height}; }
};

// Implemented by the dragged object; the canvas never deletes it. Any call may throw: the canvas
// catches everything.
class ICanvasManipulationTarget
{
public:
    virtual ~ICanvasManipulationTarget() = default;
    // Fills the current state; false when there is none now (the gizmo stays hidden).
    virtual bool getManipulationSnapshot(CanvasManipulationSnapshot& snapshot) = 0;
    // Applied: took the candidate; Unchanged: kept its pose, the drag goes on; Rejected: cannot be
    // manipulated now.
    virtual CanvasManipulationApplyResult applyCandidatePose(const CanvasManipulationPose& pose) = 0;
    virtual void onInteractionStateChanged(CanvasManipulationInteractionState state) = 0;
};

// Payload of RegisterCanvasManipulationTarget. Neither pointer is owned; the registration ends when
// `lifetimeContext` is destroyed, and the target is called only while it lives.
struct CanvasManipulationBinding
{
    ICanvasManipulationTarget* target = nullptr;
    QObject* lifetimeContext = nullptr;
    std::uint32_t primitiveFlags = 0;

    bool operator==(const CanvasManipulationBinding& o) const
    {
        return target == o.target && lifetimeContext == o.lifetimeContext && primitiveFlags == o.primitiveFlags;
    }
};

Q_DECLARE_METATYPE(CanvasManipulationBinding)
