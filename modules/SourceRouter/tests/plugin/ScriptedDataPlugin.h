// The test data plug-in: an ITarsilonDataPlugin whose answers the test scripts and whose calls it can
// read back. Built twice from one source: as libScriptedDataPlugin.so beside the test executables
// (loaded by name through the plug-in manager) and in-process, where registerScriptedDataPlugin enters
// it as a static factory under any name. Every name gives an object of its own, kept by the plug-in
// manager for the process: tests reset it before use.
//
// A load creates a real node in the request's scene; unload and unloader remove the session's node.
// Everything is guarded by one mutex, since resolveDataSizePaths runs on the adapter's pool.
#pragma once

#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace sourcerouter::test {

enum class PluginCall {
    Descriptor,
    Probe,
    QueryProfile,
    ResolveDataSizePaths,
    Load,
    QueryProgress,
    ApplyRuntimeSettings,
    Unload,
    Unloader,
};

// What a scripted call throws: a std::runtime_error ("scripted failure") or an int.
enum class Throw { StdException, Unknown };

struct DataPluginScript
{
    TarsilonDataPluginDescriptor descriptor{"Scripted", "1.0", "3DGS", 1, 0};
    TarsilonDataProbeResult probe{true, 50, {}};
    TarsilonDataProfile profile;
    // The answer of load: a success adds a node to the request's scene and gets a fresh session id
    // (a failure too when `failedLoadKeepsSession`); editLoad then changes what the test wants.
    TarsilonDataLoadResult load = successfulLoad();
    bool failedLoadKeepsSession = false;
    std::function<void(TarsilonDataLoadResult&)> editLoad;
    bool progressAnswer = true;
    TarsilonDataLoadProgress progress;
    // Unset paths echo the source path.
    TarsilonDataSizePathsResult dataSizePaths{true, {}, {}};
    // The answer of the size-files face (registerScriptedSizeFilesPlugin); unset names echo the source
    // path as its folder and name.
    TarsilonDataSizeFilesResult dataSizeFiles{true, {}, {}, {}};
    TarsilonRuntimeSettingsResult runtimeSettings{true, {}};
    std::map<PluginCall, Throw> throws;

    static TarsilonDataLoadResult successfulLoad()
    {
        TarsilonDataLoadResult r;
        r.success = true;
        r.dataFormatName = "PLY";
        r.bounds = {-1, -1, -1, 1, 1, 1};
        return r;
    }
};

struct DataPluginJournal
{
    std::vector<PluginCall> calls;
    std::vector<std::uint64_t> loadedSessions;   // session ids handed out, in order
    std::vector<std::uint64_t> unloadedSessions; // unload calls, in order
    std::vector<TarsilonSettingValueMap> appliedSettings;
    std::vector<std::thread::id> dataSizeThreads;
    int unloaderCalls = 0;

    int count(PluginCall call) const
    {
        int n = 0;
        for (PluginCall c : calls)
            n += c == call ? 1 : 0;
        return n;
    }
};

class ScriptedDataPlugin : public ITarsilonDataPlugin
{
public:
    // Back to the default script and an empty journal; the sessions are forgotten.
    virtual void reset() = 0;
    virtual void setScript(const DataPluginScript& script) = 0;
    virtual DataPluginJournal journal() const = 0;
    // While held, resolveDataSizePaths waits until released (a slow plug-in) or until unloader runs.
    virtual void holdDataSizePaths(bool hold) = 0;
    // resolveDataSizePaths calls waiting on the hold right now.
    virtual int dataSizeCallsWaiting() const = 0;
    // The scene node of a live session, 0 when unknown.
    virtual std::uint64_t sessionNode(std::uint64_t sessionId) const = 0;
};

// The in-process plug-in entered under `name` in the plug-in manager's static factories.
bool registerScriptedDataPlugin(const std::string& name);
// The same plug-in with the size-files face (ITarsilonDataSizeFiles), entered under `name`.
bool registerScriptedSizeFilesPlugin(const std::string& name);
// A plug-in that is not a data plug-in, entered under `name`.
bool registerPlainPlugin(const std::string& name);

} // namespace sourcerouter::test
