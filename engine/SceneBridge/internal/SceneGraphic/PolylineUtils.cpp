#include "SceneGraphic/PolylineUtils.h"

#include "Hexar/HxrObject.h"

namespace mervik::SceneBridge {

namespace {

void clearPath(const std::shared_ptr<hxr2d::HxrPath>& path)
{
    if (!path || path->isNull())
        return;
    hxrcommon::UniqueHandle<Hxr2dPathWriterHandle, &hxr2dPathWriterHandleDestroy> writer(hxr2dCreatePathWriter());
    hxr2dClearPath(writer.get(), path->handle());
}

} // namespace

void PolylineUtils::updateGeometry(const std::shared_ptr<hxr2d::HxrPath>& path,
                                   const std::vector<std::shared_ptr<geometry::Geometry>>&, bool clearFirst)
{
    if (clearFirst)
        clearPath(path);
}

void PolylineUtils::updatePolyline(const std::shared_ptr<hxr2d::HxrPath>& path,
                                   const std::vector<std::shared_ptr<geometry::Geometry>>&, bool clearFirst)
{
    if (clearFirst)
        clearPath(path);
}

} // namespace mervik::SceneBridge
