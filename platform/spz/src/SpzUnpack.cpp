// Dequantisation of the packed arrays and the change of axes from the stored RUB convention.
#include <spz/Spz.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spz {

namespace {

// The largest magnitude any non-largest component of a unit quaternion can have, so the 9-bit
// magnitudes of version 3 rotations are scaled to [0, kSqrtHalf].
constexpr float kSqrtHalf = 0.70710678118654752f;

// Direction signs of x, y, z per system (index = enumerator value): right, up, back are +1.
constexpr float kAxisSigns[9][3] = {
    {1, 1, 1},   // Unspecified: stays RUB
    {-1, -1, 1}, // LDB
    {1, -1, 1},  // RDB
    {-1, 1, 1},  // LUB
    {1, 1, 1},   // RUB
    {-1, -1, -1}, // LDF
    {1, -1, -1}, // RDF
    {-1, 1, -1}, // LUF
    {1, 1, -1},  // RUF
};

// Widens an IEEE half to a float by rebuilding the bit pattern: the exponent is rebiased from 15
// to 127 and the 10-bit mantissa moves to the top of the 23-bit field.
float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1f;
    std::uint32_t mantissa = h & 0x3ff;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // Shifts the mantissa until its implicit bit (0x400) appears, counting extra shifts in
            // e; for h = 0x0001 ten shifts give e = 9, so the exponent field is 127 - 15 - 9 = 103
            // and the result is 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            bits = sign | std::uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3ff) << 13;
        }
    } else if (exponent == 0x1f) {
        // Infinity or NaN: the float exponent is all ones and a NaN keeps its payload.
        bits = sign | 0x7f800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

CoordinateConverter converterTo(CoordinateSystem to)
{
    // An enumerator outside the table falls back to row 0, which leaves the stored axes as they
    // are.
    const std::size_t index = std::size_t(to) < 9 ? std::size_t(to) : 0;
    const float x = kAxisSigns[index][0], y = kAxisSigns[index][1], z = kAxisSigns[index][2];
    CoordinateConverter c;
    c.position[0] = x;
    c.position[1] = y;
    c.position[2] = z;
    // A quaternion's vector part flips with the product of the other two axis signs, so for LDB
    // (-1, -1, 1) rotation becomes (-1, -1, 1); w is never flipped.
    c.rotation[0] = y * z;
    c.rotation[1] = x * z;
    c.rotation[2] = x * y;
    // Parity of each real SH basis function in x, y and z, in the usual order.
    const float sh[24] = {
        y, z, x,                                         // degree 1: y, z, x
        x * y, y * z, 1, x * z, 1,                       // degree 2
        y, x * y * z, y, z, x, z, x,                     // degree 3
        x * y, y * z, x * y, y * z, 1, x * z, 1, x * z, 1, // degree 4
    };
    std::copy(sh, sh + 24, c.sh);
    return c;
}

// Opacity byte to logit: 128 gives o ≈ 0.502 and about 0.0078; 0 gives minus infinity and 255
// divides by zero.
float alphaLogitFromByte(std::uint8_t a)
{
    const float o = float(a) / 255.0f;
    return std::log(o / (1.0f - o));
}

float colorDcFromByte(std::uint8_t c)
{
    // Maps 0..255 to about -3.33..3.33, with 128 near 0.026.
    return (float(c) / 255.0f - 0.5f) / 0.15f;
}

float logScaleFromByte(std::uint8_t s)
{
    // Log scale in steps of 1/16 from -10 (byte 0) to 5.9375 (byte 255).
    return float(s) / 16.0f - 10.0f;
}

float shFromByte(std::uint8_t v)
{
    // 128 is zero; 0 gives -1 and 255 gives 0.992.
    return (float(v) - 128.0f) / 128.0f;
}

// Writes three floats per point, then advances out by stride floats, so the output may be
// interleaved with other data.
void unpackPositions(const SpzInfo& info, const CoordinateConverter& c, const std::uint8_t* bytes,
                     std::size_t count, float* out, std::size_t stride)
{
    const float sx = c.position[0], sy = c.position[1], sz = c.position[2];
    if (info.version == 1) {
        const std::uint8_t* p = bytes;
        for (std::size_t i = 0; i < count; ++i, p += 6, out += stride) {
            out[0] = sx * halfToFloat(std::uint16_t(p[0] | p[1] << 8));
            out[1] = sy * halfToFloat(std::uint16_t(p[2] | p[3] << 8));
            out[2] = sz * halfToFloat(std::uint16_t(p[4] | p[5] << 8));
        }
        return;
    }
    // Versions 2 and up store 24-bit signed fixed point: with 12 fractional bits, bytes 00 10 00
    // give 4096 and 4096 * 2^-12 = 1.0.
    const float scale = std::ldexp(1.0f, -info.fractionalBits);
    const float fx = sx * scale, fy = sy * scale, fz = sz * scale;
    const std::uint8_t* p = bytes;
    const auto int24 = [](const std::uint8_t* q) {
        // Sign-extend through the top byte of a 32-bit word.
        const std::int32_t v = std::int32_t(std::uint32_t(q[0]) << 8 | std::uint32_t(q[1]) << 16 | std::uint32_t(q[2]) << 24);
        return float(v >> 8);
    };
    for (std::size_t i = 0; i < count; ++i, p += 9, out += stride) {
        out[0] = int24(p) * fx;
        out[1] = int24(p + 3) * fy;
        out[2] = int24(p + 6) * fz;
    }
}

void unpackRotations(const SpzInfo& info, const CoordinateConverter& c, const std::uint8_t* bytes,
                     std::size_t count, float* out, std::size_t stride)
{
    const float rx = c.rotation[0], ry = c.rotation[1], rz = c.rotation[2];
    // Three bytes map 0..255 to -1..1 for x, y, z; w is rebuilt as the non-negative remainder of a
    // unit length.
    if (info.version <= 2) {
        const std::uint8_t* p = bytes;
        for (std::size_t i = 0; i < count; ++i, p += 3, out += stride) {
            const float x = float(p[0]) / 127.5f - 1.0f;
            const float y = float(p[1]) / 127.5f - 1.0f;
            const float z = float(p[2]) / 127.5f - 1.0f;
            out[0] = rx * x;
            out[1] = ry * y;
            out[2] = rz * z;
            out[3] = std::sqrt(std::max(0.0f, 1.0f - (x * x + y * y + z * z)));
        }
        return;
    }
    const std::uint8_t* p = bytes;
    const float flips[4] = {rx, ry, rz, 1.0f};
    for (std::size_t i = 0; i < count; ++i, p += 4, out += stride) {
        std::uint32_t word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                             | std::uint32_t(p[3]) << 24;
        // The top two bits name the largest component; the three others take 10 bits each, 9 of
        // magnitude and one of sign, from the lowest bits upward in descending index, so with w
        // largest the lowest bits hold z.
        const unsigned largest = word >> 30;
        float q[4];
        float sumSquares = 0.0f;
        for (int k = 3; k >= 0; --k) {
            if (unsigned(k) == largest)
                continue;
            const float magnitude = kSqrtHalf * float(word & 0x1ff) / 511.0f;
            q[k] = (word & 0x200) ? -magnitude : magnitude;
            sumSquares += q[k] * q[k];
            word >>= 10;
        }
        // The largest component is rebuilt as non-negative; clamping at zero keeps rounding from
        // taking the square root of a negative.
        q[largest] = std::sqrt(std::max(0.0f, 1.0f - sumSquares));
        for (int k = 0; k < 4; ++k)
            out[k] = flips[k] * q[k];
    }
}

GaussianCloud unpackGaussians(const PackedGaussians& packed, const UnpackOptions& options)
{
    GaussianCloud cloud;
    // A failed load yields an empty packed set, and so an empty cloud.
    if (packed.empty())
        return cloud;
    const std::size_t n = std::size_t(packed.numPoints);
    const int shDim = shCoefficientsForDegree(packed.shDegree);
    const CoordinateConverter c = converterTo(options.to);
    cloud.numPoints = packed.numPoints;
    cloud.shDegree = packed.shDegree;
    cloud.antialiased = packed.antialiased;
    cloud.positions.resize(3 * n);
    cloud.rotations.resize(4 * n);
    unpackPositions(packed.info(), c, packed.positions.data(), n, cloud.positions.data(), 3);
    unpackRotations(packed.info(), c, packed.rotations.data(), n, cloud.rotations.data(), 4);
    cloud.alphas.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        cloud.alphas[i] = alphaLogitFromByte(packed.alphas.data()[i]);
    cloud.colors.resize(3 * n);
    cloud.scales.resize(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        cloud.colors[i] = colorDcFromByte(packed.colors.data()[i]);
        cloud.scales[i] = logScaleFromByte(packed.scales.data()[i]);
    }
    cloud.sh.resize(3 * std::size_t(shDim) * n);
    const std::uint8_t* sh = packed.sh.data();
    // The sh bytes are laid out point by point, coefficient by coefficient, three channels each,
    // so one running k indexes input and output while j picks the parity sign.
    for (std::size_t i = 0, k = 0; i < n; ++i)
        for (int j = 0; j < shDim; ++j)
            for (int ch = 0; ch < 3; ++ch, ++k)
                cloud.sh[k] = c.sh[j] * shFromByte(sh[k]);
    return cloud;
}

GaussianCloud loadSpz(const std::uint8_t* data, std::size_t size, const UnpackOptions& options)
{
    // A file that fails to load gives an empty cloud instead of an error.
    return unpackGaussians(loadSpzPacked(data, size), options);
}

} // namespace spz
