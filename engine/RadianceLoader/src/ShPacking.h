// The SH packing of one splat, shared by the packing of splat arrays and the SPZ payload path.
#pragma once

#include <RadianceLoader/GaussianSplatArrays.h>

#include <cstdint>

namespace radiance::detail {

// Packs one splat into 16 words: coefficients holds `available` triplets, the first `used` (3, 8 or
// 15) are packed, triplets beyond `available` as the value 0; all 16 words are 0 when the scale is 0.
void packShSplat(const float* coefficients, int available, int used, std::uint32_t words[kPackedShWords]);

} // namespace radiance::detail
