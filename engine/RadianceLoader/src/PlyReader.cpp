/*
 * Reads 3D Gaussian-splat PLY files: it maps a file read-only, parses its text header into a
 * PlyHeader of property offsets, and turns vertex records into splat arrays or payload words.
 * Every read of mapped bytes runs under a per-thread SIGBUS guard, so a file that shrinks while
 * mapped makes a call fail instead of ending the process. Header parsing works on a growing
 * prefix: parseHeaderPrefix answers NeedMore until end_header is seen or the header bound is
 * reached, then walkHeader checks the properties. The vertex passes then read records in place,
 * block by block, checking for cancellation between blocks.
 */
#include <RadianceLoader/PlyReader.h>

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/TilesetDocument.h>

#include "ShPacking.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radiance {

// ---- Mapping and guarded reads --------------------------------------------------------------------

namespace {

// One guarded region on one thread: a bus fault at an address in [begin, end) returns through
// jump; a fault anywhere else is not this region's.
struct GuardFrame
{
    sigjmp_buf jump;
    const char* begin;
    const char* end;
};

// The calling thread's active guard frame, or null when none is active; it is thread-local, so
// guarded reads on several threads never see each other's frames.
thread_local GuardFrame* t_guard = nullptr;
// The SIGBUS action that was in place before installBusGuard ran, used for faults that no frame
// claims.
struct sigaction g_previousBusAction;
std::once_flag g_guardInstalled;

// A fault is claimed only when this thread has a frame and the faulting address lies in its range;
// the frame is cleared before the jump, so a later fault cannot return into a call that has
// already ended.
void onBusError(int signal, siginfo_t* info, void* context)
{
    GuardFrame* frame = t_guard;
    const char* address = info ? static_cast<const char*>(info->si_addr) : nullptr;
    if (frame && address >= frame->begin && address < frame->end) {
        t_guard = nullptr;
        siglongjmp(frame->jump, 1);
    }
    // Not ours: hand it to whoever handled SIGBUS before.
    if (g_previousBusAction.sa_flags & SA_SIGINFO) {
        // A previous SA_SIGINFO handler gets the full arguments; one with a null function falls
        // through to the default action below.
        if (g_previousBusAction.sa_sigaction) {
            g_previousBusAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN) {
        // A previous plain handler is called; SIG_DFL and SIG_IGN fall through, the default action
        // is restored and the signal is raised again.
        g_previousBusAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

// Installs the handler once per process and keeps the old action; SA_NODEFER leaves SIGBUS
// unblocked inside the handler, so jumping out of it leaves no signal blocked.
void installBusGuard()
{
    std::call_once(g_guardInstalled, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

} // namespace

// Copies size bytes out of a mapping and returns false when a source page faulted, in which case
// destination may hold part of the bytes. Zero bytes succeed without touching either side or
// installing the handler.
bool readMappedBytes(void* destination, const void* source, std::size_t size)
{
    if (size == 0)
        return true;
    installBusGuard();
    GuardFrame frame;
    frame.begin = static_cast<const char*>(source);
    frame.end = frame.begin + size;
    // The second argument 1 saves the signal mask, which the jump back restores; a fault returns
    // here with a nonzero value.
    if (sigsetjmp(frame.jump, 1) != 0)
        return false;
    // The fences keep the compiler from dropping or moving the guard around the copy.
    t_guard = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(destination, source, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Cleared on the normal path as well, so a later fault on this thread outside a guarded call
    // is passed on.
    t_guard = nullptr;
    return true;
}

// Opens path as a regular file and maps all of it read-only and shared. On failure, error tells
// why and the object stays closed; close runs first, so opening again releases an earlier mapping.
bool PlyMappedFile::open(const std::string& path, std::string& error)
{
    close();
    const std::string name = toValidUtf8(pathToUtf8(pathFromUtf8(path).filename()));
    struct stat info {};
    bool notRegular = false;
    const int fd = openRegularFile(path, info, &notRegular);
    if (fd < 0) {
        error = "failed to open PLY file";
        if (notRegular)
            error += ": " + name + " is not a regular file";
        return false;
    }
    // An empty file is refused here because a mapping needs at least one byte; the descriptor is
    // closed on every failure path before returning.
    if (info.st_size <= 0) {
        ::close(fd);
        error = "failed to query PLY file size: " + name + " is empty";
        return false;
    }
    // A shared mapping follows the file on disk, so pages past a later truncation fault with
    // SIGBUS; the guarded reads in this file handle that case.
    void* view = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        error = "failed to map PLY file";
        return false;
    }
    // The descriptor stays open alongside the mapping and is released by close.
    m_fd = fd;
    m_view = static_cast<const std::uint8_t*>(view);
    m_size = info.st_size;
    m_name = name;
    return true;
}

// Unmaps and closes whatever is held and resets every member, so a second call, or a call on an
// object that was never opened, does nothing.
void PlyMappedFile::close()
{
    if (m_view)
        ::munmap(const_cast<std::uint8_t*>(m_view), std::size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_view = nullptr;
    m_size = 0;
    m_name.clear();
}

// ---- Header -----------------------------------------------------------------------------------------

namespace {

// One header line as a range into the copied bytes, without its terminator; it is valid only while
// those bytes live.
struct Line
{
    const char* begin;
    const char* end;
};

// Blanks separate tokens; line terminators are not blanks, because they end lines in
// splitPlyHeaderLines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Returns at most `most` blank-separated tokens from the start of the line and reads nothing past
// them. For "property float x y" with most 3, the result is property, float, x.
std::vector<std::string> tokens(const Line& line, std::size_t most)
{
    std::vector<std::string> out;
    const char* p = line.begin;
    while (p < line.end && out.size() < most) {
        while (p < line.end && isBlank(*p))
            ++p;
        const char* start = p;
        while (p < line.end && !isBlank(*p))
            ++p;
        if (p > start)
            out.emplace_back(start, p);
    }
    return out;
}

// True when the line's first token is exactly word, after any leading blanks: "ply" matches "ply"
// and "  ply " but not "plyx".
bool firstTokenIs(const Line& line, const char* word)
{
    const char* p = line.begin;
    while (p < line.end && isBlank(*p))
        ++p;
    const std::size_t n = std::strlen(word);
    return std::size_t(line.end - p) >= n && std::memcmp(p, word, n) == 0
           && (p + n == line.end || isBlank(p[n]));
}

enum class SplitResult { Found, NotFound, NeedMore };

// Lines up to and including the "end_header" one; dataOffset after its terminator. NeedMore when the
// answer depends on bytes past size (the bytes are a prefix of a file of fileSize bytes).
SplitResult splitPlyHeaderLines(const char* bytes, std::size_t size, std::uint64_t fileSize,
                                std::vector<Line>& lines, std::uint64_t& dataOffset)
{
    lines.clear();
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // A line that reaches the end of the prefix while the file goes on may continue past it,
        // so the caller must supply more bytes; at the true end of the file an unterminated last
        // line still counts.
        if (end == size && size < fileSize)
            return SplitResult::NeedMore;
        const Line line{bytes + pos, bytes + end};
        std::size_t next = end;
        if (end < size) {
            // A '\r' as the prefix's last byte may be the first half of "\r\n", and without the
            // next byte the start of the following line is unknown.
            if (bytes[end] == '\r' && end + 1 == size && size < fileSize)
                return SplitResult::NeedMore;
            // Terminators are "\r\n", a lone '\r' or a lone '\n'; for "end_header\r\n" starting at
            // offset 90, dataOffset becomes 102.
            next = (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') ? end + 2 : end + 1;
        }
        lines.push_back(line);
        if (firstTokenIs(line, "end_header")) {
            dataOffset = next;
            return SplitResult::Found;
        }
        pos = next;
    }
    // When no end_header is in the prefix, the answer is NotFound only if the prefix is the whole
    // file.
    return size < fileSize ? SplitResult::NeedMore : SplitResult::NotFound;
}

// Both the classic and the sized spelling of each PLY type name are accepted; anything else is
// Unknown, which walkHeader rejects.
PlyScalarType plyScalarTypeFromName(const std::string& name)
{
    static const struct { const char* a; const char* b; PlyScalarType type; } table[] = {
        {"char", "int8", PlyScalarType::Int8},       {"uchar", "uint8", PlyScalarType::UInt8},
        {"short", "int16", PlyScalarType::Int16},    {"ushort", "uint16", PlyScalarType::UInt16},
        {"int", "int32", PlyScalarType::Int32},      {"uint", "uint32", PlyScalarType::UInt32},
        {"float", "float32", PlyScalarType::Float32}, {"double", "float64", PlyScalarType::Float64},
    };
    for (const auto& row : table)
        if (name == row.a || name == row.b)
            return row.type;
    return PlyScalarType::Unknown;
}

std::uint32_t plyScalarSize(PlyScalarType type)
{
    // Byte sizes indexed by the type's enum value; walkHeader only asks for types the name table
    // returned, never Unknown.
    static const std::uint32_t sizes[] = {1, 1, 2, 2, 4, 4, 4, 8, 0};
    return sizes[int(type)];
}

// The index after prefix, read like strtol (leading blanks and a sign, trailing text ignored), within
// [0, limit]; -1 when name does not match.
int matchIndexedPlyName(const std::string& name, const char* prefix, long limit)
{
    // Examples: "f_dc_1" with limit 2 gives 1, and "f_dc_2abc" gives 2 since trailing text is
    // ignored; "scale_3" with limit 2 and "rot_-1" give -1.
    const std::size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0)
        return -1;
    const char* rest = name.c_str() + n;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(rest, &end, 10);
    // Values outside int range are refused before the cast; the limit keeps dc and scale indices
    // in 0..2 and rot indices in 0..3, the slots walkHeader's completeness check reads.
    if (end == rest || errno == ERANGE || value < INT_MIN || value > INT_MAX || value < 0 || value > limit)
        return -1;
    return int(value);
}

enum class GaussianField { None, X, Y, Z, Opacity, Dc, Rest, Scale, Rot };

// Classifies a vertex property name and sets index for the indexed kinds; none of the four
// prefixes is a prefix of another, so the order of the tests does not change the answer.
GaussianField isGaussianPlyProperty(const std::string& name, int& index)
{
    index = 0;
    if (name == "x") return GaussianField::X;
    if (name == "y") return GaussianField::Y;
    if (name == "z") return GaussianField::Z;
    if (name == "opacity") return GaussianField::Opacity;
    if ((index = matchIndexedPlyName(name, "f_dc_", 2)) >= 0) return GaussianField::Dc;
    if ((index = matchIndexedPlyName(name, "f_rest_", INT_MAX)) >= 0) return GaussianField::Rest;
    if ((index = matchIndexedPlyName(name, "scale_", 2)) >= 0) return GaussianField::Scale;
    if ((index = matchIndexedPlyName(name, "rot_", 3)) >= 0) return GaussianField::Rot;
    return GaussianField::None;
}

// f_rest indices past the largest valid count can never complete a valid header.
constexpr int kMaxRestProperties = 45;

// Stores a Gaussian property's byte offset within its record. f_rest slots grow on demand and gaps
// are filled with -1, which the completeness check later refuses; an f_rest index of 45 or more
// only sets restOutOfRange.
void recordGaussianPropertyOffset(PlyHeader& header, GaussianField field, int index, std::int32_t offset,
                                  bool& restOutOfRange)
{
    switch (field) {
    case GaussianField::X: header.xOffset = offset; break;
    case GaussianField::Y: header.yOffset = offset; break;
    case GaussianField::Z: header.zOffset = offset; break;
    case GaussianField::Opacity: header.opacityOffset = offset; break;
    case GaussianField::Dc: header.dcOffsets[index] = offset; break;
    case GaussianField::Scale: header.scaleOffsets[index] = offset; break;
    case GaussianField::Rot: header.rotOffsets[index] = offset; break;
    case GaussianField::Rest:
        if (index >= kMaxRestProperties) {
            restOutOfRange = true;
            break;
        }
        if (header.restOffsets.size() <= std::size_t(index))
            header.restOffsets.resize(std::size_t(index) + 1, -1);
        header.restOffsets[std::size_t(index)] = offset;
        break;
    case GaussianField::None: break;
    }
}

// Three numbers between the first "[" after the key's first occurrence and the next "]".
bool readMetaTriplet(const Line& line, const char* key, double out[3])
{
    // For a comment such as meta {"min":[-1, 0, +2.5], ...}, commas become blanks and each number
    // is read with from_chars; a leading '+' is skipped first because from_chars does not accept
    // one.
    const std::string text(line.begin, line.end);
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t open = text.find('[', at);
    if (open == std::string::npos)
        return false;
    const std::size_t close = text.find(']', open);
    if (close == std::string::npos)
        return false;
    std::string inner = text.substr(open + 1, close - open - 1);
    std::replace(inner.begin(), inner.end(), ',', ' ');
    const char* p = inner.data();
    const char* end = p + inner.size();
    int read = 0;
    while (true) {
        while (p < end && (isBlank(*p) || *p == '\n' || *p == '\r'))
            ++p;
        if (p == end)
            break;
        // A fourth number makes the triplet invalid, and so does having fewer than three.
        if (read == 3)
            return false;
        if (*p == '+')
            ++p;
        const auto result = std::from_chars(p, end, out[read]);
        // A number must be followed by a blank or the end of the brackets, so "1x" fails rather
        // than reading 1.
        if (result.ec != std::errc() || (result.ptr < end && !isBlank(*result.ptr)))
            return false;
        p = result.ptr;
        ++read;
    }
    return read == 3;
}

// Bounds are kept only when all six values are finite and no axis has min above max; a flat box,
// with min equal to max, passes.
bool validBox(const double box[6])
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(box[i]))
            return false;
    return box[3] >= box[0] && box[4] >= box[1] && box[5] >= box[2];
}

// Messages may quote header tokens: bytes that are not UTF-8 are replaced.
bool plyFail(std::string& error, const std::string& message)
{
    error = toValidUtf8(message);
    return false;
}

// subject names the file in messages.
bool walkHeader(const std::vector<Line>& lines, std::uint64_t dataOffset, std::uint64_t fileSize,
                const std::string& subject, PlyHeader& header, std::string& error)
{
    // Walks the header lines once while tracking the vertex element's record layout, then checks
    // that a complete 3DGS property set was seen and that the declared vertices fit in the file.
    bool magic = false;
    bool formatOk = false;
    bool inVertex = false;
    bool restOutOfRange = false;
    bool vertexSeen = false;
    std::uint64_t recordOffset = 0;
    header.dataOffset = dataOffset;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (firstTokenIs(line, "ply")) {
            // magic holds only when the "ply" line is the header's first line.
            magic = (i == 0);
            continue;
        }
        if (firstTokenIs(line, "format")) {
            const auto t = tokens(line, 2);
            // Only binary little-endian data is accepted; ascii and big-endian headers fail once
            // the walk is done.
            formatOk = t.size() >= 2 && t[1] == "binary_little_endian";
            continue;
        }
        if (firstTokenIs(line, "comment")) {
            const auto t = tokens(line, 2);
            double lo[3], hi[3];
            // Bounds come from a "comment meta" line that holds both "min" and "max" triplets; a
            // malformed one is ignored rather than failing the header.
            if (t.size() >= 2 && t[1] == "meta" && readMetaTriplet(line, "\"min\"", lo)
                && readMetaTriplet(line, "\"max\"", hi)) {
                const double box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
                if (validBox(box)) {
                    std::copy(box, box + 6, header.bounds);
                    header.hasBounds = true;
                }
            }
            continue;
        }
        if (firstTokenIs(line, "element")) {
            const auto t = tokens(line, 3);
            // Properties belong to the current element, so property lines after a non-vertex
            // element are skipped until the next element line.
            inVertex = t.size() >= 2 && t[1] == "vertex";
            if (inVertex) {
                // Offsets already recorded belong to the first element's records.
                if (vertexSeen)
                    return plyFail(error, "PLY header has more than one vertex element");
                vertexSeen = true;
                std::uint64_t count = 0;
                // The count must start with digits: from_chars stops at the first non-digit, so
                // "12abc" still reads 12, while a missing third token fails.
                const auto r = t.size() >= 3 ? std::from_chars(t[2].data(), t[2].data() + t[2].size(), count)
                                             : std::from_chars_result{nullptr, std::errc::invalid_argument};
                if (r.ec != std::errc())
                    return plyFail(error, "PLY vertex element is missing count");
                header.vertexCount = count;
                recordOffset = 0;
            }
            continue;
        }
        // Each vertex property moves the record offset on by its scalar size, Gaussian or not, so
        // the offsets match the binary layout of one record.
        if (inVertex && firstTokenIs(line, "property")) {
            const auto t = tokens(line, 3);
            const std::string type = t.size() >= 2 ? t[1] : std::string();
            if (type == "list")
                return plyFail(error, "PLY vertex list properties are not supported");
            const PlyScalarType scalar = plyScalarTypeFromName(type);
            if (scalar == PlyScalarType::Unknown)
                return plyFail(error, "unknown PLY scalar property type: " + type);
            const std::string name = t.size() >= 3 ? t[2] : std::string();
            // Offsets are stored as int32; a record that has grown past that range cannot be
            // addressed, and the header is refused with the missing-properties message.
            if (recordOffset > std::uint64_t(INT32_MAX))
                return plyFail(error, "PLY header is missing required 3DGS properties");
            int index = 0;
            const GaussianField field = isGaussianPlyProperty(name, index);
            if (field != GaussianField::None) {
                // Every Gaussian field is read later as a 4-byte float, so any other type is
                // refused here.
                if (scalar != PlyScalarType::Float32)
                    return plyFail(error, "3DGS PLY property must be float32: " + name);
                recordGaussianPropertyOffset(header, field, index, std::int32_t(recordOffset), restOutOfRange);
            }
            header.vertexProperties.push_back({name, scalar, std::uint32_t(recordOffset)});
            recordOffset += plyScalarSize(scalar);
        }
    }
    // The stride is the sum of the property sizes; for example, 62 float32 properties give 248
    // bytes.
    header.vertexStride = std::uint32_t(std::min<std::uint64_t>(recordOffset, UINT32_MAX));

    if (!magic)
        return plyFail(error, "PLY magic header not found");
    if (!formatOk)
        return plyFail(error, "3DGS loader only supports binary_little_endian PLY payloads");
    // Complete means a nonzero count and stride, plus offsets for x, y, z, opacity, three f_dc,
    // three scale and four rot.
    bool complete = header.vertexCount != 0 && header.vertexStride != 0 && !restOutOfRange
                    && header.xOffset >= 0 && header.yOffset >= 0 && header.zOffset >= 0
                    && header.opacityOffset >= 0;
    for (int c = 0; c < 3; ++c)
        complete = complete && header.dcOffsets[c] >= 0 && header.scaleOffsets[c] >= 0;
    for (int c = 0; c < 4; ++c)
        complete = complete && header.rotOffsets[c] >= 0;
    for (std::int32_t offset : header.restOffsets)
        complete = complete && offset >= 0;
    const std::size_t rest = header.restOffsets.size();
    // f_rest must form a run without gaps of 0, 9, 24 or 45 slots (3 channels × 0, 3, 8 or 15
    // coefficients); f_rest_0..f_rest_9 makes 10 and is refused.
    complete = complete && (rest == 0 || rest == 9 || rest == 24 || rest == 45);
    if (!complete)
        return plyFail(error, "PLY header is missing required 3DGS properties");
    // Dividing keeps count × stride from overflowing: a 1000-byte file with 200 header bytes and
    // stride 248 holds at most 800 / 248 = 3 vertices. Trailing bytes after the records are
    // allowed.
    if (dataOffset > fileSize || header.vertexCount > (fileSize - dataOffset) / header.vertexStride)
        return plyFail(error, "PLY vertex buffer exceeds file size: " + subject + " holds " + std::to_string(fileSize) +
                                  " bytes; its header gives " + std::to_string(header.vertexCount) + " vertices of " +
                                  std::to_string(header.vertexStride) + " bytes after " + std::to_string(dataOffset) +
                                  " header bytes");
    // The degree follows from the f_rest count: 9 gives 1, 24 gives 2, 45 gives 3, and none gives
    // 0.
    header.shDegree = rest == 9 ? 1 : rest == 24 ? 2 : rest == 45 ? 3 : 0;
    header.valid = true;
    return true;
}

enum class MagicResult { Present, Absent, NeedMore };

// Whether the first line's first token is "ply" (blanks may come before it), from a prefix of size
// bytes of a file of fileSize bytes.
MagicResult checkPlyMagic(const char* bytes, std::size_t size, std::uint64_t fileSize)
{
    std::size_t p = 0;
    while (p < size && isBlank(bytes[p]))
        ++p;
    const std::size_t left = size - p;
    // Only the bytes present are compared, so a short prefix that agrees so far is decided below.
    if (std::memcmp(bytes + p, "ply", std::min<std::size_t>(left, 3)) != 0)
        return MagicResult::Absent;
    // A 2-byte prefix "pl" of a longer file is NeedMore, while a whole file that is exactly "ply"
    // is Present.
    if (left <= 3)
        return size < fileSize ? MagicResult::NeedMore : left == 3 ? MagicResult::Present : MagicResult::Absent;
    // "ply" must end its token, so a blank or a line end must follow it; "plyx" is Absent.
    const char after = bytes[p + 3];
    return after == '\n' || after == '\r' || isBlank(after) ? MagicResult::Present : MagicResult::Absent;
}

// The header of a prefix of size bytes of a file of fileSize bytes; split is NeedMore when the answer
// depends on bytes past the prefix. subject names the file in messages.
bool parseHeaderPrefix(const char* bytes, std::size_t size, std::uint64_t fileSize, const std::string& subject,
                       SplitResult& split, PlyHeader& header, std::string& error)
{
    split = SplitResult::NotFound;
    switch (checkPlyMagic(bytes, size, fileSize)) {
    case MagicResult::NeedMore:
        split = SplitResult::NeedMore;
        return false;
    case MagicResult::Absent: {
        // What the first line holds (the body of a PLY with a damaged magic is binary, its header text).
        std::size_t line = 0;
        // For an absent magic, the message describes at most the first 4096 bytes of the first
        // line.
        const std::size_t most = std::min<std::size_t>(size, 4096);
        while (line < most && bytes[line] != '\n' && bytes[line] != '\r')
            ++line;
        const std::size_t sample = line < most ? line : most;
        return plyFail(error, "PLY magic header not found: " + subject + " holds " +
                                  (sample == 0 ? std::string("an empty first line")
                                               : describeFileStart(reinterpret_cast<const std::uint8_t*>(bytes), sample)));
    }
    case MagicResult::Present: break;
    }
    std::vector<Line> lines;
    std::uint64_t dataOffset = 0;
    // With the magic present, the header is split into lines; NeedMore passes up so the caller can
    // read further.
    split = splitPlyHeaderLines(bytes, size, fileSize, lines, dataOffset);
    if (split == SplitResult::NeedMore)
        return false;
    if (split == SplitResult::NotFound)
        return plyFail(error, "PLY end_header not found: " + subject + " ends after " + std::to_string(fileSize) +
                                  " bytes without an end_header line");
    // The walk fills a fresh header, so header keeps its old value when the walk fails.
    PlyHeader parsed;
    if (!walkHeader(lines, dataOffset, fileSize, subject, parsed, error))
        return false;
    header = std::move(parsed);
    return true;
}

} // namespace

// Parses a header held in memory; size stands in for the file size, so NeedMore here means the
// header bound was reached without an end_header.
bool parsePlyHeaderBytes(const std::uint8_t* bytes, std::size_t size, PlyHeader& header, std::string& error)
{
    if (!bytes || size == 0)
        return plyFail(error, "PLY file is not mapped");
    // Bytes past the header bound are never looked at, as in a mapped file.
    const std::size_t prefix = std::min(size, kMaxPlyHeaderBytes);
    SplitResult split;
    if (parseHeaderPrefix(reinterpret_cast<const char*>(bytes), prefix, size, "the data", split, header, error))
        return true;
    // Shifting by 20 turns the byte bound into MiB for the message.
    if (split == SplitResult::NeedMore)
        return plyFail(error, "PLY end_header not found: the data has none in its first " +
                                  std::to_string(kMaxPlyHeaderBytes >> 20) + " MiB");
    return false;
}

bool parsePlyHeader(const PlyMappedFile& file, PlyHeader& header, std::string& error)
{
    if (!file.view() || file.size() <= 0)
        return plyFail(error, "PLY file is not mapped");
    const std::string subject = file.name().empty() ? std::string("the file") : file.name();
    // The header is copied out of the mapping in growing pieces, up to the header bound, so a file cut
    // short meanwhile gives an error instead of a fault and a large file that is no PLY costs one piece.
    const std::uint64_t fileSize = std::uint64_t(file.size());
    const std::size_t most = std::size_t(std::min<std::uint64_t>(fileSize, kMaxPlyHeaderBytes));
    std::string prefix;
    // Starts at 64 KiB and doubles, copying only the new bytes each round: a 100 KiB header takes
    // a 64 KiB read, then 64 KiB more to reach 128 KiB.
    std::size_t want = std::min<std::size_t>(most, 64 * 1024);
    while (true) {
        const std::size_t have = prefix.size();
        prefix.resize(want);
        // A fault during the copy, when the file shrank under the mapping, ends the parse with an
        // error.
        if (!readMappedBytes(&prefix[have], file.view() + have, want - have))
            return plyFail(error, "failed to read PLY file");
        SplitResult split;
        if (parseHeaderPrefix(prefix.data(), prefix.size(), fileSize, subject, split, header, error))
            return true;
        if (split != SplitResult::NeedMore)
            return false;
        // The whole bound, or the whole file, has been read and the parse still needs more.
        if (want == most)
            return plyFail(error, "PLY end_header not found: " + subject + " has none in its first " +
                                      std::to_string(kMaxPlyHeaderBytes >> 20) + " MiB");
        want = std::min(most, want * 2);
    }
}

// Case-insensitive test for a ".ply" suffix: "scan.PLY" and even ".ply" alone qualify; the path is
// not opened.
bool isPlyPath(const std::string& path)
{
    if (path.size() < 4)
        return false;
    static const char suffix[] = ".ply";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = path[path.size() - 4 + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// status stays 1 unless the file maps and its header parses, in which case it becomes 0 and
// message is emptied; on failure, message holds the open or parse error.
bool probePlySource(const std::string& path, std::int32_t& status, std::string& message)
{
    status = 1;
    if (!isPlyPath(path)) {
        message = "source is not a PLY file";
        return false;
    }
    PlyMappedFile file;
    PlyHeader header;
    if (!file.open(path, message) || !parsePlyHeader(file, header, message))
        return false;
    status = 0;
    message.clear();
    return true;
}

// Returns the degree the loader will use: data degrees outside 1..3 give 0, as does a vertex count
// above that degree's limit. For degree 1, 59652323 × 36 bytes is 2147483628, just under 2^31; 30
// million vertices at degree 2 exceed 22369621 and get degree 0.
std::int32_t effectivePlyShDegree(std::int32_t dataShDegree, std::uint64_t vertexCount)
{
    // The largest n with n × 3 × k × 4 ≤ 2^31 for k = 3, 8, 15.
    static const std::uint64_t limits[] = {0, 59652323, 22369621, 11930464};
    if (dataShDegree < 1 || dataShDegree > 3)
        return 0;
    return vertexCount > limits[dataShDegree] ? 0 : dataShDegree;
}

bool readPlyHeaderSummary(const std::string& path, PlyHeaderSummary& summary, std::string& error)
{
    // Bounds start as an inverted box, each min at the largest double and each max at its
    // negative, so a header without meta bounds yields an empty box rather than a zero one.
    summary = PlyHeaderSummary();
    const double big = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        summary.bounds[i] = big;
        summary.bounds[i + 3] = -big;
    }
    PlyMappedFile file;
    PlyHeader header;
    if (!file.open(path, error) || !parsePlyHeader(file, header, error))
        return false;
    summary.vertexCount = header.vertexCount;
    summary.dataShDegree = header.shDegree;
    summary.effectiveShDegree = effectivePlyShDegree(header.shDegree, header.vertexCount);
    if (header.hasBounds)
        std::copy(header.bounds, header.bounds + 6, summary.bounds);
    return true;
}

// ---- Vertex passes -------------------------------------------------------------------------------

namespace {

// memcpy reads a float at any byte offset of a record, aligned or not.
inline float readFloat(const std::uint8_t* record, std::int32_t offset)
{
    float value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Clamps to [0, 1]; NaN fails both tests and becomes 1.
inline float clamp01(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : (v < 0.0f ? 0.0f : 1.0f); }

// Runs work(), which reads the mapped bytes in [begin, end) in place; false (instead of a SIGBUS
// crash) when those pages went away because the file shrank. work must not allocate or own
// anything: a fault leaves it without unwinding. The handler runs with SA_NODEFER, so the signal
// mask needs no restoring and the jump buffer saves none (no system call per guarded block).
template <class Work>
bool runGuarded(const std::uint8_t* begin, const std::uint8_t* end, Work&& work)
{
    installBusGuard();
    GuardFrame frame;
    frame.begin = reinterpret_cast<const char*>(begin);
    frame.end = reinterpret_cast<const char*>(end);
    // A fault inside the range comes back here with a nonzero value, and the pass reports the
    // records as unreadable.
    if (sigsetjmp(frame.jump, 0) != 0)
        return false;
    t_guard = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    work();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

// Where one splat's converted values go: the arrays (SH as float triplets) or payload words (SH
// packed, 16 words per splat, for the payload's degree).
struct GatherTargets
{
    float* positions = nullptr;      // 3 per splat
    float* colors = nullptr;         // 4 per splat
    float* scaleRotations = nullptr; // 7 per splat
    float* sh = nullptr;             // 3 × kept per splat, or null
    unsigned char* packedSh = nullptr;
    int packedCoefficients = 0;      // coefficients in use per packed splat (3, 8 or 15)
};

// Converts the listed vertex records in list order, so splat s comes from record vertices[s].
// Indices are checked for each block before its guarded loop, so the loop can only fail by a
// fault; cancellation is checked once per block.
PlyPassResult gatherInto(const PlyHeader& header, const std::uint8_t* data, const std::uint32_t* vertices,
                         std::size_t n, int k, const GatherTargets& out, const PlyCancelled& isCancelled,
                         std::string& error)
{
    const std::size_t stride = header.vertexStride;
    const std::int32_t* rest = header.restOffsets.data();
    // The guard covers the whole vertex buffer because listed indices may point anywhere in it.
    const std::uint8_t* dataEnd = data + header.vertexCount * stride;
    // kShC0 is the degree-0 SH constant: a DC value of 0 gives colour 0.5, and a value of 1 gives
    // about 0.78.
    constexpr float kShC0 = 0.2820948f;
    for (std::size_t start = 0; start < n; start += kPlyBlockVertices) {
        if (isCancelled && isCancelled())
            return PlyPassResult::Cancelled;
        const std::size_t m = std::min<std::size_t>(kPlyBlockVertices, n - start);
        for (std::size_t i = 0; i < m; ++i)
            if (vertices[start + i] >= header.vertexCount) {
                error = "PLY vertex index is out of range";
                return PlyPassResult::Failed;
            }
        // Records are read in place under one guard per block.
        const bool read = runGuarded(data, dataEnd, [&] {
            for (std::size_t s = start; s < start + m; ++s) {
                const std::uint8_t* r = data + std::uint64_t(vertices[s]) * stride;
                float* pos = out.positions + 3 * s;
                pos[0] = readFloat(r, header.xOffset);
                pos[1] = readFloat(r, header.yOffset);
                pos[2] = readFloat(r, header.zOffset);
                float* col = out.colors + 4 * s;
                for (int c = 0; c < 3; ++c)
                    col[c] = clamp01(readFloat(r, header.dcOffsets[c]) * kShC0 + 0.5f);
                // Opacity is the logistic of the stored value, so 0 gives 0.5.
                col[3] = clamp01(1.0f / (1.0f + std::exp(-readFloat(r, header.opacityOffset))));
                float* sr = out.scaleRotations + 7 * s;
                // Scales are stored as logarithms and are exponentiated here.
                for (int c = 0; c < 3; ++c)
                    sr[c] = std::exp(readFloat(r, header.scaleOffsets[c]));
                float q[4];
                for (int c = 0; c < 4; ++c)
                    q[c] = readFloat(r, header.rotOffsets[c]);
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                // The rotation is normalised; a quaternion of near-zero length becomes (1, 0, 0,
                // 0) in rot_0..rot_3 order.
                if (length > std::numeric_limits<float>::epsilon()) {
                    for (int c = 0; c < 4; ++c)
                        sr[3 + c] = q[c] / length;
                } else {
                    sr[3] = 1.0f;
                    sr[4] = sr[5] = sr[6] = 0.0f;
                }
                // Stack scratch for up to 45 coefficients, since work under the guard must not
                // allocate; it receives the coefficients whenever out.sh is null.
                float values[45];
                float* coefficients = out.sh ? out.sh + std::size_t(3 * k) * s : values;
                for (int j = 0; j < k; ++j)
                    for (int c = 0; c < 3; ++c)
                        coefficients[3 * j + c] = readFloat(r, rest[c * k + j]);
                // For payload words, coefficient slots left unused stay zero; when the data keeps
                // no SH (k is 0), the block is written as zeros.
                if (out.packedSh) {
                    std::uint32_t words[kPackedShWords] = {};
                    if (k > 0)
                        detail::packShSplat(values, k, out.packedCoefficients, words);
                    std::memcpy(out.packedSh + s * kPackedShWords * 4, words, sizeof words);
                }
            }
        });
        if (!read)
            return PlyPassResult::Unreadable;
    }
    return PlyPassResult::Ok;
}

// Ok when a gather of count listed vertices may start; otherwise what it ends with.
PlyPassResult checkGatherStart(const std::uint32_t* vertices, std::uint64_t count, const PlyCancelled& isCancelled,
                               std::string& error)
{
    // count must lie in 1..INT32_MAX and vertices must not be null.
    if (!vertices || std::uint32_t(count) == 0 || count > std::uint64_t(INT32_MAX)) {
        error = "PLY payload has no vertices";
        return PlyPassResult::Failed;
    }
    return isCancelled && isCancelled() ? PlyPassResult::Cancelled : PlyPassResult::Ok;
}

} // namespace

// Widens box (min in 0..2, max in 3..5) with x, y and z of records first .. first + count − 1, so
// calls over consecutive ranges build one box. The box is written back only after each whole
// block, so an Unreadable or Cancelled result leaves it as of the last complete block; onBlock
// runs after each block.
PlyPassResult scanPlyBounds(const PlyHeader& header, const std::uint8_t* data, std::uint32_t first,
                            std::uint32_t count, double box[6], const PlyCancelled& isCancelled,
                            const std::function<void()>& onBlock)
{
    const std::size_t stride = header.vertexStride;
    const std::int32_t ox = header.xOffset, oy = header.yOffset, oz = header.zOffset;
    for (std::uint32_t done = 0; done < count;) {
        if (isCancelled && isCancelled())
            return PlyPassResult::Cancelled;
        const std::uint32_t n = std::min(kPlyBlockVertices, count - done);
        // The record index is widened to 64 bits before it is multiplied by the stride.
        const std::uint8_t* block = data + (std::uint64_t(first) + done) * stride;
        double lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
        // Only x, y and z of each record are touched, in place.
        const bool read = runGuarded(block, block + std::size_t(n) * stride, [&] {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t* record = block + std::size_t(i) * stride;
                const double v[3] = {readFloat(record, ox), readFloat(record, oy), readFloat(record, oz)};
                for (int a = 0; a < 3; ++a) {
                    // Comparisons with NaN are false, so NaN never replaces a running value.
                    if (v[a] < lo[a]) lo[a] = v[a];
                    if (v[a] > hi[a]) hi[a] = v[a];
                }
            }
        });
        if (!read)
            return PlyPassResult::Unreadable;
        for (int a = 0; a < 3; ++a) {
            box[a] = lo[a];
            box[a + 3] = hi[a];
        }
        done += n;
        if (onBlock)
            onBlock();
    }
    return PlyPassResult::Ok;
}

// Fills the arrays for count listed vertices. The SH degree used is the smaller of the request and
// the data's, and the coefficient array holds 3 × kept coefficients per splat, empty when none are
// kept.
PlyPassResult gatherPlySplats(const PlyHeader& header, const std::uint8_t* data, const std::uint32_t* vertices,
                              std::uint64_t count, std::int32_t shDegree, GaussianSplatArrays& out,
                              const PlyCancelled& isCancelled, std::string& error)
{
    if (const PlyPassResult start = checkGatherStart(vertices, count, isCancelled, error); start != PlyPassResult::Ok)
        return start;
    const std::size_t n = std::size_t(count);
    const int k = keptShCoefficients(std::min(shDegree, header.shDegree));
    out.splatCount = std::int32_t(n);
    out.shDegree = k ? std::min(shDegree, header.shDegree) : 0;
    out.positions.resize(3 * n);
    out.colors.resize(4 * n);
    out.scaleRotations.resize(7 * n);
    out.shCoefficients.resize(std::size_t(3 * k) * n);
    GatherTargets targets;
    targets.positions = out.positions.data();
    targets.colors = out.colors.data();
    targets.scaleRotations = out.scaleRotations.data();
    targets.sh = k ? out.shCoefficients.data() : nullptr;
    return gatherInto(header, data, vertices, n, k, targets, isCancelled, error);
}

// Writes splats into one float block laid out as positions (3n), colours (4n), scale and rotation
// (7n), then packed SH from float 14n; for n = 1000, colours start at 3000, scale-rotations at
// 7000 and SH at 14000. The packing slot count follows the requested degree, while the count read
// follows the smaller of that and the data's degree.
PlyPassResult gatherPlyPayloadWords(const PlyHeader& header, const std::uint8_t* data, const std::uint32_t* vertices,
                                    std::uint64_t count, std::int32_t shDegree, float* out,
                                    const PlyCancelled& isCancelled, std::string& error)
{
    if (const PlyPassResult start = checkGatherStart(vertices, count, isCancelled, error); start != PlyPassResult::Ok)
        return start;
    const std::size_t n = std::size_t(count);
    GatherTargets targets;
    targets.positions = out;
    targets.colors = out + 3 * n;
    targets.scaleRotations = out + 7 * n;
    targets.packedCoefficients = keptShCoefficients(shDegree);
    if (targets.packedCoefficients > 0)
        targets.packedSh = reinterpret_cast<unsigned char*>(out + 14 * n);
    return gatherInto(header, data, vertices, n, keptShCoefficients(std::min(shDegree, header.shDegree)), targets,
                      isCancelled, error);
}

} // namespace radiance
