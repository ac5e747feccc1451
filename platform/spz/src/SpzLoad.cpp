// The two SPZ containers: a gzip stream holding a 16-byte header and the arrays (versions 1 to 3), and a
// plain 32-byte header with a table of independent zstd streams (version 4). Both are decoded in chunks
// of whole points handed to a sink; sizes come from the header and are bounded by what the input could
// expand to before the sink is told to allocate.
#include <spz/Spz.h>

#include <isa-l/igzip_lib.h>
#include <zstd.h>

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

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
// Stored bytes per chunk handed to a sink (fewer only when one point is larger).
constexpr std::size_t kChunkBytes = 256u << 10;
// Pieces converted at once for a sink that takes concurrent chunks.
constexpr std::size_t kConcurrentPieces = 8;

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

// Both containers start their header alike: magic, version, point count, degree, bits, flags.
Header readHeader(const std::uint8_t* p)
{
    Header h;
    h.version = readU32(p + 4);
    h.numPoints = readU32(p + 8);
    h.shDegree = p[12];
    h.fractionalBits = p[13];
    h.flags = p[14];
    return h;
}

bool plausibleHeader(const Header& h)
{
    return h.numPoints > 0 && h.numPoints <= std::uint32_t(std::numeric_limits<std::int32_t>::max())
           && h.shDegree <= 4;
}

ArraySizes arraySizes(const Header& h)
{
    ArraySizes s;
    for (int i = 0; i < 6; ++i)
        s.bytes[i] = std::uint64_t(h.numPoints) * bytesPerPoint(Attribute(i), int(h.version), h.shDegree);
    return s;
}

SpzInfo infoOf(const Header& h)
{
    return {std::int32_t(h.version), std::int32_t(h.numPoints), h.shDegree, h.fractionalBits,
            (h.flags & kFlagAntialiased) != 0};
}

// A run of whole points of one attribute, in stream order.
struct Piece
{
    Attribute attribute;
    std::size_t first, count, bytes;
};

// Appends the pieces of one attribute: about kChunkBytes each.
void appendPieces(std::vector<Piece>& pieces, int index, const Header& h)
{
    const Attribute attribute = Attribute(index);
    const std::size_t perPoint = bytesPerPoint(attribute, int(h.version), h.shDegree);
    if (perPoint == 0)
        return;
    const std::size_t step = std::max<std::size_t>(1, kChunkBytes / perPoint);
    const std::size_t n = h.numPoints;
    for (std::size_t first = 0; first < n; first += step) {
        const std::size_t count = std::min(step, n - first);
        pieces.push_back({attribute, first, count, count * perPoint});
    }
}

// Read-ahead buffers of their own mapping, so that their pages go back to the system when the stream
// ends instead of staying in the allocator's heap for the rest of the load.
class MappedBuffer
{
public:
    explicit MappedBuffer(std::size_t size) : m_size(size)
    {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~MappedBuffer()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    std::uint8_t* get() const { return m_data; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size;
};

// Reads the pieces through read(out, n) and hands each to the sink. With a runner the next pieces are
// read while the sink takes the ones before.
template <class Read>
bool deliver(const std::vector<Piece>& pieces, ChunkSink& sink, const ParallelRunner& runner, Read&& read)
{
    std::size_t largest = 0;
    for (const Piece& p : pieces)
        largest = std::max(largest, p.bytes);
    if (pieces.empty())
        return true;
    if (!runner || pieces.size() == 1) {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[largest]);
        for (const Piece& p : pieces) {
            if (!read(buffer.get(), p.bytes))
                return false;
            sink.chunk(p.attribute, p.first, p.count, buffer.get());
        }
        return true;
    }
    // Batches of pieces: while the sink converts one batch (its pieces at once when it takes concurrent
    // chunks of their attribute), the stream is read into the other. A batch holds pieces of one
    // attribute, so a gzip set, whose one stream holds every attribute, is converted on every thread too.
    struct Batch
    {
        std::size_t start, count;
    };
    std::vector<Batch> batches;
    std::size_t widest = 1;
    for (std::size_t k = 0; k < pieces.size();) {
        const std::size_t limit = sink.takesConcurrentChunks(pieces[k].attribute) ? kConcurrentPieces : 1;
        std::size_t count = 1;
        while (count < limit && k + count < pieces.size() && pieces[k + count].attribute == pieces[k].attribute)
            ++count;
        batches.push_back({k, count});
        widest = std::max(widest, count);
        k += count;
    }
    MappedBuffer buffers(2 * widest * largest);
    if (!buffers.get())
        return false;
    const auto slot = [&](std::size_t batch, std::size_t j) {
        return buffers.get() + (batch & 1) * widest * largest + j * largest;
    };
    const auto readBatch = [&](std::size_t batch) {
        for (std::size_t j = 0; j < batches[batch].count; ++j)
            if (!read(slot(batch, j), pieces[batches[batch].start + j].bytes))
                return false;
        return true;
    };
    if (!readBatch(0))
        return false;
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        bool readOk = true;
        runner(1 + batches[batch].count, [&](std::size_t task) {
            if (task == 0) {
                readOk = batch + 1 >= batches.size() || readBatch(batch + 1);
                return;
            }
            const Piece& p = pieces[batches[batch].start + task - 1];
            sink.chunk(p.attribute, p.first, p.count, slot(batch, task - 1));
        });
        if (!readOk)
            return false;
    }
    return true;
}

