/*
 * Serves a level-of-detail tree from a JSON tileset whose tiles carry Gaussian GLB payloads,
 * reading nested tileset documents lazily as nodes are located. A Tree caches every parsed
 * document and registers the root, and loadNestedFn lets it pull in referenced documents through
 * loadTilesetDocument. The public entry points (initRoot, buildMeshInfo, expandNode, loadNode)
 * hold m_mutex while they locate nodes and settle the spherical-harmonic degree. They then build
 * the payload bytes after the lock is released, sharing them through m_ownPayloads. The degree is
 * scanned once per tree from the first supported payload, and a process-wide memo shares it across
 * sources of the same model.
 */
#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include <RadianceLoader/GaussianGlbDecoder.h>
#include <RadianceLoader/JsonReader.h>

#include <RadianceLoader/TreeMemoryBudget.h>

#include "HugePages.h"
#include "LodDocumentTree.h"
#include "LodNodeVoxel.h"
#include "ModelAnswers.h"
#include "ModelFolder.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include <sys/stat.h>
#include <vector>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

// True only for a tile whose content is a tileset and which has no renderable payload of its own;
// the tree follows such tiles into their documents.
bool isNestedReference(const TilesetNode& node)
{
    return node.contentIsTileset && node.hasContent && !node.hasRenderablePayload();
}

// Function-local static, so every source in the process shares one memo keyed by source path,
// built on first use.
ModelAnswerMemo<std::uint32_t>& scannedShDegrees()
{
    static ModelAnswerMemo<std::uint32_t> memo(8);
    return memo;
}

