/*
 * Implements SceneNode, a scene-tree node that owns its children by id and points to its parent
 * weakly. When built, it takes either a 2D or a 3D payload, chosen from its scene's render
 * context. Tree edits update the child map and mirror each link into the payload trees when both
 * sides hold the same kind of payload. Visibility, layers, matrices, bounds and attached data go
 * to the payload, with Graphic data only on 2D nodes and other data only on 3D ones. The 3D
 * auto-transform uses the node box and a camera to build a rotation and scale about the box
 * center, stored as the payload's auto matrix.
 */
#include <SceneBridge/SceneNode.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/TransformUtils.h>

#include "LoggerState.h"
#include "Register/RenderContextRegistry.h"
#include "SceneGraphic/IdTables.h"
#include "SceneGraphic/PayloadNode2dImpl.h"
#include "SceneGraphic/PayloadNode3dImpl.h"
#include "SceneGraphic/SceneImpl.h"

#include <algorithm>

namespace mervik::SceneBridge {

using geometry::Matrix2d;
using geometry::Matrix3d;

namespace {

std::shared_ptr<RenderContext> contextOf(std::uint64_t sceneId)
{
    return RenderContextRegistry::instance().find(sceneId);
}

} // namespace

SceneNode::SceneNode(const std::uint64_t& sceneId, const std::uint64_t& id, SceneNodeType type)
    : m_sceneId(sceneId), m_id(id), m_type(type)
{
    // With no registered context, or a type that is neither 2D nor 3D, the node gets no payload,
    // and the checks below then fail or return defaults.
    if (const auto context = contextOf(sceneId)) {
        if (context->getSceneType() == SceneType::Scene3d)
            m_payload3d = std::make_shared<PayloadNode3dImpl>(id, sceneId, type);
        else if (context->getSceneType() == SceneType::Scene2d)
            m_payload2d = std::make_shared<PayloadNode2dImpl>(id, sceneId, type);
    }
}

// Shares the payloads and child pointers with the original instead of duplicating them. The
// enable_shared_from_this base starts fresh for the new object.
SceneNode::SceneNode(const SceneNode& other)
    : Node(other),
      std::enable_shared_from_this<SceneNode>(),
      m_sceneId(other.m_sceneId),
      m_id(other.m_id),
      m_payload2d(other.m_payload2d),
      m_payload3d(other.m_payload3d),
      m_type(other.m_type),
      m_children(other.m_children),
      m_parent(other.m_parent)
{
}

SceneNode& SceneNode::operator=(const SceneNode& other)
{
    // Copies the same shared members as the copy constructor, so the payloads and children end up
    // shared with other.
    if (this != &other) {
        m_sceneId = other.m_sceneId;
        m_id = other.m_id;
        m_payload2d = other.m_payload2d;
        m_payload3d = other.m_payload3d;
        m_type = other.m_type;
        m_children = other.m_children;
        m_parent = other.m_parent;
    }
    return *this;
}

SceneNode::~SceneNode()
{
    m_parent.reset();
    m_children.clear();
    m_payload3d.reset();
    m_payload2d.reset();
}

bool SceneNode::isValid() const
{
    // Valid only while the scene's context is registered and the payload matching its type exists
    // and reports valid.
    const auto context = contextOf(m_sceneId);
    if (!context)
        return false;
    if (context->getSceneType() == SceneType::Scene3d)
        return m_payload3d && m_payload3d->isValid();
    if (context->getSceneType() == SceneType::Scene2d)
        return m_payload2d && m_payload2d->isValid();
    return false;
}

// ---- Tree ------------------------------------------------------------------------------------------

Node* SceneNode::getParent() const
{
    // The pointer comes from a temporary lock, so it stays usable only while something else still
    // owns the parent.
    return m_parent.lock().get();
}

void SceneNode::addChild(std::shared_ptr<Node> child)
{
    // Children that are not SceneNodes are ignored without a message.
    const auto node = std::dynamic_pointer_cast<SceneNode>(child);
    if (!node)
        return;
    // Walks from this node up to the root. Adding this node or any ancestor, e.g. a node's own
    // grandparent, would make a cycle.
    for (const Node* n = this; n; n = n->getParent()) {
        if (n == node.get()) {
            SCENEBRIDGE_LOG_WARN("[SceneNode] addChild refused: the child is this node or one of its ancestors "
                                 "nodeId={} childId={}",
                                 m_id, node->m_id);
            return;
        }
    }
    // Throws std::bad_weak_ptr for a node not owned by a shared pointer, before anything changes.
    const std::shared_ptr<SceneNode> self = shared_from_this();
    // The existing parent, which may be this node, gives the child up first, which also unlinks
    // its payload.
    if (Node* oldParent = node->getParent())
        oldParent->removeChild(node->m_id);
    node->setParent(std::weak_ptr<Node>(self));
    // An entry with the same id is overwritten. Payloads are linked only when both nodes have the
    // same kind.
    m_children[node->m_id] = node;
    if (m_payload2d && node->m_payload2d)
        m_payload2d->addChild(node->m_payload2d);
    if (m_payload3d && node->m_payload3d)
        m_payload3d->addChild(node->m_payload3d);
}

void SceneNode::setParent(std::weak_ptr<Node> parent)
{
    // Only the parent link is set here; addChild fills the parent's child map. A parent that is
    // expired or not a SceneNode leaves the link unchanged.
    const auto locked = std::dynamic_pointer_cast<SceneNode>(parent.lock());
    if (!locked)
        return;
    // Any entry under this node's id is dropped from the new parent first, together with its
    // payload link.
    locked->removeChild(m_id);
    m_parent = locked;
}

void SceneNode::removeChild(const std::uint64_t& id)
{
    auto it = m_children.find(id);
    if (it == m_children.end())
        return;
    // The local copy keeps the child alive until the erase below, after its parent link and
    // payload link are cleared.
    const std::shared_ptr<Node> child = it->second;
    const auto node = std::dynamic_pointer_cast<SceneNode>(child);
    if (node) {
        node->m_parent.reset();
        if (m_payload2d && node->m_payload2d)
            m_payload2d->removeChild(id);
        if (m_payload3d && node->m_payload3d)
            m_payload3d->removeChild(id);
    }
    m_children.erase(id);
}

std::shared_ptr<Node> SceneNode::getChild(const std::uint64_t& id)
{
    return idtables::copyOf(m_children, id);
}

bool SceneNode::isChildExist(const std::uint64_t& id) const
{
    return m_children.count(id) != 0;
}

std::vector<std::shared_ptr<Node>> SceneNode::getAllChildren()
{
    std::vector<std::shared_ptr<Node>> out;
    out.reserve(m_children.size());
    for (const auto& [id, child] : m_children)
        out.push_back(child);
    return out;
}

std::vector<std::shared_ptr<Node>> SceneNode::getAllLeafChildrenRecursion()
{
    std::vector<std::shared_ptr<Node>> leaves;
    // Iterative depth-first walk that returns leaves in getAllChildren order at each level; both
    // reversals make the stack pop children in that order. For children [A, B], where A has [C,
    // D], the result is C, D, B. A node with no children returns an empty list, not itself.
    std::vector<std::shared_ptr<Node>> stack = getAllChildren();
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        std::shared_ptr<Node> node = std::move(stack.back());
        stack.pop_back();
        if (node->getChildCount() == 0) {
            leaves.push_back(std::move(node));
            continue;
        }
        std::vector<std::shared_ptr<Node>> children = node->getAllChildren();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return leaves;
}

std::uint64_t SceneNode::getChildCount() const
{
    return m_children.size();
}

bool SceneNode::setId(const std::uint64_t& id)
{
    // Id 0 is refused, and setting the current id succeeds without touching anything.
    if (id == 0)
        return false;
    if (id == m_id)
        return true;
    // Payloads are renamed first; if one refuses, false is returned and m_id keeps its old value.
    if ((m_payload2d && !m_payload2d->setId(id)) || (m_payload3d && !m_payload3d->setId(id)))
        return false;
    const std::uint64_t oldId = m_id;
    m_id = id;
    // The tables that key this node by its id follow the new one.
    if (SceneImpl* scene = SceneImpl::find(m_sceneId))
        scene->rekeyNode(*this, oldId, id);
    if (const auto parent = std::dynamic_pointer_cast<SceneNode>(m_parent.lock())) {
        const auto isThis = [this](const std::shared_ptr<Node>& entry) { return entry.get() == this; };
        // Payload child links are rekeyed only when rekey reports a change in the parent's child
        // map.
        if (idtables::rekey(parent->m_children, oldId, id, isThis)) {
            if (parent->m_payload2d && m_payload2d)
                parent->m_payload2d->rekeyChild(oldId, id);
            if (parent->m_payload3d && m_payload3d)
                parent->m_payload3d->rekeyChild(oldId, id);
        }
    }
    return true;
}

// ---- Visibility, layer, transforms, bounds ---------------------------------------------------------

void SceneNode::setVisible(bool visible)
{
    if (m_payload2d)
        m_payload2d->setVisible(visible);
    if (m_payload3d)
        m_payload3d->setVisible(visible);
}

bool SceneNode::isVisible() const
{
    // A 2D payload takes priority, and a node without a payload counts as hidden.
    if (m_payload2d)
        return m_payload2d->isVisible();
    if (m_payload3d)
        return m_payload3d->isVisible();
    return false;
}

bool SceneNode::isNetVisible() const
{
    if (!m_payload2d && !m_payload3d)
        return false;
    // Every ancestor must be visible too. An ancestor with no payload counts as hidden, so the
    // whole branch below it reads as not visible.
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible())
            return false;
    return true;
}

