/*
 * Serves a Gaussian splat LOD tree read from a KSX entry document whose nodes may point at further
 * catalog documents, and decodes each node's SPZ payload into an engine voxel. The entry is read
 * lazily, under m_mutex, the first time buildMeshInfo, initRoot, expandNode or loadNode needs it.
 * Catalogs are loaded on demand through loadCatalogFn while locate resolves a node key in the
 * LodDocumentTree. Tree lookups and child listing run with the mutex held, but payload decoding
 * runs after the lock is dropped, using the SH degree copied out under it. release() swaps in an
 * empty tree and empties the shared payload cache, so the next call reads the entry again.
 */
#include <RadianceLoader/GaussianKsxLodDataSource.h>

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>

#include "LodDocumentTree.h"
#include "LodNodeVoxel.h"
#include "ModelFolder.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <unordered_map>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

// A node is a catalog proxy only when it has content and that content is itself a tileset; the
// tree uses this test to decide which nodes must be resolved by loading another document.
bool isCatalogProxy(const TilesetNode& node) { return node.contentIsTileset && node.hasContent; }

// A decoded leaf takes the place of its listed voxel, under the same key.
void replaceKeepingKey(sb::LodVoxel& listed, sb::LodVoxel&& decoded)
{
    // The key is moved out of the listed voxel first because the assignment below overwrites the
    // whole listed voxel, key included.
    decoded.key = std::move(listed.key);
    listed = std::move(decoded);
}

// Outcome of one pool decode task. ok false with an empty error means the task skipped its work
// because a release was requested, and the collecting loop adds no failure for it.
struct LeafDecodeResult
{
    std::uint64_t index = 0;
    bool ok = false;
    sb::LodVoxel voxel; // set when ok and no release was requested meanwhile
    std::string error;  // why the decode failed
};

} // namespace

// index is the child's position in the expansion's children vector as listChildren filled it, so a
// result can be written back to the right slot.
struct GaussianKsxLodDataSource::LeafJob
{
    std::uint32_t index = 0;
    SharedTilesetNode node; // the child as its document states it
};

// entry is the node as found by its key; resolved is the node reached after following catalog
// proxies. decodeNodeVoxel describes the voxel from entry and takes the payload file from
// resolved.
struct GaussianKsxLodDataSource::Located
{
    LodDocumentTree::Entry entry;
    LodDocumentTree::Resolved resolved;
};

// The catalog cache is the tree's document cache: normalised catalog path → the catalog's root node.
struct GaussianKsxLodDataSource::Tree : LodDocumentTree
{
    // Hands isCatalogProxy to the tree as its proxy test, so resolve knows when to call the
    // catalog loader.
    Tree() : LodDocumentTree(isCatalogProxy) {}
    std::uint32_t shDegree = 0; // the entry's, clamped to 3
};

// The pool may be null; decodeLeaves then decodes every leaf on the calling thread. The payload
// cache is created once here; release() empties it but keeps the object.
GaussianKsxLodDataSource::GaussianKsxLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool)
    : GaussianSplatLodDataSource(std::move(sourcePath)), m_pool(std::move(pool)), m_tree(std::make_unique<Tree>()),
      m_ownPayloads(std::make_unique<SharedNodePayloads>())
{
}

GaussianKsxLodDataSource::~GaussianKsxLodDataSource() = default;

// KSX reports no planned or finished work units, so the progress callbacks are ignored.
void GaussianKsxLodDataSource::bindProgressCallbacks(WorkCallback, WorkCallback) {}

bool GaussianKsxLodDataSource::ensureProviderReady(std::string& error)
{
    return m_tree->ensureProviderReady(m_sourcePath, "KSX provider initialization failed", error);
}

// Returns at once when a root is registered. Otherwise readRetrying runs readEntry with
// m_documentRetryable, which readEntry sets after each read; the flag is cleared before each
// attempt so a value left by an earlier read cannot make this failure look retryable. Every caller
// shown holds m_mutex.
bool GaussianKsxLodDataSource::ensureEntryLoaded(std::string& error)
{
    if (m_tree->hasRoot())
        return true;
    return readRetrying(
        [&] {
            m_documentRetryable = false;
            return readEntry(error);
        },
        m_documentRetryable);
}

