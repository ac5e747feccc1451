/*
 * Keeps a 3D model's resource table, which holds mesh and material, fatline or LOD pairs, together
 * with the one engine model built from it. update resolves the kind the table holds and then
 * removes the engine model, applies new resources to the existing model, or builds a new one.
 * Models are built under a temporary child of the scene root, then detached; attachModel later
 * places a mesh model under a child node that carries the mesh's local origin. A mesh fed by a
 * rasterize source is bound to the rasterize registry and scheduler. Its ready callback builds or
 * updates the model and performs an attach that had to wait. A callback token counts callbacks in
 * flight so that unbinding waits for them, and two global counters track live instances and those
 * holding a model.
 */
#include "SceneGraphic/SceneModelDataImpl.h"

#include "LoggerState.h"
#include "Register/RasterizeMeshScheduler.h"
#include "SceneGraphic/EngineMatrix.h"
#include "SceneGraphic/SceneWrites.h"
#include "SceneResource/FatlineMaterialImpl.h"
#include "SceneResource/FatlineMeshImpl.h"
#include "SceneResource/LodMaterialImpl.h"
#include "SceneResource/LodMeshImpl.h"
#include "SceneResource/MaterialImpl.h"
#include "SceneResource/MeshImpl.h"
#include "SceneResource/RasterizeSourceSnapshot.h"

#include <SceneBridge/FatlineMaterial.h>
#include <SceneBridge/FatlineMesh.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>


