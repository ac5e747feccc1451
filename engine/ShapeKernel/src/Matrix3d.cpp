/*
 * Implements the 4x4 homogeneous matrix for 3D transforms in the same column convention as the 2D
 * matrix. The linear part sits in the upper-left 3x3, the translation in column 3 and perspective
 * terms in row 3, and a default matrix is the identity. Builders reset to the identity and then
 * fill in entries. Orthonormal frames derived from a plane normal feed worldToPlane and
 * convertToLocal. det and the inverses read only the affine part; on failure they report kSingular
 * or kInvalidInput and return the identity or the target frame.
 */
#include "ShapeKernel/Matrix3d.h"

#include "AngleConstants.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

const Matrix3d Matrix3d::kIdentity;

namespace {
using detail::kSmallAngle;

Vector3d column(const Matrix3d& m, int c)
{
    return {m.entry[0][c], m.entry[1][c], m.entry[2][c]};
}
} // namespace

Matrix3d Matrix3d::operator*(const Matrix3d& m) const
{
    Matrix3d r;
    // Full 4x4 product, with the perspective row included.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.entry[i][j] = entry[i][0] * m.entry[0][j] + entry[i][1] * m.entry[1][j] + entry[i][2] * m.entry[2][j]
                + entry[i][3] * m.entry[3][j];
    return r;
}

Matrix3d& Matrix3d::operator*=(const Matrix3d& m)
{
    return *this = *this * m;
}

Matrix3d& Matrix3d::preMultBy(const Matrix3d& m)
{
    return *this = m * *this;
}

Matrix3d& Matrix3d::setToProduct(const Matrix3d& a, const Matrix3d& b)
{
    return *this = a * b;
}

Matrix3d& Matrix3d::setToIdentity()
{
    return *this = Matrix3d();
}

Matrix3d& Matrix3d::setToTranslation(const Vector3d& v)
{
    setToIdentity();
    return setTranslation(v);
}

Matrix3d Matrix3d::translation(const Vector3d& v)
{
    return Matrix3d().setToTranslation(v);
}

Matrix3d& Matrix3d::setTranslation(const Vector3d& v)
{
    entry[0][3] = v.x;
    entry[1][3] = v.y;
    entry[2][3] = v.z;
    return *this;
}

Matrix3d& Matrix3d::setToRotation(double angle, const Vector3d& axis, const Point3d& center)
{
    setToIdentity();
    // Angles under kSmallAngle leave the identity. Magnitudes beyond 1e10 report kInvalidInput and
    // also leave the identity, before cos and sin are evaluated.
    if (std::fabs(angle) < kSmallAngle)
        return *this;
    if (std::fabs(angle) > 1e10) {
        Context::reportError(kInvalidInput);
        return *this;
    }
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Exact comparison with the unit axes puts the sines and cosines straight into their slots;
    // any other axis, a negated one included, takes the general path.
    if (axis == Vector3d::kXAxis) {
        entry[1][1] = entry[2][2] = c;
        entry[2][1] = s;
        entry[1][2] = -s;
    } else if (axis == Vector3d::kYAxis) {
        entry[0][0] = entry[2][2] = c;
        entry[0][2] = s;
        entry[2][0] = -s;
    } else if (axis == Vector3d::kZAxis) {
        entry[0][0] = entry[1][1] = c;
        entry[1][0] = s;
        entry[0][1] = -s;
    } else {
        // Rodrigues' rotation formula about the normalized axis k, with t = 1 - cos.
        const Vector3d k = axis.normal(Context::gTol);
        const double t = 1.0 - c;
        entry[0][0] = t * k.x * k.x + c;
        entry[0][1] = t * k.x * k.y - s * k.z;
        entry[0][2] = t * k.x * k.z + s * k.y;
        entry[1][0] = t * k.x * k.y + s * k.z;
        entry[1][1] = t * k.y * k.y + c;
        entry[1][2] = t * k.y * k.z - s * k.x;
        entry[2][0] = t * k.x * k.z - s * k.y;
        entry[2][1] = t * k.y * k.z + s * k.x;
        entry[2][2] = t * k.z * k.z + c;
    }
    // Keep the centre fixed: T(c) * R * T(-c).
    const Vector3d rc = Vector3d(center.x, center.y, center.z).transformBy(*this);
    // rc was computed while the translation column was still zero, so it is R*c, and these lines
    // write c - R*c.
    entry[0][3] = center.x - rc.x;
    entry[1][3] = center.y - rc.y;
    entry[2][3] = center.z - rc.z;
    return *this;
}

