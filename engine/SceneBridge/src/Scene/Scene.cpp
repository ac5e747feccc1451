/*
 * Implements Scene, which owns one SceneImpl per scene id. It ties that impl to the render-context
 * and runtime registries, and to a 2D or 3D engine scene chosen by the context's type.
 * Construction registers the context, the engine scene and a root SceneNode whose id equals the
 * scene id; the destructor unregisters them before dropping the engine objects. Nodes live both in
 * an id-keyed table and under the root, and removal walks the subtree so the table stays in step.
 * Background calls write a color or an equirectangular panorama into the engine scene through
 * scenewrites and record the mode. A Scene whose constructor refused its id has no impl, so most
 * methods do nothing or return a default.
 */
#include <SceneBridge/Scene.h>

#include "LoggerState.h"
#include "Register/RenderContextRegistry.h"
#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/IdTables.h"
#include "SceneGraphic/SceneImpl.h"
#include "SceneGraphic/SceneWrites.h"
#include "SceneResource/TextureImpl.h"

#include <SceneBridge/IdManager.h>

#include <algorithm>
#include <vector>

namespace mervik::SceneBridge {

namespace {

// Non-owning map from scene id to the SceneImpl of each live Scene, built on first use as a
// function-local static. The constructor fills it and the destructor erases from it, which lets
// SceneImpl::find reach a scene from its id alone.
std::unordered_map<std::uint64_t, SceneImpl*>& liveScenes()
{
    static std::unordered_map<std::uint64_t, SceneImpl*> scenes;
    return scenes;
}

} // namespace

// Returns null for an id with no live Scene, including once that Scene's destructor has run.
SceneImpl* SceneImpl::find(std::uint64_t sceneId)
{
    auto it = liveScenes().find(sceneId);
    return it == liveScenes().end() ? nullptr : it->second;
}

void SceneImpl::rekeyNode(const Node& node, std::uint64_t oldId, std::uint64_t newId)
{
    // The predicate matches the entry by object address rather than by id, so rekey is told
    // exactly which node the entry under oldId must be.
    idtables::rekey(nodes, oldId, newId, [&](const std::shared_ptr<Node>& entry) { return entry.get() == &node; });
}

Scene::Scene(const std::uint64_t& id, SceneType type) : m_type(type)
{
    RenderContextRegistry& contexts = RenderContextRegistry::instance();
    // An id already held by a registered context is refused. m_impl stays null, nothing is
    // registered, and the object stays inert.
    if (contexts.find(id)) {
        SCENEBRIDGE_LOG_ERROR("[Scene] scene refused: id already used by a live scene sceneId={}", id);
        return;
    }
    m_impl = std::make_unique<SceneImpl>();
    m_impl->id = id;
    m_impl->sceneType = type;
    // The kind is read from the context the registry returns, and the engine scene built below
    // matches that kind.
    const SceneType kind = contexts.acquire(id, type)->getSceneType();
    SceneRuntimeRegistry& registry = SceneRuntimeRegistry::instance();
    if (kind == SceneType::Scene2d) {
        m_impl->engineScene2d = std::make_shared<hxr2d::HxrScene>(hxr2dCreateScene());
        registry.setScene2d(id, m_impl->engineScene2d);
        // The 2D write addresses the scene by id, after setScene2d has registered it; the 3D write
        // below uses the handle directly and runs before setScene3d.
        scenewrites::write2d(id, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle scene) {
            hxr2dSetSceneBusinessId(w, scene, id);
        });
    } else if (kind == SceneType::Scene3d) {
        m_impl->engineScene3d = std::make_shared<hxr3d::HxrScene>(hxr3dCreateScene());
        const Hxr3dSceneHandle scene = m_impl->engineScene3d->handle();
        scenewrites::writeOnce3d(scene, [&](Hxr3dSceneWriterHandle w) { hxr3dSetSceneBusinessId(w, scene, id); });
        registry.setScene3d(id, m_impl->engineScene3d);
    }
    // Non-owning entry: m_impl keeps ownership, and the destructor erases this entry.
    liveScenes()[id] = m_impl.get();
    // The root is built after the context is acquired, because SceneNode's constructor reads the
    // context to pick a 2D or 3D payload.
    m_impl->root = std::shared_ptr<SceneNode>(new SceneNode(id, id, SceneNodeType::Normal));
}

Scene::~Scene()
{
    if (!m_impl)
        return;
    // Entries and context go first: mirrors released below find no engine scene and skip their detach.
    const std::uint64_t id = m_impl->id;
    SceneRuntimeRegistry::instance().removeScene2d(id);
    SceneRuntimeRegistry::instance().removeScene3d(id);
    RenderContextRegistry::instance().remove(id);
    liveScenes().erase(id);
    m_impl->panorama.reset();
    m_impl->panoramaTexture.reset();
    m_impl->nodes.clear();
    m_impl->root.reset();
    m_impl->engineScene3d.reset();
    m_impl->engineScene2d.reset();
}

