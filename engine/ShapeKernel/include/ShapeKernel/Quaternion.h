#pragma once
#include "ShapeKernel/Context.h"

namespace mervik::geometry {

class Matrix3d;

// w is the scalar part.
class Quaternion
{
public:
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    static const Quaternion kIdentity;

    constexpr Quaternion() = default;
    constexpr Quaternion(double ww, double xx, double yy, double zz) : w(ww), x(xx), y(yy), z(zz) {}

    Quaternion& set(double ww, double xx, double yy, double zz)
    {
        w = ww; x = xx; y = yy; z = zz;
        return *this;
    }
    // The rotation of the matrix's linear part (assumed to be a rotation).
    Quaternion& set(const Matrix3d& m);

    Quaternion operator*(double s) const { return {w * s, x * s, y * s, z * s}; }
    Quaternion& operator/=(double s) { w /= s; x /= s; y /= s; z /= s; return *this; }
    Quaternion operator+(const Quaternion& q) const { return {w + q.w, x + q.x, y + q.y, z + q.z}; }
    Quaternion operator-(const Quaternion& q) const { return {w - q.w, x - q.x, y - q.y, z - q.z}; }
    Quaternion operator-() const { return {-w, -x, -y, -z}; }
    Quaternion operator*(const Quaternion& q) const
    {
        return {w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w};
    }
    Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
    double dotProduct(const Quaternion& q) const { return w * q.w + x * q.x + y * q.y + z * q.z; }

    bool isEqualTo(const Quaternion& q, const Tol& tol = Context::gTol) const;
    bool operator==(const Quaternion& q) const { return isEqualTo(q, Context::gTol); }
    bool operator!=(const Quaternion& q) const { return !isEqualTo(q, Context::gTol); }

    double norm() const;
    Quaternion& normalize(const Tol& tol = Context::gTol);
    Quaternion conjugate() const { return {w, -x, -y, -z}; }
    Quaternion inverse() const;
    // Interpolates from this (t = 0) to q (t = 1); normalises both inputs in place and negates q
    // when the shortest path asks for it.
    Quaternion slerp(Quaternion& q, double t, bool shortestPath);
};

} // namespace mervik::geometry
