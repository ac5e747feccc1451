#pragma once
// Small vector and matrix types shared by the LoD scheduler, the splat math and the renderer.
// Matrices are 4x4 floats stored column after column: element (row r, column c) at index 4c + r.

#include <cmath>
#include <cstdint>

namespace hexar::streaming {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a)
{
    const float l = length(a);
    return l > 0 ? a * (1.0f / l) : Vec3{};
}

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 identity() { return {}; }
    static Mat4 fromColumnMajor(const float* values);
    static Mat4 translation(Vec3 t);
    static Mat4 scale(Vec3 s);
    // Rotation of `radians` about a unit axis.
    static Mat4 rotation(Vec3 axis, float radians);

    float operator()(int r, int c) const { return m[4 * c + r]; }
    float& operator()(int r, int c) { return m[4 * c + r]; }
    Vec4 row(int r) const { return {m[r], m[4 + r], m[8 + r], m[12 + r]}; }

    Mat4 operator*(const Mat4& b) const;
    Vec3 transformPoint(Vec3 p) const;      // affine part only (w = 1, no divide)
    Vec3 transformDirection(Vec3 d) const;  // upper 3x3
    Vec4 transform(Vec4 p) const;
    // Largest length of the three basis columns of the upper 3x3: how much a unit length can grow.
    float maxAxisScale() const;
    bool isFinite() const;
};

// General inverse; false (and `out` untouched) when the matrix is singular or not finite.
bool invert(const Mat4& a, Mat4& out);

// Projections as the scene bridge builds them: right-handed view space looking along -Z,
// depth mapped to [0, 1].
Mat4 perspective(float fovYRadians, float aspect, float zNear, float zFar);
Mat4 orthographic(float left, float right, float bottom, float top, float zNear, float zFar);
// World-to-view matrix of a camera at `eye` looking at `target`.
Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up);

// Axis-aligned box; invalid (unknown extent) when any value is not finite or a minimum exceeds
// its maximum.
struct Box {
    Vec3 min, max;

    static Box fromArray(const float v[6]) { return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}}; }
    bool valid() const;
    Vec3 center() const { return (min + max) * 0.5f; }
};

// Bounding box of the transformed corners of a valid box.
Box transformBox(const Mat4& m, const Box& b);

// Distance from point p to the box (0 inside).
float distanceToBox(const Box& b, Vec3 p);

// Six planes (a, b, c, d) with a·x + b·y + c·z + d >= 0 inside, taken from a projection or
// view-projection matrix with depth in [0, 1].
struct Frustum {
    Vec4 planes[6];

    static Frustum fromMatrix(const Mat4& m);
    bool intersects(const Box& b) const;  // conservative: false only when outside one plane
};

} // namespace hexar::streaming