std::uint64_t Scene::getId() const
{
    // Zero means the constructor refused the id.
    return m_impl ? m_impl->id : 0;
}

bool Scene::isValid() const
{
    if (!m_impl)
        return false;
    // A scene is valid only while its context is still registered and the engine scene of the
    // context's type exists and is not null.
    const auto context = RenderContextRegistry::instance().find(m_impl->id);
    if (!context)
        return false;
    switch (context->getSceneType()) {
    case SceneType::Scene2d:
        return m_impl->engineScene2d && !m_impl->engineScene2d->isNull();
    case SceneType::Scene3d:
        return m_impl->engineScene3d && !m_impl->engineScene3d->isNull();
    }
    return false;
}

bool Scene::setId(const std::uint64_t&)
{
    // Scene ids are fixed at construction, so this always refuses.
    return false;
}

std::shared_ptr<Node> Scene::getRoot() const
{
    return m_impl ? m_impl->root : nullptr;
}

SceneType Scene::getSceneType() const
{
    // Kept outside the impl, so even a refused scene reports the requested type.
    return m_type;
}

std::shared_ptr<SceneNode> Scene::createNode()
{
    if (!m_impl)
        return nullptr;
    // The id comes from IdManager, and addNode puts the node both in the table and under the root.
    std::shared_ptr<SceneNode> node(
        new SceneNode(m_impl->id, IdManager::getInstance().getId(), SceneNodeType::Normal));
    addNode(node);
    return node;
}

void Scene::addNode(std::shared_ptr<Node> node)
{
    // Null nodes and id 0 are ignored. An entry with the same id is replaced, and the root's
    // addChild first detaches the node from any earlier parent.
    if (!m_impl || !node || node->getId() == 0)
        return;
    m_impl->nodes[node->getId()] = node;
    m_impl->root->addChild(std::move(node));
}

std::shared_ptr<Node> Scene::getNode(const std::uint64_t& id)
{
    if (!m_impl)
        return nullptr;
    return idtables::copyOf(m_impl->nodes, id);
}

void Scene::removeNode(const std::uint64_t& id)
{
    if (!m_impl)
        return;
    auto it = m_impl->nodes.find(id);
    if (it == m_impl->nodes.end())
        return;
    const std::shared_ptr<Node> node = it->second;
    const std::uint64_t nodeId = node->getId();
    if (nodeId == 0)
        return;
    // Detaching from the parent also unlinks the payload trees.
    if (Node* parent = node->getParent())
        parent->removeChild(nodeId);
    // The subtree leaves the table, depth first; a node with id 0 ends its branch.
    std::vector<std::shared_ptr<Node>> stack{node};
    while (!stack.empty()) {
        const std::shared_ptr<Node> current = std::move(stack.back());
        stack.pop_back();
        m_impl->nodes.erase(current->getId());
        for (auto& child : current->getAllChildren())
            if (child && child->getId() != 0)
                stack.push_back(std::move(child));
    }
    m_impl->nodes.erase(nodeId);
}

void Scene::resizeNode(const std::uint64_t& count)
{
    // Only reserves table capacity; no nodes are made or dropped.
    if (m_impl)
        m_impl->nodes.reserve(count);
}

void Scene::clear()
{
    if (!m_impl)
        return;
    // getAllChildren returns a copy, so the loop does not walk the map it edits. The root itself
    // stays, now empty.
    for (const auto& child : m_impl->root->getAllChildren())
        m_impl->root->removeChild(child->getId());
    m_impl->nodes.clear();
}

void Scene::setBackground(const geometry::Vector3d& color, float alpha)
{
    if (!m_impl)
        return;
    const auto context = RenderContextRegistry::instance().find(m_impl->id);
    if (!context)
        return;
    // Alpha is clamped to [0, 1], e.g. 1.4 becomes 1.0 and -0.2 becomes 0.0. The color components
    // are only narrowed to float, not clamped.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    const float r = float(color.x), g = float(color.y), b = float(color.z);
    // Nothing is stored when the engine scene for the context's type is missing. The 2D path
    // leaves backgroundMode and any panorama as they are.
    if (context->getSceneType() == SceneType::Scene2d && m_impl->engineScene2d) {
        scenewrites::write2d(m_impl->id, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle scene) {
            hxr2dSetSceneBackgroundColor(w, scene, r, g, b, alpha);
        });
        m_impl->backgroundColor = color;
    } else if (context->getSceneType() == SceneType::Scene3d && m_impl->engineScene3d) {
        const Hxr3dSceneHandle scene = m_impl->engineScene3d->handle();
        // In 3D the panorama is detached in the same write that sets the color. The references to
        // it and its texture are then dropped and the mode becomes Color.
        scenewrites::writeOnce3d(scene, [&](Hxr3dSceneWriterHandle w) {
            hxr3dSetSceneEquirectangularBackground(w, scene, nullptr);
            hxr3dSetSceneBackgroundColor(w, scene, r, g, b, alpha);
        });
        m_impl->backgroundColor = color;
        m_impl->panoramaTexture.reset();
        m_impl->panorama.reset();
        m_impl->backgroundMode = SceneBackgroundMode::Color;
    }
}