bool GaussianKsxLodDataSource::readEntry(std::string& error)
{
    Tree& tree = *m_tree;
    if (!ensureProviderReady(error))
        return false;
    std::string problem;
    std::shared_ptr<const KsxEntryDocument> document;
    // errno is cleared so that, after the read, it holds only this read's cause. Only an Unread
    // result can be retryable; a parse failure never is.
    errno = 0;
    const DocumentFileRead read = readKsxEntryFile(m_sourcePath, document, problem);
    m_documentRetryable = read == DocumentFileRead::Unread && isRetryableReadError(errno);
    if (read != DocumentFileRead::Parsed) {
        // Unparsed gets the parse reason; an Unread result adds the reason only when the reader
        // gave one.
        error = read == DocumentFileRead::Unparsed ? "KSX entry parse failed: " + problem
                : problem.empty()                  ? "KSX entry read failed"
                                                   : "KSX entry read failed: " + problem;
        return false;
    }
    // Payloads carry at most degree 3 in this plug-in; a larger declaration keeps degree 3.
    tree.shDegree = std::min<std::uint32_t>(document->shDegree, 3);
    // Registers the entry's root under the source path, with the catalog loader the tree calls
    // when a later resolve meets a proxy.
    return tree.registerRoot(m_sourcePath, SharedTilesetNode(document, &document->root), loadCatalogFn(), error);
}

LodDocumentTree::LoadDocument GaussianKsxLodDataSource::loadCatalogFn()
{
    // The loader captures this, so it is valid only while the source lives; it loads the catalog
    // named by the proxy's content path.
    return [this](const TilesetNode& proxy, std::string& error) {
        return loadCatalog(proxy.contentPath(), proxy.contentReferenceAbsolute, error);
    };
}

// Containment is checked on every reference, cached or not.
bool GaussianKsxLodDataSource::loadCatalog(const std::string& path, bool referenceAbsolute, std::string& error)
{
    if (!ensureProviderReady(error))
        return false;
    const bool contained = isReferenceContained(m_sourcePath, path, referenceAbsolute);
    const std::string key = lodDocumentKey(path);
    // A cached catalog is reused only for a contained path; an uncontained path never reaches the
    // cache or the disk and ends in the failure branch as Unread.
    if (contained && m_tree->documents.count(key))
        return true;
    std::string problem;
    SharedTilesetNode root;
    errno = 0;
    const DocumentFileRead read = contained ? readKsxCatalogFile(path, root, problem) : DocumentFileRead::Unread;
    m_documentRetryable = read == DocumentFileRead::Unread && isRetryableReadError(errno);
    if (read != DocumentFileRead::Parsed) {
        // A catalog that does not read is named, as the user knows it, with the reason.
        const std::string limit =
            isTreeBudgetFailure(problem) ? std::string() : documentLimitText(m_sourcePath, path, problem);
        const std::string named = problemInModel(m_sourcePath, path, problem);
        // Texts are tried in order: limit text, parse failure, reader's reason, then why the file
        // could not be read. For example, an uncontained path with no reason from the reader gives
        // just "KSX catalog read failed".
        error = !limit.empty()                       ? "KSX catalog read failed: " + limit
                : read == DocumentFileRead::Unparsed ? "KSX catalog parse failed: " + named
                : !problem.empty()                   ? "KSX catalog read failed: " + named
                : contained && !path.empty()
                    ? "KSX catalog read failed: " + shownFileName(m_sourcePath, path) + " " + describeUnreadFile(path)
                    : "KSX catalog read failed";
        return false;
    }
    // Stored under the normalised key; because of the early return above, a catalog is read at
    // most once until release() replaces the tree.
    m_tree->documents.emplace(key, std::move(root));
    return true;
}

