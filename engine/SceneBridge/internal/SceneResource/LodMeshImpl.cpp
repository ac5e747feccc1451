/*
 * Mirrors a streamed LOD voxel tree into an engine LOD mesh. `registerExecutor` binds the mesh
 * through the registry and gets its description. `initShell` resets everything and builds the
 * engine mesh shell through `createShell`, unless the root id is not known yet; in that case
 * `applyInitOutput` builds it from the first init result. Every voxel id gets a slot in the
 * topology table, which is found through an open-addressed index. Parent links are derived lazily
 * by `relinkTopology` from the pending, parentless and orphan sets. Engine voxels sit in a
 * parallel runtime vector and are created root side first, during expand, load and parent-chain
 * batches. `resetBindingState` tears it all down, and very large trees are freed on a single
 * worker.
 */
#include "SceneResource/LodMeshImpl.h"

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"
#include "Register/RasterizeWorkerPool.h"

#include <SceneBridge/LodMesh.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include <malloc.h>

namespace mervik::SceneBridge {

namespace {

// Marks "no parent slot" for `createVoxelByParent`.
constexpr std::uint32_t kNoParentSlot = std::numeric_limits<std::uint32_t>::max();
// Used in load checks so that two parentless descriptions compare equal, whatever `parentId` they
// hold.
constexpr std::uint64_t kNoParentId = std::numeric_limits<std::uint64_t>::max();

std::uint8_t engineTopology(PrimitiveTopology topology)
{
    const auto value = static_cast<std::uint32_t>(topology);
    // Topology values 1 and 2 pass through unchanged; every other value, 0 included, is sent as 3.
    return value == 1 || value == 2 ? std::uint8_t(value) : std::uint8_t(3);
}

void sendBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const double bounds[6])
{
    // The engine takes a float box, so the double bounds are narrowed one by one.
    float box[6];
    for (int i = 0; i < 6; ++i)
        box[i] = static_cast<float>(bounds[i]);
    hxr3dVoxelSetBoundingBox(writer, voxel, box);
}

// Trees this large are released on a worker: freeing their engine voxels and tables, and handing the
// pages back to the system, would hold the render thread for about a second.
constexpr std::size_t kReleaseAsideSlots = 65536;

// One thread, first in first out; what is queued at process exit is still released before it ends.
RasterizeWorkerPool& releaseWorker()
{
    // A function-local static, so the single worker is started on first use and shared by every
    // mesh.
    static RasterizeWorkerPool worker(1);
    return worker;
}

} // namespace

// Only stores the id and topology; no registry or engine work happens until `registerExecutor`.
LodMeshImpl::LodMeshImpl(std::uint64_t id, PrimitiveTopology topology) : m_id(id), m_topology(topology) {}

LodMeshImpl::~LodMeshImpl()
{
    // Only a bound mesh has a registry binding and pending expand work to drop.
    if (m_managed) {
        LodRuntimeRegistry::instance().unregisterBinding(m_id);
        LodRuntimeRegistry::instance().dropExpandRest(m_id);
    }
    resetBindingState();
}

bool LodMeshImpl::setSource(std::string locator)
{
    // The source can't change while a binding exists.
    if (m_managed)
        return false;
    m_source = std::move(locator);
    return true;
}

// ---- Binding and shell ------------------------------------------------------------------------------

bool LodMeshImpl::registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& owner)
{
    // A mesh already bound refuses a second binding.
    if (!executor || !owner || m_managed)
        return false;
    LodMeshInfo info;
    if (!LodRuntimeRegistry::instance().registerExecutor(executor, owner, info))
        return false;
    // This is set before `initShell`, because `initShell` and `createShell` refuse to run unless
    // the mesh is managed.
    m_managed = true;
    if (!initShell(info)) {
        // The local reset also clears `m_managed`; the registry binding is then undone directly.
        resetBindingState();
        LodRuntimeRegistry::instance().unregisterBinding(m_id);
        return false;
    }
    return true;
}

bool LodMeshImpl::unregisterBinding()
{
    // Returns the registry's answer only for a bound mesh. An unbound call still resets the local
    // state and returns false.
    bool result = false;
    if (m_managed) {
        result = LodRuntimeRegistry::instance().unregisterBinding(m_id);
        LodRuntimeRegistry::instance().dropExpandRest(m_id);
        m_managed = false;
    }
    resetBindingState();
    return result;
}

