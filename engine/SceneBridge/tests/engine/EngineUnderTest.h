// What the tests that run over either engine ask of the engine under test. Each test program links
// one engine and one implementation of these (RecorderEngine.cpp or HexarEngine.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mervik::SceneBridge::test {

// Engine objects (Hexar) or handle references (recorder) alive now.
std::int64_t liveEngineObjects();

// True when the engine really decodes images, so corrupt image bytes fail.
bool engineDecodesImages();

// True when the engine records its calls; the two functions below answer only then.
bool engineRecordsCalls();
// The recorded calls since the last reset, one line each ("name(args) -> result").
std::vector<std::string> engineCallLines();
// Calls of the function recorded since the last reset.
std::size_t engineCallCount(const std::string& function);
// Since the last reset: every handle whose ...HandleDestroy calls differ in number from the references
// handed out for it (creations, getters, clones), and every destroy call with a null handle.
std::vector<std::string> engineReleaseProblems();
// Makes the next call of the function fail (creators answer null); false when the engine cannot.
bool failNextEngineCall(const std::string& function);
// Forgets recorded calls (recorder: handles too).
void resetEngine();

} // namespace mervik::SceneBridge::test
