/*
 * Makes byte inputs for texture tests: Qt-encoded PNG images, raw RGBA arrays, a PNG signature
 * followed by non-image bytes, and files in the run's test folder that hold given bytes. The
 * functions share no state, and each one can be called on its own.
 */
#include "support/TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <fstream>

namespace mervik::SceneBridge::test {

std::vector<unsigned char> pngImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    // Pixel (0,0) is red, and every other pixel is rgb(40x, 40y, 128). For example, (1,0) is
    // rgb(40,0,128).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x == 0 && y == 0 ? QColor(Qt::red) : QColor::fromRgb(40 * x, 40 * y, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded into an in-memory buffer, and the returned vector copies those encoded
    // bytes.
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> rgbaPixels(unsigned width, unsigned height)
{
    // Widening to size_t before multiplying keeps width*height*4 from wrapping in unsigned int.
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 37);
    return pixels;
}

std::vector<unsigned char> corruptPng()
{
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<unsigned char>(0xA5 ^ i));
    return bytes;
}

std::string writeTempFile(const std::string& name, const std::vector<unsigned char>& bytes)
{
    // The shared test main gives every run a fresh folder of its own.
    QString root = qEnvironmentVariable("TARSILON_TEST_ROOT");
    // An unset or empty variable falls back to the system temp folder.
    if (root.isEmpty())
        root = QDir::tempPath();
    const std::string path = root.toStdString() + "/scenebridge-test-" + name;
    // trunc replaces any earlier file of the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace mervik::SceneBridge::test
