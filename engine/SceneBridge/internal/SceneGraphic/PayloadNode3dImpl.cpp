/*
 * Mirrors one 3D scene node on the engine. Normal nodes take children and model data; Individual
 * nodes hold one engine child node per placed model. Engine calls go through write(), which routes
 * them via scenewrites::write3d for the node's scene id. The node's matrix is the base matrix
 * combined with an optional auto matrix kept in AutoState. commitEffectiveMatrix3d sends that
 * matrix only when it differs from the last one committed. World bounds are read back through any
 * 3D view of the scene, and updateBoundingBox3d converts them into a node-local box stored in
 * AutoState.
 */
#include "SceneGraphic/PayloadNode3dImpl.h"

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"
#include "SceneGraphic/EngineMatrix.h"
#include "SceneGraphic/IdTables.h"
#include "SceneGraphic/NodeDataLinks.h"
#include "SceneGraphic/SceneWrites.h"

#include <ShapeKernel/Context.h>

#include <cmath>
#include <limits>

namespace mervik::SceneBridge {

using geometry::Matrix3d;

namespace {

bool finiteAndOrdered(const BoundingBox3D& b)
{
    // Each coordinate must fit in a float. Writing the test as !(… <= …) also rejects NaN, whose
    // comparisons are all false; for example, 1e39 fails because it exceeds the float maximum.
    const double v[6] = {b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    for (double x : v)
        if (!(std::fabs(x) <= double(std::numeric_limits<float>::max())))
            return false;
    // Equal min and max pass, so a flat or point-sized box is accepted.
    return b.minX <= b.maxX && b.minY <= b.maxY && b.minZ <= b.maxZ;
}

// The engine's world box of a node through a reader on the view; nullopt when the engine gave none or
// the box is not finite and ordered.
std::optional<BoundingBox3D> readWorldBox(const std::shared_ptr<hxr3d::HxrSceneView>& view,
                                          Hxr3dNodeHandle node)
{
    if (!view || view->isNull() || !node)
        return std::nullopt;
    // The reader is opened on the view and released when this function returns.
    hxrcommon::UniqueHandle<Hxr3dSceneReaderHandle, &hxr3dSceneReaderHandleDestroy> reader(
        hxr3dCreateSceneReader(view->handle()));
    float f[6] = {};
    if (!hxr3dGetNodeWorldBounding(reader.get(), node, f))
        return std::nullopt;
    const BoundingBox3D box{f[0], f[1], f[2], f[3], f[4], f[5]};
    if (!finiteAndOrdered(box))
        return std::nullopt;
    return box;
}

} // namespace

template <class Write>
bool PayloadNode3dImpl::write(Write&& write)
{
    return scenewrites::write3d(m_sceneId, [&](Hxr3dSceneWriterHandle w, Hxr3dSceneHandle) { write(w); });
}

PayloadNode3dImpl::PayloadNode3dImpl(std::uint64_t id, std::uint64_t sceneId, SceneNodeType type)
    : m_sceneId(sceneId), m_id(id), m_type(type)
{
    Hxr3dNodeHandle made = nullptr;
    scenewrites::write3d(sceneId, [&](Hxr3dSceneWriterHandle w, Hxr3dSceneHandle scene) {
        hxrcommon::UniqueHandle<Hxr3dNodeHandle, &hxr3dNodeHandleDestroy> root(hxr3dGetSceneRoot(scene));
        // With no root, made stays null and the wrapper below holds no handle.
        if (!root)
            return;
        made = hxr3dCreateChildNode(w, root.get());
        // The root handle is released as soon as the child exists; only the new node is used after
        // this.
        root.reset();
        if (made)
            hxr3dSetNodeBusinessId(w, made, id);
    });
    // Unlike the 2D mirror, the business id was set inside the same write that created the node.
    m_node = std::make_shared<hxr3d::HxrNode>(made);
}

PayloadNode3dImpl::~PayloadNode3dImpl()
{
    // Streaming LOD objects of attached model data are released in the LOD registry, keyed by
    // scene, LOD resource id and this node's id.
    auto dataIt = m_data.find(SceneDataType::Model);
    if (dataIt != m_data.end()) {
        for (const auto& data : dataIt->second) {
            const auto lod = data ? data->getResource(SceneResourceType::LodMesh) : nullptr;
            // The type is checked again on the returned resource, so only a LodMesh resource is
            // released.
            if (lod && lod->getType() == SceneResourceType::LodMesh)
                LodRuntimeRegistry::instance().releaseStreamingObject(m_sceneId, lod->getId(), m_id);
        }
    }
    // Individual models are detached before the node itself leaves the engine tree.
    for (const auto& model : m_individualModels)
        if (model)
            nodedata::detachModel(*model);
    m_individualModels.clear();
    // Runs last and is skipped when write3d does not run.
    write([&](Hxr3dSceneWriterHandle w) { hxr3dDetachNode(w, handle()); });
}

bool PayloadNode3dImpl::setId(std::uint64_t id)
{
    // Id 0 is refused and the same id succeeds without a write; otherwise m_id changes only when
    // the engine write ran.
    if (id == 0)
        return false;
    if (id == m_id)
        return true;
    if (!write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeBusinessId(w, handle(), id); }))
        return false;
    m_id = id;
    return true;
}

