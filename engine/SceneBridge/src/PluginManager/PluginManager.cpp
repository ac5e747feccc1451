/*
 * Loads, finds and unloads plug-ins by path. A path's key (the lower-case stem without a lib
 * prefix) first selects a static factory from a process-wide table. Otherwise the library is
 * opened with dlopen, from the executable's folder only, and CreatePlugin is called. Static
 * entries are stored under the key and dynamic ones under the given path, and lookups try the path
 * before the key. m_mutex guards the table, and each create and destroy call is wrapped so that an
 * exception is logged and counts as failure.
 */
#include <SceneBridge/PluginManager.h>

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"

#include <dlfcn.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace mervik::SceneBridge {

namespace {

// The pair that registerStaticPluginFactory stores for a key: loadPlugin needs create, and
// unloading or the manager's destruction uses destroy.
struct StaticFactory
{
    PluginManager::CreateFunction create = nullptr;
    PluginManager::DestroyFunction destroy = nullptr;
};

// The process-wide table of static factories, independent of the manager object.
struct FactoryTable
{
    std::mutex mutex;
    std::map<std::string, StaticFactory> factories; // guarded by mutex
};

FactoryTable& factoryTable()
{
    static FactoryTable table;
    return table;
}

// Copies the factory out under the table lock, so create later runs without holding it.
bool findFactory(const std::string& key, StaticFactory& out)
{
    FactoryTable& table = factoryTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.factories.find(key);
    if (it == table.factories.end())
        return false;
    out = it->second;
    return true;
}

// The folder of the running executable, where the host keeps its data plug-ins; empty when unreadable.
fs::path executableFolder()
{
    std::error_code error;
    // On Linux /proc/self/exe links to the running binary; canonicalising its parent lets isInside
    // compare resolved paths.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return {};
    const fs::path folder = fs::weakly_canonical(exe.parent_path(), error);
    return error ? fs::path() : folder;
}

// True when path (canonical) lies below folder (canonical).
bool isInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    // Example: folder /a/b and path /a/b/p/x.so give p/x.so, accepted; /a/c/x.so gives ../c/x.so,
    // refused; the folder itself gives '.', refused.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

template <class F>
F symbol(void* module, const char* name)
{
    // Null when dlsym finds no such symbol.
    return reinterpret_cast<F>(dlsym(module, name));
}

// The entry's destroy function, else its library's DestroyPlugin; null when there is none.
template <class Entry>
PluginManager::DestroyFunction destroyFunctionOf(const Entry& entry)
{
    if (entry.destroy || !entry.module)
        return entry.destroy;
    return symbol<PluginManager::DestroyFunction>(entry.module, "DestroyPlugin");
}

// Calls a plug-in's create or destroy function; an exception stays in the plug-in's court.
template <class Call>
bool guarded(Call&& call, const char* what, const std::string& path)
{
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] {} threw path={} error={}", what, path, e.what());
    } catch (...) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] {} threw path={}", what, path);
    }
    return false;
}

} // namespace

PluginManager& PluginManager::getInstance()
{
    static PluginManager manager;
    return manager;
}

PluginManager::PluginManager()
{
    // Plug-ins destroyed at exit release LOD meshes into the runtime: it must outlive the manager, so
    // it is finished first (statics are destroyed in reverse order of completion).
    LodRuntimeRegistry::instance();
    factoryTable();
}

PluginManager::~PluginManager()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Entries with a destroy function are destroyed and erased; only those without one stay.
    for (auto it = m_plugins.begin(); it != m_plugins.end();) {
        const DestroyFunction destroy = destroyFunctionOf(it->second);
        if (!destroy) {
            ++it; // neither destroyed nor released
            continue;
        }
        Plugin* plugin = it->second.plugin;
        guarded([&] { destroy(plugin); }, "DestroyPlugin", it->first);
        it = m_plugins.erase(it);
    }
}

// Example: '/x/LibFooReader.so' gives the stem 'LibFooReader', lower-case 'libfooreader' and the
// key 'fooreader'. A bare 'lib' keeps its name, since the prefix is stripped only from longer
// keys. Only ASCII capitals are lowered.
std::string PluginManager::pluginKey(const std::string& path)
{
    if (path.empty())
        return {};
    const fs::path p(path);
    std::string key = p.stem().string();
    if (key.empty())
        key = p.filename().string();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (key.size() > 3 && key.compare(0, 3, "lib") == 0)
        key.erase(0, 3);
    return key;
}

PluginManager::Table::iterator PluginManager::lookup(const std::string& path)
{
    auto it = m_plugins.find(path);
    if (it != m_plugins.end())
        return it;
    const std::string key = pluginKey(path);
    return key.empty() ? m_plugins.end() : m_plugins.find(key);
}

PluginManager::Table::const_iterator PluginManager::lookup(const std::string& path) const
{
    // Reuses the non-const search; nothing is changed through the cast.
    return const_cast<PluginManager*>(this)->lookup(path);
}

Plugin* PluginManager::findPlugin(const std::string& path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto it = lookup(path);
    return it == m_plugins.end() ? nullptr : it->second.plugin;
}

bool PluginManager::isPluginLoader(const std::string& path) const
{
    return findPlugin(path) != nullptr;
}