// Counts a file as missing only when stat fails with ENOENT or ENOTDIR; other failures, such as a
// denied permission, count as not missing.
bool fileIsMissing(const std::string& path)
{
    struct stat info {};
    return ::stat(pathFromUtf8(path).c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

// The entry is what the node key names in the tree and shapes the voxel; resolved is the node
// whose content is read for the payload.
struct GaussianJsonTilesetLodDataSource::Located
{
    LodDocumentTree::Entry entry;
    LodDocumentTree::Resolved resolved;
};

// The tree's document cache holds every tileset document read so far, the opened one included.
struct GaussianJsonTilesetLodDataSource::Tree : LodDocumentTree
{
    // The predicate tells the tree which tiles stand for a nested document rather than content.
    Tree() : LodDocumentTree(isNestedReference) {}
    // Guards dataShDegree; release replaces the whole Tree, so a new tree scans again.
    bool shDegreeScanned = false;
    std::uint32_t dataShDegree = 0;
};

// The tree and payload cache exist from construction on; release replaces them but never leaves
// them null.
GaussianJsonTilesetLodDataSource::GaussianJsonTilesetLodDataSource(std::string sourcePath,
                                                                   std::shared_ptr<GaussianThreadPool> pool)
    : GaussianSplatLodDataSource(std::move(sourcePath)), m_tree(std::make_unique<Tree>()), m_pool(std::move(pool)),
      m_ownPayloads(std::make_unique<SharedNodePayloads>())
{
}

GaussianJsonTilesetLodDataSource::~GaussianJsonTilesetLodDataSource() = default;

// Progress callbacks are accepted and dropped.
void GaussianJsonTilesetLodDataSource::bindProgressCallbacks(WorkCallback, WorkCallback) {}

bool GaussianJsonTilesetLodDataSource::ensureProviderReady(std::string& error)
{
    return m_tree->ensureProviderReady(m_sourcePath, "Gaussian JSON provider initialization failed", error);
}

// Returns true when the document is cached or newly parsed into m_tree->documents; on failure
// fills error and sets m_documentRetryable.
bool GaussianJsonTilesetLodDataSource::loadTilesetDocument(const std::string& path, const TilesetNode* reference,
                                                           std::string& error)
{
    if (!ensureProviderReady(error))
        return false;
    const std::string key = lodDocumentKey(path);
    // Containment holds for every reference, cached or not; the opened file may lie anywhere.
    const bool contained = !reference || isReferenceContained(m_sourcePath, path, reference->contentReferenceAbsolute);
    if (contained && m_tree->documents.count(key))
        return true;
    std::string problem;
    SharedTilesetNode root;
    // Cleared so the retry test sees only this read's errno.
    errno = 0;
    const DocumentFileRead read = path.empty() || !contained ? DocumentFileRead::Unread
                                                             : readTilesetDocumentFile(path, root, problem);
    // Only a file that could not be read may be retried; a parse failure never is.
    m_documentRetryable = read == DocumentFileRead::Unread && isRetryableReadError(errno);
    if (read != DocumentFileRead::Parsed) {
        // A parse's problem is not told here, unless the tree had no room for it; a nested document is
        // named.
        // A document past the reader's bounds is told in the words of a refused model.
        const std::string limit =
            isTreeBudgetFailure(problem) ? std::string() : documentLimitText(m_sourcePath, path, problem);
        // Order matters: limit text first, then an unread file's problem or a budget failure, then
        // a named nested document. For example, a contained nested file that reads but fails to
        // parse, with no limit text and no budget failure, gives "<name> does not parse". Anything
        // else gives the bare message.
        error = !limit.empty() ? "Gaussian JSON document read failed: " + limit
                : (read == DocumentFileRead::Unread && !problem.empty()) || isTreeBudgetFailure(problem)
                    ? "Gaussian JSON document read failed: " + problemInModel(m_sourcePath, path, problem)
                : reference && contained && !path.empty()
                    ? "Gaussian JSON document read failed: " + shownFileName(m_sourcePath, path) + " " +
                          (read == DocumentFileRead::Unread ? describeUnreadFile(path) : std::string("does not parse"))
                    : "Gaussian JSON document read failed";
        return false;
    }
    // Reached only when the key was absent, so the emplace always inserts.
    m_tree->documents.emplace(key, std::move(root));
    return true;
}

// The returned function captures this, so the tree must not call it after the source is gone.
LodDocumentTree::LoadDocument GaussianJsonTilesetLodDataSource::loadNestedFn()
{
    return [this](const TilesetNode& reference, std::string& error) {
        return loadTilesetDocument(reference.contentPath(), &reference, error);
    };
}

// readRetrying repeats the attempt while m_documentRetryable asks for it.
bool GaussianJsonTilesetLodDataSource::ensureRootLoaded(std::string& error)
{
    if (m_tree->hasRoot())
        return true;
    return readRetrying(
        [&] {
            // Reset per attempt so a previous attempt's flag cannot ask for another retry.
            m_documentRetryable = false;
            // at() cannot throw here: the root has no reference, so a successful load has cached
            // it under this key.
            return loadTilesetDocument(m_sourcePath, nullptr, error) &&
                   m_tree->registerRoot(m_sourcePath, m_tree->documents.at(lodDocumentKey(m_sourcePath)),
                                        loadNestedFn(), error);
        },
        m_documentRetryable);
}

// Writes retryable only on failure, leaving the caller's value alone on success.
bool GaussianJsonTilesetLodDataSource::locate(const std::string& nodeKey, Located& located, std::string& error,
                                              bool& retryable)
{
    // Reset so the flag reflects only reads made during this call, root or nested.
    m_documentRetryable = false;
    bool found = ensureRootLoaded(error);
    if (found && !m_tree->find(nodeKey, located.entry)) {
        error = "Gaussian JSON node route is missing";
        found = false;
    }
    found = found && m_tree->resolve(located.entry, loadNestedFn(), located.resolved, error);
    if (!found)
        retryable = m_documentRetryable;
    return found;
}

bool GaussianJsonTilesetLodDataSource::ensureShDegree(std::string& error)
{
    if (m_tree->shDegreeScanned)
        return true;
    if (!ensureRootLoaded(error))
        return false;
    // A scan another source of the same model made (a profile's, a read ahead's) is not made again.
    std::uint32_t kept = 0;
    if (scannedShDegrees().find(m_sourcePath, kept)) {
        m_tree->dataShDegree = kept;
        m_tree->shDegreeScanned = true;
        return true;
    }
    // The scan is memoized only when the parse generation is the same before and after; otherwise
    // this tree keeps its degree and other sources scan again.
    const std::uint64_t generation = jsonParseGeneration();
    // Collects the files scanShDegree notes, which are stored with the memo entry.
    FileDependencies dependencies;
    // A model with no supported payload keeps degree 0.
    m_tree->dataShDegree = 0;
    scanShDegree(*m_tree->root().node);
    m_tree->shDegreeScanned = true;
    if (jsonParseGeneration() == generation)
        scannedShDegrees().keep(m_sourcePath, m_tree->dataShDegree, dependencies.take());
    return true;
}

// Depth-first in document order, a nested document searched before the tile's own children; documents
// are visited once by their path as written, and only through contained references. The search holds
// one frame per level, not every waiting sibling: it ends at the first readable payload, however many
// tiles the document has.
void GaussianJsonTilesetLodDataSource::scanShDegree(const TilesetNode& root)
{
    // nextChild is the next child to enter; nestedSearched marks that the tile's nested document,
    // if any, was tried first.
    struct Frame
    {
        const TilesetNode* tile;
        std::size_t nextChild;
        bool nestedSearched;
    };
    // Keys are content paths as written, so one document reached by two spellings may be searched
    // twice.
    std::unordered_set<std::string> visited;
    // Payload files found unsupported, by their path below the model's folder: each is looked at once.
    ModelFolder folder(m_sourcePath);
    std::unordered_set<std::string> probed;
    std::vector<Frame> stack;
    std::string ignored;
    // True when tile's own payload gives the degree; otherwise tile waits on the stack.
    const auto enter = [&](const TilesetNode& tile) {
        int degree = 0;
        std::string key;
        // A payload outside the model's folder is never probed; one path is probed at most once
        // even when many tiles name it.
        if (tile.hasRenderablePayload() && folder.relativeForm(tile, key) && probed.insert(key).second) {
            const std::string path = folder.fullPath(key);
            if (probeGaussianGlbFile(path, degree) == GlbFileProbe::Supported) {
                FileDependencies::note(path);
                // Clamped to 0..3, so a probed degree of 5 gives 3 and a negative one gives 0.
                m_tree->dataShDegree = std::uint32_t(std::clamp(degree, 0, 3));
                return true;
            }
        }
        // Pushed even when its payload was unsupported, so its nested document and children are
        // still searched.
        stack.push_back({&tile, 0, false});
        return false;
    };
    if (enter(root))
        return;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const TilesetNode& tile = *frame.tile;
        if (!frame.nestedSearched) {
            frame.nestedSearched = true;
            if (tile.contentIsTileset) {
                const std::string path = tile.contentPath();
                // An empty path never counts as a first visit and is never loaded.
                const bool first = !path.empty() && visited.insert(path).second;
                if (first)
                    FileDependencies::note(path); // also when the tree has it read already
                // Load errors are ignored; a nested root entered here sits above the current
                // frame, so it is searched before this tile's children.
                if (first && loadTilesetDocument(path, &tile, ignored) &&
                    enter(*m_tree->documents.at(lodDocumentKey(path))))
                    return;
            }
        } else if (frame.nextChild < tile.children.size()) {
            // The index advances before enter pushes the child, so popping back resumes at the
            // next sibling.
            if (enter(tile.children[frame.nextChild++]))
                return;
        } else {
            stack.pop_back();
        }
    }
}

bool GaussianJsonTilesetLodDataSource::buildNodePayload(const TilesetNode& tile, std::uint32_t shDegree,
                                                        sb::LodVoxelPayload& payload, std::string& error,
                                                        bool* retryable) const
{
    if (!tile.hasRenderablePayload()) {
        error = "Gaussian JSON node has no renderable payload";
        return false;
    }
    FileBytes bytes;
    const std::string path = tile.contentPath();
    // Containment is checked before any read, so an outside file is never opened.
    const bool contained = isReferenceContained(m_sourcePath, path, tile.contentReferenceAbsolute);
    errno = 0;
    if (!contained || !readBinaryFile(path, bytes)) {
        // Only a contained file that failed to read can be marked retryable; the flag is otherwise
        // left untouched.
        if (retryable && contained)
            *retryable = isRetryableReadError(errno);
        error = "Gaussian JSON payload bytes read failed: " + shownFileName(m_sourcePath, path) + " " +
                (contained ? describeUnreadFile(path)
                           : std::string("is not a relative reference inside the model's folder"));
        return false;
    }
    // Payloads with the ratified names go straight into the engine buffer; the others through the arrays.
    std::int32_t splatCount = 0;
    int payloadDegree = 0;
    // Sized with the model's scanned degree, not the payload's own, so every node yields the same
    // layout.
    if (readGaussianGlbDirectLayout(bytes.data(), bytes.size(), splatCount, payloadDegree)) {
        const std::uint64_t floatCount = splatPayloadFloatCount(std::uint64_t(splatCount), int(shDegree));
        if (buildFilledVoxelPayload(std::uint64_t(splatCount), int(shDegree), payload, [&](float* out) {
                return writeGaussianGlbPayload(bytes.data(), bytes.size(), int(shDegree), out, floatCount, m_pool.get());
            }))
            return true;
        error = "Gaussian JSON payload build failed";
        // A failed engine buffer may succeed later, so the caller may retry.
        if (retryable)
            *retryable = true; // the engine buffer could not be had
        return false;
    }
    bool built = false;
    {
        // Scoped so the arrays are destroyed before releaseFreedMemory runs.
        GaussianSplatArrays arrays;
        if (!decodeGaussianGlb(bytes.data(), bytes.size(), arrays)) {
            const std::string cut = describeGlbTruncation(bytes.data(), bytes.size());
            error = "Gaussian JSON payload GLB decode failed: " + shownFileName(m_sourcePath, path) +
                    (cut.empty() ? std::string(" is not a valid Gaussian GLB payload") : " is cut short (" + cut + ")");
            return false;
        }
        // The file bytes are dropped before building, so they and the payload are not held at
        // once.
        bytes.clear();
        built = buildVoxelPayload(arrays, int(shDegree), payload, m_pool.get());
    }
    // The decoder's arrays are several times the payload: what the allocator kept of them goes back.
    detail::releaseFreedMemory();
    if (!built) {
        error = "Gaussian JSON payload build failed";
        if (retryable)
            *retryable = true;
        return false;
    }
    return true;
}

bool GaussianJsonTilesetLodDataSource::loadNodePayload(const Located& located, std::uint32_t shDegree,
                                                       sb::LodVoxel& voxel, std::string& error,
                                                       bool* retryable) const
{
    sb::LodVoxelPayload payload;
    double unusedBounds[6];
    // Bounds from the shared cache are not used; voxel bounds come from the entry node.
    const auto build = [&](sb::LodVoxelPayload& built, double*, std::string& text) {
        return buildNodePayload(*located.resolved.node, shDegree, built, text, retryable);
    };
    // Nodes that name the same file share its payload.
    if (!m_ownPayloads->get(located.resolved.node->contentPath(), build, payload, unusedBounds, error))
        return false;
    // The voxel's shape comes from the listed entry, while its payload comes from the resolved
    // node.
    voxel = buildNodeVoxel(*located.entry.node, located.entry.hasParent);
    voxel.contentState = 2;
    voxel.payload = std::move(payload);
    return true;
}

bool GaussianJsonTilesetLodDataSource::buildMeshInfo(sb::LodMeshInfo& info, std::string& error)
{
    SharedTilesetNode root;
    std::uint32_t shDegree = 0;
    std::uint64_t meshId = 0;
    {
        // The lock covers only tree access; fillTreeMeshInfo runs on the copied root, degree and
        // id after it is released.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ensureRootLoaded(error) || !ensureShDegree(error))
            return false;
        root = m_tree->root().node;
        shDegree = m_tree->dataShDegree;
        meshId = m_tree->meshId();
    }
    return fillTreeMeshInfo(info, meshId, *root, int(shDegree), "Gaussian JSON root bounds are invalid", error);
}

bool GaussianJsonTilesetLodDataSource::initRoot(GaussianSplatLodRootData& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ensureRootLoaded(error))
        return false;
    m_tree->describeRoot(out);
    return true;
}

