// Unlit and Phong materials for triangle meshes. Each mirrors its settings into one engine material,
// created in the constructor; the render state is sent only when a setter is called (the engine's
// defaults equal the initial state the getters report), and its numbers go to the engine unchanged.
#pragma once

#include <SceneBridge/RenderStateMaterial.h>

#include <array>
#include <memory>

namespace mervik::SceneBridge {

class Texture;
class UnlitMaterialImpl;
class PhongMaterialImpl;

// Callers always give the colour; the default is all zero.
struct UnlitMaterialConfig
{
    std::array<float, 4> color{}; // red, green, blue, alpha

    bool operator==(const UnlitMaterialConfig& o) const { return color == o.color; }
    bool operator!=(const UnlitMaterialConfig& o) const { return !(*this == o); }
};

// The record the engine receives at creation (32 bytes of floats); callers fill every field.
struct PhongMaterialConfig
{
    std::array<float, 3> diffuseColor{};
    std::array<float, 3> specularColor{};
    float specularStrength = 0.0f;
    float specularShininess = 0.0f;

    bool operator==(const PhongMaterialConfig& o) const
    {
        return diffuseColor == o.diffuseColor && specularColor == o.specularColor
               && specularStrength == o.specularStrength && specularShininess == o.specularShininess;
    }
    bool operator!=(const PhongMaterialConfig& o) const { return !(*this == o); }
};

class UnlitMaterial final : public RenderStateMaterial<UnlitMaterialImpl, UnlitMaterialConfig>
{
public:
    // Creates the engine material with the colour, tags it with the id and sends the colour's alpha.
    UnlitMaterial(const std::uint64_t& id, const UnlitMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::Material; }

    // Sends the colour and then its alpha, which replaces the last setAlpha in the engine (getAlpha
    // still answers the last setAlpha).
    void setConfig(const UnlitMaterialConfig& config);
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;

    // An empty pointer, or a texture without engine sampler, removes the texture from the engine material.
    void setTexture(std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> getTexture() const;
};

class PhongMaterial final : public RenderStateMaterial<PhongMaterialImpl, PhongMaterialConfig>
{
public:
    // Creates the engine material from the whole config and tags it with the id.
    PhongMaterial(const std::uint64_t& id, const PhongMaterialConfig& config);

    SceneResourceType getType() const override { return SceneResourceType::Material; }

    // Sends diffuse colour, specular colour, strength and shininess, in this order.
    void setConfig(const PhongMaterialConfig& config);
    std::array<float, 3> getDiffuseColor() const;
    void setDiffuseColor(const std::array<float, 3>& color);
    std::array<float, 3> getSpecularColor() const;
    void setSpecularColor(const std::array<float, 3>& color);
    float getSpecularStrength() const;
    void setSpecularStrength(float strength);
    float getSpecularShininess() const;
    void setSpecularShininess(float shininess);

    void setTexture(std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> getTexture() const;
};

} // namespace mervik::SceneBridge
