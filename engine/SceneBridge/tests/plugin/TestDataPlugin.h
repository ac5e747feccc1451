// What the tests see of the test data plug-in (libTestDataPlugin.so): a LodPlugin that also reports
// how many of its executors are alive and, for the synthetic splat model its loader builds (SplatTree.h),
// every call its executor received and every result it pushed, with the thread each ran on.
#pragma once

#include <SceneBridge/Plugin.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace mervik::SceneBridge::test {

// The loader's source for the splat model, and the option naming its splat count.
constexpr const char* kSplatModelSource = "synthetic:splats";
constexpr const char* kSplatCountOption = "SplatCount";

struct SplatModelCall
{
    enum Kind { Init, Expand, Load, Unload, PushInit, PushExpand, PushLoad, Released };
    Kind kind;
    std::thread::id thread;
    std::vector<std::uint64_t> ids; // the voxels asked for (submits) or delivered (pushes)
};

class TestLodPlugin : public LodPlugin
{
public:
    virtual int liveExecutors() const = 0;
    // The splat model's calls so far, in order.
    virtual std::vector<SplatModelCall> splatModelCalls() const = 0;
    // The threads the splat model's executor pushes its results from.
    virtual std::vector<std::thread::id> splatWorkerThreads() const = 0;
    // The splat model's mesh id, 0 when none is loaded.
    virtual std::uint64_t splatMeshId() const = 0;
};

} // namespace mervik::SceneBridge::test
