/*
 * Turns TilesetNode data into the engine's LOD node descriptions and mesh info, and shares decoded
 * payloads between requests for the same file. buildNodeVoxel and fillTreeMeshInfo are plain
 * conversions. SharedNodePayloads::get coordinates decodes per key under one mutex and condition
 * variable: the first caller marks the key as decoding and decodes outside the lock while other
 * threads wait on m_decoded, and a finished payload whose attributes all share one buffer is kept
 * by weak reference, so later callers reuse it while anyone still holds it.
 */
#include "LodNodeVoxel.h"

#include <RadianceLoader/GaussianSplatLodDataSource.h>

#include <algorithm>

namespace radiance {

namespace sb = mervik::SceneBridge;

mervik::SceneBridge::LodVoxel buildNodeVoxel(const TilesetNode& node, bool hasParent)
{
    mervik::SceneBridge::LodVoxel voxel;
    voxel.hasParent = hasParent;
    for (int a = 0; a < 3; ++a) {
        voxel.bounds[a] = node.boundsMin[a];
        voxel.bounds[3 + a] = node.boundsMax[a];
    }
    voxel.geometricError = node.geometricError;
    voxel.voxelGeometricError = float(node.geometricError);
    // Content that is itself a tileset counts as refinable, not as the node's own payload.
    const bool ownContent = node.hasContent && !node.contentIsTileset;
    const bool refinable = !node.children.empty() || node.contentIsTileset;
    // A child with no content and no children gets state 1 and neither flag; a root always gets
    // state 2, even when it has nothing.
    if (hasParent && !ownContent && !refinable) {
        voxel.contentState = 1;
        return voxel;
    }
    voxel.contentState = 2;
    voxel.materialize = 1;
    // A leaf child with its own payload gets proxy 0; the root and refinable nodes get 1.
    voxel.proxy = (!hasParent || refinable) ? 1 : 0;
    return voxel;
}

bool fillTreeMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::uint64_t meshId, const TilesetNode& root,
                      int shDegree, const char* invalidBounds, std::string& error)
{
    for (int a = 0; a < 3; ++a) {
        // The comparison is negated so that NaN on either side fails too; info is not touched
        // before this check.
        if (!(root.boundsMax[a] >= root.boundsMin[a])) {
            error = invalidBounds;
            return false;
        }
    }
    info = mervik::SceneBridge::LodMeshInfo();
    info.rootId = meshId;
    info.topology = 3;
    info.refineMode = 1;
    info.reservedMode = 2;
    info.rootSpacing = root.geometricError;
    info.visibleThreshold = 1.0;
    info.lodLayout = 2;
    info.layoutFlag = 0;
    for (int a = 0; a < 3; ++a) {
        info.bounds[a] = root.boundsMin[a];
        info.bounds[3 + a] = root.boundsMax[a];
    }
    appendSplatAttributeLayouts(info, shDegree);
    info.spatialDensityEnabled = false;
    return true;
}

bool SharedNodePayloads::get(const std::string& key, const Decode& decode, sb::LodVoxelPayload& payload,
                             double bounds[6], std::string& error)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Loops because, after waking, the entry may be finished, removed or being decoded again.
        for (;;) {
            const auto found = m_entries.find(key);
            if (found == m_entries.end())
                break;
            Entry& entry = found->second;
            if (entry.decoding && entry.decoder == std::this_thread::get_id()) {
                // Asked from inside its own decode (a nested pool task): waiting would never end.
                lock.unlock();
                return decode(payload, bounds, error);
            }
            if (entry.decoding) {
                m_decoded.wait(lock);
                continue;
            }
            // A buffer still held elsewhere is attached again to a copy of the stored views.
            if (const auto buffer = entry.buffer.lock()) {
                payload = entry.views;
                for (sb::LodVoxelAttribute& attribute : payload.attributes)
                    attribute.sharedBuffer = buffer;
                std::copy(entry.bounds, entry.bounds + 6, bounds);
                return true;
            }
            // The buffer is gone, so the stale entry goes and this caller decodes.
            m_entries.erase(found);
            break;
        }
        // Entries whose buffers are gone are dropped as they are met; this one is decoded here.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = !it->second.decoding && it->second.buffer.expired() ? m_entries.erase(it) : std::next(it);
        // The key is marked as decoding before the lock is released, so other callers wait instead
        // of decoding the same file.
        Entry& entry = m_entries[key];
        entry.decoding = true;
        entry.decoder = std::this_thread::get_id();
    }
    bool ok = false;
    try {
        ok = decode(payload, bounds, error);
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(key);
        m_decoded.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // clear() skips entries that are decoding, so this caller's entry is still in place.
    Entry& entry = m_entries[key];
    entry.decoding = false;
    // Kept only when every attribute points at the same non-null buffer; otherwise, or when the
    // decode failed, the entry is removed and the next request decodes again.
    const bool shared = ok && !payload.attributes.empty() && payload.attributes.front().sharedBuffer &&
                        std::all_of(payload.attributes.begin(), payload.attributes.end(), [&](const auto& a) {
                            return a.sharedBuffer == payload.attributes.front().sharedBuffer;
                        });
    if (shared) {
        entry.buffer = payload.attributes.front().sharedBuffer;
        entry.views = payload;
        // The stored views drop their buffer references so that the cache alone never keeps a
        // buffer alive.
        for (sb::LodVoxelAttribute& attribute : entry.views.attributes)
            attribute.sharedBuffer.reset();
        std::copy(bounds, bounds + 6, entry.bounds);
    } else {
        m_entries.erase(key);
    }
    m_decoded.notify_all();
    return ok;
}

void SharedNodePayloads::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Entries that are decoding stay so their decoders can finish and fill them.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.decoding ? std::next(it) : m_entries.erase(it);
}

} // namespace radiance
