#include "ShPacking.h"

#include <hexar/streaming/SplatMath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace hexar::streaming;
using hexar::streaming::test::packSh;

namespace {

constexpr float kPi = 3.14159265358979f;

void expectCov(const Cov3& c, const Cov3& e, float tol = 1e-5f)
{
    EXPECT_NEAR(c.xx, e.xx, tol);
    EXPECT_NEAR(c.xy, e.xy, tol);
    EXPECT_NEAR(c.xz, e.xz, tol);
    EXPECT_NEAR(c.yy, e.yy, tol);
    EXPECT_NEAR(c.yz, e.yz, tol);
    EXPECT_NEAR(c.zz, e.zz, tol);
}

// 800 x 800 pixels, 60 degrees: fx = fy = 400 * sqrt(3) = 692.82 px at unit depth.
ScreenMapping screen800() { return ScreenMapping::from(perspective(kPi / 3, 1.0f, 0.05f, 1000.0f), 800, 800); }

} // namespace

TEST(SplatMath, CovarianceFromScaleAndRotation)
{
    const float scale[3] = {1, 2, 3};
    const float identity[4] = {1, 0, 0, 0};
    expectCov(covarianceFromScaleRotation(scale, identity), {1, 0, 0, 4, 0, 9});
    // Length and sign of the quaternion do not matter; a zero one is no rotation.
    const float scaled[4] = {-2, 0, 0, 0}, zero[4] = {0, 0, 0, 0};
    expectCov(covarianceFromScaleRotation(scale, scaled), {1, 0, 0, 4, 0, 9});
    expectCov(covarianceFromScaleRotation(scale, zero), {1, 0, 0, 4, 0, 9});
    // A quarter turn about z swaps the x and y variances.
    const float quarter[4] = {std::cos(kPi / 4), 0, 0, std::sin(kPi / 4)};
    expectCov(covarianceFromScaleRotation(scale, quarter), {4, 0, 0, 1, 0, 9});
    // The quaternion turns the same way as a rotation matrix of the same axis and angle.
    const float q[4] = {std::cos(0.35f), 0.3f * std::sin(0.35f), 0.4f * std::sin(0.35f), std::sqrt(0.75f) * std::sin(0.35f)};
    const Cov3 direct = covarianceFromScaleRotation(scale, q);
    const Cov3 turned = transformCovariance(covarianceFromScaleRotation(scale, identity),
                                            Mat4::rotation({0.3f, 0.4f, std::sqrt(0.75f)}, 0.7f));
    expectCov(direct, turned, 1e-4f);
}

TEST(SplatMath, IsotropicSplatHeadOnFallsOffAsAGaussian)
{
    const float scale[3] = {0.5f, 0.5f, 0.5f}, q[4] = {1, 0, 0, 0};
    const ProjectedSplat p = projectSplat({0, 0, -10}, covarianceFromScaleRotation(scale, q), screen800());
    ASSERT_TRUE(p.visible);
    EXPECT_FLOAT_EQ(p.centerX, 400);
    EXPECT_FLOAT_EQ(p.centerY, 400);
    EXPECT_FLOAT_EQ(p.depth, 10);
    const float sigmaPx = 400 * std::sqrt(3.0f) * 0.5f / 10;  // 34.64
    const float var = sigmaPx * sigmaPx + kLowPassVariance;
    EXPECT_NEAR(p.covXX, var, 1e-2f);
    EXPECT_NEAR(p.covYY, var, 1e-2f);
    EXPECT_NEAR(p.covXY, 0, 1e-4f);
    EXPECT_FLOAT_EQ(p.radius, std::ceil(3 * std::sqrt(var)));
    for (float r : {0.0f, 5.0f, 20.0f, 34.64f, 60.0f, 100.0f})
        for (float angle : {0.0f, 1.0f, 2.5f}) {
            const float expected = 0.8f * std::exp(-r * r / (2 * var));
            const float got = splatAlpha(p, 400 + r * std::cos(angle), 400 + r * std::sin(angle), 0.8f);
            EXPECT_NEAR(got, expected, 1e-4f * std::max(expected, 1e-3f)) << r << " " << angle;
        }
}

