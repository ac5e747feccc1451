#include "SceneResource/TextureImpl.h"

#include <SceneBridge/IdManager.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

namespace mervik::SceneBridge {

namespace {

using SamplerWriter = hxrcommon::UniqueHandle<Hxr3dTextureSamplerWriterHandle, &hxr3dTextureSamplerWriterHandleDestroy>;

// width * height * 4, or false when it does not fit in 64 bits.
bool rgbaByteCount(unsigned int width, unsigned int height, std::uint64_t& out)
{
    const std::uint64_t pixels = std::uint64_t(width) * height; // < 2^64 for 32-bit factors
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 4)
        return false;
    out = pixels * 4;
    return true;
}

} // namespace

template <class Create>
bool TextureImpl::replaceSampler(Create create)
{
    auto sampler = [&] {
        SamplerWriter writer(hxr3dCreateTextureSamplerWriter());
        return std::make_shared<hxr3d::HxrTextureSampler>(create(writer.get()));
    }(); // the writer is closed before the new sampler replaces the held one
    m_sampler = std::move(sampler);
    return !m_sampler->isNull();
}

TextureImpl::TextureImpl(std::uint64_t id) : id(id ? id : IdManager::getInstance().getId()) {}

bool TextureImpl::fromImageBuffer(const unsigned char* data, std::uint64_t size, const TextureConfig& config)
{
    if (!data || size == 0)
        return false;
    return replaceSampler([&](Hxr3dTextureSamplerWriterHandle writer) {
        return hxr3dCreateTextureFromImage(writer, data, size, samplerFlags(config), nullptr);
    });
}

bool TextureImpl::fromImageFile(const std::string& path, const TextureConfig& config)
{
    // Only regular files: a directory opens as a stream but reports a meaningless size.
    std::error_code error;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    // The size decides before anything is read: a huge or sparse file never reaches memory.
    if (error || length == 0 || length > kMaxImageFileBytes)
        return false;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length))
            || in.gcount() != static_cast<std::streamsize>(length))
            return false; // shrank while reading
        return fromImageBuffer(bytes.data(), bytes.size(), config);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TextureImpl::fromRawPixels(const unsigned char* data, std::uint64_t size, unsigned int width,
                                unsigned int height, const TextureConfig& config)
{
    std::uint64_t expected = 0;
    if (!data || size == 0 || width == 0 || height == 0 || !rgbaByteCount(width, height, expected)
        || size != expected)
        return false;
    return replaceSampler([&](Hxr3dTextureSamplerWriterHandle writer) {
        return hxr3dCreateTextureFromRawPixels(writer, data, size, width, height, samplerFlags(config), nullptr);
    });
}

} // namespace mervik::SceneBridge
