/*
 * Builds a flat two-level LOD tree over a memory-mapped Gaussian PLY and gathers each leaf's
 * vertices into engine payloads. GaussianPlyDataset::build maps the file, parses the header,
 * splits the vertices into equal leaves, scans their bounds in parallel chunks, then builds a root
 * with one child per leaf and gives each node a geometric error. GaussianPlyLodDataSource builds
 * the dataset lazily under m_mutex on the first initRoot, expandNode or loadNode, and holds it as
 * an immutable shared pointer so payload gathers run outside the lock. Cancellation comes from
 * releaseRequested, which the constructor wires into the progress isCancelled callback.
 */
#include <RadianceLoader/GaussianPlyLodDataSource.h>

#include <SceneBridge/IdManager.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

// Inverted on purpose, min at the largest double and max at its negative, so min/max merging
// starts from it and ordered() rejects it.
void setEmptyBox(double box[6])
{
    const double big = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        box[i] = big;
        box[i + 3] = -big;
    }
}

// False for the empty box and for any NaN bound, since those comparisons fail.
bool ordered(const double box[6]) { return box[3] >= box[0] && box[4] >= box[1] && box[5] >= box[2]; }

// Rounds up: a leaf one vertex past a whole block needs one more block.
std::uint64_t blocksOf(std::uint64_t vertices) { return (vertices + kPlyBlockVertices - 1) / kPlyBlockVertices; }

// Root and interior nodes become proxies; a leaf without children that is not flagged as a proxy
// becomes 0.
void fillVoxel(sb::LodVoxel& voxel, const PlyLodNode& node)
{
    std::copy(node.box, node.box + 6, voxel.bounds);
    voxel.geometricError = double(node.geometricError);
    voxel.voxelGeometricError = node.geometricError;
    voxel.materialize = 1;
    voxel.proxy = (!node.children.empty() || node.isProxy) ? 1 : 0;
}

// Sets the error only when the key is unknown.
const PlyLodNode* findNode(const GaussianPlyDataset& dataset, const std::string& key, std::string& error)
{
    const PlyLodNode* node = dataset.findPlyNode(key);
    if (!node)
        error = "Gaussian PLY node route is missing";
    return node;
}

} // namespace

// ---- Dataset ------------------------------------------------------------------------------------------

// The bounds scan of one build: T chunks of leaves that pool tasks and the building thread claim one at
// a time. Whoever claims a chunk runs it, so the builder never waits for a chunk nobody has started,
// and never runs foreign pool work while it waits. Tasks that start after every chunk is claimed do
// nothing (they never touch the dataset).
struct GaussianPlyDataset::ScanJob
{
    GaussianPlyDataset* dataset = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint32_t leafCount = 0, chunkCount = 0, base = 0, remainder = 0;
    GaussianPlyDatasetProgress progress;
    std::atomic<std::uint32_t> nextChunk{0};
    // Set by any chunk that fails; later claims then skip the scan but still count as finished, so
    // the wait in the builder ends.
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allDone;
    std::uint32_t finishedChunks = 0; // guarded by mutex

