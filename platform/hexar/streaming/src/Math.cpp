/*
 * Provides the float 4x4 matrix and the box and frustum geometry the streaming code builds on.
 * Mat4 keeps its sixteen values column-major, with the translation in m[12..14], while
 * operator()(row, col) addresses them by row and column. Helpers build translation, scale,
 * axis-angle rotation, a look-at view and right-handed perspective and orthographic projections
 * that map view depth to clip z in [0, 1]. invert eliminates in double and returns false, leaving
 * its output untouched, when it cannot produce a finite inverse. Boxes are axis-aligned, and
 * transformBox, distanceToBox and the frustum taken from a view-projection matrix let callers cull
 * and measure them.
 */
#include <hexar/streaming/Math.h>

#include <algorithm>
#include <cstring>

namespace hexar::streaming {

// Copies sixteen floats as they are, so the input must already be column-major with the
// translation in values[12..14].
Mat4 Mat4::fromColumnMajor(const float* values)
{
    Mat4 r;
    std::memcpy(r.m, values, sizeof r.m);
    return r;
}

Mat4 Mat4::translation(Vec3 t)
{
    Mat4 r;
    // Only the translation column is written; every other entry keeps its default-constructed
    // value.
    r(0, 3) = t.x;
    r(1, 3) = t.y;
    r(2, 3) = t.z;
    return r;
}

Mat4 Mat4::scale(Vec3 s)
{
    Mat4 r;
    r(0, 0) = s.x;
    r(1, 1) = s.y;
    r(2, 2) = s.z;
    return r;
}

Mat4 Mat4::rotation(Vec3 axis, float radians)
{
    // The axis is normalized first, so any non-zero length works; a positive angle turns
    // counterclockwise when looking down the axis toward the origin.
    const Vec3 a = normalize(axis);
    const float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    Mat4 r;
    r(0, 0) = t * a.x * a.x + c;
    r(0, 1) = t * a.x * a.y - s * a.z;
    r(0, 2) = t * a.x * a.z + s * a.y;
    r(1, 0) = t * a.x * a.y + s * a.z;
    r(1, 1) = t * a.y * a.y + c;
    r(1, 2) = t * a.y * a.z - s * a.x;
    r(2, 0) = t * a.x * a.z - s * a.y;
    r(2, 1) = t * a.y * a.z + s * a.x;
    r(2, 2) = t * a.z * a.z + c;
    return r;
}

Mat4 Mat4::operator*(const Mat4& b) const
{
    // The product is this * b, so b acts first on a vector: (T * S).transformPoint(p) scales p and
    // then translates it.
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += (*this)(row, k) * b(k, c);
            r(row, c) = s;
        }
    return r;
}

Vec3 Mat4::transformPoint(Vec3 p) const
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3 Mat4::transformDirection(Vec3 d) const
{
    // Same as transformPoint without the translation column, for directions and offsets.
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

Vec4 Mat4::transform(Vec4 p) const
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * p.w, m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * p.w,
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * p.w, m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15] * p.w};
}

float Mat4::maxAxisScale() const
{
    // Longest of the first three column vectors; for a rotation-and-scale matrix that is its
    // largest axis scale, e.g. scale(2, 3, 1) gives 3.
    float best = 0;
    for (int c = 0; c < 3; ++c)
        best = std::max(best, length({m[4 * c], m[4 * c + 1], m[4 * c + 2]}));
    return best;
}

bool Mat4::isFinite() const
{
    for (float v : m)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool invert(const Mat4& a, Mat4& out)
{
    if (!a.isFinite())
        return false;
    // Gauss-Jordan elimination with partial pivoting, in double for stability.
    double w[4][8];
    // The right half of the 4x8 work array starts as the identity and holds the inverse once the
    // left half is reduced to the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            w[r][c] = a(r, c);
            w[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Taking the row with the largest magnitude in the column limits error growth; a best
        // pivot below 1e-30 means the matrix is treated as singular.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(w[r][col]) > std::fabs(w[pivot][col]))
                pivot = r;
        if (std::fabs(w[pivot][col]) < 1e-30)
            return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(w[pivot][c], w[col][c]);
        const double inv = 1.0 / w[col][col];
        for (int c = 0; c < 8; ++c)
            w[col][c] *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != col && w[r][col] != 0.0) {
                const double f = w[r][col];
                for (int c = 0; c < 8; ++c)
                    w[r][c] -= f * w[col][c];
            }
    }
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r(row, c) = static_cast<float>(w[row][c + 4]);
    // Narrowing a successful elimination to float can still overflow, so the result is checked
    // before out is written.
    if (!r.isFinite())
        return false;
    out = r;
    return true;
}

