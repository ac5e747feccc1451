/*
 * Turns Gaussian splats into screen-space ellipses and colors. A splat's scale and rotation
 * quaternion give a 3D covariance, which can be carried through an affine matrix and then
 * projected with ScreenMapping's pixel focal lengths. The projection yields a 2D covariance, its
 * inverse (the conic) and a pixel radius, and splatAlpha evaluates the Gaussian falloff at a pixel
 * from them. View-dependent color adds spherical-harmonic terms of degree 1 to 3 to a base color,
 * and unpackSh expands one scale float and up to fifteen packed words into those terms.
 */
#include <hexar/streaming/SplatMath.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hexar::streaming {

Cov3 covarianceFromScaleRotation(const float scale[3], const float q[4])
{
    // The quaternion is read as (w, x, y, z) and normalized; a zero, NaN or infinite norm falls
    // back to the identity rotation instead of dividing by it.
    float w = q[0], x = q[1], y = q[2], z = q[3];
    const float n = std::sqrt(w * w + x * x + y * y + z * z);
    if (!(n > 0) || !std::isfinite(n)) {
        w = 1;
        x = y = z = 0;
    } else {
        w /= n;
        x /= n;
        y /= n;
        z /= n;
    }
    // Rotation matrix of the unit quaternion, rows r.
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    // M = R S; Sigma = M M^T.
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j] * scale[j];
    // Sigma = (R S)(R S)^T is returned as its upper triangle xx, xy, xz, yy, yz, zz: identity
    // rotation with scale (2, 1, 1) gives xx = 4, yy = zz = 1 and zero off-diagonals.
    auto at = [&](int i, int j) { return m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2]; };
    return {at(0, 0), at(0, 1), at(0, 2), at(1, 1), at(1, 2), at(2, 2)};
}

