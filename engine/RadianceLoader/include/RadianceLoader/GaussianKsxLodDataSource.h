// The data source of a KSX container: the node tree of the entry and its catalogs, grown lazily as the
// executor expands nodes, with one whole SPZ payload file per node that has one. A node whose content is
// a catalog stands for that catalog's root when it is expanded or loaded; each catalog is read and parsed
// once until release. Expanding a node decodes the payloads of its leaf children at once, on the pool at
// Low priority when there are two or more, so the executor receives them complete.
//
// Files the container refers to are read only inside the folder of the entry and only through relative
// references; a catalog naming a document already above it is not followed, and the tree stops at
// kMaxLodTreeDepth levels. The declared SH degree is clamped to 3 for the mesh info and every payload.
//
// Threads: slots as GaussianSplatLodDataSource says. The mutex covers lookups, catalog reads and parses
// and node registration; payloads are read and decoded outside it, so several nodes decode at once.
// expandNode waits for every pool task it submitted before it returns, whatever the outcome.
#pragma once

#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/GaussianThreadPool.h>
#include <RadianceLoader/TilesetDocument.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace radiance {

class SharedNodePayloads;

class GaussianKsxLodDataSource : public GaussianSplatLodDataSource
{
public:
    // Touches no file. A null pool decodes every payload on the calling thread.
    GaussianKsxLodDataSource(std::string sourcePath, std::shared_ptr<GaussianThreadPool> pool);
    ~GaussianKsxLodDataSource() override;

    // Drops both callbacks: the source reports no progress.
    void bindProgressCallbacks(WorkCallback onWorkPlanned, WorkCallback onWorkDone) override;
    GaussianSplatSourceKind sourceKind() const override { return GaussianSplatSourceKind::Ksx; }
    // False with "KSX root bounds are invalid" for an inverted or NaN root box; initRoot does not check.
    bool buildMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::string& error) override;
    bool initRoot(GaussianSplatLodRootData& out, std::string& error) override;
    // Leaf children and an own payload that fail to decode stay without payload, their texts in
    // out.payloadFailures; false without a text when a release was requested during leaf decoding, the
    // pool refused a task or a task threw.
    bool expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out, std::string& error) override;
    bool loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out, std::string& error) override;
    void release() override;
    void forgetDocuments() override;

private:
    struct Tree;
    struct Located;
    struct LeafJob;

    bool ensureProviderReady(std::string& error);
    // The entry and the catalog its root names, tried again as readRetrying says.
    bool ensureEntryLoaded(std::string& error);
    bool readEntry(std::string& error);
    std::function<bool(const TilesetNode&, std::string&)> loadCatalogFn();
    bool loadCatalog(const std::string& path, bool referenceAbsolute, std::string& error);
    // The node under key and the node to use in its place; false with the lookup's or the catalog's text,
    // retryable set when a document could not be read for a reason that may pass.
    bool locate(const std::string& nodeKey, Located& located, std::string& error, bool& retryable);
    // retryable (may be null) is set when the failure may pass on a retry (see isRetryableReadError).
    bool decodeNodePayload(const std::string& contentPath, bool referenceAbsolute, std::uint32_t shDegree,
                           mervik::SceneBridge::LodVoxelPayload& payload, double bounds[6], std::string& error,
                           bool* retryable = nullptr) const;
    bool decodeNodeVoxel(const Located& located, std::uint32_t shDegree, mervik::SceneBridge::LodVoxel& voxel,
                         std::string& error, bool* retryable = nullptr) const;
    // Replaces the descriptions of the decoded leaves and appends the texts of those that failed, in
    // child order; false once a release is requested, the pool refused a task or a task threw.
    bool decodeLeaves(std::vector<LeafJob>& jobs, std::uint32_t shDegree,
                      std::vector<mervik::SceneBridge::LodVoxel>& children, std::vector<GaussianSplatPartFailure>& failures);

    std::shared_ptr<GaussianThreadPool> m_pool;
    std::mutex m_mutex;
    std::unique_ptr<Tree> m_tree; // guarded by m_mutex
    // The last document read failed for a reason that may pass (isRetryableReadError); guarded by m_mutex.
    bool m_documentRetryable = false;
    // Own payloads shared by an expansion and a load of the same node.
    const std::unique_ptr<SharedNodePayloads> m_ownPayloads;
};

} // namespace radiance
