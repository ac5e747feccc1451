// The state behind LodMesh: the binding with the LOD runtime, the voxel tree the executor describes
// (the topology table, one slot per voxel id), the engine voxels made from it and the engine LoD mesh
// (the "shell"). Takes no lock: results are applied on the render thread inside the runtime's pump,
// registration runs on the caller of Create or registerExecutor.
#pragma once

#include "Hexar/Hxr3dObjects.h"
#include "Register/PumpStats.h"

#include <SceneBridge/LodTypes.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class LodMesh;

class LodMeshImpl
{
public:
    LodMeshImpl(std::uint64_t id, PrimitiveTopology topology);
    // A still-managed binding is unregistered with the runtime first.
    ~LodMeshImpl();
    LodMeshImpl(const LodMeshImpl&) = delete;
    LodMeshImpl& operator=(const LodMeshImpl&) = delete;

    std::uint64_t id() const noexcept { return m_id; }
    void setId(std::uint64_t id) noexcept { m_id = id; }
    PrimitiveTopology topology() const noexcept { return m_topology; }

    bool setSource(std::string locator);
    const std::string& sourceLocator() const noexcept { return m_source; }

    // Binds the executor for owner (this impl's mesh) and builds the shell; see LodMesh.
    bool registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& owner);
    bool unregisterBinding();
    bool isManaged() const noexcept { return m_managed; }

    void setVisibleThreshold(float threshold);
    float visibleThreshold() const noexcept { return m_visibleThreshold; }
    void setMaxDrawingVertexCount(std::uint32_t count);
    std::uint32_t maxDrawingVertexCount() const noexcept { return m_maxDrawingVertexCount; }
    void setParentTileOverlayDiscardEnabled(bool discard, bool fragmentDiscard);
    bool parentTileOverlayDiscard() const noexcept { return m_overlayDiscard; }
    bool parentTileOverlayFragmentDiscard() const noexcept { return m_overlayFragmentDiscard; }
    void setSpatialDensity(double density);

    const std::vector<AttributeLayout>& sourceAttributes() const noexcept { return m_sourceAttributes; }
    const std::optional<LodMeshInfo>& info() const noexcept { return m_info; }
    std::int32_t rootSlot() const noexcept { return m_rootSlot; }

    // The engine LoD mesh, null before the shell exists.
    std::shared_ptr<hxr3d::HxrLodMesh> getRuntimeLodMesh() const { return m_runtimeLodMesh; }
    // Slot of a voxel id, -1 when unknown.
    std::int32_t findVoxelIndex(std::uint64_t voxelId) const;
    // The engine voxel of a slot (owned by the mesh), null when none was made.
    Hxr3dVoxelHandle runtimeVoxel(std::int32_t slot) const;
    // The slot under which the voxel of a slot is made in the engine (-1: under the engine root).
    std::int32_t topologyParentSlot(std::int32_t slot) const;

    // Render thread, inside the pump's writer. voxels is null for a failed result.
    bool applyInitOutput(const std::vector<LodVoxel>* voxels, bool success, hxr3d::HxrMeshWriteContext& writer);
    // Render thread, inside the pump's writer: unloads, then expands, then loads. Payloads are released
    // from the voxels once uploaded. False when the shell is missing.
    bool applyStreamResults(const std::vector<std::uint64_t>& unloads, std::vector<LodVoxel>& expands,
                            std::vector<LodVoxel>& loads, hxr3d::HxrMeshWriteContext& writer, PumpStats& stats);
    // Creates one voxel of a chain below parentSlot (-1: the root, or below outerParent when a root
    // exists); slot is its slot on success, -1 otherwise.
    bool createVoxelByParent(LodVoxel voxel, hxr3d::HxrMeshWriteContext& writer,
                             Hxr3dVoxelHandle outerParent, std::uint32_t parentSlot, std::int32_t& slot);

    // Room for `count` more voxels in the tables (render thread): a tile with very many children,
    // applied over several frames, grows them once instead of copying them as they double.
    void reserveVoxels(std::size_t count);
    // Returns once the voxels and tables of the large trees reset so far are released (they go on a
    // worker thread).
    static void waitForReleases();

    // Topology entries read so far to store, link and materialize expand voxels: the cost of applying
    // them, which grows with the voxels of a batch, not with the tree.
    std::uint64_t entryVisits() const noexcept { return m_entryVisits; }

    // The bytes a payload's views address; a shared block (buffer and block id) counts once.
    static std::uint64_t payloadByteSize(const LodVoxelPayload& payload);

