/*
 * Answers the test hooks for the real Hexar engine: the live count comes from hxrLiveObjectCount,
 * images are really decoded, and every recording or failure-injection hook reports that it cannot.
 */
#include "engine/EngineUnderTest.h"

#include <hexar/hxr.h>

namespace mervik::SceneBridge::test {

std::int64_t liveEngineObjects()
{
    return std::int64_t(hxrLiveObjectCount());
}

bool engineDecodesImages()
{
    return true;
}

bool engineRecordsCalls()
{
    return false;
}

std::vector<std::string> engineCallLines()
{
    return {};
}

std::size_t engineCallCount(const std::string&)
{
    return 0;
}

std::vector<std::string> engineReleaseProblems()
{
    return {};
}

bool failNextEngineCall(const std::string&)
{
    return false;
}

void resetEngine() {}

} // namespace mervik::SceneBridge::test
