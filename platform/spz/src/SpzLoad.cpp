// The two SPZ containers: a gzip stream holding a 16-byte header and the arrays (versions 1 to 3), and a
// plain 32-byte header with a table of independent zstd streams (version 4). Both are decoded straight
// into the arrays of the packed set; sizes come from the header and are bounded by what the input
// could expand to before the arrays are allocated.
#include <spz/Spz.h>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace spz {

namespace {

constexpr std::uint32_t kMagic = 0x5053474e; // "NGSP"
constexpr std::size_t kLegacyHeaderSize = 16;
constexpr std::size_t kHeaderV4Size = 32;
constexpr std::uint8_t kFlagAntialiased = 0x1;
constexpr std::uint8_t kFlagExtensions = 0x2;
// Largest expansions the codecs can produce: deflate about 1032:1; zstd one RLE block (4 bytes) per 128 KiB.
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::uint64_t kZstdRatio = 32768;
constexpr std::uint64_t kRatioSlack = 1024;
// Extension records of a gzip-wrapped set are read whole; more than this is not plausible.
constexpr std::size_t kMaxLegacyExtensionBytes = 64u << 20;

std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t readU64(const std::uint8_t* p)
{
    return std::uint64_t(readU32(p)) | std::uint64_t(readU32(p + 4)) << 32;
}

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// The fields every version's header carries.
struct Header
{
    std::uint32_t version = 0;
    std::uint32_t numPoints = 0;
    std::uint8_t shDegree = 0;
    std::uint8_t fractionalBits = 0;
    std::uint8_t flags = 0;
};

// Byte sizes of the six arrays, in stream order.
struct ArraySizes
{
    std::uint64_t bytes[6] = {};
    std::uint64_t total() const
    {
        std::uint64_t t = 0;
        for (std::uint64_t b : bytes)
            t += b;
        return t;
    }
};

bool plausibleHeader(const Header& h)
{
    return h.numPoints > 0 && h.numPoints <= std::uint32_t(std::numeric_limits<std::int32_t>::max())
           && h.shDegree <= 4;
}

ArraySizes arraySizes(const Header& h)
{
    const std::uint64_t n = h.numPoints;
    ArraySizes s;
    s.bytes[0] = n * (h.version == 1 ? 6 : 9);
    s.bytes[1] = n;
    s.bytes[2] = n * 3;
    s.bytes[3] = n * 3;
    s.bytes[4] = n * (h.version >= 3 ? 4 : 3);
    s.bytes[5] = n * 3 * std::uint64_t(shCoefficientsForDegree(h.shDegree));
    return s;
}

ByteArray* arrayAt(PackedGaussians& p, int index)
{
    ByteArray* arrays[6] = {&p.positions, &p.alphas, &p.colors, &p.scales, &p.rotations, &p.sh};
    return arrays[index];
}

// Allocates the arrays; false when the memory is not there.
bool allocate(PackedGaussians& p, const ArraySizes& sizes)
{
    try {
        for (int i = 0; i < 6; ++i)
            *arrayAt(p, i) = ByteArray(std::size_t(sizes.bytes[i]));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void fillHeaderFields(PackedGaussians& p, const Header& h)
{
    p.version = std::int32_t(h.version);
    p.numPoints = std::int32_t(h.numPoints);
    p.shDegree = h.shDegree;
    p.fractionalBits = h.fractionalBits;
    p.antialiased = (h.flags & kFlagAntialiased) != 0;
}

// Extension records: type (u32), length (u32), value. None is interpreted; all must be whole.
bool validExtensionRecords(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        if (size - pos < 8)
            return false;
        const std::uint32_t length = readU32(data + pos + 4);
        pos += 8;
        if (length > size - pos)
            return false;
        pos += length;
    }
    return true;
}

// A gzip stream read piece by piece into caller memory.
class Inflater
{
public:
    Inflater(const std::uint8_t* data, std::size_t size) : m_next(data), m_left(size)
    {
        m_ok = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills exactly n bytes; false when the stream ends early or is corrupt.
    bool read(std::uint8_t* out, std::size_t n)
    {
        while (n > 0) {
            const std::size_t chunk = std::min<std::size_t>(n, 1u << 30);
            std::size_t produced = 0;
            if (!step(out, chunk, produced))
                return false;
            out += produced;
            n -= produced;
            if (m_ended && n > 0)
                return false;
        }
        return true;
    }

    // Reads to the end of the stream (checking its trailer), keeping at most keepLimit bytes in kept;
    // false when the stream is corrupt or truncated or holds more than keepLimit bytes to keep.
    bool readToEnd(std::vector<std::uint8_t>* kept, std::size_t keepLimit)
    {
        std::uint8_t scratch[1 << 16];
        while (!m_ended) {
            std::size_t produced = 0;
            if (!step(scratch, sizeof scratch, produced))
                return false;
            if (kept) {
                if (produced > keepLimit - kept->size())
                    return false;
                kept->insert(kept->end(), scratch, scratch + produced);
            }
        }
        return true;
    }

    bool ok() const { return m_ok; }

private:
    // One inflate call into out[0..capacity); produced tells how much it wrote.
    bool step(std::uint8_t* out, std::size_t capacity, std::size_t& produced)
    {
        if (!m_ok || m_ended)
            return false;
        if (m_stream.avail_in == 0) {
            if (m_left == 0)
                return false; // truncated
            const std::size_t take = std::min<std::size_t>(m_left, UINT_MAX);
            m_stream.next_in = const_cast<Bytef*>(m_next);
            m_stream.avail_in = uInt(take);
            m_next += take;
            m_left -= take;
        }
        m_stream.next_out = out;
        m_stream.avail_out = uInt(capacity);
        const int rc = inflate(&m_stream, Z_NO_FLUSH);
        produced = capacity - m_stream.avail_out;
        if (rc == Z_STREAM_END) {
            m_ended = true;
            return true;
        }
        if (rc == Z_OK)
            return true;
        // Z_BUF_ERROR: no progress possible, which with input left means the data is broken.
        return rc == Z_BUF_ERROR && produced > 0;
    }

    z_stream m_stream{};
    const std::uint8_t* m_next;
    std::size_t m_left;
    bool m_ok = false;
    bool m_ended = false;
};

PackedGaussians loadLegacy(const std::uint8_t* data, std::size_t size)
{
    PackedGaussians packed;
    Inflater inflater(data, size);
    std::uint8_t raw[kLegacyHeaderSize];
    if (!inflater.ok() || !inflater.read(raw, sizeof raw))
        return {};
    Header h;
    if (readU32(raw) != kMagic)
        return {};
    h.version = readU32(raw + 4);
    h.numPoints = readU32(raw + 8);
    h.shDegree = raw[12];
    h.fractionalBits = raw[13];
    h.flags = raw[14];
    if (h.version < 1 || h.version > 3 || !plausibleHeader(h))
        return {};
    const ArraySizes sizes = arraySizes(h);
    if (kLegacyHeaderSize + sizes.total() > saturatingMul(size, kDeflateRatio) + kRatioSlack)
        return {};
    if (!allocate(packed, sizes))
        return {};
    for (int i = 0; i < 6; ++i) {
        ByteArray& array = *arrayAt(packed, i);
        if (!inflater.read(array.data(), array.size()))
            return {};
    }
    if (h.flags & kFlagExtensions) {
        std::vector<std::uint8_t> extensions;
        if (!inflater.readToEnd(&extensions, kMaxLegacyExtensionBytes)
            || !validExtensionRecords(extensions.data(), extensions.size()))
            return {};
    } else if (!inflater.readToEnd(nullptr, 0)) {
        return {};
    }
    fillHeaderFields(packed, h);
    return packed;
}

PackedGaussians loadStreams(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderV4Size)
        return {};
    Header h;
    h.version = readU32(data + 4);
    h.numPoints = readU32(data + 8);
    h.shDegree = data[12];
    h.fractionalBits = data[13];
    h.flags = data[14];
    const std::uint32_t numStreams = data[15];
    const std::uint64_t tocOffset = readU32(data + 16);
    if (h.version != 4 || !plausibleHeader(h))
        return {};
    const ArraySizes sizes = arraySizes(h);
    const std::uint32_t expectedStreams = sizes.bytes[5] > 0 ? 6 : 5;
    if (numStreams != expectedStreams || tocOffset < kHeaderV4Size || tocOffset > size
        || std::uint64_t(numStreams) * 16 > size - tocOffset)
        return {};
    if ((h.flags & kFlagExtensions)
        && !validExtensionRecords(data + kHeaderV4Size, std::size_t(tocOffset - kHeaderV4Size)))
        return {};

    struct Stream
    {
        std::uint64_t offset, compressed;
    };
    Stream streams[6];
    std::uint64_t offset = tocOffset + std::uint64_t(numStreams) * 16;
    for (std::uint32_t i = 0; i < numStreams; ++i) {
        const std::uint8_t* entry = data + tocOffset + std::size_t(i) * 16;
        const std::uint64_t compressed = readU64(entry);
        const std::uint64_t uncompressed = readU64(entry + 8);
        if (uncompressed != sizes.bytes[i] || compressed == 0 || compressed > size - offset
            || uncompressed > saturatingMul(compressed, kZstdRatio) + kRatioSlack)
            return {};
        streams[i] = {offset, compressed};
        offset += compressed;
    }

    PackedGaussians packed;
    if (!allocate(packed, sizes))
        return {};
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context)
        return {};
    bool ok = true;
    for (std::uint32_t i = 0; i < numStreams && ok; ++i) {
        ByteArray& array = *arrayAt(packed, int(i));
        const std::size_t written = ZSTD_decompressDCtx(context, array.data(), array.size(),
                                                        data + streams[i].offset, std::size_t(streams[i].compressed));
        ok = !ZSTD_isError(written) && written == array.size();
    }
    ZSTD_freeDCtx(context);
    if (!ok)
        return {};
    fillHeaderFields(packed, h);
    return packed;
}

} // namespace

PackedGaussians loadSpzPacked(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 4)
        return {};
    if (data[0] == 0x1f && data[1] == 0x8b)
        return loadLegacy(data, size);
    if (readU32(data) == kMagic)
        return loadStreams(data, size);
    return {};
}

} // namespace spz
