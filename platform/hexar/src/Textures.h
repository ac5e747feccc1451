// Texture samplers from encoded images and raw RGBA pixels, checked before anything is decoded or copied.
#pragma once

#include "Objects.h"

namespace hexar {

// Largest decoded image accepted: per side and in pixels (256 MiB of RGBA).
constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// Null when the bytes are no readable image, or its size is zero or above the limits.
Ref<Sampler> decodeImage(const uint8_t* data, uint64_t size, uint16_t flags);
// Null unless size is exactly width * height * 4 and within the limits.
Ref<Sampler> rawPixels(const uint8_t* rgba, uint64_t size, uint32_t width, uint32_t height, uint16_t flags);

} // namespace hexar