void SceneNode::setLayerMask(std::uint16_t mask)
{
    // The payload must match the context's type; without a context the call is ignored.
    const auto context = contextOf(m_sceneId);
    if (!context)
        return;
    if (context->getSceneType() == SceneType::Scene2d && m_payload2d)
        m_payload2d->setLayer(mask);
    else if (context->getSceneType() == SceneType::Scene3d && m_payload3d)
        m_payload3d->setLayer(mask);
}

std::uint16_t SceneNode::getLayerMask() const
{
    const auto context = contextOf(m_sceneId);
    if (!context)
        return 0;
    if (context->getSceneType() == SceneType::Scene2d && m_payload2d)
        return m_payload2d->getLayer();
    if (context->getSceneType() == SceneType::Scene3d && m_payload3d)
        return m_payload3d->getLayer();
    return 0;
}

void SceneNode::setMatrix2d(const Matrix2d& matrix)
{
    if (m_payload2d)
        m_payload2d->setMatrix(matrix);
}

Matrix2d SceneNode::getMatrix2d() const
{
    // Identity is returned when there is no 2D payload.
    return m_payload2d ? m_payload2d->getMatrix() : Matrix2d::kIdentity;
}

void SceneNode::setMatrix3d(const Matrix3d& matrix)
{
    if (!m_payload3d)
        return;
    // The effective matrix is committed right after, and it, not this base, is what getMatrix3d
    // returns.
    m_payload3d->setBaseMatrix(matrix);
    m_payload3d->commitEffectiveMatrix3d();
}