    // Claims and runs chunks until none is left.
    void work()
    {
        // fetch_add may run past chunkCount; such tickets end the loop. Each valid ticket
        // increments finishedChunks exactly once, scanned or skipped.
        for (std::uint32_t c; (c = nextChunk.fetch_add(1)) < chunkCount;) {
            if (!failed.load()) {
                // Chunk bounds are computed in 64 bits. For example 10 leaves in 4 chunks give
                // [0,2), [2,5), [5,7) and [7,10).
                const std::uint32_t begin = std::uint32_t(std::uint64_t(leafCount) * c / chunkCount);
                const std::uint32_t end = std::uint32_t(std::uint64_t(leafCount) * (c + 1) / chunkCount);
                bool ok = false;
                try {
                    ok = dataset->scanLeafBounds(data, begin, end, base, remainder, progress, *this);
                } catch (...) {
                    failed.store(true);
                }
                if (!ok)
                    failed.store(true);
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (++finishedChunks == chunkCount)
                allDone.notify_all();
        }
    }
};

// Resets the key index, maps the file, parses the header, picks the SH degree, plans and scans the
// leaves, then indexes every node by key. A cancel returns false without an error text.
bool GaussianPlyDataset::build(const std::string& path, const std::shared_ptr<GaussianThreadPool>& pool,
                               const PlyBuildOptions& options, const GaussianPlyDatasetProgress& progress,
                               std::string& error)
{
    m_isCancelled = progress.isCancelled;
    if (cancelled())
        return false;
    m_sourcePath = path;
    // Child keys are made from this root key and the leaf number.
    m_rootKey = path + "#root";
    m_header = PlyHeader();
    m_nodeIndexByKey.clear();
    if (!m_mapping.open(path, error))
        return false;
    if (cancelled())
        return false;
    if (!parsePlyHeader(m_mapping, m_header, error))
        return false;
    m_effectiveShDegree = effectivePlyShDegree(m_header.shDegree, m_header.vertexCount);
    if (!buildEvenSplitPlan(pool, options, progress, error))
        return false;
    m_nodeIndexByKey.reserve(m_nodes.size());
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
        if (cancelled())
            return false;
        m_nodeIndexByKey.emplace(m_nodes[i].key, i);
    }
    return !cancelled();
}

// Splits the vertices into the fewest leaves of at most maxLeafPoints, scans their bounds on the
// pool and this thread, then builds the tree and errors.
bool GaussianPlyDataset::buildEvenSplitPlan(const std::shared_ptr<GaussianThreadPool>& pool,
                                            const PlyBuildOptions& options,
                                            const GaussianPlyDatasetProgress& progress, std::string& error)
{
    if (options.maxLeafPoints == 0) {
        error = "maxLeafPoints must be greater than zero";
        return false;
    }
    if (!m_mapping.view()) {
        error = "PLY vertex data is not mapped";
        return false;
    }
    const std::uint8_t* data = m_mapping.view() + m_header.dataOffset;
    const std::uint64_t vertexCount = m_header.vertexCount;
    // Rounds up: 10 vertices with maxLeafPoints 4 give 3 leaves. Zero vertices give zero leaves
    // and fail here.
    const std::uint64_t leafCount = (vertexCount + options.maxLeafPoints - 1) / options.maxLeafPoints;
    if (leafCount == 0 || leafCount > UINT32_MAX) {
        error = "PLY leaf count is out of range";
        return false;
    }
    // Vertex positions are kept as 32-bit values in the leaves and the vertex order.
    if (vertexCount > UINT32_MAX) {
        error = "PLY vertex count is out of range";
        return false;
    }
    if (cancelled())
        return false;
    // Ordered header bounds become the model bounds and leaf boxes are not merged into them;
    // otherwise the box starts empty and the leaves fill it.
    const bool metaBounds = m_header.hasBounds && ordered(m_header.bounds);
    if (metaBounds)
        std::copy(m_header.bounds, m_header.bounds + 6, m_bounds);
    else
        setEmptyBox(m_bounds);
    const std::uint32_t L = std::uint32_t(leafCount);
    m_leaves.assign(L, PlyLeaf());
    m_vertexOrder.resize(std::size_t(vertexCount));
    if (cancelled())
        return false;
    // The first remainder leaves take one extra vertex, so 10 vertices in 3 leaves give 4, 3 and
    // 3.
    const std::uint32_t base = std::uint32_t(vertexCount / L);
    const std::uint32_t remainder = std::uint32_t(vertexCount % L);
    if (progress.onWorkPlanned)
        progress.onWorkPlanned(std::uint32_t((L - remainder) * blocksOf(base) + remainder * blocksOf(base + 1)));

    // At least one worker is assumed, and there are never more chunks than leaves.
    const std::size_t workers = pool ? std::max<std::size_t>(1, pool->workerCount()) : 1;
    // Shared so that a task starting after build returns still holds a live job.
    auto job = std::make_shared<ScanJob>();
    job->dataset = this;
    job->data = data;
    job->leafCount = L;
    job->chunkCount = std::uint32_t(std::min<std::uint64_t>(L, workers));
    job->base = base;
    job->remainder = remainder;
    job->progress = progress;
    // One task per chunk but the last, which the building thread takes itself.
    for (std::uint32_t t = 0; t + 1 < job->chunkCount && pool; ++t) {
        if (cancelled())
            break;
        try {
            (void)pool->enqueueWithPriority(GaussianTaskPriority::High, [job] { job->work(); });
        } catch (...) {
            job->failed.store(true);
            break;
        }
    }
    job->work();
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        // Waits for chunks that pool tasks claimed and are still scanning.
        job->allDone.wait(lock, [&] { return job->finishedChunks == job->chunkCount; });
    }
    // Checked before the failure flag, because a cancelled scan also marks the job failed and
    // should return without an error text.
    if (cancelled())
        return false;
    if (job->failed.load()) {
        error = "failed to scan PLY leaf bounds";
        return false;
    }
    if (!metaBounds) {
        for (const PlyLeaf& leaf : m_leaves) {
            if (cancelled())
                return false;
            if (!ordered(leaf.box))
                continue;
            for (int a = 0; a < 3; ++a) {
                m_bounds[a] = std::min(m_bounds[a], leaf.box[a]);
                m_bounds[a + 3] = std::max(m_bounds[a + 3], leaf.box[a + 3]);
            }
        }
    }
    // Still inverted here when no header bounds were given and no leaf box merged.
    if (!ordered(m_bounds)) {
        error = "PLY bounds are invalid";
        return false;
    }
    return buildPlyTree() && assignGeometricErrors(m_rootIndex, std::nullopt);
}

