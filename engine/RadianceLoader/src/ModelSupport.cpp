// The support check of RadianceLoader: decides by the path's kind whether it names a loadable Gaussian-
// splat model, reading headers and documents only. It runs on the GUI thread, so GLB payloads are probed
// (JSON chunk and stream table), never decoded. Referenced files are read only through relative
// references inside the model's folder, as the sources read them.
#include <RadianceLoader/RadianceLoader.h>

#include <RadianceLoader/GaussianGlbDecoder.h>
#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/PlyReader.h>

#include "ModelAnswers.h"
#include "ModelFolder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unordered_set>

namespace radiance {

namespace {

std::atomic<std::uint64_t> g_supportWalks{0};

const char kMissingSplatProperties[] = "PLY header is missing required 3DGS properties";
const char kTilesetParseFailed[] = "failed to parse gaussian tileset json";
const char kNotInsideFolder[] = "is not a relative reference inside the model's folder";
const char kCutShort[] = "is cut short (";

bool endsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

std::string fileName(const std::string& path)
{
    return toValidUtf8(pathToUtf8(pathFromUtf8(path).filename()));
}

// Why a referenced document that was not read (without a problem of its own) cannot be, after its name.
std::string unreadDocumentText(const std::string& shownName, const std::string& path, bool contained)
{
    return shownName + " " + (contained ? describeUnreadFile(path) : std::string(kNotInsideFolder));
}

std::string visitKey(const std::string& path)
{
    if (path.find("://") != std::string::npos)
        return path;
    return pathToUtf8(pathFromUtf8(path).lexically_normal());
}

// Runs read (a file read that leaves errno at the error that failed it) and, while failed(its outcome)
// for a reason that may pass, runs it again after the waits the load gives its payloads, at most
// kReadAttempts times in all; not once the plug-in cancelled the parses under way (its shutdown) since
// generation. readError gets the error of the last read.
template <typename Read, typename Failed>
auto readRetrying(std::uint64_t generation, int& readError, Read read, Failed failed)
{
    errno = 0;
    auto outcome = read();
    readError = errno;
    for (std::uint32_t attempt = 1; failed(outcome) && attempt < kReadAttempts && isRetryableReadError(readError) &&
                                    jsonParseGeneration() == generation;
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadRetryDelaysMs[attempt - 1]));
        errno = 0;
        outcome = read();
        readError = errno;
    }
    return outcome;
}

bool unread(DocumentFileRead read) { return read == DocumentFileRead::Unread; }

struct SupportCheckResult
{
    bool supported = false;
    std::string message;
    std::string userMessage; // documentLimitText of a refused document, or empty
};

class TilesetPayloadWalk
{
public:
    explicit TilesetPayloadWalk(const std::string& rootPath) : m_rootPath(rootPath), m_folder(rootPath)
    {
        m_visited.insert(visitKey(rootPath));
    }

