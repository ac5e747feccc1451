/*
 * Unlit and Phong material handles. Each builds its implementation from an id and a config and
 * passes it to RenderStateMaterial. Getters read the stored config fields or the texture pointer
 * directly, while setters go through implementation methods.
 */
#include <SceneBridge/Material.h>

#include "SceneResource/MaterialImpl.h"

namespace mervik::SceneBridge {

// ---- Unlit -----------------------------------------------------------------------------------------

UnlitMaterial::UnlitMaterial(const std::uint64_t& id, const UnlitMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<UnlitMaterialImpl>(id, config))
{
}

void UnlitMaterial::setConfig(const UnlitMaterialConfig& config)
{
    m_impl->setConfig(config);
}

void UnlitMaterial::setColor(const std::array<float, 4>& color)
{
    // Builds a whole new config from the color alone, so any other fields of UnlitMaterialConfig
    // return to their default member values instead of keeping their current ones.
    m_impl->setConfig(UnlitMaterialConfig{color});
}

std::array<float, 4> UnlitMaterial::getColor() const
{
    return m_impl->config.color;
}

void UnlitMaterial::setTexture(std::shared_ptr<Texture> texture)
{
    // The material shares the texture object with the caller, so later changes to that texture
    // show through it.
    m_impl->setTexture(std::move(texture));
}

std::shared_ptr<Texture> UnlitMaterial::getTexture() const
{
    return m_impl->texture;
}

// ---- Phong -----------------------------------------------------------------------------------------

PhongMaterial::PhongMaterial(const std::uint64_t& id, const PhongMaterialConfig& config)
    : RenderStateMaterial(std::make_shared<PhongMaterialImpl>(id, config))
{
}

void PhongMaterial::setConfig(const PhongMaterialConfig& config)
{
    m_impl->setConfig(config);
}

std::array<float, 3> PhongMaterial::getDiffuseColor() const
{
    return m_impl->config.diffuseColor;
}

void PhongMaterial::setDiffuseColor(const std::array<float, 3>& color)
{
    m_impl->setDiffuseColor(color);
}

std::array<float, 3> PhongMaterial::getSpecularColor() const
{
    return m_impl->config.specularColor;
}

void PhongMaterial::setSpecularColor(const std::array<float, 3>& color)
{
    m_impl->setSpecularColor(color);
}

float PhongMaterial::getSpecularStrength() const
{
    return m_impl->config.specularStrength;
}

void PhongMaterial::setSpecularStrength(float strength)
{
    m_impl->setSpecularStrength(strength);
}

float PhongMaterial::getSpecularShininess() const
{
    return m_impl->config.specularShininess;
}

void PhongMaterial::setSpecularShininess(float shininess)
{
    m_impl->setSpecularShininess(shininess);
}

void PhongMaterial::setTexture(std::shared_ptr<Texture> texture)
{
    // As in the unlit case, the texture object is shared with the caller.
    m_impl->setTexture(std::move(texture));
}

std::shared_ptr<Texture> PhongMaterial::getTexture() const
{
    return m_impl->texture;
}

} // namespace mervik::SceneBridge
