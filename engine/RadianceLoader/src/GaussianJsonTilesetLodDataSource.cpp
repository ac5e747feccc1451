#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>

#include <RadianceLoader/GaussianGlbDecoder.h>

#include "LodDocumentTree.h"
#include "LodNodeVoxel.h"

#include <SceneBridge/IdManager.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace radiance {

namespace sb = mervik::SceneBridge;

struct GaussianJsonTilesetLodDataSource::Entry
{
    std::string nodeKey;
    std::string parentKey;         // empty for the root
    SharedTilesetNode node;        // the tile as its parent document states it; the root's already resolved
    LodDocumentChainPtr documents; // from the opened file to the document holding node
    std::uint32_t depth = 0;
};

// The tile whose children and payload a node has, and the documents its children stand in.
struct GaussianJsonTilesetLodDataSource::Resolved
{
    SharedTilesetNode node;
    LodDocumentChainPtr documents;
};

struct GaussianJsonTilesetLodDataSource::Tree
{
    bool providerReady = false;
    // Every document read so far (the opened one and nested ones), by normalised path: its root tile.
    std::unordered_map<std::string, SharedTilesetNode> documents;
    std::unordered_map<std::string, Entry> nodeEntries;
    std::optional<std::string> rootKey;
    std::uint64_t meshId = 0;
    bool shDegreeScanned = false;
    std::uint32_t dataShDegree = 0;
};

namespace {
constexpr char kRootKey[] = "#root";

bool isNestedReference(const TilesetNode& node)
{
    return node.contentIsTileset && !node.contentPath.empty() && !node.hasRenderablePayload();
}
} // namespace

GaussianJsonTilesetLodDataSource::GaussianJsonTilesetLodDataSource(std::string sourcePath)
    : GaussianSplatLodDataSource(std::move(sourcePath)), m_tree(std::make_unique<Tree>())
{
}

GaussianJsonTilesetLodDataSource::~GaussianJsonTilesetLodDataSource() = default;

void GaussianJsonTilesetLodDataSource::bindProgressCallbacks(WorkCallback, WorkCallback) {}

bool GaussianJsonTilesetLodDataSource::ensureProviderReady(std::string& error)
{
    if (m_tree->providerReady)
        return true;
    if (!m_sourcePath.empty() && pathExists(m_sourcePath)) {
        m_tree->providerReady = true;
        return true;
    }
    error = "Gaussian JSON provider initialization failed";
    return false;
}

bool GaussianJsonTilesetLodDataSource::loadTilesetDocument(const std::string& path, const TilesetNode* reference,
                                                           std::string& error)
{
    if (!ensureProviderReady(error))
        return false;
    const std::string key = documentKey(path);
    // Containment holds for every reference, cached or not; the opened file may lie anywhere.
    const bool contained = !reference || isReferenceContained(m_sourcePath, path, reference->contentReferenceAbsolute);
    if (contained && m_tree->documents.count(key))
        return true;
    std::string text;
    TilesetNode root;
    if (path.empty() || !contained || !readTextFile(path, text) || !parseTilesetDocument(text, path, root)) {
        error = "Gaussian JSON document read failed";
        return false;
    }
    m_tree->documents.emplace(key, std::make_shared<const TilesetNode>(std::move(root)));
    return true;
}

bool GaussianJsonTilesetLodDataSource::ensureRootLoaded(std::string& error)
{
    Tree& tree = *m_tree;
    if (tree.rootKey)
        return true;
    if (!loadTilesetDocument(m_sourcePath, nullptr, error))
        return false;
    const std::string key = documentKey(m_sourcePath);
    Entry root;
    root.nodeKey = kRootKey;
    root.node = tree.documents.at(key);
    root.documents = extendChain(nullptr, key);
    Resolved resolved;
    if (!resolveNestedTileset(root, resolved, error))
        return false;
    root.node = std::move(resolved.node);
    root.documents = std::move(resolved.documents);
    tree.rootKey = kRootKey;
    tree.nodeEntries[kRootKey] = std::move(root);
    return true;
}

