// Node descriptions and mesh info of the sources whose trees are TilesetNode documents (KSX, tilesets).
#pragma once

#include <RadianceLoader/TilesetDocument.h>

#include <SceneBridge/LodTypes.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>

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

// Decoded payloads by the file they come from, decoded once while anyone holds them: the expansion that
// delivers a node's own payload, the load the runtime asks for the same node, and the nodes that name
// the same file get one engine buffer, not one each. A request for a file being decoded waits for that
// decode (one made on the decoding thread itself, nested in the decode's pool work, decodes on its
// own); a payload is kept by weak reference only.
class SharedNodePayloads
{
public:
    using Decode = std::function<bool(mervik::SceneBridge::LodVoxelPayload& payload, double bounds[6], std::string& error)>;

    // The payload and bounds of key (the file's path): the buffer still alive, the decode under way, or
    // decode's answer now.
    bool get(const std::string& key, const Decode& decode, mervik::SceneBridge::LodVoxelPayload& payload,
             double bounds[6], std::string& error);
    void clear();

private:
    struct Entry
    {
        bool decoding = false;
        std::thread::id decoder;
        std::weak_ptr<mervik::SceneBridge::LodSharedGeometryBuffer> buffer;
        mervik::SceneBridge::LodVoxelPayload views; // the payload without its buffer references
        double bounds[6] = {};
    };

    std::mutex m_mutex;
    std::condition_variable m_decoded;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace radiance