Matrix3d Matrix3d::rotation(double angle, const Vector3d& axis, const Point3d& center)
{
    return Matrix3d().setToRotation(angle, axis, center);
}

Matrix3d& Matrix3d::setToScaling(double factor, const Point3d& center)
{
    return setToScaling(Scale3d(factor, factor, factor), center);
}

Matrix3d Matrix3d::scaling(double factor, const Point3d& center)
{
    return Matrix3d().setToScaling(factor, center);
}

Matrix3d& Matrix3d::setToScaling(const Scale3d& s, const Point3d& c)
{
    setToIdentity();
    entry[0][0] = s.sx;
    entry[1][1] = s.sy;
    entry[2][2] = s.sz;
    entry[0][3] = c.x - s.sx * c.x;
    entry[1][3] = c.y - s.sy * c.y;
    entry[2][3] = c.z - s.sz * c.z;
    return *this;
}

Matrix3d Matrix3d::scaling(const Scale3d& s, const Point3d& center)
{
    return Matrix3d().setToScaling(s, center);
}

Matrix3d& Matrix3d::setToMirroring(const Point3d& p)
{
    setToIdentity();
    // Point reflection through p along all three axes.
    entry[0][0] = entry[1][1] = entry[2][2] = -1;
    entry[0][3] = 2 * p.x;
    entry[1][3] = 2 * p.y;
    entry[2][3] = 2 * p.z;
    return *this;
}

Matrix3d Matrix3d::mirroring(const Point3d& p)
{
    return Matrix3d().setToMirroring(p);
}

Matrix3d& Matrix3d::setCoordSystem(const Point3d& origin, const Vector3d& xAxis, const Vector3d& yAxis,
                                   const Vector3d& zAxis)
{
    // Overwrites all sixteen entries: the axes become columns, the origin becomes the translation,
    // and the bottom row becomes 0 0 0 1.
    const Vector3d cols[3] = {xAxis, yAxis, zAxis};
    for (int c = 0; c < 3; ++c) {
        entry[0][c] = cols[c].x;
        entry[1][c] = cols[c].y;
        entry[2][c] = cols[c].z;
    }
    entry[0][3] = origin.x;
    entry[1][3] = origin.y;
    entry[2][3] = origin.z;
    entry[3][0] = entry[3][1] = entry[3][2] = 0;
    entry[3][3] = 1;
    return *this;
}

void Matrix3d::getCoordSystem(Point3d& origin, Vector3d& xAxis, Vector3d& yAxis, Vector3d& zAxis) const
{
    origin = getCsOrigin();
    xAxis = getCsXAxis();
    yAxis = getCsYAxis();
    zAxis = getCsZAxis();
}

Matrix3d& Matrix3d::setToAlignCoordSys(const Point3d& fromOrigin, const Vector3d& fromX, const Vector3d& fromY,
                                       const Vector3d& fromZ, const Point3d& toOrigin, const Vector3d& toX,
                                       const Vector3d& toY, const Vector3d& toZ)
{
    Matrix3d from;
    from.setCoordSystem(fromOrigin, fromX, fromY, fromZ);
    Matrix3d to;
    to.setCoordSystem(toOrigin, toX, toY, toZ);
    Matrix3d fromInv;
    // from is inverted with a determinant threshold of 1e-300; failure reports kSingular and
    // returns the target frame alone.
    if (!from.inverse(fromInv, 1e-300)) {
        Context::reportError(kSingular);
        return *this = to;
    }
    return *this = to * fromInv;
}

Matrix3d Matrix3d::alignCoordSys(const Point3d& fromOrigin, const Vector3d& fromX, const Vector3d& fromY,
                                 const Vector3d& fromZ, const Point3d& toOrigin, const Vector3d& toX,
                                 const Vector3d& toY, const Vector3d& toZ)
{
    return Matrix3d().setToAlignCoordSys(fromOrigin, fromX, fromY, fromZ, toOrigin, toX, toY, toZ);
}

Matrix3d& Matrix3d::setToPlaneToWorld(const Vector3d& normal)
{
    const Vector3d n = normal.normal(Context::gTol);
    // When the normal lies within 1/64 of the z axis in both x and y, its cross product with z
    // would be short and unstable, so the y axis is used instead. Example: n = (0, 0, 1) picks y,
    // giving x = Y cross Z = (1, 0, 0) and y = Z cross X = (0, 1, 0), so the frame is the
    // identity.
    constexpr double kArbitrary = 1.0 / 64.0;
    const Vector3d aux = (std::fabs(n.x) < kArbitrary && std::fabs(n.y) < kArbitrary) ? Vector3d::kYAxis
                                                                                      : Vector3d::kZAxis;
    Vector3d xa = aux.crossProduct(n);
    xa.normalize(Context::gTol);
    // n and xa are unit length and perpendicular, so ya is unit length too, and the frame is
    // orthonormal with z along n.
    const Vector3d ya = n.crossProduct(xa);
    return setCoordSystem(Point3d::kOrigin, xa, ya, n);
}

