#include "SceneResource/LodMeshImpl.h"

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/LodMesh.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervik::SceneBridge {

namespace {

constexpr std::uint32_t kNoParentSlot = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoParentId = std::numeric_limits<std::uint64_t>::max();

std::uint8_t engineTopology(PrimitiveTopology topology)
{
    const auto value = static_cast<std::uint32_t>(topology);
    return value == 1 || value == 2 ? std::uint8_t(value) : std::uint8_t(3);
}

void sendBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const double bounds[6])
{
    float box[6];
    for (int i = 0; i < 6; ++i)
        box[i] = static_cast<float>(bounds[i]);
    hxr3dVoxelSetBoundingBox(writer, voxel, box);
}

std::shared_ptr<hxr3d::HxrVoxel> engineRoot(const hxr3d::HxrLodMesh& mesh)
{
    auto root = std::make_shared<hxr3d::HxrVoxel>(hxr3dLodMeshGetRoot(mesh.handle()));
    return root->isNull() ? nullptr : root;
}

} // namespace

LodMeshImpl::LodMeshImpl(std::uint64_t id, PrimitiveTopology topology) : m_id(id), m_topology(topology) {}

LodMeshImpl::~LodMeshImpl()
{
    if (m_managed)
        LodRuntimeRegistry::instance().unregisterBinding(m_id);
    resetBindingState();
}

bool LodMeshImpl::setSource(std::string locator)
{
    if (m_managed)
        return false;
    m_source = std::move(locator);
    return true;
}

// ---- Binding and shell ------------------------------------------------------------------------------

bool LodMeshImpl::registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& owner)
{
    if (!executor || !owner || m_managed)
        return false;
    LodMeshInfo info;
    if (!LodRuntimeRegistry::instance().registerExecutor(executor, owner, info))
        return false;
    m_managed = true;
    if (!initShell(info)) {
        resetBindingState();
        LodRuntimeRegistry::instance().unregisterBinding(m_id);
        return false;
    }
    return true;
}

bool LodMeshImpl::unregisterBinding()
{
    bool result = false;
    if (m_managed) {
        result = LodRuntimeRegistry::instance().unregisterBinding(m_id);
        m_managed = false;
    }
    resetBindingState();
    return result;
}

bool LodMeshImpl::initShell(const LodMeshInfo& info)
{
    if (!m_managed)
        return false;
    m_info.reset();
    m_sourceAttributes.clear();
    m_attributeIndex.clear();
    m_spatialDensityEnabled = true;
    resetRuntimeState();
    m_slotIndex.clear();
    m_topologyTable.clear();
    m_rootSlot = -1;
    m_runtimeLodMesh.reset();

    m_info = info;
    m_spatialDensityEnabled = info.spatialDensityEnabled;
    if (!m_overlaySetExplicitly)
        m_overlayDiscard = info.parentTileOverlayDiscard;

    m_sourceAttributes = info.attributes;
    m_attributeIndex.reserve(m_sourceAttributes.size());
    for (std::uint32_t i = 0; i < m_sourceAttributes.size(); ++i)
        if (!m_sourceAttributes[i].name.empty())
            m_attributeIndex.emplace(m_sourceAttributes[i].name, i); // the first of equal names stays

    if (info.rootId == 0)
        return true; // the shell comes with the init output's root
    hxr3d::HxrMeshWriteContext writer;
    return createShell(info.rootId, writer.writer());
}

