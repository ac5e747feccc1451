// Helpers of the raster tests that run threads: waiting for a condition and the stress cases' length.
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mervik::SceneBridge::test {

// Polls pred every millisecond for up to ms milliseconds; whether it held.
template <class Pred>
bool eventually(Pred pred, int ms = 2000)
{
    for (int i = 0; i < ms; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Rounds per editing thread of the stress cases: fallback by default, more through
// TARSILON_STRESS_ROUNDS (the long ThreadSanitizer runs of tests/tsan.sh).
inline int stressRounds(int fallback)
{
    const char* value = std::getenv("TARSILON_STRESS_ROUNDS");
    const int rounds = value ? std::atoi(value) : 0;
    return rounds > 0 ? rounds : fallback;
}

} // namespace mervik::SceneBridge::test