// Scans leaves [beginLeaf, endLeaf), placing each with the even split: leaf i starts at min(i,
// remainder) + i * base. With base 3 and remainder 1, leaf 0 covers 0..3, leaf 1 starts at 4 and
// leaf 2 at 7. A zero-length leaf, a stopped or failed scan, or an inverted box fails the chunk.
bool GaussianPlyDataset::scanLeafBounds(const std::uint8_t* data, std::uint32_t beginLeaf, std::uint32_t endLeaf,
                                        std::uint32_t base, std::uint32_t remainder,
                                        const GaussianPlyDatasetProgress& progress, ScanJob& job)
{
    for (std::uint32_t i = beginLeaf; i < endLeaf; ++i) {
        const std::uint32_t count = i < remainder ? base + 1 : base;
        const std::uint32_t first = std::min(i, remainder) + i * base;
        if (count == 0)
            return false;
        double box[6];
        setEmptyBox(box);
        std::uint32_t done = first;
        // Runs once per scanned block: fills the identity vertex order for those vertices and
        // reports one work unit unless cancelled.
        const auto onBlock = [&] {
            const std::uint32_t end = std::min<std::uint32_t>(done + kPlyBlockVertices, first + count);
            for (std::uint32_t v = done; v < end; ++v)
                m_vertexOrder[v] = v;
            done = end;
            if (progress.onWorkDone && !(progress.isCancelled && progress.isCancelled()))
                progress.onWorkDone(1);
        };
        // Polled by the scan, so a cancel or another chunk's failure stops this one too.
        const auto stop = [&] { return (progress.isCancelled && progress.isCancelled()) || job.failed.load(); };
        if (scanPlyBounds(m_header, data, first, count, box, stop, onBlock) != PlyPassResult::Ok)
            return false;
        if (!ordered(box))
            return false;
        PlyLeaf& leaf = m_leaves[i];
        leaf.firstVertex = first;
        leaf.vertexCount = count;
        std::copy(box, box + 6, leaf.box);
    }
    return true;
}

