/*
 * Keeps a 2D graphic's resource table and its one engine graphic in step. init creates the engine
 * graphic on the node's engine node, showing the first resource's path, inside a scene write.
 * addResource and removeResource edit only the table, following the displacement and requirement
 * tables. The one engine-side effect is that removing the resource whose path is shown clears the
 * graphic's path. update walks the table in key order and applies each entry, stopping at the
 * first that fails. m_shownPath records the path the engine graphic draws and keeps it alive;
 * attachTo and detach use the writer of a write that is already open.
 */
#include "SceneGraphic/SceneGraphicDataImpl.h"

#include "SceneGraphic/PayloadNode2dImpl.h"
#include "SceneGraphic/SceneWrites.h"
#include "SceneResource/HatchImpl.h"
#include "SceneResource/LineTypeImpl.h"
#include "SceneResource/ShapePathImpl.h"
#include "SceneResource/TextPathImpl.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/TextPath.h>

#include <utility>

namespace mervik::SceneBridge {

namespace {

using Type = SceneResourceType;

// A null pointer and a path whose engine handle is null both count as no path.
bool hasHandle(const std::shared_ptr<hxr2d::HxrPath>& path) { return path && path->handle(); }

// The engine path a graphic shows for the resource: a shape path's variable-width path when it has one,
// else its path; a text or point path's path; a hatch's loop path. Empty when there is none.
std::shared_ptr<hxr2d::HxrPath> enginePathOf(const SceneResource& resource, bool preferVarWidth)
{
    switch (resource.getType()) {
    case Type::ShapePath: {
        const auto* shape = dynamic_cast<const ShapePath*>(&resource);
        if (!shape || !shape->impl())
            return nullptr;
        // With preferVarWidth false the plain path is returned even when a variable-width path
        // exists; removeResource asks both ways.
        if (preferVarWidth && hasHandle(shape->impl()->varWidthPath))
            return shape->impl()->varWidthPath;
        return shape->impl()->path;
    }
    case Type::TextPath: {
        const auto* text = dynamic_cast<const TextPath*>(&resource);
        return text && text->impl() ? text->impl()->getPath() : nullptr;
    }
    case Type::PointPath: {
        const auto* point = dynamic_cast<const PointPath*>(&resource);
        return point && point->impl() ? point->impl()->getPath() : nullptr;
    }
    case Type::Hatch: {
        const auto* hatch = dynamic_cast<const Hatch*>(&resource);
        // A hatch without a loop yields null.
        return hatch && hatch->impl() && hatch->impl()->getLoop() ? hatch->impl()->getLoop()->getPath() : nullptr;
    }
    default: return nullptr;
    }
}

// Added type → held types it displaces; added type → type it needs.
const std::map<Type, std::vector<Type>>& displacements()
{
    // The three path kinds exclude each other: adding a TextPath drops any held ShapePath and
    // PointPath. LineType and Hatch displace nothing.
    static const std::map<Type, std::vector<Type>> table = {
        {Type::ShapePath, {Type::TextPath, Type::PointPath}},
        {Type::TextPath, {Type::ShapePath, Type::PointPath}},
        {Type::PointPath, {Type::ShapePath, Type::TextPath}},
    };
    return table;
}

const std::map<Type, std::vector<Type>>& requirements()
{
    // A LineType is refused while no ShapePath is held.
    static const std::map<Type, std::vector<Type>> table = {{Type::LineType, {Type::ShapePath}}};
    return table;
}

} // namespace

bool SceneGraphicDataImpl::init(const std::shared_ptr<SceneNode>& node, const std::shared_ptr<SceneResource>& resource)
{
    // Without a live engine node there is nothing to create the graphic on.
    if (!node || !resource || !node->payload2d() || !node->payload2d()->engineNode() || !node->payload2d()->engineNode()->handle())
        return false;
    const std::shared_ptr<hxr2d::HxrPath> path = enginePathOf(*resource, true);
    if (!hasHandle(path))
        return false;
    std::shared_ptr<hxr2d::HxrGraphic> made;
    // When write2d returns false the lambda has not run, so the previous graphic and shown path
    // stay as they were.
    const bool found = scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, auto) {
        // A repeated init replaces the graphic: the old one leaves its node and is let go first.
        if (isValid())
            hxr2dDetachGraphic(w, m_graphic->handle());
        m_graphic.reset();
        m_shownPath.reset();
        made = std::make_shared<hxr2d::HxrGraphic>(hxr2dCreateGraphic(w, node->payload2d()->engineNode()->handle(), path->handle()));
    });
    if (!found)
        return false;
    m_graphic = std::move(made);
    // The path counts as shown only when the engine returned a graphic handle.
    m_shownPath = m_graphic->handle() ? path : nullptr;
    // setId writes the business id only to a valid graphic, so this pushes the stored id to the
    // new one.
    setId(m_id);
    // Entered without the displacement rules of addResource, replacing only an entry of the same
    // type.
    m_resources[resource->getType()] = resource;
    return isValid();
}

