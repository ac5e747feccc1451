/*
 * Light handles over shared implementation objects. The ambient and directional subclasses keep a
 * second, typed pointer to the same implementation alongside the base one. Every base accessor
 * tolerates a null implementation: getters return id 0, white and an intensity of 1.0, and setters
 * do nothing.
 */
#include <SceneBridge/Light.h>

#include "SceneResource/LightImpl.h"

namespace mervik::SceneBridge {

Light::Light(std::shared_ptr<LightImpl> impl) : m_impl(std::move(impl)) {}

Light::~Light() = default;

std::uint64_t Light::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool Light::isValid() const
{
    return m_impl && m_impl->isValid();
}

bool Light::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    // Reports success whenever an implementation exists, whatever the implementation's setter does
    // with the id.
    m_impl->setId(id);
    return true;
}

std::array<float, 3> Light::getColor() const
{
    return m_impl ? m_impl->color : std::array<float, 3>{1.0f, 1.0f, 1.0f};
}

void Light::setColor(const std::array<float, 3>& color)
{
    if (m_impl)
        m_impl->setColor(color);
}

float Light::getIntensity() const
{
    return m_impl ? m_impl->intensity : 1.0f;
}

void Light::setIntensity(float intensity)
{
    if (m_impl)
        m_impl->setIntensity(intensity);
}

void Light::detach()
{
    if (m_impl)
        m_impl->detach();
}

void Light::attach(std::uint64_t)
{
    // What a light would attach to is not settled; the call changes nothing.
}

AmbientLight::AmbientLight(const std::uint64_t& id, const std::uint64_t& sceneId, const std::array<float, 3>& color)
    : AmbientLight(std::make_shared<AmbientLightImpl>(id, sceneId, color))
{
}

// The base is initialized first from a copy of impl, and only then is impl moved into m_ambient,
// so both pointers refer to the same object.
AmbientLight::AmbientLight(std::shared_ptr<AmbientLightImpl> impl) : Light(impl), m_ambient(std::move(impl)) {}

DirectionalLight::DirectionalLight(const std::uint64_t& id, const std::uint64_t& sceneId,
                                   const std::array<float, 3>& color)
    : DirectionalLight(std::make_shared<DirectionalLightImpl>(id, sceneId, color))
{
}

// Same order as the ambient case: the base takes a copy before impl is moved into m_directional.
DirectionalLight::DirectionalLight(std::shared_ptr<DirectionalLightImpl> impl)
    : Light(impl), m_directional(std::move(impl))
{
}

} // namespace mervik::SceneBridge