bool LodMeshImpl::createShell(std::uint64_t rootId, Hxr3dMeshWriterHandle writer)
{
    if (!m_info || rootId == 0 || !m_managed)
        return false;
    const LodMeshInfo& info = *m_info;
    SCENEBRIDGE_LOG_INFO("[LodMeshImpl][diagnostic] create lod mesh shell meshId={} root_id={} topology={}", m_id,
                         rootId, static_cast<std::uint32_t>(m_topology));
    auto mesh = std::make_shared<hxr3d::HxrLodMesh>(hxr3dCreateLodMesh(writer, rootId, engineTopology(m_topology)));
    const std::uint32_t layout = info.lodLayout >= 1 && info.lodLayout <= 3 ? info.lodLayout - 1u
                                                                               : (info.layoutFlag == 0 ? 1u : 0u);
    hxr3dLodMeshSetLodLayout(writer, mesh->handle(), layout);
    const auto root = engineRoot(*mesh);
    if (!root)
        return false; // the engine mesh goes with its wrapper
    sendBox(writer, root->handle(), info.bounds);
    hxr3dVoxelSetGeometryError(writer, root->handle(), static_cast<float>(info.rootSpacing));
    hxr3dVoxelSetHasContent(writer, root->handle(), false);
    hxr3dLodMeshSetRefineMode(writer, mesh->handle(), info.refineMode == 1);
    const float threshold = m_visibleThreshold > 0 ? m_visibleThreshold : static_cast<float>(info.visibleThreshold);
    if (threshold > 0)
        hxr3dLodMeshSetVisibleThreshold(writer, mesh->handle(), threshold);
    if (m_maxDrawingVertexCount != 0)
        hxr3dLodMeshSetMaxDrawingVertexCount(writer, mesh->handle(), m_maxDrawingVertexCount);
    if (info.rootSpacing > 0)
        hxr3dLodMeshSetRootSpacing(writer, mesh->handle(), static_cast<float>(info.rootSpacing));
    hxr3dLodMeshSetParentTileOverlayDiscardEnabled(writer, mesh->handle(), m_overlayDiscard,
                                                   m_overlayFragmentDiscard);
    m_runtimeLodMesh = std::move(mesh);
    return !m_runtimeLodMesh->isNull();
}

// ---- Setters ----------------------------------------------------------------------------------------

void LodMeshImpl::setVisibleThreshold(float threshold)
{
    m_visibleThreshold = threshold > 0 ? threshold : 0.0f; // NaN fails the comparison too
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetVisibleThreshold(writer.writer(), m_runtimeLodMesh->handle(), m_visibleThreshold);
    }
}

void LodMeshImpl::setMaxDrawingVertexCount(std::uint32_t count)
{
    m_maxDrawingVertexCount = count;
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetMaxDrawingVertexCount(writer.writer(), m_runtimeLodMesh->handle(), count);
    }
}

void LodMeshImpl::setParentTileOverlayDiscardEnabled(bool discard, bool fragmentDiscard)
{
    m_overlayDiscard = discard;
    m_overlayFragmentDiscard = fragmentDiscard;
    m_overlaySetExplicitly = true;
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetParentTileOverlayDiscardEnabled(writer.writer(), m_runtimeLodMesh->handle(), discard,
                                                       fragmentDiscard);
    }
}

void LodMeshImpl::setSpatialDensity(double density)
{
    if (!std::isfinite(density) || !m_info)
        return;
    m_info->spatialDensity = density;
    if (m_spatialDensityEnabled && m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetSpatialDensity(writer.writer(), m_runtimeLodMesh->handle(), static_cast<float>(density));
    }
}

// ---- Topology ---------------------------------------------------------------------------------------

std::int32_t LodMeshImpl::findVoxelIndex(std::uint64_t voxelId) const
{
    const auto it = m_slotIndex.find(voxelId);
    return it == m_slotIndex.end() ? -1 : static_cast<std::int32_t>(it->second);
}

std::shared_ptr<hxr3d::HxrVoxel> LodMeshImpl::runtimeVoxel(std::int32_t slot) const
{
    if (slot < 0 || std::size_t(slot) >= m_runtimeVoxels.size())
        return nullptr;
    return m_runtimeVoxels[std::size_t(slot)].voxel;
}

