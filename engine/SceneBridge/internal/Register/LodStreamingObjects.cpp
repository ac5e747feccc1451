// The executions of the streaming commands and the records of the objects they create. Render thread;
// the registry mutex is held only for the record map, never across a scene, node, model-data, mesh or
// engine call (a record released under it could re-enter the registry through its mesh).
#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"
#include "SceneResource/LodMeshImpl.h"

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <ShapeKernel/Matrix3d.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace mervik::SceneBridge {

namespace {

// Sentinel parent slot for a voxel that hangs directly under the engine root rather than under an
// entry in the mesh's voxel table.
constexpr std::uint32_t kRootParentSlot = std::numeric_limits<std::uint32_t>::max();

// A null resource counts as not a LOD material.
bool isLodMaterial(const std::shared_ptr<SceneResource>& resource)
{
    return resource && resource->getType() == SceneResourceType::LodMaterial;
}

// A copy of the record's description; payloads travel only with the upload.
LodVoxel withoutPayload(const LodVoxel& voxel)
{
    // Every descriptive field is copied by hand; payload is left out of the list.
    LodVoxel copy;
    copy.id = voxel.id;
    copy.key = voxel.key;
    copy.parentId = voxel.parentId;
    copy.hasParent = voxel.hasParent;
    std::copy(std::begin(voxel.bounds), std::end(voxel.bounds), std::begin(copy.bounds));
    copy.geometricError = voxel.geometricError;
    copy.voxelGeometricError = voxel.voxelGeometricError;
    copy.contentState = voxel.contentState;
    copy.materialize = voxel.materialize;
    copy.proxy = voxel.proxy;
    return copy;
}

bool sameRange(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; // a NaN compares different
}

} // namespace

// Only a LOD material that is a PointCloudMaterial takes the range, and only when the command
// carries one with finite bounds and min <= max. Anything else returns silently without logging.
void applyPointCloudClampRange(const std::shared_ptr<SceneResource>& material, const StreamingCommand& command)
{
    if (!isLodMaterial(material) || !command.hasClampRange)
        return;
    auto* pointCloud = dynamic_cast<PointCloudMaterial*>(material.get());
    if (!pointCloud || !std::isfinite(command.clampMin) || !std::isfinite(command.clampMax)
        || command.clampMin > command.clampMax)
        return;
    const float lo = static_cast<float>(command.clampMin);
    float hi = static_cast<float>(command.clampMax);
    // A zero-width range is widened so min < max. With lo = hi = 50, hi becomes 50.005 (50 *
    // 0.0001). With lo = hi = 0, the floor gives hi = 0.000001.
    if (lo == hi)
        hi += std::max(std::fabs(lo) * 0.0001f, 0.000001f);
    // Only the first component carries the range; the other two stay zero.
    const std::array<float, 3> min{lo, 0, 0}, max{hi, 0, 0};
    // The setters run only when auto clamping is still on or the stored range differs, so
    // repeating the same command leaves the material untouched.
    if (pointCloud->getAutoClampRange() || !sameRange(pointCloud->getClampMin(), min)
        || !sameRange(pointCloud->getClampMax(), max)) {
        pointCloud->setAutoClampRange(false);
        pointCloud->setClampRange(min, max);
    }
}

// One swap under the mutex empties the map; the caller destroys the records outside it, as the
// file's locking rule requires.
std::unordered_map<std::uint64_t, StreamingObject> LodRuntimeRegistry::takeStreamingObjects()
{
    std::unordered_map<std::uint64_t, StreamingObject> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_streamingObjects);
    return taken;
}

// Returns a copy, so the caller can use the record after the mutex is released.
std::optional<StreamingObject> LodRuntimeRegistry::findStreamingObject(std::uint64_t lodMeshId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_streamingObjects.find(lodMeshId);
    if (it == m_streamingObjects.end())
        return std::nullopt;
    return it->second;
}

std::size_t LodRuntimeRegistry::streamingObjectCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streamingObjects.size();
}