    // False when the walk ended with an error; result.supported tells whether a payload was found.
    bool visit(const TilesetNode& node, SupportCheckResult& result)
    {
        if (node.contentIsTileset && node.hasContent) {
            const std::string path = node.contentPath();
            if (m_visited.insert(visitKey(path)).second) {
                std::string problem;
                SharedTilesetNode nested;
                const bool inside = contained(node, path);
                int readError = 0;
                const DocumentFileRead read =
                    inside ? readRetrying(
                                 m_generation, readError,
                                 [&] { return readTilesetDocumentFile(path, nested, problem); }, unread)
                           : DocumentFileRead::Unread;
                if (read != DocumentFileRead::Parsed) {
                    result.userMessage = documentLimitText(m_rootPath, path, problem);
                    if (read == DocumentFileRead::Unread && problem.empty()) {
                        // Missing, unreadable or outside the folder: the user is told which and why.
                        std::string shown;
                        if (!m_folder.relativeForm(path, shown))
                            shown = fileName(path);
                        result.userMessage = unreadDocumentText(toValidUtf8(shown), path, inside);
                        result.message = "failed to read nested gaussian tileset: " + result.userMessage;
                    } else {
                        // A document the model names that is damaged is named too, not the model.
                        if (result.userMessage.empty())
                            result.userMessage = shownFileName(m_rootPath, path) + " does not parse";
                        result.message = read == DocumentFileRead::Unread
                                             ? "failed to read nested gaussian tileset: " + problem
                                             : std::string(kTilesetParseFailed) + ": " + problem;
                    }
                    return false;
                }
                if (!visit(*nested, result))
                    return false;
                if (result.supported)
                    return true;
            }
        } else if (node.hasContent) {
            // Payloads are known by their path below the model's folder, however a tile spells them. A file
            // already found unsupported is not probed again for another tile naming it; every file kept
            // here exists (an unreadable one ends the walk).
            std::string key;
            const bool inside = m_folder.relativeForm(node, key);
            if (!inside)
                key = node.contentPath();
            if (!key.empty() && !endsWithIgnoringCase(key, ".json") && m_probed.insert(key).second &&
                !checkPayload(inside ? m_folder.fullPath(key) : key, inside, result))
                return false;
            if (result.supported)
                return true;
        }
        for (const TilesetNode& child : node.children) {
            if (!visit(child, result))
                return false;
            if (result.supported)
                return true;
        }
        return true;
    }

private:
    // False when the walk ends at this payload; result.supported set when it is one the plug-in reads.
    bool checkPayload(const std::string& path, bool inside, SupportCheckResult& result)
    {
        if (endsWithIgnoringCase(path, ".b3dm")) {
            setFirst(result, "unsupported b3dm payload in gaussian tileset");
            return true;
        }
        int shDegree = 0;
        std::string problem;
        int readError = 0;
        const GlbFileProbe probe =
            inside ? readRetrying(
                         m_generation, readError, [&] { return probeGaussianGlbFile(path, shDegree, &problem); },
                         [](GlbFileProbe outcome) { return outcome == GlbFileProbe::Unreadable; })
                   : GlbFileProbe::Unreadable;
        // The payload that decides the answer or gives its message is one of the files it is drawn from.
        if (probe == GlbFileProbe::Unreadable || probe == GlbFileProbe::Supported || result.message.empty())
            FileDependencies::note(path);
        if (probe == GlbFileProbe::Unreadable) {
            // The user is told which file and why, as for a KSX payload that does not read.
            result.userMessage = unreadDocumentText(shownFileName(m_rootPath, path), path, inside);
            result.message = "failed to read gaussian payload: " + result.userMessage;
            return false;
        }
        if (probe == GlbFileProbe::Empty) {
            setFirst(result, "empty gaussian payload");
        } else if (probe == GlbFileProbe::Supported) {
            result.supported = true;
            result.message.clear();
            result.userMessage.clear();
        } else if (!problem.empty()) {
            // A payload cut short is damage the user is told of, when no other payload reads.
            if (result.message.empty() && problem.rfind(kCutShort, 0) == 0)
                result.userMessage = shownFileName(m_rootPath, path) + " " + problem;
            setFirst(result, "unsupported gaussian payload format: " + shownFileName(m_rootPath, path) + " " + problem);
        } else {
            setFirst(result, "unsupported gaussian payload format");
        }
        return true;
    }
    static void setFirst(SupportCheckResult& result, const std::string& message)
    {
        if (result.message.empty())
            result.message = message;
    }
    bool contained(const TilesetNode& node, const std::string& path) const
    {
        return isReferenceContained(m_rootPath, path, node.contentReferenceAbsolute);
    }

    std::string m_rootPath;
    ModelFolder m_folder;
    std::unordered_set<std::string> m_visited;
    std::unordered_set<std::string> m_probed;
    const std::uint64_t m_generation = jsonParseGeneration();
};

ModelAnswerMemo<SupportCheckResult>& supportAnswers()
{
    static ModelAnswerMemo<SupportCheckResult> memo(8);
    return memo;
}

SupportCheckResult checkTilesetSupport(const std::string& path)
{
    SupportCheckResult result;
    if (path.empty() || !pathExists(path)) {
        result.message = "failed to initialize gaussian tileset provider";
        return result;
    }
    std::string problem;
    SharedTilesetNode root;
    int readError = 0;
    const DocumentFileRead read = readRetrying(
        jsonParseGeneration(), readError, [&] { return readTilesetDocumentFile(path, root, problem); }, unread);
    if (read != DocumentFileRead::Parsed) {
        result.userMessage = documentLimitText(path, path, problem);
        if (read == DocumentFileRead::Unread && problem.empty() && readError != 0) {
            // The file is there but could not be read: the user is told so.
            result.userMessage = unreadDocumentText(fileName(path), path, true);
            result.message = "failed to read gaussian tileset: " + result.userMessage;
            return result;
        }
        result.message = problem.empty()                  ? std::string(kTilesetParseFailed)
                         : read == DocumentFileRead::Unread ? "not a gaussian model: " + problem
                                                            : std::string(kTilesetParseFailed) + ": " + problem;
        return result;
    }
    g_supportWalks.fetch_add(1, std::memory_order_relaxed);
    TilesetPayloadWalk walk(path);
    const bool finished = walk.visit(*root, result);
    if (finished && !result.supported && result.message.empty())
        result.message = "tileset does not contain a supported gaussian payload";
    return result;
}

