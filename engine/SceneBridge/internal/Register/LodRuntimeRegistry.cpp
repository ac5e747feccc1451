#include "Register/LodRuntimeRegistry.h"

#include <SceneBridge/Scene.h>

#include <iterator>

namespace mervik::SceneBridge {

LodRuntimeRegistry& LodRuntimeRegistry::instance()
{
    static LodRuntimeRegistry registry;
    return registry;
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
    m_viewerCount.fetch_add(1);
}

void LodRuntimeRegistry::detachViewer()
{
    std::int32_t count = m_viewerCount.load();
    while (count > 0 && !m_viewerCount.compare_exchange_weak(count, count - 1)) {
    }
}

void LodRuntimeRegistry::pumpStreamingCommands(std::uint64_t) {}

bool LodRuntimeRegistry::pumpAll(std::uint32_t, std::uint64_t)
{
    return false;
}

bool LodRuntimeRegistry::releaseStreamingObject(std::uint64_t, std::uint64_t, std::uint64_t)
{
    return false;
}

} // namespace mervik::SceneBridge