// Node 0 is the root, with the model bounds and flagged as a proxy; leaf i becomes node i + 1 at
// depth 1 with content, in leaf order.
bool GaussianPlyDataset::buildPlyTree()
{
    m_nodes.clear();
    m_nodes.reserve(m_leaves.size() + 1);
    PlyLodNode root;
    root.key = m_rootKey;
    std::copy(m_bounds, m_bounds + 6, root.box);
    root.isProxy = true;
    root.children.reserve(m_leaves.size());
    m_nodes.push_back(std::move(root));
    m_rootIndex = 0;
    for (std::uint32_t i = 0; i < m_leaves.size(); ++i) {
        if (cancelled())
            return false;
        PlyLodNode node;
        node.key = makeChildKey(m_rootKey, i);
        node.parentKey = m_rootKey;
        std::copy(m_leaves[i].box, m_leaves[i].box + 6, node.box);
        node.depth = 1;
        node.hasContent = true;
        node.leafIndex = i;
        m_nodes.push_back(std::move(node));
        m_nodes[m_rootIndex].children.push_back(std::uint32_t(m_nodes.size() - 1));
    }
    return true;
}

// Gives each node 0.12 of its largest box extent, at least 1e-6, capped at 0.75 of its parent's
// error. For example a root 10 wide gets 1.2; a leaf 4 wide gets 0.48, and a leaf 10 wide gets
// min(1.2, 0.9) = 0.9.
bool GaussianPlyDataset::assignGeometricErrors(std::uint32_t nodeIndex, std::optional<float> parentError)
{
    if (cancelled() || nodeIndex >= m_nodes.size())
        return false;
    PlyLodNode& node = m_nodes[nodeIndex];
    double extent = 1.0;
    if (ordered(node.box))
        extent = std::max({node.box[3] - node.box[0], node.box[4] - node.box[1], node.box[5] - node.box[2], 1e-6});
    float error = float(std::max(1e-6, 0.12 * extent));
    if (parentError)
        error = std::min(error, 0.75f * *parentError);
    node.geometricError = error;
    for (std::uint32_t child : std::vector<std::uint32_t>(node.children))
        if (!assignGeometricErrors(child, error))
            return false;
    return true;
}

// Unknown keys and stale indices both give null.
const PlyLodNode* GaussianPlyDataset::findPlyNode(const std::string& key) const
{
    const auto it = m_nodeIndexByKey.find(key);
    return it == m_nodeIndexByKey.end() || it->second >= m_nodes.size() ? nullptr : &m_nodes[it->second];
}

// Rejects an empty vertex list, then fills the engine payload straight from the mapped file in the
// given vertex order.
bool GaussianPlyDataset::gatherPlyPayload(const std::uint32_t* vertices, std::uint64_t count,
                                          sb::LodVoxelPayload& payload, std::string& error) const
{
    if (count == 0) {
        error = "PLY payload has no vertices";
        return false;
    }
    // Gathered straight into the engine buffer: no intermediate arrays.
    PlyPassResult result = PlyPassResult::Failed;
    const bool built = buildFilledVoxelPayload(count, m_effectiveShDegree, payload, [&](float* out) {
        result = gatherPlyPayloadWords(m_header, m_mapping.view() + m_header.dataOffset, vertices, count,
                                       m_effectiveShDegree, out, m_isCancelled, error);
        return result == PlyPassResult::Ok;
    });
    // Unreadable vertex data replaces the gather's error text with this one.
    if (result == PlyPassResult::Unreadable)
        error = "failed to read PLY vertex data: the file changed on disk";
    if (result != PlyPassResult::Ok || cancelled())
        return false;
    // Reached only when the gather succeeded but the engine payload could not be built.
    if (!built) {
        error = "failed to build Gaussian PLY payload";
        return false;
    }
    return true;
}

