#pragma once
// Smoothed consumption of pending navigation motion: input adds to a remainder, and each frame
// takes a part of it by a half-life.

#include <cmath>

// Takes the frame's share of `pending` and leaves the rest: everything when |pending| <= threshold
// or halfLife <= 0, else pending x (1 - 0.5^(seconds / halfLife)). A non-finite pending is dropped.
inline double takeDecayStep(double& pending, double seconds, double halfLife, double threshold)
{
    if (!std::isfinite(pending)) {
        pending = 0.0;
        return 0.0;
    }
    if (std::abs(pending) <= threshold || halfLife <= 0.0) {
        const double all = pending;
        pending = 0.0;
        return all;
    }
    const double step = pending * (1.0 - std::pow(0.5, seconds / halfLife));
    pending -= step;
    return step;
}

// Either value finite and above the threshold in magnitude.
inline bool hasPendingPair(double a, double b, double threshold)
{
    return (std::isfinite(a) && std::abs(a) > threshold) || (std::isfinite(b) && std::abs(b) > threshold);
}