void PayloadNode3dImpl::setVisible(bool visible)
{
    if (write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeVisible(w, handle(), visible); }))
        m_visible = visible;
}

void PayloadNode3dImpl::setLayer(std::uint16_t mask)
{
    if (write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeLayer(w, handle(), mask); }))
        m_layer = mask;
}

void PayloadNode3dImpl::addChild(const std::shared_ptr<PayloadNode3dImpl>& child)
{
    // Only Normal nodes take children; on other node types addChild and removeChild do nothing.
    if (m_type != SceneNodeType::Normal || !child || child->m_id == 0)
        return;
    // The child's engine node hangs below this one (attaching moves it from any former parent).
    write([&](Hxr3dSceneWriterHandle w) { hxr3dAttachNode(w, handle(), child->handle()); });
    // The table entry is recorded whether or not the engine write ran.
    m_children[child->m_id] = child;
}

void PayloadNode3dImpl::removeChild(std::uint64_t childId)
{
    if (m_type != SceneNodeType::Normal)
        return;
    auto it = m_children.find(childId);
    if (it == m_children.end())
        return;
    // The handle is read before the erase, because the erase may destroy the child mirror.
    const Hxr3dNodeHandle child = it->second->handle();
    write([&](Hxr3dSceneWriterHandle w) { hxr3dDetachNode(w, child); });
    m_children.erase(it);
}

void PayloadNode3dImpl::rekeyChild(std::uint64_t oldId, std::uint64_t newId)
{
    idtables::rekey(m_children, oldId, newId);
}

ResultCode PayloadNode3dImpl::addData(const std::shared_ptr<SceneData>& data)
{
    // InvalidArgument covers bad input (null data, an invalid clip, another data type); Failed
    // covers engine refusals.
    if (!data)
        return ResultCode::InvalidArgument;
    const SceneDataType type = data->getType();
    if (type == SceneDataType::Clip) {
        if (!data->isValid())
            return ResultCode::InvalidArgument;
        const Hxr3dClippingHandle clipping = nodedata::clipping3d(*data);
        // Failed when the clip has no 3D engine clipping or the write did not run.
        if (!clipping || !write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeClipping(w, handle(), clipping); }))
            return ResultCode::Failed;
    } else if (type == SceneDataType::Model) {
        // Model data needs a Normal node; Individual nodes take models through addIndividualData
        // instead.
        if (m_type != SceneNodeType::Normal || nodedata::attachModel(*data, m_node) != ResultCode::Success)
            return ResultCode::Failed;
    } else {
        return ResultCode::InvalidArgument;
    }
    m_data[type].push_back(data);
    return ResultCode::Success;
}