// Steps run in this order: validation, duplicate check, scene and parent lookup, mesh creation,
// optional voxel chain, then scene attach. The record enters the map only at the end, so a failure
// at any step stores nothing.
bool LodRuntimeRegistry::executeStreamingCreateObject(const StreamingCommand& c)
{
    if (!c.executor) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: executor missing lodMeshId={}", c.lodMeshId);
        return false;
    }
    if (!isLodMaterial(c.material)) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: lod material missing lodMeshId={}",
                             c.lodMeshId);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streamingObjects.find(c.lodMeshId);
        // Two nonzero, differing source ids mean another object already claims this lodMeshId. A
        // zero on either side is treated as a match.
        if (it != m_streamingObjects.end()) {
            const std::uint64_t existing = it->second.sourceId;
            if (existing != 0 && c.sourceId != 0 && existing != c.sourceId) {
                SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject rejected: lodMeshId={} existingSourceId={} "
                                     "incomingSourceId={}",
                                     c.lodMeshId, existing, c.sourceId);
                return false;
            }
            return true; // a repeated create counts as done
        }
    }
    const std::shared_ptr<Scene> scene = findScene(c.sceneId);
    if (!scene) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: scene not registered sceneId={} lodMeshId={}",
                             c.sceneId, c.lodMeshId);
        return false;
    }
    const std::shared_ptr<Node> parent = scene->getNode(c.parentSceneNodeId);
    if (!parent) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: parent node not found sceneId={} "
                             "parentSceneNodeId={} lodMeshId={}",
                             c.sceneId, c.parentSceneNodeId, c.lodMeshId);
        return false;
    }

    // The mesh is usable only if the source locator built from sourceId and lodMeshId is accepted,
    // an impl exists, and the executor registers; the binding looked up later depends on that
    // registration.
    auto mesh = std::make_shared<LodMesh>(c.lodMeshId, PrimitiveTopology(3));
    if (!mesh->setSource(makeStreamSourceLocator(c.sourceId, c.lodMeshId)) || !mesh->impl()
        || !mesh->registerExecutor(c.executor)) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: LodMesh creation failed lodMeshId={}",
                             c.lodMeshId);
        return false;
    }
    mesh->setSpatialDensity(c.spatialDensity);
    // With no voxel records, the mesh is attached empty.
    if (!c.voxels.empty() && !createStreamedVoxels(c, *mesh))
        return false; // binding released and logged

    // Scene attach: every step is tried, then judged together.
    const std::shared_ptr<SceneNode> node = scene->createNode();
    // A failed createNode is not handled here; it is caught in the combined check below.
    if (node)
        parent->addChild(node);
    const std::shared_ptr<SceneResource> material = c.material;
    auto modelData = std::make_shared<SceneModelData>(c.lodMeshId, c.sceneId);
    if (node)
        node->setMatrix3d(geometry::Matrix3d::translation(c.translation));
    const bool meshAdded = modelData->addResource(mesh) == ResultCode::Success;
    const bool materialAdded = modelData->addResource(material) == ResultCode::Success;
    bool pointsConfigured = true;
    if (c.hasPointConfig) {
        const bool shape = modelData->setLodPointShape(c.pointShape) == ResultCode::Success;
        const bool size = modelData->setLodPointViewSpaceFixedSize(c.pointViewSpaceFixedSize) == ResultCode::Success;
        pointsConfigured = shape && size;
    }
    // addData is attempted only when a node exists.
    const bool dataAdded = node && node->addData(modelData) == ResultCode::Success;
    // On any failure, the binding is released and the created node is removed, so the scene keeps
    // no half-attached object and no record is stored.
    if (!node || !meshAdded || !materialAdded || !pointsConfigured || !dataAdded) {
        mesh->unregisterBinding();
        if (node)
            scene->removeNode(node->getId());
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: scene attach failed sceneId={} lodMeshId={}",
                             c.sceneId, c.lodMeshId);
        return false;
    }

    // The record holds the node only weakly (DestroyObject locks it), so the scene stays the
    // node's owner.
    StreamingObject object{c.sceneId, c.parentSceneNodeId, c.lodMeshId, node->getId(), c.sourceId,
                           mesh,      material,            modelData,   node};
    // Applied after a successful attach, to the same material the model data now holds.
    applyPointCloudClampRange(object.material, c);
    StreamingObject replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // operator[] creates the slot when it is absent. Any previous record is moved into
        // replaced, so its destruction happens after the lock_guard has released the mutex.
        StreamingObject& slot = m_streamingObjects[c.lodMeshId];
        replaced = std::move(slot);
        slot = std::move(object);
    }
    return true; // a replaced record (none in practice) is released here, outside the mutex
}

