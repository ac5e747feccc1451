/*
 * Converts a 3×3 rotation matrix to a quaternion, compares quaternions within a tolerance, and
 * computes the norm, normalized form and inverse. It also interpolates spherically between two
 * quaternions. slerp normalizes both its own quaternion and the argument q in place, and may
 * negate q, so the caller's q changes.
 */
#include "ShapeKernel/Quaternion.h"
#include "ShapeKernel/Matrix3d.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

const Quaternion Quaternion::kIdentity(1, 0, 0, 0);

Quaternion& Quaternion::set(const Matrix3d& mat)
{
    const auto& m = mat.entry;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // With a non-negative trace, w = sqrt(trace + 1)/2 is at least 1/2, so dividing by 4w is well
    // conditioned. For the identity, trace = 3, w = 1, f = 4 and x = y = z = 0.
    if (trace >= 0.0) {
        w = std::sqrt(trace + 1.0) / 2.0;
        const double f = 4.0 * w;
        x = (m[2][1] - m[1][2]) / f;
        y = (m[0][2] - m[2][0]) / f;
        z = (m[1][0] - m[0][1]) / f;
        return *this;
    }
    // Otherwise the largest diagonal entry picks the component to solve first, so that h stays
    // well away from zero.
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const double h = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0);
    double v[3];
    v[i] = h / 2.0;
    const double f = 0.5 / h;
    w = (m[k][j] - m[j][k]) * f;
    v[j] = (m[i][j] + m[j][i]) * f;
    v[k] = (m[i][k] + m[k][i]) * f;
    x = v[0];
    y = v[1];
    z = v[2];
    return *this;
}

bool Quaternion::isEqualTo(const Quaternion& q, const Tol& tol) const
{
    const double e = tol.equalVector();
    return std::fabs(w - q.w) <= e && std::fabs(x - q.x) <= e && std::fabs(y - q.y) <= e && std::fabs(z - q.z) <= e;
}

double Quaternion::norm() const
{
    // Dividing by the largest magnitude keeps the squares from overflowing or underflowing. With
    // all components at 1e200 the plain squares would be infinite, but here a = b = c = d = 1 and
    // the norm is 2e200.
    const double m = std::max({std::fabs(w), std::fabs(x), std::fabs(y), std::fabs(z)});
    if (m == 0.0)
        return 0.0;
    const double a = w / m, b = x / m, c = y / m, d = z / m;
    return m * std::sqrt(a * a + b * b + c * c + d * d);
}

Quaternion& Quaternion::normalize(const Tol& tol)
{
    const double n = norm();
    // A quaternion whose norm is within tolerance of zero is left unchanged rather than divided.
    if (n > tol.equalVector())
        *this /= n;
    return *this;
}

Quaternion Quaternion::inverse() const
{
    const double s = w * w + x * x + y * y + z * z;
    // A zero quaternion has no inverse and yields zero instead of a division by zero.
    if (s == 0.0)
        return {0, 0, 0, 0};
    Quaternion c = conjugate();
    c /= s;
    return c;
}

Quaternion Quaternion::slerp(Quaternion& q, double t, bool shortestPath)
{
    constexpr double kHalfPi = 1.5707963267948966;
    const double e = Context::gTol.equalVector();
    if (norm() > e)
        normalize(Context::gTol);
    if (q.norm() > e)
        q.normalize(Context::gTol);
    double d = dotProduct(q);
    // Negating q makes the dot product non-negative, so the interpolation follows the shorter arc.
    if (shortestPath && d < 0.0) {
        q = -q;
        d = -d;
    }
    Quaternion result;
    // For nearly opposite inputs, p = (z, -y, x, -w) has zero dot product with this quaternion.
    // The path runs through p over a quarter turn on each side.
    if (1.0 + d < 1e-6) {
        const Quaternion p(z, -y, x, -w);
        result = *this * std::sin((1.0 - t) * kHalfPi) + p * std::sin(t * kHalfPi);
    } else if (1.0 - d < 1e-6) {
        result = *this + (q - *this) * t;
    } else {
        const double theta = std::acos(d);
        const double s = std::sin(theta);
        result = *this * (std::sin((1.0 - t) * theta) / s) + q * (std::sin(t * theta) / s);
    }
    if (result.norm() > e)
        result.normalize(Context::gTol);
    return result;
}

} // namespace mervik::geometry
