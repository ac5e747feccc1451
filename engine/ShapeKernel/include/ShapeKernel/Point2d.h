/*
 * A plain 2D point of two public doubles, default (0, 0), with affine arithmetic: subtracting two
 * points gives a Vector2d, and adding or subtracting a Vector2d gives a point. Scaling multiplies
 * both coordinates, so it acts about the origin. Equality goes through isEqualTo with the global
 * tolerance. Rotation, scaling and matrix transforms change the point in place and return it for
 * chaining.
 */
#pragma once
#include "ShapeKernel/Vector2d.h"

namespace mervik::geometry {

class Point2d
{
public:
    double x = 0.0;
    double y = 0.0;

    static const Point2d kOrigin;

    constexpr Point2d() = default;
    constexpr Point2d(double xx, double yy) : x(xx), y(yy) {}

    // Any index other than 0 selects y, so [1] and [7] both read y.
    double operator[](unsigned i) const { return i == 0 ? x : y; }
    double& operator[](unsigned i) { return i == 0 ? x : y; }

    // Reinterprets the same storage as a Vector2d, so writing through the returned reference moves
    // this point.
    Vector2d& asVector() { return reinterpret_cast<Vector2d&>(*this); }
    const Vector2d& asVector() const { return reinterpret_cast<const Vector2d&>(*this); }

    Point2d operator*(double s) const { return {x * s, y * s}; }
    Point2d& operator*=(double s) { x *= s; y *= s; return *this; }
    Point2d operator/(double s) const { return {x / s, y / s}; }
    Point2d& operator/=(double s) { x /= s; y /= s; return *this; }
    Point2d operator+(const Vector2d& v) const { return {x + v.x, y + v.y}; }
    Point2d operator-(const Vector2d& v) const { return {x - v.x, y - v.y}; }
    Point2d& operator+=(const Vector2d& v) { x += v.x; y += v.y; return *this; }
    Point2d& operator-=(const Vector2d& v) { x -= v.x; y -= v.y; return *this; }
    Vector2d operator-(const Point2d& p) const { return {x - p.x, y - p.y}; }

    Point2d& setToSum(const Point2d& p, const Vector2d& v) { x = p.x + v.x; y = p.y + v.y; return *this; }
    Point2d& setToProduct(const Matrix2d& m, const Point2d& p);
    Point2d& set(double xx, double yy) { x = xx; y = yy; return *this; }

    // Skips the square root, e.g. (0, 0) to (3, 4) gives 25, and distanceTo then returns 5.
    double distanceSqrdTo(const Point2d& p) const { return (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y); }
    double distanceTo(const Point2d& p) const { return std::sqrt(distanceSqrdTo(p)); }

    bool isEqualTo(const Point2d& p, const Tol& tol = Context::gTol) const;
    bool operator==(const Point2d& p) const { return isEqualTo(p, Context::gTol); }
    bool operator!=(const Point2d& p) const { return !isEqualTo(p, Context::gTol); }

    Point2d& rotateBy(double angle, const Point2d& center = kOrigin);
    Point2d& scaleBy(double factor, const Point2d& center = kOrigin);
    Point2d& transformBy(const Matrix2d& m);
};

} // namespace mervik::geometry
