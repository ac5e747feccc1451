// Loads data plug-ins and keeps them for the life of the process.
//
// A plug-in comes from a factory registered in this process under a short key (static) or from a shared
// library beside the executable that exports
//     extern "C" Plugin* CreatePlugin();          // required; null on failure
//     extern "C" void DestroyPlugin(Plugin*);     // needed to unload
// Libraries are opened only by absolute path inside the executable's own folder (/proc/self/exe):
// the name as given, then "lib<name>.so" when it has no extension; a name that resolves outside the
// folder is refused. A library stays mapped until the process ends, also after unloadPlugin, since
// executors whose code lives there may still be held by the LOD runtime.
//
// Keys: the file name's stem, lower-cased, without a leading "lib" ('libFoo.so' and 'Foo' give 'foo').
// Dynamic plug-ins are entered under the exact string they were loaded with, static ones under the key;
// lookups try the exact string first, then its key. Thread-safe: one mutex guards the tables.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace mervik::SceneBridge {

class Plugin;

class PluginManager
{
public:
    using CreateFunction = Plugin* (*)();
    using DestroyFunction = void (*)(Plugin*);

    // The process-wide manager, created on first call and destroyed at process exit, when it destroys
    // every plug-in that has a destroy function (libraries stay mapped).
    static PluginManager& getInstance();

    // Loads or answers an already loaded plug-in; null on failure, with a log line. File-system errors
    // other than a missing file while probing candidates propagate as std::filesystem::filesystem_error.
    Plugin* loadPlugin(const std::string& path);
    // The loaded plug-in, or null.
    Plugin* findPlugin(const std::string& path) const;
    bool isPluginLoader(const std::string& path) const;
    // Destroys the plug-in (its library stays mapped); false when none is loaded under the name or it has
    // no destroy function (it then stays loaded).
    bool unloadPlugin(const std::string& path);

    // Registers (or replaces) the factory for the key of name; false for a null function or an empty key.
    // Nothing is loaded until loadPlugin asks for a matching key.
    static bool registerStaticPluginFactory(const std::string& name, CreateFunction create,
                                            DestroyFunction destroy);

    // The plug-in key of a path or name.
    static std::string pluginKey(const std::string& path);

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

private:
    struct Entry
    {
        Plugin* plugin = nullptr;
        void* module = nullptr; // dlopen handle, null for static plug-ins; never closed
        DestroyFunction destroy = nullptr;
        bool isStatic = false;
    };
    using Table = std::map<std::string, Entry>;

    PluginManager();
    ~PluginManager();

    Table::iterator lookup(const std::string& path);
    Table::const_iterator lookup(const std::string& path) const;
    Plugin* loadDynamic(const std::string& path);

    mutable std::recursive_mutex m_mutex; // guards m_plugins; recursive for plug-ins that call back
    Table m_plugins;
};

} // namespace mervik::SceneBridge
