/*
 * Implements the pure helpers behind the transition paths: easing, geometric interpolation,
 * quaternion sign, slerp and relative rotation, and the roll and elevation decompositions.
 * Quaternion inputs are renormalised locally before use. referenceUp defines zero roll: world Z
 * made perpendicular to the direction, or the fallback's projection when the direction is
 * vertical. rollAngle and upFromRoll both measure against it, so one undoes the other for the same
 * fallback. Degenerate or non-finite input gives false, NaN or the zero vector instead of a value.
 */
#include "TransitionMath.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/CameraMath.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;

namespace TransitionMath {

namespace {

// Scales q to unit length by dividing each component by its four-component Euclidean norm.
Quaternion normalised(const Quaternion& q)
{
    const double n = std::sqrt(q.dotProduct(q));
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

} // namespace

double transitionEase(double t)
{
    const double u = std::clamp(t, 0.0, 1.0);
    // Horner form of 6u^5 - 15u^4 + 10u^3, e.g. u = 0.5 gives 0.125 * (0.5 * -12 + 10) = 0.5.
    return u * u * u * (u * (u * 6.0 - 15.0) + 10.0);
}

double interpolateGeometric(double a, double b, double s)
{
    // Interpolates in log space, so the ratio changes evenly: a = 1, b = 100, s = 0.5 gives exp(ln
    // 100 / 2) = 10. Zero, negative or non-finite ends fall back to the linear blend.
    if (std::isfinite(a) && std::isfinite(b) && a > 0.0 && b > 0.0) {
        const double la = std::log(a);
        return std::exp(la + (std::log(b) - la) * s);
    }
    return a + (b - a) * s;
}

Quaternion canonicalizeQuaternion(const Quaternion& q)
{
    // q and -q are the same rotation; the first component of magnitude above 1e-15 picks the sign.
    // A quaternion with every component at or below that magnitude is returned unchanged.
    for (const double c : {q.w, q.x, q.y, q.z}) {
        if (std::fabs(c) > 1e-15)
            return c < 0.0 ? -q : q;
    }
    return q;
}

Quaternion slerpQuaternion(const Quaternion& q0, const Quaternion& q1, double s)
{
    const Quaternion a = normalised(q0);
    Quaternion b = normalised(q1);
    double k = std::clamp(a.dotProduct(b), -1.0, 1.0);
    // Flipping b gives the same rotation by the shorter arc, and makes k non-negative for the acos
    // below.
    if (k < 0.0) {
        b = -b;
        k = -k;
    }
    Quaternion r;
    // When the orientations nearly coincide, sin(theta) is tiny and the division unstable, so a
    // linear blend is used; the final normalisation keeps it a unit quaternion.
    if (k >= 0.9995) {
        r = a * (1.0 - s) + b * s;
    } else {
        const double theta = std::acos(std::clamp(k, 0.0, 1.0));
        const double sinTheta = std::sin(theta);
        r = a * (std::sin((1.0 - s) * theta) / sinTheta) + b * (std::sin(s * theta) / sinTheta);
    }
    return normalised(r);
}

Quaternion relativeRotation(const Quaternion& q0, const Quaternion& q1)
{
    const Quaternion a = normalised(q0);
    Quaternion b = normalised(q1);
    if (a.dotProduct(b) < 0.0)
        b = -b;
    // For unit a the conjugate is the inverse, so (b * a^-1) * a = b.
    return canonicalizeQuaternion(normalised(b * a.conjugate()));
}

bool rotationAxisAngle(const Quaternion& q, Vector3d& axis, double& angle)
{
    const Quaternion c = canonicalizeQuaternion(normalised(q));
    // Canonicalisation makes w non-negative unless it is below 1e-15 in magnitude; the clamp keeps
    // the angle in [0, pi]. The identity has a zero vector part and yields false.
    const double a = 2.0 * std::acos(std::clamp(c.w, 0.0, 1.0));
    const Vector3d v(c.x, c.y, c.z);
    if (!std::isfinite(a) || !isFinite(v) || v.lengthSqrd() < kDegenerateSqrd)
        return false;
    axis = v.normal(kNavTol);
    angle = a;
    return true;
}

bool referenceUp(const Vector3d& direction, const Vector3d& fallbackUp, Vector3d& out)
{
    if (!isFinite(direction) || direction.lengthSqrd() < kDegenerateSqrd)
        return false;
    const Vector3d n = direction.normal(kNavTol);
    // Crossing with world Z gives the horizontal side vector; it vanishes only for a vertical
    // direction.
    Vector3d c = n.crossProduct(Vector3d::kZAxis);
    if (c.lengthSqrd() <= kDegenerateSqrd) {
        // Removes from the fallback its component along n, leaving its part in the plane
        // perpendicular to the view.
        const Vector3d p = fallbackUp - n * n.dotProduct(fallbackUp);
        if (isFinite(p) && p.lengthSqrd() > kDegenerateSqrd)
            c = n.crossProduct(p);
    }
    if (c.lengthSqrd() <= kDegenerateSqrd)
        return false;
    // The side vector crossed with n lies perpendicular to n: for n = X, c = X x Z = -Y and (-Y) x
    // X = Z, so a horizontal view has world Z as zero-roll up. For the fallback case the result is
    // the fallback's normalised projection.
    const Vector3d r = c.normal(kNavTol).crossProduct(n).normal(kNavTol);
    if (!isFinite(r) || r.lengthSqrd() < kDegenerateSqrd)
        return false;
    out = r;
    return true;
}

double rollAngle(const Vector3d& direction, const Vector3d& up)
{
    return rollAngle(direction, up, up);
}

double rollAngle(const Vector3d& direction, const Vector3d& up, const Vector3d& fallbackUp)
{
    Vector3d r;
    if (!referenceUp(direction, fallbackUp, r) || !isFinite(up) || up.lengthSqrd() < kDegenerateSqrd)
        return std::nan("");
    const Vector3d d = direction.normal(kNavTol);
    const Vector3d u = up.normal(kNavTol);
    // Signed angle from r to u about d: the sine part is (r x u) . d and the cosine part r . u, so
    // u = r gives 0.
    return std::atan2(r.crossProduct(u).dotProduct(d), std::clamp(r.dotProduct(u), -1.0, 1.0));
}

Vector3d upFromRoll(const Vector3d& direction, const Vector3d& fallbackUp, double roll)
{
    Vector3d r;
    if (!referenceUp(direction, fallbackUp, r) || !std::isfinite(roll))
        return {};
    const Vector3d d = direction.normal(kNavTol);
    const double h = std::sin(roll / 2.0);
    // Half-angle quaternion rotating r about the unit direction d by roll.
    return rotateByQuaternion(Quaternion(std::cos(roll / 2.0), h * d.x, h * d.y, h * d.z), r);
}

bool elevationAzimuth(const Vector3d& v, const Vector3d& fallbackUp, double& elevation, double& azimuth)
{
    if (!isFinite(v) || v.lengthSqrd() < kDegenerateSqrd)
        return false;
    const Vector3d n = v.normal(kNavTol);
    // Elevation is the asin of the z component, e.g. n = (1, 0, 1)/sqrt(2) gives pi/4.
    const double e = std::asin(std::clamp(n.z, -1.0, 1.0));
    double a = 0.0;
    const double horizontal = std::hypot(n.x, n.y);
    if (horizontal * horizontal > kDegenerateSqrd) {
        a = std::atan2(n.y, n.x);
    } else {
        // A vertical v has no horizontal part, so the azimuth comes from the fallback up's
        // projection, or from world X projected if that is degenerate.
        Vector3d p = fallbackUp - n * n.dotProduct(fallbackUp);
        if (!isFinite(p) || p.lengthSqrd() <= kDegenerateSqrd)
            p = Vector3d::kXAxis - n * n.x;
        p.normalize(kNavTol);
        // Looking down, the up vector points along the heading the view would tilt towards;
        // looking up it points against it, hence the sign flip.
        const double sigma = n.z >= 0.0 ? -1.0 : 1.0;
        a = std::atan2(sigma * p.y, sigma * p.x);
    }
    if (!std::isfinite(e) || !std::isfinite(a))
        return false;
    elevation = e;
    azimuth = a;
    return true;
}

} // namespace TransitionMath
