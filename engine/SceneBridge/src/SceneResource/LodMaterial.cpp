/*
 * Equality operators for the level-of-detail material configs, plus handle classes for point
 * cloud, Gaussian, hierarchy and tile unlit materials. Each handle passes a freshly built
 * implementation to RenderStateMaterial. Getters then read config fields straight from m_impl.
 * setAutoClampRange writes its field directly, while the other setters go through implementation
 * methods. The four operators share one helper for the render-state fields these configs have in
 * common and add their own fields on top.
 */
#include <SceneBridge/LodMaterial.h>

#include "SceneResource/LodMaterialImpl.h"

namespace mervik::SceneBridge {

namespace {

// The common block of two configs, floats under ==.
template <class A>
bool sameCommonBlock(const A& a, const A& b)
{
    // As a template it works for any config type that has these seven fields; a type missing one
    // fails to compile at the call.
    return a.alphaMode == b.alphaMode && a.alpha == b.alpha && a.alphaCutoff == b.alphaCutoff
           && a.depthWriteEnabled == b.depthWriteEnabled && a.frontFace == b.frontFace
           && a.cullFaceEnabled == b.cullFaceEnabled && a.cullFace == b.cullFace;
}

} // namespace

bool GaussianMaterialConfig::operator==(const GaussianMaterialConfig& o) const
{
    return sameCommonBlock(*this, o) && shBands == o.shBands;
}

bool TileUnlitMaterialConfig::operator==(const TileUnlitMaterialConfig& o) const
{
    return sameCommonBlock(*this, o);
}

bool PointCloudMaterialConfig::operator==(const PointCloudMaterialConfig& o) const
{
    // kind is compared first, so configs of different kinds stop early. gradientTexture compares
    // shared pointers, so two distinct textures with identical contents make the configs unequal.
    return kind == o.kind && sameCommonBlock(*this, o) && elevationAxis == o.elevationAxis
           && autoClampRange == o.autoClampRange && clampMin == o.clampMin && clampMax == o.clampMax
           && gradientTexture == o.gradientTexture;
}

bool HierarchyMaterialConfig::operator==(const HierarchyMaterialConfig& o) const
{
    // gradientMin and gradientMax take part even when hasGradientRange is false, so leftover range
    // values still make configs unequal.
    return kind == o.kind && sameCommonBlock(*this, o) && hasGradientRange == o.hasGradientRange
           && gradientMin == o.gradientMin && gradientMax == o.gradientMax && gradientTexture == o.gradientTexture;
}

// ---- Point cloud -----------------------------------------------------------------------------------

PointCloudMaterial::PointCloudMaterial(const std::uint64_t& id, const PointCloudMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<PointCloudMaterialImpl>(id, config))
{
}

PointCloudMaterialKind PointCloudMaterial::getKind() const
{
    return m_impl->config.kind;
}

void PointCloudMaterial::setKind(PointCloudMaterialKind kind)
{
    m_impl->setKind(kind);
}

PointCloudElevationAxis PointCloudMaterial::getElevationAxis() const
{
    return m_impl->config.elevationAxis;
}

bool PointCloudMaterial::getAutoClampRange() const
{
    return m_impl->config.autoClampRange;
}

void PointCloudMaterial::setAutoClampRange(bool automatic)
{
    // Writes the flag directly, bypassing the implementation methods that setKind and
    // setClampRange go through.
    m_impl->config.autoClampRange = automatic;
}

void PointCloudMaterial::setClampRange(const std::array<float, 3>& min, const std::array<float, 3>& max)
{
    m_impl->setClampRange(min, max);
}

std::array<float, 3> PointCloudMaterial::getClampMin() const
{
    return m_impl->config.clampMin;
}

std::array<float, 3> PointCloudMaterial::getClampMax() const
{
    return m_impl->config.clampMax;
}

std::shared_ptr<Texture> PointCloudMaterial::getGradientTexture() const
{
    return m_impl->config.gradientTexture;
}

// ---- Gaussian --------------------------------------------------------------------------------------

GaussianMaterial::GaussianMaterial(const std::uint64_t& id, const GaussianMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<GaussianMaterialImpl>(id, config))
{
}

std::uint8_t GaussianMaterial::getShBands() const
{
    return m_impl->config.shBands;
}

void GaussianMaterial::setShBands(std::uint8_t bands)
{
    // Goes through the implementation rather than writing config.shBands, so any handling the
    // implementation applies to the value takes effect.
    m_impl->setShBands(bands);
}

// ---- Hierarchy -------------------------------------------------------------------------------------

HierarchyMaterial::HierarchyMaterial(const std::uint64_t& id, const HierarchyMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<HierarchyMaterialImpl>(id, config))
{
}

HierarchyMaterialKind HierarchyMaterial::getKind() const
{
    return m_impl->config.kind;
}

bool HierarchyMaterial::hasGradientRange() const
{
    return m_impl->config.hasGradientRange;
}

float HierarchyMaterial::getGradientMin() const
{
    return m_impl->config.gradientMin;
}

float HierarchyMaterial::getGradientMax() const
{
    return m_impl->config.gradientMax;
}

std::shared_ptr<Texture> HierarchyMaterial::getGradientTexture() const
{
    return m_impl->config.gradientTexture;
}

// ---- Tile unlit ------------------------------------------------------------------------------------

TileUnlitMaterial::TileUnlitMaterial(const std::uint64_t& id, const TileUnlitMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<TileUnlitMaterialImpl>(id, config))
{
}

} // namespace mervik::SceneBridge
