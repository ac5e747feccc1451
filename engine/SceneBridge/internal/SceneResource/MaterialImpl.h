// The implementations behind UnlitMaterial and PhongMaterial: the config, the render-state record and
// the texture, mirrored into one engine material created in the constructor. Render-state numbers go
// to the engine unchanged.
#pragma once

#include "SceneResource/MaterialImplBase.h"

#include <SceneBridge/Material.h>

#include <memory>

namespace mervik::SceneBridge {

class Texture;

// The common part of unlit and Phong materials.
template <class Derived, class Config, class Wrapper>
class SurfaceMaterialImpl : public MaterialImplBase<Derived, Config, Wrapper>
{
public:
    using MaterialImplBase<Derived, Config, Wrapper>::MaterialImplBase;

    MaterialRenderState renderState;
    std::shared_ptr<Texture> texture;

    MaterialRenderState& state() noexcept { return renderState; }
    const MaterialRenderState& state() const noexcept { return renderState; }
    static constexpr bool kAlphaReachesEngine = true;
    static std::uint8_t alphaModeCode(MaterialAlphaMode mode) noexcept { return std::uint8_t(mode); }
    static bool frontFaceFlag(MaterialFrontFace face) noexcept { return std::int32_t(face) != 0; }
    static std::uint32_t cullFaceCode(MaterialCullFace face) noexcept { return std::uint32_t(face); }

    // Sends the id to the engine material, then stores it.
    bool setId(std::uint64_t newId);
    // Stores the texture and sends its engine sampler (null for none or a texture without one).
    void setTexture(std::shared_ptr<Texture> newTexture);

protected:
    // Creates the engine material with create(writer), tags it with the id and runs more(writer,
    // handle), all in one material writer.
    template <class Create, class More>
    void createEngineMaterial(Create create, More more);
};

class UnlitMaterialImpl final
    : public SurfaceMaterialImpl<UnlitMaterialImpl, UnlitMaterialConfig, hxr3d::HxrUnlitMaterial>
{
public:
    UnlitMaterialImpl(std::uint64_t id, const UnlitMaterialConfig& config);

    // Sends the colour, then its alpha.
    void setConfig(const UnlitMaterialConfig& newConfig);
    static void sendTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                            Hxr3dTextureSamplerHandle sampler);
};

class PhongMaterialImpl final
    : public SurfaceMaterialImpl<PhongMaterialImpl, PhongMaterialConfig, hxr3d::HxrPhongMaterial>
{
public:
    PhongMaterialImpl(std::uint64_t id, const PhongMaterialConfig& config);

    // Sends diffuse colour, specular colour, strength and shininess, in this order.
    void setConfig(const PhongMaterialConfig& newConfig);
    void setDiffuseColor(const std::array<float, 3>& color);
    void setSpecularColor(const std::array<float, 3>& color);
    void setSpecularStrength(float strength);
    void setSpecularShininess(float shininess);
    static void sendTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                            Hxr3dTextureSamplerHandle sampler);
};

} // namespace mervik::SceneBridge