// Loads the entry if needed, finds the node by key, then resolves catalog proxies, which may load
// catalogs. The flag is cleared first so a missing route reports a non-retryable failure.
// retryable is written only on failure. Callers hold m_mutex.
bool GaussianKsxLodDataSource::locate(const std::string& nodeKey, Located& located, std::string& error,
                                      bool& retryable)
{
    m_documentRetryable = false;
    bool found = ensureEntryLoaded(error);
    if (found && !m_tree->find(nodeKey, located.entry)) {
        error = "KSX node route is missing";
        found = false;
    }
    // resolve runs only when the entry loaded and the key was found.
    found = found && m_tree->resolve(located.entry, loadCatalogFn(), located.resolved, error);
    if (!found)
        retryable = m_documentRetryable;
    return found;
}

// Reads the payload file, checks the SPZ block header, then builds the payload straight into the
// engine buffer. retryable may be null. A read failure inside the model's folder sets it from
// errno, a decode failure leaves it untouched, and a build failure on a stream that still converts
// sets it true.
bool GaussianKsxLodDataSource::decodeNodePayload(const std::string& contentPath, bool referenceAbsolute,
                                                 std::uint32_t shDegree, sb::LodVoxelPayload& payload,
                                                 double bounds[6], std::string& error, bool* retryable) const
{
    FileBytes bytes;
    const bool contained = isReferenceContained(m_sourcePath, contentPath, referenceAbsolute);
    errno = 0;
    // An empty file counts as unread, just like a failed read or an uncontained reference.
    if (!contained || !readBinaryFile(contentPath, bytes) || bytes.empty()) {
        if (retryable && contained)
            *retryable = isRetryableReadError(errno);
        error = "KSX payload bytes read failed: " + shownFileName(m_sourcePath, contentPath) + " " +
                (contained ? describeUnreadFile(contentPath) : std::string("is not a relative reference inside the model's folder"));
        return false;
    }
    // The text names the file; a payload cut short says so, with the lengths. The decoding drops the
    // input it has read, so the file is read again to tell.
    const auto decodeFailed = [this, &bytes, &contentPath, &error] {
        const std::string name = shownFileName(m_sourcePath, contentPath);
        const std::string cut =
            readBinaryFile(contentPath, bytes) ? describeSpzBlockTruncation(bytes.data(), bytes.size()) : std::string();
        error = "KSX payload SPZ decode failed: " + name +
                (cut.empty() ? std::string(" is not a valid SPZ stream") : " is cut short (" + cut + ")");
        // Always false, so each failure path can return decodeFailed() directly.
        return false;
    };
    std::int32_t splatCount = 0, blockDegree = 0;
    // The header is checked before any engine buffer is requested, so a stream that is not SPZ at
    // all fails early.
    if (!readSpzBlockHeader(bytes.data(), bytes.size(), splatCount, blockDegree))
        return decodeFailed();
    // Decoded straight into the engine buffer, spread over the pool's workers and this thread; the file's
    // bytes go back as the decoding passes them.
    const auto release = [&bytes](const std::uint8_t* begin, std::size_t length) { bytes.discard(begin, length); };
    // The release callback discards bytes as the decoder consumes them, which is why both failure
    // paths must read the file again.
    if (buildSpzVoxelPayload(bytes.data(), bytes.size(), int(shDegree), payload, bounds, m_pool.get(), release))
        return true;
    // Only on failure: tell a block that does not decode from a payload that cannot be built.
    GaussianSplatArrays arrays;
    // If the re-read bytes convert fully, the stream itself is sound, so the failure is put down
    // to the engine buffer rather than the data.
    if (!readBinaryFile(contentPath, bytes) || !convertSpzToArrays(bytes.data(), bytes.size(), arrays))
        return decodeFailed();
    error = "KSX payload build failed";
    if (retryable)
        *retryable = true; // the engine buffer could not be had
    return false;
}

// Copies the root, SH degree and mesh id under the lock, then fills the info without holding
// m_mutex.
bool GaussianKsxLodDataSource::buildMeshInfo(sb::LodMeshInfo& info, std::string& error)
{
    SharedTilesetNode root;
    std::uint32_t shDegree = 0;
    std::uint64_t meshId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ensureEntryLoaded(error))
            return false;
        root = m_tree->root().node;
        shDegree = m_tree->shDegree;
        meshId = m_tree->meshId();
    }
    return fillTreeMeshInfo(info, meshId, *root, int(shDegree), "KSX root bounds are invalid", error);
}