private:
    using VoxelHandle = hxrcommon::UniqueHandle<Hxr3dVoxelHandle, &hxr3dVoxelHandleDestroy>;

    // What the tree needs of a voxel's description, kept for every voxel: no key, no payload, and the
    // bounds as the floats the engine takes.
    struct TopologyEntry
    {
        std::uint64_t id = 0;
        std::uint64_t parentId = 0;
        float bounds[6] = {0, 0, 0, 0, 0, 0};
        float voxelGeometricError = 0;
        std::int32_t parentSlot = -1;
        std::int32_t topologyParentSlot = -1; // -1 for the root and the root's children
        bool hasParent = false;
        bool hasVoxelGeometricError = false;
        std::uint8_t proxy = 0;
        bool linked = false; // parentSlot and the relink indexes below reflect the entry
    };
    struct TextureKey
    {
        const void* bytes = nullptr;
        std::uint64_t offset = 0;
        std::uint64_t count = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint8_t optionFlag = 0;

        bool operator==(const TextureKey& o) const
        {
            return bytes == o.bytes && offset == o.offset && count == o.count && width == o.width
                   && height == o.height && optionFlag == o.optionFlag;
        }
    };
    // The base-colour texture a voxel was given, kept only for voxels that have one.
    struct TextureState
    {
        std::shared_ptr<hxr3d::HxrTextureSampler> texture;
        TextureKey key;
    };
    struct RuntimeEntry
    {
        VoxelHandle voxel;
        std::int32_t materializedParentSlot = -1;
    };
    // Per-slot marks of one expand batch, cleared through the lists that set them.
    enum Mark : std::uint8_t { Touched = 1, Collected = 2 };

    bool initShell(const LodMeshInfo& info);
    bool createShell(std::uint64_t rootId, Hxr3dMeshWriterHandle writer);
    bool applyRootVoxel(const LodVoxel& root, hxr3d::HxrMeshWriteContext& writer);
    // Stores the voxel's description in its slot (appended when new). With keepKnownPlace a known
    // voxel described without a parent keeps its parent, and without a box or error keeps those.
    // unproxied, when given, tells whether a known placeholder is now described as none.
    std::int32_t storeTopology(const LodVoxel& voxel, std::int32_t parentSlot, std::int32_t topologyParentSlot,
                               bool keepKnownPlace = false, bool* unproxied = nullptr);
    std::size_t slotBucket(std::uint64_t voxelId) const;
    void indexSlot(std::int32_t slot);
    void growSlotIndex(std::size_t slots);
    void unlinkEntry(std::int32_t slot);
    void linkEntry(std::int32_t slot);
    void relinkTopology();
    bool materializeVoxel(std::int32_t slot, hxr3d::HxrMeshWriteContext& writer);
    void applyVoxelDescription(std::int32_t slot, Hxr3dMeshWriterHandle writer);
    void applyExpandVoxels(std::vector<LodVoxel>& voxels, hxr3d::HxrMeshWriteContext& writer, PumpStats& stats);
    void applyVoxelResults(std::vector<LodVoxel>& voxels, bool loadMode, hxr3d::HxrMeshWriteContext& writer,
                           PumpStats& stats);
    bool uploadPayload(std::int32_t slot, const LodVoxelPayload& payload, hxr3d::HxrMeshWriteContext& writer);
    void dropTexture(std::int32_t slot);
    void resetRuntimeState();
    // Hands the engine voxels, the topology table and its index to the release worker.
    void releaseAside();
    // Drops the voxel tree and its indexes, storage included.
    void clearTopology();
    void resetBindingState();

    std::uint64_t m_id;
    std::int32_t m_rootSlot = -1;
    PrimitiveTopology m_topology;
    bool m_managed = false;
    std::string m_source;
    std::optional<LodMeshInfo> m_info;
    std::vector<AttributeLayout> m_sourceAttributes;
    std::unordered_map<std::string, std::uint32_t> m_attributeIndex;
    // Voxel id to slot: open addressing over slot + 1 (0 is free), at most half full; ids are read
    // from the topology table.
    std::vector<std::uint32_t> m_slotIndex;
    std::vector<TopologyEntry> m_topologyTable;
    std::vector<RuntimeEntry> m_runtimeVoxels;
    std::unordered_map<std::int32_t, TextureState> m_textures;
    // The relink's indexes: slots without a known parent (the first is the root), slots waiting for
    // their parent's id, slots stored outside an expand (relinked by the next one), and the root the
    // topology parent slots were last derived with.
    std::set<std::int32_t> m_parentless;
    std::unordered_multimap<std::uint64_t, std::int32_t> m_orphans;
    std::vector<std::int32_t> m_unlinked;
    std::int32_t m_linkedRoot = -1;
    std::shared_ptr<hxr3d::HxrLodMesh> m_runtimeLodMesh;
    float m_visibleThreshold = 0;
    std::uint32_t m_maxDrawingVertexCount = 0;
    bool m_overlayDiscard = true;
    bool m_overlayFragmentDiscard = false;
    bool m_overlaySetExplicitly = false;
    bool m_spatialDensityEnabled = true;

    // Scratch of the payload upload, reused across a batch.
    std::vector<std::uint32_t> m_indexScratch;
    std::vector<float> m_floatScratch;
    // Scratch of an expand batch.
    std::vector<std::uint8_t> m_marks;
    std::vector<std::int32_t> m_touched;
    std::vector<std::int32_t> m_toMaterialize;
    std::vector<std::int32_t> m_chain;
    std::vector<std::int32_t> m_unproxied;
    std::uint64_t m_entryVisits = 0;
};

} // namespace mervik::SceneBridge
