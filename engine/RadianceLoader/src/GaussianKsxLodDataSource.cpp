#include <RadianceLoader/GaussianKsxLodDataSource.h>

#include <RadianceLoader/KsxDocument.h>

#include "LodDocumentTree.h"
#include "LodNodeVoxel.h"

#include <SceneBridge/IdManager.h>

#include <algorithm>
#include <future>
#include <optional>
#include <unordered_map>

namespace radiance {

namespace sb = mervik::SceneBridge;

struct GaussianKsxLodDataSource::Entry
{
    std::string nodeKey;
    std::string parentKey;     // empty for the root
    SharedTilesetNode node;    // as its document states it; the root's already resolved
    LodDocumentChainPtr documents; // from the entry to the document holding node
    std::uint32_t depth = 0;
};

// The node to use in place of an entry, and the documents its children stand in.
struct GaussianKsxLodDataSource::Resolved
{
    SharedTilesetNode node;
    LodDocumentChainPtr documents;
};

struct GaussianKsxLodDataSource::LeafJob
{
    std::uint32_t index = 0;
    Entry entry;
};

struct GaussianKsxLodDataSource::Tree
{
    bool providerReady = false;
    bool entryLoaded = false;
    // Catalog and proxy cache in one: normalised catalog path → the catalog's root node.
    std::unordered_map<std::string, SharedTilesetNode> catalogs;
    std::unordered_map<std::string, Entry> nodes;
    std::optional<std::string> rootKey;
    std::uint64_t meshId = 0;
    std::uint32_t shDegree = 0; // the entry's, clamped to 3
};

namespace {

constexpr char kRootKey[] = "#root";

struct LeafDecodeResult
{
    std::uint64_t index = 0;
    bool ok = false;
    sb::LodVoxel voxel; // set when ok and no release was requested meanwhile
};

} // namespace

GaussianKsxLodDataSource::GaussianKsxLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool)
    : GaussianSplatLodDataSource(std::move(sourcePath)), m_pool(std::move(pool)), m_tree(std::make_unique<Tree>())
{
}

GaussianKsxLodDataSource::~GaussianKsxLodDataSource() = default;

void GaussianKsxLodDataSource::bindProgressCallbacks(WorkCallback, WorkCallback) {}

bool GaussianKsxLodDataSource::ensureProviderReady(std::string& error)
{
    if (m_tree->providerReady)
        return true;
    if (!m_sourcePath.empty() && pathExists(m_sourcePath)) {
        m_tree->providerReady = true;
        return true;
    }
    error = "KSX provider initialization failed";
    return false;
}

bool GaussianKsxLodDataSource::ensureEntryLoaded(std::string& error)
{
    Tree& tree = *m_tree;
    if (tree.entryLoaded)
        return true;
    if (!ensureProviderReady(error))
        return false;
    std::string text;
    if (!readTextFile(m_sourcePath, text) || text.empty()) {
        error = "KSX entry read failed";
        return false;
    }
    KsxEntryDocument document;
    if (!parseKsxEntry(text, m_sourcePath, document)) {
        error = "KSX entry parse failed";
        return false;
    }
    // Payloads carry at most degree 3 in this plug-in; a larger declaration keeps degree 3.
    tree.shDegree = std::min<std::uint32_t>(document.shDegree, 3);
    Entry root;
    root.nodeKey = kRootKey;
    root.node = std::make_shared<const TilesetNode>(std::move(document.root));
    root.documents = extendChain(nullptr, documentKey(m_sourcePath));
    Resolved resolved;
    if (!resolveCatalogProxy(root, resolved, error))
        return false;
    root.node = std::move(resolved.node);
    root.documents = std::move(resolved.documents);
    tree.rootKey = kRootKey;
    tree.nodes[kRootKey] = std::move(root);
    tree.entryLoaded = true;
    return true;
}

bool GaussianKsxLodDataSource::loadCatalog(const std::string& path, bool referenceAbsolute, std::string& error)
{
    if (!ensureProviderReady(error))
        return false;
    const std::string key = documentKey(path);
    if (m_tree->catalogs.count(key))
        return true;
    std::string text;
    if (!isReferenceContained(m_sourcePath, path, referenceAbsolute) || !readTextFile(path, text) || text.empty()) {
        error = "KSX catalog read failed";
        return false;
    }
    TilesetNode root;
    if (!parseKsxCatalog(text, path, root)) {
        error = "KSX catalog parse failed";
        return false;
    }
    m_tree->catalogs.emplace(key, std::make_shared<const TilesetNode>(std::move(root)));
    return true;
}

