/*
 * Provides an in-process data plug-in whose answers come from a replaceable script, so routing
 * tests can dictate results, failures and timing. Each call is journalled under one mutex,
 * answered from a copy of the script taken under that mutex, and thrown afterwards if the script
 * names a throw for it. Successful loads open sessions that own a node in the request's scene,
 * which unload, unloader and reset drop. Data-size calls can be held on a condition variable until
 * the test releases them, the unloader runs or the plug-in is reset.
 */
#include "ScriptedDataPlugin.h"

#include <SceneBridge/Object.h>
#include <SceneBridge/PluginManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace sourcerouter::test {

namespace {

// Session ids unique across every scripted plug-in of the process.
std::atomic<std::uint64_t> g_nextSession{1000};

class ScriptedDataPluginImpl : public ScriptedDataPlugin
{
public:
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option*,
                                                          mervik::SceneBridge::Viewer*) override
    {
        return nullptr;
    }

    void unloader() override
    {
        // Sessions are moved out under the lock and their nodes removed after it is released, so
        // scene calls run without m_mutex held; the scripted throw comes last, so a failing
        // unloader still empties the sessions and removes their nodes.
        std::map<std::uint64_t, Session> sessions;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            enter(PluginCall::Unloader);
            ++m_journal.unloaderCalls;
            sessions.swap(m_sessions);
            // As a real plug-in's shutdown ends the documents it is reading, a held reading ends.
            m_hold = false;
            m_released.notify_all();
        }
        for (const auto& [id, session] : sessions)
            removeNode(session);
        maybeThrow(PluginCall::Unloader);
    }

    TarsilonDataPluginDescriptor descriptor() override { return answer(PluginCall::Descriptor).descriptor; }

    TarsilonDataProbeResult probe(const TarsilonDataSource&) override { return answer(PluginCall::Probe).probe; }

    TarsilonDataProfile queryProfile(const TarsilonDataSource&) override
    {
        return answer(PluginCall::QueryProfile).profile;
    }

    TarsilonDataSizePathsResult resolveDataSizePaths(const TarsilonDataSource& source) override
    {
        const DataPluginScript script = enterDataSizeCall();
        TarsilonDataSizePathsResult result = script.dataSizePaths;
        // A successful script with no paths and no feedback answers with the source's own path, so
        // a test need not list paths for the plain case.
        if (result.success && result.paths.empty() && result.feedback.isEmpty())
            result.paths.push_back(source.path);
        return result;
    }

    TarsilonDataLoadResult load(const TarsilonDataLoadRequest& request) override
    {
        const DataPluginScript script = answer(PluginCall::Load);
        TarsilonDataLoadResult result = script.load;
        // A session is opened on success, or on failure when the script keeps it; its node is
        // created in the request's scene and stays 0 without a scene or when creation yields
        // nothing.
        if (result.success || script.failedLoadKeepsSession) {
            Session session;
            session.scene = request.scene;
            if (request.scene)
                if (const auto node = request.scene->createNode())
                    session.node = node->getId();
            // The id comes from the process-wide counter, so sessions of different scripted
            // plug-ins never share one.
            result.sessionId = g_nextSession++;
            result.sceneNodeId = session.node;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions[result.sessionId] = session;
            m_journal.loadedSessions.push_back(result.sessionId);
        }
        // editLoad runs after the session is stored, so a change it makes to sessionId alters only
        // the answer, not the key under which the session was kept.
        if (script.editLoad)
            script.editLoad(result);
        return result;
    }

    bool queryProgress(std::uint64_t, TarsilonDataLoadProgress& progress) override
    {
        // A scripted throw leaves progress untouched; otherwise it receives the script's progress
        // and the call returns the script's answer flag.
        const DataPluginScript script = answer(PluginCall::QueryProgress);
        progress = script.progress;
        return script.progressAnswer;
    }

    TarsilonRuntimeSettingsResult applyRuntimeSettings(std::uint64_t, const TarsilonSettingValueMap& settings) override
    {
        {
            // The settings are journalled before answer, so a call scripted to throw still records
            // what it was given.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_journal.appliedSettings.push_back(settings);
        }
        return answer(PluginCall::ApplyRuntimeSettings).runtimeSettings;
    }

    void unload(std::uint64_t sessionId) override
    {
        Session session;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            enter(PluginCall::Unload);
            m_journal.unloadedSessions.push_back(sessionId);
            // An unknown id is still journalled; the empty Session left then makes removeNode do
            // nothing.
            const auto it = m_sessions.find(sessionId);
            if (it != m_sessions.end()) {
                session = it->second;
                m_sessions.erase(it);
            }
        }
        removeNode(session);
        maybeThrow(PluginCall::Unload);
    }

    void reset() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Sessions are dropped without removing their nodes; clearing m_hold and notifying frees
        // any data-size call still waiting.
        m_script = DataPluginScript{};
        m_journal = DataPluginJournal{};
        m_sessions.clear();
        m_hold = false;
        m_released.notify_all();
    }

    void setScript(const DataPluginScript& script) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = script;
    }

    DataPluginJournal journal() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_journal;
    }

    void holdDataSizePaths(bool hold) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
        m_released.notify_all();
    }

    int dataSizeCallsWaiting() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

    std::uint64_t sessionNode(std::uint64_t sessionId) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sessions.find(sessionId);
        // Unknown session ids answer 0, the same as a session opened without a node.
        return it == m_sessions.end() ? 0 : it->second.node;
    }