ResultCode SceneGraphicDataImpl::addResource(const std::shared_ptr<SceneResource>& resource)
{
    // Before a successful init there is no graphic, so every add fails.
    if (!isValid() || !resource)
        return ResultCode::Failed;
    const Type type = resource->getType();
    if (type != Type::ShapePath && type != Type::TextPath && type != Type::PointPath && type != Type::LineType
        && type != Type::Hatch)
        return ResultCode::InvalidArgument;
    // Displacement runs before the requirement check. With the current tables no type has both, so
    // a refused LineType leaves the table unchanged.
    if (const auto it = displacements().find(type); it != displacements().end())
        for (Type displaced : it->second)
            m_resources.erase(displaced);
    if (const auto it = requirements().find(type); it != requirements().end())
        for (Type needed : it->second)
            if (!isResourceExist(needed))
                return ResultCode::Failed;
    // Only the table changes here; the engine graphic picks the resource up at the next update.
    m_resources[type] = resource;
    return ResultCode::Success;
}

void SceneGraphicDataImpl::removeResource(SceneResourceType type)
{
    const auto it = m_resources.find(type);
    if (it == m_resources.end())
        return;
    const std::shared_ptr<SceneResource> removed = it->second;
    m_resources.erase(it);
    // The graphic stops drawing a path whose resource it no longer holds.
    if (m_shownPath && removed
        && (enginePathOf(*removed, true) == m_shownPath || enginePathOf(*removed, false) == m_shownPath))
        setGraphicPath(nullptr);
}

std::shared_ptr<SceneResource> SceneGraphicDataImpl::getResource(SceneResourceType type) const
{
    const auto it = m_resources.find(type);
    return it == m_resources.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SceneResource>> SceneGraphicDataImpl::getAllResources() const
{
    std::vector<std::shared_ptr<SceneResource>> out;
    for (const auto& [type, resource] : m_resources)
        out.push_back(resource);
    return out;
}

void SceneGraphicDataImpl::setGraphicPath(const std::shared_ptr<hxr2d::HxrPath>& path)
{
    if (!isValid())
        return;
    if (scenewrites::write2d(m_sceneId, [&](Hxr2dSceneWriterHandle w, auto) {
            // A null path clears what the graphic draws.
            hxr2dSetGraphicPath(w, m_graphic->handle(), path ? path->handle() : nullptr);
        }))
        m_shownPath = path;
}

bool SceneGraphicDataImpl::applyEntry(SceneResourceType type, const std::shared_ptr<SceneResource>& resource)
{
    switch (type) {
    case Type::ShapePath: {
        const auto* shape = dynamic_cast<const ShapePath*>(resource.get());
        if (!shape || !shape->impl() || !hasHandle(shape->impl()->path))
            return false;
        // updateRender draws the shape into the graphic. m_shownPath follows only for a
        // fixed-width shape and is otherwise left as it was.
        shape->impl()->updateRender(m_graphic, m_sceneId);
        if (!shape->impl()->isVarLineWidth())
            m_shownPath = shape->impl()->path;
        return true;
    }
    case Type::TextPath:
    case Type::PointPath: {
        const std::shared_ptr<hxr2d::HxrPath> path = resource ? enginePathOf(*resource, false) : nullptr;
        if (!hasHandle(path))
            return false;
        setGraphicPath(path);
        return true;
    }
    case Type::LineType: {
        const auto shape = std::dynamic_pointer_cast<ShapePath>(getResource(Type::ShapePath));
        // A line type needs a held fixed-width shape path; this only checks and writes nothing to
        // the engine.
        if (!shape || (shape->impl() && shape->impl()->isVarLineWidth()))
            return false;
        const auto* lineType = dynamic_cast<const LineType*>(resource.get());
        return lineType && lineType->impl() && lineType->impl()->isValid();
    }
    case Type::Hatch: {
        const auto* hatch = dynamic_cast<const Hatch*>(resource.get());
        if (!hatch || !hatch->isValid())
            return false;
        // With a shape path held, the shape stays shown and the hatch is only validated.
        if (isResourceExist(Type::ShapePath))
            return true;
        const std::shared_ptr<hxr2d::HxrPath> path = enginePathOf(*resource, false);
        if (!path)
            return false;
        setGraphicPath(path);
        return true;
    }
    default: return false;
    }
}

bool SceneGraphicDataImpl::update()
{
    if (!isValid())
        return false;
    // Entries applied before a failing one stay applied; the failure returns false at once.
    for (const auto& [type, resource] : m_resources)
        if (!applyEntry(type, resource))
            return false;
    return true;
}

bool SceneGraphicDataImpl::setId(std::uint64_t id)
{
    if (isValid())
        scenewrites::write2d(m_sceneId,
                             [&](Hxr2dSceneWriterHandle w, auto) { hxr2dSetGraphicBusinessId(w, m_graphic->handle(), id); });
    // The id is stored even when there is no graphic to write it to, and the call always reports
    // true.
    m_id = id;
    return true;
}

bool SceneGraphicDataImpl::attachTo(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node)
{
    if (!isValid() || !node)
        return false;
    // The writer belongs to the caller's open write; no write of its own is made here.
    hxr2dAttachGraphic(writer, m_graphic->handle(), node);
    return true;
}

bool SceneGraphicDataImpl::detach(Hxr2dSceneWriterHandle writer)
{
    if (!isValid())
        return false;
    hxr2dDetachGraphic(writer, m_graphic->handle());
    return true;
}

} // namespace mervik::SceneBridge
