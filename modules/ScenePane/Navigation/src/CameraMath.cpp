/*
 * Geometry helpers for camera navigation: bounds checks and diagonal length, quaternion rotation
 * and construction from axes, angles between vectors, up vectors kept perpendicular to a view
 * direction, and conversion of screen drags into world translations. Most functions reject
 * non-finite or near-zero input by returning a neutral value (0, the Y axis, the view depth, or
 * false) so that NaN does not spread into the camera. screenDragToWorldTranslation chains the
 * others: a reference point fixes a depth in view space, both screen points are unprojected at
 * that depth by screenPointToViewSpace, and the inverse view matrix maps them back to world space.
 * The functions share no state and need no call order.
 */
#include "ScenePaneNavigation/CameraMath.h"

#include "NavigationNumerics.h"

#include <algorithm>
#include <cmath>

using namespace mervik::geometry;

// Bounds pass only with finite corners, min ≤ max on every axis and a diagonal longer than 1e-9,
// so a flat box with zero height still counts as valid.
bool isValidBounds(const Point3d& min, const Point3d& max)
{
    if (!isFinite(min) || !isFinite(max))
        return false;
    if (min.x > max.x || min.y > max.y || min.z > max.z)
        return false;
    // Example: min (0,0,0) and max (3,4,0) give a diagonal of 5, so the bounds are valid.
    return (max - min).length() > 1e-9;
}

// Returns 0 for invalid bounds, so callers can treat 0 as "no usable scene size".
double boundsDiagonalLength(const Point3d& min, const Point3d& max)
{
    if (!isValidBounds(min, max))
        return 0.0;
    const double length = (max - min).length();
    // Finite but huge corners can still overflow the length to infinity, which is also mapped to
    // 0.
    return std::isfinite(length) ? length : 0.0;
}

// Rotates v by the unit form of q, so a quaternion with non-unit length still gives a pure
// rotation.
Vector3d rotateByQuaternion(const Quaternion& q, const Vector3d& v)
{
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const Quaternion u(q.w / n, q.x / n, q.y / n, q.z / n);
    // The sandwich u·(0,v)·u* yields a pure quaternion whose vector part is the rotated v.
    const Quaternion r = u * Quaternion(0.0, v.x, v.y, v.z) * u.conjugate();
    return {r.x, r.y, r.z};
}

// a, b and c become the columns of the rotation matrix in that order, so the quaternion maps +X to
// a, +Y to b and +Z to c.
Quaternion quaternionFromAxes(const Vector3d& a, const Vector3d& b, const Vector3d& c)
{
    Matrix3d m;
    for (unsigned row = 0; row < 3; ++row) {
        m.entry[row][0] = a[row];
        m.entry[row][1] = b[row];
        m.entry[row][2] = c[row];
    }
    Quaternion q;
    q.set(m);
    // The result is rescaled to unit length after Quaternion::set to remove rounding drift.
    const double n = std::sqrt(q.dotProduct(q));
    q /= n;
    return q;
}

// Returns 0 when either vector is non-finite or shorter than the degenerate threshold, so callers
// comparing against a minimum angle see no change.
double angleBetweenVectors(const Vector3d& a, const Vector3d& b)
{
    if (!isFinite(a) || !isFinite(b) || a.lengthSqrd() < kDegenerateSqrd || b.lengthSqrd() < kDegenerateSqrd)
        return 0.0;
    const double d = a.normal(kNavTol).dotProduct(b.normal(kNavTol));
    // The dot product is clamped to [-1, 1] because rounding can give values such as 1.0000000002,
    // for which acos returns NaN.
    return std::acos(std::clamp(d, -1.0, 1.0));
}

// Removes from the hint its component along direction. When that leaves nothing, it tries world Z
// (world Y when the direction is close to vertical, |d.z| ≥ 0.9), then world X, then gives up with
// world Y. Example: direction (0,1,0) with hint (0,1,0) leaves u = 0, so Z is tried and u =
// (0,0,1).
Vector3d orthogonalUpVector(const Vector3d& direction, const Vector3d& upHint)
{
    if (!isFinite(direction) || direction.lengthSqrd() < kDegenerateSqrd)
        return Vector3d::kYAxis;
    const Vector3d d = direction.normal(kNavTol);
    Vector3d h = upHint;
    if (!isFinite(h) || h.lengthSqrd() < kDegenerateSqrd)
        h = Vector3d::kYAxis;
    h.normalize(kNavTol);
    // Example: direction (1,0,0) and hint (0,1,1)/√2 give u = (0,0.707,0.707), already
    // perpendicular, which is then normalized.
    Vector3d u = h - d * d.dotProduct(h);
    if (u.lengthSqrd() < 1e-10) {
        const Vector3d& axis = std::fabs(d.z) < 0.9 ? Vector3d::kZAxis : Vector3d::kYAxis;
        u = axis - d * d.dotProduct(axis);
    }
    if (u.lengthSqrd() < 1e-10)
        u = Vector3d::kXAxis - d * d.x;
    if (u.lengthSqrd() < 1e-10)
        return Vector3d::kYAxis;
    return u.normal(kNavTol);
}