// Loads the entry if needed and lets the tree describe its root and first children.
bool GaussianKsxLodDataSource::initRoot(GaussianSplatLodRootData& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ensureEntryLoaded(error))
        return false;
    m_tree->describeRoot(out);
    return true;
}

// Under the lock: locates the node, resets out, lists its children and queues every child that is
// a childless, non-catalog node with a renderable payload. Those leaves and the node's own payload
// are decoded after the lock is dropped. Leaf failures and a failed own payload are reported in
// payloadFailures and still return true; only a release or a pool failure fails the call.
bool GaussianKsxLodDataSource::expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out,
                                          std::string& error)
{
    std::vector<LeafJob> jobs;
    Located located;
    bool ownPayload = false;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // On failure out keeps the retryable flag locate wrote; on success out is reset below, so
        // retryable starts false.
        if (!locate(nodeKey, located, error, out.retryable))
            return false;
        out = GaussianSplatLodExpandData();
        out.nodeKey = nodeKey;
        if (!m_tree->listChildren(nodeKey, located.entry, located.resolved, out, error,
                                  [&jobs](std::size_t i, const LodDocumentTree::Entry& child) {
                                      const TilesetNode& node = *child.node;
                                      if (node.children.empty() && !node.contentIsTileset &&
                                          node.hasRenderablePayload())
                                          jobs.push_back({std::uint32_t(i), child.node});
                                  }))
            return false;
        ownPayload = located.resolved.node->hasRenderablePayload();
        if (!ownPayload) {
            // A node with no renderable payload reports content state 1; voxels that carry a
            // decoded payload get 2.
            out.selfContentState = 1;
            out.reportSelfContentState = true;
        }
        shDegree = m_tree->shDegree;
    }

    // decodeLeaves returns false only when a release was requested or the pool threw; a single
    // leaf that fails is recorded in payloadFailures instead.
    if (!jobs.empty() && !decodeLeaves(jobs, shDegree, out.children, out.payloadFailures))
        return false;

    if (ownPayload) {
        if (decodeNodeVoxel(located, shDegree, out.selfVoxel, error))
            out.hasSelfVoxel = true;
        else
            out.payloadFailures.push_back({nodeKey, std::move(error)});
        // Cleared so a successful expansion never returns a leftover error text.
        error.clear();
    }
    return true;
}