namespace mervik::SceneBridge {

namespace {

// Read by memoryStats with two separate loads, so the pair can come from different moments.
std::atomic<std::uint64_t> gSceneModelAlive{0};
std::atomic<std::uint64_t> gSceneModelWithModel{0};

using Type = SceneResourceType;

// The model kind a resource type belongs to (0: none); storing a resource removes the entries of the
// other kinds first, so that one table never mixes two kinds.
int kindGroup(Type type)
{
    switch (type) {
    case Type::Mesh:
    case Type::Material:
        return 1;
    case Type::FatlineMesh:
    case Type::FatlineMaterial:
        return 2;
    case Type::LodMesh:
    case Type::LodMaterial:
        return 3;
    default:
        return 0;
    }
}

// Every type with a nonzero group, walked by eraseExcluded.
constexpr Type kModelTypes[] = {Type::Material, Type::Mesh, Type::LodMesh, Type::LodMaterial, Type::FatlineMesh,
                                Type::FatlineMaterial};

bool isAccepted(Type type)
{
    // addResource answers InvalidArgument for any type outside a group.
    return kindGroup(type) != 0;
}

template <class T>
std::shared_ptr<T> as(const std::shared_ptr<SceneResource>& r)
{
    return std::dynamic_pointer_cast<T>(r);
}

// The engine material of an unlit or Phong material, null for any other resource.
Hxr3dMaterialHandle surfaceMaterialHandle(const std::shared_ptr<SceneResource>& material)
{
    // Phong is tried before unlit. A material whose impl is not valid yields a null handle, which
    // the init and apply steps treat as failure.
    if (auto phong = as<PhongMaterial>(material))
        return phong->impl()->isValid() ? phong->impl()->getHxrMaterial()->handle() : nullptr;
    if (auto unlit = as<UnlitMaterial>(material))
        return unlit->impl()->isValid() ? unlit->impl()->getHxrMaterial()->handle() : nullptr;
    return nullptr;
}

bool isSurfaceMaterial(const std::shared_ptr<SceneResource>& material)
{
    return as<UnlitMaterial>(material) || as<PhongMaterial>(material);
}

bool isLodMaterial(const std::shared_ptr<SceneResource>& material)
{
    return as<PointCloudMaterial>(material) || as<GaussianMaterial>(material) || as<HierarchyMaterial>(material)
           || as<TileUnlitMaterial>(material);
}

// A new engine reference to a LOD material's engine material (tried point cloud, Gaussian, hierarchy,
// tile-unlit), released with the wrapper.
std::shared_ptr<hxr3d::HxrMaterial> runtimeLodMaterial(const std::shared_ptr<SceneResource>& material)
{
    if (auto m = as<PointCloudMaterial>(material))
        return m->impl()->getRuntimeMaterial();
    if (auto m = as<GaussianMaterial>(material))
        return m->impl()->getRuntimeMaterial();
    if (auto m = as<HierarchyMaterial>(material))
        return m->impl()->getRuntimeMaterial();
    if (auto m = as<TileUnlitMaterial>(material))
        return m->impl()->getRuntimeMaterial();
    return nullptr;
}

Hxr3dLodMeshHandle runtimeLodMeshHandle(const std::shared_ptr<LodMesh>& lodMesh)
{
    // Null when the LOD mesh, its impl or its runtime LOD mesh is missing.
    const auto runtime = lodMesh && lodMesh->impl() ? lodMesh->impl()->getRuntimeLodMesh() : nullptr;
    return runtime ? runtime->handle() : nullptr;
}

bool isValidMesh(const std::shared_ptr<Mesh>& mesh)
{
    return mesh && mesh->isValid() && mesh->impl();
}

} // namespace

SceneModelDataImpl::SceneModelDataImpl(std::uint64_t id, std::uint64_t sceneId) : m_id(id), m_sceneId(sceneId)
{
    gSceneModelAlive.fetch_add(1);
}

SceneModelDataImpl::~SceneModelDataImpl()
{
    // The engine model is not detached here; only the count is taken back, and the wrapper is
    // released with the members.
    if (m_model)
        gSceneModelWithModel.fetch_sub(1);
    // Waits for raster callbacks in flight before the members go away.
    unbindRasterizeMeshLifecycle();
    gSceneModelAlive.fetch_sub(1);
}

SceneModelDataImpl::MemoryStats SceneModelDataImpl::memoryStats()
{
    return {gSceneModelAlive.load(), gSceneModelWithModel.load()};
}

// ---- The table -------------------------------------------------------------------------------------

void SceneModelDataImpl::eraseExcluded(Type type)
{
    // Example: a Mesh has group 1, so the FatlineMesh, FatlineMaterial, LodMesh and LodMaterial
    // entries are erased while Mesh and Material stay. Ungrouped types leave the table untouched.
    const int group = kindGroup(type);
    if (group == 0)
        return;
    for (Type other : kModelTypes)
        if (kindGroup(other) != group)
            m_resources.erase(other);
}

void SceneModelDataImpl::store(const std::shared_ptr<SceneResource>& resource)
{
    if (!resource)
        return;
    const Type type = resource->getType();
    eraseExcluded(type);
    m_resources[type] = resource;
}

ResultCode SceneModelDataImpl::addResource(const std::shared_ptr<SceneResource>& resource)
{
    if (!resource)
        return ResultCode::Failed;
    if (!isAccepted(resource->getType()))
        return ResultCode::InvalidArgument;
    // Stored before update runs, so the resource stays in the table even when update fails and
    // Failed is returned.
    store(resource);
    return update() ? ResultCode::Success : ResultCode::Failed;
}

void SceneModelDataImpl::removeResource(Type type)
{
    // update runs only when an entry was removed, and its result is dropped.
    if (m_resources.erase(type) != 0)
        update();
}

std::shared_ptr<SceneResource> SceneModelDataImpl::getResource(Type type) const
{
    const auto it = m_resources.find(type);
    return it == m_resources.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SceneResource>> SceneModelDataImpl::getAllResources() const
{
    std::vector<std::shared_ptr<SceneResource>> out;
    out.reserve(m_resources.size());
    for (const auto& entry : m_resources)
        out.push_back(entry.second);
    return out;
}

SceneModelDataImpl::ModelKind SceneModelDataImpl::resolveModelKind(const ResourceTable& resources)
{
    const auto entry = [&](Type type) {
        const auto it = resources.find(type);
        return it == resources.end() ? nullptr : it->second;
    };
    // A Mesh entry counts only if it casts to Mesh, while any Material entry counts.
    const bool mesh = as<Mesh>(entry(Type::Mesh)) != nullptr;
    const bool material = entry(Type::Material) != nullptr;
    const bool fatlineMesh = as<FatlineMesh>(entry(Type::FatlineMesh)) != nullptr;
    const bool fatlineMaterial = as<FatlineMaterial>(entry(Type::FatlineMaterial)) != nullptr;
    const auto lodMesh = as<LodMesh>(entry(Type::LodMesh));
    const bool lodMaterial = entry(Type::LodMaterial) != nullptr;

    // A valid LOD mesh decides alone: any mesh, material or fatline entry beside it is a Conflict,
    // and without a LOD material the kind is None.
    if (lodMesh && lodMesh->isValid()) {
        if (mesh || material || fatlineMesh || fatlineMaterial)
            return ModelKind::Conflict;
        return lodMaterial ? ModelKind::LodModel : ModelKind::None;
    }
    // An invalid LOD mesh is not counted here. Example: Mesh plus FatlineMaterial gives 2 groups
    // and a Conflict; Mesh alone gives 1 group, then None, since it lacks its material.
    const int groups = int(lodMaterial) + int(mesh || material) + int(fatlineMesh || fatlineMaterial);
    if (groups >= 2)
        return ModelKind::Conflict;
    if (lodMaterial)
        return ModelKind::None;
    if (mesh || material)
        return mesh && material ? ModelKind::MeshModel : ModelKind::None;
    return fatlineMesh && fatlineMaterial ? ModelKind::FatlineModel : ModelKind::None;
}

// ---- Update ----------------------------------------------------------------------------------------

bool SceneModelDataImpl::update()
{
    switch (resolveModelKind()) {
    case ModelKind::None:
        // None drops any engine model and still reports success; Conflict reports failure and
        // leaves the engine model as it is.
        removeHxrModel();
        return true;
    case ModelKind::MeshModel:
        return updateMeshModel(as<Mesh>(getResource(Type::Mesh)), getResource(Type::Material));
    case ModelKind::FatlineModel:
        return updateFatlineModel();
    case ModelKind::LodModel:
        return updateLodModel();
    case ModelKind::Conflict:
        break;
    }
    return false;
}

bool SceneModelDataImpl::hasLodModel() const noexcept
{
    // Decided by the dynamic type of the held model, not by the table.
    return dynamic_cast<const hxr3d::HxrLodModel*>(m_model.get()) != nullptr;
}

bool SceneModelDataImpl::updateMeshModel(const std::shared_ptr<Mesh>& mesh,
                                         const std::shared_ptr<SceneResource>& material)
{
    // Only unlit and Phong materials can make a mesh model.
    if (!isSurfaceMaterial(material)) {
        unbindRasterizeMeshLifecycle();
        return false;
    }
    // A different mesh than the bound one drops the old binding first.
    if (auto bound = m_boundMesh.lock(); bound && bound != mesh)
        unbindRasterizeMeshLifecycle();
    // A mesh that is not valid yet but has a rasterize source is bound and reported as done. The
    // ready callback builds the model once geometry arrives.
    if (!mesh->isValid()) {
        if (hasRasterizeSource(mesh)) {
            bindRasterizeMeshLifecycle(mesh);
            return true;
        }
        unbindRasterizeMeshLifecycle();
        return false;
    }
    if (!hasRasterizeSource(mesh))
        unbindRasterizeMeshLifecycle();
    // A LOD model cannot take a plain mesh, so it is removed and a new model is built.
    if (hasLodModel())
        removeHxrModel();
    if (hasModelHandle())
        return applyMeshModel(mesh, material);
    return initMeshModel(mesh, material) == ResultCode::Success;
}

bool SceneModelDataImpl::updateFatlineModel()
{
    // Fatlines never use a rasterize binding.
    unbindRasterizeMeshLifecycle();
    if (hasLodModel())
        removeHxrModel();
    const auto mesh = getResource(Type::FatlineMesh);
    const auto material = getResource(Type::FatlineMaterial);
    if (hasModelHandle())
        return applyFatlineModel(mesh, material);
    return initFatlineModel(mesh, material) == ResultCode::Success;
}

bool SceneModelDataImpl::updateLodModel()
{
    const auto lodMesh = as<LodMesh>(getResource(Type::LodMesh));
    const auto material = getResource(Type::LodMaterial);
    unbindRasterizeMeshLifecycle();
    if (!isLodMaterial(material))
        return false;
    // A LOD model draws the LOD mesh it was made on: another LOD mesh needs a new model.
    if (hasLodModel() && hasModelHandle() && m_modelLodMesh.lock() == lodMesh)
        return applyLodModel(lodMesh, material);
    // Reached for a missing model, a non-LOD model or another LOD mesh; any held model is removed
    // before the build.
    removeHxrModel();
    return initLodModel(lodMesh, material) == ResultCode::Success;
}

// ---- Building ----------------------------------------------------------------------------------------

void SceneModelDataImpl::storeModel(std::shared_ptr<hxr3d::HxrModel> model)
{
    m_model = std::move(model);
    // Each stored model is counted once; the destructor and removeHxrModel take the count back.
    gSceneModelWithModel.fetch_add(1);
}

template <class Check, class Create>
bool SceneModelDataImpl::buildDetachedModel(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene,
                                            std::string_view kind, Check&& check, Create&& create)
{
    // The root handle is only needed to create the child and is destroyed right away.
    Hxr3dNodeHandle root = hxr3dGetSceneRoot(scene);
    Hxr3dNodeHandle node = hxr3dCreateChildNode(writer, root);
    hxr3dNodeHandleDestroy(root);
    if (!node) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init {} model failed: create payload node failed modelId={} sceneId={}",
                              kind, m_id, m_sceneId);
        return false;
    }
    bool built = false;
    // check runs after the node exists, so a failing check still detaches the node, and nothing is
    // stored.
    if (!check()) {
        hxr3dDetachNode(writer, node);
    } else {
        std::shared_ptr<hxr3d::HxrModel> model = create(node);
        if (model && !model->isNull()) {
            hxr3dSetModelBusinessId(writer, model->handle(), m_id);
            storeModel(std::move(model));
            // Sent while the writer is open, so a new LOD model starts with the stored point size
            // and shape.
            if (hasLodModel())
                sendPointSettings(writer);
            // The model and its temporary node both leave the scene, and the node handle is
            // destroyed. m_model stays detached until attachModel places it.
            hxr3dDetachModel(writer, m_model->handle());
            built = true;
        } else {
            // A model without engine handle is not kept, so the next update tries again.
            SCENEBRIDGE_LOG_ERROR(
                "[SceneModelData] init {} model failed: runtime model invalid after create modelId={} sceneId={}", kind,
                m_id, m_sceneId);
        }
        hxr3dDetachNode(writer, node);
    }
    hxr3dNodeHandleDestroy(node);
    return built;
}

