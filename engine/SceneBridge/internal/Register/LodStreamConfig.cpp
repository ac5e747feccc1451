// The stored streaming configuration, its lock, and the exported status calls.
#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/LodStreaming.h>

#include <atomic>
#include <mutex>

namespace mervik::SceneBridge {

namespace {

// Process-wide holder shared by every call below. The mutex guards config. locked is atomic, so
// lockStreamConfig can flip it without taking the mutex, while SetLodStreamConfig reads it under
// the mutex.
struct StoredConfig
{
    std::mutex mutex;
    StreamConfig config; // guarded by mutex
    std::atomic<bool> locked{false};
};

StoredConfig& stored()
{
    // Allocated once and never deleted, so the reference stays valid for callers that run during
    // static destruction; initialization of the function-local static is thread-safe.
    static StoredConfig* config = new StoredConfig; // read by the registry's destruction at exit
    return *config;
}

} // namespace

// While locked is true, SetLodStreamConfig refuses every change; GetLodStreamConfig keeps working.
void lockStreamConfig(bool locked)
{
    stored().locked.store(locked);
}

Hxr3dStreamConfig engineStreamConfig()
{
    const StreamConfig config = GetLodStreamConfig();
    Hxr3dStreamConfig engine{};
    // Defaults are filled first, so every field not copied below keeps the engine's default value.
    hxr3dGetDefaultStreamConfig(&engine);
    // Position 2 stays with the bridge; the engine's private bytes keep their defaults.
    engine.value[0] = config.param1;
    engine.value[1] = config.param3;
    engine.value[2] = config.param4;
    engine.value[3] = config.param5;
    engine.flag[0] = config.flag1;
    engine.flag[1] = config.flag2;
    return engine;
}

std::string makeStreamSourceLocator(std::uint64_t first, std::uint64_t second)
{
    return "stream://" + std::to_string(first) + "/" + std::to_string(second);
}

// Returns false and leaves the stored config unchanged while it is locked.
bool SetLodStreamConfig(const StreamConfig& config)
{
    StoredConfig& s = stored();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.locked.load())
        return false;
    s.config = config;
    return true;
}

StreamConfig GetLodStreamConfig()
{
    StoredConfig& s = stored();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.config;
}

LodLruCacheUsage GetLodLruCacheUsage()
{
    LodLruCacheUsage usage;
    // Without a set-up scheduler the engine is not queried, and usage keeps its
    // default-constructed values.
    if (LodRuntimeRegistry::instance().schedulerSetUp())
        hxr3dGetLruCacheUsage(&usage.used, &usage.capacity);
    return usage;
}

bool isStreamingLodReady(unsigned int n)
{
    // True once the registry's progress is at or below n: progress 3 with n 5 gives true, and with
    // n 2 gives false.
    return LodRuntimeRegistry::instance().streamingProgress() <= std::uint32_t(n);
}

bool getAsyncSortTaskOnFlightCount()
{
    // Despite returning bool, this reports only whether the engine's in-flight count is zero.
    return hxr3dQueryAsyncSortTaskOnFlightCount() == 0;
}

std::uint64_t addLodResultsListener(std::function<void()> listener)
{
    return LodRuntimeRegistry::instance().addResultsWaitingListener(std::move(listener));
}

void removeLodResultsListener(std::uint64_t id)
{
    LodRuntimeRegistry::instance().removeResultsWaitingListener(id);
}

} // namespace mervik::SceneBridge
