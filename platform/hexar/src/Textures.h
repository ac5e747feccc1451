// Texture samplers from encoded images and raw RGBA pixels, checked before anything is decoded or copied.
#pragma once

#include "Objects.h"

#include <vector>

namespace hexar {

// Largest decoded image accepted: per side and in pixels (256 MiB of RGBA).
constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// RGBA pixels, 8 bits per channel, top row first.
struct DecodedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// False when the bytes are no readable image, or its declared size is zero or above the limits; the
// size is read from the header before any pixel is decoded.
bool decodeImageBytes(const uint8_t* data, uint64_t size, DecodedImage& out);

// Null when the bytes are no readable image, or its size is zero or above the limits.
Ref<Sampler> decodeImage(const uint8_t* data, uint64_t size, uint16_t flags);
// Null unless size is exactly width * height * 4 and within the limits.
Ref<Sampler> rawPixels(const uint8_t* rgba, uint64_t size, uint32_t width, uint32_t height, uint16_t flags);

} // namespace hexar