const GaussianJsonTilesetLodDataSource::Entry*
GaussianJsonTilesetLodDataSource::findNodeEntry(const std::string& nodeKey, std::string& error)
{
    if (!ensureRootLoaded(error))
        return nullptr;
    const auto found = m_tree->nodeEntries.find(nodeKey);
    if (found == m_tree->nodeEntries.end()) {
        error = "Gaussian JSON node route is missing";
        return nullptr;
    }
    return &found->second;
}

bool GaussianJsonTilesetLodDataSource::resolveNestedTileset(const Entry& entry, Resolved& resolved, std::string& error)
{
    const TilesetNode& node = *entry.node;
    if (!isNestedReference(node)) {
        resolved = {entry.node, entry.documents};
        return true;
    }
    const std::string key = documentKey(node.contentPath);
    if (chainHolds(entry.documents.get(), key)) {
        // A document already above this node is not followed: the tile keeps its own children.
        auto copy = std::make_shared<TilesetNode>(node);
        dropDocumentReference(*copy);
        resolved = {std::move(copy), entry.documents};
        return true;
    }
    if (!loadTilesetDocument(node.contentPath, &node, error))
        return false;
    resolved = {m_tree->documents.at(key), extendChain(entry.documents, key)};
    return true;
}

bool GaussianJsonTilesetLodDataSource::ensureShDegree(std::string& error)
{
    if (m_tree->shDegreeScanned)
        return true;
    if (!ensureRootLoaded(error))
        return false;
    m_tree->dataShDegree = 0;
    scanShDegree(*m_tree->nodeEntries.at(kRootKey).node);
    m_tree->shDegreeScanned = true;
    return true;
}

// Depth-first in document order, a nested document searched before the tile's own children; documents
// are visited once by their path as written, and only through contained references.
void GaussianJsonTilesetLodDataSource::scanShDegree(const TilesetNode& root)
{
    std::unordered_set<std::string> visited;
    std::vector<const TilesetNode*> stack = {&root};
    std::vector<std::uint8_t> bytes;
    std::string ignored;
    while (!stack.empty()) {
        const TilesetNode& tile = *stack.back();
        stack.pop_back();
        if (tile.hasRenderablePayload() &&
            isReferenceContained(m_sourcePath, tile.contentPath, tile.contentReferenceAbsolute) &&
            readBinaryFile(tile.contentPath, bytes)) {
            int degree = 0;
            if (probeGaussianGlb(bytes.data(), bytes.size(), degree)) {
                m_tree->dataShDegree = std::uint32_t(std::clamp(degree, 0, 3));
                return;
            }
        }
        for (std::size_t i = tile.children.size(); i-- > 0;)
            stack.push_back(&tile.children[i]);
        if (tile.contentIsTileset && !tile.contentPath.empty() && visited.insert(tile.contentPath).second &&
            loadTilesetDocument(tile.contentPath, &tile, ignored))
            stack.push_back(m_tree->documents.at(documentKey(tile.contentPath)).get());
    }
}

std::uint64_t GaussianJsonTilesetLodDataSource::meshIdLocked()
{
    if (m_tree->meshId == 0)
        m_tree->meshId = sb::IdManager::getInstance().getId();
    return m_tree->meshId;
}

bool GaussianJsonTilesetLodDataSource::buildNodePayload(const TilesetNode& tile, std::uint32_t shDegree,
                                                        sb::LodVoxelPayload& payload, std::string& error) const
{
    if (!tile.hasRenderablePayload()) {
        error = "Gaussian JSON node has no renderable payload";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!isReferenceContained(m_sourcePath, tile.contentPath, tile.contentReferenceAbsolute) ||
        !readBinaryFile(tile.contentPath, bytes)) {
        error = "Gaussian JSON payload bytes read failed";
        return false;
    }
    GaussianSplatArrays arrays;
    if (!decodeGaussianGlb(bytes.data(), bytes.size(), arrays)) {
        error = "Gaussian JSON payload GLB decode failed";
        return false;
    }
    bytes = {};
    if (!buildVoxelPayload(arrays, int(shDegree), payload)) {
        error = "Gaussian JSON payload build failed";
        return false;
    }
    return true;
}

