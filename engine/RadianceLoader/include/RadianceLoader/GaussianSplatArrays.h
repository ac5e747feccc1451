// The decoded splat set every reader produces, its conversion from an SPZ block, and its packing into
// the float words of one node payload. No scene-bridge types: readers, fuzzers and benchmarks link this
// without the engine. Every function is stateless and may run on any thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace radiance {

class GaussianThreadPool;

struct GaussianSplatArrays
{
    std::int32_t splatCount = 0;
    std::vector<float> positions;       // 3 per splat: x, y, z
    std::vector<float> colors;          // 4 per splat: r, g, b, opacity
    std::vector<float> scaleRotations;  // 7 per splat: linear sx, sy, sz, then the quaternion w, x, y, z
    std::vector<float> shCoefficients;  // 3·k per splat, coefficient after coefficient as r, g, b; k = 3, 8, 15
    std::int32_t shDegree = 0;          // 0 to 3; 0 means shCoefficients is empty
};

// Higher-order SH coefficients per channel kept for a degree 0 to 3: 0, 3, 8, 15 (0 otherwise).
constexpr int keptShCoefficients(int degree)
{
    return degree == 1 ? 3 : degree == 2 ? 8 : degree == 3 ? 15 : 0;
}

// Decodes one SPZ block (gzip or zstd container) into out, in the RDF axes of 3DGS PLY files: colour
// = DC × 0.2820948 + 0.5 and opacity = sigmoid(logit), neither clamped; linear scales (exp of the
// log-scale); quaternions as w, x, y, z, not normalised; degree 4 keeps its first 15 coefficients.
// out is reset first; false (out empty) for null or empty input, a block that does not decode, or
// one that decodes to no splats.
[[nodiscard]] bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out);
// The same, with the decoding spread over pool's workers and the calling thread (null: one thread).
// On a worker of pool it also runs other queued tasks while it waits for its own.
[[nodiscard]] bool convertSpzToArrays(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out,
                                      GaussianThreadPool* pool);

// True when the array sizes agree with splatCount (> 0) and shDegree.
bool hasConsistentSizes(const GaussianSplatArrays& arrays);

// Packed SH: 16 words per splat for the SH degree in use (1 to 3). Word 0 is the float scale s (the
// largest absolute coefficient value in use), words 1..15 one coefficient each: r in bits 21..31,
// g in bits 11..20, b in bits 0..10, each q = clamp(floor((x / s × 0.5 + 0.5) × M + 0.5), 0, M) with
// M = 2047 (r, b) or 1023 (g). Coefficients the degree does not use are 0 words; ones the data lacks
// pack as the value 0; a splat whose coefficients in use are all 0 has 16 zero words.
constexpr std::size_t kPackedShWords = 16;
// Writes 16 × splatCount words at out; all 0 when degree is not 1 to 3 or the arrays carry no SH.
// The arrays must have consistent sizes.
void packSphericalHarmonics(const GaussianSplatArrays& arrays, int degree, std::uint32_t* out);

// Floats of one node payload: 14 per splat (positions, colours, scale-rotations), plus 16 packed SH
// words per splat when degree is 1 to 3. Computed in 64 bits.
std::uint64_t splatPayloadFloatCount(std::uint64_t splatCount, int degree);

// Writes the payload regions back to back at out (splatPayloadFloatCount floats): positions at 0,
// colours at 3n, scale-rotations at 7n, packed SH at 14n. The arrays must have consistent sizes.
void writeSplatPayload(const GaussianSplatArrays& arrays, int degree, float* out);
// The same, spread over pool's workers and the calling thread (null: one thread).
void writeSplatPayload(const GaussianSplatArrays& arrays, int degree, float* out, GaussianThreadPool* pool);

// The splat count and the kept SH degree (0 to 3) of an SPZ block, from its checked header; false when
// the block does not decode that far. Reads no more of the streams than the header.
[[nodiscard]] bool readSpzBlockHeader(const std::uint8_t* bytes, std::size_t size, std::int32_t& splatCount,
                                      std::int32_t& shDegree);

// When an SPZ block is cut short, how in words (the lengths it has and should have); empty otherwise.
// For explaining a failed decode: a gzip block is inflated to its end.
std::string describeSpzBlockTruncation(const std::uint8_t* bytes, std::size_t size);

// Decodes an SPZ block straight into the payload words at out, without the arrays: the same words,
// bit for bit, as convertSpzToArrays then writeSplatPayload with this degree. floatCount must be
// splatPayloadFloatCount of the block's splat count and degree, else nothing is written. bounds (may
// be null) gets the per-axis minimum and maximum of the positions (min x, y, z, then max x, y, z).
// False when the block does not decode; out may then hold part of the words.
// releaseInput (may be empty) is told about whole blocks of the input the decoding is done with, for
// a caller that owns the bytes and may drop them meanwhile (calls may come from several threads).
using SpzInputRelease = std::function<void(const std::uint8_t* begin, std::size_t length)>;
[[nodiscard]] bool writeSpzPayload(const std::uint8_t* bytes, std::size_t size, int degree, float* out,
                                   std::uint64_t floatCount, double bounds[6], GaussianThreadPool* pool,
                                   const SpzInputRelease& releaseInput = {});

} // namespace radiance