Matrix3d Matrix3d::planeToWorld(const Vector3d& normal)
{
    return Matrix3d().setToPlaneToWorld(normal);
}

Matrix3d& Matrix3d::setToWorldToPlane(const Vector3d& normal)
{
    setToPlaneToWorld(normal);
    // The frame is orthonormal with zero translation, so its transpose is its inverse; transposing
    // a frame that had an origin would move that origin into the bottom row.
    return transposeIt();
}

Matrix3d Matrix3d::worldToPlane(const Vector3d& normal)
{
    return Matrix3d().setToWorldToPlane(normal);
}

Matrix3d Matrix3d::lookat(const Point3d& eye, const Vector3d& up, const Point3d& target)
{
    // z points from the target back to the eye. When up is nearly parallel to z, another helper
    // axis is crossed instead: y, unless z itself lies close to y, in which case x.
    const Vector3d z = (eye - target).normal(Context::gTol);
    Vector3d v = up.crossProduct(z);
    if (v.lengthSqrd() < 1e-10) {
        const Vector3d a = std::fabs(z.y) < 0.9 ? Vector3d::kYAxis : Vector3d::kXAxis;
        v = a.crossProduct(z);
    }
    const Vector3d x = v.normal(Context::gTol);
    const Vector3d y = z.crossProduct(x);
    // The result maps camera-local coordinates to world with the eye as origin. Example: eye (0,
    // 0, 10), target at the origin and up (0, 1, 0) give axes X, Y, Z and a pure translation by
    // (0, 0, 10).
    return Matrix3d().setCoordSystem(eye, x, y, z);
}

Matrix3d& Matrix3d::transposeIt()
{
    // Swaps all six pairs, which moves the translation into the bottom row.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(entry[i][j], entry[j][i]);
    return *this;
}

Matrix3d Matrix3d::transpose() const
{
    Matrix3d m = *this;
    return m.transposeIt();
}

Matrix2d Matrix3d::convertToLocal(Vector3d& normal, double& elevation) const
{
    // The normal is saved before being transformed in place, because the result needs both the old
    // plane and the new one.
    const Vector3d original = normal;
    normal.transformBy(*this);
    normal.normalize(Context::gTol);
    const Matrix3d a = planeToWorld(normal);
    const Matrix3d b = planeToWorld(original);
    // b takes old-plane coordinates to world, this matrix moves them, and a's transpose brings
    // them into the new plane's coordinates.
    const Matrix3d r = a.transpose() * *this * b;
    // The old plane's point at the given elevation, expressed in the new plane: its z becomes the
    // new elevation and its x and y the 2D translation.
    const Point3d p = r * Point3d(0, 0, elevation);
    elevation = p.z;
    Matrix2d out;
    // The 2D linear part is the upper-left 2x2 of r; terms coupling x and y with z are dropped,
    // and out keeps its identity bottom row.
    out.entry[0][0] = r.entry[0][0];
    out.entry[0][1] = r.entry[0][1];
    out.entry[0][2] = p.x;
    out.entry[1][0] = r.entry[1][0];
    out.entry[1][1] = r.entry[1][1];
    out.entry[1][2] = p.y;
    return out;
}

double Matrix3d::det() const
{
    const auto& e = entry;
    // Determinant of the 3x3 linear part only, by cofactor expansion along row 0; the translation
    // and the perspective row do not enter.
    return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0])
        + e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

