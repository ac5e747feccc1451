// Textures through the real engine: decoded images and pixels become engine textures.
#include "support/TestImages.h"

#include "SceneResource/TextureImpl.h"

#include <SceneBridge/Texture.h>

#include <hexar/hxr.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

// Each block below must leave the engine's live-object count where it started, so the test also
// checks that every texture made here is destroyed.
TEST(SceneBridgeHexarTextures, RealImagesAndPixelsGiveEngineTextures)
{
    const uint64_t before = hxrLiveObjectCount();
    {
        const std::vector<unsigned char> png = test::pngImage(2, 2);
        const std::vector<unsigned char> rgba = test::rgbaPixels(2, 2);
        auto decoded = Texture::fromImageBuffer(png.data(), png.size(), 0, TextureConfig{0, 1});
        auto file = Texture::fromImageFile(test::writeTempFile("two-by-two.png", png), 0, TextureConfig{});
        auto pixels = Texture::fromRawPixels(rgba.data(), rgba.size(), 2, 2, 0, TextureConfig{});
        // The three routes are an encoded buffer, a file on disk and raw RGBA pixels. Each must
        // give a non-null texture that is valid and has an engine sampler handle.
        for (const auto* t : {&decoded, &file, &pixels}) {
            ASSERT_NE(*t, nullptr);
            EXPECT_TRUE((*t)->isValid());
            EXPECT_NE((*t)->impl()->getSampler()->handle(), nullptr);
        }
        EXPECT_EQ(hxrLiveObjectCount(), before + 3); // one sampler each; the writers are gone

        Texture2d texture2d(11);
        texture2d.setImageData(png.data(), png.size());
        // update() comes after setImageData and must return true before the engine texture handle
        // is checked.
        EXPECT_TRUE(texture2d.update());
        EXPECT_TRUE(texture2d.isValid());
        EXPECT_NE(texture2d.impl()->texture->handle(), nullptr);
    }
    // Leaving the scope drops all four textures, so no engine object they made may outlive them.
    EXPECT_EQ(hxrLiveObjectCount(), before);
}

} // namespace
} // namespace mervik::SceneBridge
