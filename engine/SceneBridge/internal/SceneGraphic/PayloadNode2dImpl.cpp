/*
 * Mirrors one 2D scene node on the engine. The constructor creates an engine child node under the
 * scene root, and each engine call goes through write(), which routes it via scenewrites::write2d
 * for the node's scene id. The stored id, visibility and layer change only when write reports that
 * it ran. Mirrors are linked through a child table and a raw parent pointer; a child moved to a
 * new parent is first removed from the old one. Data is recorded per data type only after the
 * engine accepted it.
 */
#include "SceneGraphic/PayloadNode2dImpl.h"

#include "LoggerState.h"
#include "SceneGraphic/IdTables.h"
#include "SceneGraphic/NodeDataLinks.h"
#include "SceneGraphic/SceneWrites.h"

namespace mervik::SceneBridge {

template <class Write>
bool PayloadNode2dImpl::write(Write&& write)
{
    // Adapts a writer-only callback to write2d's callback, which takes a writer and a scene. The
    // result is write2d's own answer.
    return scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle) { write(w); });
}

PayloadNode2dImpl::PayloadNode2dImpl(std::uint64_t id, std::uint64_t sceneId, SceneNodeType type)
    : m_sceneId(sceneId), m_id(id), m_type(type)
{
    Hxr2dNodeHandle made = nullptr;
    scenewrites::write2d(sceneId, [&](Hxr2dSceneWriterHandle w, Hxr2dSceneHandle scene) {
        // The root handle is owned only inside the callback and released when it returns.
        hxrcommon::UniqueHandle<Hxr2dNodeHandle, &hxr2dNodeHandleDestroy> root(hxr2dGetSceneRoot(scene));
        if (root)
            made = hxr2dCreateChildNode(w, root.get());
    });
    // made stays null when the scene or its root is missing, so the wrapper holds no handle and
    // isValid() is false.
    m_node = std::make_shared<hxr2d::HxrNode>(made);
    // m_id was already set by the initializer, so if this write does not run the id is kept.
    setId(id);
}

bool PayloadNode2dImpl::setId(std::uint64_t id)
{
    const bool done = write([&](Hxr2dSceneWriterHandle w) {
        if (handle())
            hxr2dSetNodeBusinessId(w, handle(), id);
    });
    if (done)
        m_id = id;
    return done;
}

void PayloadNode2dImpl::setVisible(bool visible)
{
    if (write([&](Hxr2dSceneWriterHandle w) { hxr2dSetNodeVisible(w, handle(), visible); }))
        m_visible = visible;
}

void PayloadNode2dImpl::setLayer(std::uint16_t mask)
{
    if (write([&](Hxr2dSceneWriterHandle w) { hxr2dSetNodeLayer(w, handle(), mask); }))
        m_layer = mask;
}

void PayloadNode2dImpl::addChild(const std::shared_ptr<PayloadNode2dImpl>& child)
{
    if (!child || child->m_id == 0)
        return;
    // The old parent's removeChild detaches the engine node, drops its table entry and clears
    // m_parent before the new attach.
    if (child->m_parent)
        child->m_parent->removeChild(child->m_id);
    // The child's engine node hangs below this one.
    write([&](Hxr2dSceneWriterHandle w) {
        if (handle() && child->handle())
            hxr2dAttachNode(w, handle(), child->handle());
    });
    // The parent pointer and table entry are recorded whether or not the engine write ran.
    child->m_parent = this;
    m_children[child->m_id] = child;
}

void PayloadNode2dImpl::removeChild(std::uint64_t childId)
{
    auto it = m_children.find(childId);
    if (it == m_children.end())
        return;
    // This shared copy keeps the child alive past the erase below, until its parent pointer is
    // cleared.
    const std::shared_ptr<PayloadNode2dImpl> child = it->second;
    write([&](Hxr2dSceneWriterHandle w) {
        if (child->handle())
            hxr2dDetachNode(w, child->handle());
    });
    m_children.erase(it);
    child->m_parent = nullptr;
}

void PayloadNode2dImpl::rekeyChild(std::uint64_t oldId, std::uint64_t newId)
{
    // Only this table's key moves and nothing is written to the engine. A missing oldId, or equal
    // ids, leaves the table unchanged.
    idtables::rekey(m_children, oldId, newId);
}

ResultCode PayloadNode2dImpl::addData(const std::shared_ptr<SceneData>& data)
{
    if (!data)
        return ResultCode::Failed;
    const SceneDataType type = data->getType();
    bool attached = false;
    if (type == SceneDataType::Graphic) {
        // attached stays false when the write does not run or the graphic has no live engine
        // object.
        write([&](Hxr2dSceneWriterHandle w) { attached = nodedata::attachGraphic2d(*data, w, handle()); });
    } else if (type == SceneDataType::Clip) {
        // A clip without a 2D engine clipping fails before any write.
        if (Hxr2dClippingHandle clipping = nodedata::clipping2d(*data)) {
            attached = write([&](Hxr2dSceneWriterHandle w) {
                if (handle())
                    hxr2dSetNodeClipping(w, handle(), clipping);
            });
        }
    }
    if (!attached)
        return ResultCode::Failed;
    // Several data items of one type can stack; removeData drops them all at once.
    m_data[type].push_back(data);
    return ResultCode::Success;
}

ResultCode PayloadNode2dImpl::removeData(SceneDataType type)
{
    auto it = m_data.find(type);
    // Without a 2D engine scene this fails and the recorded data stays.
    if (it == m_data.end() || !SceneRuntimeRegistry::instance().findScene2d(m_sceneId))
        return ResultCode::Failed;
    if (type == SceneDataType::Graphic) {
        write([&](Hxr2dSceneWriterHandle w) {
            for (const auto& data : it->second)
                nodedata::detachGraphic2d(*data, w);
        });
    } else if (type == SceneDataType::Clip) {
        // Setting null clipping clears the node's clipping once for every stacked clip entry.
        write([&](Hxr2dSceneWriterHandle w) {
            if (handle())
                hxr2dSetNodeClipping(w, handle(), nullptr);
        });
    }
    m_data.erase(it);
    return ResultCode::Success;
}

std::vector<std::shared_ptr<SceneData>> PayloadNode2dImpl::getData(SceneDataType type) const
{
    return idtables::copyOf(m_data, type);
}

void PayloadNode2dImpl::setMatrix(const geometry::Matrix2d& m)
{
    if (!SceneRuntimeRegistry::instance().findScene2d(m_sceneId))
        return;
    // floats[3*row + col] receives m(col, row), which is m column after column. For example,
    // translation m(0,2) lands at index 6 and m(1,2) at index 7.
    const geometry::Matrix2d t = m.transpose();
    auto logger = LoggerState::instance().logger();
    // Logs the transposed rows at debug level before they are sent.
    SCENEBRIDGE_LOG_TO(logger, spdlog::level::debug,
                       "********************************Node matrix*************************************");
    for (unsigned row = 0; row < 3; ++row)
        SCENEBRIDGE_LOG_TO(logger, spdlog::level::debug, "{} {} {}", t(row, 0), t(row, 1), t(row, 2));
    float floats[9];
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned col = 0; col < 3; ++col)
            floats[3 * row + col] = float(t(row, col));
    write([&](Hxr2dSceneWriterHandle w) {
        if (handle())
            hxr2dSetNodeMatrix(w, handle(), floats);
    });
    // m is stored whenever the scene exists, without waiting for write's answer.
    m_matrix = m;
}

} // namespace mervik::SceneBridge