bool checkKsxSupport(const std::string& path, std::string& message, std::string& userMessage)
{
    const auto refuse = [&message](const char* text) {
        message = text;
        return false;
    };
    if (!pathExists(path))
        return refuse("failed to initialize ksx provider");
    std::string problem;
    std::shared_ptr<const KsxEntryDocument> entry;
    const std::uint64_t generation = jsonParseGeneration();
    int readError = 0;
    DocumentFileRead read =
        readRetrying(generation, readError, [&] { return readKsxEntryFile(path, entry, problem); }, unread);
    if (read != DocumentFileRead::Parsed) {
        userMessage = documentLimitText(path, path, problem);
        // A file that is there but could not be read: the user is told so.
        if (read == DocumentFileRead::Unread && problem.empty() && readError != 0)
            userMessage = unreadDocumentText(fileName(path), path, true);
        message = read == DocumentFileRead::Unparsed ? "failed to parse ksx entry: " + problem
                  : !problem.empty()                 ? "failed to read ksx entry: " + problem
                  : !userMessage.empty()             ? "failed to read ksx entry: " + userMessage
                                                     : "failed to read ksx entry";
        return false;
    }
    const TilesetNode& root = entry->root;
    const std::string catalogPath = root.contentIsTileset ? root.contentPath() : std::string();
    if (catalogPath.empty())
        return refuse("ksx entry root is missing catalog proxy");
    const bool inside = isReferenceContained(path, catalogPath, root.contentReferenceAbsolute);
    SharedTilesetNode catalog;
    read = inside ? readRetrying(
                        generation, readError, [&] { return readKsxCatalogFile(catalogPath, catalog, problem); },
                        unread)
                  : DocumentFileRead::Unread;
    if (read != DocumentFileRead::Parsed) {
        userMessage = documentLimitText(path, catalogPath, problem);
        // Missing, unreadable or outside the folder: the user is told which and why; a damaged one is named.
        if (read == DocumentFileRead::Unread && problem.empty())
            userMessage = unreadDocumentText(shownFileName(path, catalogPath), catalogPath, inside);
        else if (userMessage.empty())
            userMessage = shownFileName(path, catalogPath) + " does not parse";
        message = read == DocumentFileRead::Unparsed ? "failed to parse ksx catalog: " + problem
                  : problem.empty()                  ? "failed to read ksx catalog: " + userMessage
                                                     : "failed to read ksx catalog: " + problem;
        return false;
    }
    return true;
}

} // namespace

std::uint64_t tilesetSupportWalkCount() { return g_supportWalks.load(std::memory_order_relaxed); }

bool RadianceLoader::queryModelSupport(const std::string& path, std::string& message, std::string* userMessage) const
{
    return checkModelSupport(path, message, userMessage, false);
}

bool RadianceLoader::checkModelSupport(const std::string& path, std::string& message, std::string* userMessage,
                                       bool fresh) const
{
    message.clear();
    std::string ignored;
    std::string& user = userMessage ? *userMessage : ignored;
    user.clear();
    if (path.empty()) {
        message = "empty source path";
        return false;
    }
    try {
        if (isPlyPath(path)) {
            std::int32_t status = 1;
            std::string probeMessage;
            if (!probePlySource(path, status, probeMessage) || status != 0) {
                // A readable PLY that lacks the splat properties is a non-Gaussian PLY, not a broken file.
                const bool nonGaussian = probeMessage.empty() || probeMessage == kMissingSplatProperties;
                message = nonGaussian ? "unsupported non-gaussian ply" : probeMessage;
                return false;
            }
            return true;
        }
        SupportCheckResult result;
        if (fresh || !supportAnswers().find(path, result)) {
            FileDependencies dependencies;
            const std::uint64_t generation = jsonParseGeneration();
            if (isKsxPath(path))
                result.supported = checkKsxSupport(path, result.message, result.userMessage);
            else
                result = checkTilesetSupport(path);
            // An answer from cancelled parses says nothing about the files.
            if (jsonParseGeneration() == generation)
                supportAnswers().keep(path, result, dependencies.take());
        }
        message = result.message;
        user = result.userMessage;
        const bool supported = result.supported;
        // The documents of a refused model are not kept.
        if (!supported)
            forgetDocumentFiles();
        return supported;
    } catch (const std::filesystem::filesystem_error& e) {
        message = e.what();
        forgetDocumentFiles();
        return false;
    }
}

} // namespace radiance