// Reports the input of one stream that a reader has gone past, in whole aligned blocks.
class ConsumedInput
{
public:
    ConsumedInput(const std::uint8_t* start, const InputRelease& release) : m_release(release)
    {
        m_next = alignDown(start + kInputReleaseBlock - 1);
    }
    void readUpTo(const std::uint8_t* position)
    {
        if (!m_release)
            return;
        const std::uint8_t* end = alignDown(position);
        if (end > m_next) {
            m_release(m_next, std::size_t(end - m_next));
            m_next = end;
        }
    }

private:
    static const std::uint8_t* alignDown(const std::uint8_t* p)
    {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
        return reinterpret_cast<const std::uint8_t*>(a & ~std::uintptr_t(kInputReleaseBlock - 1));
    }
    const InputRelease& m_release;
    const std::uint8_t* m_next;
};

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

enum class InflateEnd { StreamEnded, InputEnded, Broken };

// A gzip stream read piece by piece into caller memory. The inflater works in small pieces into
// buffers that stay in cache, about twice as fast as zlib on splat data; the gzip trailer (CRC-32 and
// length) is checked at the end of the stream.
class Inflater
{
public:
    Inflater(const std::uint8_t* data, std::size_t size) : m_state(new (std::nothrow) inflate_state), m_next(data), m_left(size)
    {
        if (m_state) {
            isal_inflate_init(m_state.get());
            m_state->crc_flag = ISAL_GZIP;
        }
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

    bool ok() const { return m_state != nullptr; }
    // Whether the deflate data has ended and the gzip trailer is being read.
    bool inTrailer() const
    {
        return m_state && (m_state->block_state == ISAL_BLOCK_INPUT_DONE || m_state->block_state == ISAL_CHECKSUM_CHECK);
    }
    // The first input byte not yet consumed.
    const std::uint8_t* position() const { return m_state && m_state->avail_in ? m_state->next_in : m_next; }

    // Inflates what is left, counting the bytes: whether the stream ended, ran out of input or broke.
    InflateEnd skipToEnd(std::uint64_t& produced)
    {
        std::uint8_t scratch[1 << 16];
        while (!m_ended) {
            std::size_t n = 0;
            if (!step(scratch, sizeof scratch, n))
                return m_broken || m_left > 0 || m_state->avail_in > 0 ? InflateEnd::Broken : InflateEnd::InputEnded;
            produced += n;
        }
        return InflateEnd::StreamEnded;
    }

private:
    // One inflate call into out[0..capacity); produced tells how much it wrote. False when the stream
    // is corrupt (m_broken) or its input ends before the stream does.
    bool step(std::uint8_t* out, std::size_t capacity, std::size_t& produced)
    {
        produced = 0;
        if (!m_state || m_ended || m_broken)
            return false;
        if (m_state->avail_in == 0 && m_left > 0) {
            const std::size_t take = std::min<std::size_t>(m_left, UINT32_MAX);
            m_state->next_in = const_cast<std::uint8_t*>(m_next);
            m_state->avail_in = std::uint32_t(take);
            m_next += take;
            m_left -= take;
        }
        const std::uint32_t availableIn = m_state->avail_in;
        m_state->next_out = out;
        m_state->avail_out = std::uint32_t(std::min<std::size_t>(capacity, UINT32_MAX));
        const int rc = isal_inflate(m_state.get());
        produced = std::min<std::size_t>(capacity, UINT32_MAX) - m_state->avail_out;
        if (rc != ISAL_DECOMP_OK) {
            m_broken = true;
            return false;
        }
        if (m_state->block_state == ISAL_BLOCK_FINISH) {
            m_ended = true;
            return true;
        }
        // No progress: the input is used up (truncated) while the stream goes on.
        return produced > 0 || m_state->avail_in != availableIn;
    }

    std::unique_ptr<inflate_state> m_state;
    const std::uint8_t* m_next;
    std::size_t m_left;
    bool m_ended = false;
    bool m_broken = false;
};

bool decodeLegacy(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner,
                  const InputRelease& release)
{
    Inflater inflater(data, size);
    ConsumedInput consumed(data, release);
    std::uint8_t raw[kLegacyHeaderSize];
    if (!inflater.ok() || !inflater.read(raw, sizeof raw))
        return false;
    if (readU32(raw) != kMagic)
        return false;
    const Header h = readHeader(raw);
    if (h.version < 1 || h.version > 3 || !plausibleHeader(h))
        return false;
    const ArraySizes sizes = arraySizes(h);
    if (kLegacyHeaderSize + sizes.total() > saturatingMul(size, kDeflateRatio) + kRatioSlack)
        return false;
    if (!sink.begin(infoOf(h)))
        return false;
    std::vector<Piece> pieces;
    for (int i = 0; i < 6; ++i)
        appendPieces(pieces, i, h);
    const auto read = [&inflater, &consumed](std::uint8_t* out, std::size_t n) {
        const bool ok = inflater.read(out, n);
        consumed.readUpTo(inflater.position());
        return ok;
    };
    if (!deliver(pieces, sink, runner, read))
        return false;
    if (h.flags & kFlagExtensions) {
        std::vector<std::uint8_t> extensions;
        return inflater.readToEnd(&extensions, kMaxLegacyExtensionBytes)
               && validExtensionRecords(extensions.data(), extensions.size());
    }
    return inflater.readToEnd(nullptr, 0);
}

// One zstd stream (one or more frames) read piece by piece.
class ZstdReader
{
public:
    ZstdReader(ZSTD_DCtx* context, const std::uint8_t* data, std::size_t size) : m_context(context)
    {
        ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
        m_in = {data, size, 0};
    }