bool LodMeshImpl::initShell(const LodMeshInfo& info)
{
    if (!m_managed)
        return false;
    // Everything from an earlier binding is dropped before the new description is taken.
    m_info.reset();
    m_sourceAttributes.clear();
    m_attributeIndex.clear();
    m_spatialDensityEnabled = true;
    resetRuntimeState();
    clearTopology();
    m_runtimeLodMesh.reset();

    m_info = info;
    m_spatialDensityEnabled = info.spatialDensityEnabled;
    // A value set through the setter wins over the one in the description.
    if (!m_overlaySetExplicitly)
        m_overlayDiscard = info.parentTileOverlayDiscard;

    m_sourceAttributes = info.attributes;
    m_attributeIndex.reserve(m_sourceAttributes.size());
    for (std::uint32_t i = 0; i < m_sourceAttributes.size(); ++i)
        if (!m_sourceAttributes[i].name.empty())
            m_attributeIndex.emplace(m_sourceAttributes[i].name, i); // the first of equal names stays

    // With a root id of 0, `m_runtimeLodMesh` stays empty until `applyInitOutput` creates it.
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
    // A `lodLayout` of 1 to 3 maps to 0 to 2. Any other value falls back to `layoutFlag`: 0 gives
    // 1, anything else gives 0. For example, lodLayout 3 gives 2, and lodLayout 0 with layoutFlag
    // 5 gives 0.
    const std::uint32_t layout = info.lodLayout >= 1 && info.lodLayout <= 3 ? info.lodLayout - 1u
                                                                               : (info.layoutFlag == 0 ? 1u : 0u);
    hxr3dLodMeshSetLodLayout(writer, mesh->handle(), layout);
    const VoxelHandle root(hxr3dLodMeshGetRoot(mesh->handle()));
    if (!root)
        return false; // the engine mesh goes with its wrapper
    sendBox(writer, root.get(), info.bounds);
    hxr3dVoxelSetGeometryError(writer, root.get(), static_cast<float>(info.rootSpacing));
    // The root starts without content; `applyRootVoxel` sets its real content state later.
    hxr3dVoxelSetHasContent(writer, root.get(), false);
    hxr3dLodMeshSetRefineMode(writer, mesh->handle(), info.refineMode == 1);
    // A positive setter value wins, then the description's value. If neither is positive, nothing
    // is sent and the engine keeps its own threshold.
    const float threshold = m_visibleThreshold > 0 ? m_visibleThreshold : static_cast<float>(info.visibleThreshold);
    if (threshold > 0)
        hxr3dLodMeshSetVisibleThreshold(writer, mesh->handle(), threshold);
    // A count of 0 means unset, so the engine's default stays.
    if (m_maxDrawingVertexCount != 0)
        hxr3dLodMeshSetMaxDrawingVertexCount(writer, mesh->handle(), m_maxDrawingVertexCount);
    if (info.rootSpacing > 0)
        hxr3dLodMeshSetRootSpacing(writer, mesh->handle(), static_cast<float>(info.rootSpacing));
    hxr3dLodMeshSetParentTileOverlayDiscardEnabled(writer, mesh->handle(), m_overlayDiscard,
                                                   m_overlayFragmentDiscard);
    // The wrapper is kept even when its handle is null; the return value reports that case.
    m_runtimeLodMesh = std::move(mesh);
    return !m_runtimeLodMesh->isNull();
}

// ---- Setters ----------------------------------------------------------------------------------------

void LodMeshImpl::setVisibleThreshold(float threshold)
{
    // Negative values become 0. The value is sent now when a shell exists; otherwise `createShell`
    // picks it up.
    m_visibleThreshold = threshold > 0 ? threshold : 0.0f; // NaN fails the comparison too
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetVisibleThreshold(writer.writer(), m_runtimeLodMesh->handle(), m_visibleThreshold);
    }
}

void LodMeshImpl::setMaxDrawingVertexCount(std::uint32_t count)
{
    // Kept for `createShell`, which sends it only when it is non-zero.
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
    // Marks the value as explicit, so a later `initShell` won't replace it from the description.
    m_overlaySetExplicitly = true;
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetParentTileOverlayDiscardEnabled(writer.writer(), m_runtimeLodMesh->handle(), discard,
                                                       fragmentDiscard);
    }
}

