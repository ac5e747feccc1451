// The implementation behind FatlineMaterial: colour and style, mirrored into one engine fat-line
// material that setConfig makes again when it is missing.
#pragma once

#include "SceneResource/MaterialImplBase.h"

#include <SceneBridge/FatlineMaterial.h>

#include <memory>
#include <string>

namespace mervik::SceneBridge {

class FatlineMaterialImpl
{
public:
    FatlineMaterialImpl(std::uint64_t id, const FatlineMaterialConfig& config);

    std::uint64_t id = 0;
    std::string name;
    FatlineMaterialConfig config;

    bool isValid() const noexcept { return m_engine && !m_engine->isNull(); }
    const std::shared_ptr<hxr3d::HxrFatlineMaterial>& getHxrMaterial() const noexcept { return m_engine; }

    // Sends the id when the engine material has a handle, then stores it.
    bool setId(std::uint64_t newId);
    // Creates the engine material when it is missing or null, else sends colour and style.
    void setConfig(const FatlineMaterialConfig& newConfig);
    void setColor(const std::array<float, 4>& color);
    void setStyle(FatlineStyle style);

private:
    void createRuntimeMaterial();
    // Runs send(writer, handle) in a material writer of its own when the engine material has a handle.
    template <class Send>
    void sendToValid(Send send)
    {
        if (isValid())
            sendToMaterial(m_engine, send);
    }

    std::shared_ptr<hxr3d::HxrFatlineMaterial> m_engine;
};

} // namespace mervik::SceneBridge
