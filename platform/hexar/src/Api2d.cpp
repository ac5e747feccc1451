// C entry points of the 2D family.
#include "Textures.h"

#include <hexar/hxr2d.h>

namespace hexar {

namespace {

// A decoded 2D texture; kept on the CPU (nothing draws 2D textures yet).
class Texture2d : public Object, public KindOf<Kind::Texture2d> {
public:
    // The decoded image is moved in, so the texture owns its pixel data and the caller's
    // DecodedImage is left moved-from.
    explicit Texture2d(DecodedImage&& image) : Object(Kind::Texture2d), image(std::move(image)) {}
    DecodedImage image;
    // Starts at 0 and changes only through hxr2dSetTextureBusinessId.
    uint64_t id = 0;
};

using TextureWriter2d = Writer<Kind::TextureWriter2d>;

} // namespace

} // namespace hexar

using namespace hexar;

extern "C" {

Hxr2dTextureWriterHandle hxr2dCreateTextureWriter(void)
{
    return toHandle<Hxr2dTextureWriterHandle>(make<TextureWriter2d>());
}

void hxr2dTextureWriterHandleDestroy(Hxr2dTextureWriterHandle writer)
{
    releaseHandle<TextureWriter2d>(writer);
}

Hxr2dTextureHandle hxr2dCreateTexture2D(Hxr2dTextureWriterHandle writer, const uint8_t* bytes, uint64_t count)
{
    // The writer is only checked for validity; the new texture is not tied to it afterwards.
    if (!from<TextureWriter2d>(writer))
        return nullptr;
    DecodedImage image;
    // When decoding fails, no object is made and the caller gets null.
    if (!decodeImageBytes(bytes, count, image))
        return nullptr;
    return toHandle<Hxr2dTextureHandle>(make<Texture2d>(std::move(image)));
}

void hxr2dSetTextureBusinessId(Hxr2dTextureWriterHandle writer, Hxr2dTextureHandle texture, uint64_t id)
{
    if (!from<TextureWriter2d>(writer))
        return;
    // The id is stored only when both handles resolve to their expected kinds; otherwise the call
    // does nothing.
    if (Texture2d* t = from<Texture2d>(texture))
        t->id = id;
}

void hxr2dTextureHandleDestroy(Hxr2dTextureHandle texture)
{
    releaseHandle<Texture2d>(texture);
}

} // extern "C"
