// The implementations behind the lights. A light finds its engine scene by scene id in
// SceneRuntimeRegistry at each change and makes the change in a scene writer of its own; without the
// scene nothing is sent. The base's engine light is a second reference to the derived kind's light.
// Used on the thread that builds and draws the scene; no locking.
#pragma once

#include "Hexar/Hxr3dObjects.h"

#include <array>
#include <cstdint>
#include <memory>

namespace mervik::SceneBridge {

class LightImpl
{
public:
    LightImpl(std::uint64_t id, std::uint64_t sceneId, const std::array<float, 3>& color)
        : id(id), sceneId(sceneId), color(color)
    {
    }
    virtual ~LightImpl();
    LightImpl(const LightImpl&) = delete;
    LightImpl& operator=(const LightImpl&) = delete;

    std::uint64_t id = 0;
    std::uint64_t sceneId = 0;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    std::shared_ptr<hxr3d::HxrLight> engineLight; // empty until created

    bool isValid() const noexcept { return engineLight && !engineLight->isNull(); }

    // Store first, then send when the scene is found and the engine light exists.
    void setColor(const std::array<float, 3>& newColor);
    void setIntensity(float newIntensity);
    // Sends the id, then stores it.
    void setId(std::uint64_t newId);
    // Removes the engine light from its scene; the light keeps its references.
    void detach();

protected:
    // Runs write(writer, scene) in a scene writer opened for it on the light's engine scene; false,
    // nothing called, without that scene.
    template <class Write>
    bool writeToScene(Write&& write) const;
    // Sends the business id and keeps a second reference of the made light as the base's engine light.
    void adoptEngineLight(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle made);
    // Runs write(writer, light) for an existing engine light in its scene.
    template <class Write>
    void writeToLight(Write&& write) const;
};

class AmbientLightImpl final : public LightImpl
{
public:
    AmbientLightImpl(std::uint64_t id, std::uint64_t sceneId, const std::array<float, 3>& color);

    std::shared_ptr<hxr3d::HxrAmbientLight> ambientLight;
};

// The light hangs on a child node of the scene root, tagged with the light's id and never transformed.
class DirectionalLightImpl final : public LightImpl
{
public:
    DirectionalLightImpl(std::uint64_t id, std::uint64_t sceneId, const std::array<float, 3>& color);

    std::shared_ptr<hxr3d::HxrDirectionalLight> directionalLight;
    std::shared_ptr<hxr3d::HxrNode> node;
};

} // namespace mervik::SceneBridge
