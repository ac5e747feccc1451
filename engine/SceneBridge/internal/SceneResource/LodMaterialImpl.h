// The implementations behind the four LOD materials. The render state lives in the config and reaches
// the engine mapped (alpha mode Mask 1, Blend 2, else 0; cull face Front 0, else 1; clockwise front
// faces true). The id is never sent.
#pragma once

#include "SceneResource/MaterialImplBase.h"

#include <SceneBridge/LodMaterial.h>

#include <memory>

namespace mervik::SceneBridge {

template <class Derived, class Config, class Wrapper>
class LodMaterialImpl : public MaterialImplBase<Derived, Config, Wrapper>
{
public:
    using MaterialImplBase<Derived, Config, Wrapper>::MaterialImplBase;

    Config& state() noexcept { return this->config; }
    const Config& state() const noexcept { return this->config; }
    static constexpr bool kAlphaReachesEngine = true;
    static std::uint8_t alphaModeCode(MaterialAlphaMode mode) noexcept
    {
        return mode == MaterialAlphaMode::Mask ? 1 : mode == MaterialAlphaMode::Blend ? 2 : 0;
    }
    static bool frontFaceFlag(MaterialFrontFace face) noexcept { return face == MaterialFrontFace::Clockwise; }
    static std::uint32_t cullFaceCode(MaterialCullFace face) noexcept
    {
        return face == MaterialCullFace::Front ? 0 : 1;
    }

    bool setId(std::uint64_t newId) noexcept
    {
        this->id = newId;
        return true;
    }

    // A new reference to the engine material (hxr3dMaterialHandleClone) for one binding; empty without
    // an engine material or with a null handle.
    std::shared_ptr<hxr3d::HxrMaterial> getRuntimeMaterial() const
    {
        if (!this->isValid())
            return nullptr;
        return std::make_shared<hxr3d::HxrMaterial>(hxr3dMaterialHandleClone(this->engine->handle()));
    }

protected:
    // The creation-time render state, in the creating writer: alpha mode, alpha, the cutoff in Mask
    // mode only, depth write, front face, cull face.
    void applyCommonBlock(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material) const
    {
        const Config& c = this->config;
        hxr3dSetMaterialAlphaMode(writer, material, alphaModeCode(c.alphaMode));
        hxr3dSetMaterialAlpha(writer, material, c.alpha);
        if (c.alphaMode == MaterialAlphaMode::Mask)
            hxr3dSetMaterialAlphaCutoff(writer, material, c.alphaCutoff);
        hxr3dSetMaterialDepthWriteEnabled(writer, material, c.depthWriteEnabled);
        hxr3dSetMaterialFrontFace(writer, material, frontFaceFlag(c.frontFace));
        this->sendCullFace(writer, material, c);
    }
};

class GaussianMaterialImpl final
    : public LodMaterialImpl<GaussianMaterialImpl, GaussianMaterialConfig, hxr3d::Hxr3dGaussianMaterial>
{
public:
    GaussianMaterialImpl(std::uint64_t id, const GaussianMaterialConfig& config);
    void setShBands(std::uint8_t bands);
};

class TileUnlitMaterialImpl final
    : public LodMaterialImpl<TileUnlitMaterialImpl, TileUnlitMaterialConfig, hxr3d::HxrTileUnlitMaterial>
{
public:
    TileUnlitMaterialImpl(std::uint64_t id, const TileUnlitMaterialConfig& config);
};

class PointCloudMaterialImpl final
    : public LodMaterialImpl<PointCloudMaterialImpl, PointCloudMaterialConfig, hxr3d::HxrPointCloudMaterial>
{
public:
    // No engine material for a kind above 6.
    PointCloudMaterialImpl(std::uint64_t id, const PointCloudMaterialConfig& config);

    void setKind(PointCloudMaterialKind kind);
    void setClampRange(const std::array<float, 3>& min, const std::array<float, 3>& max);

    // The engine's mode record for a kind (up to 6) and an elevation axis.
    static Hxr3dPointCloudVisualMode modeRecord(PointCloudMaterialKind kind, PointCloudElevationAxis axis);
    static constexpr std::uint8_t kMaxKind = 6;
};

// Alpha mode, alpha and cutoff never reach the engine; nothing of the render state is sent at creation.
class HierarchyMaterialImpl final
    : public LodMaterialImpl<HierarchyMaterialImpl, HierarchyMaterialConfig, hxr3d::HxrHierarchyMaterial>
{
public:
    // No engine material for a kind above 1.
    HierarchyMaterialImpl(std::uint64_t id, const HierarchyMaterialConfig& config);

    static constexpr bool kAlphaReachesEngine = false;
};

} // namespace mervik::SceneBridge
