// Mesh: the triangle or line mesh resource. A static mesh (constructed with a MeshConfig) keeps its own
// deep copy of the caller's arrays and creates its engine mesh at once; a rasterize mesh (constructed
// with an id only) gets its arrays from 2D resources later and holds none until then.
// Copies share one implementation. Used on the thread that builds the scene; nothing is logged or
// thrown, a failed engine creation shows only through isValid.
#pragma once

#include <SceneBridge/MeshConfig.h>
#include <SceneBridge/Object.h>

#include <ShapeKernel/Point3d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class MeshImpl;

class Mesh : public SceneResource
{
public:
    // A static mesh: copies the present arrays of config (the caller's arrays are never kept) and
    // creates the engine mesh from the copy.
    Mesh(const std::uint64_t& id, const MeshConfig& config);
    // A rasterize mesh: no data and no engine mesh until prepared data is applied.
    explicit Mesh(const std::uint64_t& id);
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = default;
    ~Mesh() override;

    std::uint64_t getId() const override;
    // The engine mesh exists and its handle is not null.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Mesh; }

    std::string name() const;
    void setName(const std::string& name);

    // Replaces all data by a copy of config and sends it to the same engine mesh. Ignored on a
    // rasterize mesh.
    void setConfig(const MeshConfig& config);
    // Pointers into the mesh's own arrays, valid while this data is current; never free or change
    // them. All zero on a rasterize mesh or a mesh without data. The local origin is not part of it.
    MeshConfig getConfig() const;
    // Takes over a generated config whose arrays were made with array-new: copies them, frees them and
    // resets config to all zero. origin is the point the positions are relative to.
    void adoptGeneratedConfig(MeshConfig& config, const geometry::Point3d& origin);
    // Replace one attribute array by a copy of count floats (null or 0 removes it), keeping the rest
    // and the origin. With data and an engine mesh only that buffer is sent, otherwise the whole data.
    // Ignored on a rasterize mesh.
    void setNormals(const float* data, unsigned int count);
    void setUVs(const float* data, unsigned int count);
    // The current array, null when absent, on a rasterize mesh or without data.
    const float* getNormals() const;
    const float* getUVs() const;

    // Rasterize meshes: the 2D sources the data is built from (3D shape path, 3D line type, 3D hatch or
    // text path) and the request for new data. A shape path and a line type go together; a hatch or a
    // text path stands alone and displaces the others. Adding or removing a source captures a copy of
    // them; only reRasterize asks for data. InvalidArgument on a static mesh, for another type, or when
    // a source cannot be captured (nothing changes then).
    ResultCode addRasterizeResource(std::shared_ptr<SceneResource> resource);
    void removeRasterizeResource(const SceneResourceType& type);
    std::shared_ptr<SceneResource> getRasterizeResource(const SceneResourceType& type);
    bool isRasterizeResourceExist(const SceneResourceType& type) const;
    // The held sources: shape path, line type, hatch, text path. Empty on a static mesh.
    std::vector<std::shared_ptr<SceneResource>> getRasterizeResources();
    void setRasterizeTessellationRatio(const float& ratio);
    // NotSupported on a static mesh.
    ResultCode reRasterize(bool applyToRuntime);

    // The same implementation, or equal ids, names and data (floats under ==, so a NaN is never equal;
    // indices byte for byte). The local origin is not compared.
    bool operator==(const Mesh& other) const;
    bool operator!=(const Mesh& other) const { return !(*this == other); }

    const std::shared_ptr<MeshImpl>& impl() const noexcept { return m_impl; }

protected:
    // Stores the id; the engine mesh is not re-tagged.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<MeshImpl> m_impl;
};

} // namespace mervik::SceneBridge