Plugin* PluginManager::loadPlugin(const std::string& path)
{
    SCENEBRIDGE_LOG_DEBUG("[PluginManager] load plugin path={}", path);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The exact path first, then the key, so an entry loaded either way is returned without a
    // second create.
    if (const auto it = m_plugins.find(path); it != m_plugins.end()) {
        SCENEBRIDGE_LOG_DEBUG("[PluginManager] plugin already loaded path={}", path);
        return it->second.plugin;
    }
    const std::string key = pluginKey(path);
    if (!key.empty()) {
        if (const auto it = m_plugins.find(key); it != m_plugins.end()) {
            SCENEBRIDGE_LOG_DEBUG("[PluginManager] plugin already loaded key={} path={}", key, path);
            return it->second.plugin;
        }
        StaticFactory factory;
        if (findFactory(key, factory)) {
            if (!factory.create) {
                SCENEBRIDGE_LOG_ERROR("[PluginManager] static plugin factory missing create path={}", path);
                return nullptr;
            }
            Plugin* plugin = nullptr;
            // A create that throws leaves plugin null, which is then handled as a null return.
            guarded([&] { plugin = factory.create(); }, "static plugin create", path);
            if (!plugin) {
                SCENEBRIDGE_LOG_ERROR("[PluginManager] static plugin create returned null path={}", path);
                return nullptr;
            }
            // Static entries have no module and take destroy from the factory; keyed by key, they
            // are shared by every later path with the same key.
            m_plugins[key] = Entry{plugin, nullptr, factory.destroy, true};
            SCENEBRIDGE_LOG_INFO("[PluginManager] static plugin loaded key={} path={}", key, path);
            return plugin;
        }
    }
    return loadDynamic(path);
}

Plugin* PluginManager::loadDynamic(const std::string& path)
{
    // Candidates inside the executable's folder only: the name as given, then lib<name>.so.
    const fs::path folder = executableFolder();
    std::vector<fs::path> candidates;
    if (!folder.empty() && !path.empty()) {
        const fs::path given(path);
        // operator/ with an absolute path yields that path, so it is tried as given and then
        // checked by isInside.
        candidates.push_back(folder / given);
        // Example: 'reader' tries <folder>/reader, then <folder>/libreader.so; a name with an
        // extension gets only the first candidate.
        if (!given.has_extension() && given.has_filename())
            candidates.push_back(folder / given.parent_path() / ("lib" + given.filename().string() + ".so"));
    }

    void* module = nullptr;
    // reason ends as the last failure seen.
    std::string reason = "no plugin library inside " + folder.string();
    for (const fs::path& candidate : candidates) {
        if (!fs::exists(candidate))
            continue;
        // Links are resolved before the check, so a link inside the folder cannot open a library
        // outside it.
        const fs::path resolved = fs::canonical(candidate);
        if (!isInside(resolved, folder)) {
            reason = "outside the executable's folder: " + resolved.string();
            continue;
        }
        // Clears any pending error so that the dlerror after a failed open reports this call.
        dlerror();
        // RTLD_NOW resolves every symbol at open, so an unresolved one fails here; RTLD_LOCAL
        // keeps the library's symbols from resolving later loads.
        module = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        const char* text = dlerror();
        reason = text ? text : "dlopen failed";
    }
    if (!module) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] failed to open plugin module path={} error={}", path, reason);
        return nullptr;
    }

    const auto create = symbol<CreateFunction>(module, "CreatePlugin");
    if (!create) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] CreatePlugin symbol not found path={}", path);
        dlclose(module);
        return nullptr;
    }
    Plugin* plugin = nullptr;
    guarded([&] { plugin = create(); }, "CreatePlugin", path);
    if (!plugin) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] CreatePlugin returned null path={}", path);
        dlclose(module);
        return nullptr;
    }
    // DestroyPlugin may be null here; destroyFunctionOf then looks the symbol up again, and
    // unloadPlugin refuses when it is still missing.
    m_plugins[path] = Entry{plugin, module, symbol<DestroyFunction>(module, "DestroyPlugin"), false};
    SCENEBRIDGE_LOG_INFO("[PluginManager] dynamic plugin loaded path={}", path);
    return plugin;
}

bool PluginManager::unloadPlugin(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_plugins.find(path);
    if (it == m_plugins.end()) {
        const std::string key = pluginKey(path);
        if (key.empty()) {
            SCENEBRIDGE_LOG_WARN("[PluginManager] unload failed, empty plugin key path={}", path);
            return false;
        }
        it = m_plugins.find(key);
        if (it == m_plugins.end()) {
            SCENEBRIDGE_LOG_WARN("[PluginManager] unload failed, plugin not loaded path={} key={}", path, key);
            return false;
        }
    }
    // Copied before the erase, which invalidates it.
    const Entry entry = it->second;
    const DestroyFunction destroy = destroyFunctionOf(entry);
    // Without a destroy function the entry stays loaded and false is returned.
    if (!destroy) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] unload failed, DestroyPlugin symbol missing path={}", path);
        return false;
    }
    // The entry goes first, so a plug-in that asks for itself while being destroyed finds nothing.
    m_plugins.erase(it);
    guarded([&] { destroy(entry.plugin); }, "DestroyPlugin", path);
    SCENEBRIDGE_LOG_INFO("[PluginManager] plugin unloaded path={}", path);
    return true;
}

bool PluginManager::registerStaticPluginFactory(const std::string& name, CreateFunction create,
                                                DestroyFunction destroy)
{
    const std::string key = pluginKey(name);
    // Both functions are required, and a name whose key is empty is refused.
    if (!create || !destroy || key.empty()) {
        SCENEBRIDGE_LOG_ERROR("[PluginManager] register static plugin failed name={}", name);
        return false;
    }
    {
        FactoryTable& table = factoryTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        // A later registration under the same key replaces the factory; a plug-in already loaded
        // under that key is kept and still returned.
        table.factories[key] = StaticFactory{create, destroy};
    }
    SCENEBRIDGE_LOG_INFO("[PluginManager] static plugin factory registered name={} key={}", name, key);
    return true;
}

} // namespace mervik::SceneBridge
