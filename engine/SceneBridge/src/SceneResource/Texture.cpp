/*
 * Implements two texture types. Texture is created only through factories that run an impl loader
 * and return null unless loading succeeded and a non-null sampler exists. Texture2d keeps a
 * private copy of encoded image bytes and turns them into an engine 2D texture in update(),
 * through a short-lived texture writer. Texture2d's setId also pushes the id to the engine texture
 * when one exists.
 */
#include <SceneBridge/Texture.h>

#include "SceneResource/TextureImpl.h"

namespace mervik::SceneBridge {

namespace {

// The factory frame: a texture whose build step succeeded and that holds an engine sampler, else empty.
template <class Build>
std::shared_ptr<Texture> buildTexture(std::shared_ptr<Texture> texture, Build build)
{
    if (!build(*texture->impl()) || !texture->isValid())
        return nullptr;
    return texture;
}

} // namespace

Texture::Texture(const std::uint64_t& id) : m_impl(std::make_shared<TextureImpl>(id)) {}

Texture::~Texture() = default;

std::shared_ptr<Texture> Texture::fromImageBuffer(const unsigned char* data, std::uint64_t size,
                                                  const std::uint64_t& id, const TextureConfig& config)
{
    // The lambda captures by reference, which holds because buildTexture calls it before
    // returning.
    return buildTexture(std::shared_ptr<Texture>(new Texture(id)),
                        [&](TextureImpl& impl) { return impl.fromImageBuffer(data, size, config); });
}

std::shared_ptr<Texture> Texture::fromImageFile(const std::string& path, const std::uint64_t& id,
                                                const TextureConfig& config)
{
    return buildTexture(std::shared_ptr<Texture>(new Texture(id)),
                        [&](TextureImpl& impl) { return impl.fromImageFile(path, config); });
}

std::shared_ptr<Texture> Texture::fromRawPixels(const unsigned char* data, std::uint64_t size, unsigned int width,
                                                unsigned int height, const std::uint64_t& id,
                                                const TextureConfig& config)
{
    return buildTexture(std::shared_ptr<Texture>(new Texture(id)), [&](TextureImpl& impl) {
        return impl.fromRawPixels(data, size, width, height, config);
    });
}

std::uint64_t Texture::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool Texture::isValid() const
{
    // Valid means the impl has a sampler and that sampler is not null.
    return m_impl && m_impl->getSampler() && !m_impl->getSampler()->isNull();
}

bool Texture::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    m_impl->id = id;
    return true;
}

std::string Texture::name() const
{
    return m_impl ? m_impl->name : std::string();
}

void Texture::setName(const std::string& name)
{
    if (m_impl)
        m_impl->name = name;
}

// ---- Texture2d -------------------------------------------------------------------------------------

namespace {
using TextureWriter2d = hxrcommon::UniqueHandle<Hxr2dTextureWriterHandle, &hxr2dTextureWriterHandleDestroy>;
} // namespace

Texture2d::Texture2d(const std::uint64_t& id) : m_impl(std::make_shared<Texture2dImpl>(id)) {}

Texture2d::~Texture2d() = default;

void Texture2d::setImageData(const unsigned char* data, std::uint64_t size)
{
    if (!m_impl)
        return;
    // Valid input is only copied; the engine texture keeps its old content until update() runs.
    if (data && size) {
        m_impl->bytes.assign(data, data + size);
        return;
    }
    // A null pointer or a zero size clears the bytes and drops the texture at once.
    m_impl->bytes = {};
    m_impl->texture.reset();
}

const unsigned char* Texture2d::getImageData() const
{
    return m_impl && !m_impl->bytes.empty() ? m_impl->bytes.data() : nullptr;
}

bool Texture2d::update()
{
    if (!m_impl)
        return false;
    // With no bytes, update drops any old texture and reports failure.
    if (m_impl->bytes.empty()) {
        m_impl->texture.reset();
        return false;
    }
    Hxr2dTextureHandle made = nullptr;
    // The writer lives only inside the if statement and is released by its handle; if it cannot be
    // created, made stays null.
    if (TextureWriter2d writer{hxr2dCreateTextureWriter()})
        made = hxr2dCreateTexture2D(writer.get(), m_impl->bytes.data(), m_impl->bytes.size());
    // The texture is replaced even when made is null, so after a failed update isValid is false
    // instead of keeping the old texture.
    m_impl->texture = std::make_shared<hxr2d::HxrTexture>(made);
    return made != nullptr;
}

std::uint64_t Texture2d::getId() const
{
    return m_impl ? m_impl->id : 0;
}

bool Texture2d::isValid() const
{
    return m_impl && m_impl->texture && !m_impl->texture->isNull();
}

bool Texture2d::setId(const std::uint64_t& id)
{
    if (!m_impl)
        return false;
    // The engine-side id is written only when a texture exists at the time of the call.
    if (isValid()) {
        TextureWriter2d writer(hxr2dCreateTextureWriter());
        hxr2dSetTextureBusinessId(writer.get(), m_impl->texture->handle(), id);
    }
    m_impl->id = id;
    return true;
}

} // namespace mervik::SceneBridge