ResultCode SceneModelDataImpl::initMeshModel(const std::shared_ptr<Mesh>& mesh,
                                             const std::shared_ptr<SceneResource>& material)
{
    if (!mesh || !isSurfaceMaterial(material)) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init mesh model failed: invalid argument modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::InvalidArgument;
    }
    const bool phong = as<PhongMaterial>(material) != nullptr;
    bool built = false;
    // write3d returns false when the scene cannot be written, which is logged as scene not found.
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, Hxr3dSceneHandle scene) {
        built = buildDetachedModel(
            w, scene, "mesh",
            [&] {
                // Refused while a model is already held, so a second build never replaces one.
                if (surfaceMaterialHandle(material) && isValidMesh(mesh) && !m_model)
                    return true;
                if (phong)
                    SCENEBRIDGE_LOG_ERROR(
                        "[SceneModelData] init mesh model failed: phong material or mesh invalid modelId={} sceneId={}",
                        m_id, m_sceneId);
                else
                    SCENEBRIDGE_LOG_ERROR(
                        "[SceneModelData] init mesh model failed: unlit material or mesh invalid modelId={} sceneId={}",
                        m_id, m_sceneId);
                return false;
            },
            [&](Hxr3dNodeHandle node) {
                return std::make_shared<hxr3d::HxrModel>(hxr3dCreateModel(
                    w, node, mesh->impl()->getHxrMesh()->handle(), surfaceMaterialHandle(material)));
            });
    });
    if (!found) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init mesh model failed: scene not found modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::Failed;
    }
    if (!built)
        return ResultCode::Failed;
    // On success the table is made to match the built model, including when the rasterize callback
    // calls this.
    eraseExcluded(Type::Mesh);
    m_resources[Type::Mesh] = mesh;
    m_resources[Type::Material] = material;
    return ResultCode::Success;
}