std::int32_t LodMeshImpl::storeTopology(const LodVoxel& voxel, std::int32_t parentSlot,
                                        std::int32_t topologyParentSlot)
{
    std::int32_t slot = findVoxelIndex(voxel.id);
    if (slot < 0) {
        slot = static_cast<std::int32_t>(m_topologyTable.size());
        m_topologyTable.emplace_back();
        m_runtimeVoxels.resize(std::max(m_runtimeVoxels.size(), m_topologyTable.size()));
        m_slotIndex.emplace(voxel.id, std::uint32_t(slot));
    }
    TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    // Copy the description without the payload: topology entries never keep payloads.
    entry.voxel.id = voxel.id;
    entry.voxel.key = voxel.key;
    entry.voxel.parentId = voxel.parentId;
    entry.voxel.hasParent = voxel.hasParent;
    std::copy(voxel.bounds, voxel.bounds + 6, entry.voxel.bounds);
    entry.voxel.geometricError = voxel.geometricError;
    entry.voxel.voxelGeometricError = voxel.voxelGeometricError;
    entry.voxel.contentState = 0;
    entry.voxel.materialize = 1;
    entry.voxel.proxy = voxel.proxy;
    entry.voxel.payload.reset();
    entry.parentSlot = parentSlot;
    entry.topologyParentSlot = topologyParentSlot;
    return slot;
}

void LodMeshImpl::relinkTopology()
{
    m_rootSlot = -1;
    for (std::size_t i = 0; i < m_topologyTable.size(); ++i) {
        TopologyEntry& entry = m_topologyTable[i];
        entry.parentSlot = entry.voxel.hasParent ? findVoxelIndex(entry.voxel.parentId) : -1;
        if (entry.parentSlot < 0 && m_rootSlot < 0)
            m_rootSlot = static_cast<std::int32_t>(i);
    }
    for (TopologyEntry& entry : m_topologyTable)
        entry.topologyParentSlot = entry.parentSlot == m_rootSlot && m_rootSlot >= 0 ? -1 : entry.parentSlot;
}

void LodMeshImpl::applyVoxelDescription(std::int32_t slot, Hxr3dMeshWriterHandle writer)
{
    const LodVoxel& voxel = m_topologyTable[std::size_t(slot)].voxel;
    const Hxr3dVoxelHandle handle = m_runtimeVoxels[std::size_t(slot)].voxel->handle();
    sendBox(writer, handle, voxel.bounds);
    if (voxel.voxelGeometricError)
        hxr3dVoxelSetGeometryError(writer, handle, *voxel.voxelGeometricError);
    if (voxel.proxy)
        hxr3dVoxelMarkAsProxy(writer, handle);
}

bool LodMeshImpl::materializeVoxel(std::int32_t slot, hxr3d::HxrMeshWriteContext& writer)
{
    if (slot < 0 || std::size_t(slot) >= m_topologyTable.size() || !m_runtimeLodMesh || !m_managed)
        return false;
    if (m_runtimeVoxels.size() <= std::size_t(slot))
        m_runtimeVoxels.resize(std::size_t(slot) + 1);
    const TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    RuntimeEntry& runtime = m_runtimeVoxels[std::size_t(slot)];
    if (!runtime.voxel) {
        std::shared_ptr<hxr3d::HxrVoxel> voxel;
        if (entry.topologyParentSlot < 0) {
            auto root = engineRoot(*m_runtimeLodMesh);
            if (!root)
                return false;
            voxel = slot == m_rootSlot ? root
                                       : std::make_shared<hxr3d::HxrVoxel>(
                                             hxr3dVoxelCreateChild(writer.writer(), root->handle(), entry.voxel.id));
        } else {
            const auto parent = runtimeVoxel(entry.topologyParentSlot);
            if (!parent)
                return false;
            voxel = std::make_shared<hxr3d::HxrVoxel>(
                hxr3dVoxelCreateChild(writer.writer(), parent->handle(), entry.voxel.id));
        }
        if (voxel->isNull())
            return false;
        runtime.voxel = std::move(voxel);
        runtime.materializedParentSlot = entry.topologyParentSlot;
    } else if (runtime.materializedParentSlot != entry.topologyParentSlot) {
        SCENEBRIDGE_LOG_ERROR("LodMesh materialize voxel mismatch: handle={} materializedParentSlot={} "
                              "topologyParentSlot={}; keeping existing runtime voxel until unload",
                              entry.voxel.id, runtime.materializedParentSlot, entry.topologyParentSlot);
    }
    applyVoxelDescription(slot, writer.writer());
    return true;
}

