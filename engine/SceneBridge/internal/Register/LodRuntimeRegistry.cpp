#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"

#include <SceneBridge/Scene.h>

#include <chrono>
#include <iterator>

namespace mervik::SceneBridge {

namespace {
// How long process exit waits for init threads that are still inside an executor's submitInit.
constexpr int kInitThreadExitWaitMs = 2000;
} // namespace

LodRuntimeRegistry& LodRuntimeRegistry::instance()
{
    static LodRuntimeRegistry registry;
    return registry;
}

LodRuntimeRegistry::LodRuntimeRegistry() = default;

LodRuntimeRegistry::~LodRuntimeRegistry()
{
    // Removed whenever they were installed, also after the last viewer went: the engine must not call
    // into a destroyed registry. The engine waits for a running callback before it returns.
    if (m_callbacksInstalled.load()) {
        hxr3dSetStreamingRequestCallback(nullptr);
        hxr3dSetStreamingProgressCallback(nullptr);
    }
    m_streamingProgress.store(0);
    m_streamingActive.store(false);
    lockStreamConfig(false);
    if (!m_initThreads->closeAndWait(kInitThreadExitWaitMs))
        SCENEBRIDGE_LOG_WARN("[LOD Registry] init threads still running at exit; not waiting longer");
}

bool LodRuntimeRegistry::InitThreadGate::enter()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (closed)
        return false;
    ++running;
    return true;
}

void LodRuntimeRegistry::InitThreadGate::leave()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0)
        idle.notify_all();
}

bool LodRuntimeRegistry::InitThreadGate::closeAndWait(int boundMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    closed = true;
    return idle.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return running == 0; });
}

void LodRuntimeRegistry::registerScene(const std::shared_ptr<Scene>& scene)
{
    if (!scene)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_scenes.begin(); it != m_scenes.end();)
        it = it->second.expired() ? m_scenes.erase(it) : std::next(it);
    m_scenes[scene->getId()] = scene;
}

std::shared_ptr<Scene> LodRuntimeRegistry::findScene(std::uint64_t sceneId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_scenes.find(sceneId);
    return it == m_scenes.end() ? nullptr : it->second.lock();
}

void LodRuntimeRegistry::attachViewer()
{
    if (m_viewerCount.fetch_add(1) != 0)
        return;
    // The first viewer of a period: set the scheduler up again (the engine accepts a repeated set-up).
    m_streamingActive.store(false);
    m_schedulerSetUp.store(false);
    bool expected = false;
    if (m_schedulerSetUp.compare_exchange_strong(expected, true))
        hxr3dSetupStreamingScheduler(engineStreamConfig());
    hxr3dSetStreamingRequestCallback(&LodRuntimeRegistry::onStreamingRequest);
    hxr3dSetStreamingProgressCallback(&LodRuntimeRegistry::onStreamingProgress);
    m_callbacksInstalled.store(true);
    m_streamingActive.store(true);
    lockStreamConfig(true);
}

void LodRuntimeRegistry::detachViewer()
{
    std::int32_t count = m_viewerCount.load();
    while (count > 0 && !m_viewerCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count == 1) {
        m_streamingActive.store(false);
        m_schedulerSetUp.store(false);
        m_streamingProgress.store(0);
    }
}

void LodRuntimeRegistry::pumpStreamingCommands(std::uint64_t) {}

bool LodRuntimeRegistry::releaseStreamingObject(std::uint64_t, std::uint64_t, std::uint64_t)
{
    return false;
}

} // namespace mervik::SceneBridge
