#pragma once
// Packs one splat's SH coefficients into the 16 payload words, the way the splat plug-in does; the
// tests use it to feed the decoders.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hexar::streaming::test {

// `count` (r, g, b) triplets -> word 0 the scale, words 1.. the packed triplets; all 0 for scale 0.
inline void packSh(const float* coeffs, int count, uint32_t words[16])
{
    float s = 0;
    for (int i = 0; i < 3 * count; ++i)
        s = std::max(s, std::fabs(coeffs[i]));
    std::fill(words, words + 16, 0u);
    if (s == 0)
        return;
    std::memcpy(&words[0], &s, 4);
    auto q = [&](float x, float m) {
        return uint32_t(std::clamp(std::floor((x / s * 0.5f + 0.5f) * m + 0.5f), 0.0f, m));
    };
    for (int j = 0; j < count; ++j)
        words[1 + j] = ((q(coeffs[3 * j], 2047) << 10 | q(coeffs[3 * j + 1], 1023)) << 11) | q(coeffs[3 * j + 2], 2047);
}

} // namespace hexar::streaming::test
