// Decoding SPZ, the compressed Gaussian-splat format: gzip-wrapped sets (versions 1 to 3) and
// zstd-streamed sets (version 4), loaded from bytes held in memory into a packed set, then unpacked
// into floats with the axes of a chosen coordinate system.
//
// Every function here is stateless and may run on any thread at the same time. Broken, truncated or
// implausible input never throws and never over-reads: it gives an empty packed set (numPoints 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace spz {

// Axis conventions, named by the directions of x, y and z: Left/Right, Down/Up, Back/Front. The set is
// stored as RUB.
enum class CoordinateSystem : std::uint8_t {
    Unspecified = 0, // no conversion
    LDB = 1,
    RDB = 2,
    LUB = 3,
    RUB = 4,
    LDF = 5,
    RDF = 6, // the 3DGS PLY convention
    LUF = 7,
    RUF = 8,
};

struct UnpackOptions
{
    CoordinateSystem to = CoordinateSystem::Unspecified;
};

// Sign changes from the stored RUB axes to a target system.
struct CoordinateConverter
{
    float position[3] = {1, 1, 1};  // x, y, z
    float rotation[3] = {1, 1, 1};  // quaternion x, y, z (w keeps its sign)
    float sh[24];                   // per higher-order coefficient, in coefficient order
};
CoordinateConverter converterTo(CoordinateSystem to);

// A byte array that is not zero-filled on allocation: the decoder writes every byte of it.
class ByteArray
{
public:
    ByteArray() = default;
    explicit ByteArray(std::size_t size) : m_data(new std::uint8_t[size]), m_size(size) {}
    std::uint8_t* data() noexcept { return m_data.get(); }
    const std::uint8_t* data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
};

// Higher-order SH coefficients per colour channel of a degree: 0, 3, 8, 15, 24 for 0 to 4, else 0.
constexpr int shCoefficientsForDegree(int degree)
{
    return degree == 1 ? 3 : degree == 2 ? 8 : degree == 3 ? 15 : degree == 4 ? 24 : 0;
}

// The header fields of a set.
struct SpzInfo
{
    std::int32_t version = 0;
    std::int32_t numPoints = 0;
    std::int32_t shDegree = 0;
    std::int32_t fractionalBits = 0;
    bool antialiased = false;
};

// The stored set: quantised attribute arrays, each for all points in order.
struct PackedGaussians
{
    std::int32_t version = 0;       // 1 to 4
    std::int32_t numPoints = 0;     // 0: nothing decoded
    std::int32_t shDegree = 0;      // 0 to 4
    std::int32_t fractionalBits = 0;
    bool antialiased = false;
    ByteArray positions;  // version 1: 3 float16 per point, else 3 signed 24-bit fixed-point values
    ByteArray alphas;     // 1 byte per point
    ByteArray colors;     // 3 bytes per point
    ByteArray scales;     // 3 bytes per point
    ByteArray rotations;  // versions 1 and 2: 3 bytes (x, y, z); from version 3: one 32-bit word
    ByteArray sh;         // shCoefficientsForDegree(shDegree) × 3 bytes per point, channel fastest

    bool empty() const noexcept { return numPoints <= 0; }
    SpzInfo info() const { return {version, numPoints, shDegree, fractionalBits, antialiased}; }
};

// Decodes the container of size bytes at data (gzip or version 4 streams). Empty on any fault: not SPZ,
// an unknown version, counts that disagree with the input or the stream sizes, a truncated or corrupt
// stream. Sizes are checked against the input length before anything large is allocated.
PackedGaussians loadSpzPacked(const std::uint8_t* data, std::size_t size);

enum class Attribute : std::uint8_t { Positions, Alphas, Colors, Scales, Rotations, Sh };

// Bytes per point of an attribute in a set of this version and SH degree.
std::size_t bytesPerPoint(Attribute attribute, int version, int shDegree);

