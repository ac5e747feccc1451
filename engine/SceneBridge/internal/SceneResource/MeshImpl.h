// The state behind Mesh: the current owned data, the engine mesh, and the process-wide live counters of
// the mesh layer. Static meshes are changed by the thread that builds the scene; the owned data is
// swapped under an exclusive lock and read under a shared one, so rasterize workers may read it.
#pragma once

#include "Hexar/Hxr3dObjects.h"
#include "SceneResource/OwnedMeshConfig.h"

#include <SceneBridge/MeshConfig.h>

#include <ShapeKernel/Point3d.h>

#include <SceneBridge/Types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

struct RasterizeSourceSnapshot;
class Hatch3d;
class LineType3d;
class SceneResource;
class ShapePath3d;
class TextPath;

// A request for data built from the capture of sourceVersion.
struct RasterizeMeshRequest
{
    std::uint64_t sourceVersion = 0;
    float tessellationRatio = 1.0f;
    bool applyToRuntime = false;
    std::int32_t requestKind = 1; // 1: made by reRasterize
};
using RasterizeRequestCallback = std::function<void(const RasterizeMeshRequest&)>;

// The live counters of the mesh layer, read together (not one atomic snapshot).
struct MeshMemoryStats
{
    std::uint64_t meshImplAlive = 0;
    std::uint64_t rasterMeshImplAlive = 0; // of those, rasterize meshes
    std::uint64_t meshRuntimeAlive = 0;    // engine meshes made by meshes and not yet let go
    // Element counts summed over every mesh's current data, one per array of MeshConfig.
    std::uint64_t positionElements = 0;
    std::uint64_t normalElements = 0;
    std::uint64_t uvElements = 0;
    std::uint64_t colorElements = 0;
    std::uint64_t index16Elements = 0;
    std::uint64_t index32Elements = 0;

    // 4 bytes per element, 2 per 16-bit index.
    std::uint64_t meshConfigBytes() const noexcept
    {
        return 4 * (positionElements + normalElements + uvElements + colorElements + index32Elements)
               + 2 * index16Elements;
    }
};

class MeshImpl
{
public:
    // A static mesh: owns a copy of config and creates the engine mesh.
    MeshImpl(std::uint64_t id, const MeshConfig& config);
    // A rasterize mesh: no data, no engine mesh.
    explicit MeshImpl(std::uint64_t id);
    ~MeshImpl();
    MeshImpl(const MeshImpl&) = delete;
    MeshImpl& operator=(const MeshImpl&) = delete;

    std::uint64_t id = 0;
    std::string name;

    bool isRasterizeMesh() const noexcept { return m_isRasterizeMesh; }
    // The current data, empty when none.
    std::shared_ptr<OwnedMeshConfig> ownedConfig() const;
    // The source version the current data was built from; 0 for data set directly.
    std::uint64_t configVersion() const;

    // Static meshes only (ignored on a rasterize mesh).
    void setConfig(const MeshConfig& config);
    // Either kind.
    void adoptGeneratedConfig(MeshConfig& config, const geometry::Point3d& origin);
    // kind: HXR3D_ATTRIBUTE_NORMALS or HXR3D_ATTRIBUTE_UVS. Static meshes only.
    void setAttribute(std::uint8_t kind, const float* data, std::uint32_t count);
    // All zero on a rasterize mesh or without data.
    MeshConfig getConfig() const;
    // The normals or uvs of the current data; null on a rasterize mesh or without data.
    const float* getAttribute(std::uint8_t kind) const;

    // The engine mesh, empty until created.
    std::shared_ptr<hxr3d::HxrMesh> getHxrMesh() const { return m_runtimeMesh; }
    bool isValid() const noexcept { return m_runtimeMesh && !m_runtimeMesh->isNull(); }
    // The origin of the current data, kOrigin without data.
    geometry::Point3d getLocalOrigin() const;

    // Sends the current data to the engine mesh, creating it when missing; nothing without data.
    void applyMeshConfigToRuntime();

    static MeshMemoryStats memoryStats();

