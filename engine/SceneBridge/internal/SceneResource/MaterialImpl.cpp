/*
 * Implements the shared surface-material methods and the unlit and Phong specialisations declared
 * in MaterialImpl.h. Each constructor lets the base store the id and config, then calls
 * createEngineMaterial, which makes the engine material in one writer, tags it with the id and
 * runs any extra setup the kind needs. Setters store the new config field or texture first and
 * then push the matching engine call through send, which opens a fresh writer and does nothing
 * when no engine material was made. The explicit instantiations below generate the template
 * methods for both kinds, because their definitions exist only in this file.
 */
#include "SceneResource/MaterialImpl.h"

#include "SceneResource/TextureImpl.h"

#include <SceneBridge/Texture.h>

namespace mervik::SceneBridge {

namespace {

// The engine sampler of a texture, null for none or a texture without one.
Hxr3dTextureSamplerHandle samplerOf(const std::shared_ptr<Texture>& texture)
{
    // Each link is checked in turn because the texture, its implementation or its sampler may be
    // absent; any gap yields null, so setTexture still sends a null sampler rather than skipping
    // the call.
    if (!texture || !texture->impl() || !texture->impl()->getSampler())
        return nullptr;
    return texture->impl()->getSampler()->handle();
}

} // namespace

template <class Derived, class Config, class Wrapper>
bool SurfaceMaterialImpl<Derived, Config, Wrapper>::setId(std::uint64_t newId)
{
    // The engine is told first and the member updated after; the call returns true in every case,
    // including when no engine material exists and send does nothing.
    this->send([&](auto writer, auto material) { hxr3dSetMaterialBusinessId(writer, material, newId); });
    this->id = newId;
    return true;
}

template <class Derived, class Config, class Wrapper>
void SurfaceMaterialImpl<Derived, Config, Wrapper>::setTexture(std::shared_ptr<Texture> newTexture)
{
    // The shared texture is held by the material, and its sampler is looked up from the stored
    // pointer after the move.
    texture = std::move(newTexture);
    const Hxr3dTextureSamplerHandle sampler = samplerOf(texture);
    // Derived::sendTexture picks the unlit or Phong sampler setter at compile time.
    this->send([&](auto writer, auto material) { Derived::sendTexture(writer, material, sampler); });
}

template <class Derived, class Config, class Wrapper>
template <class Create, class More>
void SurfaceMaterialImpl<Derived, Config, Wrapper>::createEngineMaterial(Create create, More more)
{
    // One writer serves creation, id tagging and the extra setup; UniqueHandle destroys it when
    // this function returns.
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    // The wrapper is made even for a null handle, so engine is never empty after this; isValid
    // then reports false through isNull, while later sends still run with the null handle.
    this->engine = std::make_shared<Wrapper>(create(writer.get())); // kept even when null
    // The engine material gets the id given to the constructor; setId retags it later.
    hxr3dSetMaterialBusinessId(writer.get(), this->engine->handle(), this->id);
    more(writer.get(), this->engine->handle());
}

// Both material kinds need these instantiations, since callers only see the declarations in the
// header.
template class SurfaceMaterialImpl<UnlitMaterialImpl, UnlitMaterialConfig, hxr3d::HxrUnlitMaterial>;
template class SurfaceMaterialImpl<PhongMaterialImpl, PhongMaterialConfig, hxr3d::HxrPhongMaterial>;

// ---- Unlit -----------------------------------------------------------------------------------------

UnlitMaterialImpl::UnlitMaterialImpl(std::uint64_t id, const UnlitMaterialConfig& config)
    : SurfaceMaterialImpl(id, config)
{
    // this->config is the copy stored by the base, not the constructor parameter of the same name;
    // the first three colour components go to creation and the fourth is sent as alpha in the
    // extra step.
    createEngineMaterial([&](Hxr3dMaterialWriterHandle w) { return hxr3dCreateUnlitMaterial(w, this->config.color.data()); },
                         [&](Hxr3dMaterialWriterHandle w, Hxr3dMaterialHandle m) {
                             hxr3dSetMaterialAlpha(w, m, this->config.color[3]);
                         });
}

void UnlitMaterialImpl::setConfig(const UnlitMaterialConfig& newConfig)
{
    // The config is stored before the send, so the lambda reads the new values from the member.
    config = newConfig;
    send([&](auto writer, auto material) {
        hxr3dSetUnlitMaterialColor(writer, material, config.color.data());
        hxr3dSetMaterialAlpha(writer, material, config.color[3]);
    });
}

void UnlitMaterialImpl::sendTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                    Hxr3dTextureSamplerHandle sampler)
{
    hxr3dSetUnlitMaterialTextureSampler(writer, material, sampler);
}

