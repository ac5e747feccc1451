#include "SceneGraphic/NodeDataLinks.h"

// No data kind has an implementation with engine objects yet: every answer is that of data without one.
namespace mervik::SceneBridge::nodedata {

Hxr2dClippingHandle clipping2d(SceneData&)
{
    return nullptr;
}

Hxr3dClippingHandle clipping3d(SceneData&)
{
    return nullptr;
}

bool attachGraphic2d(SceneData&, Hxr2dSceneWriterHandle, Hxr2dNodeHandle)
{
    return false;
}

bool detachGraphic2d(SceneData&, Hxr2dSceneWriterHandle)
{
    return false;
}

ResultCode attachModel(SceneData&, const std::shared_ptr<hxr3d::HxrNode>&)
{
    return ResultCode::Failed;
}

bool detachModel(SceneData&)
{
    return false;
}

bool ensureEngineModel(SceneData&)
{
    return false;
}

} // namespace mervik::SceneBridge::nodedata