bool GaussianJsonTilesetLodDataSource::expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out,
                                                  std::string& error)
{
    Located located;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // locate writes out.retryable before out is reset, so on failure only that flag is set for
        // the caller.
        if (!locate(nodeKey, located, error, out.retryable))
            return false;
        // Cleared only after a successful locate, so a stale retryable flag is not carried into a
        // good answer.
        out = GaussianSplatLodExpandData();
        out.nodeKey = nodeKey;
        // A child tileset that is not there is named now, whether or not the view ever refines into it,
        // and listed as a leaf without content.
        const auto nameMissingDocument = [this, &out](std::size_t i, const LodDocumentTree::Entry& listed) {
            const TilesetNode& child = *listed.node;
            if (!isNestedReference(child))
                return;
            const std::string childPath = child.contentPath();
            if (!isReferenceContained(m_sourcePath, childPath, child.contentReferenceAbsolute) ||
                !fileIsMissing(childPath))
                return;
            sb::LodVoxel& voxel = out.children[i];
            out.payloadFailures.push_back({voxel.key, "Gaussian JSON document read failed: " +
                                                          shownFileName(m_sourcePath, childPath) + " does not exist"});
            voxel.contentState = 1;
            voxel.proxy = 0;
            voxel.materialize = 0;
        };
        const bool childrenListed =
            m_tree->listChildren(nodeKey, located.entry, located.resolved, out, error, nameMissingDocument);
        if (!childrenListed)
            return false;
        // A node with nothing to render reports its state and no self voxel.
        if (!located.resolved.node->hasRenderablePayload()) {
            out.selfContentState = 1;
            out.reportSelfContentState = true;
            return true;
        }
        if (!payloadDegree(shDegree, error))
            return false;
    }
    // A payload that does not read leaves the children listed; the node's own load answers it later.
    if (loadNodePayload(located, shDegree, out.selfVoxel, error))
        out.hasSelfVoxel = true;
    else
        out.payloadFailures.push_back({nodeKey, std::move(error)});
    // A payload failure still returns true, with the failure listed and error empty.
    error.clear();
    return true;
}

