// 3D Tiles tileset documents (the subset the plug-in reads), the tile record every tree reader shares,
// and the file and path helpers of all readers. Paths are UTF-8 text; references in documents may use
// '/' or '\' as separators, results use '/'. Nothing here keeps state; any thread may call it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace radiance {

struct JsonValue;

// What the tiles of one document share to resolve their content references: kept once per document,
// so that a tile costs its reference as written, however long the document's folder path is.
struct TilesetDocumentBase
{
    std::string documentPath;
    std::string prefix; // resolveContentPath(documentPath, "x") without the "x"
};

struct TilesetNode
{
    double boundsMin[3] = {0.0, 0.0, 0.0};
    double boundsMax[3] = {0.0, 0.0, 0.0};
    double geometricError = 0.0;
    // The content reference as written, resolved against contentBase when asked for; without a base it
    // is the location itself.
    std::string contentReference;
    std::shared_ptr<const TilesetDocumentBase> contentBase;
    bool hasContent = false;
    bool contentIsTileset = false;
    bool contentReferenceAbsolute = false; // the reference was written as an absolute path
    bool contentReferencePlain = false;    // resolved by appending it to the base's prefix
    std::vector<TilesetNode> children;

    // The resolved location (file path or URL text), or empty: resolveContentPath(documentPath, reference).
    std::string contentPath() const;
    // A location given already resolved.
    void setContentPath(std::string path);
    // True when the content is a splat payload: present, not a nested document, not ending in ".json".
    bool hasRenderablePayload() const;
};

// The base for the references of the document at documentPath.
std::shared_ptr<const TilesetDocumentBase> makeTilesetDocumentBase(const std::string& documentPath);
// Sets node's content to reference (non-empty) as written in the document of base: the location, the
// absolute and tileset flags, and hasContent (false when it resolves to nothing). A reference that
// resolution leaves as written after the folder is kept alone; any other is resolved once to judge it.
void setTilesetContent(TilesetNode& node, std::string_view reference,
                       const std::shared_ptr<const TilesetDocumentBase>& base);

// Tiles nest at most this deep; a deeper document is refused.
constexpr int kMaxTilesetDepth = 200;  // within the JSON reader's nesting limit

// A whole document: an object with a "root" tile. False for any malformed tile anywhere; problem (may be
// null) gets why, naming the file: the JSON reader's message ("tileset.json: document holds more than
// 16000000 values at byte … of …"), "tileset.json holds no JSON object" or "tileset.json has no valid
// tree of tiles under "root"".
bool parseTilesetDocument(const std::string& text, const std::string& documentPath, TilesetNode& root,
                          std::string* problem = nullptr);
// One tile and, recursively, its children (depth counts the tiles above this one).
bool parseTilesetNode(const JsonValue& tile, const std::string& documentPath, TilesetNode& node, int depth = 0);

using SharedTilesetNode = std::shared_ptr<const TilesetNode>;

enum class DocumentFileRead { Parsed, Unread, Unparsed };

// readJsonDocumentFile, then parseTilesetDocument. A file is parsed once while it keeps its identity
// (path, device, inode, size, modification and change times): the last few documents parsed are kept,
// shared read-only, and of a document the parse refused only its problem. root is null unless Parsed; problem gets the read's text when Unread (may be
// empty), the parse's when Unparsed (may be empty). errno is left at the error that failed the read of a
// file that could not be read (see isRetryableReadError), else at 0.
DocumentFileRead readTilesetDocumentFile(const std::string& path, SharedTilesetNode& root, std::string& problem);
// How many documents the document file readers have parsed so far, for tests.
std::uint64_t documentFileParseCount();
// Drops every kept document (those in use stay with their users); for a model that was refused.
void forgetDocumentFiles();
// Drops what is kept of the file at path (those in use stay with their users); for a model closed.
void forgetDocumentFile(const std::string& path);
// How many documents the document file readers keep, for tests.
std::size_t keptDocumentFileCount();

// Opens a local file for reading, refusing anything but a regular file (a FIFO, device or socket, also
// behind a link) before it could block or act: its descriptor with info filled, or -1. notRegular (may
// be null) tells a file of another kind from one that does not exist or cannot be opened. Every reader
// opens its files through this.
int openRegularFile(const std::string& path, struct stat& info, bool* notRegular = nullptr);

