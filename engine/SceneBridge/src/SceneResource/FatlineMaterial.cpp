/*
 * Wraps a fat-line material's state in a shared implementation object that the constructor builds
 * from an id and a config. Every accessor dereferences m_impl with no null check. Setters for the
 * config, color, style and id go through implementation methods. Getters read the stored id, name
 * and config fields directly.
 */
#include <SceneBridge/FatlineMaterial.h>

#include "SceneResource/FatlineMaterialImpl.h"

namespace mervik::SceneBridge {

FatlineMaterial::FatlineMaterial(const std::uint64_t& id, const FatlineMaterialConfig& config)
    : m_impl(std::make_shared<FatlineMaterialImpl>(id, config))
{
}

FatlineMaterial::~FatlineMaterial() = default;

std::uint64_t FatlineMaterial::getId() const
{
    return m_impl->id;
}

bool FatlineMaterial::isValid() const
{
    return m_impl->isValid();
}

bool FatlineMaterial::setId(const std::uint64_t& id)
{
    return m_impl->setId(id);
}

std::string FatlineMaterial::name() const
{
    return m_impl->name;
}

void FatlineMaterial::setName(const std::string& name)
{
    m_impl->name = name;
}

void FatlineMaterial::setConfig(const FatlineMaterialConfig& config)
{
    m_impl->setConfig(config);
}

FatlineMaterialConfig FatlineMaterial::getConfig() const
{
    return m_impl->config;
}

void FatlineMaterial::setColor(const std::array<float, 4>& color)
{
    m_impl->setColor(color);
}

std::array<float, 4> FatlineMaterial::getColor() const
{
    return m_impl->config.color;
}

void FatlineMaterial::setStyle(FatlineStyle style)
{
    m_impl->setStyle(style);
}

FatlineStyle FatlineMaterial::getStyle() const
{
    return m_impl->config.style;
}

// Equality compares ids only, so two materials with the same id but different colors or styles
// compare equal.
bool FatlineMaterial::operator==(const FatlineMaterial& other) const
{
    return m_impl->id == other.m_impl->id;
}

} // namespace mervik::SceneBridge