Cov3 transformCovariance(const Cov3& c, const Mat4& m)
{
    // Computes M Sigma M^T with only the upper-left 3x3 of m, since translation does not change a
    // covariance.
    const float s[3][3] = {{c.xx, c.xy, c.xz}, {c.xy, c.yy, c.yz}, {c.xz, c.yz, c.zz}};
    float ms[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ms[i][j] = m(i, 0) * s[0][j] + m(i, 1) * s[1][j] + m(i, 2) * s[2][j];
    auto at = [&](int i, int j) { return ms[i][0] * m(j, 0) + ms[i][1] * m(j, 1) + ms[i][2] * m(j, 2); };
    return {at(0, 0), at(0, 1), at(0, 2), at(1, 1), at(1, 2), at(2, 2)};
}

ScreenMapping ScreenMapping::from(const Mat4& projection, uint32_t width, uint32_t height)
{
    ScreenMapping s;
    s.projection = projection;
    s.width = float(width);
    s.height = float(height);
    // perspective() writes -1 into the (3,2) entry and orthographic() does not write it; fx and fy
    // are pixels per unit of x or y over depth, or per view unit when orthographic.
    s.perspective = projection(3, 2) != 0.0f;
    s.fx = 0.5f * s.width * projection(0, 0);
    s.fy = 0.5f * s.height * projection(1, 1);
    // Splats far outside the view would stretch without bound; their Jacobian is taken at the
    // border of a frustum 1.3 times as wide.
    s.limitX = s.fx != 0 ? 1.3f * 0.5f * s.width / std::fabs(s.fx) : 0;
    s.limitY = s.fy != 0 ? 1.3f * 0.5f * s.height / std::fabs(s.fy) : 0;
    return s;
}

ProjectedSplat projectSplat(Vec3 p, const Cov3& c, const ScreenMapping& screen)
{
    ProjectedSplat out;
    const Vec4 clip = screen.projection.transform({p.x, p.y, p.z, 1});
    if (!(clip.w > 0) || (screen.perspective && !(p.z < 0)))
        return out;  // behind the eye
    // depth is the distance in front of the eye along -z; centerY flips NDC y because pixel rows
    // grow downwards.
    out.depth = -p.z;
    out.ndcZ = clip.z / clip.w;
    out.centerX = (clip.x / clip.w * 0.5f + 0.5f) * screen.width;
    out.centerY = (0.5f - clip.y / clip.w * 0.5f) * screen.height;

    // Jacobian of (pixel x, pixel y) with respect to view (x, y, z); pixel y grows downwards.
    float j[2][3];
    if (screen.perspective) {
        const float d = -p.z;
        // x over depth is clamped to plus or minus limitX before the Jacobian uses it, which
        // bounds the z term for splats far off-screen while the center keeps its true position.
        const float tx = std::clamp(p.x / d, -screen.limitX, screen.limitX) * d;
        const float ty = std::clamp(p.y / d, -screen.limitY, screen.limitY) * d;
        j[0][0] = screen.fx / d;
        j[0][1] = 0;
        j[0][2] = screen.fx * tx / (d * d);
        j[1][0] = 0;
        j[1][1] = -screen.fy / d;
        j[1][2] = -screen.fy * ty / (d * d);
    } else {
        j[0][0] = screen.fx;
        j[0][1] = j[0][2] = 0;
        j[1][0] = j[1][2] = 0;
        j[1][1] = -screen.fy;
    }
    const float s[3][3] = {{c.xx, c.xy, c.xz}, {c.xy, c.yy, c.yz}, {c.xz, c.yz, c.zz}};
    float js[2][3];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            js[i][k] = j[i][0] * s[0][k] + j[i][1] * s[1][k] + j[i][2] * s[2][k];
    auto at = [&](int a, int b) { return js[a][0] * j[b][0] + js[a][1] * j[b][1] + js[a][2] * j[b][2]; };
    // kLowPassVariance is added to both diagonal terms of the projected covariance J Sigma J^T
    // before its determinant is tested.
    const float a = at(0, 0) + kLowPassVariance;
    const float b = at(0, 1);
    const float cc = at(1, 1) + kLowPassVariance;
    const float det = a * cc - b * b;
    if (!(det > 0) || !std::isfinite(det))
        return out;
    out.covXX = a;
    out.covXY = b;
    out.covYY = cc;
    // The conic is the inverse of the 2x2 covariance: for a = cc = 4 and b = 0, det is 16 and
    // conicA = conicC = 0.25.
    out.conicA = cc / det;
    out.conicB = -b / det;
    out.conicC = a / det;
    const float mid = 0.5f * (a + cc);
    // major is the larger eigenvalue mid + sqrt(mid^2 - det); the term under the root is floored
    // at 0.1, so a round splat's radius still lands a little above kExtentSigmas standard
    // deviations before ceil rounds it up to whole pixels.
    const float major = mid + std::sqrt(std::max(0.1f, mid * mid - det));
    out.radius = std::ceil(kExtentSigmas * std::sqrt(major));
    out.visible = std::isfinite(out.centerX) && std::isfinite(out.centerY);
    return out;
}

float splatAlpha(const ProjectedSplat& s, float px, float py, float opacity)
{
    const float dx = px - s.centerX, dy = py - s.centerY;
    // power is -0.5 times the squared Mahalanobis distance through the conic, so at k standard
    // deviations it equals -0.5 k^2.
    const float power = -0.5f * (s.conicA * dx * dx + 2 * s.conicB * dx * dy + s.conicC * dy * dy);
    if (power > 0 || power < -0.5f * kExtentSigmas * kExtentSigmas)
        return 0;  // numerically off, or beyond the drawn extent
    // Alpha is capped at 0.99, so a single splat never makes a pixel fully opaque.
    return std::min(0.99f, opacity * std::exp(power));
}

int shCoefficientCount(int degree)
{
    // Coefficient triplets beyond the constant term are (degree + 1)^2 - 1, giving 3, 8 and 15;
    // any degree outside 1..3 gives 0.
    switch (degree) {
    case 1: return 3;
    case 2: return 8;
    case 3: return 15;
    default: return 0;
    }
}

namespace {

// Basis scale factors for the degree 1, 2 and 3 terms, in the order evalShRest adds them.
constexpr float kC1 = 0.4886025119029199f;
constexpr float kC2[5] = {1.0925484305920792f, -1.0925484305920792f, 0.31539156525252005f, -1.0925484305920792f,
                          0.5462742152960396f};
constexpr float kC3[7] = {-0.5900435899266435f, 2.890611442640554f, -0.4570457994644658f, 0.3731763325901154f,
                          -0.4570457994644658f, 1.445305721320277f, -0.5900435899266435f};

} // namespace

Vec3 evalShRest(int degree, const float* sh, Vec3 dir)
{
    Vec3 r;
    // Degrees below 1 add nothing, and degrees above 3 are evaluated as 3.
    if (degree < 1)
        return r;
    // sh holds one r, g, b triplet per coefficient, so term j reads sh[3j..3j+2], and degree 3
    // reads 45 floats.
    auto add = [&](int j, float basis) {
        r.x += basis * sh[3 * j];
        r.y += basis * sh[3 * j + 1];
        r.z += basis * sh[3 * j + 2];
    };
    const float x = dir.x, y = dir.y, z = dir.z;
    add(0, -kC1 * y);
    add(1, kC1 * z);
    add(2, -kC1 * x);
    if (degree < 2)
        return r;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, xz = x * z;
    add(3, kC2[0] * xy);
    add(4, kC2[1] * yz);
    add(5, kC2[2] * (2 * zz - xx - yy));
    add(6, kC2[3] * xz);
    add(7, kC2[4] * (xx - yy));
    if (degree < 3)
        return r;
    add(8, kC3[0] * y * (3 * xx - yy));
    add(9, kC3[1] * xy * z);
    add(10, kC3[2] * y * (4 * zz - xx - yy));
    add(11, kC3[3] * z * (2 * zz - 3 * xx - 3 * yy));
    add(12, kC3[4] * x * (4 * zz - xx - yy));
    add(13, kC3[5] * z * (xx - yy));
    add(14, kC3[6] * x * (xx - 3 * yy));
    return r;
}

Vec3 splatColor(Vec3 base, int degree, const float* coefficients, Vec3 dir)
{
    const Vec3 c = base + evalShRest(degree, coefficients, dir);
    // Only negative channels are clamped; values above 1 are returned as they are.
    return {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f)};
}

