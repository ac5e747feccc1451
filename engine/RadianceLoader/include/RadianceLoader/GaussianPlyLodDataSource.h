// The data source of a 3DGS PLY file: a two-level tree of one proxy root (no content) over L leaves,
// each an even run of consecutive vertices in file order. The dataset (mapping, header, leaves, tree)
// is built on first use with a parallel bounds scan on the pool, is read-only afterwards, and is
// shared with the leaf gathers that use it, so the leaves of one model load in parallel.
//
// Threads: slots as GaussianSplatLodDataSource says. The source's mutex covers the dataset build, the
// mesh id and the dataset lookup; a gather runs outside it on its own reference to the dataset.
#pragma once

#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/GaussianThreadPool.h>
#include <RadianceLoader/PlyReader.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace radiance {

struct PlyBuildOptions
{
    std::uint32_t maxLeafPoints = 131072;
};

struct GaussianPlyDatasetProgress
{
    std::function<void(std::uint32_t)> onWorkPlanned; // once per build: the scan's block count
    std::function<void(std::uint32_t)> onWorkDone;    // 1 per finished block, from pool threads
    std::function<bool()> isCancelled;                // true stops builds, scans and gathers
};

struct PlyLeaf
{
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    double box[6] = {0, 0, 0, 0, 0, 0};
};

struct PlyLodNode
{
    std::string key;
    std::string parentKey;
    std::uint64_t voxelId = 0;
    double box[6] = {0, 0, 0, 0, 0, 0};
    float geometricError = 0.0f;
    std::uint32_t depth = 0;
    bool hasContent = false;
    bool isProxy = false;
    std::vector<std::uint32_t> children;
    std::optional<std::uint32_t> leafIndex;
};

class GaussianPlyDataset
{
public:
    GaussianPlyDataset() = default;
    ~GaussianPlyDataset() { releasePlyModel(); }
    GaussianPlyDataset(const GaussianPlyDataset&) = delete;
    GaussianPlyDataset& operator=(const GaussianPlyDataset&) = delete;

    // Maps and parses the file, splits it evenly and scans the leaf bounds on pool (the calling thread
    // helps with the scan, and runs nothing else while it waits). False with a message, or without one
    // when cancelled.
    bool build(const std::string& path, const std::shared_ptr<GaussianThreadPool>& pool, const PlyBuildOptions& options,
               const GaussianPlyDatasetProgress& progress, std::string& error);

    const PlyLodNode* findPlyNode(const std::string& key) const;
    // The listed vertices read from the mapping, converted and packed into payload.
    bool gatherPlyPayload(const std::uint32_t* vertices, std::uint64_t count,
                          mervik::SceneBridge::LodVoxelPayload& payload, std::string& error) const;
    void releasePlyModel();

    const std::string& rootKey() const { return m_rootKey; }
    const PlyHeader& header() const { return m_header; }
    const double* bounds() const { return m_bounds; }
    std::uint32_t rootIndex() const { return m_rootIndex; }
    std::int32_t effectiveShDegree() const { return m_effectiveShDegree; }
    const std::vector<PlyLodNode>& nodes() const { return m_nodes; }
    const std::vector<PlyLeaf>& leaves() const { return m_leaves; }
    const std::vector<std::uint32_t>& vertexOrder() const { return m_vertexOrder; }

private:
    struct ScanJob;
    bool buildEvenSplitPlan(const std::shared_ptr<GaussianThreadPool>& pool, const PlyBuildOptions& options,
                            const GaussianPlyDatasetProgress& progress, std::string& error);
    bool scanLeafBounds(const std::uint8_t* data, std::uint32_t beginLeaf, std::uint32_t endLeaf, std::uint32_t base,
                        std::uint32_t remainder, const GaussianPlyDatasetProgress& progress, ScanJob& job);
    bool buildPlyTree();
    bool assignGeometricErrors(std::uint32_t nodeIndex, std::optional<float> parentError);
    bool cancelled() const { return m_isCancelled && m_isCancelled(); }

    std::string m_sourcePath;
    std::function<bool()> m_isCancelled;
    std::string m_rootKey;
    PlyMappedFile m_mapping;
    PlyHeader m_header;
    double m_bounds[6] = {0, 0, 0, 0, 0, 0};
    std::uint32_t m_rootIndex = 0;
    std::int32_t m_effectiveShDegree = 0;
    std::vector<PlyLodNode> m_nodes;
    std::vector<PlyLeaf> m_leaves;
    std::vector<std::uint32_t> m_vertexOrder;
    std::unordered_map<std::string, std::uint32_t> m_nodeIndexByKey;
};

class GaussianPlyLodDataSource : public GaussianSplatLodDataSource
{
public:
    GaussianPlyLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool,
                             PlyBuildOptions options, GaussianPlyDatasetProgress progress);
    ~GaussianPlyLodDataSource() override;

    void bindProgressCallbacks(WorkCallback onWorkPlanned, WorkCallback onWorkDone) override;
    GaussianSplatSourceKind sourceKind() const override { return GaussianSplatSourceKind::Ply; }
    bool buildMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::string& error) override;
    bool initRoot(GaussianSplatLodRootData& out, std::string& error) override;
    bool expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out, std::string& error) override;
    bool loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out, std::string& error) override;
    void release() override;

private:
    // Call with m_mutex held: the dataset, built when there is none; null after a release request.
    std::shared_ptr<const GaussianPlyDataset> ensureDataset(std::string& error);
    std::uint64_t meshIdLocked();
    // The child voxels of node under their keys (ids as the dataset holds them, content state 2);
    // false without a message once a release is requested.
    bool appendChildren(const GaussianPlyDataset& dataset, const PlyLodNode& node,
                        std::vector<mervik::SceneBridge::LodVoxel>& out, std::string& error) const;

    std::shared_ptr<GaussianThreadPool> m_pool;
    PlyBuildOptions m_options;
    GaussianPlyDatasetProgress m_progress;
    std::mutex m_mutex;
    std::shared_ptr<const GaussianPlyDataset> m_dataset; // guarded by m_mutex
    std::uint64_t m_meshId = 0;                          // guarded by m_mutex
};

} // namespace radiance
