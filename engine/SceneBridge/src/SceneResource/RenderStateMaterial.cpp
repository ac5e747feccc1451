/*
 * Defines one template that wraps a shared material implementation and forwards id, name, config
 * and render-state access to it: alpha mode, alpha value, alpha cutoff, depth write, front face
 * and cull face. None of the methods checks m_impl for null, so every instance must be built with
 * a non-null impl. Copies that share an impl see each other's changes. The explicit instantiations
 * at the end are the only Impl/Config pairs this file compiles, so any other pairing will not link
 * against it.
 */
#include <SceneBridge/RenderStateMaterial.h>

#include "SceneResource/LodMaterialImpl.h"
#include "SceneResource/MaterialImpl.h"

namespace mervik::SceneBridge {

// Takes the impl by value and moves it in; anyone else holding the same pointer keeps sharing the
// state.
template <class Impl, class Config>
RenderStateMaterial<Impl, Config>::RenderStateMaterial(std::shared_ptr<Impl> impl) : m_impl(std::move(impl))
{
}

template <class Impl, class Config>
RenderStateMaterial<Impl, Config>::~RenderStateMaterial() = default;

template <class Impl, class Config>
std::uint64_t RenderStateMaterial<Impl, Config>::getId() const
{
    return m_impl->id;
}

template <class Impl, class Config>
bool RenderStateMaterial<Impl, Config>::isValid() const
{
    return m_impl->isValid();
}

template <class Impl, class Config>
bool RenderStateMaterial<Impl, Config>::setId(const std::uint64_t& id)
{
    // The impl decides whether the id is accepted, unlike Mesh, where the only failure is a
    // missing impl.
    return m_impl->setId(id);
}

template <class Impl, class Config>
std::string RenderStateMaterial<Impl, Config>::name() const
{
    return m_impl->name;
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setName(const std::string& name)
{
    m_impl->name = name;
}

template <class Impl, class Config>
Config RenderStateMaterial<Impl, Config>::getConfig() const
{
    // Returns a copy, so editing the result does not change the material until a setter is called.
    return m_impl->config;
}

template <class Impl, class Config>
MaterialAlphaMode RenderStateMaterial<Impl, Config>::getAlphaMode() const
{
    return m_impl->getAlphaMode();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setAlphaMode(MaterialAlphaMode mode)
{
    m_impl->setAlphaMode(mode);
}

template <class Impl, class Config>
float RenderStateMaterial<Impl, Config>::getAlpha() const
{
    return m_impl->getAlpha();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setAlpha(float alpha)
{
    m_impl->setAlpha(alpha);
}

template <class Impl, class Config>
float RenderStateMaterial<Impl, Config>::getAlphaCutoff() const
{
    return m_impl->getAlphaCutoff();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setAlphaCutoff(float cutoff)
{
    m_impl->setAlphaCutoff(cutoff);
}

template <class Impl, class Config>
bool RenderStateMaterial<Impl, Config>::getDepthWriteEnabled() const
{
    return m_impl->getDepthWriteEnabled();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setDepthWriteEnabled(bool enabled)
{
    m_impl->setDepthWriteEnabled(enabled);
}

template <class Impl, class Config>
MaterialFrontFace RenderStateMaterial<Impl, Config>::getFrontFace() const
{
    return m_impl->getFrontFace();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setFrontFace(MaterialFrontFace face)
{
    m_impl->setFrontFace(face);
}

template <class Impl, class Config>
const MaterialCullFace* RenderStateMaterial<Impl, Config>::getCullFace() const
{
    return m_impl->getCullFace();
}

template <class Impl, class Config>
void RenderStateMaterial<Impl, Config>::setCullFace(const MaterialCullFace* face)
{
    m_impl->setCullFace(face);
}

// Equality covers only id, name and config; render-state settings count only as far as the config
// holds them.
template <class Impl, class Config>
bool RenderStateMaterial<Impl, Config>::operator==(const RenderStateMaterial& other) const
{
    // No shortcut for a shared implementation: a NaN in the config makes a material unequal even to itself.
    return m_impl->id == other.m_impl->id && m_impl->name == other.m_impl->name
           && m_impl->config == other.m_impl->config;
}

// Explicit instantiation emits every member above for each material kind listed here.
template class RenderStateMaterial<UnlitMaterialImpl, UnlitMaterialConfig>;
template class RenderStateMaterial<PhongMaterialImpl, PhongMaterialConfig>;
template class RenderStateMaterial<PointCloudMaterialImpl, PointCloudMaterialConfig>;
template class RenderStateMaterial<GaussianMaterialImpl, GaussianMaterialConfig>;
template class RenderStateMaterial<HierarchyMaterialImpl, HierarchyMaterialConfig>;
template class RenderStateMaterial<TileUnlitMaterialImpl, TileUnlitMaterialConfig>;

} // namespace mervik::SceneBridge