// Builds the voxel tree in the engine mesh, then uploads any payloads. Every failure goes through
// fail, which releases the binding and logs, and the caller then returns false before attaching
// anything.
bool LodRuntimeRegistry::createStreamedVoxels(const StreamingCommand& c, LodMesh& mesh)
{
    const auto fail = [&](const char* what) {
        mesh.unregisterBinding();
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming CreateObject ignored: {} sceneId={} lodMeshId={}", what,
                             c.sceneId, c.lodMeshId);
        return false;
    };
    const std::shared_ptr<BindingContext> binding = findBinding(c.lodMeshId);
    if (!binding)
        return fail("binding missing after LodMesh creation");
    LodMeshImpl& impl = *mesh.impl();

    // The root: a parentless first record with an id, else the mesh information's root, else the first
    // record's parent.
    const LodVoxel& first = c.voxels.front();
    // Example: a first record with no parent and id 7 becomes the root, and the loop starts at
    // index 1. A first record with parent 7 leaves the loop at index 0 and takes the mesh
    // information's root, or 7 if that is zero or absent.
    const bool rootFromList = !first.hasParent && first.id != 0;
    const std::size_t start = rootFromList ? 1 : 0;
    // If no source gives an id, rootId stays 0: no root record is inserted, and records without a
    // parent, or with parent 0, attach directly under the engine root.
    std::uint64_t rootId = 0;
    if (rootFromList)
        rootId = first.id;
    else if (impl.info() && impl.info()->rootId != 0)
        rootId = impl.info()->rootId;
    else if (first.hasParent && first.parentId != 0)
        rootId = first.parentId;

    bool chained = false;
    // Any early return inside the lambda leaves chained false, which becomes the single failure
    // reported below.
    withMeshWriter([&](hxr3d::HxrMeshWriteContext& writer) {
        // The root is inserted only if the mesh does not already hold it. It is built either from
        // the first record without its payload, or from the mesh information's bounds, with
        // rootSpacing as both errors.
        if (rootId != 0 && impl.findVoxelIndex(rootId) < 0) {
            LodVoxel init;
            if (rootFromList) {
                init = withoutPayload(first);
            } else if (impl.info()) {
                const LodMeshInfo& info = *impl.info();
                init.id = rootId;
                std::copy(std::begin(info.bounds), std::end(info.bounds), std::begin(init.bounds));
                init.geometricError = static_cast<float>(info.rootSpacing);
                init.voxelGeometricError = static_cast<float>(info.rootSpacing);
            } else {
                // With no list root and no mesh information, there is nothing to build the root
                // from, so the chain fails.
                return;
            }
            const std::vector<LodVoxel> initVoxels{std::move(init)};
            if (!impl.applyInitOutput(&initVoxels, true, writer))
                return;
        }
        const std::shared_ptr<hxr3d::HxrLodMesh> engineMesh = impl.getRuntimeLodMesh();
        if (!engineMesh)
            return;
        const hxr3d::HxrVoxel root(hxr3dLodMeshGetRoot(engineMesh->handle())); // released on every path
        if (root.isNull())
            return;
        // Records are created in list order. A record whose parent cannot be resolved to a runtime
        // voxel aborts the whole chain, so each parent must already be in the mesh or appear
        // earlier in the list.
        for (std::size_t i = start; i < c.voxels.size(); ++i) {
            const LodVoxel& record = c.voxels[i];
            std::int32_t slot = -1;
            bool created = false;
            // Records with no parent, or whose parent is the root, are created under the engine
            // root and use the sentinel slot.
            if (!record.hasParent || record.parentId == rootId) {
                created = impl.createVoxelByParent(withoutPayload(record), writer, root.handle(), kRootParentSlot, slot);
            } else {
                // The parent's table index is passed along with its runtime handle, so the new
                // voxel is linked in both.
                const std::int32_t parentSlot = impl.findVoxelIndex(record.parentId);
                const Hxr3dVoxelHandle parentVoxel = impl.runtimeVoxel(parentSlot);
                if (!parentVoxel)
                    return;
                created = impl.createVoxelByParent(withoutPayload(record), writer, parentVoxel,
                                                   static_cast<std::uint32_t>(parentSlot), slot);
            }
            if (!created)
                return;
        }
        chained = true;
    });
    if (!chained)
        return fail("LodVoxel chain creation failed");

    // Stream keys are registered for every record in the command, including the root.
    registerStreamKeys(binding->lodMeshId, c.voxels);

    // Copies are taken, so the upload can take payloads out of its own vector without touching the
    // command.
    std::vector<LodVoxel> loads;
    for (const LodVoxel& voxel : c.voxels)
        if (voxel.payload)
            loads.push_back(voxel);
    if (loads.empty())
        return true;
    bool uploaded = false;
    withMeshWriter([&](hxr3d::HxrMeshWriteContext& writer) {
        std::vector<LodVoxel> noExpands;
        PumpStats stats{static_cast<std::uint32_t>(loads.size()), std::numeric_limits<std::uint64_t>::max(), 0, 0, 0};
        uploaded = impl.applyStreamResults({}, noExpands, loads, writer, stats);
    });
    // An upload that took a payload releases it; one still held was refused.
    uploaded = uploaded && std::none_of(loads.begin(), loads.end(), [](const LodVoxel& v) { return v.payload.has_value(); });
    // fail always returns false. A failed upload therefore releases the binding and makes the
    // result false.
    return uploaded || fail("payload upload failed");
}

