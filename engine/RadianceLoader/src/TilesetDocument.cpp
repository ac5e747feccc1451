/*
 * Loads tileset JSON documents and binary files from local paths, turns the tile tree into
 * TilesetNode values, and resolves content references lexically without touching the file system.
 * readJsonDocumentFile judges a file's first bytes and its size before reading the rest through
 * the same descriptor. parseTilesetDocument then walks the tiles recursively with one TileContext,
 * which holds the document's shared base and watches for a cancel. Each node keeps its reference
 * and that shared base, and contentPath resolves the two only when asked. FileBytes owns either a
 * heap buffer or, from 2 MiB up, an anonymous mapping aligned for huge pages.
 */
#include <RadianceLoader/TilesetDocument.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include <RadianceLoader/JsonReader.h>

#include "HugePages.h"
#include "ModelFolder.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <cstdint>
#include <new>
#include <utility>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radiance {
namespace {

// Compares the last five characters to ".json" ignoring ASCII case, so "t.JSON" matches; a path
// shorter than five characters never does.
bool endsWithJson(const std::string& path)
{
    if (path.size() < 5)
        return false;
    static const char suffix[] = ".json";
    for (std::size_t i = 0; i < 5; ++i) {
        char c = path[path.size() - 5 + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Any "://" anywhere in the text counts, not only after a scheme at the start.
bool isUrl(const std::string& text) { return text.find("://") != std::string::npos; }

// The end of the problem of a file above kMaxJsonDocumentBytes.
const std::string kDocumentTooLarge =
    ", more than the " + std::to_string(kMaxJsonDocumentBytes >> 20) + " MiB a JSON document may have";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A drive-letter reference ("C:\…", "C:/…", "C:"): absolute on the platform that wrote it.
bool hasDriveLetter(const std::string& text)
{
    // Only the first two characters are checked, so "C:" alone qualifies while "ab:" does not,
    // because its second character is not ':'.
    return text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':';
}

// Lexical normal form with '/' separators: "." dropped, "name/.." folded, repeated separators collapsed.
// ".." above a relative start is kept; above the root it is dropped.
std::string normalise(const std::string& path)
{
    // Example: "a/./b/../c//d/" gives the parts a, c, d and a trailing '/', so the result is
    // "a/c/d/"; "/../x" gives "/x" and "../x" stays "../x".
    const bool absolute = !path.empty() && isSeparator(path[0]);
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !isSeparator(path[j]))
            ++j;
        const std::string_view part = std::string_view(path).substr(i, j - i);
        if (part == "..") {
            // A ".." is popped only against a real name, so "../.." stays "../.." rather than
            // cancelling itself.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Steps past the separator; at the end j equals the size, so i becomes size + 1 and the
        // loop ends.
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    out.reserve(path.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += '/';
        out += parts[k];
    }
    // The trailing '/' needs at least one part, so "/" stays "/" instead of "//" and "./" becomes
    // "".
    const bool trailing = !path.empty() && isSeparator(path.back()) && !parts.empty();
    if (trailing)
        out += '/';
    return out;
}

// Reads the non-empty file behind `fd` (described by `info`) into room(size) (size writable bytes, null to
// give up), then calls done(count) with the bytes read (0 on failure). Closes `fd`.
template <typename Room, typename Done>
bool readOpenFile(int fd, const struct stat& info, Room&& room, Done&& done)
{
    // room is never called for an empty file. The size comes from the earlier stat, so bytes added
    // after it are not read.
    char* bytes = info.st_size > 0 ? room(std::size_t(info.st_size)) : nullptr;
    std::size_t count = 0;
    // Cleared so that a read ending at end of file (got == 0) leaves errno at 0 rather than at an
    // older value.
    errno = 0;
    if (bytes) {
        const std::size_t size = std::size_t(info.st_size);
        while (count < size) {
            const ssize_t got = ::pread(fd, bytes + count, size - count, off_t(count));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            count += std::size_t(got);
        }
    }
    // Saved before close, which may change errno, and restored after done so the caller sees why
    // the read stopped.
    const int error = errno;
    ::close(fd);
    // A file that shrank while read is read to its new end.
    const bool ok = bytes && count > 0;
    // done(0) on failure lets the caller shrink or drop the buffer room handed out.
    done(ok ? count : 0);
    errno = error; // why a read failed
    return ok;
}

// readOpenFile on a regular file opened by its path.
template <typename Room, typename Done>
bool readWholeFile(const std::string& path, Room&& room, Done&& done)
{
    struct stat info {};
    // When the open fails, neither room nor done is called.
    const int fd = openRegularFile(path, info);
    return fd >= 0 && readOpenFile(fd, info, std::forward<Room>(room), std::forward<Done>(done));
}

// Room and done for reading into a std::string.
auto intoString(std::string& out)
{
    // The huge page advice is given on the reserved storage before resize writes it; done then
    // cuts the string to the bytes actually read.
    return std::make_pair(
        [&out](std::size_t size) {
            out.reserve(size);
            detail::adviseHugePages(&out[0], size);
            out.resize(size);
            return &out[0];
        },
        [&out](std::size_t count) { out.resize(count); });
}

} // namespace

// For a plain reference the resolved path is the prefix followed by the reference, so the
// reference's own ending decides without building the path.
bool TilesetNode::hasRenderablePayload() const
{
    return hasContent && !contentIsTileset && !contentReference.empty() &&
           !endsWithJson(contentBase && !contentReferencePlain ? contentPath() : contentReference);
}

// Example: document "m/a/t.json" has the prefix "m/a/", so the plain reference "b/0.glb" yields
// "m/a/b/0.glb" by concatenation alone; other references go through resolveContentPath.
std::string TilesetNode::contentPath() const
{
    if (!contentBase || contentReference.empty())
        return contentReference;
    if (contentReferencePlain) {
        std::string path;
        path.reserve(contentBase->prefix.size() + contentReference.size());
        return path.append(contentBase->prefix).append(contentReference);
    }
    return resolveContentPath(contentBase->documentPath, contentReference);
}

// The path is then returned as it is. hasContent and contentIsTileset are left as they were.
void TilesetNode::setContentPath(std::string path)
{
    contentReference = std::move(path);
    contentBase.reset();
    contentReferencePlain = false;
}

namespace {

// A relative reference that resolution leaves as it is after the document's folder: no separator at
// either end, no backslash, empty, "." or ".." component, drive letter or "://".
bool isPlainReference(std::string_view reference)
{
    // Rejecting ':' also rules out drive letters and "://"; rejecting '\\' keeps the separator
    // handling the same on every platform.
    if (reference.empty() || reference.front() == '/' || reference.back() == '/' ||
        reference.find_first_of("\\:") != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The loop runs to start == size, so an empty last part is still seen; "a//b" fails on its
    // empty middle part.
    while (start <= reference.size()) {
        std::size_t end = reference.find('/', start);
        if (end == std::string_view::npos)
            end = reference.size();
        const std::string_view part = reference.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// Resolves the one-character reference "x" and drops it to get the folder with its separator:
// "m/t.json" gives "m/", a bare "t.json" gives "", and a URL base keeps everything up to its last
// '/'.
std::shared_ptr<const TilesetDocumentBase> makeTilesetDocumentBase(const std::string& documentPath)
{
    auto base = std::make_shared<TilesetDocumentBase>();
    base->documentPath = documentPath;
    base->prefix = resolveContentPath(documentPath, "x");
    base->prefix.pop_back();
    return base;
}

void setTilesetContent(TilesetNode& node, std::string_view reference, const std::shared_ptr<const TilesetDocumentBase>& base)
{
    node.contentReference.assign(reference.data(), reference.size());
    node.contentBase = base;
    node.contentReferencePlain = isPlainReference(reference);
    // Kept apart from the path because resolution folds ".." away, while isReferenceContained must
    // still refuse an absolute reference.
    node.contentReferenceAbsolute = isAbsoluteReference(node.contentReference);
    // A plain reference ends as its location does; any other is judged by its location.
    if (node.contentReferencePlain) {
        node.hasContent = true;
        node.contentIsTileset = endsWithJson(node.contentReference);
    } else {
        // A reference that normalises to nothing, such as "./", resolves to "" and leaves the node
        // without content.
        const std::string location = node.contentPath();
        node.hasContent = !location.empty();
        node.contentIsTileset = endsWithJson(location);
    }
}

namespace {

// What every tile of one document shares, and the parse's watch for a cancel.
struct TileContext
{
    std::shared_ptr<const TilesetDocumentBase> base;
    // Captured at construction; a later change of jsonParseGeneration means the parse was
    // cancelled.
    std::uint64_t generation = jsonParseGeneration();
    std::size_t tiles = 0;
    bool cancelled = false;

    explicit TileContext(const std::string& documentPath) : base(makeTilesetDocumentBase(documentPath)) {}
};

bool parseTile(const JsonValue& tile, TileContext& context, TilesetNode& node, int depth)
{
    // The root sits at depth 0, so a tile at depth kMaxTilesetDepth already fails, and that
    // failure fails every ancestor.
    if (tile.kind != JsonKind::Object || depth >= kMaxTilesetDepth)
        return false;
    // The generation is checked only on every 4096th tile to keep the check cheap; cancelled
    // separates a cancel from an invalid tree.
    if (++context.tiles % 4096 == 0 && jsonParseGeneration() != context.generation) {
        context.cancelled = true;
        return false;
    }
    const JsonValue* volume = findJsonMember(tile, "boundingVolume");
    if (!volume || volume->kind != JsonKind::Object)
        return false;
    // An array of at least 12 numbers, nothing else; the first 12 are used.
    const JsonValue* boxValue = findJsonMember(*volume, "box");
    if (!boxValue || boxValue->kind != JsonKind::Array || boxValue->items().size() < 12)
        return false;
    double box[12];
    std::size_t read = 0;
    // Every item must be a number, including those past the first 12.
    for (const JsonValue& item : boxValue->items()) {
        if (item.kind != JsonKind::Number)
            return false;
        if (read < 12)
            box[read++] = item.number;
    }
    // The box is a center in 0..2 and three half-axis vectors in 3..5, 6..8 and 9..11; summing
    // their absolute components gives the enclosing axis-aligned box. Example: center 0 with axes
    // (1,0,0), (0,2,0), (0,0,3) gives x extent 0 + 1 + 0 = 1, so x runs from -1 to 1.
    for (int a = 0; a < 3; ++a) {
        const double extent = std::abs(box[std::size_t(6 + a)]) + std::abs(box[std::size_t(3 + a)]) +
                              std::abs(box[std::size_t(9 + a)]);
        node.boundsMin[a] = box[std::size_t(a)] - extent;
        node.boundsMax[a] = box[std::size_t(a)] + extent;
    }
    const JsonValue* error = findJsonMember(tile, "geometricError");
    // A missing or non-number error leaves geometricError as it was.
    if (error && error->kind == JsonKind::Number)
        node.geometricError = error->number;

    const JsonValue* content = findJsonMember(tile, "content");
    if (content && content->kind == JsonKind::Object) {
        // "uri" wins when both keys are present; a non-string or empty location leaves the node
        // without content.
        const JsonValue* location = findJsonMember(*content, "uri");
        if (!location)
            location = findJsonMember(*content, "url");
        if (location && location->kind == JsonKind::String && location->size != 0)
            setTilesetContent(node, location->text(), context.base);
    }

    const JsonValue* children = findJsonMember(tile, "children");
    if (children) {
        // Children that are not an array fail the tile. Any failing child stops the walk, leaving
        // the children parsed so far in node.
        if (children->kind != JsonKind::Array)
            return false;
        node.children.reserve(children->items().size());
        for (const JsonValue& child : children->items()) {
            node.children.emplace_back();
            if (!parseTile(child, context, node.children.back(), depth + 1))
                return false;
        }
    }
    return true;
}

} // namespace

bool parseTilesetDocument(const std::string& text, const std::string& documentPath, TilesetNode& root,
                          std::string* problem)
{
    JsonDocument document;
    std::string why;
    const std::string name = toValidUtf8(pathToUtf8(pathFromUtf8(documentPath).filename()));
    if (!parseJsonFileText(text, name, document, why)) {
        if (problem)
            *problem = std::move(why);
        return false;
    }
    // Every refusal message starts with the document's file name.
    const auto refuse = [&](const char* why) {
        if (problem)
            *problem = name + why;
        return false;
    };
    if (document.root().kind != JsonKind::Object)
        return refuse(" holds no JSON object");
    const JsonValue* rootTile = findJsonMember(document.root(), "root");
    TileContext context(documentPath);
    if (!rootTile || !parseTile(*rootTile, context, root, 0))
        return refuse(context.cancelled ? (std::string(": ") + kJsonParseCancelled).c_str()
                                        : " has no valid tree of tiles under \"root\"");
    return true;
}

// A fresh context, so the tile count, the cancel generation and the document base all start over
// for this subtree.
bool parseTilesetNode(const JsonValue& tile, const std::string& documentPath, TilesetNode& node, int depth)
{
    TileContext context(documentPath);
    return parseTile(tile, context, node, depth);
}

int openRegularFile(const std::string& path, struct stat& info, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    // Empty paths and URLs are refused without touching the file system, and notRegular stays
    // false for them.
    if (path.empty() || isUrl(path))
        return -1;
    const std::filesystem::path native = pathFromUtf8(path);
    const auto refuseKind = [notRegular] {
        if (notRegular)
            *notRegular = true;
        return -1;
    };
    // Judged before the open (opening a device may act on it) and again on the descriptor, in case the
    // name was replaced in between; O_NONBLOCK keeps a FIFO's open from waiting for a writer.
    if (::stat(native.c_str(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode))
        return refuseKind();
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Only a descriptor that is no longer a regular file reports notRegular; other failures
        // give -1 alone.
        const bool kind = S_ISREG(info.st_mode) == 0;
        ::close(fd);
        return kind ? refuseKind() : -1;
    }
    return fd;
}

// Stats the path again to name a reason, checking in turn for a URL, a missing file, the file's
// kind and an empty size.
std::string describeUnreadFile(const std::string& path)
{
    struct stat info {};
    if (isUrl(path))
        return "is no local file";
    if (::stat(pathFromUtf8(path).c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : "cannot be read";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (info.st_size == 0)
        return "is empty";
    return "cannot be read";
}

bool pathExists(const std::string& path)
{
    if (path.empty() || isUrl(path))
        return false;
    std::error_code error;
    const bool exists = std::filesystem::exists(pathFromUtf8(path), error);
    if (error) {
        const int code = error.value();
        if (error.category() == std::generic_category() || error.category() == std::system_category()) {
            // Errors meaning "not there" count as absent; any other error is thrown as
            // std::filesystem::filesystem_error.
            if (code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG || code == ELOOP)
                return false;
        }
        throw std::filesystem::filesystem_error("exists", pathFromUtf8(path), error);
    }
    return exists;
}

// Unlike readJsonDocumentFile this applies no size limit and no check of the first bytes; an empty
// file gives false.
bool readTextFile(const std::string& path, std::string& out)
{
    out.clear();
    const auto [room, done] = intoString(out);
    return readWholeFile(path, room, done);
}

std::string documentLimitText(const std::string& modelPath, const std::string& path, const std::string& problem)
{
    const std::string name = toValidUtf8(pathToUtf8(pathFromUtf8(path).filename()));
    // Matched by the kDocumentTooLarge ending that readJsonDocumentFile appends to its size
    // refusal.
    const bool tooLarge = problem.size() >= kDocumentTooLarge.size() &&
                          problem.compare(problem.size() - kDocumentTooLarge.size(), std::string::npos, kDocumentTooLarge) == 0;
    if (tooLarge)
        return shownFileName(modelPath, path) + " is larger than " + std::to_string(kMaxJsonDocumentBytes >> 20) + " MiB";
    if (isTreeBudgetFailure(problem))
        return treeBudgetUserText();
    // A parse problem: "<name>: <reader message> at byte N of M".
    if (problem.compare(0, name.size() + 2, name + ": ") == 0 &&
        problem.compare(name.size() + 2, sizeof kJsonTooManyValues - 1, kJsonTooManyValues) == 0)
        return shownFileName(modelPath, path) + " has more than " + std::to_string(kMaxJsonValues) + " values";
    return {};
}

std::string describeFileStart(const std::uint8_t* bytes, std::size_t size)
{
    const auto startsWith = [&](const char* magic, std::size_t n) { return size >= n && std::memcmp(bytes, magic, n) == 0; };
    if (size == 0)
        return "an empty file";
    if (startsWith("glTF", 4))
        return "a GLB file";
    if (startsWith("ply\n", 4) || startsWith("ply\r", 4))
        return "a PLY file";
    if (startsWith("NGSP", 4))
        return "an SPZ file";
    if (startsWith("\x1f\x8b", 2))
        return "gzip data";
    // Text: valid UTF-8 (a sequence cut by the end of the sample counts) without control characters.
    const std::string_view sample(reinterpret_cast<const char*>(bytes), size);
    const std::size_t valid = validUtf8Prefix(sample);
    // Up to three bytes past the valid prefix are allowed for a sequence cut by the sample's end:
    // with 4096 bytes, a prefix of 4093 passes and one of 4092 is binary.
    if (valid + 3 < size)
        return "binary data";
    // Only the valid prefix is checked for control characters; tab, newline and carriage return
    // are allowed.
    for (std::size_t i = 0; i < valid; ++i) {
        const unsigned char c = bytes[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return "binary data";
    }
    return "text";
}

bool readJsonDocumentFile(const std::string& path, std::string& out, std::string& problem)
{
    out.clear();
    problem.clear();
    struct stat info {};
    const int fd = openRegularFile(path, info);
    if (fd < 0)
        return false;
    const std::string name = pathToUtf8(pathFromUtf8(path).filename());
    const auto refuse = [&](const std::string& why) {
        ::close(fd);
        problem = toValidUtf8(name) + " " + why;
        return false;
    };
    // The first bytes decide: whitespace (and a byte order mark) may come before the "{".
    std::uint8_t head[4096];
    ssize_t got = 0;
    do
        got = ::pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    // A read error returns with problem empty and errno kept from the failed pread.
    if (got < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    std::size_t start = 0;
    if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        start = 3;
    while (start < std::size_t(got) &&
           (head[start] == ' ' || head[start] == '\t' || head[start] == '\n' || head[start] == '\r'))
        ++start;
    // The whole 4 KiB being whitespace in a longer file gets its own message, because the '{' may
    // lie beyond the sample.
    if (start == std::size_t(got) && got == ssize_t(sizeof head) && std::uint64_t(info.st_size) > sizeof head)
        return refuse("starts with more than 4 KiB of whitespace, not a JSON document");
    // An empty file also stops here, described as "an empty file".
    if (start == std::size_t(got) || head[start] != '{')
        return refuse("holds " + describeFileStart(head, std::size_t(got)) + ", not a JSON document");
    // The size is judged after the type, so a large file that is not JSON is reported by what it
    // holds.
    if (std::uint64_t(info.st_size) > kMaxJsonDocumentBytes)
        return refuse("is " + std::to_string(std::uint64_t(info.st_size)) + " bytes" + kDocumentTooLarge);
    // The judged descriptor is read on: no second open.
    const auto [room, done] = intoString(out);
    if (readOpenFile(fd, info, room, done) && out.size() <= kMaxJsonDocumentBytes)
        return true;
    out.clear();
    return false;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity), m_mapped(other.m_mapped)
{
    // The source keeps m_mapped, but with no data and no capacity it holds nothing.
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        // Releases this object's own buffer first, so the swaps leave the source empty.
        clear();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mapped, other.m_mapped);
    }
    return *this;
}

void FileBytes::clear() noexcept
{
    // Mapped buffers are unmapped with their full rounded capacity; heap buffers are deleted.
    if (m_mapped)
        ::munmap(m_data, m_capacity);
    else
        delete[] m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
}

void FileBytes::discard(const std::uint8_t* begin, std::size_t length) noexcept
{
    // Applies only to mapped buffers and to ranges wholly inside the capacity.
    if (!m_mapped || begin < m_data || begin > m_data + m_capacity || length > std::size_t(m_data + m_capacity - begin))
        return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down, so only whole pages inside the range are released.
    // With 4096-byte pages, offset 100 and length 10000 release only the page from offset 4096 to
    // 8192.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + length) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

std::uint8_t* FileBytes::allocate(std::size_t capacity)
{
    clear();
    if (capacity == 0)
        return nullptr;
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (capacity >= kHuge) {
        // Mapped with room to start on a 2 MiB boundary, so that every page of it can be a huge one.
        const std::size_t length = (capacity + kHuge - 1) / kHuge * kHuge;
        void* raw = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHuge - 1) & ~std::uintptr_t(kHuge - 1);
        if (aligned > start)
            ::munmap(raw, aligned - start);
        const std::uintptr_t tail = aligned + length, end = start + length + kHuge;
        if (end > tail)
            ::munmap(reinterpret_cast<void*>(tail), end - tail);
#if defined(MADV_HUGEPAGE)
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE); // a hint; small pages otherwise
#endif
        m_data = reinterpret_cast<std::uint8_t*>(aligned);
        // The rounded length is stored, so clear unmaps exactly what remains mapped; m_size is set
        // later by setSize.
        m_capacity = length;
        m_mapped = true;
        return m_data;
    }
    // Below 2 MiB a heap buffer is used; on failure the capacity stays 0 and null is returned.
    m_data = new (std::nothrow) std::uint8_t[capacity];
    m_capacity = m_data ? capacity : 0;
    return m_data;
}

bool readBinaryFile(const std::string& path, FileBytes& out)
{
    out.clear();
    return readWholeFile(
        path, [&out](std::size_t size) { return reinterpret_cast<char*>(out.allocate(size)); },
        [&out](std::size_t count) {
            // The size becomes the bytes actually read, which may be less than allocated; a failed
            // read drops the buffer.
            if (count == 0)
                out.clear();
            else
                out.setSize(count);
        });
}

// Both conversions take the native narrow string as the UTF-8 text, with no transcoding.
std::filesystem::path pathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string pathToUtf8(const std::filesystem::path& path) { return path.native(); }

std::string resolveContentPath(const std::string& basePath, const std::string& reference)
{
    if (reference.empty())
        return {};
    if (isUrl(reference))
        return reference;
    // A URL base gets the reference appended after its last '/' without normalising, so "../"
    // stays in the result.
    if (isUrl(basePath)) {
        const std::size_t slash = basePath.rfind('/');
        return (slash == std::string::npos ? std::string() : basePath.substr(0, slash + 1)) + reference;
    }
    if (isSeparator(reference[0]))
        return normalise(reference);
    if (hasDriveLetter(reference))
        return normalise(reference);
    // Keeps the base's folder with its separator; joining adds another '/', which normalise
    // collapses. Example: "m/t.json" with "../x.glb" gives "m//../x.glb" and then "x.glb".
    std::size_t cut = basePath.size();
    while (cut > 0 && !isSeparator(basePath[cut - 1]))
        --cut;  // drop the last component
    std::string directory = basePath.substr(0, cut);
    if (directory.empty())
        return normalise(reference);
    return normalise(directory + "/" + reference);
}

bool isPathInsideRoot(const std::string& root, const std::string& path)
{
    // A drive-letter path is never counted inside any root.
    if (root.empty() || path.empty() || isUrl(root) || isUrl(path) || hasDriveLetter(path))
        return false;
    std::string base = normalise(root);
    std::string target = normalise(path);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    const bool baseAbsolute = !base.empty() && base[0] == '/';
    const bool targetAbsolute = !target.empty() && target[0] == '/';
    if (baseAbsolute != targetAbsolute || target.empty())
        return false;
    // Normal forms keep ".." only as leading components, so a component prefix is containment.
    if (base.empty())
        return target != ".." && target.compare(0, 3, "../") != 0;
    if (target == base || base == "/")
        return true;
    // Requiring '/' after the prefix keeps root "a/b" from containing "a/bc".
    return target.size() > base.size() && target.compare(0, base.size(), base) == 0 && target[base.size()] == '/';
}

bool isAbsoluteReference(const std::string& reference)
{
    return (!reference.empty() && isSeparator(reference[0])) || hasDriveLetter(reference);
}

bool isReferenceContained(const std::string& modelPath, const std::string& resolvedPath, bool referenceAbsolute)
{
    if (referenceAbsolute)
        return false;
    std::size_t cut = modelPath.size();
    while (cut > 0 && !isSeparator(modelPath[cut - 1]))
        --cut;
    // A model path without a folder uses ".", which normalises to the empty base handled above.
    const std::string folder = cut == 0 ? std::string(".") : modelPath.substr(0, cut);
    return isPathInsideRoot(folder, resolvedPath);
}

} // namespace radiance
