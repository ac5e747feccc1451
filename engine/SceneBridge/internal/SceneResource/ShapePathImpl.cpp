/*
 * Creates and tags the engine paths behind 2D shape and point paths, and pushes their contents to
 * the engine. Every engine write opens its own PathWriteContext and is skipped when that context
 * does not open. A path can therefore carry a null handle, and each method checks for one before
 * writing.
 */
#include "SceneResource/ShapePathImpl.h"

#include "Register/SceneRuntimeRegistry.h"
#include "SceneGraphic/PathWriteContext.h"
#include "SceneGraphic/PolylineUtils.h"

namespace mervik::SceneBridge {

std::shared_ptr<hxr2d::HxrPath> createEnginePath()
{
    PathWriteContext context;
    // A context that does not open still yields a wrapper, only with a null handle, so callers
    // always get a non-null pointer.
    return std::make_shared<hxr2d::HxrPath>(context ? hxr2dCreatePath(context.writer()) : nullptr);
}

std::shared_ptr<hxr2d::HxrPath> createTaggedPath(const std::uint64_t& id)
{
    std::shared_ptr<hxr2d::HxrPath> path = createEnginePath();
    tagPath(path, id);
    return path;
}

void tagPath(const std::shared_ptr<hxr2d::HxrPath>& path, const std::uint64_t& id)
{
    if (!path || !path->handle())
        return;
    PathWriteContext context;
    if (context)
        hxr2dSetPathBusinessId(context.writer(), path->handle(), id);
}

ShapePathImpl::ShapePathImpl(const std::uint64_t& newId) : path(createTaggedPath(newId)), id(newId) {}

bool ShapePathImpl::setId(const std::uint64_t& newId)
{
    // The id is stored even when the path has no handle to tag, and the call reports success
    // either way.
    tagPath(path, newId);
    id = newId;
    return true;
}

bool ShapePathImpl::isVarLineWidth() const
{
    for (const auto& unit : units)
        if (unit && unit->isVarWidth())
            return true;
    return false;
}

bool ShapePathImpl::update()
{
    if (units.empty())
        return false;
    // With no engine path there is nothing to rewrite, but the units are present, so this still
    // counts as success.
    if (!path || !path->handle())
        return true;
    // A lone unit takes the single-geometry route and two or more take the polyline route. Both
    // are given varWidthPath as well as path.
    if (units.size() == 1)
        PolylineUtils::updateUnitGeometry(path, varWidthPath, units, true);
    else
        PolylineUtils::updateUnitPolyline(path, varWidthPath, units, true);
    return true;
}

void ShapePathImpl::updateRender(std::shared_ptr<hxr2d::HxrGraphic> graphic, const std::uint64_t& sceneId)
{
    if (isVarLineWidth() || !path || !graphic || !graphic->handle())
        return;
    // Inside an active batch for this scene, its writer is used. When that batch has no 2D writer,
    // the call ends here rather than opening a second writer.
    if (const SceneWriterSet* set = SceneWriteBatchScope::findActive(sceneId)) {
        if (set->scene2d)
            hxr2dSetGraphicPath(set->scene2d.get(), graphic->handle(), path->handle());
        return;
    }
    const std::shared_ptr<hxr2d::HxrScene> scene = SceneRuntimeRegistry::instance().findScene2d(sceneId);
    if (!scene || !scene->handle())
        return;
    // The fresh writer lives only for this call and is destroyed when the scope ends.
    hxrcommon::UniqueHandle<Hxr2dSceneWriterHandle, &hxr2dSceneWriterHandleDestroy> writer(
        hxr2dCreateSceneWriter(scene->handle()));
    if (writer)
        hxr2dSetGraphicPath(writer.get(), graphic->handle(), path->handle());
}

PointPathImpl::PointPathImpl(const std::uint64_t& newId) : path(createTaggedPath(newId)), id(newId) {}

bool PointPathImpl::setId(const std::uint64_t& newId)
{
    tagPath(path, newId);
    id = newId;
    return true;
}

void PointPathImpl::setPoint(const geometry::Point2d& newPoint)
{
    if (!path || !path->handle())
        return;
    {
        PathWriteContext context;
        if (context) {
            // One marker: the old one goes.
            const Hxr2dPoint p = toHxrPoint(newPoint);
            // Clearing first leaves exactly one marker after the point is added.
            hxr2dClearPath(context.writer(), path->handle());
            hxr2dPathPoint(context.writer(), path->handle(), &p);
        }
    }
    // The point is stored whether or not the write context opened.
    point = newPoint;
}

} // namespace mervik::SceneBridge