    // Fills exactly n bytes; false when the stream ends early or is corrupt.
    bool read(std::uint8_t* out, std::size_t n)
    {
        ZSTD_outBuffer buffer{out, n, 0};
        while (buffer.pos < buffer.size) {
            const std::size_t in = m_in.pos, produced = buffer.pos;
            m_last = ZSTD_decompressStream(m_context, &buffer, &m_in);
            if (ZSTD_isError(m_last) || (m_in.pos == in && buffer.pos == produced))
                return false;
        }
        return true;
    }

    // The first input byte not yet consumed.
    const std::uint8_t* position() const { return static_cast<const std::uint8_t*>(m_in.src) + m_in.pos; }

    // True when the stream holds nothing more: its frames are complete and all its bytes consumed.
    bool finish()
    {
        std::uint8_t extra;
        while (m_last != 0 || m_in.pos < m_in.size) {
            ZSTD_outBuffer buffer{&extra, 1, 0};
            const std::size_t in = m_in.pos;
            m_last = ZSTD_decompressStream(m_context, &buffer, &m_in);
            if (ZSTD_isError(m_last) || buffer.pos > 0 || (m_in.pos == in && (m_last != 0 || m_in.pos < m_in.size)))
                return false;
        }
        return true;
    }

private:
    ZSTD_DCtx* m_context;
    ZSTD_inBuffer m_in{};
    std::size_t m_last = 1;
};

bool decodeStreams(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner,
                   const InputRelease& release)
{
    if (size < kHeaderV4Size)
        return false;
    const Header h = readHeader(data);
    const std::uint32_t numStreams = data[15];
    const std::uint64_t tocOffset = readU32(data + 16);
    if (h.version != 4 || !plausibleHeader(h))
        return false;
    const ArraySizes sizes = arraySizes(h);
    const std::uint32_t expectedStreams = sizes.bytes[5] > 0 ? 6 : 5;
    if (numStreams != expectedStreams || tocOffset < kHeaderV4Size || tocOffset > size
        || std::uint64_t(numStreams) * 16 > size - tocOffset)
        return false;
    if ((h.flags & kFlagExtensions)
        && !validExtensionRecords(data + kHeaderV4Size, std::size_t(tocOffset - kHeaderV4Size)))
        return false;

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
            return false;
        streams[i] = {offset, compressed};
        offset += compressed;
    }

