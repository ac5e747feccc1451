#include "Register/LodRuntimeRegistry.h"

#include <algorithm>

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
    m_scenes.erase(std::remove_if(m_scenes.begin(), m_scenes.end(),
                                  [](const std::weak_ptr<Scene>& s) { return s.expired(); }),
                   m_scenes.end());
    const bool known = std::any_of(m_scenes.begin(), m_scenes.end(), [&](const std::weak_ptr<Scene>& s) {
        return !s.owner_before(scene) && !scene.owner_before(s);
    });
    if (!known)
        m_scenes.push_back(scene);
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
