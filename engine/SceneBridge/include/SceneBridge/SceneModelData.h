// Model data: makes a 3D scene node draw a model. It keeps at most one resource per type and builds
// one engine model from a complete set: a mesh model (Mesh + unlit or Phong material), a fat-line model
// (FatlineMesh + FatlineMaterial) or a LOD model (LodMesh + one of the four LOD materials). Adding a
// resource of one kind first drops the resources of the other kinds, so the table never mixes kinds.
// The engine model is tagged with the model data's id and attached when the data is added to a node.
//
// Copies share one implementation (one table, one engine model). Used on the thread that drives the
// render step; nothing is thrown, failures are logged and answered.
#pragma once

#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class SceneModelDataImpl;

// Point shape of a LOD point model: Round (1) turns the engine's round-point switch on, any other
// value turns it off.
enum class LodPointShape : std::uint8_t { Square = 0, Round = 1 };

class SceneModelData : public SceneData
{
public:
    SceneModelData(const std::uint64_t& id, const std::uint64_t& sceneId);
    // Stores both resources (whatever their types) and builds the model once; the result is not
    // reported (isValid tells).
    SceneModelData(const std::uint64_t& id, const std::uint64_t& sceneId, std::shared_ptr<SceneResource> mesh,
                   std::shared_ptr<SceneResource> material);
    SceneModelData(const SceneModelData&) = default;
    SceneModelData& operator=(const SceneModelData&) = default;
    ~SceneModelData() override;

    std::uint64_t getId() const override;
    std::uint64_t getSceneId() const;
    // An engine model exists, or the table holds a LodMesh that is valid.
    bool isValid() const override;
    SceneDataType getType() override { return SceneDataType::Model; }

    std::shared_ptr<SceneResource> getResource(const SceneResourceType& type) override;
    // Ascending by type.
    std::vector<std::shared_ptr<SceneResource>> getAllResources() override;
    // Failed for an empty resource; InvalidArgument for a type no model uses (table unchanged).
    // Otherwise stores it (replacing the same type, dropping the other kinds) and rebuilds: Failed when
    // that failed, the resource staying stored.
    ResultCode addResource(std::shared_ptr<SceneResource> resource) override;
    void removeResource(const SceneResourceType& type) override;
    bool isResourceExist(const SceneResourceType& type) const override;
    // Builds, updates in place or removes the engine model from the table; false for a mix of kinds or
    // a failed build.
    bool update() override;

    // LOD point settings, accepted without a Mesh entry on empty data, data with a LodMesh entry or a
    // LOD model. InvalidArgument for size 0, NotSupported when not accepted; Failed when a LOD model
    // exists but its scene is gone (the value stays stored for the next build).
    ResultCode setLodPointViewSpaceFixedSize(unsigned int size);
    ResultCode setLodPointShape(LodPointShape shape);

    const std::shared_ptr<SceneModelDataImpl>& impl() const noexcept { return m_impl; }

protected:
    // 0 → false; the current id → true; false, id kept, without engine scene.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<SceneModelDataImpl> m_impl;
};

} // namespace mervik::SceneBridge