    if (!sink.begin(infoOf(h)))
        return false;
    // One context per stream, so that the streams can be decoded at the same time.
    bool ok[6] = {};
    const auto decodeStream = [&](std::size_t i) {
        std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
        if (!context)
            return;
        std::vector<Piece> pieces;
        appendPieces(pieces, int(i), h);
        ZstdReader reader(context.get(), data + streams[i].offset, std::size_t(streams[i].compressed));
        ConsumedInput consumed(data + streams[i].offset, release);
        const auto read = [&reader, &consumed](std::uint8_t* out, std::size_t n) {
            const bool ok = reader.read(out, n);
            consumed.readUpTo(reader.position());
            return ok;
        };
        ok[i] = deliver(pieces, sink, runner, read) && reader.finish();
    };
    if (runner) {
        runner(numStreams, decodeStream);
    } else {
        for (std::uint32_t i = 0; i < numStreams; ++i)
            decodeStream(i);
    }
    return std::all_of(ok, ok + numStreams, [](bool b) { return b; });
}

} // namespace

std::size_t bytesPerPoint(Attribute attribute, int version, int shDegree)
{
    switch (attribute) {
    case Attribute::Positions: return version == 1 ? 6 : 9;
    case Attribute::Alphas: return 1;
    case Attribute::Colors: return 3;
    case Attribute::Scales: return 3;
    case Attribute::Rotations: return version >= 3 ? 4 : 3;
    case Attribute::Sh: return 3 * std::size_t(shCoefficientsForDegree(shDegree));
    }
    return 0;
}

bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner,
                     const InputRelease& release)
{
    if (!data || size < 4)
        return false;
    if (data[0] == 0x1f && data[1] == 0x8b)
        return decodeLegacy(data, size, sink, runner, release);
    if (readU32(data) == kMagic)
        return decodeStreams(data, size, sink, runner, release);
    return false;
}

bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink, const ParallelRunner& runner)
{
    return decodeSpzChunks(data, size, sink, runner, InputRelease());
}

bool decodeSpzChunks(const std::uint8_t* data, std::size_t size, ChunkSink& sink)
{
    return decodeSpzChunks(data, size, sink, ParallelRunner());
}

bool readSpzInfo(const std::uint8_t* data, std::size_t size, SpzInfo& info)
{
    // Stops at begin(), which comes after every check that needs no stream data.
    class HeaderSink : public ChunkSink
    {
    public:
        bool begin(const SpzInfo& header) override
        {
            info = header;
            seen = true;
            return false;
        }
        void chunk(Attribute, std::size_t, std::size_t, const std::uint8_t*) override {}
        SpzInfo info;
        bool seen = false;
    } sink;
    decodeSpzChunks(data, size, sink);
    if (sink.seen)
        info = sink.info;
    return sink.seen;
}