bool GaussianJsonTilesetLodDataSource::loadNodePayload(const Entry& entry, const TilesetNode& tile,
                                                       std::uint32_t shDegree, sb::LodVoxel& voxel,
                                                       std::string& error) const
{
    sb::LodVoxelPayload payload;
    if (!buildNodePayload(tile, shDegree, payload, error))
        return false;
    voxel = buildNodeVoxel(*entry.node, !entry.parentKey.empty());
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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ensureRootLoaded(error) || !ensureShDegree(error))
            return false;
        root = m_tree->nodeEntries.at(kRootKey).node;
        shDegree = m_tree->dataShDegree;
        meshId = meshIdLocked();
    }
    if (!hasValidBounds(*root)) {
        error = "Gaussian JSON root bounds are invalid";
        return false;
    }
    fillTreeMeshInfo(info, meshId, *root, int(shDegree));
    return true;
}

bool GaussianJsonTilesetLodDataSource::initRoot(GaussianSplatLodRootData& out, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ensureRootLoaded(error))
        return false;
    out = GaussianSplatLodRootData();
    out.nodeKey = kRootKey;
    out.voxel = buildNodeVoxel(*m_tree->nodeEntries.at(kRootKey).node, false);
    out.voxel.id = meshIdLocked();
    return true;
}

bool GaussianJsonTilesetLodDataSource::expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out,
                                                  std::string& error)
{
    Entry entry;
    Resolved resolved;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* found = findNodeEntry(nodeKey, error);
        if (!found)
            return false;
        entry = *found;
        if (!resolveNestedTileset(entry, resolved, error))
            return false;
        out = GaussianSplatLodExpandData();
        out.nodeKey = nodeKey;
        const TilesetNode& tile = *resolved.node;
        out.children.reserve(tile.children.size());
        for (std::size_t i = 0; i < tile.children.size(); ++i) {
            const std::string key = makeChildKey(nodeKey, std::uint32_t(i));
            auto slot = m_tree->nodeEntries.find(key);
            if (slot == m_tree->nodeEntries.end()) {
                Entry child;
                child.nodeKey = key;
                child.parentKey = nodeKey;
                child.depth = entry.depth + 1;
                child.node = guardChildNode(childOf(resolved.node, i), resolved.documents.get(), child.depth);
                child.documents = resolved.documents;
                slot = m_tree->nodeEntries.emplace(key, std::move(child)).first;
            }
            out.children.push_back({key, nodeKey, buildNodeVoxel(*slot->second.node, true)});
        }
        if (!tile.hasRenderablePayload()) {
            out.selfContentState = 1;
            out.reportSelfContentState = true;
            return true;
        }
        if (!ensureProviderReady(error) || !ensureShDegree(error))
            return false;
        shDegree = m_tree->dataShDegree;
    }
    if (!loadNodePayload(entry, *resolved.node, shDegree, out.selfVoxel, error))
        return false;
    out.hasSelfVoxel = true;
    return true;
}

bool GaussianJsonTilesetLodDataSource::loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out,
                                                std::string& error)
{
    Entry entry;
    Resolved resolved;
    std::uint32_t shDegree = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* found = findNodeEntry(nodeKey, error);
        if (!found)
            return false;
        entry = *found;
        if (!resolveNestedTileset(entry, resolved, error))
            return false;
        out = GaussianSplatLodLoadData();
        out.nodeKey = nodeKey;
        if (!resolved.node->hasRenderablePayload())
            return true;
        if (!ensureProviderReady(error) || !ensureShDegree(error))
            return false;
        shDegree = m_tree->dataShDegree;
    }
    if (!loadNodePayload(entry, *resolved.node, shDegree, out.voxel, error))
        return false;
    out.hasVoxel = true;
    return true;
}

void GaussianJsonTilesetLodDataSource::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tree = std::make_unique<Tree>();
}

} // namespace radiance