ResultCode PayloadNode3dImpl::removeData(SceneDataType type)
{
    auto it = m_data.find(type);
    if (it == m_data.end())
        return ResultCode::Failed;
    if (type == SceneDataType::Model) {
        // Returns Failed at the first model that does not detach, and the whole entry stays
        // recorded.
        for (const auto& data : it->second)
            if (!data || !nodedata::detachModel(*data))
                return ResultCode::Failed;
    } else if (type == SceneDataType::Clip) {
        if (!write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeClipping(w, handle(), nullptr); }))
            return ResultCode::Failed;
    } else {
        return ResultCode::InvalidArgument;
    }
    m_data.erase(it);
    return ResultCode::Success;
}

std::vector<std::shared_ptr<SceneData>> PayloadNode3dImpl::getData(SceneDataType type) const
{
    return idtables::copyOf(m_data, type);
}

void PayloadNode3dImpl::addIndividualData(const std::shared_ptr<SceneData>& data, const Matrix3d& m)
{
    // Only Individual nodes with a 3D engine scene take data here; anything else, including other
    // data types, is silently ignored.
    if (m_type != SceneNodeType::Individual || !data || !SceneRuntimeRegistry::instance().findScene3d(m_sceneId))
        return;
    const SceneDataType type = data->getType();
    if (type == SceneDataType::Model) {
        // The engine model must exist before it can be attached to the new child node.
        if (!data->isValid() || !nodedata::ensureEngineModel(*data))
            return;
        Hxr3dNodeHandle made = nullptr;
        write([&](Hxr3dSceneWriterHandle w) {
            // Each model gets its own engine child, placed by m and tagged with this node's
            // business id.
            made = hxr3dCreateChildNode(w, handle());
            if (!made)
                return;
            float floats[16];
            toColumnFloats(m, floats);
            hxr3dSetNodeMatrix(w, made, floats);
            hxr3dSetNodeBusinessId(w, made, m_id);
        });
        if (!made)
            return;
        auto child = std::make_shared<hxr3d::HxrNode>(made);
        // On success the data and its child node are kept in parallel vectors; on failure the new
        // engine child is detached again.
        if (nodedata::attachModel(*data, child) == ResultCode::Success) {
            m_individualModels.push_back(data);
            m_individualNodes.push_back(std::move(child));
        } else {
            write([&](Hxr3dSceneWriterHandle w) { hxr3dDetachNode(w, made); });
        }
    } else if (type == SceneDataType::Clip && data->isValid()) {
        // The clip data is recorded even when it has no 3D engine clipping or the write does not
        // run.
        if (const Hxr3dClippingHandle clipping = nodedata::clipping3d(*data))
            write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeClipping(w, handle(), clipping); });
        m_data[type].push_back(data);
    }
}

Matrix3d PayloadNode3dImpl::getEffectiveMatrix() const
{
    // Without auto state, or with it disabled, the base matrix is used alone.
    if (!m_auto || !m_auto->enabled)
        return m_base;
    const AutoRotateMode mode = m_auto->config.rotateMode;
    // Facing modes keep only the base translation and take the rest from the auto matrix. Other
    // modes compute base * auto. For example, with base = translate(5,0,0) * R, FaceCamera yields
    // translate(5,0,0) * auto, dropping R.
    if (mode == AutoRotateMode::FaceScreen || mode == AutoRotateMode::FaceCamera)
        return Matrix3d::translation(m_base.translation()) * m_auto->autoMatrix;
    return m_base * m_auto->autoMatrix;
}

