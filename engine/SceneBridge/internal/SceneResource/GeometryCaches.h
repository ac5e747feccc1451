// The builder caches' shared pieces: the key functions (a key of 0 means "not cached") and the one
// mutex that guards every builder cache. The mutex is held only for a lookup plus copy-out, a store, a
// clear or a statistics pass; never while building or calling the text outline library.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>

namespace mervik::SceneBridge {

std::mutex& geometryCacheMutex();

inline std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Millionths, so that values equal after rounding to millionths share a key; 0 for NaN and infinities.
inline std::uint64_t quantizeMicro(double x)
{
    if (!std::isfinite(x))
        return 0;
    const double scaled = x * 1000000.0;
    // llround is undefined beyond the 64-bit range: clamp such values.
    if (scaled >= 9.2e18)
        return std::uint64_t(INT64_MAX);
    if (scaled <= -9.2e18)
        return std::uint64_t(INT64_MIN);
    return std::uint64_t(std::llround(scaled));
}

} // namespace mervik::SceneBridge
