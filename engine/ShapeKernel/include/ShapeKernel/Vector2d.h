/*
 * Plain 2D vector value type with public x and y. Arithmetic, products and setters are inline,
 * while tolerance tests, normalization, angles and matrix transforms are declared here and default
 * to the global tolerance Context::gTol. The == and != operators go through isEqualTo with that
 * tolerance, so they compare within a tolerance, not component by component exactly.
 */
#pragma once
#include "ShapeKernel/Context.h"

#include <cmath>

namespace mervik::geometry {

class Point2d;
class Matrix2d;

class Vector2d
{
public:
    double x = 0.0;
    double y = 0.0;

    static const Vector2d kIdentity;
    static const Vector2d kXAxis;
    static const Vector2d kYAxis;

    constexpr Vector2d() = default;
    constexpr Vector2d(double xx, double yy) : x(xx), y(yy) {}

    // Index 0 selects x and every other index selects y, so [1] and [7] both read y.
    double operator[](unsigned i) const { return i == 0 ? x : y; }
    double& operator[](unsigned i) { return i == 0 ? x : y; }

    // Views this vector's own storage as a Point2d without copying, so writes through the returned
    // reference change this vector.
    Point2d& asPoint() { return reinterpret_cast<Point2d&>(*this); }
    const Point2d& asPoint() const { return reinterpret_cast<const Point2d&>(*this); }

    Vector2d operator*(double s) const { return {x * s, y * s}; }
    Vector2d& operator*=(double s) { x *= s; y *= s; return *this; }
    // Dividing by zero follows floating-point rules and gives infinities or NaN rather than an
    // error.
    Vector2d operator/(double s) const { return {x / s, y / s}; }
    Vector2d& operator/=(double s) { x /= s; y /= s; return *this; }
    Vector2d operator+(const Vector2d& v) const { return {x + v.x, y + v.y}; }
    Vector2d operator-(const Vector2d& v) const { return {x - v.x, y - v.y}; }
    Vector2d& operator+=(const Vector2d& v) { x += v.x; y += v.y; return *this; }
    Vector2d& operator-=(const Vector2d& v) { x -= v.x; y -= v.y; return *this; }
    Vector2d operator-() const { return {-x, -y}; }
    Vector2d& negate() { x = -x; y = -y; return *this; }

    // a or b may be this vector itself, because each component is computed only from the same
    // component of the inputs.
    Vector2d& setToSum(const Vector2d& a, const Vector2d& b) { x = a.x + b.x; y = a.y + b.y; return *this; }
    Vector2d& setToProduct(const Vector2d& v, double s) { x = v.x * s; y = v.y * s; return *this; }
    Vector2d& setToProduct(const Matrix2d& m, const Vector2d& v);
    Vector2d& set(double xx, double yy) { x = xx; y = yy; return *this; }

    // Skips the square root, so it suits comparing lengths against each other or against a squared
    // limit.
    double lengthSqrd() const { return x * x + y * y; }
    double length() const { return std::sqrt(x * x + y * y); }
    double dotProduct(const Vector2d& v) const { return x * v.x + y * v.y; }
    // The z part of the 3D cross product. It is positive when v lies counterclockwise from this
    // vector, e.g. (1,0) with (0,1) gives 1·1 − 0·0 = 1, and zero for parallel vectors.
    double crossProduct(const Vector2d& v) const { return x * v.y - y * v.x; }

    bool isEqualTo(const Vector2d& v, const Tol& tol = Context::gTol) const;
    bool operator==(const Vector2d& v) const { return isEqualTo(v, Context::gTol); }
    bool operator!=(const Vector2d& v) const { return !isEqualTo(v, Context::gTol); }
    bool isZeroLength(const Tol& tol = Context::gTol) const;
    bool isUnitLength(const Tol& tol = Context::gTol) const;
    bool isParallelTo(const Vector2d& v, const Tol& tol = Context::gTol) const;
    bool isParallelTo(const Vector2d& v, const Tol& tol, int& status) const;
    bool isCodirectionalTo(const Vector2d& v, const Tol& tol = Context::gTol) const;
    bool isCodirectionalTo(const Vector2d& v, const Tol& tol, int& status) const;
    bool isPerpendicularTo(const Vector2d& v, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const Vector2d& v, const Tol& tol, int& status) const;

    Vector2d normal(const Tol& tol = Context::gTol) const;
    Vector2d& normalize(const Tol& tol = Context::gTol);
    Vector2d& normalize(const Tol& tol, int& status);
    double normalizeGetLength(double threshold = 1e-300);

    double angle() const;
    double angleToCCW(const Vector2d& v) const;
    double angleTo(const Vector2d& v) const;

    // Quarter turn counterclockwise: (1,0) gives (0,1), and (0,1) gives (-1,0).
    Vector2d perpVector() const { return {-y, x}; }
    Vector2d& rotateBy(double angle);
    Vector2d& mirror(const Vector2d& lineDirection);
    Vector2d& transformBy(const Matrix2d& m);
};

} // namespace mervik::geometry