ResultCode SceneModelDataImpl::initFatlineModel(const std::shared_ptr<SceneResource>& meshResource,
                                                const std::shared_ptr<SceneResource>& materialResource)
{
    const auto mesh = as<FatlineMesh>(meshResource);
    const auto material = as<FatlineMaterial>(materialResource);
    if (!mesh || !material) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init fatline model failed: invalid argument modelId={} sceneId={}",
                              m_id, m_sceneId);
        return ResultCode::InvalidArgument;
    }
    bool built = false;
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, Hxr3dSceneHandle scene) {
        built = buildDetachedModel(
            w, scene, "fatline",
            [&] {
                if (mesh->isValid() && material->isValid() && mesh->impl() && material->impl() && !m_model)
                    return true;
                SCENEBRIDGE_LOG_ERROR(
                    "[SceneModelData] init fatline model failed: fatline material or mesh invalid modelId={} sceneId={}",
                    m_id, m_sceneId);
                return false;
            },
            [&](Hxr3dNodeHandle node) {
                return std::make_shared<hxr3d::HxrModel>(hxr3dCreateModel(
                    w, node, mesh->impl()->getHxrMesh()->handle(), material->impl()->getHxrMaterial()->handle()));
            });
    });
    if (!found) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init fatline model failed: scene not found modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::Failed;
    }
    if (!built)
        return ResultCode::Failed;
    eraseExcluded(Type::FatlineMesh);
    m_resources[Type::FatlineMesh] = mesh;
    m_resources[Type::FatlineMaterial] = material;
    return ResultCode::Success;
}

ResultCode SceneModelDataImpl::initLodModel(const std::shared_ptr<LodMesh>& lodMesh,
                                            const std::shared_ptr<SceneResource>& material)
{
    if (!lodMesh || !material || material->getType() != Type::LodMaterial) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init lod model failed: invalid argument modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::InvalidArgument;
    }
    // All checks run before the scene write, so a failure here touches neither the model nor the
    // table.
    const Hxr3dLodMeshHandle lodHandle = runtimeLodMeshHandle(lodMesh);
    if (!lodHandle) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init lod model failed: hxr lod mesh invalid modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::Failed;
    }
    const hxr3d::HxrVoxel root(hxr3dLodMeshGetRoot(lodHandle));
    if (root.isNull()) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init lod model failed: root voxel invalid modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::Failed;
    }
    // The SH band count is set on a Gaussian material before its runtime material is taken.
    setGaussianDegree(lodMesh, material);
    const auto runtimeMaterial = runtimeLodMaterial(material);
    if (!runtimeMaterial || runtimeMaterial->isNull()) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init lod model failed: material invalid modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::InvalidArgument;
    }
    if (hasModelHandle())
        removeHxrModel();
    bool built = false;
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, Hxr3dSceneHandle scene) {
        // A null scene aborts inside the write; built stays false and Failed is returned.
        if (!scene) {
            SCENEBRIDGE_LOG_ERROR(
                "[SceneModelData] init lod model failed: scene write returned null scene modelId={} sceneId={}", m_id,
                m_sceneId);
            return;
        }
        built = buildDetachedModel(
            w, scene, "lod", [] { return true; },
            [&](Hxr3dNodeHandle node) -> std::shared_ptr<hxr3d::HxrModel> {
                return std::make_shared<hxr3d::HxrLodModel>(
                    hxr3dCreateLodModel(w, node, lodHandle, runtimeMaterial->handle()));
            });
    });
    if (!found) {
        SCENEBRIDGE_LOG_ERROR("[SceneModelData] init lod model failed: scene not found modelId={} sceneId={}", m_id,
                              m_sceneId);
        return ResultCode::Failed;
    }
    if (!built)
        return ResultCode::Failed;
    // Remembered weakly and compared in updateLodModel to decide between apply and rebuild.
    m_modelLodMesh = lodMesh;
    eraseExcluded(Type::LodMesh);
    m_resources[Type::LodMesh] = lodMesh;
    m_resources[Type::LodMaterial] = material;
    return ResultCode::Success;
}

