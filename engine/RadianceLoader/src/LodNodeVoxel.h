// Node descriptions and mesh info of the sources whose trees are TilesetNode documents (KSX, tilesets).
#pragma once

#include <RadianceLoader/TilesetDocument.h>

#include <SceneBridge/LodTypes.h>

#include <cstdint>
#include <string>

namespace radiance {

// The description of a node without payload: bounds and geometric error as written; content state 2,
// expandable and a proxy, except that a leaf below the root with nothing to show is (1, neither) and a
// leaf below the root with payload content is not a proxy. Id 0; the parent id (0) marks a non-root.
mervik::SceneBridge::LodVoxel buildNodeVoxel(const TilesetNode& node, bool hasParent);

// Resets info and fills it for a tree model: the root's bounds and geometric error, threshold 1.0, the
// splat layouts of shDegree. False with invalidBounds, info untouched, when boundsMax is below boundsMin
// on an axis or either is NaN.
bool fillTreeMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::uint64_t meshId, const TilesetNode& root,
                      int shDegree, const char* invalidBounds, std::string& error);

} // namespace radiance