// ---- Init output ------------------------------------------------------------------------------------

bool LodMeshImpl::applyInitOutput(const std::vector<LodVoxel>* voxels, bool success,
                                  hxr3d::HxrMeshWriteContext& writer)
{
    if (!success || !voxels || voxels->empty()) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: meshId={} success={} outputEmpty={} runtimeValid={}", m_id,
                              success, !voxels || voxels->empty(), m_runtimeLodMesh && !m_runtimeLodMesh->isNull());
        return false;
    }
    const auto root = std::find_if(voxels->begin(), voxels->end(), [](const LodVoxel& v) { return !v.hasParent; });
    if (root == voxels->end() || root->id == 0) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: root voxel missing or invalid meshId={}", m_id);
        return false;
    }
    if (m_info && m_info->rootId != 0 && m_info->rootId != root->id) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: root voxel id mismatch meshId={} infoRootId={} initRootId={}",
                              m_id, m_info->rootId, root->id);
        return false;
    }
    if (!m_runtimeLodMesh && !createShell(root->id, writer.writer())) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: create shell failed meshId={} rootId={}", m_id, root->id);
        return false;
    }
    const std::int32_t slot = storeTopology(*root, -1, -1);
    if (slot < 0) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: root slot invalid meshId={}", m_id);
        return false;
    }
    m_rootSlot = slot;
    return applyRootVoxel(*root, writer);
}

bool LodMeshImpl::applyRootVoxel(const LodVoxel& root, hxr3d::HxrMeshWriteContext& writer)
{
    if (m_rootSlot < 0 || !m_runtimeLodMesh || m_runtimeLodMesh->isNull()) {
        SCENEBRIDGE_LOG_ERROR("LodMesh root init failed: runtime lod mesh invalid meshId={}", m_id);
        return false;
    }
    auto engineVoxel = engineRoot(*m_runtimeLodMesh);
    if (!engineVoxel) {
        SCENEBRIDGE_LOG_ERROR("LodMesh root init failed: engine root voxel invalid meshId={}", m_id);
        return false;
    }
    RuntimeEntry& entry = m_runtimeVoxels[std::size_t(m_rootSlot)];
    entry.voxel = std::move(engineVoxel); // an earlier handle is released here
    entry.materializedParentSlot = -1;
    const Hxr3dMeshWriterHandle w = writer.writer();
    const Hxr3dVoxelHandle handle = entry.voxel->handle();
    sendBox(w, handle, root.bounds);
    hxr3dVoxelSetGeometryError(w, handle, root.voxelGeometricError.value_or(0.0f));
    if (root.contentState == 0) {
        hxr3dVoxelMarkAsProxy(w, handle);
        hxr3dVoxelSetHasContent(w, handle, true);
    } else {
        if (root.proxy)
            hxr3dVoxelMarkAsProxy(w, handle);
        hxr3dVoxelSetHasContent(w, handle, root.contentState == 2);
    }
    if (m_spatialDensityEnabled)
        hxr3dVoxelSetSpatialDensity(w, handle, m_info ? static_cast<float>(m_info->spatialDensity) : 0.0f);
    if (root.payload)
        SCENEBRIDGE_LOG_ERROR("LodMesh root init failed: upload root payload can't hold paylod when init() meshId={}",
                              m_id);
    return true;
}

// ---- Batches ----------------------------------------------------------------------------------------