void LodMeshImpl::setSpatialDensity(double density)
{
    // Ignored for non-finite values and before a description exists.
    if (!std::isfinite(density) || !m_info)
        return;
    // Stored in the description, so a later `applyRootVoxel` sends the new density to the root.
    m_info->spatialDensity = density;
    if (m_spatialDensityEnabled && m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        hxr3dLodMeshSetSpatialDensity(writer.writer(), m_runtimeLodMesh->handle(), static_cast<float>(density));
    }
}

// ---- Topology ---------------------------------------------------------------------------------------

std::int32_t LodMeshImpl::findVoxelIndex(std::uint64_t voxelId) const
{
    // Before any voxel is stored there is no index, so every id is unknown.
    if (m_slotIndex.empty())
        return -1;
    // Buckets hold slot plus 1, with 0 meaning empty. An empty bucket yields -1, and a bucket
    // holding 5 yields slot 4.
    return static_cast<std::int32_t>(m_slotIndex[slotBucket(voxelId)]) - 1;
}

std::size_t LodMeshImpl::slotBucket(std::uint64_t voxelId) const
{
    // The bucket count is always a power of two (64, doubled as needed), so masking works as the
    // modulo.
    const std::size_t mask = m_slotIndex.size() - 1;
    // A multiplicative hash: the product's upper bits are taken, then masked to the bucket range.
    std::size_t bucket = std::size_t((voxelId * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    // Linear probing that stops at an empty bucket or at the bucket holding this id. The index is
    // kept at most half full, so an empty bucket always exists. Table entries are only cleared all
    // at once, so no deletion markers are needed.
    for (std::uint32_t held = m_slotIndex[bucket]; held != 0 && m_topologyTable[held - 1].id != voxelId;
         held = m_slotIndex[bucket])
        bucket = (bucket + 1) & mask;
    return bucket;
}

void LodMeshImpl::indexSlot(std::int32_t slot)
{
    // Grows before the next entry would push the load above one half. For example, 64 buckets with
    // 32 entries gives (33)·2 = 66 > 64, so the index grows to 128.
    if ((m_topologyTable.size() + 1) * 2 > m_slotIndex.size())
        growSlotIndex(m_topologyTable.size() + 1);
    m_slotIndex[slotBucket(m_topologyTable[std::size_t(slot)].id)] = std::uint32_t(slot) + 1;
}

// Rehashes the index into at least twice as many buckets as `slots`.
void LodMeshImpl::growSlotIndex(std::size_t slots)
{
    // Never shrinks, and never goes below 64 buckets.
    std::size_t buckets = std::max<std::size_t>(64, m_slotIndex.size());
    while (buckets < slots * 2)
        buckets *= 2;
    if (buckets == m_slotIndex.size())
        return;
    // A zeroed vector of the new size is swapped in, and every held slot is rehashed from the old
    // buckets.
    std::vector<std::uint32_t> previous(buckets, 0);
    previous.swap(m_slotIndex);
    for (const std::uint32_t held : previous)
        if (held != 0)
            m_slotIndex[slotBucket(m_topologyTable[held - 1].id)] = held;
}

void LodMeshImpl::reserveVoxels(std::size_t count)
{
    // The parallel arrays and the index are sized together, so one large batch doesn't reallocate
    // each of them again and again.
    const std::size_t total = m_topologyTable.size() + count;
    if (total <= m_topologyTable.capacity())
        return;
    m_topologyTable.reserve(total);
    m_runtimeVoxels.reserve(total);
    m_marks.reserve(total);
    growSlotIndex(total);
}

Hxr3dVoxelHandle LodMeshImpl::runtimeVoxel(std::int32_t slot) const
{
    // Null for slots out of range and for slots not yet created in the engine.
    if (slot < 0 || std::size_t(slot) >= m_runtimeVoxels.size())
        return nullptr;
    return m_runtimeVoxels[std::size_t(slot)].voxel.get();
}

std::int32_t LodMeshImpl::topologyParentSlot(std::int32_t slot) const
{
    if (slot < 0 || std::size_t(slot) >= m_topologyTable.size())
        return -1;
    return m_topologyTable[std::size_t(slot)].topologyParentSlot;
}

std::int32_t LodMeshImpl::storeTopology(const LodVoxel& voxel, std::int32_t parentSlot,
                                        std::int32_t topologyParentSlot, bool keepKnownPlace, bool* unproxied)
{
    std::int32_t slot = findVoxelIndex(voxel.id);
    bool known = slot >= 0;
    if (!known) {
        slot = static_cast<std::int32_t>(m_topologyTable.size());
        // A new id is appended, and the runtime vector is grown so the slot is valid there too.
        m_topologyTable.emplace_back().id = voxel.id;
        if (m_runtimeVoxels.size() < m_topologyTable.size())
            m_runtimeVoxels.resize(m_topologyTable.size());
        // Indexed only after the entry exists, because `slotBucket` reads the entry's id.
        indexSlot(slot);
    } else {
        // A known entry leaves the parentless and orphan sets before its parent fields change, so
        // those sets never hold a stale parent id.
        unlinkEntry(slot);
    }
    // The description without the payload: topology entries never keep payloads.
    TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    entry.id = voxel.id;
    // An expanded node's answer about itself (its content, its own payload) names no parent, or parent
    // id 0, which no voxel has, and no box when it only reports its content: the node stays where it is
    // and keeps what it was described with.
    known = known && keepKnownPlace;
    if (!(known && (!voxel.hasParent || voxel.parentId == 0))) {
        entry.parentId = voxel.parentId;
        entry.hasParent = voxel.hasParent;
    }
    // An all-zero box counts as "no box given".
    const bool noBox = std::all_of(std::begin(voxel.bounds), std::end(voxel.bounds), [](double v) { return v == 0; });
    if (!(known && noBox))
        for (int i = 0; i < 6; ++i)
            entry.bounds[i] = static_cast<float>(voxel.bounds[i]);
    // A known entry keeps its geometric error when the new description carries none.
    if (!(known && !voxel.voxelGeometricError)) {
        entry.hasVoxelGeometricError = voxel.voxelGeometricError.has_value();
        entry.voxelGeometricError = voxel.voxelGeometricError.value_or(0.0f);
    }
    // The engine marks the root a placeholder also for an unknown content state.
    if (unproxied)
        *unproxied = known && (entry.proxy || slot == m_rootSlot) && !voxel.proxy;
    entry.proxy = voxel.proxy;
    // These slots hold until the entry is relinked, when `linkEntry` derives the parent slot again
    // from the parent id.
    entry.parentSlot = parentSlot;
    entry.topologyParentSlot = topologyParentSlot;
    m_unlinked.push_back(slot); // the next relink derives its links again
    return slot;
}

// Takes a slot out of the relink's indexes before its description changes.
void LodMeshImpl::unlinkEntry(std::int32_t slot)
{
    TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    // Unlinked entries are in neither set.
    if (!entry.linked)
        return;
    entry.linked = false;
    // Entries whose parent was found are never held in the parentless or orphan sets.
    if (entry.parentSlot >= 0)
        return;
    m_parentless.erase(slot);
    if (entry.hasParent) {
        // Several orphans can wait for the same missing parent id, so only this slot's pair is
        // removed.
        const auto range = m_orphans.equal_range(entry.parentId);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == slot) {
                m_orphans.erase(it);
                break;
            }
    }
}

void LodMeshImpl::linkEntry(std::int32_t slot)
{
    TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    // A missing parent leaves the entry parentless. If a parent id was named, the entry also waits
    // in `m_orphans` under that id.
    entry.parentSlot = entry.hasParent ? findVoxelIndex(entry.parentId) : -1;
    entry.linked = true;
    if (entry.parentSlot >= 0)
        return;
    m_parentless.insert(slot);
    if (entry.hasParent)
        m_orphans.emplace(entry.parentId, slot);
}

// The same links as deriving every entry again (parent slot from the parent's id, the first entry
// without one is the root, the root's children hang under the engine root), for the cost of what
// changed: the entries stored since the last relink and those that waited for one of their ids.
void LodMeshImpl::relinkTopology()
{
    std::vector<std::int32_t>& work = m_unlinked;
    // Orphans waiting for a freshly stored id join the work list and are unlinked, so they relink
    // to their new parent. For example, child C stored before its parent P waits under P's id;
    // when P is stored, C gets P's slot.
    if (!m_orphans.empty()) {
        const std::size_t stored = work.size();
        for (std::size_t i = 0; i < stored; ++i) {
            const auto range = m_orphans.equal_range(m_topologyTable[std::size_t(work[i])].id);
            for (auto it = range.first; it != range.second; ++it)
                work.push_back(it->second);
        }
        for (std::size_t i = stored; i < work.size(); ++i)
            unlinkEntry(work[i]);
    }
    // Counts entry visits as a measure of relink cost.
    m_entryVisits += work.size();
    for (const std::int32_t slot : work)
        if (!m_topologyTable[std::size_t(slot)].linked)
            linkEntry(slot);
    // The lowest parentless slot is the root, because `std::set` keeps its slots ordered.
    m_rootSlot = m_parentless.empty() ? -1 : *m_parentless.begin();
    const auto derive = [this](TopologyEntry& entry) {
        ++m_entryVisits;
        // The root and its direct children both get -1, which `materializeVoxel` reads as "under
        // the engine root".
        entry.topologyParentSlot = entry.parentSlot == m_rootSlot && m_rootSlot >= 0 ? -1 : entry.parentSlot;
    };
    // Every entry's topology parent depends on the root slot, so a new root forces a pass over the
    // whole table.
    if (m_rootSlot != m_linkedRoot) {
        for (TopologyEntry& entry : m_topologyTable)
            derive(entry);
        m_linkedRoot = m_rootSlot;
    } else {
        for (const std::int32_t slot : work)
            derive(m_topologyTable[std::size_t(slot)]);
    }
    // Cleared but not shrunk, so the next batch reuses the storage.
    work.clear();
}

void LodMeshImpl::applyVoxelDescription(std::int32_t slot, Hxr3dMeshWriterHandle writer)
{
    const TopologyEntry& entry = m_topologyTable[std::size_t(slot)];
    const Hxr3dVoxelHandle handle = m_runtimeVoxels[std::size_t(slot)].voxel.get();
    hxr3dVoxelSetBoundingBox(writer, handle, entry.bounds);
    if (entry.hasVoxelGeometricError)
        hxr3dVoxelSetGeometryError(writer, handle, entry.voxelGeometricError);
    // Only ever marks the voxel; clearing the placeholder flag is left to the expand pass.
    if (entry.proxy)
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
    // An engine voxel already created is not rebuilt; only its description is sent again.
    if (!runtime.voxel) {
        VoxelHandle voxel;
        // Topology parent -1 means either the root itself, which takes the engine root handle, or
        // a direct child created under the engine root.
        if (entry.topologyParentSlot < 0) {
            VoxelHandle root(hxr3dLodMeshGetRoot(m_runtimeLodMesh->handle()));
            if (!root)
                return false;
            voxel = slot == m_rootSlot ? std::move(root)
                                       : VoxelHandle(hxr3dVoxelCreateChild(writer.writer(), root.get(), entry.id));
        } else {
            const Hxr3dVoxelHandle parent = runtimeVoxel(entry.topologyParentSlot);
            if (!parent)
                return false;
            voxel = VoxelHandle(hxr3dVoxelCreateChild(writer.writer(), parent, entry.id));
        }
        if (!voxel)
            return false;
        runtime.voxel = std::move(voxel);
        runtime.materializedParentSlot = entry.topologyParentSlot;
    } else if (runtime.materializedParentSlot != entry.topologyParentSlot) {
        SCENEBRIDGE_LOG_ERROR("LodMesh materialize voxel mismatch: handle={} materializedParentSlot={} "
                              "topologyParentSlot={}; keeping existing runtime voxel until unload",
                              entry.id, runtime.materializedParentSlot, entry.topologyParentSlot);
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
    // The first voxel without a parent is taken as the root.
    const auto root = std::find_if(voxels->begin(), voxels->end(), [](const LodVoxel& v) { return !v.hasParent; });
    if (root == voxels->end() || root->id == 0) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: root voxel missing or invalid meshId={}", m_id);
        return false;
    }
    // When the description named a root id, the init output must agree with it.
    if (m_info && m_info->rootId != 0 && m_info->rootId != root->id) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: root voxel id mismatch meshId={} infoRootId={} initRootId={}",
                              m_id, m_info->rootId, root->id);
        return false;
    }
    // This is where the shell is built when `initShell` saw root id 0.
    if (!m_runtimeLodMesh && !createShell(root->id, writer.writer())) {
        SCENEBRIDGE_LOG_ERROR("LodMesh init failed: create shell failed meshId={} rootId={}", m_id, root->id);
        return false;
    }
    // Stored with no parent slots; it joins the pending list, so the next relink links it.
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
    VoxelHandle engineVoxel(hxr3dLodMeshGetRoot(m_runtimeLodMesh->handle()));
    if (!engineVoxel) {
        SCENEBRIDGE_LOG_ERROR("LodMesh root init failed: engine root voxel invalid meshId={}", m_id);
        return false;
    }
    RuntimeEntry& entry = m_runtimeVoxels[std::size_t(m_rootSlot)];
    // The root slot's runtime entry exists because `storeTopology` grew the runtime vector to the
    // table's size.
    entry.voxel = std::move(engineVoxel); // an earlier handle is released here
    entry.materializedParentSlot = -1;
    const Hxr3dMeshWriterHandle w = writer.writer();
    const Hxr3dVoxelHandle handle = entry.voxel.get();
    sendBox(w, handle, root.bounds);
    // A missing geometric error is sent as 0.
    hxr3dVoxelSetGeometryError(w, handle, root.voxelGeometricError.value_or(0.0f));
    // Content state 0 always makes the root a placeholder with content. For other states the
    // placeholder flag follows `proxy`, and only state 2 gives content; state 1, for example,
    // sends "no content".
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
    // A root payload is never uploaded here; it is only logged.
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
    // An unloaded voxel keeps its slot and its engine voxel; only its attributes and texture are
    // dropped.
    for (const std::uint64_t id : unloads) {
        const std::int32_t slot = findVoxelIndex(id);
        if (slot < 0 || std::size_t(slot) >= m_runtimeVoxels.size())
            continue;
        RuntimeEntry& entry = m_runtimeVoxels[std::size_t(slot)];
        if (entry.voxel)
            hxr3dVoxelClearAttributes(writer.writer(), entry.voxel.get());
        dropTexture(slot);
    }
    // Expands run before loads, so loads can find slots that the expands just created.
    applyExpandVoxels(expands, writer, stats);
    applyVoxelResults(loads, true, writer, stats);
    return true;
}

