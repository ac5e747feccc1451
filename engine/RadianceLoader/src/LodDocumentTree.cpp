/*
 * Holds the node tree of a model whose nodes can continue in further documents. registerRoot
 * resolves the model file's own node once, listChildren records each listed node and hands out its
 * children under keys, and find rebuilds a child's entry from its parent's listing on each lookup,
 * so find knows only keys whose parent was already listed. Every entry carries the chain of
 * documents above it, which lets resolve and childEntry refuse to follow a reference already on
 * that chain and cut nodes at kMaxLodTreeDepth.
 */
#include "LodDocumentTree.h"

#include "LodNodeVoxel.h"

#include <SceneBridge/IdManager.h>

namespace radiance {

namespace {

// Puts document in front of chain and shares the outer links rather than copying them, so a
// child's chain costs one node more than its parent's.
LodDocumentChainPtr extendChain(const LodDocumentChainPtr& chain, std::string document)
{
    return std::make_shared<const LodDocumentChain>(LodDocumentChain{std::move(document), chain});
}

// Walks from the innermost document outwards; a null chain holds nothing and yields false.
bool chainHolds(const LodDocumentChain* chain, const std::string& document)
{
    for (; chain; chain = chain->outer.get())
        if (chain->document == document)
            return true;
    return false;
}

// Turns a reference into a plain node: with no content and no tileset flag, buildNodeVoxel judges
// it by its own children alone.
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
    // Paths naming a URL are kept as written.
    if (path.find("://") != std::string::npos)
        return path;
    const std::string normal = resolveContentPath(std::string(), path);
    // An empty normal form falls back to the path as written, so a non-empty path never gets an
    // empty key.
    return normal.empty() ? path : normal;
}

bool LodDocumentTree::ensureProviderReady(const std::string& sourcePath, const char* message, std::string& error)
{
    // Once set, providerReady stays true and the path is not checked again.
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
    // A node that is no reference stands for itself and keeps the entry's chain.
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
    // load is expected to put the document under key into documents; documents.at throws
    // std::out_of_range if it did not.
    if (!load(node, error))
        return false;
    // The document's root replaces the node and the document joins the chain, so its own children
    // see it above them.
    resolved = {documents.at(key), extendChain(entry.documents, key)};
    return true;
}

bool LodDocumentTree::registerRoot(const std::string& modelPath, SharedTilesetNode node, const LoadDocument& load,
                                   std::string& error)
{
    Entry root;
    root.node = std::move(node);
    // The model file starts the chain, so a reference back to the model file is seen as a cycle.
    root.documents = extendChain(nullptr, lodDocumentKey(modelPath));
    Resolved resolved;
    if (!resolve(root, load, resolved, error))
        return false;
    root.node = std::move(resolved.node);
    root.documents = std::move(resolved.documents);
    m_root = std::move(root);
    m_rootLoaded = true;
    return true;
}

bool LodDocumentTree::find(const std::string& key, Entry& entry) const
{
    if (key == kRootKey) {
        if (!m_rootLoaded)
            return false;
        entry = m_root;
        return true;
    }
    std::size_t cut = 0;
    std::uint32_t index = 0;
    if (!splitChildKey(key, cut, index))
        return false;
    // The part before cut is the parent's key; a parent never listed, or an index past its
    // children, means the key was never handed out.
    const auto listing = m_listings.find(key.substr(0, cut));
    if (listing == m_listings.end() || index >= listing->second.resolved.node->children.size())
        return false;
    entry = childEntry(listing->second, std::size_t(index), key);
    return true;
}

LodDocumentTree::Entry LodDocumentTree::childEntry(const Listing& listing, std::size_t index,
                                                   const std::string& key) const
{
    Entry child;
    child.hasParent = true;
    child.depth = listing.depth + 1;
    child.documents = listing.resolved.documents;
    // Children point into the document tree that holds them.
    const SharedTilesetNode& parent = listing.resolved.node;
    // Aliasing constructor: the child shares ownership of its parent node, so holding the child
    // keeps the whole document tree alive.
    child.node = SharedTilesetNode(parent, &parent->children[index]);
    const TilesetNode& written = *child.node;
    const bool reference = m_isReference(written);
    const bool cycle = reference && chainHolds(child.documents.get(), lodDocumentKey(written.contentPath()));
    // Only nodes that could go deeper are capped: a node at depth 64 with children gets an empty
    // child list, while a plain leaf stays as written.
    const bool capped = child.depth >= kMaxLodTreeDepth && (reference || !written.children.empty());
    if (cycle || capped) {
        // The guarded copy is made once per key and reused, so later lookups of the key get the
        // same node; m_guarded is mutable because this method is const.
        SharedTilesetNode& guarded = m_guarded[key];
        if (!guarded) {
            auto copy = std::make_shared<TilesetNode>(written);
            if (reference)
                dropDocumentReference(*copy);
            if (capped)
                copy->children.clear();
            guarded = std::move(copy);
        }
        child.node = guarded;
    }
    return child;
}

bool LodDocumentTree::listChildren(const std::string& parentKey, const Entry& entry, const Resolved& resolved,
                                   GaussianSplatLodExpandData& out, std::string& error, const VisitChild& visit)
{
    auto found = m_listings.find(parentKey);
    if (found == m_listings.end()) {
        // Charged only on a node's first listing, e.g. 100 children charge 100 * kListedTileBytes;
        // on failure nothing is stored.
        if (!m_listed.add(std::uint64_t(resolved.node->children.size()) * kListedTileBytes)) {
            error = treeBudgetFailure();
            return false;
        }
        // Later calls for the same key read this first listing even when given a different
        // resolved node.
        found = m_listings.emplace(parentKey, Listing{resolved, entry.depth}).first;
    }
    const Listing& listing = found->second;
    const std::size_t count = listing.resolved.node->children.size();
    out.reserveChildren(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = makeChildKey(parentKey, std::uint32_t(i));
        const Entry child = childEntry(listing, i, key);
        out.children.push_back(buildNodeVoxel(*child.node, true));
        out.children.back().key = std::move(key);
        if (visit)
            visit(i, child);
    }
    return true;
}

std::uint64_t LodDocumentTree::meshId()
{
    // Zero means no id was drawn yet; the id comes from IdManager on first use and is kept.
    if (m_meshId == 0)
        m_meshId = mervik::SceneBridge::IdManager::getInstance().getId();
    return m_meshId;
}

void LodDocumentTree::describeRoot(GaussianSplatLodRootData& out)
{
    out = GaussianSplatLodRootData();
    out.nodeKey = kRootKey;
    // Needs a registered root, since root().node is only set by registerRoot.
    out.voxel = buildNodeVoxel(*root().node, false);
    out.voxel.id = meshId();
}

} // namespace radiance