// ---- Applying changes in place ---------------------------------------------------------------------

bool SceneModelDataImpl::applyMeshModel(const std::shared_ptr<Mesh>& mesh,
                                        const std::shared_ptr<SceneResource>& material)
{
    if (!isValidMesh(mesh) || !surfaceMaterialHandle(material)) {
        SCENEBRIDGE_LOG_WARN("[SceneModelData] apply mesh model failed: invalid mesh or material modelId={} sceneId={}",
                             m_id, m_sceneId);
        return false;
    }
    // hasModelHandle short-circuits, so without a model no write is made and found is false.
    const bool found = hasModelHandle() && scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        // Mesh and material are swapped in one write. The model node then moves to the new mesh's
        // local origin.
        hxr3dSetModelMesh(w, m_model->handle(), mesh->impl()->getHxrMesh()->handle());
        hxr3dSetModelMaterial(w, m_model->handle(), surfaceMaterialHandle(material));
    });
    if (!found) {
        SCENEBRIDGE_LOG_WARN(
            "[SceneModelData] apply mesh model failed: scene or runtime model invalid modelId={} sceneId={}", m_id,
            m_sceneId);
        return false;
    }
    updateAttachedMeshLocalOrigin(mesh);
    return true;
}

bool SceneModelDataImpl::applyFatlineModel(const std::shared_ptr<SceneResource>& meshResource,
                                           const std::shared_ptr<SceneResource>& materialResource)
{
    const auto mesh = as<FatlineMesh>(meshResource);
    const auto material = as<FatlineMaterial>(materialResource);
    if (!mesh || !material || !mesh->isValid() || !material->isValid()) {
        SCENEBRIDGE_LOG_WARN(
            "[SceneModelData] apply fatline model failed: invalid mesh or material modelId={} sceneId={}", m_id,
            m_sceneId);
        return false;
    }
    const bool found = hasModelHandle() && scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        hxr3dSetModelMesh(w, m_model->handle(), mesh->impl()->getHxrMesh()->handle());
        hxr3dSetModelMaterial(w, m_model->handle(), material->impl()->getHxrMaterial()->handle());
    });
    if (!found) {
        SCENEBRIDGE_LOG_WARN(
            "[SceneModelData] apply fatline model failed: scene or runtime model invalid modelId={} sceneId={}", m_id,
            m_sceneId);
        return false;
    }
    return true;
}

bool SceneModelDataImpl::applyLodModel(const std::shared_ptr<LodMesh>& lodMesh,
                                       const std::shared_ptr<SceneResource>& material)
{
    if (!lodMesh || !lodMesh->isValid()) {
        SCENEBRIDGE_LOG_WARN("[SceneModelData] apply lod model failed: invalid lod mesh modelId={} sceneId={}", m_id,
                             m_sceneId);
        return false;
    }
    setGaussianDegree(lodMesh, material);
    const auto runtimeMaterial = runtimeLodMaterial(material);
    // Only the material and the point settings change; the LOD mesh stays the one the model was
    // built on.
    if (!runtimeLodMeshHandle(lodMesh) || !runtimeMaterial || runtimeMaterial->isNull() || !hasLodModel()
        || !hasModelHandle()) {
        SCENEBRIDGE_LOG_WARN("[SceneModelData] apply lod model failed: runtime resource invalid modelId={} sceneId={}",
                             m_id, m_sceneId);
        return false;
    }
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        hxr3dSetModelMaterial(w, m_model->handle(), runtimeMaterial->handle());
        sendPointSettings(w);
    });
    if (!found) {
        SCENEBRIDGE_LOG_WARN("[SceneModelData] apply lod model failed: scene not found modelId={} sceneId={}", m_id,
                             m_sceneId);
        return false;
    }
    return true;
}