geometry::Vector3d Scene::getBackground() const
{
    return m_impl ? m_impl->backgroundColor : geometry::Vector3d(0, 0, 0);
}

ResultCode Scene::setEquirectangularBackground(const EquirectangularBackgroundConfig& config)
{
    // A non-3D scene gets InvalidArgument. A missing engine scene, texture, texture impl or
    // sampler gets Failed, and all of these checks run before anything is written.
    if (m_type != SceneType::Scene3d)
        return ResultCode::InvalidArgument;
    if (!m_impl || !m_impl->engineScene3d || m_impl->engineScene3d->isNull())
        return ResultCode::Failed;
    if (!config.texture || !config.texture->impl())
        return ResultCode::Failed;
    const auto& sampler = config.texture->impl()->getSampler();
    if (!sampler || sampler->isNull())
        return ResultCode::Failed;

    const Hxr3dSceneHandle scene = m_impl->engineScene3d->handle();
    std::shared_ptr<hxr3d::HxrEquirectangular> panorama;
    scenewrites::writeOnce3d(scene, [&](Hxr3dSceneWriterHandle w) {
        Hxr3dEquirectangularHandle made = hxr3dCreateEquirectangularBackground(w);
        // A null handle leaves panorama empty, which yields Failed below with the stored
        // background state unchanged.
        if (!made)
            return;
        panorama = std::make_shared<hxr3d::HxrEquirectangular>(made);
        float rows[9]; // the matrix's own row order, not transposed
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c)
                rows[3 * r + c] = float(config.panoramaSpaceTransform(r, c));
        hxr3dSetEquirectangularTextureSampler(w, made, sampler->handle());
        hxr3dSetEquirectangularPanoramaSpaceTransform(w, made, rows);
        hxr3dSetEquirectangularSamplingFlipU(w, made, config.samplingFlipU);
        hxr3dSetEquirectangularSamplingFlipV(w, made, config.samplingFlipV);
        hxr3dSetSceneEquirectangularBackground(w, scene, made);
    });
    if (!panorama)
        return ResultCode::Failed;
    // The texture is held next to the panorama that samples it; clearEquirectangularBackground and
    // the 3D color path drop both together.
    m_impl->panoramaTexture = config.texture;
    m_impl->panorama = std::move(panorama);
    m_impl->backgroundMode = SceneBackgroundMode::Equirectangular;
    return ResultCode::Success;
}

void Scene::clearEquirectangularBackground()
{
    // Checks the type stored in the impl, so a refused scene or a 2D scene is left alone.
    if (!m_impl || m_impl->sceneType != SceneType::Scene3d)
        return;
    // When the engine scene is gone, only the local state is reset.
    if (m_impl->engineScene3d && !m_impl->engineScene3d->isNull()) {
        const Hxr3dSceneHandle scene = m_impl->engineScene3d->handle();
        scenewrites::writeOnce3d(scene,
                                 [&](Hxr3dSceneWriterHandle w) { hxr3dSetSceneEquirectangularBackground(w, scene, nullptr); });
    }
    m_impl->panoramaTexture.reset();
    m_impl->panorama.reset();
    m_impl->backgroundMode = SceneBackgroundMode::Color;
}

SceneBackgroundMode Scene::getBackgroundMode() const
{
    return m_impl ? m_impl->backgroundMode : SceneBackgroundMode::Color;
}

BoundingBox3D Scene::getBoundingBox() const
{
    if (!m_impl)
        return {};
    if (m_impl->sceneType == SceneType::Scene3d) {
        // In 3D the root's bounds are refreshed first, so the box reflects the current matrices.
        m_impl->root->update();
        return m_impl->root->getBounding3d();
    }
    if (m_impl->sceneType == SceneType::Scene2d) {
        const BoundingBox2D b = m_impl->root->getBounding2d();
        // A 2D box is flattened to z = 0 on both corners.
        return BoundingBox3D{b.minX, b.minY, 0, b.maxX, b.maxY, 0};
    }
    return {};
}

} // namespace mervik::SceneBridge