// Destroying an unknown id counts as success, so repeated destroys are harmless. The record is
// removed under the mutex, and all cleanup runs outside it.
bool LodRuntimeRegistry::executeStreamingDestroyObject(const StreamingCommand& c)
{
    StreamingObject object;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streamingObjects.find(c.lodMeshId);
        if (it == m_streamingObjects.end())
            return true;
        object = std::move(it->second);
        m_streamingObjects.erase(it);
    }
    // The command's clamp range still reaches the material, which SetMaterial may have given to
    // other records as well.
    applyPointCloudClampRange(object.material, c);
    if (object.lodMesh && object.lodMesh->impl())
        object.lodMesh->unregisterBinding();
    if (const std::shared_ptr<SceneNode> node = object.node.lock()) {
        // Model data is removed only if the node still has some. A failure is only logged, and
        // node removal still goes ahead.
        if (node->isDataExist(SceneDataType::Model) && node->removeData(SceneDataType::Model) != ResultCode::Success)
            SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming DestroyObject remove model data failed sceneId={} "
                                 "lodMeshId={} nodeId={}",
                                 object.sceneId, object.lodMeshId, object.nodeId);
    }
    // Removal is by id, so it runs even when the weak node has already expired; a scene no longer
    // registered is skipped.
    if (const std::shared_ptr<Scene> scene = findScene(object.sceneId))
        scene->removeNode(object.nodeId);
    return true;
}

// Needs a live binding and mesh. With no voxel records, the command only submits its load keys as
// requests.
bool LodRuntimeRegistry::executeStreamingUpdateObject(const StreamingCommand& c)
{
    const std::shared_ptr<BindingContext> binding = findBinding(c.lodMeshId);
    if (!binding) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming UpdateObject ignored: binding missing lodMeshId={}", c.lodMeshId);
        return false;
    }
    const std::shared_ptr<LodMesh> mesh = binding->mesh.lock();
    if (!mesh || !mesh->impl()) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming UpdateObject ignored: mesh missing lodMeshId={}", c.lodMeshId);
        return false;
    }
    mesh->setSpatialDensity(c.spatialDensity);
    // The material is read under the mutex and applied outside it, following the file's locking
    // rule.
    std::shared_ptr<SceneResource> material;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streamingObjects.find(c.lodMeshId);
        if (it != m_streamingObjects.end())
            material = it->second.material;
    }
    applyPointCloudClampRange(material, c);
    if (c.voxels.empty())
        return submitRequests(binding->lodMeshId, c.loadKeys, {}, {});

    // The copy lets applyStreamResults take payloads without touching the command.
    std::vector<LodVoxel> loads = c.voxels; // records without payload are passed too
    registerStreamKeys(binding->lodMeshId, loads);
    // A local writer context is used here, not the one withMeshWriter supplies on the create path.
    hxr3d::HxrMeshWriteContext writer;
    std::vector<LodVoxel> noExpands;
    PumpStats stats{static_cast<std::uint32_t>(loads.size()), std::numeric_limits<std::uint64_t>::max(), 0, 0, 0};
    // The result is applyStreamResults' own; the held-payload check used on creation is not
    // repeated here.
    return mesh->impl()->applyStreamResults({}, noExpands, loads, writer, stats);
}

