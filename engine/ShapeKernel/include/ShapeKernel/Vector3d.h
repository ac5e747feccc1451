/*
 * Plain 3D vector value type with public x, y and z, built like Vector2d. Arithmetic, dot and
 * cross products are inline. Tolerance tests, normalization, rotation, projection and matrix
 * transforms are declared here and default to Context::gTol. It converts down to a Vector2d by
 * dropping z, and its conversion operator turns it into a translation Matrix3d.
 */
#pragma once
#include "ShapeKernel/Vector2d.h"

namespace mervik::geometry {

class Point3d;
class Matrix3d;

class Vector3d
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    static const Vector3d kIdentity;
    static const Vector3d kXAxis;
    static const Vector3d kYAxis;
    static const Vector3d kZAxis;

    constexpr Vector3d() = default;
    constexpr Vector3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}

    // Indices 0 and 1 pick x and y, and any other index selects z.
    double operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }

    // Views the same three doubles as a Point3d without copying, so writes through the reference
    // change this vector.
    Point3d& asPoint() { return reinterpret_cast<Point3d&>(*this); }
    const Point3d& asPoint() const { return reinterpret_cast<const Point3d&>(*this); }

    Vector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Vector3d& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    // Dividing by zero gives infinities or NaN under floating-point rules and does not raise an
    // error.
    Vector3d operator/(double s) const { return {x / s, y / s, z / s}; }
    Vector3d& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }
    Vector3d operator+(const Vector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vector3d operator-(const Vector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    // These two return a copy of the result, not a reference.
    Vector3d operator+=(const Vector3d& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3d operator-=(const Vector3d& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3d operator-() const { return {-x, -y, -z}; }
    Vector3d& negate() { x = -x; y = -y; z = -z; return *this; }

    // a or b may alias this vector: each component reads only the same component of the inputs.
    Vector3d& setToSum(const Vector3d& a, const Vector3d& b) { x = a.x + b.x; y = a.y + b.y; z = a.z + b.z; return *this; }
    Vector3d& setToProduct(const Vector3d& v, double s) { x = v.x * s; y = v.y * s; z = v.z * s; return *this; }
    Vector3d& setToProduct(const Matrix3d& m, const Vector3d& v);
    Vector3d& set(double xx, double yy, double zz) { x = xx; y = yy; z = zz; return *this; }
    // Drops z, which gives the projection onto the XY plane, e.g. (1,2,3) becomes (1,2).
    Vector2d convert2d() const { return {x, y}; }

    // Squared length without the square root, cheaper when only comparing lengths.
    double lengthSqrd() const { return x * x + y * y + z * z; }
    double length() const;
    double dotProduct(const Vector3d& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed cross product, e.g. (1,0,0) with (0,1,0) gives (0·0−0·1, 0·0−1·0, 1·1−0·0) =
    // (0,0,1). It is perpendicular to both inputs and zero for parallel ones.
    Vector3d crossProduct(const Vector3d& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
    unsigned largestElement() const;

    bool isEqualTo(const Vector3d& v, const Tol& tol = Context::gTol) const;
    // Equality within the global tolerance via isEqualTo, so vectors that differ slightly can
    // compare equal.
    bool operator==(const Vector3d& v) const { return isEqualTo(v, Context::gTol); }
    bool operator!=(const Vector3d& v) const { return !isEqualTo(v, Context::gTol); }
    bool isZeroLength(const Tol& tol = Context::gTol) const;
    bool isUnitLength(const Tol& tol = Context::gTol) const;
    bool isParallelTo(const Vector3d& v, const Tol& tol = Context::gTol) const;
    bool isParallelTo(const Vector3d& v, const Tol& tol, int& status) const;
    bool isCodirectionalTo(const Vector3d& v, const Tol& tol = Context::gTol) const;
    bool isCodirectionalTo(const Vector3d& v, const Tol& tol, int& status) const;
    bool isPerpendicularTo(const Vector3d& v, const Tol& tol = Context::gTol) const;
    bool isPerpendicularTo(const Vector3d& v, const Tol& tol, int& status) const;

    Vector3d normal(const Tol& tol = Context::gTol) const;
    Vector3d& normalize(const Tol& tol = Context::gTol);
    Vector3d& normalize(const Tol& tol, GeometryDefs::ErrorCondition& status);
    double normalizeGetLength(double threshold = 1e-300);
    void setLength(double length);

    double angleTo(const Vector3d& v) const;
    double angleTo(const Vector3d& v, const Vector3d& reference) const;

    Vector3d perpVector() const;
    Vector3d& rotateBy(double angle, const Vector3d& axis);
    Vector3d& mirror(const Vector3d& planeNormal);
    Vector3d project(const Vector3d& planeNormal, const Vector3d& direction) const;
    Vector3d orthoProject(const Vector3d& planeNormal) const;
    Vector3d& transformBy(const Matrix3d& m);

    // The translation matrix that moves by this vector.
    operator Matrix3d() const;
};

} // namespace mervik::geometry
