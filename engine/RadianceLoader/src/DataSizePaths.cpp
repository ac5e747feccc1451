// The files that make up a Gaussian-splat model on disk, for the host's size collection. Never a
// folder: a PLY is its file; a KSX entry and a tileset list the documents reached and the payload files
// that exist. Only files inside the opened file's folder reached through relative references count.
// Runs on a host worker thread from the path alone.
#include <RadianceLoader/GaussianSplatPlugin.h>

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/TilesetDocument.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_set>

namespace radiance {

namespace fs = std::filesystem;

namespace {

bool isPlyExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4)
        return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext == ".ply";
}

std::atomic<std::uint64_t> g_payloadLookups{0};

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(pathFromUtf8(path), ec);
}

// Collects the paths of one model, each once, in the order they are reached.
class SizePathCollector
{
public:
    explicit SizePathCollector(std::string modelPath) : m_modelPath(std::move(modelPath)) {}

    void add(const std::string& path)
    {
        if (!path.empty() && m_seen.insert(path).second)
            m_paths.push_back(path);
    }
    // A referenced file counts only when it may be read (relative, inside the model's folder).
    bool reachable(const std::string& path, bool referenceAbsolute) const
    {
        return !path.empty() && isReferenceContained(m_modelPath, path, referenceAbsolute);
    }
    // A document once through read (one of the document file readers): false when seen before,
    // unreachable, unreadable or refused by its parse.
    template <typename Document, typename Read>
    bool readDocument(const std::string& path, bool referenceAbsolute, std::shared_ptr<const Document>& document,
                      Read read)
    {
        if (!reachable(path, referenceAbsolute) || !m_documents.insert(path).second)
            return false;
        // A file refused from its first bytes or size still counts; it is not read.
        std::string problem;
        const DocumentFileRead outcome = read(path, document, problem);
        if (outcome != DocumentFileRead::Unread || !problem.empty())
            add(path);
        return outcome == DocumentFileRead::Parsed;
    }
    // Each distinct payload file is looked up once, however many tiles name it. Seen references are
    // kept as written, by document, so that the memory of a long folder path is not paid per tile.
    void addPayload(const TilesetNode& node)
    {
        const bool plain = node.contentBase && node.contentReferencePlain;
        auto& seen = m_payloads[plain ? node.contentBase : nullptr];
        if (plain && !seen.insert(node.contentReference).second)
            return;
        const std::string path = node.contentPath();
        if (path.empty() || (!plain && !seen.insert(path).second))
            return;
        if (!reachable(path, node.contentReferenceAbsolute))
            return;
        g_payloadLookups.fetch_add(1, std::memory_order_relaxed);
        if (isRegularFile(path))
            add(path);
    }

    const std::string& modelPath() const { return m_modelPath; }
    // True once the plug-in shuts down (JSON parses cancelled): the walk ends where it is.
    bool stopped()
    {
        if (++m_steps % 4096 == 0 && jsonParseGeneration() != m_generation)
            m_stopped = true;
        return m_stopped;
    }
    std::vector<std::string> take() { return std::move(m_paths); }

private:
    std::string m_modelPath;
    std::vector<std::string> m_paths;
    std::unordered_set<std::string> m_seen;
    std::unordered_set<std::string> m_documents;
    std::map<std::shared_ptr<const TilesetDocumentBase>, std::unordered_set<std::string>> m_payloads;
    std::uint64_t m_generation = jsonParseGeneration();
    std::size_t m_steps = 0;
    bool m_stopped = false;
};

using ReadNested = DocumentFileRead (*)(const std::string&, SharedTilesetNode&, std::string&);

void walkTree(const TilesetNode& node, SizePathCollector& collector, ReadNested readNested)
{
    if (collector.stopped())
        return;
    if (node.contentIsTileset && node.hasContent) {
        SharedTilesetNode nested;
        if (collector.readDocument(node.contentPath(), node.contentReferenceAbsolute, nested, readNested))
            walkTree(*nested, collector, readNested);
    } else if (node.hasContent) {
        collector.addPayload(node);
    }
    for (const TilesetNode& child : node.children)
        walkTree(child, collector, readNested);
}

void collectKsx(SizePathCollector& collector)
{
    const std::string& entryPath = collector.modelPath();
    std::shared_ptr<const KsxEntryDocument> entry;
    if (!collector.readDocument(entryPath, false, entry, readKsxEntryFile))
        return;
    walkTree(entry->root, collector, readKsxCatalogFile);
    // The documents the support check and profile read first are used last here, so that a model of
    // many catalogs still finds them kept after this walk.
    std::string problem;
    SharedTilesetNode catalog;
    if (entry->root.contentIsTileset && collector.reachable(entry->root.contentPath(), entry->root.contentReferenceAbsolute))
        readKsxCatalogFile(entry->root.contentPath(), catalog, problem);
    std::shared_ptr<const KsxEntryDocument> again;
    readKsxEntryFile(entryPath, again, problem);
    if (entry->assets && !entry->assets->trajectory.empty()) {
        const std::string trajectory = resolveContentPath(entryPath, entry->assets->trajectory);
        if (collector.reachable(trajectory, isAbsoluteReference(entry->assets->trajectory)) && isRegularFile(trajectory))
            collector.add(trajectory);
    }
}

} // namespace

std::uint64_t dataSizePayloadLookupCount() { return g_payloadLookups.load(std::memory_order_relaxed); }

TarsilonDataSizePathsResult resolveGaussianDataSizePaths(const TarsilonDataSource& source)
{
    TarsilonDataSizePathsResult result;
    const auto fail = [&result](const char* code, std::string diagnostic) {
        result.success = false;
        result.paths.clear();
        result.feedback.code = code;
        result.feedback.severity = TarsilonFeedbackSeverity::Warning;
        result.feedback.diagnostic = std::move(diagnostic);
        return result;
    };
    try {
        std::error_code ec;
        if (source.path.empty() || source.isDirectory || fs::is_directory(pathFromUtf8(source.path), ec))
            return fail("invalid-gaussian-size-source", "invalid gaussian size source");
        const std::string path = pathToUtf8(fs::absolute(pathFromUtf8(source.path)).lexically_normal());
        SizePathCollector collector(path);
        if (isPlyExtension(path)) {
            collector.add(path);
        } else if (isKsxPath(path)) {
            collectKsx(collector);
        } else {
            SharedTilesetNode root;
            if (collector.readDocument(path, false, root, readTilesetDocumentFile)) {
                walkTree(*root, collector, readTilesetDocumentFile);
                // Used last, as for a KSX entry.
                std::string problem;
                SharedTilesetNode again;
                readTilesetDocumentFile(path, again, problem);
            }
        }
        result.paths = collector.take();
        if (result.paths.empty())
            return fail("gaussian-size-path-resolution-failed", "gaussian data size path is empty");
        result.success = true;
        return result;
    } catch (const std::exception& e) {
        return fail("gaussian-size-path-resolution-exception", e.what());
    } catch (...) {
        return fail("gaussian-size-path-resolution-unknown-exception",
                    "unknown exception while resolving gaussian data size paths");
    }
}

} // namespace radiance
