/*
 * Implements the 3x3 homogeneous matrix for 2D affine transforms with points as columns: the
 * linear part sits in the upper-left 2x2 and the translation in column 2. The default-constructed
 * matrix is the identity. Each static factory constructs a default matrix and calls the matching
 * setTo method, so every transform is defined once. Transforms combine through operator*, where
 * the right factor acts first. inverse, and the frame alignment built on it, report kInvalidInput
 * and fall back instead of dividing by a near-zero determinant.
 */
#include "ShapeKernel/Matrix2d.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

const Matrix2d Matrix2d::kIdentity;

// Full 3x3 product with the bottom row included, so entries outside the affine part carry through.
Matrix2d Matrix2d::operator*(const Matrix2d& m) const
{
    Matrix2d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.entry[i][j] = entry[i][0] * m.entry[0][j] + entry[i][1] * m.entry[1][j] + entry[i][2] * m.entry[2][j];
    return r;
}

Matrix2d& Matrix2d::operator*=(const Matrix2d& m)
{
    return *this = *this * m;
}

// m * this: m is applied after the current transform, the reverse order of operator*=.
Matrix2d& Matrix2d::preMultBy(const Matrix2d& m)
{
    return *this = m * *this;
}

Matrix2d& Matrix2d::setToProduct(const Matrix2d& a, const Matrix2d& b)
{
    return *this = a * b;
}

Matrix2d& Matrix2d::setToIdentity()
{
    return *this = Matrix2d();
}

Matrix2d& Matrix2d::setToTranslation(const Vector2d& v)
{
    setToIdentity();
    return setTranslation(v);
}

Matrix2d Matrix2d::translation(const Vector2d& v)
{
    return Matrix2d().setToTranslation(v);
}

// Writes only the translation column and keeps the linear part, unlike setToTranslation, which
// resets it first.
Matrix2d& Matrix2d::setTranslation(const Vector2d& v)
{
    entry[0][2] = v.x;
    entry[1][2] = v.y;
    return *this;
}

Matrix2d& Matrix2d::setToRotation(double angle, const Point2d& c)
{
    const double co = std::cos(angle);
    const double si = std::sin(angle);
    setToIdentity();
    entry[0][0] = co;
    entry[0][1] = -si;
    // The translation c - R*c keeps the centre fixed. Example: 90 degrees about (1, 0) gives
    // translation (1, -1), so (1, 0) rotates to (0, 1) and moves back to (1, 0).
    entry[0][2] = c.x - co * c.x + si * c.y;
    entry[1][0] = si;
    entry[1][1] = co;
    entry[1][2] = c.y - si * c.x - co * c.y;
    return *this;
}

Matrix2d Matrix2d::rotation(double angle, const Point2d& center)
{
    return Matrix2d().setToRotation(angle, center);
}

Matrix2d& Matrix2d::setToScaling(double factor, const Point2d& center)
{
    return setToScaling(Scale2d(factor, factor), center);
}

Matrix2d Matrix2d::scaling(double factor, const Point2d& center)
{
    return Matrix2d().setToScaling(factor, center);
}

Matrix2d& Matrix2d::setToScaling(const Scale2d& s, const Point2d& c)
{
    setToIdentity();
    entry[0][0] = s.sx;
    entry[1][1] = s.sy;
    // Same centre rule, c - S*c: factor 2 about (1, 1) gives translation (-1, -1), so (1, 1) stays
    // put.
    entry[0][2] = c.x - s.sx * c.x;
    entry[1][2] = c.y - s.sy * c.y;
    return *this;
}

Matrix2d Matrix2d::scaling(const Scale2d& s, const Point2d& center)
{
    return Matrix2d().setToScaling(s, center);
}

Matrix2d& Matrix2d::setToMirroring(const Point2d& p)
{
    setToIdentity();
    // Point reflection through p, x -> 2p - x, rather than a mirror about a line.
    entry[0][0] = -1;
    entry[1][1] = -1;
    entry[0][2] = 2 * p.x;
    entry[1][2] = 2 * p.y;
    return *this;
}

Matrix2d Matrix2d::mirroring(const Point2d& p)
{
    return Matrix2d().setToMirroring(p);
}

// Writes all nine entries, so earlier contents do not matter; the result maps local (u, v) to
// origin + u*xAxis + v*yAxis.
Matrix2d& Matrix2d::setCoordSystem(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis)
{
    entry[0][0] = xAxis.x;
    entry[1][0] = xAxis.y;
    entry[0][1] = yAxis.x;
    entry[1][1] = yAxis.y;
    entry[0][2] = origin.x;
    entry[1][2] = origin.y;
    entry[2][0] = 0;
    entry[2][1] = 0;
    entry[2][2] = 1;
    return *this;
}

void Matrix2d::getCoordSystem(Point2d& origin, Vector2d& xAxis, Vector2d& yAxis) const
{
    xAxis.set(entry[0][0], entry[1][0]);
    yAxis.set(entry[0][1], entry[1][1]);
    origin.set(entry[0][2], entry[1][2]);
}

Matrix2d& Matrix2d::setToAlignCoordSys(const Point2d& fromOrigin, const Vector2d& fromX, const Vector2d& fromY,
                                       const Point2d& toOrigin, const Vector2d& toX, const Vector2d& toY)
{
    Matrix2d from;
    from.setCoordSystem(fromOrigin, fromX, fromY);
    Matrix2d to;
    to.setCoordSystem(toOrigin, toX, toY);
    // Parallel source axes cannot be inverted; the error is reported and the target frame alone is
    // returned.
    if (std::fabs(fromX.crossProduct(fromY)) <= 1e-100) {
        Context::reportError(kInvalidInput);
        return *this = to;
    }
    // from.inverse() takes a point into the source frame's local coordinates, and to carries those
    // coordinates into the target frame.
    return *this = to * from.inverse();
}

