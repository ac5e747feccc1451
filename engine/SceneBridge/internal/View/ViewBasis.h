// Camera bases shared by the manipulators and the camera flight: unit vectors with fallbacks, an
// orthonormal basis from a forward and an up hint, and the view matrix of a basis and an eye (rows
// right, up, -forward; the translation moves the eye to the origin).
#pragma once

#include <ShapeKernel/Matrix3d.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <cmath>

namespace mervik::SceneBridge::viewbasis {

// Squared length below which a vector counts as zero (length 1e-6).
constexpr double kTinySquared = 1e-12;

// v / |v| when |v| > tiny (and finite), else the fallback.
inline geometry::Vector3d unitOr(const geometry::Vector3d& v, const geometry::Vector3d& fallback,
                                 double tinySquared = kTinySquared)
{
    const double l2 = v.lengthSqrd();
    return l2 > tinySquared && std::isfinite(l2) ? v / std::sqrt(l2) : fallback;
}

// The world axis with the smallest |axis . f|; ties go to X, then Y.
inline geometry::Vector3d leastAlignedAxis(const geometry::Vector3d& f)
{
    const double ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
    if (ax <= ay && ax <= az)
        return {1, 0, 0};
    if (ay <= az)
        return {0, 1, 0};
    return {0, 0, 1};
}

struct Basis
{
    geometry::Vector3d forward, right, up;
};

// How degenerate input falls back: forward and up fallbacks and the zero-length threshold.
struct BasisRule
{
    geometry::Vector3d forwardFallback{0, 0, -1};
    geometry::Vector3d upFallback{0, 1, 0};
    double tinySquared = kTinySquared;
};

// Forward normalised; the up hint made perpendicular to it (the least aligned axis when it runs along
// the forward); right = forward x up; up = right x forward.
inline Basis fromForward(const geometry::Vector3d& forward, const geometry::Vector3d& upHint,
                         const BasisRule& rule = BasisRule{})
{
    Basis b;
    b.forward = unitOr(forward, rule.forwardFallback, rule.tinySquared);
    const geometry::Vector3d& f = b.forward;
    geometry::Vector3d u = unitOr(upHint, rule.upFallback, rule.tinySquared);
    u = u - f * u.dotProduct(f);
    if (!(u.lengthSqrd() > rule.tinySquared)) {
        const geometry::Vector3d axis = leastAlignedAxis(f);
        u = axis - f * axis.dotProduct(f);
    }
    u = unitOr(u, rule.upFallback, rule.tinySquared);
    b.right = unitOr(f.crossProduct(u), {1, 0, 0}, rule.tinySquared);
    b.up = unitOr(b.right.crossProduct(f), rule.upFallback, rule.tinySquared);
    return b;
}

inline geometry::Matrix3d viewMatrix(const Basis& b, const geometry::Point3d& eye)
{
    const geometry::Vector3d e(eye.x, eye.y, eye.z);
    const geometry::Vector3d back = -b.forward;
    const geometry::Vector3d* rows[3] = {&b.right, &b.up, &back};
    geometry::Matrix3d m = geometry::Matrix3d::kIdentity;
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c)
            m(r, c) = (*rows[r])[c];
        m(r, 3) = -rows[r]->dotProduct(e);
    }
    return m;
}

} // namespace mervik::SceneBridge::viewbasis