void SceneModelDataImpl::setGaussianDegree(const std::shared_ptr<LodMesh>& lodMesh,
                                           const std::shared_ptr<SceneResource>& material)
{
    const auto gaussian = as<GaussianMaterial>(material);
    if (!gaussian || !lodMesh)
        return;
    std::uint8_t degree = 0;
    // The first attribute named GAUSSIAN_SH with semantic 3 and component type 4 decides; without
    // one the degree stays 0.
    for (const AttributeLayout& a : lodMesh->getSourceAttributes()) {
        if (a.name != "GAUSSIAN_SH" || a.semantic != 3 || a.componentType != 4)
            continue;
        if (a.componentCount == 16) {
            // With 16 components the degree comes from semanticParam, and only 1 to 3 are taken.
            degree = a.semanticParam >= 1 && a.semanticParam <= 3 ? std::uint8_t(a.semanticParam) : 0;
        } else if (a.componentCount % 3 == 0) {
            const int perChannel = a.componentCount / 3;
            // Per-channel counts 3, 8 and 15 are (d+1)²−1 for degrees 1, 2 and 3. Example: 45
            // components give 15 per channel and degree 3; 12 give 4 and degree 0.
            degree = perChannel == 3 ? 1 : perChannel == 8 ? 2 : perChannel == 15 ? 3 : 0;
        }
        break;
    }
    gaussian->setShBands(degree);
}

void SceneModelDataImpl::sendPointSettings(Hxr3dSceneWriterHandle writer) const
{
    // A size never set is sent as 1, and the shape is sent only once it has been set. Needs a held
    // model.
    hxr3dPointLodModelSetViewSpaceFixedSize(writer, m_model->handle(),
                                            m_hasLodPointViewSpaceFixedSize ? m_lodPointViewSpaceFixedSize : 1u);
    if (m_hasLodPointShape)
        hxr3dPointLodModelSetPointShape(writer, m_model->handle(), m_lodPointShape == LodPointShape::Round);
}

void SceneModelDataImpl::updateAttachedMeshLocalOrigin(const std::shared_ptr<Mesh>& mesh)
{
    // Only a model placed under its own child node by attachModel has an origin to move.
    if (!mesh || !mesh->impl() || !m_modelNode || m_modelNode->isNull())
        return;
    // The matrix is a translation from the world origin to the mesh's local origin, in column
    // order.
    float floats[16];
    toColumnFloats(geometry::Matrix3d::translation(mesh->impl()->getLocalOrigin() - geometry::Point3d::kOrigin),
                   floats);
    scenewrites::write3d(m_sceneId,
                         [&](Hxr3dSceneWriterHandle w, auto) { hxr3dSetNodeMatrix(w, m_modelNode->handle(), floats); });
}

void SceneModelDataImpl::removeHxrModel()
{
    // The binding goes even when no model is held.
    unbindRasterizeMeshLifecycle();
    if (!m_model)
        return;
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        if (!m_model->isNull())
            hxr3dDetachModel(w, m_model->handle());
        if (m_modelNode && !m_modelNode->isNull())
            hxr3dDetachNode(w, m_modelNode->handle());
    });
    // The count and the model go even when the write failed; the model node is then kept.
    gSceneModelWithModel.fetch_sub(1);
    m_model.reset();
    m_modelLodMesh.reset();
    if (found)
        m_modelNode.reset();
}

// ---- Nodes -----------------------------------------------------------------------------------------

bool SceneModelDataImpl::attach(const std::shared_ptr<hxr3d::HxrNode>& node)
{
    if (!node || node->isNull())
        return false;
    // With no model an update is tried first. A Conflict, or a real kind whose build failed,
    // refuses the attach.
    if (!hasModelHandle()) {
        const ModelKind kind = resolveModelKind();
        const bool updated = update();
        if (kind == ModelKind::Conflict || (kind != ModelKind::None && !updated))
            return false;
    }
    if (!hasModelHandle()) {
        // While a rasterized mesh is still on its way the node is remembered weakly.
        // onRasterizeMeshReady attaches it once the model exists.
        if (m_rasterBindingState == RasterBindingState::Bound
            || m_rasterBindingState == RasterBindingState::ModelCreated) {
            m_pendingAttachNode = node;
            return true;
        }
        return false;
    }
    return attachModel(node);
}

bool SceneModelDataImpl::attachModel(const std::shared_ptr<hxr3d::HxrNode>& node)
{
    const bool liveNode = node && !node->isNull();
    if (!hasModelHandle()) {
        if (liveNode
            && (m_rasterBindingState == RasterBindingState::Bound
                || m_rasterBindingState == RasterBindingState::ModelCreated)) {
            m_pendingAttachNode = node;
            return true;
        }
        return false;
    }
    if (!liveNode)
        return false;
    const auto mesh = as<Mesh>(getResource(Type::Mesh));
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        Hxr3dNodeHandle target = node->handle();
        // A mesh model hangs under a fresh child that carries the local origin and the business
        // id. Fatline and LOD models, or a failed child creation, attach straight to the node.
        if (mesh && mesh->impl()) {
            if (Hxr3dNodeHandle child = hxr3dCreateChildNode(w, node->handle())) {
                float floats[16];
                toColumnFloats(
                    geometry::Matrix3d::translation(mesh->impl()->getLocalOrigin() - geometry::Point3d::kOrigin),
                    floats);
                hxr3dSetNodeMatrix(w, child, floats);
                hxr3dSetNodeBusinessId(w, child, m_id);
                m_modelNode = std::make_shared<hxr3d::HxrNode>(child);
                target = child;
            }
        }
        hxr3dAttachModel(w, m_model->handle(), target);
    });
    if (!found)
        return false;
    if (mesh) {
        // Binding the same mesh again returns early. A mesh with a rasterize source is marked
        // Attached.
        bindRasterizeMeshLifecycle(mesh);
        if (hasRasterizeSource(mesh)) {
            m_rasterBindingState = RasterBindingState::Attached;
            m_boundMesh = mesh;
        }
    }
    return true;
}

