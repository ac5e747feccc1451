// Textures from raw pixels and encoded images, their checks, and the panorama background.
#include "HexarTestUtil.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

using namespace hexar::test;

namespace {

QImage quadrants(int size)
{
    QImage image(size, size, QImage::Format_RGBA8888);
    const int h = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(x, y, y < h ? (x < h ? Qt::red : Qt::green) : (x < h ? Qt::blue : Qt::white));
    return image;
}

QImage renderTexturedQuad(Hxr3dTextureSamplerHandle sampler)
{
    Offscreen out(64, 64);
    SceneBuilder s;
    s.background(0, 0, 0);
    auto view = s.topView(1.25f);
    Hxr3dMaterialHandle mat = s.unlit(1, 1, 1);
    withMaterialWriter([&](auto aw) { hxr3dSetUnlitMaterialTextureSampler(aw, mat, sampler); });
    s.model(s.addNode(), quadMesh(-1, -1, 1, 1), mat);
    out.setViews({view});
    return out.render();
}

TEST(HexarTextures, TexturedQuadFromRawPixelsAndEncodedImages)
{
    // The first pixel row is the top of the image: red at the top left of the quad.
    Hxr3dTextureSamplerHandle raw = rawTexture(quadrants(8), 0x0001);
    ASSERT_NE(raw, nullptr);
    const QImage image = renderTexturedQuad(raw);
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("textured-quad"), &why)) << why.toStdString();
    const struct {
        int x, y;
        QColor colour;
    } expected[] = {{16, 16, Qt::red}, {48, 16, Qt::green}, {16, 48, Qt::blue}, {48, 48, Qt::white}, {2, 2, Qt::black}};
    for (const auto& e : expected)
        EXPECT_TRUE(near(pixel(image, e.x, e.y), e.colour, 8)) << e.x << "," << e.y;
    hxr3dTextureSamplerHandleDestroy(raw);

    for (const char* format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        Hxr3dTextureSamplerHandle encoded = encodedTexture(quadrants(16), format, 0x0100);
        ASSERT_NE(encoded, nullptr);
        const QImage decoded = renderTexturedQuad(encoded);
        for (const auto& e : expected)
            EXPECT_TRUE(near(pixel(decoded, e.x, e.y), e.colour, 24)) << e.x << "," << e.y;
        hxr3dTextureSamplerHandleDestroy(encoded);
    }
}

TEST(HexarTextures, RawPixelsMustMatchTheirSize)
{
    const struct {
        uint64_t size;
        uint32_t width, height;
        bool accepted;
    } cases[] = {
        {64, 4, 4, true},
        {63, 4, 4, false}, // one byte short: never read past the end
        {65, 4, 4, false},
        {0, 4, 4, false},
        {64, 0, 16, false},
        {64, 16, 0, false},
        {16, 0x80000000u, 0x80000000u, false}, // the product wraps in 64 bits when multiplied by 4
        {uint64_t(40000) * 40000 * 4, 40000, 40000, false}, // above the size limit
    };
    Hxr3dTextureSamplerWriterHandle w = hxr3dCreateTextureSamplerWriter();
    for (const auto& c : cases) {
        // The buffer holds exactly the bytes claimed (at most 64): reading more trips the sanitizer.
        std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(c.size, 64)), 0x7f);
        Hxr3dTextureSamplerHandle t =
            hxr3dCreateTextureFromRawPixels(w, bytes.data(), c.size, c.width, c.height, 0x0001, nullptr);
        EXPECT_EQ(t != nullptr, c.accepted) << c.size << " " << c.width << "x" << c.height;
        hxr3dTextureSamplerHandleDestroy(t);
    }
    EXPECT_EQ(hxr3dCreateTextureFromRawPixels(w, nullptr, 64, 4, 4, 1, nullptr), nullptr);
    hxr3dTextureSamplerWriterHandleDestroy(w);
}

// A PNG whose header declares the given size (the pixel data is that of a 1 x 1 image).
QByteArray pngDeclaring(uint32_t width, uint32_t height)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    one.save(&buffer, "PNG");
    // IHDR data follows the 8-byte signature, the chunk length and the type: width at 16, height at 20.
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put(16, width);
    put(20, height);
    put(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 12), 17)));
    return bytes;
}