void unpackSh(const uint32_t words[16], int degree, float out[45])
{
    // out is zeroed first, so a missing scale, unused degrees and skipped words all leave zeros.
    std::fill(out, out + 45, 0.0f);
    float s;
    // words[0] carries the scale as float bits and memcpy reads them without breaking aliasing
    // rules; a zero or non-finite scale leaves everything zero.
    std::memcpy(&s, &words[0], sizeof s);
    if (!(s != 0) || !std::isfinite(s))
        return;
    // The degree is clamped to 0..3, so n is at most 15 and only words[1..15] are read.
    const int n = shCoefficientCount(std::clamp(degree, 0, 3));
    for (int j = 0; j < n; ++j) {
        const uint32_t w = words[1 + j];
        if (w == 0)
            continue;  // past the degree that was packed (a packed value has g or b above 0)
        // Each word packs r in its top 11 bits, g in the next 10 and b in the low 11. Each field
        // maps to [0, 1] and then to [-s, s], so 0 gives -s, the field maximum gives +s and 1023
        // of 2047 gives about -0.0005 s.
        const float r = float(w >> 21) / 2047.0f;
        const float g = float((w >> 11) & 0x3FFu) / 1023.0f;
        const float b = float(w & 0x7FFu) / 2047.0f;
        out[3 * j] = (r - 0.5f) * 2 * s;
        out[3 * j + 1] = (g - 0.5f) * 2 * s;
        out[3 * j + 2] = (b - 0.5f) * 2 * s;
    }
}

} // namespace hexar::streaming