Matrix3d SceneNode::getMatrix3d() const
{
    return m_payload3d ? m_payload3d->getEffectiveMatrix() : Matrix3d::kIdentity;
}

Matrix3d SceneNode::getBaseMatrix3dInternal() const
{
    return m_payload3d ? m_payload3d->getBaseMatrix() : Matrix3d::kIdentity;
}

Matrix3d SceneNode::parentWorldMatrix3d() const
{
    // Composes the ancestors' effective matrices with the nearest parent rightmost, so parent P
    // and grandparent G give G * P. This node's own matrix is excluded, and ancestors without a 3D
    // payload contribute identity.
    Matrix3d world = Matrix3d::kIdentity;
    for (auto parent = std::dynamic_pointer_cast<SceneNode>(m_parent.lock()); parent;
         parent = std::dynamic_pointer_cast<SceneNode>(parent->m_parent.lock()))
        world = parent->getMatrix3d() * world;
    return world;
}

bool SceneNode::update()
{
    // Bounds are computed against the parents' world matrix. Nodes without a 3D payload report
    // success.
    return m_payload3d ? m_payload3d->updateBoundingBox3d(parentWorldMatrix3d()) : true;
}

BoundingBox2D SceneNode::getBounding2d() const
{
    // Always an empty box, whatever the payload.
    return {};
}