// Unmaps the file and drops the tree, leaves and indices.
void GaussianPlyDataset::releasePlyModel()
{
    m_mapping.close();
    m_header = PlyHeader();
    m_rootKey.clear();
    m_nodes.clear();
    m_leaves.clear();
    m_vertexOrder.clear();
    m_nodeIndexByKey.clear();
}

// ---- Source ---------------------------------------------------------------------------------------

GaussianPlyLodDataSource::GaussianPlyLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool,
                                                   PlyBuildOptions options, GaussianPlyDatasetProgress progress)
    : GaussianSplatLodDataSource(std::move(sourcePath)), m_pool(std::move(pool)), m_options(options),
      m_progress(std::move(progress))
{
    // Captures this, so the dataset's cancel test reads this source's releaseRequested.
    m_progress.isCancelled = [this] { return releaseRequested.load(); };
}

GaussianPlyLodDataSource::~GaussianPlyLodDataSource() = default;

// The callbacks are copied into the scan when a dataset is built, so binding them later affects
// only a later build.
void GaussianPlyLodDataSource::bindProgressCallbacks(WorkCallback onWorkPlanned, WorkCallback onWorkDone)
{
    m_progress.onWorkPlanned = std::move(onWorkPlanned);
    m_progress.onWorkDone = std::move(onWorkDone);
}

// The id is allocated once and kept until release() clears it.
std::uint64_t GaussianPlyLodDataSource::meshIdLocked()
{
    if (m_meshId == 0)
        m_meshId = sb::IdManager::getInstance().getId();
    return m_meshId;
}

// Called with m_mutex held, so the whole build runs under the lock. A requested release returns
// null without an error text; a failed build is not kept, so the next call builds again.
std::shared_ptr<const GaussianPlyDataset> GaussianPlyLodDataSource::ensureDataset(std::string& error)
{
    if (releaseRequested.load())
        return nullptr;
    if (m_dataset)
        return m_dataset;
    if (!m_pool) {
        error = "Gaussian PLY thread pool is null";
        return nullptr;
    }
    auto dataset = std::make_shared<GaussianPlyDataset>();
    if (!dataset->build(m_sourcePath, m_pool, m_options, m_progress, error))
        return nullptr;
    m_dataset = std::move(dataset);
    return m_dataset;
}

// Reads only the header summary from disk, without building the dataset; the lock covers just the
// mesh id.
bool GaussianPlyLodDataSource::buildMeshInfo(sb::LodMeshInfo& info, std::string& error)
{
    PlyHeaderSummary summary;
    if (!readPlyHeaderSummary(m_sourcePath, summary, error))
        return false;
    info = sb::LodMeshInfo();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        info.rootId = meshIdLocked();
    }
    info.topology = 3;
    info.refineMode = 1;
    info.reservedMode = 2;
    info.rootSpacing = 1.0;
    info.visibleThreshold = 10.0;
    info.lodLayout = 2;
    info.layoutFlag = 0;
    std::copy(summary.bounds, summary.bounds + 6, info.bounds);
    appendSplatAttributeLayouts(info, summary.effectiveShDegree);
    info.spatialDensityEnabled = false;
    return true;
}

// Every child gets content state 2 here; initRoot then sets it from hasContent.
bool GaussianPlyLodDataSource::appendChildren(const GaussianPlyDataset& dataset, const PlyLodNode& node,
                                              std::vector<sb::LodVoxel>& out, std::string& error) const
{
    const auto& nodes = dataset.nodes();
    for (std::uint32_t index : node.children) {
        if (releaseRequested.load())
            return false;
        if (index >= nodes.size()) {
            error = "Gaussian PLY child index is invalid";
            return false;
        }
        const PlyLodNode& child = nodes[index];
        sb::LodVoxel voxel;
        fillVoxel(voxel, child);
        voxel.key = child.key;
        voxel.id = child.voxelId;
        voxel.contentState = 2;
        out.push_back(std::move(voxel));
    }
    return true;
}

