// Rotation and screen-size helpers for auto-transformed nodes. Quaternions are the kernel's (w, x, y,
// z); matrices the kernel's 4x4 doubles acting on column vectors. Every try-function answers whether
// it succeeded and leaves its output untouched when it refuses.
#pragma once

#include <SceneBridge/AutoTransform.h>

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Quaternion.h>
#include <ShapeKernel/Vector3d.h>

namespace mervik::SceneBridge {

bool isFiniteQuaternion(const geometry::Quaternion& q);
// Finite and of norm above 1e-12.
bool isValidQuaternion(const geometry::Quaternion& q);
geometry::Quaternion normalizeQuaternion(const geometry::Quaternion& q);
// Refuses a non-finite angle or axis and an axis of squared length <= 1e-12.
bool tryMakeAngleAxisQuaternion(double angle, const geometry::Vector3d& axis, geometry::Quaternion& q);
geometry::Vector3d rotateVectorByQuaternion(const geometry::Quaternion& q, const geometry::Vector3d& v);
// Columns 0-2 are the rotated X, Y and Z axes; the rest is identity.
geometry::Matrix3d composeRotationMatrix3d(const geometry::Quaternion& q);
// Refuses unless x, y, z form a finite right-handed orthonormal basis (within 1e-8).
bool tryMakeQuaternionFromBasis(const geometry::Vector3d& x, const geometry::Vector3d& y, const geometry::Vector3d& z,
                                geometry::Quaternion& q);
bool tryMakeQuaternionFromRotationMatrix3d(const geometry::Matrix3d& m, geometry::Quaternion& q);
// The rotation of an affine matrix without shear or mirroring (scale and translation dropped).
bool tryMakeRotationMatrix3dFromAffineMatrix3d(const geometry::Matrix3d& m, geometry::Matrix3d& out);
// A proper rotation from any non-degenerate affine matrix (shear and mirroring accepted).
bool tryExtractRotationMatrix3d(const geometry::Matrix3d& m, geometry::Matrix3d& out);
// The rotation that cancels m's orientation relative to the camera (m: rotation of view x world).
bool tryComputeRotateToScreenQuaternion(const geometry::Matrix3d& m, geometry::Quaternion& q);
// +Z towards toCamera, +Y following cameraUp.
bool tryComputeRotateToCameraQuaternion(const geometry::Vector3d& toCamera, const geometry::Vector3d& cameraUp,
                                        geometry::Quaternion& q);
// The rotation about axis that turns reference towards v's part across the axis.
bool tryComputeRotateToAxisQuaternion(const geometry::Vector3d& v, const geometry::Vector3d& axis,
                                      const geometry::Vector3d& reference, geometry::Quaternion& q);
// The scale that makes a sphere of radius r at point span config.size screen pixels across (bounded
// by config.minScale and config.maxScale when positive).
bool tryComputeAutoScaleToScreenFactor(const geometry::Point3d& point, double radius, const geometry::Matrix3d& view,
                                       const geometry::Matrix3d& projection, const geometry::Matrix3d& ndcToScreen,
                                       const AutoTransformConfig& config, double& factor);

} // namespace mervik::SceneBridge