Matrix2d Matrix2d::alignCoordSys(const Point2d& fromOrigin, const Vector2d& fromX, const Vector2d& fromY,
                                 const Point2d& toOrigin, const Vector2d& toX, const Vector2d& toY)
{
    return Matrix2d().setToAlignCoordSys(fromOrigin, fromX, fromY, toOrigin, toX, toY);
}

Matrix2d Matrix2d::ortho(double left, double top, double width, double height)
{
    Matrix2d m;
    // Maps x = left to -1 and left + width to 1, and y = top to 1 and top - height to -1. Example:
    // left 0 and width 10 send x = 5 to 0.
    m.entry[0][0] = 2.0 / width;
    m.entry[0][2] = -(2.0 * left / width + 1.0);
    m.entry[1][1] = 2.0 / height;
    m.entry[1][2] = -(2.0 * top / height - 1.0);
    return m;
}

void Matrix2d::frustumBound(double& left, double& top, double& width, double& height) const
{
    // Recovers the arguments of ortho from the diagonal and translation; for a matrix built by
    // ortho it returns them unchanged.
    left = (-1.0 - entry[0][2]) / entry[0][0];
    top = (1.0 - entry[1][2]) / entry[1][1];
    width = 2.0 / entry[0][0];
    height = 2.0 / entry[1][1];
}

Matrix2d& Matrix2d::transposeIt()
{
    // Swaps all three off-diagonal pairs, so the translation moves into the bottom row.
    std::swap(entry[0][1], entry[1][0]);
    std::swap(entry[0][2], entry[2][0]);
    std::swap(entry[1][2], entry[2][1]);
    return *this;
}

Matrix2d Matrix2d::transpose() const
{
    Matrix2d m = *this;
    return m.transposeIt();
}

Matrix2d& Matrix2d::invert()
{
    return *this = inverse();
}

Matrix2d Matrix2d::inverse() const
{
    // The bottom row is not read, and the result keeps the identity's 0 0 1. The linear part is
    // the 2x2 adjugate over d, and the translation is minus the inverted linear part times t. A
    // |d| at or below 1e-100 reports kInvalidInput and returns the identity.
    const double d = det();
    Matrix2d r;
    if (std::fabs(d) <= 1e-100) {
        Context::reportError(kInvalidInput);
        return r;
    }
    const double a = entry[0][0], b = entry[0][1], c = entry[1][0], e = entry[1][1];
    const double tx = entry[0][2], ty = entry[1][2];
    r.entry[0][0] = e / d;
    r.entry[0][1] = -b / d;
    r.entry[1][0] = -c / d;
    r.entry[1][1] = a / d;
    r.entry[0][2] = -(r.entry[0][0] * tx + r.entry[0][1] * ty);
    r.entry[1][2] = -(r.entry[1][0] * tx + r.entry[1][1] * ty);
    return r;
}

bool Matrix2d::isEqualTo(const Matrix2d& m, const Tol& tol) const
{
    // All nine entries are compared, each against the vector tolerance.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(entry[i][j] - m.entry[i][j]) > tol.equalVector())
                return false;
    return true;
}

bool Matrix2d::isSingular(const Tol& tol) const
{
    // The determinant is tested against the point tolerance, not the vector one.
    return std::fabs(det()) <= tol.equalPoint();
}

bool Matrix2d::isScaledOrtho(const Tol& tol) const
{
    const Vector2d c0(entry[0][0], entry[1][0]);
    const Vector2d c1(entry[0][1], entry[1][1]);
    // Only perpendicularity is checked, so columns of different lengths still pass.
    return c0.isPerpendicularTo(c1, tol);
}

bool Matrix2d::isUniScaledOrtho(const Tol& tol) const
{
    const Vector2d c0(entry[0][0], entry[1][0]);
    const Vector2d c1(entry[0][1], entry[1][1]);
    if (c0.isZeroLength(tol) || c1.isZeroLength(tol))
        return false;
    // Zero-length columns are rejected first; the two lengths must then agree within the vector
    // tolerance.
    return c0.isPerpendicularTo(c1, tol) && std::fabs(c0.length() - c1.length()) <= tol.equalVector();
}

bool Matrix2d::isConformal(double& scale, double& /*angle*/, bool& isMirror, Vector2d& reflex) const
{
    const Vector2d c0(entry[0][0], entry[1][0]);
    const Vector2d c1(entry[0][1], entry[1][1]);
    // Columns must be non-zero and perpendicular under the global tolerance; otherwise false is
    // returned with no output written.
    if (c0.isZeroLength(Context::gTol) || c1.isZeroLength(Context::gTol) || !c0.isPerpendicularTo(c1, Context::gTol))
        return false;
    const double l0 = c0.length();
    const double l1 = c1.length();
    // scale is the longer column even when the lengths differ and false is returned; true needs
    // the lengths to agree within 1e-7.
    scale = std::max(l0, l1);
    isMirror = false;
    reflex = Vector2d::kXAxis;
    return std::fabs(l0 - l1) <= 1e-7;
}

double Matrix2d::scale() const
{
    const Vector2d c0(entry[0][0], entry[1][0]);
    const Vector2d c1(entry[0][1], entry[1][1]);
    // Largest column length, the greatest stretch along either axis: 2 for a rotation combined
    // with scaling by 2.
    return std::max(c0.length(), c1.length());
}

} // namespace mervik::geometry
