#pragma once

#include <SceneBridge/Plugin.h>
#include <TarsilonDataPluginTypes.h>

#include <cstdint>

// The data-plug-in interface: a scene-bridge plug-in that turns a source on disk into a model in the
// canvas scene. The host reaches it by dynamic_cast from the mervik::SceneBridge::Plugin* that the
// library's CreatePlugin returns, and borrows the object. The base has no virtual destructor, so the
// library's DestroyPlugin casts the Plugin* back to this interface and deletes it through ours. Host
// and plug-in compile the same header: the virtual functions keep their order (loader and unloader of
// the base first, then the destructor, then the operations below). The class has no out-of-line
// function, so each library holds its own copy of its type information; the cast across libraries
// matches it by name, also when the plug-in hides its symbols (tests/ContractFixturePlugin.cpp).
//
// Threads: the host calls everything on the GUI thread, one call at a time, except
// resolveDataSizePaths, which runs on a worker thread of the host and may overlap any other call.
// Plug-ins report failures in the records, not by throwing; the host catches what they throw all the
// same. TarsilonDataContract (TarsilonDataPluginTypes.h) says what a valid answer is.
class ITarsilonDataPlugin : public mervik::SceneBridge::Plugin
{
public:
    ITarsilonDataPlugin() = default;
    virtual ~ITarsilonDataPlugin() = default;

    // The plug-in's identity; asked on every selection.
    virtual TarsilonDataPluginDescriptor descriptor() = 0;
    // Inspects the source only (no loading): supported, with a confidence of 0..100.
    virtual TarsilonDataProbeResult probe(const TarsilonDataSource& source) = 0;
    // The data's profile before loading; a feedback code reports a failure.
    virtual TarsilonDataProfile queryProfile(const TarsilonDataSource& source) = 0;
    // The files or folders that make up the data on disk. Worker thread: uses the source alone and
    // touches no session state. Also asked before the probe of every file the user opens, so that what
    // the plug-in reads (and may keep) is read off the GUI thread; the source may then be unsupported.
    virtual TarsilonDataSizePathsResult resolveDataSizePaths(const TarsilonDataSource& source) = 0;
    // Starts a load session into the request's scene; the first answer is Loading/Initializing.
    virtual TarsilonDataLoadResult load(const TarsilonDataLoadRequest& request) = 0;
    // False when the session is unknown or has no state yet.
    virtual bool queryProgress(std::uint64_t sessionId, TarsilonDataLoadProgress& progress) = 0;
    // Applies the session's runtime settings at once; `applied` false with a feedback saying why.
    virtual TarsilonRuntimeSettingsResult applyRuntimeSettings(std::uint64_t sessionId,
                                                               const TarsilonSettingValueMap& settings) = 0;
    // Ends a session: removes its scene node and releases its resources; unknown ids are ignored.
    virtual void unload(std::uint64_t sessionId) = 0;

protected:
    ITarsilonDataPlugin(const ITarsilonDataPlugin&) = default;
    ITarsilonDataPlugin& operator=(const ITarsilonDataPlugin&) = default;
};