BoundingBox3D SceneNode::getBounding3d() const
{
    return m_payload3d ? m_payload3d->getWorldBounding3d() : BoundingBox3D{};
}

// ---- Data ------------------------------------------------------------------------------------------

ResultCode SceneNode::addData(std::shared_ptr<SceneData> data)
{
    // Failed without a context, or when the payload of the context's type is missing.
    const auto context = contextOf(m_sceneId);
    if (!context)
        return ResultCode::Failed;
    if (context->getSceneType() == SceneType::Scene3d)
        return m_payload3d ? m_payload3d->addData(data) : ResultCode::Failed;
    if (context->getSceneType() == SceneType::Scene2d)
        return m_payload2d ? m_payload2d->addData(data) : ResultCode::Failed;
    return ResultCode::Failed;
}

ResultCode SceneNode::removeData(SceneDataType type)
{
    const auto context = contextOf(m_sceneId);
    if (!context)
        return ResultCode::Failed;
    if (context->getSceneType() == SceneType::Scene3d)
        return m_payload3d ? m_payload3d->removeData(type) : ResultCode::Failed;
    if (context->getSceneType() == SceneType::Scene2d)
        return m_payload2d ? m_payload2d->removeData(type) : ResultCode::Failed;
    return ResultCode::Failed;
}

bool SceneNode::isDataExist(SceneDataType type) const
{
    // Graphic data lives only on 2D payloads and every other type only on 3D ones, so a mismatched
    // type reads as absent.
    if (m_payload2d)
        return type == SceneDataType::Graphic && m_payload2d->isDataExist(type);
    if (m_payload3d)
        return type != SceneDataType::Graphic && m_payload3d->isDataExist(type);
    return false;
}

std::vector<std::shared_ptr<SceneData>> SceneNode::getData(SceneDataType type) const
{
    // Same split as isDataExist; a mismatch returns an empty list.
    if (m_payload2d && type == SceneDataType::Graphic)
        return m_payload2d->getData(type);
    if (m_payload3d && type != SceneDataType::Graphic)
        return m_payload3d->getData(type);
    return {};
}

void SceneNode::addIndividualData(std::shared_ptr<SceneData> data, const Matrix3d& matrix)
{
    const auto context = contextOf(m_sceneId);
    // Ignored unless the scene is 3D and the node has a 3D payload.
    if (context && context->getSceneType() == SceneType::Scene3d && m_payload3d)
        m_payload3d->addIndividualData(data, matrix);
}

// ---- Auto-transform --------------------------------------------------------------------------------

ResultCode SceneNode::setAutoTransformConfig3d(const AutoTransformConfig& config)
{
    if (!m_payload3d)
        return ResultCode::Failed;
    // ensureAutoState creates the state on first use; setting the config does not enable it.
    m_payload3d->ensureAutoState().config = config;
    return ResultCode::Success;
}

AutoTransformConfig SceneNode::getAutoTransformConfig3d() const
{
    if (!m_payload3d || !m_payload3d->autoState())
        return {};
    return m_payload3d->autoState()->config;
}

bool SceneNode::isAutoTransformEnabled3d() const
{
    // False when no auto state has been created yet.
    return m_payload3d && m_payload3d->autoState() && m_payload3d->autoState()->enabled;
}

ResultCode SceneNode::enableAutoTransform3d()
{
    if (!m_payload3d)
        return ResultCode::Failed;
    m_payload3d->ensureAutoState().enabled = true;
    return ResultCode::Success;
}

ResultCode SceneNode::disableAutoTransform3d()
{
    if (!m_payload3d)
        return ResultCode::Failed;
    m_payload3d->disableAutoTransform();
    return ResultCode::Success;
}

bool SceneNode::hasAutoTransformAncestor3d() const
{
    // Checks strict ancestors only, not this node.
    for (auto parent = std::dynamic_pointer_cast<SceneNode>(m_parent.lock()); parent;
         parent = std::dynamic_pointer_cast<SceneNode>(parent->m_parent.lock()))
        if (parent->isAutoTransformEnabled3d())
            return true;
    return false;
}

