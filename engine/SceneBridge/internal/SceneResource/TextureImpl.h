// The implementations behind Texture and Texture2d.
#pragma once

#include "Hexar/Hxr2dObjects.h"
#include "Hexar/Hxr3dObjects.h"

#include <SceneBridge/Texture.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class TextureImpl
{
public:
    // An id of 0 is replaced by a fresh one from IdManager.
    explicit TextureImpl(std::uint64_t id);

    // Largest encoded image file read for a texture (256 MiB).
    static constexpr std::uintmax_t kMaxImageFileBytes = std::uintmax_t(256) << 20;

    // Each builds a new engine sampler that replaces the held one; true when the engine made one.
    // Arguments that rule the texture out fail before any engine call.
    bool fromImageBuffer(const unsigned char* data, std::uint64_t size, const TextureConfig& config);
    // Files larger than kMaxImageFileBytes are refused unread; an allocation failure is a false result.
    bool fromImageFile(const std::string& path, const TextureConfig& config);
    bool fromRawPixels(const unsigned char* data, std::uint64_t size, unsigned int width, unsigned int height,
                       const TextureConfig& config);

    // The engine sampler as held; empty until a factory succeeded.
    const std::shared_ptr<hxr3d::HxrTextureSampler>& getSampler() const noexcept { return m_sampler; }

    std::uint64_t id = 0;
    std::string name;

    // The 16-bit sampler flags the engine receives.
    static std::uint16_t samplerFlags(const TextureConfig& config) noexcept
    {
        return std::uint16_t(config.samplerFlag0 | (std::uint16_t(config.samplerFlag1) << 8));
    }

private:
    // Opens a sampler writer, wraps what create(writer) answers (null included), closes the writer and
    // puts the new sampler in place of the held one; true when the engine made one.
    template <class Create>
    bool replaceSampler(Create create);

    std::shared_ptr<hxr3d::HxrTextureSampler> m_sampler;
};

class Texture2dImpl
{
public:
    explicit Texture2dImpl(std::uint64_t id) : id(id) {}

    std::uint64_t id = 0;
    std::vector<unsigned char> bytes; // the stored image, empty when none
    std::shared_ptr<hxr2d::HxrTexture> texture;
};

} // namespace mervik::SceneBridge