// Receives a set piece by piece, so that a caller can convert it without holding the packed arrays.
class ChunkSink
{
public:
    virtual ~ChunkSink() = default;
    // The checked header, before any data; false stops the decoding (it then fails).
    virtual bool begin(const SpzInfo& info) = 0;
    // count whole points of one attribute, starting at point first, as stored (bytesPerPoint each).
    // Every attribute arrives in point order; attributes arrive in the order of the enumeration.
    virtual void chunk(Attribute attribute, std::size_t first, std::size_t count, const std::uint8_t* bytes) = 0;
    // True when chunks of this attribute may be given at the same time and out of order (they never
    // overlap); the decoding with a runner then converts several of them at once.
    virtual bool takesConcurrentChunks(Attribute) const { return false; }
};

// Decodes with the checks of loadSpzPacked, handing the data to sink in chunks of a few thousand
// points. False on any fault, which may come after some chunks were delivered: the caller then
// discards what it received.
bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink);

// Runs task(0) … task(count − 1), possibly several at once on other threads, and returns when all of
// them have finished.
using ParallelRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// decodeSpzChunks with work spread by runner (an empty runner: as above). The streams of a version 4
// set are decoded at the same time, and every stream is read one chunk ahead of the sink. chunk() may
// then run on any thread and at the same time for different attributes; for one attribute the calls
// come one at a time and in point order, unless the sink takes concurrent chunks of it.
bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner);

// Told about input the decoding has read past and never reads again: whole blocks of kInputReleaseBlock
// bytes, aligned in memory, in increasing order for each stream. A caller that owns the bytes may drop them.
using InputRelease = std::function<void(const std::uint8_t* begin, std::size_t length)>;
constexpr std::size_t kInputReleaseBlock = std::size_t(2) << 20;

// decodeSpzChunks that hands the input it is done with to release as it goes (an empty one: as above).
bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner,
                     const InputRelease& release);

// The checked header of a set, as decodeSpzChunks would hand it to begin(); false when the input does
// not get that far. The streams are not read beyond the header.
bool readSpzInfo(const std::uint8_t* data, std::size_t size, SpzInfo& info);

// When data is a set cut short, how in words ("the file ends after 2000 bytes; its stream table gives
// 32425", or that a gzip stream stops inside its closing CRC-32 and length); empty for input that is not
// cut short (whole, damaged otherwise, or not SPZ). Inflates a gzip set to its end, so it is meant for
// explaining a failed decode.
std::string describeSpzTruncation(const std::uint8_t* data, std::size_t size);

// Dequantisation of single stored values.
float alphaLogitFromByte(std::uint8_t a);   // log(o / (1 − o)), o = a / 255
float colorDcFromByte(std::uint8_t c);      // (c / 255 − 0.5) / 0.15
float logScaleFromByte(std::uint8_t s);     // s / 16 − 10
float shFromByte(std::uint8_t v);           // (v − 128) / 128

// Bulk unpacking of count stored points at bytes (bytesPerPoint each) into caller memory: point i
// writes at out + i × stride floats.
void unpackPositions(const SpzInfo& info, const CoordinateConverter& c, const std::uint8_t* bytes,
                     std::size_t count, float* out, std::size_t stride);
// Quaternions as x, y, z, w.
void unpackRotations(const SpzInfo& info, const CoordinateConverter& c, const std::uint8_t* bytes,
                     std::size_t count, float* out, std::size_t stride);

// The set as floats, in the axes of options.to.
struct GaussianCloud
{
    std::int32_t numPoints = 0;
    std::int32_t shDegree = 0;
    bool antialiased = false;
    std::vector<float> positions; // 3 per point
    std::vector<float> scales;    // 3 log-scales per point
    std::vector<float> rotations; // x, y, z, w per point
    std::vector<float> alphas;    // 1 logit per point
    std::vector<float> colors;    // 3 SH DC coefficients per point
    std::vector<float> sh;        // shCoefficientsForDegree(shDegree) × 3 per point, channel fastest
};
GaussianCloud unpackGaussians(const PackedGaussians& packed, const UnpackOptions& options);

// loadSpzPacked then unpackGaussians; an empty cloud on any fault.
GaussianCloud loadSpz(const std::uint8_t* data, std::size_t size, const UnpackOptions& options);

} // namespace spz
