/*
 * Builds and updates the engine materials behind the LOD materials. Each constructor that creates
 * an engine material opens one material writer, creates the engine object into `engine`, and then
 * pushes the render state from the stored config through that writer. Later setters write the
 * config first and then hand `send` a lambda that takes a writer and the material handle. The
 * point cloud and hierarchy constructors return before creating anything when the kind is out of
 * range, so `engine` stays empty and the setters skip the engine. The gradient texture is only set
 * when a valid texture with a sampler is configured.
 */
#include "SceneResource/LodMaterialImpl.h"

#include "SceneResource/TextureImpl.h"

#include <SceneBridge/Texture.h>

namespace mervik::SceneBridge {

namespace {

// The engine sampler of a valid gradient texture, else null.
Hxr3dTextureSamplerHandle gradientSampler(const std::shared_ptr<Texture>& texture)
{
    // A missing or invalid texture gives null, and the callers then leave the engine's texture
    // slot unset.
    if (!texture || !texture->isValid())
        return nullptr;
    return texture->impl()->getSampler()->handle();
}

} // namespace

GaussianMaterialImpl::GaussianMaterialImpl(std::uint64_t id, const GaussianMaterialConfig& config)
    : LodMaterialImpl(id, config)
{
    // One writer serves the whole constructor, so creation, the common block and the band count
    // all go through it.
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    engine = std::make_shared<hxr3d::Hxr3dGaussianMaterial>(hxr3dCreateGaussianMaterial(writer.get()));
    // This runs after `engine` is assigned because the common block needs the new material's
    // handle.
    applyCommonBlock(writer.get(), engine->handle());
    // `this->config` is the copy kept by the base class; the parameter of the same name shadows
    // it.
    hxr3dSetGaussianMaterialShBands(writer.get(), engine->handle(), this->config.shBands);
}

void GaussianMaterialImpl::setShBands(std::uint8_t bands)
{
    // The band count is stored before sending, so `state()` reports it whatever `send` does.
    config.shBands = bands;
    send([&](auto writer, auto material) { hxr3dSetGaussianMaterialShBands(writer, material, bands); });
}

TileUnlitMaterialImpl::TileUnlitMaterialImpl(std::uint64_t id, const TileUnlitMaterialConfig& config)
    : LodMaterialImpl(id, config)
{
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    engine = std::make_shared<hxr3d::HxrTileUnlitMaterial>(hxr3dCreateTileUnlitVisual(writer.get()));
    // This material gets no settings of its own, only the common render state.
    applyCommonBlock(writer.get(), engine->handle());
}

// ---- Point cloud -----------------------------------------------------------------------------------

Hxr3dPointCloudVisualMode PointCloudMaterialImpl::modeRecord(PointCloudMaterialKind kind,
                                                             PointCloudElevationAxis axis)
{
    // Value-initialised, so any field that a case leaves out (index, size, flag, subSelector) is
    // sent as 0.
    Hxr3dPointCloudVisualMode mode{};
    switch (std::uint8_t(kind)) {
    case 0:
        mode.selector = 1;
        mode.selectorArgument = 1;
        mode.subSelector = 1;
        break;
    case 1:
        mode.selector = 0;
        // The axis maps to an argument: X gives 0, Y gives 1, and any other axis gives 2.
        mode.selectorArgument = axis == PointCloudElevationAxis::X ? 0 : axis == PointCloudElevationAxis::Y ? 1 : 2;
        break;
    case 2:
    case 3:
    case 4:
    case 5: {
        // These are indexed by kind minus 2. For example, kind 5 gives index 3, size 8 and flag 1,
        // with subSelector 4.
        static constexpr std::uint32_t sizes[4] = {2, 1, 1, 8};
        const std::uint8_t index = std::uint8_t(kind) - 2;
        mode.selector = 1;
        mode.selectorArgument = 1;
        mode.subSelector = 4;
        mode.index = index;
        mode.size = sizes[index];
        mode.flag = 1;
        break;
    }
    // Callers reject kinds above kMaxKind, so only kind 6 arrives here from them.
    default: // 6
        mode.selector = 2;
        mode.selectorArgument = 1;
        break;
    }
    return mode;
}

PointCloudMaterialImpl::PointCloudMaterialImpl(std::uint64_t id, const PointCloudMaterialConfig& config)
    : LodMaterialImpl(id, config)
{
    const Hxr3dTextureSamplerHandle sampler = gradientSampler(this->config.gradientTexture);
    // For a kind above 6 the engine material is never created, so `isValid()` stays false and the
    // setters only update the config.
    if (std::uint8_t(this->config.kind) > kMaxKind)
        return;
    const Hxr3dPointCloudVisualMode mode = modeRecord(this->config.kind, this->config.elevationAxis);
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    engine = std::make_shared<hxr3d::HxrPointCloudMaterial>(hxr3dCreatePointCloudMaterial(
        writer.get(), &mode, this->config.clampMin.data(), this->config.clampMax.data()));
    // Without a gradient sampler, the point cloud material is created without a texture.
    if (sampler)
        hxr3dSetPointCloudVisualTexture(writer.get(), engine->handle(), sampler);
    applyCommonBlock(writer.get(), engine->handle());
}

void PointCloudMaterialImpl::setKind(PointCloudMaterialKind kind)
{
    // An out-of-range kind, or the kind already held, changes nothing.
    if (std::uint8_t(kind) > kMaxKind || kind == config.kind)
        return;
    // The record is built with the current elevation axis before the new kind is stored.
    const Hxr3dPointCloudVisualMode mode = modeRecord(kind, config.elevationAxis);
    config.kind = kind;
    // Without an engine material, only the config records the new kind.
    if (isValid())
        send([&](auto writer, auto material) { hxr3dSetPointCloudVisualMode(writer, material, &mode); });
}

void PointCloudMaterialImpl::setClampRange(const std::array<float, 3>& min, const std::array<float, 3>& max)
{
    config.clampMin = min;
    config.clampMax = max;
    // The range is sent from the config just stored, so the engine and `state()` agree.
    if (isValid())
        send([&](auto writer, auto material) {
            hxr3dSetPointCloudVisualClampRange(writer, material, config.clampMin.data(), config.clampMax.data());
        });
}

// ---- Hierarchy -------------------------------------------------------------------------------------

HierarchyMaterialImpl::HierarchyMaterialImpl(std::uint64_t id, const HierarchyMaterialConfig& config)
    : LodMaterialImpl(id, config)
{
    const Hxr3dTextureSamplerHandle sampler = gradientSampler(this->config.gradientTexture);
    // For a kind above 1 no engine material is created.
    if (std::uint8_t(this->config.kind) > 1)
        return;
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    engine = std::make_shared<hxr3d::HxrHierarchyMaterial>(
        hxr3dCreateHierarchyVisual(writer.get(), this->config.kind == HierarchyMaterialKind::WithVoxelBoxes));
    // Both a valid sampler and `hasGradientRange` are needed before the gradient range and texture
    // are sent.
    if (sampler && this->config.hasGradientRange)
        hxr3dSetHierarchyVisualGradientTexture(writer.get(), engine->handle(), this->config.gradientMin,
                                               this->config.gradientMax, sampler);
}

} // namespace mervik::SceneBridge
