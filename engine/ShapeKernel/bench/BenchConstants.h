#pragma once
// Constants the geometry benchmarks share.

inline constexpr double kTwoPi = 6.283185307179586;
