// Small images for texture tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mervik::SceneBridge::test {

// A PNG file's bytes: width x height pixels, red in the top left, the rest a grey ramp.
std::vector<unsigned char> pngImage(int width, int height);
// RGBA pixels, 8 bits per channel: width * height * 4 bytes.
std::vector<unsigned char> rgbaPixels(unsigned width, unsigned height);
// A PNG signature followed by bytes that are no image.
std::vector<unsigned char> corruptPng();
// Writes bytes to a new file in this run's temporary folder and answers its path ("/" separators).
std::string writeTempFile(const std::string& name, const std::vector<unsigned char>& bytes);

} // namespace mervik::SceneBridge::test