private:
    struct Session
    {
        // A weak pointer, so a session does not keep its scene alive; removeNode skips sessions
        // whose scene is already gone.
        std::weak_ptr<mervik::SceneBridge::Scene> scene;
        std::uint64_t node = 0;
    };

    // Journals the call and hands out the script (throwing when it says so).
    DataPluginScript answer(PluginCall call)
    {
        DataPluginScript script;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            enter(call);
            script = m_script;
        }
        maybeThrow(call, script);
        return script;
    }

    void maybeThrow(PluginCall call)
    {
        DataPluginScript script;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            script = m_script;
        }
        maybeThrow(call, script);
    }

    static void maybeThrow(PluginCall call, const DataPluginScript& script)
    {
        // A call not named in throws returns normally; Throw::StdException raises
        // std::runtime_error and any other entry raises the int 42.
        const auto it = script.throws.find(call);
        if (it == script.throws.end())
            return;
        if (it->second == Throw::StdException)
            throw std::runtime_error("scripted failure");
        throw 42;
    }

    static void removeNode(const Session& session)
    {
        if (const auto scene = session.scene.lock(); scene && session.node)
            scene->removeNode(session.node);
    }

    void enter(PluginCall call) { m_journal.calls.push_back(call); } // m_mutex held

protected:
    // A data-size call: journalled, held while the test holds it, thrown as scripted; the script.
    DataPluginScript enterDataSizeCall()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        enter(PluginCall::ResolveDataSizePaths);
        m_journal.dataSizeThreads.push_back(std::this_thread::get_id());
        // m_waiting counts calls blocked here, which is what dataSizeCallsWaiting reports; the
        // predicate lets the wait end only once m_hold is false, whether cleared by
        // holdDataSizePaths(false), reset or unloader.
        ++m_waiting;
        m_released.wait(lock, [this] { return !m_hold; });
        --m_waiting;
        const DataPluginScript script = m_script;
        lock.unlock();
        // The throw happens after the lock is dropped and m_waiting is decremented, so a throwing
        // call neither leaves the count raised nor holds the mutex.
        maybeThrow(PluginCall::ResolveDataSizePaths, script);
        return script;
    }

private:

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    DataPluginScript m_script;                 // guarded by m_mutex
    DataPluginJournal m_journal;               // guarded by m_mutex
    std::map<std::uint64_t, Session> m_sessions; // guarded by m_mutex
    bool m_hold = false;                       // guarded by m_mutex
    int m_waiting = 0;                         // guarded by m_mutex
};

// The same plug-in with the size-files face: it answers the script's dataSizeFiles instead.
class ScriptedSizeFilesPlugin final : public ScriptedDataPluginImpl, public ITarsilonDataSizeFiles
{
public:
    TarsilonDataSizeFilesResult resolveDataSizeFiles(const TarsilonDataSource& source) override
    {
        TarsilonDataSizeFilesResult result = enterDataSizeCall().dataSizeFiles;
        if (result.success && result.names.empty() && result.feedback.isEmpty()) {
            // For "/data/a.ply" folder is "/data/" and names is "a.ply" followed by a NUL; with no
            // slash, rfind gives npos and adding 1 wraps to 0, so folder is empty and names holds
            // the whole path.
            const std::size_t slash = source.path.rfind('/') + 1;
            result.folder = source.path.substr(0, slash);
            result.names = source.path.substr(slash) + '\0';
        }
        return result;
    }
};

// A plug-in that is not a ScriptedDataPlugin, so scriptedPlugin yields null for it.
class PlainPlugin final : public mervik::SceneBridge::Plugin
{
public:
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option*,
                                                          mervik::SceneBridge::Viewer*) override
    {
        return nullptr;
    }
};

mervik::SceneBridge::Plugin* createScripted()
{
    return new ScriptedDataPluginImpl();
}

void destroyScripted(mervik::SceneBridge::Plugin* plugin)
{
    // Each destroy function casts back to the exact type its create function made before deleting.
    delete static_cast<ScriptedDataPluginImpl*>(plugin);
}

[[maybe_unused]] mervik::SceneBridge::Plugin* createSizeFiles()
{
    return new ScriptedSizeFilesPlugin();
}

[[maybe_unused]] void destroySizeFiles(mervik::SceneBridge::Plugin* plugin)
{
    delete static_cast<ScriptedSizeFilesPlugin*>(plugin);
}

[[maybe_unused]] mervik::SceneBridge::Plugin* createPlain()
{
    return new PlainPlugin();
}

[[maybe_unused]] void destroyPlain(mervik::SceneBridge::Plugin* plugin)
{
    delete static_cast<PlainPlugin*>(plugin);
}

} // namespace

#ifndef SCRIPTED_DATA_PLUGIN_LIBRARY
// Outside the library build the factories are registered statically under the given name, each
// returning the registry's success flag.
bool registerScriptedDataPlugin(const std::string& name)
{
    return mervik::SceneBridge::PluginManager::registerStaticPluginFactory(name, &createScripted, &destroyScripted);
}

bool registerScriptedSizeFilesPlugin(const std::string& name)
{
    return mervik::SceneBridge::PluginManager::registerStaticPluginFactory(name, &createSizeFiles, &destroySizeFiles);
}

bool registerPlainPlugin(const std::string& name)
{
    return mervik::SceneBridge::PluginManager::registerStaticPluginFactory(name, &createPlain, &destroyPlain);
}
#endif

} // namespace sourcerouter::test

#ifdef SCRIPTED_DATA_PLUGIN_LIBRARY
// In the library build the scripted plug-in is reached through these C-linkage, default-visibility
// entry points instead of static registration.
extern "C" __attribute__((visibility("default"))) mervik::SceneBridge::Plugin* CreatePlugin()
{
    return sourcerouter::test::createScripted();
}

extern "C" __attribute__((visibility("default"))) void DestroyPlugin(mervik::SceneBridge::Plugin* plugin)
{
    sourcerouter::test::destroyScripted(plugin);
}
#endif
