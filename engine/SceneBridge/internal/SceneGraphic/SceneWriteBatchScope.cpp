#include "SceneGraphic/SceneWriteBatchScope.h"

#include "Register/SceneRuntimeRegistry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

namespace {

// Scene id -> open writer sets, innermost last. Entries stay once made; a stack may be empty.
std::unordered_map<std::uint64_t, std::vector<SceneWriterSet*>>& batchTable()
{
    static std::unordered_map<std::uint64_t, std::vector<SceneWriterSet*>> table;
    return table;
}

// Every open set, in opening order.
std::vector<SceneWriterSet*>& openOrder()
{
    static std::vector<SceneWriterSet*> sets;
    return sets;
}

} // namespace

SceneWriteBatchScope::SceneWriteBatchScope(const std::uint64_t& sceneId)
    : m_sceneId(sceneId), m_set(std::make_unique<SceneWriterSet>())
{
    m_set->sceneId = sceneId;
    const SceneRuntimeRegistry& registry = SceneRuntimeRegistry::instance();
    if (auto scene = registry.findScene2d(sceneId)) {
        m_set->scene2d = decltype(m_set->scene2d)(hxr2dCreateSceneWriter(scene->handle()));
        m_set->path2d = decltype(m_set->path2d)(hxr2dCreatePathWriter());
    }
    if (auto scene = registry.findScene3d(sceneId))
        m_set->scene3d = decltype(m_set->scene3d)(hxr3dCreateSceneWriter(scene->handle()));
    batchTable()[sceneId].push_back(m_set.get());
    openOrder().push_back(m_set.get());
}

SceneWriteBatchScope::~SceneWriteBatchScope()
{
    // Takes off its own set, the innermost one when scopes nest as they should; a scope closed out
    // of order never leaves a dangling set behind.
    auto& stack = batchTable()[m_sceneId];
    auto it = std::find(stack.rbegin(), stack.rend(), m_set.get());
    if (it != stack.rend())
        stack.erase(std::next(it).base());
    auto& order = openOrder();
    order.erase(std::remove(order.begin(), order.end(), m_set.get()), order.end());
    m_set.reset();
}

const SceneWriterSet* SceneWriteBatchScope::findActive(const std::uint64_t& sceneId)
{
    const auto& table = batchTable();
    auto it = table.find(sceneId);
    return it == table.end() || it->second.empty() ? nullptr : it->second.back();
}

const SceneWriterSet* SceneWriteBatchScope::findAnyActive()
{
    const auto& order = openOrder();
    return order.empty() ? nullptr : order.back();
}

} // namespace mervik::SceneBridge