// ---- Phong -----------------------------------------------------------------------------------------

namespace {

Hxr3dPhongConfig engineConfig(const PhongMaterialConfig& c)
{
    // Only the first three components of each colour are copied; the initialiser order must match
    // the field order of Hxr3dPhongConfig: diffuse, specular, strength, shininess.
    return Hxr3dPhongConfig{{c.diffuseColor[0], c.diffuseColor[1], c.diffuseColor[2]},
                            {c.specularColor[0], c.specularColor[1], c.specularColor[2]},
                            c.specularStrength,
                            c.specularShininess};
}

} // namespace

PhongMaterialImpl::PhongMaterialImpl(std::uint64_t id, const PhongMaterialConfig& config)
    : SurfaceMaterialImpl(id, config)
{
    // The record lives on this stack frame until createEngineMaterial returns, so the pointer
    // handed to hxr3dCreatePhongMaterial stays valid for the call; Phong needs no extra step,
    // hence the empty second lambda.
    const Hxr3dPhongConfig record = engineConfig(this->config);
    createEngineMaterial([&](Hxr3dMaterialWriterHandle w) { return hxr3dCreatePhongMaterial(w, &record); },
                         [](Hxr3dMaterialWriterHandle, Hxr3dMaterialHandle) {});
}

void PhongMaterialImpl::setConfig(const PhongMaterialConfig& newConfig)
{
    config = newConfig;
    send([&](auto writer, auto material) {
        hxr3dSetPhongMaterialDiffuseColor(writer, material, config.diffuseColor.data());
        hxr3dSetPhongMaterialSpecularColor(writer, material, config.specularColor.data());
        hxr3dSetPhongMaterialSpecularStrength(writer, material, config.specularStrength);
        hxr3dSetPhongMaterialSpecularShininess(writer, material, config.specularShininess);
    });
}

void PhongMaterialImpl::setDiffuseColor(const std::array<float, 3>& color)
{
    // Each single-field setter updates only its config field and sends only that field, leaving
    // the others on the engine as they were.
    config.diffuseColor = color;
    send([&](auto writer, auto material) { hxr3dSetPhongMaterialDiffuseColor(writer, material, color.data()); });
}

void PhongMaterialImpl::setSpecularColor(const std::array<float, 3>& color)
{
    config.specularColor = color;
    send([&](auto writer, auto material) { hxr3dSetPhongMaterialSpecularColor(writer, material, color.data()); });
}

void PhongMaterialImpl::setSpecularStrength(float strength)
{
    config.specularStrength = strength;
    send([&](auto writer, auto material) { hxr3dSetPhongMaterialSpecularStrength(writer, material, strength); });
}

void PhongMaterialImpl::setSpecularShininess(float shininess)
{
    config.specularShininess = shininess;
    send([&](auto writer, auto material) { hxr3dSetPhongMaterialSpecularShininess(writer, material, shininess); });
}

void PhongMaterialImpl::sendTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                    Hxr3dTextureSamplerHandle sampler)
{
    hxr3dSetPhongMaterialTextureSampler(writer, material, sampler);
}

} // namespace mervik::SceneBridge
