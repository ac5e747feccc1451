/*
 * Holds one shared RenderContext per scene id in a plain map without a lock; the scene type is
 * fixed when the context is created.
 */
#include "Register/RenderContextRegistry.h"

namespace mervik::SceneBridge {

RenderContextRegistry& RenderContextRegistry::instance()
{
    static RenderContextRegistry registry;
    return registry;
}

std::shared_ptr<RenderContext> RenderContextRegistry::acquire(const std::uint64_t& sceneId, SceneType type)
{
    // try_emplace inserts an empty pointer, and it is filled only when new, so an existing context
    // is never replaced.
    auto [it, inserted] = m_contexts.try_emplace(sceneId);
    if (inserted)
        it->second = std::make_shared<RenderContext>(type);
    return it->second;
}

std::shared_ptr<RenderContext> RenderContextRegistry::find(const std::uint64_t& sceneId) const
{
    auto it = m_contexts.find(sceneId);
    return it == m_contexts.end() ? nullptr : it->second;
}

std::size_t RenderContextRegistry::remove(const std::uint64_t& sceneId)
{
    return m_contexts.erase(sceneId);
}

} // namespace mervik::SceneBridge
