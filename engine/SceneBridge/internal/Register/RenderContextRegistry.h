// Per scene id, whether the scene is 2D or 3D. Objects that exist in both kinds look their scene id up
// here to pick their 2D or 3D half. Only a scene's construction enters an id and only its destruction
// removes it.
#pragma once

#include <SceneBridge/Types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace mervik::SceneBridge {

class RenderContext
{
public:
    explicit RenderContext(SceneType sceneType) noexcept : m_sceneType(sceneType) {}
    SceneType getSceneType() const noexcept { return m_sceneType; }

private:
    SceneType m_sceneType;
};

// The table scene id -> render context. No lock: scenes, nodes, cameras, stages and viewers live on
// the one render thread; only the first-use construction is thread-safe.
class RenderContextRegistry
{
public:
    static RenderContextRegistry& instance();

    // The id's existing context unchanged (type then ignored), else a new one of that type, entered.
    std::shared_ptr<RenderContext> acquire(const std::uint64_t& sceneId, SceneType type);
    // The id's context, or empty; never creates one.
    std::shared_ptr<RenderContext> find(const std::uint64_t& sceneId) const;
    // Erases the id's entry (holders keep their copy); answers the number of entries removed, 0 or 1.
    std::size_t remove(const std::uint64_t& sceneId);

    RenderContextRegistry(const RenderContextRegistry&) = delete;
    RenderContextRegistry& operator=(const RenderContextRegistry&) = delete;

private:
    RenderContextRegistry() = default;

    std::unordered_map<std::uint64_t, std::shared_ptr<RenderContext>> m_contexts;
};

} // namespace mervik::SceneBridge