bool Matrix3d::inverse(Matrix3d& out, double threshold) const
{
    const double d = det();
    // Returns false with out untouched when |d| is under the threshold.
    if (std::fabs(d) < threshold)
        return false;
    const auto& e = entry;
    double inv[3][3];
    // The adjugate divided by d gives the inverse of the linear part.
    inv[0][0] = (e[1][1] * e[2][2] - e[1][2] * e[2][1]) / d;
    inv[0][1] = (e[0][2] * e[2][1] - e[0][1] * e[2][2]) / d;
    inv[0][2] = (e[0][1] * e[1][2] - e[0][2] * e[1][1]) / d;
    inv[1][0] = (e[1][2] * e[2][0] - e[1][0] * e[2][2]) / d;
    inv[1][1] = (e[0][0] * e[2][2] - e[0][2] * e[2][0]) / d;
    inv[1][2] = (e[0][2] * e[1][0] - e[0][0] * e[1][2]) / d;
    inv[2][0] = (e[1][0] * e[2][1] - e[1][1] * e[2][0]) / d;
    inv[2][1] = (e[0][1] * e[2][0] - e[0][0] * e[2][1]) / d;
    inv[2][2] = (e[0][0] * e[1][1] - e[0][1] * e[1][0]) / d;
    const double t[3] = {e[0][3], e[1][3], e[2][3]};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.entry[i][j] = inv[i][j];
        // The inverse's translation is -inv*t. Row 3 of out is not written, so callers pass a
        // freshly constructed matrix whose bottom row is 0 0 0 1.
        out.entry[i][3] = -(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]);
    }
    return true;
}

Matrix3d& Matrix3d::invert()
{
    // Goes through inverse(), so a singular matrix becomes the identity.
    return *this = inverse();
}

Matrix3d Matrix3d::inverse() const
{
    Matrix3d r;
    // A threshold of 1e-300 rejects only a determinant at or extremely close to zero; failure
    // reports kSingular.
    if (!inverse(r, 1e-300)) {
        Context::reportError(kSingular);
        return Matrix3d();
    }
    return r;
}

Matrix3d Matrix3d::inverse(const Tol& tol) const
{
    Matrix3d r;
    // Same inversion, but the threshold is the tolerance's point value and failure reports
    // kInvalidInput.
    if (!inverse(r, tol.equalPoint())) {
        Context::reportError(kInvalidInput);
        return Matrix3d();
    }
    return r;
}

bool Matrix3d::isEqualTo(const Matrix3d& m, const Tol& tol) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(entry[i][j] - m.entry[i][j]) > tol.equalVector())
                return false;
    return true;
}

bool Matrix3d::isSingular(const Tol& tol) const
{
    // Decided from the columns rather than from det: any zero-length column, or any pair of
    // parallel columns, counts as singular.
    const Vector3d c[3] = {column(*this, 0), column(*this, 1), column(*this, 2)};
    for (const auto& v : c)
        if (v.isZeroLength(tol))
            return true;
    return c[0].isParallelTo(c[1], tol) || c[1].isParallelTo(c[2], tol) || c[2].isParallelTo(c[0], tol);
}

bool Matrix3d::isScaledOrtho(const Tol& tol) const
{
    const Vector3d c[3] = {column(*this, 0), column(*this, 1), column(*this, 2)};
    // The columns must be pairwise perpendicular; their lengths may differ.
    return c[0].isPerpendicularTo(c[1], tol) && c[1].isPerpendicularTo(c[2], tol) && c[2].isPerpendicularTo(c[0], tol);
}

bool Matrix3d::isUniScaledOrtho(const Tol& tol) const
{
    const Vector3d c[3] = {column(*this, 0), column(*this, 1), column(*this, 2)};
    const double l0 = c[0].length(), l1 = c[1].length(), l2 = c[2].length();
    const double e = tol.equalVector();
    // All three lengths must agree pairwise within the vector tolerance before perpendicularity is
    // checked.
    if (std::fabs(l0 - l1) > e || std::fabs(l1 - l2) > e || std::fabs(l2 - l0) > e)
        return false;
    return isScaledOrtho(tol);
}

bool Matrix3d::isPerspective(const Tol& tol) const
{
    const double e = tol.equalVector();
    // Only the first three entries of row 3 are checked; entry[3][3] differing from 1 does not
    // count.
    return std::fabs(entry[3][0]) > e || std::fabs(entry[3][1]) > e || std::fabs(entry[3][2]) > e;
}

double Matrix3d::scale() const
{
    // Largest column length, the greatest stretch along any axis.
    return std::max({column(*this, 0).length(), column(*this, 1).length(), column(*this, 2).length()});
}

double Matrix3d::norm() const
{
    // Largest absolute entry of the 3x3 linear part; the translation and row 3 are excluded.
    double m = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m = std::max(m, std::fabs(entry[i][j]));
    return m;
}

Matrix3d& Matrix3d::validateZero(const Tol& tol)
{
    // All sixteen entries, translation and row 3 included, are set to exact zero when within the
    // point tolerance.
    for (auto& row : entry)
        for (double& v : row)
            if (std::fabs(v) <= tol.equalPoint())
                v = 0.0;
    return *this;
}

} // namespace mervik::geometry