std::string describeSpzTruncation(const std::uint8_t* data, std::size_t size)
{
    const auto ends = [size](const char* what, std::uint64_t expected) {
        return "the file ends after " + std::to_string(size) + " bytes; " + what + " " + std::to_string(expected);
    };
    if (!data || size < 4)
        return {};
    if (readU32(data) == kMagic) {
        if (size < kHeaderV4Size)
            return ends("its header needs", kHeaderV4Size);
        const std::uint64_t tocEnd = std::uint64_t(readU32(data + 16)) + std::uint64_t(data[15]) * 16;
        if (tocEnd > size)
            return ends("its stream table ends at", tocEnd);
        std::uint64_t expected = tocEnd;
        for (std::uint32_t i = 0; i < data[15]; ++i) {
            const std::uint64_t compressed = readU64(data + readU32(data + 16) + std::size_t(i) * 16);
            if (compressed > std::numeric_limits<std::uint64_t>::max() - expected)
                return {};
            expected += compressed;
        }
        return expected > size ? ends("its stream table gives", expected) : std::string();
    }
    if (data[0] != 0x1f || data[1] != 0x8b)
        return {};
    // A gzip set: inflated to the end of its input; cut short when the input ends before the stream does.
    Inflater inflater(data, size);
    std::uint8_t raw[kLegacyHeaderSize];
    std::uint64_t expected = 0;
    if (inflater.ok() && inflater.read(raw, sizeof raw) && readU32(raw) == kMagic)
        expected = kLegacyHeaderSize + arraySizes(readHeader(raw)).total();
    std::uint64_t inflated = 0;
    const InflateEnd end = inflater.skipToEnd(inflated);
    if (end != InflateEnd::InputEnded)
        return {};
    if (inflater.inTrailer())
        return "the gzip stream stops after " + std::to_string(size) + " bytes, inside the CRC-32 and length that end it";
    std::string text = "the gzip stream stops after " + std::to_string(size) + " bytes, inflated to " +
                       std::to_string(inflated + (expected ? kLegacyHeaderSize : 0)) + " bytes";
    if (expected)
        text += " of the " + std::to_string(expected) + " its header gives";
    return text;
}

namespace {

// Collects the chunks into the arrays of a packed set.
class PackedSink : public ChunkSink
{
public:
    explicit PackedSink(PackedGaussians& packed) : m_packed(packed) {}

    bool begin(const SpzInfo& info) override
    {
        m_info = info;
        const std::size_t n = std::size_t(info.numPoints);
        try {
            for (int i = 0; i < 6; ++i)
                array(Attribute(i)) = ByteArray(n * bytesPerPoint(Attribute(i), info.version, info.shDegree));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void chunk(Attribute attribute, std::size_t first, std::size_t count, const std::uint8_t* bytes) override
    {
        const std::size_t perPoint = bytesPerPoint(attribute, m_info.version, m_info.shDegree);
        std::memcpy(array(attribute).data() + first * perPoint, bytes, count * perPoint);
    }

    const SpzInfo& info() const { return m_info; }

private:
    ByteArray& array(Attribute a)
    {
        ByteArray* arrays[6] = {&m_packed.positions, &m_packed.alphas, &m_packed.colors,
                                &m_packed.scales, &m_packed.rotations, &m_packed.sh};
        return *arrays[int(a)];
    }

    PackedGaussians& m_packed;
    SpzInfo m_info;
};

} // namespace

PackedGaussians loadSpzPacked(const std::uint8_t* data, std::size_t size)
{
    PackedGaussians packed;
    PackedSink sink(packed);
    if (!decodeSpzChunks(data, size, sink))
        return {};
    const SpzInfo& info = sink.info();
    packed.version = info.version;
    packed.numPoints = info.numPoints;
    packed.shDegree = info.shDegree;
    packed.fractionalBits = info.fractionalBits;
    packed.antialiased = info.antialiased;
    return packed;
}

} // namespace spz
