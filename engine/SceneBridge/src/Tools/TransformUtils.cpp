/*
 * Quaternion and rotation-matrix helpers for scene transforms. The try functions check for finite
 * input and for lengths whose squares exceed kTiny. Where a rotation is needed, they also check
 * for an orthonormal right-handed basis within kBasisTol. Each returns false on a rejected input
 * and writes its output only when it returns true. The camera and screen quaternions go through
 * tryMakeQuaternionFromBasis, and tryComputeAutoScaleToScreenFactor projects a point and two
 * offsets to screen space to derive a scale factor.
 */
#include <SceneBridge/TransformUtils.h>

#include <ShapeKernel/Context.h>

#include "SceneMath.h"

#include <cmath>

namespace mervik::SceneBridge {

using geometry::Matrix3d;
using geometry::Point3d;
using geometry::Quaternion;
using geometry::Vector3d;

namespace {

constexpr double kTiny = 1e-12;
constexpr double kBasisTol = 1e-8;

using scenemath::finite;

// Reads rows 0-2 of column c, leaving out the homogeneous row 3.
Vector3d column(const Matrix3d& m, unsigned c)
{
    return {m(0, c), m(1, c), m(2, c)};
}

Matrix3d fromColumns(const Vector3d& a0, const Vector3d& a1, const Vector3d& a2)
{
    // Starting from identity keeps row and column 3 as in an identity matrix, so the result
    // carries no translation.
    Matrix3d out = Matrix3d::kIdentity;
    const Vector3d* cols[3] = {&a0, &a1, &a2};
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned r = 0; r < 3; ++r)
            out(r, c) = (*cols[c])[r];
    return out;
}

// Columns 0-2 of m, each finite with squared length above kTiny.
bool usableColumns(const Matrix3d& m, Vector3d c[3])
{
    for (unsigned i = 0; i < 3; ++i) {
        c[i] = column(m, i);
        if (!finite(c[i]) || c[i].lengthSqrd() <= kTiny)
            return false;
    }
    return true;
}

// The homogeneous image of p under m.
bool transformPoint(const Matrix3d& m, const Point3d& p, Point3d& out)
{
    // The homogeneous w comes from row 3; a non-finite or near-zero w fails instead of being
    // divided by.
    const double w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    if (!std::isfinite(w) || std::fabs(w) < 1e-300)
        return false;
    out = m * p; // divides by w
    return true;
}

} // namespace

