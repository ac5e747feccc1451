// FatlineMaterial: colour and line style of fat lines. Mirrors its settings into one engine fat-line
// material; the alpha is stored but never sent. Copies share one implementation; used on the thread
// that builds and draws the scene; nothing is logged or thrown.
#pragma once

#include <SceneBridge/Object.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

class FatlineMaterialImpl;

// Line style, passed to the engine unchanged; the system uses Solid.
enum class FatlineStyle : std::uint8_t { Solid = 0 };

struct FatlineMaterialConfig
{
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f}; // red, green, blue, alpha
    FatlineStyle style = FatlineStyle::Solid;

    bool operator==(const FatlineMaterialConfig& o) const { return color == o.color && style == o.style; }
    bool operator!=(const FatlineMaterialConfig& o) const { return !(*this == o); }
};

class FatlineMaterial : public SceneResource
{
public:
    // Creates the engine material (red, green, blue and style) and tags it with the id.
    FatlineMaterial(const std::uint64_t& id, const FatlineMaterialConfig& config);
    FatlineMaterial(const FatlineMaterial&) = default;
    FatlineMaterial& operator=(const FatlineMaterial&) = default;
    ~FatlineMaterial() override;

    std::uint64_t getId() const override;
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::FatlineMaterial; }

    std::string name() const;
    void setName(const std::string& name);

    // Stores both; creates the engine material when it is missing, else sends colour and style.
    void setConfig(const FatlineMaterialConfig& config);
    FatlineMaterialConfig getConfig() const;
    // Store; sent only while the engine material exists with a non-null handle.
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;
    void setStyle(FatlineStyle style);
    FatlineStyle getStyle() const;

    // Equal ids; nothing else is compared.
    bool operator==(const FatlineMaterial& other) const;
    bool operator!=(const FatlineMaterial& other) const { return !(*this == other); }

    const std::shared_ptr<FatlineMaterialImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<FatlineMaterialImpl> m_impl;
};

} // namespace mervik::SceneBridge