bool LodMeshImpl::applyStreamResults(const std::vector<std::uint64_t>& unloads, std::vector<LodVoxel>& expands,
                                     std::vector<LodVoxel>& loads, hxr3d::HxrMeshWriteContext& writer,
                                     PumpStats& stats)
{
    if (!m_runtimeLodMesh)
        return false;
    for (const std::uint64_t id : unloads) {
        const std::int32_t slot = findVoxelIndex(id);
        if (slot < 0 || std::size_t(slot) >= m_runtimeVoxels.size())
            continue;
        RuntimeEntry& entry = m_runtimeVoxels[std::size_t(slot)];
        if (entry.voxel)
            hxr3dVoxelClearAttributes(writer.writer(), entry.voxel->handle());
        dropTexture(entry);
    }
    applyExpandVoxels(expands, writer, stats);
    applyVoxelResults(loads, true, writer, stats);
    return true;
}

void LodMeshImpl::applyExpandVoxels(std::vector<LodVoxel>& voxels, hxr3d::HxrMeshWriteContext& writer,
                                    PumpStats& stats)
{
    std::vector<std::int32_t> touched;
    std::vector<std::int32_t> toMaterialize;
    for (const LodVoxel& voxel : voxels) {
        const std::int32_t slot = storeTopology(voxel, -1, -1);
        if (std::find(touched.begin(), touched.end(), slot) == touched.end()) {
            touched.push_back(slot);
            if (voxel.materialize)
                toMaterialize.push_back(slot);
        }
    }
    if (!touched.empty())
        relinkTopology();

    // Each requested voxel with its missing ancestors, root side first.
    std::vector<char> collected(m_topologyTable.size(), 0);
    std::vector<std::int32_t> chain;
    for (const std::int32_t start : toMaterialize) {
        chain.clear();
        for (std::int32_t slot = start; slot >= 0; slot = m_topologyTable[std::size_t(slot)].topologyParentSlot) {
            if (collected[std::size_t(slot)])
                break;
            const RuntimeEntry* runtime = std::size_t(slot) < m_runtimeVoxels.size() ? &m_runtimeVoxels[std::size_t(slot)]
                                                                                    : nullptr;
            if (runtime && runtime->voxel
                && runtime->materializedParentSlot == m_topologyTable[std::size_t(slot)].topologyParentSlot)
                break;
            collected[std::size_t(slot)] = 1;
            chain.push_back(slot);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            ++stats.processedVoxelMaterializations;
            materializeVoxel(*it, writer);
        }
    }
    applyVoxelResults(voxels, false, writer, stats);
}

void LodMeshImpl::applyVoxelResults(std::vector<LodVoxel>& voxels, bool loadMode, hxr3d::HxrMeshWriteContext& writer,
                                    PumpStats& stats)
{
    for (LodVoxel& voxel : voxels) {
        const std::int32_t slot = findVoxelIndex(voxel.id);
        if (slot < 0)
            continue; // unknown ids are skipped
        if (m_runtimeVoxels.size() <= std::size_t(slot))
            m_runtimeVoxels.resize(std::size_t(slot) + 1);
        const TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
        if (loadMode) {
            const std::uint64_t known = entry.voxel.hasParent ? entry.voxel.parentId : kNoParentId;
            const std::uint64_t given = voxel.hasParent ? voxel.parentId : kNoParentId;
            if (known != given)
                SCENEBRIDGE_LOG_ERROR("LodMesh load topology mismatch: handle={} knownParent={} loadParent={}; load "
                                      "result will not override topology",
                                      voxel.id, known, given);
            const RuntimeEntry& runtime = m_runtimeVoxels[std::size_t(slot)];
            if (runtime.voxel && runtime.materializedParentSlot != entry.topologyParentSlot)
                SCENEBRIDGE_LOG_ERROR("LodMesh materialized parent mismatch: handle={} materializedParentSlot={} "
                                      "topologyParentSlot={}; keeping existing runtime voxel until unload",
                                      voxel.id, runtime.materializedParentSlot, entry.topologyParentSlot);
        }
        if (!m_runtimeVoxels[std::size_t(slot)].voxel) {
            ++stats.processedVoxelMaterializations;
            materializeVoxel(slot, writer);
        }
        const auto engineVoxel = m_runtimeVoxels[std::size_t(slot)].voxel;
        if (!engineVoxel)
            continue;
        if (voxel.contentState != 0)
            hxr3dVoxelSetHasContent(writer.writer(), engineVoxel->handle(), voxel.contentState == 2);
        if (voxel.payload) {
            ++stats.processedPayloadUploads;
            const std::uint64_t bytes = payloadByteSize(*voxel.payload);
            stats.processedPayloadBytes += bytes;
            stats.budgetPayloadBytes -= std::min(bytes, stats.budgetPayloadBytes);
            if (uploadPayload(slot, *voxel.payload, writer))
                voxel.payload.reset();
        }
    }
}

