// The implementation behind SceneModelData: the resource table, the engine model built from it and its
// attachment to a node. Every engine change goes through the scene write of the model data's scene id
// (the innermost open batch's writer, else a writer of its own). No lock: callers serialise with the
// render step; the two live counters are atomic.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/SceneModelData.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string_view>

namespace mervik::SceneBridge {

class LodMesh;
class Mesh;

class SceneModelDataImpl : public std::enable_shared_from_this<SceneModelDataImpl>
{
public:
    enum class ModelKind : std::int32_t { None = 0, MeshModel = 1, FatlineModel = 2, LodModel = 3, Conflict = 4 };
    // Binding to a mesh whose triangles the rasterizer builds; stays Unbound until that arrives.
    enum class RasterBindingState : std::int32_t { Unbound = 0, Bound = 1, ModelCreated = 2, Attached = 3 };

    struct MemoryStats
    {
        std::uint64_t alive = 0;     // implementations alive
        std::uint64_t withModel = 0; // of those, holding an engine model
    };

    SceneModelDataImpl(std::uint64_t id, std::uint64_t sceneId);
    // Releases the engine handles without detaching them (the node mirror detaches).
    ~SceneModelDataImpl();
    SceneModelDataImpl(const SceneModelDataImpl&) = delete;
    SceneModelDataImpl& operator=(const SceneModelDataImpl&) = delete;

    std::uint64_t id() const noexcept { return m_id; }
    std::uint64_t sceneId() const noexcept { return m_sceneId; }

    // The constructor's path: stores any resource, dropping the kinds the exclusion table names.
    void store(const std::shared_ptr<SceneResource>& resource);
    ResultCode addResource(const std::shared_ptr<SceneResource>& resource);
    void removeResource(SceneResourceType type);
    std::shared_ptr<SceneResource> getResource(SceneResourceType type) const;
    std::vector<std::shared_ptr<SceneResource>> getAllResources() const;
    bool isResourceExist(SceneResourceType type) const { return m_resources.count(type) != 0; }

    using ResourceTable = std::map<SceneResourceType, std::shared_ptr<SceneResource>>;
    // The model a table describes; Conflict for resources of more than one kind.
    static ModelKind resolveModelKind(const ResourceTable& resources);
    ModelKind resolveModelKind() const { return resolveModelKind(m_resources); }
    bool update();
    bool isValid() const;
    bool setId(std::uint64_t id);

    ResultCode setLodPointViewSpaceFixedSize(unsigned int size);
    ResultCode setLodPointShape(LodPointShape shape);

    // Attaches the engine model to a scene node's engine node, building it first when needed.
    bool attach(const std::shared_ptr<hxr3d::HxrNode>& node);
    // Attaches an existing engine model (a mesh model on a child node of its own).
    bool attachModel(const std::shared_ptr<hxr3d::HxrNode>& node);
    // Detaches the engine model (and a mesh model's node); false when the scene is gone.
    bool detach();

    // The engine model, empty when none; a LOD model is an hxr3d::HxrLodModel.
    const std::shared_ptr<hxr3d::HxrModel>& model() const noexcept { return m_model; }
    const std::shared_ptr<hxr3d::HxrNode>& modelNode() const noexcept { return m_modelNode; }
    RasterBindingState rasterBindingState() const noexcept { return m_rasterBindingState; }

    static MemoryStats memoryStats();

private:
    bool hasModelHandle() const noexcept { return m_model && !m_model->isNull(); }
    bool hasLodModel() const noexcept;
    void eraseExcluded(SceneResourceType type);

    bool updateMeshModel(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<SceneResource>& material);
    bool updateFatlineModel();
    bool updateLodModel();

    ResultCode initMeshModel(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<SceneResource>& material);
    ResultCode initFatlineModel(const std::shared_ptr<SceneResource>& mesh,
                                const std::shared_ptr<SceneResource>& material);
    ResultCode initLodModel(const std::shared_ptr<LodMesh>& lodMesh, const std::shared_ptr<SceneResource>& material);
    bool applyMeshModel(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<SceneResource>& material);
    bool applyFatlineModel(const std::shared_ptr<SceneResource>& mesh, const std::shared_ptr<SceneResource>& material);
    bool applyLodModel(const std::shared_ptr<LodMesh>& lodMesh, const std::shared_ptr<SceneResource>& material);

    // In a scene write: a temporary node below the root, the model made on it by create (after check
    // passed), tagged and detached with the node. A null model is dropped. Answers whether a model was
    // stored; logs with the kind's name.
    template <class Check, class Create>
    bool buildDetachedModel(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, std::string_view kind,
                            Check&& check, Create&& create);
    void sendPointSettings(Hxr3dSceneWriterHandle writer) const;
    ResultCode applyPointSettings();
    bool pointSettingsAccepted() const;
    void setGaussianDegree(const std::shared_ptr<LodMesh>& lodMesh, const std::shared_ptr<SceneResource>& material);
    void updateAttachedMeshLocalOrigin(const std::shared_ptr<Mesh>& mesh);
    void removeHxrModel();
    void storeModel(std::shared_ptr<hxr3d::HxrModel> model);

public:
    // Guards the rasterizer's lifecycle callbacks of one binding: unbinding marks it dead and waits
    // until no callback runs; a later callback finds it dead (or gone) and does nothing.
    struct CallbackToken
    {
        std::condition_variable cv;
        std::mutex mutex;
        std::uint64_t inFlight = 0;
        bool alive = true;
    };

    // The rasterize binding (a mesh whose data the rasterizer builds from 2D sources): registered
    // under this id, asked for data, and the model built and attached once the first data is applied.
    static bool hasRasterizeSource(const std::shared_ptr<Mesh>& mesh);
    // Run by the lifecycle callback on the render thread after the mesh's data was applied.
    void onRasterizeMeshReady(const std::shared_ptr<Mesh>& mesh);
    // Test seam: run at the start of every onRasterizeMeshReady (empty: none).
    static void setRasterizeReadyHookForTest(std::function<void()> hook);

private:
    void bindRasterizeMeshLifecycle(const std::shared_ptr<Mesh>& mesh);
    void unbindRasterizeMeshLifecycle();

    std::uint64_t m_id;
    std::uint64_t m_sceneId;
    std::shared_ptr<hxr3d::HxrModel> m_model;
    std::shared_ptr<hxr3d::HxrNode> m_modelNode;
    ResourceTable m_resources;
    // The LOD mesh the stored LOD model draws, so another LOD mesh rebuilds the model.
    std::weak_ptr<LodMesh> m_modelLodMesh;
    std::uint32_t m_lodPointViewSpaceFixedSize = 0;
    bool m_hasLodPointViewSpaceFixedSize = false;
    LodPointShape m_lodPointShape = LodPointShape::Square;
    bool m_hasLodPointShape = false;
    RasterBindingState m_rasterBindingState = RasterBindingState::Unbound;
    std::weak_ptr<Mesh> m_boundMesh;
    std::weak_ptr<hxr3d::HxrNode> m_pendingAttachNode;
    std::shared_ptr<CallbackToken> m_callbackToken;
};

} // namespace mervik::SceneBridge
