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
    // The engine voxel of a slot, null when none was made.
    std::shared_ptr<hxr3d::HxrVoxel> runtimeVoxel(std::int32_t slot) const;

    // Render thread, inside the pump's writer. voxels is null for a failed result.
    bool applyInitOutput(const std::vector<LodVoxel>* voxels, bool success, hxr3d::HxrMeshWriteContext& writer);
    // Render thread, inside the pump's writer: unloads, then expands, then loads. Payloads are released
    // from the voxels once uploaded. False when the shell is missing.
    bool applyStreamResults(const std::vector<std::uint64_t>& unloads, std::vector<LodVoxel>& expands,
                            std::vector<LodVoxel>& loads, hxr3d::HxrMeshWriteContext& writer, PumpStats& stats);
    // Creates one voxel of a chain below parentSlot (-1: the root, or below outerParent when a root
    // exists); slot is its slot on success, -1 otherwise.
    bool createVoxelByParent(LodVoxel voxel, hxr3d::HxrMeshWriteContext& writer,
                             const hxr3d::HxrVoxel& outerParent, std::uint32_t parentSlot, std::int32_t& slot);

    // The bytes a payload's views address; a shared block (buffer and block id) counts once.
    static std::uint64_t payloadByteSize(const LodVoxelPayload& payload);

private:
    struct TopologyEntry
    {
        LodVoxel voxel; // stored without payload, contentState 0, materialize 1
        std::int32_t parentSlot = -1;
        std::int32_t topologyParentSlot = -1; // -1 for the root and the root's children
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
    struct RuntimeEntry
    {
        std::shared_ptr<hxr3d::HxrVoxel> voxel;
        std::shared_ptr<hxr3d::HxrTextureSampler> texture;
        TextureKey textureKey;
        bool hasTextureKey = false;
        std::int32_t materializedParentSlot = -1;
    };

    bool initShell(const LodMeshInfo& info);
    bool createShell(std::uint64_t rootId, Hxr3dMeshWriterHandle writer);
    bool applyRootVoxel(const LodVoxel& root, hxr3d::HxrMeshWriteContext& writer);
    std::int32_t storeTopology(const LodVoxel& voxel, std::int32_t parentSlot, std::int32_t topologyParentSlot);
    void relinkTopology();
    bool materializeVoxel(std::int32_t slot, hxr3d::HxrMeshWriteContext& writer);
    void applyVoxelDescription(std::int32_t slot, Hxr3dMeshWriterHandle writer);
    void applyExpandVoxels(std::vector<LodVoxel>& voxels, hxr3d::HxrMeshWriteContext& writer, PumpStats& stats);
    void applyVoxelResults(std::vector<LodVoxel>& voxels, bool loadMode, hxr3d::HxrMeshWriteContext& writer,
                           PumpStats& stats);
    bool uploadPayload(std::int32_t slot, const LodVoxelPayload& payload, hxr3d::HxrMeshWriteContext& writer);
    void dropTexture(RuntimeEntry& entry);
    void resetRuntimeState();
    void resetBindingState();

    std::uint64_t m_id;
    std::int32_t m_rootSlot = -1;
    PrimitiveTopology m_topology;
    bool m_managed = false;
    std::string m_source;
    std::optional<LodMeshInfo> m_info;
    std::vector<AttributeLayout> m_sourceAttributes;
    std::unordered_map<std::string, std::uint32_t> m_attributeIndex;
    std::unordered_map<std::uint64_t, std::uint32_t> m_slotIndex;
    std::vector<TopologyEntry> m_topologyTable;
    std::vector<RuntimeEntry> m_runtimeVoxels;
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
};

} // namespace mervik::SceneBridge