bool GaussianJsonTilesetLodDataSource::loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out,
                                                std::string& error)
{
    Located located;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!locate(nodeKey, located, error, out.retryable))
            return false;
        // As in expandNode, reset only after a successful locate.
        out = GaussianSplatLodLoadData();
        out.nodeKey = nodeKey;
        // A node without a payload succeeds with hasVoxel left false.
        if (!located.resolved.node->hasRenderablePayload())
            return true;
        if (!payloadDegree(shDegree, error))
            return false;
    }
    // Unlike expandNode, passes the retry flag, so a payload failure here can ask for a retry.
    if (!loadNodePayload(located, shDegree, out.voxel, error, &out.retryable))
        return false;
    out.hasVoxel = true;
    return true;
}

bool GaussianJsonTilesetLodDataSource::payloadDegree(std::uint32_t& shDegree, std::string& error)
{
    // The provider is checked first, so a failing provider never starts the degree scan.
    if (!ensureProviderReady(error) || !ensureShDegree(error))
        return false;
    shDegree = m_tree->dataShDegree;
    return true;
}

void GaussianJsonTilesetLodDataSource::forgetDocuments()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The source path is forgotten even when its document was never loaded; the others are
    // forgotten by their cache keys.
    forgetDocumentFile(m_sourcePath);
    for (const auto& document : m_tree->documents)
        forgetDocumentFile(document.first);
}

void GaussianJsonTilesetLodDataSource::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new Tree drops the root, cached documents and scanned degree; the next call reloads them.
    m_tree = std::make_unique<Tree>();
    m_ownPayloads->clear();
}

} // namespace radiance