// The 3D sampler and the 2D texture decode with the same checks.
TEST(HexarTextures, EncodedImagesAreCheckedBeforeDecoding)
{
    const uint64_t liveBefore = hxrLiveObjectCount();
    Hxr3dTextureSamplerWriterHandle w3 = hxr3dCreateTextureSamplerWriter();
    Hxr2dTextureWriterHandle w2 = hxr2dCreateTextureWriter();
    // Makes a texture of the bytes, answers whether the engine made one, and releases it again.
    const std::function<bool(const uint8_t*, uint64_t)> makers[] = {
        [&](const uint8_t* data, uint64_t size) {
            Hxr3dTextureSamplerHandle t = hxr3dCreateTextureFromImage(w3, data, size, 0x0001, nullptr);
            hxr3dTextureSamplerHandleDestroy(t);
            return t != nullptr;
        },
        [&](const uint8_t* data, uint64_t size) {
            Hxr2dTextureHandle t = hxr2dCreateTexture2D(w2, data, size);
            hxr2dSetTextureBusinessId(w2, t, 7);
            hxr2dTextureHandleDestroy(t);
            return t != nullptr;
        },
    };
    const struct {
        const char* label;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"1 x 1", pngDeclaring(1, 1), true},
        {"above the side limit", pngDeclaring(40000, 40000), false},
        {"above the pixel limit", pngDeclaring(16000, 16000), false},
        {"no image", QByteArray("not an image at all"), false},
        {"cut short", pngDeclaring(1, 1).left(30), false},
    };
    for (int family = 0; family < 2; ++family) {
        SCOPED_TRACE(family ? "2D texture" : "3D sampler");
        for (const auto& c : cases)
            EXPECT_EQ(makers[family](reinterpret_cast<const uint8_t*>(c.bytes.constData()), uint64_t(c.bytes.size())),
                      c.accepted)
                << c.label;
        const uint8_t byte = 0;
        EXPECT_FALSE(makers[family](nullptr, 10));
        EXPECT_FALSE(makers[family](&byte, 0));
    }
    const QByteArray png = pngDeclaring(1, 1);
    EXPECT_EQ(hxr2dCreateTexture2D(nullptr, reinterpret_cast<const uint8_t*>(png.constData()), uint64_t(png.size())),
              nullptr);
    hxr3dTextureSamplerWriterHandleDestroy(w3);
    hxr2dTextureWriterHandleDestroy(w2);
    EXPECT_EQ(hxrLiveObjectCount(), liveBefore);
}

// An equirectangular image: a colour band per horizon direction (+X red at u 0.5, +Y green at 0.75,
// -X blue at 0 and 1, -Y yellow at 0.25), white sky above 45 degrees, dark ground below -45 degrees.
QImage panoramaImage()
{
    QImage image(64, 32, QImage::Format_RGBA8888);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            QColor c;
            if (y < 8)
                c = Qt::white;
            else if (y >= 24)
                c = QColor(40, 40, 40);
            else if (x >= 24 && x < 40)
                c = Qt::red;
            else if (x >= 40 && x < 56)
                c = Qt::green;
            else if (x >= 8 && x < 24)
                c = Qt::yellow;
            else
                c = Qt::blue;
            image.setPixelColor(x, y, c);
        }
    return image;
}

TEST(HexarTextures, PanoramaBackgroundFollowsTheViewDirection)
{
    Offscreen out(96, 64);
    SceneBuilder s;
    s.background(1, 0, 1);
    Hxr3dTextureSamplerHandle sampler = rawTexture(panoramaImage(), 0x0100);
    Hxr3dEquirectangularHandle pano = hxr3dCreateEquirectangularBackground(s.writer);
    hxr3dSetEquirectangularTextureSampler(s.writer, pano, sampler);
    hxr3dSetSceneEquirectangularBackground(s.writer, s.scene, pano);
    const float origin[3] = {0, 0, 0}, diagonal[3] = {1, 1, 0.3f};
    Hxr3dCameraHandle camera = s.perspectiveCamera(origin, diagonal, 90.0f);
    auto view = s.view(camera);
    out.setViews({view});
    QImage image = out.render();
    ASSERT_FALSE(image.isNull());
    QString why;
    EXPECT_TRUE(matchesGolden(image, QStringLiteral("panorama"), &why)) << why.toStdString();

    Hxr3dNodeHandle cameraNode = s.nodes.back();
    auto centreLooking = [&](float x, float y, float z) {
        const float target[3] = {x, y, z}, up[3] = {0, 0, 1};
        float m[16];
        lookAt(origin, target, up, m);
        hxr3dSetNodeMatrix(s.writer, cameraNode, m);
        return out.render().pixelColor(48, 32);
    };
    EXPECT_TRUE(near(centreLooking(1, 0, 0), Qt::red, 10));
    EXPECT_TRUE(near(centreLooking(0, 1, 0), Qt::green, 10));
    EXPECT_TRUE(near(centreLooking(-1, 0, 0), Qt::blue, 10));
    EXPECT_TRUE(near(centreLooking(0, -1, 0), Qt::yellow, 10));
    EXPECT_TRUE(near(centreLooking(0.01f, 0, 1), Qt::white, 10));
    EXPECT_TRUE(near(centreLooking(0.01f, 0, -1), QColor(40, 40, 40), 10));

    // Flipping u mirrors the azimuth; the space transform (rows) turns directions before sampling.
    hxr3dSetEquirectangularSamplingFlipU(s.writer, pano, true);
    EXPECT_TRUE(near(centreLooking(0, 1, 0), Qt::yellow, 10));
    hxr3dSetEquirectangularSamplingFlipU(s.writer, pano, false);
    const float quarterTurn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // +X -> +Y
    hxr3dSetEquirectangularPanoramaSpaceTransform(s.writer, pano, quarterTurn);
    EXPECT_TRUE(near(centreLooking(1, 0, 0), Qt::green, 10));

    // Without the panorama the last colour shows again.
    hxr3dSetSceneEquirectangularBackground(s.writer, s.scene, nullptr);
    EXPECT_TRUE(near(centreLooking(1, 0, 0), Qt::magenta, 3));
    hxr3dEquirectangularHandleDestroy(pano);
    hxr3dTextureSamplerHandleDestroy(sampler);
}

} // namespace