// Fails when the root has no children, so an empty split never reaches the engine.
bool GaussianPlyLodDataSource::initRoot(GaussianSplatLodRootData& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto dataset = ensureDataset(error);
    if (!dataset)
        return false;
    const auto& nodes = dataset->nodes();
    if (dataset->rootIndex() >= nodes.size()) {
        error = "Gaussian PLY root node index is invalid";
        return false;
    }
    const PlyLodNode& root = nodes[dataset->rootIndex()];
    if (root.children.empty()) {
        error = "Gaussian PLY root node has no children";
        return false;
    }
    GaussianSplatLodRootData data;
    data.nodeKey = root.key;
    fillVoxel(data.voxel, root);
    data.voxel.contentState = 2;
    data.voxel.id = meshIdLocked();
    data.children.reserve(root.children.size());
    if (!appendChildren(*dataset, root, data.children, error))
        return false;
    for (std::size_t i = 0; i < data.children.size(); ++i) {
        sb::LodVoxel& voxel = data.children[i];
        voxel.parentId = data.voxel.id;
        voxel.hasParent = true;
        // Children without content report state 1, those with content state 2.
        voxel.contentState = nodes[root.children[i]].hasContent ? 2 : 1;
    }
    out = std::move(data);
    return true;
}

// The whole lookup runs under the lock; a node without content reports state 1 for itself.
bool GaussianPlyLodDataSource::expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out,
                                          std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto dataset = ensureDataset(error);
    if (!dataset)
        return false;
    const PlyLodNode* node = findNode(*dataset, nodeKey, error);
    if (!node)
        return false;
    GaussianSplatLodExpandData data;
    data.nodeKey = node->key;
    data.reserveChildren(node->children.size());
    if (!appendChildren(*dataset, *node, data.children, error))
        return false;
    if (!node->hasContent) {
        data.selfContentState = 1;
        data.reportSelfContentState = true;
    }
    out = std::move(data);
    return true;
}

bool GaussianPlyLodDataSource::loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out,
                                        std::string& error)
{
    // The lock covers the lookup only: the dataset is immutable and the gather holds its own reference.
    std::shared_ptr<const GaussianPlyDataset> dataset;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dataset = ensureDataset(error);
    }
    if (!dataset)
        return false;
    const PlyLodNode* node = findNode(*dataset, nodeKey, error);
    if (!node)
        return false;
    GaussianSplatLodLoadData data;
    data.nodeKey = node->key;
    if (!node->hasContent) {
        out = std::move(data);
        return true;
    }
    // A node with content but no leaf index has nothing to gather.
    if (!node->leafIndex) {
        error = "PLY node has no payload source";
        return false;
    }
    if (*node->leafIndex >= dataset->leaves().size()) {
        error = "invalid PLY leaf index";
        return false;
    }
    const PlyLeaf& leaf = dataset->leaves()[*node->leafIndex];
    const auto& order = dataset->vertexOrder();
    // Written so first + count cannot overflow: with an order of 10 entries, first 8 and count 3
    // fail because 3 exceeds the 2 left.
    if (leaf.firstVertex > order.size() || leaf.vertexCount > order.size() - leaf.firstVertex) {
        error = "PLY leaf vertex index range is out of range";
        return false;
    }
    sb::LodVoxelPayload payload;
    if (!dataset->gatherPlyPayload(order.data() + leaf.firstVertex, leaf.vertexCount, payload, error))
        return false;
    data.voxel.id = node->voxelId;
    fillVoxel(data.voxel, *node);
    data.voxel.contentState = 2;
    data.voxel.payload = std::move(payload);
    data.hasVoxel = true;
    out = std::move(data);
    return true;
}

// Drops only the source's reference; a gather still holding the dataset finishes with it. The next
// call builds again and allocates a new mesh id.
void GaussianPlyLodDataSource::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataset.reset();
    m_meshId = 0;
}

} // namespace radiance