void LodMeshImpl::applyExpandVoxels(std::vector<LodVoxel>& voxels, hxr3d::HxrMeshWriteContext& writer,
                                    PumpStats& stats)
{
    // Member vectors are reused from call to call so their capacity carries over.
    std::vector<std::int32_t>& touched = m_touched;
    std::vector<std::int32_t>& toMaterialize = m_toMaterialize;
    std::vector<std::int32_t>& unproxied = m_unproxied;
    touched.clear();
    toMaterialize.clear();
    unproxied.clear();
    for (const LodVoxel& voxel : voxels) {
        bool settled = false;
        // Stored with no parent slots; the relink below derives them.
        const std::int32_t slot = storeTopology(voxel, -1, -1, true, &settled);
        if (settled)
            unproxied.push_back(slot);
        // Marks grow lazily to cover slots created in this batch.
        if (m_marks.size() < m_topologyTable.size())
            m_marks.resize(m_topologyTable.size());
        std::uint8_t& mark = m_marks[std::size_t(slot)];
        ++m_entryVisits;
        // `Touched` removes duplicates within a batch: only the first occurrence of an id is
        // recorded, and only its `materialize` request counts.
        if (!(mark & Touched)) {
            mark |= Touched;
            touched.push_back(slot);
            if (voxel.materialize)
                toMaterialize.push_back(slot);
        }
    }
    // The chain walk below needs the topology parents, and only a relink produces them.
    if (!touched.empty())
        relinkTopology();

    // Each requested voxel with its missing ancestors, root side first.
    std::vector<std::int32_t>& chain = m_chain;
    for (const std::int32_t start : toMaterialize) {
        chain.clear();
        // The walk climbs until it meets an ancestor collected by an earlier request, or one
        // already created under its current topology parent, or it passes the top (-1).
        for (std::int32_t slot = start; slot >= 0; slot = m_topologyTable[std::size_t(slot)].topologyParentSlot) {
            ++m_entryVisits;
            std::uint8_t& mark = m_marks[std::size_t(slot)];
            if (mark & Collected)
                break;
            const RuntimeEntry* runtime = std::size_t(slot) < m_runtimeVoxels.size() ? &m_runtimeVoxels[std::size_t(slot)]
                                                                                    : nullptr;
            if (runtime && runtime->voxel
                && runtime->materializedParentSlot == m_topologyTable[std::size_t(slot)].topologyParentSlot)
                break;
            mark |= Collected;
            chain.push_back(slot);
            // Adding to `touched` lets the reset below zero these marks too, so `m_marks` is all
            // zero for the next batch.
            touched.push_back(slot); // cleared with the others
        }
        // Reversed, so each parent is created before its child; `materializeVoxel` needs the
        // parent's handle. A failed parent makes its children fail at that lookup.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            ++stats.processedVoxelMaterializations;
            materializeVoxel(*it, writer);
        }
    }
    for (const std::int32_t slot : touched)
        m_marks[std::size_t(slot)] = 0;
    // A placeholder answered as one no longer (its expansion failed for good, or gave no child to draw)
    // is not asked to expand again.
    for (const std::int32_t slot : unproxied)
        if (const Hxr3dVoxelHandle engineVoxel = runtimeVoxel(slot))
            hxr3dVoxelClearProxy(writer.writer(), engineVoxel);
    // The expanded voxels then go through the same result pass, without the load checks.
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
            // Parentless descriptions become the sentinel, so their stale `parentId` values don't
            // count as a mismatch.
            const std::uint64_t known = entry.hasParent ? entry.parentId : kNoParentId;
            const std::uint64_t given = voxel.hasParent ? voxel.parentId : kNoParentId;
            // A mismatch is only logged; the stored topology stays as it is.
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
        // A result for a voxel not yet in the engine creates it first, along the path
        // `materializeVoxel` takes.
        if (!m_runtimeVoxels[std::size_t(slot)].voxel) {
            ++stats.processedVoxelMaterializations;
            materializeVoxel(slot, writer);
        }
        const Hxr3dVoxelHandle engineVoxel = m_runtimeVoxels[std::size_t(slot)].voxel.get();
        if (!engineVoxel)
            continue;
        // Content state 0 leaves the engine's content flag unchanged.
        if (voxel.contentState != 0)
            hxr3dVoxelSetHasContent(writer.writer(), engineVoxel, voxel.contentState == 2);
        if (voxel.payload) {
            ++stats.processedPayloadUploads;
            const std::uint64_t bytes = payloadByteSize(*voxel.payload);
            stats.processedPayloadBytes += bytes;
            // Saturates at zero. For example, 300 bytes against a budget of 200 leaves 0.
            stats.budgetPayloadBytes -= std::min(bytes, stats.budgetPayloadBytes);
            // The payload is released only after a successful upload; after a failure it stays in
            // the caller's vector.
            if (uploadPayload(slot, *voxel.payload, writer))
                voxel.payload.reset();
        }
    }
}