// ---- Streaming object chains ------------------------------------------------------------------------

bool LodMeshImpl::createVoxelByParent(LodVoxel voxel, hxr3d::HxrMeshWriteContext& writer,
                                      const hxr3d::HxrVoxel& outerParent, std::uint32_t parentSlot,
                                      std::int32_t& slot)
{
    slot = -1;
    if (!m_runtimeLodMesh || !m_managed)
        return false;
    const bool hasParentSlot = parentSlot != kNoParentSlot;
    bool becomesRoot = false;
    voxel.materialize = 1;
    if (!hasParentSlot) {
        becomesRoot = m_rootSlot < 0;
        if (!becomesRoot && outerParent.isNull())
            return false;
    } else {
        if (parentSlot >= m_topologyTable.size() || outerParent.isNull())
            return false;
        voxel.parentId = m_topologyTable[parentSlot].voxel.id;
        voxel.hasParent = true;
    }
    const std::int32_t parent = hasParentSlot ? static_cast<std::int32_t>(parentSlot) : -1;
    const std::int32_t existing = findVoxelIndex(voxel.id);
    if (hasParentSlot && existing == parent)
        return false;
    const std::int32_t own = storeTopology(voxel, parent, parent);
    if (becomesRoot)
        m_rootSlot = own;

    RuntimeEntry& runtime = m_runtimeVoxels[std::size_t(own)];
    if (!runtime.voxel) {
        std::shared_ptr<hxr3d::HxrVoxel> created;
        if (becomesRoot) {
            created = engineRoot(*m_runtimeLodMesh);
        } else {
            Hxr3dVoxelHandle under = outerParent.handle();
            if (hasParentSlot) {
                const auto parentVoxel = runtimeVoxel(parent);
                if (!parentVoxel)
                    return false;
                under = parentVoxel->handle();
            }
            created = std::make_shared<hxr3d::HxrVoxel>(hxr3dVoxelCreateChild(writer.writer(), under, voxel.id));
        }
        if (!created || created->isNull())
            return false;
        runtime.voxel = std::move(created);
        runtime.materializedParentSlot = parent;
    } else if (runtime.materializedParentSlot != parent) {
        SCENEBRIDGE_LOG_ERROR("LodMesh create voxel by parent mismatch: handle={} materializedParentSlot={} "
                              "requestedParentSlot={}",
                              voxel.id, runtime.materializedParentSlot, parent);
        return false;
    }
    applyVoxelDescription(own, writer.writer());
    slot = own;
    return true;
}

// ---- Resets -----------------------------------------------------------------------------------------

void LodMeshImpl::dropTexture(RuntimeEntry& entry)
{
    entry.texture.reset();
    entry.textureKey = TextureKey{};
    entry.hasTextureKey = false;
}

void LodMeshImpl::resetRuntimeState()
{
    if (!m_runtimeVoxels.empty()) {
        hxr3d::HxrMeshWriteContext writer;
        m_runtimeVoxels.clear(); // textures and voxel handles released
    }
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        m_runtimeLodMesh.reset();
    }
}

void LodMeshImpl::resetBindingState()
{
    resetRuntimeState();
    m_rootSlot = -1;
    m_managed = false;
    m_slotIndex.clear();
    m_topologyTable.clear();
    m_info.reset();
    m_sourceAttributes.clear();
    m_attributeIndex.clear();
    m_spatialDensityEnabled = true;
}

} // namespace mervik::SceneBridge