TEST(SplatMath, RotatedAnisotropicSplatGivesTheRotatedEllipse)
{
    // 2 x 0.5 flat splat turned 30 degrees counter-clockwise about the view axis.
    const float scale[3] = {2.0f, 0.5f, 0.01f};
    const float q[4] = {std::cos(kPi / 12), 0, 0, std::sin(kPi / 12)};
    const ProjectedSplat p = projectSplat({0, 0, -10}, covarianceFromScaleRotation(scale, q), screen800());
    ASSERT_TRUE(p.visible);
    const float f = 400 * std::sqrt(3.0f) / 10;
    const float major = (2 * f) * (2 * f) + kLowPassVariance, minor = (0.5f * f) * (0.5f * f) + kLowPassVariance;
    // Eigen-decomposition of the screen covariance; pixel y points down, so the axis is at -30 degrees.
    const float mid = 0.5f * (p.covXX + p.covYY);
    const float half = std::sqrt(0.25f * (p.covXX - p.covYY) * (p.covXX - p.covYY) + p.covXY * p.covXY);
    EXPECT_NEAR(mid + half, major, major * 1e-4f);
    EXPECT_NEAR(mid - half, minor, minor * 1e-3f);
    const float angle = 0.5f * std::atan2(2 * p.covXY, p.covXX - p.covYY);
    EXPECT_NEAR(angle, -kPi / 6, 1e-4f);
    // Alpha along each axis follows its own standard deviation.
    const float ax = std::cos(-kPi / 6), ay = std::sin(-kPi / 6);
    for (float r : {0.0f, 50.0f, 150.0f, 250.0f}) {
        EXPECT_NEAR(splatAlpha(p, 400 + r * ax, 400 + r * ay, 1.0f), std::min(0.99f, std::exp(-r * r / (2 * major))), 1e-4f);
        EXPECT_NEAR(splatAlpha(p, 400 - r * ay, 400 + r * ax, 1.0f), std::min(0.99f, std::exp(-r * r / (2 * minor))), 1e-4f);
    }
}

TEST(SplatMath, ProjectionCases)
{
    const float scale[3] = {0.5f, 0.5f, 0.5f}, q[4] = {1, 0, 0, 0};
    const Cov3 c = covarianceFromScaleRotation(scale, q);
    const float f = 400 * std::sqrt(3.0f);

    // Off the axis the depth gradient stretches the splat along x: factor 1 + (x/d)^2 on the variance.
    const ProjectedSplat off = projectSplat({3, 0, -10}, c, screen800());
    const float base = (f * 0.5f / 10) * (f * 0.5f / 10);
    EXPECT_NEAR(off.covXX, base * (1 + 0.09f) + kLowPassVariance, 0.05f);
    EXPECT_NEAR(off.covYY, base + kLowPassVariance, 0.05f);
    EXPECT_NEAR(off.centerX, 400 + f * 0.3f, 1e-3f);

    // Orthographic: 100 px per unit whatever the depth.
    const ScreenMapping ortho = ScreenMapping::from(orthographic(-4, 4, -4, 4, 0.05f, 1000), 800, 800);
    for (float z : {-1.0f, -50.0f}) {
        const ProjectedSplat o = projectSplat({1, 1, z}, c, ortho);
        ASSERT_TRUE(o.visible);
        EXPECT_NEAR(o.covXX, 2500 + kLowPassVariance, 1e-2f);
        EXPECT_NEAR(o.centerX, 500, 1e-3f);
        EXPECT_NEAR(o.centerY, 300, 1e-3f);  // y up in view, down on screen
    }

    // Behind the eye nothing is drawn; a degenerate splat still covers a pixel.
    EXPECT_FALSE(projectSplat({0, 0, 5}, c, screen800()).visible);
    EXPECT_FALSE(projectSplat({0, 0, 0}, c, screen800()).visible);
    const ProjectedSplat dot = projectSplat({0, 0, -10}, Cov3{}, screen800());
    ASSERT_TRUE(dot.visible);
    EXPECT_NEAR(dot.covXX, kLowPassVariance, 1e-6f);
    EXPECT_GE(dot.radius, 1.0f);
}