// Builds an up vector perpendicular to direction with zero roll: s = f × Z is horizontal and up =
// s × f. The sign of s follows n = f × reference, so reference picks the side. up is written only
// when the function returns true, and false comes back when direction and reference are parallel
// or unusable.
bool levelUpVector(const Vector3d& direction, const Vector3d& reference, Vector3d& up)
{
    if (!isFinite(direction) || !isFinite(reference))
        return false;
    const double directionLength = direction.length();
    const double referenceLength = reference.length();
    if (!std::isfinite(directionLength) || !std::isfinite(referenceLength) || directionLength <= 1e-10
        || referenceLength <= 1e-10)
        return false;
    const Vector3d f = direction / directionLength;
    const Vector3d r = reference / referenceLength;
    const Vector3d n = f.crossProduct(r);
    if (n.lengthSqrd() <= kDegenerateSqrd)
        return false;
    // Example: f = (0,1,0) and reference (1,0,0) give n = (0,0,-1), s = (1,0,0) with s·n = 0 (no
    // flip), and up = s × f = (0,0,1).
    Vector3d s = f.crossProduct(Vector3d::kZAxis);
    if (s.lengthSqrd() > kDegenerateSqrd) {
        if (s.dotProduct(n) < 0.0)
            s.negate();
    } else {
        // For a vertical direction f × Z vanishes, so the horizontal part of n alone sets the side
        // vector.
        s.set(n.x, n.y, 0.0);
    }
    if (s.lengthSqrd() <= kDegenerateSqrd)
        return false;
    s.normalize(kNavTol);
    up = s.crossProduct(f).normal(kNavTol);
    return true;
}

// True when a and b are unit length and perpendicular, each within tolerance, and the z of their
// cross product is near zero. The last test means the plane they span contains the Z direction,
// which for a direction and up pair is zero roll. The tolerance bounds squared-length deviations,
// not lengths.
bool isLevelOrthonormalPair(const Vector3d& a, const Vector3d& b, double tolerance)
{
    if (!isFinite(a) || !isFinite(b) || !std::isfinite(tolerance) || tolerance < 0.0)
        return false;
    return std::fabs(a.lengthSqrd() - 1.0) <= tolerance && std::fabs(b.lengthSqrd() - 1.0) <= tolerance
        && std::fabs(a.dotProduct(b)) <= tolerance && std::fabs(a.crossProduct(b).z) <= tolerance;
}

// Inverts only the diagonal scale and the translation of ndcToScreen, then solves the first two
// projection rows for the view-space X and Y at the given depth. Degenerate scales or a non-finite
// clip w return (0, 0, viewZ).
Point3d screenPointToViewSpace(const Matrix3d& projection, const Matrix3d& ndcToScreen, float x, float y, double viewZ)
{
    const auto& p = projection.entry;
    const auto& s = ndcToScreen.entry;
    if (std::fabs(s[0][0]) < 1e-12 || std::fabs(s[1][1]) < 1e-12 || std::fabs(p[0][0]) < 1e-300
        || std::fabs(p[1][1]) < 1e-300)
        return {0.0, 0.0, viewZ};
    // Clip-space w at this depth. An orthographic matrix with p[3][2] = 0 and p[3][3] = 1 gives w
    // = 1 at every depth.
    const double w = p[3][2] * viewZ + p[3][3];
    if (!std::isfinite(w))
        return {0.0, 0.0, viewZ};
    // Example: s[0][0] = 100, s[0][3] = 100 and x = 150 give ndcX = 0.5. With w = 1, p[0][0] = 2
    // and no other terms, the view-space X is 0.25.
    const double ndcX = (x - s[0][3]) / s[0][0];
    const double ndcY = (y - s[1][3]) / s[1][1];
    return {(ndcX * w - viewZ * p[0][2] - p[0][3]) / p[0][0], (ndcY * w - viewZ * p[1][2] - p[1][3]) / p[1][1], viewZ};
}

// The reference point supplies the depth, so the drag moves along a plane through the reference
// that is parallel to the image plane. out is written only on success.
bool screenDragToWorldTranslation(const Matrix3d& view, const Matrix3d& projection, const Matrix3d& ndcToScreen,
                                  const Point2d& a, const Point2d& b, const Point3d& reference,
                                  double inverseTolerance, Vector3d& out)
{
    if (!isFinite(reference))
        return false;
    // Only the view-space z of the reference is used, as the depth at which both screen points are
    // unprojected.
    const Point3d r = view * reference;
    if (!isFinite(r))
        return false;
    // Coordinates are narrowed to float to match the parameters of screenPointToViewSpace.
    const Point3d va = screenPointToViewSpace(projection, ndcToScreen, static_cast<float>(a.x),
                                              static_cast<float>(a.y), r.z);
    const Point3d vb = screenPointToViewSpace(projection, ndcToScreen, static_cast<float>(b.x),
                                              static_cast<float>(b.y), r.z);
    if (!isFinite(va) || !isFinite(vb))
        return false;
    Matrix3d inverse;
    // A view matrix that cannot be inverted within inverseTolerance fails the whole conversion.
    if (!view.inverse(inverse, inverseTolerance))
        return false;
    const Point3d wa = inverse * va;
    const Point3d wb = inverse * vb;
    if (!isFinite(wa) || !isFinite(wb))
        return false;
    // Start minus end. Adding this to the camera position makes the world point under the end
    // pixel, at the reference depth, the one that was under the start pixel, so the grabbed point
    // follows the cursor.
    const Vector3d translation = wa - wb;
    if (!isFinite(translation))
        return false;
    out = translation;
    return true;
}
