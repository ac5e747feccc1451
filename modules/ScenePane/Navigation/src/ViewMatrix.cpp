/*
 * Builds, checks and takes apart the 3-by-4 affine view matrices of the navigation code.
 * lookAtMatrix writes the rows right, up and negated forward, with translations that send the eye
 * to the origin. decomposeViewMatrix inverts such a matrix to get the eye back, then rebuilds an
 * orthonormal basis from the recovered forward and up. isValidViewTriple and isOrthonormalFrame
 * are finite, length and tolerance tests, and rotationAboutAxis gives a pure rotation with zero
 * translation. Failure shows as the identity matrix or a false return.
 */
#include "ScenePaneNavigation/ViewMatrix.h"

#include "NavigationNumerics.h"
#include "ScenePaneNavigation/NavigationFeedback.h"

#include <cmath>

using namespace mervik::geometry;

namespace {

// Squared-length floor for a cross product. Below it the two crossed vectors count as parallel and
// the next helper axis is tried.
constexpr double kCrossSqrd = 1e-10;

// Row r of the matrix as the vector (x, y, z) and the translation w.
void setRow(Matrix3d& m, unsigned r, const Vector3d& v, double w)
{
    m.entry[r][0] = v.x;
    m.entry[r][1] = v.y;
    m.entry[r][2] = v.z;
    m.entry[r][3] = w;
}

} // namespace

bool isValidViewTriple(const Point3d& eye, const Point3d& target, const Vector3d& up)
{
    // Lengths are compared squared against kDegenerateSqrd, so an eye on its target or a zero up
    // fails even when every coordinate is finite.
    return isFinite(eye) && isFinite(target) && isFinite(up) && (target - eye).lengthSqrd() >= kDegenerateSqrd
        && up.lengthSqrd() >= kDegenerateSqrd;
}

Matrix3d lookAtMatrix(const Point3d& eye, const Vector3d& up, const Vector3d& direction)
{
    // Written as a negated >= so that a NaN length also returns the identity.
    if (!(direction.lengthSqrd() >= kDegenerateSqrd))
        return Matrix3d::kIdentity;
    const Vector3d f = direction.normal(kNavTol);
    Vector3d r = f.crossProduct(up);
    // Up parallel to the view gives a zero right vector. A helper axis away from f is crossed
    // instead: for f = (0, 1, 0), |f.y| > 0.9 picks X, and f × X = (0, 0, -1).
    if (!(r.lengthSqrd() >= kCrossSqrd)) {
        const Vector3d& helper = std::abs(f.y) > 0.9 ? Vector3d::kXAxis : Vector3d::kYAxis;
        r = f.crossProduct(helper);
    }
    // Z and then X are tried only if the earlier helper also gave a near-zero cross.
    if (!(r.lengthSqrd() >= kCrossSqrd))
        r = f.crossProduct(Vector3d::kZAxis);
    if (!(r.lengthSqrd() >= kCrossSqrd))
        r = f.crossProduct(Vector3d::kXAxis);
    if (!(r.lengthSqrd() >= kCrossSqrd))
        return Matrix3d::kIdentity;
    r.normalize(kNavTol);
    // r and f are unit and perpendicular, so u is unit without normalizing. The given up survives
    // only through its part in the plane of f and r.
    const Vector3d u = r.crossProduct(f);
    const Vector3d e(eye.x, eye.y, eye.z);
    Matrix3d m = Matrix3d::kIdentity;
    // Each row holds an axis with translation -axis·eye, so the eye maps to the origin and the
    // camera looks down -Z. Example: eye (0,-10,0), f (0,1,0) gives row 2 = (0,-1,0 | -10), which
    // sends the eye to 0 and the world origin to -10.
    setRow(m, 0, r, -r.dotProduct(e));
    setRow(m, 1, u, -u.dotProduct(e));
    setRow(m, 2, -f, f.dotProduct(e));
    return m;
}

bool decomposeViewMatrix(const Matrix3d& viewMatrix, Point3d& eye, Vector3d& forward, Vector3d& right, Vector3d& up)
{
    Matrix3d inverse;
    if (!viewMatrix.inverse(inverse, 1e-9))
        return false;
    // The inverse sends the camera origin to the world eye. Its -Z axis is forward, matching row 2
    // of lookAtMatrix holding -f.
    eye = inverse * Point3d::kOrigin;
    forward = -inverse.getCsZAxis();
    up = inverse.getCsYAxis();
    if (!isFinite(eye) || !isFinite(forward) || !isFinite(up) || forward.lengthSqrd() < kDegenerateSqrd
        || up.lengthSqrd() < kDegenerateSqrd)
        return false;
    forward.normalize(kNavTol);
    up.normalize(kNavTol);
    // Right and up are rebuilt from crosses so that a slightly skewed matrix still yields an
    // orthonormal triple. An up parallel to forward fails here.
    right = forward.crossProduct(up);
    if (!(right.lengthSqrd() >= kCrossSqrd))
        return false;
    right.normalize(kNavTol);
    up = right.crossProduct(forward);
    if (!isFinite(up) || up.lengthSqrd() < kDegenerateSqrd)
        return false;
    up.normalize(kNavTol);
    return true;
}

Matrix3d rotationAboutAxis(double angle, const Vector3d& axis)
{
    // Rodrigues' rotation matrix for a positive angle taken counter-clockwise about the axis. The
    // axis is used as given, with no normalizing. Example: angle π/2 about Z gives row 0 = (0, -1,
    // 0), so X turns into Y.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x;
    const double y = axis.y;
    const double z = axis.z;
    Matrix3d m = Matrix3d::kIdentity;
    setRow(m, 0, Vector3d(c + x * x * t, x * y * t - z * s, x * z * t + y * s), 0.0);
    setRow(m, 1, Vector3d(x * y * t + z * s, c + y * y * t, y * z * t - x * s), 0.0);
    setRow(m, 2, Vector3d(x * z * t - y * s, y * z * t + x * s, c + z * z * t), 0.0);
    return m;
}

bool isOrthonormalFrame(const Vector3d& axisX, const Vector3d& axisY, const Vector3d& axisZ)
{
    // The same tolerance bounds squared lengths, dot products and the cross difference.
    constexpr double kTolerance = 1e-4;
    if (!isFinite(axisX) || !isFinite(axisY) || !isFinite(axisZ))
        return false;
    for (const Vector3d* axis : {&axisX, &axisY, &axisZ}) {
        if (!(std::abs(axis->lengthSqrd() - 1.0) <= kTolerance))
            return false;
    }
    if (!(std::abs(axisX.dotProduct(axisY)) <= kTolerance) || !(std::abs(axisY.dotProduct(axisZ)) <= kTolerance)
        || !(std::abs(axisX.dotProduct(axisZ)) <= kTolerance))
        return false;
    // Requires X × Y = Z, so an orthonormal left-handed triple is refused.
    return (axisX.crossProduct(axisY) - axisZ).lengthSqrd() <= kTolerance;
}