bool SceneModelDataImpl::detach()
{
    // Unbinding comes first, so no ready callback can build or attach during the detach.
    unbindRasterizeMeshLifecycle();
    if (!hasModelHandle())
        return true;
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        hxr3dDetachModel(w, m_model->handle());
        if (m_modelNode && !m_modelNode->isNull())
            hxr3dDetachNode(w, m_modelNode->handle());
    });
    if (!found)
        return false;
    // The model node is dropped only after a successful write; the engine model itself stays held
    // for a later attach.
    m_modelNode.reset();
    return true;
}

bool SceneModelDataImpl::setId(std::uint64_t id)
{
    // Zero is refused as an id.
    if (id == 0)
        return false;
    if (id == m_id)
        return true;
    // The scene must be writable even when there is no model, or the id stays unchanged.
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) {
        if (hasModelHandle())
            hxr3dSetModelBusinessId(w, m_model->handle(), id);
    });
    if (!found)
        return false;
    m_id = id;
    return true;
}

bool SceneModelDataImpl::isValid() const
{
    if (hasModelHandle())
        return true;
    // A valid LOD mesh counts even before its model is built.
    const auto lodMesh = as<LodMesh>(getResource(Type::LodMesh));
    return lodMesh && lodMesh->isValid();
}

// ---- LOD point settings ----------------------------------------------------------------------------

bool SceneModelDataImpl::pointSettingsAccepted() const
{
    // Refused once a Mesh entry is held, and also for a fatline-only table. An empty table
    // accepts, so settings can come before resources.
    if (isResourceExist(Type::Mesh))
        return false;
    return hasLodModel() || isResourceExist(Type::LodMesh) || m_resources.empty();
}

ResultCode SceneModelDataImpl::applyPointSettings()
{
    // Without a live LOD model the values are only stored and are sent when the model is built.
    if (!hasLodModel() || !hasModelHandle())
        return ResultCode::Success;
    const bool found = scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, auto) { sendPointSettings(w); });
    return found ? ResultCode::Success : ResultCode::Failed;
}

ResultCode SceneModelDataImpl::setLodPointViewSpaceFixedSize(unsigned int size)
{
    if (size == 0)
        return ResultCode::InvalidArgument;
    if (!pointSettingsAccepted())
        return ResultCode::NotSupported;
    m_lodPointViewSpaceFixedSize = size;
    m_hasLodPointViewSpaceFixedSize = true;
    return applyPointSettings();
}

ResultCode SceneModelDataImpl::setLodPointShape(LodPointShape shape)
{
    if (!pointSettingsAccepted())
        return ResultCode::NotSupported;
    m_lodPointShape = shape;
    m_hasLodPointShape = true;
    return applyPointSettings();
}

// ---- Rasterize binding -----------------------------------------------------------------------------

bool SceneModelDataImpl::hasRasterizeSource(const std::shared_ptr<Mesh>& mesh)
{
    if (!mesh || !mesh->impl())
        return false;
    const std::shared_ptr<RasterizeSourceSnapshot> snapshot = mesh->impl()->getRasterizeSnapshot();
    // A text path counts only when the snapshot also holds the text path object.
    return snapshot && (snapshot->hasHatch || snapshot->hasShapePath || (snapshot->hasTextPath && snapshot->textPath));
}

namespace {

// The registry's callback: holds the implementation and the token weakly, so a model data its owner
// dropped is destroyed (and unbinds) rather than kept alive by the rasterizer.
void runRasterLifecycle(const std::weak_ptr<SceneModelDataImpl>& weakSelf,
                        const std::weak_ptr<SceneModelDataImpl::CallbackToken>& weakToken,
                        const std::shared_ptr<Mesh>& mesh)
{
    // Taken before the token is counted: should this be the last holder, the destructor (which waits
    // for the count to reach 0) runs after the count is down again.
    const std::shared_ptr<SceneModelDataImpl> self = weakSelf.lock();
    const std::shared_ptr<SceneModelDataImpl::CallbackToken> token = weakToken.lock();
    if (!self || !token)
        return;
    {
        // alive and inFlight change only under the token mutex, so unbinding either stops this
        // callback here or waits for it.
        std::lock_guard<std::mutex> lock(token->mutex);
        if (!token->alive)
            return;
        ++token->inFlight;
    }
    // Counts down however onRasterizeMeshReady leaves, and wakes an unbind waiting for zero.
    struct Done
    {
        SceneModelDataImpl::CallbackToken& token;
        ~Done()
        {
            std::lock_guard<std::mutex> lock(token.mutex);
            if (--token.inFlight == 0)
                token.cv.notify_all();
        }
    } done{*token};
    self->onRasterizeMeshReady(mesh);
}

} // namespace

