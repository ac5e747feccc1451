// The materials of streamed LOD meshes: point clouds, Gaussian splats, the hierarchy visual and
// unlit tiles. Each keeps its settings in its config and mirrors them into one engine material made in
// the constructor. Their render state reaches the engine mapped: alpha mode Mask 1, Blend 2, any other
// 0; cull face Front 0, any other 1; front face true only for Clockwise. The id is never sent.
#pragma once

#include <SceneBridge/RenderStateMaterial.h>

#include <array>
#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class Texture;
class PointCloudMaterialImpl;
class GaussianMaterialImpl;
class HierarchyMaterialImpl;
class TileUnlitMaterialImpl;

// How a point cloud is coloured; values above 6 make no engine material.
enum class PointCloudMaterialKind : std::uint8_t {
    PointColor = 0,  // each point's own colour
    Elevation = 1,   // a colour ramp over the elevation along elevationAxis
    Attribute0 = 2,  // a colour ramp over custom attribute 0 to 3
    Attribute1 = 3,
    Attribute2 = 4,
    Attribute3 = 5,
    FlatColor = 6,
};

enum class PointCloudElevationAxis : std::uint8_t { X = 0, Y = 1, Z = 2 };

// Values above 1 make no engine material.
enum class HierarchyMaterialKind : std::uint8_t {
    Plain = 0,
    WithVoxelBoxes = 1, // each voxel's box drawn as well
};

struct GaussianMaterialConfig
{
    MaterialAlphaMode alphaMode = MaterialAlphaMode::Opaque;
    float alpha = 1.0f;
    float alphaCutoff = 0.5f; // used in Mask mode only
    bool depthWriteEnabled = true;
    MaterialFrontFace frontFace = MaterialFrontFace::CounterClockwise;
    bool cullFaceEnabled = false;
    MaterialCullFace cullFace = MaterialCullFace::Back;
    std::uint8_t shBands = 0; // spherical-harmonics degree the engine evaluates, 0 to 3 in practice

    bool operator==(const GaussianMaterialConfig& o) const;
    bool operator!=(const GaussianMaterialConfig& o) const { return !(*this == o); }
};

struct TileUnlitMaterialConfig
{
    MaterialAlphaMode alphaMode = MaterialAlphaMode::Opaque;
    float alpha = 1.0f;
    float alphaCutoff = 0.5f;
    bool depthWriteEnabled = true;
    MaterialFrontFace frontFace = MaterialFrontFace::CounterClockwise;
    bool cullFaceEnabled = false;
    MaterialCullFace cullFace = MaterialCullFace::Back;

    bool operator==(const TileUnlitMaterialConfig& o) const;
    bool operator!=(const TileUnlitMaterialConfig& o) const { return !(*this == o); }
};

struct PointCloudMaterialConfig
{
    PointCloudMaterialKind kind = PointCloudMaterialKind::PointColor;
    MaterialAlphaMode alphaMode = MaterialAlphaMode::Opaque;
    float alpha = 1.0f;
    float alphaCutoff = 0.5f;
    bool depthWriteEnabled = true;
    MaterialFrontFace frontFace = MaterialFrontFace::CounterClockwise;
    bool cullFaceEnabled = false;
    MaterialCullFace cullFace = MaterialCullFace::Back;
    PointCloudElevationAxis elevationAxis = PointCloudElevationAxis::Z;
    // The colour ramp's range may be replaced from the data (the LOD runtime does so and clears it);
    // the material only stores it.
    bool autoClampRange = true;
    std::array<float, 3> clampMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> clampMax{1.0f, 1.0f, 1.0f};
    // The colour ramp, read once at creation; compared by pointer.
    std::shared_ptr<Texture> gradientTexture;

    bool operator==(const PointCloudMaterialConfig& o) const;
    bool operator!=(const PointCloudMaterialConfig& o) const { return !(*this == o); }
};

struct HierarchyMaterialConfig
{
    HierarchyMaterialKind kind = HierarchyMaterialKind::Plain;
    MaterialAlphaMode alphaMode = MaterialAlphaMode::Opaque;
    float alpha = 1.0f;
    float alphaCutoff = 0.5f;
    bool depthWriteEnabled = true;
    MaterialFrontFace frontFace = MaterialFrontFace::CounterClockwise;
    bool cullFaceEnabled = false;
    MaterialCullFace cullFace = MaterialCullFace::Back;
    bool hasGradientRange = false;
    float gradientMin = 0.0f;
    float gradientMax = 1.0f;
    // Read once at creation, and only with a gradient range; compared by pointer.
    std::shared_ptr<Texture> gradientTexture;

    bool operator==(const HierarchyMaterialConfig& o) const;
    bool operator!=(const HierarchyMaterialConfig& o) const { return !(*this == o); }
};

class PointCloudMaterial final : public RenderStateMaterial<PointCloudMaterialImpl, PointCloudMaterialConfig>
{
public:
    // A kind above 6 gives an invalid material whose setters only store.
    PointCloudMaterial(const std::uint64_t& id, const PointCloudMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::LodMaterial; }

    PointCloudMaterialKind getKind() const;
    // Ignored for a kind above 6 or the stored kind; sent only to an engine material with a handle.
    void setKind(PointCloudMaterialKind kind);
    PointCloudElevationAxis getElevationAxis() const;
    bool getAutoClampRange() const;
    void setAutoClampRange(bool automatic); // stored only
    void setClampRange(const std::array<float, 3>& min, const std::array<float, 3>& max);
    std::array<float, 3> getClampMin() const;
    std::array<float, 3> getClampMax() const;
    std::shared_ptr<Texture> getGradientTexture() const;
};

class GaussianMaterial final : public RenderStateMaterial<GaussianMaterialImpl, GaussianMaterialConfig>
{
public:
    GaussianMaterial(const std::uint64_t& id, const GaussianMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::LodMaterial; }

    std::uint8_t getShBands() const;
    // Sent unchanged.
    void setShBands(std::uint8_t bands);
};

// Alpha mode, alpha and cutoff are stored only: they never reach the engine for this material.
class HierarchyMaterial final : public RenderStateMaterial<HierarchyMaterialImpl, HierarchyMaterialConfig>
{
public:
    // A kind above 1 gives an invalid material whose setters only store.
    HierarchyMaterial(const std::uint64_t& id, const HierarchyMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::LodMaterial; }

    HierarchyMaterialKind getKind() const;
    bool hasGradientRange() const;
    float getGradientMin() const;
    float getGradientMax() const;
    std::shared_ptr<Texture> getGradientTexture() const;
};

class TileUnlitMaterial final : public RenderStateMaterial<TileUnlitMaterialImpl, TileUnlitMaterialConfig>
{
public:
    TileUnlitMaterial(const std::uint64_t& id, const TileUnlitMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::LodMaterial; }
};

} // namespace mervik::SceneBridge