TEST(SplatMath, ShDegreeOneFollowsTheViewDirection)
{
    // One coefficient at a time, red channel only: colour = base + coefficient * basis(dir).
    const float c1 = 0.4886025f;
    struct Case {
        int coefficient;
        Vec3 dir;
        float expected;
    } cases[] = {
        {0, {0, 1, 0}, -c1}, {0, {0, -1, 0}, c1}, {0, {1, 0, 0}, 0},
        {1, {0, 0, 1}, c1},  {1, {0, 0, -1}, -c1},
        {2, {1, 0, 0}, -c1}, {2, {-1, 0, 0}, c1}, {2, {0.6f, 0.8f, 0}, -0.6f * c1},
    };
    for (const Case& k : cases) {
        float sh[45] = {};
        sh[3 * k.coefficient] = 1.0f;
        const Vec3 rest = evalShRest(1, sh, k.dir);
        EXPECT_NEAR(rest.x, k.expected, 1e-6f) << k.coefficient;
        EXPECT_EQ(rest.y, 0.0f);
        EXPECT_EQ(rest.z, 0.0f);
        // Degree 0 ignores the coefficients; the final colour never goes below 0.
        EXPECT_EQ(evalShRest(0, sh, k.dir).x, 0.0f);
        const Vec3 colour = splatColor({0.5f, 0.2f, 0.1f}, 1, sh, k.dir);
        EXPECT_NEAR(colour.x, std::max(0.0f, 0.5f + k.expected), 1e-6f);
    }
}

TEST(SplatMath, ShHigherBandsAndTruncation)
{
    struct Case {
        int degree, coefficient;
        Vec3 dir;
        float expected;
    } cases[] = {
        {2, 5, {0, 0, 1}, 2 * 0.31539157f},    // (2z^2 - x^2 - y^2)
        {2, 7, {1, 0, 0}, 0.54627422f},        // (x^2 - y^2)
        {2, 3, {0.70710678f, 0.70710678f, 0}, 0.5f * 1.09254843f},
        {3, 11, {0, 0, 1}, 2 * 0.37317633f},   // z (2z^2 - 3x^2 - 3y^2)
        {3, 14, {1, 0, 0}, -0.59004359f},      // x (x^2 - 3y^2)
        {1, 5, {0, 0, 1}, 0},                  // degree 2 coefficient, degree 1 material
        {2, 11, {0, 0, 1}, 0},
    };
    for (const Case& k : cases) {
        float sh[45] = {};
        sh[3 * k.coefficient + 2] = 1.0f;  // blue
        EXPECT_NEAR(evalShRest(k.degree, sh, k.dir).z, k.expected, 1e-5f) << k.degree << " " << k.coefficient;
    }
}

TEST(SplatMath, PackedShWordsDecode)
{
    // r = +s, g = -s, b = 0 with s = 2: the extremes and the middle of each field.
    uint32_t words[16] = {};
    const float s = 2.0f;
    std::memcpy(&words[0], &s, 4);
    words[1] = (2047u << 21) | (0u << 11) | 1024u;
    words[2] = (1024u << 21) | (512u << 11) | 0u;
    float out[45];
    unpackSh(words, 1, out);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], -2.0f);
    EXPECT_NEAR(out[2], 0.0f, 2.0f / 2047);
    EXPECT_NEAR(out[3], 0.0f, 2.0f / 2047);
    EXPECT_NEAR(out[4], 0.0f, 2.0f / 1023);
    EXPECT_FLOAT_EQ(out[5], -2.0f);

    // Round trip within half a step of each field, for every degree; words past the degree are ignored.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    for (int degree = 1; degree <= 3; ++degree) {
        float coeffs[45] = {};
        const int n = shCoefficientCount(degree);
        for (int i = 0; i < 3 * n; ++i)
            coeffs[i] = dist(rng);
        packSh(coeffs, n, words);
        float sMax;
        std::memcpy(&sMax, &words[0], 4);
        words[15] = degree < 3 ? 0xFFFFFFFFu : words[15];
        unpackSh(words, degree, out);
        for (int i = 0; i < 45; ++i) {
            const float m = (i % 3 == 1) ? 1023.0f : 2047.0f;
            EXPECT_NEAR(out[i], i < 3 * n ? coeffs[i] : 0.0f, sMax / m * 1.001f) << degree << " " << i;
        }
    }

    // Data packed for degree 1 read with three bands: the zero words add nothing.
    {
        float coeffs[45] = {};
        coeffs[0] = 0.5f;
        coeffs[4] = -0.25f;
        packSh(coeffs, 3, words);
        unpackSh(words, 3, out);
        for (int i = 9; i < 45; ++i)
            EXPECT_EQ(out[i], 0.0f) << i;
        EXPECT_NEAR(out[0], 0.5f, 0.5f / 2047);
    }

    // Scale 0 means no SH at all.
    std::fill(words, words + 16, 0xABCDEFu);
    words[0] = 0;
    unpackSh(words, 3, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}
