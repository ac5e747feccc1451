#include "LodDocumentTree.h"

#include "LodNodeVoxel.h"

#include <SceneBridge/IdManager.h>

namespace radiance {

namespace {

LodDocumentChainPtr extendChain(const LodDocumentChainPtr& chain, std::string document)
{
    return std::make_shared<const LodDocumentChain>(LodDocumentChain{std::move(document), chain});
}

bool chainHolds(const LodDocumentChain* chain, const std::string& document)
{
    for (; chain; chain = chain->outer.get())
        if (chain->document == document)
            return true;
    return false;
}

void dropDocumentReference(TilesetNode& node)
{
    node.setContentPath({});
    node.hasContent = false;
    node.contentIsTileset = false;
    node.contentReferenceAbsolute = false;
}

} // namespace

std::string lodDocumentKey(const std::string& path)
{
    if (path.find("://") != std::string::npos)
        return path;
    const std::string normal = resolveContentPath(std::string(), path);
    return normal.empty() ? path : normal;
}

bool LodDocumentTree::ensureProviderReady(const std::string& sourcePath, const char* message, std::string& error)
{
    if (providerReady)
        return true;
    if (!sourcePath.empty() && pathExists(sourcePath)) {
        providerReady = true;
        return true;
    }
    error = message;
    return false;
}

bool LodDocumentTree::resolve(const Entry& entry, const LoadDocument& load, Resolved& resolved, std::string& error)
{
    const TilesetNode& node = *entry.node;
    if (!m_isReference(node)) {
        resolved = {entry.node, entry.documents};
        return true;
    }
    const std::string key = lodDocumentKey(node.contentPath());
    if (chainHolds(entry.documents.get(), key)) {
        // A document already above this node is not followed: the node keeps its own children.
        auto copy = std::make_shared<TilesetNode>(node);
        dropDocumentReference(*copy);
        resolved = {std::move(copy), entry.documents};
        return true;
    }
    if (!load(node, error))
        return false;
    resolved = {documents.at(key), extendChain(entry.documents, key)};
    return true;
}

bool LodDocumentTree::registerRoot(const std::string& modelPath, SharedTilesetNode node, const LoadDocument& load,
                                   std::string& error)
{
    Entry root;
    root.node = std::move(node);
    root.documents = extendChain(nullptr, lodDocumentKey(modelPath));
    Resolved resolved;
    if (!resolve(root, load, resolved, error))
        return false;
    root.node = std::move(resolved.node);
    root.documents = std::move(resolved.documents);
    m_nodes[kRootKey] = std::move(root);
    m_rootLoaded = true;
    return true;
}

const LodDocumentTree::Entry* LodDocumentTree::find(const std::string& key) const
{
    const auto found = m_nodes.find(key);
    return found == m_nodes.end() ? nullptr : &found->second;
}

std::vector<const LodDocumentTree::Entry*> LodDocumentTree::listChildren(const std::string& parentKey, const Entry& entry,
                                                                         const Resolved& resolved,
                                                                         GaussianSplatLodExpandData& out)
{
    const TilesetNode& node = *resolved.node;
    std::vector<const Entry*> listed;
    listed.reserve(node.children.size());
    out.reserveChildren(node.children.size());
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        std::string key = makeChildKey(parentKey, std::uint32_t(i));
        auto slot = m_nodes.find(key);
        if (slot == m_nodes.end()) {
            Entry child;
            child.hasParent = true;
            child.depth = entry.depth + 1;
            child.documents = resolved.documents;
            // Children point into the document tree that holds them.
            child.node = SharedTilesetNode(resolved.node, &node.children[i]);
            const TilesetNode& written = *child.node;
            const bool reference = m_isReference(written);
            const bool cycle = reference && chainHolds(child.documents.get(), lodDocumentKey(written.contentPath()));
            const bool capped = child.depth >= kMaxLodTreeDepth && (reference || !written.children.empty());
            if (cycle || capped) {
                auto guarded = std::make_shared<TilesetNode>(written);
                if (reference)
                    dropDocumentReference(*guarded);
                if (capped)
                    guarded->children.clear();
                child.node = std::move(guarded);
            }
            slot = m_nodes.emplace(key, std::move(child)).first;
        }
        listed.push_back(&slot->second);
        out.children.push_back(buildNodeVoxel(*slot->second.node, true));
        out.children.back().key = std::move(key);
    }
    return listed;
}

std::uint64_t LodDocumentTree::meshId()
{
    if (m_meshId == 0)
        m_meshId = mervik::SceneBridge::IdManager::getInstance().getId();
    return m_meshId;
}

void LodDocumentTree::describeRoot(GaussianSplatLodRootData& out)
{
    out = GaussianSplatLodRootData();
    out.nodeKey = kRootKey;
    out.voxel = buildNodeVoxel(*root().node, false);
    out.voxel.id = meshId();
}

} // namespace radiance