ResultCode SceneNode::applyAutoTransform3d(const std::shared_ptr<Camera>& camera, const Matrix3d& worldMatrix)
{
    // Under an enabled auto-transform ancestor, this node's auto matrix is left as it is and
    // Success is returned before any other check.
    if (hasAutoTransformAncestor3d())
        return ResultCode::Success;
    if (!m_payload3d)
        return ResultCode::Failed;
    if (!camera)
        return ResultCode::InvalidArgument;
    // Order of checks: no state gives Success, an invalid box gives Failed even when disabled, and
    // disabled gives Success. None of these touch the auto matrix.
    const auto& state = m_payload3d->autoState();
    if (!state)
        return ResultCode::Success;
    if (!state->boxValid)
        return ResultCode::Failed;
    if (!state->enabled)
        return ResultCode::Success;
    const BoundingBox3D& box = state->nodeBox;
    // For a box (0,0,0)-(2,4,4) the center is (1,2,2) and the diagonal 6, so the radius passed to
    // the scale step is 3.
    const geometry::Point3d center((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2, (box.minZ + box.maxZ) / 2);
    const double diagonal = geometry::Vector3d(box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ).length();
    const Matrix3d view = camera->getViewMatrix3d();
    Matrix3d autoMatrix = Matrix3d::kIdentity;
    const AutoRotateMode mode = state->config.rotateMode;
    if (mode != AutoRotateMode::None) {
        Matrix3d worldRotation, viewRotation;
        if (!tryExtractRotationMatrix3d(worldMatrix, worldRotation)
            || !tryExtractRotationMatrix3d(view * worldMatrix, viewRotation))
            return ResultCode::Failed;
        Matrix3d inverseView;
        // Inverting the view yields the camera's world eye point and up direction; a zero
        // tolerance is passed to inverse.
        if (!view.inverse(inverseView, 0.0))
            return ResultCode::Failed;
        const geometry::Point3d eye = inverseView * geometry::Point3d(0, 0, 0);
        const geometry::Vector3d up = inverseView * geometry::Vector3d(0, 1, 0);
        const geometry::Point3d origin = worldMatrix * geometry::Point3d(0, 0, 0);
        // The transposed rotation serves as its inverse, bringing the eye offset and up vector
        // into the node's local frame.
        const Matrix3d toLocal = worldRotation.transpose();
        geometry::Quaternion q = geometry::Quaternion::kIdentity;
        bool ok = true;
        if (mode == AutoRotateMode::FaceCamera)
            ok = tryComputeRotateToCameraQuaternion(toLocal * (eye - origin), toLocal * up, q);
        else if (mode == AutoRotateMode::FaceScreen)
            ok = tryComputeRotateToScreenQuaternion(viewRotation, q);
        if (!ok)
            return ResultCode::Failed;
        const geometry::Vector3d k(center.x, center.y, center.z);
        // The rotation pivots about the box center: the center is moved to the origin, rotated,
        // then moved back.
        autoMatrix = Matrix3d::translation(k) * composeRotationMatrix3d(q) * Matrix3d::translation(-k);
    }
    double s = state->config.size;
    // s starts at the configured size. With keepScreenSize it is recomputed from the center's
    // world position, the half diagonal and the camera matrices, and a failure there returns
    // Failed.
    if (state->config.keepScreenSize
        && !tryComputeAutoScaleToScreenFactor(worldMatrix * center, diagonal / 2, view, camera->getProjectionMatrix3d(),
                                              camera->getNdcToScreenMatrix3d(), state->config, s))
        return ResultCode::Failed;
    // Scaling about the center is added only when s differs from 1 by more than 1e-12. Being
    // rightmost, it applies to points before the rotation.
    if (std::abs(s - 1.0) > 1e-12)
        autoMatrix = autoMatrix * Matrix3d::scaling(s, center);
    m_payload3d->setAutoMatrix(autoMatrix);
    return ResultCode::Success;
}

} // namespace mervik::SceneBridge
