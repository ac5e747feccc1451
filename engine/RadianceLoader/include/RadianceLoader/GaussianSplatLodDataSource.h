// What every data source of the Gaussian-splat plug-in has in common: the abstract source the LOD
// executor drives, the records a source fills for it, node keys, the splat attribute layouts of the
// mesh info and the node payload built from splat arrays.
//
// Threads: buildMeshInfo runs on the GUI thread, initRoot on the scene bridge's LOD init thread,
// expandNode and loadNode on the worker pool (calls for different nodes may overlap), release on
// whichever thread releases the executor. Each source guards slots 4 to 8 with a mutex of its own;
// slots 1 to 3 take no lock. The free functions keep no state and may run on any thread.
#pragma once

#include <RadianceLoader/GaussianSplatArrays.h>

#include <SceneBridge/LodTypes.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace radiance {

enum class GaussianSplatSourceKind : std::int32_t { Tileset = 0, Ply = 1, Ksx = 2 };

// Children are handed to the executor as the voxels of its answer, each under its node key (the voxel's
// key; its parent is the node listed or expanded): the executor sets id and parent id, takes the key
// into its registry and passes the same storage on, so a large breadth is never held twice.

// Filled by initRoot.
struct GaussianSplatLodRootData
{
    std::string nodeKey;
    std::string parentKey; // empty
    mervik::SceneBridge::LodVoxel voxel; // id = the source's mesh id
    std::vector<mervik::SceneBridge::LodVoxel> children; // registered, not answered
};

// A part of the model that could not be read: the node it belongs to and why, naming its file.
struct GaussianSplatPartFailure
{
    std::string nodeKey;
    std::string text;
    bool operator==(const GaussianSplatPartFailure& o) const { return nodeKey == o.nodeKey && text == o.text; }
};

// Filled by expandNode.
struct GaussianSplatLodExpandData
{
    std::string nodeKey;
    // In child-index order; reserve with reserveChildren, which keeps room for the one voxel of the
    // node's own (its content state or its payload) the executor appends.
    std::vector<mervik::SceneBridge::LodVoxel> children;
    std::uint8_t selfContentState = 0;
    bool reportSelfContentState = false;
    mervik::SceneBridge::LodVoxel selfVoxel;
    bool hasSelfVoxel = false;
    // Why payloads of the expansion (a leaf child's, the node's own) did not decode, each under the key
    // of its node; those nodes are listed without splats and the expansion still succeeds.
    std::vector<GaussianSplatPartFailure> payloadFailures;
    // With a failing expandNode: the failure may pass on a retry (memory, open-file limits, an
    // interrupted read). Otherwise it is final: the node is answered as a leaf without content.
    bool retryable = false;

    void reserveChildren(std::size_t count) { children.reserve(children.size() + count + 1); }
};

// Filled by loadNode; hasVoxel false means the node has nothing to load, which is still success.
struct GaussianSplatLodLoadData
{
    std::string nodeKey;
    mervik::SceneBridge::LodVoxel voxel;
    bool hasVoxel = false;
    // With a failing loadNode: as GaussianSplatLodExpandData::retryable. A final failure (the file is
    // missing, cut short, not a payload, not a regular file) is answered with the node's content
    // cleared, so the load ends without waiting for a retry.
    bool retryable = false;
};

// The source of one model, owned by one executor and destroyed with it. Failing slots answer false
// with an English text in error; a cancelled operation answers false without one.
class GaussianSplatLodDataSource
{
public:
    using WorkCallback = std::function<void(std::uint32_t)>;

    explicit GaussianSplatLodDataSource(std::string sourcePath) : m_sourcePath(std::move(sourcePath)) {}
    virtual ~GaussianSplatLodDataSource() = default;
    GaussianSplatLodDataSource(const GaussianSplatLodDataSource&) = delete;
    GaussianSplatLodDataSource& operator=(const GaussianSplatLodDataSource&) = delete;

    // onWorkPlanned(n) adds n planned units, onWorkDone(n) n finished ones; either may be called from
    // any worker thread, concurrently. Sources that do not report progress drop them.
    virtual void bindProgressCallbacks(WorkCallback onWorkPlanned, WorkCallback onWorkDone) = 0;
    virtual GaussianSplatSourceKind sourceKind() const = 0;
    virtual const std::string& sourcePath() const { return m_sourcePath; }
    // Resets info and fills it; on failure info stays as passed.
    virtual bool buildMeshInfo(mervik::SceneBridge::LodMeshInfo& info, std::string& error) = 0;
    virtual bool initRoot(GaussianSplatLodRootData& out, std::string& error) = 0;
    virtual bool expandNode(const std::string& nodeKey, GaussianSplatLodExpandData& out, std::string& error) = 0;
    virtual bool loadNode(const std::string& nodeKey, GaussianSplatLodLoadData& out, std::string& error) = 0;
    // Drops the loaded model and forgets the mesh id. The source is not reused afterwards.
    virtual void release() = 0;
    // Drops what the document readers keep parsed of the model's documents (its users keep theirs):
    // for a model that is closed, not for a source made only to describe it.
    virtual void forgetDocuments() {}

