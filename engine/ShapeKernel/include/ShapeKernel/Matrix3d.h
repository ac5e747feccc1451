/*
 * Holds a 3D transform as a 4x4 matrix and builds translations, rotations about an axis, scalings,
 * mirrorings, coordinate-system changes, plane frames and a look-at camera frame. As in Matrix2d,
 * setTo… members return *this for chaining, their static twins return a new matrix, and postMultBy
 * forwards to *=. The bottom row may hold projective terms, which isPerspective reports. Inverse
 * comes in three forms: without a tolerance, with a Tol, and with a threshold that returns whether
 * it succeeded. convertToLocal reduces the matrix to a Matrix2d and hands back a normal and an
 * elevation through its reference arguments.
 */
#pragma once
#include "ShapeKernel/Matrix2d.h"
#include "ShapeKernel/Point3d.h"

namespace mervik::geometry {

// 4x4 row-major matrix acting on column vectors; translation in the last column. The bottom
// row may be projective.
class Matrix3d
{
public:
    // Defaults to the identity and is indexed entry[row][col]. The translation sits in
    // entry[0..2][3], where translation() and getCsOrigin() read it.
    double entry[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static const Matrix3d kIdentity;

    constexpr Matrix3d() = default;

    // Row pointer, so m[r][c] works. Rows and columns must be below 4, because nothing checks
    // them.
    double* operator[](unsigned row) { return entry[row]; }
    const double* operator[](unsigned row) const { return entry[row]; }
    double& operator()(unsigned row, unsigned col) { return entry[row][col]; }
    double operator()(unsigned row, unsigned col) const { return entry[row][col]; }

    Matrix3d operator*(const Matrix3d& m) const;
    Matrix3d& operator*=(const Matrix3d& m);
    Matrix3d& postMultBy(const Matrix3d& m) { return *this *= m; }
    Matrix3d& preMultBy(const Matrix3d& m);
    Matrix3d& setToProduct(const Matrix3d& a, const Matrix3d& b);

    Matrix3d& setToIdentity();
    Matrix3d& setToTranslation(const Vector3d& v);
    static Matrix3d translation(const Vector3d& v);
    Matrix3d& setTranslation(const Vector3d& v);
    Vector3d translation() const { return {entry[0][3], entry[1][3], entry[2][3]}; }
    // Reads the same three entries as translation(), typed as a point: the origin of the frame.
    Point3d getCsOrigin() const { return {entry[0][3], entry[1][3], entry[2][3]}; }
    Matrix3d& setToRotation(double angle, const Vector3d& axis, const Point3d& center = Point3d::kOrigin);
    static Matrix3d rotation(double angle, const Vector3d& axis, const Point3d& center = Point3d::kOrigin);
    Matrix3d& setToScaling(double factor, const Point3d& center = Point3d::kOrigin);
    static Matrix3d scaling(double factor, const Point3d& center = Point3d::kOrigin);
    Matrix3d& setToScaling(const Scale3d& s, const Point3d& center = Point3d::kOrigin);
    static Matrix3d scaling(const Scale3d& s, const Point3d& center = Point3d::kOrigin);
    Matrix3d& setToMirroring(const Point3d& p);
    static Matrix3d mirroring(const Point3d& p);
    Matrix3d& setCoordSystem(const Point3d& origin, const Vector3d& xAxis, const Vector3d& yAxis,
                             const Vector3d& zAxis);
    void getCoordSystem(Point3d& origin, Vector3d& xAxis, Vector3d& yAxis, Vector3d& zAxis) const;
    // Each axis is a column of the upper 3x3 block, matching column vectors: on the identity,
    // getCsXAxis gives (1, 0, 0) from column 0.
    Vector3d getCsXAxis() const { return {entry[0][0], entry[1][0], entry[2][0]}; }
    Vector3d getCsYAxis() const { return {entry[0][1], entry[1][1], entry[2][1]}; }
    Vector3d getCsZAxis() const { return {entry[0][2], entry[1][2], entry[2][2]}; }
    Matrix3d& setToAlignCoordSys(const Point3d& fromOrigin, const Vector3d& fromX, const Vector3d& fromY,
                                 const Vector3d& fromZ, const Point3d& toOrigin, const Vector3d& toX,
                                 const Vector3d& toY, const Vector3d& toZ);
    static Matrix3d alignCoordSys(const Point3d& fromOrigin, const Vector3d& fromX, const Vector3d& fromY,
                                  const Vector3d& fromZ, const Point3d& toOrigin, const Vector3d& toX,
                                  const Vector3d& toY, const Vector3d& toZ);
    Matrix3d& setToPlaneToWorld(const Vector3d& normal);
    static Matrix3d planeToWorld(const Vector3d& normal);
    Matrix3d& setToWorldToPlane(const Vector3d& normal);
    static Matrix3d worldToPlane(const Vector3d& normal);
    // Camera-to-world matrix of a camera at eye looking at target (along -z).
    static Matrix3d lookat(const Point3d& eye, const Vector3d& up, const Point3d& target);
    Matrix3d& transposeIt();
    Matrix3d transpose() const;
    Matrix2d convertToLocal(Vector3d& normal, double& elevation) const;

    double det() const;
    Matrix3d& invert();
    Matrix3d inverse() const;
    Matrix3d inverse(const Tol& tol) const;
    // Unlike the other two inverse forms, this one reports failure through its return value and
    // writes the result into out.
    bool inverse(Matrix3d& out, double threshold) const;

    bool isEqualTo(const Matrix3d& m, const Tol& tol = Context::gTol) const;
    bool operator==(const Matrix3d& m) const { return isEqualTo(m, Context::gTol); }
    bool operator!=(const Matrix3d& m) const { return !isEqualTo(m, Context::gTol); }
    bool isSingular(const Tol& tol = Context::gTol) const;
    bool isScaledOrtho(const Tol& tol = Context::gTol) const;
    bool isUniScaledOrtho(const Tol& tol = Context::gTol) const;
    bool isPerspective(const Tol& tol = Context::gTol) const;
    double scale() const;
    double norm() const;
    Matrix3d& validateZero(const Tol& tol = Context::gTol);
};

Vector3d operator*(const Matrix3d& m, const Vector3d& v);
Point3d operator*(const Matrix3d& m, const Point3d& p);

} // namespace mervik::geometry
