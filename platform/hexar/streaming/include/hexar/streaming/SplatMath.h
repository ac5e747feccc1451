#pragma once
// Gaussian splat math on the CPU: 3D covariance from scale and rotation, its projection to a screen
// ellipse (EWA splatting with a low-pass dilation), colour from spherical harmonics, and the packed
// SH words of the splat payload. The splat shaders do the same steps in the same order.

#include <hexar/streaming/Math.h>

#include <cstdint>

namespace hexar::streaming {

// Symmetric 3x3 covariance.
struct Cov3 {
    float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
};

// Sigma = R S S^T R^T for linear scales and a rotation quaternion (w, x, y, z). The quaternion is
// normalised here; a zero or non-finite one counts as no rotation.
Cov3 covarianceFromScaleRotation(const float scale[3], const float quatWxyz[4]);

// M Sigma M^T with the upper 3x3 of m.
Cov3 transformCovariance(const Cov3& c, const Mat4& m);

// How view space maps to pixels (x right, y down) for one viewport.
struct ScreenMapping {
    Mat4 projection;
    float width = 0, height = 0;
    bool perspective = true;
    float fx = 0, fy = 0;          // pixels per view unit: at unit depth (perspective) or anywhere
    float limitX = 0, limitY = 0;  // bound of |x/depth|, |y/depth| in the Jacobian (perspective)

    static ScreenMapping from(const Mat4& projection, uint32_t width, uint32_t height);
};

// Variance in pixels squared added on both screen axes so every splat covers about a pixel.
constexpr float kLowPassVariance = 0.3f;
// Splats are drawn out to this many standard deviations of their major axis.
constexpr float kExtentSigmas = 3.0f;

struct ProjectedSplat {
    bool visible = false;
    float centerX = 0, centerY = 0;              // pixels from the top-left corner
    float depth = 0;                             // distance in front of the eye along -Z
    float ndcZ = 0;                              // depth after the projection, in its own convention
    float covXX = 0, covXY = 0, covYY = 0;       // screen covariance in px^2, low-pass included
    float conicA = 0, conicB = 0, conicC = 0;    // its inverse
    float radius = 0;                            // pixels covered around the centre
};

// Projects a splat at viewPos (view space) with covariance viewCov (view space). Splats behind the
// eye are not visible; the depth range is left to the rasterizer (ndcZ), whatever its convention.
ProjectedSplat projectSplat(Vec3 viewPos, const Cov3& viewCov, const ScreenMapping& screen);

// Opacity of the splat at pixel position (px, py): opacity * exp(-1/2 d^T Sigma'^-1 d), at most 0.99,
// and 0 beyond kExtentSigmas standard deviations.
float splatAlpha(const ProjectedSplat& s, float px, float py, float opacity);

// Spherical harmonics. Coefficients are 15 (r, g, b) triplets: 3 of degree 1, 5 of degree 2, 7 of
// degree 3, in that order; `dir` is the unit direction from the eye to the splat.
int shCoefficientCount(int degree);  // 0, 3, 8, 15 for degree 0..3
Vec3 evalShRest(int degree, const float* coefficients, Vec3 dir);
// base (the payload's colour: 0.2820948 * DC + 0.5) plus the view-dependent part, not below 0.
Vec3 splatColor(Vec3 base, int degree, const float* coefficients, Vec3 dir);

// Packed SH of one splat: word 0 is the float scale s, words 1..15 pack coefficient j as
// r (bits 21-31, 11 bits), g (bits 11-20, 10 bits), b (bits 0-10, 11 bits), each q decoding to
// (q / M - 0.5) * 2 * s. Fills 45 floats; coefficients beyond `degree` are 0, as are all when s is 0
// and those whose word is 0 (words past the degree that was packed, e.g. when a material asks for
// more bands than the data has).
void unpackSh(const uint32_t words[16], int degree, float out[45]);

} // namespace hexar::streaming