bool GaussianKsxLodDataSource::resolveCatalogProxy(const Entry& entry, Resolved& resolved, std::string& error)
{
    const TilesetNode& node = *entry.node;
    if (!node.contentIsTileset || node.contentPath.empty()) {
        resolved = {entry.node, entry.documents};
        return true;
    }
    const std::string key = documentKey(node.contentPath);
    if (chainHolds(entry.documents.get(), key)) {
        // A catalog already above this node is not followed: the node keeps its own children.
        auto copy = std::make_shared<TilesetNode>(node);
        dropDocumentReference(*copy);
        resolved = {std::move(copy), entry.documents};
        return true;
    }
    // Containment is checked on every reference, cached or not.
    if (!loadCatalog(node.contentPath, node.contentReferenceAbsolute, error))
        return false;
    resolved = {m_tree->catalogs.at(key), extendChain(entry.documents, key)};
    return true;
}

const GaussianKsxLodDataSource::Entry* GaussianKsxLodDataSource::findNodeEntry(const std::string& nodeKey,
                                                                                std::string& error)
{
    if (!m_tree->rootKey && !ensureEntryLoaded(error))
        return nullptr;
    const auto found = m_tree->nodes.find(nodeKey);
    if (found == m_tree->nodes.end()) {
        error = "KSX node route is missing";
        return nullptr;
    }
    return &found->second;
}

std::uint64_t GaussianKsxLodDataSource::meshIdLocked()
{
    if (m_tree->meshId == 0)
        m_tree->meshId = sb::IdManager::getInstance().getId();
    return m_tree->meshId;
}

bool GaussianKsxLodDataSource::decodeNodePayload(const std::string& contentPath, bool referenceAbsolute,
                                                 std::uint32_t shDegree, sb::LodVoxelPayload& payload,
                                                 double bounds[6], std::string& error) const
{
    std::vector<std::uint8_t> bytes;
    if (!isReferenceContained(m_sourcePath, contentPath, referenceAbsolute) || !readBinaryFile(contentPath, bytes) ||
        bytes.empty()) {
        error = "KSX payload bytes read failed";
        return false;
    }
    GaussianSplatArrays arrays;
    if (!convertSpzToArrays(bytes.data(), bytes.size(), arrays)) {
        error = "KSX payload SPZ decode failed";
        return false;
    }
    bytes = {};
    if (!buildVoxelPayload(arrays, int(shDegree), payload)) {
        error = "KSX payload build failed";
        return false;
    }
    splatBounds(arrays, bounds);
    return true;
}

bool GaussianKsxLodDataSource::buildMeshInfo(sb::LodMeshInfo& info, std::string& error)
{
    SharedTilesetNode root;
    std::uint32_t shDegree = 0;
    std::uint64_t meshId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tree->rootKey && !ensureEntryLoaded(error))
            return false;
        root = m_tree->nodes.at(kRootKey).node;
        shDegree = m_tree->shDegree;
        meshId = meshIdLocked();
    }
    if (!hasValidBounds(*root)) {
        error = "KSX root bounds are invalid";
        return false;
    }
    fillTreeMeshInfo(info, meshId, *root, int(shDegree));
    return true;
}

bool GaussianKsxLodDataSource::initRoot(GaussianSplatLodRootData& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tree->rootKey && !ensureEntryLoaded(error))
        return false;
    const Entry& root = m_tree->nodes.at(kRootKey);
    out = GaussianSplatLodRootData();
    out.nodeKey = kRootKey;
    out.voxel = buildNodeVoxel(*root.node, false);
    out.voxel.id = meshIdLocked();
    return true;
}