    // Rasterize sources: four slots (3D shape path, 3D line type, 3D hatch, text path) held only as
    // nothing, a shape path and/or a line type, a hatch alone or a text alone. Every change captures a
    // new immutable snapshot of them under a new source version; a failed capture changes nothing.
    // InvalidArgument on a static mesh, for an empty resource or another type, or a failed capture.
    ResultCode addRasterizeResource(const std::shared_ptr<SceneResource>& resource);
    // Empties that slot and captures; nothing when it is empty already.
    void removeRasterizeResource(SceneResourceType type);
    std::shared_ptr<SceneResource> getRasterizeResource(SceneResourceType type) const;
    bool isRasterizeResourceExist(SceneResourceType type) const;
    // Shape path, line type, hatch, text path: the filled ones.
    std::vector<std::shared_ptr<SceneResource>> getRasterizeResources() const;
    void setRasterizeTessellationRatio(float ratio);
    float rasterizeTessellationRatio() const;
    // Captures again and asks for data: to the callback on this thread, else kept as the one pending
    // request (the newest). NotSupported on a static mesh.
    ResultCode reRasterize(bool applyToRuntime);
    // Installs the callback; true when it was handed a pending request (outside the lock).
    bool setRasterizeRequestCallback(RasterizeRequestCallback&& callback);
    void clearRasterizeRequestCallback();

    // Rasterize meshes: the source version and snapshot of the last capture (shared lock).
    std::uint64_t getRasterizeSourceVersion() const;
    std::shared_ptr<RasterizeSourceSnapshot> getRasterizeSnapshot() const;
    // A non-null config built from the current source version becomes the prepared data; false otherwise.
    bool setPreparedConfig(std::shared_ptr<OwnedMeshConfig> config, std::uint64_t sourceVersion);
    // Uploads the prepared data through context when it was built from sourceVersion, which must be both
    // the current source version and that of the prepared data. An engine creation that answers a null
    // handle keeps nothing: the next application creates again, and answers false until one exists.
    bool applyPreparedConfigToRuntime(const hxr3d::HxrMeshWriteContext& context, std::uint64_t sourceVersion);
    // Test seam: makes snapshot current with its source version, whatever the slots hold.
    void setRasterizeSnapshotForTest(std::shared_ptr<RasterizeSourceSnapshot> snapshot);

private:
    struct RasterSources
    {
        std::shared_ptr<ShapePath3d> shapePath;
        std::shared_ptr<LineType3d> lineType;
        std::shared_ptr<Hatch3d> hatch;
        std::shared_ptr<TextPath> textPath;
    };
    // Captures sources into a new snapshot and, on success, makes them and it current with the next
    // source version. m_lock held exclusively by the caller.
    ResultCode captureLocked(const RasterSources& sources);

    // Makes config current (under the exclusive lock), moves the element counters by the difference and
    // resets the version to 0.
    void replaceConfig(std::shared_ptr<OwnedMeshConfig> config);
    void applyConfigWith(const hxr3d::HxrMeshWriteContext& context, const std::shared_ptr<OwnedMeshConfig>& config);

    std::shared_ptr<OwnedMeshConfig> m_ownedConfig; // guarded by m_lock
    std::uint64_t m_configVersion = 0; // guarded by m_lock
    std::shared_ptr<hxr3d::HxrMesh> m_runtimeMesh;
    mutable std::shared_mutex m_lock;
    std::uint64_t m_rasterSourceVersion = 0;                   // guarded by m_lock
    std::shared_ptr<RasterizeSourceSnapshot> m_rasterSnapshot; // guarded by m_lock
    RasterSources m_rasterSources;                             // guarded by m_lock
    float m_tessellationRatio = 1.0f;                          // guarded by m_lock
    RasterizeRequestCallback m_requestCallback;                // guarded by m_lock
    std::optional<RasterizeMeshRequest> m_pendingRequest;      // guarded by m_lock
    bool m_isRasterizeMesh = false;
};

} // namespace mervik::SceneBridge
