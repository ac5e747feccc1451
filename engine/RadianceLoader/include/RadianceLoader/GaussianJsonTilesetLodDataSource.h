// The data source of a 3D Tiles tileset whose tiles carry GLB splat payloads: one LOD node per tile,
// named by route keys, grown as the executor expands nodes. A tile whose content is another tileset
// document stands for that document's root when it is expanded or loaded; each document is read and
// parsed once until release. The model's SH degree is the one of the first payload, in depth-first
// document order, that probes as decodable (0 when none does); every payload is packed for it.
//
// Files the tileset refers to are read only inside the folder of the opened document and only through
// relative references; a tile naming a document already above it is not followed, and the tree stops at
// kMaxLodTreeDepth levels.
//
// Threads: slots as GaussianSplatLodDataSource says. The mutex covers lookups, document reads and
// parses, the SH scan and node registration; payloads are read, decoded and packed outside it, so the
// nodes of one tileset decode in parallel. releaseRequested is not read: an operation runs to its end.
#pragma once

#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/TilesetDocument.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace radiance {

class SharedNodePayloads;

class GaussianThreadPool;

class GaussianJsonTilesetLodDataSource : public GaussianSplatLodDataSource
{
public:
    // Touches no file. pool (may be null: one thread) spreads the packing of each payload.
    explicit GaussianJsonTilesetLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool = {});
    ~GaussianJsonTilesetLodDataSource() override;

    // Drops both callbacks: the source reports no progress.
    void bindProgressCallbacks(WorkCallback onWorkPlanned, WorkCallback onWorkDone) override;
    GaussianSplatSourceKind sourceKind() const override { return GaussianSplatSourceKind::Tileset; }
    // False with "Gaussian JSON root bounds are invalid" for an inverted or NaN root box.
    bool buildMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::string& error) override;
    bool initRoot(GaussianSplatLodRootData& out, std::string& error) override;
    // On a failed own payload: false with its text, the children listed so far left in out.
    bool expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out, std::string& error) override;
    bool loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out, std::string& error) override;
    // Back to the state after construction; the next operation reads everything again.
    void release() override;
    void forgetDocuments() override;

private:
    struct Tree;
    struct Located;

    bool ensureProviderReady(std::string& error);
    bool ensureRootLoaded(std::string& error);
    bool ensureShDegree(std::string& error);
    // reference: the tile naming the document, null for the opened file itself.
    bool loadTilesetDocument(const std::string& path, const TilesetNode* reference, std::string& error);
    std::function<bool(const TilesetNode&, std::string&)> loadNestedFn();
    // The node under key and the tile whose children and payload it has; false with the lookup's or the
    // document's text, retryable set when a document could not be read for a reason that may pass.
    bool locate(const std::string& nodeKey, Located& located, std::string& error, bool& retryable);
    void scanShDegree(const TilesetNode& root);
    // The degree payloads are packed for (the scan runs once); false with the provider's or root's text.
    bool payloadDegree(std::uint32_t& shDegree, std::string& error);
    // retryable (may be null) is set when the failure may pass on a retry (see isRetryableReadError).
    bool buildNodePayload(const TilesetNode& tile, std::uint32_t shDegree,
                          mervik::SceneBridge::LodVoxelPayload& payload, std::string& error,
                          bool* retryable = nullptr) const;
    bool loadNodePayload(const Located& located, std::uint32_t shDegree, mervik::SceneBridge::LodVoxel& voxel,
                         std::string& error, bool* retryable = nullptr) const;

    std::mutex m_mutex;
    std::unique_ptr<Tree> m_tree; // guarded by m_mutex
    // The last document read failed for a reason that may pass (isRetryableReadError); guarded by m_mutex.
    bool m_documentRetryable = false;
    const std::shared_ptr<GaussianThreadPool> m_pool;
    // Own payloads shared by an expansion and a load of the same node.
    const std::unique_ptr<SharedNodePayloads> m_ownPayloads;
};

} // namespace radiance
