// The LOD runtime's executor bindings: one per LOD mesh, entered when a mesh registers its executor.
#include "Register/LodRuntimeRegistry.h"

#include "LoggerState.h"

#include <SceneBridge/LodMesh.h>
#include <SceneBridge/Plugin.h>

namespace mervik::SceneBridge {

bool LodRuntimeRegistry::registerExecutor(const LodExecutorPtr& executor, const std::shared_ptr<LodMesh>& mesh,
                                          LodMeshInfo& info)
{
    info = LodMeshInfo{};
    if (!executor || !mesh) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: invalid executor or mesh");
        return false;
    }
    const std::uint64_t meshId = mesh->getId();
    const std::string source = mesh->getSourceLocator();
    if (!executor->buildMeshInfo(info)) {
        SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: buildMeshInfo failed lodMeshId={} source={}",
                              meshId, source);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bindings.count(meshId) != 0) {
            SCENEBRIDGE_LOG_ERROR("[LOD Registry] register executor failed: lodMesh duplicated lodMeshId={}", meshId);
            return false;
        }
        m_bindings.emplace(meshId, Binding{meshId, mesh, source, executor});
        if (info.rootId != 0)
            m_rootOwners[info.rootId] = meshId;
    }
    SCENEBRIDGE_LOG_INFO("[LOD Registry] executor registered lodMeshId={} source={}", meshId, source);
    return true;
}

bool LodRuntimeRegistry::unregisterBinding(std::uint64_t lodMeshId)
{
    LodExecutorPtr executor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_bindings.find(lodMeshId);
        if (it == m_bindings.end()) {
            SCENEBRIDGE_LOG_WARN("[LOD Registry] unregister binding ignored: binding not found lodMeshId={}", lodMeshId);
            return false;
        }
        executor = std::move(it->second.executor);
        m_bindings.erase(it);
        for (auto root = m_rootOwners.begin(); root != m_rootOwners.end();)
            root = root->second == lodMeshId ? m_rootOwners.erase(root) : std::next(root);
    }
    if (executor)
        executor->notifyLodMeshReleased(lodMeshId);
    SCENEBRIDGE_LOG_INFO("[LOD Registry] binding unregistered lodMeshId={}", lodMeshId);
    return true;
}

bool LodRuntimeRegistry::hasBinding(std::uint64_t lodMeshId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bindings.count(lodMeshId) != 0;
}

std::uint64_t LodRuntimeRegistry::meshOfRoot(std::uint64_t rootId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_rootOwners.find(rootId);
    return it == m_rootOwners.end() ? 0 : it->second;
}

} // namespace mervik::SceneBridge