// Applies to every record under the given parent node. A parent id of 0, or a material that is not
// a LOD material, is rejected before any record is touched.
bool LodRuntimeRegistry::executeStreamingSetMaterial(const StreamingCommand& c)
{
    if (c.parentSceneNodeId == 0 || !isLodMaterial(c.material)) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming SetMaterial ignored: invalid argument sceneId={} "
                             "parentSceneNodeId={}",
                             c.sceneId, c.parentSceneNodeId);
        return false;
    }
    struct Member
    {
        std::uint64_t sceneId, lodMeshId;
        std::shared_ptr<SceneModelData> modelData;
        std::shared_ptr<SceneResource> shown;
    };
    // Members are copied under the mutex so that addResource and update run without it.
    std::vector<Member> members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, object] : m_streamingObjects)
            if (object.parentSceneNodeId == c.parentSceneNodeId && object.modelData)
                members.push_back({object.sceneId, id, object.modelData, object.material});
    }
    bool allAccepted = true;
    for (const Member& m : members) {
        if (m.modelData->addResource(c.material) != ResultCode::Success) {
            SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming SetMaterial failed: sceneId={} lodMeshId={} "
                                 "parentSceneNodeId={}",
                                 m.sceneId, m.lodMeshId, c.parentSceneNodeId);
            // The model data keeps a refused resource stored: put the shown one back so that record,
            // table and engine model agree.
            if (m.shown)
                (void)m.modelData->addResource(m.shown);
            allAccepted = false;
            continue;
        }
        // update runs only after the new material was accepted.
        m.modelData->update();
        // The record follows only what its model data accepted, so later clamp updates reach the shown
        // material.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streamingObjects.find(m.lodMeshId);
        // The modelData comparison skips a record that was removed, or replaced by a new one with
        // the same id, while the mutex was released.
        if (it != m_streamingObjects.end() && it->second.modelData == m.modelData)
            it->second.material = c.material;
    }
    // False if any member refused; members that accepted keep the new material. With no matching
    // records the result is true.
    return allAccepted;
}

bool LodRuntimeRegistry::executeStreamingSetPointCloudConfig(const StreamingCommand& c)
{
    // A fixed size of 0 is rejected up front, like a missing point config or parent.
    if (c.parentSceneNodeId == 0 || !c.hasPointConfig || c.pointViewSpaceFixedSize == 0) {
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming SetPointCloudConfig ignored: invalid argument sceneId={} "
                             "parentSceneNodeId={}",
                             c.sceneId, c.parentSceneNodeId);
        return false;
    }
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::shared_ptr<SceneModelData>>> members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, object] : m_streamingObjects)
            if (object.parentSceneNodeId == c.parentSceneNodeId && object.modelData)
                members.emplace_back(object.sceneId, id, object.modelData);
    }
    bool allAccepted = true;
    // Shape and size are both attempted even if the first fails. update runs only when both
    // succeed, and a setting that did succeed is not rolled back.
    for (const auto& [sceneId, lodMeshId, modelData] : members) {
        const ResultCode shape = modelData->setLodPointShape(c.pointShape);
        const ResultCode size = modelData->setLodPointViewSpaceFixedSize(c.pointViewSpaceFixedSize);
        if (shape == ResultCode::Success && size == ResultCode::Success) {
            modelData->update();
            continue;
        }
        SCENEBRIDGE_LOG_WARN("[LOD Registry] streaming SetPointCloudConfig failed: sceneId={} lodMeshId={} "
                             "parentSceneNodeId={} shapeResult={} sizeResult={}",
                             sceneId, lodMeshId, c.parentSceneNodeId, static_cast<int>(shape), static_cast<int>(size));
        allAccepted = false;
    }
    return allAccepted;
}

// Releases only when the scene and node ids also match the stored record, so a call carrying stale
// ids for a reused lodMeshId does nothing.
bool LodRuntimeRegistry::releaseStreamingObject(std::uint64_t sceneId, std::uint64_t lodMeshId, std::uint64_t nodeId)
{
    StreamingObject object;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_streamingObjects.find(lodMeshId);
        if (it == m_streamingObjects.end() || it->second.sceneId != sceneId || it->second.nodeId != nodeId)
            return false;
        object = std::move(it->second);
        m_streamingObjects.erase(it);
    }
    if (object.lodMesh && object.lodMesh->impl())
        object.lodMesh->unregisterBinding();
    return true; // the node and its data belong to whoever destroys the node
}

// Batches only enter the command queue here; they run when the calls below take or pump them.
void LodRuntimeRegistry::enqueueStreamingCommands(StreamingCommandBatch batch)
{
    m_streamCommands.enqueue(std::move(batch));
}

void LodRuntimeRegistry::takeImmediateStreamBatches(std::vector<StreamingCommandBatch>& out)
{
    m_streamCommands.takeImmediate(out);
}

// Which batches fit payloadBudgetBytes is decided by the queue, not here.
std::vector<StreamingCommandBatch> LodRuntimeRegistry::takeReadyStreamBatches(std::uint64_t payloadBudgetBytes)
{
    return m_streamCommands.takeReady(payloadBudgetBytes);
}

bool LodRuntimeRegistry::pumpStreamingCommands(std::uint64_t payloadBudgetBytes)
{
    return m_streamCommands.pump(payloadBudgetBytes, *this);
}

} // namespace mervik::SceneBridge
