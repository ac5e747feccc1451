// The plug-in's LOD plug-in: it turns a model path (PLY, KSX entry, tileset) into a streamed LOD mesh
// whose executor runs on the plug-in's one worker pool, keeps per-model progress, and answers the
// questions asked before and during a load (support, profile, progress, bounds, KSX spawn point and
// trajectory).
//
// Threads: the plug-in object calls everything from the GUI thread; every operation is nevertheless safe
// from any thread. m_stateMutex guards the shutdown state and the two executor tables only; it is never
// held together with the progress store's lock, nor while an executor, a source or the scene bridge is
// called (apart from making a source and its executor). Failures answer false or an empty pointer and
// leave nothing half-built; only the support check carries a reason text.
#pragma once

#include <RadianceLoader/GaussianNodeProgress.h>
#include <RadianceLoader/KsxDocument.h>

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Plugin.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <list>
#include <unordered_map>
#include <vector>

namespace radiance {

class GaussianSplatLodExecutor;
class GaussianThreadPool;

struct KsxSpawnPointInfo
{
    double position[3] = {0.0, 0.0, 0.0};
    double direction[3] = {0.0, 0.0, -1.0};
    double up[3] = {0.0, 0.0, 1.0};
};

struct KsxTrajectoryInfo
{
    std::string trajectoryReference; // as written in the entry
    std::string trajectoryPath;      // the resolved path that was read
    std::vector<KsxTrajectoryKeyframe> keyframes;
};

// Models up to this many splats fit the default draw budget; also the vertex budget of a model whose
// splat count is unknown.
constexpr std::uint64_t kDefaultSplatBudget = 20000000;
// Splats per PLY leaf.
constexpr std::uint32_t kPlyLeafCapacity = 131072;
// The primitive topology of a splat LOD mesh.
constexpr std::int32_t kSplatTopology = 3;

class RadianceLoader : public mervik::SceneBridge::LodPlugin
{
public:
    RadianceLoader();
    // Releases the members; does not run unloader.
    ~RadianceLoader() override;
    RadianceLoader(const RadianceLoader&) = delete;
    RadianceLoader& operator=(const RadianceLoader&) = delete;

    // The scene-bridge load path: a node drawing the option's "FilePath" in the scene of the viewer's
    // first stage that has one; null on any failure, with every earlier step undone.
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option* option,
                                                           mervik::SceneBridge::Viewer* viewer) override;
    // Stops accepting loads, releases every executor (waiting for each), stops the pool and clears the
    // progress. Again after it finished: returns at once. Entered while another call runs: throws
    // std::logic_error("Gaussian plugin shutdown has not completed").
    void unloader() override;

    // False when loads are refused, the path is empty or unsupported, or header/description fail.
    bool queryModelProfile(const std::string& path, mervik::SceneBridge::LodModelProfile& profile) override;
    // A registered LOD mesh whose id keys its progress and executor; null on failure.
    std::shared_ptr<mervik::SceneBridge::LodMesh> loadLodMesh(const std::string& path) override;
    // Stage 1 initialising (fraction of init work), 2 streaming (-1), 3 complete (1); false without an
    // entry for id.
    bool queryProgress(std::uint64_t id, mervik::SceneBridge::LodProcessProgress& progress) override;
    // Releases the mesh's executor and forgets its progress; true also for an unknown id.
    bool unloadLodMesh(std::uint64_t lodMeshId) override;
    // A tracked executor over the option's "FilePath"; null for an empty path or after shutdown.
    mervik::SceneBridge::LodExecutorPtr createExecutor(const mervik::SceneBridge::Option& option) override;

