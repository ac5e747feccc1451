/*
 * Keeps a fat-line material's id and config and mirrors them into one engine material. The
 * constructor, and setConfig when the engine material is missing or null, build it through
 * createRuntimeMaterial. The single setters store the value first and send it only while the
 * engine material has a handle, so the stored config can run ahead of an engine material that was
 * never made.
 */
#include "SceneResource/FatlineMaterialImpl.h"

namespace mervik::SceneBridge {

FatlineMaterialImpl::FatlineMaterialImpl(std::uint64_t id, const FatlineMaterialConfig& config)
    : id(id), config(config)
{
    createRuntimeMaterial();
}

void FatlineMaterialImpl::createRuntimeMaterial()
{
    // The create call and the business-id call both go through this one writer.
    MaterialWriter writer(hxr3dCreateMaterialWriter());
    auto made = std::make_shared<hxr3d::HxrFatlineMaterial>(
        hxr3dCreateFatlineMaterial(writer.get(), config.color.data(), std::uint8_t(config.style)));
    hxr3dSetMaterialBusinessId(writer.get(), made->handle(), id);
    m_engine = std::move(made);
}

bool FatlineMaterialImpl::setId(std::uint64_t newId)
{
    // newId is sent before id changes; without a handle only the stored id changes, and true is
    // returned either way.
    sendToValid([&](auto writer, auto material) { hxr3dSetMaterialBusinessId(writer, material, newId); });
    id = newId;
    return true;
}

void FatlineMaterialImpl::setConfig(const FatlineMaterialConfig& newConfig)
{
    config = newConfig;
    if (!isValid()) {
        createRuntimeMaterial();
        return;
    }
    sendToMaterial(m_engine, [&](auto writer, auto material) {
        hxr3dSetFatlineMaterialColor(writer, material, config.color.data());
        hxr3dSetFatlineMaterialStyle(writer, material, std::uint8_t(config.style));
    });
}

void FatlineMaterialImpl::setColor(const std::array<float, 4>& color)
{
    config.color = color;
    sendToValid([&](auto writer, auto material) { hxr3dSetFatlineMaterialColor(writer, material, color.data()); });
}

void FatlineMaterialImpl::setStyle(FatlineStyle style)
{
    config.style = style;
    sendToValid([&](auto writer, auto material) {
        hxr3dSetFatlineMaterialStyle(writer, material, std::uint8_t(style));
    });
}

} // namespace mervik::SceneBridge
