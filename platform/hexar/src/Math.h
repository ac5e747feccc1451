// Small double-precision vector and matrix types for transforms, bounds and picking.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace hexar {

// The double-precision vector used by the engine's transforms and bounds.
struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    // Any index other than 0 or 1 reads or writes z.
    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};

inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalized(const Vec3& a)
{
    const double l = length(a);
    // A zero-length vector gives the zero vector rather than NaNs.
    return l > 0 ? a * (1.0 / l) : Vec3{};
}
inline bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};

// Column-major 4x4 matrix: element (row r, column c) at m[4c + r].
struct Mat4 {
    // A default-constructed matrix is the identity.
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 identity() { return {}; }
    // Reads 16 floats in the same column-major order that `toFloats` writes.
    static Mat4 fromFloats(const float* f)
    {
        Mat4 r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = f[i];
        return r;
    }
    double& at(int r, int c) { return m[4 * c + r]; }
    double at(int r, int c) const { return m[4 * c + r]; }

    // In `a * b`, b is applied to points first, then a; for example `view * world` maps model
    // space to view space.
    Mat4 operator*(const Mat4& b) const
    {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += at(row, k) * b.at(k, c);
                r.at(row, c) = s;
            }
        return r;
    }
    // Applies rotation, scale and translation but ignores the bottom row, so there is no
    // perspective divide; `vector` below also drops the translation.
    Vec3 point(const Vec3& p) const
    {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }
    Vec3 vector(const Vec3& v) const
    {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
    }
    // Uses all four rows, so w carries the projective part and the caller divides by it.
    Vec4 transform(const Vec4& v) const
    {
        Vec4 r;
        r.x = at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3) * v.w;
        r.y = at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3) * v.w;
        r.z = at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3) * v.w;
        r.w = at(3, 0) * v.x + at(3, 1) * v.y + at(3, 2) * v.z + at(3, 3) * v.w;
        return r;
    }
    Mat4 transposed() const
    {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
                r.at(row, c) = at(c, row);
        return r;
    }
    bool finite() const
    {
        return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
    }
    // Determinant of the upper-left 3x3; a negative value means the transform mirrors.
    double det3() const
    {
        return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1))
               - at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0))
               + at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    }

    // General inverse; false when singular or not finite.
    bool inverse(Mat4& out) const;
};

// The 16 elements in the same column-major order, as GL uniforms take them.
inline void toFloats(const Mat4& m, float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = float(m.m[size_t(i)]);
}

// Axis-aligned box; empty while min > max.
struct Box {
    // Starting min at +infinity and max at -infinity makes the box empty and lets the first `add`
    // set both corners.
    Vec3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Vec3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};

    // Written as a negated comparison so that NaN bounds also count as empty.
    bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
    void add(const Vec3& p)
    {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    void add(const Box& b)
    {
        // Empty boxes are skipped so their infinite corners never enter the bounds.
        if (!b.empty()) {
            add(b.min);
            add(b.max);
        }
    }
    Vec3 center() const { return (min + max) * 0.5; }
    Box transformed(const Mat4& t) const
    {
        Box r;
        if (empty())
            return r;
        // Bits 0–2 of i choose max or min on x, y and z; i = 5 gives (max.x, min.y, max.z). The
        // result bounds the eight transformed corners, so under rotation it can be looser than the
        // tight box.
        for (int i = 0; i < 8; ++i)
            r.add(t.point({(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z}));
        return r;
    }
};

constexpr double kPi = 3.14159265358979323846;

} // namespace hexar