bool GaussianKsxLodDataSource::expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out,
                                          std::string& error)
{
    std::vector<LeafJob> jobs;
    std::optional<Entry> own;  // the expanded node, when its resolved node has a payload
    SharedTilesetNode ownContent;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* found = findNodeEntry(nodeKey, error);
        if (!found)
            return false;
        const Entry entry = *found;
        Resolved resolved;
        if (!resolveCatalogProxy(entry, resolved, error))
            return false;
        out = GaussianSplatLodExpandData();
        out.nodeKey = entry.nodeKey;
        const TilesetNode& node = *resolved.node;
        out.children.reserve(node.children.size());
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const std::uint32_t index = std::uint32_t(i);
            const std::string key = makeChildKey(out.nodeKey, index);
            auto slot = m_tree->nodes.find(key);
            if (slot == m_tree->nodes.end()) {
                Entry child;
                child.nodeKey = key;
                child.parentKey = out.nodeKey;
                child.depth = entry.depth + 1;
                child.node = guardChildNode(childOf(resolved.node, i), resolved.documents.get(), child.depth);
                child.documents = resolved.documents;
                slot = m_tree->nodes.emplace(key, std::move(child)).first;
            }
            const Entry& child = slot->second;
            out.children.push_back({key, out.nodeKey, buildNodeVoxel(*child.node, true)});
            const TilesetNode& childNode = *child.node;
            if (childNode.children.empty() && !childNode.contentIsTileset && childNode.hasRenderablePayload())
                jobs.push_back({index, child});
        }
        if (node.hasRenderablePayload()) {
            own = entry;
            ownContent = resolved.node;
        } else {
            out.selfContentState = 1;
            out.reportSelfContentState = true;
        }
        shDegree = m_tree->shDegree;
    }

    if (!jobs.empty() && !decodeLeaves(jobs, shDegree, out.children))
        return false;

    if (own) {
        sb::LodVoxelPayload payload;
        double bounds[6];
        if (decodeNodePayload(ownContent->contentPath, ownContent->contentReferenceAbsolute, shDegree, payload, bounds,
                              error)) {
            out.selfVoxel = buildNodeVoxel(*own->node, !own->parentKey.empty());
            std::copy(bounds, bounds + 6, out.selfVoxel.bounds);
            out.selfVoxel.contentState = 2;
            out.selfVoxel.payload = std::move(payload);
            out.hasSelfVoxel = true;
        } else {
            error.clear();
        }
    }
    return true;
}

bool GaussianKsxLodDataSource::decodeLeaves(std::vector<LeafJob>& jobs, std::uint32_t shDegree,
                                            std::vector<GaussianSplatLodChildEntry>& children)
{
    const auto decodeLeaf = [this, shDegree](const LeafJob& job, sb::LodVoxel& voxel) {
        const TilesetNode& node = *job.entry.node;
        sb::LodVoxelPayload payload;
        double bounds[6];
        std::string ignored;
        if (!decodeNodePayload(node.contentPath, node.contentReferenceAbsolute, shDegree, payload, bounds, ignored))
            return false;
        voxel = buildNodeVoxel(node, true);
        std::copy(bounds, bounds + 6, voxel.bounds);
        voxel.contentState = 2;
        voxel.payload = std::move(payload);
        return true;
    };

    if (!m_pool || jobs.size() < 2) {
        for (const LeafJob& job : jobs) {
            sb::LodVoxel voxel;
            if (decodeLeaf(job, voxel))
                children[job.index].voxel = std::move(voxel);
        }
        return true;
    }

    std::vector<std::future<LeafDecodeResult>> futures;
    futures.reserve(jobs.size());
    bool failed = false;
    for (LeafJob& job : jobs) {
        if (releaseRequested.load())
            break;
        try {
            futures.push_back(m_pool->enqueueWithPriority(
                GaussianTaskPriority::Low, [this, decodeLeaf, job = std::move(job)]() {
                    LeafDecodeResult result;
                    result.index = job.index;
                    if (releaseRequested.load())
                        return result;
                    sb::LodVoxel voxel;
                    result.ok = decodeLeaf(job, voxel);
                    if (result.ok && !releaseRequested.load())
                        result.voxel = std::move(voxel);
                    return result;
                }));
        } catch (...) {
            failed = true; // the pool is stopping
            break;
        }
    }
    for (auto& future : futures) {
        try {
            LeafDecodeResult result = m_pool->waitInPool(future);
            if (result.ok && result.index < children.size() && !releaseRequested.load())
                children[std::size_t(result.index)].voxel = std::move(result.voxel);
        } catch (...) {
            failed = true;
        }
    }
    return !releaseRequested.load() && !failed;
}

bool GaussianKsxLodDataSource::loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out,
                                        std::string& error)
{
    Entry entry;
    SharedTilesetNode content;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* found = findNodeEntry(nodeKey, error);
        if (!found)
            return false;
        Resolved resolved;
        if (!resolveCatalogProxy(*found, resolved, error))
            return false;
        out = GaussianSplatLodLoadData();
        out.nodeKey = found->nodeKey;
        if (!resolved.node->hasRenderablePayload())
            return true;
        entry = *found;
        content = std::move(resolved.node);
        shDegree = m_tree->shDegree;
    }
    sb::LodVoxelPayload payload;
    double bounds[6];
    if (!decodeNodePayload(content->contentPath, content->contentReferenceAbsolute, shDegree, payload, bounds, error))
        return false;
    out.voxel = buildNodeVoxel(*entry.node, !entry.parentKey.empty());
    std::copy(bounds, bounds + 6, out.voxel.bounds);
    out.voxel.contentState = 2;
    out.voxel.payload = std::move(payload);
    out.hasVoxel = true;
    return true;
}

void GaussianKsxLodDataSource::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tree = std::make_unique<Tree>();
}

} // namespace radiance
