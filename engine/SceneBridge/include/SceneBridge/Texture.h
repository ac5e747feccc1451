// Texture resources: Texture, an engine texture sampler for 3D materials and backgrounds, immutable
// after its factory; Texture2d, the bytes of an image and the engine 2D texture made from them.
// Both are built and used on the thread that builds the scene; no locking.
#pragma once

#include <SceneBridge/Object.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

class TextureImpl;
class Texture2dImpl;

// Sampler settings for the engine, sent as one 16-bit value: samplerFlag0 in the low byte, samplerFlag1
// in the high byte. Icons use (1, 0); panoramas and the orientation cube's faces (0, 1).
struct TextureConfig
{
    std::uint8_t samplerFlag0 = 1;
    std::uint8_t samplerFlag1 = 0;

    bool operator==(const TextureConfig& o) const
    {
        return samplerFlag0 == o.samplerFlag0 && samplerFlag1 == o.samplerFlag1;
    }
    bool operator!=(const TextureConfig& o) const { return !(*this == o); }
};

class Texture : public SceneResource
{
public:
    // The factories answer an empty pointer on any failure (null data, zero size or dimension, an
    // unreadable file, an engine refusal); nothing is sent to the engine for arguments that rule the
    // texture out. An id of 0 is replaced by a fresh one from IdManager.

    // A texture from an encoded image (PNG, JPEG, ...) in memory.
    [[nodiscard]] static std::shared_ptr<Texture> fromImageBuffer(const unsigned char* data, std::uint64_t size,
                                                                  const std::uint64_t& id,
                                                                  const TextureConfig& config);
    // A texture from an image file, read in binary mode; a file over 256 MiB is refused unread.
    [[nodiscard]] static std::shared_ptr<Texture> fromImageFile(const std::string& path, const std::uint64_t& id,
                                                                const TextureConfig& config);
    // A texture from RGBA pixels, 8 bits per channel, height rows of width pixels; size must be exactly
    // width * height * 4.
    [[nodiscard]] static std::shared_ptr<Texture> fromRawPixels(const unsigned char* data, std::uint64_t size,
                                                                unsigned int width, unsigned int height,
                                                                const std::uint64_t& id,
                                                                const TextureConfig& config);

    // Copies share the implementation and so the engine sampler.
    Texture(const Texture&) = default;
    Texture& operator=(const Texture&) = default;
    ~Texture() override;

    std::uint64_t getId() const override;
    // The engine sampler exists and its handle is not null.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Texture; }

    std::string name() const;
    void setName(const std::string& name);

    // The implementation (materials and backgrounds read its engine sampler).
    const std::shared_ptr<TextureImpl>& impl() const noexcept { return m_impl; }

protected:
    // Stores the id; nothing is sent to the engine. False without implementation.
    bool setId(const std::uint64_t& id) override;

private:
    explicit Texture(const std::uint64_t& id);

    std::shared_ptr<TextureImpl> m_impl;
};

class Texture2d : public SceneResource
{
public:
    // Unlike Texture, an id of 0 stays 0.
    explicit Texture2d(const std::uint64_t& id);
    // Copies share the implementation.
    Texture2d(const Texture2d&) = default;
    Texture2d& operator=(const Texture2d&) = default;
    ~Texture2d() override;

    // Copies the bytes; a null pointer or a size of 0 empties the texture and drops the engine texture.
    // The engine texture is left as it was until update.
    void setImageData(const unsigned char* data, std::uint64_t size);
    // The stored bytes, null when empty.
    const unsigned char* getImageData() const;
    // Makes the engine 2D texture from the stored bytes (the engine decodes them) and replaces the held
    // one with it. False when no bytes are stored (the engine texture is dropped) or the engine made no
    // texture.
    bool update();

    std::uint64_t getId() const override;
    // The engine texture exists and its handle is not null.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Texture2d; }

    const std::shared_ptr<Texture2dImpl>& impl() const noexcept { return m_impl; }

protected:
    // Stores the id and tags an existing engine texture with it. False without implementation.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<Texture2dImpl> m_impl;
};

} // namespace mervik::SceneBridge
