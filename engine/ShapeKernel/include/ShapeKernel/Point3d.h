/*
 * A 3D point of three public doubles, default (0, 0, 0), with the same affine arithmetic as
 * Point2d: point minus point gives a Vector3d, and point plus or minus a vector gives a point.
 * Scalar multiplication or division acts on each coordinate about the origin. set(Point2d, z) and
 * convert2d move between the two types, the latter dropping z. Equality uses the global tolerance,
 * and rotateBy, scaleBy and transformBy change the point in place.
 */
#pragma once
#include "ShapeKernel/Point2d.h"
#include "ShapeKernel/Vector3d.h"

namespace mervik::geometry {

class Point3d
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    static const Point3d kOrigin;

    constexpr Point3d() = default;
    constexpr Point3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}

    // Index 0 reads x, 1 reads y and any other index reads z.
    double operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }

    // The same storage viewed as a Vector3d; writes through it change the point.
    Vector3d& asVector() { return reinterpret_cast<Vector3d&>(*this); }
    const Vector3d& asVector() const { return reinterpret_cast<const Vector3d&>(*this); }

    Point3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Point3d& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    Point3d operator/(double s) const { return {x / s, y / s, z / s}; }
    Point3d& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }
    Point3d operator+(const Vector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Point3d operator-(const Vector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Point3d& operator+=(const Vector3d& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Point3d& operator-=(const Vector3d& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3d operator-(const Point3d& p) const { return {x - p.x, y - p.y, z - p.z}; }

    Point3d& setToSum(const Point3d& p, const Vector3d& v) { x = p.x + v.x; y = p.y + v.y; z = p.z + v.z; return *this; }
    Point3d& setToProduct(const Matrix3d& m, const Point3d& p);
    Point3d& set(double xx, double yy, double zz) { x = xx; y = yy; z = zz; return *this; }
    Point3d& set(const Point2d& p, double zz) { x = p.x; y = p.y; z = zz; return *this; }
    Point2d convert2d() const { return {x, y}; }
    // Swaps through a full temporary copy, so swapping a point with itself leaves it unchanged.
    void swap(Point3d& other)
    {
        Point3d t = *this;
        *this = other;
        other = t;
    }

    double distanceSqrdTo(const Point3d& p) const
    {
        // Squared distance, e.g. (1, 2, 2) to the origin gives 1 + 4 + 4 = 9, and distanceTo
        // returns 3.
        return (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) + (z - p.z) * (z - p.z);
    }
    double distanceTo(const Point3d& p) const { return std::sqrt(distanceSqrdTo(p)); }

    bool isEqualTo(const Point3d& p, const Tol& tol = Context::gTol) const;
    bool operator==(const Point3d& p) const { return isEqualTo(p, Context::gTol); }
    bool operator!=(const Point3d& p) const { return !isEqualTo(p, Context::gTol); }

    Point3d& rotateBy(double angle, const Vector3d& axis, const Point3d& center = kOrigin);
    Point3d& scaleBy(double factor, const Point3d& center = kOrigin);
    Point3d& transformBy(const Matrix3d& m);
};

} // namespace mervik::geometry
