// 3DGS PLY files: the read-only mapping, the header parse and its checks, the quick probe, the header
// summary, and the two passes over vertex records (bounds scan, splat gather). The passes and the
// header parse work on byte ranges, so fuzzers reach them without a file.
//
// Threads: every function is stateless and may run on any thread; a PlyMappedFile is used by one owner
// at a time, though several threads may read its bytes at once through readMappedBytes.
#pragma once

#include <RadianceLoader/GaussianSplatArrays.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace radiance {

enum class PlyScalarType : std::int32_t {
    Int8 = 0, UInt8 = 1, Int16 = 2, UInt16 = 3, Int32 = 4, UInt32 = 5, Float32 = 6, Float64 = 7, Unknown = 8
};

struct PlyVertexProperty
{
    std::string name;
    PlyScalarType type = PlyScalarType::Unknown;
    std::uint32_t offset = 0;
};

struct PlyHeader
{
    bool valid = false;
    std::uint64_t vertexCount = 0;
    std::uint32_t vertexStride = 0;
    std::uint64_t dataOffset = 0;
    std::vector<PlyVertexProperty> vertexProperties;
    double bounds[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, max x, y, z
    bool hasBounds = false;
    std::int32_t xOffset = -1, yOffset = -1, zOffset = -1, opacityOffset = -1;
    std::int32_t scaleOffsets[3] = {-1, -1, -1};
    std::int32_t rotOffsets[4] = {-1, -1, -1, -1};
    std::int32_t dcOffsets[3] = {-1, -1, -1};
    std::vector<std::int32_t> restOffsets; // f_rest_i at position i; -1 where not seen
    std::int32_t shDegree = 0;
};

struct PlyHeaderSummary
{
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    std::uint64_t vertexCount = 0;
    std::int32_t effectiveShDegree = 0;
    std::int32_t dataShDegree = 0;
};

// One read-only whole-file mapping. Reads of the bytes go through readMappedBytes, which survives a
// file truncated by another process while it is mapped.
class PlyMappedFile
{
public:
    PlyMappedFile() = default;
    ~PlyMappedFile() { close(); }
    PlyMappedFile(const PlyMappedFile&) = delete;
    PlyMappedFile& operator=(const PlyMappedFile&) = delete;

    // Closes any previous mapping, then maps path read-only; false with a message and nothing open.
    bool open(const std::string& path, std::string& error);
    void close();

    const std::uint8_t* view() const { return m_view; }
    std::int64_t size() const { return m_size; }
    // The mapped file's name (UTF-8, for messages); empty when nothing is open.
    const std::string& name() const { return m_name; }

private:
    int m_fd = -1;
    const std::uint8_t* m_view = nullptr;
    std::int64_t m_size = 0;
    std::string m_name;
};

// Copies size bytes from a mapping at source to destination; false (instead of a SIGBUS crash) when
// the pages behind source no longer exist because the file shrank. Faults at other addresses reach
// the handler installed before.
bool readMappedBytes(void* destination, const void* source, std::size_t size);

// Real headers are a few KiB; one that has no end_header line within this many bytes is refused.
constexpr std::size_t kMaxPlyHeaderBytes = std::size_t(1) << 20;

// Parses and checks the header of the bytes; header is written only on success. A file that does not
// start with the "ply" magic is refused from its first bytes, one without end_header within
// kMaxPlyHeaderBytes when those are read; messages name the file (parsePlyHeader) and what it holds.
bool parsePlyHeaderBytes(const std::uint8_t* bytes, std::size_t size, PlyHeader& header, std::string& error);
bool parsePlyHeader(const PlyMappedFile& file, PlyHeader& header, std::string& error);

// True when path ends with ".ply", ASCII case-insensitively.
bool isPlyPath(const std::string& path);
// status 0 and true for a readable 3DGS PLY; status 1, false and a message otherwise.
bool probePlySource(const std::string& path, std::int32_t& status, std::string& message);
bool readPlyHeaderSummary(const std::string& path, PlyHeaderSummary& summary, std::string& error);

// The SH degree kept for a degree and a vertex count: 0 above 59,652,323 / 22,369,621 / 11,930,464
// vertices for degree 1 / 2 / 3.
std::int32_t effectivePlyShDegree(std::int32_t dataShDegree, std::uint64_t vertexCount);

// Vertices handled between cancellation checks and progress units.
constexpr std::uint32_t kPlyBlockVertices = 4096;

using PlyCancelled = std::function<bool()>;

enum class PlyPassResult { Ok, Cancelled, Unreadable, Failed };

// Folds x, y, z of vertices [first, first + count) into box (min x, y, z, max x, y, z; NaN never
// replaces a running value). data is the first vertex record; onBlock is called after each block of
// kPlyBlockVertices. Reads go through readMappedBytes.
PlyPassResult scanPlyBounds(const PlyHeader& header, const std::uint8_t* data, std::uint32_t first,
                            std::uint32_t count, double box[6], const PlyCancelled& isCancelled,
                            const std::function<void()>& onBlock);

// Converts the listed vertices into out (colours from DC and the opacity sigmoid, clamped; linear
// scales; normalised w, x, y, z quaternions; SH regrouped as r, g, b triplets) for shDegree.
// Failed with a message for an empty list or an index out of range.
PlyPassResult gatherPlySplats(const PlyHeader& header, const std::uint8_t* data, const std::uint32_t* vertices,
                              std::uint64_t count, std::int32_t shDegree, GaussianSplatArrays& out,
                              const PlyCancelled& isCancelled, std::string& error);

// The same conversion written straight into the words of a node payload for shDegree (the layout of
// writeSplatPayload: splatPayloadFloatCount(count, shDegree) floats at out), bit for bit what
// gatherPlySplats then writeSplatPayload give, without the arrays. Records are read in place.
PlyPassResult gatherPlyPayloadWords(const PlyHeader& header, const std::uint8_t* data, const std::uint32_t* vertices,
                                    std::uint64_t count, std::int32_t shDegree, float* out,
                                    const PlyCancelled& isCancelled, std::string& error);

} // namespace radiance
