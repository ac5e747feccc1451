// The files that make up a Gaussian-splat model on disk, for the host's size collection. Never a
// folder: a PLY is its file; a KSX entry and a tileset list the documents reached and the payload files
// that exist. Only files inside the opened file's folder reached through relative references count.
// Runs on a host worker thread from the path alone.
#include <RadianceLoader/GaussianSplatPlugin.h>

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/TilesetDocument.h>

#include "ModelFolder.h"

#include <atomic>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <unordered_map>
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

// Collects the files of one model, each once, in the order they are reached. Files are kept by their
// folder below the model's (each folder once) and their name in it; full paths are made only for the
// answer.
class SizePathCollector
{
public:
    explicit SizePathCollector(std::string modelPath) : m_modelPath(std::move(modelPath)), m_folder(m_modelPath) {}

    // A file known to be there (a document read, the model file itself); ignored outside the folder.
    void add(const std::string& path)
    {
        std::string relative;
        if (m_folder.relativeForm(path, relative))
            insert(relative, false);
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
    // A referenced file listed when it is a regular file (the resolved path of a reachable reference).
    void lookUp(const std::string& path)
    {
        std::string relative;
        if (m_folder.relativeForm(path, relative))
            insert(relative, true);
    }
    // Each distinct payload file is looked up once, however many tiles name it and however they spell
    // it, below the model's open folder.
    void addPayload(const TilesetNode& node)
    {
        // A plain reference (a name below its document's folder) seen before in its document is known
        // from what was written, without a path made; most tiles of a large document end here.
        if (node.contentReferencePlain && node.contentBase) {
            auto& seen = m_plainReferences[node.contentBase];
            if (seen.count(node.contentReference))
                return;
            seen.insert(node.contentReference);
        }
        std::string relative;
        if (m_folder.relativeForm(node, relative))
            insert(relative, true);
    }

    const std::string& modelPath() const { return m_modelPath; }
    // True once the plug-in shuts down (JSON parses cancelled): the walk ends where it is.
    bool stopped()
    {
        if (++m_steps % 4096 == 0 && jsonParseGeneration() != m_generation)
            m_stopped = true;
        return m_stopped;
    }
    // The model's folder and the files listed, relative to it, each ended by '\0'.
    void take(std::string& folder, std::string& names) const
    {
        folder = m_folder.folder();
        std::size_t bytes = 0;
        for (const auto& [index, name] : m_order)
            bytes += m_folderNames[index].size() + name->size() + 1;
        names.clear();
        names.reserve(bytes);
        for (const auto& [index, name] : m_order)
            names.append(m_folderNames[index]).append(*name).push_back('\0');
    }

private:
    // relative: a normal form below the model's folder; lookUp: listed only when it is a regular file.
    void insert(const std::string& relative, bool lookUp)
    {
        const std::size_t slash = relative.find_last_of('/', relative.size() > 1 ? relative.size() - 2 : 0);
        const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
        std::string folderPart = relative.substr(0, cut);
        auto folder = m_folderIndex.find(folderPart);
        if (folder == m_folderIndex.end()) {
            folder = m_folderIndex.emplace(std::move(folderPart), m_folderNames.size()).first;
            m_folderNames.push_back(folder->first);
            m_names.emplace_back();
        }
        const std::size_t index = folder->second;
        const auto name = m_names[index].insert(relative.substr(cut));
        if (!name.second)
            return;
        if (lookUp) {
            g_payloadLookups.fetch_add(1, std::memory_order_relaxed);
            if (!m_folder.isRegularFile(relative))
                return;
        }
        m_order.emplace_back(index, &*name.first);
    }

    std::string m_modelPath;
    ModelFolder m_folder;
    std::unordered_map<std::string, std::size_t> m_folderIndex;
    std::vector<std::string> m_folderNames;                    // by index, each with its trailing '/'
    std::deque<std::unordered_set<std::string>> m_names;       // by folder index: names seen
    std::vector<std::pair<std::size_t, const std::string*>> m_order; // the files listed, in order
    std::unordered_set<std::string> m_documents;
    std::unordered_map<std::shared_ptr<const TilesetDocumentBase>, std::unordered_set<std::string>> m_plainReferences;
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
        if (collector.reachable(trajectory, isAbsoluteReference(entry->assets->trajectory)))
            collector.lookUp(trajectory);
    }
}

} // namespace

std::uint64_t dataSizePayloadLookupCount() { return g_payloadLookups.load(std::memory_order_relaxed); }

TarsilonDataSizeFilesResult resolveGaussianDataSizeFiles(const TarsilonDataSource& source)
{
    TarsilonDataSizeFilesResult result;
    const auto fail = [&result](const char* code, std::string diagnostic) {
        result.success = false;
        result.folder.clear();
        result.names.clear();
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
                // Used last, as for a KSX entry: the model's document and the one its root tile stands
                // for, which a source reads on describing the model.
                std::string problem;
                SharedTilesetNode again;
                if (root->contentIsTileset && collector.reachable(root->contentPath(), root->contentReferenceAbsolute))
                    readTilesetDocumentFile(root->contentPath(), again, problem);
                readTilesetDocumentFile(path, again, problem);
            }
        }
        collector.take(result.folder, result.names);
        if (result.names.empty())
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

TarsilonDataSizePathsResult resolveGaussianDataSizePaths(const TarsilonDataSource& source)
{
    TarsilonDataSizeFilesResult files = resolveGaussianDataSizeFiles(source);
    TarsilonDataSizePathsResult result;
    result.success = files.success;
    result.feedback = std::move(files.feedback);
    for (std::size_t start = 0; start < files.names.size();) {
        const std::size_t end = files.names.find('\0', start);
        result.paths.push_back(files.folder + files.names.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace radiance
