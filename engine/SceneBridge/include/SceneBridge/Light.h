// Lights of a 3D scene: an ambient light, and a directional light on a node of its own under the scene
// root. A light belongs to the scene whose id it is given and is created in that scene's engine scene
// at once; each change is made in a scene writer of its own. Without the scene the light is invalid and
// its setters only store. Copies share one implementation; used on the thread that builds and draws
// the scene; nothing is logged or thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <array>
#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class LightImpl;
class AmbientLightImpl;
class DirectionalLightImpl;

class Light : public SceneResource
{
public:
    Light(const Light&) = default;
    Light& operator=(const Light&) = default;
    ~Light() override;

    std::uint64_t getId() const override;
    // The light holds an engine light whose handle is not null (also after detach).
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Light; }

    std::array<float, 3> getColor() const;
    void setColor(const std::array<float, 3>& color);
    float getIntensity() const;
    void setIntensity(float intensity);

    // Removes the engine light from its scene for good; the light stays valid.
    void detach();
    // Has no effect.
    void attach(std::uint64_t target);

    const std::shared_ptr<LightImpl>& impl() const noexcept { return m_impl; }

protected:
    Light() = default;
    explicit Light(std::shared_ptr<LightImpl> impl);
    // Sends the id to the engine light, then stores it.
    bool setId(const std::uint64_t& id) override;

    std::shared_ptr<LightImpl> m_impl;
};

class AmbientLight final : public Light
{
public:
    AmbientLight(const std::uint64_t& id, const std::uint64_t& sceneId, const std::array<float, 3>& color);

    // Equal ids.
    bool operator==(const AmbientLight& other) const { return getId() == other.getId(); }
    bool operator!=(const AmbientLight& other) const { return !(*this == other); }

private:
    AmbientLight(std::shared_ptr<AmbientLightImpl> impl);

    std::shared_ptr<AmbientLightImpl> m_ambient;
};

// Shines in the engine's default direction for an untransformed node (along the node's local -Z).
class DirectionalLight final : public Light
{
public:
    DirectionalLight(const std::uint64_t& id, const std::uint64_t& sceneId, const std::array<float, 3>& color);

    bool operator==(const DirectionalLight& other) const { return getId() == other.getId(); }
    bool operator!=(const DirectionalLight& other) const { return !(*this == other); }

private:
    DirectionalLight(std::shared_ptr<DirectionalLightImpl> impl);

    std::shared_ptr<DirectionalLightImpl> m_directional;
};

} // namespace mervik::SceneBridge
