/*
 * Holds a 2D affine transform as a 3x3 matrix and builds it from translations, rotations,
 * scalings, mirrorings and coordinate-system changes. Each setTo… member returns *this so calls
 * chain, while the static member of the same name returns a new matrix. postMultBy only forwards
 * to *=, and preMultBy and setToProduct give the other orders of multiplication. Equality and the
 * shape tests compare within a tolerance, by default the global Context::gTol.
 */
#pragma once
#include "ShapeKernel/Point2d.h"
#include "ShapeKernel/Scale.h"

namespace mervik::geometry {

// Declared only, since mirroring takes a Line2d by reference and needs no definition here.
class Line2d;

// 3x3 row-major matrix acting on column vectors; translation in the last column.
class Matrix2d
{
public:
    // Defaults to the identity and is indexed entry[row][col]. translation() reads entry[0][2] and
    // entry[1][2], so a translation by (3, 4) keeps 3 and 4 there.
    double entry[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static const Matrix2d kIdentity;

    constexpr Matrix2d() = default;

    // Returns the row pointer so m[r][c] reads entry[r][c]. Nothing checks that row and column are
    // below 3.
    double* operator[](unsigned row) { return entry[row]; }
    const double* operator[](unsigned row) const { return entry[row]; }
    double& operator()(unsigned row, unsigned col) { return entry[row][col]; }
    double operator()(unsigned row, unsigned col) const { return entry[row][col]; }

    Matrix2d operator*(const Matrix2d& m) const;
    Matrix2d& operator*=(const Matrix2d& m);
    Matrix2d& postMultBy(const Matrix2d& m) { return *this *= m; }
    Matrix2d& preMultBy(const Matrix2d& m);
    Matrix2d& setToProduct(const Matrix2d& a, const Matrix2d& b);

    Matrix2d& setToIdentity();
    Matrix2d& setToTranslation(const Vector2d& v);
    static Matrix2d translation(const Vector2d& v);
    Matrix2d& setTranslation(const Vector2d& v);
    // Const overload beside the static translation(v): it only reads the last column and ignores
    // the rest.
    Vector2d translation() const { return {entry[0][2], entry[1][2]}; }
    Matrix2d& setToRotation(double angle, const Point2d& center = Point2d::kOrigin);
    static Matrix2d rotation(double angle, const Point2d& center = Point2d::kOrigin);
    Matrix2d& setToScaling(double factor, const Point2d& center = Point2d::kOrigin);
    static Matrix2d scaling(double factor, const Point2d& center = Point2d::kOrigin);
    Matrix2d& setToScaling(const Scale2d& s, const Point2d& center = Point2d::kOrigin);
    static Matrix2d scaling(const Scale2d& s, const Point2d& center = Point2d::kOrigin);
    Matrix2d& setToMirroring(const Point2d& p);
    static Matrix2d mirroring(const Point2d& p);
    Matrix2d& setToMirroring(const Line2d& line);
    static Matrix2d mirroring(const Line2d& line);
    Matrix2d& setCoordSystem(const Point2d& origin, const Vector2d& xAxis, const Vector2d& yAxis);
    void getCoordSystem(Point2d& origin, Vector2d& xAxis, Vector2d& yAxis) const;
    Matrix2d& setToAlignCoordSys(const Point2d& fromOrigin, const Vector2d& fromX, const Vector2d& fromY,
                                 const Point2d& toOrigin, const Vector2d& toX, const Vector2d& toY);
    static Matrix2d alignCoordSys(const Point2d& fromOrigin, const Vector2d& fromX, const Vector2d& fromY,
                                  const Point2d& toOrigin, const Vector2d& toX, const Vector2d& toY);
    // Maps [left, left + w] x [top - h, top] onto [-1, 1]^2, the top edge to +1.
    static Matrix2d ortho(double left, double top, double width, double height);
    void frustumBound(double& left, double& top, double& width, double& height) const;
    Matrix2d& transposeIt();
    Matrix2d transpose() const;

    // Uses only the upper-left 2x2 block, so translation never changes it: a diagonal of 2 and 3
    // gives 6, whatever the last column holds.
    double det() const { return entry[0][0] * entry[1][1] - entry[1][0] * entry[0][1]; }
    Matrix2d& invert();
    Matrix2d inverse() const;

    bool isEqualTo(const Matrix2d& m, const Tol& tol = Context::gTol) const;
    // Delegates to isEqualTo with the global tolerance, so nearly equal matrices compare equal.
    bool operator==(const Matrix2d& m) const { return isEqualTo(m, Context::gTol); }
    bool operator!=(const Matrix2d& m) const { return !isEqualTo(m, Context::gTol); }
    bool isSingular(const Tol& tol = Context::gTol) const;
    bool isScaledOrtho(const Tol& tol = Context::gTol) const;
    bool isUniScaledOrtho(const Tol& tol = Context::gTol) const;
    // The second double is left unchanged.
    bool isConformal(double& scale, double& angle, bool& isMirror, Vector2d& reflex) const;
    double scale() const;
};

Vector2d operator*(const Matrix2d& m, const Vector2d& v);
Point2d operator*(const Matrix2d& m, const Point2d& p);

} // namespace mervik::geometry
