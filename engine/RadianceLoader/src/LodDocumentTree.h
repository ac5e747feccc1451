// Shared by the KSX and tileset sources, whose node trees continue in further documents: document
// keys, the chain of documents above a node (a reference back into it is not followed), the depth cap,
// and node trees shared without copies.
#pragma once

#include <RadianceLoader/TilesetDocument.h>

#include <cstdint>
#include <memory>
#include <string>

namespace radiance {

// Nodes deeper than this (the root is depth 0) are leaves: their children and document references
// are dropped, so a tree that keeps naming further documents stops growing.
constexpr std::uint32_t kMaxLodTreeDepth = 64;

// The documents from a model's own file to the one holding a node, innermost first.
struct LodDocumentChain
{
    std::string document; // documentKey of the document
    std::shared_ptr<const LodDocumentChain> outer;
};
using LodDocumentChainPtr = std::shared_ptr<const LodDocumentChain>;

inline LodDocumentChainPtr extendChain(const LodDocumentChainPtr& chain, std::string document)
{
    return std::make_shared<const LodDocumentChain>(LodDocumentChain{std::move(document), chain});
}

inline bool chainHolds(const LodDocumentChain* chain, const std::string& document)
{
    for (; chain; chain = chain->outer.get())
        if (chain->document == document)
            return true;
    return false;
}

// The cache key of a document: its lexically normal form; URLs, and paths whose normal form is empty,
// as written.
inline std::string documentKey(const std::string& path)
{
    if (path.find("://") != std::string::npos)
        return path;
    const std::string normal = resolveContentPath(std::string(), path);
    return normal.empty() ? path : normal;
}

// A node tree shared read-only: nodes point into the document tree that holds them and keep it alive.
using SharedTilesetNode = std::shared_ptr<const TilesetNode>;

inline SharedTilesetNode childOf(const SharedTilesetNode& node, std::size_t index)
{
    return SharedTilesetNode(node, &node->children[index]);
}

inline void dropDocumentReference(TilesetNode& node)
{
    node.contentPath.clear();
    node.hasContent = false;
    node.contentIsTileset = false;
    node.contentReferenceAbsolute = false;
}

// A node registered below its parent: a reference to a document already on chain is dropped, and at
// the depth cap the node loses its children and any document reference. Unchanged nodes stay shared.
inline SharedTilesetNode guardChildNode(const SharedTilesetNode& node, const LodDocumentChain* chain,
                                        std::uint32_t depth)
{
    const bool referencesDocument = node->contentIsTileset && !node->contentPath.empty();
    const bool cycle = referencesDocument && chainHolds(chain, documentKey(node->contentPath));
    const bool capped = depth >= kMaxLodTreeDepth && (referencesDocument || !node->children.empty());
    if (!cycle && !capped)
        return node;
    auto copy = std::make_shared<TilesetNode>(*node);
    if (referencesDocument)
        dropDocumentReference(*copy);
    if (capped)
        copy->children.clear();
    return copy;
}

} // namespace radiance
