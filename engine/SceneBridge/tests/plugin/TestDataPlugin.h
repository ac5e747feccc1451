// What the tests see of the test data plug-in (libTestDataPlugin.so): a LodPlugin that also reports
// how many of its executors are alive.
#pragma once

#include <SceneBridge/Plugin.h>

namespace mervik::SceneBridge::test {

class TestLodPlugin : public LodPlugin
{
public:
    virtual int liveExecutors() const = 0;
};

} // namespace mervik::SceneBridge::test