bool PayloadNode3dImpl::commitEffectiveMatrix3d()
{
    if (!SceneRuntimeRegistry::instance().findScene3d(m_sceneId))
        return false;
    const Matrix3d effective = getEffectiveMatrix();
    // Equal within gTol to the last commit means no engine write; the first commit always writes.
    if (m_isCommitted && m_committed.isEqualTo(effective, geometry::Context::gTol))
        return true;
    float floats[16];
    toColumnFloats(effective, floats);
    // The committed matrix is updated once the scene check has passed, without checking write's
    // answer.
    write([&](Hxr3dSceneWriterHandle w) { hxr3dSetNodeMatrix(w, handle(), floats); });
    m_committed = effective;
    m_isCommitted = true;
    return true;
}

BoundingBox3D PayloadNode3dImpl::getWorldBounding3d() const
{
    // An empty BoundingBox3D when there is no view, no handle or no finite, ordered box.
    return readWorldBox(SceneRuntimeRegistry::instance().findAnySceneView3d(m_sceneId), handle())
        .value_or(BoundingBox3D{});
}

bool PayloadNode3dImpl::updateBoundingBox3d(const Matrix3d& parentWorld)
{
    // AutoState is created here if needed, because the node box lives there.
    AutoState& state = ensureAutoState();
    const auto view = SceneRuntimeRegistry::instance().findAnySceneView3d(m_sceneId);
    if (!view) {
        SCENEBRIDGE_LOG_WARN("PayloadNode3dImpl::updateBoundingBox3d: no scene view available for sceneId={}",
                             m_sceneId);
        // Without any view, the stored box is reset and marked invalid.
        state.nodeBox = BoundingBox3D{};
        state.boxValid = false;
        return false;
    }
    const std::optional<BoundingBox3D> world = readWorldBox(view, handle());
    // The node's world matrix is the parent's world matrix times the node's own effective matrix;
    // its inverse takes world points back to node space.
    const Matrix3d worldMatrix = parentWorld * getEffectiveMatrix();
    BoundingBox3D box;
    bool valid = false;
    // A singular world matrix has no inverse, so the box stays empty and invalid.
    if (world && !worldMatrix.isSingular(geometry::Context::gTol)) {
        const Matrix3d inverse = worldMatrix.inverse();
        double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity()};
        double hi[3] = {-lo[0], -lo[1], -lo[2]};
        // All eight world corners are mapped to node space and re-bounded; bits 0, 1 and 2 of i
        // choose max over min on x, y and z. For example, i = 5 (binary 101) is (maxX, minY,
        // maxZ). Under rotation the resulting axis-aligned box can be larger than the true one.
        for (int i = 0; i < 8; ++i) {
            const geometry::Point3d corner((i & 1) ? world->maxX : world->minX, (i & 2) ? world->maxY : world->minY,
                                           (i & 4) ? world->maxZ : world->minZ);
            const geometry::Point3d p = inverse * corner;
            const double v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        box = BoundingBox3D{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        // Results that are non-finite or out of float range leave an empty, invalid box.
        valid = finiteAndOrdered(box);
        if (!valid)
            box = BoundingBox3D{};
    }
    state.nodeBox = box;
    state.boxValid = valid;
    return valid;
}

PayloadNode3dImpl::AutoState& PayloadNode3dImpl::ensureAutoState()
{
    if (!m_auto)
        m_auto = AutoState{}; // not emplace(): clang judges the nested type not default-constructible here
    return *m_auto;
}

void PayloadNode3dImpl::setAutoMatrix(const Matrix3d& m)
{
    ensureAutoState().autoMatrix = m;
    // The new auto matrix is committed at once, but it affects the result only while auto state is
    // enabled.
    commitEffectiveMatrix3d();
}

void PayloadNode3dImpl::disableAutoTransform()
{
    if (!m_auto)
        return;
    // The auto matrix is reset to identity and the node is committed, so the engine gets the base
    // matrix back.
    m_auto->enabled = false;
    m_auto->autoMatrix = Matrix3d::kIdentity;
    commitEffectiveMatrix3d();
}

} // namespace mervik::SceneBridge