// Why a file a reader could not read, in words after its name: "does not exist", "is not a regular file",
// "is empty", "is no local file" or "cannot be read".
std::string describeUnreadFile(const std::string& path);

// True when path names something that exists (symbolic links count). False for empty paths, URLs and
// the not-found family; other file-system errors are thrown as std::filesystem::filesystem_error.
bool pathExists(const std::string& path);
// A whole regular, non-empty file. Opened without blocking (a FIFO or device never stalls the caller);
// false for empty paths, URLs, other file kinds and read errors, with out emptied.
bool readTextFile(const std::string& path, std::string& out);

// Tileset and KSX documents are small: a larger file is refused before it is read.
constexpr std::uint64_t kMaxJsonDocumentBytes = std::uint64_t(64) << 20;

// Why a document file was refused for one of the bounds above or the JSON reader's count of values, in
// words for the user: "sub/tileset.json is larger than 64 MiB", "tileset.json has more than 16000000
// values" (the file named by its path below the folder of modelPath, the file the user opened), or the tree
// budget's treeBudgetUserText. From the problem a document file reader gave for the file at path; empty for
// any other refusal.
std::string documentLimitText(const std::string& modelPath, const std::string& path, const std::string& problem);

// What the first bytes of a file hold, for messages: "a GLB file", "a PLY file", "an SPZ file", "gzip
// data", "an empty file", "text" (valid UTF-8 without control characters but whitespace) or "binary data".
std::string describeFileStart(const std::uint8_t* bytes, std::size_t size);

// readTextFile for a JSON document: decided from its first bytes (optional whitespace or a UTF-8 byte
// order mark, then "{") and its size before the rest is read. On refusal, problem tells why in words
// ("…holds a GLB file, not a JSON document"); it is empty when the file cannot be read at all, errno
// then telling why.
bool readJsonDocumentFile(const std::string& path, std::string& out, std::string& problem);

// The bytes of a file as read. Not zero-filled before the read writes them; a block of 2 MiB or more
// is mapped on its own with huge pages advised (a fresh page costs a fault when first written) and
// goes back to the system when released. Move-only; one owner at a time.
class FileBytes
{
public:
    FileBytes() = default;
    ~FileBytes() { clear(); }
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const std::uint8_t* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    void clear() noexcept;

    // Drops the old bytes and gives room for capacity bytes (size 0); null when none can be had.
    std::uint8_t* allocate(std::size_t capacity);
    // The first size bytes of the room are the content (size at most the capacity).
    void setSize(std::size_t size) noexcept { m_size = size <= m_capacity ? size : m_capacity; }
    // Gives the pages wholly inside [begin, begin + length) of a mapped block back to the system: a
    // reader that is done with them keeps less resident. They read as zero afterwards. Any thread.
    void discard(const std::uint8_t* begin, std::size_t length) noexcept;

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
    bool m_mapped = false;
};

bool readBinaryFile(const std::string& path, FileBytes& out);

// UTF-8 ↔ native paths. On Linux both are the bytes as they are.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string pathToUtf8(const std::filesystem::path& path);

// The location reference names, seen from the document at basePath: URLs as written, references
// against a URL base appended after its last '/', file references joined to the document's folder and
// lexically normalised. Touches no file.
std::string resolveContentPath(const std::string& basePath, const std::string& reference);

// True when path, lexically normalised, lies inside root (or is root): compared component by
// component, so neither ".." nor a shared name prefix escapes. URLs and empty paths are never inside.
bool isPathInsideRoot(const std::string& root, const std::string& path);

// True for a reference written as an absolute path: a leading '/' or '\', or a drive letter.
bool isAbsoluteReference(const std::string& reference);

// Whether a file a model refers to (catalog, nested tileset, payload, trajectory) may be read: only
// when the reference was relative and its resolved path lies inside the folder of the model file
// (modelPath, the file the user opened, which itself may lie anywhere). Readers refuse the others as
// they refuse URLs, with their read-failure text.
bool isReferenceContained(const std::string& modelPath, const std::string& resolvedPath, bool referenceAbsolute);

} // namespace radiance
