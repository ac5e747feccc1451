// The node tree shared by the KSX and tileset sources, whose trees continue in further documents: the
// nodes whose children were listed (a node is found by its key from its parent's listing), the cache
// of documents by normalised path, the mesh id, reference resolution with its guards, and child
// listing. Not locked: each source calls it under its mutex.
//
// Guards: a reference to a document already on the chain of documents above a node is not followed,
// and nodes at kMaxLodTreeDepth lose their children and document references, so self-referencing
// documents end. Node trees are shared read-only between the document cache and the entries.
#pragma once

#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/TilesetDocument.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace radiance {

constexpr std::uint32_t kMaxLodTreeDepth = 64; // the root is depth 0

// The documents from a model's own file to the one holding a node, innermost first.
struct LodDocumentChain
{
    std::string document; // lodDocumentKey of the document
    std::shared_ptr<const LodDocumentChain> outer;
};
using LodDocumentChainPtr = std::shared_ptr<const LodDocumentChain>;

// The cache key of a document: its lexically normal form; URLs, and paths whose normal form is empty,
// as written.
std::string lodDocumentKey(const std::string& path);

class LodDocumentTree
{
public:
    // A node as found by its key: made again from its parent's listing on each lookup, not kept per
    // tile (a flat tree has hundreds of thousands).
    struct Entry
    {
        SharedTilesetNode node;        // as its document states it; the root's already resolved
        LodDocumentChainPtr documents; // from the model's file to the document holding node
        std::uint32_t depth = 0;
        bool hasParent = false; // false for the root
    };
    // The node whose children and payload an entry has, and the documents its children stand in.
    struct Resolved
    {
        SharedTilesetNode node;
        LodDocumentChainPtr documents;
    };
    // Reads and parses the document a reference names into the cache (documents()), or false with a
    // message. Called only for documents not on the node's chain.
    using LoadDocument = std::function<bool(const TilesetNode& reference, std::string& error)>;

    bool providerReady = false;
    std::unordered_map<std::string, SharedTilesetNode> documents; // normalised path → root node

    // isReference tells which nodes stand for another document.
    explicit LodDocumentTree(bool (*isReference)(const TilesetNode&)) : m_isReference(isReference) {}

    // True when sourcePath exists (remembered), else false with message.
    bool ensureProviderReady(const std::string& sourcePath, const char* message, std::string& error);
    // The node to use for entry: itself, the named document's root (loaded through load when not cached)
    // or, for a document already above it, itself without the reference. False with load's message.
    bool resolve(const Entry& entry, const LoadDocument& load, Resolved& resolved, std::string& error);
    // Registers "#root" as the model file's node (documentKey of the file as its chain), resolved once.
    bool registerRoot(const std::string& modelPath, SharedTilesetNode node, const LoadDocument& load, std::string& error);
    bool hasRoot() const { return m_rootLoaded; }
    const Entry& root() const { return m_root; }
    // The entry under key into entry; false when no listing handed the key out.
    bool find(const std::string& key, Entry& entry) const;
    // Appends the children of resolved (as the node under key, whose entry is entry) to out, each voxel
    // under its node key, and calls visit (may be empty) with each child's index and entry after its
    // voxel. A node is listed once: listing it again hands out the children of its first listing. A
    // first listing is charged to the tree budget (kListedTileBytes a child, held until the tree goes):
    // false, listing nothing, with treeBudgetFailure in error when the budget has no room for it.
    using VisitChild = std::function<void(std::size_t index, const Entry& child)>;
    bool listChildren(const std::string& key, const Entry& entry, const Resolved& resolved,
                      GaussianSplatLodExpandData& out, std::string& error, const VisitChild& visit = {});
    // The mesh id, drawn on first use.
    std::uint64_t meshId();
    // initRoot's answer: "#root" with its description and the mesh id, no children.
    void describeRoot(GaussianSplatLodRootData& out);

    static constexpr const char* kRootKey = "#root";

private:
    // A node whose children were handed out: what they are read from.
    struct Listing
    {
        Resolved resolved;
        std::uint32_t depth = 0; // the node's
    };
    // The entry of child index of listing, under key.
    Entry childEntry(const Listing& listing, std::size_t index, const std::string& key) const;

    bool (*m_isReference)(const TilesetNode&);
    Entry m_root;
    std::unordered_map<std::string, Listing> m_listings; // by the listed node's key
    // Children whose document reference or children the guards dropped, by key: their own copies.
    mutable std::unordered_map<std::string, SharedTilesetNode> m_guarded;
    bool m_rootLoaded = false;
    std::uint64_t m_meshId = 0;
    TreeMemoryCharge m_listed; // what the listings hold of the tree budget
};

} // namespace radiance
