#pragma once
// The four transition path kinds. Built and validated only by the selection code; fields are
// public so that the builders fill them and tests can read what was chosen.

#include "OrientationPlan.h"
#include "ScenePaneNavigation/CameraViewTransitionPath.h"

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>

#include <cstdint>

enum class TransitionPathKind : std::uint8_t {
    DirectionConstant = 0,
    FixedEyeOrientation = 1,
    FixedAnchor = 2,
    Free = 3,
};

// What every kind stores: the two views as requested, the constraints, the duration and the
// orientation plan.
struct TransitionPathCommon
{
    CameraView from;
    CameraView to;
    CameraViewConstraints constraints;
    double duration = 0.0;
    OrientationPlan plan;
};

class TransitionPathBase : public CameraViewTransitionPath
{
public:
    double duration() const final { return m_common.duration; }
    CameraView targetView() const final { return m_common.to; }
    bool evaluate(double t, CameraView& out) const final;

    TransitionPathKind kind() const { return m_kind; }
    const TransitionPathCommon& common() const { return m_common; }

protected:
    TransitionPathBase(TransitionPathKind kind, const TransitionPathCommon& common) : m_common(common), m_kind(kind) {}

    // Fills all of `out` at eased time s from the plan's direction d and up u.
    virtual bool place(double s, const mervik::geometry::Vector3d& d, const mervik::geometry::Vector3d& u,
                       CameraView& out) const = 0;
    // out = eye looking along d at distance L (geometric between the two distances), with up u.
    static bool aim(const mervik::geometry::Point3d& eye, const mervik::geometry::Vector3d& d,
                    const mervik::geometry::Vector3d& u, double distance0, double distance1, double s,
                    CameraView& out);

    TransitionPathCommon m_common;

private:
    TransitionPathKind m_kind;
};

// The view direction stays; the camera translates, or slides along its direction about a centre
// of similarity with geometric speed.
class DirectionConstantCameraPath final : public TransitionPathBase
{
public:
    explicit DirectionConstantCameraPath(const TransitionPathCommon& common)
        : TransitionPathBase(TransitionPathKind::DirectionConstant, common)
    {
    }

    mervik::geometry::Point3d zoomCentre;
    double startScale = 1.0; // start distance / end distance
    bool scaled = false;     // false: pure translation

protected:
    bool place(double s, const mervik::geometry::Vector3d& d, const mervik::geometry::Vector3d& u,
               CameraView& out) const override;
};

// The camera orbits about a fixed anchor while turning with it.
class FixedAnchorCameraPath final : public TransitionPathBase
{
public:
    explicit FixedAnchorCameraPath(const TransitionPathCommon& common)
        : TransitionPathBase(TransitionPathKind::FixedAnchor, common)
    {
    }

    mervik::geometry::Point3d anchor;
    bool sphericalForm = false;
    // Quaternion form
    mervik::geometry::Quaternion q0;
    mervik::geometry::Quaternion q1;
    // Spherical form
    double elevation0 = 0.0;
    double elevation1 = 0.0;
    double azimuth0 = 0.0;
    double azimuthDelta = 0.0;
    // Both forms
    double radius0 = 1.0;
    double radius1 = 1.0;
    bool aimAtAnchor = false; // the anchor is where both view rays meet
    double distance0 = 1.0;
    double distance1 = 1.0;

protected:
    bool place(double s, const mervik::geometry::Vector3d& d, const mervik::geometry::Vector3d& u,
               CameraView& out) const override;
};

// The eye stays; the view turns.
class FixedEyeOrientationCameraPath final : public TransitionPathBase
{
public:
    explicit FixedEyeOrientationCameraPath(const TransitionPathCommon& common)
        : TransitionPathBase(TransitionPathKind::FixedEyeOrientation, common)
    {
    }

    double distance0 = 1.0;
    double distance1 = 1.0;

protected:
    bool place(double s, const mervik::geometry::Vector3d& d, const mervik::geometry::Vector3d& u,
               CameraView& out) const override;
};

// Any other move: a straight eye path, bent towards the arc about the turn's pivot for large turns.
class FreeCameraTransitionPath final : public TransitionPathBase
{
public:
    explicit FreeCameraTransitionPath(const TransitionPathCommon& common)
        : TransitionPathBase(TransitionPathKind::Free, common)
    {
    }

    mervik::geometry::Quaternion q0;
    mervik::geometry::Quaternion q1;
    mervik::geometry::Point3d pivot;
    mervik::geometry::Vector3d axis;
    double axialOffset = 0.0;
    double swingWeight = 0.0; // 0 straight eye path .. 1 full arc
    double distance0 = 1.0;
    double distance1 = 1.0;

protected:
    bool place(double s, const mervik::geometry::Vector3d& d, const mervik::geometry::Vector3d& u,
               CameraView& out) const override;
};

// The concrete path behind a built path, or null for a path of another origin.
inline const TransitionPathBase* transitionPathDetails(const CameraViewTransitionPath& path)
{
    return dynamic_cast<const TransitionPathBase*>(&path);
}