void SceneModelDataImpl::bindRasterizeMeshLifecycle(const std::shared_ptr<Mesh>& mesh)
{
    if (!hasRasterizeSource(mesh))
        return;
    // The same mesh keeps its binding, while any other is unbound first.
    if (m_rasterBindingState != RasterBindingState::Unbound) {
        if (m_boundMesh.lock() == mesh)
            return;
        unbindRasterizeMeshLifecycle();
    }
    m_rasterBindingState = RasterBindingState::Bound;
    m_boundMesh = mesh;
    // Each binding gets a new token. Callbacks of an old binding, holding the old token weakly,
    // find it gone or not alive.
    m_callbackToken = std::make_shared<CallbackToken>();
    RasterizeMeshRegistry::instance().registerMesh(
        m_id, mesh,
        [weakSelf = weak_from_this(), weakToken = std::weak_ptr<CallbackToken>(m_callbackToken)](
            const std::shared_ptr<Mesh>& ready) { runRasterLifecycle(weakSelf, weakToken, ready); });
    const std::shared_ptr<MeshImpl>& impl = mesh->impl();
    RasterizeMeshScheduler::instance().activateMesh(m_id, impl->getRasterizeSourceVersion());
    // The id is copied so the request callback does not refer to this object.
    const std::uint64_t id = m_id;
    const bool delivered = impl->setRasterizeRequestCallback([id](const RasterizeMeshRequest& request) {
        RasterizeMeshScheduler::instance().requestRasterize(
            {id, request.sourceVersion, request.tessellationRatio, request.applyToRuntime});
    });
    // When setRasterizeRequestCallback returns false, the mesh is asked to re-rasterize directly.
    if (!delivered)
        impl->reRasterize(true);
}

void SceneModelDataImpl::unbindRasterizeMeshLifecycle()
{
    // The token first: a callback may be changing the binding's fields on the render thread.
    if (m_callbackToken) {
        // alive false stops new callbacks, and the wait lets running ones finish before the fields
        // are reset.
        std::unique_lock<std::mutex> lock(m_callbackToken->mutex);
        m_callbackToken->alive = false;
        m_callbackToken->cv.wait(lock, [&] { return m_callbackToken->inFlight == 0; });
    }
    // With no binding the token is left not alive and is replaced at the next bind.
    if (m_rasterBindingState == RasterBindingState::Unbound)
        return;
    if (const std::shared_ptr<Mesh> mesh = m_boundMesh.lock(); mesh && mesh->impl())
        mesh->impl()->clearRasterizeRequestCallback();
    RasterizeMeshRegistry::instance().unregisterMesh(m_id);
    RasterizeMeshScheduler::instance().retireMesh(m_id);
    m_rasterBindingState = RasterBindingState::Unbound;
    m_boundMesh.reset();
    m_pendingAttachNode.reset();
    m_callbackToken.reset();
}

namespace {

std::mutex gReadyHookLock;
std::function<void()> gReadyHook;

} // namespace

void SceneModelDataImpl::setRasterizeReadyHookForTest(std::function<void()> hook)
{
    // The hook runs at the start of every ready callback.
    std::lock_guard<std::mutex> lock(gReadyHookLock);
    gReadyHook = std::move(hook);
}

void SceneModelDataImpl::onRasterizeMeshReady(const std::shared_ptr<Mesh>& mesh)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gReadyHookLock);
        // Copied under the lock and called outside it.
        hook = gReadyHook;
    }
    if (hook)
        hook();
    if (!mesh || !mesh->isValid() || m_rasterBindingState == RasterBindingState::Unbound)
        return;
    // Only a ready mesh that is both the table's Mesh and the bound mesh is used; others are stale
    // deliveries.
    if (as<Mesh>(getResource(Type::Mesh)) != mesh || m_boundMesh.lock() != mesh)
        return;
    const std::shared_ptr<SceneResource> material = getResource(Type::Material);
    if (!material)
        return;
    // With a model held, the new geometry is applied in place.
    if (hasModelHandle()) {
        if (applyMeshModel(mesh, material))
            m_boundMesh = mesh;
        return;
    }
    if (initMeshModel(mesh, material) != ResultCode::Success)
        return;
    // ModelCreated lets an attach that arrives later still wait, as attach checks for it.
    m_rasterBindingState = RasterBindingState::ModelCreated;
    m_boundMesh = mesh;
    // The pending node is cleared as it is taken, so it is attached at most once.
    const std::shared_ptr<hxr3d::HxrNode> node = std::exchange(m_pendingAttachNode, {}).lock();
    if (node && !node->isNull())
        attachModel(node);
}

} // namespace mervik::SceneBridge
