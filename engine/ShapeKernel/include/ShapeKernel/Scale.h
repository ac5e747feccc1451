/*
 * Per-axis scale factors for 2D and 3D, defaulting to 1 on every axis and combined componentwise.
 * Multiplying two scales multiplies the matching factors, and inverse or invert takes each
 * factor's reciprocal. Because componentwise products commute, pre- and post-multiplication give
 * the same result. Scale3d can also split the scaling out of a Matrix3d.
 */
#pragma once
#include "ShapeKernel/Context.h"

namespace mervik::geometry {

// A forward declaration suffices because Matrix3d appears only by reference.
class Matrix3d;

class Scale2d
{
public:
    double sx = 1.0;
    double sy = 1.0;

    static const Scale2d kIdentity;

    constexpr Scale2d() = default;
    // explicit keeps a bare double from turning into a scale implicitly; Scale2d(3) gives (3, 3).
    constexpr explicit Scale2d(double factor) : sx(factor), sy(factor) {}
    constexpr Scale2d(double x, double y) : sx(x), sy(y) {}

    Scale2d operator*(const Scale2d& s) const { return {sx * s.sx, sy * s.sy}; }
    Scale2d& operator*=(const Scale2d& s) { sx *= s.sx; sy *= s.sy; return *this; }
    // Identical to postMultBy, because componentwise scaling commutes.
    Scale2d& preMultBy(const Scale2d& s) { return *this *= s; }
    Scale2d& postMultBy(const Scale2d& s) { return *this *= s; }
    Scale2d& setToProduct(const Scale2d& a, const Scale2d& b) { sx = a.sx * b.sx; sy = a.sy * b.sy; return *this; }
    Scale2d operator*(double f) const { return {sx * f, sy * f}; }
    Scale2d& operator*=(double f) { sx *= f; sy *= f; return *this; }
    // Reciprocal per axis, e.g. (2, 0.5) becomes (0.5, 2); a zero factor yields an infinite one
    // under IEEE division.
    Scale2d inverse() const { return {1.0 / sx, 1.0 / sy}; }
    Scale2d& invert() { sx = 1.0 / sx; sy = 1.0 / sy; return *this; }

    bool isEqualTo(const Scale2d& s, const Tol& tol = Context::gTol) const;
    bool operator==(const Scale2d& s) const { return isEqualTo(s, Context::gTol); }
    bool operator!=(const Scale2d& s) const { return !isEqualTo(s, Context::gTol); }
    bool isProportional(const Tol& tol = Context::gTol) const;
};

class Scale3d
{
public:
    double sx = 1.0;
    double sy = 1.0;
    double sz = 1.0;

    static const Scale3d kIdentity;

    constexpr Scale3d() = default;
    constexpr explicit Scale3d(double factor) : sx(factor), sy(factor), sz(factor) {}
    constexpr Scale3d(double x, double y, double z) : sx(x), sy(y), sz(z) {}

    Scale3d operator*(const Scale3d& s) const { return {sx * s.sx, sy * s.sy, sz * s.sz}; }
    Scale3d& operator*=(const Scale3d& s) { sx *= s.sx; sy *= s.sy; sz *= s.sz; return *this; }
    Scale3d& preMultBy(const Scale3d& s) { return *this *= s; }
    Scale3d& postMultBy(const Scale3d& s) { return *this *= s; }
    // Each component reads only its own factors, so a or b may be this object.
    Scale3d& setToProduct(const Scale3d& a, const Scale3d& b)
    {
        sx = a.sx * b.sx; sy = a.sy * b.sy; sz = a.sz * b.sz;
        return *this;
    }
    Scale3d operator*(double f) const { return {sx * f, sy * f, sz * f}; }
    Scale3d& operator*=(double f) { sx *= f; sy *= f; sz *= f; return *this; }
    Scale3d inverse() const { return {1.0 / sx, 1.0 / sy, 1.0 / sz}; }
    Scale3d& invert() { sx = 1.0 / sx; sy = 1.0 / sy; sz = 1.0 / sz; return *this; }

    bool isEqualTo(const Scale3d& s, const Tol& tol = Context::gTol) const;
    bool operator==(const Scale3d& s) const { return isEqualTo(s, Context::gTol); }
    bool operator!=(const Scale3d& s) const { return !isEqualTo(s, Context::gTol); }
    bool isProportional(const Tol& tol = Context::gTol) const;

    // Splits the scaling (a mirror goes into a negative z factor) out of the matrix.
    Scale3d& removeScale(Matrix3d& m);
};

} // namespace mervik::geometry
