#include "View/FrameStep.h"

#include <cmath>

namespace mervik::SceneBridge::framestep {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr double kFastMs = 6.0;
constexpr double kSlowMs = 16.6;

// Where m lies between a fast and a slow frame: 1 at 6 ms and below, 0 at 16.6 ms and above (also for
// a duration that is not a number).
double speed(double m)
{
    if (m <= kFastMs)
        return 1.0;
    if (!(m < kSlowMs))
        return 0.0;
    return (kSlowMs - m) / (kSlowMs - kFastMs);
}

} // namespace

void advance(RenderFrameContext& context, bool& hasTimestamp, double& lastTimestamp, double now)
{
    ++context.frameIndex;
    context.deltaSeconds = 0;
    context.discontinuity = false;
    if (!hasTimestamp) {
        hasTimestamp = true;
        lastTimestamp = now;
        context.discontinuity = true;
        return;
    }
    const double d = now - lastTimestamp;
    lastTimestamp = now;
    if (std::isfinite(d) && d >= 0 && d <= 0.5)
        context.deltaSeconds = std::fmin(d, 0.1);
    else
        context.discontinuity = true;
}

std::uint64_t streamingPayloadBudget(double m)
{
    if (m <= 0)
        return 32 * kMiB;
    return std::uint64_t(16.0 * kMiB + speed(m) * 16.0 * kMiB);
}

std::uint64_t lodResultBudget(double m)
{
    if (m <= 0)
        return 64 * kMiB;
    return std::uint64_t(16.0 * kMiB + speed(m) * 112.0 * kMiB);
}

} // namespace mervik::SceneBridge::framestep
