// The object libRadianceLoader hands to the host: ITarsilonDataPlugin for Gaussian-splat models, a thin
// session layer over the RadianceLoader LOD plug-in it holds by value. It adds the descriptor, probing,
// the data profile (settings, info entries, notice), scene-node and material creation, a table of load
// sessions, progress in the host's terms, runtime settings and the data-size paths.
//
// Threads: every slot except resolveDataSizePaths, resolveDataSizeFiles and readSourceAhead runs on the
// GUI thread; the session table has no lock. Those three run on a host worker and use nothing but their
// argument and the file system. Failures come back as feedback (severity Warning); no slot throws on bad input.
#pragma once

#include <RadianceLoader/GaussianNodeProgress.h>
#include <RadianceLoader/RadianceLoader.h>

#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>
#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace mervik::SceneBridge {
class GaussianMaterial;
class LodMesh;
class Scene;
} // namespace mervik::SceneBridge

namespace radiance {

// The SH facts of one model, from its LOD model profile.
struct GaussianShInfo
{
    bool hasSh = false;
    std::int32_t dataDegree = 0;
    std::int32_t maxRenderDegree = 0; // min(render degree, data degree, 3), compared unsigned
};

GaussianShInfo shInfoFromProfile(const mervik::SceneBridge::LodModelProfile& profile);
// The effective SH degree for settings (the SH key may be absent); false with the failure text.
bool selectShDegree(const GaussianShInfo& sh, const TarsilonSettingValueMap& settings, std::uint32_t& degree,
                    std::string& failure);
// The profile the host sees for a LOD model profile (driver mode, settings, info entries, notice).
TarsilonDataProfile buildGaussianProfile(const mervik::SceneBridge::LodModelProfile& profile, const GaussianShInfo& sh);

// The stall and completion state of one load, kept in its session.
struct GaussianLoadWatch
{
    std::optional<TarsilonDataLoadStage> completedStage; // set once, never changed
    bool stallWatch = false;
    std::uint32_t stallLoadTotal = 0;
    std::uint64_t stallSince = 0; // steady-clock nanoseconds
    // Set with completedStage: parts of the model that could not be read (empty when all were).
    TarsilonDataFeedback partsWarning;
    // Set instead of completedStage when no payload arrived and parts failed; never changed after.
    std::optional<TarsilonDataFeedback> partsFailure;
};

// All stream work done with the engine still busy for longer than this declares CompletedAfterStall.
constexpr std::uint64_t kStallTimeoutNs = 15000000000ull;

// The host's progress snapshot for one node-progress snapshot, the engine's readiness and the clock;
// updates the watch. Pure apart from the watch. When the streaming ends with parts that could not be
// read, the load fails if no payload arrived at all, and completes with a warning naming them otherwise.
TarsilonDataLoadProgress mapLoadProgress(const GaussianNodeProgressInfo& node, bool engineReady, bool sortIdle,
                                         std::uint64_t nowNs, GaussianLoadWatch& watch);

// The data-size paths of a model (worker thread, path and file system only): a PLY is the file; a KSX
// entry gives the entry, every catalog reached, the trajectory and every payload that exists; a
// tileset every document reached and every content file that exists. Absolute, '/'-separated, each
// once, all inside the model's folder.
TarsilonDataSizePathsResult resolveGaussianDataSizePaths(const TarsilonDataSource& source);
// The same files as the model's folder and names below it: a name per file, the folder once.
TarsilonDataSizeFilesResult resolveGaussianDataSizeFiles(const TarsilonDataSource& source);
// How many payload files the data-size walks have looked up on the file system so far, for tests.
std::uint64_t dataSizePayloadLookupCount();

class GaussianSplatPlugin : public ITarsilonDataPlugin, public ITarsilonDataReadAhead, public ITarsilonDataSizeFiles
{
public:
    using Clock = std::function<std::uint64_t()>; // steady nanoseconds

    GaussianSplatPlugin();
    ~GaussianSplatPlugin() override;
    GaussianSplatPlugin(const GaussianSplatPlugin&) = delete;
    GaussianSplatPlugin& operator=(const GaussianSplatPlugin&) = delete;

    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option* option,
                                                           mervik::SceneBridge::Viewer* viewer) override;
    // Ends every session without touching the scene, then shuts the LOD plug-in down (its
    // std::logic_error reaches the caller).
    void unloader() override;

    TarsilonDataPluginDescriptor descriptor() override;
    TarsilonDataProbeResult probe(const TarsilonDataSource& source) override;
    TarsilonDataProfile queryProfile(const TarsilonDataSource& source) override;
    TarsilonDataSizePathsResult resolveDataSizePaths(const TarsilonDataSource& source) override;
    TarsilonDataSizeFilesResult resolveDataSizeFiles(const TarsilonDataSource& source) override;
    // The support check and the profile of a KSX container or tileset worked out and kept, each of its
    // documents parsed once for both; nothing for a PLY, whose header the GUI thread reads at once.
    void readSourceAhead(const TarsilonDataSource& source) override;
    // Forgets the documents that reading kept.
    void dropSourceReadAhead(const TarsilonDataSource& source) override;
    TarsilonDataLoadResult load(const TarsilonDataLoadRequest& request) override;
    bool queryProgress(std::uint64_t sessionId, TarsilonDataLoadProgress& progress) override;
    TarsilonRuntimeSettingsResult applyRuntimeSettings(std::uint64_t sessionId,
                                                       const TarsilonSettingValueMap& settings) override;
    void unload(std::uint64_t sessionId) override;

    RadianceLoader& lodPlugin() { return m_lodPlugin; }
    // Replaces the stall clock (tests); an empty function restores the steady clock.
    void setClock(Clock clock);
    // The LOD mesh and material of a session, or empty.
    std::shared_ptr<mervik::SceneBridge::LodMesh> sessionLodMesh(std::uint64_t sessionId) const;
    std::shared_ptr<mervik::SceneBridge::GaussianMaterial> sessionMaterial(std::uint64_t sessionId) const;

private:
    struct Session
    {
        std::weak_ptr<mervik::SceneBridge::Scene> scene;
        std::string path; // the model's, as the load was asked for it
        std::uint64_t sceneNodeId = 0;
        std::uint64_t lodMeshId = 0;
        std::weak_ptr<mervik::SceneBridge::LodMesh> lodMesh;
        std::weak_ptr<mervik::SceneBridge::GaussianMaterial> material;
        GaussianShInfo sh;
        GaussianLoadWatch watch;
    };

    std::uint64_t now() const;

    RadianceLoader m_lodPlugin;
    std::uint64_t m_nextSessionId = 1;
    std::unordered_map<std::uint64_t, Session> m_sessions;
    Clock m_clock;
};

} // namespace radiance