// Decodes each leaf job and replaces the listed child with the decoded voxel, keeping its key.
// Without a pool, or with fewer than two jobs, it runs serially here; otherwise each job becomes a
// low-priority pool task. Per-leaf errors go to failures; the result is false when a release was
// requested or enqueueing or waiting threw.
bool GaussianKsxLodDataSource::decodeLeaves(std::vector<LeafJob>& jobs, std::uint32_t shDegree,
                                            std::vector<sb::LodVoxel>& children,
                                            std::vector<GaussianSplatPartFailure>& failures)
{
    const auto decodeLeaf = [this, shDegree](const LeafJob& job, sb::LodVoxel& voxel, std::string& error) {
        const TilesetNode& node = *job.node;
        sb::LodVoxelPayload payload;
        double bounds[6];
        if (!decodeNodePayload(node.contentPath(), node.contentReferenceAbsolute, shDegree, payload, bounds, error))
            return false;
        voxel = buildNodeVoxel(node, true);
        std::copy(bounds, bounds + 6, voxel.bounds);
        voxel.contentState = 2;
        voxel.payload = std::move(payload);
        return true;
    };

    // A single job is decoded inline rather than handed to the pool.
    if (!m_pool || jobs.size() < 2) {
        for (const LeafJob& job : jobs) {
            sb::LodVoxel voxel;
            std::string error;
            if (decodeLeaf(job, voxel, error))
                replaceKeepingKey(children[job.index], std::move(voxel));
            else
                failures.push_back({children[job.index].key, std::move(error)});
        }
        return true;
    }

    std::vector<std::future<LeafDecodeResult>> futures;
    futures.reserve(jobs.size());
    bool failed = false;
    // Jobs are moved into their tasks, so the jobs vector's entries are left moved-from.
    for (LeafJob& job : jobs) {
        // Queuing stops once a release is requested; tasks already queued are still waited on
        // below.
        if (releaseRequested.load())
            break;
        try {
            futures.push_back(m_pool->enqueueWithPriority(
                GaussianTaskPriority::Low, [this, decodeLeaf, job = std::move(job)]() {
                    LeafDecodeResult result;
                    result.index = job.index;
                    // A task that starts after a release returns ok false with an empty error,
                    // which the collecting loop ignores.
                    if (releaseRequested.load())
                        return result;
                    sb::LodVoxel voxel;
                    result.ok = decodeLeaf(job, voxel, result.error);
                    if (result.ok && !releaseRequested.load())
                        result.voxel = std::move(voxel);
                    return result;
                }));
        } catch (...) {
            failed = true; // the pool is stopping
            break;
        }
    }
    // Every queued future is waited on, even after a failure or a release.
    for (auto& future : futures) {
        try {
            LeafDecodeResult result = m_pool->waitInPool(future);
            // Decoded voxels are dropped once a release is requested; the index check keeps writes
            // inside children.
            if (result.ok && result.index < children.size() && !releaseRequested.load())
                replaceKeepingKey(children[std::size_t(result.index)], std::move(result.voxel));
            else if (!result.ok && !result.error.empty() && result.index < children.size())
                failures.push_back({children[std::size_t(result.index)].key, std::move(result.error)});
        } catch (...) {
            failed = true;
        }
    }
    return !releaseRequested.load() && !failed;
}

// Locates the node under the lock; a node without a renderable payload succeeds with hasVoxel
// false. The decode runs outside the lock and passes out.retryable so transient read errors are
// reported as retryable.
bool GaussianKsxLodDataSource::loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out,
                                        std::string& error)
{
    Located located;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!locate(nodeKey, located, error, out.retryable))
            return false;
        out = GaussianSplatLodLoadData();
        out.nodeKey = nodeKey;
        if (!located.resolved.node->hasRenderablePayload())
            return true;
        shDegree = m_tree->shDegree;
    }
    if (!decodeNodeVoxel(located, shDegree, out.voxel, error, &out.retryable))
        return false;
    out.hasVoxel = true;
    return true;
}

// The node's description with the payload of its resolved node and the decoded box.
bool GaussianKsxLodDataSource::decodeNodeVoxel(const Located& located, std::uint32_t shDegree, sb::LodVoxel& voxel,
                                               std::string& error, bool* retryable) const
{
    // The payload file comes from the resolved node, which differs from the entry node when the
    // entry is a catalog proxy.
    const TilesetNode& content = *located.resolved.node;
    sb::LodVoxelPayload payload;
    double bounds[6];
    const auto decode = [&](sb::LodVoxelPayload& decoded, double* box, std::string& text) {
        return decodeNodePayload(content.contentPath(), content.contentReferenceAbsolute, shDegree, decoded, box, text,
                                 retryable);
    };
    // Nodes that name the same file share its payload.
    if (!m_ownPayloads->get(content.contentPath(), decode, payload, bounds, error))
        return false;
    // The voxel's description comes from the node as listed, with its parent flag; the decode
    // gives only the payload and box.
    voxel = buildNodeVoxel(*located.entry.node, located.entry.hasParent);
    std::copy(bounds, bounds + 6, voxel.bounds);
    voxel.contentState = 2;
    voxel.payload = std::move(payload);
    return true;
}

// Forgets the entry file and every cached catalog under the keys they were cached with; the loaded
// tree itself is kept.
void GaussianKsxLodDataSource::forgetDocuments()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetDocumentFile(m_sourcePath);
    for (const auto& document : m_tree->documents)
        forgetDocumentFile(document.first);
}

// The new empty tree makes the next call read the entry and its catalogs again; releaseRequested
// is not touched here.
void GaussianKsxLodDataSource::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tree = std::make_unique<Tree>();
    m_ownPayloads->clear();
}

} // namespace radiance