    // Set by the executor when its runtime is released, without the source's lock; only turns true.
    std::atomic<bool> releaseRequested{false};

protected:
    // Runs read until it succeeds or fails with retryable (read's to set) false, a release is requested
    // or kReadAttempts tries were made, waiting kReadRetryDelaysMs between them: for the model's own
    // documents, read where its load starts (the GUI and the init thread), as the support check does.
    bool readRetrying(const std::function<bool()>& read, const bool& retryable) const;

    const std::string m_sourcePath;
};

// True for an errno of a read that may pass when tried again: memory, open-file limits, an interrupted
// or busy call. Missing, unreadable, short or foreign files are not.
bool isRetryableReadError(int error);
// A read failing that way is tried this many times in all, waiting kReadRetryDelaysMs[i] before retry
// i + 1: the executor's node requests and the support check's payload probes alike. The last failure
// comes within about 1.3 s of the first.
inline constexpr std::uint32_t kReadAttempts = 4;
inline constexpr std::uint32_t kReadRetryDelaysMs[kReadAttempts - 1] = {100, 300, 900};

// parentKey + "/children/" + index in decimal.
std::string makeChildKey(const std::string& parentKey, std::uint32_t index);
// For a key makeChildKey made (from a non-empty parent key): the parent key's length and the index;
// false for any other key, another spelling of the index included.
bool splitChildKey(const std::string& key, std::size_t& parentLength, std::uint32_t& index);

// The attribute layouts of a splat payload for an SH degree: POSITION, COLOR_0, GAUSSIAN_SCALE_ROTATION
// and, for degree 1 to 3, GAUSSIAN_SH.
std::vector<mervik::SceneBridge::AttributeLayout> splatAttributeLayouts(int shDegree);

// Appends splatAttributeLayouts(shDegree) to info's attributes, and one auxiliary record per layout.
void appendSplatAttributeLayouts(mervik::SceneBridge::LodMeshInfo& info, int shDegree);

// Builds the payload of one node: one shared float buffer (block id 1) holding positions, colours,
// scale-rotations and, for shDegreeInUse 1 to 3, the packed SH, with one attribute view per region.
// False with payload untouched when the arrays are inconsistent or the buffer would reach 4 GiB; false
// with payload reset when the engine buffer cannot be made. Callers discard a refused payload.
[[nodiscard]] bool buildVoxelPayload(const GaussianSplatArrays& arrays, int shDegreeInUse,
                                     mervik::SceneBridge::LodVoxelPayload& payload);
// The same, with the packing spread over pool's workers and the calling thread (null: one thread).
[[nodiscard]] bool buildVoxelPayload(const GaussianSplatArrays& arrays, int shDegreeInUse,
                                     mervik::SceneBridge::LodVoxelPayload& payload, GaussianThreadPool* pool);

// convertSpzToArrays then buildVoxelPayload in one pass: the block is decoded straight into the engine
// buffer, without the arrays, and gives the same payload bit for bit. bounds (may be null) gets the
// per-axis minimum and maximum of the decoded positions (min x, y, z, then max x, y, z). False with
// payload untouched when the block's header does not decode or the buffer would reach 4 GiB; false
// with payload reset when the rest of the block does not decode or the engine buffer cannot be made.
// releaseInput as for writeSpzPayload.
[[nodiscard]] bool buildSpzVoxelPayload(const std::uint8_t* bytes, std::size_t size, int shDegreeInUse,
                                        mervik::SceneBridge::LodVoxelPayload& payload, double bounds[6] = nullptr,
                                        GaussianThreadPool* pool = nullptr, const SpzInputRelease& releaseInput = {});

// The payload of splatCount splats whose words fill writes straight into the engine buffer (the
// layout of writeSplatPayload for shDegreeInUse; false from fill refuses it). False with payload
// untouched when the buffer would reach 4 GiB; false with payload reset when the engine buffer cannot
// be made or fill refused.
[[nodiscard]] bool buildFilledVoxelPayload(std::uint64_t splatCount, int shDegreeInUse,
                                           mervik::SceneBridge::LodVoxelPayload& payload,
                                           const std::function<bool(float*)>& fill);

// The largest payload buffer in bytes (exclusive): the engine takes its length as 32 bits.
constexpr std::uint64_t kMaxPayloadBytes = std::uint64_t(1) << 32;

} // namespace radiance