    bool getAcceptingLoads() const;
    // Whether path is a supported Gaussian-splat source; message (cleared first) says why not. Reads
    // headers and documents only (GUI thread): GLB payloads are probed, not decoded. userMessage (may be
    // null; cleared first) gets the reason in words for the user when a document was refused for its
    // size or its count of values (documentLimitText), or a payload could not be read. The answer is
    // kept while the files it was drawn from keep their identities, so repeated checks walk nothing.
    bool queryModelSupport(const std::string& path, std::string& message, std::string* userMessage = nullptr) const;
    // Works out on the calling (worker) thread what the support check and the profile of path will
    // answer, walking and parsing everything they need and keeping the answers for the GUI thread's
    // calls; nothing when loads are refused.
    void readModelAhead(const std::string& path);
    // Forgets the documents the oldest ended readModelAhead of path read, which no load is to use, unless
    // another reading of path is under way or kept; nothing when none ended. True when documents were
    // forgotten. Any thread.
    bool dropModelAhead(const std::string& path);
    bool queryBoundingBox(std::uint64_t id, GaussianBoundsSnapshot& out) const;
    bool queryNodeProgress(std::uint64_t id, GaussianNodeProgressInfo& out) const;
    // Asks the mesh's executor to release its source; the map entry stays. Unknown ids do nothing.
    void requestLodMeshRelease(std::uint64_t lodMeshId);
    // out gets the defaults first; true when the entry reads and has a spawn point.
    bool queryKsxSpawnPoint(const std::string& path, KsxSpawnPointInfo& out) const;
    // out is reset first; true when at least one keyframe was read.
    bool queryKsxTrajectory(const std::string& path, KsxTrajectoryInfo& out) const;

    // The vertex budget a model's LOD mesh gets: its splat count when the header or the KSX summary
    // gives one (clamped to 32 bits), else kDefaultSplatBudget.
    static std::uint32_t estimateModelSplatCount(const std::string& path);

private:
    std::shared_ptr<GaussianSplatLodExecutor> createTrackedExecutor(const std::string& path);
    bool describeTemporarily(const std::string& path, bool ksx, mervik::SceneBridge::LodMeshInfo& info);
    // queryModelSupport; fresh works the answer out again whatever is kept.
    bool checkModelSupport(const std::string& path, std::string& message, std::string* userMessage, bool fresh) const;
    // queryModelProfile for a KSX container or a tileset (supported); fresh as above.
    bool describeModel(const std::string& path, mervik::SceneBridge::LodModelProfile& profile, bool fresh);
    void eraseExecutorEntry(std::uint64_t lodMeshId);

    std::shared_ptr<GaussianThreadPool> m_threadPool;
    std::shared_ptr<GaussianNodeProgressStore> m_progressStore;
    mutable std::mutex m_stateMutex; // guards the three fields below
    std::int32_t m_shutdownState = 0; // 0 running, 1 shutting down, 2 shut down
    std::vector<std::weak_ptr<GaussianSplatLodExecutor>> m_trackedExecutors;
    std::unordered_map<std::uint64_t, std::shared_ptr<GaussianSplatLodExecutor>> m_executorsByLodMesh;
    // One readModelAhead: its model, and once it has ended the documents it passed.
    struct ReadAhead
    {
        std::string path;
        std::vector<std::string> documents;
        bool ended = false;
    };
    std::mutex m_aheadMutex; // guards m_readsAhead
    // Those under way and the last few ended, oldest first.
    std::list<ReadAhead> m_readsAhead;
};

// The material of a splat model: blended, opaque alpha, depth writes, counter-clockwise front faces, no
// culling, shBands SH bands.
mervik::SceneBridge::GaussianMaterialConfig gaussianMaterialConfig(std::uint8_t shBands);

// The SH degree a mesh description declares: the first "GAUSSIAN_SH" layout (semantic 3, float, 16
// components) or custom layout (semantic 5) named "gaussian_sh"/"GAUSSIAN_SH"; 0 without one.
std::int32_t meshInfoShDegree(const mervik::SceneBridge::LodMeshInfo& info);

// How many tilesets the support check has walked so far (answers kept are not walked again), for tests.
std::uint64_t tilesetSupportWalkCount();

} // namespace radiance