// ---- Streaming object chains ------------------------------------------------------------------------

bool LodMeshImpl::createVoxelByParent(LodVoxel voxel, hxr3d::HxrMeshWriteContext& writer,
                                      Hxr3dVoxelHandle outerParent, std::uint32_t parentSlot,
                                      std::int32_t& slot)
{
    slot = -1;
    if (!m_runtimeLodMesh || !m_managed)
        return false;
    const bool hasParentSlot = parentSlot != kNoParentSlot;
    bool becomesRoot = false;
    voxel.materialize = 1;
    if (!hasParentSlot) {
        // Without a parent slot, the voxel becomes the root only while no root exists. Otherwise
        // it needs `outerParent` to hang under.
        becomesRoot = m_rootSlot < 0;
        if (!becomesRoot && !outerParent)
            return false;
    } else {
        if (parentSlot >= m_topologyTable.size() || !outerParent)
            return false;
        // The parent id is always taken from the parent slot's entry, whatever the caller passed.
        voxel.parentId = m_topologyTable[parentSlot].id;
        voxel.hasParent = true;
    }
    const std::int32_t parent = hasParentSlot ? static_cast<std::int32_t>(parentSlot) : -1;
    const std::int32_t existing = findVoxelIndex(voxel.id);
    // A voxel whose own slot is the requested parent slot is refused.
    if (hasParentSlot && existing == parent)
        return false;
    // Both parent slots are set directly, so the engine voxel can be created before any relink.
    const std::int32_t own = storeTopology(voxel, parent, parent);
    if (becomesRoot)
        m_rootSlot = own;

    RuntimeEntry& runtime = m_runtimeVoxels[std::size_t(own)];
    if (!runtime.voxel) {
        VoxelHandle created;
        if (becomesRoot) {
            created = VoxelHandle(hxr3dLodMeshGetRoot(m_runtimeLodMesh->handle()));
        } else {
            Hxr3dVoxelHandle under = outerParent;
            // With a parent slot, the child goes under that slot's engine voxel; `outerParent` is
            // only checked for being non-null.
            if (hasParentSlot) {
                under = runtimeVoxel(parent);
                if (!under)
                    return false;
            }
            created = VoxelHandle(hxr3dVoxelCreateChild(writer.writer(), under, voxel.id));
        }
        if (!created)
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

void LodMeshImpl::dropTexture(std::int32_t slot)
{
    if (!m_textures.empty())
        m_textures.erase(slot);
}

void LodMeshImpl::resetRuntimeState()
{
    if (!m_runtimeVoxels.empty() || !m_textures.empty()) { // the voxels may have gone aside already
        hxr3d::HxrMeshWriteContext writer;
        // Swapping with an empty vector frees the storage, not just the elements, while the writer
        // context is open.
        std::vector<RuntimeEntry>().swap(m_runtimeVoxels); // voxel handles released, storage too
        std::unordered_map<std::int32_t, TextureState>().swap(m_textures);
    }
    if (m_runtimeLodMesh) {
        hxr3d::HxrMeshWriteContext writer;
        // The engine mesh is released inside a writer context of its own.
        m_runtimeLodMesh.reset();
    }
}

void LodMeshImpl::clearTopology()
{
    m_rootSlot = -1;
    std::vector<std::uint32_t>().swap(m_slotIndex);
    std::vector<TopologyEntry>().swap(m_topologyTable);
    std::set<std::int32_t>().swap(m_parentless);
    std::unordered_multimap<std::uint64_t, std::int32_t>().swap(m_orphans);
    std::vector<std::int32_t>().swap(m_unlinked);
    std::vector<std::uint8_t>().swap(m_marks);
    m_linkedRoot = -1;
}

void LodMeshImpl::resetBindingState()
{
    // The size check uses the larger of the table and the runtime vector, so either one reaching
    // 65536 sends both aside.
    if (std::max(m_topologyTable.size(), m_runtimeVoxels.size()) >= kReleaseAsideSlots)
        releaseAside();
    resetRuntimeState();
    clearTopology();
    m_managed = false;
    m_info.reset();
    m_sourceAttributes.clear();
    m_attributeIndex.clear();
    m_spatialDensityEnabled = true;
}

void LodMeshImpl::releaseAside()
{
    // The engine's voxel handles may be released on any thread; nothing else refers to these tables.
    struct Aside
    {
        std::vector<RuntimeEntry> voxels;
        std::vector<TopologyEntry> table;
        std::vector<std::uint32_t> index;
    };
    // Held by a shared pointer, so the task's copy becomes the only owner once this function
    // returns.
    auto aside = std::make_shared<Aside>();
    aside->voxels.swap(m_runtimeVoxels);
    aside->table.swap(m_topologyTable);
    aside->index.swap(m_slotIndex);
    // Only the runtime voxels, table and index move to the worker. The sets, marks and the mesh
    // itself are still cleared on this thread by the calls that follow.
    releaseWorker().submit([aside]() mutable {
        aside.reset();
        malloc_trim(0); // a flat tileset's tree leaves many free pages behind
    });
}

void LodMeshImpl::waitForReleases()
{
    // A task dropped by a stopped worker breaks the promise, which ends the wait too.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    releaseWorker().submit([done] { done->set_value(); });
    // Dropping this reference leaves the task as the promise's only owner. If the worker drops the
    // task, the promise is destroyed, and the future becomes ready with a broken promise.
    done.reset();
    finished.wait();
}

} // namespace mervik::SceneBridge