bool isFiniteQuaternion(const Quaternion& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

bool isValidQuaternion(const Quaternion& q)
{
    return isFiniteQuaternion(q) && q.norm() > kTiny;
}

Quaternion normalizeQuaternion(const Quaternion& q)
{
    Quaternion n = q;
    return n.normalize(geometry::Context::gTol);
}

bool tryMakeAngleAxisQuaternion(double angle, const Vector3d& axis, Quaternion& q)
{
    if (!std::isfinite(angle) || !finite(axis) || axis.lengthSqrd() <= kTiny)
        return false;
    // Normalizing the axis accepts any length; angle pi/2 about (0, 0, 5) gives about (0.7071, 0,
    // 0, 0.7071) with w first.
    const Vector3d n = axis / axis.length();
    const double s = std::sin(angle / 2);
    Quaternion r(std::cos(angle / 2), n.x * s, n.y * s, n.z * s);
    r.normalize(geometry::Context::gTol);
    if (!isFiniteQuaternion(r) || r.norm() <= kTiny)
        return false;
    q = r;
    return true;
}

Vector3d rotateVectorByQuaternion(const Quaternion& q, const Vector3d& v)
{
    const Quaternion n = normalizeQuaternion(q);
    // The conjugation q v q^-1 of the pure quaternion (0, v) rotates v; normalizing first keeps a
    // non-unit q from also scaling it.
    const Quaternion r = n * Quaternion(0, v.x, v.y, v.z) * n.inverse();
    return {r.x, r.y, r.z};
}

Matrix3d composeRotationMatrix3d(const Quaternion& q)
{
    // Each column is the image of one unit axis, which is the rotation's matrix form.
    return fromColumns(rotateVectorByQuaternion(q, {1, 0, 0}), rotateVectorByQuaternion(q, {0, 1, 0}),
                       rotateVectorByQuaternion(q, {0, 0, 1}));
}

bool tryMakeQuaternionFromBasis(const Vector3d& x, const Vector3d& y, const Vector3d& z, Quaternion& q)
{
    if (!finite(x) || !finite(y) || !finite(z))
        return false;
    for (const Vector3d* v : {&x, &y, &z})
        if (std::fabs(v->length() - 1.0) > kBasisTol)
            return false;
    if (std::fabs(x.dotProduct(y)) > kBasisTol || std::fabs(y.dotProduct(z)) > kBasisTol
        || std::fabs(z.dotProduct(x)) > kBasisTol)
        return false;
    // A triple product of +1 means right-handed; a mirrored basis gives -1 and is rejected.
    if (std::fabs(x.crossProduct(y).dotProduct(z) - 1.0) > kBasisTol)
        return false;
    Quaternion r;
    r.set(fromColumns(x, y, z));
    r.normalize(geometry::Context::gTol);
    if (!isValidQuaternion(r))
        return false;
    q = r;
    return true;
}

bool tryMakeQuaternionFromRotationMatrix3d(const Matrix3d& m, Quaternion& q)
{
    return tryMakeQuaternionFromBasis(column(m, 0), column(m, 1), column(m, 2), q);
}

bool tryMakeRotationMatrix3dFromAffineMatrix3d(const Matrix3d& m, Matrix3d& out)
{
    Vector3d c[3];
    if (!usableColumns(m, c))
        return false;
    // Dividing each column by its length strips per-axis scale, so a column (2, 0, 0) becomes (1,
    // 0, 0); shear survives this step and then fails the orthogonality check.
    const Vector3d a0 = c[0] / c[0].length(), a1 = c[1] / c[1].length(), a2 = c[2] / c[2].length();
    if (std::fabs(a0.dotProduct(a1)) > kBasisTol || std::fabs(a1.dotProduct(a2)) > kBasisTol
        || std::fabs(a2.dotProduct(a0)) > kBasisTol || std::fabs(a0.crossProduct(a1).dotProduct(a2) - 1.0) > kBasisTol)
        return false;
    out = fromColumns(a0, a1, a2);
    return true;
}

bool tryExtractRotationMatrix3d(const Matrix3d& m, Matrix3d& out)
{
    Vector3d c[3];
    if (!usableColumns(m, c))
        return false;
    const Vector3d a0 = c[0] / c[0].length();
    Vector3d a1, a2;
    // Gram-Schmidt: removing c[1]'s part along a0 leaves the direction for a1; when c[1] is
    // parallel to c[0], c[2] supplies the second axis instead.
    const Vector3d d = c[1] - a0 * c[1].dotProduct(a0);
    if (d.lengthSqrd() > kTiny) {
        a1 = d / d.length();
        a2 = a0.crossProduct(a1);
        a2 = a2 / a2.length();
    } else {
        const Vector3d e = c[2] - a0 * c[2].dotProduct(a0);
        if (e.lengthSqrd() <= kTiny)
            return false;
        a2 = e / e.length();
        a1 = a2.crossProduct(a0);
        a1 = a1 / a1.length();
    }
    // Negating both a1 and a2 keeps a2 = a0 x a1, and so a right-handed frame, while turning a2
    // toward the matrix's own third column.
    if (c[2].dotProduct(a2) < 0) {
        a1 = -a1;
        a2 = -a2;
    }
    out = fromColumns(a0, a1, a2);
    return true;
}

bool tryComputeRotateToScreenQuaternion(const Matrix3d& m, Quaternion& q)
{
    Quaternion q0;
    if (!tryMakeQuaternionFromRotationMatrix3d(m, q0))
        return false;
    // The inverse of the matrix's rotation, renormalized.
    const Quaternion r = normalizeQuaternion(q0.inverse());
    if (!isValidQuaternion(r))
        return false;
    q = r;
    return true;
}

bool tryComputeRotateToCameraQuaternion(const Vector3d& t, const Vector3d& u, Quaternion& q)
{
    // The negated comparison also rejects NaN lengths, since NaN fails every comparison.
    if (!(t.lengthSqrd() > kTiny) || !(u.lengthSqrd() > kTiny))
        return false;
    const Vector3d z = t / t.length();
    // An up vector parallel to the target gives a zero cross product and is rejected.
    Vector3d x = u.crossProduct(z);
    if (!(x.lengthSqrd() > kTiny))
        return false;
    x = x / x.length();
    Vector3d y = z.crossProduct(x);
    y = y / y.length();
    return tryMakeQuaternionFromBasis(x, y, z, q);
}

bool tryComputeRotateToAxisQuaternion(const Vector3d& v, const Vector3d& axis, const Vector3d& reference,
                                      Quaternion& q)
{
    if (!(v.lengthSqrd() > kTiny) || !(axis.lengthSqrd() > kTiny) || !(reference.lengthSqrd() > kTiny))
        return false;
    const Vector3d a = axis / axis.length();
    const Vector3d r = reference / reference.length();
    Vector3d b = a.crossProduct(r);
    // A reference parallel to the axis leaves no in-plane direction and fails.
    if (!(b.lengthSqrd() > kTiny))
        return false;
    b = b / b.length();
    const Vector3d p = v - a * v.dotProduct(a);
    // A vector along the axis has no angle about it, so the identity rotation is returned.
    if (p.lengthSqrd() <= kTiny) {
        q = Quaternion::kIdentity;
        return true;
    }
    // The angle of p measured from the reference and signed by b becomes a rotation about the unit
    // axis.
    return tryMakeAngleAxisQuaternion(std::atan2(b.dotProduct(p), r.dotProduct(p)), a, q);
}

bool tryComputeAutoScaleToScreenFactor(const Point3d& point, double radius, const Matrix3d& view,
                                       const Matrix3d& projection, const Matrix3d& ndcToScreen,
                                       const AutoTransformConfig& config, double& factor)
{
    if (!(radius > kTiny) || !std::isfinite(radius))
        return false;
    Matrix3d inverseView;
    if (!view.inverse(inverseView, 0.0))
        return false;
    // The view's x and y axes are mapped back through the inverse view into world directions.
    Vector3d x = inverseView * Vector3d(1, 0, 0);
    Vector3d y = inverseView * Vector3d(0, 1, 0);
    if (!(x.lengthSqrd() > kTiny) || !(y.lengthSqrd() > kTiny))
        return false;
    x = x / x.length();
    y = y / y.length();
    const Matrix3d toScreen = ndcToScreen * projection * view;
    Point3d s0, s1, s2;
    if (!transformPoint(toScreen, point, s0) || !transformPoint(toScreen, point + x * radius, s1)
        || !transformPoint(toScreen, point + y * radius, s2))
        return false;
    // a is the larger on-screen length covered by the radius along those two directions.
    const double a = std::max((s1 - s0).length(), (s2 - s0).length());
    if (!(a > kTiny) || !std::isfinite(a))
        return false;
    // Example: size 40 and a = 10 give k = 2, and a positive minScale of 3 raises it to 3; a limit
    // of 0 or less is ignored.
    double k = config.size / (2 * a);
    if (config.minScale > 0 && config.minScale > k)
        k = config.minScale;
    if (config.maxScale > 0 && config.maxScale < k)
        k = config.maxScale;
    if (!std::isfinite(k) || k <= kTiny)
        return false;
    factor = k;
    return true;
}

} // namespace mervik::SceneBridge