Mat4 perspective(float fovYRadians, float aspect, float zNear, float zFar)
{
    const float t = std::tan(fovYRadians * 0.5f);
    Mat4 p;
    p.m[0] = 1.0f / (aspect * t);
    p(1, 1) = 1.0f / t;
    // View z = -zNear maps to clip depth 0 and z = -zFar to 1; with p(3,2) = -1, w = -z, so points
    // in front of the eye have w > 0.
    p(2, 2) = -zFar / (zFar - zNear);
    p(2, 3) = -zNear * zFar / (zFar - zNear);
    p(3, 2) = -1.0f;
    p(3, 3) = 0.0f;
    return p;
}

Mat4 orthographic(float left, float right, float bottom, float top, float zNear, float zFar)
{
    const float w = right - left, h = top - bottom, d = zFar - zNear;
    Mat4 p;
    p(0, 0) = 2.0f / w;
    p(0, 3) = -(left + right) / w;
    p(1, 1) = 2.0f / h;
    p(1, 3) = -(bottom + top) / h;
    // Depth again maps z = -zNear to 0 and z = -zFar to 1: with zNear 1 and zFar 11, z = -6 gives
    // 6 / 10 - 1 / 10 = 0.5.
    p(2, 2) = -1.0f / d;
    p(2, 3) = -zNear / d;
    return p;
}

Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up)
{
    const Vec3 f = normalize(target - eye);
    const Vec3 s = normalize(cross(f, up));
    const Vec3 u = cross(s, f);
    Mat4 v;
    v(0, 0) = s.x;
    v(0, 1) = s.y;
    v(0, 2) = s.z;
    v(1, 0) = u.x;
    v(1, 1) = u.y;
    v(1, 2) = u.z;
    v(2, 0) = -f.x;
    v(2, 1) = -f.y;
    v(2, 2) = -f.z;
    // Rows hold the right, up and backward axes, so the camera looks down -z; the last column is
    // the eye expressed in those axes and negated, with the third sign flipped because that row
    // holds -f.
    v(0, 3) = -dot(s, eye);
    v(1, 3) = -dot(u, eye);
    v(2, 3) = dot(f, eye);
    return v;
}

bool Box::valid() const
{
    const float v[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    // A NaN or infinite corner makes a box invalid, as does any min above its max; a
    // zero-thickness box is valid.
    return min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

Box transformBox(const Mat4& m, const Box& b)
{
    // Each output extent is the sum over the columns of the smaller/larger product (Arvo).
    Box r;
    const float bmin[3] = {b.min.x, b.min.y, b.min.z}, bmax[3] = {b.max.x, b.max.y, b.max.z};
    float omin[3] = {m(0, 3), m(1, 3), m(2, 3)}, omax[3] = {m(0, 3), m(1, 3), m(2, 3)};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Each entry scales whichever of the min and max coordinates gives the smaller sum:
            // with m(0,0) = -2 and x in [1, 3], the products -2 and -6 add -6 to the minimum and
            // -2 to the maximum.
            const float e = m(i, j) * bmin[j], f = m(i, j) * bmax[j];
            omin[i] += std::min(e, f);
            omax[i] += std::max(e, f);
        }
    r.min = {omin[0], omin[1], omin[2]};
    r.max = {omax[0], omax[1], omax[2]};
    return r;
}

float distanceToBox(const Box& b, Vec3 p)
{
    // Per axis the gap is zero inside the slab and otherwise the distance to the nearer face: for
    // the unit box and p = (2, 0.5, 0.5) only dx = 1 is non-zero, so the result is 1. Points
    // inside give 0.
    const float dx = std::max({b.min.x - p.x, 0.0f, p.x - b.max.x});
    const float dy = std::max({b.min.y - p.y, 0.0f, p.y - b.max.y});
    const float dz = std::max({b.min.z - p.z, 0.0f, p.z - b.max.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Frustum Frustum::fromMatrix(const Mat4& m)
{
    // Planes are sums and differences of the matrix rows, so a point whose clip x and y lie in
    // -w..w and whose z lies in 0..w is on the non-negative side of all six. They are not
    // normalized, which the sign-only test in intersects does not need.
    const Vec4 r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
    auto add = [](Vec4 a, Vec4 b) { return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; };
    auto sub = [](Vec4 a, Vec4 b) { return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; };
    Frustum f;
    f.planes[0] = add(r3, r0);  // left
    f.planes[1] = sub(r3, r0);  // right
    f.planes[2] = add(r3, r1);  // bottom
    f.planes[3] = sub(r3, r1);  // top
    f.planes[4] = r2;           // near (clip z >= 0)
    f.planes[5] = sub(r3, r2);  // far
    return f;
}

bool Frustum::intersects(const Box& b) const
{
    for (const Vec4& p : planes) {
        // The box corner furthest along the plane normal.
        const float x = p.x >= 0 ? b.max.x : b.min.x;
        const float y = p.y >= 0 ? b.max.y : b.min.y;
        const float z = p.z >= 0 ? b.max.z : b.min.z;
        // The result is false only when that corner lies on the negative side of some plane;
        // otherwise the box counts as intersecting.
        if (p.x * x + p.y * y + p.z * z + p.w < 0)
            return false;
    }
    return true;
}

} // namespace hexar::streaming
